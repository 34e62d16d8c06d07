/*
 * Turns presses, drags and timer ticks on a track bar into three thumb values and paints the
 * result. multislide_geometry converts between values and coordinates, finds the thumb under a
 * point and limits each movement; CMultislide feeds it messages and holds the drag, hover and
 * paging state. A drag goes from point to value to clamp, then to a posted message, new rectangles
 * and a repaint. The rectangles are valid only after a layout, which the first paint makes and
 * which also resets the thumb values.
 */
#include "tools/cine/multislide.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/norva_log.h"
#include "port/controls/bar_controls.h"
#include "port/ui/screens.h"
#include "port/ui/ui.h"

using namespace port::win;

namespace {

const int TRIM_STEP = 100;
const UINT PAGE_REPEAT_MS = 100;
const UINT TRIM_TIP_MS = 500;

// Written as negated tests so that NaN fails the first and becomes INT_MIN; casting NaN or a value
// beyond int is undefined.
int to_int(double v) {
    if (!(v > double(INT_MIN))) return INT_MIN;
    if (!(v < double(INT_MAX))) return INT_MAX;
    return int(v);
}

// Half-open: touching rectangles share no point and an empty one holds none, which lets hover_ =
// RECT{} mean that no thumb is hovered.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void fill(HDC dc, RECT r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

}  // namespace

// ---- geometry ----

void multislide_geometry::lay_out(const RECT& client_rect, RECT channel_rect, RECT thumb_rect, int ticks) {
    // 64 bits, as a range from INT_MIN to INT_MAX has more values than int can count. Range 0 to
    // 100 with 10 ticks gives 101 / 10, a step of 10.
    int64_t n = int64_t(range_high) - range_low + 1;
    if (n < ticks || ticks <= 0)
        tick_step = 1;
    else
        tick_step = int(std::max<int64_t>(1, std::min<int64_t>(INT_MAX, n / ticks)));
    client = client_rect;
    channel = channel_rect;
    native_thumb = thumb_rect;
    if (vertical) {
        // The track bar answers its channel in horizontal form.
        std::swap(channel.left, channel.top);
        std::swap(channel.right, channel.bottom);
    } else {
        int h = client.bottom - client.top;
        channel.top = client.top + h / 5;
        channel.bottom = channel.top + h / 2;
        native_thumb.top = client.top + 1;
        native_thumb.bottom = channel.bottom + 1;
    }
    travel = channel;
    // A layout puts the position back to stored_position, which drags and paging leave alone.
    // travel and all three values must be set before place, which computes the rectangles from
    // them.
    thumbs[MULTISLIDE_LOW_TRIM].value = range_low;
    thumbs[MULTISLIDE_POSITION].value = stored_position;
    thumbs[MULTISLIDE_HIGH_TRIM].value = range_high;
    for (int id = MULTISLIDE_POSITION; id <= MULTISLIDE_HIGH_TRIM; ++id) place(id);
    laid_out = true;
}

// Linear along the travel: with travel 10 to 210 and range 0 to 100, value 25 lands on 10 + 0.25 *
// 200 = 60.
int multislide_geometry::coordinate_of(int v) const {
    int start = vertical ? travel.top : travel.left;
    int length = vertical ? travel.bottom - travel.top : travel.right - travel.left;
    // An empty range has nowhere to spread its values: everything sits at the start.
    if (range_high == range_low) return start;
    double t = (double(v) - range_low) / (double(range_high) - range_low) * length;
    // A value far outside the range lies off the control, but never so far
    // that the thumb's edges overflow.
    const double far = double(1 << 24);
    double at = start + t;
    return to_int(at < -far ? -far : at > far ? far : at);
}

// Inverse of coordinate_of: with travel 10 to 210 and range 0 to 100, coordinate 61 gives 25.5,
// rounded to 26. A point before the start gives less than range_low, so on_mouse_move clamps the
// result.
int multislide_geometry::value_at(int coordinate) const {
    int start = vertical ? travel.top : travel.left;
    int length = vertical ? travel.bottom - travel.top : travel.right - travel.left;
    if (range_high == range_low || length == 0) return range_low;
    double v = range_low + (double(coordinate) - start) * (double(range_high) - range_low) / length;
    return to_int(std::floor(v + 0.5));
}

