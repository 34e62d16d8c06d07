/*
 * Pages through a series by wheel, Home and End keys, a vertical drag with the left button, or a
 * scroll bar offered at the image's left edge. The constructor binds the shell's messages to the
 * handlers; a press records its cell and place, and later moves either start and follow a drag or,
 * with the button up, offer the bar. A timer watches for the button's release and undoes the
 * drag's hold on the pointer. The bar sends its scroll codes back to the navigation window, which
 * pages the series remembered when the bar was offered and moves the thumb to match.
 */
#include "tools/dialogs/navigate_dialog_nt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "port/controls/std_controls.h"
#include "port/res/res.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"

using namespace port::win;

namespace {

// A word the message does not carry reads as 0, so the handlers can take short messages without
// reading past the end.
int32_t word(shell_word* w, int n, int i) { return w && i < n ? static_cast<int32_t>(w[i]) : 0; }

// The series cell's rectangle on the screen: the union of its cells'.
bool series_rectangle(widget_series_class& series, RECT& out) {
    widget_list cells;
    if (series.gather_widget_images(cells, 1) != 0) return false;
    bool any = false;
    for (const widget_base_ref& w : cells) {
        auto* cell = dynamic_cast<widget_image_class*>(w.get());
        NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
        RECT r{};
        if (!canvas || !canvas->m_hWnd || !port::win::GetWindowRect(canvas->m_hWnd, &r)) continue;
        // The first cell with a window seeds the rectangle; a union begun from zeros would stretch
        // it to the screen's origin.
        if (!any) {
            out = r;
            any = true;
            continue;
        }
        out.left = std::min(out.left, r.left);
        out.top = std::min(out.top, r.top);
        out.right = std::max(out.right, r.right);
        out.bottom = std::max(out.bottom, r.bottom);
    }
    // False when no cell had a usable window, and out is then unchanged.
    return any;
}

}  // namespace

// ---- the series scroll bar

