// The controller's answers about the screens and its study and series
// modes, over the four screens of real widgets of the gathers' scene: base
// screens and ranges, the cell under the cursor, the check of a cell, the
// image area, the redisplay after a show state changed; the modes with
// their buttons, announcements and the engine told, and a screen's format
// changed.
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"

namespace controller_test {
namespace {

// Calls the controller directly, then compares its return values and its own fields with what the
// inherited recorders caught: messages in log_ and words_, button changes in buttons_, and engine
// calls in engine_->calls. The tests share only the fixture's state, much of it written straight
// into the controller's fields so that one case can be set up without the side effects of a
// setter. Where traffic is compared, forget() has to come after the setup and before the call
// under test, otherwise messages from the setup would be counted as well. announced() then turns
// the recorded messages into strings whose order can be compared.
class StateTest : public screens_test {
protected:
    // The messages recorded, "screens:1136 2" style.
    std::vector<std::string> announced() const {
        // log_ and words_ are parallel: entry i of words_ holds the arguments of message i.
        // Entries without the "screens:" prefix are skipped by index, so the pairing holds, and
        // the signed cast makes a negative argument print with its minus sign.
        std::vector<std::string> out;
        for (size_t i = 0; i < log_.size(); ++i) {
            if (log_[i].rfind("screens:", 0) != 0) continue;
            std::string line = log_[i];
            for (shell_word w : words_[i]) line += " " + std::to_string(static_cast<int64_t>(w));
            out.push_back(line);
        }
        return out;
    }
    // Empties log_ and words_ together, since announced() pairs them by index. The engine's
    // result, the controller's displays and its modes and formats are left alone, so a failure set
    // through engine_->result lasts until the test changes it.
    void forget() {
        log_.clear();
        words_.clear();
        buttons_.clear();
        engine_->calls.clear();
    }
};

TEST_P(StateTest, base_screens_and_ranges_by_study_mode) {
    struct row {
        int32_t mode, screens, screen, base, offset, first, last;
    } rows[] = {
        {0, 4, 3, 3, 0, 3, 3}, {1, 4, 3, 2, 1, 2, 3}, {1, 4, 0, 0, 0, 0, 1}, {2, 2, 1, 0, 1, 0, 1},
        {2, 3, 2, 0, 2, 0, 2}, {2, 4, 3, 0, 3, 0, 3}, {5, 4, 3, 9, -6, 7, 8},
    };
    // The mode is written to the field because set_study_mode would lower it to fit the screens,
    // and the row with mode 2 on two screens could not be reached. In mode 1 screens pair up, so
    // screen 3 has base 2, offset 1 and range 2 to 3; in mode 2 the range runs from 0 to the last
    // screen.
    for (const row& r : rows) {
        set_screens(r.screens);
        c_->m_study_mode = r.mode;
        // The starting values show what an unknown mode leaves untouched. With mode 5 the base
        // stays 9 and the range stays 7 to 8, while the offset is still worked out as screen minus
        // base, 3 - 9 = -6, and both calls return 0.
        int32_t base = 9, offset = -1, first = 7, last = 8;
        EXPECT_EQ(c_->get_base_screen_for_screen(r.screen, base, offset), 0);
        EXPECT_EQ(c_->get_screen_range_for_screen(r.screen, first, last), 0);
        EXPECT_EQ(std::vector<int32_t>({base, offset, first, last}),
                  std::vector<int32_t>({r.base, r.offset, r.first, r.last}))
            << "mode " << r.mode << " screens " << r.screens << " screen " << r.screen;
    }
}

TEST_P(StateTest, cells_under_the_cursor_checks_and_areas) {
    build_scene();
    int32_t x = 0, y = 0, w = 0, h = 0;
    widget_image_ref first = cell(2, 0, 0, 0), found;
    ASSERT_EQ(first->get_position(x, y), 0);
    ASSERT_EQ(first->get_dimensions(w, h), 0);
    // The right and bottom edges hit; where cells touch the first wins.
    EXPECT_EQ(c_->get_current_widget_image_by_cursor_position(2, x + w, y + h, found), 0);
    EXPECT_EQ(names_[found.get()], "2.0.0.0");
    // One pixel past the inclusive right edge, the neighbour is the only cell left to match.
    EXPECT_EQ(c_->get_current_widget_image_by_cursor_position(2, x + w + 1, y, found), 0);
    EXPECT_EQ(names_[found.get()], "2.0.0.1");
    EXPECT_EQ(c_->get_current_widget_image_by_cursor_position(2, -5, -5, found), -1);

    {
        rq_log_capture cap;
        // A cleared cell passes at once; one that never showed an image is
        // checked fully.
        EXPECT_EQ(c_->verify_widget_image(3, cell(3, 0, 0, 2)), 0);
        EXPECT_TRUE(rq_logged(cap, 'D', "verify_widget_image: no displayable. Just return"));
        // Built by hand on an existing layout, this cell has the shown image index -1. That is
        // what sends it through the full check, where the missing image is a failure and not the
        // quiet pass of a cleared cell.
        widget_image_ref fresh(new widget_image_class(cell(2, 0, 0, 0)->get_screen_layout(), 0, 0, 10, 10));
        EXPECT_EQ(fresh->get_image_shown(), -1);
        EXPECT_EQ(c_->verify_widget_image(2, fresh), -1);
        EXPECT_TRUE(cap.contains("verify_widget_image: could not get associated image"));
        EXPECT_EQ(c_->verify_widget_image(2, widget_image_ref()), -1);
        EXPECT_TRUE(cap.contains("verify_widget_image: image is NULL"));
        EXPECT_EQ(c_->verify_widget_image(2, first), 0);
        // The same cell passed one line earlier. Only the screen's format changes, which shows
        // that the displayable is looked up by the screen's current format and not by the cell
        // alone.
        c_->m_current_screen_format[2] = 5;
        EXPECT_EQ(c_->verify_widget_image(2, first), -1);
        EXPECT_TRUE(cap.contains("verify_widget_image: could not get displayable for screen format 5"));
        // Valid screens are 0 to 3, so 4 is the first number refused, and the refusal comes from
        // the format lookup inside the check.
        EXPECT_EQ(c_->verify_widget_image(4, first), -1);
        EXPECT_TRUE(cap.contains("get_current_screen_format: invalid screen number 4"));
    }
    // The area is the screen's monitor, also when its format has no tree.
    EXPECT_EQ(c_->get_image_area(2, x, y, w, h), -1);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({640, 0, 320, 256}));
    c_->m_current_screen_format[2] = k_format;
    // Zeroed so that the numbers compared next must come from the following call and not from the
    // one before; screen 3 starts at 3 * 320 = 960.
    x = y = w = h = 0;
    EXPECT_EQ(c_->get_image_area(3, x, y, w, h), 0);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({960, 0, 320, 256}));