// Must follow each change of a thumb's value, or hit_test and draw keep using the old rectangles.
// Horizontally, a coordinate of 60 gives a body from 54 to 66 and tip halves 54 to 60 and 60 to 66
// below it.
void multislide_geometry::place(int id) {
    if (id < MULTISLIDE_POSITION || id > MULTISLIDE_HIGH_TRIM) return;
    multislide_thumb& t = thumbs[id];
    int at = coordinate_of(t.value);
    if (vertical) {
        int right = channel.right;
        t.body = {native_thumb.left, at - 5, right, at + 5};
        t.first_tip = {right, at - 5, right + 5, at};
        t.second_tip = {right, at, right + 5, at + 5};
    } else {
        int bottom = channel.bottom;
        t.body = {at - 6, native_thumb.top, at + 6, bottom};
        t.first_tip = {at - 6, bottom, at, bottom + 6};
        t.second_tip = {at, bottom, at + 6, bottom + 6};
    }
}

// The position wins where bodies overlap, but its tips are not tested, so a trim lying under it
// can still be caught by its own. Of two trims at one place the low one is found.
int multislide_geometry::hit_test(POINT p) const {
    if (inside(thumbs[MULTISLIDE_POSITION].body, p)) return MULTISLIDE_POSITION;
    for (int id : {MULTISLIDE_LOW_TRIM, MULTISLIDE_HIGH_TRIM}) {
        const multislide_thumb& t = thumbs[id];
        if (inside(t.body, p) || inside(t.first_tip, p) || inside(t.second_tip, p)) return id;
    }
    return MULTISLIDE_NONE;
}

// Keeps low trim <= position <= high trim: each trim stops at the position and the position stops
// at the trims. The public setters bypass this, so values given to them must already be in order.
void multislide_geometry::bounds(int id, int* low, int* high) const {
    int position = thumbs[MULTISLIDE_POSITION].value;
    switch (id) {
    case MULTISLIDE_LOW_TRIM:
        *low = range_low;
        *high = position;
        break;
    case MULTISLIDE_POSITION:
        *low = thumbs[MULTISLIDE_LOW_TRIM].value;
        *high = thumbs[MULTISLIDE_HIGH_TRIM].value;
        break;
    default:
        *low = position;
        *high = range_high;
        break;
    }
}

// The lower bound is applied last and wins if the bounds are crossed: with low 50 and high 40, any
// v becomes 50.
int multislide_geometry::clamp(int id, int v) const {
    int low = 0, high = 0;
    bounds(id, &low, &high);
    if (v > high) v = high;
    if (v < low) v = low;
    return v;
}

// Expects a point that hit_test has refused. Inside the travel the vertical case has no neutral
// answer, while horizontally the body's own width gives 0.
int multislide_geometry::paging_side(POINT p) const {
    if (!inside(travel, p)) return 0;
    const RECT& body = thumbs[MULTISLIDE_POSITION].body;
    if (vertical) return p.y > body.top ? 1 : -1;
    if (p.x >= body.right) return 1;
    if (p.x < body.left) return -1;
    return 0;
}

bool multislide_geometry::pointer_beyond(int direction, POINT p) const {
    const RECT& body = thumbs[MULTISLIDE_POSITION].body;
    if (vertical) return direction > 0 ? p.y >= body.bottom : p.y < body.top;
    return direction > 0 ? p.x >= body.right : p.x < body.left;
}

// ---- window ----

CMultislide::CMultislide() : tip_(new CTipWindow) {
    static const char name[] = "CMultislide::CMultislide";
    if (!tip_->create(nullptr, 0)) norva_log_error() << name << " : unable to create the tip window" << norva_log_eol;
    set_range(0, 100);
}

CMultislide::~CMultislide() {
    if (tip_ && tip_->m_hWnd) tip_->DestroyWindow();
    if (m_hWnd) DestroyWindow();
}

// Does not move the thumbs or repaint. The next paint finds laid_out false and lays out anew,
// replacing trims set in between by the new range ends.
void CMultislide::set_range(int low, int high) {
    geometry_.range_low = low;
    geometry_.range_high = high;
    geometry_.laid_out = false;
}

void CMultislide::get_range(int* low, int* high) const {
    if (low) *low = geometry_.range_low;
    if (high) *high = geometry_.range_high;
}