int navigate_scroll_dialog_class_nt::make(port::afx::CWnd* owner) {
    // WindowProc forwards the bar's scrolling to this window.
    owner_ = owner;
    set_dialog_name("navigate_scroll_dialog_class_nt");
    if (!Create(SERIES_SCROLLBAR_TEMPLATE, owner)) {
        norva_log_error() << "navigate_scroll_dialog_class_nt::make" << ": could not create the series scroll bar"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// The coordinates are the screen's, as series_rectangle gives them. The window is raised without
// being activated, so the keyboard focus stays where it was.
void navigate_scroll_dialog_class_nt::place(int32_t x, int32_t y, int32_t width, int32_t height) {
    port::win::SetWindowPos(m_hWnd, HWND_TOP, x, y, width, height, SWP_NOACTIVATE);
    if (HWND bar = port::win::GetDlgItem(m_hWnd, SERIES_SCROLLBAR_CONTROL))
        port::win::SetWindowPos(bar, HWND(), 0, 0, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

// Windows keeps the highest position at nMax - nPage + 1: with last 99 and a page of 4 the thumb
// stops at 96. An empty series arrives as last -1 and becomes the range 0 to 0.
void navigate_scroll_dialog_class_nt::set_values(int32_t last, int32_t position, int32_t page) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = std::max(0, last);
    info.nPage = static_cast<UINT>(std::max(1, page));
    info.nPos = position;
    port::win::SetScrollInfo(port::win::GetDlgItem(m_hWnd, SERIES_SCROLLBAR_CONTROL), SB_CTL, &info, TRUE);
}

int32_t navigate_scroll_dialog_class_nt::get_position() const {
    return port::win::GetScrollPos(port::win::GetDlgItem(m_hWnd, SERIES_SCROLLBAR_CONTROL), SB_CTL);
}

// Windows holds the position within the range and sends no WM_VSCROLL for it, so moving the thumb
// from code does not start another round of paging.
void navigate_scroll_dialog_class_nt::set_position(int32_t position) {
    port::win::SetScrollPos(port::win::GetDlgItem(m_hWnd, SERIES_SCROLLBAR_CONTROL), SB_CTL, position, TRUE);
}

int navigate_scroll_dialog_class_nt::start_show_timer() {
    // A running timer is not restarted, so the delay counts from the first offer however often the
    // pointer moves meanwhile.
    if (show_timer_id_ == 0) show_timer_id_ = static_cast<uint32_t>(SetTimer(SCROLLBAR_SHOW_TIMER, SCROLLBAR_SHOW_MS));
    return 0;
}

bool navigate_scroll_dialog_class_nt::pointer_over() const {
    POINT p{};
    RECT r{};
    if (!port::win::GetCursorPos(&p) || !port::win::GetWindowRect(m_hWnd, &r)) return false;
    // The right and bottom edges lie outside, as is usual for window rectangles.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

LRESULT navigate_scroll_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SIZE) {
        const LRESULT done = CNTDialog::WindowProc(message, w, l);
        RECT r{};
        port::win::GetClientRect(m_hWnd, &r);
        // The control may not exist yet when the first size message comes during creation.
        if (HWND bar = port::win::GetDlgItem(m_hWnd, SERIES_SCROLLBAR_CONTROL))
            port::win::SetWindowPos(bar, HWND(), 0, 0, r.right, r.bottom, SWP_NOACTIVATE | SWP_NOZORDER);
        return done;
    }
    if (message == WM_VSCROLL) {
        // The low word is the scroll code and the high word the position, which Windows fills in
        // only for the thumb codes.
        const int32_t code = static_cast<int32_t>(w & 0xFFFF);
        const int32_t position = static_cast<int32_t>((w >> 16) & 0xFFFF);
        if (owner_ && owner_->m_hWnd) {
            // Windows ends each scroll action with SB_ENDSCROLL, so the flag spans the drag from
            // its first thumb move to the release.
            if (code == SB_THUMBTRACK) tracking_ = 1;
            if (code == SB_ENDSCROLL) tracking_ = 0;
            // Sent, not posted: the owner has paged and set the thumb by the time this returns.
            port::win::SendMessage(owner_->m_hWnd, series_scroll_message, code, position);
        }
        return 0;
    }
    if (message == WM_TIMER) {
        if (w == hide_timer_id_) {
            // The timer keeps running; a drag of the thumb holds the bar.
            if (!pointer_over() && !tracking_) port::win::ShowWindow(m_hWnd, SW_HIDE);
            return 0;
        }
        // Used as a one-shot: clearing the id lets start_show_timer arm it again.
        if (show_timer_id_ != 0 && w == show_timer_id_) {
            KillTimer(show_timer_id_);
            show_timer_id_ = 0;
            // The rectangle of a hidden window can still be read, so this asks whether the pointer
            // has stayed where the bar is about to appear. If it has left, nothing is shown until
            // the next offer.
            if (pointer_over()) {
                port::win::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
                // A timer left from an earlier showing is stopped before its id is overwritten.
                KillTimer(hide_timer_id_);
                hide_timer_id_ = static_cast<uint32_t>(SetTimer(SCROLLBAR_HIDE_TIMER, hide_check_ms_));
            }
            return 0;
        }
    }
    return CNTDialog::WindowProc(message, w, l);
}

void navigate_info_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    CNTDialog::DoDataExchange(dx);
    DDX_Control(dx, POSITION_POPUP_CONTROL, text);
}

// ---- the navigation window

navigate_dialog_class_nt::navigate_dialog_class_nt() {
    set_dialog_name("navigate_dialog_class_nt");
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> LRESULT {
        return wheel_paging(word(w, n, 0), word(w, n, 1), word(w, n, 2), word(w, n, 4));
    });
    add_message_handler(home_key_message, [this](shell_word* w, int n) -> LRESULT {
        return OnImageHomeKey(word(w, n, 0), word(w, n, 1), word(w, n, 2));
    });
    add_message_handler(end_key_message, [this](shell_word* w, int n) -> LRESULT {
        return OnImageEndKey(word(w, n, 0), word(w, n, 1), word(w, n, 2));
    });
    add_message_handler(image_mouse_move_message, [this](shell_word* w, int n) -> LRESULT {
        // Fewer than three words would otherwise read as a real point at 0, 0, so the message is
        // answered without acting.
        return n < 3 ? 1 : image_mouse_move(word(w, n, 0), word(w, n, 1), word(w, n, 2));
    });
    add_message_handler(image_left_down_message, [this](shell_word* w, int n) -> LRESULT {
        return n < 3 ? 1 : image_left_down(word(w, n, 0), word(w, n, 1), word(w, n, 2));
    });
    add_message_handler(image_left_up_message, [this](shell_word*, int) -> LRESULT { return image_left_up(); });
    // With no argument word the request counts as 0, which respects a lock.
    add_message_handler(wheel_navigation_on_message,
                        [this](shell_word* w, int n) -> LRESULT { return set_wheel_paging(1, word(w, n, 0)); });
    add_message_handler(wheel_navigation_off_message,
                        [this](shell_word* w, int n) -> LRESULT { return set_wheel_paging(0, word(w, n, 0)); });
    add_message_handler(image_tracking_resume_message,
                        [this](shell_word* w, int n) -> LRESULT { return set_drag_paging(1, word(w, n, 0)); });
    add_message_handler(image_tracking_suspend_message,
                        [this](shell_word* w, int n) -> LRESULT { return set_drag_paging(0, word(w, n, 0)); });
}

