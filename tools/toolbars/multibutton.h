// The station's own push button: an owner-drawn child window of 1 to 10
// states, each with a face bitmap and a label (the current state's label is
// its tooltip). A release of the left button moves it to the next state and
// tells the parent; the owner decides what a state means.
//
// A button lives on the heap and deletes itself after its window's last
// message: its owner keeps a pointer or the control id, never deletes a
// button whose window exists.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "base/norva_wide_string.h"
#include "port/afx/afx.h"
#include "port/afx/bars.h"

// Posted to the parent, never sent: (control id, new state), (control id, x
// in the low and y in the high 16 bits of the button's client point),
// (control id, state before the press).
enum : port::win::UINT {
    WM_MULTIBUTTON_CLICK = port::win::WM_USER + 500,
    WM_MULTIBUTTON_MOVE = port::win::WM_USER + 501,
    WM_MULTIBUTTON_DOWN = port::win::WM_USER + 502,
};

enum {
    MULTIBUTTON_MAX_STATES = 10,
    // A label and its terminating zero.
    MULTIBUTTON_LABEL_BYTES = 64,
    // Faces are drawn at (4, 4); the window is 8 wider and taller.
    MULTIBUTTON_FACE_OFFSET = 4,
    MULTIBUTTON_BORDER = 8,
};

// The colour that marks the faces' transparent areas (red 0, green 255,
// blue 255).
constexpr port::win::COLORREF MULTIBUTTON_KEY_COLOUR = 0xFFFF00;

class CMultibutton : public port::afx::CWnd {
public:
    CMultibutton();
    ~CMultibutton() override;

    // The child window, visible, widened to the largest face + 8 where the
    // rectangle is less than the face + 4; its tooltip. 1, or 0 when the
    // window cannot be made.
    int create(const port::win::RECT& rect, port::afx::CWnd* parent, port::win::UINT id, int owns_bitmaps);

    // 1..10 (the current state stays, even out of range): 1, else 0.
    int set_number_of_states(int32_t number);
    // Index 0..9, whatever the number of states; the button grows to a
    // larger face + 8. 0 for a bad index or a bitmap whose size cannot be
    // read (which stays stored).
    int set_state_bitmap(port::win::HBITMAP bitmap, int32_t index);
    // The text cut to 63 bytes, never inside a character. 0 for a bad index.
    int set_state_label(const norva_wide_string_class& text, int32_t index);
    // A locked button answers 1 and keeps its state; 0 for a state outside
    // the number of states. No message goes to the parent.
    int set_current_state(int32_t index);
    int32_t get_current_state() const { return current_state; }
    int32_t get_width() const { return width; }
    int32_t get_height() const { return height; }
    // Every state's face made width - 8 by height - 8 from its first face,
    // the window width by height; from then on the button owns its bitmaps.
    // 0 without states or for a side of 8 or less.
    int resize_state_bitmaps(int32_t new_width, int32_t new_height);
    // 0 draws the disabled look without edges and ignores clicks.
    void set_enabled(int flag);
    void set_highlight(int flag) { set_enabled(flag); }
    int32_t get_enabled() const { return enabled; }
    // Keeps the state, ignores the mouse, draws the disabled look; no repaint.
    void set_locked(int flag) { locked = flag; }
    int activate_tooltip(int flag);
    // 1: the button frees a state's bitmap when another replaces it and
    // when it goes.
    // Faces given from now on are the button's (deleted when replaced or
    // with the button); faces given before stay their giver's.
    void set_owns_bitmaps(int flag) { owns_bitmaps = flag; }
    // A face of its own from make for state 0 and every state that shows
    // one, the button owning its faces from then on (faces it shared stay
    // with their owner; its own are freed). 1, or 0 when make gave none.
    int replace_faces(const std::function<port::win::HBITMAP()>& make);

    // The label of a state ("" for a bad index).
    const char* state_label(int32_t index) const;
    port::win::HBITMAP state_bitmap(int32_t index) const;

    port::win::COLORREF key_colour = MULTIBUTTON_KEY_COLOUR;

protected:
    void PostNcDestroy() override;
    port::win::BOOL OnNotify(port::win::WPARAM w, port::win::LPARAM l, port::win::LRESULT* result) override;
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnLButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMouseLeave();
    DECLARE_MESSAGE_MAP()

private:
    void update_tooltip_text(char* label);
    void apply_tooltip_activation();
    void notify_parent(port::win::UINT message, port::win::LPARAM l);
    // The face in the disabled look: a copy with the button-face colour
    // white, embossed.
    void draw_disabled(port::win::HDC dc, port::win::HBITMAP face);
    void delete_state_bitmaps(int32_t index);

    int32_t number_of_states = 1;
    int32_t current_state = 0;
    int32_t leave_tracking_armed = 0;
    int32_t pressed = 0;
    int32_t hover = 0;
    int32_t width = 0;
    int32_t height = 0;
    port::win::COLORREF background_colour;
    port::win::HBITMAP face_bitmaps[MULTIBUTTON_MAX_STATES];
    port::win::HBITMAP source_bitmaps[MULTIBUTTON_MAX_STATES];
    std::unique_ptr<port::afx::CToolTipCtrl> tooltip;
    int32_t tooltip_active = 1;
    port::win::TTTOOLINFO tool_record{};
    char labels[MULTIBUTTON_MAX_STATES][MULTIBUTTON_LABEL_BYTES] = {};
    int32_t enabled = 1;
    int32_t owns_bitmaps = 0;
    // Per state: whether the face (and its resize source) is the button's.
    int32_t owned[MULTIBUTTON_MAX_STATES] = {};
    int32_t locked = 0;
};
