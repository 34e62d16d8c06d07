// The mode dialogs over the controller's screens: starting tools from the
// toolbar's keys, the base tool going passive and the right click back,
// the map's rules, the toolbar table against the map's entries, the mode
// cursors, the window-level drag on a cell (start, moves, fine steps,
// accept, cancel, abandon) and the invert tool with its replayed step.
#include <map>
#include <set>
#include <sstream>

#include "shell/seam/access_control.h"
#include "shell/seam/mode_table.h"
#include "port/ui/cursor.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

using controller_test::k_screen_height;
using controller_test::k_screen_width;

class ModesTest : public modes_test {
protected:
    window_level_dialog_class& wl() { return dialogs_->window_level; }
    invert_dialog_class& invert() { return dialogs_->invert; }
    bool registered(CNTDialog& d) { return get_message_router()->is_registered(&d); }
    int count(const std::vector<std::string>& log, const std::string& what) {
        return static_cast<int>(std::count(log.begin(), log.end(), what));
    }
    int events(uint32_t m) { return count(events_log_, "events:" + std::to_string(m)); }
};

TEST_P(ModesTest, ToolbarKeysStartToolsAndTheRightClickReturnsToTheBaseTool) {
    // Start-up left window level as base and current, registered and active.
    EXPECT_EQ(c_->get_base_mode(), 1);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(wl().get_operating_mode(), 1);
    EXPECT_EQ(wl().is_active(), 1);
    EXPECT_TRUE(registered(wl()));
    EXPECT_EQ(invert().get_operating_mode(), -1);
    EXPECT_FALSE(registered(invert()));

    EXPECT_EQ(start_mode_for_button(0, 2004, 1), 1);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(start_mode_for_button(0, 2006, 1), 1);
    EXPECT_EQ(c_->get_base_mode(), 1);
    EXPECT_EQ(c_->get_current_mode(), 5);
    EXPECT_EQ(wl().is_active(), 0);
    EXPECT_TRUE(registered(wl()));
    EXPECT_TRUE(registered(invert()));
    EXPECT_EQ(invert().get_operating_mode(), 5);

    // Starting the current tool again: the controller stays (no 1139).
    log_.clear();
    start_mode_for_button(0, 2006, 1);
    EXPECT_EQ(count(log_, "views:1139"), 0);

    // The passive base tool lets the right click by; invert takes it, and
    // a dialog registered after it does not see it.
    std::vector<std::string> later_log;
    seam_test::recorder later("later", &later_log, {image_right_up_message});
    ASSERT_TRUE(later.make());
    ASSERT_EQ(later.register_with_router(), 0);
    send(image_right_up_message, 10, 10, cell(0, 0, 0, 0));
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(wl().is_active(), 1);
    EXPECT_FALSE(registered(invert()));
    EXPECT_TRUE(later_log.empty());

    // A released button without a dialog returns to the base mode; an
    // unknown key is not the map's.
    start_mode_for_button(0, 2006, 1);
    EXPECT_EQ(start_mode_for_button(0, 2006, 0), 1);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(start_mode_for_button(0, 4711, 1), 0);
}

// Back from another tool, window level takes the scope the logged-in user
// keeps for the selected study's modality and body part.
TEST_P(ModesTest, ReturningToWindowLevelTakesTheUsersWindowLevelScope) {
    norva_ref_ptr<user_modality_class> settings(new user_modality_class);
    ASSERT_EQ(settings->read_user_info_from_database(&db_, "system"), 0);
    study_tree_ref study;
    ASSERT_EQ(c_->get_selected_study_tree_for_screen(0, study), 0);
    ASSERT_TRUE(study);
    const norva_string_class modality(study->get_modality()), body_part(study->get_study_body_part());
    ASSERT_EQ(settings->set_window_level_scope(modality, body_part, SETTINGS_SCOPE_IMAGE), 0);
    get_controller_companions().user_modality = settings;
    current_user_name() = "system";

    int32_t scope = -1;
    EXPECT_EQ(get_window_level_scope("system", modality, body_part, scope), 0);
    EXPECT_EQ(scope, SETTINGS_SCOPE_IMAGE);
    rq_log_capture cap;
    EXPECT_EQ(get_window_level_scope("bob", modality, body_part, scope), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_window_level_scope: the settings held are not those of user bob"));

    ASSERT_EQ(c_->set_global_scope(SETTINGS_SCOPE_SERIES), 0);
    start_mode_for_button(0, 2006, 1);
    send(image_right_up_message, 10, 10, cell(0, 0, 0, 0));
    EXPECT_EQ(c_->get_current_mode(), 1);
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, SETTINGS_SCOPE_IMAGE);
    current_user_name() = "";
    get_controller_companions().user_modality.release();
}