navigate_dialog_class_nt::~navigate_dialog_class_nt() {
    if (m_hWnd) port::win::KillTimer(m_hWnd, DRAG_WATCH_TIMER);
}

int navigate_dialog_class_nt::create_window(port::afx::CWnd* parent) {
    // Success needs both the registration and a real window.
    return create_and_register_dialog_on_demand(NAVIGATE_TEMPLATE, parent, 1) == 0 && m_hWnd ? 0 : -1;
}

// As the messages handled so far leave it: a press still queued behind a
// move is no drag of that move.
bool navigate_dialog_class_nt::left_button_down() const { return (port::win::GetKeyState(VK_LBUTTON) & 0x8000) != 0; }

// Argument 1 works the lock. After off with 1, on with 0 is ignored and only on with 1 enables
// paging again; after a plain off with no lock set, any on is enough. A plain off leaves an
// existing lock in place.
int navigate_dialog_class_nt::set_wheel_paging(int32_t enable, int32_t argument) {
    if (enable) {
        if (!wheel_locked || argument == 1) {
            wheel_enabled = 1;
            wheel_locked = 0;
        }
    } else {
        wheel_enabled = 0;
        if (argument == 1) wheel_locked = 1;
    }
    return 1;
}

// The same lock rule as for the wheel, on flags of its own. It governs the scroll bar too, since
// image_mouse_move offers none while drag paging is off.
int navigate_dialog_class_nt::set_drag_paging(int32_t enable, int32_t argument) {
    if (enable) {
        if (!drag_locked || argument == 1) {
            drag_enabled = 1;
            drag_locked = 0;
        }
    } else {
        drag_enabled = 0;
        if (argument == 1) drag_locked = 1;
    }
    return 1;
}

int navigate_dialog_class_nt::wheel_paging(int32_t x, int32_t y, int32_t cell, int32_t delta) {
    if (!wheel_enabled) return 1;
    // The tool modes are reset before the paging, and only when the wheel is enabled.
    send_message_words(reset_tool_modes_message, {});
    if (delta < 0)
        page_backward(x, y, cell, NAVIGATE_MODE_TOGGLE, navigate_flag::redisplay_series);
    else
        page_forward(x, y, cell, NAVIGATE_MODE_TOGGLE, navigate_flag::redisplay_series);
    return 1;
}