    widget_screen_ref screen;
    EXPECT_EQ(c_->get_screen_widget_by_val(screen, 1, k_format), 0);
    EXPECT_EQ(screen->get_screen_number(), 1);
    // The lookup needs both screen and format to match: screen 1 was found with k_format just
    // above, but has no widget for format 7.
    EXPECT_EQ(c_->get_screen_widget_by_val(screen, 1, 7), -1);
}

TEST_P(StateTest, patients_studies_and_the_selected_study) {
    patient_tree_ref patient;
    // Position 0 would be valid if there were a patient, so these failures come from the empty
    // hierarchy. The count of studies answers 0 in that state and not an error code.
    c_->m_current_patient_position = 0;
    EXPECT_EQ(c_->get_current_patient(patient), -1);
    EXPECT_EQ(c_->get_number_of_studies(), 0);
    study_tree_ref study;
    EXPECT_EQ(c_->get_study_by_ref(42, study), -1);
    build_scene();
    EXPECT_EQ(c_->get_current_patient(patient), 0);
    EXPECT_EQ(patient.get(), patient_.get());
    EXPECT_EQ(c_->get_number_of_patients(), 1);
    EXPECT_EQ(c_->get_number_of_studies(), 2);
    EXPECT_EQ(c_->get_first_patient(patient), 0);
    EXPECT_EQ(c_->get_study_by_ref(42, study), 0);
    EXPECT_EQ(study.get(), b_.get());
    EXPECT_EQ(c_->get_study_by_ref(43, study), -1);
    rq_log_capture cap;
    // The scene has one patient, so position 5 points past the end. The lookup fails and leaves
    // the position as it is, which is why it has to be reset afterwards.
    c_->m_current_patient_position = 5;
    EXPECT_EQ(c_->get_current_patient(patient), -1);
    EXPECT_TRUE(cap.contains("get_current_patient: could not get patient by position = 5"));
    c_->reset_current_patient_position();
    EXPECT_EQ(c_->get_current_patient_position(), 0);

    // The engine's study of a screen; screens past 3 are refused.
    EXPECT_EQ(c_->get_study(2, 0, study), 0);
    EXPECT_EQ(study.get(), b_.get());
    EXPECT_EQ(c_->get_study(4, 0, study), -1);
    EXPECT_TRUE(cap.contains("image_controller_class::get_study: invalid screen number"));
    norva_string_class text;
    EXPECT_EQ(c_->get_present_modality(0, 0, text), 0);
    EXPECT_EQ(text, "CT");
    // The second argument picks among the studies of a screen. Screen 0 has one at 0, which gave
    // the modality, but none at 1, and this is logged only at debug level although the call
    // returns -1.
    EXPECT_EQ(c_->get_present_body_part(0, 1, text), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "image_controller_class::get_present_body_part: could not get study"));

    widget_study_ref selected;
    // Entry 1 on screen 3 exists as a widget but has no study tree behind it. The widget lookup
    // therefore succeeds while the tree lookup fails and leaves the reference null, so callers
    // must check the two separately.
    c_->selected_study[3] = 1;
    EXPECT_EQ(c_->get_currently_selected_study(3, selected), 0);
    EXPECT_EQ(names_[selected.get()], "3.1");
    EXPECT_EQ(c_->get_selected_study_tree_for_screen(3, study), -1);
    EXPECT_FALSE(study);
    c_->selected_study[3] = 0;
    EXPECT_EQ(c_->get_selected_study_tree_for_screen(3, study), 0);
    EXPECT_EQ(study.get(), b_.get());
    c_->selected_study[3] = 9;
    EXPECT_EQ(c_->get_currently_selected_study(3, selected), -1);
    EXPECT_TRUE(cap.contains("get_currently_selected_study:selected study is an invalid number (9) on screen 3"));
}

