/*
 * Runs the report window: it fetches the structured reports of the selected study, lists and shows
 * them in the viewer, and sends an edited or new one to storage. start_mode picks the path: a new
 * report opens at once, reports under vbj_ae_title are read directly, and others are requested
 * from a server as jobs that a timer follows through on_poll. The direct and the polled path both
 * load through get_sr_ddo_from_image, then show_retrieved_reports brings the viewer back. Menu ids
 * follow the order of current_study's sr_documents, so the menu is rebuilt before each showing.
 * Closing hides the window and keeps it for the next start.
 */
#include "reports/sr/sr_dialog.h"

#include <cstdio>
#include <cstring>

#include "archive/dare_requester.h"
#include "archive/qsl/qsl_objects.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_service.h"
#include "port/controls/menu.h"
#include "port/core/paths.h"
#include "port/ui/ui.h"
#include "reports/sr/sr_image_handler.h"
#include "reports/sr/sr_study_rows.h"
#include "reports/sr/sr_viewer.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_seams.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {

const char k_registry_key[] = "SOFTWARE\\Brek\\Zelto 4";
// Serves both as the dialog's own name and as its key in the controller-mode map, so the two stay
// equal by sharing this one text.
const char k_dialog_name[] = "dicom_sr_dialog_class_nt";

// A setting, written back with its default when it cannot be read.
norva_string_class setting(const char* value_name, const char* fallback) {
    // Only the return code decides whether the stored value counts; its text is not checked here.
    // The result of writing the default back is ignored, so the caller gets a usable value even
    // when the registry cannot be written.
    norva_string_class value;
    if (get_registry_string(QEB_HKEY_LOCAL_MACHINE, k_registry_key, value_name, value) == 0) return value;
    set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, k_registry_key, value_name, fallback);
    return norva_string_class(fallback);
}

// An empty resource text counts as a missing one, so a caption falls back to the given text rather
// than showing blank. name is the calling method, so that the log line points at the place that
// wanted the text.
norva_string_class language_text(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

}  // namespace

// A missing date or time reads N/A, while one that is present but cannot be converted is logged
// and left blank. With neither given and n = 2 the label is "N/A", two spaces, "   N/A" and "
// Report 2", that is "N/A     N/A Report 2".
std::string sr_menu_label(const char* content_date, const char* content_time, int32_t n) {
    static const char name[] = "dicom_sr_dialog_class_nt::initialize_popup_menu";
    std::string label;
    char buffer[64] = "";
    if (!content_date || !*content_date)
        label += "N/A";
    else if (convert_to_current_local_date_format(content_date, buffer, sizeof buffer) == 0)
        label += buffer;
    else
        norva_log_error() << name << ": could not convert studydate" << norva_log_eol;
    label += "  ";
    if (!content_time || !*content_time)
        label += "   N/A";
    else if (convert_to_current_local_time_format(content_time, buffer, sizeof buffer) == 0)
        label += buffer;
    else
        norva_log_error() << name << ": could not convert study time" << norva_log_eol;
    return label + " Report " + std::to_string(n);
}

