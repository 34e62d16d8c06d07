/*
 * Shows a grey-value curve over a movable window of the range 0 to 1 and lets the user drag its
 * points and the window's two ends. set_graph fills graph_ from the host's texts, fit_view picks
 * the part of the range on view, and paint draws it through x_of and y_of. The mouse runs through
 * press, drag and release, which edit graph_ by the inverse mappings; release, Reset and a chosen
 * template then tell the host through send_change. The template variant adds a name field, a Save
 * button and a list kept in step with templates_. Sending comes last in each path, as the host may
 * drop the control while handling the event.
 */
#include "hosted/lut/lut_control.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "hosted/notes/notes_window.h"
#include "port/com/variant.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace hosted {
namespace lut {

using namespace port::win;
using port::com::variant;

namespace {

// The plot's margins: the name above, the window's handles and the
// values below, the output's scale at the left.
constexpr int k_left = 30, k_top = 20, k_right = 10, k_strip = 14, k_labels = 16;
// The reach of the mouse in pixels around a grip or a point, wider than the marks drawn, so they
// are easier to take hold of.
constexpr int k_grip = 6;
constexpr int k_row = 24, k_gap = 4, k_button = 64;
constexpr int k_list = 96;

const COLORREF k_ground = RGB(18, 18, 22), k_range = RGB(38, 38, 44), k_band = RGB(58, 62, 78),
               k_grid = RGB(76, 76, 84), k_curve = RGB(250, 250, 250), k_point = RGB(255, 196, 0),
               k_end = RGB(0, 196, 255), k_text = RGB(200, 200, 200);

// With the mouse captured a drag can leave the window to the left or above, where coordinates are
// negative. Read unsigned, -5 would come out as 65531 and throw the point to the far side.
int signed_x(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
int signed_y(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }

std::string number_text(const char* format, double v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void text_at(HDC dc, int x, int y, const std::string& text) { TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size())); }

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    const HBRUSH brush = CreateSolidBrush(colour);
    const RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A template name the host keeps whole: printable ASCII (it reads the low
// byte of each character), not blank, within the table's column.
bool usable_name(const std::string& text, std::string* why) {
    // An empty text has no such character either, so this one test covers both empty and all
    // blanks.
    if (text.find_first_not_of(' ') == std::string::npos) {
        *why = "Type a name for the template first.";
        return false;
    }
    if (text.size() > k_template_name_bytes) {
        *why = "A template's name holds at most " + std::to_string(k_template_name_bytes) + " characters.";
        return false;
    }
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second. They are refused either way.
    for (char c : text)
        if (c < 0x20 || c > 0x7E) {
            *why = "A template's name holds plain letters, digits and signs only.";
            return false;
        }
    return true;
}

}  // namespace

lut_curve_control::lut_curve_control(database_provider database)
    : lut_curve_control("lut_control", std::move(database), false) {}

lut_curve_control::lut_curve_control(std::string name, database_provider database, bool with_templates)
    : hosted_control(std::move(name), std::move(database)), with_templates_(with_templates) {
    // Seven empty texts give the graph a starting curve, because paint reads the first and last
    // point without asking whether there are any. The notes about the empty texts are of no
    // interest and are dropped.
    const std::string none[7];
    std::vector<std::string> notes;
    graph_.take(none, &notes);
}

lut_template_control::lut_template_control(database_provider database)
    : lut_curve_control("lut_template_control", std::move(database), true) {}

HRESULT lut_curve_control::invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    (void)result, (void)ex;
    // A wrong number or kind of arguments becomes E_INVALIDARG; the reason goes to the log in
    // set_graph.
    if (id == lut_ids::set_graph && (kind & DISPATCH_METHOD)) return set_graph(args, count) == 0 ? S_OK : E_INVALIDARG;
    return DISP_E_MEMBERNOTFOUND;
}

int lut_curve_control::set_graph(variant* args, size_t count) {
    const std::string caller = name() + "::set_graph";
    if (count != 7) {
        norva_log_error() << caller << ": " << count << " arguments, not 7" << norva_log_eol;
        return -1;
    }
    // All seven are converted before graph_ is touched, so a call with one bad argument leaves the
    // shown curve as it was.
    std::string texts[7];
    for (size_t k = 0; k < 7; ++k)
        if (!argument_text(args[k], &texts[k])) {
            norva_log_error() << caller << ": argument " << k + 1 << " is no text" << norva_log_eol;
            return -1;
        }
    std::vector<std::string> notes;
    graph_.take(texts, &notes);
    for (const std::string& note : notes) norva_log_error() << caller << ": " << note << norva_log_eol;
    norva_log_info() << caller << ": " << graph_.points().size() << " points"
                     << (texts[1].empty() ? " (no stored curve)" : "") << ", window " << graph_.low_text() << " to "
                     << graph_.high_text() << (graph_.name().empty() ? "" : ", curve ") << graph_.name()
                     << norva_log_eol;
    // A new graph ends a drag in progress: held_point_ may not exist in the new points. Later
    // mouse moves and the button's release then find nothing held and do nothing.
    held_ = held::nothing;
    fit_view();
    // The status line has room for one note, the first; the log has them all.
    say(notes.empty() ? std::string() : notes.front());
    // Read again here because the user may have become known only after the list was first filled.
    // It follows say, so a failed read replaces the note.
    if (with_templates_) read_templates();
    if (window()) InvalidateRect(window(), nullptr, FALSE);
    log_places(caller.c_str());
    return 0;
}

void lut_curve_control::fit_view() {
    // The window with room either side, so that its curve is large enough to
    // work; the whole range when the window covers most of it.
    const double low = graph_.low(), high = graph_.high(), width = high - low;
    // A window from 0.2 to 0.9 is shown on 0 to 1. The min and max widen the view further if an
    // end lies outside that range.
    if (width >= 0.6) {
        view_low_ = std::min(0.0, low);
        view_high_ = std::max(1.0, high);
    } else {
        // A window of a few values is still shown among its neighbours.
        const double pad = std::max(0.5 * width, 0.02);
        view_low_ = low - pad;
        view_high_ = high + pad;
    }
}

// The view's low end falls on the plot's first column and its high end on the last one, right - 1.
// Values outside the view give columns outside the plot, so callers clip.
int lut_curve_control::x_of(double v) const {
    const double t = (v - view_low_) / (view_high_ - view_low_);
    return plot_.left + static_cast<int>(std::lround(t * (plot_.right - plot_.left - 1)));
}

// Screen rows grow downwards, hence the subtraction. With the plot from 20 to 220, 0 falls on row
// 219 and 1 on row 20.
int lut_curve_control::y_of(double v) const {
    return plot_.bottom - 1 - static_cast<int>(std::lround(v * (plot_.bottom - plot_.top - 1)));
}

// The inverse of x_of, without a clamp: a mouse beyond the plot gives a value beyond the view, and
// the limits are left to graph_.
double lut_curve_control::value_at_x(int x) const {
    const int span = plot_.right - plot_.left - 1;
    return view_low_ + (view_high_ - view_low_) * (span > 0 ? static_cast<double>(x - plot_.left) / span : 0.0);
}

double lut_curve_control::value_at_y(int y) const {
    const int span = plot_.bottom - plot_.top - 1;
    return span > 0 ? static_cast<double>(plot_.bottom - 1 - y) / span : 0.0;
}

POINT lut_curve_control::point_place(size_t index) const {
    const auto& points = graph_.points();
    if (index >= points.size()) return POINT{-1, -1};
    const double low = graph_.low(), high = graph_.high();
    return POINT{x_of(low + points[index].x * (high - low)), y_of(points[index].y)};
}

// The grips sit in the middle of the strip below the plot, so they don't compete with points at
// output 0.
POINT lut_curve_control::low_place() const { return POINT{x_of(graph_.low()), plot_.bottom + k_strip / 2}; }
POINT lut_curve_control::high_place() const { return POINT{x_of(graph_.high()), plot_.bottom + k_strip / 2}; }

void lut_curve_control::on_created() {
    reset_ = make_child(window(), "button", "Reset", WS_TABSTOP | BS_PUSHBUTTON, reset_id);
    done_ = make_child(window(), "button", "Done", WS_TABSTOP | BS_PUSHBUTTON, done_id);
    status_ = make_child(window(), "static", "", 0, status_id);
    if (with_templates_) {
        name_ = make_child(window(), "edit", "", WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, name_id);
        // The field stops typing at the same length that usable_name checks.
        SendMessage(name_, EM_LIMITTEXT, k_template_name_bytes, 0);
        save_ = make_child(window(), "button", "Save", WS_TABSTOP | BS_PUSHBUTTON, save_id);
        list_ = make_child(window(), "listbox", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, list_id);
        read_templates();
    }
}

void lut_curve_control::on_size(int32_t width, int32_t height) {
    // The heights summed here must match the steps of y below, or the last line runs out of the
    // window. Plain, the panel takes 60; with templates 188.
    int panel = k_gap + k_row + k_gap + k_row + k_gap;
    if (with_templates_) panel += k_row + k_gap + k_list + k_gap;
    int bottom = height - panel;
    plot_ = RECT{k_left, k_top, width - k_right, bottom - k_strip - k_labels};
    // A very small window still gets a plot of 8 by 8, which keeps the spans used by the mappings
    // positive.
    if (plot_.bottom < plot_.top + 8) plot_.bottom = plot_.top + 8;
    if (plot_.right < plot_.left + 8) plot_.right = plot_.left + 8;
    int y = bottom + k_gap;
    // Sizes may arrive before on_created; the plot is set all the same and the children are
    // skipped.
    if (reset_) {
        MoveWindow(reset_, k_gap, y, k_button, k_row, TRUE);
        MoveWindow(done_, width - k_gap - k_button, y, k_button, k_row, TRUE);
        y += k_row + k_gap;
    }
    if (with_templates_ && name_) {
        MoveWindow(name_, k_gap, y, width - 3 * k_gap - k_button, k_row, TRUE);
        MoveWindow(save_, width - k_gap - k_button, y, k_button, k_row, TRUE);
        y += k_row + k_gap;
        MoveWindow(list_, k_gap, y, width - 2 * k_gap, k_list, TRUE);
        y += k_list + k_gap;
    }
    if (status_) MoveWindow(status_, k_gap, y, width - 2 * k_gap, k_row, TRUE);
    if (window()) InvalidateRect(window(), nullptr, FALSE);
}

void lut_curve_control::paint() {
    PAINTSTRUCT ps{};
    const HDC target = BeginPaint(window(), &ps);
    RECT client{};
    GetClientRect(window(), &client);
    // Only the plot, the strip and the labels are painted. The buttons and fields below are child
    // windows and draw themselves.
    const int width = client.right, height = plot_.bottom + k_strip + k_labels;
    // Drawn whole off the screen, so a drag does not flicker.
    const HDC dc = CreateCompatibleDC(target);
    // A bitmap of no width or height can't be made, so each side is at least 1.
    const HBITMAP bitmap = CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1);
    const HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    fill(dc, 0, 0, width, height, k_ground);
    // The right edge of a filled rectangle is not painted, so 1 is added to include the column of
    // the value 1.0 itself.
    const int left = std::max<int>(plot_.left, x_of(0.0)), right = std::min<int>(plot_.right, x_of(1.0) + 1);
    if (right > left) fill(dc, left, plot_.top, right, plot_.bottom, k_range);
    const int band_left = std::max<int>(plot_.left, x_of(graph_.low()));
    const int band_right = std::min<int>(plot_.right, x_of(graph_.high()) + 1);
    if (band_right > band_left) fill(dc, band_left, plot_.top, band_right, plot_.bottom, k_band);

    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, k_text);
    const HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const HPEN grid = CreatePen(PS_DOT, 1, k_grid);
    HGDIOBJ old_pen = SelectObject(dc, grid);
    for (int q = 0; q <= 4; ++q) {
        const int y = y_of(q / 4.0);
        line(dc, plot_.left, y, plot_.right, y);
        text_at(dc, 2, y - 7, number_text("%.2g", q / 4.0));
    }
    for (double edge : {0.0, 1.0})
        if (edge >= view_low_ && edge <= view_high_) line(dc, x_of(edge), plot_.top, x_of(edge), plot_.bottom);
    // A pen must be out of the device context before it is deleted; the same order is kept for the
    // other pens, the font and the bitmap.
    SelectObject(dc, old_pen);
    DeleteObject(grid);

    // The curve across the view: flat before and after the window.
    const auto& points = graph_.points();
    std::vector<POINT> drawn;
    drawn.reserve(points.size() + 2);
    drawn.push_back(POINT{plot_.left, y_of(points.front().y)});
    for (size_t k = 0; k < points.size(); ++k) drawn.push_back(point_place(k));
    drawn.push_back(POINT{plot_.right - 1, y_of(points.back().y)});
    // The view stands still during a drag, so a window end and its points can leave it. They are
    // drawn at the plot's edge and don't run over the scale or the margin.
    for (POINT& p : drawn) p.x = std::max<int>(plot_.left, std::min<int>(plot_.right - 1, p.x));
    const HPEN curve = CreatePen(PS_SOLID, 2, k_curve);
    old_pen = SelectObject(dc, curve);
    Polyline(dc, drawn.data(), static_cast<int>(drawn.size()));
    SelectObject(dc, old_pen);
    DeleteObject(curve);
    // Handles appear only on a curve whose points press will let the user take.
    if (graph_.editable())
        for (size_t k = 0; k < points.size(); ++k) {
            const POINT p = point_place(k);
            if (p.x >= plot_.left && p.x < plot_.right)
                fill(dc, p.x - 3, p.y - 3, p.x + 4, p.y + 4, held_ == held::point && held_point_ == k ? k_end : k_point);
        }

    // The window's ends: a line through the plot and a grip below it.
    const HPEN ends = CreatePen(PS_SOLID, 1, k_end);
    old_pen = SelectObject(dc, ends);
    // An end outside the view has no grip or line until fit_view brings it back.
    for (const POINT grip : {low_place(), high_place()}) {
        if (grip.x < plot_.left || grip.x >= plot_.right) continue;
        line(dc, grip.x, plot_.top, grip.x, plot_.bottom + 2);
        fill(dc, grip.x - 4, grip.y - 5, grip.x + 5, grip.y + 5, k_end);
    }
    SelectObject(dc, old_pen);
    DeleteObject(ends);
    const int labels = plot_.bottom + k_strip + 1;
    text_at(dc, plot_.left, labels, "low " + number_text("%.4f", graph_.low()));
    const std::string high = "high " + number_text("%.4f", graph_.high());
    // The text's measured width lets the high label end at the plot's right edge.
    SIZE extent{};
    GetTextExtentPoint32(dc, high.c_str(), static_cast<int>(high.size()), &extent);
    text_at(dc, plot_.right - extent.cx, labels, high);
    text_at(dc, plot_.left, 3, graph_.name().empty() ? std::string("Straight curve") : graph_.name());

    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old_font);
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(window(), &ps);
}