TEST_P(StateTest, redisplays_masks_filters_and_descriptions) {
    build_scene();
    widget_list cells;
    c_->gather_all_widget_images(2, cells, 0);
    c_->set_state(STATE_DEMOGRAPHICS_SHOWN, 2, 1);
    rq_log_capture cap;
    // No modality settings for CT: the scale factor defaults to 4.
    EXPECT_EQ(c_->redisplay_screen_image_list(2, cells), 0);
    EXPECT_TRUE(cap.contains("could not get maximum scale factor defaulting to 4"));
    // Setting the flags also redisplays the screen's cells, which is why the display list below
    // holds the same line twice: once from the redisplay above and once from here. The failing
    // call for screen 1 with format 9 adds no line.
    EXPECT_EQ(c_->set_roi_show_measurement_flags(2), 0);
    c_->m_current_screen_format[1] = 9;
    EXPECT_EQ(c_->set_roi_show_measurement_flags(1), -1);
    EXPECT_EQ(c_->displays, std::vector<std::string>({"format 1 scale 4 cells 6 implants 0 demographics 1",
                                                      "format 1 scale 4 cells 6 implants 0 demographics 1"}));
    // No study on a screen: nothing redisplayed, no failure.
    engine_->studies.erase({3, 0});
    EXPECT_EQ(c_->redisplay_screen_image_list(3, cells), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "redisplay_screen_image_list: could not get present modality"));
    EXPECT_EQ(c_->displays.size(), 2u);

    c_->set_user_id("reader1");
    c_->set_state(STATE_MARKUP_SHOWN, 2, 2);
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    EXPECT_EQ(c_->get_shown_markup_filter(2, filter), 0);
    ASSERT_TRUE(filter);
    // The filter carries the id given to set_user_id above, so that id has to be set before the
    // filter is asked for.
    EXPECT_EQ(filter->user_id, "reader1");
    EXPECT_EQ(c_->get_shown_markup_filter(7, filter), -1);

    norva_string_class text;
    EXPECT_EQ(c_->lookup_series_description(b1_, text), 0);
    EXPECT_EQ(text, "SUMMARY SERIES");
    EXPECT_EQ(c_->lookup_series_description(series_tree_ref(), text), -1);
}

