// What an image cell is set up from when a tool shows or reads ahead an
// image of its own choosing rather than through a screen's redisplay: the
// fetch parameters of the cell, its displayable and the station's settings,
// and the displayable's image-server request made from them.
#pragma once
#include <cstdint>
#include <memory>

#include "display/widgets/image_fetch_parameters.h"
#include "display/widgets/widget_image.h"
#include "imaging/server/ip_image_server_request.h"
#include "study/displayable_image.h"
#include "study/shown_markup_filter.h"

enum : int32_t {
    IMAGE_CELL_SETUP_SHOW = 16,
    IMAGE_CELL_SETUP_READ_AHEAD = 4,
};

class image_cell_setup_request {
public:
    // kind: IMAGE_CELL_SETUP_SHOW or IMAGE_CELL_SETUP_READ_AHEAD. The image
    // is the displayable's; the server and user are the image controller's.
    image_cell_setup_request(const widget_image_ref& cell, int32_t width, int32_t height,
                             const norva_ref_ptr<displayable_image_class>& displayable, int32_t kind,
                             int32_t screen_format, int32_t annotation_mode,
                             norva_ref_ptr<shown_markup_filter_base_class> markup_filter, int32_t cell_mode,
                             int32_t second_settings_word, int32_t annotation_flag, int32_t force_single_frame_read);
    image_cell_setup_request(const image_cell_setup_request&) = delete;
    image_cell_setup_request& operator=(const image_cell_setup_request&) = delete;

    image_fetch_parameters& params() { return *params_; }
    int32_t get_kind() const { return kind_; }
    int32_t get_screen_format() const { return screen_format_; }

    // The displayable's image-server request, made by the cell's display
    // widget when the displayable has none yet: 0 with a reference in out;
    // -1 (logged) when none could be made or the controller is missing.
    int build_image_server_request(norva_ref_ptr<ip_image_server_request_class>& out);

private:
    std::unique_ptr<image_fetch_parameters> params_;
    int32_t kind_;
    int32_t screen_format_;
};
