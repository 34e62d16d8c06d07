/*
 * Fills the record of settings for a cell's fetch from the values its builder passes, and releases
 * the objects it refers to when it is destroyed.
 */
#include "display/widgets/image_fetch_parameters.h"

#include "display/widgets/widget_image.h"

// The controller word is read through its pointer once, so a later change to it does not reach
// this record. max_zoom and reset_request_size have no parameter and start at 32 and 0. The image
// server is held as a bare pointer, so it has to outlive the use of this record.
image_fetch_parameters::image_fetch_parameters(
    ip_image_server_class* image_server_value, const norva_ref_ptr<image_tree_class>& image_value, int32_t width_value,
    int32_t height_value, const norva_ref_ptr<displayable_image_class>& displayable_image_value,
    const int32_t* controller_word_value, int32_t annotation_mode_value, int32_t cell_mode_value,
    const norva_ref_ptr<norva_file_opener_class>& kavro_client_value, int32_t monitor_type_value,
    norva_ref_ptr<shown_markup_filter_base_class> markup_filter_value, norva_string_class user_id_value,
    int32_t ortho_overlay_value, int32_t annotation_flag_value, int32_t natural_size_value, int32_t true_size_value,
    float pixel_size_x_value, float pixel_size_y_value, int32_t read_ecg_value, int32_t second_settings_word_value,
    int32_t single_frame_portions_value, int32_t natural_size_chosen_value)
    : image_server(image_server_value),
      image(image_value),
      width(width_value),
      height(height_value),
      displayable_image(displayable_image_value),
      controller_word(controller_word_value ? *controller_word_value : 0),
      annotation_mode(annotation_mode_value),
      cell_mode(cell_mode_value),
      kavro_client(kavro_client_value),
      monitor_type(monitor_type_value),
      markup_filter(markup_filter_value),
      user_id(user_id_value),
      ortho_overlay(ortho_overlay_value),
      annotation_flag(annotation_flag_value),
      natural_size(natural_size_value),
      true_size(true_size_value),
      pixel_size_x(pixel_size_x_value),
      pixel_size_y(pixel_size_y_value),
      max_zoom(32),
      read_ecg(read_ecg_value),
      second_settings_word(second_settings_word_value),
      single_frame_portions(single_frame_portions_value),
      reset_request_size(0),
      natural_size_chosen(natural_size_chosen_value) {}

// Defaulted here and not in the header, which only forward-declares widget_image_class: releasing
// the cell needs the full type from widget_image.h.
image_fetch_parameters::~image_fetch_parameters() = default;
