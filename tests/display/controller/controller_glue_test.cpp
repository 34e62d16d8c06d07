// The controller's glue for the tools over the four screens of real widgets:
// the operating modes with their toolbar table, the state forms mirrored to
// the buttons, the undo controller over real image nodes, the clearing for
// a new patient, the mode cursor tracker's base, the cell lookups, and the
// image deletes (rows, cache files) and reordering on both databases.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "shell/seam/mode_table.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_text.h"
#include "platform/qeb_dialect.h"
#include "port/afx/ole.h"
#include "study/image_undo.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/shell/seam/rights_rows.h"
#include "tests/study/study_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/shell/seam/all_rights.h"

namespace controller_test {
namespace {

// Fixture for the tests of the controller in c_. On top of the screens of screens_test it puts an
// undo controller behind the study services, sets the global controller pointer and adds a
// recorder for two more messages. The results are read back from log_, words_, buttons_ and
// engine_->calls. log_ and words_ run in parallel: entry i of one belongs to entry i of the other.
class GlueTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // A fatal assertion or a skip in the base SetUp ends that function alone, so it has to be
        // asked for here. Without the return the lines below would go on with a fixture that is
        // half built.
        if (IsSkipped() || HasFatalFailure()) return;
        // The study code reaches the undo controller through this pointer, so edits made straight
        // on an image, such as apply_window_level, also end up as steps in undo_.
        study_get_services().undo = &undo_;
        the_image_controller() = c_.get();
        saves_.reset(new seam_test::recorder("glue", &log_, {update_save_state_message, mode_refused_message}));
        ASSERT_TRUE(saves_->make());
        ASSERT_EQ(saves_->register_with_router(), 0);
        // The words are copied while the message is being handled. A message without words still
        // adds an empty entry, so words_ stays as long as log_ and sent() can pair them by index.
        saves_->on_message = [this](uint32_t, shell_word* words, int count) {
            words_.emplace_back(words, words + (words ? count : 0));
        };
    }
    void TearDown() override {
        // The recorder writes into log_ and words_, and the two global pointers lead to objects of
        // this fixture. All three are let go before the base takes the screens down.
        saves_.reset();
        the_image_controller() = nullptr;
        study_get_services().undo = nullptr;
        screens_test::TearDown();
    }
    // Called between the preparation of a check and the action under test, so that the expected
    // lists hold just what that action caused. log_ and words_ must be emptied together, or sent()
    // would pair a message with another one's words.
    void forget() {
        log_.clear();
        words_.clear();
        buttons_.clear();
        engine_->calls.clear();
    }
    // The buttons set on every screen, one line for each.
    static std::vector<std::string> everywhere(int32_t button, int32_t state) {
        // Screens come in ascending order and the comparisons are of whole lists, so the order of
        // the calls is checked too. everywhere(2002, 2) gives "state 2002 0 2", "state 2002 1 2",
        // "state 2002 2 2", "state 2002 3 2".
        std::vector<std::string> out;
        for (int s = 0; s < 4; ++s)
            out.push_back("state " + std::to_string(button) + " " + std::to_string(s) + " " + std::to_string(state));
        return out;
    }
    // The first list is taken by value and extended, which leaves the caller's lists as they were.
    static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The words of the messages recorded under number.
    std::vector<std::vector<shell_word>> sent(uint32_t number) const {
        std::vector<std::vector<shell_word>> out;
        // A log entry ends in a colon and the message number. The colon is part of the match, so
        // looking for 34 does not find an entry ending in ":2034". The length test ahead of the
        // comparison keeps the subtraction of the two sizes from wrapping around on a short entry.
        const std::string tail = ":" + std::to_string(number);
        for (size_t i = 0; i < log_.size(); ++i)
            if (log_[i].size() > tail.size() && log_[i].compare(log_[i].size() - tail.size(), tail.size(), tail) == 0)
                out.push_back(words_[i]);
        return out;
    }
    // Walks from a cell to its image with gather_ancestors and drops the other four results. A
    // function that returns a value cannot use ASSERT, so a failure is recorded here and the
    // caller has to test the reference before using it.
    image_tree_ref image_of(const widget_image_ref& cell) {
        widget_series_ref sw;
        widget_study_ref st;
        image_tree_ref image;
        series_tree_ref series;
        study_tree_ref study;
        EXPECT_EQ(c_->gather_ancestors(cell, sw, st, image, series, study), 0);
        return image;
    }
    // Gives the query's text output and not a number: one matching row reads "1\n". Expected
    // values therefore carry the line break.
    std::string count(const std::string& table, const std::string& where) {
        return outside_query("select count(*) from " + table + " where " + where);
    }

    undo_redo_controller_class undo_;
    std::unique_ptr<seam_test::recorder> saves_;
};

// Follows the mode buttons through changes of the base, operating, active and current mode. The
// modes build on one another from step to step, so a step moved or removed changes what the later
// ones expect.
TEST_P(GlueTest, modes_press_their_table_buttons_on_every_screen) {
    rq_all_rights rights;
    ASSERT_EQ(c_->change_operating_mode(1), 0);
    forget();
    ASSERT_EQ(c_->change_operating_mode(8), 0);
    // The first two words are the modes now in force and the last two those left: 8, 8 after 1, 1.
    // The return from active mode 3 further down gives 8, 8, 8, 3, since the operating mode was 8
    // throughout and just the active one was 3.
    EXPECT_EQ(sent(operating_mode_changed_message), (std::vector<std::vector<shell_word>>{{8, 8, 1, 1}}));
    // The old button goes up on all four screens before the new one goes down. Mode 1 has button
    // 2004, and mode 8 has button 2002 with pressed state 2, as in its table row, so eight lines
    // are expected in this order.
    EXPECT_EQ(buttons_, joined(everywhere(2004, 0), everywhere(2002, 2)));

    // An active mode on top keeps the operating mode's button pressed.
    forget();
    ASSERT_EQ(c_->change_active_mode(3), 0);
    EXPECT_EQ(std::vector<int32_t>({c_->get_operating_mode(), c_->get_base_operating_mode(), c_->get_active_mode(),
                                    c_->get_current_operating_mode()}),
              std::vector<int32_t>({8, 8, 3, 3}));
    // The button of mode 8 is released and pressed again, so a change of the active mode gives
    // eight lines here and not an empty list.
    EXPECT_EQ(buttons_, joined(everywhere(2002, 0), everywhere(2002, 2)));
    forget();
    ASSERT_EQ(c_->return_to_operating_mode(), 0);
    EXPECT_EQ(c_->get_active_mode(), 8);
    EXPECT_EQ(sent(operating_mode_changed_message), (std::vector<std::vector<shell_word>>{{8, 8, 8, 3}}));
    forget();
    EXPECT_EQ(c_->restore_previous_mode(), 0);
    EXPECT_TRUE(buttons_.empty()) << "already there";

    // Leaving 54 releases nothing; a mode without a button presses nothing.
    ASSERT_EQ(c_->set_base_operating_mode(54), 0);
    forget();
    // Mode 54 does have a row with button 2012, and still no release is expected on leaving it.
    // Mode 139 has feature 0, so there is nothing to press either.
    ASSERT_EQ(c_->set_operating_mode(139), 0);
    EXPECT_TRUE(buttons_.empty());
    forget();
    // Mode 146 has button 2288 in the table, yet taking it as the current mode over 139 is
    // expected to move no button.
    ASSERT_EQ(c_->set_current_operating_mode(146), 0);
    EXPECT_EQ(buttons_, std::vector<std::string>({}));
    ASSERT_EQ(c_->return_to_base_mode(), 0);
    forget();
    ASSERT_EQ(c_->restore_base_operating_mode(), 0);

    // Modes outside the table: a line, -1, nothing changed or sent.
    rq_log_capture cap;
    // The values next to both ends of the valid range, 0 to 158, and one far outside it.
    for (int32_t bad : {-1, 159, 100000}) {
        EXPECT_EQ(c_->change_operating_mode(bad), -1);
        EXPECT_EQ(c_->change_active_mode(bad), -1);
    }
    EXPECT_TRUE(cap.contains("set_mode: mode 159 is outside 0 to 158"));
    // Still the mode set before the bad calls, so a refused number has not been stored on the way.
    EXPECT_EQ(c_->get_operating_mode(), 139);
    EXPECT_TRUE(buttons_.empty());
    EXPECT_TRUE(sent(operating_mode_changed_message).empty());
    // Releasing is forgiving where setting is not: a number outside the table returns 0, without a
    // button call.
    EXPECT_EQ(c_->release_mode_button(200), 0);
    EXPECT_EQ(c_->release_mode_button(55), 0);
    EXPECT_TRUE(buttons_.empty());
}

