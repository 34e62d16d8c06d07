// Backing stores of top-level windows.
#include "port/ui/store.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "port/core/port_log.h"
#include "port/gdi/icon.h"
#include "port/ui/screen_under.h"

namespace port {
namespace ui {

using namespace win;

namespace {

// Where a top-level window lies and whether it shows.
struct shape {
    // The thread that owns the window; store_present() sends a store's pixels only for this
    // thread.
    int tid = 0;
    RECT screen{};
    bool shown = false;
};

// One record per top-level window: the pixels that it and its children draw into, the backend
// surface that displays them, and what was last sent. Records are keyed by window id and guarded
// by g_lock. A hidden window can have one too, since asking for a DC makes it.
struct store_rec {
    std::shared_ptr<gdi::surface_obj> pixels;
    surface_id surface = 0;
    shape where;
    toplevel_desc desc;  // as the surface was made, with the title kept up
    // What the backend was last told by configure().
    bool configured = false;
    // Meaningful only while configured is true; restack_locked() compares with these two so that
    // an unchanged placement is not sent again.
    RECT sent_rect{};
    z_hint sent_z;
};

// Guards stores(). Where both locks are needed this one is taken first and g_shape_lock inside it,
// as in drop(); the reverse order could deadlock. It is not recursive, so a function that takes it
// must not be called with it held.
std::mutex g_lock;
std::unordered_map<uint32_t, store_rec>& stores() {
    static auto* s = new std::unordered_map<uint32_t, store_rec>;
    return *s;
}

// A copy of each store's shape, for the visible regions other threads
// compute (their records are not read across threads). Its own lock:
// visible regions are also computed under the store lock.
std::mutex g_shape_lock;
std::unordered_map<uint32_t, shape>& shapes() {
    static auto* s = new std::unordered_map<uint32_t, shape>;
    return *s;
}

// Has to follow a change of r.where, or other threads go on computing visible regions from the old
// shape.
void publish(uint32_t id, const store_rec& r) {
    std::lock_guard<std::mutex> hold(g_shape_lock);
    shapes()[id] = r.where;
}

// Tells the backend where each shown surface stands that moved or changed
// its place in the stacking; the lock is held.
void restack_locked(backend& b) {
    auto& all = stores();
    // The walk goes down from the top, and above carries the last shown surface. With A, B and C
    // from the top and B hidden, A is placed below 0 and C below A.
    surface_id above = 0;
    for (uint32_t id : top_level_order()) {
        auto it = all.find(id);
        if (it == all.end() || !it->second.where.shown) continue;
        store_rec& r = it->second;
        z_hint z;
        z.below = above;
        uint32_t owner = 0;
        top_level_rank(id, &owner, &z.topmost);
        auto o = owner ? all.find(owner) : all.end();
        if (o != all.end()) z.owner = o->second.surface;
        // A changed neighbour alone is enough to send again, so hiding one window also updates the
        // one beneath it.
        if (!r.configured || z != r.sent_z || !EqualRect(&r.sent_rect, &r.where.screen)) {
            r.configured = true;
            r.sent_z = z;
            r.sent_rect = r.where.screen;
            b.configure(r.surface, r.where.screen, z);
        }
        above = r.surface;
    }
}

// Shows or hides the store's surface, placed first; the lock is held.
void set_shown(uint32_t id, store_rec& r, bool shown) {
    // A window that is already shown may still have moved or changed its rank, so the stacking is
    // checked; a hidden one needs nothing.
    if (r.where.shown == shown) {
        if (shown) restack_locked(current_backend());
        return;
    }
    // Set before the restack, which skips stores not marked shown. A surface is thus placed before
    // it appears; on hiding it disappears first, and then the surface beneath is linked to the one
    // above.
    r.where.shown = shown;
    publish(id, r);
    if (shown) restack_locked(current_backend());
    current_backend().show(r.surface, shown);
    if (!shown) restack_locked(current_backend());
}

// The record of a surface; the lock is held.
std::pair<const uint32_t, store_rec>* find_surface(surface_id surface) {
    if (!surface) return nullptr;
    for (auto& entry : stores())
        if (entry.second.surface == surface) return &entry;
    return nullptr;
}

// The view shares the pixels instead of copying them, so they stay alive even when the record is
// dropped.
store_view view_of(uint32_t id, const store_rec& r) {
    return store_view{id, r.where.screen, r.where.shown, r.surface, r.pixels};
}

// Makes or updates the record of a top-level window; the lock is held.
store_rec* ensure(thread_state& t, window_rec* w, bool make) {
    // Reads the window's rectangle each time, so this call is also how a move or a new size
    // reaches the store. Gives null when there is no record and make is false, or when the pixels
    // cannot be made. A new record starts hidden, and set_shown() has to show it.
    static const char name[] = "port::ui::store_ensure";
    auto& all = stores();
    auto it = all.find(w->id);
    RECT screen = window_screen_rect(w);
    LONG width = screen.right - screen.left, height = screen.bottom - screen.top;
    if (it == all.end()) {
        if (!make) return nullptr;
        store_rec r;
        r.pixels = gdi::surface_make(width, height);
        if (!r.pixels) {
            log_line(log_level::error, name, "no store of %ld x %ld for %s", static_cast<long>(width),
                     static_cast<long>(height), describe_window(w->id).c_str());
            return nullptr;
        }
        toplevel_desc d;
        d.rect = screen;
        d.kind = (w->style & WS_POPUP) && !(w->style & WS_CAPTION) && !(w->ex_style & WS_EX_APPWINDOW)
                     ? toplevel_desc::popup
                     : toplevel_desc::managed;
        d.title = w->text;
        d.topmost = (w->ex_style & WS_EX_TOPMOST) != 0;
        if (w->owner) {
            // An owner without a store leaves d.owner unset for now; restack_locked() looks the
            // owner up again and sends it with the stacking.
            auto o = all.find(w->owner);
            if (o != all.end()) d.owner = o->second.surface;
        }
        r.surface = current_backend().create_toplevel(d);
        r.desc = d;
        r.where.tid = t.tid;
        r.where.screen = screen;
        // r is moved from here, so the work goes on with the record in the map, whose address
        // stays valid when other records are added.
        it = all.emplace(w->id, std::move(r)).first;
        publish(w->id, it->second);
        return &it->second;
    }
    store_rec& r = it->second;
    SIZE had = gdi::surface_size(*r.pixels);
    // Negative extents count as 0, so an inverted rectangle over an empty surface is not taken for
    // a resize on every call.
    const bool resized = had.cx != std::max<LONG>(width, 0) || had.cy != std::max<LONG>(height, 0);
    if (!EqualRect(&r.where.screen, &screen)) {
        // The backend hears of a move with the stacking, when shown; of a
        // new size at once, before the pixels it may keep are freed.
        r.where.screen = screen;
        publish(w->id, r);
        if (resized && r.where.shown) restack_locked(current_backend());
    }
    // The old pixels stay at the top-left; what is new waits for a paint.
    if (resized && !gdi::surface_resize(*r.pixels, width, height))
        log_line(log_level::error, name, "no store of %ld x %ld for %s", static_cast<long>(width),
                 static_cast<long>(height), describe_window(w->id).c_str());
    return &r;
}

// The lock is held. Without a record nothing happens, so callers need not check. The restack comes
// after the erase, as it would otherwise still name the destroyed surface.
void drop(uint32_t id) {
    auto& all = stores();
    auto it = all.find(id);
    if (it == all.end()) return;
    current_backend().destroy(it->second.surface);
    {
        std::lock_guard<std::mutex> hold(g_shape_lock);
        shapes().erase(id);
    }
    // DCs still open on the window hold the surface weakly: they now draw nothing.
    all.erase(it);
    restack_locked(current_backend());
}

}  // namespace

// Top first. The order is taken before the lock, so a window may lose its store in between; it is
// then skipped like one that never had a store.
std::vector<store_view> store_views() {
    std::vector<uint32_t> order = top_level_order();
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<store_view> out;
    for (uint32_t id : order) {
        auto it = stores().find(id);
        if (it == stores().end()) continue;
        out.push_back(view_of(id, it->second));
    }
    return out;
}

// Gives the store that holds the window's pixels and the window's offset in it: a child at screen
// 130,250 in a top-level window at 100,200 gives 30,50. On false neither result is written.
bool store_of(uint32_t window, store_view* out, POINT* window_at) {
    thread_state& t = current();
    window_rec* w = own_window(t, window);
    window_rec* top = w ? window_top_level(t, w) : nullptr;
    if (!top) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = stores().find(top->id);
    if (it == stores().end()) return false;
    *out = view_of(top->id, it->second);
    RECT ws = window_screen_rect(w), ts = window_screen_rect(top);
    *window_at = POINT{ws.left - ts.left, ws.top - ts.top};
    return true;
}

void store_sync(thread_state& t, window_rec* w) {
    std::lock_guard<std::mutex> hold(g_lock);
    // A child draws into its top-level window's store, so one left from when it was top-level
    // itself is dropped.
    if (is_child(w)) {
        drop(w->id);
        return;
    }
    bool shown = (w->style & WS_VISIBLE) != 0;
    // Visibility decides whether a missing store is made: a hidden window gets none here, but an
    // existing one is still brought up to date and hidden.
    if (store_rec* r = ensure(t, w, shown)) set_shown(w->id, *r, shown);
}

void store_forget(thread_state&, uint32_t window) {
    std::lock_guard<std::mutex> hold(g_lock);
    drop(window);
}

void store_title(thread_state&, window_rec* w) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = stores().find(w->id);
    if (it == stores().end()) return;
    // Kept in desc as well, because store_move_backend() makes the new surface from it.
    it->second.desc.title = w->text;
    current_backend().set_title(it->second.surface, w->text);
}

void store_present(thread_state& t) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& entry : stores()) {
        store_rec& r = entry.second;
        if (r.where.tid != t.tid || !r.where.shown) continue;
        gdi::surface_pixels pixels = gdi::surface_view(*r.pixels);
        // Tested before the dirty list is taken, so a surface without bits keeps its list for a
        // later call.
        if (!pixels.bits) continue;
        std::vector<RECT> dirty = gdi::surface_take_dirty(*r.pixels);
        if (!dirty.empty()) current_backend().present(r.surface, pixels, dirty);
    }
}

