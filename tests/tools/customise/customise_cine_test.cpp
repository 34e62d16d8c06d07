// The customisation sheet's cine viewer page on both databases: the
// settings tab's values into the user's row and back, the sample panel's
// flags, the tool bar's grid flipped and stored under a new id with its
// buttons in one transaction, and the tools tab's 13 groups.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

// The window headers first: the controller's bring ODBC's, which define BOOL.
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/customise/customize_cine.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/toolbar_dialog.h"

namespace {

using namespace port::win;
using controller_test::screens_test;
using port::afx::CPropertySheet;

// The page with its counter failing on demand and the rights given.
class counted_viewer : public CCustomizeCineViewer {
public:
    // While this is nonzero the draw ends with -1 before the base class's counter is reached, so a
    // test can make Apply fail at its first need of an id and then let it succeed by setting 0
    // again.
    int counter_fails = 0;
    // Button ids that tool_allowed() answers with 0. Left empty, every id gets 1, so a test that
    // doesn't care about rights sets nothing.
    std::vector<int32_t> refused;
    int tool_allowed(int32_t id, const char*, const char*) override {
        return std::find(refused.begin(), refused.end(), id) == refused.end() ? 1 : 0;
    }

protected:
    // On success the id is the base class's own and not a fixed one, which is why cine_rows()
    // reports just whether the stored id has reached 1000.
    int next_toolbar_id(int32_t& id) override {
        if (counter_fails) return -1;
        return CCustomizeCineViewer::next_toolbar_id(id);
    }
};

// Each test works in the same order: SQL puts rows in place, read_settings() loads them, open()
// makes the page, and the outcome is read back with outside_query(). A row changed after
// read_settings() isn't in the object the page works with.
class CustomiseCineTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // A skip or fatal failure in the base class's SetUp ends just that function, so it has to
        // be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "tester";
        current_user_name() = "tester";
        // The tester's own CT/DEFAULT row; other pairs fall back to it.
        const std::string columns =
            "display_station, modality, body_part, screen_format, series_presentation, feature_scope, roi, geometry, "
            "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
            "max_scale_factor, active_formats, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
            "perception_alpha, dmax";
        // The columns are named so that each DEFAULT row is copied whole and the user id alone is
        // replaced.
        ASSERT_EQ(run_sql("insert into norva_display_modality_config (user_id, " + columns + ") select 'tester', " +
                          columns + " from norva_display_modality_config where user_id = 'DEFAULT'"),
                  0);
        // Both tables start empty, so the toolbar counts and rows a test reads back are the ones
        // it caused itself.
        for (const char* table : {"norva_display_modality_toolbar", "norva_display_toolbar_buttons"})
            ASSERT_EQ(run_sql(std::string("delete from ") + table), 0);
        descriptions_ = global_button_details();
        // The bitmaps made for the button faces are collected in faces_, which TearDown() deletes.
        for (int32_t id : {2001, 2002, 2003, 2004}) main_window_test::describe_button(*descriptions_, id, faces_);
    }
    void TearDown() override {
        // TearDown() runs even when SetUp() returned early, so the list may still be null here.
        // The descriptions are cleared before the bitmaps behind them are deleted, and because the
        // list is a global one, they would otherwise reach the next test.
        if (descriptions_) norva_ref_list_clear<button_details>(*descriptions_);
        descriptions_ = nullptr;
        for (HBITMAP b : faces_) DeleteObject(b);
        current_user_profile().release();
        current_user_name() = "";
        screens_test::TearDown();
    }
    // The tester's settings as stored, read into the controller's object.
    void read_settings() {
        // A new object each time, so that what is read back comes from the tables and not from
        // values an earlier Apply left in memory. open() isn't given this object; it is set in the
        // controller's companions, and the tests call this first.
        um_ = new user_modality_class;
        ASSERT_EQ(um_->read_user_info_from_database(&db_, "tester"), 0);
        ASSERT_EQ(um_->read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
        get_controller_companions().user_modality = um_;
    }
    // Each entry is button id, x, y. The toolbar goes to CT/DEFAULT, the pair that open() shows
    // unless told otherwise.
    void add_cine_toolbar(int32_t id, std::vector<std::array<int32_t, 3>> buttons) {
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'CT', 'DEFAULT', "
                          "'cine', " + std::to_string(id) + ")"),
                  0);
        for (const auto& b : buttons)
            ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (" + std::to_string(id) + ", " +
                              std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) +
                              ", 50)"),
                      0);
    }
    // Ticks (value 1) into the stored flags of CT/DEFAULT, members by index.
    void store_flags(std::vector<int> on, int vertical) {
        // One letter per flag. store_flags({1, 12}, 0) gives 30 letters with T at index 1 and 12
        // and F elsewhere.
        std::string flags(30, 'F');
        for (int i : on) flags[static_cast<size_t>(i)] = 'T';
        // Written after the ticks, so the vertical argument decides flag 6 even if the list of
        // ticks names it.
        flags[6] = vertical ? 'T' : 'F';
        ASSERT_EQ(run_sql("update norva_display_modality_config set cine_flags = '" + flags +
                          "' where user_id = 'tester' and modality = 'CT' and body_part = 'DEFAULT'"),
                  0);
    }
    // The lists, the pair and the descriptions are set before Create(), which makes the page's
    // window. The sheet holds the address of the caller's page, so the page is declared first and
    // the sheet, declared after it, is destroyed before it.
    std::unique_ptr<CPropertySheet> open(CCustomizeCineViewer& page, const char* body_part = "DEFAULT") {
        page.set_modality_list("DEFAULT,CT,MR");
        page.set_body_part_list("DEFAULT,KNEE");
        page.set_modality("CT");
        page.set_body_part(body_part);
        page.set_button_details(descriptions_.get(), 40);
        std::unique_ptr<CPropertySheet> sheet(new CPropertySheet("test"));
        sheet->AddPage(&page);
        EXPECT_TRUE(sheet->Create(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE));
        EXPECT_TRUE(page.m_hWnd);
        return sheet;
    }
    // The list is sorted by label, so a row number says nothing about which control it is. The
    // code kept as item data does; -1 means no row carries it.
    int item_of(CCustomizeUserCine& s, int32_t code) {
        for (int i = 0; i < s.controls_list().GetItemCount(); ++i)
            if (static_cast<int32_t>(s.controls_list().GetItemData(i)) == code) return i;
        return -1;
    }
    // The answer ends in a newline for its row, which the expected strings include. A pair without
    // a row of its own gives an empty string.
    std::string stored(const std::string& column, const std::string& body_part) {
        return outside_query("select " + column + " from norva_display_modality_config where user_id = 'tester' and "
                             "modality = 'CT' and body_part = '" + body_part + "'");
    }
    std::string cine_rows() {
        // The first column is 1 for an id from the counter and 0 for the tests' own toolbar 77, so
        // "1|2002|1|0" is button 2002 at x 1, y 0 under a new id. The join leaves out a toolbar
        // that has no buttons.
        return outside_query("select case when t.toolbar_id >= 1000 then 1 else 0 end, b.button_id, b.button_x, b.button_y from "
                             "norva_display_modality_toolbar t join norva_display_toolbar_buttons b on "
                             "b.toolbar_id = t.toolbar_id where t.user_id = 'tester' and t.toolbar_type = 'cine' "
                             "order by b.button_id");
    }

    norva_ref_ptr<user_modality_class> um_;
    norva_ref_ptr<button_details_list> descriptions_;
    std::vector<HBITMAP> faces_;
};