TEST_P(StateTest, study_mode_changes_are_bracketed_and_lowered_to_the_station) {
    build_scene(STUDY_MODE_ONE_SCREEN);
    set_screens(2);
    // Set on the first screen only, to show that joining screens into a group spreads the series
    // mode of its base: screen 1 reads 1 after the change although it was never set itself.
    c_->m_series_mode[0] = 1;
    forget();
    // Two screens allow mode 1 at most, so the requested 2 is stored as 1. The messages still
    // carry the requested 2, while the buttons show the stored 1.
    EXPECT_EQ(c_->set_study_mode(2), 0);
    EXPECT_EQ(c_->get_study_mode(), 1);
    EXPECT_EQ(c_->get_series_mode_of_screen(1), 1);
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1136 2", "screens:1161 2"}));
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"study_mode_changed"}));
    EXPECT_EQ(buttons_, std::vector<std::string>({"state 2013 0 1", "enabled 2013 0 1", "enabled 2014 0 1",
                                                  "state 2013 1 1", "enabled 2013 1 1", "enabled 2014 1 1"}));
    // With a single screen the request drops to mode 0, and both buttons get the enabled value 0.
    // Button 2014 is recorded twice, so the exact list depends on that repeated call.
    set_screens(1);
    forget();
    EXPECT_EQ(c_->set_study_mode(2), 0);
    EXPECT_EQ(c_->get_study_mode(), 0);
    EXPECT_EQ(buttons_, std::vector<std::string>({"state 2013 0 0", "enabled 2013 0 0", "enabled 2014 0 0",
                                                  "enabled 2014 0 0"}));

    // Out of range: still bracketed, and the study-viewed wizards run.
    set_screens(4);
    int triggered = 0;
    // Succeeds on the first call and fails from the second on. The first return of -1 below
    // therefore comes from the mode being out of range, and the second from this hook alone.
    get_controller_hooks().trigger_study_viewed_automation = [&] { return ++triggered > 1 ? -1 : 0; };
    forget();
    rq_log_capture cap;
    EXPECT_EQ(c_->set_study_mode(3), -1);
    EXPECT_TRUE(cap.contains("set_study_mode: mode number 3 was out of range"));
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1136 3", "screens:1161 3"}));
    EXPECT_TRUE(engine_->calls.empty());
    // The hook's failure decides the result but does not undo the change: the mode moves from 0 to
    // 1 although the caller gets -1.
    EXPECT_EQ(c_->set_study_mode(1), -1);
    EXPECT_TRUE(cap.contains("set_study_mode:trigger study viewed automation failed."));
    EXPECT_EQ(triggered, 2);
    EXPECT_EQ(c_->get_study_mode(), 1);

    // The wizard's form: no announcements, no engine, 2 for a bad mode.
    forget();
    EXPECT_EQ(c_->automate_study_mode(-4), 0);
    EXPECT_EQ(c_->get_study_mode(), 2);
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(engine_->calls.empty());
    // Four screens with three records each: the state of 2013 and the enabled values of 2013 and
    // 2014.
    EXPECT_EQ(buttons_.size(), 12u);
    // The formats follow the group's first screen.
    c_->m_current_screen_format[0] = 3;
    EXPECT_EQ(c_->adjust_screen_formats_for_study_mode(), 0);
    EXPECT_EQ(std::vector<int32_t>(c_->m_current_screen_format, c_->m_current_screen_format + 4),
              std::vector<int32_t>({3, 3, 3, 3}));
}