// Reads the settings and stylesheets, then builds the storage and hooks up the shell messages. No
// failure here stops construction: a stylesheet that cannot be read is logged and leaves its text
// empty.
dicom_sr_dialog_class_nt::dicom_sr_dialog_class_nt() {
    static const char name[] = "dicom_sr_dialog_class_nt::dicom_sr_dialog_class_nt";
    report_repository_ae_title = setting("report repository ae title", "OS1");
    report_manager_ae_title = setting("report manager ae title", "OS1");
    vbj_ae_title = setting("vbj ae title", "OS1");
    jpeg_path = setting("jpeg path", "\\zelto\\dicom-sr\\jpeg\\");
    // Each row ties a registry value and its default path to the member that receives the file's
    // text, so a further stylesheet needs only a row here.
    const struct {
        const char* value;
        const char* fallback;
        norva_string_class* text;
        const char* failure;
    } sheets[] = {
        {"xsl viewable to raw filename", "\\zelto\\dicom-sr\\xsl\\viewable_to_raw.xsl", &viewable_to_raw_xsl,
         ": could not read in viewable to raw xsl file "},
        {"xsl raw to viewable filename", "\\zelto\\dicom-sr\\xsl\\raw_to_viewable.xsl", &raw_to_viewable_xsl,
         ": could not read in raw to viewable xsl file "},
        {"xsl sr editable filename", "\\zelto\\dicom-sr\\xsl\\sr_editable.xsl", &editable_xsl,
         ": could not read in editable xsl file "},
        {"xsl sr readonly filename", "\\zelto\\dicom-sr\\xsl\\sr_readonly.xsl", &readonly_xsl,
         ": could not read in readonly xsl file "},
    };
    for (const auto& s : sheets) {
        const norva_string_class file = setting(s.value, s.fallback);
        if (read_xsl_file(file.text(), *s.text) != 0)
            norva_log_error() << name << s.failure << file << norva_log_eol;
    }
    // Comes after the loop because the storage is handed the two conversion sheets' texts here;
    // built earlier it would be given empty ones.
    storage = norva_ref_ptr<dicom_sr_storage_class>(
        new dicom_sr_storage_class(jpeg_path.text(), raw_to_viewable_xsl.text(), viewable_to_raw_xsl.text()));
    storage->set_screen_number(screen_number);
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        OnClose();
        return 1;
    });
    // The second word carries the address of the UID text, so it is read only when at least two
    // words came. Otherwise null is passed on, which OnStudyArrived ignores.
    add_message_handler(study_arrived_message, [this](shell_word* w, int n) -> LRESULT {
        const char* uid = w && n > 1 ? reinterpret_cast<const char*>(w[1]) : nullptr;
        OnStudyArrived(uid);
        return 1;
    });
    for (uint32_t m : {patient_change_end_message, study_change_end_message})
        add_message_handler(m, [](shell_word*, int) -> LRESULT { return 1; });
    // Words that were not sent become 0, so a short message still reaches OnMultibuttonClick with
    // defined values.
    add_message_handler(multibutton_click_message, [this](shell_word* w, int n) -> LRESULT {
        return OnMultibuttonClick(w && n > 0 ? static_cast<int32_t>(w[0]) : 0,
                                  w && n > 1 ? static_cast<int32_t>(w[1]) : 0);
    });
}

dicom_sr_dialog_class_nt::~dicom_sr_dialog_class_nt() {
    // The popup menu is never attached to a window as its menu, so Windows does not free it with
    // the window and it has to be destroyed here.
    if (report_menu) DestroyMenu(report_menu);
}

// Deliberately does nothing: an object of this class does not free itself when its window goes, so
// its creator keeps ownership. station_dicom_sr_dialog overrides this for the instance made on the
// heap.
void dicom_sr_dialog_class_nt::PostNcDestroy() {}

// Reads the whole file into text: 0, or -1 when it cannot be opened or read or has no bytes. text
// is emptied first, so every failure leaves it empty rather than holding an earlier sheet.
int dicom_sr_dialog_class_nt::read_xsl_file(const char* file_name, norva_string_class& text) {
    static const char name[] = "dicom_sr_dialog_class_nt::read_xsl_file";
    text = "";
    const std::string local = port::map_path(file_name ? file_name : "");
    std::FILE* f = local.empty() ? nullptr : std::fopen(local.c_str(), "rb");
    if (!f) {
        norva_log_error() << name << " : could not open file : " << (file_name ? file_name : "") << norva_log_eol;
        return -1;
    }
    std::string bytes;
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error, so ferror tells them apart. It
    // must be asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        norva_log_error() << name << " : could not read from file : " << file_name << norva_log_eol;
        return -1;
    }
    if (bytes.empty()) {
        norva_log_error() << name << " : file : " << file_name << " is zero length" << norva_log_eol;
        return -1;
    }
    // Assigned as a C string, so the text ends at the first zero byte if the file holds one.
    text = bytes.c_str();
    return 0;
}

void dicom_sr_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    // Ties the viewer member to its control in the dialog; the member has a window to act on only
    // once this exchange has run.
    DDX_Control(dx, SR_VIEWER_CONTROL, viewer);
}