TEST_P(ModesTest, TheMapKeepsTheLaterEntryAndFindsAModesFirstDialog) {
    controller_mode_dialog_class cursor_tool;
    cursor_tool.set_dialog_name("cursor_dialog_class");
    ASSERT_EQ(cursor_tool.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE,
                                                               port::afx::CWnd::FromHandle(parent_), 0),
              0);
    EXPECT_EQ(cursor_tool.GetSafeHwnd(), port::win::HWND());
    controller_mode_map_class map;
    map.insert_controller_mode(2006, 1, 5, nullptr);
    map.insert_controller_mode(2006, 1, 5, &invert());
    map.insert_controller_mode(2004, 1, 1, &wl());
    map.insert_controller_mode(2002, 0, 1, &cursor_tool);
    map.insert_controller_mode(2002, 1, 7, &cursor_tool);
    map.insert_controller_mode(2001, 0, 12, nullptr);

    controller_mode_skeleton_class* out = nullptr;
    int32_t mode = -1;
    EXPECT_EQ(map.get_controller_mode_dialog(2006, 1, out), 1);
    EXPECT_EQ(out, &invert());
    // The smallest key serving mode 1 with a dialog: the cursor tool, its
    // window made on the way out.
    EXPECT_EQ(map.get_controller_mode_dialog(1, out), 1);
    EXPECT_EQ(out, &cursor_tool);
    EXPECT_NE(cursor_tool.GetSafeHwnd(), port::win::HWND());
    {
        rq_log_capture cap;
        EXPECT_EQ(map.get_controller_mode_dialog(12, out), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(cap.text(), "");
    }
    EXPECT_EQ(map.get_controller_mode_dialog(2001, 0, out), 1);
    EXPECT_EQ(out, nullptr);
    rq_log_capture cap;
    EXPECT_EQ(map.get_controller_mode(2999, 1, mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(map.get_controller_mode_dialog(2999, 1, out), 0);
    EXPECT_TRUE(cap.contains("controller_mode_map_class::get_controller_mode: could not find map returning 0"));

    // The station's map: window level and invert with their keys, and
    // every released button naming its pressed mode.
    controller_mode_map_class& station = *the_controller_mode_map();
    EXPECT_EQ(station.get_controller_mode(2004, 1, mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(station.get_controller_mode(2290, 0, mode), 1);
    EXPECT_EQ(mode, 149);
    EXPECT_EQ(station.get_controller_mode_dialog(5, out), 1);
    EXPECT_EQ(out, &invert());
}

// The toolbar table row of each mode against the map's entries: the
// feature of its pressed key (mode 8: state 2), else of its released key,
// with the modes that name another button or none.
TEST(ModeToolbarTable, EveryRowFollowsTheMapsEntries) {
    const std::string entries =
        "1:2004/1 1:2091/0 2:2091/1 5:2006/1 6:2065/0 1:2002/0 7:2002/1 8:2002/2 9:2193/1 4:2207/0 10:2180/0 "
        "11:2181/0 52:2185/0 74:2032/0 75:2206/0 82:2213/0 96:2227/0 106:2232/1 54:2012/0 78:2010/0 "
        "12:2001/1 14:2015/1 15:2016/1 "
        "16:2019/1 17:2025/1 18:2023/1 19:2098/1 149:2290/1 20:2021/1 21:2020/1 25:2031/1 27:2003/1 28:2022/1 "
        "44:2050/1 45:2051/1 58:2195/1 76:2209/1 77:2208/1 81:2212/1 91:2221/0 91:2221/1 93:2223/1 107:2233/1 136:2275/1 "
        "22:2166/1 33:2168/1 132:2294/0 34:2095/1 35:2090/1 1:2092/0 36:2092/1 37:2157/1 38:2026/1 39:2027/1 "
        "40:2029/1 41:2030/1 42:2028/1 43:2165/1 46:2167/1 47:2187/1 48:2057/1 49:2188/1 50:2189/1 53:2184/1 "
        "55:2096/0 151:2292/0 56:2190/1 57:2191/0 57:2191/1 59:2197/1 60:2192/0 61:2059/0 62:2046/0 73:2196/1 "
        "80:2211/1 126:2261/1 84:2215/0 86:2217/0 1:2218/0 87:2218/1 89:2405/0 90:2204/0 92:2222/0 92:2222/1 1:2224/0 "
        "94:2224/1 95:2225/0 97:2228/1 103:2229/1 108:2234/1 111:2237/1 112:2237/0 115:2248/0 115:2248/1 "
        "116:2249/0 117:2250/0 120:2255/0 121:2256/0 127:2262/1 128:2265/1 129:2266/1 130:2269/0 130:2269/1 "
        "131:2270/0 131:2270/1 134:2273/1 135:2274/1 137:2276/1 138:2310/1 142:2282/0 143:2283/0 144:2284/0 "
        "145:2285/0 148:2289/0 148:2289/1 1:2295/0 152:2295/1 153:2309/0 1:2312/0 157:2312/1 158:2313/0 "
        "158:2313/1 1:2205/0";
    std::map<int32_t, std::pair<int32_t, int32_t>> pressed, released;
    std::set<std::string> listed;
    std::istringstream in(entries);
    std::string word;
    while (in >> word) {
        int mode = 0, feature = 0, variant = 0;
        ASSERT_EQ(std::sscanf(word.c_str(), "%d:%d/%d", &mode, &feature, &variant), 3) << word;
        (variant == 0 ? released : pressed)[mode] = {feature, variant};
        listed.insert(word);
    }
    // The start-up rows name the same keys (the edition-bound ones share some).
    size_t count = 0;
    const tool_dialog_key_row* rows = tool_dialog_key_rows(count);
    std::set<std::string> entered;
    for (size_t i = 0; i < count; ++i)
        entered.insert(std::to_string(rows[i].mode) + ":" + std::to_string(rows[i].feature) + "/" +
                       std::to_string(rows[i].variant));
    EXPECT_EQ(entered, listed);
    std::map<int32_t, int32_t> named = {{3, 2004},   {71, 2004},  {72, 2004},  {13, 2069},  {29, 2194},
                                        {30, 2092},  {31, 2169},  {51, 2189},  {54, 2012},  {78, 2010},
                                        {79, 2210},  {83, 2214},  {85, 2216},  {88, 2219},  {104, 2237},
                                        {113, 2241}, {114, 2242}, {119, 2252}, {122, 2405}, {133, 2272},
                                        {140, 2280}, {141, 2281}, {146, 2288}};
    for (int32_t m : {0,   10,  11,  23,  24,  26,  32,  63,  64,  65,  66,  67,  68,  69,  70,  89,  98,  99,
                      100, 101, 102, 105, 106, 109, 110, 111, 112, 118, 120, 121, 123, 124, 125, 139, 147, 150,
                      151, 154, 155, 156})
        named[m] = 0;
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        mode_toolbar_row row{};
        ASSERT_TRUE(mode_toolbar_table(mode, row));
        int32_t feature = 0, state = 1;
        if (named.count(mode))
            feature = named[mode];
        else if (pressed.count(mode))
            feature = pressed[mode].first, state = pressed[mode].second;
        else if (released.count(mode))
            feature = released[mode].first;
        EXPECT_EQ(row.feature, feature) << "mode " << mode;
        if (feature) EXPECT_EQ(row.state, state) << "mode " << mode;
    }
    mode_toolbar_row row{};
    EXPECT_FALSE(mode_toolbar_table(MODE_TABLE_SIZE, row));
}

// The rights follow the keys: every mode a key of the map starts has the
// word of a button that starts it (the base mode is every user's), so no
// toolbar key opens a mode to a user the site has not granted it.
TEST(ModeToolbarTable, EveryModeAKeyStartsHasTheWordOfItsButton) {
    size_t count = 0;
    const tool_dialog_key_row* rows = tool_dialog_key_rows(count);
    std::map<int32_t, std::set<int32_t>> buttons;
    for (size_t i = 0; i < count; ++i) buttons[rows[i].mode].insert(rows[i].feature);
    const released_button_row* released = released_button_rows(count);
    for (size_t i = 0; i < count; ++i) buttons[released[i].mode].insert(released[i].feature);
    for (const auto& m : buttons) {
        const char* word = access_control_base_class::feature_of_mode(m.first);
        if (m.first == MODE_BASE) {
            EXPECT_EQ(word, nullptr);
            continue;
        }
        ASSERT_NE(word, nullptr) << "mode " << m.first;
        // A mode whose row shows no button follows a button of its keys.
        mode_toolbar_row row{};
        ASSERT_TRUE(mode_toolbar_table(m.first, row));
        const int32_t button = access_control_base_class::rights_button_of_mode(m.first);
        EXPECT_TRUE(button == row.feature || m.second.count(button)) << "mode " << m.first << " button " << button;
        if (row.feature == 0) EXPECT_EQ(m.second.count(button), 1u) << "mode " << m.first;
    }
}

TEST_P(ModesTest, ModeCursorsAreBuiltOncePerModeAndStateAndAProvidedCursorGivesWay) {
    const mode_cursor_row* table = mode_cursor_table();
    const struct {
        int32_t mode;
        mode_cursor_row row;
    } rows[] = {
        {1, {10106, {10044, 10081, 10088, 10056}, 10096}}, {2, {10079, {0, 0, 0, 0}, 10096}},
        {8, {10015, {0, 0, 0, 10056}, 10096}},             {131, {10080, {10044, 10081, 0, 0}, 10096}},
        {156, {10009, {0, 10081, 0, 0}, 10096}},           {158, {10091, {0, 0, 0, 0}, 0}},
        {0, {0, {0, 0, 0, 0}, 0}},                         {155, {0, {0, 0, 0, 0}, 0}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(table[r.mode].cursor, r.row.cursor) << r.mode;
        EXPECT_EQ(table[r.mode].mask, r.row.mask) << r.mode;
        for (int s = 0; s < 4; ++s) EXPECT_EQ(table[r.mode].overlay[s], r.row.overlay[s]) << r.mode << " " << s;
    }

    mouse_tracker_class_nt& tracker = *dialogs_->tracker;
    EXPECT_EQ(tracker.cursor_size(), 32);
    tracker.set_cursor_for_mode(5, 0);
    const port::win::HCURSOR first = tracker.current_cursor();
    ASSERT_TRUE(first);
    EXPECT_EQ(port::win::GetCursor(), first);
    tracker.set_cursor_for_mode(5, 0);
    EXPECT_EQ(tracker.current_cursor(), first);
    tracker.set_cursor_for_mode(5, 1);
    EXPECT_NE(tracker.current_cursor(), first);
    // A mode without a cursor leaves the pointer's as it was.
    const port::win::HCURSOR shown = port::win::GetCursor();
    tracker.set_cursor_for_mode(0, 0);
    EXPECT_FALSE(tracker.current_cursor());
    EXPECT_EQ(port::win::GetCursor(), shown);

    tracker.set_cursor_for_mode(1, 0);
    const port::win::HCURSOR mode_cursor = port::win::GetCursor();
    const port::win::HCURSOR provided = get_cursor_with_mask(10045, 32, 32, 10096);
    shell_word word = static_cast<shell_word>(provided.id());
    get_message_router()->send_message(override_cursor_message, &word, 1);
    EXPECT_EQ(port::win::GetCursor(), provided);
    EXPECT_EQ(tracker.show_cursor_if_any(), 1);
    // A second provided cursor replaces the first, which stays its
    // sender's: still a cursor after the swap.
    const port::win::HCURSOR second = get_cursor_with_mask(10046, 32, 32, 10096);
    word = static_cast<shell_word>(second.id());
    get_message_router()->send_message(override_cursor_message, &word, 1);
    EXPECT_EQ(port::win::GetCursor(), second);
    port::win::SetCursor(provided);
    EXPECT_EQ(port::win::GetCursor(), provided);
    word = 0;
    get_message_router()->send_message(override_cursor_message, &word, 1);
    EXPECT_EQ(port::win::GetCursor(), mode_cursor);
    // A 0 with nothing provided leaves the pointer as it is.
    port::win::SetCursor(second);
    get_message_router()->send_message(override_cursor_message, &word, 1);
    EXPECT_EQ(port::win::GetCursor(), second);
    port::win::DestroyCursor(second);
    // A mode change drops a provided cursor for the mode's.
    word = static_cast<shell_word>(provided.id());
    get_message_router()->send_message(override_cursor_message, &word, 1);
    start_mode_for_button(0, 2006, 1);
    EXPECT_FALSE(tracker.provided_cursor());
    EXPECT_EQ(tracker.show_cursor_if_any(), 0);
    port::win::DestroyCursor(provided);
}

TEST_P(ModesTest, ADragOnACellAdjustsTheScreenAndAcceptingKeepsTheWindowAsOneUndoStep) {
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    image_tree_ref image = image_of(clicked);
    ASSERT_TRUE(image);
    send(image_left_up_message, 20, 30, clicked);
    ASSERT_EQ(c_->get_current_mode(), 3);
    EXPECT_EQ(wl().get_operating_mode(), 3);
    EXPECT_EQ(wl().study_ref_of_drag(), 41);
    EXPECT_EQ(port::win::GetCapture(), clicked->canvas_of()->m_hWnd);
    EXPECT_EQ(event_words_.front(), "1192 20 30 " + std::to_string(clicked->get_uid()));
    EXPECT_EQ(events(wheel_navigation_off_message), 1);
    EXPECT_EQ(events(image_tracking_suspend_message), 1);

    // Four middle clicks: the steps go round to the coarse drag.
    for (int32_t level : {1, 2, 3, 0}) {
        send(image_middle_up_message, 5, 5, clicked);
        EXPECT_EQ(wl().fine_level(), level);
    }
    // Moves are within the cell; the screen's area is the main window's
    // client area. Half across and a quarter down: half the value range
    // wide, centred at three quarters, in every cell of the scope.
    window_level_base_class& base = *the_window_level();
    int32_t x0 = 0, y0 = 0;
    clicked->get_position(x0, y0);
    send(image_mouse_move_message, k_screen_width / 2 - x0, k_screen_height / 4 - y0, clicked);
    EXPECT_NEAR(base.width_ratio, 0.5f, 0.001f);
    EXPECT_NEAR(base.center_ratio, 0.75f, 0.001f);
    const int32_t width = image->get_presentation_lut()->window_width;
    const int32_t centre = image->get_presentation_lut()->window_center;
    EXPECT_NEAR(width, 2048, 1);
    EXPECT_NEAR(centre, -1024 + 3071, 1);
    EXPECT_EQ(image_of(cell(0, 0, 0, 1))->get_presentation_lut()->window_width, width);
    // The nodes keep their window until accepted.
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 400);

    events_log_.clear();
    event_words_.clear();
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(wl().get_operating_mode(), 1);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), width);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_center(), centre);
    EXPECT_EQ(count(event_words_, "1198 41 63"), 1);
    EXPECT_GE(events(wheel_navigation_on_message), 1);
    EXPECT_GE(events(image_tracking_resume_message), 1);
    EXPECT_EQ(events(window_level_ended_message), 1);
    EXPECT_EQ(port::win::GetCapture(), port::win::HWND());
    // One undo step puts every image back.
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 400);
    EXPECT_EQ(image_of(cell(0, 0, 0, 1))->get_displayable_image_attributes()->get_window_width(), 400);
    EXPECT_EQ(undo_.can_undo(), 0);
}

