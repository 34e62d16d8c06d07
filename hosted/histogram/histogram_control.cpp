/*
 * Gathers values and their counts from the host, then shows them as bars in a modal window where
 * the user sets two markers to pick a range. Calls arrive through invoke: bins fill counts_, the
 * layout call names the monitor, and show runs the window until apply or cancel ends its loop,
 * after which the host can read the outcome. lay_out derives the plot, the bars and the count
 * scale from the client size and the counts; paint, value_at and x_of work from these, so it must
 * run first. The markers may cross, so code that needs a range sorts them.
 */
#include "hosted/histogram/histogram_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/norva_log.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/ui/screens.h"
#include "port/ui/ui.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

const COLORREF k_paper = RGB(255, 255, 255);
const COLORREF k_grid = RGB(222, 222, 222);
const COLORREF k_window_band = RGB(255, 243, 205);
const COLORREF k_bar = RGB(52, 101, 164);
const COLORREF k_axis = RGB(40, 40, 40);
// Index 0 belongs to low_ and 1 to high_, the numbering active_ and dragging_ use too.
const COLORREF k_marker[2] = {RGB(200, 30, 30), RGB(225, 120, 0)};
const char* const k_marker_name[2] = {"low", "high"};

// Outside numbers kept within what the window can use.
int32_t bounded(int32_t v, int32_t low, int32_t high) { return std::min(std::max(v, low), high); }

std::string number_text(int64_t v) { return std::to_string(v); }