// Either way of paging being enabled is enough for the key to work. A failure is only logged; the
// message is answered with 1 regardless.
int navigate_dialog_class_nt::OnImageHomeKey(int32_t, int32_t, int32_t cell) {
    if ((wheel_enabled || drag_enabled) && page_to_first_image(cell, navigate_flag::keys) != 0)
        norva_log_error() << "navigate_dialog_class_nt::OnImageHomeKey" << ": could not page to end of series"
                          << norva_log_eol;
    return 1;
}

int navigate_dialog_class_nt::OnImageEndKey(int32_t, int32_t, int32_t cell) {
    if ((wheel_enabled || drag_enabled) && page_to_last_image(cell, navigate_flag::keys) != 0)
        norva_log_error() << "navigate_dialog_class_nt::OnImageEndKey" << ": could not page to end of series"
                          << norva_log_eol;
    return 1;
}

int navigate_dialog_class_nt::image_left_down(int32_t x, int32_t y, int32_t cell) {
    // A drag no tool took must not swallow this press's release.
    take_drag_paged();
    if (!drag_enabled) return 1;
    dragging = 0;
    // Centred on the press, so image_mouse_move can get the press point back as the middle of the
    // box.
    press_box = {x - PRESS_BOX_HALF_WIDTH, y - PRESS_BOX_HALF_HEIGHT, x + PRESS_BOX_HALF_WIDTH,
                 y + PRESS_BOX_HALF_HEIGHT};
    press_cell = cell;
    return 1;
}

int navigate_dialog_class_nt::image_left_up() {
    dragging = 0;
    return 1;
}

void navigate_dialog_class_nt::end_drag() {
    // The button's release (1124) may have cleared dragging already: the
    // watch still owns the override, the confinement and its timer.
    if (!dragging && !watching) return;
    // Undoes what image_mouse_move set up when the drag began: the cursor override, the
    // confinement of the pointer and the watch timer.
    send_message_words(override_cursor_message, {0});
    dragging = 0;
    watching = 0;
    port::win::ClipCursor(nullptr);
    if (m_hWnd) port::win::KillTimer(m_hWnd, DRAG_WATCH_TIMER);
    norva_log_debug() << "navigate_dialog_class_nt::end_drag" << ": drag paging ended" << norva_log_eol;
}

// Polls the button on each timer tick, so the drag ends even when the release was delivered to
// some other window.
int navigate_dialog_class_nt::drag_watch() {
    if (left_button_down()) return 1;
    end_drag();
    return 1;
}

