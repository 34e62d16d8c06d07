// The ortho caliper tool, operating mode 91 (feature 2221): two
// perpendicular lines drawn by the markup engine. After the press that
// fixes one end of the base line the pointer is moved onto the end the user
// goes on from, wherever the display has turned or zoomed the image.
#pragma once
#include <cstdint>
#include <functional>

#include "tools/markup_modes/markup_base_dialog.h"

class markup_ortho_caliper_dialog_class : public markup_editable_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;

    // The pointer move itself; replaceable by tests.
    std::function<int(int32_t x, int32_t y)> warp = [](int32_t x, int32_t y) {
        return port::win::SetCursorPos(x, y) ? 0 : -1;
    };
};

// Makes the tool at start-up and enters its keys: 0 or -1.
int make_ortho_caliper_dialog(port::afx::CWnd* parent);
