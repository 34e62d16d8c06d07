// The scroll control: the built-in horizontal scroll bar inside a window of
// its own, which moves the bar's value and tells the host by events.
#include <algorithm>
#include <mutex>

#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/components/components_internal.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/core/port_log.h"
#include "port/ui/ui.h"

namespace port {
namespace components {

using namespace win;
using com::variant;

namespace {

// Wraps a built-in scroll bar in a window and offers its range, page and value as properties. The
// fields hold the state, even before there is a window; puts and the bar's messages both change
// them, clamp the value and then bring the bar up to date. A bar message goes from the window
// procedure to scrolled, which tells the host the new value by an event, while a put fires none.
// The procedure finds its object through the window's user data.
constexpr const char* window_class = "port_scroll_control";

class scroll_control : public com::dispatch, public com::event_source, public com::windowed_control {
public:
    // The user data is cleared first, so the messages DestroyWindow sends find no object and
    // cannot reach one half destroyed.
    ~scroll_control() override {
        if (window_ && IsWindow(window_)) {
            SetWindowLongPtr(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    HWND create_window(HWND parent, const RECT& rect, UINT id) override;
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l);

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override;

private:
    // The highest value the bar can reach: with 0 to 100 and a page of 10 it is 91. A page larger
    // than the range gives the minimum, and a page of 0 the maximum. The sum is done in 64 bits so
    // that extreme limits do not overflow.
    LONG top() const { return page_ ? static_cast<LONG>(std::max<int64_t>(min_, int64_t{max_} - page_ + 1)) : max_; }
    // std::clamp needs min_ at or below top(), which holds as long as min_ <= max_; on_invoke
    // keeps that so.
    LONG clamped(int64_t v) const { return static_cast<LONG>(std::clamp<int64_t>(v, min_, top())); }
    void show();
    void scrolled(UINT code);

    LONG min_ = 0, max_ = 100, page_ = 0, value_ = 0;
    HWND window_, bar_;
};

// Gives the field itself, so that get and put share one lookup; null for an unknown id.
LONG* property(DISPID id, LONG* min, LONG* max, LONG* page, LONG* value) {
    switch (id) {
    case scroll_minimum: return min;
    case scroll_maximum: return max;
    case scroll_page: return page;
    case scroll_value: return value;
    default: return nullptr;
    }
}

HRESULT scroll_control::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                  EXCEPINFO* ex) {
    LONG* p = property(id, &min_, &max_, &page_, &value_);
    if (!p) return DISP_E_MEMBERNOTFOUND;
    if (kind & DISPATCH_PROPERTYPUT) {
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        variant v;
        HRESULT hr = com::coerce(args[0], VT_I4, &v);
        if (FAILED(hr)) return hr;
        // The new value is stored, the fields are checked together, and the old value is put back
        // on a refusal. So order matters to the host: going from 0..100 to 200..300, the maximum
        // has to be put first.
        LONG before = *p;
        *p = v.lVal;
        if (min_ > max_ || page_ < 0) {
            *p = before;
            return com::fail(ex, page_ < 0 ? "a page cannot be negative" : "the minimum would be above the maximum",
                             E_INVALIDARG);
        }
        // A change of limit or page can leave the value outside: at 95, a page of 10 in 0..100
        // brings it to 91.
        value_ = clamped(value_);
        show();
        return S_OK;
    }
    if (!(kind & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (count) return DISP_E_BADPARAMCOUNT;
    *result = variant::i4(*p);
    return S_OK;
}

void scroll_control::show() {
    // Properties may be put before the window exists; create_window calls this again once the bar
    // is there.
    if (!bar_ || !IsWindow(bar_)) return;
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, min_, max_, static_cast<UINT>(page_), value_, 0};
    SetScrollInfo(bar_, SB_CTL, &si, TRUE);
}

void scroll_control::scrolled(UINT code) {
    // In 64 bits, so a step from near the end of LONG's range cannot overflow before it is
    // clamped.
    int64_t v = value_;
    DISPID event = 0;
    switch (code) {
    // Arrow and page steps fire their event even when the value is already at the end and stays
    // there.
    case SB_LINELEFT: v -= 1, event = scroll_left_arrow; break;
    case SB_LINERIGHT: v += 1, event = scroll_right_arrow; break;
    // Without a page size a page step moves by 1.
    case SB_PAGELEFT: v -= std::max<LONG>(page_, 1), event = scroll_page_left; break;
    case SB_PAGERIGHT: v += std::max<LONG>(page_, 1), event = scroll_page_right; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        // The position is asked of the bar because the message carries only 16 bits of it. An
        // unchanged one fires nothing, so letting go of the thumb does not repeat the last drag
        // event.
        if (!GetScrollInfo(bar_, SB_CTL, &si) || clamped(si.nTrackPos) == value_) return;
        v = si.nTrackPos, event = scroll_thumb_dragged;
        break;
    }
    case SB_LEFT:
    case SB_RIGHT:
        v = code == SB_LEFT ? min_ : top();
        if (v == value_) return;
        event = scroll_thumb_dragged;
        break;
    default:
        return;
    }
    // Field and bar are updated before the event, so a handler that reads the value gets the new
    // one.
    value_ = clamped(v);
    show();
    // The host's handler may end the host, and with it this control's window.
    com::ref<dispatch> keep(this);
    variant arg = variant::i4(value_);
    fire(event, &arg, 1);
}

HWND scroll_control::create_window(HWND parent, const RECT& rect, UINT id) {
    static const char name[] = "scroll_control::create_window";
    static std::once_flag once;
    // The window class is shared by all scroll controls and registered once per process.
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &scroll_control::proc;
        wc.lpszClassName = window_class;
        RegisterClass(&wc);
    });
    // The last argument reaches WM_NCCREATE, which ties the window to this object.
    window_ = CreateWindowEx(0, window_class, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, static_cast<HMENU>(id), HINSTANCE(), this);
    if (!window_) return HWND();
    bar_ = CreateWindowEx(0, "scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, rect.right - rect.left,
                          rect.bottom - rect.top, window_, static_cast<HMENU>(1), HINSTANCE(), nullptr);
    if (!bar_) {
        log_line(log_level::error, name, "the scroll bar could not be made");
        // This also runs WM_NCDESTROY, which clears both handles.
        DestroyWindow(window_);
        return window_ = HWND();
    }
    show();
    return window_;
}

LRESULT scroll_control::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has stored the object and again once the destructor has cleared it,
    // so each use below checks it.
    auto* self = reinterpret_cast<scroll_control*>(GetWindowLongPtr(h, GWLP_USERDATA));
    switch (m) {
    case WM_NCCREATE:
        SetWindowLongPtr(h, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
        break;
    case WM_SIZE:
        if (self && self->bar_)
            MoveWindow(self->bar_, 0, 0, LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)), TRUE);
        return 0;
    case WM_SETFOCUS:
        if (self && self->bar_) SetFocus(self->bar_);
        return 0;
    case WM_HSCROLL:
        // The message carries the handle of the bar that sent it; those from another are ignored.
        if (self && HWND(static_cast<uint32_t>(l)) == self->bar_) self->scrolled(LOWORD(w));
        return 0;
    case WM_NCDESTROY:
        // When the parent takes the window down first, this keeps show and the destructor from
        // using dead handles.
        if (self) self->window_ = self->bar_ = HWND();
        break;
    default:
        break;
    }
    return DefWindowProc(h, m, w, l);
}

}  // namespace

com::ref<com::dispatch> make_scroll_control() { return com::make<scroll_control>(); }

}  // namespace components
}  // namespace port
