/*
 * Keeps the cine panel, the playback timer, the windows of series played alone and the jog-shuttle
 * device in step with the playback state of the base class. A timer event reaches timer_callback
 * on the timer's thread, which posts WM_TIMER; WindowProc passes that to on_tick, and the images
 * are stepped there on the GUI thread. The two threads meet in playing, busy, interval, the timer
 * id and the count of posted ticks. Wheel, keypad and device input end in the same step, rate and
 * direction methods. mode_number decides whether the panel follows the longest listed series or
 * the first window in individual_list_.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/mm/mmsystem.h"
#include "shell/seam/access_control.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;

namespace {

// The program's timer resolution, begun once.
struct cine_timer_resolution {
    // Stays 0 when the device capabilities can't be read; timeSetEvent then takes 0 as a request
    // for the greatest accuracy it can give.
    UINT resolution = 0;
    cine_timer_resolution() {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return;
        // The wanted 5 ms is raised to the device's minimum and then cut to its maximum: a minimum
        // of 1 gives 5, a minimum of 10 gives 10.
        resolution = std::min(std::max<UINT>(CINE_TIMER_RESOLUTION_MS, caps.wPeriodMin), caps.wPeriodMax);
        timeBeginPeriod(resolution);
    }
};
// The function's static object is built on the first call, so timeBeginPeriod runs once however
// many timers are started later.
UINT timer_resolution() {
    static cine_timer_resolution r;
    return r.resolution;
}

// Called on the multimedia timer's thread. The user value is the controller's own pointer, given
// to timeSetEvent, so the controller must outlive its timer; the destructor stops the timer for
// that reason.
void cine_timer_proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<cine_controller_dialog_class_nt*>(user)->timer_callback();
}

}  // namespace

// Both tables must stay in ascending order and must not be empty: the slower and faster keys in
// OnEMJKey find the neighbouring rate by walking them in order, and the faster key reads the last
// entry.
const std::vector<float>& cine_keypad_rates(int32_t selector) {
    static const std::vector<float> first{0, 1, 4, 6, 12.5f, 25, 50};
    static const std::vector<float> other{0, 1, 3, 7.5f, 15, 30, 60};
    return selector == 1 ? first : other;
}

// Takes the wait after a missed tick from the internals settings and registers the router
// messages. A setting that is absent, zero or negative leaves the default of 5 ms, because that
// wait becomes a timer period in timer_callback.
cine_controller_dialog_class_nt::cine_controller_dialog_class_nt() {
    int32_t wait = 5;
    const auto& internals = get_controller_companions().internals;
    if (internals && internals->get_integer_value("CINE_TIMER_MISSED_WAIT_TIME_IN_MS", wait) == 0 && wait > 0)
        missed_wait_ms = wait;
    // Begins the timer resolution now, ahead of the first start_timer.
    timer_resolution();
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> LRESULT {
        // The handler reads words 2 (the cell) and 4 (the wheel's delta), so a message of fewer
        // than five words is turned away. While cine is inactive the message isn't marked
        // consumed.
        if (!w || n < 5 || !cine_active) return 0;
        OnImageMouseWheel(static_cast<int32_t>(w[2]), static_cast<int32_t>(w[4]));
        if (message_router_class* router = get_message_router()) router->set_message_consumed(image_mouse_wheel_message);
        return 1;
    });
    add_message_handler(keypad_key_message, [this](shell_word* w, int n) -> LRESULT {
        if (!w || n < 2) return 1;
        return OnEMJKey(static_cast<uint32_t>(w[0]), static_cast<int32_t>(w[1]));
    });
}

// playing is cleared under the lock first, so a callback that is still running finishes and a
// later one returns at its check. None can then re-arm a new timer behind the stop_timer call that
// follows.
cine_controller_dialog_class_nt::~cine_controller_dialog_class_nt() {
    {
        std::lock_guard<std::mutex> hold(lock);
        playing = 0;
    }
    stop_timer();
    remove_all_individual_series();
    close_more_patients();
    if (panel_ && panel_->m_hWnd) panel_->DestroyWindow();
    // The sender captures this object and reaches for jog_shuttle_, so it is dropped before the
    // device's window is.
    send_message_to_js = nullptr;
    jog_shuttle_.reset();
}

// Creates the device's window once; a further call finds jog_shuttle_ set and returns the base
// result. If the window can't be made, the dialog still opens and send_message_to_js stays empty,
// which is why its caller tests it first.
BOOL cine_controller_dialog_class_nt::OnInitDialog() {
    static const char name[] = "cine_controller_dialog_class_nt::OnInitDialog";
    const BOOL result = cine_controller_dialog_class::OnInitDialog();
    if (jog_shuttle_) return result;
    jog_shuttle_.reset(new jog_shuttle_interface_class);
    if (jog_shuttle_->create_for(this) != 0) {
        norva_log_error() << name << " : no jog shuttle window" << norva_log_eol;
        jog_shuttle_.reset();
        return result;
    }
    send_message_to_js = [this](char first, char second) {
        return jog_shuttle_ ? jog_shuttle_->send_message_to_js(static_cast<uint8_t>(first), static_cast<uint8_t>(second))
                            : -1;
    };
    return result;
}

// Builds the bit set that tells the panel which controls to show, one bit for each setting that
// equals 1. With words 6, 7 and 9 set and the rest clear, a study of several series gives 0x4 +
// 0x10 + 0x80 = 0x94; with a single series word 9 drops out and 0x14 remains.
uint32_t cine_controller_dialog_class_nt::panel_flags() const {
    // The cast is there because series_count_of_study isn't a const method. It is asked only when
    // the listed count alone doesn't already show more than one series.
    const bool several = number_of_series > 1 || (current_study && const_cast<cine_controller_dialog_class_nt*>(this)->series_count_of_study() > 1);
    const cine_settings& s = settings;
    // One of these two bits is set in every case, so the flags are never 0.
    uint32_t flags = s.member(6) == 1 ? 0x4 : 0x1;
    struct row {
        int word;
        uint32_t bit;
        bool needs_several;
    };
    // Rows marked true belong to controls that need more than one series to act on; their setting
    // is ignored for a study with one.
    static const row rows[] = {{7, 0x10, false},   {8, 0x40, false},    {9, 0x80, true},   {10, 0x800, false},
                               {11, 0x100, false}, {12, 0x20, false},   {13, 0x8, false},  {14, 0x200, false},
                               {15, 0x400, true},  {16, 0x1000, false}, {17, 0x20000, false}, {18, 0x2000, false},
                               {19, 0x4000, true}, {21, 0x10000, false}, {22, 0x8000, false}};
    for (const row& r : rows)
        if (s.member(r.word) == 1 && (!r.needs_several || several)) flags |= r.bit;
    return flags;
}

// Brings up the panel for the mode's screen and can be called again while it is open: an existing
// window with the same flags is kept and just refreshed. The result is -1 only when the window
// can't be created; a failed settings read is logged and the work goes on.
int cine_controller_dialog_class_nt::init() {
    static const char name[] = "cine_controller_dialog_class_nt::init";
    image_controller_class* controller = the_image_controller();
    if (controller) {
        norva_string_class m, b;
        controller->get_present_modality(screen_number, 0, m);
        controller->get_present_body_part(screen_number, 0, b);
        // Settings and tool list are read again only when the modality or the body part differs
        // from the last call. If the settings can't be read, the earlier ones stay in force.
        if (!(m == modality) || !(b == body_part)) {
            modality = m;
            body_part = b;
            user_modality_class* table = get_controller_companions().user_modality.get();
            cine_settings read;
            if (!table || table->get_cine_settings(modality, body_part, read) != 0)
                norva_log_error() << name << " : problem getting CINE settings from user modality" << norva_log_eol;
            else
                settings = read;
            read_cine_tools_list();
            // The open panel was built from the previous tool list, so it is closed here and
            // created anew from the new one further down.
            close_panel();
        }
    }
    const uint32_t flags = panel_flags();
    // Flags are handed over before Create, so a changed set needs a new window. For example, going
    // from one series to several can add bit 0x80.
    if (panel_ && panel_->m_hWnd && panel_->panel_flags != flags) close_panel();
    if (!panel_) panel_.reset(new cine_panel_dialog_class_nt(this));
    // The panel gets a pointer to the controller's own list, not a list of its own, so tools_list
    // has to outlive the panel. List, flags and screen are all set before Create.
    panel_->set_tools_list(&tools_list);
    panel_->panel_flags = flags;
    panel_->embed_screen = screen_number;
    if (!panel_->m_hWnd && !panel_->Create(CINE_PANEL_TEMPLATE, GetParent())) {
        norva_log_error() << name << ": could not create the cine panel" << norva_log_eol;
        panel_.reset();
        return -1;
    }
    refresh_panel();
    panel_->place_on_screen();
    // The user's "Embed windows" docks the panel (never on a
    // multiple-study format: the panel itself refuses then).
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (profile && profile->user_flags[USER_FLAG_EMBED_WINDOWS] == 1) panel_->embed_window_now();
    // Shows the panel without activating it, so the window the user is working in keeps the
    // activation.
    panel_->ShowWindow(SW_SHOWNOACTIVATE);
    RECT r{};
    panel_->GetWindowRect(&r);
    norva_log_info() << name << ": the panel with flags " << flags << " at " << r.left << ", " << r.top << " ("
                     << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
    // Writes the screen rectangles of a few buttons to the log; a button that the current tool
    // list or flags leave out is skipped.
    for (int tool : {int(CINE_TOOL_PLAY), int(CINE_TOOL_NEXT_FRAME), int(CINE_TOOL_PIN), int(CINE_TOOL_INDIVIDUAL)})
        if (CMultibutton* b = panel_->button(tool)) {
            b->GetWindowRect(&r);
            norva_log_info() << name << ": panel button " << tool << " at " << r.left << ", " << r.top << " ("
                             << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
        }
    if (cine_panel_component_class* c = panel_->component(CINE_TOOL_FRAME))
        if (port::afx::CEdit* edit = c->get_value_edit(); edit && edit->m_hWnd) {
            edit->GetWindowRect(&r);
            norva_log_info() << name << ": panel edit " << int(CINE_TOOL_FRAME) << " at " << r.left << ", " << r.top
                             << " (" << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
        }
    return 0;
}

// Destroys the window before the object that stands for it. The panel is then null, and the
// methods that update it test both the pointer and the window handle, so they pass it over until
// init makes another.
int cine_controller_dialog_class_nt::close_panel() {
    if (panel_ && panel_->m_hWnd) panel_->DestroyWindow();
    panel_.reset();
    return 0;
}

int cine_controller_dialog_class_nt::redisplay_panel() {
    if (panel_ && panel_->m_hWnd) panel_->place_on_screen();
    return 0;
}

// Playback stops first, then the windows of series played alone are closed, and the panel goes
// last, after the base class has ended the mode. The result is 0 whatever the base returns.
int cine_controller_dialog_class_nt::stop_mode() {
    stop();
    remove_all_individual_series();
    cine_controller_dialog_class::stop_mode();
    close_panel();
    return 0;
}

// Sets the frame control to run from 1 to the image count, with 1 as the least maximum so that an
// empty series still gives a valid range. Outside the individual mode it also chooses
// longest_series, which panel_series and set_playing read, so it must run again whenever the
// series list changes.
int cine_controller_dialog_class_nt::set_panel_frame_range() {
    static const char name[] = "cine_controller_dialog_class_nt::set_panel_frame_range";
    if (mode_number == CINE_INDIVIDUAL_MODE) {
        cine_series_ref individual;
        if (find_individual_series(individual) != 0) {
            norva_log_error() << name << ": could not get individual cine series " << norva_log_eol;
            return -1;
        }
        if (panel_ && panel_->m_hWnd) {
            panel_->set_frame_minimum(1);
            panel_->set_frame_maximum(std::max(1, individual->get_image_count()));
        }
        return 0;
    }
    int32_t longest = 0;
    longest_series = cine_series_ref();
    // The comparison is strict, so the first of equally long series wins: counts of 20, 35 and 35
    // choose the second series and a maximum of 35. With no series, or none with images,
    // longest_series stays null.
    for (const cine_series_ref& c : cine_series_list)
        if (c->get_image_count() > longest) {
            longest = c->get_image_count();
            longest_series = c;
        }
    if (panel_ && panel_->m_hWnd) {
        panel_->set_frame_minimum(1);
        panel_->set_frame_maximum(std::max(1, longest));
    }
    return 0;
}

int cine_controller_dialog_class_nt::update_panel_position() {
    const cine_series_ref shown = panel_series();
    if (!panel_ || !panel_->m_hWnd || !shown) return 0;
    // During playback the frame number follows the images only if setting 1 is on; otherwise
    // set_playing writes the final position when cine stops.
    if (playing && settings.member(1) != 1) return 0;
    // Positions count from 0 and the panel counts from 1, so position 0 is shown as frame 1.
    panel_->set_frame_position(shown->get_position() + 1);
    return 0;
}

int cine_controller_dialog_class_nt::show_rock_state() {
    // The panel shows looping and rocking as one state: rock at 0 means the loop is on.
    if (panel_ && panel_->m_hWnd) panel_->set_loop_state(rock == 0);
    return 0;
}

// Writes the whole state of the controller to the panel. The frame range comes first because it
// chooses longest_series again, and the position shown next is read from that series.
int cine_controller_dialog_class_nt::refresh_panel() {
    if (!panel_ || !panel_->m_hWnd) return 0;
    set_panel_frame_range();
    if (const cine_series_ref shown = panel_series()) panel_->set_frame_position(shown->get_position() + 1);
    panel_->set_play_state(playing != 0);
    show_rock_state();
    // The panel's direction state is the reverse of the controller's value: direction 1, forward,
    // is state 0, and anything else is state 1.
    panel_->set_direction_state(direction == 1 ? 0 : 1);
    panel_->set_series_minimum(1);
    panel_->set_series_maximum(std::max(1, series_count_of_study()));
    panel_->set_individual_state(mode_number == CINE_INDIVIDUAL_MODE);
    // Also reversed: the panel's all-series state is 0 while auto-advance is on and 1 while it is
    // off.
    panel_->set_all_series_state(auto_advance ? 0 : 1);
    // The upper zoom limit is the largest maximum among the listed series and never below 1.
    // Maxima of 2 and 3.5 give 3.5; an empty list gives 1, replacing whatever the member held
    // before.
    float largest = 1.0f;
    for (const cine_series_ref& c : cine_series_list) largest = std::max(largest, c->maximum_magnification);
    maximum_magnification = largest;
    panel_->set_zoom_minimum(minimum_magnification);
    panel_->set_zoom_maximum(maximum_magnification);
    panel_->set_brightness_minimum(0);
    panel_->set_brightness_maximum(1);
    panel_->set_contrast_minimum(0);
    panel_->set_contrast_maximum(1);
    panel_->set_zoom(magnification);
    panel_->set_brightness(brightness_value);
    panel_->set_contrast(contrast_value);
    panel_->set_sharpen_level(enhancement_level);
    panel_->set_speed(frame_rate);
    return 0;
}

// State 0 asks for auto-advance and any other value turns it off. With one series or none there is
// nothing to advance to, so the request is turned into off and the panel's button is put back to
// 1.
int cine_controller_dialog_class_nt::set_all_series(int32_t state) {
    if (state == 0 && cine_series_list.size() <= 1) {
        cine_controller_dialog_class::set_auto_advance(0);
        if (panel_ && panel_->m_hWnd) panel_->set_all_series_state(1);
        return 0;
    }
    return cine_controller_dialog_class::set_auto_advance(state == 0 ? 1 : 0);
}

// In the individual mode the rate goes to the first window and the controller's own frame_rate is
// left alone. If that window doesn't accept the rate, the panel keeps its old speed, and the
// caller still gets 0.
int cine_controller_dialog_class_nt::set_frame_rate(float rate) {
    if (mode_number == CINE_INDIVIDUAL_MODE && !individual_list_.empty()) {
        if (individual_list_.front()->set_frame_rate(rate) != 0) return 0;
        if (panel_ && panel_->m_hWnd) panel_->set_speed(rate);
        return 0;
    }
    cine_controller_dialog_class::set_frame_rate(rate);
    // Shows the rate the base class has stored, which is the one in force, and not the argument.
    if (panel_ && panel_->m_hWnd) panel_->set_speed(frame_rate);
    return 0;
}

int cine_controller_dialog_class_nt::set_playing(int32_t flag) {
    cine_controller_dialog_class::set_playing(flag);
    if (panel_ && panel_->m_hWnd) {
        panel_->set_play_state(flag != 0);
        if (!flag) {
            // update_panel_position may have skipped the frame number while cine played, so the
            // final position is written at the stop. The speed marker is also cleared, since
            // nothing is being measured any more.
            if (longest_series) panel_->set_frame_position(longest_series->get_position() + 1);
            panel_->set_speed_marker(0);
        }
    }
    return 0;
}

int cine_controller_dialog_class_nt::set_direction(int32_t d) {
    cine_controller_dialog_class::set_direction(d);
    if (panel_ && panel_->m_hWnd) panel_->set_direction_state(d == 1 ? 0 : 1);
    return 0;
}

int cine_controller_dialog_class_nt::change_magnification(float delta) {
    const int r = cine_controller_dialog_class::change_magnification(delta);
    // The new value is read back from the member after the base call, so the panel shows what the
    // controller holds and not a sum made here. Contrast and brightness below work the same way.
    if (panel_ && panel_->m_hWnd) panel_->set_zoom(magnification);
    return r;
}

int cine_controller_dialog_class_nt::change_contrast(float delta) {
    const int r = cine_controller_dialog_class::change_contrast(delta);
    if (panel_ && panel_->m_hWnd) panel_->set_contrast(contrast_value);
    return r;
}

int cine_controller_dialog_class_nt::change_brightness(float delta) {
    const int r = cine_controller_dialog_class::change_brightness(delta);
    if (panel_ && panel_->m_hWnd) panel_->set_brightness(brightness_value);
    return r;
}

int cine_controller_dialog_class_nt::set_auto_advance(int32_t flag) {
    cine_controller_dialog_class::set_auto_advance(flag);
    if (panel_ && panel_->m_hWnd) panel_->set_all_series_state(flag ? 0 : 1);
    return 0;
}

// --- the timer --------------------------------------------------------------------------

int cine_controller_dialog_class_nt::start_timer(int32_t period, int32_t one_shot) {
    static const char name[] = "cine_controller_dialog_class_nt::start_timer";
    // The earlier timer is ended first, so that the controller owns one timer at a time and
    // timer_id_ is 0 if the new one fails.
    stop_timer();
    // Set under the lock: a first event must find its id stored before it
    // re-arms.
    std::lock_guard<std::mutex> hold(lock);
    // A period below 1 is raised to 1 ms. A one-shot may serve as a delayed start: if its period
    // differs from interval, the first event that finds cine playing and not busy re-arms as a
    // periodic timer at interval.
    const UINT id = timeSetEvent(static_cast<UINT>(std::max(1, period)), timer_resolution(), cine_timer_proc,
                                 reinterpret_cast<DWORD_PTR>(this), one_shot ? TIME_ONESHOT : TIME_PERIODIC);
    if (id == 0) {
        norva_log_error() << name << ": the timer could not be started" << norva_log_eol;
        return -1;
    }
    timer_id_ = id;
    // Keeps the period as it was asked for, because timer_callback compares it with interval to
    // notice a change of frame rate.
    current_period_ = period;
    missed_wait_active_ = 0;
    return 0;
}

int cine_controller_dialog_class_nt::stop_timer() {
    // Outside the lock: the kill waits for a running callback, which takes it.
    const UINT id = timer_id_.exchange(0);
    if (id) timeKillEvent(id);
    return 0;
}

// Decides on the timer's thread whether a tick is due, but does no display work itself: it posts a
// message for the GUI thread. It also adapts the timer's period. An event that finds no timer id,
// or cine stopped, is ignored.
void cine_controller_dialog_class_nt::timer_callback() {
    std::lock_guard<std::mutex> hold(lock);
    const UINT id = timer_id_.load();
    if (!id || !playing) return;
    // A running timer's period can't be altered, so the timer is killed and a periodic one is
    // started in its place with the new id stored. The caller holds the lock, which keeps
    // start_timer from storing another id in between.
    auto rearm = [&](int32_t period) {
        timeKillEvent(id);
        const UINT next = timeSetEvent(static_cast<UINT>(std::max(1, period)), timer_resolution(), cine_timer_proc,
                                       reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
        timer_id_ = next;
        current_period_ = period;
    };
    if (!busy) {
        // Returns to the normal period after a missed tick, or takes up a new one after a rate
        // change. If interval went from 100 to 50, this event re-arms at 50 and still posts its
        // own tick.
        if (missed_wait_active_ || interval != current_period_) {
            rearm(interval);
            missed_wait_active_ = 0;
        }
        // With three ticks already posted and not yet handled, this event is dropped, so a slow
        // GUI thread doesn't build up a queue that would go on playing after the stop.
        if (pending_ < CINE_MAX_PENDING_TICKS && m_hWnd) {
            ++pending_;
            PostMessage(WM_TIMER, CINE_TICK_ID, 0);
        }
    } else if (!missed_wait_active_) {
        // The last step is still busy when the next is due. Instead of losing a whole interval,
        // the timer asks again every missed_wait_ms: at an interval of 100 and a wait of 5, the
        // tick goes out within about 5 ms of the step's end.
        rearm(missed_wait_ms);
        missed_wait_active_ = 1;
    }
}

void cine_controller_dialog_class_nt::on_tick() {
    static const char name[] = "cine_controller_dialog_class_nt::OnTimer";
    // Counted down before the check on playing, since ticks left over from before a stop also took
    // a place. Without that the count would stay at its limit and timer_callback would post no
    // more.
    if (pending_ > 0) --pending_;
    // The timer posts only while cine plays: a tick that finds it stopped
    // was posted before the stop and has nothing to step.
    if (!playing) return;
    timer_fired();
    // The rate is measured over 15 ticks, which smooths the jitter of single ones.
    if (++rate_ticks_ < 15) return;
    rate_ticks_ = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The first group of 15 has no starting time yet, so it only sets one and gives no rate.
    if (rate_started_ns_ > 0 && now.QuadPart > rate_started_ns_) {
        // The counter's difference is divided by 1e9, so it is read as nanoseconds: 1,500,000,000
        // for 15 ticks gives 15 / 1.5 = 10 frames a second.
        measured_rate_ = static_cast<float>(15.0 / ((now.QuadPart - rate_started_ns_) / 1e9));
        norva_log_debug() << name << ": measured rate " << measured_rate_ << norva_log_eol;
        if (settings.member(1) == 1 && panel_ && panel_->m_hWnd) panel_->set_speed_marker(measured_rate_);
    }
    rate_started_ns_ = now.QuadPart;
}

LRESULT cine_controller_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // The tick is told from other timers by its id and ends here; WM_TIMER with another id goes on
    // to the base class.
    if (message == WM_TIMER && w == CINE_TICK_ID) {
        on_tick();
        return 0;
    }
    switch (message) {
    case CINE_JS_KEY_UP: return OnJsKeyUp(static_cast<int32_t>(w));
    case CINE_JS_KEY_DOWN: return OnJsKeyDown(static_cast<int32_t>(w));
    case CINE_JS_INNER_RING:
    case CINE_JS_OUTER_RING:
        // The direction travels in an unsigned word, so it passes through a signed type of the
        // same width first; -1 comes out as -1. The shuttle's position below needs the same.
        return OnJsRing(message, static_cast<int32_t>(static_cast<intptr_t>(w)), static_cast<int32_t>(l));
    case CINE_JS_JOG_WHEEL:
        return OnJsJogWheel(static_cast<int32_t>(static_cast<intptr_t>(w)), static_cast<int32_t>(l));
    case CINE_JS_SHUTTLE: return OnJsShuttle(static_cast<int32_t>(static_cast<intptr_t>(w)));
    default: break;
    }
    return cine_controller_dialog_class::WindowProc(message, w, l);
}

// --- wheel and keypad -----------------------------------------------------------------

int cine_controller_dialog_class_nt::OnImageMouseWheel(int32_t uid, int32_t delta) {
    static const char name[] = "cine_controller_dialog_class::OnImageMouseWheel";
    // Steps the series under the wheel by one image, or every listed series when they are linked.
    // A cell whose series can't be found ends in -1 with nothing moved.
    if (!cine_active) return 0;
    cine_series_ref found;
    if (find_cine_series_to_use(uid, found) != 0 || !found) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return -1;
    }
    int32_t link_state = 0;
    image_controller_class* controller = the_image_controller();
    // The other series follow only if the series under the wheel is linked and bit 2 of the link
    // state is set: states 2 and 3 move all of them, state 1 only this one. If the state can't be
    // read, it counts as not set.
    const bool all = found->is_linked() && controller && controller->get_state(CINE_LINK_STATE, &link_state) == 0 &&
                     (link_state & 2);
    for (const cine_series_ref& c : cine_series_list) {
        if (!all && c.get() != found.get()) continue;
        // Only the sign of the delta counts: -120 and -240 both go back one image, and zero or
        // more goes forward one.
        if (delta < 0)
            c->is_linked() ? c->display_prev_linked_image(1) : c->display_prev_image(1);
        else
            c->is_linked() ? c->display_next_linked_image(1) : c->display_next_image(1);
    }
    norva_log_info() << name << ": wheel " << delta << " on cell " << uid << ", position " << found->get_position()
                     << norva_log_eol;
    update_panel_position();
    return 0;
}

// Handles a press and ignores a release. Patient and study moves with Shift or Option are tried
// before the plain keys, and the result is 1 in every case, including keys that do nothing.
int cine_controller_dialog_class_nt::OnEMJKey(uint32_t key, int32_t pressed) {
    static const char name[] = "cine_controller_dialog_class_nt::OnEMJKey";
    if (pressed != 1 || !study_displayed()) return 1;
    const uint32_t code = key & 0xFFFF;
    // The low 16 bits hold the key and the top three bits the modifiers: 0x80000001 is key 1 with
    // Shift, 0x40000003 is key 3 with Option, and 0x20000006 is key 6 with Jog.
    const bool shift = (key >> 31) & 1, option = (key >> 30) & 1, jog = (key >> 29) & 1;
    norva_log_debug() << name << " : Jog keypad key press =" << code << ", Shift : " << (shift ? "ON" : "OFF")
                      << ", Option : " << (option ? "ON" : "OFF") << ", Jog : " << (jog ? "ON" : "OFF")
                      << norva_log_eol;
    const std::vector<float>& rates = cine_keypad_rates(settings.member(20));
    image_controller_class* controller = the_image_controller();
    // Shift moves through the worklist's patients, Option through the
    // study positions; elsewhere both act as the key alone.
    if ((code == 1 || code == 2) && shift) {
        const int32_t position = controller ? controller->get_current_patient_position() : -1;
        // Key 1 at position 0 gives -1, and key 2 on the last patient gives the number of
        // patients; both fail the range check below, so the list doesn't wrap round.
        const int32_t next = code == 1 ? position - 1 : position + 1;
        if (controller && next >= 0 && next < controller->get_number_of_patients() &&
            controller->setup_and_display_new_patient(next, nullptr) != 0)
            norva_log_error() << name << " : could not setup new patient, position --> " << next << norva_log_eol;
        return 1;
    }
    if ((code == 1 || code == 2) && option) {
        const screen_format_engine_ref& engine = get_controller_companions().screen_format_engine;
        int32_t at_edge = 0;
        if (engine) code == 1 ? engine->retreat_study_positions(at_edge) : engine->advance_study_positions(at_edge);
        return 1;
    }
    if (code == 3 && option) {
        send_message_words(hide_dialogs_message, {0, 0});
        return 1;
    }
    switch (code) {
    case 3:
        if (playing) stop();
        break;
    case 4:
    case 5:
        // The choice is also kept in jog_auto_advance, because OnJsShuttle applies it again
        // whenever the shuttle is turned.
        jog_auto_advance = code == 5 ? 1 : 0;
        set_auto_advance(jog_auto_advance);
        break;
    case 6:
        if (!jog) break;
        if (playing) {
            float next = 0;
            // The table ascends, so the last rate below the current one remains: 25 in the first
            // table goes to 12.5. With nothing lower the rate becomes 0.
            for (float r : rates)
                if (r < frame_rate) next = r;
            set_frame_rate(next);
        } else {
            step_backward(1);
        }
        break;
    case 7:
        if (!jog) break;
        if (playing) {
            // Walks down from the fastest rate, so the smallest one above the current rate
            // remains: 10 goes to 15 in the table ending in 60. At the top the fastest rate stays.
            float next = rates.back();
            for (auto it = rates.rbegin(); it != rates.rend(); ++it)
                if (*it > frame_rate) next = *it;
            set_frame_rate(next);
        } else {
            step_forward(1);
        }
        break;
    case 1:
        // Cine may not have started, for want of rights or of a study, so the list is tested
        // before its first series is asked to move. The call without a kind counts as the
        // keyboard's.
        startup_cine_mode_for_jog_shuttle();
        if (!cine_series_list.empty()) cine_series_list.front()->display_prev_series();
        break;
    case 2:
        startup_cine_mode_for_jog_shuttle();
        norva_log_debug() << name << " : advance to next series" << norva_log_eol;
        if (!cine_series_list.empty()) cine_series_list.front()->display_next_series();
        break;
    default:
        norva_log_error() << name << " : unknown EMJ key" << norva_log_eol;
    }
    return 1;
}

// --- the jog-shuttle device ---------------------------------------------------------------

bool cine_controller_dialog_class_nt::study_displayed() {
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    // A call that succeeds but hands back no study counts as nothing displayed.
    return controller && controller->get_selected_study_tree_for_screen(screen_number, study) == 0 && study;
}

// Device keys work without the user choosing the cine tool first, so most of their handlers come
// through here. Outside the cine modes it checks the user's rights and starts the tool; within
// them it sets up the series if there are none, and otherwise returns 0 at once.
int cine_controller_dialog_class_nt::startup_cine_mode_for_jog_shuttle(uint32_t kind) {
    static const char name[] = "cine_controller_dialog_class_nt::startup_cine_mode_for_jog_shuttle";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    const int32_t mode = controller->get_current_operating_mode();
    if (mode != CINE_TOOL_MODE && mode != CINE_STUDY_MODE) {
        // A device sends keys in streams: a refused kind says so once, not
        // at every turn of the wheel.
        access_control_base_class rights;
        if (rights.check_mode_access(CINE_TOOL_MODE, RIGHT_ANY) != 1) {
            // A kind stays in the list as long as the controller lives, so a stream of wheel
            // events gives one log line, while another kind of key still gets its own.
            if (std::find(refused_kinds_.begin(), refused_kinds_.end(), kind) == refused_kinds_.end()) {
                refused_kinds_.push_back(kind);
                const std::string what = "the device's keys of kind " + std::to_string(kind) +
                                         " (said once, each refused alike)";
                rights.log_refusal(CINE_TOOL_MODE, what.c_str());
            }
            return -2;
        }
        return start_mode(CINE_TOOL_MODE);
    }
    // The mode is already current but holds no series yet. A screen without a readable format
    // can't be set up, so that is checked before startup_cine_mode.
    if (cine_series_list.empty()) {
        int32_t format = 0;
        if (controller->get_current_screen_format(screen_number, format) != 0) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return -1;
        }
        return startup_cine_mode();
    }
    return 0;
}

float cine_controller_dialog_class_nt::shuttle_rate(int32_t position) {
    // The sign is dropped here, as it stands for the direction, which OnJsShuttle sets by itself:
    // -3 and 3 both give 30.
    const int32_t m = position < 0 ? -position : position;
    static const float rates[] = {0.0f, 7.5f, 15.0f, 30.0f, 60.0f};
    return m <= 4 ? rates[m] : 60.0f;
}

// Most device keys act on release, while panning acts on the press in OnJsKeyDown. Keys 10 and 14
// have both uses: they move the selection when the further-patients window is open and pan when it
// isn't.
int cine_controller_dialog_class_nt::OnJsKeyUp(int32_t key) {
    static const char name[] = "cine_controller_dialog_class_nt::OnJsKeyUp";
    if (!study_displayed()) return 1;
    switch (key) {
    // Keys 0 to 3 run the automation with that number on the selected study. They don't start the
    // cine tool first, unlike the zoom and series keys below.
    case 0:
    case 1:
    case 2:
    case 3: {
        image_controller_class* controller = the_image_controller();
        widget_study_ref study;
        if (!controller || controller->get_currently_selected_study(screen_number, study) != 0 || !study) {
            norva_log_error() << name << " : could not get current study aborting execution of wizard "
                              << norva_log_eol;
            break;
        }
        wizard_master_base_class* master = the_wizard_master();
        if (!master || master->trigger_jog_shuttle_automation(study, key) != 0)
            norva_log_error() << name << " : error occurred executing Jog Shuttle wizard : " << key << norva_log_eol;
        break;
    }
    case 4:
    case 5:
        if (startup_cine_mode_for_jog_shuttle(CINE_JS_KEY_UP) == -2) break;
        change_magnification(key == 4 ? 0.25f : -0.25f);
        norva_log_debug() << name << (key == 4 ? " : JS increase zoom factor" : " : JS decrease zoom factor")
                          << norva_log_eol;
        break;
    case 6:
        if (startup_cine_mode_for_jog_shuttle(CINE_JS_KEY_UP) == -2) break;
        show_previous_series();
        break;
    case 7:
        if (startup_cine_mode_for_jog_shuttle(CINE_JS_KEY_UP) == -2) break;
        show_next_series();
        break;
    case 8:
        // Turns the stored choice over, tells the device if there is one, and then applies it, so
        // the setting works without a device too.
        jog_auto_advance = jog_auto_advance ? 0 : 1;
        if (send_message_to_js) send_message_to_js(jog_auto_advance ? 'L' : 'X', 'h');
        set_auto_advance(jog_auto_advance);
        break;
    case 9:
        if (more_patients_open_) {
            close_more_patients();
        } else {
            more_patients_.reset(new more_patients_dialog_class_nt(GetParent()));
            // If the window can't be created, more_patients_open_ stays 0; otherwise OnJsKeyDown
            // would stop panning for a window that isn't there.
            if (!more_patients_->Create(more_patients_dialog_class_nt::IDD_LIST_ONLY, GetParent())) {
                norva_log_error() << name << " : could not open the further patients" << norva_log_eol;
                more_patients_.reset();
                break;
            }
            more_patients_->ShowWindow(SW_SHOW);
            more_patients_open_ = 1;
        }
        break;
    case 10:
    case 14:
        if (more_patients_open_ && more_patients_) key == 10 ? more_patients_->select_previous() : more_patients_->select_next();
        break;
    case 11:
        if (more_patients_open_ && more_patients_) {
            // The patient must be shown first, because closing destroys the window that holds the
            // selection.
            more_patients_->show_patient();
            close_more_patients();
        }
        break;
    case 12:
        // The key closes the nearest thing first: the further-patients window if it is open, and
        // only without it does the message to hide the dialogs go out.
        if (more_patients_open_) {
            close_more_patients();
        } else if (message_router_class* router = get_message_router()) {
            router->post_message(hide_dialogs_message, 0, 0);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Can be called with nothing open. It must clear the flag as well as the window, since the
// device's keys go by the flag.
void cine_controller_dialog_class_nt::close_more_patients() {
    if (more_patients_ && more_patients_->m_hWnd) more_patients_->DestroyWindow();
    more_patients_.reset();
    more_patients_open_ = 0;
}

int cine_controller_dialog_class_nt::OnJsKeyDown(int32_t key) {
    static const char name[] = "cine_controller_dialog_class_nt::OnJsKeyDown";
    // While the further-patients window is open no key pans; keys 10 and 14 move its selection
    // then.
    if (!study_displayed() || more_patients_open_) return 1;
    struct pan {
        int32_t key;
        bool along_x;
        int32_t by;
        const char* line;
    } static const pans[] = {{10, false, -5, " : JS pan y -5"},
                             {13, true, -5, " : JS pan x -5"},
                             {14, false, 5, " : JS pan y 5"},
                             {15, true, 5, " : JS pan x 5"}};
    // Keys that aren't in the table fall through without starting the cine tool.
    for (const pan& p : pans) {
        if (p.key != key) continue;
        if (startup_cine_mode_for_jog_shuttle(CINE_JS_KEY_DOWN) == -2) return 1;
        p.along_x ? change_pan_x(p.by) : change_pan_y(p.by);
        norva_log_debug() << name << p.line << norva_log_eol;
    }
    return 1;
}

int cine_controller_dialog_class_nt::OnJsRing(uint32_t message, int32_t d, int32_t a) {
    if (message == CINE_JS_INNER_RING && !study_displayed()) return 1;
    if (startup_cine_mode_for_jog_shuttle(message) == -2) return 1;
    // A turn in direction 1 lowers the value and one in direction -1 raises it: direction 1 with
    // amount 10 gives -0.02, and direction -1 gives +0.02.
    const float delta = -static_cast<float>(d * a) * 0.002f;
    message == CINE_JS_INNER_RING ? change_brightness(delta) : change_contrast(delta);
    return 1;
}

int cine_controller_dialog_class_nt::OnJsJogWheel(int32_t d, int32_t a) {
    if (!study_displayed()) return 1;
    if (startup_cine_mode_for_jog_shuttle(CINE_JS_JOG_WHEEL) == -2) return 1;
    // Integer division sorts slow turns from fast ones: amounts from 0 to 4 give 0 extra steps,
    // and 12 gives 2.
    const int32_t steps = a / 5;
    // Slow turning moves one image every second event.
    int32_t& pending = d <= 0 ? jog_pending_backward_ : jog_pending_forward_;
    int32_t& opposite = d <= 0 ? jog_pending_forward_ : jog_pending_backward_;
    // A slow event is first only remembered, and the next one the same way moves one image. A fast
    // event moves at once, by one more than its steps: amount 12 moves three images.
    if (pending || steps > 0) {
        d <= 0 ? step_backward(steps + 1) : step_forward(steps + 1);
        pending = 0;
    } else {
        pending = 1;
    }
    // A change of direction discards a half-finished slow turn the other way, so going back starts
    // its count afresh.
    opposite = 0;
    update_panel_position();
    return 1;
}

// Position 0 stops the cine; any other sets the rate and starts it if needed. From rest, position
// -3 sets 30 frames a second, chooses backward and plays; moving on to -4 then changes only the
// rate, to 60.
int cine_controller_dialog_class_nt::OnJsShuttle(int32_t p) {
    if (!study_displayed()) return 1;
    if (startup_cine_mode_for_jog_shuttle(CINE_JS_SHUTTLE) == -2) return 1;
    if (p == 0) {
        if (playing) stop();
        return 1;
    }
    set_frame_rate(shuttle_rate(p));
    set_auto_advance(jog_auto_advance);
    if (!playing) {
        set_direction(p > 0 ? 1 : 0);
        play();
    }
    return 1;
}

// --- series played alone --------------------------------------------------------------------

cine_series_ref cine_controller_dialog_class_nt::panel_series() {
    // Falls back to the longest series when no window plays one alone. The result may be null, as
    // longest_series is when nothing is listed, so callers test it.
    cine_series_ref individual;
    if (mode_number == CINE_INDIVIDUAL_MODE && find_individual_series(individual) == 0) return individual;
    return longest_series;
}

// On failure both the argument and current_individual_ are emptied, so no series of a closed
// window is held on to.
int cine_controller_dialog_class_nt::find_individual_series(cine_series_ref& out) {
    if (individual_list_.empty() || !individual_list_.front()->get_cine_series()) {
        current_individual_ = cine_series_ref();
        out = cine_series_ref();
        return -1;
    }
    current_individual_ = individual_list_.front()->get_cine_series();
    out = current_individual_;
    return 0;
}

// Moves a series from the controller's list into a window of its own. Nothing in either list
// changes until the window exists and its mode has started, so a failure returns -1 with the
// series still where it was. The argument must not be a reference to an element of
// cine_series_list, since the erase below moves those elements about.
int cine_controller_dialog_class_nt::adopt_individual(const cine_series_ref& series) {
    static const char name[] = "cine_controller_dialog_class_nt::generate_individual_cine";
    std::unique_ptr<individual_cine_series_dialog_class_nt> window(new individual_cine_series_dialog_class_nt);
    window->set_cine_settings(settings);
    window->screen_number = screen_number;
    if (!window->Create(INDIVIDUAL_CINE_TEMPLATE, GetParent())) {
        norva_log_error() << name << ": could not create the individual cine window" << norva_log_eol;
        return -1;
    }
    // The window has to know its series before its mode starts.
    window->set_cine_series(series);
    if (window->start_mode(INDIVIDUAL_CINE_MODE) != 0) {
        norva_log_error() << name << ": could not start the individual cine mode" << norva_log_eol;
        window->DestroyWindow();
        return -1;
    }
    // The window starts with the controller's rock state and rate, so the series goes on as it
    // played among the others.
    window->set_rock(rock);
    window->set_frame_rate(frame_rate);
    // Taken out by identity, so that the controller and the window don't both step it. A series
    // made just for this window isn't in the list, and then nothing is removed.
    cine_series_list.erase(std::remove_if(cine_series_list.begin(), cine_series_list.end(),
                                          [&](const cine_series_ref& c) { return c.get() == series.get(); }),
                           cine_series_list.end());
    // This flag on the cell's series is what generate_individual_cine and image_left_up test to
    // see whether it already plays alone.
    if (series->get_widget_series()) series->get_widget_series()->set_individual_cine(1);
    individual_list_.push_back(std::move(window));
    // Reached through the list because the local pointer is empty after the move.
    individual_list_.back()->startup_individual_cine();
    return 0;
}

int cine_controller_dialog_class_nt::generate_individual_cine(const widget_series_ref& w) {
    static const char name[] = "cine_controller_dialog_class_nt::generate_individual_cine";
    if (!w) return -1;
    // A second window for the same series is refused; the flag is set when one is adopted and
    // cleared when it goes.
    if (w->get_individual_cine()) {
        norva_log_error() << name
                          << ": This series is running an individual series cineing and counld't create individual "
                             "cine toobar again"
                          << norva_log_eol;
        return -1;
    }
    // A series the controller already plays is reused with its state. A new one is made only for a
    // cell that isn't in the list.
    cine_series_ref series;
    for (const cine_series_ref& c : cine_series_list)
        if (c->get_widget_series().get() == w.get()) series = c;
    if (!series) {
        series = cine_series_ref(new cine_series_class(w));
        series->set_cine_settings(settings);
    }
    series->set_direction(direction);
    return adopt_individual(series);
}

// Closes the window of the series on this cell and gives the series back to the controller's list,
// the reverse of adopt_individual. An empty window list or a cell whose flag isn't set ends in -1.
int cine_controller_dialog_class_nt::remove_ind_cine_off_screen(const widget_series_ref& w) {
    static const char name[] = "cine_controller_dialog_class_nt::remove_ind_cine_off_screen";
    if (individual_list_.empty()) {
        norva_log_error() << name << ": The individual cine series list is empty" << norva_log_eol;
        return -1;
    }
    if (!w || !w->get_individual_cine()) {
        norva_log_error() << name << ": This series is not running an individual series cineing " << norva_log_eol;
        return -1;
    }
    for (auto it = individual_list_.begin(); it != individual_list_.end(); ++it) {
        // This reference keeps the series alive when its window is erased further down.
        cine_series_ref series = (*it)->get_cine_series();
        if (!series || series->get_widget_series().get() != w.get()) continue;
        (*it)->stop();
        (*it)->stop_mode();
        (*it)->close();
        individual_list_.erase(it);
        // Back among the series the controller plays, in its state.
        series->set_rock(rock);
        // Rock, direction, auto-advance and running are set from the controller, as the window may
        // have changed them while the series played alone.
        series->set_direction(direction);
        series->set_auto_advance(auto_advance);
        series->running = playing;
        series->display_next_image(1);
        cine_series_list.push_back(series);
        w->set_individual_cine(0);
        // The erase has made the iterator invalid, so the loop must end here.
        return 0;
    }
    // The flag was set but no window holds the series: clearing it lets the cell be played alone
    // again.
    w->set_individual_cine(0);
    return 0;
}

int cine_controller_dialog_class_nt::remove_ind_cine_off_screen(int32_t n) {
    static const char name[] = "cine_controller_dialog_class_nt::remove_ind_cine_off_screen";
    if (individual_list_.empty()) {
        norva_log_error() << name << ": The individual cine series list is empty" << norva_log_eol;
        return -1;
    }
    for (const auto& window : individual_list_) {
        const cine_series_ref& series = window->get_cine_series();
        // n counts from 1 and series numbers from 0, so n = 3 looks for number 2. The removal
        // changes the list being walked, which is why its result is returned at once.
        if (series && series->get_series_number() == n - 1)
            return remove_ind_cine_off_screen(series->get_widget_series());
    }
    norva_log_error() << name << ": This series is not running an individual series cineing " << norva_log_eol;
    return -1;
}

// Keeps the windows whose series number lies between the first and the last series on the screen
// and closes the rest. Only the two ends of the gathered list are looked at, so it relies on that
// list being in series order.
int cine_controller_dialog_class_nt::remove_individual_cine(const widget_study_ref& study_widget) {
    static const char name[] = "cine_controller_dialog_class_nt::remove_individual_cine";
    image_controller_class* controller = the_image_controller();
    widget_list shown;
    if (!controller || !study_widget || controller->gather_widget_series_in_study(study_widget, shown, 0, 0) != 0)
        return -1;
    // Used when the ends can't be found: the range then covers the whole study and no numbered
    // series is closed.
    int32_t first = 0, last = series_count_of_study() - 1;
    // Finds a series' number by counting the series ahead of it in its study; the first has number
    // 0. It writes the result only if the walk gets as far as the series.
    auto number_of = [](const widget_base_ref& b, int32_t& out) {
        widget_series_ref w(dynamic_cast<widget_series_class*>(b.get()));
        series_tree_ref series;
        study_tree_ref study;
        if (!w || w->get_associated_series(series) != 0 || !series || get_study_parent(series, study) != 0 || !study)
            return false;
        int32_t n = 0;
        series_tree_ref s;
        if (study->get_first_series(s) != 0) return false;
        while (s && s.get() != series.get()) {
            series_tree_ref next;
            if (study->get_next_series(s, next) != 0) return false;
            s = next;
            ++n;
        }
        out = n;
        return s.get() == series.get();
    };
    if (shown.empty() || !number_of(shown.front(), first))
        norva_log_error() << name << ":no associated series for first widget series on the screen" << norva_log_eol;
    if (shown.empty() || !number_of(shown.back(), last)) {
        norva_log_error() << name << ":no associated series for last widget series on the screen" << norva_log_eol;
        last = series_count_of_study() - 1;
    }
    // Goes from the back so that an erase doesn't shift the windows still to be visited.
    for (size_t k = individual_list_.size(); k-- > 0;) {
        const cine_series_ref series = individual_list_[k]->get_cine_series();
        const int32_t n = series ? series->get_series_number() : -1;
        // With series 4 to 7 on the screen, a window playing 5 stays and one playing 9 is closed.
        // A window without a series has -1 and so falls outside the range.
        if (n >= first && n <= last) continue;
        if (series && series->get_widget_series()) series->get_widget_series()->set_individual_cine(0);
        individual_list_[k]->stop();
        individual_list_[k]->close();
        individual_list_.erase(individual_list_.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return 0;
}

int cine_controller_dialog_class_nt::remove_all_individual_series() {
    while (!individual_list_.empty()) {
        // The window leaves the list before it is stopped, so anything its stop or close sets off
        // finds the list without it. The local pointer keeps it alive until the end of this pass.
        std::unique_ptr<individual_cine_series_dialog_class_nt> window = std::move(individual_list_.back());
        individual_list_.pop_back();
        const cine_series_ref& series = window->get_cine_series();
        // Clears the flag so the cell can be played alone again. The series isn't appended to
        // cine_series_list here, unlike in remove_ind_cine_off_screen.
        if (series && series->get_widget_series()) series->get_widget_series()->set_individual_cine(0);
        window->stop();
        window->unregister_from_router();
        window->close();
    }
    current_individual_ = cine_series_ref();
    return 0;
}

int cine_controller_dialog_class_nt::set_cine_operating_mode(int32_t individual) {
    // All series again: the windows give their series back first.
    if (individual != 1) {
        remove_all_individual_series();
        individual_series = 0;
    }
    const int rc = cine_controller_dialog_class::set_cine_operating_mode(individual);
    // Shown from mode_number after the base call, so the button tells the mode actually reached.
    if (panel_ && panel_->m_hWnd) panel_->set_individual_state(mode_number == CINE_INDIVIDUAL_MODE);
    norva_log_info() << "cine_controller_dialog_class_nt::set_cine_operating_mode: mode " << mode_number
                     << norva_log_eol;
    return rc;
}

// Looks for series n in three places in turn: the windows already open, the controller's list, and
// the cells on the screen. If no window exists at the end, it goes back to the study mode and
// returns -1. 0 or less means all series again.
int cine_controller_dialog_class_nt::switch_to_individual_series(int32_t n) {
    static const char name[] = "cine_controller_dialog_class_nt::switch_to_individual_series";
    if (n <= 0) return set_cine_operating_mode(0);
    mode_number = CINE_INDIVIDUAL_MODE;
    individual_series = n;
    // The controller's own timer ends here, so it posts no further ticks for the listed series.
    stop_timer();
    bool found = false;
    for (const auto& window : individual_list_)
        if (window->get_cine_series() && window->get_cine_series()->get_series_number() == n - 1) {
            norva_log_debug() << name << ": found one in individual cine series list " << norva_log_eol;
            found = true;
        }
    if (!found) {
        cine_series_ref listed;
        for (const cine_series_ref& c : cine_series_list)
            if (c->get_series_number() == n - 1) listed = c;
        const widget_series_ref& listed_widget = listed ? listed->get_widget_series() : widget_series_ref();
        if (listed) {
            const bool refused = listed_widget && listed_widget->get_individual_cine();
            if (!refused) listed->set_direction(direction);
            if (refused || adopt_individual(listed) != 0)
                norva_log_error() << name << ": could not generate individual cine series " << norva_log_eol;
        } else {
            image_controller_class* controller = the_image_controller();
            widget_list gathered;
            if (!controller || !current_study_widget ||
                controller->gather_widget_series_in_study(current_study_widget, gathered, 0, 0) != 0) {
                norva_log_error() << name << ":couldn't grab the widget series " << norva_log_eol;
            } else {
                for (const widget_base_ref& b : gathered) {
                    widget_series_ref w(dynamic_cast<widget_series_class*>(b.get()));
                    series_tree_ref series;
                    if (!w || w->get_associated_series(series) != 0 || !series) {
                        norva_log_error() << name << ":no associated series for widget series being cine'd"
                                          << norva_log_eol;
                        continue;
                    }
                    // A cell's series number is known only once a series object has been built and
                    // initialized, so one is made for each cell in turn and dropped if the number
                    // doesn't match.
                    cine_series_ref probe(new cine_series_class(w));
                    probe->set_cine_settings(settings);
                    if (probe->initialize(1) != 0 || probe->get_series_number() != n - 1) continue;
                    probe->set_direction(direction);
                    if (adopt_individual(probe) != 0)
                        norva_log_error() << name << ": could not generate individual cine series " << norva_log_eol;
                    break;
                }
            }
        }
    }
    cine_series_ref individual;
    if (find_individual_series(individual) != 0) {
        norva_log_error() << name
                          << ": could not get individual cine series, we may only have one series on the screen, so "
                             "go to the study scope "
                          << norva_log_eol;
        mode_number = CINE_STUDY_MODE;
        if (panel_ && panel_->m_hWnd) panel_->set_individual_state(false);
        refresh_panel();
        return -1;
    }
    individual_list_.front()->set_rock(rock);
    individual->set_direction(direction);
    refresh_panel();
    // Set last, when a window is known to exist. image_left_up acts only if both this mode and
    // mode_number say individual.
    if (image_controller_class* controller = the_image_controller())
        controller->set_current_operating_mode(CINE_INDIVIDUAL_MODE);
    return 0;
}

// In the individual mode a click on a cell turns playing alone on or off for its series: the flag
// on the cell's series decides which. The result is 1 on every path, errors included.
int cine_controller_dialog_class_nt::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "cine_controller_dialog_class_nt::image_left_up";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    const int32_t mode = controller->get_current_operating_mode();
    if (mode == 56) {
        for (const cine_series_ref& c : cine_series_list) c->update_series_properties(0);
        return 1;
    }
    if (mode != CINE_INDIVIDUAL_MODE || mode_number != CINE_INDIVIDUAL_MODE) return 1;
    widget_image_ref cell;
    if (controller->get_widget_image_by_uid(uid, nullptr, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << norva_log_eol;
        return 1;
    }
    widget_series_ref parent;
    if (cell->get_widget_series_parent(parent) != 0 || !parent) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return 1;
    }
    // A click in another study shown on the screen is left alone; only cells of the study being
    // played count.
    if (current_study_widget && parent->get_parent() != current_study_widget.get()) return 1;
    if (!parent->get_individual_cine()) {
        if (generate_individual_cine(parent) != 0)
            norva_log_error() << name << ": could not generate individual cine series " << norva_log_eol;
    } else if (remove_ind_cine_off_screen(parent) != 0) {
        norva_log_error() << name << ": could not remove individual cine series " << norva_log_eol;
    }
    cine_series_ref individual;
    // Closing the last window leaves no series to show, so the click ends here with the panel as
    // it was.
    if (find_individual_series(individual) != 0) {
        norva_log_error() << name << ": could not get individual cine series " << norva_log_eol;
        return 1;
    }
    set_panel_frame_range();
    if (panel_ && panel_->m_hWnd) panel_->set_individual_state(true);
    norva_log_info() << name << ": cell " << uid << " plays series " << individual->get_series_number() + 1
                     << " alone" << norva_log_eol;
    return 1;
}