// Follows one edit all the way round: list tick, sample panel, Apply, table row, then a second
// page opened on freshly read settings.
TEST_P(CustomiseCineTest, a_ticked_control_previews_and_apply_writes_the_pairs_own_row_read_back_the_same) {
    store_flags({1, 12}, 0);
    read_settings();
    CCustomizeCineViewer page;
    // KNEE has no row: it shows CT/DEFAULT's settings, Apply makes its row.
    const auto sheet = open(page, "KNEE");
    CCustomizeUserCine& s = page.settings_page();
    EXPECT_EQ(s.modified, 0);
    // Sorted by label whatever the order filled; the English texts.
    std::vector<std::string> labels;
    for (int i = 0; i < s.controls_list().GetItemCount(); ++i)
        labels.push_back(s.controls_list().GetItemText(i, 0).GetString());
    EXPECT_EQ(labels.size(), 15u);
    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Brightness"), labels.end());
    EXPECT_EQ(labels[static_cast<size_t>(item_of(s, 2))].substr(0, 5), "Rock ");

    // A plain selection changes nothing; a tick previews at once.
    const int rate = item_of(s, 5);
    // The row must start unticked. Otherwise SetCheck() below would change nothing and the
    // modified check would fail for the wrong reason.
    ASSERT_GE(rate, 0);
    ASSERT_FALSE(s.controls_list().GetCheck(rate));
    // Selecting a row and ticking it both reach the page as a change of item state, so the page
    // has to tell the two apart.
    s.controls_list().SetItemState(rate, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(s.modified, 0);
    s.controls_list().SetCheck(rate, TRUE);
    EXPECT_EQ(s.modified, 1);
    ASSERT_TRUE(page.sample());
    EXPECT_TRUE(page.sample()->panel_flags & CINE_PANEL_SPEED);
    EXPECT_TRUE(page.sample()->component(CINE_TOOL_SPEED));

    // The speed is stored in whole tenths and cut, not rounded: 12.37 becomes 123, and the second
    // page shows 12.3.
    SetDlgItemText(s.m_hWnd, CINE_SET_SPEED, "12.37");
    // The scale factor is kept as the text typed; a word comes back from the table as it went in.
    SetDlgItemText(s.m_hWnd, CINE_SET_MAX_SCALE, "four");
    SetDlgItemText(s.m_hWnd, CINE_SET_START, "40");
    SendMessage(GetDlgItem(s.m_hWnd, CINE_SET_LOOP), BM_CLICK, 0, 0);
    EXPECT_EQ(page.OnApply(), TRUE);
    EXPECT_EQ(s.modified, 0);
    const std::string flags = stored("cine_flags", "KNEE");
    // Guards the index below, since a refused or absent row would give a string too short for it.
    ASSERT_GT(flags.size(), 8u) << flags;
    // The code in the list and the position in the stored string are different numbers: the
    // control with code 5 is flag 8.
    EXPECT_EQ(flags[8], 'T');
    EXPECT_EQ(stored("cine_speed || ' ' || cine_type || ' ' || max_scale_factor || ' ' || cine_start_percentage",
                     "KNEE"),
              "123 LOOP four 40\n");
    // No toolbar without a tool edit.
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar"), "0\n");

    // Read back: the same page values.
    read_settings();
    CCustomizeCineViewer again;
    const auto second = open(again, "KNEE");
    CCustomizeUserCine& t = again.settings_page();
    char text[32] = "";
    GetDlgItemText(t.m_hWnd, CINE_SET_SPEED, text, sizeof text);
    EXPECT_STREQ(text, "12.3");
    EXPECT_TRUE(t.controls_list().GetCheck(item_of(t, 5)));
    // Play mode 1 is the page's value for the LOOP that was stored.
    EXPECT_EQ(t.play_mode, 1);
}

// The speed cases come first, each ending with the row back at 80. The refused write then starts
// from that same 80 and must leave the object at it.
TEST_P(CustomiseCineTest, an_empty_or_zero_speed_keeps_the_stored_one_and_a_failed_write_keeps_memory_as_the_row) {
    ASSERT_EQ(run_sql("update norva_display_modality_config set cine_speed = 80 where user_id = 'tester' and "
                      "modality = 'CT' and body_part = 'DEFAULT'"),
              0);
    struct speed_case {
        const char* typed;
        const char* stored;
    };
    // Text that gives no speed above zero leaves the 80 alone. 2.59 is 25.9 tenths and is cut to
    // 25.
    for (const speed_case& c : {speed_case{"", "80\n"}, speed_case{"0", "80\n"}, speed_case{"abc", "80\n"},
                                speed_case{"2.59", "25\n"}}) {
        read_settings();
        CCustomizeCineViewer page;
        const auto sheet = open(page);
        SetDlgItemText(page.settings_page().m_hWnd, CINE_SET_SPEED, c.typed);
        page.OnApply();
        EXPECT_EQ(stored("cine_speed", "DEFAULT"), c.stored) << "typed " << c.typed;
        // The last case stored 25, so the reset also prepares the refused write below, which
        // expects 8.0 from a stored 80.
        ASSERT_EQ(run_sql("update norva_display_modality_config set cine_speed = 80 where user_id = 'tester'"), 0);
    }
    // The row refused: the object keeps the row's values, Apply stays due.
    read_settings();
    CCustomizeCineViewer page;
    const auto sheet = open(page);
    CCustomizeUserCine& s = page.settings_page();
    // Two edits are made, a tick and a speed, so that both kinds of value are seen to stay out of
    // the object when the row is refused.
    s.controls_list().SetCheck(item_of(s, 16), TRUE);
    SetDlgItemText(s.m_hWnd, CINE_SET_SPEED, "3");
    refuse_inserts("norva_display_modality_config", "new.user_id = 'tester'");
    rq_log_capture log;
    page.OnApply();
    EXPECT_TRUE(rq_logged(log, 'E', ": Could not write user modality to database "));
    EXPECT_EQ(s.modified, 1);
    cine_settings_record kept;
    // Asked of the object and not of the table: if it had taken the new values, it would no longer
    // agree with the row.
    ASSERT_EQ(um_->get_cine_settings("CT", "DEFAULT", kept), 0);
    EXPECT_EQ(kept.members[21], 0);
    float speed = 0;
    ASSERT_EQ(um_->cine_speed("CT", "DEFAULT", speed), 0);
    EXPECT_FLOAT_EQ(speed, 8.0f);
}

TEST_P(CustomiseCineTest, a_tall_grid_on_a_horizontal_panel_is_flipped_and_stored_with_its_buttons_under_a_new_id) {
    struct grid_case {
        int vertical;
        std::vector<std::array<int32_t, 3>> buttons;
        bool flipped;
        const char* rows;
    };
    // A flip swaps x and y. In the first case 2003 moves from (0, 2) to (2, 0), because a
    // horizontal panel wants the wide grid; the third case is the reverse for a vertical panel.
    // The two by two grid is neither tall nor wide and stays.
    const grid_case cases[] = {
        {0, {{2001, 0, 0}, {2002, 0, 1}, {2003, 0, 2}}, true, "1|2001|0|0\n1|2002|1|0\n1|2003|2|0\n"},
        {1, {{2001, 0, 0}, {2002, 1, 0}, {2003, 0, 1}, {2004, 1, 1}}, false, nullptr},
        {1, {{2001, 0, 0}, {2002, 1, 0}, {2003, 2, 0}}, true, "1|2001|0|0\n1|2002|0|1\n1|2003|0|2\n"},
    };
    for (const grid_case& c : cases) {
        // Toolbar 77 is inserted anew on each pass, so the rows of the pass before have to go
        // first.
        for (const char* table : {"norva_display_modality_toolbar", "norva_display_toolbar_buttons"})
            ASSERT_EQ(run_sql(std::string("delete from ") + table), 0);
        store_flags({21}, c.vertical);
        add_cine_toolbar(77, c.buttons);
        read_settings();
        counted_viewer page;
        const auto sheet = open(page);
        // The flip happens while the page opens and counts as an edit at once, so Apply stores it
        // without the user touching anything.
        EXPECT_EQ(page.tools_changed, c.flipped ? 1 : 0);
        ASSERT_TRUE(page.sample());
        EXPECT_TRUE(page.get_panel_tools_toolbar());
        page.OnApply();
        EXPECT_EQ(page.tools_changed, 0);
        if (c.flipped)
            EXPECT_EQ(cine_rows(), c.rows);
        else
            EXPECT_EQ(outside_query("select toolbar_id from norva_display_modality_toolbar"), "77\n");
    }
}

// Two failures at different depths, one before an id exists and one while the buttons are written,
// followed by an Apply that succeeds with the same edit.
TEST_P(CustomiseCineTest, a_counter_or_button_failure_stores_nothing_and_keeps_the_tools_for_the_next_apply) {
    store_flags({21}, 0);
    add_cine_toolbar(77, {{2001, 0, 0}, {2002, 0, 1}, {2003, 0, 2}});
    read_settings();
    counted_viewer page;
    const auto sheet = open(page);
    ASSERT_EQ(page.tools_changed, 1);
    // Taken after the flip, so it also shows that opening the page left the table alone.
    const std::string before = cine_rows();
    {
        page.counter_fails = 1;
        rq_log_capture log;
        page.OnApply();
        EXPECT_TRUE(rq_logged(log, 'E', ": get toolbar_id counter failed"));
        EXPECT_EQ(page.tools_changed, 1);
    }
    {
        page.counter_fails = 0;
        // One button of the three is refused. Whatever was written before it, the toolbar row
        // included, has to be rolled back with it.
        refuse_inserts("norva_display_toolbar_buttons", "new.button_id = 2003");
        rq_log_capture log;
        page.OnApply();
        EXPECT_TRUE(rq_logged(log, 'E', " : failed to save modality info for CINE tools"));
        EXPECT_EQ(page.tools_changed, 1);
        // The old row and its buttons as they were, in the table and in memory.
        EXPECT_EQ(cine_rows(), before);
        // The object must go on naming 77, since the new id never came to have a row.
        EXPECT_EQ(um_->get_modality_toolbar_id("CT", "DEFAULT", CINE_TOOLBAR_TYPE), 77);
    }
    // Leaving the page and coming back keeps the edit for the next Apply.
    page.OnKillActive();
    // The sample panel goes with the page, but the edited tools don't depend on it: the Apply
    // further down stores them without the page being shown again.
    EXPECT_FALSE(page.sample());
    EXPECT_EQ(page.tools_changed, 1);
    // PostgreSQL wants the table named when a trigger is dropped, SQLite doesn't accept it.
    ASSERT_EQ(run_sql(GetParam() == std::string("sqlite") ? "drop trigger refuse_norva_display_toolbar_buttons"
                                                          : "drop trigger refuse_norva_display_toolbar_buttons on "
                                                            "norva_display_toolbar_buttons"),
              0);
    page.OnApply();
    EXPECT_EQ(page.tools_changed, 0);
    EXPECT_EQ(cine_rows(), "1|2001|0|0\n1|2002|1|0\n1|2003|2|0\n");
}

TEST_P(CustomiseCineTest, a_button_dropped_on_the_sample_then_a_mouse_move_offers_apply_which_stores_the_bar) {
    store_flags({21}, 0);
    add_cine_toolbar(77, {{2001, 0, 0}});
    read_settings();
    counted_viewer page;
    const auto sheet = open(page);
    // A single button is as wide as it is tall, so nothing is flipped and the edit below is the
    // first.
    EXPECT_EQ(page.tools_changed, 0);
    toolbar_dialog_class* bar = page.get_panel_tools_toolbar();
    ASSERT_TRUE(bar);
    // What a drop does: the button in its cell, the bar modified.
    ASSERT_EQ(bar->insert_button(2004, 1, 0), 1);
    bar->modified = 1;
    // The drop marks the bar and not the page. The page looks at the bar's mark on a mouse move
    // and takes it over as its own.
    SendMessage(page.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(page.tools_changed, 1);
    page.OnApply();
    EXPECT_EQ(page.tools_changed, 0);
    EXPECT_EQ(cine_rows(), "1|2001|0|0\n1|2004|1|0\n");
    // Nothing changed since: no further toolbar id is drawn.
    const std::string counter = outside_query("select count(*) from norva_display_modality_toolbar");
    page.OnApply();
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar"), counter);
    EXPECT_EQ(cine_rows(), "1|2001|0|0\n1|2004|1|0\n");
}

TEST_P(CustomiseCineTest, the_tools_tab_offers_every_group_and_follows_the_pair_only_on_a_change) {
    read_settings();
    counted_viewer page;
    // Four buttons are described and one is refused, so the first list holds three.
    page.refused = {2003};
    const auto sheet = open(page);
    CCustomizeCineTools& tools = page.tools_page();
    ASSERT_TRUE(tools.m_hWnd);
    // Unlike the toolbar page, which makes tabs just for groups that list something, this page has
    // a tab for each group.
    EXPECT_EQ(tools.group_tabs().GetItemCount(), BUTTON_GROUP_COUNT);
    EXPECT_EQ(tools.group_list(0).GetItemCount(), 3);
    // Another body part and other rights: the lists stay until the change
    // announcement.
    page.refused.clear();
    page.set_body_part("KNEE");
    EXPECT_EQ(tools.group_list(0).GetItemCount(), 3);
    // This is what rebuilds the lists. The new body part and the cleared refusals both wait for
    // it, and then the fourth button appears.
    page.forward_change();
    EXPECT_EQ(tools.group_list(0).GetItemCount(), 4);
    EXPECT_EQ(tools.group_tabs().GetItemCount(), BUTTON_GROUP_COUNT);
}

// The parameter picks the database and is what GetParam() returns where the SQL of the two
// differs.
INSTANTIATE_TEST_SUITE_P(Databases, CustomiseCineTest, ::testing::Values("sqlite", "pg"));

}  // namespace