BOOL dicom_sr_dialog_class_nt::OnInitDialog() {
    static const char name[] = "dicom_sr_dialog_class_nt::OnInitDialog";
    SetWindowText(language_text(3777, "XXXXX", name).text());
    controller_mode_dialog_class::OnInitDialog();
    rescale_to_station_font();
    move_to_screen(screen_number);
    // Must be set before the button table below, which computes positions from it, and before
    // place_viewer, which leaves room for the button row.
    button_size = get_display_station().config().button_size();
    // The positions grow with the button size: with button_size 64 the buttons start at x = 20, 94
    // and 173. A button that cannot be created is logged and the rest of the dialog is still set
    // up.
    const struct {
        int32_t id, x, face;
        uint32_t label;
        const char* fallback;
    } buttons[] = {
        {SR_LIST_BUTTON, 20, 263, 6093, "List structured reports"},
        {SR_SAVE_BUTTON, button_size + 30, 21, 515, "XXXXX"},
        {SR_EXIT_BUTTON, 2 * button_size + 45, 40, 825, "XXXXX"},
    };
    for (const auto& b : buttons) {
        const norva_string_class label = language_text(b.label, b.fallback, name);
        if (create_multibutton_from_dll_default_size(b.id, b.x, 5, 1, b.face, 0, 0, 0, this, label.text()) != 0)
            norva_log_error() << name << ": could not create button " << b.id << norva_log_eol;
    }
    // Created empty and kept for the dialog's life; initialize_popup_menu refills it for each set
    // of reports.
    report_menu = CreatePopupMenu();
    const station_environment_class env(screen_number, nullptr, true);
    image_controller_class* controller = the_image_controller();
    viewer.SetReadOnlyXsl(readonly_xsl.text());
    viewer.SetEditableXsl(editable_xsl.text());
    viewer.SetDbConnection(env.db_connection);
    // Without a configured font neither setter is called, so the viewer keeps whatever font and
    // size it has.
    if (env.font_given()) {
        viewer.SetFontName(env.font_name.text());
        viewer.SetFontSize(env.font_size);
    }
    viewer.SetAeTitle(env.ae_title.text());
    viewer.SetUserId(controller ? controller->get_user_id().text() : "");
    viewer.SetLogFile(env.log_file.text());
    viewer.SetLogLevel(env.log_level);
    viewer.SetMonitorSize(env.monitor_size.text());
    viewer.SetLanguage(env.language.text());
    viewer.SetMonitorsAcross(env.monitors_across);
    viewer.SetMonitorsDown(env.monitors_down);
    // Screen numbers count from the station's first monitor: with starting_monitor 1 and screen 2
    // the viewer is given monitor 3.
    viewer.SetMonitorNumber(env.starting_monitor + screen_number);
    return TRUE;
}

// Changes only the highlight; whether a click has an effect is decided by the mode tests in
// OnMultibuttonClick. Returns -1 when the id names no control or one that is not a CMultibutton,
// since the cast gives null for both.
int dicom_sr_dialog_class_nt::toggle_button_enable(int32_t id, int on) {
    static const char name[] = "dicom_sr_dialog_class_nt::toggle_button_enable";
    auto* button = dynamic_cast<CMultibutton*>(GetDlgItem(id));
    if (!button) {
        norva_log_error() << name << ": button id " << id << " is null and shouldn't be" << norva_log_eol;
        return -1;
    }
    button->set_highlight(on);
    return 0;
}

void dicom_sr_dialog_class_nt::place_viewer(int width, int height) {
    // A size message can arrive before the viewer has its window, in which case only the dialog
    // itself is repainted.
    if (viewer.m_hWnd && IsWindow(viewer.m_hWnd)) {
        // The button row keeps the strip above top and the viewer gets the rest, with 2 pixels
        // free at each side. For button_size 64 and a size of 800 by 600 it is placed at 2, 109
        // and is 796 by 491; a dialog lower than the strip gives height 0, not a negative one.
        const int top = button_size + 45;
        viewer.MoveWindow(2, top, width - 4, height > top ? height - top : 0, TRUE);
        viewer.ShowWindow(SW_SHOW);
        viewer.Invalidate();
    }
    Invalidate();
}

