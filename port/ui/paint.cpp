// Painting: visible regions, DCs on windows, the paint cycle with its
// erase step, and RedrawWindow.
#include <algorithm>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/surface.h"
#include "port/gdi/screen.h"
#include "port/ui/store.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

namespace {

// The client area on the screen.
RECT screen_box(const window_rec* w) {
    POINT o = window_client_origin(w);
    RECT c = window_client_area(w);
    return RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
}

std::vector<RECT> shifted(std::vector<RECT> region, LONG dx, LONG dy) {
    for (RECT& r : region) OffsetRect(&r, dx, dy);
    return region;
}

std::vector<RECT> client_region(const window_rec* w) {
    RECT c = window_client_area(w);
    if (c.right <= 0 || c.bottom <= 0) return {};
    return {c};
}

// A DC on the window's client area drawing into its top-level store.
HDC client_dc(thread_state& t, window_rec* w, gdi::window_dc_use use, std::vector<RECT> region) {
    POINT at{0, 0};
    std::shared_ptr<gdi::surface_obj> surface;
    if (!region.empty()) surface = store_for_dc(t, w, &at);
    return gdi::window_dc_make(use, w->id, std::move(region), std::move(surface),
                               POINT{at.x + w->nc.left, at.y + w->nc.top});
}

// The part of the window's client area not covered (client coordinates):
// cut to its ancestors' clients, minus the visible siblings above it and
// its own visible children; empty for a hidden window.
std::vector<RECT> visible_region(thread_state& t, const window_rec* w) {
    POINT o = window_client_origin(w);
    return shifted(visible_part_on_screen(t, w, screen_box(w), true), -o.x, -o.y);
}

// The part of region (client coordinates) the window may draw in.
std::vector<RECT> visible_part(thread_state& t, const window_rec* w, const std::vector<RECT>& region) {
    return gdi::region_combine(visible_region(t, w), region, RGN_AND);
}

// Sends WM_PAINT at once to a window with an update region, then to its
// children when asked.
void paint_now(thread_state& t, window_rec* w, bool children) {
    auto keep = t.windows[w->id];
    if (!w->update.empty() && window_shown(t, w)) {
        SendMessage(HWND(w->id), WM_PAINT, 0, 0);
        // A handler that does not validate must not be asked to paint for ever.
        if (!w->dead) set_update(t, w, {});
    }
    if (!children || w->dead) return;
    std::vector<uint32_t> list = w->children;
    for (uint32_t c : list)
        if (window_rec* cw = own_window(t, c)) paint_now(t, cw, true);
}

// Adds region (client coordinates; null: all) to the update region, or
// takes it away, cut to the client area; hidden windows are painted when
// shown. With RDW_FRAME, the framed windows whose frames region touches
// are added to frames.
void redraw(thread_state& t, window_rec* w, const std::vector<RECT>* region, UINT flags, std::vector<uint32_t>* frames) {
    if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE) && has_frame(w) && (w->style & WS_VISIBLE)) {
        bool touches = region == nullptr;
        if (region) {
            // The frame in client coordinates: the whole window less the client.
            RECT whole{-w->nc.left, -w->nc.top, (w->rect.right - w->rect.left) - w->nc.left,
                       (w->rect.bottom - w->rect.top) - w->nc.top};
            std::vector<RECT> frame = gdi::region_combine({whole}, client_region(w), RGN_DIFF);
            touches = !gdi::region_combine(frame, *region, RGN_AND).empty();
        }
        if (touches) frames->push_back(w->id);
    }
    std::vector<RECT> area = client_region(w);
    if (region) area = gdi::region_combine(area, *region, RGN_AND);
    if (flags & RDW_INVALIDATE) {
        if ((w->style & WS_VISIBLE) && !area.empty()) {
            set_update(t, w, gdi::region_combine(w->update, area, RGN_OR));
            if ((flags & RDW_ERASE) && !(flags & RDW_NOERASE)) w->erase_pending = true;
        }
    } else if (flags & RDW_VALIDATE) {
        set_update(t, w, gdi::region_combine(w->update, area, RGN_DIFF));
    }
    // Children are always clipped, so they take part only when asked.
    if (!(flags & RDW_ALLCHILDREN)) return;
    std::vector<uint32_t> list = w->children;
    for (uint32_t c : list) {
        window_rec* cw = own_window(t, c);
        if (!cw) continue;
        std::vector<RECT> sub =
            shifted(region ? *region : client_region(w), -cw->rect.left - cw->nc.left, -cw->rect.top - cw->nc.top);
        redraw(t, cw, &sub, flags, frames);
    }
}

