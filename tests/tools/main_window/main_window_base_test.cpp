// The toolbar layer on both databases: the user's toolbars found with their
// fallbacks, main toolbar copies per screen, the slot limit, the combined
// context toolbar, button states everywhere and from the controller, mode
// buttons released, fitted labels, edited toolbars stored, and the buttons
// following the user's rights.
#include <cstring>

// The window headers first: the controller's bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"
#include "study/shared_info.h"
#include "tests/display/controller/screens_fixture.h"
#include "port/testkit/image.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/main_window/button_faces.h"
#include "tools/main_window/access_control_interface.h"
#include "tools/main_window/main_window_base.h"
#include "tools/wizards/user_wizard.h"
#include "platform/qeb_cache.h"
#include "tests/shell/seam/all_rights.h"
#include "display/layout/user_modality.h"

namespace {

using namespace port::win;
using controller_test::screens_test;

// Runs the toolbar layer's main window against a controller and a test database and checks what
// its toolbars hold, show and store. The fixture publishes the controller, the user and the button
// descriptions through globals the window layer reads, and takes them back after each test. A test
// first inserts toolbar rows, then calls make_window, which reads them and builds the toolbars;
// rows inserted later need another load. Tests that need studies on screen switch to four screens,
// build the scene and in part create the window themselves. Results are read back from the
// toolbars, the controller, the log or by a separate query.
enum { k_bar_width = 300 };

class ToolbarLayerTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // The base SetUp may have skipped or failed, and then its controller and database cannot
        // be relied on, so nothing here may use them.
        if (IsSkipped() || HasFatalFailure()) return;
        set_screens(1280, 3);
        // The global is a plain pointer to the controller the base fixture owns. TearDown
        // therefore sets it to null before the base takes the controller down.
        the_image_controller() = c_.get();
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "tester";
        current_user_name() = "tester";
        // The buttons the toolbars below use, and the modes' buttons.
        descriptions_ = global_button_details();
        for (int32_t id : {2001, 2002, 2003, 2004, 2006, 2010, 2011, 2012, 2020, 2021, 2096, 2193, 2194, 2405})
            describe(id);
        // Screen format buttons go into a list of their own, with ids counted up from
        // SCREEN_FORMAT_BUTTON_BASE, so they do not mix with the feature buttons of the shared
        // list.
        for (int32_t f = 1; f <= 12; ++f) describe(SCREEN_FORMAT_BUTTON_BASE + f, formats_.get());
    }
    void TearDown() override {
        // The window goes first, while the descriptions, the bitmaps and um_, whose address it was
        // given, still exist.
        if (w_) w_->DestroyWindow();
        w_.reset();
        // The list is the program's shared one and outlives the test, so its entries must be
        // removed here, or the next test would start with this one's descriptions still in it.
        if (descriptions_) norva_ref_list_clear<button_details>(*descriptions_);
        descriptions_ = nullptr;
        formats_ = nullptr;
        // A description keeps only a bitmap's number, not the ownership, so the bitmaps are
        // deleted here, once neither the window nor a description uses them.
        for (HBITMAP b : faces_) DeleteObject(b);
        current_user_profile().release();
        current_user_name() = "";
        set_shell_site_services(nullptr);
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }

    // Puts n screens side by side: 1280 and 3 give left edges 0, 1280 and 2560. The name hides the
    // base fixture's set_screens, so the tests with a scene must write
    // screens_test::set_screens(4) to reach that one.
    static void set_screens(int32_t width, int n) {
        std::vector<screen_rectangle> screens;
        for (int s = 0; s < n; ++s) screens.push_back({s * width, 0, width, 1024});
        ASSERT_EQ(get_display_station().set_screens(screens), 0);
    }
    // Without a list the description joins the shared one. The two faces are neighbouring pictures
    // chosen from the id: 2001 gives 10 + 4002 % 600 = 412 and then 413, so the two states look
    // different.
    void describe(int32_t id, button_details_list* list = nullptr) {
        main_window_test::describe_button(list ? *list : *descriptions_, id, faces_);
    }
    // Each button is {button id, column, row}. The station name has to be the one make_window
    // reads with, or the toolbar is not found. An empty button list stores a toolbar entry without
    // button rows.
    void add_toolbar(const std::string& modality, const std::string& body_part, const std::string& type, int32_t id,
                     std::vector<std::array<int32_t, 3>> buttons, const std::string& user = "tester") {
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('" + user + "', 'RQ7410', '" +
                          modality + "', '" + body_part + "', '" + type + "', " + std::to_string(id) + ")"),
                  0);
        for (const auto& b : buttons)
            ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (" + std::to_string(id) + ", " +
                              std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) +
                              ", 50)"),
                      0);
    }
    // The window over the screens with its info bars, after the user's
    // toolbars are read.
    void make_window() {
        // The rows are read before the window exists, and create_modality_toolbars at the end
        // builds from what was read. A test therefore calls add_toolbar before make_window.
        ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
        w_.reset(new main_window_base_class_nt(102, nullptr));
        ASSERT_TRUE(w_->Create(102, nullptr));
        w_->MoveWindow(0, 0, 3 * 1280, 1024, FALSE);
        w_->set_user_modality(&um_);
        w_->install_controller_hooks();
        ASSERT_EQ(w_->create_info_bars(), 0);
        // Each bar is moved to its own screen before the modality toolbars are made, because a
        // main toolbar docks at its info bar's right edge: on screen 1 that is 1280 + 300 = 1580.
        for (int32_t s = 0; s < w_->screen_count(); ++s) {
            RECT r{};
            w_->info_bar(s).GetWindowRect(&r);
            w_->info_bar(s).MoveWindow(s * 1280, 0, k_bar_width, r.bottom - r.top, FALSE);
        }
        ASSERT_EQ(w_->create_modality_toolbars(), 0);
    }
    // Every toolbar's state of the button: info bars, then modality toolbars.
    std::vector<int32_t> states(int32_t id) {
        // A toolbar without the button leaves the -1 in place, which sets "not there" apart from
        // state 0. With three screens and one main toolbar, entries 0 to 2 are the info bars and 3
        // to 5 the toolbar's copies.
        std::vector<int32_t> out;
        for (int32_t s = 0; s < w_->screen_count(); ++s) {
            int32_t v = -1;
            w_->info_bar(s).get_button_state(id, v);
            out.push_back(v);
        }
        for (int32_t i = 0; i < w_->modality_toolbar_count(); ++i) {
            int32_t v = -1;
            w_->modality_toolbar(i).get_button_state(id, v);
            out.push_back(v);
        }
        return out;
    }

    // The window gets the address of this object, so tests that read user data into it do so on
    // the same object the window asks.
    user_modality_class um_;
    std::unique_ptr<main_window_base_class_nt> w_;
    // A reference to the shared list, not a list of the fixture's own: a description added here is
    // found by the window's toolbars.
    norva_ref_ptr<button_details_list> descriptions_;
    norva_ref_ptr<button_details_list> formats_{new button_details_list};
    std::vector<HBITMAP> faces_;
};

TEST_P(ToolbarLayerTest, lookups_fall_back_to_default_and_modality_only_asks_default_first) {
    // Three context toolbars, each less specific than the one before, let every step of the
    // fallback be seen by its id. The only main toolbar is MR's, so a main lookup for CT has
    // nowhere left to fall.
    add_toolbar("CT", "HEAD", "context", 11, {{2001, 0, 0}});
    add_toolbar("CT", "DEFAULT", "context", 12, {{2002, 0, 0}});
    add_toolbar("DEFAULT", "DEFAULT", "context", 13, {{2003, 0, 0}});
    add_toolbar("MR", "DEFAULT", "main", 14, {{2004, 0, 0}});
    make_window();
    struct row {
        const char *modality, *body_part;
        int32_t type, id;
    } rows[] = {
        {"CT", "HEAD", TOOLBAR_TYPE_CONTEXT, 11},  {"CT", "CHEST", TOOLBAR_TYPE_CONTEXT, 12},
        {"US", "HEAD", TOOLBAR_TYPE_CONTEXT, 13},  {"MR", "KNEE", TOOLBAR_TYPE_MAIN, 14},
        {"CT", "HEAD", TOOLBAR_TYPE_MAIN, 0},
    };
    for (const row& r : rows) {
        // A new capture for each row, so the error line is tied to this lookup alone: it must
        // appear for the row that finds nothing and must not for those that fall back with
        // success.
        rq_log_capture log;
        toolbar_dialog_class* t = w_->get_available_modality_toolbar(r.modality, r.body_part, 0, r.type);
        EXPECT_EQ(t ? t->context_toolbar_id() : 0, r.id) << r.modality << "/" << r.body_part;
        EXPECT_EQ(rq_logged(log, 'E', ": could not get DEFAULT, DEFAULT modality toolbar"), r.id == 0);
    }
    // With body parts switched off, CT's HEAD toolbar is passed over although it exists: the same
    // key that gave 11 above now gives 12, the one stored for DEFAULT.
    current_user_profile()->body_part_disabled = 1;
    toolbar_dialog_class* t = w_->find_modality_toolbar("CT", "HEAD", 0, TOOLBAR_TYPE_CONTEXT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->context_toolbar_id(), 12);
}

