// The seam between the window system and the raster core: the backing
// stores of top-level windows that window DCs draw into, what a
// presentation backend reads of a store, and the region arithmetic the
// window system computes visible and update regions with. A store's pixels
// stay inside port/gdi; elsewhere a store is a pointer these calls take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "port/gdi/gdi.h"
#include "port/gdi/screen.h"

namespace port {
namespace gdi {

struct surface_obj;

// Stores. Each keeps the region drawn since it was last presented (its
// dirty region, store coordinates).

// Where the stores' pixels come from: a display that presents straight
// from a store (from shared memory) sets calls that give zeroed bytes (null
// when they cannot: the heap serves then) and take them back; null calls
// go back to the heap. Stores made before keep the memory they have.
struct surface_memory {
    void* (*allocate)(size_t bytes) = nullptr;
    void (*release)(void* pixels) = nullptr;
};
void surface_memory_set(const surface_memory& memory);

// A store of width x height pixels in the screen's format, zeroed and
// wholly dirty; a store of no pixels when either is zero or less. Null
// (logged) when memory runs out.
std::shared_ptr<surface_obj> surface_make(int32_t width, int32_t height);
// Gives the store a new size, keeping the old pixels at the top-left (what
// is new is zero); all of it becomes dirty. false (logged) when memory runs
// out: the old pixels stay.
bool surface_resize(surface_obj& s, int32_t width, int32_t height);
// The store's size (0 x 0 without pixels).
win::SIZE surface_size(const surface_obj& s);
// Copies the rectangle r of from to (at.x, at.y) of to, cut to both stores
// and to clip (to's coordinates), and marks what it wrote dirty. from and
// to may be one store with overlapping rectangles.
void surface_copy(const surface_obj& from, win::RECT r, surface_obj& to, win::POINT at,
                  const std::vector<win::RECT>& clip);
// Adds a rectangle to the dirty region.
void surface_touch(surface_obj& s, win::RECT r);
// The dirty region, which is left empty.
std::vector<win::RECT> surface_take_dirty(surface_obj& s);

// A store's pixels as a display takes them: rows top first, stride bytes
// apart, in the screen format the store was made in. Valid while the store
// is held and keeps its size.
struct surface_pixels {
    const uint8_t* bits = nullptr;  // null: the store has no pixels
    int64_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int bpp = 32;
    screen_format format = screen_format::bgrx32;
};
surface_pixels surface_view(const surface_obj& s);
// The colours (0x00RRGGBB) of the n pixels of row y from x on, for a
// display that cannot take the store's format as it is; pixels outside the
// store read as 0.
void surface_read_rgb(const surface_obj& s, int32_t x, int32_t y, int32_t n, uint32_t* rgb);

// The same colours read from a view of a store (x to x + n inside the
// view): what a display shows of a store it was handed.
void surface_pixels_read_rgb(const surface_pixels& v, int32_t x, int32_t y, int32_t n, uint32_t* rgb);

// Window DCs. A window DC draws into a store with logical (0, 0) at origin
// in the store, and only inside system_clip (logical coordinates), the
// visible region the window system gave it, whatever clip region is
// selected; without a store (null, or one gone since) it draws nothing.
enum class window_dc_use { get_dc, paint_dc };
// A DC on window (0: the desktop); its handle, or null (logged).
win::HDC window_dc_make(window_dc_use use, uint32_t window, std::vector<win::RECT> system_clip,
                        std::shared_ptr<surface_obj> surface = nullptr, win::POINT origin = {0, 0});
// Removes a DC made by window_dc_make; false (logged, last error 6) when dc
// is no DC of that use on that window.
bool window_dc_free(win::HDC dc, window_dc_use use, uint32_t window);

// Regions as lists of rectangles, combined in the banded form CombineRgn
// keeps: disjoint rectangles in bands, top to bottom, left to right.
// mode is RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY.
std::vector<win::RECT> region_combine(const std::vector<win::RECT>& a, const std::vector<win::RECT>& b, int mode);
// The smallest rectangle holding them all (empty for none).
win::RECT region_box(const std::vector<win::RECT>& rects);
// A region object of the rectangles; null (logged) when the table refuses it.
win::HRGN region_from_rects(const std::vector<win::RECT>& rects);
// The rectangles of a region object; false (logged, last error 6) for a
// handle that is no live region.
bool region_rects(win::HRGN region, std::vector<win::RECT>* out);

}  // namespace gdi
}  // namespace port