// With the button up, a pointer in the left strip gets the scroll bar. With it down, the first
// move out of the press box starts a drag, and later moves turn the pointer's height in the cell
// into an image position. Failed lookups are logged and answered with 1 like the rest.
int navigate_dialog_class_nt::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "navigate_dialog_class_nt::image_mouse_move";
    // Cleared on each move, so offer_scrollbar measures the series again and follows a changed
    // layout.
    bar_placed = 0;
    const bool down = left_button_down();
    // Most idle moves end here, before any cell or series is looked up.
    if (x >= SCROLLBAR_OFFER_WIDTH && !down) return 1;
    if (!drag_enabled) {
        norva_log_debug() << name << ": drag paging is off: no drag, no scroll bar" << norva_log_eol;
        return 1;
    }
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t screen = -1, index = -1;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    widget_series_ref series;
    if (cell->get_widget_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    cell->get_associated_image(image);
    series_tree_ref tree;
    if (series->get_associated_series(tree) != 0 || !tree) {
        norva_log_debug() << name << ": no associated series" << norva_log_eol;
        return 1;
    }
    const series_view_ref& view = series->get_series_view();
    const int32_t count = view ? static_cast<int32_t>(view->get_image_views().size()) : 0;
    NTnorvaImageCanvas* canvas = cell->canvas_of();
    RECT client{};
    if (!canvas || !canvas->m_hWnd || !port::win::GetClientRect(canvas->m_hWnd, &client)) {
        norva_log_error() << name << ": could not get image display container " << norva_log_eol;
        return 1;
    }
    const int32_t height = client.bottom - client.top;
    // Tested ahead of both the offer and the drag, so such an image gets no bar, and a drag that
    // reaches it is ended.
    if (image && image->get_drag_paging_excluded()) {
        end_drag();
        return 1;
    }
    if (!down) return offer_scrollbar(cell, series, count);
    // Both values serve as divisors below.
    if (count <= 0 || height <= 0) return 1;
    if (dragging) {
        const float ratio = static_cast<float>(y) / static_cast<float>(height);
        // Moves over another cell or beyond the top or bottom edge leave the current image as it
        // is.
        if (uid != press_cell || ratio < 0.0f || ratio > 1.0f) return 1;
        // Halves round up; the bottom edge is the last image, not one past it.
        int32_t position = static_cast<int32_t>(std::floor(static_cast<float>(count) * ratio + 0.5f));
        position = std::min(position, count - 1);
        // Neighbouring pixel rows often share a position, so the series is paged only when it
        // changes.
        if (position != last_position) {
            page_to_percentage(uid, position, navigate_flag::redisplay_series);
            last_position = position;
        }
        return 1;
    }
    const int32_t px = (press_box.left + press_box.right) / 2;
    // A hand that trembles within the box is still clicking, not dragging.
    if (std::abs(x - px) <= PRESS_BOX_HALF_WIDTH &&
        std::abs(y - (press_box.top + press_box.bottom) / 2) <= PRESS_BOX_HALF_HEIGHT)
        return 1;
    // A press made in another cell starts no drag in this one.
    if (uid != press_cell) return 1;
    dragging = 1;
    // Marks this press as having become a drag; image_left_down takes the mark back at the next
    // press.
    note_drag_paged();
    const int32_t current = view ? view->current_image_position : 0;
    // The pointer jumps to the height that stands for the current image, so the drag starts from
    // there without a leap: image 5 of 20 on a height of 400 lies at 100, which the drag formula
    // turns back into 5. The product is 64 bits wide to keep it from overflowing.
    POINT warp{px, static_cast<int32_t>(static_cast<int64_t>(height) * current / count)};
    port::win::ClientToScreen(canvas->m_hWnd, &warp);
    if (!port::win::SetCursorPos(warp.x, warp.y))
        norva_log_error() << name << ": could not warp cursor to position x " << warp.x << " y " << warp.y
                          << norva_log_eol;
    POINT top{0, 0}, bottom{0, height};
    port::win::ClientToScreen(canvas->m_hWnd, &top);
    port::win::ClientToScreen(canvas->m_hWnd, &bottom);
    // The right edge is exclusive, so the column is three pixels wide, and the pointer can in
    // effect only travel up and down within the cell.
    const RECT column{warp.x - 1, top.y, warp.x + 2, bottom.y};
    if (!port::win::ClipCursor(&column)) norva_log_error() << name << ": could not clip cursor" << norva_log_eol;
    send_message_words(override_cursor_message,
                       {static_cast<int32_t>(port::win::LoadCursor(HMODULE(), IDC_ARROW).id())});
    watching = 1;
    norva_log_debug() << name << ": drag paging from image " << current << " of " << count << norva_log_eol;
    // The watch timer is what frees the pointer after the release, so if it cannot be had the drag
    // is undone at once.
    if (!port::win::SetTimer(m_hWnd, DRAG_WATCH_TIMER, DRAG_WATCH_MS, nullptr)) {
        norva_log_error() << name << ": failed to set reset drag navigation timer, not doing drag navigation"
                          << norva_log_eol;
        end_drag();
    }
    return 1;
}

