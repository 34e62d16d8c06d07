/*
 * Plays one series by itself in its cell, stepping the bound cine series one image per timer tick.
 * Messages about format, study and series changes stop the play, bind it to a new cell or hand
 * control back to the study cine. A start sets the running flags and the cell's mark before the
 * timer, and a stop clears the window's flag first, so that late ticks find it off and drop out.
 * The window's flag and the cine series' own are kept separately. Leaving the mode pages the
 * cell's series to the image the cine had reached.
 */
#include "tools/cine/individual_cine.h"

#include <algorithm>
#include <cmath>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "base/norva_elapsed.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "imaging/server/ip_image_server_request.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"

namespace {
const char k_no_series[] = ": the cine series is null ";
}  // namespace

individual_cine_series_dialog_class::individual_cine_series_dialog_class() {
    if (image_controller_class* controller = the_image_controller())
        controller->get_current_screen_format(screen_number, screen_format);
    // Wraps a plain action as a router handler that answers 0. The action is copied into the
    // handler, so the local lambdas may go out of scope, but several of them hold a bare this: the
    // window has to be off the router before it is destroyed.
    auto on = [this](uint32_t message, std::function<void()> f) {
        add_message_handler(message, [f](shell_word*, int) -> port::win::LRESULT {
            f();
            return 0;
        });
    };
    // These end the cine of one series: study cine becomes base and current.
    for (uint32_t m : {cleanup_for_exit_message, new_patient_message, series_mode_changed_message,
                       study_mode_change_end_message, study_change_end_message, study_positions_changed_message,
                       refresh_buttons_message})
        on(m, [] {
            if (image_controller_class* c = the_image_controller()) {
                c->set_operating_mode(30);
                c->set_current_operating_mode(30);
            }
        });
    for (uint32_t m : {series_mode_change_start_message, study_mode_change_message, new_study_message,
                       study_position_change_start_message})
        on(m, [this] {
            // These changes halt the play but leave the cine series bound. stop() returns early
            // unless running is 1, so the flag is cleared here in either case.
            stop();
            running = 0;
        });
    on(format_change_start_message, [this] {
        stop();
        // The message can come before a window handle exists; then there is nothing to hide.
        if (m_hWnd) ShowWindow(port::win::SW_HIDE);
    });
    on(format_change_end_message, [this] { OnChangeFormatEnd(); });
    on(series_rearrange_start_message, [this] {
        // Stopping here ends the ticks before the cells move; the matching end message looks for
        // the series' new cell and starts again there.
        if (running) stop();
    });
    on(series_rearrange_end_message, [this] { OnRearrangeSeriesEnd(); });
    // Marks the message consumed at the router and answers 1, unlike the handlers above, which
    // answer 0. Without a router it still answers 1.
    add_message_handler(display_study_for_screen_message, [](shell_word*, int) -> port::win::LRESULT {
        if (message_router_class* router = get_message_router())
            router->set_message_consumed(display_study_for_screen_message);
        return 1;
    });
}

// The controller may have taken the window off the router already.
individual_cine_series_dialog_class::~individual_cine_series_dialog_class() {
    message_router_class* router = get_message_router();
    if (router && router->is_registered(this)) unregister_from_router();
}

// Does nothing without a series or a cell, so start and stop can call it before the series is
// bound to one.
void individual_cine_series_dialog_class::mark_cell(int32_t playing) {
    if (cine_series && cine_series->get_image_cell()) cine_series->get_image_cell()->set_cine_mark(playing);
}

void individual_cine_series_dialog_class::mark_series_widget(uint8_t individual) {
    if (cine_series && cine_series->get_widget_series()) cine_series->get_widget_series()->set_individual_cine(individual);
}

// The test is written as a negation so that NaN, for which every comparison is false, is refused
// along with 0 and negative rates; infinity fails the second test. A refused rate leaves the
// earlier rate and interval in place. 25 frames a second give 40 ms, 30 give 33. The timer is not
// restarted here: the interval is passed on when start or mode_change calls start_timer.
int individual_cine_series_dialog_class::set_frame_rate(float rate) {
    static const char name[] = "individual_cine_series_dialog_class::set_frame_rate";
    // 0 would give no interval at all.
    if (!(rate > 0) || !std::isfinite(rate)) {
        norva_log_error() << name << ": refused frame rate " << rate << norva_log_eol;
        return -1;
    }
    rate_set = 1;
    frame_rate = rate;
    timer_interval = cine_interval_ms(rate);
    return 0;
}