// Pins the mode table itself, without a controller or a database. Feature 0 marks a mode that has
// no button. Such a row is still found, so the return value tells whether the mode number is valid
// and the feature tells whether there is a button.
TEST(ModeTable, rows_and_scope_keeping_modes) {
    struct row {
        int32_t mode, feature, state;
    } rows[] = {{1, 2004, 1}, {8, 2002, 2}, {146, 2288, 1}, {0, 0, 1}, {139, 0, 1}, {54, 2012, 1}, {158, 2313, 1}};
    for (const row& r : rows) {
        mode_toolbar_row out;
        ASSERT_TRUE(mode_toolbar_table(r.mode, out)) << r.mode;
        EXPECT_EQ(std::vector<int32_t>({out.feature, out.state}), std::vector<int32_t>({r.feature, r.state})) << r.mode;
    }
    // Counts the modes without a button over the whole table. Giving a mode a button or taking one
    // away changes the total, 40 of 159, and so fails here even if the mode is not among the
    // sample rows above.
    int none = 0;
    for (int32_t m = 0; m < MODE_TABLE_SIZE; ++m) {
        mode_toolbar_row out;
        ASSERT_TRUE(mode_toolbar_table(m, out));
        none += out.feature == 0 ? 1 : 0;
    }
    EXPECT_EQ(none, 40);
    // Starts with 7s so that the check can tell a cleared row from one left untouched. A caller
    // that ignores the false result then finds feature 0, which means no button.
    mode_toolbar_row out{7, 7};
    EXPECT_FALSE(mode_toolbar_table(159, out));
    EXPECT_EQ(out.feature, 0);
    EXPECT_FALSE(mode_toolbar_table(-1, out));
    std::vector<int32_t> keeping;
    // Runs one past each end of the table, so the numbers -1 and 159 are asked too and must come
    // back as not keeping the scope.
    for (int32_t m = -1; m <= MODE_TABLE_SIZE; ++m)
        if (is_scope_keeping_mode(m)) keeping.push_back(m);
    EXPECT_EQ(keeping, std::vector<int32_t>({12, 14, 15, 16, 17, 18, 19, 20, 21, 25, 27, 28, 44, 45, 47, 48, 49, 58,
                                             76, 77, 107}));
    // Image scope is a separate question from keeping the scope. Mode 107 answers yes to both,
    // while 13 and 22 are in neither set.
    EXPECT_EQ(is_image_scope_mode(13), 0);
    EXPECT_EQ(is_image_scope_mode(22), 0);
    EXPECT_EQ(is_image_scope_mode(107), 1);
}