TEST_P(ModesTest, ARightClickOrAnAbandoningMessageDropsTheDrag) {
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    image_tree_ref image = image_of(clicked);
    for (uint32_t end : {static_cast<uint32_t>(image_right_up_message), static_cast<uint32_t>(new_patient_message),
                         static_cast<uint32_t>(reset_tool_modes_message)}) {
        send(image_left_up_message, 20, 30, clicked);
        ASSERT_EQ(c_->get_current_mode(), 3) << end;
        send(image_mouse_move_message, 100, 10, clicked);
        EXPECT_NE(image->get_presentation_lut()->window_width, 400) << end;
        if (end == image_right_up_message)
            send(end, 0, 0, clicked);
        else
            get_message_router()->send_message(end, nullptr, 0);
        EXPECT_EQ(c_->get_current_mode(), 1) << end;
        EXPECT_EQ(image->get_presentation_lut()->window_width, 400) << end;
        EXPECT_EQ(image->get_presentation_lut()->window_center, 40) << end;
        EXPECT_EQ(undo_.can_undo(), 0) << end;
    }
    EXPECT_EQ(count(event_words_, "1198 41 63"), 0);
}

// A scout cell of the first study cell, outside the series cells, showing
// an image of the study: its drag is mode 72, reported when kept, and its
// window and the undo action begun for it end with it.
TEST_P(ModesTest, AScoutDragIsItsOwnModeAndEndsItsUndoAction) {
    const widget_image_ref shown = cell(0, 0, 0, 0);
    widget_image_ref scout(new widget_image_class(shown->get_screen_layout(), 0, 0, 64, 64));
    ASSERT_EQ(scout->create_image_widget(port::afx::CWnd::FromHandle(parent_), 1), 0);
    const image_tree_ref image = image_of(cell(0, 0, 1, 0));
    scout->set_associated_image(image);
    study_widget(0, 0)->set_scout_widget_image(scout);
    for (uint32_t end : {static_cast<uint32_t>(image_left_up_message), static_cast<uint32_t>(image_right_up_message)}) {
        event_words_.clear();
        send(image_left_up_message, 10, 10, scout);
        ASSERT_EQ(c_->get_current_mode(), 72) << end;
        EXPECT_EQ(wl().study_ref_of_drag(), 41);
        send(image_mouse_move_message, 30, 5, scout);
        EXPECT_NE(image->get_presentation_lut()->window_width, 400) << end;
        send(end, 30, 5, scout);
        EXPECT_EQ(c_->get_current_mode(), 1) << end;
        EXPECT_EQ(std::count(event_words_.begin(), event_words_.end(), "1198 41 63"),
                  end == image_left_up_message ? 1 : 0);
        EXPECT_EQ(undo_.is_action_in_progress(), 0) << end;
    }
    // The kept window is one undo step; the dropped one left none.
    EXPECT_NE(image->get_displayable_image_attributes()->get_window_width(), 400);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 400);
    EXPECT_EQ(undo_.can_undo(), 0);
    study_widget(0, 0)->set_scout_widget_image(widget_image_ref());
}

