// What display code asks of a request after a fetch, beside the server: the
// pixel layout of its returned data, derived requests for the same image
// (its own form at another priority, or the plain grey one whose histogram
// the tools read), and the histogram of one frame or of a box of it. Used on
// the thread that owns the requests; nothing here locks.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/region_rect.h"
#include "imaging/presentation/histogram.h"
#include "imaging/server/ip_image_server_request.h"

// A new layout of the data in out (what out held is released). The
// inconsistencies it finds are logged and passed over; the result is that
// of setting the square-up factors from the data's aspect: 0, or -1 when
// they are not both above 0 (the layout stays in out). -1 without data.
int returned_data_to_pixel_info(const ip_image_server_request_class* request, const ip_returned_data_class* data,
                                norva_ref_ptr<pixel_info_class>& out);

// A new request for the source's image and frame at natural size in out;
// the data and planar types are the source's unless their keep flags are 0.
// The request lists clamp the priority to 0..7 when it is filed. 0, or -1
// without a source.
int is_create_image_request(const ip_image_server_request_class* source, int32_t keep_data_type,
                            int32_t keep_planar_type, norva_ref_ptr<ip_image_server_request_class>& out,
                            int32_t data_type, int32_t planar_type, int32_t priority, int32_t no_scale_ever);

// The source's image and frame, grey, unscaled, unrotated and unsharpened,
// at priority 4: the request whose data is_get_histogram counts. 0 or -1.
int is_get_histogram_image_request(const ip_image_server_request_class* source,
                                   norva_ref_ptr<ip_image_server_request_class>& out);

// The histogram of one frame of single-plane data within box (the part of
// it inside the frame) in out: 0, or -1 (out untouched for several planes,
// an empty histogram otherwise).
int is_get_histogram(const ip_returned_data_class* data, int32_t frame, const region_rect& box,
                     norva_ref_ptr<histogram_class>& out);
