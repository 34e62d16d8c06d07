// Backing stores of top-level windows as the window system and its
// presentation backend see them.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {
namespace {

// Where stores' pixels come from (surface_memory_set).
std::mutex g_memory_lock;
surface_memory g_memory;

// Pixels of the screen's format; null for no size, or (logged) when memory
// runs out.
std::shared_ptr<bitmap_obj> screen_pixels(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    bitmap_obj like;
    screen_bitmap_like(&like);
    surface_memory memory;
    {
        std::lock_guard<std::mutex> hold(g_memory_lock);
        memory = g_memory;
    }
    return bitmap_make(width, height, like, &memory);
}

void whole_dirty(surface_obj& s) {
    s.dirty.clear();
    if (s.bitmap) s.dirty.push_back(RECT{0, 0, s.bitmap->width, s.bitmap->height});
}

// Copies the rectangle r of one bitmap to (x, y) of another of the same
// pixel size, cut to both and to clip (destination coordinates); the
// pieces written are added to written when given.
void copy_pixels(const bitmap_obj& from, RECT r, bitmap_obj& to, LONG x, LONG y, const std::vector<RECT>& clip,
                 std::vector<RECT>* written) {
    if (from.bpp != to.bpp) return;
    int bytes = from.bpp / 8;
    for (const RECT& c : clip) {
        LONG dx0 = std::max<LONG>({x, c.left, 0}), dy0 = std::max<LONG>({y, c.top, 0});
        LONG dx1 = std::min<LONG>({x + (r.right - r.left), c.right, to.width});
        LONG dy1 = std::min<LONG>({y + (r.bottom - r.top), c.bottom, to.height});
        // Where those rows and columns come from, cut to the source.
        LONG sx0 = r.left + (dx0 - x), sy0 = r.top + (dy0 - y);
        if (sx0 < 0) dx0 -= sx0, sx0 = 0;
        if (sy0 < 0) dy0 -= sy0, sy0 = 0;
        dx1 = std::min<LONG>(dx1, dx0 + (from.width - sx0));
        dy1 = std::min<LONG>(dy1, dy0 + (from.height - sy0));
        if (dx0 >= dx1 || dy0 >= dy1) continue;
        size_t n = static_cast<size_t>(dx1 - dx0) * static_cast<size_t>(bytes);
        bool down = &from == &to && sy0 < dy0;
        for (LONG k = 0; k < dy1 - dy0; ++k) {
            LONG row = down ? dy1 - dy0 - 1 - k : k;
            std::memmove(to.row(dy0 + row) + static_cast<size_t>(dx0) * static_cast<size_t>(bytes),
                         from.row(sy0 + row) + static_cast<size_t>(sx0) * static_cast<size_t>(bytes), n);
        }
        if (written) written->push_back(RECT{dx0, dy0, dx1, dy1});
    }
}

}  // namespace

void surface_memory_set(const surface_memory& memory) {
    std::lock_guard<std::mutex> hold(g_memory_lock);
    g_memory = memory;
}

std::shared_ptr<surface_obj> surface_make(int32_t width, int32_t height) {
    auto s = std::make_shared<surface_obj>();
    s->format = screen_current().format;
    s->bitmap = screen_pixels(width, height);
    if (width > 0 && height > 0 && !s->bitmap) return nullptr;
    whole_dirty(*s);
    return s;
}

bool surface_resize(surface_obj& s, int32_t width, int32_t height) {
    std::shared_ptr<bitmap_obj> grown = screen_pixels(width, height);
    if (width > 0 && height > 0 && !grown) return false;
    // The old pixels stay at the top-left; what is new waits for a paint.
    // A store nothing was drawn into yet (a window made shown, then placed)
    // holds zeros, as the new one does.
    if (grown && s.bitmap && s.drawn)
        copy_pixels(*s.bitmap, RECT{0, 0, s.bitmap->width, s.bitmap->height}, *grown, 0, 0,
                    {RECT{0, 0, width, height}}, nullptr);
    s.bitmap = std::move(grown);
    s.format = screen_current().format;
    whole_dirty(s);
    return true;
}

win::SIZE surface_size(const surface_obj& s) {
    if (!s.bitmap) return win::SIZE{0, 0};
    return win::SIZE{s.bitmap->width, s.bitmap->height};
}

void surface_copy(const surface_obj& from, RECT r, surface_obj& to, win::POINT at, const std::vector<RECT>& clip) {
    if (!from.bitmap || !to.bitmap || from.bitmap->bpp != to.bitmap->bpp) return;
    // A window without width or height moved: nothing to copy.
    if (r.right <= r.left || r.bottom <= r.top) return;
    const bitmap_obj* source = from.bitmap.get();
    // Through a copy of the rectangle when both are one store: the places
    // may overlap.
    std::shared_ptr<bitmap_obj> held;
    if (from.bitmap == to.bitmap) {
        LONG width = r.right - r.left, height = r.bottom - r.top;
        held = bitmap_make(width, height, *from.bitmap);
        if (!held) return;
        copy_pixels(*from.bitmap, r, *held, 0, 0, {RECT{0, 0, width, height}}, nullptr);
        source = held.get();
        r = RECT{0, 0, width, height};
    }
    std::vector<RECT> written;
    copy_pixels(*source, r, *to.bitmap, at.x, at.y, clip, &written);
    for (const RECT& w : written) surface_touch(to, w);
}

void surface_touch(surface_obj& s, RECT r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    s.drawn = true;
    s.dirty = region_combine(s.dirty, std::vector<RECT>{r}, win::RGN_OR);
    // Many small pieces cost more to keep than to present whole.
    if (s.dirty.size() > 32) s.dirty = {region_box(s.dirty)};
}

std::vector<RECT> surface_take_dirty(surface_obj& s) {
    std::vector<RECT> out;
    out.swap(s.dirty);
    return out;
}

void surface_pixels_read_rgb(const surface_pixels& v, int32_t x, int32_t y, int32_t n, uint32_t* rgb) {
    if (n <= 0 || !v.bits || y < 0 || y >= v.height || x < 0 || x + n > v.width) return;
    raw_read(v.bits + y * v.stride, v.bpp, x, n, rgb);
    pixel_format f = screen_pixel_format_of(v.format);
    for (int32_t i = 0; i < n; ++i) rgb[i] = f.decode(rgb[i]);
}

surface_pixels surface_view(const surface_obj& s) {
    surface_pixels v;
    v.format = s.format;
    if (!s.bitmap) return v;
    v.bits = s.bitmap->pixels.get();
    v.stride = s.bitmap->stride;
    v.width = s.bitmap->width;
    v.height = s.bitmap->height;
    v.bpp = s.bitmap->bpp;
    return v;
}

void surface_read_rgb(const surface_obj& s, int32_t x, int32_t y, int32_t n, uint32_t* rgb) {
    if (n <= 0) return;
    std::fill(rgb, rgb + n, 0u);
    const bitmap_obj* b = s.bitmap.get();
    if (!b || y < 0 || y >= b->height) return;
    int32_t x0 = std::max(x, 0);
    int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + n, b->width));
    if (x0 >= x1) return;
    uint32_t* out = rgb + (x0 - x);
    row_read(*b, y, x0, x1 - x0, out);
    pixel_format f = b->format();
    for (int32_t i = 0; i < x1 - x0; ++i) out[i] = f.decode(out[i]);
}

}  // namespace gdi
}  // namespace port