TEST_P(GlueTest, states_mirror_to_buttons_record_steps_and_automate) {
    std::vector<std::string> steps;
    int32_t toolbars = -1;
    controller_hooks& hooks = get_controller_hooks();
    // Collects key, screen and value of the recorded steps as text; the complete list is compared
    // further down, so an extra step fails as well as a missing one.
    hooks.record_state_step = [&](int32_t key, int32_t screen, int32_t value) {
        steps.push_back(std::to_string(key) + " " + std::to_string(screen) + " " + std::to_string(value));
        return 0;
    };
    hooks.enable_toolbars = [&](int32_t enable) {
        toolbars = enable;
        return 0;
    };
    forget();
    int32_t value = -1;
    ASSERT_EQ(c_->set_state_value(2226, 1), 0);
    EXPECT_EQ(c_->get_state_value(2226, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(buttons_, everywhere(2226, 1));
    forget();
    ASSERT_EQ(c_->set_state_value(2157, 5), 0);
    EXPECT_TRUE(buttons_.empty()) << "the link series mask has no button of its own";
    ASSERT_EQ(c_->set_state_value(2194, 6), 0);
    ASSERT_EQ(c_->set_state_value(2194, 2), 0);
    // The value is translated for the button and not copied to it: 6 shows as 0 and 2 shows as 1.
    EXPECT_EQ(buttons_, joined(everywhere(2194, 0), everywhere(2194, 1)));
    forget();
    // Takes the screen before the value: key 2011, screen 2, value 1. Just that screen's button is
    // set, unlike set_state_value, which sets the button on all four.
    ASSERT_EQ(c_->set_toggle_state(2011, 2, 1), 0);
    EXPECT_EQ(c_->get_screen_state(2011, 2, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(buttons_, std::vector<std::string>({"state 2011 2 1"}));
    // The screen is -1 for a value set for the whole station. The step holds the value as it was
    // given, 6 and not the button's 0, and key 2157 is recorded although it has no button.
    EXPECT_EQ(steps, std::vector<std::string>({"2226 -1 1", "2157 -1 5", "2194 -1 6", "2194 -1 2", "2011 2 1"}));

    // Automation: 2024 on every screen, others once; a format shown.
    ASSERT_EQ(c_->automate_set_state(2024, 1), 0);
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(c_->get_screen_state(2024, s, &value), 0);
        EXPECT_EQ(value, 1) << s;
    }
    ASSERT_EQ(c_->automate_set_state(2164, 3), 0);
    EXPECT_EQ(c_->get_state_value(2164, &value), 0);
    EXPECT_EQ(value, 3);
    // Here the value comes before the screen, the other way round than in set_toggle_state and
    // get_screen_state: this sets key 2097 to 1 on screen 3.
    ASSERT_EQ(c_->automate_set_state_on_screen(2097, 1, 3), 0);
    EXPECT_EQ(c_->get_screen_state(2097, 3, &value), 0);
    EXPECT_EQ(value, 1);
    set_station_screen_formats(get_controller_companions().screen_formats.get());
    engine_->calls.clear();
    EXPECT_EQ(c_->automate_view_format(k_format, 2), 0);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 2"}));
    EXPECT_EQ(c_->enable_toolbars(0), 0);
    EXPECT_EQ(toolbars, 0);

    // Without a state map: a line and -1.
    norva_ref_ptr<state_map_class> map = c_->m_state_map;
    // The local reference keeps the map alive while the controller is without it. It is put back
    // at the end so that the teardown meets a complete controller.
    c_->m_state_map.release();
    rq_log_capture cap;
    EXPECT_EQ(c_->set_state_value(2226, 0), -1);
    EXPECT_EQ(c_->get_state_value(2226, &value), -1);
    EXPECT_TRUE(cap.contains("m_state_map not initialized"));
    c_->m_state_map = map;
}

// Three tools' actions inside a wizard's: one step, both directions.
TEST_P(GlueTest, an_outer_action_undoes_and_redoes_as_one_step) {
    // Builds a stack of one plain step and one nested step on the first image of the first series,
    // then walks it down, up and down again. The later parts go on with the same image and the
    // same undo_, so the order of the blocks matters.
    build_scene();
    series_tree_ref first;
    ASSERT_EQ(a_->get_series_by_position(first, 0), 0);
    image_tree_ref image(static_cast<image_tree_class*>(first->child_at(0)));
    // Attributes with all values at zero give the undone state known numbers to be compared with.
    image->set_displayable_image_attributes(new displayable_image_attributes(0, 0, 0, 0, 0.0f, 0.0f, 0, 0));
    image->set_markup_list(new caption_class);
    // A reference to the image's own attributes object. The window values are read through it
    // after undo and redo, so those have to write into this object and not put another in its
    // place.
    const displayable_image_attributes& w = *image->get_displayable_image_attributes();
    // An edit made with no action open becomes a step of its own. It lies under the nested step
    // and must survive the first undo.
    ASSERT_EQ(image->apply_window_level(40, 400), 0);
    EXPECT_EQ(std::vector<int>({undo_.can_undo(), undo_.can_redo(), undo_.is_action_in_progress()}),
              std::vector<int>({1, 0, 0}));

    // Actions nest by depth. Over the following calls the depth goes 1, 2, 1, 2, 1, 0, and the
    // step is complete when it is back at 0. That is why an action is still in progress after both
    // inner ones have ended.
    undo_.begin_action();
    undo_.begin_action();
    image->apply_window_level(60, 600);
    undo_.end_action();
    undo_.begin_action();
    image->set_collimation(1, 2, 3, 4, 0.5f, 1, 1);
    undo_.end_action();
    EXPECT_EQ(undo_.is_action_in_progress(), 1);
    // The plain pointer is kept beside the reference because the text is set through the derived
    // type, while the caption calls take the base type. The reference owns the object.
    caption_text_class* typed = new caption_text_class;
    norva_ref_ptr<base_caption_item_class> text(typed);
    typed->set_text_and_position("L", 5.0f, 5.0f, 0, 0);
    // The caption list is still empty here, so index 0 adds a first caption, and undoing it has to
    // bring the count back to 0.
    ASSERT_EQ(image->replace_markup_caption_item_for_undo(0, text, 1), 0);
    undo_.end_action();
    EXPECT_EQ(undo_.is_action_in_progress(), 0);

    // Puts one value or more from each of the three edits into a single list: window centre and
    // width, two corners of the collimation, its angle and mode, and the number of captions. One
    // comparison then shows whether the three moved together.
    auto state = [&] {
        int32_t x1, y1, x2, y2;
        float angle;
        image->get_collimation(x1, y1, x2, y2, angle);
        return std::vector<float>({float(w.get_window_center()), float(w.get_window_width()), float(x1), float(y2),
                                   angle, float(image->get_collimation_mode()),
                                   float(image->get_markup_list()->get_number_of_captions())});
    };
    // From the calls above: window 60 and 600, x1 = 1 and y2 = 4 of the collimation 1, 2, 3, 4,
    // angle 0.5, mode 1, one caption. Undone, the window is that of the plain step, 40 and 400,
    // and the rest is zero.
    const std::vector<float> after = {60, 600, 1, 4, 0.5f, 1, 1}, before = {40, 400, 0, 0, 0, 0, 0};
    EXPECT_EQ(state(), after);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(state(), before);
    // Both lists now hold a step: the plain one can still be undone and the nested one redone.
    // last_step_done is 1 after an undo that worked and 0 after the one that fails on the empty
    // list below.
    EXPECT_EQ(std::vector<int>({undo_.can_undo(), undo_.can_redo(), undo_.last_step_done()}),
              std::vector<int>({1, 1, 1}));
    ASSERT_EQ(undo_.redo(), 0);
    EXPECT_EQ(state(), after);
    EXPECT_EQ(undo_.can_redo(), 0);
    // The first of these takes back the nested step and the second the plain one, which brings the
    // width from 400 to 0 and leaves nothing to undo.
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(w.get_window_width(), 0);
    EXPECT_EQ(undo_.can_undo(), 0);
    EXPECT_EQ(undo_.undo(), -1);
    EXPECT_EQ(undo_.last_step_done(), 0);

    // An empty action leaves no step; a new one empties the redo list; an
    // entry may join the last action.
    undo_.begin_action();
    undo_.end_action();
    EXPECT_EQ(undo_.can_undo(), 0);
    // Two steps were waiting to be redone. A new edit starts from another state, so they are
    // dropped.
    image->set_sharpen_level(3);
    EXPECT_EQ(undo_.can_redo(), 0);
    // The entry is stored into the step of the sharpening just made, and the caption is then added
    // to the list directly. One undo therefore takes back both: the level goes from 3 to 0 and the
    // captions from 1 to 0.
    image_tree_class::store_caption_item_for_undo(*image, 0, text, 0, 0);
    image->get_markup_list()->add_a_caption(text, 0);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_sharpen_level(), 0);
    EXPECT_EQ(image->get_markup_list()->get_number_of_captions(), 0);

    // Misplaced calls change nothing but leave a line.
    {
        // This controller is not the one behind the study services, so it sees just the calls made
        // on it here and starts with empty lists.
        undo_redo_controller_class fresh;
        rq_log_capture cap;
        fresh.end_action();
        fresh.add_entry_to_current_action(new image_value_undo_entry(*image, IMAGE_UNDO_TABSTOP));
        fresh.add_entry_to_previous_action(new image_value_undo_entry(*image, IMAGE_UNDO_TABSTOP));
        EXPECT_EQ(std::vector<int>({fresh.can_undo(), fresh.can_redo(), fresh.is_action_in_progress()}),
                  std::vector<int>({0, 0, 0}));
        EXPECT_TRUE(cap.contains("end_action: no action in progress"));
        EXPECT_TRUE(cap.contains("add_entry_to_current_action: no action in progress for tabstop"));
        EXPECT_TRUE(cap.contains("add_entry_to_previous_action: no previous action for tabstop"));
        fresh.begin_action();
        EXPECT_EQ(fresh.undo(), -1) << "not while an action is open";
        EXPECT_TRUE(cap.contains("undo: an action is in progress"));
    }

    // Clearing ends an open action; a patient change empties both lists.
    undo_.begin_action();
    undo_.clear_history();
    EXPECT_EQ(std::vector<int>({undo_.can_undo(), undo_.can_redo(), undo_.is_action_in_progress()}),
              std::vector<int>({0, 0, 0}));
    // After the undo the redo list holds one step; the second edit empties it and leaves one step
    // to undo. The sum of 1 shows that the patient change below has something to clear.
    image->set_sharpen_level(4);
    ASSERT_EQ(undo_.undo(), 0);
    image->set_sharpen_level(5);
    EXPECT_EQ(undo_.can_undo() + undo_.can_redo(), 1);
    // A series cell held elsewhere (as the series scroll bar holds one)
    // does not keep its cells' windows on the screen.
    const widget_series_ref held = series_widget(0, 0, 0);
    // The window handle and the cell number are noted now, because the cell can no longer be
    // reached once the tree has been cleared.
    const port::win::HWND shown = cell(0, 0, 0, 0)->canvas_of()->m_hWnd;
    const int32_t uid = cell(0, 0, 0, 0)->get_uid();
    ASSERT_TRUE(port::win::IsWindowVisible(shown));
    ASSERT_EQ(c_->clear_for_new_patient(), 0);
    // A window that is destroyed passes and so does one that is merely hidden. The next test is
    // stricter and wants it destroyed.
    EXPECT_FALSE(port::win::IsWindow(shown) && port::win::IsWindowVisible(shown));
    EXPECT_EQ(undo_.can_undo() + undo_.can_redo(), 0);
    EXPECT_FALSE(c_->get_widget_hierarchy());
    widget_image_ref gone;
    // The old number must no longer lead to a cell, although a reference to the series widget is
    // still held.
    EXPECT_NE(c_->get_widget_image_for_canvas(uid, nullptr, nullptr, gone), 0);
}

// A tool that still holds a series cell of the old tree (the navigation's
// scroll bar does, past its thumb drag) keeps the widgets alive, never their
// windows: the next patient's cells would open under them. Both roads: a
// new patient shown, and a login's new worklist.
TEST_P(GlueTest, the_old_trees_windows_go_whatever_a_tool_still_holds) {
    // The two ways by which the tree of widgets is replaced, each with a name for the failure
    // message. The loop puts the same demands on both.
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"new patient", [this] { ASSERT_EQ(c_->clear_for_new_patient(), 0); }},
        {"new worklist", [this] { c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R"))); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.first);
        // The scene is built again in every round, since the road before has taken the tree away.
        build_scene();
        widget_series_ref held = series_widget(0, 0, 0);
        ASSERT_TRUE(held);
        std::vector<port::win::HWND> windows;
        for (const widget_base_ref& child : held->get_children()) {
            norva_ref_ptr<NTnorvaImageCanvas> canvas;
            ASSERT_EQ(static_cast<widget_image_class*>(child.get())->get_image_display_widget(canvas), 0);
            ASSERT_TRUE(port::win::IsWindow(canvas->GetSafeHwnd()));
            // Handles are kept and not canvases, so that this list does not itself keep alive what
            // should go. The held series cell is the single owner under test.
            windows.push_back(canvas->GetSafeHwnd());
        }
        // Without a window the last loop would have nothing to check and the test would pass
        // without proving anything.
        ASSERT_FALSE(windows.empty());
        road.second();
        EXPECT_FALSE(c_->get_widget_hierarchy());
        for (port::win::HWND w : windows) EXPECT_FALSE(port::win::IsWindow(w));
    }
}

// The tracker's cursor operations recorded; the user's rights answered by
// a table of allowed modes.
class spy_tracker : public mouse_tracker_base_class {
public:
    void set_cursor_for_mode(int32_t mode, int32_t state) override {
        calls.push_back("mode " + std::to_string(mode) + " " + std::to_string(state));
    }
    void show_cursor() override { calls.push_back("plain"); }
    // The test sets provided to 1 to play a tool that already shows its own cursor. The tracker
    // must then leave the cursor alone.
    int show_cursor_if_any() override { return provided; }
    std::vector<std::string> calls;
    int provided = 0;
};

// Rights as the site's rows give them: "reader" may use the invert and
// window-level buttons, "clerk" neither; "ghost" has no account.
class site_rights : public shell_archive_site_services {
public:
    // Hands the user's name back as the privilege level, so get_feature_word can tell the users
    // apart by the level alone. The failure for "ghost" stands for a user whose level cannot be
    // read.
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        if (std::string(user) == "ghost") return -1;
        level = user;
        return 0;
    }
    // Returns 1 for no such right and leaves the word untouched; just a result of 0 comes with a
    // word filled in.
    int get_feature_word(norva_database_class*, const char* level, const char* feature, int32_t* word) override {
        const std::string f(feature);
        if (std::string(level) != "reader" || (f != "FEATURE_2006" && f != "FEATURE_2004")) return 1;
        *word = RIGHT_STUDY_NEW;
        return 0;
    }
};

TEST_P(GlueTest, a_mode_the_user_may_not_use_is_refused_by_every_road_through_the_controller) {
    site_rights site;
    // The site services and the user profile are reached through globals, and site is a local
    // object. Both globals are reset at the end of the test, before site goes out of scope.
    set_shell_site_services(&site);
    current_user_profile() = new user_display_config_class;
    struct row {
        const char* user;
        const char* road;  // "base", "current", "button"
        int32_t mode;
        int started;
    } rows[] = {
        {"reader", "current", 5, 1}, {"reader", "base", 3, 1},   {"reader", "button", 5, 1},
        {"clerk", "current", 5, 0},  {"clerk", "base", 5, 0},    {"clerk", "current", 3, 0},
        {"clerk", "current", 71, 0}, {"clerk", "button", 5, 0},  {"clerk", "current", 1, 1},  // the base mode
        {"clerk", "current", 139, 1},                                                         // no button: open
        {"ghost", "current", 5, 0},  {"ghost", "current", 1, 1},
    };
    for (const row& r : rows) {
        // The rights of this row's user are loaded first. Mode 1 then has to start for all three
        // users, also for the one whose level cannot be read, and so gives the rows a common
        // starting point.
        current_user_profile()->read_user_info_from_database(&db_, r.user);
        ASSERT_EQ(c_->set_mode(1), 0);
        forget();
        rq_log_capture cap;
        const std::string road(r.road);
        // The three roads are brought to one result, 0 for started and -1 for refused. permit_mode
        // answers 1 for yes and starts nothing itself, so its answer is translated.
        int rc = 0;
        if (road == "base")
            rc = c_->set_mode(r.mode);
        else if (road == "current")
            rc = c_->set_current_mode(r.mode);
        else
            rc = c_->permit_mode(r.mode) == 1 ? 0 : -1;
        const std::string what = std::string(r.user) + " " + r.road + " " + std::to_string(r.mode);
        EXPECT_EQ(rc, r.started ? 0 : -1) << what;
        // Null for a mode that has no feature, for which the text "none" is put in so that the
        // expected line can still be built.
        const char* word = access_control_base_class::feature_of_mode(r.mode);
        const std::string line = std::string("log_refusal: user \"") + r.user + "\" may not use mode " +
                                 std::to_string(r.mode) + " (feature " + (word ? word : "none") + "): start refused";
        // An equality and not a plain check for the line: it must be there for a refusal and must
        // be missing when the mode was started.
        EXPECT_EQ(rq_logged(cap, 'A', line), r.started == 0) << what;
        // A refusal is announced for the status bar to say.
        EXPECT_EQ(sent(mode_refused_message),
                  r.started ? std::vector<std::vector<shell_word>>{}
                            : std::vector<std::vector<shell_word>>{{static_cast<shell_word>(r.mode)}})
            << what;
        if (r.started) continue;
        // Refused: the modes as they were, no mode change announced, the
        // button up and greyed on every screen.
        EXPECT_EQ(c_->get_base_mode(), 1) << what;
        EXPECT_EQ(c_->get_current_mode(), 1) << what;
        EXPECT_TRUE(sent(operating_mode_changed_message).empty()) << what;
        const int32_t button = access_control_base_class::rights_button_of_mode(r.mode);
        std::vector<std::string> greyed;
        // Screen by screen, first the state and then the enabling, both 0. For button b the list
        // begins "state b 0 0", "enabled b 0 0", "state b 1 0".
        for (int s = 0; s < 4; ++s)
            for (const char* kind : {"state", "enabled"})
                greyed.push_back(std::string(kind) + " " + std::to_string(button) + " " + std::to_string(s) + " 0");
        EXPECT_EQ(buttons_, greyed) << what;
    }
    current_user_profile().release();
    set_shell_site_services(nullptr);
}

class mode_rights : public access_control_base_class {
public:
    // Allows modes 5 and 30. Mode 30 is among them so that the tracker's silence in it cannot be
    // put down to a refused right, while mode 7 stays refused for the plain cursor.
    int check_mode_access(int32_t mode, int32_t) override { return mode == 5 || mode == 30 ? 1 : 0; }
};

TEST_P(GlueTest, the_tracker_sets_the_cursor_of_an_allowed_mode) {
    // The controller lets every mode start; the tracker asks its own rights.
    rq_all_rights all;
    build_scene();
    spy_tracker tracker;
    mode_rights rights;
    tracker.set_access_control(&rights);
    ASSERT_TRUE(tracker.Create(141, nullptr));
    ASSERT_EQ(tracker.register_with_router(), 0);
    const int32_t uid = cell(0, 0, 0, 1)->get_uid();
    // Plays the mouse move of a cell: x, y and the cell's number. The tracker finds the cell by
    // the number, so it has to belong to a cell of the present scene.
    auto move = [&] {
        shell_word words[3] = {10, 10, uid};
        get_message_router()->send_message(image_mouse_move_message, words, 3);
    };
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    ASSERT_EQ(c_->change_operating_mode(5), 0);
    // The mode change sets the cursor itself, as the check for mode 7 below shows. That call is
    // dropped so that the list shows what the move does.
    tracker.calls.clear();
    move();
    // The second number goes with the scope: 1 here under the series scope and 2 below under the
    // study scope.
    EXPECT_EQ(tracker.calls, std::vector<std::string>({"mode 5 1"}));
    // Busy through a patient change, silent under a tool's cursor and in
    // the modes whose tools set their own.
    tracker.calls.clear();
    get_message_router()->send_message(new_patient_message, nullptr, 0);
    EXPECT_EQ(tracker.is_busy(), 1);
    move();
    get_message_router()->send_message(patient_change_end_message, nullptr, 0);
    tracker.provided = 1;
    move();
    tracker.provided = 0;
    // Covers both moves at once, the one during the patient change and the one under a tool's
    // cursor. The change is ended in between, so the second move is silent because of the tool
    // alone.
    EXPECT_TRUE(tracker.calls.empty());
    ASSERT_EQ(c_->change_active_mode(30), 0);
    tracker.calls.clear();
    move();
    EXPECT_TRUE(tracker.calls.empty());
    // A refused mode shows the plain cursor; mode and scope changes build
    // the cursor again.
    ASSERT_EQ(c_->change_active_mode(7), 0);
    // A mode change builds the cursor without asking the rights, so refused mode 7 still appears
    // here. The pointer move that follows does ask and gives the plain cursor.
    EXPECT_EQ(tracker.calls, std::vector<std::string>({"mode 7 1"}));
    tracker.calls.clear();
    move();
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_STUDY), 0);
    EXPECT_EQ(tracker.calls, std::vector<std::string>({"plain", "mode 7 2"}));
    // A cell nobody has: a line.
    tracker.calls.clear();
    rq_log_capture cap;
    shell_word words[3] = {1, 1, 9999};
    get_message_router()->send_message(image_mouse_move_message, words, 3);
    EXPECT_TRUE(tracker.calls.empty());
    EXPECT_TRUE(cap.contains("on_pointer_moved: no study under cell 9999"));
    // An empty cell: the plain cursor, and no line.
    tracker.calls.clear();
    rq_log_capture quiet;
    // Takes the image out of the very cell that move() points at. The cell is still found, so this
    // is not the unknown cell of the check before, and the log has to stay quiet.
    cell(0, 0, 0, 1)->set_associated_image(image_tree_ref());
    move();
    EXPECT_EQ(tracker.calls, std::vector<std::string>({"plain"}));
    EXPECT_FALSE(quiet.contains("on_pointer_moved"));
    EXPECT_FALSE(quiet.contains("geneology"));
    // The router has to forget the tracker before its window and then the object itself go, or a
    // later message would reach something that no longer exists.
    tracker.unregister_from_router();
    tracker.DestroyWindow();
}

