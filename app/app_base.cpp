/*
 * Runs the station from start-up to exit: InitInstance calls start_up, run_main_window and
 * close_down in that order and keeps the exit status. start_up builds in dependency order, because
 * the station object reads its configuration through the database, the texts follow that
 * configuration, and the tool tables must be filled before the controller and main window use
 * them. A step that fails calls release, which the normal close-down and the destructor use too,
 * so the flags and null checks in it decide what there is to give back. Other code reaches the
 * controllers and the database through global pointers into this object, and release clears those
 * pointers.
 */
#include "app/app_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/dictation_tools.h"
#include "app/dsa_tools.h"
#include "app/cine_tools.h"
#include "app/image_tools.h"
#include "app/markup_tools.h"
#include "app/ortho_tools.h"
#include "app/magnify_tools.h"
#include "app/menu_tools.h"
#include "app/main_window.h"
#include "app/output_tools.h"
#include "app/save_tools.h"
#include "app/sr_tools.h"
#include "app/preset_tools.h"
#include "app/scout_tools.h"
#include "app/station_startup.h"
#include "app/stop_signals.h"
#include "app/study_display_hooks.h"
#include "app/teaching_tools.h"
#include "app/web_page_tools.h"
#include "app/wizard_tools.h"
#include "app/pane_tools.h"
#include "app/tray_tools.h"
#include "app/summary_tools.h"
#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/interface_controller.h"
#include "display/controller/study_view_audit.h"
#include "display/controller/undo_redo_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/multiple_monitors.h"
#include "display/widgets/widget_image.h"
#include "platform/qeb_signal_task.h"
#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "port/sys/memory_status.h"
#include "port/ui/backend.h"
#include "port/ui/ui.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/reports/report_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/study_seams.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/spine_annotation.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/window_level_interface.h"
#include "tools/web_pages/web_page_dialogs.h"
#include "tools/wizards/user_wizard.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {

// Set by station_request_close_down and cleared when start_up begins, so a request from an earlier
// run does not count against a new one.
bool g_close_requested = false;

// How long close-down lets queued signals go.
const uint32_t k_last_signals_ms = 2000;

// The lines of the start-up's steps, whatever the log level.
void step_line(const char* text) { norva_log_audit() << "app_base::start_up: " << text << norva_log_eol; }

}  // namespace

// The table is allocated once and not deleted, so it can be filled before start_up and read until
// the process ends, whatever the order in which static objects are destroyed.
station_makers& get_station_makers() {
    static station_makers* makers = new station_makers;
    return *makers;
}

int32_t database_connection_value() { return get_station_db_connection(); }

// The flag is set first, so code woken by the closing dialogs already sees the request. The end
// message is posted, not sent: the call returns without waiting for the main loop, which then
// leaves DoModal and lets InitInstance go on to close_down. Without a main window only the flag
// and the log line remain. A null reason is logged as empty text.
void station_request_close_down(const char* reason) {
    norva_log_audit() << "station_request_close_down: " << (reason ? reason : "") << ": closing the station down"
                      << norva_log_eol;
    g_close_requested = true;
    main_window_handler_class::close_all_modal_dialogs();
    if (main_window_handler_class* main = the_main_window())
        if (main->m_hWnd) PostMessage(main->m_hWnd, CMainWindow::end_main_loop_message(), 0, 0);
}

bool station_close_down_requested() { return g_close_requested; }

// A null program name becomes an empty string, since building a std::string from null is
// undefined.
app_base::app_base(const char* program_name) : CWinApp("rq7410"), program_name_(program_name ? program_name : "") {}

// Covers an object destroyed without a close_down. After a close_down the lock and connection
// flags are already false and the controllers gone, so those parts are skipped.
app_base::~app_base() { release(); }

// Both paths return FALSE, which tells the framework not to start a message loop of its own: the
// main window's modal loop has already run, or start-up failed. The result is passed on through
// status_.
BOOL app_base::InitInstance() {
    if (start_up() != 0) {
        status_ = 1;
        return FALSE;
    }
    const int ran = run_main_window();
    // Runs even when the window could not be made, because start_up had succeeded and its
    // resources are held. The status still comes from run_main_window, so that case exits with 1.
    close_down();
    status_ = ran;
    return FALSE;
}