void lut_curve_control::press(int x, int y) {
    held_ = held::nothing;
    moved_ = false;
    // The window's grips first (they lie below the plot), then the nearest
    // point, then a window end's line.
    for (const auto& grip : {std::make_pair(held::low, low_place()), std::make_pair(held::high, high_place())})
        if (std::abs(x - grip.second.x) <= k_grip && std::abs(y - grip.second.y) <= k_grip) held_ = grip.first;
    if (held_ == held::nothing && graph_.editable()) {
        // Starting one above the reach makes 6 pixels the farthest that still counts. The distance
        // is the larger of the two offsets, so 5 across and 6 down is 6 and is taken; among equals
        // the first point stays.
        int best = k_grip + 1;
        for (size_t k = 0; k < graph_.points().size(); ++k) {
            const POINT p = point_place(k);
            const int d = std::max(std::abs(x - p.x), std::abs(y - p.y));
            if (d < best) {
                best = d;
                held_ = held::point;
                held_point_ = k;
            }
        }
    }
    if (held_ == held::nothing && y >= plot_.top && y < plot_.bottom) {
        // The ends' lines run right through the plot, so they get a narrow reach of 2 and come
        // last; otherwise they would take clicks meant for points near them.
        if (std::abs(x - low_place().x) <= 2) held_ = held::low;
        else if (std::abs(x - high_place().x) <= 2) held_ = held::high;
    }
    if (held_ == held::nothing) return;
    // The capture keeps the moves and the button's release coming when the mouse leaves the
    // window.
    SetCapture(window());
    InvalidateRect(window(), nullptr, FALSE);
}

