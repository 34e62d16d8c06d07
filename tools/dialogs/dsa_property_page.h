// The subtraction tool's window: "Advanced Toolset" (template 179), an
// embedded dialog holding a property sheet with the one page "DSA"
// (template 180). The page shows what the tool tells it and hands every
// change of the user's to the tool; it computes nothing. Sliders are taken
// at the end of a drag only; a spin press of no change is ignored.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "port/afx/sheet.h"
#include "tools/modes/embedded_dialog.h"

class dsa_dialog_class;

enum {
    DSA_TOOLSET_TEMPLATE = 179,
    DSA_PAGE_TEMPLATE = 180,
    DSA_TOOLSET_WIDTH = 220,
    DSA_TOOLSET_HEIGHT = 630,
    DSA_MAIN_WINDOW_KEYS = 102,
    IDC_DSA_ON = 1649,
    IDC_DSA_SERIES = 1646,
    IDC_DSA_SERIES_SPIN = 1647,
    IDC_DSA_MASK_SLIDER = 1707,
    IDC_DSA_MASK = 1638,
    IDC_DSA_HORIZONTAL = 1637,
    IDC_DSA_HORIZONTAL_SPIN = 1639,
    IDC_DSA_VERTICAL = 1636,
    IDC_DSA_VERTICAL_SPIN = 1640,
    IDC_DSA_LANDSCAPING_SLIDER = 1698,
    IDC_DSA_LANDSCAPING = 1699,
};

class DSA_PropertyPage : public port::afx::CPropertyPage {
public:
    explicit DSA_PropertyPage(dsa_dialog_class* tool);

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // "Exit" closes the window.
    void OnOK() override;
    void OnCancel() override;

    // "%5.3f" in the shift's box.
    void set_horizontal_shift(double value);
    void set_vertical_shift(double value);
    // Plus or minus 0.1; a sum within 0.00001 of zero becomes 0.
    void step_horizontal_shift(double step);
    void step_vertical_shift(double step);
    // Held to 1 .. frame count, the slider moved and "%d" shown.
    void set_mask_frame(int32_t frame);
    // The mask slider's range 1 .. n.
    void set_frame_count(int32_t n);
    void set_series_position(int32_t position);

    // What the user does, as the controls report it.
    void spin_changed(int32_t control, int32_t delta);
    void slider_scrolled(int32_t control, int32_t code, int32_t position);
    // Enter in a box: its text taken.
    void enter_in(int32_t control);
    void dsa_on_clicked();

    int32_t get_dsa_on() const { return dsa_on; }
    double get_horizontal_shift() const { return horizontal_shift; }
    double get_vertical_shift() const { return vertical_shift; }
    int32_t get_mask_frame() const { return mask_frame; }
    int32_t get_frame_count() const { return frame_count; }
    // Closing the page's window: the toolset's.
    std::function<void()> on_exit;

private:
    void show_shift(int32_t control, double value);
    void set_text(int32_t control, const char* text);
    std::string text_of(int32_t control) const;
    port::win::HWND item(int32_t control) const;

    dsa_dialog_class* tool_;
    int32_t dsa_on = 1;
    double horizontal_shift = 0.0;
    double vertical_shift = 0.0;
    int32_t mask_frame = 1;
    int32_t frame_count = 100;
};

class advanced_toolset_dialog_class_nt : public embedded_dialog_class_nt {
public:
    explicit advanced_toolset_dialog_class_nt(dsa_dialog_class* tool);
    ~advanced_toolset_dialog_class_nt() override;

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // The main window's keys (its table, 102) reach it while the focus is
    // here, but for the boxes one types into.
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override { close_panel(); }
    // Hidden, out of the image area, the tool told.
    void close_panel();

    // The page's operations the tool calls.
    void set_horizontal_shift(double value) { page_.set_horizontal_shift(value); }
    void set_vertical_shift(double value) { page_.set_vertical_shift(value); }
    void step_horizontal_shift(double step) { page_.step_horizontal_shift(step); }
    void step_vertical_shift(double step) { page_.step_vertical_shift(step); }
    void set_mask_frame(int32_t frame) { page_.set_mask_frame(frame); }
    void set_frame_count(int32_t n) { page_.set_frame_count(n); }
    void set_series_position(int32_t position) { page_.set_series_position(position); }

    // Where each control of the page lies on the screen, a line each, for
    // the station's log readers.
    void log_controls();

    DSA_PropertyPage& page() { return page_; }
    port::afx::CPropertySheet& sheet() { return sheet_; }

private:
    dsa_dialog_class* tool_;
    // The page outlives the sheet, which lets go of it when it goes.
    DSA_PropertyPage page_;
    port::afx::CPropertySheet sheet_;
    port::win::HACCEL keys_{};
};