int app_base::start_up() {
    static const char name[] = "app_base::start_up";
    g_close_requested = false;
    clear_wizard_scripts_stop();
    // The stop signals are watched from here on, before anything can fail. Each failing path below
    // goes through release, which ends the watch.
    watch_stop_signals();
    const std::string folder = station_program_folder();
    vantrel_edition = station_detect_vantrel(folder);
    title_ = vantrel_edition ? "RQ7410 Vantrel" : "RQ7410";

    // Until the trace log is open, failures are told on stderr. locked_ is set only after this
    // succeeds, so when another display holds the lock, release leaves that lock alone.
    if (station_take_instance_lock() != 0) {
        std::fprintf(stderr, "rq7410: another display is already running\n");
        release();
        return 1;
    }
    locked_ = true;
    station_connection_values values;
    if (station_read_connection_values(&values) != 0) {
        std::fprintf(stderr, "rq7410: no \"db name\" under %s\n", STATION_REGISTRY_KEY);
        release();
        return 1;
    }
    // The three steps run left to right and stop at the first failure. The driver check fills in
    // the driver name that the installation is then given, so the two cannot change places.
    if (vantrel_edition) {
        std::string driver;
        if (vantrel_check_screen() != 0 || vantrel_check_database_driver(&driver) != 0 ||
            vantrel_install_database(folder, values.name.c_str(), driver) != 0) {
            std::fprintf(stderr, "rq7410: the Vantrel edition cannot start (see above)\n");
            release();
            return 1;
        }
    }
    const char* log_path = vantrel_edition ? VANTREL_LOG_PATH : STATION_LOG_PATH;
    if (station_open_trace_log(log_path) != 0) {
        std::fprintf(stderr, "rq7410: cannot create the trace log's folder\n");
        release();
        return 1;
    }
    std::printf("rq7410: trace log %s\n", port::map_path(log_path).c_str());
    if (vantrel_edition) step_line("the Vantrel edition");
    // connected_ stays false when this fails, and release then does not disconnect.
    if (station_connect_database(&database_, values) != 0) {
        std::fprintf(stderr, "rq7410: cannot connect to data source \"%s\" (see the trace log)\n", values.name.c_str());
        release();
        return 1;
    }
    connected_ = true;
    std::printf("rq7410: connected to data source \"%s\" as \"%s\"\n", values.name.c_str(), values.user.c_str());
    norva_log_audit() << name << ": connected to data source " << values.name.c_str() << " as "
                      << values.user.c_str() << norva_log_eol;
    // The viewing events commit on a connection of their own, not on the GUI thread.
    get_study_view_audit().start_writer(&database_);

    create_message_router();
    station_makers& makers = get_station_makers();
    // An empty maker is skipped and counts as success; only a maker that runs and returns non-zero
    // ends start-up. The signal names further down follow the same rule.
    if (makers.register_signal_service && makers.register_signal_service(&database_) != 0) {
        norva_log_error() << name << ": could not register the station's signal service" << norva_log_eol;
        release();
        return 1;
    }
    // Needs the open database, and fills in ae_ref_ and the configuration that the language and
    // the study services below read.
    if (start_station_object() != 0) {
        std::fprintf(stderr, "rq7410: the station's configuration cannot be used (see the trace log)\n");
        release();
        return 1;
    }
    if (makers.register_signal_names && makers.register_signal_names(&database_) != 0) {
        norva_log_error() << name << ": could not register the station's signals" << norva_log_eol;
        release();
        return 1;
    }
    const norva_string_class language = get_display_station().config().language();
    // A language without usable texts falls back to English instead of ending start-up. The log
    // line below asks the table for its language, so it names the one really in use, not the
    // configured one.
    if (get_string_table().set_language(language.text()) != 0) get_string_table().set_language("English");
    norva_log_audit() << name << ": texts in " << get_string_table().language() << norva_log_eol;

    // The study code is given the address of this object's database member, not a connection of
    // its own, so release must clear the pointer before the object goes.
    study_services& study = study_get_services();
    study.database = &database_;
    study.local_ae_ref = ae_ref_;
    study.vantrel_edition = vantrel_edition;
    study.timing_switch = display_timing_switch;

    wizard_master_base_class::set_executable_name(program_name_.c_str());
    // Before the master: its interpreter takes the commands as it is made.
    register_station_script_commands();
    wizard_master_ = new wizard_master_class;
    make_current_user_wizards();
    step_line("the wizard master");

    // The install calls come before the controller and the main window are made. Several add rows
    // to the main window's dialog table, and the dictation one also fills the controller's
    // factory; installed later, they would be missed when those objects are built.
    install_screen_format_engine();
    install_window_level();
    install_save_tools();
    install_magnify_tools();
    install_output_tools();
    install_sr_tools();
    install_dictation_tools();
    install_display_markup();
    install_spine_annotation();
    install_geometry_base();
    install_web_page_tools();
    install_preset_tools();
    install_scout_tools();
    install_image_tools();
    install_markup_tools();
    install_ortho_tools();
    install_pane_tools();
    install_wizard_tools();
    install_tray_tools();
    install_dsa_tools();
    install_cine_tools();
    install_teaching_tools();
    install_menu_tools();
    install_summary_tools();
    // A maker, when present, replaces the default controller completely; otherwise the interface
    // controller is made here.
    if (makers.image_controller)
        controller_ = makers.image_controller();
    else
        controller_ = new interface_controller_class;
    // Both globals point at the same object, which controller_ keeps alive. release sets them to
    // null before it drops that reference.
    the_image_controller() = controller_.get();
    the_interface_controller() = controller_.get();
    use_controller_display_hooks();
    // An empty cell, or one that yields no canvas, gives -1 and writes no file. The local
    // reference keeps the canvas alive while the bitmap is written.
    get_wizard_display_hooks().write_image_canvas_to_bmp_file = [](const widget_image_ref& cell,
                                                                   const norva_wide_string_class& file) {
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (!cell || cell->get_image_display_widget(canvas) != 0) return -1;
        return write_image_canvas_to_bmp_file(canvas.get(), file.c_str(), port::win::BI_RGB);
    };
    use_wizard_master_hooks();
    use_study_display_hooks(*controller_, folder);
    step_line("the image controller");

    // Comes after the controller and hooks exist, so a failure here has the most to give back, and
    // release handles that with the same checks as an early failure.
    if (start_connection_server() != 0) {
        release();
        return 1;
    }

    step_line("Bringing up main window...");
    // Only the object is made here; the window itself is created by DoModal in run_main_window.
    // The placement computed by start_station_object is therefore set in time. m_pMainWnd is a
    // plain pointer, and main_window_ owns the object.
    main_window_.reset(new CMainWindow);
    main_window_->set_placement(window_area_, title_.c_str());
    m_pMainWnd = main_window_.get();
    undo_controller_ = new undo_redo_controller_class;
    the_undo_controller() = undo_controller_.get();
    study_get_services().undo = undo_controller_.get();
    // Without a maker the report controller stays empty and start-up still succeeds.
    if (makers.report_controller) report_controller_ = makers.report_controller();
    size_image_cache();
    return 0;
}