// Returns -1 before the window is shown when the base class refuses, no study is selected or a
// direct read fails. A failed server request is different: the user gets a message box, the window
// still opens and the result is 0.
int dicom_sr_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "dicom_sr_dialog_class_nt::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    // Empties the viewer before anything is fetched, so that the report of an earlier study is not
    // left on view while the new one loads or when it fails.
    viewer.Clear();
    viewer.SetDocument("");
    viewer.Display();
    image_controller_class* controller = the_image_controller();
    // Dropped before asking the controller, so a failed lookup cannot leave the previous start's
    // study in place for later messages to act on.
    current_study = study_tree_ref();
    if (!controller || controller->get_selected_study_tree_for_screen(screen_number, current_study) != 0 ||
        !current_study) {
        norva_log_error() << name << " :  could not get current study, not starting Dicom report controller mode "
                          << norva_log_eol;
        return -1;
    }
    // Editing takes its reports from the report manager, reading from the repository. The title
    // also chooses the path below: when it equals vbj_ae_title nothing has to be moved first.
    const char* source = mode == SR_EDIT_MODE   ? report_manager_ae_title.text()
                         : mode == SR_READ_MODE ? report_repository_ae_title.text()
                                                : "";
    if (mode == SR_NEW_MODE) {
        // A new report fetches nothing: no server is asked for an empty title.
        show_retrieved_reports();
    } else if (vbj_ae_title == source) {
        if (get_sr_ddo_from_image() != 0) {
            norva_log_error() << name << " : error retrieving SRs" << norva_log_eol;
            return -1;
        }
        show_retrieved_reports();
    } else {
        // Only queues the moves and starts the timer; the reports themselves are shown later, when
        // on_poll finds the jobs finished.
        const int retrieval = get_sr_ddo_to_zelto(source, vbj_ae_title.text());
        if (retrieval != 0) norva_log_debug() << name << " : could not push SR(s) into ZELTO" << norva_log_eol;
        // Both highlights stay off while the jobs run; show_retrieved_reports sets them again
        // according to the mode.
        toggle_button_enable(SR_SAVE_BUTTON, 0);
        toggle_button_enable(SR_LIST_BUTTON, 0);
        if (retrieval != 0) {
            const std::string message = std::string("There are no reports at the server '") + source + "'.";
            messagebox_class box(this);
            box.show(screen_number, 5, language_text(402, "*OK", name).text(),
                     language_text(63, "*Cancel", name).text(), message.c_str(),
                     language_text(1311, "*The report could not be retrieved.", name).text());
        } else {
            viewer.ShowWindow(SW_HIDE);
            if (CWnd* label = GetDlgItem(SR_RETRIEVING_LABEL)) label->ShowWindow(SW_SHOW);
            Invalidate();
        }
    }
    RECT r{};
    // A place the user keeps for the window wins over the screen's centre.
    if (set_stored_window_position() != 0) move_to_screen(screen_number);
    // Measured after the window has been moved, since a stored position may also have changed its
    // size.
    GetWindowRect(&r);
    // Placing the viewer one pixel too large and then at its right size makes the second call a
    // real change of size even when the viewer already had it.
    place_viewer(r.right - r.left + 1, r.bottom - r.top + 1);
    place_viewer(r.right - r.left, r.bottom - r.top);
    ShowWindow(SW_SHOW);
    for (int32_t id : {SR_SAVE_BUTTON, SR_LIST_BUTTON, SR_EXIT_BUTTON})
        if (CWnd* button = GetDlgItem(id)) {
            RECT b{};
            button->GetWindowRect(&b);
            norva_log_debug() << name << ": button " << id << " at " << b.left << ", " << b.top
                              << " (" << b.right - b.left << " x " << b.bottom - b.top << ")" << norva_log_eol;
        }
    return 0;
}

// Stopping the timer keeps a pending retrieval from bringing the window back after the mode has
// ended, and clearing elapsed gives the next retrieval its full waiting time.
int dicom_sr_dialog_class_nt::stop_mode() {
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        KillTimer(SR_POLL_TIMER);
    }
    elapsed = 0;
    return controller_mode_dialog_class::stop_mode();
}