TEST_P(ToolbarLayerTest, a_main_toolbar_gets_one_copy_per_screen_a_screen_width_apart_and_slots_stop_at_80) {
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2001, 0, 0}, {2002, 1, 0}});
    // One more than fits: 3 copies of the main toolbar and 78 context toolbars ask for 81 slots.
    // They need no buttons, since a slot is taken by the toolbar itself.
    for (int32_t i = 0; i < 78; ++i) add_toolbar("M" + std::to_string(i), "DEFAULT", "context", 100 + i, {});
    // The capture starts before make_window because the limit is met, and its line logged, while
    // the toolbars are being created.
    rq_log_capture log;
    make_window();
    // 3 copies and 77 context toolbars fill the 80 slots; the 78th is not made.
    EXPECT_EQ(w_->modality_toolbar_count(), MAIN_WINDOW_TOOLBARS);
    EXPECT_TRUE(rq_logged(log, 'E', " Maximum number of Modality toolbars reached: 80"));
    for (int32_t s = 0; s < 3; ++s) {
        toolbar_dialog_class* t = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
        ASSERT_NE(t, nullptr) << s;
        EXPECT_EQ(t->context_screen, s);
        // The docked area runs from the info bar's edge to the screen's right edge: 300 to 1280 on
        // screen 0, 1580 to 2560 on screen 1.
        EXPECT_EQ(t->docked_rect.left, k_bar_width + s * 1280);
        EXPECT_EQ(t->docked_rect.right, (s + 1) * 1280);
        EXPECT_EQ(t->get_button_count(), 2);
    }
}

TEST_P(ToolbarLayerTest, several_modalities_build_one_combined_toolbar_relocating_later_buttons) {
    // PT's buttons are chosen to collide in both ways: 2003 wants the cell CT's 2001 holds, and
    // 2002 is a button CT has already brought.
    add_toolbar("CT", "DEFAULT", "context", 21, {{2001, 0, 0}, {2002, 1, 0}});
    add_toolbar("PT", "DEFAULT", "context", 22, {{2003, 0, 0}, {2002, 2, 0}, {2010, 1, 1}});
    make_window();
    // The text is read as two-letter codes, CT and then PT, and the order matters: the earlier
    // modality's buttons keep their cells and the later one's give way.
    ASSERT_EQ(w_->build_combined_context_toolbar("CTPT", "HEAD"), 1);
    toolbar_dialog_class& c = w_->combined_context_toolbar();
    EXPECT_EQ(c.get_button_count(), 4);  // 2002 refused the second time
    int32_t column = -1, row = -1;
    ASSERT_EQ(c.get_button_location(2003, column, row), 1);
    // The sum allows either neighbour of (0, 0). As 2002 already holds (1, 0), the free one is (0,
    // 1).
    EXPECT_EQ(column + row, 1);  // moved off CT's cell (0, 0)
    EXPECT_EQ(c.get_button_location(2002, column, row), 1);
    // Column 1 is CT's place for 2002; had PT's copy replaced it, the button would stand in column
    // 2.
    EXPECT_EQ(column, 1);
    EXPECT_EQ(c.context_toolbar_id(), COMBINED_CONTEXT_TOOLBAR_ID);
    EXPECT_STREQ(w_->combined_modalities().text(), "CTPT");
    // The same text again: not rebuilt.
    c.remove_button(2001);
    // The text last built decides, not the toolbar's content: the return is 0 although a button
    // has just been taken out.
    EXPECT_EQ(w_->build_combined_context_toolbar("CTPT", "HEAD"), 0);
    // A code without a toolbar of its own, and a text cut short.
    EXPECT_EQ(w_->build_combined_context_toolbar("PTXXC", "HEAD"), 1);
}

TEST_P(ToolbarLayerTest, the_cine_tool_bar_takes_the_states_set_everywhere) {
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2002, 0, 0}});
    make_window();
    // This toolbar is in none of the window's own slots. The setters can reach it only through
    // current_cine_toolbar(), which is set further down once its window and button exist.
    norva_ref_ptr<toolbar_dialog_class> cine(new toolbar_dialog_class);
    cine->parent_window = w_.get();
    cine->child = 1;
    cine->caption = 0;
    cine->set_attached_object(descriptions_.get());
    cine->set_base_offset(0);
    ASSERT_EQ(cine->create_toolbar_from_button_list(), 0);
    norva_list_class records;
    norva_ref_list_push_back(records, new toolbar_button_record(28, 2002, 0, 0));
    cine->set_button_list(records, 0);
    // The caller's list is emptied right after the toolbar has taken it, and the button still
    // answers below, so the toolbar does not depend on that list.
    norva_ref_list_clear<toolbar_button_record>(records);
    current_cine_toolbar() = cine.get();
    int32_t state = -1, enabled = -1;
    EXPECT_EQ(w_->set_button_state_everywhere(2002, 2), 0);
    ASSERT_EQ(cine->get_button_state(2002, state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(w_->set_button_enabled_everywhere(2002, 0), 0);
    ASSERT_EQ(cine->get_button_enabled(2002, enabled), 0);
    EXPECT_EQ(enabled, 0);
    // The setter for a single screen reaches the cine toolbar too, so its state goes from 2 to 1
    // here.
    EXPECT_EQ(w_->set_button_state_on_screen(0, 2002, 1), 0);
    cine->get_button_state(2002, state);
    EXPECT_EQ(state, 1);
    // Once the panel's tool bar is gone the setters leave it.
    current_cine_toolbar() = nullptr;
    w_->set_button_state_everywhere(2002, 0);
    cine->get_button_state(2002, state);
    EXPECT_EQ(state, 1);
    // The test made this window itself, so the fixture's TearDown does not know it and it has to
    // be destroyed here.
    cine->DestroyWindow();
}

TEST_P(ToolbarLayerTest, button_states_everywhere_from_the_controller_and_mode_buttons_released) {
    // Four buttons on one main toolbar, so every screen's copy holds all of them while the info
    // bars hold none. That gives the pattern of three -1 followed by three states.
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2002, 0, 0}, {2004, 1, 0}, {2012, 2, 0}, {2096, 3, 0}});
    make_window();
    // Button id 0 means no button and is refused before any toolbar is asked.
    EXPECT_EQ(w_->set_button_state_everywhere(0, 1), -1);
    EXPECT_EQ(w_->set_button_state_everywhere(2002, 2), 0);
    EXPECT_EQ(states(2002), (std::vector<int32_t>{-1, -1, -1, 2, 2, 2}));
    EXPECT_EQ(w_->set_button_state_on_screen(1, 2004, 1), 0);
    // Only screen 1's copy changes. The copies share a toolbar id but each keeps button states of
    // its own.
    EXPECT_EQ(states(2004), (std::vector<int32_t>{-1, -1, -1, 0, 1, 0}));
    int32_t state = -1;
    ASSERT_EQ(w_->get_button_state_on_screen(1, 2004, state), 0);
    EXPECT_EQ(state, 1);

    // The controller's leaving of a mode releases its button on every toolbar.
    for (int32_t id : {2002, 2004, 2012, 2096}) w_->set_button_state_everywhere(id, 1);
    // Five modes must release nothing, though 2012 and 2096 are on the toolbar too. Modes 8 and 3
    // each release exactly one button.
    struct row {
        int32_t mode;
        std::vector<int32_t> released;
    } rows[] = {{54, {}}, {55, {}}, {0, {}}, {10, {}}, {159, {}}, {8, {2002}}, {3, {2004}}};
    for (const row& r : rows) {
        ASSERT_EQ(c_->release_mode_button(r.mode), 0);
        for (int32_t id : {2002, 2004, 2012, 2096}) {
            const bool released = std::find(r.released.begin(), r.released.end(), id) != r.released.end();
            EXPECT_EQ(states(id)[3], released ? 0 : 1) << "mode " << r.mode << " button " << id;
            // Pressed again after each check, so that what one mode released is not mistaken for
            // the work of the next.
            w_->set_button_state_everywhere(id, 1);
        }
    }

    // Without a toolbar that holds it the controller answers: 2194 is 0
    // only while its state is 6.
    for (int32_t value : {6, 5, 0}) {
        // The button state is derived, not copied: the controller's 6 gives 0, while 5 and 0 both
        // give 1.
        c_->m_state_map->set_state(2194, value);
        ASSERT_EQ(w_->get_button_state_on_screen(0, 2194, state), 0);
        EXPECT_EQ(state, value == 6 ? 0 : 1) << value;
    }
    // 2013 is answered from the controller's study mode, so the 2 comes back unchanged. An id that
    // neither a toolbar nor the controller knows still succeeds, with state 0.
    c_->m_study_mode = 2;
    ASSERT_EQ(w_->get_button_state_on_screen(0, 2013, state), 0);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(w_->get_button_state_on_screen(0, 2999, state), 0);
    EXPECT_EQ(state, 0);
}

