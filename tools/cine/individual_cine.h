// The cine of one series cell in a window of its own: a row of four
// buttons (previous, play or stop, next, pin) on the cell's top edge, its
// own cine series and its own multimedia timer. The cine controller makes
// one for a cell the user picks, hands it its settings, rock choice and
// rate, and takes it back. While it plays the current mode is 156; it
// lives while study cine (30) is the base mode. The logic half steps and
// follows the display's messages; the window half draws the buttons and
// paces the ticks. GUI thread, except the timer's callback.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "display/layout/user_modality.h"
#include "tools/cine/cine_series.h"
#include "tools/modes/controller_mode.h"
#include "tools/toolbars/multibutton.h"

enum : int32_t {
    INDIVIDUAL_CINE_TEMPLATE = 164,
    INDIVIDUAL_CINE_MODE = 156,
    INDIVIDUAL_CINE_TICK_ID = 10150,
    INDIVIDUAL_CINE_WATCH_TIMER = 10127,
    INDIVIDUAL_CINE_WATCH_MS = 400,
    INDIVIDUAL_CINE_COLLAPSED_HEIGHT = 8,
    INDIVIDUAL_CINE_READ_AHEAD = 16,
    INDIVIDUAL_CINE_READ_AHEAD_EVERY = 12,
    INDIVIDUAL_CINE_MARGIN = 10,
    // The buttons, as the panel numbers the same actions.
    INDIVIDUAL_CINE_PREVIOUS = 22,
    INDIVIDUAL_CINE_PLAY = 11,
    INDIVIDUAL_CINE_NEXT = 21,
    INDIVIDUAL_CINE_PIN = 13,
};

// The row's left edge over a cell: centred when it fits, else from the
// cell's left edge, moved left so that it ends inside its screen.
int32_t individual_cine_left(int32_t cell_left, int32_t cell_width, int32_t width, int32_t screen_left,
                             int32_t screen_width);

class individual_cine_series_dialog_class : public controller_mode_dialog_class {
public:
    individual_cine_series_dialog_class();
    ~individual_cine_series_dialog_class() override;

    int reset_mode() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;

    virtual int startup_individual_cine();
    virtual int set_rock(int32_t flag);
    virtual int prev_image(int32_t step);
    virtual int stop();
    virtual int start();
    virtual int next_image(int32_t step);
    virtual int timer_fired();
    // A rate not above 0 (or not finite) is refused with -1.
    virtual int set_frame_rate(float rate);
    virtual int close() { return 0; }
    virtual int set_running(int32_t flag);
    virtual int place_window() { return 0; }
    virtual int stop_timer() { return 0; }
    virtual int start_timer(int32_t interval, int32_t one_shot) { return 0; }
    virtual void timer_tick() {}
    virtual int initialize();

    int OnRearrangeSeriesEnd();
    int OnChangeFormatEnd();

    void set_cine_series(const cine_series_ref& series) { cine_series = series; }
    const cine_series_ref& get_cine_series() const { return cine_series; }
    void set_cine_settings(const cine_settings& s) { settings = s; }
    int32_t is_running() const { return running.load(); }
    int32_t get_timer_interval() const { return timer_interval.load(); }
    int32_t get_frame_counter() const { return frame_counter; }

    int32_t mode_number = INDIVIDUAL_CINE_MODE;
    int32_t screen_number = 0;

protected:
    // The series' cell: its playing mark and its individual mark.
    void mark_cell(int32_t playing);
    void mark_series_widget(uint8_t individual);
    int read_ahead();

    std::atomic<int32_t> timer_interval{0};
    int32_t screen_format = 0;
    std::mutex timer_lock;
    int32_t frame_counter = 1;
    int32_t read_ahead_count = INDIVIDUAL_CINE_READ_AHEAD;
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> busy{0};
    cine_series_ref cine_series;
    int32_t rock = 0;
    int32_t rate_set = 0;
    float frame_rate = 0;
    cine_settings settings;
};

class individual_cine_series_dialog_class_nt : public individual_cine_series_dialog_class {
public:
    individual_cine_series_dialog_class_nt();
    ~individual_cine_series_dialog_class_nt() override;

    int startup_individual_cine() override;
    int initialize() override;
    int set_running(int32_t flag) override;
    int close() override;
    int place_window() override;
    int stop_timer() override;
    int start_timer(int32_t interval, int32_t one_shot) override;
    // The multimedia timer thread's part of an event.
    void timer_tick() override;

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    CMultibutton* button(int32_t id) const;
    int32_t pending_ticks() const { return pending_.load(); }
    uint32_t timer_id() const { return timer_id_.load(); }
    int32_t timer_period() const { return armed_period_; }
    int32_t is_collapsed() const { return collapsed; }
    int32_t is_pinned() const { return pinned; }
    int32_t panel_width = 0, panel_height = 0;
    int32_t missed_wait_ms = 5;

protected:
    // The watch timer: collapses to a strip when the pointer is away.
    void on_watch();
    int on_button(int32_t id, int32_t state);

    CMultibutton* previous_button = nullptr;
    CMultibutton* play_button = nullptr;
    CMultibutton* next_button = nullptr;
    CMultibutton* pin_button = nullptr;
    int32_t button_size = 0;
    int32_t collapsed = 0;
    int32_t pinned = 1;
    port::win::RECT saved_rectangle{};

private:
    std::atomic<uint32_t> timer_id_{0};
    std::atomic<int32_t> pending_{0};
    int32_t missed_frame_mode_ = 0;
    int32_t last_interval_ = 0;
    int32_t armed_period_ = 0;
};