void lut_curve_control::drag(int x, int y) {
    switch (held_) {
    // Every mouse move over the window comes here, with or without a button down.
    case held::nothing:
        return;
    case held::point: {
        const double low = graph_.low(), width = graph_.high() - graph_.low();
        // The grey value under the mouse is turned back into a fraction of the window: low 0.2,
        // width 0.4 and a value of 0.4 give 0.5.
        graph_.move_point(held_point_, (value_at_x(x) - low) / width, value_at_y(y));
        break;
    }
    case held::low:
        graph_.move_low(value_at_x(x));
        break;
    case held::high:
        graph_.move_high(value_at_x(x));
        break;
    }
    moved_ = true;
    InvalidateRect(window(), nullptr, FALSE);
}

void lut_curve_control::release() {
    if (held_ == held::nothing) return;
    const held was = held_;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; with something still
    // held, that handler would run release a second time inside this one.
    held_ = held::nothing;
    if (GetCapture() == window()) ReleaseCapture();
    // A press without a move changes nothing, so the host isn't told; the repaint only takes the
    // highlight off the point.
    if (!moved_) {
        InvalidateRect(window(), nullptr, FALSE);
        return;
    }
    moved_ = false;
    // The view is fitted after the drag, not during it, or the scale would slide under the mouse.
    // Moving a point leaves the window alone and needs no new fit.
    if (was != held::point) fit_view();
    InvalidateRect(window(), nullptr, FALSE);
    log_places((name() + "::release").c_str());
    send_change();
}

