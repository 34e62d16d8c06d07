// The cine tool: the logic half (the cine series of the study on the mode's
// screen, speed, loop or rock, the tick that advances every series, the
// display's messages) and the window half (the panel, the multimedia timer
// whose events become ticks on the GUI thread, the measured rate, the
// keypad). One instance for the program, made by the main window and
// entered in the map for feature 2092 (variant 0 mode 1, variant 1 mode 36).
#pragma once
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "display/layout/user_modality.h"
#include "display/widgets/widget_study.h"
#include "tools/cine/cine_series.h"
#include "tools/cine/individual_cine.h"
#include "tools/cine/jog_shuttle_interface.h"
#include "tools/main_window/more_patients_dialog.h"
#include "tools/modes/controller_mode.h"
#include "tools/modes/magnify_dialog.h"
#include "tools/toolbars/button_details.h"
#include "tools/wizards/wizard_change_base.h"

// The cine panel's tool bar as the user stored it for the modality and body
// part (else for the modality, else for every modality): a description per
// button, row by row, the program's own shared with an added reference. 0,
// or -1 when no cine tool bar is stored; out is appended to.
int get_cine_tools_list(const user_modality_class& table, const norva_string_class& modality,
                        const norva_string_class& body_part, button_details_list& out);

enum : int32_t {
    CINE_BASE_MODE = 1,
    // The tick message's timer id, and the timers' resolution.
    CINE_TICK_ID = 1,
    CINE_TIMER_RESOLUTION_MS = 5,
    CINE_MAX_PENDING_TICKS = 3,
    CINE_STUDY_MODE = 30,
    CINE_TOOL_MODE = 36,
    CINE_LINK_MODE = 37,
    CINE_INDIVIDUAL_MODE = 156,
    CINE_FEATURE = 2092,
    CINE_MAX_SCREENS = 4,
    // The keypad's message and the link state the wheel reads.
    CINE_KEYPAD_MESSAGE = 1253,
    CINE_LINK_STATE = 2157,
};

// The window messages the jog-shuttle device's window posts to the cine
// controller's window: a key released or pressed (w: the key, 0 to 15),
// the two rings and the jog wheel (w: the direction, -1 or 1; l: the
// amount) and the shuttle (w: its position, -7 to 7, as a signed word).
enum : uint32_t {
    CINE_JS_KEY_UP = 3024,
    CINE_JS_KEY_DOWN = 3025,
    CINE_JS_INNER_RING = 3026,
    CINE_JS_OUTER_RING = 3027,
    CINE_JS_JOG_WHEEL = 3028,
    CINE_JS_SHUTTLE = 3029,
};

class cine_controller_dialog_class : public base_controller_mode_dialog_class, public cine_playback_control {
public:
    cine_controller_dialog_class();
    ~cine_controller_dialog_class() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    // The "cine" step, bound to mode 36.
    int register_wizard_actions() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;

    // The operations the window half completes.
    virtual int set_panel_frame_range() { return 0; }
    virtual int show_rock_state() { return 0; }
    virtual int set_playing(int32_t flag);
    virtual int set_frame_rate(float rate);
    virtual int set_all_series(int32_t state) { return 0; }
    virtual int update_panel_position() { return 0; }
    virtual int refresh_panel() { return 0; }
    virtual int close_panel() { return 0; }
    virtual int redisplay_panel() { return 0; }
    virtual int step_backward(int32_t n);
    virtual int stop();
    virtual int play();
    virtual int step_forward(int32_t n);
    virtual int timer_fired();
    virtual int set_direction(int32_t d);
    virtual int change_magnification(float delta);
    virtual int change_contrast(float delta);
    virtual int change_brightness(float delta);
    virtual int set_auto_advance(int32_t flag);
    virtual int change_pan_x(int32_t d);
    virtual int change_pan_y(int32_t d);
    // The window half's panel; the logic half has none.
    virtual int init() { return 0; }
    virtual int show_next_series();
    virtual int show_previous_series();
    virtual int show_next_series_page();
    virtual int show_previous_series_page();
    virtual int stop_timer() { return 0; }
    virtual int start_timer(int32_t interval, int32_t one_shot) { return 0; }