std::shared_ptr<gdi::surface_obj> store_for_dc(thread_state& t, window_rec* w, POINT* window_at) {
    window_rec* top = window_top_level(t, w);
    if (!top) return nullptr;
    std::lock_guard<std::mutex> hold(g_lock);
    // Makes the store for a hidden window too, so that a DC has pixels to draw into before the
    // window shows.
    store_rec* r = ensure(t, top, true);
    if (!r) return nullptr;
    RECT ws = window_screen_rect(w), ts = window_screen_rect(top);
    *window_at = POINT{ws.left - ts.left, ws.top - ts.top};
    return r->pixels;
}

// Carries a window's pixels along after it moved within its parent or got another one. old_top and
// old_screen say where it lay, its present rectangle where it goes; the two places may be in one
// store or in two.
void store_relink(thread_state& t, window_rec* w, uint32_t old_top, RECT old_screen) {
    window_rec* top = window_top_level(t, w);
    std::lock_guard<std::mutex> hold(g_lock);
    std::shared_ptr<gdi::surface_obj> from;
    RECT from_screen{};
    auto it = stores().find(old_top);
    if (it != stores().end()) {
        from = it->second.pixels;
        from_screen = it->second.where.screen;
    }
    store_rec* r = top ? ensure(t, top, true) : nullptr;
    if (from && r) {
        RECT ws = window_screen_rect(w), ts = window_screen_rect(top);
        // Source in the old store's coordinates: an old left of 130 in a store at 100 gives 30.
        RECT src{old_screen.left - from_screen.left, old_screen.top - from_screen.top, 0, 0};
        src.right = src.left + (old_screen.right - old_screen.left);
        src.bottom = src.top + (old_screen.bottom - old_screen.top);
        LONG x = ws.left - ts.left, y = ws.top - ts.top;
        // Only where the window shows in its new place: what lies above it
        // there keeps its pixels.
        std::vector<RECT> clip = window_visible_region(t, w, true);
        for (RECT& c : clip) OffsetRect(&c, x, y);
        // Same store and same offset means the pixels already lie where they belong.
        bool same_place = from == r->pixels && src.left == x && src.top == y;
        if (!same_place) gdi::surface_copy(*from, src, *r->pixels, POINT{x, y}, clip);
    }
    // Only now, after the copy, may a window that became a child lose its own store. r is its new
    // top-level window's record and is not affected.
    if (is_child(w)) drop(w->id);
    if (r && top == w) set_shown(w->id, *r, (w->style & WS_VISIBLE) != 0);
}