void lut_curve_control::send_change(bool whole) {
    const std::string caller = name() + "::send_change";
    // A change of the window alone goes out with flag 0 and an empty points text; with a curve the
    // flag is -1. whole forces the curve out even if graph_ sees no need.
    const bool with_curve = whole || graph_.curve_to_send();
    const std::string points = with_curve ? curve_text(graph_.points()) : std::string();
    LONG flag = with_curve ? -1 : 0;
    // High comes before low here, and the event's arguments keep that order. A curve without a
    // name goes out as "Custom".
    BSTR texts[4] = {port::com::bstr_of(graph_.name().empty() ? "Custom" : graph_.name()),
                     port::com::bstr_of(graph_.high_text()), port::com::bstr_of(graph_.low_text()),
                     port::com::bstr_of(points)};
    LONG lengths[4];
    // Lengths count characters, not bytes.
    for (int k = 0; k < 4; ++k) lengths[k] = static_cast<LONG>(SysStringLen(texts[k]));
    norva_log_info() << caller << ": window " << graph_.low_text() << " to " << graph_.high_text() << ", flag "
                     << flag << ", " << (with_curve ? graph_.points().size() : 0) << " points" << norva_log_eol;
    // Everything is passed by reference to locals of this call, so they must live until raise
    // returns. The strings are freed from the same array afterwards, without need of the control.
    variant args[9] = {variant::ref_bstr(&texts[0]), variant::ref_i4(&lengths[0]), variant::ref_bstr(&texts[1]),
                       variant::ref_i4(&lengths[1]),  variant::ref_bstr(&texts[2]), variant::ref_i4(&lengths[2]),
                       variant::ref_i4(&flag),        variant::ref_bstr(&texts[3]), variant::ref_i4(&lengths[3])};
    // The host may let this control go in its handler: nothing of it is
    // touched after.
    raise(lut_ids::graph_change_event, args, 9);
    for (BSTR text : texts) SysFreeString(text);
}

