/*
 * Paces and shows one cell's cine in a small button window. The multimedia timer calls timer_tick
 * on its own thread, which steps no image itself: it posts a tick message, and WindowProc answers
 * that on the GUI thread with timer_fired. The two threads meet in the atomics running, busy,
 * timer_interval, timer_id_ and pending_. OnInitDialog must come before place_window, since the
 * panel size it adds up from the buttons gives the window its width and height. While the row is
 * unpinned, a second, ordinary window timer shrinks it to a strip and opens it again.
 */
#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/display_internals.h"
#include "display/controller/image_controller.h"
#include "port/mm/mmsystem.h"
#include "port/ui/cursor.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/cine/individual_cine.h"

using namespace port::win;

namespace {

// The user value is the dialog's own pointer as given to timeSetEvent, so the dialog has to
// outlive its event.
void individual_timer_proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<individual_cine_series_dialog_class_nt*>(user)->timer_tick();
}

// The resolution in milliseconds: 5, or the device's minimum if that is coarser, but not above its
// maximum. A minimum of 1 gives 5, a minimum of 10 gives 10. If the device can't be asked, 0
// requests the finest resolution there is.
UINT individual_timer_resolution() {
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
    return std::min<UINT>(std::max<UINT>(5, caps.wPeriodMin), caps.wPeriodMax);
}

// Faces and tips are indexed by button state, and a 0 means there is none. The number of faces
// above 0 becomes the button's number of states, so play and pin have two and the others one.
struct button_row {
    int32_t id;
    int faces[2];
    uint32_t tips[2];
};
// Left to right: previous, play or stop, next, pin.
const button_row rows[] = {
    {INDIVIDUAL_CINE_PREVIOUS, {124, 0}, {448, 0}},
    {INDIVIDUAL_CINE_PLAY, {574, 575}, {1605, 1304}},
    {INDIVIDUAL_CINE_NEXT, {141, 0}, {380, 0}},
    {INDIVIDUAL_CINE_PIN, {254, 253}, {0, 0}},
};

}  // namespace

// A row 160 wide over a cell at 100 that is 400 wide starts at 100 + 240 / 2 = 220. Over a cell at
// 1900 that is 100 wide, on a screen from 0 to 1920, it would end at 2060, so it moves left to
// 1760. A row wider than the screen starts at the screen's left edge.
int32_t individual_cine_left(int32_t cell_left, int32_t cell_width, int32_t width, int32_t screen_left,
                             int32_t screen_width) {
    if (width < cell_width) return cell_left + (cell_width - width) / 2;
    const int32_t right = screen_left + screen_width;
    return cell_left + width > right ? std::max(screen_left, right - width) : cell_left;
}

individual_cine_series_dialog_class_nt::individual_cine_series_dialog_class_nt() {
    int32_t wait = 5;
    const auto& internals = get_controller_companions().internals;
    // The default of 5 ms stays unless the setting is read and is above 0.
    if (internals && internals->get_integer_value("CINE_TIMER_MISSED_WAIT_TIME_IN_MS", wait) == 0 && wait > 0)
        missed_wait_ms = wait;
    // Hiding leaves the timer and the running flag as they are.
    add_message_handler(hide_dialogs_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 0;
    });
}

individual_cine_series_dialog_class_nt::~individual_cine_series_dialog_class_nt() {
    // Cleared before the timer is stopped, so that a callback which checks it from here on returns
    // without posting or re-arming.
    running = 0;
    stop_timer();
    if (m_hWnd) DestroyWindow();
}

// Null for an unknown id, and also for a button that could not be created, so callers have to test
// the result.
CMultibutton* individual_cine_series_dialog_class_nt::button(int32_t id) const {
    switch (id) {
    case INDIVIDUAL_CINE_PREVIOUS: return previous_button;
    case INDIVIDUAL_CINE_PLAY: return play_button;
    case INDIVIDUAL_CINE_NEXT: return next_button;
    case INDIVIDUAL_CINE_PIN: return pin_button;
    default: return nullptr;
    }
}