void erase_all_now(thread_state& t, window_rec* w, bool children) {
    erase_now(t, w);
    if (!children || w->dead) return;
    std::vector<uint32_t> list = w->children;
    for (uint32_t c : list)
        if (window_rec* cw = own_window(t, c)) erase_all_now(t, cw, true);
}

}  // namespace

std::vector<RECT> visible_part_on_screen(thread_state& t, const window_rec* w, RECT box, bool cut_children) {
    if (!window_shown(t, w)) return {};
    std::vector<RECT> vis;
    if (box.right > box.left && box.bottom > box.top) vis.push_back(box);
    for (uint32_t c : cut_children ? w->children : std::vector<uint32_t>{}) {
        const window_rec* cw = own_window(t, c);
        if (cw && (cw->style & WS_VISIBLE)) vis = gdi::region_combine(vis, {window_screen_rect(cw)}, RGN_DIFF);
    }
    const window_rec* cur = w;
    while (cur && !vis.empty()) {
        const window_rec* parent = is_child(cur) ? own_window(t, cur->parent) : nullptr;
        std::vector<uint32_t> siblings = parent ? parent->children : top_level_order();
        for (uint32_t id : siblings) {
            if (id == cur->id) break;
            const window_rec* s = own_window(t, id);
            RECT other{};
            // A see-through top-level window (the drag image) hides nothing:
            // what is under it keeps drawing, so it can show through.
            if (s && !parent && (s->ex_style & WS_EX_TRANSPARENT)) continue;
            if (s && (s->style & WS_VISIBLE))
                vis = gdi::region_combine(vis, {window_screen_rect(s)}, RGN_DIFF);
            // Another thread's records belong to it: its top-level windows
            // are read from where the stores last saw them.
            else if (!s && !parent && other_thread_top_shown(t.tid, id, &other))
                vis = gdi::region_combine(vis, {other}, RGN_DIFF);
        }
        if (!parent) break;
        vis = gdi::region_combine(vis, {screen_box(parent)}, RGN_AND);
        cur = parent;
    }
    return vis;
}

void erase_now(thread_state& t, window_rec* w) {
    static const char name[] = "port::ui::erase_now";
    if (!w->erase_pending) return;
    w->erase_pending = false;
    HDC dc = client_dc(t, w, gdi::window_dc_use::paint_dc, visible_part(t, w, w->update));
    if (!dc) {
        log_line(log_level::error, name, "no DC to erase %s", describe_window(w->id).c_str());
        return;
    }
    auto keep = t.windows[w->id];
    SendMessage(HWND(w->id), WM_ERASEBKGND, static_cast<WPARAM>(dc.id()), 0);
    gdi::window_dc_free(dc, gdi::window_dc_use::paint_dc, w->id);
}

}  // namespace ui