// First of three steps around a change: this records what the affected windows show,
// store_exposure_copy() then moves a child's pixels, and store_exposure_end() repaints what was
// gained. A top-level change affects the top-level windows, a child's change its siblings, its
// parent and itself. If the parent is not found the record stays empty and the later steps do
// nothing.
exposure store_exposure_begin(thread_state& t, window_rec* w) {
    exposure e;
    std::vector<uint32_t> ids;
    if (!is_child(w)) {
        ids = top_level_order();
    } else if (window_rec* p = own_window(t, w->parent)) {
        ids = p->children;
        // The parent is measured without its children, since they have entries of their own here.
        ids.push_back(p->id);
        e.parent = p->id;
        e.child = w->id;
        e.top = store_top_id(t, w);
        e.screen = window_screen_rect(w);
    }
    // A child's change uncovers its siblings and its parent only where it
    // lay before, so those it never overlapped cannot gain anything; the
    // child itself may gain wherever it goes.
    auto may_gain = [&](const window_rec* x) {
        if (!e.child || x->id == e.child) return true;
        const RECT o = window_screen_rect(x);
        RECT common{};
        return IntersectRect(&common, &o, &e.screen) != 0;
    };
    for (uint32_t id : ids) {
        window_rec* x = own_window(t, id);
        if (x && window_shown(t, x) && may_gain(x))
            e.before.emplace_back(id, window_visible_region(t, x, id != e.parent));
    }
    return e;
}