TEST_P(GlueTest, cells_by_screen_study_canvas_and_point) {
    build_scene();
    widget_image_ref out;
    ASSERT_EQ(c_->get_top_left_widget_image(2, out), 0);
    // The names read screen, study, series, image. A position names the cell more clearly in a
    // failure than a pointer would.
    EXPECT_EQ(names_[out.get()], "2.0.0.0");
    ASSERT_EQ(c_->get_first_widget_image_in_study(study_widget(1, 0), out), 0);
    EXPECT_EQ(names_[out.get()], "1.0.0.0");
    int32_t screen = -1, position = -1;
    ASSERT_EQ(c_->get_widget_image_for_canvas(cell(3, 0, 1, 2)->get_uid(), &screen, &position, out), 0);
    EXPECT_EQ(names_[out.get()], "3.0.1.2");
    EXPECT_EQ(screen, 3);
    // The screens lie side by side, so the screen follows from x: two widths plus 5 falls on
    // screen 2. Four widths is the first x beyond screen 3, and the screen is then set to -1
    // instead of keeping the 2 found before.
    ASSERT_EQ(c_->get_screen_number_from_point(2 * k_screen_width + 5, 7, screen), 0);
    EXPECT_EQ(screen, 2);
    EXPECT_EQ(c_->get_screen_number_from_point(4 * k_screen_width, 7, screen), -1);
    EXPECT_EQ(screen, -1);
    NTnorvaImageCanvas* canvas = cell(0, 0, 0, 0)->canvas_of();
    ASSERT_TRUE(canvas);
    // The marker is shown first, so that finding it gone afterwards proves that it was cleared.
    canvas->canvas_show_marker(1);
    ASSERT_EQ(c_->clear_link_markers_on_widget_study(study_widget(0, 0)), 0);
    EXPECT_EQ(canvas->canvas_is_marker_shown(1), 0);
    rq_log_capture cap;
    EXPECT_EQ(c_->get_first_widget_image_in_study(widget_study_ref(), out), -1);
    EXPECT_EQ(c_->clear_link_markers_on_widget_study(widget_study_ref()), -1);
    // The station has screens 0 to 3. The first call runs past the end and the second begins
    // before the start; both are refused.
    EXPECT_EQ(c_->start_all_images_to_accept_drag(0, 4), -1);
    EXPECT_EQ(c_->end_all_images_to_accept_drag(-1, 0), -1);
    EXPECT_TRUE(cap.contains("start_all_images_to_accept_drag: screens 0 to 4 are not the station's"));
}