// Stores v unclamped and posts nothing; move_thumb and on_mouse_move are the ones that tell the
// parent.
void CMultislide::set_thumb(int id, int v) {
    geometry_.thumbs[id].value = v;
    geometry_.place(id);
    if (m_hWnd) InvalidateRect(nullptr, FALSE);
}

void CMultislide::set_position(int v) {
    geometry_.stored_position = v;
    set_thumb(MULTISLIDE_POSITION, v);
}

void CMultislide::set_low_trim(int v) { set_thumb(MULTISLIDE_LOW_TRIM, v); }
void CMultislide::set_high_trim(int v) { set_thumb(MULTISLIDE_HIGH_TRIM, v); }

void CMultislide::show_value_tip(int v) {
    POINT at{};
    GetCursorPos(&at);
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    tip_->show_at(at.x + GetSystemMetrics(SM_CXCURSOR) / 2, at.y + GetSystemMetrics(SM_CYCURSOR) / 2, text);
}

void CMultislide::show_low_trim_tip() {
    show_value_tip(get_low_trim());
    if (m_hWnd) SetTimer(MULTISLIDE_TIP_TIMER, TRIM_TIP_MS);
}

void CMultislide::show_high_trim_tip() {
    show_value_tip(get_high_trim());
    if (m_hWnd) SetTimer(MULTISLIDE_TIP_TIMER, TRIM_TIP_MS);
}

void CMultislide::lay_out() {
    RECT client{}, channel{}, thumb{};
    GetClientRect(&client);
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    int ticks = int(SendMessage(TBM_GETNUMTICS));
    geometry_.vertical = (GetStyle() & TBS_VERT) != 0;
    geometry_.lay_out(client, channel, thumb, ticks);
    // When paint is the caller this brings one further paint, but laid_out is true by then, so the
    // layout is not repeated.
    InvalidateRect(nullptr, TRUE);
}

void CMultislide::move_thumb(int id, int delta) {
    static const UINT messages[4] = {0, MULTISLIDE_POSITION_MESSAGE, MULTISLIDE_LOW_TRIM_MESSAGE,
                                     MULTISLIDE_HIGH_TRIM_MESSAGE};
    // Added as double so that a value near INT_MAX cannot overflow. Position 95, delta 20 and high
    // trim 100 end at 100; the message is posted even if the value stays the same.
    int v = geometry_.clamp(id, to_int(double(geometry_.thumbs[id].value) + delta));
    if (CWnd* parent = GetParent()) parent->PostMessage(messages[id], WPARAM(v), 0);
    set_thumb(id, v);
}

// With both trims and the position at 40, range 0 to 1000 and page size 20, paging forward moves
// the high trim to 140, then the position to 60. In the other order the position would be clamped
// to 40.
void CMultislide::page(int direction) {
    int size = int(SendMessage(TBM_GETPAGESIZE));
    const bool equal = get_low_trim() == get_high_trim();
    if (direction > 0) {
        // Trims on one frame leave nothing to play: open the high one first.
        if (equal) move_thumb(MULTISLIDE_HIGH_TRIM, TRIM_STEP);
        move_thumb(MULTISLIDE_POSITION, size);
    } else {
        if (equal) move_thumb(MULTISLIDE_LOW_TRIM, -TRIM_STEP);
        move_thumb(MULTISLIDE_POSITION, -size);
    }
}

void CMultislide::on_left_down(POINT p) {
    tip_->hide();
    hover_ = RECT{};
    int hit = geometry_.hit_test(p);
    if (hit != MULTISLIDE_NONE) {
        dragged_ = hit;
        show_value_tip(geometry_.thumbs[hit].value);
        // Keeps the moves coming to this window when the pointer leaves it during a drag.
        SetCapture();
        return;
    }
    int side = geometry_.paging_side(p);
    if (side == 0) return;
    // One page at once; the timer then repeats it until the button is released or the thumb
    // reaches the pointer.
    page(side);
    paging_forward_ = side > 0;
    paging_backward_ = side < 0;
    SetTimer(MULTISLIDE_PAGE_TIMER, PAGE_REPEAT_MS);
}