TEST_P(ToolbarLayerTest, a_fitted_label_takes_a_smaller_bold_font_for_a_longer_text) {
    make_window();
    port::afx::CWnd* bar = &w_->info_bar(0);
    port::afx::CWnd label;
    // make_window creates the info bars without their labels, so the test places one itself, under
    // the id that set_label_text looks for on screen 0.
    ASSERT_TRUE(label.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 2, 200, 20, bar->m_hWnd,
                               HMENU(static_cast<uintptr_t>(3001))));
    const auto height = [&](const char* text) {
        EXPECT_EQ(w_->set_label_text(0, 3001, text, 1), 0);
        LOGFONT lf{};
        EXPECT_NE(GetObject(w_->fitted_font(&label), sizeof lf, &lf), 0);
        EXPECT_EQ(lf.lfWeight, FW_BOLD);
        // A font's height is negative when it gives the character height, so the sizes are
        // compared without their sign.
        return std::abs(lf.lfHeight);
    };
    const long short_name = height("Doe");
    const long long_name = height("Johnathan Alexander Middle-Name Doe-Smith");
    // The label is the same 200 pixels wide for both texts, so only the font can make the longer
    // one fit. The text itself must come back whole, not cut.
    EXPECT_LT(long_name, short_name);
    EXPECT_LE(short_name, 25 + 5);
    port::afx::CString text;
    label.GetWindowText(text);
    EXPECT_STREQ(text.GetString(), "Johnathan Alexander Middle-Name Doe-Smith");
    EXPECT_EQ(w_->set_label_text(0, 0, "x", 1), -1);
    // The label is a local object whose window is a child of the info bar; it is destroyed before
    // the object goes out of scope.
    label.DestroyWindow();
}

// The info bars: on every screen width the labels lie inside the bar and
// apart, a fitted text takes a font whose line fits its label across and
// down ("&" shown, not taken for a prefix), and a bar hidden while the
// screens are laid out and shown again covers no image area.
TEST_P(ToolbarLayerTest, info_bar_labels_show_whole_and_a_bar_never_covers_an_image_area) {
    for (int32_t screen : {640, 1024, 1280, 1920, 2560}) {
        const int32_t width = main_window_base_class_nt::info_bar_width_for(screen);
        EXPECT_LE(width, screen);
        // The bar keeps at least 360 pixels, or the whole screen where that is less. All widths
        // tried here are wider, so 360 is the bound that counts.
        EXPECT_GE(width, std::min(screen, 360)) << screen;
        std::vector<RECT> rects;
        for (int32_t id = 3001; id <= 3006; ++id) {
            const RECT r = main_window_base_class_nt::info_bar_label_rect(id, width, 50);
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= 50 && r.right - r.left > 30 &&
                        r.bottom - r.top >= 20)
                << screen << " label " << id;
            // Each label is compared with those placed before it, so after the sixth every pair
            // has been compared once. Touching edges are allowed, since IntersectRect reports only
            // a common area.
            for (const RECT& o : rects) {
                RECT both{};
                EXPECT_FALSE(IntersectRect(&both, &r, &o)) << screen << " label " << id;
            }
            rects.push_back(r);
        }
    }

    make_window();
    // The bars as wide as the station makes them.
    for (int32_t s = 0; s < w_->screen_count(); ++s)
        w_->info_bar(s).MoveWindow(s * 1280, 0, main_window_base_class_nt::info_bar_width_for(1280), 50, FALSE);
    // The labels are made only after the bars have got the station's width. The fixture's own 300
    // pixels lie below the 360 that info_bar_width_for keeps to.
    ASSERT_EQ(w_->create_info_bar_labels(), 0);
    const std::pair<int32_t, const char*> texts[] = {{3006, "MONTGOMERY-SMYTHE, ALEXANDRA Q"},
                                                     {3001, "DEMO0001"},
                                                     {3003, "01/15/2024  09:30:00"},
                                                     {3002, "SMITH & SONS 2024-000123"}};
    for (const auto& t : texts) {
        ASSERT_EQ(w_->set_label_text(0, t.first, t.second, 1), 0);
        port::afx::CWnd* label = w_->get_toolbar_control(0, t.first);
        ASSERT_NE(label, nullptr);
        RECT client{};
        label->GetClientRect(&client);
        // The text is measured again with the font the window chose, apart from the window's own
        // reckoning. DT_CALCRECT only grows the box to the text's size and draws nothing.
        HDC dc = CreateCompatibleDC(HDC());
        HGDIOBJ old = SelectObject(dc, w_->fitted_font(label));
        RECT box{0, 0, client.right, 0};
        DrawText(dc, t.second, -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        // The old font goes back before the context is deleted, because the fitted font belongs to
        // the window and must not stay selected in a context that goes away.
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_LE(box.right, client.right) << t.second;
        EXPECT_LE(box.bottom, client.bottom) << t.second;
        // Not shrunk past need: the label's height allows at least 8 points.
        LOGFONT lf{};
        GetObject(w_->fitted_font(label), sizeof lf, &lf);
        // At 96 dots an inch 8 points are about 10.7 pixels, hence the bound of 10. Without it a
        // font far too small would pass the two checks above.
        EXPECT_GE(std::abs(lf.lfHeight), 10) << t.second;
    }

    w_->info_bar(1).ShowWindow(SW_HIDE);
    // The layout runs while bar 1 is hidden and is not run again after it is shown, so the room
    // for it must be kept even when it cannot be seen.
    ASSERT_EQ(w_->layout_screens(), 0);
    w_->info_bar(1).ShowWindow(SW_SHOW);
    const screen_area_record& areas = get_screen_area_record();
    for (int32_t s = 0; s < w_->screen_count(); ++s) {
        RECT bar{};
        w_->info_bar(s).GetWindowRect(&bar);
        POINT below{bar.left, bar.bottom};
        // The bar's rectangle is in screen coordinates and the image areas are in the window's, so
        // the point is converted before the two are compared.
        port::win::ScreenToClient(w_->m_hWnd, &below);
        EXPECT_GE(static_cast<int32_t>(areas.current[s].y), below.y) << "screen " << s;
        EXPECT_GT(areas.current[s].height, 0u) << "screen " << s;
    }
}