// A window of its own at (10, 600) that starts a text drag when pressed and
// moved in; while the drag loop runs, the steps come one per 50 ms tick.
class text_drag_source {
public:
    using step = std::function<void(port::test::input_script&)>;
    explicit text_drag_source(port::test::display& display) : display_(display) {
        namespace w = port::win;
        w::WNDCLASS wc{};
        wc.lpfnWndProc = &text_drag_source::proc;
        wc.lpszClassName = "glue drag source";
        w::RegisterClass(&wc);
        // The window procedure is a static function without an object and finds this one through
        // current(). There can thus be one source at a time, and the destructor clears the pointer
        // again.
        current() = this;
        hwnd_ = w::CreateWindowEx(0, wc.lpszClassName, "", w::WS_POPUP | w::WS_VISIBLE, 10, 600, 100, 100, w::HWND(),
                                  0, w::HINSTANCE(), nullptr);
    }
    ~text_drag_source() {
        port::win::DestroyWindow(hwnd_);
        current() = nullptr;
    }
    // Drags the text through the points and drops it at the last.
    void drag(const std::string& text, std::vector<std::pair<int, int>> points) {
        steps_.clear();
        // The point is captured by value, because the step runs later from the timer, when the
        // loop variable is long gone.
        for (const auto& p : points) steps_.push_back([p](port::test::input_script& in) { in.move(p.first, p.second); });
        steps_.push_back([](port::test::input_script& in) { in.release(port::test::button::left); });
        text_ = text;
        next_ = 0;
        dragging_ = false;
        display_.input().move(50, 650).press(port::test::button::left).move(60, 660);
        // A negative value means that the button still counts as down, as after a drag that did
        // not run through to its release. Letting it go keeps the next drag from starting with a
        // pressed button.
        if (port::win::GetAsyncKeyState(port::win::VK_LBUTTON) < 0)
            display_.input().release(port::test::button::left);
    }

private:
    static text_drag_source*& current() {
        static text_drag_source* source = nullptr;
        return source;
    }
    static port::win::LRESULT proc(port::win::HWND h, port::win::UINT m, port::win::WPARAM w, port::win::LPARAM l) {
        namespace win = port::win;
        text_drag_source* self = current();
        // Plays one step for each tick. The ticks arrive because the drag loop goes on dispatching
        // messages while DoDragDrop has not returned; ticks after the last step do nothing.
        if (self && m == win::WM_TIMER && w == 41) {
            if (self->next_ < self->steps_.size()) {
                auto in = self->display_.input();
                in.batch();
                self->steps_[self->next_++](in);
            }
            return 0;
        }
        if (self && m == win::WM_MOUSEMOVE && (w & win::MK_LBUTTON) && !self->dragging_) {
            // Set before the drag begins, as further moves may come in while its loop runs and
            // would start a second drag inside the first.
            self->dragging_ = true;
            // The timer has to be running before DoDragDrop, which does not return until the drag
            // is over. Without the ticks nobody would move the pointer or release the button.
            win::SetTimer(h, 41, 50, nullptr);
            port::afx::COleDataSource source;
            // Text in the CF_TEXT format ends with a zero byte, so one byte more than the length
            // is reserved and copied.
            win::HGLOBAL g = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_ZEROINIT, self->text_.size() + 1);
            std::memcpy(win::GlobalLock(g), self->text_.c_str(), self->text_.size() + 1);
            win::GlobalUnlock(g);
            source.CacheGlobalData(win::CF_TEXT, g);
            source.DoDragDrop(win::DROPEFFECT_COPY | win::DROPEFFECT_MOVE);
            win::KillTimer(h, 41);
            return 0;
        }
        return win::DefWindowProc(h, m, w, l);
    }

    port::test::display& display_;
    port::win::HWND hwnd_;
    std::vector<step> steps_;
    std::string text_;
    size_t next_ = 0;
    bool dragging_ = false;
};