void store_exposure_copy(thread_state& t, const exposure& e, bool no_copy) {
    // e.child is 0 for a top-level change: those pixels move with their whole store and need no
    // copy.
    window_rec* w = e.child ? own_window(t, e.child) : nullptr;
    if (!w || no_copy) return;
    RECT now = window_screen_rect(w);
    // With the top-left corner unmoved, as in a resize to the right, the kept pixels are already
    // in place.
    if (now.left != e.screen.left || now.top != e.screen.top) store_relink(t, w, e.top, e.screen);
}

void store_exposure_end(thread_state& t, const exposure& e, uint32_t framed) {
    for (const auto& entry : e.before) {
        // Found again by id, since the change may have destroyed or hidden the window meanwhile.
        window_rec* x = own_window(t, entry.first);
        if (!x || !window_shown(t, x)) continue;
        // Both regions are relative to the window's corner, so a move alone gains nothing. Growing
        // from 100 to 150 wide gains the strip from 100 to 150, which with a left frame of 4 is 96
        // to 146 in client coordinates.
        std::vector<RECT> gained =
            gdi::region_combine(window_visible_region(t, x, x->id != e.parent), entry.second, RGN_DIFF);
        if (gained.empty()) continue;
        // Window coordinates to client coordinates.
        for (RECT& r : gained) OffsetRect(&r, -x->nc.left, -x->nc.top);
        HRGN region = gdi::region_from_rects(gained);
        if (!region) continue;
        UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN;
        if (x->id != framed) flags |= RDW_FRAME;
        RedrawWindow(HWND(x->id), nullptr, region, flags);
        // RedrawWindow() does not take over the region, so it is freed here.
        DeleteObject(region);
    }
}

