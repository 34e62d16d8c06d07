/*
 * Shows hospital reports as web pages, with at most one page window per screen, under a controller
 * that picks the study and the screen. A mode start, a show signal and the end of a patient change
 * each settle on a study and the broker host that serves it, then call
 * assign_his_report_to_dialog. That call checks the user's right, makes the page on first use and
 * has it fill and open the report URL. The destination travels in target_screen_, not as an
 * argument, so its last value counts. A page object goes with its window, so its slot in pages_
 * must be emptied before the window is destroyed.
 */
#include "tools/web_pages/his_report_dialog.h"

#include <string>

#include "base/norva_log.h"
#include "display/layout/layout_columns.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/patient_tree.h"
#include "tools/web_pages/page_display.h"

using namespace port::win;

namespace {
const int32_t k_his_report_mode = 61;
const int32_t k_value_limit = 127;

// A null pointer becomes an empty string. A longer value keeps its first 127 bytes: one of 130
// loses the last 3, while one of exactly 127 passes unchanged.
norva_string_class cut(const char* value) {
    const std::string v = value ? value : "";
    return norva_string_class(v.size() > static_cast<size_t>(k_value_limit) ? v.substr(0, k_value_limit) : v);
}

// The parent is tested by a cast, so a study that does not hang under a patient gives an empty ID
// instead of a crash. A caller that must tell the two apart has to test the parent itself, as
// start_mode does.
const char* patient_id_of(study_tree_class& study) {
    auto* patient = dynamic_cast<patient_tree_class*>(study.parent());
    return patient ? patient->get_patient_id() : "";
}
}  // namespace

// --- the page ----------------------------------------------------------------------------

BOOL his_report_dialog_class::OnInitDialog() {
    static const char name[] = "his_report_dialog_class::OnInitDialog";
    web_browser_base_dialog_class::OnInitDialog();
    norva_string_class loading, caption;
    // load_string answers 0 on success. A missing resource is logged and replaced by fixed English
    // text, so the page never opens without its wording.
    if (get_string_table().load_string(4388, loading) != 0) {
        norva_log_error() << name << ": Unable to load Language resource string" << norva_log_eol;
        loading = "Loading report...";
    }
    if (get_string_table().load_string(489, caption) != 0) {
        norva_log_error() << name << ": Unable to load Language resource string" << norva_log_eol;
        caption = "Report";
    }
    set_dialog_name("DISPLAY_REPORT_LIST");
    study_number = 0;
    set_stored_window_position();
    set_page_context(norva_wide_string_class(caption.text()), norva_wide_string_class(loading.text()));
    return TRUE;
}

// Moves the window first, then settles the host, fills the URL and opens it. The -1 comes only
// from a failed substitution; by then the window has moved, but no new page is loaded and
// ShowWindow has not been called.
int his_report_dialog_class::display_his_report(const norva_string_class& patient_id,
                                                const norva_string_class& accession_number,
                                                const norva_string_class& study_date,
                                                const norva_string_class& broker_host, int32_t screen) {
    static const char name[] = "his_report_dialog_class::display_his_report";
    (void)study_date;
    screen_number = screen;
    move_to_screen(screen);
    norva_string_class host = broker_host;
    // Callers that found no host have already put in the configured one. This catches a host that
    // still arrives empty, for instance from a fetched row whose host column is blank.
    if (host.length() == 0) {
        norva_log_error() << name << " : failed to get broker host for series" << norva_log_eol;
        host = get_display_station().config().broker_host;
    }
    norva_string_class url;
    // The mask comes from the station configuration. Only the patient ID and the accession number
    // are cut to the value limit; the host goes in whole.
    if (substitute_url_placeholders(get_display_station().config().broker_http_report_mask, host,
                                    cut(patient_id.text()), cut(accession_number.text()), url) == -1) {
        norva_log_error() << name << ": Unable to do string substitution" << norva_log_eol;
        return -1;
    }
    show_web_page(url);
    update_window_position();
    ShowWindow(SW_SHOW);
    return 0;
}