TEST_P(GlueTest, cells_take_text_drags_between_start_and_end) {
    build_scene();
    widget_image_ref target = cell(1, 0, 0, 0);
    ASSERT_EQ(target->show_image_widget(), 0);
    int32_t x = 0, y = 0;
    ASSERT_EQ(target->get_position(x, y), 0);
    std::vector<std::string> drops;
    // The drop arrives at the parent window with a pointer to four words, of which the third is
    // the cell's number and the fourth points to the text. The text is copied into a string at
    // once, within the callback.
    port::test::message_spy spy(parent_, {CANVAS_DROP}, [&](const port::test::message_spy::record& r) {
        const auto* words = reinterpret_cast<const shell_word*>(r.w);
        if (words && r.l == 4 && words[3])
            drops.push_back(std::to_string(words[2]) + " " + reinterpret_cast<const char*>(words[3]));
    });
    text_drag_source source(display_);
    ASSERT_EQ(c_->start_all_images_to_accept_drag(0, 1), 0);
    source.drag("series 12", {{x + 20, y + 20}, {x + 25, y + 25}, {x + 30, y + 30}});
    EXPECT_EQ(drops, std::vector<std::string>({std::to_string(target->get_uid()) + " series 12"}));
    EXPECT_EQ(CANVAS_DROP, 2034u);
    // The same drag over the same cell is repeated after the end call. The first drag has shown
    // that it works, so the missing drop comes from the cell no longer accepting it.
    ASSERT_EQ(c_->end_all_images_to_accept_drag(0, 1), 0);
    drops.clear();
    source.drag("series 13", {{x + 20, y + 20}, {x + 25, y + 25}, {x + 30, y + 30}});
    EXPECT_TRUE(drops.empty());
}

