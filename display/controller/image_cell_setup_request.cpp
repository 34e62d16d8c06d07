/*
 * Collects what one image cell needs for its set-up and turns it into an image-server request. The
 * constructor fills one set of fetch parameters from the controller, the station and the cell's
 * layout, and accepts missing pieces. Building the request comes later: it checks those pieces,
 * lets the cell's display widget work from the stored parameters, and picks the finished request
 * up from the displayable.
 */
#include "display/controller/image_cell_setup_request.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "display/widgets/display_image_widget.h"
#include "shell/seam/display_station.h"
#include "study/image_tree.h"

image_cell_setup_request::image_cell_setup_request(const widget_image_ref& cell, int32_t width, int32_t height,
                                                   const norva_ref_ptr<displayable_image_class>& displayable,
                                                   int32_t kind, int32_t screen_format, int32_t annotation_mode,
                                                   norva_ref_ptr<shown_markup_filter_base_class> markup_filter,
                                                   int32_t cell_mode, int32_t second_settings_word,
                                                   int32_t annotation_flag, int32_t force_single_frame_read)
    : kind_(kind), screen_format_(screen_format) {
    image_controller_class* controller = the_image_controller();
    image_tree_ref image;
    // With no displayable the image reference stays empty; construction still succeeds, and
    // build_image_server_request refuses later.
    if (displayable) get_image_parent(displayable, image);
    // The cell's format decides natural and true size as a redisplay does,
    // so a request made here is the one the cell's later set-up reuses.
    const display_station_class& station = get_display_station();
    const screen_layout_ref layout = cell ? cell->get_screen_layout() : screen_layout_ref();
    const int32_t special = layout ? layout->special_kind : SCREEN_FORMAT_KIND_NORMAL;
    // Only a true-size layout takes the station's pixel sizes. A normal or pixel layout passes 1.0
    // for both, and a cell without a layout counts as normal.
    const bool true_size = special == SCREEN_FORMAT_KIND_TRUE;
    params_.reset(new image_fetch_parameters(
        controller ? &controller->get_image_server() : nullptr, image, width, height, displayable, nullptr,
        annotation_mode, cell_mode,
        norva_ref_ptr<norva_file_opener_class>(get_controller_companions().kavro_client.get()),
        station.config().monitor_type, markup_filter,
        controller ? controller->get_user_id() : norva_string_class(), 0, annotation_flag,
        special == SCREEN_FORMAT_KIND_PIXEL ? 1 : 0, true_size ? 1 : 0,
        true_size ? station.config().screen_pixel_size_x : 1.0f,
        true_size ? station.config().screen_pixel_size_y : 1.0f, 0, second_settings_word, force_single_frame_read, 0));
    // The cell is not among the constructor arguments above, so it is stored separately;
    // build_image_server_request needs it to find the display widget.
    params_->cell = cell;
}

int image_cell_setup_request::build_image_server_request(norva_ref_ptr<ip_image_server_request_class>& out) {
    static const char name[] = "image_cell_setup_request::build_image_server_request";
    // Emptied first, so an early return cannot leave the caller holding a request from before.
    out = norva_ref_ptr<ip_image_server_request_class>();
    image_fetch_parameters& p = *params_;
    norva_ref_ptr<display_image_widget_class> widget;
    // The order matters: the cell is tested before it is asked for its widget, and the widget must
    // be both reported as found and non-empty.
    if (!p.image_server || !p.cell || !p.displayable_image || p.cell->get_display_image_widget(widget) != 0 ||
        !widget) {
        norva_log_error() << name << ": no cell, displayable or image server to build the request for"
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    p.cell->get_image_display_widget(canvas);
    const int rc = widget->setup_image_server_request(p, norva_ref_ptr<base_memory_class>(), canvas.get(), nullptr);
    // The widget's own error code goes back unchanged, so callers should test for non-zero and not
    // just for -1.
    if (rc != 0) return rc;
    // The widget leaves its result on the displayable and does not return it. Success without a
    // request there still counts as failure.
    out = p.displayable_image->request;
    return out ? 0 : -1;
}
