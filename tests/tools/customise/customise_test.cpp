// The customisation sheet and its toolbar and screen-format pages on both
// databases: the group lists, the working toolbars and what Apply stores
// (in order, only what changed, failures kept for the next Apply), the
// screen formats dropped and stored, and the sheet's layout on a screen.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

// The window headers first: the controller's bring ODBC's, which define BOOL.
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tools/customise/customize_sheet.h"
#include "tools/main_window/main_window_base.h"

namespace {

using namespace port::win;
using controller_test::screens_test;
using port::afx::CPropertySheet;

// The toolbar page with its rights, counter, store and messages recorded.
class recorded_context : public CCustomizeContext {
public:
    // Ids the page must leave out of its lists; with none given all are allowed.
    std::vector<int32_t> refused;
    int counter_fails = 0;
    // Ids count up from 5000 without the database, so a test can name the id a copied toolbar
    // gets: the first draw is 5000, the second 5001.
    int32_t next_id = 5000;
    // One "modality/body part" entry for each toolbar whose store failed, in the order they were
    // reported.
    std::vector<std::string> failures;

protected:
    int button_allowed(int32_t id, const char*, const char*) override {
        return std::find(refused.begin(), refused.end(), id) == refused.end() ? 1 : 0;
    }
    int next_toolbar_id(int32_t& id) override {
        // The caller's id is left as it was; -1 is all the page has to go by.
        if (counter_fails) return -1;
        id = next_id++;
        return 0;
    }
    void report_store_failure(const char* modality, const char* body_part) override {
        failures.push_back(std::string(modality) + "/" + body_part);
    }
    int store_toolbar(const norva_string_class& modality, const norva_string_class& body_part, int32_t type,
                      toolbar_dialog_class& toolbar) override {
        // Recorded before the store is tried, so a failed try is in the list too. The number in
        // front is the toolbar type: 1 for context and 2 for main, as the order check in the Apply
        // test shows.
        stored.push_back(std::to_string(type) + " " + modality.text() + "/" + body_part.text());
        return CCustomizeContext::store_toolbar(modality, body_part, type, toolbar);
    }

public:
    std::vector<std::string> stored;
};

// Takes the page's report of a failed store into a list in place of the base class's own handling.
class recorded_screen : public CCustomizeScreen {
public:
    std::vector<std::string> failures;

protected:
    void report_store_failure(const char* modality, const char* body_part) override {
        failures.push_back(std::string(modality) + "/" + body_part);
    }
};

// The modality page with its writes recorded, the first failing on demand.
class recorded_modality : public CCustomizeModality {
public:
    // The pairs in the order the page tried to write them, a refused one included.
    std::vector<std::string> stored;
    // Works on the first write this page object makes, so it has to be set before its first Apply.
    int fail_first = 0;
    int boxes = 0;

protected:
    int store(const norva_string_class& modality, const norva_string_class& body_part) override {
        stored.push_back(std::string(modality.text()) + "/" + body_part.text());
        // The entry was added just above, so a size of 1 means this is the first write. It returns
        // without calling the base class, and nothing reaches the table.
        if (fail_first && stored.size() == 1) return -1;
        return CCustomizeModality::store(modality, body_part);
    }
    void report_store_failure() override { ++boxes; }
};

// The hanging-protocol page with its rights given and its dialogs answered.
class recorded_hanging : public CCustomizeHanging {
public:
    // 0 makes the Site tab read-only, since may_edit_site() passes it on as the user's right.
    int site = 0;
    // The users the page would have listed for the choice. It stays empty if the page never gets
    // as far as asking.
    std::vector<std::string> offered;
    // The name handed back as chosen, as if picked in the dialog.
    std::string choice;
    std::vector<std::string> boxes;

protected:
    int may_edit_site() override { return site; }
    int may_edit_descriptions() override { return 0; }
    // Answers in place of the dialog and reports success, so the copy goes on with whatever name
    // the test put in choice.
    int choose_user(const std::vector<std::string>& users, std::string& chosen) override {
        offered = users;
        chosen = choice;
        return 0;
    }
    void report_failure(const char* text) override { boxes.push_back(text); }
};

// Adds to the screens fixture a main window whose toolbars come from the database. Tests insert
// toolbar rows first, then call make_window(), set up a page and open() it; a row inserted after
// the window is made isn't in um_.
class CustomiseTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<screen_rectangle> screens;
        // Two screens side by side: the first starts at x 0, the second at 1280, both 1280 by
        // 1024.
        for (int s = 0; s < 2; ++s) screens.push_back({s * 1280, 0, 1280, 1024});
        ASSERT_EQ(get_display_station().set_screens(screens), 0);
        // A plain pointer to the fixture's controller, set back to null in TearDown() before the
        // base class takes its own things down.
        the_image_controller() = c_.get();
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "tester";
        current_user_name() = "tester";
        descriptions_ = global_button_details();
        // The ids the tests put on toolbars or insert by hand. window_without_descriptions()
        // throws these away again for tests that describe their own.
        for (int32_t id : {2001, 2002, 2003, 2004, 2006, 2010, 2011}) main_window_test::describe_button(*descriptions_, id, faces_);
        for (const char* table : {"norva_display_modality_toolbar", "norva_display_toolbar_buttons"})
            ASSERT_EQ(run_sql(std::string("delete from ") + table), 0);
    }
    void TearDown() override {
        // The window goes first, while the descriptions, the face bitmaps and the controller
        // behind it still exist. It may be null, if SetUp() returned early or the test made none.
        if (w_) w_->DestroyWindow();
        w_.reset();
        if (descriptions_) norva_ref_list_clear<button_details>(*descriptions_);
        descriptions_ = nullptr;
        for (HBITMAP b : faces_) DeleteObject(b);
        current_user_profile().release();
        current_user_name() = "";
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }
    // Each button is id, x, y. The type is the table's word, "context" or "main", and the id is
    // free for the test to choose and to look for later.
    void add_toolbar(const std::string& modality, const std::string& body_part, const std::string& type, int32_t id,
                     std::vector<std::array<int32_t, 3>> buttons) {
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', '" + modality +
                          "', '" + body_part + "', '" + type + "', " + std::to_string(id) + ")"),
                  0);
        for (const auto& b : buttons)
            ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (" + std::to_string(id) + ", " +
                              std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) +
                              ", 50)"),
                      0);
    }
    void make_window() {
        // The toolbars are read here, once. The asserts in this helper end just the helper, so a
        // test goes on after a failure in it.
        ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
        w_.reset(new main_window_base_class_nt(102, nullptr));
        ASSERT_TRUE(w_->Create(102, nullptr));
        // Wide enough to span both screens.
        w_->MoveWindow(0, 0, 2 * 1280, 1024, FALSE);
        // The window needs the settings object before its toolbars are made from it.
        w_->set_user_modality(&um_);
        ASSERT_EQ(w_->create_info_bars(), 0);
        ASSERT_EQ(w_->create_modality_toolbars(), 0);
    }
    // A modeless sheet of the page alone, which makes the page's window; it
    // goes before the page.
    template <class Page>
    std::unique_ptr<CPropertySheet> open(Page& page) {
        std::unique_ptr<CPropertySheet> sheet(new CPropertySheet("test"));
        sheet->AddPage(&page);
        EXPECT_TRUE(sheet->Create(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE));
        EXPECT_TRUE(page.m_hWnd);
        return sheet;
    }
    // A window over a context and a main toolbar, the descriptions left to
    // the test's describe().
    void window_without_descriptions() {
        add_toolbar("DEFAULT", "DEFAULT", "context", 10, {{2001, 0, 0}});
        add_toolbar("DEFAULT", "DEFAULT", "main", 11, {{2002, 0, 0}});
        make_window();
        // Cleared after the window is made, so that its toolbars were built with the fixture's
        // descriptions while the page sees just those the test adds.
        norva_ref_list_clear<button_details>(*descriptions_);
    }
    // Bit g of the mask puts the button into group g, so a mask of 1 << 3 means group 3. A nonzero
    // wizard_group marks a wizard's own button. Descriptions keep the order of the calls, which
    // the lists and the image numbers follow.
    void describe(int32_t id, int32_t mask, int32_t wizard_group, const char* label) {
        button_details* d = new button_details;
        d->button_id = id;
        d->group_mask = mask;
        d->wizard_group = wizard_group;
        d->state_labels[0] = label;
        descriptions_->append(d);
    }
    // The toolbar page over the window and the descriptions, for the modalities.
    std::unique_ptr<CPropertySheet> open_toolbar_page(recorded_context& page, const char* modalities) {
        // Everything is handed over before open(), because the lists are filled when the page's
        // window is made.
        page.set_modality_list(modalities);
        page.set_body_part_list("DEFAULT");
        page.set_handler(w_.get());
        page.set_button_details(descriptions_.get(), 40);
        return open(page);
    }
    // The button ids of a group's list.
    std::vector<int32_t> listed(CCustomizeContext& page, int32_t group) {
        // In row order, so a comparison with it checks the order of the list as well as its
        // content.
        std::vector<int32_t> out;
        for (int i = 0; i < page.group_list(group).GetItemCount(); ++i)
            out.push_back(static_cast<int32_t>(page.group_list(group).GetItemData(i)));
        return out;
    }
    // Just sets the combo box. The tests then call the page's change handler themselves, as the
    // notification of a user's choice would.
    void select(port::afx::CWnd& page, int id, const char* text) {
        HWND combo = port::win::GetDlgItem(page.m_hWnd, id);
        ASSERT_GE(customize_select_name(combo, text), 0);
    }
    // Walks the toolbar until an id of 0 or less comes back. The ids are copied out, so a caller
    // can remove buttons while going through the result.
    std::vector<int32_t> buttons_of(toolbar_dialog_class& t) {
        std::vector<int32_t> out;
        for (int32_t id = t.get_first_button_id(); id > 0; id = t.get_next_button_id(id)) out.push_back(id);
        return out;
    }

    // Belongs to the fixture and is lent to the window by address, so it has to outlive it;
    // TearDown() destroys the window while this still exists.
    user_modality_class um_;
    std::unique_ptr<main_window_base_class_nt> w_;
    norva_ref_ptr<button_details_list> descriptions_;
    std::vector<HBITMAP> faces_;
};