BOOL individual_cine_series_dialog_class_nt::OnInitDialog() {
    static const char name[] = "interface_cine_series::OnInitDialog";
    const BOOL result = individual_cine_series_dialog_class::OnInitDialog();
    const bool wide = GetSystemMetrics(SM_CXSCREEN) > 1024;
    const char* key = wide ? "CINE_PANEL_SCALE_SIZE_1280" : "CINE_PANEL_SCALE_SIZE_1024";
    int32_t size = 0;
    const auto& internals = get_controller_companions().internals;
    // The setting is the button's edge plus 8, so a value of 8 or less would leave no button and
    // the default is taken instead.
    if (!internals || internals->get_integer_value(key, size) != 0 || size <= 8) {
        norva_log_error() << name << ": no " << key << ", the buttons' default size" << norva_log_eol;
        size = wide ? 38 : 28;
    }
    // With the wide default of 38 each button is 30 square; four of them make a panel of 120 x 30
    // and, with the margin, a window of 130 x 40.
    button_size = size - 8;
    panel_width = 0;
    for (const button_row& row : rows) {
        auto* b = new CMultibutton;
        if (!b->create(RECT{panel_width + INDIVIDUAL_CINE_MARGIN / 2, INDIVIDUAL_CINE_MARGIN / 2,
                            panel_width + INDIVIDUAL_CINE_MARGIN / 2 + button_size,
                            INDIVIDUAL_CINE_MARGIN / 2 + button_size},
                       this, UINT(row.id), 1)) {
            norva_log_error() << name << ": unable to create the button " << row.id << norva_log_eol;
            delete b;
            // A failed button adds no width, so the next one takes its place and its member stays
            // null.
            continue;
        }
        // The picture takes about four fifths of the button: 24 of 30.
        const int face = button_size - button_size / 5;
        int states = 0;
        for (int k = 0; k < 2; ++k) {
            if (row.faces[k] <= 0) continue;
            b->set_state_bitmap(
                get_scaled_mapped_bitmap(row.faces[k], face, face, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE)),
                k);
            norva_string_class tip;
            if (row.tips[k] && get_string_table().load_string(row.tips[k], tip) == 0 && tip.c_str()[0])
                b->set_state_label(tip.c_str(), k);
            ++states;
        }
        b->set_number_of_states(states);
        b->set_current_state(0);
        // The pin row has no tips, so its tooltip stays off.
        if (row.tips[0]) b->activate_tooltip(1);
        b->MoveWindow(panel_width + INDIVIDUAL_CINE_MARGIN / 2, INDIVIDUAL_CINE_MARGIN / 2, button_size, button_size);
        b->resize_state_bitmaps(button_size, button_size);
        switch (row.id) {
        case INDIVIDUAL_CINE_PREVIOUS: previous_button = b; break;
        case INDIVIDUAL_CINE_PLAY: play_button = b; break;
        case INDIVIDUAL_CINE_NEXT: next_button = b; break;
        default: pin_button = b; break;
        }
        panel_width += button_size;
    }
    panel_height = button_size;
    // Half the margin lies on each side of the buttons. Only the size is set here; place_window
    // finds the position.
    SetWindowPos(nullptr, 0, 0, panel_width + INDIVIDUAL_CINE_MARGIN, panel_height + INDIVIDUAL_CINE_MARGIN,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}

int individual_cine_series_dialog_class_nt::set_running(int32_t flag) {
    individual_cine_series_dialog_class::set_running(flag);
    // State 1 is the second face of the play row. Setting it here keeps the button right when
    // playing starts or ends without a click on it.
    if (play_button) play_button->set_current_state(flag == 1 ? 1 : 0);
    return 0;
}

int individual_cine_series_dialog_class_nt::initialize() {
    const int rc = individual_cine_series_dialog_class::initialize();
    // Shown without activation, so the keyboard focus stays where it was.
    if (rc == 0 && m_hWnd) ShowWindow(SW_SHOWNOACTIVATE);
    return rc;
}

int individual_cine_series_dialog_class_nt::startup_individual_cine() {
    const int rc = individual_cine_series_dialog_class::startup_individual_cine();
    if (rc == 0 && m_hWnd) ShowWindow(SW_SHOWNOACTIVATE);
    return rc;
}

// Ends the ticks before the window they are posted to is destroyed. The object itself is not
// deleted here.
int individual_cine_series_dialog_class_nt::close() {
    running = 0;
    stop_timer();
    if (m_hWnd) DestroyWindow();
    return 0;
}

