// The image enhancement tool, operating mode 56: a strength and a kernel
// chosen in a small window give a sharpening level (0 to 12), and each click
// on an image sets that level on the images the global scope gathers with
// it, as one undo step; the image server then filters them. Recorded and
// replayed as the "image_enhancement" step. The window (template 138) is
// centred on monitor 0 and hidden, not destroyed, so its buttons keep their
// state between uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port/afx/afx.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    IMAGE_ENHANCEMENT_MODE = 56,
    IMAGE_ENHANCEMENT_FEATURE = 2190,
    IMAGE_ENHANCEMENT_TEMPLATE = 138,
    IMAGE_ENHANCEMENT_LEVELS = 13,
};

extern const char IMAGE_ENHANCEMENT_DIALOG_NAME[];

// A level with its script word and the string of its text.
struct image_enhancement_level_row {
    int32_t level;
    const char* wizard_name;
    int32_t text_id;
};
const image_enhancement_level_row* image_enhancement_levels();

// Strength 0 (None) to 3 (High) and kernel 0 (3 x 3 Sharpen), 1 (5 x 5
// Sharpen), 2 (3 x 3 Smooth) into a level; outside those, 0.
int32_t image_enhancement_level(int32_t strength, int32_t kernel);

class image_enhancement_dialog_class : public controller_mode_dialog_class {
public:
    int register_wizard_actions() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override { return OnImageLeftUp({x, y, cell}); }
    // The level on the clicked cell's scope; the click is always taken: 1.
    int OnImageLeftUp(const image_mouse_event& event);

    int32_t sharpening_level = 0;
};

// "image_enhancement": the level (parameter 0, one of the thirteen).
class image_enhancement_wizard_class
    : public wizard_step<image_enhancement_wizard_class, wizard_change_enumerated_class> {
public:
    explicit image_enhancement_wizard_class(int32_t level = 0);
    int get_parameter_count() override { return 1; }
    // The thirteen levels for parameter 0; -1 for another.
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
};

class image_enhancement_dialog_class_nt : public image_enhancement_dialog_class {
public:
    enum {
        IDD = IMAGE_ENHANCEMENT_TEMPLATE,
        ID_STRENGTH_GROUP = 10056,
        ID_KERNEL_GROUP = 10057,
        ID_NONE = 10058,
        ID_LOW = 10059,
        ID_MEDIUM = 10060,
        ID_HIGH = 10061,
        ID_SHARPEN_3 = 10062,
        ID_SHARPEN_5 = 10063,
        ID_SMOOTH_3 = 10065,
        ID_CLOSE = 10091,
    };
    image_enhancement_dialog_class_nt();

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose();
    void set_current_sharpening_from_radio_buttons();
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    void OnRadio(port::win::UINT id);
    DECLARE_MESSAGE_MAP()
};

// The window's top-left corner centred on a monitor; a window larger than
// the monitor keeps its corner on it.
void image_enhancement_centre(int32_t monitor_left, int32_t monitor_top, int32_t monitor_width,
                              int32_t monitor_height, int32_t width, int32_t height, int32_t& x, int32_t& y);

// The dialog made under parent (hidden) and its key entered into the
// program's controller-mode map: 0 or -1 (logged).
int make_image_enhancement_dialog(port::afx::CWnd* parent);