// WM_CLOSE is handled completely here, and any other message goes to the base class.
LRESULT his_report_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        // The controller forgets the page before it goes.
        HWND window = m_hWnd;
        // The word carries the address of the local handle, not the handle itself, which is why
        // OnReportDialogDestroy reads through words[0]. That address is good only until this
        // function returns.
        shell_word words[1] = {reinterpret_cast<shell_word>(&window)};
        if (message_router_class* router = get_message_router())
            router->send_message(report_dialog_destroy_message, words, 1);
        // The position has to be taken while the window still exists, so this stands before
        // DestroyWindow.
        update_window_position();
        // Closed for good (the object goes with the window), where the
        // user's own closing only hides it.
        DestroyWindow();
        // The object may already be deleted at this point, so no member may be touched after
        // DestroyWindow. Returning directly also keeps the base class from treating the close in
        // its own way.
        return 0;
    }
    return web_browser_base_dialog_class::WindowProc(message, w, l);
}

// --- the controller ----------------------------------------------------------------------

his_report_controller_dialog_class::his_report_controller_dialog_class() {
    // With two or more screens the controller works from screen 1, otherwise from screen 0. Three
    // screens give three empty slots, and a count of 0 still gives one. The number of slots is
    // fixed here and does not follow a later change in the screen count.
    const int32_t screens = the_web_page_display().screen_count();
    screen_number = screens >= 2 ? 1 : 0;
    pages_.assign(static_cast<size_t>(screens > 0 ? screens : 1), nullptr);
    // After any of these messages the reports on show may no longer match the studies on the
    // screens, so all pages go, whatever words the message carries.
    for (uint32_t message : {cleanup_for_exit_message, new_study_message, study_position_change_start_message,
                             new_patient_message, study_mode_change_message}) {
        add_message_handler(message, [this](shell_word*, int) -> LRESULT {
            close_all_report_dialogs();
            return 1;
        });
    }
    // The words {0, 1} keep the pages. The words {0, 0}, a null pointer or any count other than 2
    // close them.
    add_message_handler(format_change_start_message, [this](shell_word* words, int count) -> LRESULT {
        // A redisplay of one screen that keeps its studies (screen, 1)
        // keeps the reports.
        if (!(words && count == 2 && words[1] == 1)) close_all_report_dialogs();
        return 1;
    });
    // new_patient_message above only closes pages; opening reports for the patient now displayed
    // is left to this message.
    add_message_handler(patient_change_end_message, [this](shell_word*, int) -> LRESULT { return OnNewPatient(); });
    add_message_handler(show_his_report_message,
                        [this](shell_word* words, int count) -> LRESULT { return OnShowReportSignal(words, count); });
    // Sent by a page's own WM_CLOSE handling, so that its slot is emptied before its window goes.
    add_message_handler(report_dialog_destroy_message, [this](shell_word* words, int count) -> LRESULT {
        return OnReportDialogDestroy(words, count);
    });
}

// pages_ holds plain pointers and would free nothing by itself, so the pages are closed here while
// the vector still exists.
his_report_controller_dialog_class::~his_report_controller_dialog_class() { close_all_report_dialogs(); }

// A page with a live window is destroyed through that window, and one without is deleted directly;
// doing both would free the object twice. Every slot is null afterwards, so a second call does
// nothing.
void his_report_controller_dialog_class::close_all_report_dialogs() {
    for (his_report_dialog_class*& page : pages_) {
        if (!page) continue;
        his_report_dialog_class* going = page;
        // Emptied before the window is destroyed, so code that runs during the destruction finds
        // no page here instead of one that is half gone.
        page = nullptr;
        // Its object goes with its window.
        if (going->m_hWnd && IsWindow(going->m_hWnd)) going->DestroyWindow();
        else delete going;
    }
}