void lut_curve_control::say(const std::string& text) {
    if (status_) SetWindowText(status_, text.c_str());
}

void lut_curve_control::log_places(const char* caller) const {
    if (!window()) return;
    POINT places[2] = {low_place(), high_place()};
    MapWindowPoints(window(), HWND(), places, 2);
    norva_log_info() << caller << ": low end at " << places[0].x << ", " << places[0].y << ", high end at "
                     << places[1].x << ", " << places[1].y << norva_log_eol;
    if (with_templates_) {
        log_place(caller, "name", name_);
        log_place(caller, "Save", save_);
        log_place(caller, "templates", list_);
    }
    log_place(caller, "Done", done_);
}

int lut_curve_control::read_templates() {
    const std::string caller = name() + "::read_templates";
    const std::string user = put_text(lut_ids::user_id);
    // The list box and templates_ are emptied together, as a row number in one is the index into
    // the other. Without a user both stay empty, and that is no error.
    templates_.clear();
    if (list_) SendMessage(list_, LB_RESETCONTENT, 0, 0);
    if (user.empty()) return 0;
    norva_database_class* db = database(caller.c_str());
    if (!db || read_lut_templates(db, user, &templates_) != 0) {
        say("The templates of " + user + " could not be read.");
        return -1;
    }
    // The list is made without sorting, so rows keep the order of templates_; a sorted list would
    // make choose_template pick the wrong one.
    if (list_)
        for (const lut_template& t : templates_)
            SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.name.c_str()));
    norva_log_info() << caller << ": " << templates_.size() << " templates of " << user << norva_log_eol;
    return 0;
}

