/*
 * Builds a screen widget over an extended layout and fills one study position of it. The first
 * method makes the layout record, then the screen widget, then its tree; the second reads the
 * layout back from that screen and looks up study and series widgets in it, so the tree has to be
 * built first. It ties the study and its series to the widgets and to the patient's views under
 * the same position numbers, and the cells to set up gather in the caller's list.
 */
#include "display/widgets/extended_navigate_tree.h"

#include "base/norva_log.h"

int extended_navigate_tree_construction_class::create_widget_screen(int32_t screen, int32_t extended_format,
                                                                    const screen_layout_ref& template_layout,
                                                                    int32_t left, int32_t top, int32_t width,
                                                                    int32_t height, widget_screen_ref& screen_out,
                                                                    screen_layout_ref& layout_out,
                                                                    port::afx::CWnd* parent) {
    static const char name[] = "extended_navigate_tree_construction_class::create_widget_screen";
    if (!parent) {
        norva_log_error() << name << ": ScreenLayout widget was NULL" << norva_log_eol;
        return -1;
    }
    screen_format_class* table = station_screen_formats();
    screen_layout_ref made;
    if (!table ||
        table->get_extended_screen_format_record(made, extended_format, width, height, template_layout.get()) != 0) {
        norva_log_error() << name << ": could not make the extended layout of format " << extended_format
                          << norva_log_eol;
        return -1;
    }
    // Both outputs are written before the tree is built, so after a failed build they hold the new
    // layout and a screen without a finished tree: go by the return value. The earlier failures
    // leave them untouched.
    layout_out = made;
    // The widget takes the format_index of the record made, not the extended_format asked for.
    screen_out = new widget_screen_class(screen, made->format_index, parent);
    if (screen_out->build_tree_for_format(made, left, top, width, height, parent) != 0) {
        norva_log_error() << name << ": could not build tree for format " << made->format_index << norva_log_eol;
        return -1;
    }
    return 0;
}

int extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
    norva_ref_ptr<patient_view_controller_class>& patient_view, int32_t study_position, int32_t first_series_position,
    study_tree_ref study, series_tree_ref series, int32_t image_position, const widget_screen_ref& screen,
    widget_list& cells) {
    static const char name[] = "extended_navigate_tree_construction_class::create_views_in_study_series_widget_position";
    if (!patient_view) {
        norva_log_error() << name << ": patient view is null" << norva_log_eol;
        return -1;
    }
    screen_layout_ref layout;
    // Both column counts are divisors further down, so a layout with fewer than 1 is refused here.
    if (!screen || screen->get_screen_layout(layout) != 0 || layout->study_columns < 1 ||
        layout->series_columns < 1) {
        norva_log_error() << name << ": could not format object" << norva_log_eol;
        return -1;
    }
    // Positions run row by row: with 3 study columns, position 5 lies in row 1, column 2.
    const int32_t study_row = study_position / layout->study_columns;
    const int32_t study_column = study_position % layout->study_columns;
    if (!study || !series) return 0;

    widget_study_ref study_widget;
    if (screen->get_study_widget_by_val(study_widget, study_position) != 0) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return -1;
    }
    study_widget->set_associated_study(study);
    // Added before the list of children is read, because the study view is then picked from it by
    // the same position. A child of another type or a position outside the list leaves study_view
    // null, and the series below are then shown without views.
    patient_view->add_study_view_at_position(study_position, study);
    study_view_ref study_view;
    view_vector& study_views = patient_view->get_children();
    if (study_position >= 0 && static_cast<size_t>(study_position) < study_views.size()) {
        study_view = dynamic_cast<study_view_controller_class*>(study_views[study_position].get());
        study_widget->set_study_position(study_row, study_column, study_view);
    }

    const int32_t screen_index = screen->get_screen_number();
    series_tree_ref current = series;
    for (int32_t k = 0; k < layout->series_slots; ++k) {
        // Numbers the series across the whole study: first position 4 and k = 1 give 5, which with
        // 2 series columns is row 2, column 1.
        const int32_t value = first_series_position + k;
        widget_series_ref series_widget;
        if (study_widget->get_series_widget_by_val(series_widget, value) != 0) {
            norva_log_error() << name << ": could not get widget series" << norva_log_eol;
            // The series does not move on here, so the next slot takes the same one.
            continue;
        }
        series_view_ref series_view;
        if (current) {
            if (study_view) {
                study_view->add_series_view_at_position(value, current);
                view_vector& series_views = study_view->get_children();
                if (value >= 0 && static_cast<size_t>(value) < series_views.size())
                    series_view = dynamic_cast<series_view_controller_class*>(series_views[value].get());
            }
            if (series_view) {
                // Rebuilt ahead of the size test, so the image position is checked against the
                // list the rebuild leaves.
                series_view->force_rebuild();
                if (image_position >= 0 &&
                    static_cast<size_t>(image_position) < series_view->get_image_views().size()) {
                    // The first image is kept per screen, so the screen number is checked as an
                    // index; the current image is set whatever the screen.
                    if (screen_index >= 0 && screen_index < VIEW_SCREENS)
                        series_view->first_image_position[screen_index] = image_position;
                    series_view->current_image_position = image_position;
                }
            }
            series_widget->set_associated_series(current);
        }
        // Also called once the series have run out, then with a null view.
        if (series_widget->display_series(study_row, study_column, value / layout->series_columns,
                                          value % layout->series_columns, series_view, 0, 0, cells) != 0) {
            norva_log_error() << name << ": could not display series" << norva_log_eol;
            return -1;
        }
        if (current) {
            series_tree_ref next;
            // A failed lookup ends the run: next is cleared, so the remaining slots get no series.
            if (study->get_next_series(current, next) != 0) next.release();
            current = next;
        }
    }
    return 0;
}
