// The encapsulated-frame objects of recently read images, one per image
// reference, most recently used first, so that what one frame request learns
// of an image's frame starts serves the next. Shared by the reading threads.
#pragma once
#include <cstdint>
#include <list>

#include "base/norva_critical.h"
#include "base/norva_refable.h"
#include "imaging/pixels/encapsulated_frames.h"

class is_encapsulated_frame_cache_class : public norva_trefable_class {
public:
    explicit is_encapsulated_frame_cache_class(uint32_t capacity);
    ~is_encapsulated_frame_cache_class() override;
    is_encapsulated_frame_cache_class(const is_encapsulated_frame_cache_class&) = delete;
    is_encapsulated_frame_cache_class& operator=(const is_encapsulated_frame_cache_class&) = delete;

    // The entry of the image, moved to the front: 0; else out cleared, -1.
    int find(int32_t image_ref, norva_ref_ptr<encapsulated_multiframe_class>& out);
    // Nothing when the image already has an entry; else at the front, the
    // least recently used dropped beyond the capacity.
    void add(encapsulated_multiframe_class* entry);
    // The image's entry, made and added when there is none. Always 0.
    int get(int32_t number_of_frames, int32_t image_ref, const char* transfer_syntax,
            norva_ref_ptr<encapsulated_multiframe_class>& out);
    void clear();

    int32_t count();

private:
    std::list<norva_ref_ptr<encapsulated_multiframe_class>> entries_;
    uint32_t capacity_;
    // Re-entrant: get holds it across find and add.
    norva_critical_section_class lock_;
};