// Sets target_screen_ from the place of screen_number in its study group. On failure the earlier
// target stays as it was.
int his_report_controller_dialog_class::init_screen_numbers() {
    static const char name[] = "his_report_controller_dialog_class::init_screen_numbers";
    web_page_display& display = the_web_page_display();
    int32_t base = 0, offset = 0;
    if (display.get_base_screen_for_screen(screen_number, base, offset) != 0) {
        norva_log_error() << name << ": Unable to get study screen position" << norva_log_eol;
        return -1;
    }
    const int overflow = display.get_number_of_overflow_screens();
    // The last screen of the group: base 2 with 2 screens gives 2 + 2 - 1 = 3, and a group of one
    // screen gives the base itself. A group of 4 is the exception and uses screen 1. The result is
    // not checked against the slots here; assign_his_report_to_dialog does that.
    target_screen_ = overflow == 4 ? 1 : base + overflow - 1;
    return 0;
}

// The name is that of the calling method, so the log line points to the path that lacked a host.
// The fallback is the configured host, which may itself be empty.
norva_string_class his_report_controller_dialog_class::host_of_study(const char* name, study_tree_class& study) {
    norva_string_class host = study.get_broker_host(get_display_station().database());
    if (host.length() == 0) {
        norva_log_error() << name << ": Unable to broker host for study_ref " << study.get_study_ref()
                          << ", falling back to AE config." << norva_log_eol;
        host = get_display_station().config().broker_host;
    }
    return host;
}