    // What the panel drives; virtual so that a recording stand-in can
    // take the panel's calls.
    virtual int magnify(float level);
    virtual int contrast(float value);
    virtual int brightness(float value);
    virtual int enhance(int32_t level);
    virtual int set_rock(int32_t flag);
    virtual int set_position(int32_t n);
    virtual int set_low_trim(int32_t n);
    virtual int set_high_trim(int32_t n);
    // Every image of every cine series inverted, each with its undo entry.
    virtual int invert();
    // Series n (1 up) played alone; 0 plays them all again.
    virtual int switch_to_individual_series(int32_t n);
    // Series n no longer played alone.
    virtual int remove_ind_cine_off_screen(int32_t n);
    // The windows of series played alone; the window half has them.
    virtual int remove_all_individual_series() { return 0; }
    int startup_cine_mode();
    int setup_cine_series();
    // The cine series list of the mode's screen's selected study: 0 with
    // series, -1 (logged) without.
    int init_cine_series_list();
    int init_mode_and_speed(int32_t& rock_out, float& rate_out);
    int find_cine_series_to_use(int32_t uid, cine_series_ref& out);
    int automate_start_cine(int32_t screen);
    virtual int set_cine_operating_mode(int32_t individual);
    // 1254: each series finds its cell again in the rebuilt widget tree.
    int OnChangeWidgetHier();
    int initiate_upfront_partial_download();

    // The magnify mode's pause and resume.
    int is_cine_playing() override { return playing.load(); }
    int stop_cine_loop() override { return stop(); }
    int start_cine_loop() override { return play(); }

    int32_t mode_number = CINE_STUDY_MODE;
    int32_t cine_active = 0;
    widget_study_ref current_study_widget;
    study_tree_ref current_study;
    norva_string_class modality, body_part;
    cine_settings settings;
    button_details_list tools_list;
    std::vector<cine_series_ref> cine_series_list;
    int32_t number_of_series = 0;
    cine_series_ref longest_series;
    int32_t direction = 1;
    int32_t auto_advance = 0;
    int32_t rock = 0;
    std::atomic<int32_t> playing{0};
    std::atomic<int32_t> busy{0};
    int32_t resume_after_rearrangement = 0;
    float frame_rate = 10.0f;
    std::atomic<int32_t> interval{100};
    int32_t rate_set = 0;
    float magnification = 1, minimum_magnification = 0, maximum_magnification = 3;
    float brightness_value = 0.5f, contrast_value = 0.5f;
    int32_t enhancement_level = 0;
    // The series played alone (1 up), 0 for all.
    int32_t individual_series = 0;
    int32_t saved_screen_states[CINE_MAX_SCREENS] = {};
    int32_t tick_counter = 1;
    int32_t prefetch_requests_per_series = 10;
    float upfront_fraction = 1.0f;
    // Guards playing and the timer against the timer thread.
    std::mutex lock;

protected:
    // The cache sized from the machine's memory once per run.
    static bool cache_sized;
    int bail_cine_mode();
    int rebuild_after_rearrangement();
    void add_cine_message_handlers();
    int32_t series_count_of_study();
    // Empties the tools list and fills it for the stored modality and body
    // part: 0, or -1 (logged) when there is none.
    int read_cine_tools_list();
};

// The rate a series list starts at: 0 to 60 frames a second, else 10.
float cine_initial_rate(float rate);
// The image cache's size from the machine's physical memory: half of a
// total up to 136,000,000 bytes, else all but 100,000,000; at least
// 45,000,000, at most what the image server's 32-bit size holds.
int32_t cine_cache_size(uint64_t total_memory);
// The rate attributes of a header as the controller reads them: the
// recommended display frame rate, else 1000 over the frame time; -1 for
// none.
float cine_header_rate(const char* recommended_rate, const char* frame_time);

class cine_panel_dialog_class_nt;

class cine_controller_dialog_class_nt : public cine_controller_dialog_class {
public:
    cine_controller_dialog_class_nt();
    ~cine_controller_dialog_class_nt() override;

    int init() override;
    int stop_mode() override;
    int set_frame_rate(float rate) override;
    int set_playing(int32_t flag) override;
    int set_direction(int32_t d) override;
    int change_magnification(float delta) override;
    int change_contrast(float delta) override;
    int change_brightness(float delta) override;
    int set_auto_advance(int32_t flag) override;
    int set_panel_frame_range() override;
    int show_rock_state() override;
    int set_all_series(int32_t state) override;
    int update_panel_position() override;
    int refresh_panel() override;
    int close_panel() override;
    int redisplay_panel() override;
    int stop_timer() override;
    int start_timer(int32_t interval, int32_t one_shot) override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // Series played alone, each in its own window on its cell.
    int switch_to_individual_series(int32_t n) override;
    int set_cine_operating_mode(int32_t individual) override;
    int generate_individual_cine(const widget_series_ref& series_widget);
    int remove_ind_cine_off_screen(int32_t n) override;
    int remove_ind_cine_off_screen(const widget_series_ref& series_widget);
    // Closes the windows of series the study widget no longer shows.
    int remove_individual_cine(const widget_study_ref& study_widget);
    int remove_all_individual_series() override;
    // The first window's series: 0, or -1 without one.
    int find_individual_series(cine_series_ref& out);
    size_t individual_count() const { return individual_list_.size(); }
    individual_cine_series_dialog_class_nt* individual_window(size_t k) const {
        return k < individual_list_.size() ? individual_list_[k].get() : nullptr;
    }

