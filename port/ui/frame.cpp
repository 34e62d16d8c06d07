// Window frames: sizes by style, the default WM_NCCALCSIZE and WM_NCHITTEST,
// drawing the frame, minimising, maximising and restoring, and the switch
// between pop-up and child.
#include "port/ui/frame.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/icon.h"
#include "port/ui/screens.h"
#include "port/ui/store.h"

namespace port {
namespace ui {

using namespace win;

namespace {

constexpr const frame_metric_table& m = frame_metrics;

bool dialog_frame(DWORD style, DWORD ex) {
    // DS_MODALFRAME lives in the class's own low word: only a top-level
    // window (a dialog) reads it as a frame.
    return (ex & WS_EX_DLGMODALFRAME) || (!(style & WS_CHILD) && (style & DS_MODALFRAME));
}

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain test for
// non-zero would give a merely bordered window a caption.
bool has_caption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Where each part of a frame lies, in window coordinates.
struct frame_layout {
    bool static_edge = false;  // a 1-pixel sunken edge outermost
    bool raised = false;       // a 2-pixel raised edge outermost (dialog or sizing frame)
    bool sizing = false;       // the sizing band inside it
    bool thin = false;         // the 1-pixel border inside those
    int outer = 0;             // the widths of those together
    bool caption = false;
    RECT caption_rect{};       // the bar, its bottom line below it
    bool icon = false;
    RECT icon_rect{};
    struct box {
        int hit;
        RECT zone;  // where a press counts for it
        RECT face;  // where it is drawn
        bool enabled;
    };
    std::vector<box> boxes;  // right to left
    LONG text_right = 0;     // the title ends before the boxes
    bool client_edge = false;
    RECT client_edge_rect{};
};

// Works from the outside in, adding each part's width to outer, and then places the caption and
// its boxes. Measuring, hit testing and drawing all take their geometry from here, so a change to
// a width must be matched by what draw_frame paints.
frame_layout layout_of(DWORD style, DWORD ex, UINT class_style, LONG width, LONG height, bool icon_known) {
    frame_layout f;
    bool modal = dialog_frame(style, ex);
    if ((ex & WS_EX_STATICEDGE) && !modal) {
        f.static_edge = true;
        f.outer = 1;
    } else if (modal || (style & (WS_THICKFRAME | WS_DLGFRAME))) {
        // WS_DLGFRAME is part of WS_CAPTION, so a captioned window gets the raised edge too,
        // unless a static edge has already taken the outermost place.
        f.raised = true;
        f.outer = 2;
    }
    if (style & WS_THICKFRAME) {
        f.sizing = true;
        // Only the difference is added, as the raised edge and the thin border are counted by
        // their own steps.
        f.outer += m.size_frame - m.fixed_frame;
    }
    if ((style & (WS_BORDER | WS_DLGFRAME)) || modal) {
        f.thin = true;
        f.outer += m.border;
    }
    LONG top = f.outer;
    if (has_caption(style)) {
        f.caption = true;
        // One row short of m.caption: draw_frame paints that last row as a separate line, while
        // top below still moves by the full height.
        f.caption_rect = RECT{f.outer, f.outer, width - f.outer, f.outer + m.caption - 1};
        top += m.caption;
        const RECT& c = f.caption_rect;
        bool sysmenu = (style & WS_SYSMENU) != 0;
        // The icon's place, which opens the system menu, only with an icon to
        // show: empty, it would push the title away.
        f.icon = sysmenu && !(ex & WS_EX_TOOLWINDOW) && icon_known;
        if (f.icon) f.icon_rect = RECT{c.left, c.top, c.left + m.box_width, c.bottom};
        LONG right = c.right;
        // Each call takes the slot at the right end and moves the end left by one box width, so
        // the order of the calls is the order on screen from right to left. The zone is the full
        // slot and the face is 2 pixels narrower.
        auto add = [&](int hit, bool enabled, LONG gap) {
            frame_layout::box b;
            b.hit = hit;
            b.enabled = enabled;
            b.zone = RECT{right - m.box_width, c.top, right, c.bottom};
            LONG face_right = right - gap;
            b.face = RECT{face_right - (m.box_width - 2), c.top + 2, face_right, c.top + 2 + (m.box_height - 4)};
            f.boxes.push_back(b);
            right -= m.box_width;
        };
        if (sysmenu) {
            add(HTCLOSE, !(class_style & CS_NOCLOSE), 2);
            // Either box brings both, the other one disabled, as on the platform.
            if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
                add(HTMAXBUTTON, (style & WS_MAXIMIZEBOX) != 0, 2);
                // Gap 0 makes the minimise and maximise faces touch. With a box width of 18 and
                // the right end at 100, the close face spans 82 to 98, the maximise face 64 to 80
                // and the minimise face 48 to 64.
                add(HTMINBUTTON, (style & WS_MINIMIZEBOX) != 0, 0);
            } else if (ex & WS_EX_CONTEXTHELP) {
                add(HTHELP, true, 2);
            }
        }
        f.text_right = right - 2;
    }
    if (ex & WS_EX_CLIENTEDGE) {
        f.client_edge = true;
        f.client_edge_rect = RECT{f.outer, top, width - f.outer, height - f.outer};
    }
    return f;
}

// The window bars in window coordinates, inside the frame's widths; a bar
// shows only where the window has room for its breadth.
struct bar_layout {
    bool horz = false, vert = false;
    RECT horz_rect{}, vert_rect{}, corner{};
};

// The vertical bar needs the inner width to hold its breadth, the horizontal one the inner height.
// Where both show, each stops short of the other: for an inner area of 200 by 100 and a breadth of
// 16, the vertical bar is {184,0,200,84}, the horizontal one {0,84,184,100} and the corner
// {184,84,200,100}.
bar_layout bars_of(DWORD style, DWORD ex, bool menu, LONG width, LONG height) {
    bar_layout b;
    if (!(style & (WS_HSCROLL | WS_VSCROLL))) return b;
    RECT f = frame_widths(style, ex, menu);
    RECT in{f.left, f.top, width - f.right, height - f.bottom};
    b.vert = (style & WS_VSCROLL) && in.right - in.left >= m.scroll;
    b.horz = (style & WS_HSCROLL) && in.bottom - in.top >= m.scroll;
    LONG right = b.vert ? in.right - m.scroll : in.right, bottom = b.horz ? in.bottom - m.scroll : in.bottom;
    if (b.vert) b.vert_rect = RECT{right, in.top, in.right, bottom};
    if (b.horz) b.horz_rect = RECT{in.left, bottom, right, in.bottom};
    if (b.vert && b.horz) b.corner = RECT{right, bottom, in.right, in.bottom};
    return b;
}

// These six pointers stay null until the setters near the end of the file run. Each use loads its
// pointer once into a local and tests that, so an exchange on another thread cannot put a null
// between the test and the call.
std::atomic<decltype(window_bar_calls::draw)> bar_draw{nullptr};
std::atomic<decltype(window_bar_calls::track)> bar_track{nullptr};
std::atomic<decltype(frame_menu_calls::draw_bar)> menu_draw{nullptr};
std::atomic<decltype(frame_menu_calls::track)> menu_track{nullptr};
std::atomic<decltype(frame_menu_calls::context_help)> menu_context_help{nullptr};
std::atomic<decltype(frame_menu_calls::destroy_menu)> menu_destroy{nullptr};

// For a child window the menu field stands for no bar: it takes no row in the frame and
// frame_forget_menu does not destroy it.
bool has_menu_bar(const window_rec* w) { return w->menu && !is_child(w); }

// The menu bar's row, in window coordinates: below the caption, inside the
// borders.
RECT menu_row(const window_rec* w) {
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // Class style 0 and a known icon are good enough here, because neither affects the outer width
    // or the presence of a caption, the two results used.
    frame_layout f = layout_of(w->style, w->ex_style, 0, width, height, true);
    LONG top = f.outer + (f.caption ? m.caption : 0);
    return RECT{f.outer, top, width - f.outer, top + m.menu};
}

// Alt went down and nothing else since: its release opens the menu bar.
thread_local bool t_alt_alone = false;

// Right and bottom are outside, so a point on the line shared by two neighbouring boxes belongs to
// just one of them.
bool inside(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The glyphs of the caption boxes: 'X' pixels in the text colour.
struct glyph {
    // The height must not exceed the number of rows given: draw_glyph reads that many, and the
    // unfilled entries of rows are null.
    int width, height;
    const char* rows[9];
};
const glyph close_glyph{8, 7, {"XX....XX", ".XX..XX.", "..XXXX..", "...XX...", "..XXXX..", ".XX..XX.", "XX....XX"}};
const glyph maximize_glyph{9, 9, {"XXXXXXXXX", "XXXXXXXXX", "X.......X", "X.......X", "X.......X", "X.......X",
                                  "X.......X", "X.......X", "XXXXXXXXX"}};
const glyph restore_glyph{8, 8, {"..XXXXXX", "..XXXXXX", "..X....X", "XXXXXX.X", "XXXXXX.X", "X....XXX", "X....X..",
                                 "XXXXXX.."}};
const glyph minimize_glyph{6, 2, {"XXXXXX", "XXXXXX"}};
const glyph help_glyph{6, 9, {".XXXX.", "XX..XX", "....XX", "...XX.", "..XX..", "..XX..", "......", "..XX..", "..XX.."}};

void draw_glyph(HDC dc, const glyph& g, LONG x, LONG y, COLORREF colour) {
    for (int j = 0; j < g.height; ++j)
        for (int i = 0; i < g.width; ++i)
            if (g.rows[j][i] == 'X') SetPixel(dc, x + i, y + j, colour);
}

void draw_box(HDC dc, const frame_layout::box& b, bool zoomed) {
    RECT face = b.face;
    DrawEdge(dc, &face, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    const glyph& g = b.hit == HTCLOSE ? close_glyph
                     : b.hit == HTMAXBUTTON ? (zoomed ? restore_glyph : maximize_glyph)
                     : b.hit == HTMINBUTTON ? minimize_glyph
                                            : help_glyph;
    LONG x = b.face.left + (b.face.right - b.face.left - g.width) / 2;
    // The minimise bar sits low instead of centred: 2 pixels high and starting 5 above the bottom,
    // it leaves 3 rows of the face below it.
    LONG y = b.hit == HTMINBUTTON ? b.face.bottom - 5 : b.face.top + (b.face.bottom - b.face.top - g.height) / 2;
    if (b.enabled) {
        draw_glyph(dc, g, x, y, GetSysColor(COLOR_BTNTEXT));
    } else {
        // Embossed, as disabled controls are.
        draw_glyph(dc, g, x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        // The shadow goes on after the highlight, which lies one pixel right and down; the other
        // way round the highlight would cover part of the glyph.
        draw_glyph(dc, g, x, y, GetSysColor(COLOR_BTNSHADOW));
    }
}

// Leaves *r shrunk by width on every side, so the next part of the frame can be drawn straight
// inside this one.
void fill_ring(HDC dc, RECT* r, int width, int colour) {
    HBRUSH brush = GetSysColorBrush(colour);
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, r, brush);
        InflateRect(r, -1, -1);
    }
}

// Deleted with its DC's selection undone.
struct font_holder {
    HDC dc;
    HFONT font;
    HGDIOBJ old;
    ~font_holder() {
        // The font has to leave the DC before it is deleted, since GDI does not delete an object
        // that is still selected. On an early return old is still null and only the font is
        // deleted.
        if (old) SelectObject(dc, old);
        if (font) DeleteObject(font);
    }
};

void draw_title(HDC dc, const frame_layout& f, const std::string& text, bool active) {
    static const char name[] = "port::ui::draw_title";
    if (text.empty()) return;
    NONCLIENTMETRICS ncm{};
    ncm.cbSize = sizeof ncm;
    if (!SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return;
    font_holder h{dc, CreateFontIndirect(&ncm.lfCaptionFont), HGDIOBJ()};
    if (!h.font) {
        log_line(log_level::error, name, "no caption font");
        return;
    }
    h.old = SelectObject(dc, h.font);
    const RECT& c = f.caption_rect;
    // The title starts 2 pixels after the icon, or after the caption's left end without one, and
    // is clipped before the boxes. In a window too narrow for that the clip is empty and nothing
    // is drawn.
    RECT clip{f.icon ? f.icon_rect.right + 2 : c.left + 2, c.top, f.text_right, c.bottom};
    if (clip.right <= clip.left) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int y = c.top + (c.bottom - c.top - tm.tmHeight) / 2;
    ExtTextOut(dc, clip.left, y, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);
}

// The client size a window of this rectangle gets with WM_MAXIMIZE: the
// work area of its monitor, for a child its parent's client area.
RECT maximized_rect(thread_state& t, window_rec* w) {
    if (is_child(w)) {
        // Child coordinates count from the parent's client area, so this rectangle can be used for
        // placing the child as it is.
        if (window_rec* p = own_window(t, w->parent)) return window_client_area(p);
    }
    RECT screen = window_screen_rect(w);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Without monitor information the window keeps its present rectangle.
    if (!GetMonitorInfoA(MonitorFromRect(&screen, MONITOR_DEFAULTTONEAREST), &info)) return w->rect;
    return info.rcWork;
}

WPARAM size_kind(const window_rec* w) {
    if (w->style & WS_MINIMIZE) return SIZE_MINIMIZED;
    if (w->style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// Places the window at r (shown), telling its new size even when the
// client's size stayed (the kind of size changed).
void place_shown(thread_state& t, window_rec* w, const RECT& r) {
    HWND h(w->id);
    // Holds the record while handlers run, so that w->dead can still be read after one of them has
    // destroyed the window.
    auto keep = t.windows[w->id];
    if (!(w->style & WS_VISIBLE)) {
        deliver(t, w, WM_SHOWWINDOW, TRUE, 0, t.tid, true);
        if (w->dead) return;
    }
    RECT before = window_client_area(w);
    // Maximised and restored, a top-level window becomes the active one.
    UINT flags = SWP_SHOWWINDOW;
    // A child keeps its place among its siblings and does not take the activation.
    if (is_child(w)) flags |= SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(h, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    if (w->dead) return;
    RECT after = window_client_area(w);
    if (before.right == after.right && before.bottom == after.bottom)
        SendMessage(h, WM_SIZE, size_kind(w), MAKELPARAM(after.right, after.bottom));
}

void minimize(thread_state& t, window_rec* w) {
    if (w->style & WS_MINIMIZE) return;
    auto keep = t.windows[w->id];
    HWND h(w->id);
    if (w->style & WS_MAXIMIZE) {
        // The present rectangle is the maximised one here, so normal_rect keeps what maximize()
        // saved, and the flag tells restore() to go back to maximised first.
        w->restore_maximized = true;
    } else {
        w->normal_rect = w->rect;
        w->restore_maximized = false;
    }
    // The style changes before any message goes out, so handlers of the focus change already see
    // the window as minimised.
    w->style = (w->style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
    // A hidden window keeps no keys; hidden, it hands the activation on.
    if (t.focus == w->id || IsChild(h, HWND(t.focus))) SetFocus(HWND());
    if (w->dead) return;
    // Minimising hides the window without moving or resizing it; w->rect stays as it was.
    SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!w->dead) SendMessage(h, WM_SIZE, SIZE_MINIMIZED, 0);
}

// Saves normal_rect only when coming from the normal state. A minimised window had its rectangle
// settled by minimize(), and an already maximised one would overwrite the normal size with the
// maximised one.
void maximize(thread_state& t, window_rec* w) {
    if (w->style & WS_MINIMIZE)
        w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    else if (!(w->style & WS_MAXIMIZE))
        w->normal_rect = w->rect;
    w->restore_maximized = false;
    w->style |= WS_MAXIMIZE;
    place_shown(t, w, maximized_rect(t, w));
}

// A window that was maximised and then minimised takes two restores: the first finds
// restore_maximized set and maximises again, clearing the flag, and the second goes back to
// normal_rect.
void restore(thread_state& t, window_rec* w) {
    if ((w->style & WS_MINIMIZE) && w->restore_maximized) {
        maximize(t, w);
        return;
    }
    w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
    w->restore_maximized = false;
    place_shown(t, w, w->normal_rect);
}

}  // namespace

// The layout is taken for a window of size 0, which makes its rectangles meaningless, but only the
// outer width and the caption and client edge flags are read. Scroll bars are not included:
// bars_of starts from these widths, and frame_default_calc_size takes the bars off separately.
RECT frame_widths(DWORD style, DWORD ex_style, bool menu) {
    frame_layout f = layout_of(style, ex_style, 0, 0, 0, true);
    RECT r{f.outer, f.outer, f.outer, f.outer};
    if (f.caption) r.top += m.caption;
    if (menu) r.top += m.menu;
    if (f.client_edge) {
        r.left += m.edge;
        r.top += m.edge;
        r.right += m.edge;
        r.bottom += m.edge;
    }
    return r;
}

// Asks the window through WM_NCCALCSIZE for its client rectangle and stores the distances to the
// window's edges in w->nc. For a window {100,100,300,200} and the answer {104,123,296,196} the
// margins are {4,23,4,4}; an answer with left at 90 gives 0 there, not -10.
void frame_recalc(thread_state& t, window_rec* w, NCCALCSIZE_PARAMS* params) {
    auto keep = t.windows[w->id];
    RECT window = w->rect, client;
    if (params) {
        // Copied before delivery, because the handler replaces this same rectangle with the
        // client's.
        window = params->rgrc[0];
        deliver(t, w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(params), t.tid, true);
        client = params->rgrc[0];
    } else {
        client = window;
        deliver(t, w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client), t.tid, true);
    }
    if (w->dead) return;
    // A handler may answer anything: the client stays inside the window.
    w->nc = RECT{std::max<LONG>(client.left - window.left, 0), std::max<LONG>(client.top - window.top, 0),
                 std::max<LONG>(window.right - client.right, 0), std::max<LONG>(window.bottom - client.bottom, 0)};
}

// Fills in defaults, lets the window change them through WM_GETMINMAXINFO and then repairs the
// track sizes. If the monitor query fails, ptMaxSize goes out as zero.
MINMAXINFO min_max_info(thread_state& t, window_rec* w) {
    MINMAXINFO mm{};
    // Maximised: the work area of the monitor the window is on.
    RECT screen = window_screen_rect(w);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(MonitorFromRect(&screen, MONITOR_DEFAULTTOPRIMARY), &info))
        mm.ptMaxSize = POINT{info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
    mm.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mm.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    auto keep = t.windows[w->id];
    deliver(t, w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm), t.tid, true);
    // An answer that cannot hold a window keeps the smallest sizes apart.
    mm.ptMinTrackSize.x = std::max<LONG>(mm.ptMinTrackSize.x, 0);
    mm.ptMinTrackSize.y = std::max<LONG>(mm.ptMinTrackSize.y, 0);
    // The minimum wins over a smaller maximum: with 200 and 150 both become 200, so a caller can
    // clamp to the range without finding it reversed.
    mm.ptMaxTrackSize.x = std::max(mm.ptMaxTrackSize.x, mm.ptMinTrackSize.x);
    mm.ptMaxTrackSize.y = std::max(mm.ptMaxTrackSize.y, mm.ptMinTrackSize.y);
    return mm;
}

LRESULT frame_default_calc_size(window_rec* w, WPARAM wp, LPARAM lp) {
    if (!lp) return 0;
    // WM_NCCALCSIZE passes a parameter block when wp is set and a bare rectangle otherwise. Either
    // way the rectangle is changed in place from window to client.
    RECT* r = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
    RECT f = frame_widths(w->style, w->ex_style, has_menu_bar(w));
    // Must come before r shrinks, because bars_of expects the size of the whole window.
    bar_layout b = bars_of(w->style, w->ex_style, has_menu_bar(w), r->right - r->left, r->bottom - r->top);
    r->left += f.left;
    r->top += f.top;
    // A window smaller than its frame gets an empty client area, never a reversed one: 6 wide with
    // borders of 4 gives left 4 and right max(4, 2), so width 0.
    r->right = std::max(r->left, r->right - f.right - (b.vert ? m.scroll : 0));
    r->bottom = std::max(r->top, r->bottom - f.bottom - (b.horz ? m.scroll : 0));
    return 0;
}

// The client area is tested first and from the stored margins, so a window that answered
// WM_NCCALCSIZE with a larger client gets HTCLIENT even over places where the default frame would
// lie. The remaining parts are then tried from the outside in.
int frame_hit_test(thread_state&, window_rec* w, POINT p) {
    RECT wr = window_screen_rect(w);
    if (!PtInRect(&wr, p)) return HTNOWHERE;
    POINT o = window_client_origin(w);
    RECT c = window_client_area(w);
    OffsetRect(&c, o.x, o.y);
    if (PtInRect(&c, p)) return HTCLIENT;
    LONG width = wr.right - wr.left, height = wr.bottom - wr.top;
    LONG x = p.x - wr.left, y = p.y - wr.top;
    frame_layout f = layout_of(w->style, w->ex_style, w->cls->wc.style, width, height,
                               w->icon_small || w->icon_big || w->cls->wc.hIcon);
    RECT in{f.outer, f.outer, width - f.outer, height - f.outer};
    if (!inside(in, x, y)) {
        // A maximised window keeps its sizing band but cannot be sized by it.
        if (!f.sizing || (w->style & WS_MAXIMIZE)) return HTBORDER;
        // Corners reach a box's size along each border.
        bool left = x < m.box_width, right = x >= width - m.box_width;
        bool top = y < m.box_height, bottom = y >= height - m.box_height;
        // With a box width and height of 18 on a large window, the point (10,1) lies in the top
        // band and gives HTTOPLEFT; so does (1,10) in the left band, while (1,40) gives HTLEFT.
        if (y < in.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (y >= in.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (x < in.left) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
        return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
    }
    if (f.caption && inside(f.caption_rect, x, y)) {
        // The zones are tested, not the faces, so a press in the gap beside a drawn box still
        // counts for it.
        for (const auto& b : f.boxes)
            if (inside(b.zone, x, y)) return b.hit;
        if (f.icon && inside(f.icon_rect, x, y)) return HTSYSMENU;
        return HTCAPTION;
    }
    if (has_menu_bar(w) && inside(menu_row(w), x, y)) return HTMENU;
    bar_layout b = bars_of(w->style, w->ex_style, has_menu_bar(w), width, height);
    if (b.vert && inside(b.vert_rect, x, y)) return HTVSCROLL;
    if (b.horz && inside(b.horz_rect, x, y)) return HTHSCROLL;
    // What is left, such as the client edge or the corner between two bars, counts as border.
    return HTBORDER;
}

LRESULT frame_sys_command(thread_state&, window_rec* w, WPARAM command, LPARAM l) {
    HWND h(w->id);
    // The low four bits of a system command may carry extra information and are masked off: 0xF063
    // still arrives as SC_CLOSE, 0xF060.
    switch (command & 0xFFF0) {
    case SC_MOUSEMENU:
    case SC_KEYMENU:
        if (auto track = menu_track.load()) track(h, static_cast<UINT>(command & 0xFFF0), l);
        break;
    case SC_CONTEXTHELP:
        if (auto help = menu_context_help.load()) help(h);
        break;
    case SC_MINIMIZE:
        ShowWindow(h, SW_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        ShowWindow(h, SW_MAXIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(h, SW_RESTORE);
        break;
    case SC_CLOSE:
        // Only asks: the window's own WM_CLOSE handler decides whether it really closes.
        SendMessage(h, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
    return 0;
}

// Returns true when the command is finished here, and false when the caller still has to show or
// hide the window in the ordinary way. The old visibility is taken first, because minimising and
// maximising change it.
bool frame_show_state(thread_state& t, window_rec* w, int command, BOOL* was_visible) {
    *was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool iconic = (w->style & WS_MINIMIZE) != 0, zoomed = (w->style & WS_MAXIMIZE) != 0;
    switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        minimize(t, w);
        return true;
    case SW_MAXIMIZE:
        maximize(t, w);
        return true;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        // A window in its normal state needs no new rectangle, so plain showing is left to the
        // caller.
        if (!iconic && !zoomed) return false;
        restore(t, w);
        return true;
    case SW_HIDE:
        return false;
    default:
        // Showing a minimised window as it is leaves it minimised: hidden.
        return iconic;
    }
}

// Expects w->style to hold the new style already, while parent and owner are still those of the
// old one. Converts the rectangle between screen and parent coordinates, moves the window in the
// tree and swaps its parent for an owner or the reverse.
void frame_style_switch(thread_state& t, window_rec* w, DWORD old_style) {
    static const char name[] = "port::ui::frame_style_switch";
    // The parent is tested as well as the style: a window that got WS_CHILD without having an
    // owner stayed top-level, and taking the bit away again must not move it.
    bool was_child = (old_style & WS_CHILD) && w->parent;
    bool child = (w->style & WS_CHILD) != 0;
    if (was_child == child) return;
    // Where the window was, read through the style it had.
    DWORD new_style = w->style;
    w->style = old_style;
    // Has to be read before the tree changes, as store_relink needs the top-level window that w
    // used to belong to.
    uint32_t old_top_id = store_top_id(t, w);
    RECT screen = window_screen_rect(w);
    w->style = new_style;
    if (child) {
        window_rec* p = own_window(t, w->owner);
        if (!p) {
            // Without an owner there is no window to become the child of.
            log_line(log_level::info, name, "%s has no owner to become the child of; it stays top-level",
                     describe_window(w->id).c_str());
            return;
        }
        POINT o = window_client_origin(p);
        w->rect = screen;
        // With the window at {300,200,500,350} on screen and the new parent's client origin at
        // (250,180), the rectangle becomes {50,20,250,170}, and the window does not move on
        // screen.
        OffsetRect(&w->rect, -o.x, -o.y);
        w->owner = 0;
        tree_move(t, w, p->id);
    } else {
        window_rec* p = own_window(t, w->parent);
        // The owner becomes the top-level window above the old parent, not the parent itself,
        // which may be a child.
        window_rec* top = p ? window_top_level(t, p) : nullptr;
        w->rect = screen;
        w->owner = top ? top->id : 0;
        tree_move(t, w, 0);
    }
    store_relink(t, w, old_top_id, screen);
}

// Paints from the outside in. Each edge or ring shrinks r by its own width, so the order and the
// widths must stay those of layout_of, or the borders would no longer meet the caption.
void draw_frame(thread_state& t, window_rec* w, HDC dc) {
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (width <= 0 || height <= 0) return;
    auto keep = t.windows[w->id];
    HWND h(w->id);
    // Asks for the small icon, then the big one, and falls back to the class's. These messages run
    // the window's own code, hence the checks of w->dead before going on.
    HICON icon(static_cast<uint32_t>(SendMessage(h, WM_GETICON, ICON_SMALL, 0)));
    if (!icon && !w->dead) icon = HICON(static_cast<uint32_t>(SendMessage(h, WM_GETICON, ICON_BIG, 0)));
    if (w->dead) return;
    if (!icon) icon = w->cls->wc.hIcon;
    frame_layout f = layout_of(w->style, w->ex_style, w->cls->wc.style, width, height, static_cast<bool>(icon));
    bool active = t.active == w->id;
    RECT r{0, 0, width, height};
    if (f.static_edge) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (f.raised) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    if (f.sizing) fill_ring(dc, &r, m.size_frame - m.fixed_frame, active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    if (f.thin) fill_ring(dc, &r, m.border, f.raised ? COLOR_3DFACE : COLOR_WINDOWFRAME);
    if (f.caption) {
        const RECT& c = f.caption_rect;
        FillRect(dc, &c, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        // The row that layout_of left out of caption_rect.
        RECT line{c.left, c.bottom, c.right, c.bottom + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_3DFACE));
        if (f.icon && icon) {
            int edge = (m.box_width - m.small_icon) / 2;
            DrawIconEx(dc, f.icon_rect.left + edge, f.icon_rect.top + (c.bottom - c.top - m.small_icon) / 2, icon,
                       m.small_icon, m.small_icon, 0, HBRUSH(), DI_NORMAL);
        }
        draw_title(dc, f, w->text, active);
        for (const auto& b : f.boxes) draw_box(dc, b, (w->style & WS_MAXIMIZE) != 0);
    }
    if (f.client_edge) {
        RECT e = f.client_edge_rect;
        DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
    }
    if (has_menu_bar(w)) {
        RECT bar = menu_row(w);
        FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
        if (auto draw = menu_draw.load()) draw(h, dc, bar);
        // The menu drawing call may have destroyed the window, and the bars below would then be
        // laid out for a dead one.
        if (w->dead) return;
    }
    bar_layout b = bars_of(w->style, w->ex_style, has_menu_bar(w), width, height);
    // The corner belongs to neither bar, so it is filled here.
    if (b.vert && b.horz) FillRect(dc, &b.corner, GetSysColorBrush(COLOR_3DFACE));
    if (auto draw = bar_draw.load()) {
        if (b.vert) draw(h, dc, true, b.vert_rect);
        if (b.horz && !w->dead) draw(h, dc, false, b.horz_rect);
    }
}

// Turns Alt, F10 and Alt with a character into a WM_SYSCOMMAND for the top-level window, which
// frame_sys_command passes on to the menu. Returns true for all three system key messages, even if
// no command comes of them, and false for any other message.
bool frame_menu_key(thread_state& t, window_rec* w, UINT message, WPARAM wp, LPARAM lp) {
    if (message != WM_SYSKEYDOWN && message != WM_SYSKEYUP && message != WM_SYSCHAR) return false;
    int vk = static_cast<int>(wp);
    WPARAM command = 0;
    LPARAM l = 0;
    if (message == WM_SYSKEYDOWN) {
        // A repeat of a held Alt keeps it alone.
        if (vk != VK_MENU) t_alt_alone = false;
        else if (!(lp & (1 << 30))) t_alt_alone = true;
        // Bit 29 is set while Alt is held, so F10 opens the menu by itself but Alt+F10 does not.
        if (vk == VK_F10 && !(lp & (1 << 29))) command = SC_KEYMENU;
    } else if (message == WM_SYSKEYUP) {
        // Alt down and up opens the bar. With Alt down, F down, F up and Alt up, the F clears the
        // flag and the release does nothing more.
        if (vk == VK_MENU && t_alt_alone) command = SC_KEYMENU;
        t_alt_alone = false;
    } else {
        t_alt_alone = false;
        // Characters below the space, such as 0x0D from Alt+Enter, open no menu. Alt+F sends
        // SC_KEYMENU with the character itself as l, while Alt or F10 alone sends 0.
        if (wp >= 0x20) {
            command = SC_KEYMENU;
            l = static_cast<LPARAM>(wp);
        }
    }
    if (!command) return true;
    window_rec* top = window_top_level(t, w);
    if (top) SendMessage(HWND(top->id), WM_SYSCOMMAND, command, l);
    return true;
}

void frame_forget_menu(window_rec* w) {
    HMENU menu = w->menu;
    // Cleared before the menu is destroyed, so the destroy call finds the window already without
    // it and a second call here does nothing.
    w->menu = 0;
    if (!menu || is_child(w)) return;
    if (auto destroy = menu_destroy.load()) destroy(menu);
}

// Returns false when the hit is no scroll bar or no tracker is installed, so the caller knows the
// press was not used.
bool frame_track_bar(window_rec* w, int hit, POINT screen) {
    auto track = bar_track.load();
    if (!track || (hit != HTHSCROLL && hit != HTVSCROLL)) return false;
    track(HWND(w->id), hit == HTVSCROLL, screen);
    return true;
}

}  // namespace ui

// A null entry switches that part off, since each pointer is tested before its call. The same
// holds for set_frame_menu_calls.
void set_window_bar_calls(const window_bar_calls& calls) {
    ui::bar_draw.store(calls.draw);
    ui::bar_track.store(calls.track);
}

void set_frame_menu_calls(const frame_menu_calls& calls) {
    ui::menu_draw.store(calls.draw_bar);
    ui::menu_track.store(calls.track);
    ui::menu_context_help.store(calls.context_help);
    ui::menu_destroy.store(calls.destroy_menu);
}

win::HMENU window_menu(win::HWND hwnd) {
    ui::thread_state& t = ui::current();
    ui::window_rec* w = ui::checked_window(t, hwnd, "port::window_menu");
    return w && ui::has_menu_bar(w) ? w->menu : 0;
}

// Only attaches the menu: the one before is neither returned nor destroyed, so a caller that still
// needs it should read window_menu first.
bool set_window_menu(win::HWND hwnd, win::HMENU menu) {
    static const char name[] = "port::set_window_menu";
    using namespace win;
    ui::thread_state& t = ui::current();
    ui::window_rec* w = ui::checked_window(t, hwnd, name);
    if (!w) return false;
    if (ui::is_child(w)) {
        log_line(log_level::error, name, "%s is a child window: it has no menu bar", ui::describe_window(w->id).c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    w->menu = menu;
    // Position and size stay, but the menu row may have come or gone. SWP_FRAMECHANGED has the
    // client area worked out anew; without it the old margins would stay and the client could lie
    // over the bar.
    SetWindowPos(hwnd, HWND(), 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// The result counts from the window's top left corner, not from the client area. *bar is left
// untouched when the call returns false.
bool menu_bar_rect(win::HWND hwnd, win::RECT* bar) {
    ui::thread_state& t = ui::current();
    ui::window_rec* w = ui::own_window(t, hwnd.id());
    if (!w || !bar || !ui::has_menu_bar(w)) return false;
    *bar = ui::menu_row(w);
    return true;
}

bool window_bar_rect(win::HWND hwnd, bool vertical, win::RECT* bar) {
    ui::thread_state& t = ui::current();
    ui::window_rec* w = ui::own_window(t, hwnd.id());
    if (!w || !bar) return false;
    // Uses the same layout as drawing and hit testing, so a tracker sees the bar exactly where it
    // was painted. A bar that the window has no room for counts as absent.
    ui::bar_layout b = ui::bars_of(w->style, w->ex_style, ui::has_menu_bar(w), w->rect.right - w->rect.left,
                                   w->rect.bottom - w->rect.top);
    if (!(vertical ? b.vert : b.horz)) return false;
    *bar = vertical ? b.vert_rect : b.horz_rect;
    return true;
}

namespace win {
using namespace ui;

// Grows a client rectangle by the frame's widths: {0,0,200,100} with widths {4,23,4,4} becomes
// {-4,-23,204,104}. Space for scroll bars is not added, even if the style has them, so a caller
// must allow for it.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
    static const char name[] = "port::AdjustWindowRectEx";
    if (!rect) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT f = frame_widths(style, ex_style, menu != FALSE);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL IsIconic(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::IsIconic");
    return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

// A window minimised from the maximised state is iconic but not zoomed, because minimize() clears
// WS_MAXIMIZE and remembers it in restore_maximized.
BOOL IsZoomed(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::IsZoomed");
    return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

}  // namespace win
}  // namespace port
