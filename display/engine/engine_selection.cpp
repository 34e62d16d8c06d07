// The user's pin toggle and the redisplays a wizard asks for.
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"

// Pins or unpins the study shown in a widget, addressed by the widget's layout, row and column.
// Pinning leaves the study where it is, so redrawing this widget is enough; unpinning frees the
// slot, which can shift other studies, so the whole patient is set up again.
int screen_format_engine_controller_class::toggle_study_pin(const widget_study_ref& widget) {
    static const char name[] = "SFEC::toggle_study_pin";
    if (!widget) return -1;
    const study_view_ref& view = widget->get_study_view();
    const screen_layout_ref& layout = widget->get_screen_layout();
    study_tree_class* study = view ? dynamic_cast<study_tree_class*>(view->get_model().get()) : nullptr;
    if (!study || !layout) return -1;
    int32_t row = 0, column = 0;
    if (widget->get_study_widget_position(row, column) != 0) {
        norva_log_error() << name << ": couldn get the row/column position of the study " << norva_log_eol;
        return -1;
    }
    const norva_string_class uid(study->get_study_uid() ? study->get_study_uid() : "");
    if (!view->is_pinned()) {
        // try_and_pin_study and unpin_study report failure with 0, the reverse of the 0 for
        // success returned by the methods here.
        if (!pins() ||
            pins()->try_and_pin_study(layout, row, column, uid.c_str()) == 0)
            norva_log_error() << name << ": unable to pin study " << norva_log_eol;
        view->set_pinned(1);
        if (redisplay_widget_study(widget, 1) != 0)
            norva_log_error() << name << ": unable to redisplay pinned study " << norva_log_eol;
        return 0;
    }
    norva_string_class unpinned;
    if (!pins() || pins()->unpin_study(layout, row, column, unpinned) == 0)
        norva_log_error() << name << ": unable to unpin study " << norva_log_eol;
    view->set_pinned(0);
    // Has to be set before the redisplay: pin_and_autopin_all_studies checks this flag and would
    // otherwise pin the last study straight back.
    if (uid == autopin_study_uid) autopin_unpinned = 1;
    setup_and_redisplay_current_patient(1, 0);
    return 0;
}

// Brings the screens' formats, study mode and series modes into agreement first and redisplays
// last, so the display is built from settled values.
int screen_format_engine_controller_class::automate_redisplay_of_current_patient() {
    static const char name[] = "SFEC::automate_redisplay_of_current_patient";
    image_controller_class* c = controller();
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    if (!c) return -1;
    const int32_t screens = screen_count();
    // If several screens have a format of several studies, the one on the highest screen wins and
    // is given to all of them.
    int32_t multiple = -1;
    for (int32_t s = 0; s < screens; ++s) {
        int32_t format = 0;
        if (c->get_current_screen_format(s, format) == 0 && formats && formats->is_multiple_study_format(format) == 1)
            multiple = format;
    }
    if (multiple >= 0) {
        for (int32_t s = 0; s < screens; ++s) c->set_current_screen_format(s, multiple);
        // In another study mode, apply_study_mode_to_screen_format would swap the format for the
        // single study one.
        c->store_study_mode(STUDY_MODE_ONE_SCREEN);
        if (c->set_study_mode_widget(STUDY_MODE_ONE_SCREEN) != 0)
            norva_log_error() << name << ": could not set study mode state" << norva_log_eol;
    }
    // The series modes follow the study mode: each range takes its first
    // screen's.
    int32_t from = -1, first_to = 0, last_to = -1;
    // Read after the store above, so a switch to one study per screen leaves from at -1 and the
    // series modes untouched.
    const int32_t mode = c->get_study_mode();
    if (mode == STUDY_MODE_TWO_SCREENS && screens == 2) {
        from = 0;
        first_to = last_to = 1;
    } else if (mode == STUDY_MODE_TWO_SCREENS && screens == 4) {
        from = 2;
        first_to = last_to = 3;
    } else if (mode == STUDY_MODE_ALL_SCREENS) {
        from = 0;
        first_to = 1;
        last_to = screens - 1;
    }
    if (from >= 0) {
        const int32_t series_mode = c->get_series_mode_of_screen(from);
        for (int32_t s = first_to; s <= last_to; ++s) c->store_series_mode(s, series_mode);
        if (c->set_series_mode_widget(from, series_mode) == -1)
            norva_log_error() << name << ": could not set series mode state" << norva_log_eol;
    }
    if (setup_and_redisplay_current_patient(1, 0) == -1) {
        norva_log_error() << name << ": error redisplaying for patient in automation code" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Only -1 from display_all_studies counts as a failure; other results are returned as 0.
int screen_format_engine_controller_class::automate_redisplay_of_all_studies() {
    if (display_all_studies() == -1) {
        norva_log_error() << "SFEC::automate_redisplay_of_all_studies: can't display all the studies "
                          << norva_log_eol;
        return -1;
    }
    return 0;
}
