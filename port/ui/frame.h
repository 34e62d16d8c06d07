// Window frames: their sizes (the one table GetSystemMetrics answers from),
// the default WM_NCCALCSIZE and WM_NCHITTEST, the minimised and maximised
// states, and switching a window between pop-up and child.
#pragma once
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

// The classic scheme's frame and caption sizes, in pixels.
struct frame_metric_table {
    int border;       // SM_CXBORDER: a thin border
    int fixed_frame;  // SM_CXFIXEDFRAME: a dialog frame, or a caption without sizing
    int size_frame;   // SM_CXSIZEFRAME: a sizing frame
    int edge;         // SM_CXEDGE: a three-dimensional edge (WS_EX_CLIENTEDGE)
    int caption;      // SM_CYCAPTION: the caption bar with its bottom line
    int box_width;    // SM_CXSIZE: one caption box's place
    int box_height;   // SM_CYSIZE
    int small_icon;   // SM_CXSMICON: the icon at the caption's left
    int menu;         // SM_CYMENU: a menu bar
};
constexpr frame_metric_table frame_metrics{1, 3, 4, 2, 19, 18, 18, 16, 19};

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
win::LRESULT frame_sys_command(thread_state& t, window_rec* w, win::WPARAM command);

// ShowWindow's minimise, maximise and restore commands; handled: false when
// the command is a plain show or hide. *was_visible answers ShowWindow.
bool frame_show_state(thread_state& t, window_rec* w, int command, win::BOOL* was_visible);

// A style change that sets or clears WS_CHILD moves the window between the
// top-level list (its owner) and its owner's children, keeping its place on
// the screen.
void frame_style_switch(thread_state& t, window_rec* w, win::DWORD old_style);

// Takes the window out of its sibling list and puts it at the top of its
// new parent's children (0: of the top-level windows). Its rect is left as
// it is. Lives with the window tree.
void tree_move(thread_state& t, window_rec* w, uint32_t new_parent);

}  // namespace ui
}  // namespace port