TEST_P(ModesTest, AClickOnABlankCellStartsNothingAndTheToolbarsComeBack) {
    std::vector<int32_t> toolbars;
    get_controller_hooks().enable_toolbars = [&](int32_t on) {
        toolbars.push_back(on);
        return 0;
    };
    rq_log_capture cap;
    send(image_left_up_message, 5, 5, cell(0, 1, 0, 0));
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(toolbars, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(events(wheel_navigation_on_message), 1);
    EXPECT_EQ(events(image_tracking_resume_message), 1);
    EXPECT_TRUE(cap.contains("window_level_dialog_class::start_window_level")) << cap.text();
    // An identifier no cell has: a line, nothing else.
    shell_word w[3] = {1, 1, 9999};
    get_message_router()->send_message(image_left_up_message, w, 3);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_TRUE(cap.contains("could not get widget image (tried regular, mag glass, scout) 9999"));
}

TEST_P(ModesTest, InvertClicksFlipTheScopesImagesAndReportTheStudyEachTime) {
    start_mode_for_button(0, 2006, 1);
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    image_tree_ref image = image_of(clicked);
    send(image_left_up_message, 3, 4, clicked);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_inverted(), 1);
    EXPECT_EQ(image_of(cell(0, 0, 0, 1))->get_displayable_image_attributes()->get_inverted(), 1);
    EXPECT_EQ(image->get_presentation_lut()->invert_on_output, 1);
    EXPECT_EQ(clicked->canvas_of()->canvas_is_marker_shown(INVERT_MARKER), 1);
    send(image_left_up_message, 3, 4, clicked);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_inverted(), 0);
    EXPECT_EQ(image->get_presentation_lut()->invert_on_output, 0);
    EXPECT_EQ(count(event_words_, "1198 41 63"), 2);
    EXPECT_EQ(count(event_words_, "1191 3 4 " + std::to_string(clicked->get_uid())), 2);

    // A multi-frame series turns the scope to series, and it stays.
    c_->set_state(STATE_GLOBAL_SCOPE, GLOBAL_SCOPE_IMAGE);
    series_tree_ref series;
    ASSERT_EQ(get_series_parent(image, series), 0);
    series->set_multiframe(1);
    log_.clear();
    send(image_left_up_message, 3, 4, clicked);
    EXPECT_EQ(count(log_, "views:1158"), 1);
    ASSERT_FALSE(words_.empty());
    EXPECT_EQ(words_.back(), (std::vector<shell_word>{GLOBAL_SCOPE_SERIES}));
}