// The scene's studies in the archive: each image a row and a file made by
// dcmtk on a cache volume of the station.
class EditTest : public GlueTest {
protected:
    // Writes rows for the studies of the scene so that database, files and model agree: the
    // references are read from the tree and used as keys. The recordings are forgotten at the end,
    // after all this has been prepared.
    void SetUp() override {
        GlueTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm");
        build_scene();
        rq_study_rows rows([this](const std::string& s) { return run_sql(s); });
        rows.patient(901, "123A");
        const std::string ae = std::to_string(get_controller_companions().ae_ref);
        rows.sql("insert into voz_volume (volume_ref, ae_ref, volume_type) values (1, " + ae + ", 'C')");
        rows.sql("insert into voz_cache_volume (volume_ref, dir_name, open_flag) values (1, '" + dir_.path() +
                 "', 'T')");
        int ordinal = 0;
        for (const study_tree_ref& st : {a_, b_}) {
            const int study_ref = int(st->get_study_ref());
            rows.study(study_ref, 901, "1." + std::to_string(study_ref));
            // The number of series is not asked for; the loop ends at the first position that has
            // none. The position counted from 1 serves as the series number.
            for (int p = 0;; ++p) {
                series_tree_ref se;
                if (st->get_series_by_position(se, p) != 0) break;
                const int series_ref = int(se->get_series_ref());
                rows.series(series_ref, study_ref, "CT", std::to_string(p + 1));
                for (int i = 0; i < se->get_number_of_children(); ++i) {
                    auto* im = static_cast<image_tree_class*>(se->child_at(i));
                    const int ref = int(im->get_image_object_ref());
                    rows.image(ref, series_ref, study_ref, std::to_string(i + 1));
                    rows.sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) "
                             "values (" + std::to_string(ref) + ", " + std::to_string(ref) + ", 1, " +
                             std::to_string(++ordinal) + ", 'T')");
                    // The ordinal is counted up once for each image over both studies. The same
                    // value goes into the location row and, as hex, into the file's name, so the
                    // two must be taken from the same count.
                    files_[ref] = make_file(ordinal, rq_study_rows::uid(series_ref, ref));
                }
            }
        }
        qeb_clear_domain_local_cache();
        // SMITH may delete images.
        user_.reset(new rq_rights_user(&db_, [this](const std::string& s) { return run_sql(s); }, "SMITH",
                                       "RADIOLOGIST"));
        ASSERT_EQ(user_->grant(WRITE_RIGHT_DELETE_IMAGES), 0);
        forget();
    }
    void TearDown() override {
        // The rights user works with db_ of the base fixture and so has to go first.
        user_.reset();
        GlueTest::TearDown();
    }
    // Makes a small DICOM file out of a text dump with two elements, the class and the instance
    // UID. The file's name is the ordinal as eight hex digits, so 10 becomes "0000000a".
    std::string make_file(int ordinal, const std::string& uid) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(ordinal));
        const std::string path = dir_.file(hex), dump = path + ".dump";
        // The stream is a temporary and is closed at the end of this statement, so the dump is
        // complete on disk before the command below reads it.
        std::ofstream(dump) << "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" << uid << "]\n";
        EXPECT_EQ(std::system(("dump2dcm -q '" + dump + "' '" + path + "'").c_str()), 0);
        std::remove(dump.c_str());
        return path;
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
    // Counts the image in the three tables that hold something of it, one line for each.
    // "1\n1\n1\n" is an untouched image and "0\n0\n0\n" one fully deleted; a mixture would show a
    // delete that stopped halfway.
    std::string object_rows(int ref) {
        const std::string k = "object_ref = " + std::to_string(ref);
        return count("dare_object", k) + count("voz_location", k) + count("dare_object_detail", k);
    }

    rq_temp_dir dir_;
    std::map<int, std::string> files_;
    std::unique_ptr<rq_rights_user> user_;
};

// Deleting needs the right on the study: without it, or when the rights
// cannot be read, nothing goes, with a line naming the user.
TEST_P(EditTest, deletes_need_the_right_on_the_study) {
    enum rights { NONE, OTHER_STATUS, GRANTED, BROKEN };
    struct row {
        rights r;
        int32_t what;
        int result;
        const char* line;
    } rows[] = {
        {NONE, 0, -1, "user \"SMITH\" may not delete an image: not granted"},
        {NONE, 1, -1, "user \"SMITH\" may not delete a series: not granted"},
        // The study is approved ('R'): a grant on the other statuses is none.
        {OTHER_STATUS, 1, -1, "user \"SMITH\" may not delete a series: not granted"},
        {GRANTED, 0, 0, nullptr},
        {BROKEN, 1, -1, "user \"SMITH\" may not delete a series: the rights cannot be read"},  // last
    };
    // The status letter is taken from the study's attributes, so both are set and the result is
    // asserted before the rows depend on it.
    a_->set_attribute(wk::study.date_time_verified, 0L);
    a_->set_attribute(wk::study.status, "R");
    ASSERT_EQ(a_->get_status_letter().first_char(), 'R');
    for (const row& r : rows) {
        SCOPED_TRACE(r.r);
        // The rows share one user, so the rights of the row before are taken back first. BROKEN
        // also gets the full grant before the rights are broken, which makes the reading, and not
        // a missing grant, the reason for its refusal.
        ASSERT_EQ(user_->revoke_all(), 0);
        // One letter for each study status. The two grants differ in the fifth letter alone, which
        // is the place of the approved status that the study has here.
        if (r.r != NONE) ASSERT_EQ(user_->grant(WRITE_RIGHT_DELETE_IMAGES, r.r == OTHER_STATUS ? "TTTTFT" : "TTTTTT"), 0);
        if (r.r == BROKEN) ASSERT_EQ(user_->break_rights(), 0);
        // The granted delete takes another image than the refused ones aim at.
        widget_image_ref target = cell(0, 0, 1, r.r == GRANTED ? 1 : 0);
        image_tree_ref image = image_of(target);
        ASSERT_TRUE(image);
        const int ref = int(image->get_image_object_ref());
        rq_log_capture cap;
        EXPECT_EQ(c_->delete_selected_images(target, r.what), r.result);
        if (r.result == 0) {
            EXPECT_EQ(object_rows(ref), "0\n0\n0\n");
            continue;
        }
        EXPECT_TRUE(cap.contains(std::string(" (") + write_right_feature(WRITE_RIGHT_DELETE_IMAGES) + ", mode 33)"));
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("image_controller_class::delete_selected_images: ") + r.line))
            << cap.text();
        EXPECT_FALSE(cap.contains("could not get the cell's image")) << cap.text();
        EXPECT_EQ(object_rows(ref), "1\n1\n1\n");
        EXPECT_TRUE(exists(files_[ref]));
        // The model must be as untouched as the tables and the file: the cell still shows the same
        // image object.
        EXPECT_EQ(image_of(target), image);
    }
}

// The study model asks the controller whether the user may change other
// users' markup: the right of mode 147 on the image's study.
TEST_P(EditTest, other_users_markup_needs_the_right_on_the_study) {
    ASSERT_EQ(study_get_services().rights, &controller_study_rights());
    image_tree_ref image = image_of(cell(0, 0, 1, 0));
    ASSERT_TRUE(image);
    rq_log_capture cap;
    EXPECT_EQ(controller_study_rights().may_change_others_markup(*image), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_markup_to_document: user \"SMITH\" may not change or "
                                    "delete other users' markup: not granted (OTHERS_MARKUP, mode 147)"));
    // The same question on the same image now gets a yes, so the right is asked for at each call
    // and the earlier refusal is not kept.
    ASSERT_EQ(user_->grant(WRITE_RIGHT_OTHERS_MARKUP), 0);
    EXPECT_EQ(controller_study_rights().may_change_others_markup(*image), 1);
    qdz_object_class row;
    // An image outside any study. The user has been granted the right by now, and the answer is
    // still no, because the right is looked up on a study.
    image_tree_ref orphan(new image_tree_class(row));
    EXPECT_EQ(controller_study_rights().may_change_others_markup(*orphan), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "may not change or delete other users' markup: no study to hold the right on"));
}