uint32_t store_top_id(thread_state& t, window_rec* w) {
    window_rec* top = window_top_level(t, w);
    return top ? top->id : 0;
}

// Takes only the shape lock, so it can be called while the store lock is held. The thread's own
// windows give false as well.
bool other_thread_top_shown(int tid, uint32_t window, RECT* screen) {
    std::lock_guard<std::mutex> hold(g_shape_lock);
    auto it = shapes().find(window);
    if (it == shapes().end() || it->second.tid == tid || !it->second.shown) return false;
    *screen = it->second.screen;
    return true;
}

void store_restack() {
    std::lock_guard<std::mutex> hold(g_lock);
    restack_locked(current_backend());
}

uint32_t store_window_of_surface(surface_id surface, int* tid) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto* entry = find_surface(surface);
    if (!entry) return 0;
    if (tid) *tid = entry->second.where.tid;
    return entry->first;
}

void store_expose(thread_state& t, surface_id surface, RECT rect) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto* entry = find_surface(surface);
        // A surface of another thread is left alone, since store_present() below would not send
        // it.
        if (!entry || entry->second.where.tid != t.tid || !entry->second.pixels) return;
        SIZE size = gdi::surface_size(*entry->second.pixels);
        RECT all{0, 0, size.cx, size.cy};
        RECT lost{};
        if (!IntersectRect(&lost, &rect, &all)) return;
        gdi::surface_touch(*entry->second.pixels, lost);
    }
    // Called outside the scope above because it takes the same lock.
    store_present(t);
}

uint32_t store_display_placed(surface_id surface, RECT rect) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto* entry = find_surface(surface);
    if (!entry) return 0;
    // Counts the place the display chose as already sent, so once the window's rectangle matches
    // it the next restack sends nothing back. where.screen is left for ensure() to update.
    entry->second.sent_rect = rect;
    return entry->first;
}

void store_move_backend(backend& from, backend& to) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto& all = stores();
    // Bottom first: an owner is made before the windows it owns.
    std::vector<uint32_t> order = top_level_order();
    std::reverse(order.begin(), order.end());
    // Stores missing from the order need a new surface too, or they would keep one of the old
    // backend.
    for (const auto& entry : all)
        if (std::find(order.begin(), order.end(), entry.first) == order.end()) order.push_back(entry.first);
    for (uint32_t id : order) {
        auto entry = all.find(id);
        if (entry == all.end()) continue;
        store_rec& r = entry->second;
        from.destroy(r.surface);
        toplevel_desc d = r.desc;
        d.rect = r.where.screen;
        uint32_t owner = 0;
        // The owner id in desc belongs to the old backend; an owner made earlier in this loop
        // supplies its new one.
        d.owner = 0;
        if (top_level_rank(id, &owner, &d.topmost) && owner) {
            auto o = all.find(owner);
            if (o != all.end()) d.owner = o->second.surface;
        }
        r.surface = to.create_toplevel(d);
        r.desc = d;
        // What was sent went to the old backend, so this makes the restack send the placement
        // again.
        r.configured = false;
        SIZE size = gdi::surface_size(*r.pixels);
        // The new surface has no content yet; marking all of it dirty lets the owning thread's
        // next store_present() fill it.
        gdi::surface_touch(*r.pixels, RECT{0, 0, size.cx, size.cy});
    }
    restack_locked(to);
    for (auto& entry : all)
        if (entry.second.where.shown) to.show(entry.second.surface, true);
}