int individual_cine_series_dialog_class_nt::place_window() {
    static const char name[] = "individual_cine_series_dialog_class_nt::place_window";
    if (!cine_series) {
        norva_log_error() << name << ": the cine series is null " << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    const widget_image_ref& cell = cine_series->get_image_cell();
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas || !canvas->m_hWnd) {
        norva_log_error() << name << ": can't get NT screen image from navigate" << norva_log_eol;
        return -1;
    }
    RECT c{};
    canvas->GetWindowRect(&c);
    const int32_t w = panel_width + INDIVIDUAL_CINE_MARGIN;
    const int32_t h = panel_height + INDIVIDUAL_CINE_MARGIN;
    screen_rectangle s{};
    if (get_display_station().get_screen(cine_series->get_screen_number(), s) != 0) {
        // With the screen unknown, the cell stands in for it, widened to the row if need be. The
        // row is then centred over the cell or starts at its left edge.
        s.left = c.left;
        s.width = std::max<int32_t>(w, c.right - c.left);
    }
    const int32_t left = individual_cine_left(c.left, c.right - c.left, w, s.left, s.width);
    if (!m_hWnd) return -1;
    SetWindowPos(nullptr, left, c.top, w, h, SWP_NOACTIVATE | SWP_NOZORDER);
    BringWindowToTop();
    // The window has just been given its full height, so a collapsed flag left set would make
    // on_watch restore an old size.
    collapsed = 0;
    if (!pinned) SetTimer(INDIVIDUAL_CINE_WATCH_TIMER, INDIVIDUAL_CINE_WATCH_MS, nullptr);
    norva_log_info() << name << ": at " << left << ", " << c.top << " (" << w << " x " << h << ")"
                     << norva_log_eol;
    for (const button_row& row : rows)
        if (CMultibutton* b = button(row.id)) {
            RECT r{};
            b->GetWindowRect(&r);
            norva_log_info() << name << ": button " << row.id << " at " << r.left << ", " << r.top << " ("
                             << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
        }
    return 0;
}

// --- the timer --------------------------------------------------------------------------

int individual_cine_series_dialog_class_nt::start_timer(int32_t interval, int32_t one_shot) {
    static const char name[] = "individual_cine_series_dialog_class_nt::start_timer";
    // The old event goes first, so that a restart doesn't leave two events ticking for one dialog.
    const UINT old = timer_id_.exchange(0);
    if (old) timeKillEvent(old);
    const UINT id = timeSetEvent(static_cast<UINT>(std::max(1, interval)), individual_timer_resolution(),
                                 individual_timer_proc, reinterpret_cast<DWORD_PTR>(this),
                                 one_shot ? TIME_ONESHOT : TIME_PERIODIC);
    if (id == 0) {
        norva_log_error() << name << ": the timer could not be started" << norva_log_eol;
        return -1;
    }
    // Stored after the event exists; a tick that comes earlier finds 0 and does nothing.
    timer_id_ = id;
    last_interval_ = interval;
    armed_period_ = interval;
    missed_frame_mode_ = 0;
    return 0;
}

// Taking the id and leaving 0 lets close and the destructor both call this: the second call finds
// nothing to kill.
int individual_cine_series_dialog_class_nt::stop_timer() {
    // Outside the lock: the kill waits for a running callback, which takes it.
    const UINT id = timer_id_.exchange(0);
    if (id) timeKillEvent(id);
    return 0;
}

