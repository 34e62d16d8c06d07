// The zoom tool's automatic screen formats: a screen switched to one of them
// shows one image, and goes back to the format and widget tree it had.
#include "shell/seam/display_station.h"
#include "display/controller/image_controller.h"

#include "base/norva_log.h"

namespace {

// What the saved-format arrays hold per screen.
enum { SAVED_FORMAT_BEFORE = 0, SAVED_AUTO_FORMAT = 1, SAVED_STUDY_CHANGED = 2 };
enum { FORMAT_TRUE_SIZE = 1, FORMAT_FULL_SCREEN = 2, FORMAT_ONE_TO_ONE = 3 };

// The index of the view whose model is node, or -1.
int32_t view_index(view_vector& views, const base_tree_class* node) {
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i] && views[i]->get_model().get() == node) return static_cast<int32_t>(i);
    return -1;
}

bool screen_in_station(const char* name, int32_t screen) {
    if (screen >= 0 && screen < get_display_station().screen_count() && screen < CONTROLLER_SCREENS) return true;
    norva_log_error() << name << ": screen " << screen << " is not a screen of the station" << norva_log_eol;
    return false;
}

}  // namespace

int image_controller_class::is_auto_zoom_format(int32_t format) {
    return format == FORMAT_TRUE_SIZE || format == FORMAT_FULL_SCREEN || format == FORMAT_ONE_TO_ONE ? 1 : 0;
}

// The cell's series and image become the first its study and series views
// show on the screen, so the single cell of the automatic format shows them.
static int show_cell_first(image_controller_class& controller, const char* name, int32_t screen,
                           const widget_image_ref& cell) {
    widget_series_ref series_widget;
    widget_study_ref study_widget;
    image_tree_ref image;
    series_tree_ref series;
    study_tree_ref study;
    if (controller.gather_ancestors(cell, series_widget, study_widget, image, series, study) != 0) {
        norva_log_error() << name << ": the cell shows no image" << norva_log_eol;
        return -1;
    }
    const study_view_ref& study_view = study_widget->get_study_view();
    const series_view_ref& series_view = series_widget->get_series_view();
    const int32_t series_position = study_view ? view_index(study_view->get_children(), series.get()) : -1;
    const int32_t image_position = series_view ? view_index(series_view->get_image_views(), image.get()) : -1;
    if (series_position < 0 || image_position < 0) {
        norva_log_error() << name << ": the cell's image is not in its views" << norva_log_eol;
        return -1;
    }
    study_view->first_position[screen] = series_position;
    series_view->first_image_position[screen] = image_position;
    return 0;
}

int image_controller_class::zoom_to_auto_format(const char* name, int32_t format, int32_t screen,
                                                const widget_image_ref& cell) {
    if (!screen_in_station(name, screen)) return -1;
    int32_t current = 0;
    if (get_current_screen_format(screen, current) != 0) {
        norva_log_error() << name << ": Unable to get current screen format" << norva_log_eol;
        return -1;
    }
    if (current == format && m_saved_format_state[SAVED_AUTO_FORMAT][screen] == format)
        return restore_auto_change_to_specified_screen_format(screen, 1);
    if (show_cell_first(*this, name, screen, cell) != 0) return -1;
    // From one automatic format to another the first format in force stays.
    if (!is_auto_zoom_format(current) || m_saved_format_state[SAVED_AUTO_FORMAT][screen] == 0) {
        m_saved_format_state[SAVED_FORMAT_BEFORE][screen] = current;
        m_saved_format_state[SAVED_STUDY_CHANGED][screen] = 0;
    }
    m_saved_format_state[SAVED_AUTO_FORMAT][screen] = format;
    if (change_view_format(format, screen, 1, 1) == 0) return 0;
    norva_log_error() << name << ": could not change to screen format " << format << norva_log_eol;
    restore_auto_change_to_specified_screen_format(screen, 0);
    return -1;
}

int image_controller_class::zoom_to_true_size_format(int32_t screen, const widget_image_ref& cell) {
    return zoom_to_auto_format("image_controller_class::zoom_to_true_size_format", FORMAT_TRUE_SIZE, screen,
                               cell);
}

int image_controller_class::zoom_to_full_screen_format(int32_t screen, const widget_image_ref& cell) {
    return zoom_to_auto_format("image_controller_class::zoom_to_full_screen_format", FORMAT_FULL_SCREEN, screen,
                          cell);
}

int image_controller_class::zoom_to_one_to_one_format(int32_t screen, const widget_image_ref& cell) {
    return zoom_to_auto_format("image_controller_class::zoom_to_one_to_one_format", FORMAT_ONE_TO_ONE, screen,
                          cell);
}

int image_controller_class::restore_auto_change_to_specified_screen_format(int32_t screen, int32_t redisplay) {
    static const char name[] = "image_controller_class::restore_auto_change_to_specified_screen_format";
    if (!screen_in_station(name, screen)) return -1;
    if (m_saved_format_state[SAVED_AUTO_FORMAT][screen] == 0) {
        norva_log_error() << name << ": screen " << screen << " is in no automatic format" << norva_log_eol;
        return -1;
    }
    const int32_t before = m_saved_format_state[SAVED_FORMAT_BEFORE][screen];
    const int32_t study_changed = m_saved_format_state[SAVED_STUDY_CHANGED][screen];
    m_saved_format_state[SAVED_AUTO_FORMAT][screen] = 0;
    m_saved_format_state[SAVED_STUDY_CHANGED][screen] = 0;
    // The screen's tree stays the automatic format's: the engine tears down
    // the tree on the screen when it builds the format's again, and the tree
    // before the zoom went when the automatic one was built. Put back, it
    // would leave the one-to-one canvas shown and its cell the one clicks find.
    // A study that changed meanwhile is shown by the patient's whole display.
    const int32_t show_now = redisplay == 1 && study_changed == 0 ? 1 : 0;
    if (change_view_format(before, screen, show_now, 1) != 0) {
        norva_log_error() << name << ": could not restore screen format " << before << norva_log_eol;
        return -1;
    }
    if (redisplay == 1 && study_changed != 0 &&
        setup_and_display_new_patient(m_current_patient_position, nullptr) != 0) {
        norva_log_error() << name << ": could not show the current patient again" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::set_study_changed_while_auto_zoomed(int32_t screen, int32_t value) {
    if (!screen_in_station("image_controller_class::set_study_changed_while_auto_zoomed", screen)) return -1;
    m_saved_format_state[SAVED_STUDY_CHANGED][screen] = value;
    return 0;
}

void image_controller_class::forget_auto_zoom_formats() {
    for (auto& saved : m_saved_format_state)
        for (int32_t& value : saved) value = 0;
    for (auto& saved : m_saved_format_widgets)
        for (widget_base_ref& tree : saved) tree.release();
}
