// The clipboard copy tool, operating mode 73: the image cell under the
// pointer is boxed, and a left click puts that cell's picture, as its
// canvas shows it, on the clipboard as an upright bottom-up CF_DIB. No
// window of its own; Enter and Esc do nothing.
#pragma once
#include <cstdint>

#include "port/ole/global.h"
#include "tools/modes/controller_mode.h"

class NTnorvaImageCanvas;

enum { COPY_TO_CLIPBOARD_MODE = 73 };

class copy_to_clipboard_dialog_class : public controller_mode_dialog_class {
public:
    // 0, or 1 when the marked cell's box cannot be removed (it stays marked).
    int reset_mode() override;
    // 1 in every case.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // 1 in every case; the box is drawn again only on a new cell.
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;

    const widget_image_ref& marked() const { return marked_cell; }

    // The canvas's picture as a packed bottom-up DIB in shareable global
    // memory (its header, masks or colour table, and rows), the canvas's
    // own header left as it was; null (logged) when it has none.
    static port::win::HGLOBAL copy_canvas_picture(NTnorvaImageCanvas* canvas);

protected:
    void OnOK() override {}
    void OnCancel() override {}

private:
    void marked(const char* name, const widget_image_ref& cell, int32_t uid);
    widget_image_ref marked_cell;
};

// Makes the tool at start-up, a window of the main window, and enters its
// keys into the controller-mode map: 0 or -1.
int make_copy_to_clipboard_dialog(port::afx::CWnd* parent);