void fill(HDC dc, const RECT& r, COLORREF colour) {
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void text_at(HDC dc, int x, int y, const std::string& text, UINT align) {
    // The alignment stays set in the DC afterwards, so each text names its own.
    SetTextAlign(dc, align);
    TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

histogram_control::histogram_control(database_provider database)
    : hosted_control(port::components::histogram_progid, std::move(database)) {}

histogram_control::~histogram_control() = default;

HRESULT histogram_control::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    static const char name[] = "histogram_control::invoke";
    (void)ex;
    // Property puts and gets are left to the base, which keeps the font, size and width that
    // make_font and place_window read later.
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
        case bin_method: {
            int32_t value = 0, n = 0;
            if (count != 2 || !argument_number(args[0], &value) || !argument_number(args[1], &n))
                return DISP_E_TYPEMISMATCH;
            // The first bin after a show starts a new set. Until then the old counts stay, so a
            // second show without new bins shows the same values again. A call with bad arguments
            // returns above and clears nothing.
            if (fresh_) {
                counts_.clear();
                fresh_ = false;
            }
            return counts_.add(value, n) == 0 ? S_OK : E_INVALIDARG;
        }
        case layout_method: {
            // Monitors across and down, and the one of the cell's screen
            // counted from 1 over the system's monitors.
            int32_t c = 1, r = 1, m = 1;
            if (count != 3 || !argument_number(args[0], &c) || !argument_number(args[1], &r) ||
                !argument_number(args[2], &m))
                return DISP_E_TYPEMISMATCH;
            // Numbers out of range are pulled to the nearest bound and logged, and the call still
            // succeeds: 0 columns count as 1, 40 as 16.
            columns_ = bounded(c, 1, 16);
            rows_ = bounded(r, 1, 16);
            monitor_ = bounded(m, 1, 256);
            if (columns_ != c || rows_ != r || monitor_ != m)
                norva_log_error() << name << ": monitor layout " << c << " x " << r << ", monitor " << m
                                  << " taken as " << columns_ << " x " << rows_ << ", monitor " << monitor_
                                  << norva_log_eol;
            return S_OK;
        }
        case show_method: {
            // Does not return before the window is closed. The result is 0 for a picked range, 1
            // for none and -1 when the window could not be made; the HRESULT is S_OK in each case.
            const int rc = show();
            if (result) *result = variant::i4(rc);
            return S_OK;
        }
        case picked_method:
            if (result) *result = variant::boolean(picked_);
            return S_OK;
        case first_method:
        // The first is the lower end and the second the higher, as apply sorts them; show sets
        // both to 0 before the user can pick.
        case second_method:
            if (result) *result = variant::r4(id == first_method ? first_ : second_);
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// Needs the window and its children, and must come before lay_out, which measures its distances in
// text heights. A size outside 6 to 36 points becomes 10, not the nearest bound. If the font
// cannot be made or measured, text_height_ keeps its earlier value.
void histogram_control::make_font() {
    std::string face = put_text(font_name_put);
    if (face.size() > 64) face.clear();
    int32_t points = put_number(font_size_put, 10);
    if (points < 6 || points > 36) points = 10;
    font_.apply(window(), face.empty() ? std::string("DejaVu Sans") : face, points);
    if (!font_.handle()) return;
    const HDC dc = GetDC(window());
    if (!dc) return;
    const HGDIOBJ old = SelectObject(dc, font_.handle());
    TEXTMETRIC m{};
    if (GetTextMetrics(dc, &m)) text_height_ = bounded(m.tmHeight, 8, 60);
    SelectObject(dc, old);
    ReleaseDC(window(), dc);
}

void histogram_control::on_created() {
    // The children start at a token size; on_size follows on_created and lay_out gives them their
    // places.
    apply_ = CreateWindowEx(0, "button", "Apply", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                            window(), static_cast<HMENU>(apply_id), HINSTANCE(), nullptr);
    cancel_ = CreateWindowEx(0, "button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10,
                             window(), static_cast<HMENU>(cancel_id), HINSTANCE(), nullptr);
    values_ = CreateWindowEx(0, "static", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window(),
                             static_cast<HMENU>(values_id), HINSTANCE(), nullptr);
}

void histogram_control::on_size(int32_t width, int32_t height) {
    (void)width, (void)height;
    lay_out();
}

// Run on each resize and at each show, since the bars depend on the counts as well as on the
// width. With a text height of 16 and a client of 720 x 480, the buttons are 96 x 28 at y 444, and
// the plot runs from 96 to 672 across and from 40 to 392 down, before its width is fitted to the
// bars.
void histogram_control::lay_out() {
    if (!window()) return;
    RECT client{};
    GetClientRect(window(), &client);
    const int w = client.right, h = client.bottom, t = text_height_;
    const int button_w = std::max(80, 6 * t), button_h = t + 12, gap = 8;
    const int buttons_top = h - gap - button_h;
    if (apply_) MoveWindow(apply_, w - 2 * (button_w + gap), buttons_top, button_w, button_h, TRUE);
    if (cancel_) MoveWindow(cancel_, w - button_w - gap, buttons_top, button_w, button_h, TRUE);
    if (values_) MoveWindow(values_, gap, buttons_top + (button_h - t - 4) / 2, w - 2 * (button_w + gap) - 2 * gap, t + 4,
                            TRUE);
    // Room for the count labels on the left, the count title and the
    // markers' handles above, the value labels and title below.
    const int left = 6 * t, top = 2 * t + 8, right = w - 3 * t;
    const int bottom = buttons_top - gap - 2 * (t + 6);
    // At least one pixel each way, so that a tiny window still gives a positive span to divide.
    plot_ = RECT{left, top, std::max(left + 1, right), std::max(top + 1, bottom)};
    const int32_t span = plot_.right - plot_.left;
    bars_ = counts_.binned(span);
    const int32_t n = std::max<int32_t>(1, static_cast<int32_t>(bars_.counts.size()));
    // Bars get the same whole number of pixels, and the plot shrinks to fit them: 576 pixels for
    // 100 bars make 5 each, and the right edge moves in to a width of 500.
    bar_width_ = std::max<int32_t>(1, span / n);
    plot_.right = plot_.left + bar_width_ * n;
    count_tick_ = round_step(std::max<int64_t>(bars_.largest, 1), 5);
    // The top is the largest count rounded up to a whole tick, so no bar rises above the plot: a
    // largest count of 437 with ticks of 100 gives (437 + 99) / 100 * 100 = 500. It is at least 1,
    // as paint divides by it.
    count_top_ = std::max<int64_t>(1, (std::max<int64_t>(bars_.largest, 1) + count_tick_ - 1) / count_tick_ * count_tick_);
    InvalidateRect(window(), nullptr, TRUE);
}

int32_t histogram_control::value_at(int32_t x) const {
    const int32_t n = static_cast<int32_t>(bars_.counts.size());
    // A pointer outside the plot counts as its first or last column, so a drag past the edge stops
    // at the end of the bars. With bars of 10 values from 100, 5 pixels wide, column 12 gives 100
    // + 12 * 10 / 5 = 124.
    const int64_t column = std::min<int64_t>(std::max<int32_t>(x - plot_.left, 0), int64_t{bar_width_} * n - 1);
    const int64_t v = bars_.first + column * bars_.step / bar_width_;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

int32_t histogram_control::x_of(int32_t value) const {
    const int64_t n = static_cast<int64_t>(bars_.counts.size());
    // A value beyond the bars is placed at their nearer end.
    const int64_t v = std::min<int64_t>(std::max<int64_t>(value, bars_.first), bars_.first + n * bars_.step - 1);
    // The middle of the value's columns, or its first where the middle would
    // fall short of it: value_at of it gives v back.
    const int64_t offset = v - bars_.first;
    // With bars of 4 values 5 pixels wide, the value at offset 1 has its first column at (5 + 3) /
    // 4 = 2 and its middle at 15 / 8 = 1. Column 1 would read back as offset 0, so the larger one
    // is taken.
    const int64_t first_column = (offset * bar_width_ + bars_.step - 1) / bars_.step;
    const int64_t middle = (2 * offset + 1) * bar_width_ / (2 * bars_.step);
    return static_cast<int32_t>(plot_.left + std::max(first_column, middle));
}

void histogram_control::set_marker(int which, int32_t value) {
    int32_t& m = which == 0 ? low_ : high_;
    // Pointer moves within one value cause no repaint. The range is not checked here: value_at and
    // the arrow keys keep to the bars.
    if (m == value) return;
    m = value;
    say_values();
    InvalidateRect(window(), nullptr, FALSE);
}

void histogram_control::say_values() {
    // One marker can be dragged past the other, so they are sorted first. Markers at 10 and -5
    // read as from -5 to 10, width 15, centre 2 (5 / 2 cut short). The sums are 64 bits wide, as
    // two far ends can exceed 32.
    const int32_t a = std::min(low_, high_), b = std::max(low_, high_);
    const std::string text = "Window from " + number_text(a) + " to " + number_text(b) + "  (width " +
                             number_text(int64_t{b} - a) + ", centre " + number_text((int64_t{a} + b) / 2) + ")";
    if (values_) SetWindowText(values_, text.c_str());
}

// Draws from back to front: paper, picked band, grid, bars, axes, markers. A step moved earlier
// would be covered by those after it. Without counts only the background is filled, as there is no
// scale to draw.
void histogram_control::paint(HDC dc) {
    RECT client{};
    GetClientRect(window(), &client);
    fill(dc, client, GetSysColor(COLOR_BTNFACE));
    if (counts_.empty()) return;
    const HGDIOBJ old_font = font_.handle() ? SelectObject(dc, font_.handle()) : HGDIOBJ();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, k_axis);
    const RECT& p = plot_;
    const int plot_h = p.bottom - p.top, t = text_height_;
    fill(dc, p, k_paper);
    // The picked window's band behind the bars.
    const int32_t a = std::min(low_, high_), b = std::max(low_, high_);
    // Kept at least one pixel wide for markers that stand on one value.
    fill(dc, RECT{x_of(a), p.top, std::max(x_of(a) + 1, x_of(b)), p.bottom}, k_window_band);

    const HPEN grid = CreatePen(PS_SOLID, 1, k_grid), axis = CreatePen(PS_SOLID, 1, k_axis);
    const HGDIOBJ old_pen = SelectObject(dc, grid);
    // The count scale: round numbers from 0 to the top.
    for (int64_t c : ticks(0, count_top_, count_tick_)) {
        // Counts grow upward from the bottom edge: 250 of a top of 500 in a plot 352 high lies 176
        // pixels above it.
        const int y = p.bottom - static_cast<int>(c * plot_h / count_top_);
        // No grid line at 0, where the value axis is drawn later.
        if (c > 0) {
            SelectObject(dc, grid);
            MoveToEx(dc, p.left, y, nullptr);
            LineTo(dc, p.right, y);
        }
        SelectObject(dc, axis);
        MoveToEx(dc, p.left - 5, y, nullptr);
        LineTo(dc, p.left, y);
        text_at(dc, p.left - 8, y - t / 2, number_text(c), TA_RIGHT | TA_TOP);
    }
    text_at(dc, p.left - 8, p.top - 2 * t - 4, "Count", TA_LEFT | TA_TOP);

    // One bar per step of values, a pixel's gap between bars wide enough.
    const int gap = bar_width_ >= 4 ? 1 : 0;
    for (size_t i = 0; i < bars_.counts.size(); ++i) {
        const int64_t c = bars_.counts[i];
        if (c <= 0) continue;
        const int h = static_cast<int>((c * plot_h + count_top_ / 2) / count_top_);
        const int x = p.left + static_cast<int>(i) * bar_width_;
        // The height is rounded to the nearest pixel but is never less than 1, so a rare value
        // still shows: a count of 1 under a top of 5000 in 352 pixels rounds to 0 and is drawn 1
        // high.
        fill(dc, RECT{x, p.bottom - std::max(h, 1), x + bar_width_ - gap, p.bottom}, k_bar);
    }

    // The value axis: round values, the labels kept apart.
    SelectObject(dc, axis);
    MoveToEx(dc, p.left, p.bottom, nullptr);
    LineTo(dc, p.right, p.bottom);
    MoveToEx(dc, p.left, p.top, nullptr);
    LineTo(dc, p.left, p.bottom);
    // The last value the last bar covers: 100 bars of 10 values from 100 end at 1099.
    const int64_t last = bars_.first + static_cast<int64_t>(bars_.counts.size()) * bars_.step - 1;
    // Allows about six text heights per label: a plot 500 wide with text 16 high asks for 500 / 96
    // = 5 parts.
    const int32_t parts = std::max(2, static_cast<int>((p.right - p.left) / (6 * t)));
    for (int64_t v : ticks(bars_.first, last, round_step(last - bars_.first + 1, parts))) {
        const int x = x_of(static_cast<int32_t>(v));
        MoveToEx(dc, x, p.bottom, nullptr);
        LineTo(dc, x, p.bottom + 5);
        text_at(dc, x, p.bottom + 6, number_text(v), TA_CENTER | TA_TOP);
    }
    std::string title = "Value";
    if (bars_.step != histogram_counts::k_step) title += "  (bars of " + number_text(bars_.step) + " values)";
    text_at(dc, (p.left + p.right) / 2, p.bottom + t + 12, title, TA_CENTER | TA_TOP);

    // The markers over all, each with a handle above the plot.
    for (int which = 0; which < 2; ++which) {
        const int x = x_of(which == 0 ? low_ : high_);
        const HBRUSH brush = CreateSolidBrush(k_marker[which]);
        const RECT line{x - 1, p.top - 6, x + 1, p.bottom};
        FillRect(dc, &line, brush);
        const POINT handle[3] = {{x - 6, p.top - 14}, {x + 6, p.top - 14}, {x, p.top - 4}};
        const HPEN edge = CreatePen(PS_SOLID, 1, k_marker[which]);
        const HGDIOBJ old_brush = SelectObject(dc, brush);
        SelectObject(dc, edge);
        Polygon(dc, handle, 3);
        // The old brush and the axis pen go back in before the deletes, as GDI objects must not be
        // deleted while selected.
        SelectObject(dc, old_brush);
        SelectObject(dc, axis);
        DeleteObject(edge);
        DeleteObject(brush);
    }
    // old_pen came from the first selection above, so this restores the DC's own pen and frees the
    // grid and axis pens for deletion.
    SelectObject(dc, old_pen);
    DeleteObject(grid);
    DeleteObject(axis);
    if (old_font) SelectObject(dc, old_font);
}

namespace {
// TRUE keeps the enumeration going. The vector is a local of place_window, which is still there
// because the callbacks run before EnumDisplayMonitors returns.
BOOL add_monitor(HMONITOR, HDC, RECT* r, LPARAM into) {
    reinterpret_cast<std::vector<RECT>*>(into)->push_back(*r);
    return TRUE;
}
}  // namespace

void histogram_control::place_window() {
    static const char name[] = "histogram_control::place_window";
    // Centred on the monitor of the cell's screen (the first when the system
    // has fewer), no larger than one monitor as the host puts its size.
    std::vector<RECT> monitors;
    EnumDisplayMonitors(HDC(), nullptr, &add_monitor, reinterpret_cast<LPARAM>(&monitors));
    // The main screen's size serves when no monitor is listed at all.
    RECT on{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (monitor_ <= static_cast<int32_t>(monitors.size())) on = monitors[static_cast<size_t>(monitor_ - 1)];
    else if (!monitors.empty()) {
        norva_log_error() << name << ": no monitor " << monitor_ << " of " << static_cast<int64_t>(monitors.size())
                          << ": shown on the first" << norva_log_eol;
        on = monitors[0];
    }
    int32_t mw = bounded(put_number(width_put), 0, 100000), mh = bounded(put_number(height_put), 0, 100000);
    // A width the host did not put reads as 0 and, like one larger than the monitor, is replaced
    // by the monitor's own.
    if (mw <= 0 || mw > on.right - on.left) mw = on.right - on.left;
    if (mh <= 0 || mh > on.bottom - on.top) mh = on.bottom - on.top;
    const bool large = put_text(size_put) == "LARGE";
    // On a 1280 x 1024 monitor the normal window is 720 x 480, placed 280 in and 272 down; on one
    // 600 wide it narrows to 600. It does not go below 320 x 240, even if the host's size is
    // smaller.
    const int w = std::min(large ? 960 : 720, std::max(mw, 320)), h = std::min(large ? 640 : 480, std::max(mh, 240));
    MoveWindow(window(), on.left + std::max(0, (on.right - on.left - w) / 2),
               on.top + std::max(0, (on.bottom - on.top - h) / 2), w, h, TRUE);
}

void histogram_control::log_places(const char* caller) {
    RECT at{};
    GetWindowRect(window(), &at);
    norva_log_info() << caller << ": shown at " << at.left << ", " << at.top << " (" << at.right - at.left << " x "
                     << at.bottom - at.top << ") with " << static_cast<int64_t>(counts_.values()) << " values from "
                     << counts_.lowest() << " to " << counts_.highest() << norva_log_eol;
    POINT corner{plot_.left, plot_.top};
    // The plot is kept in client coordinates; mapping to a null window turns its corner into
    // screen ones, like the window's place logged above.
    MapWindowPoints(window(), HWND(), &corner, 1);
    norva_log_info() << caller << ": plot at " << corner.x << ", " << corner.y << " (" << plot_.right - plot_.left
                     << " x " << plot_.bottom - plot_.top << "): " << static_cast<int64_t>(bars_.counts.size())
                     << " bars of " << bars_.step << " values from " << bars_.first << ", " << bar_width_
                     << " pixels each, counts to " << count_top_ << norva_log_eol;
    for (const auto& [label, child] : {std::make_pair("Apply", apply_), std::make_pair("Cancel", cancel_)}) {
        RECT r{};
        if (child && GetWindowRect(child, &r))
            norva_log_debug() << caller << ": " << label << " at " << r.left << ", " << r.top << " ("
                              << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
}

int histogram_control::show() {
    static const char name[] = "histogram_control::show";
    // The host may let the control go from a message served while it waits.
    port::com::ref<port::com::dispatch> keep(this);
    // Reset first, so that an earlier pick cannot be read as the outcome of a show that is
    // cancelled.
    picked_ = false;
    first_ = second_ = 0;
    if (counts_.empty()) {
        norva_log_info() << name << ": no values were handed: nothing shown" << norva_log_eol;
        fresh_ = true;
        return 1;
    }
    // The window is only hidden after a show and is used again by the next; it is made anew if it
    // was destroyed in between, for instance with its owner.
    if (!window()) {
        if (!create_top_level(GetActiveWindow(), "Histogram", RECT{0, 0, 720, 480})) {
            fresh_ = true;
            return -1;
        }
        make_font();
    }
    place_window();
    // Moving the window to the size it already has brings no WM_SIZE, yet the counts may be new,
    // so the bars are worked out here in any case.
    lay_out();
    // The markers start at the outermost values, so Apply pressed at once picks the whole range.
    low_ = counts_.lowest();
    high_ = counts_.highest();
    active_ = 0;
    dragging_ = -1;
    say_values();
    ShowWindow(window(), SW_SHOW);
    // The user's input is the window's now: a press the host's image still
    // holds is given up, and the host's windows wait.
    if (GetCapture() && GetCapture() != window()) ReleaseCapture();
    const HWND owner = GetWindow(window(), GW_OWNER);
    // Remembers whether the owner was enabled before, so that one already disabled by another
    // modal window is not enabled on the way out.
    const bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    SetFocus(window());
    log_places(name);
    holding_ = true;
    const int rc = port::run_modal_loop(window(), port::loop_kind::dialog);
    holding_ = false;
    // Enabled before this window is hidden: the system does not give activation to a disabled
    // owner and would turn to another window.
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (window()) ShowWindow(window(), SW_HIDE);
    fresh_ = true;
    if (rc < 0 && !picked_) norva_log_info() << name << ": closed without a window picked" << norva_log_eol;
    // The answer rests on picked_ and not on the loop's code, so a loop that ends in another way
    // after a pick still counts as picked.
    return picked_ ? 0 : 1;
}

void histogram_control::apply() {
    static const char name[] = "histogram_control::apply";
    const int32_t a = std::min(low_, high_), b = std::max(low_, high_);
    first_ = static_cast<float>(a);
    second_ = static_cast<float>(b);
    // The results are set before the event is raised, so a handler that asks for them already gets
    // the new range.
    picked_ = true;
    norva_log_info() << name << ": window from " << a << " to " << b << " picked" << norva_log_eol;
    variant args[2] = {variant::r4(first_), variant::r4(second_)};
    // The handler may release the control, and its members are still read after raise.
    port::com::ref<port::com::dispatch> keep(this);
    raise(picked_event, args, 2);
    // holding_ is true only while show waits in its loop, so there is no loop to end otherwise.
    // The event comes first, while the window is still up.
    if (holding_ && window()) port::end_modal_loop(window(), 0);
}

void histogram_control::cancel() {
    picked_ = false;
    norva_log_info() << "histogram_control::cancel: nothing picked" << norva_log_eol;
    if (holding_ && window()) port::end_modal_loop(window(), 1);
}

bool histogram_control::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            const HDC dc = BeginPaint(window(), &ps);
            if (dc) paint(dc);
            EndPaint(window(), &ps);
            *result = 0;
            return true;
        }
        // Reported as erased because paint fills the whole client area itself; a separate erase
        // would make it flicker during a drag.
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_COMMAND:
            if (HIWORD(w) != BN_CLICKED) return false;
            if (LOWORD(w) == apply_id) apply();
            else if (LOWORD(w) == cancel_id) cancel();
            else return false;
            *result = 0;
            return true;
        // Handled as a cancel, since the default handling would destroy the window; show hides it
        // once the loop ends.
        case WM_CLOSE:
            cancel();
            *result = 0;
            return true;
        case WM_LBUTTONDOWN: {
            const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
            // The area reaches 8 pixels past each side and 16 above the plot, so the handles,
            // which start 14 pixels above it, can be grabbed even at the outermost values.
            if (counts_.empty() || x < plot_.left - 8 || x > plot_.right + 8 || y < plot_.top - 16 || y > plot_.bottom)
                return false;
            // The nearer marker comes to the press and follows the pointer.
            const int32_t v = value_at(x);
            // Both distances are taken before the marker moves; on a tie the low marker is chosen.
            // The same marker becomes the one the arrow keys move.
            dragging_ = active_ = std::abs(x - x_of(low_)) <= std::abs(x - x_of(high_)) ? 0 : 1;
            SetCapture(window());
            SetFocus(window());
            set_marker(dragging_, v);
            *result = 0;
            return true;
        }
        case WM_MOUSEMOVE:
            if (dragging_ < 0) return false;
            set_marker(dragging_, value_at(GET_X_LPARAM(l)));
            *result = 0;
            return true;
        case WM_LBUTTONUP:
            if (dragging_ < 0) return false;
            set_marker(dragging_, value_at(GET_X_LPARAM(l)));
            norva_log_info() << "histogram_control::drag: " << k_marker_name[dragging_] << " marker at "
                             << (dragging_ == 0 ? low_ : high_) << norva_log_eol;
            // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED, and after the
            // log line, which uses it as an index.
            dragging_ = -1;
            ReleaseCapture();
            *result = 0;
            return true;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the drag and leaves the marker where it
            // last stood.
            dragging_ = -1;
            return false;
        case WM_KEYDOWN:
            switch (w) {
                case VK_LEFT:
                case VK_RIGHT: {
                    const int32_t now = active_ == 0 ? low_ : high_;
                    // Moves by one value however many a bar holds. The sum is 64 bits wide, so a
                    // step beyond the largest 32-bit value fails the range check below instead of
                    // wrapping round.
                    const int64_t next = int64_t{now} + (w == VK_RIGHT ? 1 : -1);
                    const int64_t end = bars_.first + static_cast<int64_t>(bars_.counts.size()) * bars_.step - 1;
                    if (next >= bars_.first && next <= end) set_marker(active_, static_cast<int32_t>(next));
                    break;
                }
                case VK_TAB:
                    active_ = 1 - active_;
                    break;
                case VK_RETURN:
                    apply();
                    break;
                case VK_ESCAPE:
                    cancel();
                    break;
                default:
                    return false;
            }
            *result = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace hosted
