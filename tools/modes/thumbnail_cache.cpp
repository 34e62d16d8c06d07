/*
 * Keeps finished thumbnail bitmaps in one process-wide list, so that a caller can ask for a key
 * and requested size before making a picture. A miss fills nothing: the caller stores what it
 * makes. The handles then belong to the list until clear deletes them, so what lookup hands out
 * must not be used after that.
 */
#include "tools/modes/thumbnail_cache.h"

#include <string>

#include "shell/seam/display_station.h"
#include "study/shared_info.h"

using namespace port::win;

thumbnail_bitmap_cache& the_thumbnail_bitmap_cache() {
    static thumbnail_bitmap_cache cache;
    return cache;
}

thumbnail_hooks& get_thumbnail_hooks() {
    static thumbnail_hooks hooks;
    return hooks;
}

thumbnail_bitmap_cache::~thumbnail_bitmap_cache() = default;

int thumbnail_bitmap_cache::lookup(const char* key, int32_t width, int32_t height, HBITMAP& bitmap,
                                   HPALETTE& palette, int32_t& actual_width, int32_t& actual_height) const {
    const norva_string_class wanted(key ? key : "");
    for (const entry& e : entries_) {
        // Compares requested sizes, not real ones: a picture asked for at 100 x 100 that came out
        // 100 x 60 is found under 100 x 100.
        if (e.width != width || e.height != height || !(e.key == wanted)) continue;
        bitmap = e.bitmap;
        palette = e.palette;
        BITMAP info{};
        // An unreadable bitmap is still a hit, with a real size of 0 x 0.
        if (GetObject(e.bitmap, sizeof(info), &info) == 0) info = BITMAP{};
        actual_width = info.bmWidth;
        actual_height = info.bmHeight;
        return 1;
    }
    return 0;
}

int thumbnail_bitmap_cache::store(const char* key, int32_t width, int32_t height, HBITMAP bitmap, HPALETTE palette) {
    // A second store under one key and size is kept too, but lookup stops at the first.
    entries_.push_back(entry{bitmap, palette, width, height, norva_string_class(key ? key : "")});
    return 0;
}

void thumbnail_bitmap_cache::clear() {
    for (entry& e : entries_) {
        if (e.bitmap) DeleteObject(e.bitmap);
        if (e.palette) DeleteObject(e.palette);
    }
    entries_.clear();
}

norva_string_class thumbnail_key(image_tree_class& image) {
    const char* uid = image.get_image_sop_instance_uid();
    if (uid && *uid) return norva_string_class(uid);
    norva_string_class path;
    if (const norva_ref_ptr<shared_info_class>& shared = image.get_shared_info()) {
        int32_t ae_ref = 0;
        get_display_station().site().get_ae_ref(ae_ref);
        shared->get_header_path(get_display_station().database(), ae_ref, path);
    }
    // Path P and frame 3 give "P3"; no path, frame -1 and object ref 412 give "-1#412".
    std::string key = std::string(path.c_str()) + std::to_string(image.get_frame_number());
    // Without a path, images of one frame number would share a key.
    if (!path.c_str()[0]) key += "#" + std::to_string(image.get_image_object_ref());
    return norva_string_class(key.c_str());
}
