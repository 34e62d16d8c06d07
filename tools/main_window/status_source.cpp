// The status bar's reads of the image controller.
#include "tools/main_window/status_bar.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"

namespace {

class controller_source : public status_bar_source {
public:
    int read_image(int32_t canvas, status_image_info& out) override {
        static const char name[] = "CDlgStatusBar::show_image_and_page_number";
        image_controller_class* controller = the_image_controller();
        widget_image_ref cell;
        int32_t screen = -1, position = -1;
        if (!controller || controller->get_widget_image_for_canvas(canvas, &screen, &position, cell) != 0 || !cell)
            return -1;
        out.screen = screen;
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) return 0;
        out.has_image = true;
        widget_series_ref series_widget;
        widget_study_ref study_widget;
        series_tree_ref series;
        study_tree_ref study;
        if (controller->gather_ancestors(cell, series_widget, study_widget, image, series, study) != 0) {
            norva_log_debug() << name << ": could not get associated series" << norva_log_eol;
            return -1;
        }
        const char* photometric = image->get_image_photometric_interpretation();
        out.photometric = photometric ? photometric : "";
        out.series_description = image->get_series_description();
        if (series_widget) {
            widget_list cells;
            series_widget->gather_widget_images(cells, 1);
            out.cells_per_page = static_cast<int32_t>(cells.size());
        }
        return 0;
    }
    int true_pixel_value(int32_t, int32_t, int32_t, int32_t&, norva_string_class&) override { return -1; }
    int32_t pixel_overlay_state() override {
        image_controller_class* controller = the_image_controller();
        int32_t value = 0;
        if (controller) controller->get_state(STATUS_PIXEL_OVERLAY_STATE, &value);
        return value;
    }
    void clear_pixel_overlay_state() override {
        if (image_controller_class* controller = the_image_controller())
            controller->set_state(STATUS_PIXEL_OVERLAY_STATE, 0);
    }
    bool current_snapshot(norva_string_class&) override { return false; }
};

}  // namespace

status_bar_source& controller_status_source() {
    static controller_source source;
    return source;
}