// Loads the study's reports into its list and puts the "retrieving" label in the viewer's place,
// which show_retrieved_reports undoes. A result of 0 says only that the read worked: the list may
// still be empty, so on_poll tests it as well.
int dicom_sr_dialog_class_nt::get_sr_ddo_from_image() {
    static const char name[] = "dicom_sr_dialog_class_nt::get_sr_ddo_from_image";
    if (!current_study) {
        norva_log_error() << name << " : study is null " << norva_log_eol;
        return -1;
    }
    study_services& services = study_get_services();
    norva_database_class* db = services.database ? services.database : get_display_station().database();
    if (current_study->retrieve_sr_ddo_objects(db, services.file_opener, services.local_ae_ref) != 0) {
        norva_log_error() << name << " : could not retrieve sr ddo objects" << norva_log_eol;
        return -1;
    }
    viewer.ShowWindow(SW_HIDE);
    if (CWnd* label = GetDlgItem(SR_RETRIEVING_LABEL)) label->ShowWindow(SW_SHOW);
    return 0;
}

// Asks source_ae for the study's series and queues one move to vbj_ae for each SR series. 0 means
// at least one job is queued and the poll timer is running; any other result means no timer was
// set by this call, be it through a failure or because the study has no SR series.
int dicom_sr_dialog_class_nt::get_sr_ddo_to_zelto(const char* source_ae, const char* vbj_ae) {
    static const char name[] = "dicom_sr_dialog_class_nt::get_sr_ddo_to_zelto";
    // Job numbers of an earlier request must not be polled along with the new ones.
    jobs.clear();
    norva_database_class* db = get_display_station().database();
    qeb_service_configuration_record service;
    qeb_service_class services(db);
    const int code = services.get_service_configuration(source_ae, "PUBLIC", "DICOM", service);
    if (code != 0) {
        norva_log_error() << name << ": unable to service configuration for destination \"" << source_ae
                          << "\", code is " << code << norva_log_eol;
        return -1;
    }
    const char* study_uid = current_study ? current_study->get_study_uid() : "";
    // The UID enters the query's text: nothing but a plain UID may.
    if (!sr_uid_is_plain(study_uid)) {
        norva_log_error() << name << ": the study's uid is not a plain uid, no query sent" << norva_log_eol;
        return -1;
    }
    qsl_database_handle_class handle(db, 0);
    dare_requester_class requester(&handle);
    norva_string_class own_title;
    get_display_station().site().get_ae_title(own_title);
    if (requester.request_association(service, own_title.text(), "QUERY_SCU") != 0) {
        norva_log_error() << name << ": could not request association" << norva_log_eol;
        return -1;
    }
    const std::string query = std::string("select patient_id, study_uid, series_uid, modality, modalities_in_study "
                                          "from series, study, patient where study_uid = '") +
                              study_uid + "'";
    const int rc = requester.query_by_sql(query.c_str());
    if (rc != 0) {
        norva_log_error() << name << ": query failed, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_log_debug() << name << ": query completed, about to fetch results" << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    const char* user = controller ? controller->get_user_id().text() : "";
    // The query returns every series of the study, so the SR ones are picked out here. Each turn
    // uses a new row object so that no value of the previous series remains, and any non-zero
    // fetch ends the list.
    for (;;) {
        dtk_ddo_class row;
        if (requester.fetch(&row) != 0) break;
        norva_string_class series_uid, modality, patient_id;
        row.get_string(0x0020000E, series_uid);
        row.get_string(0x00080060, modality);
        row.get_string(0x00100020, patient_id);
        if (modality != "SR") continue;
        base_tree_ref parent;
        if (current_study->get_parent(parent) != 0 || !dynamic_cast<patient_tree_class*>(parent.get())) {
            norva_log_error() << name << " : could not get patient parent" << norva_log_eol;
            return -1;
        }
        int32_t job = 0;
        if (qsl_move_series_ex(&handle, &job, user, "SR SERIES", patient_id.text(), study_uid, series_uid.text(), 1,
                               vbj_ae, source_ae) != 0) {
            norva_log_error() << name << " : failed to do study move, study_uid : " << study_uid << norva_log_eol;
            return -1;
        }
        // check_current_jobs judges these numbers together on each tick of the timer.
        jobs.push_back(job);
    }
    requester.close_association();
    if (jobs.empty()) {
        norva_log_debug() << name << " : no SR in study " << norva_log_eol;
        return -1;
    }
    SetTimer(SR_POLL_TIMER, static_cast<UINT>(poll_interval), nullptr);
    return 0;
}

int dicom_sr_dialog_class_nt::check_current_jobs(int& answer) {
    return sr_job_state(get_display_station().database(), jobs, answer);
}

// One timer tick. Answer 3 is the only outcome that leaves the timer running; every other one
// stops it, whether the reports are then shown or the retrieval is given up.
void dicom_sr_dialog_class_nt::on_poll() {
    static const char name[] = "dicom_sr_dialog_class_nt::OnTimer";
    // The ending for a timeout or an unexpected answer: the study is still read once more, so
    // reports that did arrive are shown, and only an empty or failed read sends the user back to
    // the base mode.
    auto finish = [this]() {
        elapsed = 0;
        if (m_hWnd) KillTimer(SR_POLL_TIMER);
        if (get_sr_ddo_from_image() == 0 && current_study && !current_study->sr_documents.empty())
            show_retrieved_reports();
        else
            abort_sr_retrieve();
    };
    // Tested before the jobs are asked about, so the time limit ends the wait even if they would
    // still report themselves as running.
    if (elapsed > time_out) {
        finish();
        return;
    }
    int answer = 0;
    if (check_current_jobs(answer) != 0) {
        if (m_hWnd) KillTimer(SR_POLL_TIMER);
        norva_log_error() << name << " : problem querying job info " << norva_log_eol;
        return;
    }
    if (answer == 3) {
        // Counts ticks in units of the timer's interval rather than reading a clock, so delayed
        // ticks make the real wait longer than time_out.
        elapsed += poll_interval;
    } else if (answer == 1) {
        elapsed = 0;
        if (m_hWnd) KillTimer(SR_POLL_TIMER);
        if (get_sr_ddo_from_image() == 0 && current_study && !current_study->sr_documents.empty())
            show_retrieved_reports();
    } else {
        finish();
    }
}

// Hides the window whether or not the controller manages to return to its base mode, unlike
// OnClose, which leaves it visible when that fails.
void dicom_sr_dialog_class_nt::abort_sr_retrieve() {
    static const char name[] = "dicom_sr_dialog_class_nt::abort_sr_retrieve";
    if (m_hWnd) ShowWindow(SW_HIDE);
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->return_to_base_mode() != 0)
        norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
}

