// One labelled value control of the cine panel: a spin button with an edit,
// a track bar, a multislide or an embedded tool bar, with its label, value
// edit and frame static. The panel reaches every slider and spin button
// only through it. Reference-counted: the panel holds one reference.
#pragma once
#include <memory>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/bars.h"
#include "port/afx/ctrls.h"

class toolbar_dialog_class;

enum : int {
    CINE_COMPONENT_SPIN = 0,
    CINE_COMPONENT_TRACKBAR = 1,
    CINE_COMPONENT_MULTISLIDE = 3,
    CINE_COMPONENT_TOOLBAR = 4,
};

// Options, set by the panel right after construction.
enum : int {
    CINE_OPTION_ANY_TEXT = 0x1,
    CINE_OPTION_FRAME_STEP = 0x2,
    CINE_OPTION_READ_ONLY = 0x4,
    CINE_OPTION_ZERO_IS_ALL = 0x8,
    CINE_OPTION_PREVIOUS_NEXT = 0x10,
    CINE_OPTION_SELECTION = 0x20,
};

// The language text of the value 0 under CINE_OPTION_ZERO_IS_ALL.
enum : uint32_t { CINE_ALL_STRING = 22 };

class cine_panel_component_class : public norva_refable_class {
public:
    explicit cine_panel_component_class(int kind);
    virtual ~cine_panel_component_class();
    cine_panel_component_class(const cine_panel_component_class&) = delete;
    cine_panel_component_class& operator=(const cine_panel_component_class&) = delete;

    virtual void get_text(norva_string_class& out, int value);

    int get_kind() const { return kind_; }
    int get_options() const { return options_; }
    void set_options(int options) { options_ = options; }

    int get_position();
    void set_position(int value, int update_text);
    void set_position_float(double value, int update_text);
    void get_range(int* low, int* high);
    void set_range(int low, int high);
    // 1 with the trims of a multislide; 0, outputs untouched, otherwise.
    int get_trims(int* low, int* high);
    void set_selection(int a, int b);
    void show_low_trim_tip();
    void show_high_trim_tip();
    void invalidate();
    int get_width();
    void get_value_text(norva_string_class& out);
    void set_value_text(const char* text);
    void delete_label_bitmap();

    port::afx::CSliderCtrl* get_slider() const { return slider_.get(); }
    // Owned from here on; a multislide for the multislide kind.
    void set_slider(port::afx::CSliderCtrl* slider) { slider_.reset(slider); }
    toolbar_dialog_class* get_tool_bar() const { return tool_bar_; }
    void set_tool_bar(toolbar_dialog_class* tool_bar) { tool_bar_ = tool_bar; }
    port::afx::CStatic* get_label() const { return label_.get(); }
    port::afx::CEdit* get_value_edit() const { return value_edit_.get(); }
    port::afx::CSpinButtonCtrl* get_spin_button() const { return spin_button_.get(); }
    port::afx::CStatic* get_frame_static() const { return frame_static_.get(); }

private:
    bool slider_live() const;
    bool spin_live() const;
    bool multislide_live() const;

    int kind_;
    int options_ = 0;
    std::unique_ptr<port::afx::CStatic> label_;
    std::unique_ptr<port::afx::CEdit> value_edit_;
    std::unique_ptr<port::afx::CSpinButtonCtrl> spin_button_;
    toolbar_dialog_class* tool_bar_ = nullptr;
    std::unique_ptr<port::afx::CSliderCtrl> slider_;
    std::unique_ptr<port::afx::CStatic> frame_static_;
};

// Sharpen: kernel size 3, 5 or 7 and strength low, medium or high.
class cine_panel_enhance_component_class : public cine_panel_component_class {
public:
    using cine_panel_component_class::cine_panel_component_class;
    void get_text(norva_string_class& out, int value) override;
};

// Zoom, Brightness, Contrast: hundredths.
class cine_panel_scaled_component_class : public cine_panel_component_class {
public:
    using cine_panel_component_class::cine_panel_component_class;
    void get_text(norva_string_class& out, int value) override;
};