int individual_cine_series_dialog_class::set_rock(int32_t flag) {
    static const char name[] = "individual_cine_series_dialog_class::set_rock";
    // Kept before the null check, so the choice survives a missing series: startup_individual_cine
    // hands it to whichever cine series is bound by then.
    rock = flag;
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    return cine_series->set_rock(flag);
}

// Sets the flag of the cine series, not the window's own running, which start and stop change
// themselves.
int individual_cine_series_dialog_class::set_running(int32_t flag) {
    if (cine_series) cine_series->running = flag;
    return 0;
}

int individual_cine_series_dialog_class::next_image(int32_t step) {
    static const char name[] = "individual_cine_series_dialog_class::next_image";
    // A manual step ends the play first, otherwise the next tick would move on from the image just
    // chosen. prev_image does the same.
    if (running) stop();
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    cine_series->display_next_image(step);
    norva_log_info() << name << ": series " << cine_series->get_series_index() << " on image "
                     << cine_series->get_position() << norva_log_eol;
    return 0;
}

int individual_cine_series_dialog_class::prev_image(int32_t step) {
    static const char name[] = "individual_cine_series_dialog_class::prev_image";
    if (running) stop();
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    cine_series->display_prev_image(step);
    norva_log_info() << name << ": series " << cine_series->get_series_index() << " on image "
                     << cine_series->get_position() << norva_log_eol;
    return 0;
}

int individual_cine_series_dialog_class::start() {
    if (running == 1) return 0;
    set_running(1);
    mark_cell(1);
    // The lock is held until the timer is started, so a first tick that comes at once waits and
    // then finds running at 1; timer_fired discards ticks that find anything else.
    std::lock_guard<std::mutex> hold(timer_lock);
    running = 1;
    return start_timer(timer_interval, 0);
}

int individual_cine_series_dialog_class::stop() {
    if (running != 1) return 0;
    // Cleared before the wait below: a tick that gets the lock afterwards sees 0 and returns
    // without showing an image. With the steps reversed, one more frame could be drawn between the
    // wait and the kill.
    running = 0;
    // A tick in progress ends first; the kill is outside the lock, whose
    // callback takes it.
    { std::lock_guard<std::mutex> hold(timer_lock); }
    stop_timer();
    set_running(0);
    mark_cell(0);
    // Frames read ahead for a run that no longer plays only take the cache.
    if (image_controller_class* controller = the_image_controller()) controller->get_image_server().cancel_prefetch();
    return 0;
}

// The caller must have checked cine_series, as timer_fired does; it is used here without a test.
int individual_cine_series_dialog_class::read_ahead() {
    static const char name[] = "individual_cine_series_dialog_class::read_ahead";
    std::vector<ip_image_server_request_class*> requests;
    norva_timer timer;
    norva_timer_start(&timer);
    cine_series->get_upcoming_image_server_requests(read_ahead_count, requests);
    // Counted before the hand-over, which gives up the reference each request holds; the pointers
    // must not be used after it.
    const size_t handed = requests.size();
    cine_hand_over_prefetch(requests);
    norva_timer_stop(&timer);
    norva_log_debug() << name << ": " << handed << " requests in " << norva_timer_elapsed_ms(&timer) << " ms"
                      << norva_log_eol;
    return 0;
}