    // The multimedia timer thread's part of a timer event.
    void timer_callback();
    // The GUI thread's part: one tick.
    void on_tick();
    // The keypad (1253): the key word, and 1 for a press.
    int OnEMJKey(uint32_t key, int32_t pressed);
    // Message 1133: the wheel over an image cell.
    int OnImageMouseWheel(int32_t uid, int32_t delta);
    // The jog-shuttle device's keys, rings, wheel and shuttle: 1 always.
    int OnJsKeyUp(int32_t key);
    int OnJsKeyDown(int32_t key);
    int OnJsRing(uint32_t message, int32_t direction, int32_t amount);
    int OnJsJogWheel(int32_t direction, int32_t amount);
    int OnJsShuttle(int32_t position);
    // The cine tool started for a device's key of the kind (its message, 0
    // for the keyboard's jog keys): 0 when it runs, -2 when the user may not
    // use it (one line the first time a kind is refused; the key then does
    // nothing), else -1.
    int startup_cine_mode_for_jog_shuttle(uint32_t kind = 0);
    // What the device is sent (two bytes, "Lh" or "Xh" as key 8 turns the
    // auto-advance on or off): the device's window sets it.
    std::function<int(char, char)> send_message_to_js;
    // The shuttle's rate of a position: 7.5, 15, 30 or 60 for 1 to 4 either
    // way, 60 beyond, 0 at rest.
    static float shuttle_rate(int32_t position);

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // Makes the jog-shuttle device's window with this one.
    port::win::BOOL OnInitDialog() override;

    cine_panel_dialog_class_nt* panel() const { return panel_.get(); }
    jog_shuttle_interface_class* jog_shuttle() const { return jog_shuttle_.get(); }
    uint32_t panel_flags() const;
    int32_t pending_ticks() const { return pending_.load(); }
    uint32_t timer_id() const { return timer_id_.load(); }
    int32_t timer_period() const { return current_period_; }
    float measured_rate() const { return measured_rate_; }
    int32_t missed_wait_ms = 5;
    int32_t jog_auto_advance = 0;
    // The device's further-patients pop-up (keys 9 to 12).
    int32_t more_patients_open() const { return more_patients_open_; }
    void close_more_patients();

protected:
    // Whether a study is displayed on the mode's screen (the device's keys
    // need one).
    virtual bool study_displayed();

public:

private:
    // The series the panel shows: the individual one in mode 156.
    cine_series_ref panel_series();
    // A series made individual: the window that plays it, appended.
    int adopt_individual(const cine_series_ref& series);
    std::unique_ptr<cine_panel_dialog_class_nt> panel_;
    std::vector<std::unique_ptr<individual_cine_series_dialog_class_nt>> individual_list_;
    std::unique_ptr<more_patients_dialog_class_nt> more_patients_;
    int32_t more_patients_open_ = 0;
    cine_series_ref current_individual_;
    std::unique_ptr<jog_shuttle_interface_class> jog_shuttle_;
    std::atomic<uint32_t> timer_id_{0};
    std::atomic<int32_t> pending_{0};
    int32_t missed_wait_active_ = 0;
    int32_t current_period_ = 0;
    int32_t rate_ticks_ = 0;
    int32_t jog_pending_forward_ = 0, jog_pending_backward_ = 0;
    // The kinds of device key whose refusal was logged.
    std::vector<uint32_t> refused_kinds_;
    int64_t rate_started_ns_ = 0;
    float measured_rate_ = 0;
};

// The "cine" step: starts cine on the context's screen as the button does.
class cine_wizard_class : public wizard_step<cine_wizard_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
    int get_state() const { return state; }
    void set_state(int32_t value) { state = value; }
    void reset_state() { state = -1; }

private:
    int32_t state = -1;
};

// The keypad's rate tables: selector 1 or the other.
const std::vector<float>& cine_keypad_rates(int32_t selector);
