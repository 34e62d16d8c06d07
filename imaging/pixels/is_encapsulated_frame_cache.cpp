/*
 * Keeps entries in order of use, so what is dropped comes from the back of the list. A lookup
 * moves its hit to the front. get does lookup and insertion under one hold of the lock, so two
 * threads asking for the same image cannot each add an entry.
 */
#include "imaging/pixels/is_encapsulated_frame_cache.h"

is_encapsulated_frame_cache_class::is_encapsulated_frame_cache_class(uint32_t capacity) : capacity_(capacity) {}

is_encapsulated_frame_cache_class::~is_encapsulated_frame_cache_class() { clear(); }

int is_encapsulated_frame_cache_class::find(int32_t image_ref, norva_ref_ptr<encapsulated_multiframe_class>& out) {
    norva_critical_section_guard g(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->image_ref() != image_ref) continue;
        out = *it;
        // Relinks the node without copying the entry or its reference.
        entries_.splice(entries_.begin(), entries_, it);
        return 0;
    }
    out = nullptr;
    return -1;
}

void is_encapsulated_frame_cache_class::add(encapsulated_multiframe_class* entry) {
    norva_critical_section_guard g(lock_);
    if (!entry) return;
    norva_ref_ptr<encapsulated_multiframe_class> known;
    // The lookup also moves a known entry to the front; the one passed in is then not kept.
    if (find(entry->image_ref(), known) == 0) return;
    entries_.emplace_front(entry);
    // An entry still used by a reader lives on until that reader lets go.
    while (entries_.size() > capacity_) entries_.pop_back();
}

int is_encapsulated_frame_cache_class::get(int32_t number_of_frames, int32_t image_ref, const char* transfer_syntax,
                                           norva_ref_ptr<encapsulated_multiframe_class>& out) {
    norva_critical_section_guard g(lock_);
    // Only image_ref is compared; the other two arguments matter just when an entry is made.
    if (find(image_ref, out) == 0) return 0;
    out = new encapsulated_multiframe_class(number_of_frames, image_ref, transfer_syntax);
    add(out.get());
    return 0;
}

void is_encapsulated_frame_cache_class::clear() {
    norva_critical_section_guard g(lock_);
    while (!entries_.empty()) entries_.pop_back();
}

int32_t is_encapsulated_frame_cache_class::count() {
    norva_critical_section_guard g(lock_);
    return static_cast<int32_t>(entries_.size());
}