// The replayed invert step: "true" or 1 inverts, 0 restores, other values
// are refused when the step is made from its script words.
TEST_P(ModesTest, TheInvertStepSetsTheInversionAndRefusesOtherScriptValues) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    invert().register_wizard_actions();
    const int32_t index = master->find_registered_action("invert");
    ASSERT_GE(index, 0);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(cell(0, 0, 0, 0)), image_of(cell(0, 0, 0, 1))};
    context->studies = {a_};
    const struct {
        const char* word;
        int32_t inverted;
    } cases[] = {{"true", 1}, {"0", 0}, {"1", 1}, {"false", 0}};
    for (const auto& c : cases) {
        wizard_change_ref step;
        norva_string_class error;
        ASSERT_EQ(master->create_change_from_script(index, {c.word}, step, error), 0) << c.word;
        ASSERT_EQ(step->specific_apply(context), 0);
        for (const image_tree_ref& image : context->images)
            EXPECT_EQ(image->get_displayable_image_attributes()->get_inverted(), c.inverted) << c.word;
    }
    EXPECT_EQ(count(event_words_, "1198 41 63"), 4);
    wizard_change_ref step;
    norva_string_class error;
    EXPECT_NE(master->create_change_from_script(index, {"7"}, step, error), 0);
    EXPECT_EQ(std::string(error.text()).rfind("Invalid parameter. parameter #1: \"7\"", 0), 0u) << error.text();
}

// The tools do not depend on the archive's dialect: one database is enough.
INSTANTIATE_TEST_SUITE_P(Sqlite, ModesTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