// Seven descriptions, each with one reason to be listed or left out. The checks go through the
// lists, then the tabs, then the images.
TEST_P(CustomiseTest, the_group_lists_offer_what_the_user_may_have_each_group_its_own_tab) {
    window_without_descriptions();
    describe(2001, G_MAGNIFY, 0, "Zoom");
    describe(5001, G_WIZARDS, 101, "Mine");        // a wizard's: under Wizards alone
    describe(2237, G_WIZARDS, 0, "Record");        // built in: under All tools too
    describe(2002, G_MAGNIFY, 0, "");              // listed as " "
    describe(2003, BUTTON_GROUP_NOT_AVAILABLE, 0, "Never");
    describe(2004, G_MARKUP, 0, "Refused");        // the rights refuse it
    describe(2006, 0, 0, "Plain");                 // no group bit: All tools alone
    recorded_context page;
    page.refused = {2004};
    const auto sheet = open_toolbar_page(page, "DEFAULT,CT");
    ASSERT_TRUE(page.m_hWnd);
    // In the order described. 5001 is left out because it belongs to a wizard, 2003 because it is
    // not available and 2004 because it is refused. 2237 has the same group bit as 5001 but no
    // wizard, so it stays.
    EXPECT_EQ(listed(page, 0), (std::vector<int32_t>{2001, 2237, 2002, 2006}));
    EXPECT_EQ(listed(page, 5), (std::vector<int32_t>{2001, 2002}));
    EXPECT_EQ(listed(page, 12), (std::vector<int32_t>{5001, 2237}));
    EXPECT_EQ(listed(page, 6), std::vector<int32_t>{});
    // Row 1 of group 5 is 2002, the one described with an empty label.
    EXPECT_EQ(std::string(page.group_list(5).GetItemText(1, 0)), " ");
    // The shown list lies above the tabs holding it: the pointer finds it.
    RECT shown{};
    // The middle of the list is taken, in screen coordinates, as WindowFromPoint() expects. If the
    // tab control lay on top, it would be found instead.
    page.group_list(0).GetWindowRect(&shown);
    EXPECT_EQ(port::win::WindowFromPoint(POINT{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2}),
              page.group_list(0).m_hWnd);
    // Tabs only for groups that list something, in the table's order; the
    // image of an item is its description's position.
    ASSERT_EQ(page.group_tabs().GetItemCount(), 3);
    // A tab's position and its group are different numbers once empty groups are left out;
    // tab_group() leads from one to the other.
    EXPECT_EQ(page.tab_group(0), 0);
    EXPECT_EQ(page.tab_group(1), 5);
    EXPECT_EQ(page.tab_group(2), 12);
    // One image for each description, those not listed included. That keeps an image number equal
    // to the description's position.
    EXPECT_EQ(page.image_list().GetImageCount(), 7);
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 1;
    ASSERT_TRUE(page.group_list(12).GetItem(&item));
    // Row 1 of the wizards' list is 2237, the third description, so its image is 2 although it is
    // the second in this list.
    EXPECT_EQ(item.iImage, 2);
}

// A button in every group: the tabs' names take more rows than the
// template leaves, and every tab still lies above the lists, clear of them.
TEST_P(CustomiseTest, every_row_of_group_tabs_lies_clear_of_the_lists) {
    window_without_descriptions();
    // Starts at 1 because group 0 has no bit of its own: it lists the tools of the other groups.
    for (int32_t g = 1; g < BUTTON_GROUP_COUNT; ++g) describe(2100 + g, 1 << g, 0, "Tool");
    recorded_context page;
    const auto sheet = open_toolbar_page(page, "DEFAULT");
    ASSERT_TRUE(page.m_hWnd);
    port::afx::CTabCtrl& tabs = page.group_tabs();
    ASSERT_EQ(tabs.GetItemCount(), BUTTON_GROUP_COUNT);
    EXPECT_GE(tabs.GetRowCount(), 3);
    LONG lowest = 0;
    for (int t = 0; t < tabs.GetItemCount(); ++t) {
        RECT tab{};
        ASSERT_TRUE(tabs.GetItemRect(t, &tab));
        // Item rectangles are relative to the tab control, while the lists are measured on the
        // screen. Mapping to a null window gives screen coordinates, and the rectangle is passed
        // as its two corner points.
        port::win::MapWindowPoints(tabs.m_hWnd, HWND(), reinterpret_cast<POINT*>(&tab), 2);
        // With several rows of tabs the last tab need not be the lowest, so the lowest edge is
        // searched for.
        lowest = std::max(lowest, tab.bottom);
    }
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) {
        RECT list{};
        page.group_list(g).GetWindowRect(&list);
        EXPECT_LE(lowest, list.top) << "the list of group " << g;
        // Room for the tabs must not be won by squeezing the lists down to nothing.
        EXPECT_GT(list.bottom - list.top, 100) << "the list of group " << g;
    }
}

