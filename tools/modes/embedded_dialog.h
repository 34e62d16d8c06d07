// Tool windows that float over the images or sit embedded at one edge of a
// screen's image area, the area shrunk so that no image lies under them.
//
// embedded_dialog_class_nt is the base of every such window (series trays,
// cine panel, subtraction and quality-control dialogs). A derived window
// sets embed_screen and embed_location (0 top, 1 bottom, 2 left, 3 right)
// and calls embed_window_now; the strip is taken through the screen
// updater's resize message (1231, codes 0-7), which redisplays the screens
// and announces 1254. While embedded the caption and borders do not move or
// size the window; its maximize box floats it again, or embeds it. A window
// that goes away without the updater (destroyed or rebuilt) calls
// restore_image_area, which gives the strip back directly.
//
// Every embedded window is listed, newest first, in the one program-wide
// embedded_dialog_container_class; when one leaves, the windows embedded
// after it on the same screen and edge close up by its size. The container
// does not own the windows. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/modes/controller_mode.h"

enum {
    EMBED_TOP = 0,
    EMBED_BOTTOM = 1,
    EMBED_LEFT = 2,
    EMBED_RIGHT = 3,
};

class embedded_dialog_class_nt : public controller_mode_dialog_class {
public:
    embedded_dialog_class_nt() = default;
    ~embedded_dialog_class_nt() override;

    // Embeds at embed_location on embed_screen, or logs why not (a
    // multiple-study format, a window larger than the area or than half of
    // it, an unknown location) and leaves the window and area as they were.
    virtual void embed_window_now();
    // Gives the strip back, centres the window on its screen and leaves the
    // container; nothing when floating.
    virtual void unembed_window_now();
    // The current message's default processing, hidden, then unembedded.
    virtual void hide_and_unembed();
    // The strip given back by changing the area itself (no message, no
    // redisplay) and the container left: for windows being destroyed or
    // rebuilt.
    void restore_image_area();
    // Top and bottom windows only: as wide as the image area, at its left
    // edge, at its top (0) or bottom (1), keeping their height.
    void fit_to_image_area_width();

    int32_t is_embedded() const { return embedded; }

    // The window stays registered while tools come and go: a right click
    // ends the current mode only when that mode is this window's own, else
    // it goes on to the tool that is current. 1.
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    int32_t embedded = 0;
    int32_t embed_screen = 0;
    int32_t embed_location = EMBED_RIGHT;
    // Measured when the window was embedded.
    int32_t width = 0;
    int32_t height = 0;

protected:
    // 1 when the embed screen shows a multiple-study format, 0 when not,
    // -1 when it cannot be read.
    virtual int embed_screen_is_multiple_study();

private:
    // The embed screen's image area in screen coordinates: false when the
    // screen has none.
    bool image_area_on_screen(port::win::RECT& out) const;
};

class embedded_dialog_container_class {
public:
    // At the front: the newest first.
    void add_dialog(embedded_dialog_class_nt* dialog);
    // Closes up the windows embedded after it on its screen and edge and
    // takes it out: 0, or -1 (logged) when empty or not listed.
    int remove_dialog(embedded_dialog_class_nt* dialog);
    bool contains(const embedded_dialog_class_nt* dialog) const;
    const std::vector<embedded_dialog_class_nt*>& dialogs() const { return m_embedded_dialog_vector; }

private:
    std::vector<embedded_dialog_class_nt*> m_embedded_dialog_vector;
};
embedded_dialog_container_class& the_embedded_dialog_container();
