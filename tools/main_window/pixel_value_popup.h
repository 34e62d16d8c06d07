// The pixel value beside the pointer (template 155): a white box with black
// text that the status bar fills while the overlay state 2226 is 1. It sits
// 48 pixels (96 on high-resolution stations) right of and below the
// pointer, pulled inside the frame (the main window's client area) and put
// above the pointer where it would cover it; it grows to a wider or higher
// text + 10 and keeps that size, and hides itself once the pointer has
// moved in both directions.
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "shell/seam/nt_dialog.h"

enum : int32_t {
    PIXEL_POPUP_TEMPLATE = 155,
    PIXEL_POPUP_TEXT = 1092,
    PIXEL_POPUP_TIMER = 37,
    PIXEL_POPUP_PERIOD_MS = 100,
};

// The box's top-left in the frame's client coordinates for the pointer p
// there.
port::win::POINT pixel_value_popup_place(port::win::POINT p, int32_t offset, port::win::SIZE box,
                                         const port::win::RECT& client);

class pixel_value_popup_class_nt : public CNTDialog {
public:
    explicit pixel_value_popup_class_nt(port::afx::CWnd* parent);
    ~pixel_value_popup_class_nt() override;

    // The window the box is placed in; the parent's parent when not set.
    void set_frame(port::win::HWND frame) { frame_ = frame; }
    // The text set and the box placed at the pointer; the caller shows or
    // hides it.
    int show_text(const char* text);

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    port::win::SIZE box_size() const { return {width_, height_}; }
    int32_t offset() const { return offset_; }
    port::win::POINT shown_at() const { return shown_at_; }

private:
    port::win::HWND frame() const;
    port::win::HBRUSH brush_{};
    int32_t offset_ = 48;
    int32_t width_ = 0, height_ = 0;
    port::win::POINT shown_at_{};
    port::win::HWND frame_{};
};
