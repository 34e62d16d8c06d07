// What the tools and views that open an image cell hand the display widget
// to set up the cell's image-server request and fetch: the server, the
// image, the wanted size, the sizing mode and the station's screen settings.
// Made on the heap by its builder and kept by the builder's own object.
#pragma once
#include <cstdint>

#include "base/norva_file_opener.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/server/ip_image_server.h"
#include "study/displayable_image.h"
#include "study/image_tree.h"
#include "study/shown_markup_filter.h"

class widget_image_class;

class image_fetch_parameters {
public:
    // Takes a reference to each object and keeps the controller word's
    // value (0 without one).
    image_fetch_parameters(ip_image_server_class* image_server, const norva_ref_ptr<image_tree_class>& image,
                           int32_t width, int32_t height,
                           const norva_ref_ptr<displayable_image_class>& displayable_image,
                           const int32_t* controller_word, int32_t annotation_mode, int32_t cell_mode,
                           const norva_ref_ptr<norva_file_opener_class>& kavro_client, int32_t monitor_type,
                           norva_ref_ptr<shown_markup_filter_base_class> markup_filter, norva_string_class user_id,
                           int32_t ortho_overlay, int32_t annotation_flag, int32_t natural_size, int32_t true_size,
                           float pixel_size_x, float pixel_size_y, int32_t read_ecg, int32_t second_settings_word,
                           int32_t single_frame_portions, int32_t natural_size_chosen);
    image_fetch_parameters(const image_fetch_parameters&) = delete;
    image_fetch_parameters& operator=(const image_fetch_parameters&) = delete;
    // The members go in reverse order: cell, user_id, markup_filter,
    // kavro_client, displayable_image, then image are released in that
    // order.
    ~image_fetch_parameters();

    ip_image_server_class* image_server;  // not owned
    norva_ref_ptr<image_tree_class> image;
    // -1 and -1: natural size.
    int32_t width;
    int32_t height;
    norva_ref_ptr<displayable_image_class> displayable_image;
    // The image controller's word for the magnification.
    int32_t controller_word;
    // Read by annotate_single_image.
    int32_t annotation_mode;
    // 0 an ordinary image cell; 1 and 2 leave out some set-up steps.
    int32_t cell_mode;
    norva_ref_ptr<norva_file_opener_class> kavro_client;
    // 1 "portrait_2", 4 "portrait_1", 2 otherwise.
    int32_t monitor_type;
    // The image controller's filter (get_shown_markup_filter).
    norva_ref_ptr<shown_markup_filter_base_class> markup_filter;
    norva_string_class user_id;
    int32_t ortho_overlay;
    int32_t annotation_flag;
    int32_t natural_size;
    int32_t true_size;
    float pixel_size_x;
    float pixel_size_y;
    // Becomes the request's max_zoom.
    int32_t max_zoom;
    int32_t read_ecg;
    int32_t second_settings_word;
    int32_t single_frame_portions;
    // 1: the request's sharpening and size are reset once it exists.
    int32_t reset_request_size;
    // Set by the request set-up when it chose natural size itself.
    int32_t natural_size_chosen;
    // The image cell set up (null for a fetch without a cell); not a
    // constructor value, the builder sets it.
    norva_ref_ptr<widget_image_class> cell;
};