// Makes the bar on first use and keeps it, fills it from the series and starts the show timer; the
// bar itself appears only when that timer fires with the pointer still over it. The series and
// cell are remembered for OnSeriesScrollbar, which receives just a code and a position.
int navigate_dialog_class_nt::offer_scrollbar(const widget_image_ref& cell, const widget_series_ref& series,
                                              int32_t count) {
    static const char name[] = "navigate_dialog_class_nt::offer_scrollbar";
    if (cell->is_extended_format()) return 1;
    if (!bar_) {
        bar_.reset(new navigate_scroll_dialog_class_nt);
        if (bar_->make(this) != 0) {
            // Dropping the failed object lets the next move try again.
            bar_.reset();
            return 1;
        }
    }
    if (!bar_placed) {
        RECT r{};
        if (!series_rectangle(*series, r)) return 1;
        bar_->place(r.left, r.top, SCROLLBAR_OFFER_WIDTH, r.bottom - r.top);
        if (!popup_) {
            popup_.reset(new navigate_info_dialog_class_nt);
            if (!popup_->Create(POSITION_POPUP_TEMPLATE, this)) {
                norva_log_error() << name << ": could not create the position pop-up" << norva_log_eol;
                // The bar works without the pop-up; OnSeriesScrollbar tests for it before use.
                popup_.reset();
            }
        }
    }
    int32_t position = 0;
    if (get_series_image_position(series, position) != 0) return 1;
    int32_t page = series->get_child_count();
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0;
    cell->get_image_widget_screen(screen);
    // In this mode the page grows with the screens the study covers: 4 cells per screen make a
    // page of 8 on two screens.
    if (controller && controller->get_series_mode_of_screen(screen) == 1) {
        if (controller->get_study_mode() == STUDY_MODE_TWO_SCREENS) page *= 2;
        if (controller->get_study_mode() == STUDY_MODE_ALL_SCREENS) page *= get_display_station().screen_count();
    }
    bar_->set_values(count - 1, position, page);
    bar_->start_show_timer();
    norva_log_debug() << name << ": the series scroll bar offered at image " << position << " of " << count
                      << norva_log_eol;
    bar_series_cell = series;
    bar_cell = cell;
    series->get_associated_series(bar_series);
    // Thumb tracking pages press_cell, so it has to name the cell the bar belongs to.
    press_cell = cell->get_uid();
    bar_page = page;
    bar_placed = 1;
    return 1;
}

// The position is the index, in the series' view list, of the image shown in the first cell, found
// by comparing the model pointers. With an empty first cell or no match it returns -1 and leaves
// position unchanged.
int navigate_dialog_class_nt::get_series_image_position(const widget_series_ref& series, int32_t& position) {
    static const char name[] = "get_series_image_position";
    series_tree_ref tree;
    if (!series || series->get_associated_series(tree) != 0 || !tree) {
        norva_log_error() << name << ": could get associated series" << norva_log_eol;
        return -1;
    }
    widget_image_ref first;
    image_tree_ref image;
    if (series->get_image_widget_by_val(first, 0) != 0 || !first || first->get_associated_image(image) != 0 ||
        !image) {
        norva_log_error() << name << ": could get first widget image" << norva_log_eol;
        return -1;
    }
    const series_view_ref& view = series->get_series_view();
    if (!view) return -1;
    const view_vector& views = view->get_image_views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i] && views[i]->get_model().get() == image.get()) {
            position = static_cast<int32_t>(i);
            return 0;
        }
    return -1;
}