namespace win {

using namespace ui;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    static const char name[] = "port::BeginPaint";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return nullptr;
    if (!ps) {
        log_line(log_level::error, name, "no PAINTSTRUCT for %s", describe_window(w->id).c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    std::vector<RECT> region = gdi::region_combine(w->update, client_region(w), RGN_AND);
    bool erase = w->erase_pending;
    HDC dc = client_dc(t, w, gdi::window_dc_use::paint_dc, visible_part(t, w, region));
    if (!dc) return nullptr;
    set_update(t, w, {});
    if (w->paint_dc) {
        log_line(log_level::info, name, "%s paints again before EndPaint", describe_window(w->id).c_str());
        gdi::window_dc_free(HDC(w->paint_dc), gdi::window_dc_use::paint_dc, w->id);
    }
    w->paint_dc = dc.id();
    ps->hdc = dc;
    ps->rcPaint = gdi::region_box(region);
    // fErase tells the handler the background still wants erasing.
    ps->fErase = FALSE;
    if (erase) {
        auto keep = t.windows[w->id];
        LRESULT erased = SendMessage(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc.id()), 0);
        ps->fErase = erased ? FALSE : TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    static const char name[] = "port::EndPaint";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return FALSE;
    if (!ps || !ps->hdc || w->paint_dc != ps->hdc.id()) {
        log_line(log_level::error, name, "%s has no paint under that DC", describe_window(w->id).c_str());
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    w->paint_dc = 0;
    return gdi::window_dc_free(ps->hdc, gdi::window_dc_use::paint_dc, w->id) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
    static const char name[] = "port::GetDC";
    if (!hwnd) {
        screen_settings s = screen_current();
        return gdi::window_dc_make(gdi::window_dc_use::get_dc, 0, {RECT{0, 0, s.width, s.height}});
    }
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return nullptr;
    return client_dc(t, w, gdi::window_dc_use::get_dc, visible_region(t, w));
}

HDC GetWindowDC(HWND hwnd) {
    static const char name[] = "port::GetWindowDC";
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return nullptr;
    std::vector<RECT> region = window_visible_region(t, w);
    POINT at{0, 0};
    std::shared_ptr<gdi::surface_obj> surface;
    if (!region.empty()) surface = store_for_dc(t, w, &at);
    return gdi::window_dc_make(gdi::window_dc_use::get_dc, w->id, std::move(region), std::move(surface), at);
}

int ReleaseDC(HWND hwnd, HDC dc) {
    // A window destroyed meanwhile still takes its DCs back.
    return gdi::window_dc_free(dc, gdi::window_dc_use::get_dc, hwnd.id()) ? 1 : 0;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::InvalidateRect");
    if (!w) return FALSE;
    std::vector<RECT> area;
    if (rect) area.push_back(*rect);
    redraw(t, w, rect ? &area : nullptr, RDW_INVALIDATE | (erase ? UINT{RDW_ERASE} : UINT{0}), nullptr);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (!region) return InvalidateRect(hwnd, nullptr, erase);
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? UINT{RDW_ERASE} : UINT{0}));
}

BOOL UpdateWindow(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::UpdateWindow");
    if (!w) return FALSE;
    paint_now(t, w, true);
    if (t.present_batches == 0) store_present(t);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    static const char name[] = "port::RedrawWindow";
    thread_state& t = current();
    std::vector<RECT> area;
    bool limited = false;
    if (region) {
        if (!gdi::region_rects(region, &area)) {
            log_line(log_level::error, name, "no such region %#x", region.id());
            return FALSE;
        }
        limited = true;
    } else if (rect) {
        area = {*rect};
        limited = true;
    }
    // By id: a handler called below may destroy any of them.
    std::vector<uint32_t> targets, frames;
    if (!hwnd) {
        for (uint32_t id : top_level_order()) {
            window_rec* w = own_window(t, id);
            if (!w || !(w->style & WS_VISIBLE)) continue;
            POINT o = window_client_origin(w);
            std::vector<RECT> sub = shifted(area, -o.x, -o.y);
            redraw(t, w, limited ? &sub : nullptr, flags | RDW_ALLCHILDREN, &frames);
            targets.push_back(id);
        }
        flags |= RDW_ALLCHILDREN;
    } else {
        window_rec* w = checked_window(t, hwnd, name);
        if (!w) return FALSE;
        redraw(t, w, limited ? &area : nullptr, flags, &frames);
        targets.push_back(w->id);
    }
    bool children = (flags & RDW_ALLCHILDREN) != 0;
    // The frames first, before the backgrounds and the clients.
    for (uint32_t id : frames) {
        window_rec* w = own_window(t, id);
        if (w && window_shown(t, w)) SendMessage(HWND(id), WM_NCPAINT, 1, 0);
    }
    for (uint32_t id : targets) {
        window_rec* w = own_window(t, id);
        if (!w) continue;
        if (flags & RDW_UPDATENOW)
            paint_now(t, w, children);
        else if (flags & RDW_ERASENOW)
            erase_all_now(t, w, children);
    }
    if ((flags & RDW_UPDATENOW) && t.present_batches == 0) store_present(t);
    return TRUE;
}

}  // namespace win

present_batch::present_batch() { ++ui::current().present_batches; }

present_batch::~present_batch() {
    ui::thread_state& t = ui::current();
    if (--t.present_batches == 0) ui::store_present(t);
}

}  // namespace port