void CMultislide::on_mouse_move(POINT p) {
    if (dragged_ != MULTISLIDE_NONE) {
        int v = geometry_.clamp(dragged_, geometry_.value_at(geometry_.vertical ? p.y : p.x));
        static const UINT messages[4] = {0, MULTISLIDE_POSITION_MESSAGE, MULTISLIDE_LOW_TRIM_MESSAGE,
                                         MULTISLIDE_HIGH_TRIM_MESSAGE};
        if (CWnd* parent = GetParent()) parent->PostMessage(messages[dragged_], WPARAM(v), 0);
        RECT before = geometry_.thumbs[dragged_].body;
        geometry_.thumbs[dragged_].value = v;
        geometry_.place(dragged_);
        RECT after = geometry_.thumbs[dragged_].body;
        if (!same(before, after)) {
            // Covers the old place as well as the new, so no trace of the old thumb remains:
            // bodies 54 to 66 and 64 to 76 give 54 to 76.
            RECT dirty{std::min(before.left, after.left), std::min(before.top, after.top),
                       std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
            // Reach the tip on the tick side too.
            if (geometry_.vertical)
                dirty.right = geometry_.client.right;
            else
                dirty.bottom = geometry_.client.bottom;
            InvalidateRect(&dirty, FALSE);
            UpdateWindow();
        }
        // Shown again at its own corner, so the tip stays where the press put it while its number
        // changes.
        RECT shown{};
        tip_->GetWindowRect(&shown);
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        tip_->show_at(shown.left, shown.top, text);
        return;
    }
    // Still over the same thumb, so no new hit test is needed.
    if (inside(hover_, p)) return;
    hover_ = RECT{};
    int hit = geometry_.hit_test(p);
    if (hit != MULTISLIDE_NONE) {
        hover_ = geometry_.thumbs[hit].body;
        hover_.bottom = geometry_.client.bottom;
    }
    // With no hit hover_ is empty, so this also holds away from the thumbs: a capture still held
    // is released and the tip hidden.
    if (!inside(hover_, p)) {
        if (GetCapture() == this) ReleaseCapture();
        tip_->hide();
    }
}

void CMultislide::on_left_up() {
    SetFocus();
    tip_->hide();
    KillTimer(MULTISLIDE_PAGE_TIMER);
    paging_forward_ = paging_backward_ = false;
    // Tests dragged_, which is therefore cleared only afterwards.
    if (dragged_ != MULTISLIDE_NONE && GetCapture() == this) ReleaseCapture();
    dragged_ = MULTISLIDE_NONE;
}

void CMultislide::on_timer(UINT_PTR id) {
    if (id == MULTISLIDE_PAGE_TIMER) {
        POINT p{};
        // A timer message carries no pointer position, so the cursor is read and made relative to
        // the window's corner.
        GetCursorPos(&p);
        RECT window{};
        GetWindowRect(&window);
        p.x -= window.left;
        p.y -= window.top;
        int direction = paging_forward_ ? 1 : paging_backward_ ? -1 : 0;
        if (direction != 0 && geometry_.pointer_beyond(direction, p)) {
            page(direction);
        } else {
            paging_forward_ = paging_backward_ = false;
            KillTimer(MULTISLIDE_PAGE_TIMER);
        }
    } else if (id == MULTISLIDE_TIP_TIMER) {
        tip_->hide();
        KillTimer(MULTISLIDE_TIP_TIMER);
    }
}

// Paints back to front, with the position last so that it lies over the trims. It relies on the
// last layout and makes none itself.
void CMultislide::draw(HDC dc) {
    const multislide_geometry& g = geometry_;
    const bool v = g.vertical;
    fill(dc, g.client, GetSysColor(COLOR_BTNFACE));
    fill(dc, g.channel, GetSysColor(COLOR_WINDOW));
    RECT edge = g.channel;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    SetBkMode(dc, TRANSPARENT);

    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // At least 1, or the loop would never end. The 64-bit counter can pass a range_high of
    // INT_MAX, which an int could not.
    const int step = std::max(1, g.tick_step);
    for (int64_t value = g.range_low; value <= g.range_high; value += step) {
        int at = g.coordinate_of(int(value));
        if (v) {
            MoveToEx(dc, g.channel.right, at, nullptr);
            LineTo(dc, g.channel.right + (g.client.right - g.channel.right) / 4, at);
        } else {
            MoveToEx(dc, at, g.channel.bottom, nullptr);
            LineTo(dc, at, g.channel.bottom + (g.client.bottom - g.channel.bottom) / 2);
        }
    }
    SelectObject(dc, old_pen);
    DeleteObject(pen);

    // The played part white between the trims, black outside them.
    RECT inner = g.channel;
    InflateRect(&inner, -2, -2);
    const multislide_thumb& low = g.thumbs[MULTISLIDE_LOW_TRIM];
    const multislide_thumb& high = g.thumbs[MULTISLIDE_HIGH_TRIM];
    auto span = [&](int from, int to, COLORREF colour) {
        RECT r = inner;
        if (v) {
            r.top = std::max<int>(inner.top, from);
            r.bottom = std::min<int>(inner.bottom, to);
        } else {
            r.left = std::max<int>(inner.left, from);
            r.right = std::min<int>(inner.right, to);
        }
        fill(dc, r, colour);
    };
    const int travel_start = v ? g.travel.top : g.travel.left;
    const int travel_end = v ? g.travel.bottom : g.travel.right;
    const int low_start = v ? low.first_tip.top : low.first_tip.left;
    const int low_end = v ? low.first_tip.bottom : low.first_tip.right;
    const int high_start = v ? high.first_tip.top : high.first_tip.left;
    const int high_end = v ? high.first_tip.bottom : high.first_tip.right;
    // first_tip ends on the trim's coordinate. Horizontally, trims at 60 and 160 give black to 60,
    // white to 160, then black. Vertically the first two spans run one pixel further, to 61 and
    // 161, and the next span covers that pixel, so their order matters.
    span(travel_start, low_start + 6, RGB(0, 0, 0));
    span(low_end, high_start + 6, RGB(255, 255, 255));
    span(high_end, travel_end, RGB(0, 0, 0));

    for (const multislide_thumb* t : {&low, &high}) {
        RECT body = t->body, first = t->first_tip, second = t->second_tip;
        // The edge facing the tips is left out, so body and tips look like one piece.
        DrawEdge(dc, &body, EDGE_RAISED, (v ? BF_LEFT | BF_TOP | BF_BOTTOM : BF_LEFT | BF_TOP | BF_RIGHT) | BF_MIDDLE);
        DrawEdge(dc, &first, EDGE_RAISED, (v ? BF_DIAGONAL_ENDBOTTOMRIGHT : BF_DIAGONAL_ENDTOPLEFT) | BF_MIDDLE);
        DrawEdge(dc, &second, EDGE_RAISED, BF_DIAGONAL_ENDBOTTOMLEFT | BF_MIDDLE);
    }
    RECT position = g.thumbs[MULTISLIDE_POSITION].body;
    DrawEdge(dc, &position, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void CMultislide::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    if (!geometry_.laid_out) lay_out();
    RECT client = geometry_.client;
    int w = client.right - client.left, h = client.bottom - client.top;
    // Drawing off screen and copying once avoids flicker. Without a bitmap, or with an empty
    // client area, draw goes straight to the window.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory && w > 0 && h > 0 ? CreateCompatibleBitmap(dc, w, h) : HBITMAP();
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        draw(memory);
        RECT clip{};
        GetClipBox(dc, &clip);
        BitBlt(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, memory, clip.left, clip.top,
               SRCCOPY);
        SelectObject(memory, old);
    } else {
        draw(dc);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    EndPaint(m_hWnd, &ps);
}

LRESULT CMultislide::WindowProc(UINT message, WPARAM w, LPARAM l) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    // Reports the erase as done, because draw fills the whole client area itself.
    case WM_ERASEBKGND:
        return TRUE;
    case WM_SIZE: {
        // The track bar must take the new size first, or lay_out would get its old rectangles.
        // Before the first layout there is nothing to renew.
        LRESULT r = CSliderCtrl::WindowProc(message, w, l);
        if (geometry_.laid_out) lay_out();
        return r;
    }
    case WM_LBUTTONDOWN:
        on_left_down(p);
        break;
    // The track bar gets a move before this class does, the reverse of a button press; returning
    // here avoids passing it on twice.
    case WM_MOUSEMOVE: {
        LRESULT r = CSliderCtrl::WindowProc(message, w, l);
        on_mouse_move(p);
        return r;
    }
    case WM_LBUTTONUP:
        on_left_up();
        break;
    case WM_TIMER:
        on_timer(UINT_PTR(w));
        break;
    default:
        break;
    }
    return CSliderCtrl::WindowProc(message, w, l);
}
