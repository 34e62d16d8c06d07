// The set-up of one image cell's picture: what the cell reads of its
// image's header, the frame it asks the image server for and what it hands
// its canvas. Each cell holds one in a counted slot; the showing of a study
// fills the rest of this class in, until then the slots stay empty.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/server/ip_image_server.h"
#include "markup/captions/caption_item.h"
#include "study/series_tree.h"
#include "study/shown_markup_filter.h"

// The pixels the captions of one image measure: a full-size frame of the
// image fetched for them, its layout, and the image's presentation record.
class image_caption_pixel_source_class : public caption_pixel_source_class {
public:
    image_caption_pixel_source_class(int32_t ct_flag, const norva_ref_ptr<presentation_lut_class>& presentation,
                                     const norva_ref_ptr<pixel_info_class>& pixel_info,
                                     const norva_ref_ptr<base_memory_class>& frame_buffer, int32_t image_number);
    ~image_caption_pixel_source_class() override;

    norva_ref_ptr<presentation_lut_class> get_presentation() const override { return presentation_; }
    norva_ref_ptr<pixel_info_class> get_pixel_info() const override { return pixel_info_; }
    norva_ref_ptr<base_memory_class> get_frame_buffer() const override { return frame_buffer_; }
    int32_t get_ct_flag() const override { return ct_flag_; }
    int32_t get_image_number() const override { return image_number_; }

private:
    int32_t ct_flag_;
    norva_ref_ptr<presentation_lut_class> presentation_;
    norva_ref_ptr<pixel_info_class> pixel_info_;
    norva_ref_ptr<base_memory_class> frame_buffer_;
    int32_t image_number_;
};

class display_image_widget_class : public norva_refable_class {
public:
    virtual ~display_image_widget_class() = default;

    // Lets each shown caption of the image that waits for its pixels
    // measure them again, on a full-size frame fetched once (at the highest
    // priority) from the cell's request, and only when such a caption is
    // shown. 0, also when the filter shows nothing; -1 when the frame cannot
    // be had (the captions before it are done).
    int recalculate_markup_caption_list(const image_tree_ref& image, const ip_image_server_request_class* request,
                                        ip_image_server_class* server, shown_markup_filter_base_class* filter);
};
