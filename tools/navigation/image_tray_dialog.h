// The image tray: the window of a summary series (template 150), a plain
// thumbnail list without drag, a size slider (20/40/60 pixels, 35/70/105 on
// high-resolution stations) remembered in the window data, and Remove,
// which takes the selected thumbnails out (from the last selected one
// backwards). Enter and Escape do nothing; the close box calls on_close
// (the summary series mode goes back to the previous operating mode).
// Its owner makes the window, names it, calls initialize_image_tray on the
// list and fills it. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "port/afx/bars.h"
#include "shell/seam/nt_dialog.h"
#include "tools/navigation/image_tray.h"

enum {
    IMAGE_TRAY_DIALOG_TEMPLATE = 150,
    IMAGE_TRAY_DIALOG_LIST = 1073,
    IMAGE_TRAY_DIALOG_SLIDER = 1076,
    IMAGE_TRAY_DIALOG_REMOVE = 1078,
};

class image_tray_dialog_class : public messaging_dialog_class {
public:
    image_tray_dialog_class();
    ~image_tray_dialog_class() override = default;

    image_tray_class& get_image_tray() { return image_tray; }
    int32_t get_base_size() const { return base_size; }
    // The size the slider's steps are taken from (the summary series mode
    // gives six button widths).
    void set_base_size(int32_t size) { base_size = size; }
    // The slider's position p: the size trunc(((p + 1) x base + 1) x 0.25),
    // the list rebuilt, p kept as the window data.
    void set_slider_position(int32_t p);
    // Every selected entry out, the last first.
    void remove_selected();

    std::function<void()> on_close;

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

private:
    void layout(int cx, int cy);

    image_tray_class image_tray;
    port::afx::CSliderCtrl slider;
    int32_t base_size;
};