TEST_P(ToolbarLayerTest, an_edited_screen_format_toolbar_stores_ten_formats_and_a_new_toolbar_its_entry_first) {
    const std::string columns =
        "display_station, modality, body_part, screen_format, series_presentation, feature_scope, roi, geometry, "
        "image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
        "max_scale_factor, active_formats, series_mode, modality_flags, use_exp_for_perception, perception_exp, "
        "perception_alpha, dmax";
    // The user gets a copy of DEFAULT's rows under his own name, so there is an entry of his to
    // edit. One column list serves both halves, which keeps values and columns in step.
    ASSERT_EQ(run_sql("insert into norva_display_modality_config (user_id, " + columns + ") select 'tester', " +
                      columns + " from norva_display_modality_config where user_id = 'DEFAULT'"),
              0);
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "tester"), 0);
    make_window();
    toolbar_dialog_class n;
    n.set_attached_object(formats_.get());
    for (int32_t f = 1; f <= 12; ++f)
        ASSERT_EQ(n.add_button_item(new toolbar_button_record(9001, SCREEN_FORMAT_BUTTON_BASE + f, 0, f - 1), 0), 0);
    rq_log_capture log;
    // Too many formats are not a failure: the return is 1, the excess is logged, and the first ten
    // of the twelve are kept.
    ASSERT_EQ(w_->update_screen_format_toolbar("CT", "CHEST", n), 1);
    EXPECT_TRUE(rq_logged(log, 'E', ": number of screen format toolbar buttons > NUMBER_OF_FORMATS"));
    // A second object reads the database again, so the checks see what was stored and not what um_
    // holds in memory.
    user_modality_class reread;
    ASSERT_EQ(reread.read_user_info_from_database(&db_, "tester"), 0);
    int32_t count = 0, format = 0;
    ASSERT_EQ(reread.active_formats("CT", "CHEST", count), 0);
    EXPECT_EQ(count, 10);
    // Places count from 0, so index 9 is the tenth and last stored format. The toolbar listed
    // formats 1 to 12 in order, which makes it format 10.
    ASSERT_EQ(reread.get_index_info_for_format("CT", "CHEST", 9, format), 0);
    EXPECT_EQ(format, 10);
    EXPECT_NE(w_->get_screen_format_toolbar("CT", "CHEST"), nullptr);

    // A new context toolbar whose entry cannot be stored: -1, and no button
    // rows under no toolbar.
    toolbar_dialog_class t;
    t.set_attached_object(descriptions_.get());
    t.set_context(0, 77, 0);
    ASSERT_EQ(t.add_button_item(new toolbar_button_record(77, 2001, 0, 0), 0), 0);
    // Makes the database refuse just the toolbar's entry. The button rows would still be accepted,
    // so the count of 0 below shows that they are not written when the entry fails.
    refuse_inserts("norva_display_modality_toolbar", "new.toolbar_id = 77");
    EXPECT_EQ(w_->update_modality_toolbar("US", "DEFAULT", TOOLBAR_TYPE_CONTEXT, t), -1);
    EXPECT_EQ(outside_query("select count(*) from norva_display_toolbar_buttons where toolbar_id = 77"), "0\n");
    // Stored once the entry can be: the toolbar takes a slot.
    t.set_context(0, 78, 0);
    // Counted after the refused attempt. The button record still names toolbar 77, yet its row is
    // stored under 78, the id in the toolbar's context.
    const int32_t before = w_->modality_toolbar_count();
    EXPECT_EQ(w_->update_modality_toolbar("US", "DEFAULT", TOOLBAR_TYPE_CONTEXT, t), 1);
    EXPECT_EQ(w_->modality_toolbar_count(), before + 1);
    EXPECT_EQ(outside_query("select count(*) from norva_display_toolbar_buttons where toolbar_id = 78"), "1\n");
}

TEST_P(ToolbarLayerTest, a_user_without_toolbars_gets_systems_and_his_edit_is_stored_as_his_own) {
    // Toolbars and counter are cleared first, so the lookups below can find only what this test
    // stores. The counter starts at 1004, above the ids 1000 to 1002 given to "system".
    for (const char* table : {"norva_display_modality_toolbar", "norva_display_toolbar_buttons"})
        ASSERT_EQ(run_sql(std::string("delete from ") + table), 0);
    ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'toolbar_id'"), 0);
    ASSERT_EQ(run_sql("insert into qeb_ref_count values ('toolbar_id', 1004)"), 0);
    add_toolbar("DEFAULT", "DEFAULT", "main", 1000, {{2001, 0, 0}}, "system");
    add_toolbar("CT", "DEFAULT", "context", 1001, {{2002, 0, 0}}, "system");
    add_toolbar("MR", "DEFAULT", "context", 1002, {{2003, 0, 0}}, "system");
    add_toolbar("CT", "DEFAULT", "context", 21, {{2004, 0, 0}});
    make_window();
    ASSERT_EQ(w_->load_user_toolbars(), 0);
    // His own CT toolbar; "system"'s for the keys he has none of.
    struct key {
        const char* modality;
        int32_t type, id;
    } keys[] = {{"CT", TOOLBAR_TYPE_CONTEXT, 21}, {"MR", TOOLBAR_TYPE_CONTEXT, 1002}, {"US", TOOLBAR_TYPE_MAIN, 1000}};
    for (const key& k : keys) {
        toolbar_dialog_class* t = w_->get_available_modality_toolbar(k.modality, "DEFAULT", 0, k.type);
        EXPECT_EQ(t ? t->context_toolbar_id() : 0, k.id) << k.modality;
    }
    const std::string systems = "select toolbar_id, button_id from norva_display_toolbar_buttons where toolbar_id "
                                "in (1000, 1001, 1002) order by toolbar_id";
    const std::string before = outside_query(systems);
    // His edit of the lent main toolbar takes the counter's next id, on
    // every screen's copy; "system"'s rows stay as they were.
    toolbar_dialog_class n;
    // The edit works on a copy, as a customising dialog would hand it over. The lent toolbar in
    // the window stays untouched until update_modality_toolbar stores the change.
    n = *w_->find_modality_toolbar("DEFAULT", "DEFAULT", 0, TOOLBAR_TYPE_MAIN);
    ASSERT_EQ(n.add_button_item(new toolbar_button_record(1000, 2006, 1, 0), 0), 0);
    ASSERT_EQ(w_->update_modality_toolbar("DEFAULT", "DEFAULT", TOOLBAR_TYPE_MAIN, n), 1);
    // The caller's toolbar is given the new id as well, so a later edit of the same object belongs
    // to the user's own entry and not to 1000.
    EXPECT_EQ(n.context_toolbar_id(), 1004);
    for (int32_t s = 0; s < 3; ++s) {
        toolbar_dialog_class* t = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
        ASSERT_NE(t, nullptr) << s;
        EXPECT_EQ(t->context_toolbar_id(), 1004);
        EXPECT_EQ(t->get_button_count(), 2);
    }
    EXPECT_EQ(outside_query(systems), before);
    EXPECT_EQ(outside_query("select toolbar_id from norva_display_modality_toolbar where user_id = 'tester' and "
                            "toolbar_type = 'main'"),
              "1004\n");
    EXPECT_EQ(outside_query("select button_id from norva_display_toolbar_buttons where toolbar_id = 1004 order by "
                            "button_id"),
              "2001\n2006\n");
    // No counter: the lent MR toolbar's edit is refused and nothing of it
    // is stored.
    ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'toolbar_id'"), 0);
    // Deleting the counter row is not enough, since a new one could be inserted. Refusing every
    // insert leaves no way to get an id.
    refuse_inserts("qeb_ref_count", "1 = 1");
    toolbar_dialog_class mr;
    mr = *w_->find_modality_toolbar("MR", "DEFAULT", 0, TOOLBAR_TYPE_CONTEXT);
    ASSERT_EQ(mr.add_button_item(new toolbar_button_record(1002, 2006, 1, 0), 0), 0);
    {
        rq_log_capture log;
        EXPECT_EQ(w_->update_modality_toolbar("MR", "DEFAULT", TOOLBAR_TYPE_CONTEXT, mr), -1);
        EXPECT_TRUE(rq_logged(log, 'E', ": get toolbar_id counter failed"));
    }
    EXPECT_EQ(outside_query(systems), before);
    EXPECT_EQ(outside_query("select count(*) from norva_display_modality_toolbar where user_id = 'tester' and "
                            "modality = 'MR'"),
              "0\n");
    // After the refusal the window still answers with the lent toolbar 1002, so the failed edit
    // has not changed what the user sees either.
    EXPECT_EQ(w_->get_available_modality_toolbar("MR", "DEFAULT", 0, TOOLBAR_TYPE_CONTEXT)->context_toolbar_id(), 1002);
}

