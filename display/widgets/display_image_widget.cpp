/*
 * Measures again the shown captions that wait for pixel values, and builds the pixel source they
 * read. The recalculation asks the filter for the shown captions; at the first one that needs it,
 * a full-size frame is fetched, its layout read, and both wrapped with the presentation record in
 * one source object. That source then serves the later captions of the same call, so a call
 * fetches at most one frame.
 */
#include "display/widgets/display_image_widget.h"

#include <strings.h>

#include "base/norva_log.h"
#include "display/widgets/widget_image.h"
#include "imaging/server/returned_pixel_helpers.h"

namespace {

// The DICOM SOP class UID of CT Image Storage.
const char k_ct_image_storage[] = "1.2.840.10008.5.1.4.1.1.2";

}  // namespace

// The whole UID has to match, so a longer one that merely begins with these digits gives 0.
int32_t image_ct_flag(image_tree_class& image) {
    return strcasecmp(image.get_image_sop_class_uid(), k_ct_image_storage) == 0 ? 1 : 0;
}

// Takes counted references, so the layout and frame buffer stay alive after the request they were
// fetched with is gone.
image_caption_pixel_source_class::image_caption_pixel_source_class(
    int32_t ct_flag, const norva_ref_ptr<presentation_lut_class>& presentation,
    const norva_ref_ptr<pixel_info_class>& pixel_info, const norva_ref_ptr<base_memory_class>& frame_buffer,
    int32_t image_number)
    : ct_flag_(ct_flag),
      presentation_(presentation),
      pixel_info_(pixel_info),
      frame_buffer_(frame_buffer),
      image_number_(image_number) {}

image_caption_pixel_source_class::~image_caption_pixel_source_class() = default;

int display_image_widget_class::recalculate_markup_caption_list(const image_tree_ref& image,
                                                                const ip_image_server_request_class* request,
                                                                ip_image_server_class* server,
                                                                shown_markup_filter_base_class* filter) {
    static const char name[] = "display_image_widget_class::recalculate_markup_caption_list";
    if (!image || !filter) return 0;
    norva_ref_ptr<caption_class> shown;
    // No list to show counts as success, and is settled before anything is fetched.
    if (filter->filter(image.get(), shown) != 1 || !shown) return 0;
    const int32_t ct_flag = image_ct_flag(*image);
    caption_pixel_source source;
    for (int32_t i = 0; i < shown->get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (shown->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": could not get desired caption" << norva_log_eol;
            continue;
        }
        // Tested ahead of the fetch: of three captions where only the last two need calculation,
        // the second fetches the frame and the third reuses it.
        if (item->get_needs_calculation() != 1) continue;
        if (!source) {
            series_tree_ref series;
            if (get_series_parent(image, series) != 0) {
                norva_log_error() << name << ": could not get series parent" << norva_log_eol;
                return -1;
            }
            norva_ref_ptr<ip_image_server_request_class> full;
            if (!server || request_image_frame_clamped(request, 7, full) != 0) {
                norva_log_error() << name << ": couldn't generate request for full size image" << norva_log_eol;
                return -1;
            }
            server->fetch_now(full.get());
            // The frame of the full-size data itself: a multi-frame buffer
            // holds it at its own place, not where the cell's frame lies.
            norva_ref_ptr<ip_returned_data_class> data;
            norva_ref_ptr<base_memory_class> buffer;
            // error starts at 1, so a call that leaves it untouched counts as a failure.
            int32_t index = 0, error = 1;
            full->get_returned_buffer_frame(&data, &buffer, &index, &error);
            if (!data || error) {
                norva_log_error() << name << ": no returned data class from fetch request" << norva_log_eol;
                return -1;
            }
            norva_ref_ptr<pixel_info_class> layout;
            returned_data_to_pixel_info(full.get(), data.get(), layout);
            // The source takes the presentation pointer when it is built, so the record has to be
            // set up first.
            if (!image->get_presentation_lut()) image->setup_presentation();
            source =
                new image_caption_pixel_source_class(ct_flag, image->get_presentation_lut(), layout, buffer, index);
        }
        item->calculate_caption(source);
    }
    return 0;
}