int lut_curve_control::save_template() {
    const std::string caller = name() + "::save_template";
    const std::string user = put_text(lut_ids::user_id);
    const std::string typed = window_text(name_);
    std::string why;
    if (!usable_name(typed, &why)) {
        say(why);
        return -1;
    }
    if (!graph_.editable()) {
        say("This curve has too many points to keep as a template.");
        return -1;
    }
    const lut_template t{typed, curve_text(graph_.points()), graph_.low_text(), graph_.high_text()};
    // Without a user the database isn't even asked for; rc is then -1 and the message below tells
    // the two cases apart by the empty user.
    norva_database_class* db = user.empty() ? nullptr : database(caller.c_str());
    const int rc = db ? save_lut_template(db, user, t) : -1;
    if (rc != 0) {
        say(user.empty() ? "No user is signed in: the template is not kept."
                         : rc == -2 ? "This curve does not fit a template." : "The template could not be stored.");
        return -1;
    }
    norva_log_info() << caller << ": " << user << " saved " << typed << " (" << graph_.points().size()
                     << " points)" << norva_log_eol;
    read_templates();
    // The list has just been refilled, so the saved entry must be found again by name. Setting the
    // selection from code sends no LBN_SELCHANGE, so this does not choose the template and send it
    // to the host.
    const LRESULT at = SendMessage(list_, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(typed.c_str()));
    if (at != LB_ERR) SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    say("Saved the template " + typed + ".");
    return 0;
}

void lut_curve_control::choose_template(int index) {
    const std::string caller = name() + "::choose_template";
    // A list without a selection answers -1, which ends here.
    if (index < 0 || static_cast<size_t>(index) >= templates_.size()) return;
    const lut_template t = templates_[static_cast<size_t>(index)];
    std::string why;
    // A refused template returns before the view is fitted and before anything is sent, so the
    // host hears nothing of it.
    if (graph_.choose(t.name, t.points, t.low, t.high, &why) != 0) {
        norva_log_error() << caller << ": the template " << t.name << " is refused: " << why << norva_log_eol;
        say("The template " + t.name + " cannot be used: " + why + ".");
        return;
    }
    fit_view();
    InvalidateRect(window(), nullptr, FALSE);
    say("");
    log_places(caller.c_str());
    send_change();
}

bool lut_curve_control::on_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (message) {
    case WM_PAINT:
        paint();
        *result = 0;
        return true;
    case WM_LBUTTONDOWN:
        press(signed_x(l), signed_y(l));
        *result = 0;
        return true;
    case WM_MOUSEMOVE:
        drag(signed_x(l), signed_y(l));
        *result = 0;
        return true;
    case WM_LBUTTONUP:
        release();
        *result = 0;
        return true;
    case WM_CAPTURECHANGED:
        // Taken away mid-drag: what was dragged so far is the change.
        if (held_ != held::nothing) release();
        return false;
    case WM_COMMAND: {
        const int id = LOWORD(w), code = HIWORD(w);
        *result = 0;
        if (id == reset_id && code == BN_CLICKED) {
            graph_.reset();
            fit_view();
            InvalidateRect(window(), nullptr, FALSE);
            // The host may hold a curve the user made: the given one replaces it.
            send_change(true);
            return true;
        }
        if (id == done_id && code == BN_CLICKED) {
            // No curve goes along: each change was already sent when it was made.
            raise(lut_ids::all_done_event);
            return true;
        }
        if (id == save_id && code == BN_CLICKED) {
            save_template();
            return true;
        }
        if (id == list_id && code == LBN_SELCHANGE) {
            choose_template(static_cast<int>(SendMessage(list_, LB_GETCURSEL, 0, 0)));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

}  // namespace lut
}  // namespace hosted