// Returns 0 when the station has a usable configuration and at least one screen, else -1, and
// start_up then gives everything back. It also leaves window_area_ for the main window's
// placement.
int app_base::start_station_object() {
    static const char name[] = "app_base::start_station_object";
    display_station_class& station = get_display_station();
    station.set_database(&database_);
    station.site().forget();
    ae_config_class& config = station.config();
    // Starts from default values, so nothing from an earlier start-up survives and the path
    // without a DISPLAY service has a complete configuration.
    config = ae_config_class();
    if (station.site().get_ae_ref(ae_ref_) != 0) {
        // -1 marks a station without a service. close_down tests for it and then writes no window
        // positions, since there is no ref to store them under.
        ae_ref_ = -1;
        norva_log_audit() << name << ": the station has no DISPLAY service yet: its default configuration is used"
                          << norva_log_eol;
    } else if (config.read_from_database(&database_, ae_ref_) < 0) {
        // Only a negative result fails; zero and positive results are accepted.
        return -1;
    }
    station.set_station_type(config.station_type.text());
    const int32_t across = config.num_x_monitors, down = config.num_y_monitors;
    // Each direction needs at least one monitor. Testing them separately matters: -1 x -1 has the
    // product 1 and would pass a test of the product alone.
    if (across < 1 || down < 1 || across * down > STATION_MAX_SCREENS) {
        norva_log_error() << name << ": unknown screen configuration of " << across << " x " << down << " monitors"
                          << norva_log_eol;
        return -1;
    }
    multiple_monitors monitors;
    monitors.monitors_x = across;
    monitors.monitors_y = down;
    monitors.get_total_monitor_info();
    monitors.choose_display_style(monitors.screen_count, across, config.display_starting_monitor_x);
    // The right and bottom edges are start plus size, so they lie just outside the area. A start
    // of 1280 with a width of 2560 gives a right edge of 3840.
    window_area_ = RECT{monitors.window_start_x, monitors.window_start_y,
                        monitors.window_start_x + monitors.screen_size_x,
                        monitors.window_start_y + monitors.screen_size_y};
    // The screens are those the main window covers.
    std::vector<screen_rectangle> screens;
    // A screen counts when it lies within the area from left to right and its top edge falls
    // inside it; its bottom edge is not compared. With an area from 1280 to 3840, a monitor at 0
    // to 1280 is left out because 0 is less than 1280, while one at 1280 to 2560 is kept as x
    // 1280, width 1280. The count also stops at STATION_MAX_SCREENS.
    for (int32_t i = 0; i < monitors.screen_count && screens.size() < STATION_MAX_SCREENS; ++i) {
        const RECT& r = monitors.screen_rects[i];
        if (r.left >= window_area_.left && r.right <= window_area_.right && r.top >= window_area_.top &&
            r.top < window_area_.bottom)
            screens.push_back(screen_rectangle{r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
    if (screens.empty() || station.set_screens(screens) != 0) {
        norva_log_error() << name << ": unknown screen configuration: no screen lies in the display's area"
                          << norva_log_eol;
        return -1;
    }
    station.windows_major_version = monitors.os_major_version;
    norva_log_audit() << name << ": station " << ae_ref_ << " of type " << station.station_type() << " with "
                      << station.screen_count() << " screens in " << (window_area_.right - window_area_.left)
                      << " x " << (window_area_.bottom - window_area_.top) << norva_log_eol;
    return 0;
}

int app_base::start_connection_server() {
    static const char name[] = "app_base::start_connection_server";
    // Set to 0 before anything else, so a station that uses no server, or one whose server fails,
    // does not keep a handle from before.
    set_station_db_connection(0);
    if (!get_display_station().config().use_db_connect) return 0;
    port::com::ref<port::com::dispatch> server;
    port::com::variant handle;
    if (port::com::create(port::components::db_connect_progid, &server) < 0 || !server) {
        norva_log_error() << name << ": could not create the database connection server "
                          << port::components::db_connect_progid << ". Is it registered on the system?"
                          << norva_log_eol;
        return -1;
    }
    // The variant's type is checked as well as the call's result, because lVal holds the handle
    // only when the type is VT_I4.
    if (server->invoke(port::components::db_connect_get_handle, DISPATCH_METHOD, nullptr, 0, &handle, nullptr) < 0 ||
        handle.vt != VT_I4) {
        norva_log_error() << name << ": the database connection server gave no connection" << norva_log_eol;
        return -1;
    }
    set_station_db_connection(handle.lVal);
    step_line("connected through the database connection server");
    return 0;
}

// Failure here is not fatal: start_up has no result to check, and the cache simply keeps the size
// it had.
void app_base::size_image_cache() {
    static const char name[] = "app_base::size_image_cache";
    MEMORYSTATUSEX memory{};
    // GlobalMemoryStatusEx requires the structure's size to be filled in before the call and fails
    // without it.
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory)) {
        norva_log_error() << name << ": the machine's memory is not known; the cache keeps its size" << norva_log_eol;
        return;
    }
    ip_image_server_class& server = controller_->get_image_server();
    server.modify_image_cache_size(station_image_cache_size(memory.ullTotalPhys, vantrel_edition),
                                   CACHE_SIZE_SET_AND_FREE);
    // The cache is asked for its size again instead of logging the requested number, so the line
    // shows what the server really holds.
    norva_log_audit() << name << ": image cache of " << server.modify_image_cache_size(0, CACHE_SIZE_QUERY)
                      << " bytes for " << static_cast<int64_t>(memory.ullTotalPhys) << " bytes of memory"
                      << norva_log_eol;
}

int app_base::run_main_window() {
    static const char name[] = "app_base::run_main_window";
    if (std::strcmp(port::ui::current_backend().name(), "x11") == 0) {
        const char* display = std::getenv("DISPLAY");
        std::printf("rq7410: the main window shows on the X display %s\n", display ? display : "");
    } else {
        std::printf("rq7410: no X display: the station runs headless\n");
    }
    // The loop below can last for the whole session. When stdout is a pipe or a file it is
    // buffered, and without the flush the start-up lines would not appear until much later.
    std::fflush(stdout);
    const INT_PTR result = main_window_->DoModal();
    // -1 alone does not mean failure: the window must also never have been shown. A loop that ends
    // with -1 after the window was up still counts as a normal run and returns 0.
    if (result == -1 && !main_window_->shown()) {
        norva_log_error() << name << ": could not create the main window from template " << MAIN_WINDOW_TEMPLATE
                          << norva_log_eol;
        std::fprintf(stderr, "rq7410: the main window cannot be made (see the trace log)\n");
        return 1;
    }
    return 0;
}

// The order matters: dialogs and controller are told to clean up while router, database and
// windows still exist, and release takes those away only afterwards.
int app_base::close_down() {
    static const char name[] = "app_base::close_down";
    if (message_router_class* router = get_message_router())
        router->broadcast_message(cleanup_for_exit_message, 0, 0);
    if (controller_) controller_->cleanup_for_exit();
    destroy_web_page_dialogs();
    close_teaching_listener();
    const norva_string_class& user = current_user_name();
    // Positions are written only with a connection, a station ref and a user name. The tests run
    // left to right, so the write is not tried when one is missing, and close-down goes on whether
    // or not it succeeds.
    if (connected_ && ae_ref_ >= 0 && user.length() &&
        get_window_positions().write_to_database(&database_, ae_ref_, user.text()) == 0)
        norva_log_audit() << name << ": window positions of " << user << " written" << norva_log_eol;
    // The listeners close before the signal senders are shut down below, and while the database is
    // still connected.
    if (get_station_makers().close_listeners) get_station_makers().close_listeners();
    // The last signals (the display going down) may still be on their way.
    qeb_signal_sender_shutdown(k_last_signals_ms);
    release();
    norva_log_audit() << name << ": closed down" << norva_log_eol;
    return 0;
}

// Works from any stage of start-up, so it may assume nothing was made. Windows go first, then the
// controllers, the router and the audit writer; the database follows its users, and the instance
// lock comes near the end, so another display cannot start while this one still holds its
// connection.
void app_base::release() {
    // Cleared before the window is destroyed, so the framework's pointer does not outlive the
    // object it points to.
    if (m_pMainWnd == main_window_.get()) m_pMainWnd = nullptr;
    main_window_.reset();
    release_wizard_tools();
    if (undo_controller_) {
        // The shared pointers are cleared before the reference is dropped, so no reader finds a
        // controller that is already gone.
        study_get_services().undo = nullptr;
        the_undo_controller() = nullptr;
        undo_controller_.release();
    }
    report_controller_.release();
    wizard_master_.release();
    current_user_wizards().release();
    if (controller_) {
        the_image_controller() = nullptr;
        the_interface_controller() = nullptr;
        controller_.release();
    }
    release_message_router();
    // The writer uses database_ for its events, so it must finish before the disconnect below.
    get_study_view_audit().finish_writer();
    if (connected_) {
        database_.disconnect();
        connected_ = false;
    }
    // The pointer is cleared only when it is this object's database; one that somebody else has
    // set stays as it is.
    if (get_display_station().database() == &database_) get_display_station().set_database(nullptr);
    if (study_get_services().database == &database_) study_get_services().database = nullptr;
    if (locked_) {
        station_release_instance_lock();
        locked_ = false;
    }
    unwatch_stop_signals();
}
