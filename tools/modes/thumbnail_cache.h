// The station-wide cache of raw thumbnails (an image scaled to fit a
// requested size, not framed), keyed by the image's SOP instance UID (else
// its header path and frame number) and the size, so that refilling a tray
// or opening another tray of the same study re-frames cached bitmaps
// instead of fetching pixels. Entries are appended and never aged; the
// screen updater clears the cache after resetting every screen, so it never
// outlives a patient.
//
// The pixel work itself lives above the tools (reports/output); start-up
// installs it through thumbnail_hooks. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/norva_string.h"
#include "port/gdi/gdi.h"
#include "study/series_tree.h"

class caption_class;
class pixel_info_class;

class thumbnail_bitmap_cache {
public:
    thumbnail_bitmap_cache() = default;
    // Entries left at program end are freed without deleting their handles
    // (the window system may be gone by then).
    ~thumbnail_bitmap_cache();
    thumbnail_bitmap_cache(const thumbnail_bitmap_cache&) = delete;
    thumbnail_bitmap_cache& operator=(const thumbnail_bitmap_cache&) = delete;

    // 1 with the first entry of that key (case-blind) and requested size,
    // its handles (still the cache's) and the bitmap's real size; else 0.
    int lookup(const char* key, int32_t width, int32_t height, port::win::HBITMAP& bitmap,
               port::win::HPALETTE& palette, int32_t& actual_width, int32_t& actual_height) const;
    // Takes the handles: 0.
    int store(const char* key, int32_t width, int32_t height, port::win::HBITMAP bitmap, port::win::HPALETTE palette);
    // Deletes every bitmap and palette and forgets the entries.
    void clear();
    int32_t count() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct entry {
        port::win::HBITMAP bitmap;
        port::win::HPALETTE palette;
        int32_t width, height;
        norva_string_class key;
    };
    std::vector<entry> entries_;
};
thumbnail_bitmap_cache& the_thumbnail_bitmap_cache();

// The key of an image: its SOP instance UID, else its header path and its
// frame number in decimal (-1 for a single-frame image).
norva_string_class thumbnail_key(image_tree_class& image);

// What the thumbnails need of the output renderers, installed at start-up.
struct thumbnail_hooks {
    // A new bitmap of the image fitting width x height, with its palette
    // (may be null): 0, or -1.
    std::function<int(const image_tree_ref& image, int32_t width, int32_t height, port::win::HBITMAP& bitmap,
                      port::win::HPALETTE& palette)>
        make;
    // A new width x height bitmap holding source at (x, y): 0 or -1.
    std::function<int(port::win::HBITMAP source, port::win::HBITMAP& out, int32_t x, int32_t y, int32_t width,
                      int32_t height)>
        frame;
    // The captions drawn onto the bitmap, for the image's area (w x h at
    // x, y) in a target of target_w x target_h: 0 or -1.
    std::function<int(const image_tree_ref& image, caption_class* captions, int32_t w, int32_t h, int32_t x,
                      int32_t y, int32_t target_w, int32_t target_h, port::win::HBITMAP bitmap)>
        captions;
};
thumbnail_hooks& get_thumbnail_hooks();