int individual_cine_series_dialog_class::timer_fired() {
    static const char name[] = "cine_controller_dialog::timer_fired";
    // A tick can already be under way when stop clears running, so this is an expected end for a
    // late tick and returns 0.
    if (running != 1 || !cine_series) {
        norva_log_error() << name << ":severe lag, timer fired but cine not active (concurrency?/cine too fast?) "
                          << norva_log_eol;
        return 0;
    }
    busy = 1;
    // The counter is tested before it is raised, so a run entered with 0 reads ahead on its first
    // tick and then again after each INDIVIDUAL_CINE_READ_AHEAD_EVERY frames. Member 5 of the
    // settings must also be 1. Reading ahead comes before the step, so the requests start from the
    // position still on screen.
    if (frame_counter % INDIVIDUAL_CINE_READ_AHEAD_EVERY == 0 && settings.member(5) == 1) read_ahead();
    ++frame_counter;
    norva_timer timer;
    norva_timer_start(&timer);
    cine_series->cine_next_image();
    busy = 0;
    norva_timer_stop(&timer);
    norva_log_debug() << name << ":(timer_fired time to cine frame in INDIVIDUAL SERIES ): TIME "
                      << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

// Binds the series and places the window without starting the timer; startup_individual_cine is
// the variant that also plays. A failed bind returns -1 before the window is placed.
int individual_cine_series_dialog_class::initialize() {
    static const char name[] = "individual_cine_series_dialog_class::initialize";
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    if (cine_series->initialize(1) != 0) {
        norva_log_error() << name << ": parent had troubles setting himself up " << norva_log_eol;
        return -1;
    }
    set_running(cine_series->running);
    cine_series->update_series_properties(0);
    place_window();
    return 0;
}

int individual_cine_series_dialog_class::startup_individual_cine() {
    static const char name[] = "individual_cine_series_dialog_class::startup_individual_cine";
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    if (cine_series->initialize(1) != 0)
        norva_log_error() << name << ": parent had troubles setting himself up " << norva_log_eol;
    // The window's rock flag is applied after the bind and before the first step, so that step
    // already follows it.
    cine_series->set_rock(rock);
    cine_series->display_next_image(1);
    set_running(cine_series->running);
    cine_series->update_series_properties(0);
    place_window();
    // start returns at once if running is already 1, so a caller that replaces the series has to
    // clear the flag first, as OnRearrangeSeriesEnd does.
    start();
    norva_log_info() << name << ": series " << cine_series->get_series_index() << " plays alone every "
                     << timer_interval.load() << " ms" << norva_log_eol;
    return 0;
}

int individual_cine_series_dialog_class::stop_mode() {
    static const char name[] = "individual_cine_series_dialog_class::stop_mode";
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    mark_series_widget(0);
    return controller_mode_dialog_class::stop_mode();
}

// A base other than 30 ends this mode. With base 30, a current mode of 30 or INDIVIDUAL_CINE_MODE
// keeps the window active and answers 1; another current mode only stops the play. For example,
// (30, 30) coming from INDIVIDUAL_CINE_MODE sets mode_number and, if running, restarts the timer,
// but skips the property update, which is for arrivals from another mode.
int individual_cine_series_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t,
                                                     int32_t old_current) {
    if (new_base != 30) return stop_mode();
    if (new_current == 30 || new_current == INDIVIDUAL_CINE_MODE) {
        mode_number = INDIVIDUAL_CINE_MODE;
        if (old_current != INDIVIDUAL_CINE_MODE && cine_series) cine_series->update_series_properties(0);
        if (running) start_timer(timer_interval, 0);
        return 1;
    }
    return stop();
}

int individual_cine_series_dialog_class::reset_mode() {
    static const char name[] = "individual_cine_series_dialog_class::reset_mode";
    // Both messages go out before the null check, so wheel navigation and image tracking come back
    // even when no series is bound.
    send_message_words(wheel_navigation_on_message, {1});
    send_message_words(image_tracking_resume_message, {1});
    if (!cine_series) return 0;
    stop_timer();
    if (cine_series->running == 1) mark_cell(0);
    const widget_series_ref& w = cine_series->get_widget_series();
    if (!w) {
        norva_log_error() << name << ": the widget_series in the cine_series_list is null" << norva_log_eol;
        return -1;
    }
    const widget_image_ref& cell = cine_series->get_image_cell();
    if (!cell) {
        norva_log_error() << name << ": could not get the widget image we are cine'ing in" << norva_log_eol;
        return -1;
    }
    // The start and end messages carry the same cell identifier and enclose the paging, so they
    // must stay paired; the early returns above come before the first of them.
    const int32_t uid = cell->get_cell_identifier();
    send_message_words(navigation_start_message, {uid, 0, 0});
    {
        shell_wait_cursor wait;
        // Pages the series widget to the cine's position, so normal viewing goes on from the image
        // last shown. Without a navigate controller this is skipped, and the end message still
        // follows.
        if (const navigate_controller_ref& navigation = the_navigate_controller())
            navigation->page_series(w, cine_series->get_position(), navigate_flag::keys);
        send_message_words(navigation_end_message, {uid, 0, 0});
        running = 0;
        if (image_controller_class* controller = the_image_controller())
            controller->get_image_server().cancel_prefetch();
    }
    norva_log_info() << name << ": series " << cine_series->get_series_index() << " left on image "
                     << cine_series->get_position() << norva_log_eol;
    return 0;
}