// Shifts the visible parts to the window's own corner: a part starting at 130,250 in a window at
// 100,200 starts at 30,50.
std::vector<RECT> window_visible_region(thread_state& t, const window_rec* w, bool with_children) {
    RECT box = window_screen_rect(w);
    std::vector<RECT> vis = visible_part_on_screen(t, w, box, !with_children);
    for (RECT& r : vis) OffsetRect(&r, -box.left, -box.top);
    return vis;
}

namespace {

// The surface of the top-level window holding the window (0: none).
surface_id surface_holding(uint32_t window) {
    store_view v;
    POINT at{};
    return store_of(window, &v, &at) ? v.surface : 0;
}

}  // namespace

void backend_show_cursor(HCURSOR cursor) {
    POINT p{};
    GetCursorPos(&p);
    surface_id s = surface_holding(WindowFromPoint(p).id());
    if (!s) return;
    icon_picture pic;
    if (!cursor || !icon_picture_of(cursor, &pic)) {
        current_backend().set_cursor(s, nullptr);
        return;
    }
    cursor_image image;
    image.cursor = cursor.id();
    image.width = pic.width;
    image.height = pic.height;
    image.hot = POINT{pic.hot_x, pic.hot_y};
    // With the mask set, colour 0 gives 0, fully transparent, and 0xFFFFFF gives 0xFFFFFFFF. With
    // the mask clear, colour 0 gives 0xFF000000, opaque black.
    image.argb.resize(pic.colour.size());
    // A display's cursor has no inverting pixels: where the mask shows the
    // screen through, only a non-zero colour stays, opaque.
    for (size_t i = 0; i < pic.colour.size(); ++i)
        image.argb[i] = (pic.mask[i] && !pic.colour[i]) ? 0u : (0xFF000000u | pic.colour[i]);
    current_backend().set_cursor(s, &image);
}

void backend_capture_pointer(HWND window) {
    if (!window) {
        current_backend().ungrab_pointer();
        return;
    }
    // The grab is on the top-level window's surface, as a child has none; without a store nothing
    // is grabbed.
    if (surface_id s = surface_holding(window.id())) current_backend().grab_pointer(s);
}

}  // namespace ui

void read_screen_under(win::RECT rect, win::HWND except, win::COLORREF background, std::vector<uint32_t>* rgb) {
    if (!rgb) return;
    // An inverted rectangle counts as empty, so rgb ends up empty and no window intersects it.
    const int32_t w = std::max<int32_t>(0, static_cast<int32_t>(rect.right - rect.left));
    const int32_t h = std::max<int32_t>(0, static_cast<int32_t>(rect.bottom - rect.top));
    // Swaps red and blue, as COLORREF keeps red in the low byte: 0x00112233 becomes 0x00332211.
    const uint32_t fill = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    rgb->assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
    std::vector<ui::store_view> views = ui::store_views();
    // Bottom first, so what is above ends on top.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (!it->shown || !it->pixels || it->window == except.id()) continue;
        win::RECT part;
        if (!win::IntersectRect(&part, &it->screen, &rect)) continue;
        const int32_t n = static_cast<int32_t>(part.right - part.left);
        for (win::LONG y = part.top; y < part.bottom; ++y) {
            // With rect from 100,50 to 300,150 and a window at 150,80, the first row starts at 30
            // * 200 + 50 = 6050. The intersection keeps each run of n pixels inside both the
            // buffer row and the window.
            uint32_t* row = rgb->data() + static_cast<size_t>(y - rect.top) * static_cast<size_t>(w) +
                            static_cast<size_t>(part.left - rect.left);
            gdi::surface_read_rgb(*it->pixels, static_cast<int32_t>(part.left - it->screen.left),
                                  static_cast<int32_t>(y - it->screen.top), n, row);
        }
    }
}

namespace ui {
}  // namespace ui
}  // namespace port