// Runs on the timer's thread and decides between three things: drop the tick, change the period,
// or post a step to the window.
void individual_cine_series_dialog_class_nt::timer_tick() {
    std::lock_guard<std::mutex> hold(timer_lock);
    const UINT id = timer_id_.load();
    // Re-armed only while playing: no tick outlives stop.
    if (!id || running != 1) return;
    // An event's period can't be changed, so the old event is killed and a new periodic one set.
    auto rearm = [&](int32_t period) {
        timeKillEvent(id);
        timer_id_ = timeSetEvent(static_cast<UINT>(std::max(1, period)), individual_timer_resolution(),
                                 individual_timer_proc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
        armed_period_ = period;
    };
    // The last step is still under way, so this tick is dropped and the timer polls at
    // missed_wait_ms. At an interval of 100 ms and a wait of 5, the next try comes after about 5
    // ms, not 100. The mode flag keeps later polls from re-arming again.
    if (busy == 1) {
        if (!missed_frame_mode_ && cine_series && cine_series->running) {
            rearm(missed_wait_ms);
            missed_frame_mode_ = 1;
        }
        return;
    }
    // Returns from polling to the normal period, and also takes up a rate changed while playing:
    // if timer_interval went from 100 to 50, the next tick that isn't dropped re-arms at 50.
    if (missed_frame_mode_ || timer_interval != last_interval_) {
        rearm(timer_interval);
        missed_frame_mode_ = 0;
        last_interval_ = timer_interval;
    }
    // Lets through 0, 1 or 2 waiting ticks, so at most three are queued at once and a slow GUI
    // thread is not flooded.
    if (pending_ <= 2 && m_hWnd) {
        ++pending_;
        PostMessage(WM_TIMER, INDIVIDUAL_CINE_TICK_ID, 0);
    }
}

// --- the window -------------------------------------------------------------------------

int individual_cine_series_dialog_class_nt::on_button(int32_t id, int32_t state) {
    // The state is the one the click has switched to, so play with state 1 means start. Unknown
    // ids do nothing but still count as handled.
    switch (id) {
    case INDIVIDUAL_CINE_PREVIOUS: prev_image(1); break;
    case INDIVIDUAL_CINE_NEXT: next_image(1); break;
    case INDIVIDUAL_CINE_PLAY: state == 1 ? start() : stop(); break;
    case INDIVIDUAL_CINE_PIN:
        // State 1 is unpinned: the watch timer runs only to collapse and reopen the row, so
        // pinning stops it.
        if (state == 1) {
            pinned = 0;
            if (m_hWnd) SetTimer(INDIVIDUAL_CINE_WATCH_TIMER, INDIVIDUAL_CINE_WATCH_MS, nullptr);
        } else {
            pinned = 1;
            if (m_hWnd) KillTimer(INDIVIDUAL_CINE_WATCH_TIMER);
        }
        break;
    default: break;
    }
    return 1;
}

void individual_cine_series_dialog_class_nt::on_watch() {
    if (!m_hWnd) return;
    RECT r{};
    GetWindowRect(&r);
    POINT p{};
    GetCursorPos(&p);
    // The right and bottom edges lie outside, as usual for a RECT. When collapsed, this tests the
    // strip alone, so the pointer must reach the strip to open the row.
    const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    if (!inside && !pinned && !collapsed) {
        // Saved before shrinking, as the full size can't be read from the strip. A 130 x 40 window
        // becomes 130 x 8 with its top edge in place.
        saved_rectangle = r;
        SetWindowPos(nullptr, r.left, r.top, r.right - r.left, INDIVIDUAL_CINE_COLLAPSED_HEIGHT,
                     SWP_NOACTIVATE | SWP_NOZORDER);
        collapsed = 1;
        SetTimer(INDIVIDUAL_CINE_WATCH_TIMER, INDIVIDUAL_CINE_WATCH_MS, nullptr);
    } else if (inside && collapsed) {
        collapsed = 0;
        // Only the size is restored; SWP_NOMOVE makes the zeros for the position count for
        // nothing.
        SetWindowPos(nullptr, 0, 0, saved_rectangle.right - saved_rectangle.left,
                     saved_rectangle.bottom - saved_rectangle.top, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
    }
}

LRESULT individual_cine_series_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER && w == INDIVIDUAL_CINE_TICK_ID) {
        // Counted down before the step, so the timer thread may queue another tick while this one
        // is handled. The test keeps the count from going below 0.
        if (pending_ > 0) --pending_;
        // Posted only while running: a tick that finds it stopped was
        // posted before the stop and has nothing to step.
        if (running == 1) timer_fired();
        return 0;
    }
    if (message == WM_TIMER && w == INDIVIDUAL_CINE_WATCH_TIMER) {
        on_watch();
        return 0;
    }
    // The button's id comes in w and its state in l.
    if (message == WM_MULTIBUTTON_CLICK) return on_button(int32_t(w), int32_t(l));
    return individual_cine_series_dialog_class::WindowProc(message, w, l);
}