TEST_P(EditTest, deletes_take_rows_files_and_model_or_nothing) {
    // One of three images.
    widget_image_ref middle = cell(0, 0, 1, 1);
    image_tree_ref image = image_of(middle);
    ASSERT_TRUE(image);
    const int ref = int(image->get_image_object_ref());
    // The numbers tell the place: study 41, its second series 411, and the image at index 1 as
    // 41101. The neighbours 41100 and 41102 have to stay.
    ASSERT_EQ(ref, 41101);
    ASSERT_TRUE(exists(files_[ref]));
    ASSERT_EQ(c_->delete_selected_images(middle, 0), 0);
    EXPECT_EQ(object_rows(ref), "0\n0\n0\n");
    EXPECT_FALSE(exists(files_[ref]));
    // Neither the file nor one with the suffix ".deleting" may be left once the delete has
    // succeeded.
    EXPECT_FALSE(exists(files_[ref] + ".deleting"));
    EXPECT_EQ(object_rows(41100), "1\n1\n1\n");
    EXPECT_TRUE(exists(files_[41102]));
    series_tree_ref s411;
    ASSERT_EQ(a_->get_series_by_position(s411, 1), 0);
    EXPECT_EQ(s411->get_number_of_children(), 2);
    series_image_list left = {image_tree_ref(static_cast<image_tree_class*>(s411->child_at(0))),
                              image_tree_ref(static_cast<image_tree_class*>(s411->child_at(1)))};
    EXPECT_EQ(refs(left), "41100 41102");
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 0", "screen_format_changed 2"}));

    // The only image left of its series: refused, nothing deleted.
    ASSERT_EQ(c_->delete_selected_images(cell(2, 0, 1, 1), 0), 0);
    {
        rq_log_capture cap;
        // The call before took one of the two images of this series, so 42100 is its last. With 0
        // as the second argument it is refused; with 1, further down, the same cell takes the
        // whole series.
        EXPECT_EQ(c_->delete_selected_images(cell(2, 0, 1, 0), 0), -1);
        EXPECT_TRUE(cap.contains("the only image of its series is deleted with the series"));
    }
    EXPECT_EQ(object_rows(42100), "1\n1\n1\n");
    EXPECT_TRUE(exists(files_[42100]));

    // An object the archive has not: nothing moves, the file stays.
    ASSERT_EQ(run_sql("delete from dare_object_detail where object_ref = 41000"), 0);
    ASSERT_EQ(run_sql("delete from dare_object where object_ref = 41000"), 0);
    {
        rq_log_capture cap;
        // The second argument 1 aims at the whole series 410. One object without its rows stops
        // the delete for all, so the files and rows of 41001 are also still there.
        EXPECT_EQ(c_->delete_selected_images(cell(0, 0, 0, 0), 1), -1);
        EXPECT_TRUE(cap.contains("object_ref 41000 cannot be deleted"));
    }
    EXPECT_TRUE(exists(files_[41000]));
    EXPECT_TRUE(exists(files_[41001]));
    EXPECT_EQ(object_rows(41001), "1\n1\n1\n");
    EXPECT_EQ(a_->get_number_of_children(), 2);

    // The summary series: the study's reference goes with it.
    ASSERT_EQ(run_sql("update dare_study set summary_series_ref = 421 where study_ref = 42"), 0);
    // The reference is set in the database and in the model, so that both can be seen going back
    // to 0.
    b_->set_attribute(wk::study.summary_series_ref, 421L);
    ASSERT_EQ(c_->delete_selected_images(cell(2, 0, 1, 0), 1), 0);
    EXPECT_EQ(outside_query("select summary_series_ref from dare_study where study_ref = 42"), "0\n");
    EXPECT_EQ(count("dare_series", "series_ref = 421"), "0\n");
    EXPECT_EQ(object_rows(42100), "0\n0\n0\n");
    EXPECT_FALSE(exists(files_[42100]));
    EXPECT_EQ(b_->get_study_summary_series_ref(), 0);
    EXPECT_EQ(b_->get_number_of_children(), 1);

    rq_log_capture cap;
    EXPECT_EQ(c_->delete_selected_images(widget_image_ref(), 0), -1);
    // The second argument is 0 for the image or 1 for the series; 2 is neither and is refused.
    EXPECT_EQ(c_->delete_selected_images(cell(0, 0, 0, 1), 2), -1);
}

TEST_P(EditTest, swaps_and_inserts_reorder_one_series_in_one_undo_step) {
    series_tree_ref s410, s411;
    ASSERT_EQ(a_->get_series_by_position(s410, 0), 0);
    ASSERT_EQ(a_->get_series_by_position(s411, 1), 0);
    // The child is wrapped in a reference of its own, so the images stay alive while an edit moves
    // them about in the series.
    auto at = [](const series_tree_ref& s, int i) { return image_tree_ref(static_cast<image_tree_class*>(s->child_at(i))); };
    auto order = [&] {
        series_image_list images;
        for (int i = 0; i < s410->get_number_of_children(); ++i) images.push_back(at(s410, i));
        return refs(images);
    };
    const std::string start = order();
    EXPECT_EQ(start, "41000 41001 41002 41003 41004 41005");
    ASSERT_EQ(c_->swap_images(at(s410, 1), at(s410, 4)), 0);
    EXPECT_EQ(order(), "41000 41004 41002 41003 41001 41005");
    // One message for the swap, with the study's number 41 as its first word. The two inserts add
    // one each, which makes three in all.
    EXPECT_EQ(sent(update_save_state_message), (std::vector<std::vector<shell_word>>{{41, 50}}));
    EXPECT_EQ(engine_->calls.size(), 2u);
    // The last argument chooses the side: 0 puts the image before the target and 1 after it. Here
    // the last image, 41005, goes in front of the first, 41000.
    ASSERT_EQ(c_->insert_image(at(s410, 5), at(s410, 0), 0), 0);
    EXPECT_EQ(order(), "41005 41000 41004 41002 41003 41001");
    // Moves 41005 from index 0 to behind 41002 at index 3. Taking it out shifts the others down by
    // one, so it ends at index 3 itself, right after its target.
    ASSERT_EQ(c_->insert_image(at(s410, 0), at(s410, 3), 1), 0);
    EXPECT_EQ(order(), "41000 41004 41002 41005 41003 41001");
    EXPECT_EQ(sent(update_save_state_message).size(), 3u);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(order(), "41005 41000 41004 41002 41003 41001");
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(order(), start);
    // Undo has to restore the position stored in each image and not just the order of the
    // children.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(s410, i)->position(), i);
    ASSERT_EQ(undo_.redo(), 0);
    EXPECT_EQ(order(), "41000 41004 41002 41003 41001 41005");

    forget();
    rq_log_capture cap;
    // The refused edits are two across series, one of an image with itself and one without an
    // image. The redo list is the finer witness below: any step recorded on the way would have
    // emptied it.
    EXPECT_EQ(c_->swap_images(at(s410, 0), at(s411, 0)), -1);
    EXPECT_EQ(c_->insert_image(at(s410, 0), at(s411, 1), 1), -1);
    EXPECT_EQ(c_->swap_images(at(s410, 0), at(s410, 0)), -1);
    EXPECT_EQ(c_->insert_image(image_tree_ref(), at(s410, 0), 0), -1);
    EXPECT_TRUE(cap.contains("swap_images: the images are not of one series"));
    EXPECT_TRUE(sent(update_save_state_message).empty());
    EXPECT_EQ(undo_.can_redo(), 1) << "a refused edit records nothing";
}

// Runs the tests of both fixtures once on each of the two databases. The table test for the modes
// is a plain TEST and runs a single time.
INSTANTIATE_TEST_SUITE_P(Databases, GlueTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, EditTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