TEST_P(ToolbarLayerTest, a_display_state_button_sets_the_controllers_state_for_its_screen) {
    make_window();
    struct row {
        int32_t feature, screen, state;
        int32_t key_second;  // the screen for a per-screen state, -1 for the station's
        int32_t value;       // the controller's value after the click
    } rows[] = {
        {2011, 1, 1, 1, 1}, {2024, 2, 0, 2, 0}, {2097, 0, 1, 0, 1},  // markup shows until clicked off
        {2164, 1, 1, -1, 1}, {2226, 0, 1, -1, 1}, {2251, 0, 1, -1, 1},
        {2194, 0, 0, -1, 6}, {2194, 0, 1, -1, 2},  // replicated, interpolated
        {2400, 0, 2, -1, 2}, {2400, 1, 1, -1, 1},  // the global scope: study, series
    };
    for (const row& r : rows) {
        // The state passed is the one the button has after the click. The controller's value can
        // differ from it: for 2194 state 0 stores 6 and state 1 stores 2, the reverse of how the
        // button's state is read.
        EXPECT_EQ(w_->handle_multibutton_click_event(r.screen, 0, 0, r.feature, r.state), 1) << r.feature;
        int32_t v = -1;
        if (r.key_second >= 0) {
            ASSERT_EQ(c_->get_state(r.feature, r.key_second, &v), 0) << r.feature;
            // The other screens keep theirs.
            int32_t other = -1;
            // The next screen, going round: from screen 2 it is screen 0. Its value must differ
            // from the one just set, or the click would have changed more than its own screen.
            ASSERT_EQ(c_->get_state(r.feature, (r.key_second + 1) % 3, &other), 0);
            EXPECT_NE(other, r.value) << r.feature;
        } else {
            ASSERT_EQ(c_->get_state(r.feature, &v), 0) << r.feature;
        }
        EXPECT_EQ(v, r.value) << r.feature << " state " << r.state;
    }
    // Not a display state: the tools' road, which knows no tool here.
    EXPECT_EQ(w_->set_display_state_for_button(0, 2001, 1), 0);
    {
        rq_log_capture log;
        EXPECT_EQ(w_->set_display_state_for_button(7, 2011, 1), 1);
        EXPECT_TRUE(rq_logged(log, 'E', ": button 2011 on screen 7 out of range"));
    }
}

// The feature menu's choice, without a menu loop.
class menu_window : public main_window_base_class_nt {
public:
    menu_window() : main_window_base_class_nt(102, nullptr) {}
    int32_t pick = 0;
    std::vector<std::string> seen;

protected:
    // Stands in for the pop-up: it writes down each group's title with the ids of its entries, as
    // in "Basic: 2001", and returns the prepared id as if the user had chosen it. A pick of 0 is a
    // menu closed without a choice.
    int32_t track_feature_menu(HMENU menu) override {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = "";
            GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            std::string line = std::string(text) + ":";
            HMENU sub = GetSubMenu(menu, i);
            for (int j = 0; j < GetMenuItemCount(sub); ++j) line += " " + std::to_string(GetMenuItemID(sub, j));
            seen.push_back(line);
        }
        return pick;
    }
};

TEST_P(ToolbarLayerTest, the_feature_menu_lists_the_buttons_by_group_and_a_choice_acts_as_its_button) {
    // The fixture's descriptions are removed so that the menu is built from the six below alone
    // and can be compared word for word.
    norva_ref_list_clear<button_details>(*descriptions_);
    const auto add = [&](int32_t id, int32_t group, int32_t wizard_group, const char* label) {
        button_details* d = new button_details;
        d->button_id = id;
        d->group_mask = group;
        d->wizard_group = wizard_group;
        d->number_of_states = 2;
        d->state_labels[0] = label;
        descriptions_->append(d);
    };
    add(2011, G_INFORMATION, 0, "Corners");
    add(2001, G_MAGNIFY | G_BASIC, 0, "Zoom");
    add(2237, G_WIZARDS, 0, "Record");
    add(5001, G_WIZARDS, 101, "My wizard");  // wizard-only: not under All tools
    add(2002, BUTTON_GROUP_NOT_AVAILABLE, 0, "Never");
    add(2003, 0, 0, " ");  // no group bit: All tools alone, under its number
    // w_ owns the window; the plain pointer is kept beside it because pick and seen exist only in
    // the derived class.
    auto* w = new menu_window;
    w_.reset(w);
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->set_user_modality(&um_);
    w->pick = 2011;
    EXPECT_EQ(w_->show_feature_menu(1), 1);
    // A button with several group bits appears under each: 2001 is in Basic and in Magnify. 5001
    // is under Wizards but not under All tools, and 2002 is nowhere. Groups without a button get
    // no entry.
    EXPECT_EQ(w->seen, (std::vector<std::string>{"All tools: 2011 2001 2237 2003", "Basic: 2001",
                                                 "Information: 2011", "Magnify: 2001", "Wizards: 2237 5001"}));
    // The choice clicked the corner texts on for screen 1.
    int32_t v = -1;
    ASSERT_EQ(c_->get_state(2011, 1, &v), 0);
    EXPECT_EQ(v, 1);
    w->pick = 0;
    EXPECT_EQ(w_->show_feature_menu(1), 0);
    norva_ref_list_clear<button_details>(*descriptions_);
    // With no descriptions left there is no menu at all, rather than an empty one.
    HMENU none = w_->build_feature_menu();
    EXPECT_FALSE(none);
}

TEST_P(ToolbarLayerTest, the_users_wizards_outside_set_up_and_unlisted_groups_get_buttons_replacing_the_last_users) {
    make_window();
    // Fills the current user's wizards from rows of id, group and states. Each call starts from a
    // newly made collection, so the second call below stands for another user logging in.
    const auto store = [](std::vector<std::array<int32_t, 3>> rows) {
        user_wizard_ref wizards = make_current_user_wizards();
        for (const auto& r : rows) {
            wizard_definition_ref w(new wizard_definition);
            w->set_id(r[0]);
            w->set_group(r[1]);
            w->set_states(r[2]);
            w->set_name(("wizard " + std::to_string(r[0])).c_str());
            wizards->add_wizard_to_map(w);
        }
    };
    // Ids, groups and states: a study set-up and an unlisted wizard get none;
    // a wizard taking a feature's id is refused with its line.
    store({{5001, 101, 2}, {5002, 200, 1}, {5003, 201, 1}, {5004, 0, 7}, {2001, 101, 1}});
    {
        rq_log_capture log;
        // Five wizards give two buttons: 5002 and 5003 fall out by their groups 200 and 201, and
        // 2001 by its id. That leaves 5001 and 5004.
        EXPECT_EQ(w_->add_wizard_button_details(), 2);
        EXPECT_TRUE(rq_logged(log, 'E', ": wizard 2001 has the id of a feature button"));
    }
    struct row {
        int32_t id, states, group;
    } rows[] = {{5001, 2, 101}, {5004, 4, 0}};
    // 5004 asks for 7 states and gets 4, so the number is capped. Its wizard group 0 does not keep
    // it from getting a button.
    for (const row& r : rows) {
        const button_details* d = descriptions_->find(r.id);
        ASSERT_NE(d, nullptr) << r.id;
        EXPECT_EQ(d->group_mask, BUTTON_GROUP_WIZARDS);
        EXPECT_EQ(d->number_of_states, r.states);
        EXPECT_EQ(d->wizard_group, r.group);
        EXPECT_EQ(std::string(d->state_labels[0].text()), "wizard " + std::to_string(r.id));
        EXPECT_NE(d->state_faces[0], 0u) << "a stand-in face";
    }
    // Without a picture of its own a wizard's face is its name written on
    // the button: no longer the stand-in's picture.
    {
        const port::test::image drawn = port::test::image::from_bitmap(descriptions_->find(5001)->face_bitmap(0));
        ASSERT_FALSE(drawn.empty());
        const HBITMAP stand_in = get_scaled_mapped_bitmap(249, drawn.width(), drawn.height(), RGB(0, 255, 255),
                                                          GetSysColor(COLOR_BTNFACE));
        EXPECT_NE(port::test::compare(port::test::image::from_bitmap(stand_in), drawn), "");
        DeleteObject(stand_in);
        // The customisation sheet's lists draw the list face: the same.
        EXPECT_EQ(descriptions_->find(5001)->list_face, descriptions_->find(5001)->state_faces[0]);
    }
    for (int32_t id : {5002, 5003}) EXPECT_EQ(descriptions_->find(id), nullptr) << id;
    // The feature's own description survives the clash: its mask is still the 1 that describe gave
    // it, not the wizards' group.
    EXPECT_EQ(descriptions_->find(2001)->group_mask, 1);
    // The next user's wizards replace them.
    store({{5009, 101, 1}});
    EXPECT_EQ(w_->add_wizard_button_details(), 1);
    EXPECT_EQ(descriptions_->find(5001), nullptr);
    EXPECT_NE(descriptions_->find(5009), nullptr);
    // The wizards live in a global that TearDown does not clear, so the test empties it itself.
    current_user_wizards() = user_wizard_ref();
}

