// The scroll control (port.scroll_control): a horizontal bar whose range
// and value the host sets and reads, and whose user scrolling reaches the
// host as events, each with the bar's new value.
#pragma once
#include "port/components/components.h"
#include "tools/wrappers/control_wrapper.h"

class C_ScrollControl : public control_wrapper_window {
    DECLARE_DYNCREATE(C_ScrollControl)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetMinimum(LONG value) { call(this, port::components::scroll_minimum, put, VTS_I4, value); }
    void SetMaximum(LONG value) { call(this, port::components::scroll_maximum, put, VTS_I4, value); }
    void SetValue(LONG value) { call(this, port::components::scroll_value, put, VTS_I4, value); }
    LONG GetMinimum() { return call_for<LONG>(this, port::components::scroll_minimum, get, port::win::VT_I4, VTS_NONE); }
    LONG GetMaximum() { return call_for<LONG>(this, port::components::scroll_maximum, get, port::win::VT_I4, VTS_NONE); }
    LONG GetValue() { return call_for<LONG>(this, port::components::scroll_value, get, port::win::VT_I4, VTS_NONE); }

    CONTROL_WRAPPER_EVENT(LeftArrow, port::components::scroll_left_arrow, VTS_I4)
    CONTROL_WRAPPER_EVENT(RightArrow, port::components::scroll_right_arrow, VTS_I4)
    CONTROL_WRAPPER_EVENT(ThumbDragged, port::components::scroll_thumb_dragged, VTS_I4)
    CONTROL_WRAPPER_EVENT(PageRight, port::components::scroll_page_right, VTS_I4)
    CONTROL_WRAPPER_EVENT(PageLeft, port::components::scroll_page_left, VTS_I4)
};