// The base class must start first, then the target screen is worked out, then the study is read; a
// failure at any step gives -1 before a page is touched. A user without the right still gets 0,
// since assigning counts that as done.
int his_report_controller_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "his_report_controller_dialog_class::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    if (init_screen_numbers() != 0) {
        norva_log_error() << name << ": Unable to determine screen number to display report" << norva_log_eol;
        return -1;
    }
    // The study is the one selected on screen_number, while its report goes to target_screen_,
    // which can be a different screen of the same group.
    study_tree_ref study;
    if (the_web_page_display().get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": Unable to get study for study widget 0, screen number " << screen_number
                          << norva_log_eol;
        return -1;
    }
    // patient_id_of would turn a missing patient into an empty ID and the report would be
    // requested with it, so the mode refuses to start instead.
    if (!dynamic_cast<patient_tree_class*>(study->parent())) {
        norva_log_error() << name << ": Unable to get patient for study_ref " << study->get_study_ref()
                          << norva_log_eol;
        return -1;
    }
    const norva_string_class host = host_of_study(name, *study);
    if (assign_his_report_to_dialog(patient_id_of(*study), study->get_study_accession_number(),
                                    study->get_study_date(), host) != 0) {
        norva_log_error() << name << ": Unable to assign HIS report to dialog, accession_number "
                          << study->get_study_accession_number() << ", study date " << study->get_study_date()
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Needs target_screen_ set beforehand. The answer 0 also covers a user without the right, so
// callers cannot read it as proof that a page is on show.
int his_report_controller_dialog_class::assign_his_report_to_dialog(const norva_string_class& patient_id,
                                                                    const norva_string_class& accession_number,
                                                                    const norva_string_class& study_date,
                                                                    const norva_string_class& broker_host) {
    static const char name[] = "his_report_controller_dialog_class::assign_his_report_to_dialog";
    access_control_base_class rights;
    // Tested before the slot is touched, so a user without the right causes no window to be made.
    if (rights.check_mode_access(k_his_report_mode, RIGHT_ANY) != 1) {
        norva_log_info() << name << ": User does not have privileges to view HIS report" << norva_log_eol;
        return 0;
    }
    // The target can come from arithmetic on the group size. With two slots, base 1 and a group of
    // 2 give screen 2, which is refused here before it can index past the end.
    if (target_screen_ < 0 || target_screen_ >= static_cast<int32_t>(pages_.size())) {
        norva_log_error() << name << ": no report slot for screen " << target_screen_ << norva_log_eol;
        return -1;
    }
    // A reference to the slot, so that the new page and the reset to null below are written into
    // pages_ itself.
    his_report_dialog_class*& slot = pages_[static_cast<size_t>(target_screen_)];
    if (!slot) {
        slot = new his_report_dialog_class;
        // The controller's own page: it goes with the controller's window.
        if (!slot->Create(web_page_template, this)) {
            norva_log_error() << name << ": Unable to create HIS report dialog" << norva_log_eol;
            // Without a window nothing else would free the object. The null slot lets the next
            // request try again from the start.
            delete slot;
            slot = nullptr;
            return -1;
        }
    }
    // A page that already exists is used again, so a new report replaces the previous one on that
    // screen.
    slot->display_his_report(patient_id, accession_number, study_date, broker_host, target_screen_);
    return 0;
}

namespace {
// One broker-host select: the station's department, then department 1.
int select_broker_host(const char* name, const std::string& study_condition, const std::vector<qeb_value>& values,
                       norva_string_class& host) {
    norva_database_class* db = get_display_station().database();
    if (!db) {
        norva_log_error() << name << ": Unable to execute SQL statement" << norva_log_eol;
        return -1;
    }
    // Neither clause holds a ? marker, so the same values fit the statement in both rounds.
    const char* const departments[] = {" and dare_study.department_ref = dare_station.department_ref",
                                       " and dare_study.department_ref = 1"};
    // The second round runs only when the first finds no row. A failed statement or binding ends
    // the search at once.
    for (const char* department : departments) {
        // The joins lead from the series to its station, from there to the station's AE title, and
        // on to the service host of that title. The added conditions must begin with a space and
        // the word and, because they are simply appended; study values come in through ? markers.
        const std::string text =
            std::string("select distinct qeb_service.host from qeb_service, dare_station, dare_series, dare_study, "
                        "qeb_ae where qeb_service.ae_ref = qeb_ae.ae_ref and qeb_ae.ae_title = "
                        "dare_station.his_ae_title and dare_station.station_name = dare_series.station_name") +
            department + study_condition;
        odbc_stmt_class stmt(db->get_dbc());
        if (qeb_execute(db, stmt, text.c_str(), values) != 0) {
            norva_log_error() << name << ": Unable to execute SQL statement" << norva_log_eol;
            return -1;
        }
        // Bound before the fetch, which writes the host into it, so it has to stay in scope until
        // the value has been read.
        layout_text_column<64> column;
        if (column.bind(stmt, 1) != 0) {
            norva_log_error() << name << ": Unable to bind SQL statement" << norva_log_eol;
            stmt.close();
            return -1;
        }
        const int got = qeb_fetch_row(name, stmt);
        // Closed before the fetch result is examined, so each way out below leaves no open
        // statement. A failed close is only logged, because the row has already been read.
        if (stmt.close() != 0) norva_log_error() << name << " : Unable to close statement" << norva_log_eol;
        if (got < 0) return -1;
        // Only the first row is used, even if the select yields several different hosts.
        if (got == 1) {
            host = column.value();
            norva_log_debug() << name << ": Broker host name \"" << host << "\"" << norva_log_eol;
            return 0;
        }
        // Compares addresses, not text: the loop variable is a copy of the array's pointer, so
        // this is true in the first round only.
        if (department == departments[0])
            norva_log_debug() << name << " : Unable to fetch broker host; trying default department_ref = 1"
                              << norva_log_eol;
    }
    norva_log_error() << name << " : Unable to get broker host for study; query empty" << norva_log_eol;
    return -1;
}
}  // namespace

// The host is written only on success, so after -1 the caller puts in the configured host itself.
int his_report_controller_dialog_class::get_broker_host(int32_t study_ref, norva_string_class& host) {
    static const char name[] = "his_report_controller_dialog_class::get_broker_host";
    // The series' own study joined, as the accession form joins it: any
    // study of the station's department would do otherwise.
    return select_broker_host(name, " and dare_series.study_ref = ? and dare_series.study_ref = dare_study.study_ref",
                              {qeb_number_value(study_ref)}, host);
}

// Serves a request for a study that the display does not hold. The values must stay in the order
// of the ? markers, accession number first and date second.
int his_report_controller_dialog_class::get_broker_host(const norva_string_class& accession_number,
                                                        const norva_string_class& study_date,
                                                        norva_string_class& host) {
    static const char name[] = "his_report_controller_dialog_class::get_broker_host";
    return select_broker_host(name,
                              " and dare_series.study_ref = dare_study.study_ref and dare_study.accession_number = ?"
                              " and dare_study.study_date = ?",
                              {qeb_text_value(accession_number.text()), qeb_text_value(study_date.text())}, host);
}

// Does not choose a screen: the report opens wherever target_screen_ was last set, which is 0 at
// the beginning. A signal without a displayed patient or with fewer than three words is logged and
// answered with 1; 0 is kept for a failed assignment.
int his_report_controller_dialog_class::OnShowReportSignal(shell_word* words, int count) {
    static const char name[] = "his_report_controller_dialog_class::OnShowReportSignal";
    web_page_display& display = the_web_page_display();
    patient_tree_ref patient;
    if (display.get_current_patient(patient) != 0 || !patient) {
        norva_log_info() << name << ": Received report signal, but no patients displayed" << norva_log_eol;
        return 1;
    }
    if (!words || count < 3) {
        norva_log_error() << name << ": report signal without its study, accession number and date"
                          << norva_log_eol;
        return 1;
    }
    const long study_ref = static_cast<long>(words[0]);
    // The two words hold addresses of text. A null address becomes an empty string.
    const char* accession_text = reinterpret_cast<const char*>(words[1]);
    const char* date_text = reinterpret_cast<const char*>(words[2]);
    norva_string_class accession = accession_text ? accession_text : "", date = date_text ? date_text : "";
    study_tree_ref study;
    int rc;
    // For a study outside the worklist the accession number and date come from the signal, and the
    // patient ID from the patient now displayed.
    if (display.get_study_by_ref(study_ref, study) != 0 || !study) {
        norva_log_info() << name << ": Report requested for study not in worklist" << norva_log_eol;
        norva_string_class host;
        if (get_broker_host(accession, date, host) != 0) {
            norva_log_error() << name << ": Unable to get broker host for accession number " << accession
                              << ", study date " << date << ", falling back to AE config." << norva_log_eol;
            host = get_display_station().config().broker_host;
        }
        rc = assign_his_report_to_dialog(patient->get_patient_id(), accession, date, host);
    } else {
        // For a known study the tree's own accession number and date replace those of the signal,
        // so the page and the error line below both use the tree's values.
        const norva_string_class host = host_of_study(name, *study);
        accession = study->get_study_accession_number();
        date = study->get_study_date();
        rc = assign_his_report_to_dialog(patient_id_of(*study), accession, date, host);
    }
    if (rc != 0) {
        norva_log_error() << name << ": Unable to assign HIS report to dialog, accession_number " << accession
                          << ", study_date " << date << norva_log_eol;
        return 0;
    }
    return 1;
}

int his_report_controller_dialog_class::OnReportDialogDestroy(shell_word* words, int count) {
    static const char name[] = "his_report_controller_dialog_class::OnReportDialogDestroy";
    if (!words || count < 1 || !words[0]) return 1;
    // The word is the address of the sender's handle, so it is read now, while the sender is still
    // waiting in its close handling.
    const HWND window = *reinterpret_cast<const HWND*>(words[0]);
    norva_log_debug() << name << ": Child report dialog is about to destroy itself, HANDLE "
                      << window.id() << norva_log_eol;
    // The pointer is dropped without a delete, because the window takes the object with it. A
    // handle that matches no slot changes nothing.
    for (his_report_dialog_class*& page : pages_)
        if (page && page->m_hWnd == window) page = nullptr;
    return 1;
}

// Works in one of two ways: beside an unfinished study on screen 0 it shows one earlier report on
// screen 1, otherwise it goes through the screens and gives each qualifying study its report. It
// answers 1 also when there is nothing to show.
int his_report_controller_dialog_class::OnNewPatient() {
    static const char name[] = "his_report_controller_dialog_class::OnNewPatient";
    // Comes before the profile is read, so the last patient's reports go even when the user has
    // previous reports turned off.
    close_all_report_dialogs();
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) {
        norva_log_error() << name << ": Unable to get features from user profile" << norva_log_eol;
        return 0;
    }
    if (!profile->prev_report) {
        norva_log_info() << name << ": User profile not configured to show previous reports" << norva_log_eol;
        return 1;
    }
    web_page_display& display = the_web_page_display();
    patient_tree_ref patient;
    if (display.get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": Unable to get current patient from worklist" << norva_log_eol;
        return 0;
    }
    // Stands if the profile leaves the order unset. With L or l the search runs from the first
    // study forward, with any other value from the last study backward.
    norva_string_class order = "L";
    profile->get_study_order(order);
    const bool left = order == "L" || order == "l";
    const int32_t screens = display.screen_count();
    study_tree_ref on_first;
    // Needs a study mode other than 0, a second screen, and a study of status category 0 on screen
    // 0. If one of these is missing, the loop over the screens below takes over.
    if (display.get_study_mode() != 0 && screens > 1 &&
        display.get_selected_study_tree_for_screen(0, on_first) == 0 && on_first &&
        on_first->get_status_category() == 0) {
        study_tree_ref study;
        if ((left ? patient->get_first_study(study) : patient->get_last_study(study)) != 0 || !study) {
            norva_log_error() << name << ": Unable to get first study from worklist" << norva_log_eol;
            return 0;
        }
        // Passes over studies of category 0. Categories 0, 0, 2 in L order lead to the third
        // study; if all are 0, the study ends up null and no report is shown.
        while (study && study->get_status_category() == 0) {
            study_tree_ref next;
            // A failed lookup counts as the end of the list, which also makes sure the loop ends.
            if ((left ? patient->get_next_study(study, next) : patient->get_previous_study(study, next)) != 0)
                next = nullptr;
            study = next;
        }
        if (!study) {
            norva_log_info() << name << ": No dictated studies in worklist" << norva_log_eol;
            return 1;
        }
        // Screen 0 holds the study being worked on, so the report goes beside it.
        target_screen_ = 1;
        norva_string_class host;
        if (get_broker_host(static_cast<int32_t>(study->get_study_ref()), host) != 0) {
            norva_log_error() << name << ": Unable to get broker host for study_ref " << study->get_study_ref()
                              << ", falling back to AE config." << norva_log_eol;
            host = get_display_station().config().broker_host;
        }
        if (assign_his_report_to_dialog(patient_id_of(*study), study->get_study_accession_number(),
                                        study->get_study_date(), host) != 0) {
            norva_log_error() << name << ": Unable to assign HIS report to dialog, accession_number "
                              << study->get_study_accession_number() << ", study_date " << study->get_study_date()
                              << norva_log_eol;
            return 0;
        }
        norva_log_debug() << name << ": Displayed report for previous study [accession number: "
                          << study->get_study_accession_number() << "]" << norva_log_eol;
        return 1;
    }
    for (int32_t screen = 0; screen < screens; ++screen) {
        study_tree_ref study;
        // One screen without a study ends the whole pass with 0; reports already opened for lower
        // screens stay.
        if (display.get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
            norva_log_debug() << name << ": Unable to get current study for screen " << screen << norva_log_eol;
            return 0;
        }
        // Stricter than the search above, which takes any category other than 0.
        if (study->get_status_category() != 2) continue;
        int32_t base = 0, offset = 0;
        if (display.get_base_screen_for_screen(screen, base, offset) != 0) {
            norva_log_error() << name << ": Unable to get study screen position" << norva_log_eol;
            return 0;
        }
        // A study spread over several screens would be met once on each of them. If screens 0 and
        // 1 share base 0, only screen 0 gets the report.
        if (screen != base) continue;
        target_screen_ = screen;
        // A failed assignment in this loop is only logged, so the remaining screens still get
        // their turn.
        const norva_string_class host = host_of_study(name, *study);
        if (assign_his_report_to_dialog(patient_id_of(*study), study->get_study_accession_number(),
                                        study->get_study_date(), host) != 0)
            norva_log_error() << name << ": Unable to assign HIS report to dialog, accession_number "
                              << study->get_study_accession_number() << ", study_date " << study->get_study_date()
                              << norva_log_eol;
    }
    return 1;
}
