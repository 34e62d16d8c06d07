/*
 * Plays the image series of a study as moving loops, stepped together by one timer. start_mode
 * picks the study and reads its settings, startup_cine_mode quiets other display features, and
 * setup_cine_series builds cine_series_list, chooses rock and speed, and opens the panel. From
 * then on play and stop switch the timer, and timer_fired moves the listed series on by one step
 * per tick. The list, playing and mode_number are shared by nearly all of this, so the timer is
 * stopped before the list is torn down. Shell messages drive the rebuilds when the layout changes,
 * and a wizard step can start the mode too.
 */
#include "tools/cine/cine_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/layout/toolbar_button_record.h"
#include "display/widgets/widget_screen.h"
#include "port/sys/memory_status.h"
#include "imaging/server/ip_image_server_request.h"
#include "port/ui/cursor.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/toolbars/toolbar_dialog.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_script_details.h"

// Shared by all instances, so the image cache is sized once per process and not at each start of
// the mode.
bool cine_controller_dialog_class::cache_sized = false;

// Gives the image cache size in bytes for a machine with total bytes of memory. Up to 136,000,000
// it takes half; above that it leaves 100,000,000 for the rest of the system, so 256,000,000 gives
// 156,000,000.
int32_t cine_cache_size(uint64_t total) {
    uint64_t size = total <= 136000000ULL ? total / 2 : total - 100000000ULL;
    // The floor lifts small results: 80,000,000 halves to 40,000,000 and comes out as 45,000,000.
    // The cap below keeps the cast in range, since 8 GiB less the reserve would not fit in an
    // int32_t and becomes 2,147,483,647.
    size = std::max<uint64_t>(size, 45000000ULL);
    return static_cast<int32_t>(std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// Accepts 0 to 60 with both ends included and turns the rest into 10. NaN fails both comparisons,
// so it gives 10 as well.
float cine_initial_rate(float rate) { return rate >= 0 && rate <= 60 ? rate : 10.0f; }

// Works out frames per second from two header strings, either of which may be null or empty. The
// recommended rate wins over the frame time, and a result below zero tells init_mode_and_speed
// that the header gave no usable rate.
float cine_header_rate(const char* recommended, const char* frame_time) {
    if (recommended && *recommended) {
        char* end = nullptr;
        const long r = std::strtol(recommended, &end, 10);
        // end stays at the start of the string when no digits were read, which tells a real 0 from
        // text that is no number. Parsing stops at the first character that is not a digit, so
        // "15.7" gives 15.
        if (end != recommended) return static_cast<float>(r);
    }
    if (frame_time && *frame_time) {
        char* end = nullptr;
        const double t = std::strtod(frame_time, &end);
        // The frame time is in milliseconds, so "40" gives 1000 / 40 = 25 frames per second. Zero
        // is refused because it would divide by zero.
        if (end != frame_time && t != 0.0 && std::isfinite(t)) {
            const double rate = 1000.0 / t;
            // A tiny but nonzero time can still push the quotient to infinity, hence a second
            // finite test on the result.
            if (std::isfinite(rate)) return static_cast<float>(rate);
        }
    }
    return -1.0f;
}

cine_controller_dialog_class::cine_controller_dialog_class() {
    // The two getters return 0 on success. When a setting can't be read, or there is no internals
    // object, the field keeps the value it was declared with.
    const auto& internals = get_controller_companions().internals;
    int32_t requests = 10;
    float fraction = 1.0f;
    if (internals && internals->get_integer_value("TOTAL_PREFETCH_REQUESTS_PER_SERIES", requests) == 0)
        prefetch_requests_per_series = requests;
    // The fraction is later multiplied by an image count, so a value outside 0 to 1, or one that
    // is not finite, is replaced by 1, meaning the whole series.
    if (internals && internals->get_float_value("UPFRONT_PERCENTAGE_OF_SERIES_TO_DOWNLOAD", fraction) == 0)
        upfront_fraction = fraction > 1.0f || fraction < 0.0f || !std::isfinite(fraction) ? 1.0f : fraction;
    add_cine_message_handlers();
}

cine_controller_dialog_class::~cine_controller_dialog_class() = default;

// Fills out with the cine buttons for a modality and body part, and returns -1 with out untouched
// when no set is found. The lookups run from the exact pair, to the modality with a default body
// part, to the full default; && ends the search at the first one that returns 0.
int get_cine_tools_list(const user_modality_class& table, const norva_string_class& modality,
                        const norva_string_class& body_part, button_details_list& out) {
    static const char k_default[] = "DEFAULT";
    norva_list_class records;
    if (table.get_modality_toolbar_buttons(modality, body_part, TOOLBAR_TYPE_CINE, records) != 0 &&
        table.get_modality_toolbar_buttons(modality, k_default, TOOLBAR_TYPE_CINE, records) != 0 &&
        table.get_modality_toolbar_buttons(k_default, k_default, TOOLBAR_TYPE_CINE, records) != 0)
        return -1;
    // The panel lays its bar out in list order, so the list goes row by row
    // as the customise sheet stored it.
    std::vector<const toolbar_button_record*> order;
    for (norva_listable_class* n = records.first(); n && n != records.sentinel(); n = n->next())
        order.push_back(norva_ref_list_element<toolbar_button_record>(n));
    // Stable, so buttons that share a row and column stay in the order the table returned them.
    std::stable_sort(order.begin(), order.end(), [](const toolbar_button_record* a, const toolbar_button_record* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    const norva_ref_ptr<button_details_list>& described = global_button_details();
    // A button known to the global table reuses that shared description object; one that is not
    // gets a new object carrying just its id.
    for (const toolbar_button_record* r : order) {
        button_details* shared = described ? described->find(r->button_id) : nullptr;
        norva_ref_ptr<button_details> d(shared ? shared : new button_details);
        d->button_id = r->button_id;
        out.append(d.get());
    }
    // The pointers in order point at elements of records, so the list can be cleared only after
    // the loop above is done with them.
    norva_ref_list_clear<toolbar_button_record>(records);
    return 0;
}

// Clears the old list before the lookup, so a failure leaves it empty instead of showing the tools
// of the previous modality. start_mode ignores the result and carries on without tools.
int cine_controller_dialog_class::read_cine_tools_list() {
    static const char name[] = "cine_controller_dialog_class::read_cine_tools_list";
    norva_ref_list_clear<button_details>(tools_list);
    user_modality_class* table = get_controller_companions().user_modality.get();
    if (!table || get_cine_tools_list(*table, modality, body_part, tools_list) != 0) {
        norva_log_error() << name << " : failed to get CINE tools list for " << modality << ", " << body_part
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Counts the series of the current study that are not clones. It gives 0 without a study or a
// first series, and the count so far if the walk breaks off.
int32_t cine_controller_dialog_class::series_count_of_study() {
    if (!current_study) return 0;
    int32_t n = 0;
    series_tree_ref s;
    if (current_study->get_first_series(s) != 0) return 0;
    while (s) {
        n += s->is_clone() ? 0 : 1;
        series_tree_ref next;
        if (current_study->get_next_series(s, next) != 0) break;
        s = next;
    }
    return n;
}

// --- start and end -----------------------------------------------------------------------

int cine_controller_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "cine_controller_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    // Asking for the base mode is a request to leave cine: it is passed to the image controller
    // and nothing is loaded. Other modes go through the full start below.
    if (mode == CINE_BASE_MODE) {
        if (controller) controller->set_operating_mode(CINE_BASE_MODE);
        return 0;
    }
    if (!controller) return -1;
    study_tree_ref study;
    if (controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    current_study = study;
    controller->get_present_modality(screen_number, 0, modality);
    controller->get_present_body_part(screen_number, 0, body_part);
    user_modality_class* table = get_controller_companions().user_modality.get();
    cine_settings read;
    // The settings are read into a local first, so when the table is missing or the read fails the
    // previous settings stay in force and the start goes on.
    if (!table || table->get_cine_settings(modality, body_part, read) != 0)
        norva_log_error() << name << " : problem getting CINE settings from user modality" << norva_log_eol;
    else
        settings = read;
    read_cine_tools_list();
    // The flag goes up before the attempt, so a failed memory query is not tried again on a later
    // start.
    if (!cache_sized) {
        cache_sized = true;
        port::win::MEMORYSTATUSEX memory{};
        // GlobalMemoryStatusEx fails unless dwLength holds the size of the structure on entry.
        memory.dwLength = sizeof memory;
        if (port::win::GlobalMemoryStatusEx(&memory)) {
            const int32_t size = cine_cache_size(memory.ullTotalPhys);
            controller->get_image_server().modify_image_cache_size(size, 1);
            norva_log_info() << name << ": image cache " << controller->get_image_server().modify_image_cache_size(0, 0)
                             << " bytes" << norva_log_eol;
        }
    }
    // The modality, settings and tools are in place before the base class starts the mode, and the
    // series are set up after it. A failure here ends the start before other display features are
    // touched.
    if (base_controller_mode_dialog_class::start_mode(mode) != 0) return -1;
    int32_t format = 0;
    // The format is not used further; the call checks that the screen has one before the series
    // are gathered.
    if (controller->get_current_screen_format(screen_number, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    return startup_cine_mode();
}

// Puts the station into study cine: wheel navigation and image tracking are switched off and the
// demographics hidden, which reset_mode reverses. automate_start_cine also enters here directly
// when a cine mode is already current.
int cine_controller_dialog_class::startup_cine_mode() {
    static const char name[] = "cine_controller_dialog_class::startup_cine_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    mode_number = CINE_STUDY_MODE;
    operating_mode = CINE_STUDY_MODE;
    controller->set_operating_mode(CINE_STUDY_MODE);
    send_message_words(wheel_navigation_off_message, {1});
    send_message_words(image_tracking_suspend_message, {1});
    for (int32_t s = 0; s < CINE_MAX_SCREENS; ++s) {
        int32_t state = 0;
        // The old state is saved before it is set to 0, because reset_mode writes
        // saved_screen_states back. A screen whose state can't be read is left as it is.
        if (controller->get_state(STATE_DEMOGRAPHICS_SHOWN, s, &state) == 0) {
            saved_screen_states[s] = state;
            controller->set_state(STATE_DEMOGRAPHICS_SHOWN, s, 0);
        }
    }
    norva_log_info() << name << ":starting up cine mode, going to init interface and acquire defaults "
                     << norva_log_eol;
    return setup_cine_series();
}

// Brings cine to a fresh state for the selected study, at the start of the mode and again after
// layout or study changes. The list comes first, because the rock setting is pushed into its
// series and the speed is read from its first one. Without a list or a panel the station goes back
// to the base mode.
int cine_controller_dialog_class::setup_cine_series() {
    static const char name[] = "cine_controller_dialog_class::setup_cine_series";
    image_controller_class* controller = the_image_controller();
    // Cleared up front because play() at the end returns at once while playing is set.
    playing = 0;
    rock = 0;
    direction = 1;
    auto_advance = 0;
    if (init_cine_series_list() != 0) {
        norva_log_error() << name << ": could not create cine series list " << norva_log_eol;
        if (controller) controller->set_operating_mode(CINE_BASE_MODE);
        return -1;
    }
    int32_t new_rock = 0;
    float rate = 1.0f;
    // Neither output is relied on after a failure: both are overwritten with no rocking and 10
    // frames per second, so a half-filled result does no harm.
    if (init_mode_and_speed(new_rock, rate) != 0) {
        new_rock = 0;
        rate = 10.0f;
    }
    set_rock(new_rock);
    // rate_set at 1 means a rate was chosen earlier and outranks the one from the header or the
    // table. Handlers that want the default back clear the flag before calling here.
    if (rate_set == 1)
        set_frame_rate(frame_rate);
    else
        set_frame_rate(cine_initial_rate(rate));
    // set_frame_rate has just raised the flag itself; without this reset the default would count
    // as a chosen rate at the next setup.
    rate_set = 0;
    if (init() != 0) {
        norva_log_error() << name << ": Coudn't create cine panel" << norva_log_eol;
        if (controller) controller->set_operating_mode(CINE_BASE_MODE);
        return -1;
    }
    // Runs before playing starts, so the first part of each series is asked for ahead of the
    // timer. Its result is not checked: cine starts even if a fetch failed.
    if (settings.member(5) == 1) initiate_upfront_partial_download();
    if (settings.member(4) == 1)
        play();
    else
        stop();
    return 0;
}

// Rebuilds cine_series_list from the widgets of the selected study. Returns -1 if the study can't
// be found, the series can't be gathered or none of them is usable. The old list is dropped only
// once gathering has worked.
int cine_controller_dialog_class::init_cine_series_list() {
    static const char name[] = "cine_controller_dialog_class::init";
    image_controller_class* controller = the_image_controller();
    widget_study_ref study_widget;
    if (!controller || controller->get_currently_selected_study(screen_number, study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    current_study_widget = study_widget;
    widget_list gathered;
    int32_t selected_only = 1;
    // Selected series are tried first. If there are none, or the call fails, the whole study is
    // gathered and selected_only drops to 0, which leaves the series unlinked.
    if (controller->gather_widget_series_in_study(study_widget, gathered, 1, 0) != 0 || gathered.empty()) {
        gathered.clear();
        selected_only = 0;
        if (controller->gather_widget_series_in_study(study_widget, gathered, 0, 0) != 0) {
            norva_log_error() << name << ": could not gather all widget series in study" << norva_log_eol;
            return -1;
        }
    }
    cine_series_list.clear();
    int32_t back = 0, forward = 0;
    for (const widget_base_ref& w : gathered) {
        widget_series_ref series_widget(dynamic_cast<widget_series_class*>(w.get()));
        // Widgets that are not series, and empty ones, are passed over without an error.
        if (!series_widget || series_widget->series_empty()) continue;
        series_tree_ref series;
        if (series_widget->get_associated_series(series) != 0 || !series) {
            norva_log_error() << name << ": cant get qdz_series from widget series" << norva_log_eol;
            continue;
        }
        cine_series_ref cine(new cine_series_class(series_widget));
        cine->set_cine_settings(settings);
        cine->initialize(1);
        cine->display_next_image(1);
        // Finds the largest distance from the current image to either trim over the list. With one
        // series at 10 in 0..30 and another at 5 in 0..50, back is max(10, 5) = 10 and forward is
        // max(20, 45) = 45.
        back = std::max(back, cine->get_position() - cine->get_low_trim());
        forward = std::max(forward, cine->get_high_trim() - cine->get_position());
        cine_series_list.push_back(cine);
    }
    // Linking waits for a second pass because back and forward are final only when the last series
    // has been seen; the linked series must share one range to move in step.
    if (selected_only)
        for (const cine_series_ref& c : cine_series_list) c->set_linked(back, forward);
    number_of_series = static_cast<int32_t>(cine_series_list.size());
    return number_of_series > 0 ? 0 : -1;
}

// Chooses rocking and speed for the whole list from its first series. Header values are used when
// setting 2 allows them and they are in range; otherwise the user modality table decides. Returns
// -1 when a needed source is missing.
int cine_controller_dialog_class::init_mode_and_speed(int32_t& rock_out, float& rate_out) {
    static const char name[] = "cine_controller_dialog::init_mode_and_speed";
    if (cine_series_list.empty()) return -1;
    const cine_series_ref& first = cine_series_list.front();
    int32_t sequencing = -1;
    float dicom_rate = -1.0f;
    // The image, its shared info and its header may each be missing. In that case sequencing and
    // dicom_rate keep their -1 and the table is consulted.
    const image_tree_ref& image = first->get_current_image();
    dicom_base_data_class* header =
        image && image->get_shared_info() ? image->get_shared_info()->get_header() : nullptr;
    if (header) {
        int32_t value = 0;
        if (header->get_long(DICOM_tag_preferred_playback_sequencing, value) == 0) sequencing = value;
        norva_string_class recommended, frame_time;
        header->get_string(DICOM_tag_recommended_display_frame_rate, recommended);
        header->get_string(DICOM_tag_frame_time, frame_time);
        dicom_rate = cine_header_rate(recommended.text(), frame_time.text());
    }
    image_controller_class* controller = the_image_controller();
    norva_string_class mod, part;
    const int32_t screen = first->get_screen_number();
    if (!controller || controller->get_present_modality(screen, 0, mod) != 0) {
        norva_log_error() << name << ": could not get present modality" << norva_log_eol;
        return -1;
    }
    if (controller->get_present_body_part(screen, 0, part) != 0) {
        norva_log_error() << name << ": could not get body part" << norva_log_eol;
        return -1;
    }
    user_modality_class* table = get_controller_companions().user_modality.get();
    const int32_t use_dicom = settings.member(2);
    // In DICOM a preferred sequencing of 0 means looping and 1 means sweeping back and forth, so a
    // nonzero value turns rocking on.
    if (sequencing >= 0 && use_dicom) {
        rock_out = sequencing != 0 ? 1 : 0;
    } else {
        int32_t type = 0;
        if (!table || table->cine_type(mod, part, type) != 0) {
            norva_log_error() << name << ": couldn't get cine type for this user,modality,bodypart" << norva_log_eol;
            return -1;
        }
        rock_out = type != CINE_TYPE_LOOP ? 1 : 0;
    }
    // A header rate above 40 is not used: 50 falls through to the table speed just as a missing
    // rate does.
    if (dicom_rate < 0 || dicom_rate > 40 || !use_dicom) {
        float speed = 0;
        if (!table || table->cine_speed(mod, part, speed) != 0) {
            norva_log_error() << name << ": couldn't get cine type for this user,modality,bodypart" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": speed from user modality is being used  " << speed << norva_log_eol;
        rate_out = speed;
    } else {
        // Drops the fraction of rates above 1, so a frame time of 33.33 ms, about 30.003 per
        // second, plays at 30. Slower rates keep theirs, since 0.5 would be cut to 0.
        rate_out = dicom_rate > 1 ? std::trunc(dicom_rate) : dicom_rate;
        norva_log_info() << name << ": dicom_acquired_frame_rate used  " << rate_out << norva_log_eol;
    }
    return 0;
}

// Undoes startup_cine_mode and hands the view back to ordinary navigation. The wheel and tracking
// messages go out even when the list is empty.
int cine_controller_dialog_class::reset_mode() {
    static const char name[] = "cine_controller_dialog_class::reset_mode";
    send_message_words(wheel_navigation_on_message, {1});
    send_message_words(image_tracking_resume_message, {1});
    if (cine_series_list.empty()) return 0;
    // Must come before the list is walked and cleared, because a timer tick moves the same series.
    stop_timer();
    image_controller_class* controller = the_image_controller();
    if (controller)
        for (int32_t s = 0; s < CINE_MAX_SCREENS; ++s)
            controller->set_state(STATE_DEMOGRAPHICS_SHOWN, s, saved_screen_states[s]);
    for (const cine_series_ref& c : cine_series_list) {
        const widget_series_ref& w = c->get_widget_series();
        if (!w) {
            norva_log_error() << name << ": the widget_series in the cine_series_list is null" << norva_log_eol;
            return -1;
        }
        // The cell is told that cine has ended while the running flag still shows that it was
        // playing; the flag is cleared after that.
        if (c->running == 1 && c->get_image_cell()) c->get_image_cell()->set_cine_running(0);
        c->running = 0;
        const widget_image_ref& cell = c->get_image_cell();
        if (!cell) {
            norva_log_error() << name << ": could not get the widget image we are cine'ing in" << norva_log_eol;
            return -1;
        }
        // The view is left on the image cine showed last.
        send_message_words(navigation_start_message, {0, 0, cell->get_uid()});
        // Paging goes through the navigate controller, between start and end messages carrying the
        // cell's id, so the series ends up at cine's position by the normal route.
        const navigate_controller_ref& navigation = the_navigate_controller();
        if (navigation) navigation->page_series(w, c->get_position(), navigate_flag::keys);
        send_message_words(navigation_end_message, {0, 0, cell->get_uid()});
        norva_log_info() << name << ": series " << c->get_series_index() << " left on image " << c->get_position()
                         << norva_log_eol;
    }
    cine_series_list.clear();
    number_of_series = 0;
    playing = 0;
    // Prefetch requests still queued serve a loop that no longer runs.
    if (controller) controller->get_image_server().cancel_prefetch();
    return 0;
}

// Puts mode_number back to study mode before the base class stops, so a later start does not
// inherit the individual mode.
int cine_controller_dialog_class::stop_mode() {
    mode_number = CINE_STUDY_MODE;
    cine_active = 0;
    return base_controller_mode_dialog_class::stop_mode();
}

// Reacts to a change of the base mode or of the mode on top of it. A base other than study cine
// ends this mode; with the base kept, cine is either resumed or paused.
int cine_controller_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t, int32_t) {
    if (new_base != CINE_STUDY_MODE) {
        if (active) stop_mode();
        return 1;
    }
    if (new_current == CINE_STUDY_MODE || new_current == CINE_INDIVIDUAL_MODE) {
        cine_active = 1;
        active = 1;
        image_controller_class* controller = the_image_controller();
        // mode_number records whether study or individual cine was last in use, and it wins over
        // the mode named in the message.
        if (controller && controller->get_current_operating_mode() != mode_number)
            controller->set_current_operating_mode(mode_number);
        // playing is not cleared when another mode comes on top, so the timer picks up here where
        // the branch below halted it.
        if (playing) start_timer(interval, 0);
    } else {
        cine_active = 0;
        stop_timer();
    }
    return 1;
}

// Releasing the right button while the cine tool mode is current returns to the base mode. The
// message is marked consumed in either case.
int cine_controller_dialog_class::image_right_up(int32_t, int32_t, int32_t) {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_current_operating_mode() == CINE_TOOL_MODE)
        controller->set_operating_mode(CINE_BASE_MODE);
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_right_up_message);
    return 1;
}

// Closes the panel first and then asks for the base mode. A refused change is logged but still
// returns 0.
int cine_controller_dialog_class::bail_cine_mode() {
    static const char name[] = "cine_controller_dialog_class::OnBailCineMode";
    close_panel();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_operating_mode(CINE_BASE_MODE) != 0)
        norva_log_error() << name << " : failed to change operating mode " << norva_log_eol;
    return 0;
}

// --- playing --------------------------------------------------------------------------------

int cine_controller_dialog_class::set_playing(int32_t flag) {
    // Sets the flag on the controller, each series and its image cell together. It does not touch
    // the timer; play and stop pair it with that.
    playing = flag;
    for (const cine_series_ref& c : cine_series_list) {
        c->running = flag;
        if (c->get_image_cell()) c->get_image_cell()->set_cine_running(flag);
    }
    return 0;
}

// Stores the interval and the rate but starts no timer. rate_set goes up before the check, so a
// refused rate still counts as a choice of the current frame_rate.
int cine_controller_dialog_class::set_frame_rate(float rate) {
    static const char name[] = "cine_controller_dialog_class::set_frame_rate";
    rate_set = 1;
    // Written as a negation so that NaN is refused along with zero and negative rates; the old
    // interval then stays.
    if (!(rate > 0) || !std::isfinite(rate)) return 0;
    interval = cine_interval_ms(rate);
    frame_rate = rate;
    norva_log_debug() << name << " frame rate being set is " << rate << " interval between frames " << interval.load()
                      << norva_log_eol;
    return 0;
}

// Halts study cine. It does nothing when already stopped and also in individual mode, so callers
// that may be in that mode reset playing themselves.
int cine_controller_dialog_class::stop() {
    if (mode_number == CINE_INDIVIDUAL_MODE || !playing) return 0;
    {
        // playing is cleared before the timer is stopped, so a tick arriving in between finds it 0
        // and returns at the top of timer_fired.
        std::lock_guard<std::mutex> hold(lock);
        playing = 0;
    }
    // Killed outside the lock: the timer's callback takes it.
    stop_timer();
    // The flag is already 0; this call carries the change to the series and their cells.
    set_playing(0);
    if (image_controller_class* controller = the_image_controller()) controller->get_image_server().cancel_prefetch();
    return 0;
}

// Starts study cine, with no effect in individual mode or while playing, so a second call does not
// start a second timer.
int cine_controller_dialog_class::play() {
    if (mode_number == CINE_INDIVIDUAL_MODE || playing) return 0;
    set_playing(1);
    {
        std::lock_guard<std::mutex> hold(lock);
        playing = 1;
    }
    // Last, because a tick that found playing still 0 would be dropped as lag.
    start_timer(interval, 0);
    return 0;
}

// Stepping by hand halts playing first, as the next tick would move the images on again. The same
// holds for step_forward.
int cine_controller_dialog_class::step_backward(int32_t n) {
    if (playing) stop();
    for (const cine_series_ref& c : cine_series_list) c->display_prev_image(n);
    update_panel_position();
    return 0;
}

int cine_controller_dialog_class::step_forward(int32_t n) {
    if (playing) stop();
    for (const cine_series_ref& c : cine_series_list) c->display_next_image(n);
    update_panel_position();
    return 0;
}

// One tick: counts the series standing at an end, asks for upcoming images when due, moves the
// series that need not wait, and updates the panel. Linked series are judged by their shared range
// and single ones by their own trims.
int cine_controller_dialog_class::timer_fired() {
    static const char name[] = "cine_controller_dialog::timer_fired";
    if (!playing) {
        norva_log_error() << name << ":severe lag, timer fired but cine not active (concurrency?/cine too fast?) "
                          << norva_log_eol;
        return 0;
    }
    busy = 1;
    const int32_t count = static_cast<int32_t>(cine_series_list.size());
    int32_t at_end = 0, at_start = 0;
    // With one series there is nothing to wait for. Both counts stay 0 and the holds below remain
    // off.
    if (count >= 2) {
        for (const cine_series_ref& c : cine_series_list) {
            at_end += c->is_linked() ? c->linked_at_end() : c->at_high_trim();
            at_start += c->is_linked() ? c->linked_at_start() : c->at_low_trim();
        }
    }
    // Requests go out in batches: with 10 per series, ticks 0, 10, 20 and so on ask for ten images
    // each. The test for more than zero also protects the remainder from a zero divisor.
    if (prefetch_requests_per_series > 0 && tick_counter % prefetch_requests_per_series == 0 && settings.member(5)) {
        std::vector<ip_image_server_request_class*> requests;
        for (const cine_series_ref& c : cine_series_list) {
            // Leaves out a series that is waiting at an end while others still move, as it needs
            // no new images yet.
            const bool skip = (at_start > 0 && at_start < count) ? c->at_low_trim() == 1 : c->at_high_trim() == 1;
            if (!skip) c->get_upcoming_image_server_requests(prefetch_requests_per_series, requests);
        }
        cine_hand_over_prefetch(requests);
    }
    ++tick_counter;
    // True while some but not all series are at the end. If one runs 0..19 and another 0..29, one
    // image a tick, the first waits at 19 for ten ticks; once the second reaches 29 the count is 2
    // of 2, the hold lifts and both move on.
    const bool some_at_end = at_end > 0 && at_end < count;
    // The start hold works the same way for direction 0, but is dropped while the series are split
    // at the other end.
    const bool some_at_start = at_start > 0 && at_start < count && (at_end == 0 || at_end == count);
    for (const cine_series_ref& c : cine_series_list) {
        const bool linked = c->is_linked() != 0;
        const bool stands_at_end = linked ? c->linked_at_end() : c->at_high_trim();
        const bool stands_at_start = linked ? c->linked_at_start() : c->at_low_trim();
        // Series of different lengths wrap together.
        if (some_at_end && direction == 1 && stands_at_end) continue;
        if (some_at_start && direction == 0 && stands_at_start) continue;
        if (linked)
            c->cine_link_next_image();
        else
            c->cine_next_image();
    }
    update_panel_position();
    busy = 0;
    return 0;
}

// The value is kept here and pushed into the series now listed. Series created later don't have
// it, so rebuild_after_rearrangement calls this and set_rock again.
int cine_controller_dialog_class::set_direction(int32_t d) {
    direction = d;
    for (const cine_series_ref& c : cine_series_list) c->set_direction(d);
    return 0;
}

int cine_controller_dialog_class::set_rock(int32_t flag) {
    rock = flag;
    for (const cine_series_ref& c : cine_series_list) c->set_rock(flag);
    return 0;
}

int cine_controller_dialog_class::set_auto_advance(int32_t flag) {
    auto_advance = flag;
    for (const cine_series_ref& c : cine_series_list) c->set_auto_advance(flag);
    return 0;
}

// The limited sum is what gets stored, so steps past a limit don't pile up and the first step back
// takes effect at once. Contrast and brightness are kept the same way through their own clamp.
int cine_controller_dialog_class::change_magnification(float delta) {
    magnification = std::max(minimum_magnification, std::min(maximum_magnification, magnification + delta));
    return magnify(magnification);
}

int cine_controller_dialog_class::change_contrast(float delta) {
    contrast_value = cine_clamp_fraction(contrast_value + delta);
    return contrast(contrast_value);
}

int cine_controller_dialog_class::change_brightness(float delta) {
    brightness_value = cine_clamp_fraction(brightness_value + delta);
    return brightness(brightness_value);
}

namespace {
// Applies f to the series in list order and stops at the first failure, so the series before it
// keep the change. An empty list counts as success.
int each_series(const std::vector<cine_series_ref>& list, const char* name, const std::function<int(cine_series_class&)>& f) {
    for (const cine_series_ref& c : list) {
        if (f(*c) != 0) {
            norva_log_error() << name << ": wasn't able to display refresh the next cine image" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
}  // namespace

int cine_controller_dialog_class::magnify(float level) {
    return each_series(cine_series_list, "cine_controller_dialog_class::magnify",
                       [level](cine_series_class& c) { return c.magnify(level); });
}
int cine_controller_dialog_class::contrast(float value) {
    return each_series(cine_series_list, "cine_controller_dialog_class::contrast",
                       [value](cine_series_class& c) { return c.contrast(value); });
}
int cine_controller_dialog_class::brightness(float value) {
    return each_series(cine_series_list, "cine_controller_dialog_class::brightness",
                       [value](cine_series_class& c) { return c.brightness(value); });
}
// The level is stored before it is shown, so it stays recorded even if a series fails to display
// it.
int cine_controller_dialog_class::enhance(int32_t level) {
    enhancement_level = level;
    return each_series(cine_series_list, "cine_controller_dialog_class::enhance",
                       [level](cine_series_class& c) { return c.enhance(level); });
}

int cine_controller_dialog_class::invert() {
    return each_series(cine_series_list, "cine_controller_dialog_class::invert",
                       [](cine_series_class& c) { return c.invert(); });
}

// A number above 0 selects one series and switches to individual mode; 0 goes back to study cine.
// Negative numbers are refused before any state changes.
int cine_controller_dialog_class::switch_to_individual_series(int32_t n) {
    static const char name[] = "cine_controller_dialog_class::switch_to_individual_series";
    if (n < 0) {
        norva_log_error() << name << ": no series " << n << norva_log_eol;
        return -1;
    }
    individual_series = n;
    return set_cine_operating_mode(n > 0 ? 1 : 0);
}

// Forgets the chosen series if it is the one leaving the screen. The operating mode is left alone.
int cine_controller_dialog_class::remove_ind_cine_off_screen(int32_t n) {
    if (individual_series == n) individual_series = 0;
    return 0;
}

int cine_controller_dialog_class::change_pan_x(int32_t d) {
    for (const cine_series_ref& c : cine_series_list) c->change_pan_x(d);
    return 0;
}
int cine_controller_dialog_class::change_pan_y(int32_t d) {
    for (const cine_series_ref& c : cine_series_list) c->change_pan_y(d);
    return 0;
}

// n is a position on the scale of the longest series. A linked series is moved by the same offset
// from its own base: with longest base 10, n 15 and own base 4, it goes to 4 + 15 - 10 = 9.
// Unlinked series get n itself.
int cine_controller_dialog_class::set_position(int32_t n) {
    const int32_t base = longest_series ? longest_series->linked_base : 0;
    for (const cine_series_ref& c : cine_series_list)
        c->change_position(c->is_linked() ? c->linked_base + n - base : n);
    return 0;
}
// Unlike set_position, the trims pass the same number to linked and unlinked series, with no shift
// by the base.
int cine_controller_dialog_class::set_low_trim(int32_t n) {
    for (const cine_series_ref& c : cine_series_list) c->change_low_trim(n);
    return 0;
}
int cine_controller_dialog_class::set_high_trim(int32_t n) {
    for (const cine_series_ref& c : cine_series_list) c->OnHighTrimChanged(n);
    return 0;
}

// The third argument of page_study picks the direction, 0 onward and 1 back, and the fourth is 1
// for a series and 2 for a page. The four paging methods differ in just these and in the check for
// going back.
int cine_controller_dialog_class::show_next_series() {
    if (const navigate_controller_ref& n = the_navigate_controller())
        n->page_study(screen_number, current_study_widget, 0, 1, 3);
    return 0;
}
// Going back needs a study view that is past its first position; at position 0, or without a view,
// nothing happens.
int cine_controller_dialog_class::show_previous_series() {
    if (const navigate_controller_ref& n = the_navigate_controller())
        if (current_study_widget && current_study_widget->get_study_view() &&
            current_study_widget->get_study_view()->current_position > 0)
            n->page_study(screen_number, current_study_widget, 1, 1, 3);
    return 0;
}
int cine_controller_dialog_class::show_next_series_page() {
    if (const navigate_controller_ref& n = the_navigate_controller())
        n->page_study(screen_number, current_study_widget, 0, 2, 3);
    return 0;
}
int cine_controller_dialog_class::show_previous_series_page() {
    if (const navigate_controller_ref& n = the_navigate_controller())
        if (current_study_widget && current_study_widget->get_study_view() &&
            current_study_widget->get_study_view()->current_position > 0)
            n->page_study(screen_number, current_study_widget, 1, 2, 3);
    return 0;
}

// Finds the cine series that an image cell belongs to. Returns 0 when found, 1 when there is no
// match and -1 when no series are listed; out is set only on 0.
int cine_controller_dialog_class::find_cine_series_to_use(int32_t uid, cine_series_ref& out) {
    static const char name[] = "cine_controller_dialog_class::find_cine_series_to_use";
    if (cine_series_list.empty()) return -1;
    for (const cine_series_ref& c : cine_series_list) {
        if (c->get_image_cell() && c->get_image_cell()->get_uid() == uid) {
            out = c;
            return 0;
        }
    }
    // The id may belong to another cell of a cine series than the one being played in, so the
    // cell's parent series is looked up and matched against the list.
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    widget_series_ref parent;
    if (!controller || controller->get_widget_image_by_uid(uid, nullptr, nullptr, cell) != 0 || !cell ||
        cell->get_widget_series_parent(parent) != 0 || !parent) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return 1;
    }
    for (const cine_series_ref& c : cine_series_list)
        if (c->get_widget_series().get() == parent.get()) {
            out = c;
            return 0;
        }
    return 1;
}

// Starts cine on a screen without the user, for the wizard step. What it does depends on whether a
// cine mode is already current.
int cine_controller_dialog_class::automate_start_cine(int32_t screen) {
    static const char name[] = "cine_controller_dialog_class::automate_start_cine";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    const int32_t mode = controller->get_current_operating_mode();
    if (mode == CINE_TOOL_MODE || mode == CINE_STUDY_MODE || mode == CINE_INDIVIDUAL_MODE) {
        study_tree_ref study;
        if (controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
            norva_log_error() << name << ": could not get current study" << norva_log_eol;
            return -1;
        }
        // The same study with a filled list is left running as it is, so repeating the step does
        // not restart the loop.
        if (study.get() == current_study.get() && !cine_series_list.empty()) {
            norva_log_info() << name << ": there is the same study cineing, just bail " << norva_log_eol;
            return 0;
        }
        screen_number = screen;
        // The study is replaced before startup_cine_mode runs. This path skips start_mode, so the
        // settings and tools list stay as they were last read.
        current_study = study;
        return startup_cine_mode() == 0 ? 0 : -1;
    }
    screen_number = screen;
    if (start_mode(CINE_TOOL_MODE) != 0) {
        norva_log_error() << name << ": could not start MULTIPLE_CINE mode" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Switches between playing one series and playing the study. An empty list leads to individual
// mode whichever was asked for.
int cine_controller_dialog_class::set_cine_operating_mode(int32_t individual) {
    static const char name[] = "cine_controller_dialog_class::set_cine_operating_mode";
    number_of_series = static_cast<int32_t>(cine_series_list.size());
    image_controller_class* controller = the_image_controller();
    if (individual == 1 || cine_series_list.empty()) {
        // playing is left as it was, which lets the switch back to study cine start the timer
        // again.
        stop_timer();
        mode_number = CINE_INDIVIDUAL_MODE;
        if (controller) controller->set_current_operating_mode(CINE_INDIVIDUAL_MODE);
        return 0;
    }
    if (playing) start_timer(interval, 0);
    mode_number = CINE_STUDY_MODE;
    if (controller) controller->set_current_operating_mode(CINE_STUDY_MODE);
    if (init_cine_series_list() != 0) {
        norva_log_error() << name << ": could not create cine series list " << norva_log_eol;
        return -1;
    }
    refresh_panel();
    return 0;
}

// Builds the series list again after series were moved about, keeping rock, direction and speed,
// where setup_cine_series would reset rock and direction.
int cine_controller_dialog_class::rebuild_after_rearrangement() {
    static const char name[] = "cine_controller_dialog_class::OnRearrangeSeriesEnd";
    // Read before stop(), which clears it. When the start message has already stopped cine,
    // resume_after_rearrangement carries the answer instead.
    const bool was_playing = playing != 0;
    if (was_playing) stop();
    // stop() cancels prefetching too, but it does nothing when cine was not playing, so the cancel
    // is repeated for that case.
    if (image_controller_class* controller = the_image_controller()) controller->get_image_server().cancel_prefetch();
    if (init_cine_series_list() != 0) {
        norva_log_error() << name << ": could not create cine series list " << norva_log_eol;
        if (image_controller_class* controller = the_image_controller())
            controller->set_operating_mode(CINE_BASE_MODE);
        return -1;
    }
    // The rebuilt list holds new series objects, which need the stored rock and direction handed
    // to them.
    set_rock(rock);
    set_direction(direction);
    refresh_panel();
    // Playing resumes if it ran before the move. Otherwise setting 4, which starts cine by itself,
    // decides.
    if (resume_after_rearrangement == 1 || was_playing) {
        resume_after_rearrangement = 0;
        play();
    } else if (settings.member(4) == 1) {
        play();
    }
    return 0;
}

// Used after the image area was resized. The cine series objects are kept, and each is pointed at
// the new widget found by its screen, study and series index. The first lookup that fails ends the
// work with -1.
int cine_controller_dialog_class::OnChangeWidgetHier() {
    static const char name[] = "cine_controller_dialog_class::OnChangeWidgetHier";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    controller->get_image_server().cancel_prefetch();
    for (const cine_series_ref& c : cine_series_list) {
        int32_t format = 0;
        controller->get_current_screen_format(c->get_screen_number(), format);
        widget_screen_ref screen;
        if (controller->get_screen_widget_by_val(screen, c->get_screen_number(), format) != 0 || !screen) {
            norva_log_error() << name << ": could not get new screen widget" << norva_log_eol;
            return -1;
        }
        widget_study_ref study;
        if (screen->get_study_widget_by_val(study, c->get_study_index()) != 0 || !study) {
            norva_log_error() << name << ": could not get new study widget" << norva_log_eol;
            return -1;
        }
        widget_series_ref series;
        if (study->get_series_widget_by_val(series, c->get_series_index()) != 0 || !series) {
            norva_log_error() << name << ": could not get new series widget" << norva_log_eol;
            return -1;
        }
        c->set_widget_series(series);
        // Initialised with 0 here, while a newly made series gets 1 in init_cine_series_list.
        c->initialize(0);
    }
    if (cine_series_list.empty()) {
        controller->set_operating_mode(CINE_BASE_MODE);
        return 0;
    }
    refresh_panel();
    // The flag is cleared as it is used, so it restarts cine once. If cine still counts as
    // playing, play() would return at once, so the timer is started directly.
    if (resume_after_rearrangement == 1) {
        resume_after_rearrangement = 0;
        play();
    } else if (playing) {
        start_timer(interval, 0);
    }
    return 0;
}

// Fetches the first part of each series before playing starts, under a wait cursor that lasts
// until this method returns. The first failed fetch ends it with -1 and leaves the remaining
// series unfetched.
int cine_controller_dialog_class::initiate_upfront_partial_download() {
    static const char name[] = "cine_controller_dialog_class::initiate_upfront_partial_download";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 0;
    shell_wait_cursor wait;
    norva_timer timer;
    norva_timer_start(&timer);
    int32_t total = 0;
    for (const cine_series_ref& c : cine_series_list) {
        // The cast drops the fraction: 200 images at 0.25 give 50, and 3 images at 0.5 give 1.
        const int32_t n = static_cast<int32_t>(c->get_image_count() * upfront_fraction);
        std::vector<ip_image_server_request_class*> requests;
        c->get_upcoming_image_server_requests(n, requests);
        // The hand-over gives the list's references up; these keep each
        // request for its fetch.
        std::vector<norva_ref_ptr<ip_image_server_request_class>> kept(requests.begin(), requests.end());
        cine_hand_over_prefetch(requests);
        for (const norva_ref_ptr<ip_image_server_request_class>& r : kept) {
            if (controller->get_image_server().fetch_now(r.get()) != 0) {
                norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
                return -1;
            }
            ++total;
        }
    }
    norva_timer_stop(&timer);
    if (display_timing_switch)
        timing_stream() << name << ": " << total << " total fetched images in " << cine_series_list.size()
                        << " series: TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

// Ties cine to the shell's messages. Changes come in pairs: the start message halts playing and
// the end message builds the series again. Most handlers do nothing unless the mode is active,
// since they are registered from construction on.
void cine_controller_dialog_class::add_cine_message_handlers() {
    // Wraps a callback without a result into a handler that returns 0. The callback is copied into
    // the handler, so it outlives this local; this is held as a plain pointer, so the dialog must
    // exist as long as messages can arrive.
    auto on = [this](uint32_t message, std::function<void(shell_word*, int)> f) {
        add_message_handler(message, [f](shell_word* w, int n) -> port::win::LRESULT {
            f(w, n);
            return 0;
        });
    };
    // These messages end the cine mode altogether instead of pausing it.
    for (uint32_t m : {cleanup_for_exit_message, new_patient_message, refresh_buttons_message})
        on(m, [this](shell_word*, int) {
            if (active) bail_cine_mode();
        });
    for (uint32_t m : {series_mode_change_start_message, study_mode_change_message, format_change_start_message,
                       new_study_message, study_position_change_start_message})
        on(m, [this](shell_word*, int) {
            if (!active) return;
            // Comes before the list is cleared, because stop() goes through the list to tell the
            // cells that cine has ended.
            stop();
            redisplay_panel();
            cine_series_list.clear();
            mode_number = CINE_STUDY_MODE;
            remove_all_individual_series();
            // stop() returns early in individual mode, so playing is cleared and prefetching
            // cancelled here as well.
            playing = 0;
            if (image_controller_class* c = the_image_controller()) c->get_image_server().cancel_prefetch();
        });
    on(series_rearrange_start_message, [this](shell_word*, int) {
        if (!active) return;
        // Remembered before stop() clears playing; rebuild_after_rearrangement reads it when the
        // end message comes.
        resume_after_rearrangement = playing ? 1 : 0;
        if (playing) stop();
    });
    on(resize_image_area_message, [this](shell_word*, int) {
        if (active) stop();
    });
    // The end of a layout change. Clearing rate_set makes setup_cine_series take the speed from
    // the header or the table again, not from an earlier choice.
    for (uint32_t m : {series_mode_changed_message, study_mode_change_end_message, study_change_end_message,
                       study_positions_changed_message, format_change_end_message})
        on(m, [this](shell_word*, int) {
            if (!active) return;
            cine_series_list.clear();
            rate_set = 0;
            setup_cine_series();
        });
    // Another study means the individually played series no longer apply, so they are removed and
    // study mode restored before the new series are set up.
    on(selected_study_changed_message, [this](shell_word*, int) {
        if (!active) return;
        if (playing) stop();
        mode_number = CINE_STUDY_MODE;
        individual_series = 0;
        remove_all_individual_series();
        cine_series_list.clear();
        rate_set = 0;
        setup_cine_series();
    });
    on(series_rearrange_end_message, [this](shell_word*, int) {
        if (active) rebuild_after_rearrangement();
    });
    on(image_area_resized_message, [this](shell_word*, int) {
        if (active) OnChangeWidgetHier();
    });
    // Home and End need cine_active, not just active, so they are ignored while another mode lies
    // on top of cine. m is captured by value because it changes with each pass of the loop.
    for (uint32_t m : {home_key_message, end_key_message})
        on(m, [this, m](shell_word*, int) {
            if (!cine_active) return;
            for (const cine_series_ref& c : cine_series_list)
                m == home_key_message ? c->display_first_image() : c->display_last_image();
            update_panel_position();
        });
}

// --- the "cine" step ---------------------------------------------------------------------

int cine_controller_dialog_class::register_wizard_actions() {
    // Registers the wizard step that starts cine, with a factory making a new cine_wizard_class
    // for each call. Without a wizard master there is nothing to register, and that counts as
    // success.
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(new wizard_script_details_class("cine", 1543, 0, 1, CINE_TOOL_MODE, 0, 0, 1, 1));
    const int32_t none[WIZARD_PARAMETERS] = {0, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    // Allows the step in the first context and no other.
    for (int32_t i = 0; i < WIZARD_CONTEXTS; ++i) contexts[i] = i == 0 ? 1 : 0;
    details->set_parameter_name_ids(none);
    details->set_parameter_types(none);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action([] { return wizard_change_ref(new cine_wizard_class); }, details) != 0 ? -1
                                                                                                               : 0;
}

// Runs the wizard step: finds the cine dialog, works out the screen and hands over to
// automate_start_cine.
int cine_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "cine_wizard_class::specific_apply";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    controller_mode_skeleton_class* found = nullptr;
    // The dialog is accepted only if the map reports 1, its name matches and the cast succeeds;
    // otherwise cine is null and the step fails with -1.
    auto* cine = map && map->get_controller_mode_dialog(CINE_TOOL_MODE, found) == 1 && found &&
                         std::strcmp(found->dialog_name().text(), "cine_controller_dialog_class_nt") == 0
                     ? dynamic_cast<cine_controller_dialog_class*>(found)
                     : nullptr;
    if (!cine) {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    // Screen 0 is used when the context has no study widget or the first one's parent is not a
    // screen.
    int32_t screen = 0;
    if (context && !context->widget_studies.empty() && context->widget_studies.front())
        if (auto* s = dynamic_cast<widget_screen_class*>(context->widget_studies.front()->get_parent()))
            screen = s->get_screen_number();
    if (cine->automate_start_cine(screen) != 0) {
        norva_log_error() << name << ": error doing automate." << norva_log_eol;
        return -1;
    }
    return 0;
}