TEST_P(StateTest, a_study_mode_the_engine_cannot_show_is_refused_and_the_old_mode_stays) {
    build_scene(STUDY_MODE_ONE_SCREEN);
    c_->m_series_mode[0] = 1;
    c_->m_current_screen_format[0] = 3;
    // Copied before the first attempt, because a refused change must leave both arrays exactly as
    // they were, including the values that differ between screens.
    const std::vector<int32_t> formats(c_->m_current_screen_format, c_->m_current_screen_format + 4);
    const std::vector<int32_t> series_modes(c_->m_series_mode, c_->m_series_mode + 4);
    // The engine fails: -1, bracketed, and mode, series modes, formats and
    // buttons as before. It succeeds: the new mode.
    struct row {
        int engine_result;
        int result;
        int32_t mode;
    } rows[] = {{-1, -1, STUDY_MODE_ONE_SCREEN}, {0, 0, STUDY_MODE_ALL_SCREENS}};
    // The failing row has to come first: it relies on the old mode still being in place, and the
    // row after it then starts from that same state. The log capture is made anew in each round,
    // so the refusal logged in the first cannot satisfy the check in the second.
    for (const row& r : rows) {
        SCOPED_TRACE(r.engine_result);
        engine_->result = r.engine_result;
        forget();
        rq_log_capture cap;
        EXPECT_EQ(c_->set_study_mode(STUDY_MODE_ALL_SCREENS), r.result);
        EXPECT_EQ(c_->get_study_mode(), r.mode);
        EXPECT_EQ(engine_->calls, std::vector<std::string>({"study_mode_changed"}));
        EXPECT_EQ(announced(), std::vector<std::string>({"screens:1136 2", "screens:1161 2"}));
        const std::string m = std::to_string(r.mode);
        // This is the first button record since forget(), so after a refusal the button shows the
        // old mode from the start and never the one that was asked for.
        EXPECT_EQ(buttons_[0], "state 2013 0 " + m);
        EXPECT_EQ(cap.contains("set_study_mode: study mode could not be set"), r.result != 0) << cap.text();
        if (r.result != 0) {
            EXPECT_EQ(std::vector<int32_t>(c_->m_current_screen_format, c_->m_current_screen_format + 4), formats);
            EXPECT_EQ(std::vector<int32_t>(c_->m_series_mode, c_->m_series_mode + 4), series_modes);
        } else {
            EXPECT_EQ(std::vector<int32_t>(c_->m_current_screen_format, c_->m_current_screen_format + 4),
                      std::vector<int32_t>({3, 3, 3, 3}));
            EXPECT_EQ(std::vector<int32_t>(c_->m_series_mode, c_->m_series_mode + 4), std::vector<int32_t>({1, 1, 1, 1}));
        }
    }
    // Without a patient nothing is hung again: the engine is not asked and
    // the mode holds for the next patient.
    c_->get_image_hierarchy()->remove_all_children();
    // The engine would refuse if it were asked, so the 0 returned below can only mean that it was
    // left out.
    engine_->result = -1;
    forget();
    EXPECT_EQ(c_->set_study_mode(STUDY_MODE_TWO_SCREENS), 0);
    EXPECT_EQ(c_->get_study_mode(), STUDY_MODE_TWO_SCREENS);
    EXPECT_TRUE(engine_->calls.empty());
}

TEST_P(StateTest, series_mode_changes_by_study_mode) {
    build_scene();
    forget();
    // The scene's default study mode pairs the screens, so a change on screen 3 also sets screen
    // 2, and both get their button updated. The messages and the engine call name only the screen
    // that was asked for.
    EXPECT_EQ(c_->set_series_mode(3, 1), 0);
    EXPECT_EQ(std::vector<int32_t>(c_->m_series_mode, c_->m_series_mode + 4), std::vector<int32_t>({0, 0, 1, 1}));
    EXPECT_EQ(buttons_, std::vector<std::string>({"state 2014 2 1", "state 2014 3 1"}));
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1135 3 1", "screens:1160 3 1"}));
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"series_mode_changed 3"}));

    rq_log_capture cap;
    forget();
    // Bad arguments are refused after the opening message has gone out, and the closing one
    // follows all the same, so listeners see a complete pair with the raw values.
    EXPECT_EQ(c_->set_series_mode(4, 0), -1);
    EXPECT_TRUE(cap.contains("set_series_mode: screen number was out of range"));
    EXPECT_EQ(c_->set_series_mode(1, 2), -1);
    EXPECT_TRUE(cap.contains("set_series_mode: mode number 2 was out of range"));
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1135 4 0", "screens:1160 4 0", "screens:1135 1 2",
                                                     "screens:1160 1 2"}));
    // In study mode 0 only the screen, its button left to the caller.
    c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    forget();
    EXPECT_EQ(c_->set_series_mode(1, 1), 0);
    EXPECT_EQ(c_->get_series_mode_of_screen(1), 1);
    EXPECT_EQ(c_->get_series_mode_of_screen(0), 0);
    EXPECT_TRUE(buttons_.empty());
    engine_->result = -1;
    EXPECT_EQ(c_->set_series_mode(1, 0), -1);
    EXPECT_TRUE(cap.contains("set_series_mode: series mode could not be set"));

    // The wizard's form mends both arguments and logs each.
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    forget();
    cap.clear();
    // Screen 7 is mended to one in the first pair and mode 5 to mode 1, so screens 0 and 1 both
    // end at 1. The engine is still set to fail from above, and the 0 returned fits with it not
    // being called.
    EXPECT_EQ(c_->automate_series_mode(7, 5), 0);
    EXPECT_TRUE(cap.contains("automate_series_mode: screen number was out of range"));
    EXPECT_TRUE(cap.contains("automate_series_mode: mode number 5 was out of range"));
    EXPECT_EQ(std::vector<int32_t>(c_->m_series_mode, c_->m_series_mode + 2), std::vector<int32_t>({1, 1}));
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(c_->set_series_mode_widget(0, 3), -1);
    EXPECT_TRUE(cap.contains("set_series_mode_widget: invalid series view mode"));
}