TEST_P(ToolbarLayerTest, the_mode_buttons_follow_the_users_rights) {
    // Mode 9 is the print button's (2193, "PRINT"); 89 and 122 the report
    // button's (2405), 5 the invert button's (2006); mode 54's button is
    // left alone.
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2193, 0, 0}, {2012, 1, 0}, {2405, 2, 0}, {2006, 3, 0}});
    // Two accounts with opposite rights. LIMITED has a row for PRINT with every status refused,
    // while FULL's has one status granted, and that one is enough to enable the button.
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('tester', 'LIMITED')"), 0);
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('other', 'FULL')"), 0);
    for (const char* level : {"LIMITED", "FULL"})
        ASSERT_EQ(run_sql(std::string("insert into dare_privileges values ('") + level +
                          "', 'DISPLAY', 'PRINT', 'F', '" + (std::string(level) == "FULL" ? "T" : "F") +
                          "', 'F', 'F', 'F', 'F')"),
                  0);
    for (const char* word : {"FEATURE_2405", "FEATURE_2006"})
        ASSERT_EQ(run_sql(std::string("insert into dare_privileges values ('FULL', 'DISPLAY', '") + word +
                          "', 'T', 'T', 'T', 'T', 'T', 'T')"),
                  0);
    // Drops cached answers, so that the rights are read with the rows just inserted.
    qeb_clear_domain_local_cache();
    get_display_station().set_database(&db_);
    make_window();
    access_control_interface_class access;
    // Greyed by hand, so an update that wrongly touched 2012 would show as a 1 for the user who
    // has every right asked for here.
    w_->set_button_enabled_everywhere(2012, 0);
    // "ghost" has no account: the rights cannot be read, every button greys.
    for (const char* user : {"other", "tester", "ghost"}) {
        // The order of users matters: "other" comes first and starts mode 5 at the end of his
        // turn, so that "tester" can be seen to lose it.
        const bool allowed = std::string(user) == "other";
        // The mode the user before started ends with the user who may not
        // use it.
        if (std::string(user) == "tester") EXPECT_EQ(c_->get_current_mode(), 5);
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = user;
        ASSERT_EQ(access.update_context_toolbar_for_visible_studies(), 159);
        for (int32_t s = 0; s < 3; ++s) {
            toolbar_dialog_class* t = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
            ASSERT_NE(t, nullptr);
            for (int32_t button : {2193, 2405, 2006}) {
                int32_t flag = -1;
                ASSERT_EQ(t->get_button_enabled(button, flag), 0);
                EXPECT_EQ(flag, allowed ? 1 : 0) << user << " " << button;
            }
            int32_t flag = -1;
            ASSERT_EQ(t->get_button_enabled(2012, flag), 0);
            EXPECT_EQ(flag, 0) << user;  // 54's, untouched
        }
        EXPECT_EQ(access.check_button_access(2193, "CT", "HEAD"), allowed ? 1 : 0);
        // A button that belongs to no mode has no right to check and is allowed, even for the user
        // without an account.
        EXPECT_EQ(access.check_button_access(2999, "CT", "HEAD"), 1);  // no mode's button
        if (allowed) {
            ASSERT_EQ(c_->change_active_mode(5), 0);
        } else {
            // The update itself put the controller back to mode 1. Asking for mode 5 again is
            // refused as well, so the right is checked on entry and not only when users change.
            EXPECT_EQ(c_->get_current_mode(), 1) << user;
            EXPECT_EQ(c_->change_active_mode(5), -1) << user;
        }
    }
}

TEST_P(ToolbarLayerTest, the_status_bar_reads_the_cell_under_the_pointer_from_the_controller) {
    // Four screens of 2 x 2 cells: study A (series of 6 and 3) on screens 0
    // and 1, B (6 and 2) on 2 and 3.
    screens_test::set_screens(4);
    build_scene();
    make_window();
    ASSERT_EQ(w_->create_status_bar(), 0);
    CDlgStatusBar& bar = w_->status_bar();
    ASSERT_EQ(bar.layout_panes(4), 0);
    // The last of the four cells on screen 2 shows study B's second series at its second image,
    // which is where the "Im: 2 of 2" below comes from.
    const int32_t canvas = cell(2, 0, 1, 1)->get_uid();
    status_image_info info;
    ASSERT_EQ(controller_status_source().read_image(canvas, info), 0);
    EXPECT_EQ(info.screen, 2);
    EXPECT_TRUE(info.has_image);
    // Positions count from 0 and the pane counts from 1, so position 1 is shown as "#2".
    EXPECT_EQ(info.series_position, 1);
    EXPECT_EQ(info.series_count, 2);
    EXPECT_EQ(info.cells_per_page, 4);
    EXPECT_FALSE(status_value_is_lossy(info.lossy_value.text()));
    // Old text is left on screen 0 on purpose: showing an image of screen 2 must also clear the
    // page pane of the other screen.
    bar.set_pane_text("old", STATUS_PANE_PAGE, 0);
    ASSERT_EQ(bar.show_image_and_page_number(canvas), 0);
    EXPECT_STREQ(bar.pane_text(STATUS_PANE_PAGE, 2).text(), "Pg: 1 of 1    Im: 2 of 2");
    EXPECT_STREQ(bar.pane_text(STATUS_PANE_SERIES, 2).text(), "Series: #2 / Total 2");
    EXPECT_STREQ(bar.pane_text(STATUS_PANE_PAGE, 0).text(), "");
    {
        // A clone before the series counts neither in its position nor in the total.
        series_tree_ref first;
        ASSERT_EQ(b_->get_series_by_position(first, 0), 0);
        // With the first series marked as a clone, the shown one moves from position 1 to 0 and
        // the total from 2 to 1. The mark is taken back at the end, so the scene is as before for
        // the checks that follow.
        first->set_clone(1);
        status_image_info cloned;
        ASSERT_EQ(controller_status_source().read_image(canvas, cloned), 0);
        EXPECT_EQ(cloned.series_position, 0);
        EXPECT_EQ(cloned.series_count, 1);
        first->set_clone(0);
    }
    // The scene's images carry no grey photometric interpretation: pane 6
    // stays as it was.
    bar.set_pane_text("old", STATUS_PANE_PIXEL_VALUE, 2);
    // Having nothing to show is no failure: the call returns 0 and leaves the text. An unknown
    // cell, as in the last line, gives -1.
    EXPECT_EQ(bar.show_pixel_value(1, 1, canvas), 0);
    EXPECT_STREQ(bar.pane_text(STATUS_PANE_PIXEL_VALUE, 2).text(), "old");
    EXPECT_EQ(controller_status_source().read_image(-77, info), -1);
}

