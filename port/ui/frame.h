// Window frames: their widths by style (from the metrics table in
// screens.h), the default WM_NCCALCSIZE and WM_NCHITTEST, the minimised
// and maximised states, and switching a window between pop-up and child.
#pragma once
#include "port/ui/screens.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

// The frame's widths on each side (left, top, right, bottom) that the
// styles give: borders, caption, menu bar and client edge.
win::RECT frame_widths(win::DWORD style, win::DWORD ex_style, bool menu);

// Sends WM_NCCALCSIZE and keeps the answer in w->nc. params null: the form
// of creation (wParam FALSE, the window rectangle); else wParam TRUE with
// params, whose rgrc[0] the caller filled with the new window rectangle.
void frame_recalc(thread_state& t, window_rec* w, win::NCCALCSIZE_PARAMS* params);

// DefWindowProc's share.
win::LRESULT frame_default_calc_size(window_rec* w, win::WPARAM wp, win::LPARAM lp);
int frame_hit_test(thread_state& t, window_rec* w, win::POINT screen);
// A press on a window bar (HTHSCROLL, HTVSCROLL) goes to the installed
// tracking; false for other codes or when none is installed.
bool frame_track_bar(window_rec* w, int hit, win::POINT screen);
win::LRESULT frame_sys_command(thread_state& t, window_rec* w, win::WPARAM command, win::LPARAM l);
// DefWindowProc's share of the keys that open the menu bar (WM_SYSKEYDOWN,
// WM_SYSKEYUP, WM_SYSCHAR); false for other messages.
bool frame_menu_key(thread_state& t, window_rec* w, win::UINT message, win::WPARAM wp, win::LPARAM lp);
// A window going away gives its menu bar to the library that keeps menus.
void frame_forget_menu(window_rec* w);

// ShowWindow's minimise, maximise and restore commands; handled: false when
// the command is a plain show or hide. *was_visible answers ShowWindow.
bool frame_show_state(thread_state& t, window_rec* w, int command, win::BOOL* was_visible);

// A style change that sets or clears WS_CHILD moves the window between the
// top-level list (its owner) and its owner's children, keeping its place on
// the screen.
void frame_style_switch(thread_state& t, window_rec* w, win::DWORD old_style);

}  // namespace ui
}  // namespace port
