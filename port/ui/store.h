// Backing stores: each top-level window keeps its whole window's pixels,
// frame included, in the screen's format; child windows draw into their
// top-level window's store. The backend is told as the windows change and
// is given what was drawn (the dirty region) to present.
#pragma once
#include <memory>
#include <vector>

#include "port/gdi/surface.h"
#include "port/ui/backend.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

// A top-level window's store as others read it (the test kit's grabs).
struct store_view {
    uint32_t window = 0;
    win::RECT screen{};  // the whole window on the screen
    bool shown = false;
    surface_id surface = 0;
    std::shared_ptr<gdi::surface_obj> pixels;
};

// The stores of the top-level windows, topmost first.
std::vector<store_view> store_views();
// The store holding a window's pixels and where the window's whole
// rectangle starts in it; false when the window has none (yet).
bool store_of(uint32_t window, store_view* out, win::POINT* window_at);

// Brings the window's store (if it is top-level) and the backend's surface
// up to the window's state: made on first show, resized keeping the old
// pixels top-left, shown or hidden, moved; dropped when the window became
// a child. Called after each change of place, size, visibility or parent.
void store_sync(thread_state& t, window_rec* w);
// The window is going away: its store and surface go with it.
void store_forget(thread_state& t, uint32_t window);
// The window's title changed.
void store_title(thread_state& t, window_rec* w);
// Hands the stores of the calling thread's windows with something drawn to
// the backend (once per loop turn; at once for UpdateWindow and
// RDW_UPDATENOW).
void store_present(thread_state& t);

// The surface a DC on w draws into (made if missing) and the offset of the
// window's top-left corner in it; null when w has no top-level store.
std::shared_ptr<gdi::surface_obj> store_for_dc(thread_state& t, window_rec* w, win::POINT* window_at);

// What each shown window that a change of place, size, visibility or
// z-order may uncover showed of itself before the change (the top-level
// windows of the thread for a top-level window; the parent and the siblings
// for a child), its children with it but for the parent's; after the
// change, what became uncovered is invalidated, children and all, as each
// store keeps only what showed. A moved child's pixels move with it.
struct exposure {
    std::vector<std::pair<uint32_t, std::vector<win::RECT>>> before;
    uint32_t parent = 0;  // the moved child's parent, whose children are its own entries
    uint32_t child = 0;  // the child that may move, with its place before
    uint32_t top = 0;
    win::RECT screen{};
};
exposure store_exposure_begin(thread_state& t, window_rec* w);
// A child that moved takes its pixels to its new place, unless no_copy
// (SWP_NOCOPYBITS): then they are left for a paint.
void store_exposure_copy(thread_state& t, const exposure& e, bool no_copy);
// Invalidates what became uncovered; the frame of framed (0: none) was
// drawn already and is not asked for again.
void store_exposure_end(thread_state& t, const exposure& e, uint32_t framed);

// The id of the window's top-level window (0: none on this thread).
uint32_t store_top_id(thread_state& t, window_rec* w);
// The frame's widths are not all zero.
inline bool has_frame(const window_rec* w) { return w->nc.left || w->nc.top || w->nc.right || w->nc.bottom; }

// The z-order or the owners of top-level windows changed: the backend
// hears where each shown surface now stands.
void store_restack();

// The display's events, on the thread of the surface's window.
// The top-level window of a surface (0: none) and its thread.
uint32_t store_window_of_surface(surface_id surface, int* tid);
// Presents again from the store what the display lost of the surface
// (rect, store coordinates), at once.
void store_expose(thread_state& t, surface_id surface, win::RECT rect);
// The display has put the surface at rect (screen): the backend is not
// told of it again. The surface's window (0: none).
uint32_t store_display_placed(surface_id surface, win::RECT rect);
// The stores' surfaces move from one backend to another: made again on to,
// placed, shown and wholly dirty.
void store_move_backend(backend& from, backend& to);

// The part of the whole window (window coordinates) not covered: cut to the
// ancestors' clients, minus the visible siblings above it and the children
// of its client area (kept when with_children); empty for a hidden window.
std::vector<win::RECT> window_visible_region(thread_state& t, const window_rec* w, bool with_children = false);

}  // namespace ui
}  // namespace port