TEST_P(ToolbarLayerTest, a_baseline_jpeg_image_shows_its_note_without_the_lossy_attribute) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmcjpeg", "dcmodify");
    screens_test::set_screens(4);
    build_scene();
    make_window();
    ASSERT_EQ(w_->create_status_bar(), 0);
    ASSERT_EQ(w_->status_bar().layout_panes(4), 0);
    // An 8-bit grey image encoded as baseline JPEG by dcmtk, its Lossy Image
    // Compression removed; a second kept as it was, uncompressed.
    rq_temp_dir dir;
    std::string pixels;
    // 64 x 64 pixels of one byte each, matching the rows, columns and bits the dump declares. The
    // values run from 0 to 250 and start again.
    for (int i = 0; i < 64 * 64; ++i) pixels += static_cast<char>(i % 251);
    ASSERT_TRUE(rq_write_file(dir.file("pixels.raw"), pixels));
    ASSERT_TRUE(rq_write_file(dir.file("image.dump"),
                              "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4.5]\n"
                              "(0008,2111) ST [JPEG baseline 10:1]\n(0028,0002) US 1\n"
                              "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 64\n(0028,0011) US 64\n"
                              "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                              "(7fe0,0010) OB =" +
                                  dir.file("pixels.raw") + "\n"));
    const std::string plain = dir.file("plain.dcm"), lossy = dir.file("lossy.dcm");
    ASSERT_EQ(rq_run("dump2dcm -q +E -f '" + dir.file("image.dump") + "' '" + plain + "' 2>&1"), 0);
    // The encoder marks its output as lossy in (0028,2110). With that attribute erased, the note
    // can come only from what else the header says about the compression.
    ASSERT_EQ(rq_run("dcmcjpeg -q +eb '" + plain + "' '" + lossy + "' && dcmodify -q -nb -ea '(0028,2110)' '" +
                     lossy + "' 2>&1"),
              0);
    // dcmcjpeg puts its own words before the derivation description.
    struct row {
        std::string path;
        const char* pane;
    } rows[] = {{lossy, "Lossy compression with JPEG baseline"}, {plain, ""}};
    const widget_image_ref target = cell(2, 0, 1, 1);
    image_tree_ref image;
    ASSERT_EQ(target->get_associated_image(image), 0);
    for (const row& r : rows) {
        norva_ref_ptr<shared_info_class> shared(new shared_info_class(1));
        ASSERT_EQ(shared->set_paths(r.path.c_str(), r.path.c_str(), 0), 0);
        ASSERT_EQ(shared->read_header_at_known_path(nullptr, 0, nullptr), 0) << r.path;
        // The cell's image is pointed at the new file's header in place of the scene's. The series
        // description is emptied because the same pane shows it, and any text left there would
        // hide an empty note.
        image->set_shared_info(shared);
        image->set_series_description(norva_string_class(""));
        ASSERT_EQ(w_->status_bar().show_image_and_page_number(target->get_uid()), 0);
        const std::string pane = w_->status_bar().pane_text(STATUS_PANE_LOSSY_AND_DESCRIPTION, 2).text();
        EXPECT_EQ(pane.substr(0, std::strlen(r.pane)), r.pane) << r.path;
        // The comparison of beginnings holds for any text when the expected one is empty, so this
        // line is what checks that the uncompressed image shows nothing.
        EXPECT_EQ(pane.empty(), *r.pane == 0) << pane;
    }
}

TEST_P(ToolbarLayerTest, screen_format_buttons_from_the_station_and_toolbars_from_the_users_groups) {
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "DEFAULT"), 0);
    make_window();
    screen_format_class* formats = get_controller_companions().screen_formats.get();
    ASSERT_NE(formats, nullptr);
    ASSERT_EQ(w_->create_button_details_from_screen_format_details(65), 1);
    button_details_list& described = w_->screen_format_descriptions();
    EXPECT_EQ(described.count(), formats->format_count);
    norva_list_class entries;
    ASSERT_EQ(formats->get_screen_format_list(entries), 0);
    // The list is a ring closed by its sentinel, so the walk ends there; the test for null ends it
    // as well if there is no first entry.
    for (norva_listable_class* n = entries.first(); n && n != entries.sentinel(); n = n->next()) {
        const screen_format_entry* e = norva_ref_list_element<screen_format_entry>(n);
        const button_details* d = described.find(SCREEN_FORMAT_BUTTON_BASE + e->format_index);
        ASSERT_NE(d, nullptr) << e->format_index;
        // Every format gets a description, but only those of kinds 4, 6 and 7 may be offered. The
        // others stay known, so a toolbar can name them, and are kept out of the choice by their
        // group.
        const bool offered = e->special_kind == 4 || e->special_kind == 6 || e->special_kind == 7;
        EXPECT_EQ(d->group_mask, offered ? 0 : BUTTON_GROUP_NOT_AVAILABLE);
        EXPECT_NE(d->state_faces[0], 0u);
    }
    norva_ref_list_clear<screen_format_entry>(entries);

    ASSERT_EQ(w_->create_screen_format_toolbars(), 0);
    EXPECT_EQ(w_->screen_format_toolbar_count(), um_.attribute_count);
    // The CT group's formats, one column in their order, without repeats.
    toolbar_dialog_class* ct = w_->get_screen_format_toolbar("CT", "DEFAULT");
    ASSERT_NE(ct, nullptr);
    int32_t active = 0;
    ASSERT_EQ(um_.active_formats("CT", "DEFAULT", active), 0);
    int32_t row = 0;
    // The walk ends at a negative id. Row n must hold the format stored at index n, which checks
    // order and content together.
    for (int32_t id = ct->get_first_button_id(); id >= 0; id = ct->get_next_button_id(id), ++row) {
        int32_t column = -1, at = -1, format = -1;
        ASSERT_EQ(ct->get_button_location(id, column, at), 1);
        EXPECT_EQ(column, 0);
        EXPECT_EQ(at, row);
        ASSERT_EQ(um_.get_index_info_for_format("CT", "DEFAULT", row, format), 0);
        EXPECT_EQ(id, SCREEN_FORMAT_BUTTON_BASE + format);
    }
    EXPECT_GT(row, 0);
    // There may be fewer buttons than active formats, because a format listed twice gets one
    // button.
    EXPECT_LE(row, active);
    // Unlike the modality toolbars, an unknown modality gets null here and no fallback to DEFAULT.
    EXPECT_EQ(w_->get_screen_format_toolbar("XX", "DEFAULT"), nullptr);
}

TEST_P(ToolbarLayerTest, an_edited_main_toolbar_replaces_every_screens_copy_beside_its_info_bar) {
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2001, 0, 0}});
    make_window();
    // Screens 0 and 2 show theirs; the edit leaves them shown, screen 1's hidden.
    for (int32_t s : {0, 2}) {
        toolbar_dialog_class* t = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->show(), 1);
    }
    toolbar_dialog_class n;
    n.set_attached_object(descriptions_.get());
    // The new toolbar carries the stored one's id, 5, so the update replaces that entry instead of
    // adding another.
    n.set_context(0, 5, 0);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(n.add_button_item(new toolbar_button_record(5, 2002 + i, i, 0), 0), 0);
    ASSERT_EQ(w_->update_modality_toolbar("DEFAULT", "DEFAULT", TOOLBAR_TYPE_MAIN, n), 1);
    for (int32_t s = 0; s < 3; ++s) {
        toolbar_dialog_class* t = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->context_screen, s);
        EXPECT_EQ(t->get_button_count(), 3) << s;
        ASSERT_TRUE(t->m_hWnd);
        RECT r{};
        t->GetWindowRect(&r);
        EXPECT_EQ(r.left, k_bar_width + s * 1280) << s;
        EXPECT_EQ(r.top, 0);
        // Each copy takes over whether the one it replaces was shown: true for screens 0 and 2,
        // false for screen 1.
        EXPECT_EQ(t->is_visible() != 0, s != 1) << s;
    }
    EXPECT_EQ(outside_query("select button_id from norva_display_toolbar_buttons where toolbar_id = 5 order by "
                            "button_id"),
              "2002\n2003\n2004\n");
}

TEST_P(ToolbarLayerTest, button_faces_load_with_their_fallbacks) {
    make_window();
    button_details_list list;
    // Here state_faces starts out as picture numbers; load_button_details replaces them in place
    // with bitmap handles. Faces not given keep the description's initial value.
    const auto add = [&](int32_t id, int32_t group, int32_t states, std::vector<uint32_t> faces) {
        button_details* d = new button_details;
        d->button_id = id;
        d->group_mask = group;
        d->number_of_states = states;
        for (size_t i = 0; i < faces.size(); ++i) d->state_faces[i] = faces[i];
        list.append(d);
        return d;
    };
    button_details* plain = add(2001, 1, 2, {12, 13});
    button_details* broken = add(2002, 1, 3, {12, 99999, 0});  // a face that cannot load, one missing
    button_details* faceless = add(2003, 1, 1, {0});
    button_details* study_mode = add(2013, 1, 3, {14, 15, 16});
    rq_log_capture log;
    ASSERT_EQ(w_->load_button_details(40, list), 0);
    for (button_details* d : {plain, broken})
        for (int32_t i = 0; i < d->number_of_states; ++i) {
            ASSERT_NE(d->state_faces[i], 0u) << d->button_id << " " << i;
            // The loaded bitmaps belong to the test from here on, so they join faces_ and TearDown
            // deletes them.
            faces_.push_back(HBITMAP(d->state_faces[i]));
            BITMAP bm{};
            ASSERT_NE(GetObject(HBITMAP(d->state_faces[i]), sizeof bm, &bm), 0);
            EXPECT_EQ(bm.bmWidth, 40);
        }
    // Only the first two faces are collected, as the button is cut to two states with the three
    // screens of the fixture.
    for (int32_t i = 0; i < 2; ++i) faces_.push_back(HBITMAP(study_mode->state_faces[i]));
    EXPECT_EQ(faceless->state_faces[0], 0u);
    EXPECT_TRUE(rq_logged(log, 'E', ": No bitmap image for state 0 of feature button #2003"));
    // Fewer than 4 screens: the study mode button has two states.
    EXPECT_EQ(study_mode->number_of_states, 2);
    // A face in light grey stands in for the one that did not load.
    EXPECT_NE(broken->state_faces[1], broken->state_faces[0]);
    EXPECT_STREQ(plain->state_labels[0].text(), " ");
}