int dicom_sr_dialog_class_nt::initialize_popup_menu() {
    if (!report_menu) return -1;
    while (GetMenuItemCount(report_menu) > 0) DeleteMenu(report_menu, 0, MF_BYPOSITION);
    menu_labels.clear();
    if (!current_study) return 0;
    int32_t n = 0;
    for (const auto& data : current_study->sr_documents) {
        // A report whose data set gives no object still gets a line, with N/A for date and time.
        // The third report has n = 3 and id SR_MENU_FIRST + 2, which OnPopupMenuCommand turns back
        // into index 2; skipping an entry would leave the numbers shown out of step with the
        // lines.
        ++n;
        norva_string_class date, time;
        if (std::unique_ptr<dtk_ddo_class> ddo = sr_report_ddo(data.get())) {
            ddo->get_string(0x00080023, date);
            ddo->get_string(0x00080033, time);
        }
        menu_labels.push_back(sr_menu_label(date.text(), time.text(), n));
        AppendMenu(report_menu, MF_STRING, static_cast<UINT_PTR>(SR_MENU_FIRST + n - 1), menu_labels.back().c_str());
    }
    return 0;
}

// Where each path ends once its reports are loaded. It rebuilds the menu first, as the list may
// have changed, then sets up the viewer for the mode and finally swaps the label for the viewer.
int dicom_sr_dialog_class_nt::show_retrieved_reports() {
    initialize_popup_menu();
    const int32_t reports = current_study ? static_cast<int32_t>(current_study->sr_documents.size()) : 0;
    switch (get_operating_mode()) {
    case SR_EDIT_MODE:
    case SR_READ_MODE:
        // Save is highlighted only while editing and the list only while reading, matching the
        // modes in which OnMultibuttonClick acts on them.
        toggle_button_enable(SR_SAVE_BUTTON, get_operating_mode() == SR_EDIT_MODE);
        toggle_button_enable(SR_LIST_BUTTON, get_operating_mode() == SR_READ_MODE);
        // Opens the last report of the list as if chosen from the menu: with 4 reports the id is
        // SR_MENU_FIRST + 3, index 3. With none, nothing is opened.
        if (reports > 0) OnPopupMenuCommand(static_cast<UINT>(SR_MENU_FIRST - 1 + reports));
        break;
    case SR_NEW_MODE:
        toggle_button_enable(SR_SAVE_BUTTON, 1);
        toggle_button_enable(SR_LIST_BUTTON, 0);
        viewer.Clear();
        viewer.Reset();
        // -1 tells the viewer that there is no study to refer to.
        viewer.SetStudyRef(current_study ? static_cast<LONG>(current_study->get_study_ref()) : -1);
        viewer.NewReport();
        break;
    default:
        break;
    }
    RECT r{};
    GetWindowRect(&r);
    place_viewer(r.right - r.left, r.bottom - r.top);
    if (CWnd* label = GetDlgItem(SR_RETRIEVING_LABEL)) label->ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    Invalidate();
    return 0;
}

