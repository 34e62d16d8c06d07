// The originals the server has read, unconverted, most recently used first:
// what a request is made from by conversion instead of reading the file
// again. Freed least recently used first when the originals budget is full.
// Used on the server's own thread only.
#pragma once
#include <cstdint>

#include "base/is_memory_buffer.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/ip_image_server_request.h"

class is_originals_list_class : public norva_refable_class {
public:
    explicit is_originals_list_class(is_memory_count_class* memory_count);
    ~is_originals_list_class();
    is_originals_list_class(const is_originals_list_class&) = delete;
    is_originals_list_class& operator=(const is_originals_list_class&) = delete;

    // At the head, without a check for duplicates or memory. 0 or -1.
    int add_to_list(ip_returned_data_class* data);
    // 1 when the originals budget has room for extra bytes, at once or after
    // freeing (only with may_free); 0 otherwise.
    int memory_successfully_freed(int32_t extra, int32_t may_free);
    // 1 with the best usable original of the request's image in *out.
    int request_fullfilled_from_originals(ip_image_server_request_class* request,
                                          norva_ref_ptr<ip_returned_data_class>* out, int32_t* needs_rotation,
                                          int32_t* needs_scaling, int32_t* needs_sharpening,
                                          int32_t* needs_colour_change);
    void charge_all_to_originals();
    // Lets go of the multi-frame originals of the image but its keep most
    // recently used ones.
    void keep_newest_portions(int32_t image_ref, int32_t keep);
    // Whether a multi-frame original of the image is held.
    bool holds_portion_of(int32_t image_ref) const;
    void clear();

    int32_t count() const { return originals_.count(); }
    // The original at a position from the head, or null.
    ip_returned_data_class* get(int32_t index) const;

private:
    norva_ref_ptr<is_memory_count_class> memory_count_;
    norva_list_class originals_;
};