// Rights by mode: 7 refused, everything else allowed.
class mode_rights : public access_control_interface_class {
public:
    int check_mode_access(int32_t mode, int32_t) override { return mode == 7 ? 0 : 1; }
};

TEST_P(ToolbarLayerTest, a_button_of_two_modes_follows_the_later_and_is_offered_by_the_first) {
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2002, 0, 0}});
    make_window();
    // Button 2002 belongs to modes 7 and 8. The update visits both and the later answer stays, so
    // the button is enabled; check_button_access goes by the first mode, which is refused.
    mode_rights access;
    access.update_context_toolbar_for_visible_studies();
    int32_t flag = -1;
    ASSERT_EQ(w_->find_modality_toolbar("DEFAULT", "DEFAULT", 1, TOOLBAR_TYPE_MAIN)->get_button_enabled(2002, flag), 0);
    EXPECT_EQ(flag, 1);  // mode 8's answer
    EXPECT_EQ(access.check_button_access(2002, "CT", "HEAD"), 0);  // mode 7's
}

// The window with the keys and the feature menu of a test.
class keyed_window : public main_window_base_class_nt {
public:
    keyed_window() : main_window_base_class_nt(102, nullptr) {}
    bool ctrl = false;
    int menus = 0;

protected:
    bool feature_menu_keys() const override { return ctrl; }
    // Counts the calls instead of opening a menu, which would wait for a user. The first call
    // returns 1, and display_context_toolbar passes that value on below.
    int show_feature_menu(int32_t) override { return ++menus; }
};

TEST_P(ToolbarLayerTest, the_screens_study_brings_its_main_and_context_toolbars) {
    rq_all_rights rights;
    add_toolbar("DEFAULT", "DEFAULT", "main", 5, {{2001, 0, 0}});
    add_toolbar("CT", "DEFAULT", "context", 6, {{2002, 0, 0}});
    screens_test::set_screens(4);
    build_scene();
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
    // This window is made without info bars and without make_window, because that helper lays out
    // three screens and would not give the keyed class.
    auto* keyed = new keyed_window;
    w_.reset(keyed);
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->set_user_modality(&um_);
    ASSERT_EQ(w_->create_modality_toolbars(), 0);

    // The studies are CT of the chest: the default main toolbar on each
    // screen, shown once.
    for (int32_t s = 0; s < 2; ++s) {
        ASSERT_EQ(w_->show_main_toolbar(s, 1), 0);
        toolbar_dialog_class* t = w_->current_main_toolbar(s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->context_screen, s);
        EXPECT_TRUE(t->is_visible());
    }
    ASSERT_EQ(w_->show_main_toolbar(0, 0), 0);
    // Hiding does not forget the toolbar: it is still the screen's current one, only not visible.
    EXPECT_FALSE(w_->current_main_toolbar(0)->is_visible());

    // At the mouse: CT's context toolbar, or the feature menu with Ctrl.
    ASSERT_EQ(w_->display_context_toolbar(0, 0), 0);
    toolbar_dialog_class* context = w_->current_context_toolbar(0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->context_toolbar_id(), 6);
    EXPECT_TRUE(context->is_visible());
    keyed->ctrl = true;
    ASSERT_EQ(w_->display_context_toolbar(0, 0), 1);
    EXPECT_EQ(keyed->menus, 1);

    // After a study change only a pinned context toolbar stays.
    ASSERT_EQ(w_->show_context_toolbar(), 0);
    EXPECT_EQ(w_->current_context_toolbar(0), nullptr);
    // Pinning is a property of the toolbar itself. The pointer from above is still good, because
    // dropping the toolbar as the current one did not destroy it.
    context->set_scope_state(1);
    ASSERT_EQ(w_->show_context_toolbar(), 0);
    EXPECT_EQ(w_->current_context_toolbar(0), context);
}

TEST_P(ToolbarLayerTest, a_right_click_in_the_base_mode_and_select_screen_format_bring_their_toolbars) {
    rq_all_rights rights;
    add_toolbar("CT", "DEFAULT", "context", 6, {{2002, 0, 0}});
    ASSERT_EQ(um_.read_user_info_from_database(&db_, "DEFAULT"), 0);
    screens_test::set_screens(4);
    build_scene();
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
    w_.reset(new main_window_base_class_nt(102, nullptr));
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->set_user_modality(&um_);
    ASSERT_EQ(w_->create_modality_toolbars(), 0);
    // The format descriptions come before the toolbars, whose buttons are looked up in them.
    ASSERT_EQ(w_->create_button_details_from_screen_format_details(65), 1);
    ASSERT_EQ(w_->create_screen_format_toolbars(), 0);

    // A right click that ends a tool's mode brings no toolbar; in the base
    // mode the cell's screen gets its context toolbar.
    const int32_t uid = cell(1, 0, 0, 0)->get_uid();
    // Starts a tool's mode so that the first right click has something to end. The same click is
    // sent again after the base mode is back, so the mode is the only difference between the two.
    ASSERT_EQ(c_->set_current_mode(5), 0);
    w_->handle_right_up_image(0, 5, 5, uid);
    EXPECT_EQ(w_->current_context_toolbar(1), nullptr);
    ASSERT_EQ(c_->restore_base_mode(), 0);
    w_->handle_right_up_image(0, 5, 5, uid);
    toolbar_dialog_class* context = w_->current_context_toolbar(1);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->context_toolbar_id(), 6);
    EXPECT_TRUE(context->is_visible());
    // The screen comes from the clicked cell, found by its uid, and not from the position 5, 5,
    // which would lie on screen 0.
    EXPECT_EQ(context->context_screen, 1);
    // A cell nobody knows: nothing.
    w_->handle_right_up_image(0, 5, 5, 987654);

    // Select screen format: the screen's study's toolbar for that screen;
    // a format on it shows on that screen and the toolbar goes.
    toolbar_dialog_class* formats = w_->get_screen_format_toolbar("CT", "DEFAULT");
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(w_->handle_multibutton_click_event(2, 0, 0, 2060, 0), 1);
    EXPECT_TRUE(formats->is_visible());
    EXPECT_EQ(formats->context_screen, 2);
    // The unpinned context toolbar that offered it goes.
    EXPECT_FALSE(context->is_visible());
    const int32_t first = formats->get_first_button_id();
    ASSERT_GT(first, SCREEN_FORMAT_BUTTON_BASE);
    // Forgets what the engine was told while the scene was built, so that the comparison below
    // shows that the click caused exactly one call.
    engine_->calls.clear();
    EXPECT_EQ(w_->handle_multibutton_click_event(formats->context_screen, 0, 0, first, 0), 1);
    EXPECT_FALSE(formats->is_visible());
    // The format number is the button's id less the base, and only screen 2's entry is looked at,
    // the screen the toolbar was opened for.
    EXPECT_EQ(c_->m_current_screen_format[2], first - SCREEN_FORMAT_BUTTON_BASE);
    EXPECT_EQ(engine_->calls, std::vector<std::string>{"screen_format_changed 2"});
    // An id above the formats' that no format has is no format button.
    EXPECT_EQ(w_->handle_screen_format_button(0, SCREEN_FORMAT_BUTTON_BASE + 199), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, ToolbarLayerTest, ::testing::Values("sqlite", "pg"));

}  // namespace