int navigate_dialog_class_nt::OnSeriesScrollbar(int32_t code, int32_t position) {
    static const char name[] = "navigate_dialog_class_nt::OnSeriesScrollbar";
    if (!bar_) return 1;
    const int32_t cell = bar_cell ? bar_cell->get_uid() : press_cell;
    // Reads back where the paging really landed and puts the thumb there, so thumb and images
    // agree even when a step could not go the full way.
    auto follow = [&] {
        int32_t now = 0;
        if (get_series_image_position(bar_series_cell, now) != 0) {
            norva_log_error() << name << ": could not get image position" << norva_log_eol;
            return;
        }
        bar_->set_position(now);
    };
    switch (code) {
        case SB_LINEUP:
            page_backward(0, 0, cell, NAVIGATE_MODE_IMAGE, navigate_flag::keys);
            follow();
            break;
        case SB_LINEDOWN:
            page_forward(0, 0, cell, NAVIGATE_MODE_IMAGE, navigate_flag::keys);
            follow();
            break;
        case SB_PAGEUP:
            page_backward(0, 0, cell, NAVIGATE_MODE_PAGE, navigate_flag::keys);
            follow();
            break;
        case SB_PAGEDOWN:
            page_forward(0, 0, cell, NAVIGATE_MODE_PAGE, navigate_flag::keys);
            follow();
            break;
        case SB_THUMBTRACK: {
            thumb_tracking = 1;
            // Set and then read back, so the position paged to is the one the bar accepted within
            // its range.
            bar_->set_position(position);
            if (press_cell) page_to_percentage(press_cell, bar_->get_position(), navigate_flag::keys);
            if (!popup_) break;
            const series_view_ref& view = bar_series_cell ? bar_series_cell->get_series_view() : series_view_ref();
            // Positions count from zero, the display from one: index 4 shows as 5. It is read
            // after the paging, so it names the new image.
            const std::string text = std::to_string((view ? view->current_image_position : 0) + 1);
            port::win::SetDlgItemText(popup_->m_hWnd, POSITION_POPUP_CONTROL, text.c_str());
            RECT bar{}, before{}, pop{};
            POINT p{};
            port::win::GetWindowRect(bar_->m_hWnd, &bar);
            port::win::GetWindowRect(popup_->m_hWnd, &before);
            port::win::GetCursorPos(&p);
            // The place the pop-up is about to leave is kept for the repaint below.
            pop = before;
            const int32_t w = before.right - before.left, h = before.bottom - before.top;
            // Five pixels right of the bar and centred on the pointer: with height 20 and the
            // pointer at 300 the top is 290.
            port::win::SetWindowPos(popup_->m_hWnd, HWND_TOP, bar.right + 5, p.y - h / 2, w, h, SWP_NOACTIVATE);
            port::win::ShowWindow(popup_->m_hWnd, SW_SHOWNOACTIVATE);
            if (port::afx::CWnd* main = GetParent()) {
                RECT under = pop;
                // Each corner's two fields lie side by side in RECT, so they can be converted in
                // place as a POINT.
                port::win::ScreenToClient(main->m_hWnd, reinterpret_cast<POINT*>(&under.left));
                port::win::ScreenToClient(main->m_hWnd, reinterpret_cast<POINT*>(&under.right));
                port::win::InvalidateRect(main->m_hWnd, &under, TRUE);
                // Repaints at once instead of waiting for the queue, so the moving pop-up leaves
                // no trail during the drag.
                port::win::UpdateWindow(main->m_hWnd);
            }
            break;
        }
        // Comes when the thumb is let go. The tracking messages have already paged, so only the
        // pop-up is put away.
        case SB_THUMBPOSITION:
            if (popup_) port::win::ShowWindow(popup_->m_hWnd, SW_HIDE);
            break;
        case SB_ENDSCROLL: thumb_tracking = 0; break;
        default: break;
    }
    return 1;
}

LRESULT navigate_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == series_scroll_message) return OnSeriesScrollbar(static_cast<int32_t>(w), static_cast<int32_t>(l));
    // Timer messages stop here: one with another id is answered with 0 and does not reach the base
    // class.
    if (message == WM_TIMER) return w == DRAG_WATCH_TIMER ? drag_watch() : 0;
    return navigate_dialog_class::WindowProc(message, w, l);
}