void dicom_sr_dialog_class_nt::OnPopupMenuCommand(UINT id) {
    static const char name[] = "dicom_sr_dialog_class_nt::OnPopupMenuCommand";
    // The subtraction is unsigned, so an id below SR_MENU_FIRST wraps to a huge index and is
    // refused by the same size test as one past the end.
    const size_t index = id - SR_MENU_FIRST;
    if (!current_study || index >= current_study->sr_documents.size()) return;
    norva_string_class xml;
    // Converted before the viewer is cleared, so a report that cannot be turned into XML leaves
    // the one on display untouched.
    if (storage->get_xml(current_study->sr_documents[index], xml) != 0) {
        norva_log_error() << name << ": could not get xml from ddo." << norva_log_eol;
        return;
    }
    viewer.Clear();
    if (get_operating_mode() == SR_EDIT_MODE) {
        // The text is prepared for editing before the viewer receives it; reading shows the
        // converted text unchanged.
        storage->edit_report(xml);
        viewer.SetDocument(xml.text());
        viewer.Reset();
        viewer.Edit();
    } else {
        viewer.SetDocument(xml.text());
        viewer.Display();
    }
    norva_log_debug() << name << ": showing report " << static_cast<int32_t>(index + 1) << norva_log_eol;
}

int dicom_sr_dialog_class_nt::OnMultibuttonClick(int32_t id, int32_t) {
    static const char name[] = "dicom_sr_dialog_class_nt::OnMultibuttonClick";
    image_controller_class* controller = the_image_controller();
    // Without a controller the mode becomes -1, which matches none of the modes tested below, so
    // save and list then do nothing.
    const int32_t current = controller ? controller->get_current_operating_mode() : -1;
    switch (id) {
    case SR_SAVE_BUTTON: {
        norva_string_class document(viewer.GetDocument().GetString());
        if (current == SR_EDIT_MODE || current == SR_NEW_MODE) {
            if (storage->store(current_study, report_manager_ae_title.text(), report_repository_ae_title.text(),
                               document, k_sr_basic_text_class) != 0)
                norva_log_error() << name << ": could not store report to " << report_manager_ae_title
                                  << norva_log_eol;
            else
                norva_log_audit() << name << ": stored the report" << norva_log_eol;
        }
        return 1;
    }
    case SR_LIST_BUTTON: {
        if (current != SR_READ_MODE) return 1;
        POINT at{};
        GetCursorPos(&at);
        // The call returns no choice: the chosen line arrives as a WM_COMMAND at this window, and
        // WindowProc passes it to OnPopupMenuCommand.
        if (!TrackPopupMenu(report_menu, TPM_CENTERALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr)) {
            norva_log_error() << name << ": could not show the report menu" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    case SR_EXIT_BUTTON:
        OnClose();
        return 1;
    default:
        return 1;
    }
}

void dicom_sr_dialog_class_nt::OnClose() {
    static const char name[] = "dicom_sr_dialog_class_nt::OnClose";
    norva_log_debug() << name << ": hiding window." << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    // The window is hidden only after the controller has left the report mode; if that fails it
    // stays visible, so the user is not left in a mode without its window.
    if (!controller || controller->return_to_base_mode() != 0) {
        norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
        return;
    }
    if (m_hWnd) ShowWindow(SW_HIDE);
}

void dicom_sr_dialog_class_nt::OnStudyArrived(const char* study_uid) {
    static const char name[] = "dicom_sr_dialog_class_nt::OnStudyArrived";
    // Compared through a string object so that the texts are compared and not the two addresses.
    // Arrivals of other studies are ignored.
    if (!study_uid || !current_study || norva_string_class(current_study->get_study_uid()) != study_uid) return;
    // The showing goes on after a failed read too, because it takes away the "retrieving" label
    // and brings the viewer back.
    if (get_sr_ddo_from_image() != 0) norva_log_error() << name << " : problem retrieving reports" << norva_log_eol;
    show_retrieved_reports();
}

// Puts the clicked image into the report: the cell leads to its image, the storage writes that as
// a JPEG, and the viewer gets the file's path with the image's class and instance UIDs. The result
// is 1 on every path, so failures show only in the log.
int dicom_sr_dialog_class_nt::image_left_up(int32_t, int32_t, int32_t cell_id) {
    static const char name[] = "dicom_sr_dialog_class_nt::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(cell_id, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << cell_id << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image." << norva_log_eol;
        return 1;
    }
    const char* uid = image->get_image_sop_instance_uid();
    norva_string_class path;
    if (storage->convert_image(uid, path) != 0) {
        norva_log_error() << name << ": could not convert image to jpeg." << norva_log_eol;
        return 1;
    }
    norva_log_debug() << name << ": converted image with sop instance uid '" << uid << "' to jpeg file '" << path
                      << "'." << norva_log_eol;
    viewer.InsertImage(image->get_image_sop_class_uid(), uid, path.text());
    return 1;
}

LRESULT dicom_sr_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_MULTIBUTTON_CLICK:
        return OnMultibuttonClick(static_cast<int32_t>(w), static_cast<int32_t>(l));
    case WM_TIMER:
        if (w == SR_POLL_TIMER) {
            on_poll();
            return 0;
        }
        break;
    case WM_COMMAND: {
        const UINT id = LOWORD(w);
        // Only the report menu's ids are taken here; other commands go on to the base class.
        if (id >= SR_MENU_FIRST && id <= SR_MENU_LAST) {
            OnPopupMenuCommand(id);
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        // The message is not passed on, since its default handling would destroy the window, which
        // has to last for the next start.
        OnClose();
        return 0;
    case WM_SIZE: {
        // The base class handles the new size first, then the viewer is fitted to it: for 800 by
        // 600 it is placed for 801 by 601 and then for 800 by 600, so the last placement changes
        // its size.
        const LRESULT r = controller_mode_dialog_class::WindowProc(message, w, l);
        const int width = LOWORD(l), height = HIWORD(l);
        place_viewer(width + 1, height + 1);
        place_viewer(width, height);
        return r;
    }
    default:
        break;
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}

namespace {
// The variant that owns itself: it is freed when its window is destroyed, so it must be made with
// new and not be used after that.
class station_dicom_sr_dialog final : public dicom_sr_dialog_class_nt {
protected:
    void PostNcDestroy() override { delete this; }
};
}  // namespace

// Creates the station's single hidden dialog and enters it in the controller-mode map: 0, or -1
// with nothing entered. Without a map it stops before creating anything, as no mode could reach
// the dialog.
int make_dicom_sr_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_dicom_sr_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // Registered before the dialog is created, because the dialog holds a viewer control.
    register_sr_viewer();
    auto* dialog = new station_dicom_sr_dialog;
    dialog->set_dialog_name(k_dialog_name);
    // Made hidden now, so that close-down destroys it even if never used.
    if (dialog->create_and_register_dialog_on_demand(SR_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": error creating Dicom report dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    // Entered only after creation succeeded, so the map is never given a dialog that the failure
    // path above has deleted.
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