int individual_cine_series_dialog_class::OnRearrangeSeriesEnd() {
    static const char name[] = "individual_cine_series_dialog_class::OnRearrangeSeriesEnd";
    if (running) stop_timer();
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    // The old widget loses its individual mark while cine_series still points to it; after the
    // exchange below it could no longer be reached from here.
    mark_series_widget(0);
    image_controller_class* controller = the_image_controller();
    widget_study_ref study;
    if (!controller || controller->get_currently_selected_study(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    widget_list gathered;
    if (controller->gather_widget_series_in_study(study, gathered, 0, 0) != 0) {
        norva_log_error() << name << ":couldn't grab the widget series " << norva_log_eol;
        return -1;
    }
    // Refers into the present cine_series, which the assignment in the loop may free. It must not
    // be read after that, and the loop returns before it could be.
    const series_tree_ref& played = cine_series->get_series();
    for (const widget_base_ref& b : gathered) {
        widget_series_ref w(dynamic_cast<widget_series_class*>(b.get()));
        series_tree_ref series;
        if (!w || w->get_associated_series(series) != 0 || !series) {
            norva_log_error() << name << ":Can not find series or is null" << norva_log_eol;
            continue;
        }
        // Compares the tree objects themselves, so a match is the same series and not merely a
        // similar one. The first matching cell wins; cells without a series are logged and passed
        // over.
        if (series.get() != played.get()) continue;
        norva_log_info() << name << ":detected a series displayed on same screen,study widget # that I am...initializing"
                         << norva_log_eol;
        // The new cine series starts from its cell's present state: settings and direction are
        // carried over here, rock follows in startup_individual_cine, and the old position is not
        // taken along.
        cine_series_ref next(new cine_series_class(w));
        next->set_cine_settings(settings);
        next->set_direction(cine_series->direction);
        cine_series = next;
        // Only the timer was stopped above, so running may still be 1, and start would then return
        // without starting it again.
        running = 0;
        mark_series_widget(1);
        startup_individual_cine();
        return 1;
    }
    // The series is no longer shown in the selected study, so there is nothing left to play: the
    // window closes and the mode ends.
    close();
    stop_mode();
    return 1;
}

int individual_cine_series_dialog_class::OnChangeFormatEnd() {
    static const char name[] = "individual_cine_series_dialog_class::OnChangeFormatEnd";
    const bool was_running = running == 1;
    if (was_running) stop();
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (!controller || controller->get_current_screen_format(screen_number, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    // The stored study and series indexes are looked up again only when the format is unchanged.
    // Another format is remembered and the cine goes back to mode 30.
    if (format != screen_format) {
        norva_log_info() << name << ": changed screen format is different from before " << norva_log_eol;
        screen_format = format;
        controller->set_operating_mode(30);
        controller->set_current_operating_mode(30);
        return 0;
    }
    if (!cine_series) {
        norva_log_error() << name << k_no_series << norva_log_eol;
        return -1;
    }
    widget_screen_ref screen;
    if (controller->get_screen_widget_by_val(screen, screen_number, format) != 0 || !screen) {
        norva_log_error() << name << ": could not get new screen widget" << norva_log_eol;
        return -1;
    }
    widget_study_ref study;
    // Finds the cell again from the top down, screen, study, then series, by the indexes the cine
    // series kept. A missing level returns -1 with the play stopped.
    if (screen->get_study_widget_by_val(study, cine_series->get_study_index()) != 0 || !study) {
        norva_log_error() << name << ": could not get new study widget" << norva_log_eol;
        return -1;
    }
    widget_series_ref series_widget;
    if (study->get_series_widget_by_val(series_widget, cine_series->get_series_index()) != 0 || !series_widget) {
        norva_log_error() << name << ": could not get new series widget" << norva_log_eol;
        return -1;
    }
    // The widget has to be replaced before initialize, which binds to the state of the cell it is
    // given.
    cine_series->set_widget_series(series_widget);
    series_tree_ref series;
    if (series_widget->get_associated_series(series) != 0 || !series) {
        norva_log_error() << name << ":Can not find series or is null" << norva_log_eol;
        return 0;
    }
    cine_series->initialize(0);
    // Starting at 1 instead of 0 puts off the first read-ahead: with a spacing of 10, ticks 1 to 9
    // would only step and the tenth would read ahead.
    frame_counter = 1;
    place_window();
    // Playing again, as before the change.
    start();
    return 1;
}