TEST_P(StateTest, states_of_every_screen_scope_and_format_changes) {
    build_scene();
    forget();
    EXPECT_EQ(c_->set_state_for_all_screens(STATE_VIRTUAL_SCREEN, 1), 0);
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1195 0 1", "screens:1195 1 1", "screens:1195 2 1",
                                                     "screens:1195 3 1"}));
    int32_t value = 0;
    EXPECT_EQ(c_->get_state(STATE_VIRTUAL_SCREEN, 3, &value), 0);
    EXPECT_EQ(value, 1);
    // This state is read back below without a screen number, so the same setter also serves states
    // that are not kept per screen.
    EXPECT_EQ(c_->set_state_for_all_screens(2205, 4), 0);
    EXPECT_EQ(c_->get_state(2205, &value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(c_->automate_set_scope(GLOBAL_SCOPE_STUDY), 0);
    EXPECT_EQ(c_->automate_set_scope(9), -1);

    // Slots 22 to 26 without the toolbar: 0, nothing changed.
    get_controller_hooks() = controller_hooks();
    value = 5;
    EXPECT_EQ(c_->set_button_state(2013, 0, 1), 0);
    EXPECT_EQ(c_->get_button_state(2013, 0, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(c_->set_button_show_state(2013, 0, 1), 0);
    EXPECT_EQ(c_->get_button_show_state(2013, 0, &value), 0);

    // A format the table has not is refused; a known one is stored for the
    // screen's group and shown by the engine between the two messages.
    screen_format_class* table = station_screen_formats();
    ASSERT_TRUE(table);
    rq_log_capture cap;
    forget();
    // The format is checked before anything is announced, so unlike a bad study or series mode a
    // refused format leaves no messages at all.
    EXPECT_EQ(c_->change_view_format(77, 2, 1, 0), -1);
    EXPECT_TRUE(announced().empty());
    int32_t known = -1;
    norva_iterator_class it(table->formats);
    // Any format from the table will do, so the first is taken; the assertion below stops the test
    // if the table is empty and known is still -1.
    if (it.next()) known = norva_ref_list_element<screen_format_entry>(it.node())->format_index;
    ASSERT_GE(known, 0) << "the seeded site has screen formats";
    // The third argument turns the messages on, and the fourth is passed along as the second word
    // of message 1140. Screens 2 and 3 form a pair, so both take the format while 0 and 1 keep
    // theirs.
    EXPECT_EQ(c_->change_view_format(known, 3, 1, 1), 0);
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1140 3 1", "screens:1162 3"}));
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 3"}));
    EXPECT_EQ(std::vector<int32_t>(c_->m_current_screen_format, c_->m_current_screen_format + 4),
              std::vector<int32_t>({k_format, k_format, known, known}));
    forget();
    // With the third argument 0 the format is still stored for the pair 0 and 1, but without
    // messages.
    EXPECT_EQ(c_->change_view_format(known, 0, 0, 0), 0);
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(c_->m_current_screen_format[1], known);
    // Without an engine the change is still bracketed, and fails.
    get_controller_companions().screen_format_engine.release();
    forget();
    EXPECT_EQ(c_->change_view_format(known, 0, 1, 0), -1);
    EXPECT_TRUE(cap.contains("change_view_format: no screen format engine"));
    EXPECT_EQ(announced(), std::vector<std::string>({"screens:1140 0 0", "screens:1162 0"}));
}

// Runs every test above once per name, with the same expectations for both.
INSTANTIATE_TEST_SUITE_P(Databases, StateTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