// Goes through the pairs CT/HEAD, CT/KNEE, back to CT/HEAD and again CT/KNEE with edits on the
// way, then applies once. An edited toolbar is kept in its set when the pair changes; an untouched
// one is dropped.
TEST_P(CustomiseTest, working_toolbars_keep_edits_paste_keeps_the_id_and_apply_stores_what_changed_in_order) {
    add_toolbar("CT", "HEAD", "context", 20, {{2001, 0, 0}});
    add_toolbar("CT", "DEFAULT", "context", 21, {{2002, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "context", 22, {{2003, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "main", 23, {{2004, 0, 0}});
    make_window();
    recorded_context page;
    page.set_modality_list("DEFAULT,CT,MR");
    page.set_body_part_list("DEFAULT,HEAD,KNEE");
    page.set_current_modality("CT");
    page.set_current_body_part("HEAD");
    page.set_handler(w_.get());
    page.set_button_details(descriptions_.get(), 40);
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    // CT/HEAD: the user's own context toolbar, the modality's default main.
    EXPECT_EQ(page.context_set().current_toolbar()->context_toolbar_id(), 20);
    // CT/HEAD has no main toolbar of its own, so 23 is copied under a new id, the first one drawn.
    // A store under 23 would have changed the toolbar for all other pairs.
    EXPECT_EQ(page.main_set().current_toolbar()->context_toolbar_id(), 5000);
    EXPECT_TRUE(IsWindowEnabled(port::win::GetDlgItem(page.m_hWnd, CUSTOMIZE_CONTEXT_DEFAULT)));
    // An edit of the context toolbar, then CT/KNEE: only the modality's
    // toolbar, copied under a new id, and its default button greyed.
    toolbar_dialog_class* head = page.context_set().current_toolbar();
    // The edited toolbar is marked by hand below, since the test puts the button in without a
    // drop.
    ASSERT_EQ(head->insert_button(2010, 1, 0), 1);
    head->modified = 1;
    select(page, CUSTOMIZE_BODY_PART_LIST, "KNEE");
    page.OnSelchangeCombo();
    // Just HEAD's edited toolbar is counted. The one now being worked on for KNEE has no edit and
    // isn't part of the count.
    EXPECT_EQ(page.context_set().count, 1);
    // Id 5000 went to HEAD's main toolbar, so the copy of 21 gets 5001.
    EXPECT_EQ(page.context_set().current_toolbar()->context_toolbar_id(), 5001);
    EXPECT_EQ(buttons_of(*page.context_set().current_toolbar()), std::vector<int32_t>{2002});
    EXPECT_FALSE(IsWindowEnabled(port::win::GetDlgItem(page.m_hWnd, CUSTOMIZE_CONTEXT_DEFAULT)));
    // Two main toolbars edited: KNEE by a paste of HEAD's, then MR/DEFAULT.
    select(page, CUSTOMIZE_BODY_PART_LIST, "HEAD");
    page.OnSelchangeCombo();
    // Both buttons are there although nothing was stored yet, so the toolbar came from the kept
    // edits and not from the database.
    EXPECT_EQ(buttons_of(*page.context_set().current_toolbar()), (std::vector<int32_t>{2001, 2010}));
    toolbar_dialog_class* main_head = page.main_set().current_toolbar();
    ASSERT_EQ(main_head->insert_button(2011, 1, 0), 1);
    main_head->modified = 1;
    // Copies HEAD's main toolbar as edited, 2011 included, before any store.
    page.OnCopyMainToolbar();
    select(page, CUSTOMIZE_BODY_PART_LIST, "KNEE");
    page.OnSelchangeCombo();
    // Read before the paste and compared after it: a paste replaces the buttons, while the toolbar
    // goes on under the id drawn for KNEE. With HEAD's id two pairs would share one toolbar.
    const int32_t knee_id = page.main_set().current_toolbar()->context_toolbar_id();
    page.OnPasteMainToolbar();
    EXPECT_EQ(page.main_set().current_toolbar()->context_toolbar_id(), knee_id);
    // The paste counts as an edit, with no drop needed for Apply to store it.
    EXPECT_EQ(page.main_set().current_toolbar()->modified, 1);
    EXPECT_EQ(buttons_of(*page.main_set().current_toolbar()), (std::vector<int32_t>{2004, 2011}));
    const std::string rows = "select modality, body_part, toolbar_type, toolbar_id from norva_display_modality_toolbar "
                             "order by toolbar_id";
    const std::string before = outside_query(rows);
    EXPECT_EQ(page.OnApply(), TRUE);
    // The context toolbar first, then the main ones in slot order.
    EXPECT_EQ(page.stored, (std::vector<std::string>{"1 CT/HEAD", "2 CT/HEAD", "2 CT/KNEE"}));
    // CT/HEAD owned toolbar 20, so its edit is stored under that same id.
    EXPECT_EQ(outside_query("select button_id from norva_display_toolbar_buttons where toolbar_id = 20 order by "
                            "button_id"),
              "2001\n2010\n");
    EXPECT_EQ(outside_query("select button_id from norva_display_toolbar_buttons where toolbar_id = " +
                            std::to_string(knee_id) + " order by button_id"),
              "2004\n2011\n");
    // Toolbar 23 from the start, and one each for CT/HEAD and CT/KNEE.
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar where toolbar_type = 'main'"), "3\n");
    // Stored edits are let go, so that the next Apply has nothing left to write.
    EXPECT_EQ(page.context_set().count, 0);
    EXPECT_EQ(page.main_set().count, 0);
    // Without edits Apply stores nothing.
    const std::string after = outside_query(rows);
    EXPECT_NE(after, before);
    // Emptied so that the check after the second Apply sees that Apply's stores alone.
    page.stored.clear();
    EXPECT_EQ(page.OnApply(), TRUE);
    EXPECT_EQ(page.stored, std::vector<std::string>{});
    EXPECT_EQ(outside_query(rows), after);
}

TEST_P(CustomiseTest, a_failed_store_keeps_its_edit_for_the_next_apply_and_a_failed_counter_stores_nothing) {
    add_toolbar("DEFAULT", "DEFAULT", "context", 22, {{2003, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "main", 23, {{2004, 0, 0}});
    make_window();
    recorded_context page;
    page.set_modality_list("DEFAULT,CT");
    page.set_body_part_list("DEFAULT");
    page.set_current_modality("CT");
    page.set_handler(w_.get());
    page.set_button_details(descriptions_.get(), 40);
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    // CT has no context toolbar, so this is a copy of 22, and storing it needs a new row in the
    // toolbar table.
    toolbar_dialog_class* ct = page.context_set().current_toolbar();
    ASSERT_EQ(ct->insert_button(2001, 1, 0), 1);
    ct->modified = 1;
    // The condition holds for every row, so no toolbar row can be inserted until the trigger is
    // dropped.
    refuse_inserts("norva_display_modality_toolbar", "1 = 1");
    EXPECT_EQ(page.OnApply(), FALSE);
    EXPECT_EQ(page.failures, std::vector<std::string>{"CT/DEFAULT"});
    // The failed edit is still held, which is what lets the second Apply below store it without a
    // further change by the user.
    EXPECT_EQ(page.context_set().count, 1);
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar where modality = 'CT'"), "0\n");
    // SQLite drops a trigger by its name alone; PostgreSQL needs the table as well.
    ASSERT_EQ(run_sql(std::string(GetParam()) == "sqlite"
                          ? "drop trigger refuse_norva_display_modality_toolbar"
                          : "drop trigger refuse_norva_display_modality_toolbar on norva_display_modality_toolbar"),
              0);
    EXPECT_EQ(page.OnApply(), TRUE);
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar where modality = 'CT'"), "1\n");
    // MR needs a new id the counter cannot give: no toolbar is kept for it.
    page.counter_fails = 1;
    // DEFAULT has toolbars 22 and 23 of its own and needs no new id, so this change of pair works
    // with the counter already failing.
    select(page, CUSTOMIZE_MODALITY_LIST, "DEFAULT");
    page.OnSelchangeCombo();
    {
        rq_log_capture log;
        page.set_modality_list("DEFAULT,MR");
        HWND combo = port::win::GetDlgItem(page.m_hWnd, CUSTOMIZE_MODALITY_LIST);
        // The combo box was filled when the page was made, so the new name in the modality list
        // has to be added to it by hand before it can be selected.
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MR"));
        select(page, CUSTOMIZE_MODALITY_LIST, "MR");
        // Called directly, not through OnSelchangeCombo(), to see the result of the failed draw.
        EXPECT_EQ(page.SetupModifiedToolbar(), -1);
        EXPECT_TRUE(rq_logged(log, 'E', ": get toolbar_id counter failed"));
    }
    // The slot just past the kept ones holds the toolbar being worked on.
    toolbar_key_entry& scratch = page.context_set().slot(page.context_set().count);
    // With the mark set, keep_scratch() would normally keep the toolbar. The count of 0 afterwards
    // shows that one without an id of its own is left out all the same.
    scratch.toolbar->modified = 1;
    page.context_set().keep_scratch();
    EXPECT_EQ(page.context_set().count, 0);
}

TEST_P(CustomiseTest, modality_only_settings_hide_the_body_part_and_edit_the_modalitys_toolbars) {
    add_toolbar("CT", "DEFAULT", "context", 21, {{2002, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "main", 23, {{2004, 0, 0}});
    // Set before the window and the page are made, since both the layout and the choice of
    // toolbars depend on it.
    current_user_profile()->body_part_disabled = 1;
    make_window();
    recorded_context page;
    page.set_modality_list("DEFAULT,CT");
    page.set_body_part_list("DEFAULT,HEAD");
    page.set_current_modality("CT");
    // HEAD is asked for on purpose: with body parts switched off the page has to turn it into
    // DEFAULT.
    page.set_current_body_part("HEAD");
    page.set_handler(w_.get());
    page.set_button_details(descriptions_.get(), 40);
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    // The two default buttons go as well, since with DEFAULT as the one body part there is no
    // narrower toolbar to give up.
    for (int id : {CUSTOMIZE_BODY_PART_LIST, CUSTOMIZE_BODY_PART_FRAME, CUSTOMIZE_MAIN_DEFAULT, CUSTOMIZE_CONTEXT_DEFAULT})
        EXPECT_FALSE(IsWindowVisible(port::win::GetDlgItem(page.m_hWnd, id))) << id;
    EXPECT_EQ(std::string(page.current_body_part().text()), "DEFAULT");
    // CT/DEFAULT's own toolbar under its own id, not a copy: an edit here changes the modality's
    // toolbar itself.
    EXPECT_EQ(page.context_set().current_toolbar()->context_toolbar_id(), 21);
    // No edit is kept yet, so slot 0 is the one being worked on.
    EXPECT_EQ(std::string(page.context_set().slot(0).body_part.text()), "DEFAULT");
    // The modality list reaches over to where the body part list ends.
    RECT modality{}, body_part{};
    GetWindowRect(port::win::GetDlgItem(page.m_hWnd, CUSTOMIZE_MODALITY_FRAME), &modality);
    GetWindowRect(port::win::GetDlgItem(page.m_hWnd, CUSTOMIZE_BODY_PART_FRAME), &body_part);
    EXPECT_EQ(modality.right, body_part.right);
}

TEST_P(CustomiseTest, lists_cut_on_whole_names_and_a_name_is_chosen_by_its_start) {
    // The number is the most characters kept. Six would end on a comma, which is dropped; five end
    // exactly after MR, which stays; four would cut MR in half, so the text ends after CT.
    EXPECT_EQ(std::string(customize_cut_list("CT,MR,CR", 6).text()), "CT,MR");
    EXPECT_EQ(std::string(customize_cut_list("CT,MR,CR", 5).text()), "CT,MR");
    EXPECT_EQ(std::string(customize_cut_list("CT,MR,CR", 4).text()), "CT");
    // The first name is already too long, and half a name is not kept, so nothing is left.
    EXPECT_EQ(std::string(customize_cut_list("ABCDEFG", 4).text()), "");
    // Empty names, at the ends or between two commas, are left out.
    EXPECT_EQ(customize_split_list(",CT,,MR,"), (std::vector<std::string>{"CT", "MR"}));
    recorded_context page;
    page.set_modality_list(std::string(300, 'X').c_str());
    // A single name of 300 characters is over the modality list's limit and has no comma to cut
    // at, so the text comes out empty.
    EXPECT_EQ(page.modality_list_text().length(), 0);
    std::string parts;
    while (parts.size() < 40000) parts += "PART" + std::to_string(parts.size()) + ",";
    page.set_body_part_list(parts.c_str());
    const std::string kept = page.body_part_list_text().text();
    EXPECT_LE(kept.size(), 31999u);
    // With a comma put after it, the kept text must still be the beginning of the full list. That
    // holds only if the cut fell at the end of a name.
    EXPECT_EQ(parts.compare(0, kept.size() + 1, kept + ","), 0);
}

TEST_P(CustomiseTest, formats_dropped_on_a_working_toolbar_are_stored_with_the_users_settings) {
    const std::string columns =
        "display_station, modality, body_part, screen_format, series_presentation, feature_scope, roi, geometry, "
        "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
        "max_scale_factor, active_formats, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
        "perception_alpha, dmax";
    // Gives the tester rows of their own to start from, as Apply writes to the user's row for the
    // pair.
    ASSERT_EQ(run_sql("insert into norva_display_modality_config (user_id, " + columns + ") select 'tester', " +
                      columns + " from norva_display_modality_config where user_id = 'DEFAULT'"),
              0);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "tester"), 0);
    make_window();
    ASSERT_EQ(w_->create_button_details_from_screen_format_details(60), 1);
    // The toolbars are made from the button details created in the line before, so the order
    // matters.
    ASSERT_EQ(w_->create_screen_format_toolbars(), 0);
    recorded_screen page;
    page.set_modality_list("DEFAULT,CT,MR");
    page.set_body_part_list("DEFAULT,KNEE");
    page.set_current_modality("CT");
    page.set_current_body_part("KNEE");
    page.set_handler(w_.get());
    page.set_screen_format_details(&w_->screen_format_descriptions(), 60);
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    customize_screen_entry* e = page.current_entry();
    ASSERT_NE(e, nullptr);
    // CT/KNEE has no toolbar of its own: CT/DEFAULT's under a local id.
    EXPECT_GE(e->toolbar_id, CUSTOMIZE_FIRST_LOCAL_ID);
    EXPECT_GT(page.format_list().GetItemCount(), 0);
    // Emptied, then formats 3, 7 and 12 dropped; 7 again is refused.
    toolbar_dialog_class& t = *e->toolbar;
    // buttons_of() has copied the ids, so removing buttons doesn't upset the loop.
    for (int32_t id : buttons_of(t)) t.remove_button(id);
    int32_t row = 0;
    // The formats go into column 0, one below the other, at rows 0, 1 and 2.
    for (int32_t f : {3, 7, 12}) EXPECT_EQ(t.insert_button(SCREEN_FORMAT_BUTTON_BASE + f, 0, row++), 1) << f;
    // Row 3 is free, so the 0 means the format is already on the toolbar and not that the cell is
    // taken.
    EXPECT_EQ(t.insert_button(SCREEN_FORMAT_BUTTON_BASE + 7, 0, row), 0);
    t.modified = 1;
    // The study mode is edited along with the formats, to show that one Apply writes both into the
    // same row.
    page.OnButtonState(CUSTOMIZE_STUDY_MODE_BUTTON, 2);
    EXPECT_EQ(page.OnApply(), TRUE);
    // The dropped formats are joined with colons in the order of their rows, without the button
    // base added to them.
    EXPECT_EQ(outside_query("select screen_format, active_formats, study_mode from norva_display_modality_config "
                            "where user_id = 'tester' and modality = 'CT' and body_part = 'KNEE'"),
              "3:7:12|3|A\n");  // A: one study over all screens
    // A stored entry isn't kept, so a further Apply starts with no edits.
    EXPECT_EQ(page.entry_count(), 0);
}

// The sheet opened on a screen: seven pages, its texts, its place and size.
TEST_P(CustomiseTest, the_sheet_is_scaled_by_its_font_and_centred_on_its_screen) {
    add_toolbar("DEFAULT", "DEFAULT", "context", 22, {{2003, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "main", 23, {{2004, 0, 0}});
    make_window();
    // A global record that the sheet takes its screen from, set back to an empty one at the end
    // for the tests after this.
    screen_area_record& areas = get_screen_area_record();
    areas.count = 2;
    areas.parent = w_.get();
    // Left, top, width, height. The areas begin 60 below the top, so centring has to count from
    // there and not from 0.
    areas.full[0] = {0, 60, 1280, 900};
    areas.full[1] = {1280, 60, 1280, 900};
    // Collected while the sheet is up, because its windows are gone when DoModal() returns.
    struct seen {
        RECT rect{};
        std::vector<std::string> tabs, buttons;
        std::string title;
        // Apply before and after an edit of the working main toolbar.
        bool apply_before = true, apply_after = false;
    };
    const auto open_sheet = [&](HFONT font, float scale, int32_t screen) {
        seen out;
        CCustomizeSheet sheet("Customize", nullptr, 0);
        // Without a font the sheet keeps the size that the second call's size is measured against.
        if (font) sheet.set_font(font, scale);
        sheet.set_handler(w_.get());
        sheet.set_modality_list("DEFAULT");
        sheet.set_body_part_list("DEFAULT");
        sheet.set_button_details(descriptions_.get(), 40);
        sheet.set_screen(screen);
        // Registered before DoModal(), which doesn't return until the sheet is closed. The handler
        // runs with the sheet shown and must end with a click that closes it.
        display_.on_dialog(port::afx::AFX_IDD_PROPSHEET, [&](HWND h) {
            GetWindowRect(h, &out.rect);
            char text[64] = "";
            GetWindowText(h, text, sizeof text);
            out.title = text;
            port::afx::CTabCtrl* tabs = sheet.GetTabControl();
            for (int i = 0; tabs && i < tabs->GetItemCount(); ++i) {
                char tab[64] = "";
                TCITEM item{};
                item.mask = TCIF_TEXT;
                item.pszText = tab;
                item.cchTextMax = sizeof tab;
                tabs->GetItem(i, &item);
                out.tabs.push_back(tab);
            }
            for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), static_cast<int>(port::afx::ID_APPLY_NOW)}) {
                char b[64] = "";
                GetWindowText(port::win::GetDlgItem(h, id), b, sizeof b);
                out.buttons.push_back(b);
            }
            // The user's drop on the working toolbar, as its drop target tells it.
            HWND apply = port::win::GetDlgItem(h, port::afx::ID_APPLY_NOW);
            out.apply_before = IsWindowEnabled(apply);
            if (toolbar_dialog_class* edited = sheet.toolbar_page().main_set().current_toolbar()) {
                EXPECT_EQ(edited->insert_button(2010, 1, 0), 1);
                // Other tests set the modified mark by hand. Here the toolbar has to announce its
                // edit, since that is what enables the Apply button.
                edited->tell_edited();
            }
            out.apply_after = IsWindowEnabled(apply);
            port::test::click(h, IDCANCEL);
        });
        // Cancel leaves the edit of the main toolbar unstored, so the second sheet starts from the
        // same toolbars.
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        return out;
    };
    const seen plain = open_sheet(HFONT(), 1.0f, 1);
    EXPECT_EQ(plain.title, "Customize");
    EXPECT_EQ(plain.tabs, (std::vector<std::string>{"Toolbar", "Screen Layout", "Hanging protocol", "User profile",
                                                    "User modality", "Wizards", "Cine viewer"}));
    EXPECT_EQ(plain.buttons, (std::vector<std::string>{"OK", "Cancel", "&Apply"}));
    EXPECT_FALSE(plain.apply_before);
    EXPECT_TRUE(plain.apply_after);
    const int32_t w = plain.rect.right - plain.rect.left, h = plain.rect.bottom - plain.rect.top;
    // Centred on the second screen, which starts at 1280: a sheet 600 wide would lie at 1280 + 340
    // = 1620.
    EXPECT_EQ(plain.rect.left, 1280 + (1280 - w) / 2);
    EXPECT_EQ(plain.rect.top, 60 + (900 - h) / 2);
    HFONT font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    const seen big = open_sheet(font, 1.5f, 0);
    // Both sides grow by the font's scale and are cut to whole pixels: a width of 601 would become
    // 901.
    EXPECT_EQ(big.rect.right - big.rect.left, static_cast<int32_t>(w * 1.5f));
    EXPECT_EQ(big.rect.bottom - big.rect.top, static_cast<int32_t>(h * 1.5f));
    // Screen 0 starts at x 0, so nothing is added to half the room that is left.
    EXPECT_EQ(big.rect.left, (1280 - (big.rect.right - big.rect.left)) / 2);
    // Both sheets are gone by now, so no window still uses the font.
    DeleteObject(font);
    areas = screen_area_record();
}

TEST_P(CustomiseTest, the_modality_page_offers_the_curve_to_the_maintenance_account_and_writes_the_pair_first) {
    const std::string columns =
        "display_station, modality, body_part, screen_format, series_presentation, feature_scope, roi, geometry, "
        "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
        "max_scale_factor, active_formats, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
        "perception_alpha, dmax";
    ASSERT_EQ(run_sql("insert into norva_display_modality_config (user_id, " + columns + ") select 'tester', " +
                      columns + " from norva_display_modality_config where user_id = 'DEFAULT'"),
              0);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "tester"), 0);
    make_window();
    // The user name is set before the page is opened, as the page decides from it whether to show
    // the curve settings.
    const auto page_for = [&](const char* user, recorded_modality& page) {
        current_user_name() = user;
        page.set_modality_list("DEFAULT,CT,MR");
        page.set_body_part_list("DEFAULT,KNEE");
        page.set_modality("CT");
        page.set_body_part("KNEE");
        page.set_handler(w_.get());
        return open(page);
    };
    {
        // Not the maintenance account: no curve, but Apply writes the
        // values read, the pair's row first.
        recorded_modality page;
        const auto sheet = page_for("tester", page);
        ASSERT_TRUE(page.m_hWnd);
        // The whole curve part is hidden, not just greyed, for an ordinary account.
        EXPECT_FALSE(page.GetDlgItem(CUSTOMIZE_UM_CURVE_FRAME)->IsWindowVisible());
        EXPECT_FALSE(page.GetDlgItem(CUSTOMIZE_UM_DMAX)->IsWindowVisible());
        // The setting comes from the stored rows, so the test remembers its value and expects the
        // opposite after one click.
        const int presets = page.apply_presets;
        SendMessage(page.GetDlgItem(CUSTOMIZE_UM_APPLY_PRESETS)->m_hWnd, BM_CLICK, 0, 0);
        EXPECT_EQ(page.apply_presets, 1 - presets);
        EXPECT_EQ(page.OnApply(), TRUE);
        // The pair shown is written first, then the modality's DEFAULT row.
        EXPECT_EQ(page.stored, (std::vector<std::string>{"CT/KNEE", "CT/DEFAULT"}));
        // KNEE was showing settings taken over from a wider pair; Apply gives it a row of its own.
        EXPECT_EQ(outside_query("select count(*) from norva_display_modality_config where user_id = 'tester' and "
                                "modality = 'CT' and body_part = 'KNEE'"),
                  "1\n");
    }
    {
        // The account named case-blind sees it; P-value greys the alpha.
        recorded_modality page;
        const auto sheet = page_for("FIELDOP", page);
        EXPECT_TRUE(page.GetDlgItem(CUSTOMIZE_UM_CURVE_FRAME)->IsWindowVisible());
        SendMessage(page.GetDlgItem(CUSTOMIZE_UM_P_VALUE)->m_hWnd, BM_CLICK, 0, 0);
        // The click is seen in the page's value at once, before any Apply.
        EXPECT_EQ(page.curve, 1);
        EXPECT_FALSE(page.GetDlgItem(CUSTOMIZE_UM_ALPHA)->IsWindowEnabled());
        EXPECT_TRUE(page.GetDlgItem(CUSTOMIZE_UM_EXPONENT)->IsWindowEnabled());
        // Another pair drops the edit.
        select(page, CUSTOMIZE_UM_MODALITY_LIST, "MR");
        page.change_modality();
        EXPECT_STREQ(page.modality().text(), "MR");
        // The edit isn't stored on the way out either: the check of the stored pairs below finds
        // nothing for CT.
        EXPECT_EQ(page.curve, 0);
        EXPECT_TRUE(page.GetDlgItem(CUSTOMIZE_UM_ALPHA)->IsWindowEnabled());
        // A failing first write: the DEFAULT row is never tried, one line,
        // one box, FALSE.
        SendMessage(page.GetDlgItem(CUSTOMIZE_UM_DYNAMIC_RANGE)->m_hWnd, BM_CLICK, 0, 0);
        // This page object hasn't stored anything yet, so the next write is the one that fails.
        page.fail_first = 1;
        rq_log_capture log;
        EXPECT_EQ(page.OnApply(), FALSE);
        // A single entry: after the failure the page doesn't go on to MR/DEFAULT, so the two rows
        // can't end up disagreeing.
        EXPECT_EQ(page.stored, std::vector<std::string>{"MR/KNEE"});
        EXPECT_EQ(page.boxes, 1);
        EXPECT_TRUE(rq_logged(log, 'E', ": Could not write user modality to database "));
    }
}

// Goes through the page without a click, then with four, and checks that each click lands at its
// own position in the stored row.
TEST_P(CustomiseTest, the_user_profile_page_writes_once_after_a_click_the_settings_in_their_positions) {
    user_display_config_class& profile = *current_user_profile();
    // Known starting values, so that one click each gives R for the order and T for the flags.
    profile.study_order = "L";
    profile.markup_stats[0] = 0;
    profile.user_flags[USER_FLAG_INVERT_MOUSE_WHEEL] = 0;
    CCustomizeUser page;
    // Captured before the page is opened, since the lines in question would be written while its
    // tabs are made.
    rq_log_capture made;
    const auto sheet = open(page);
    // Made without a line of its own beyond the string no library holds.
    EXPECT_FALSE(rq_logged(made, 'E', "is not a page of sheet"));
    ASSERT_TRUE(page.m_hWnd);
    // Four tabs titled by their dialogs, the first shown; the odd labels.
    ASSERT_EQ(page.tab_control().GetItemCount(), 4);
    char title[64] = "";
    // A tab window's text is its dialog's title, and that is what the tab is named after.
    page.tab(2).GetWindowText(title, sizeof title);
    EXPECT_STREQ(title, "Markup Statistics");
    EXPECT_TRUE(page.tab(0).IsWindowVisible());
    EXPECT_FALSE(page.tab(3).IsWindowVisible());
    const auto label = [&](int32_t tab, int id) {
        char text[128] = "";
        page.tab(tab).GetDlgItem(id)->GetWindowText(text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(label(0, 1048), "*Show remaining series");
    norva_string_class generated;
    // The label is put together from a fixed start and a string loaded at run time, so the
    // expected text is built the same way and not written out.
    ASSERT_EQ(display_load_string(6049, generated), 0);
    EXPECT_EQ(label(0, 10131), std::string("MR:  ") + generated.text());
    const std::string row = "select count(*) from norva_display_config where user_id = 'tester'";
    // With the row gone, the count below tells whether Apply wrote at all, and not just whether it
    // changed something.
    ASSERT_EQ(run_sql("delete from norva_display_config where user_id = 'tester'"), 0);

    // Apply without a click writes nothing.
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(outside_query(row), "0\n");
    // Right to left, Area and the mouse wheel ticked: one row, each in its place.
    const auto click = [&](int32_t tab, int id) {
        SendMessage(page.tab(tab).GetDlgItem(id)->m_hWnd, BM_CLICK, 0, 0);
    };
    click(0, CUSTOMIZE_USER_STUDY_ORDER);
    click(0, 10133);
    click(2, 1009);
    // The ECG curves follow their box at once.
    int redisplays = 0;
    // The hook is global, so the one in place is kept and put back at the end of the test.
    const std::function<int()> before = profile_redisplay_hook();
    // Counts the calls and returns 0 for success.
    profile_redisplay_hook() = [&] { return ++redisplays, 0; };
    click(3, 1753);
    EXPECT_EQ(page.profile_modified(), 1);
    // The mark is kept for each tab as well. No control on tab 1 was clicked, so it stays clear
    // while the page as a whole is modified.
    EXPECT_EQ(page.tab(1).modified, 0);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(page.profile_modified(), 0);
    EXPECT_EQ(outside_query(row), "1\n");
    const auto letter = [](int32_t v) { return v ? "T" : "F"; };
    // SQL counts from 1, so the first five letters are flags 0 to 4. Flags 1 and 2 were not
    // clicked and are compared with the profile; the other three are expected as T.
    EXPECT_EQ(outside_query("select study_order, substr(user_flags, 1, 5), substr(markup_stats, 1, 1), "
                            "length(save_auto_prompt) from norva_display_config where user_id = 'tester'"),
              std::string("R|T") + letter(profile.user_flags[1]) + letter(profile.user_flags[2]) + "TT|T|15\n");
    // Apply leaves the profile in memory and the stored row with the same values.
    EXPECT_STREQ(profile.study_order.text(), "R");
    // One call, from the click itself; Apply adds none.
    EXPECT_EQ(redisplays, 1);
    EXPECT_EQ(profile.user_flags[USER_FLAG_DISPLAY_ECG_CURVE], 1);
    profile_redisplay_hook() = before;
}

// The profile's four tabs take two rows on the page: each tab lies whole
// inside the control and above the tab windows, which fill what is left.
TEST_P(CustomiseTest, every_tab_of_the_user_profile_shows_whole_above_its_settings) {
    CCustomizeUser page;
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    port::afx::CTabCtrl& tabs = page.tab_control();
    ASSERT_EQ(tabs.GetItemCount(), 4);
    // The rest of the test depends on the tabs wrapping, since a single row would leave nothing
    // for the layout to make room for.
    EXPECT_GE(tabs.GetRowCount(), 2);
    RECT control{}, shown{}, made{};
    tabs.GetWindowRect(&control);
    page.tab(0).GetWindowRect(&shown);
    // The settings keep the room their dialog was made with.
    page.tab(0).GetClientRect(&made);
    // The extra row of tabs must not be paid for by the settings below it.
    EXPECT_GE(made.bottom, 200);
    for (int t = 0; t < tabs.GetItemCount(); ++t) {
        RECT tab{};
        ASSERT_TRUE(tabs.GetItemRect(t, &tab));
        // Into screen coordinates, the same as the rectangles of the control and the tab window it
        // is compared with.
        port::win::MapWindowPoints(tabs.m_hWnd, HWND(), reinterpret_cast<POINT*>(&tab), 2);
        EXPECT_LE(tab.right, control.right) << "tab " << t;
        EXPECT_LE(tab.bottom, shown.top) << "tab " << t;
    }
    EXPECT_LE(shown.bottom, control.bottom);
    for (int t = 1; t < 4; ++t) {
        RECT other{};
        page.tab(t).GetWindowRect(&other);
        // The four windows take turns in the same place, so what holds for the first one's
        // position holds for the others.
        EXPECT_TRUE(EqualRect(&other, &shown)) << "tab " << t;
    }
}

// Typed into row r of the page, as the user's keys would.
void type_row(CCustomizeHanging& page, int row, const char* text) {
    // The row counts from the top of the eight shown, not from the start of the protocol: with the
    // page scrolled to 12, row 7 is position 19.
    HWND list = page.GetDlgItem(CUSTOMIZE_HP_ROW_LIST + row)->m_hWnd;
    SetWindowText(list, text);
    // Setting a combo box's text from a program sends no edit notification, so it is sent by hand;
    // without it the page wouldn't learn of the change.
    SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(CUSTOMIZE_HP_ROW_LIST + row, CBN_EDITCHANGE), 0);
}

std::vector<std::string> choices(CCustomizeHanging& page, int row) {
    std::vector<std::string> out;
    HWND list = page.GetDlgItem(CUSTOMIZE_HP_ROW_LIST + row)->m_hWnd;
    // An error comes back as -1, which leaves the loop below with nothing to do.
    const int count = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[80] = "";
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

// One page object goes through the whole story: the site's protocol, an edit, a change of pair,
// scrolling and a last store. Each step starts from the state the one before left.
TEST_P(CustomiseTest, the_hanging_page_shows_the_site_protocol_until_an_edit_which_stays_with_its_pair) {
    // Nobody's own CT protocol; the site has one.
    ASSERT_EQ(run_sql("delete from norva_display_hanging_protocol"), 0);
    // Limited to the tester's rows, so the site's protocol that the page shows can't be mistaken
    // for a stored one.
    const std::string rows = "select modality, body_part, position, series_description from "
                             "norva_display_hanging_protocol where user_id = 'tester' order by modality, position";
    recorded_hanging page;
    page.set_modality_list("DEFAULT,CT,mr");
    page.set_body_part_list("DEFAULT,CHEST");
    page.set_modality("CT");
    page.set_body_part("CHEST");
    const auto sheet = open(page);
    ASSERT_TRUE(page.m_hWnd);
    EXPECT_EQ(page.use_site_protocol, 1);
    EXPECT_EQ(page.IsDlgButtonChecked(CUSTOMIZE_HP_USE_SITE), 1u);
    EXPECT_EQ(page.has_protocol(), 1);
    // These two come from the site's protocol, as the tester has no rows at this point.
    EXPECT_EQ(page.row_text(0), "SCOUT");
    EXPECT_EQ(page.row_text(1), "AXIAL");
    // Not editable: the Site tab shows read-only fields.
    EXPECT_FALSE(page.site_editable());
    EXPECT_TRUE(page.GetDlgItem(CUSTOMIZE_HP_ROW_FIELD));
    // The usual CT choices are none: the site's own descriptions alone.
    EXPECT_EQ(choices(page, 7), (std::vector<std::string>{"AXIAL", "BONE WINDOW", "CORONAL REFORMAT", "SCOUT"}));
    EXPECT_TRUE(page.OnApply());
    // Showing the site's protocol isn't the same as owning it: Apply doesn't copy it to the user.
    EXPECT_EQ(outside_query(rows), "");
    EXPECT_FALSE(page.is_modified());

    // An edit unticks the site's protocol; the rows the user saw are the base.
    type_row(page, 1, "CORONAL");
    // Typing changes the box too, since a changed protocol is no longer the site's.
    EXPECT_EQ(page.IsDlgButtonChecked(CUSTOMIZE_HP_USE_SITE), 0u);
    EXPECT_TRUE(page.is_modified());
    // Another modality: the edit is stored for CT alone, the body part
    // falls back to DEFAULT and lower-case "mr" gets the MR choices.
    select(page, CUSTOMIZE_HP_MODALITY_LIST, "mr");
    page.on_modality_changed();
    EXPECT_STREQ(page.modality().text(), "mr");
    EXPECT_STREQ(page.body_part().text(), "DEFAULT");
    // Row 0 was never typed into. It is stored because the protocol on show became the user's own
    // with the first edit.
    EXPECT_EQ(outside_query(rows), "CT|CHEST|0|SCOUT\nCT|CHEST|1|CORONAL\n");
    const std::vector<std::string> mr = choices(page, 0);
    ASSERT_GE(mr.size(), 12u);
    EXPECT_EQ(mr[0], "PD AXIAL");
    EXPECT_EQ(mr[11], "IR SAGITTAL");
    // Nothing to store for a pair without a protocol, even after Apply.
    EXPECT_EQ(page.has_protocol(), 0);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(outside_query(rows), "CT|CHEST|0|SCOUT\nCT|CHEST|1|CORONAL\n");

    // The scroll bar: to the bottom shows 13 to 20, clamped at both ends.
    const struct {
        UINT code, position;
        int32_t at;
    } scrolls[] = {{SB_BOTTOM, 0, 12}, {SB_LINEDOWN, 0, 12}, {SB_PAGEUP, 0, 4},
                   {SB_THUMBTRACK, 40, 12}, {SB_LINEUP, 0, 11}, {SB_TOP, 0, 0}, {SB_LINEUP, 0, 0}};
    for (const auto& s : scrolls) {
        page.OnVScroll(s.code, s.position);
        EXPECT_EQ(page.scroll_position(), s.at) << s.code;
    }
    // Back to the end, as the steps above finished at 0 and the checks below want the last eight
    // rows.
    page.OnVScroll(SB_BOTTOM, 0);
    char label[8] = "";
    page.GetDlgItem(CUSTOMIZE_HP_FIRST_LABEL)->GetWindowText(label, sizeof label);
    EXPECT_STREQ(label, "13");
    page.GetDlgItem(CUSTOMIZE_HP_ROW_LABEL + 7)->GetWindowText(label, sizeof label);
    EXPECT_STREQ(label, "20");
    // The last position takes 64 characters, all kept.
    const std::string full(64, 'x');
    type_row(page, 7, full.c_str());
    // Row 7 with the page at 12 is index 19, the last of the 20.
    EXPECT_EQ(page.user_protocol().series_description[19], full);
    // The profile's options ride along.
    SendMessage(page.GetDlgItem(CUSTOMIZE_HP_STRICT_CR)->m_hWnd, BM_CLICK, 0, 0);
    EXPECT_TRUE(page.OnApply());
    // This option belongs to the user profile and not to the protocol, yet the same Apply takes it
    // over.
    EXPECT_EQ(current_user_profile()->strict_cr_hanging_protocols, 1);
    // Just the filled position is stored; the 19 empty ones before it get no rows, and the
    // position number keeps the place.
    EXPECT_EQ(outside_query("select position, length(series_description) from norva_display_hanging_protocol where "
                            "user_id = 'tester' and modality = 'mr'"),
              "19|64\n");
}

TEST_P(CustomiseTest, an_emptied_hanging_protocol_keeps_its_placeholder_and_copies_come_from_other_users_only) {
    ASSERT_EQ(run_sql("delete from norva_display_hanging_protocol"), 0);
    // In SQL a doubled apostrophe stands for one, so the modality in the table is O'B, the same as
    // in the page's list.
    for (const char* row : {"'tester', 'O''B', 'DEFAULT', 0, 'MINE'", "'tester', 'O''B', 'DEFAULT', 1, 'TWO'",
                            "'other', 'O''B', 'DEFAULT', 0, 'FROM OTHER'", "'third', 'CT', 'DEFAULT', 0, 'CT ONLY'"})
        ASSERT_EQ(run_sql(std::string("insert into norva_display_hanging_protocol values (") + row + ")"), 0);
    ASSERT_EQ(run_sql("insert into norva_site_series_description values ('O''B', 'ODD ONE')"), 0);
    const std::string rows = "select position, series_description from norva_display_hanging_protocol where "
                             "user_id = 'tester' order by position";
    {
        // An apostrophe in the modality reaches both statements intact.
        recorded_hanging page;
        page.set_modality_list("DEFAULT,CT,O'B");
        page.set_body_part_list("DEFAULT");
        page.set_modality("O'B");
        // What the user dialog will answer when the copy asks.
        page.choice = "other";
        const auto sheet = open(page);
        ASSERT_TRUE(page.m_hWnd);
        EXPECT_EQ(choices(page, 3), std::vector<std::string>{"ODD ONE"});
        EXPECT_EQ(page.row_text(0), "MINE");
        EXPECT_EQ(page.OnCopyFromUserClicked(), 0);
        // The tester has an O'B protocol but isn't offered it, and the third user is left out for
        // having one for CT alone.
        EXPECT_EQ(page.offered, std::vector<std::string>{"other"});
        EXPECT_EQ(page.row_text(0), "FROM OTHER");
        // The copy is an edit: stored by OK.
        page.OnOK();
        // The old second row is gone: the copy replaces the whole protocol and isn't laid over it.
        EXPECT_EQ(outside_query(rows), "0|FROM OTHER\n");
        // Emptied: one blank row at position 0 stays the user's.
        type_row(page, 0, "");
        EXPECT_TRUE(page.OnApply());
        // Trimmed before it is measured, so the check holds whether the blank row is empty or made
        // of spaces. The row has to exist, since without one the pair would count as having no
        // protocol of its own.
        EXPECT_EQ(outside_query("select count(*), min(position), max(length(trim(series_description))) from "
                                "norva_display_hanging_protocol where user_id = 'tester'"),
                  "1|0|0\n");
    }
    {
        // A write the database refuses: one box, Apply offered again, the
        // rows as they were.
        refuse_inserts("norva_display_hanging_protocol", "new.series_description = 'REFUSED'");
        recorded_hanging page;
        page.set_modality_list("DEFAULT,O'B");
        page.set_body_part_list("DEFAULT");
        page.set_modality("O'B");
        const auto sheet = open(page);
        type_row(page, 0, "REFUSED");
        rq_log_capture log;
        EXPECT_FALSE(page.OnApply());
        EXPECT_EQ(page.boxes.size(), 1u);
        EXPECT_TRUE(rq_logged(log, 'E', "CCustomizeHanging::save: Unable to write hanging protocol"));
        // The blank row from the first page is still there, so whatever the failed save did before
        // the insert was undone.
        EXPECT_EQ(outside_query("select count(*) from norva_display_hanging_protocol where user_id = 'tester'"),
                  "1\n");
        EXPECT_TRUE(page.is_modified());
        // The users cannot be read: the statement's line and the box, no copy.
        ASSERT_EQ(run_sql("drop table norva_display_hanging_protocol"), 0);
        EXPECT_EQ(page.OnCopyFromUserClicked(), -1);
        EXPECT_TRUE(rq_logged(log, 'E', ": could not execute statement: select distinct user_id from "
                                        "norva_display_hanging_protocol where modality = ?"));
        // The first box came from the refused save, the second from this search.
        ASSERT_EQ(page.boxes.size(), 2u);
        EXPECT_EQ(page.boxes[1],
                  "An error occurred searching user hanging protocol or database schema is incompatible.");
        // The failure ends the copy before the user is asked to choose, so there is no empty list
        // to pick from.
        EXPECT_TRUE(page.offered.empty());
    }
}

// Every test of the fixture runs once for each name, with that name as GetParam().
INSTANTIATE_TEST_SUITE_P(Databases, CustomiseTest, ::testing::Values("sqlite", "pg"));

}  // namespace
