/*
 * Shows a servlet's web page for a study, with one dialog class serving two kinds of page that
 * differ only in their servlet_page_kind record. A mode start, a show signal and the end of a
 * patient change all lead to do_servlet_internal, which checks the user's right, reads the server
 * from the kind's host file, fills the URL and shows the window. Between patients the window is
 * hidden, not destroyed, so it can be used again.
 */
#include "tools/web_pages/servlet_page_dialog.h"

#include <chrono>
#include <string>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "tools/web_pages/page_display.h"

using namespace port::win;

namespace {
const char k_suffix[] = "&format=&bg=404040&txt=FFFFFF&htxt=FFFFFF&l=00FFFF&al=00FFFF&vl=00FFFF&pt=10";
// The kind records below keep c_str() pointers into these strings, so the strings must be defined
// ahead of the records in this file and must never be changed.
const std::string k_report_template =
    std::string("http://{SERVER}/ReportServlet?patient_id={PATIENT_ID}&accession_number={ACCESSION_NUMBER}") + k_suffix;
const std::string k_ecg_template =
    std::string("http://{SERVER}/WaveformBeanServlet?patient_id={PATIENT_ID}&accession_number={ACCESSION_NUMBER}") +
    k_suffix;
const int32_t k_value_limit = 127;
const size_t k_host_limit = 99;

norva_string_class cut(const norva_string_class& value) {
    const std::string v = value.str();
    return v.size() > static_cast<size_t>(k_value_limit) ? norva_string_class(v.substr(0, k_value_limit)) : value;
}
}  // namespace

// The values follow the member order of servlet_page_kind. The last three strings are method names
// for log lines, so a renamed method needs its string changed by hand.
const servlet_page_kind report_servlet_kind = {
    "report_servlet_dialog_class", 121, "c:\\zelto\\report_servlet_host.txt", k_report_template.c_str(),
    "Structured Data", show_report_message, 1, "do_report_servlet", "do_report_servlet_internal",
    "OnShowReportSignal"};
const servlet_page_kind ecg_servlet_kind = {
    "ecg_servlet_dialog_class", 120, "c:\\zelto\\waveform_servlet_host.txt", k_ecg_template.c_str(), "Waveform",
    show_ecg_message, 0, "do_ecg_servlet", "do_ecg_servlet_internal", "OnShowEcgSignal"};

// The server is written only on success; after -1 the caller's string is as it was.
int read_servlet_host_file(const char* name, const char* path, norva_string_class& server) {
    norva_file_class file;
    if (file.open_regular(path) != 0) {
        norva_log_error() << name << ": could not find host:port file '" << path << "'" << norva_log_eol;
        return -1;
    }
    char bytes[k_host_limit + 2] = {};
    int32_t got = 0;
    // A read may bring fewer bytes than asked for, so it repeats until the end of the file or a
    // full buffer. It asks for 100 bytes, one above the limit, so that a file that is too long can
    // be told from one that just fits.
    while (got < static_cast<int32_t>(k_host_limit) + 1) {
        const int32_t n = file.read_bytes(bytes + got, static_cast<int32_t>(k_host_limit) + 1 - got);
        if (n <= 0) break;
        got += n;
    }
    file.actual_close();
    // Counted before the line end is trimmed: a name of 98 characters with a carriage return and
    // line feed makes 100 bytes and is refused. A shortened name could point to a different
    // server.
    if (got > static_cast<int32_t>(k_host_limit)) {
        norva_log_error() << name << ": host:port file '" << path << "' holds more than " << k_host_limit
                          << " bytes: no page" << norva_log_eol;
        return -1;
    }
    // A file saved with a final line end must still name the server alone.
    std::string text(bytes, static_cast<size_t>(got));
    // Only the tail is trimmed, so host:80 followed by a line end becomes host:80.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    server = text;
    return 0;
}

// The handlers are in place before the window is made, hence the tests of m_hWnd. Each kind
// listens for its own show message, so a signal for one page does not open the other.
servlet_page_dialog_class::servlet_page_dialog_class(const servlet_page_kind& kind)
    : web_browser_base_dialog_class(0, 0), kind_(kind) {
    for (uint32_t message : {cleanup_for_exit_message, format_change_start_message, new_study_message,
                             study_position_change_start_message, new_patient_message}) {
        add_message_handler(message, [this](shell_word*, int) -> LRESULT {
            if (m_hWnd) ShowWindow(SW_HIDE);
            return 1;
        });
    }
    add_message_handler(patient_change_end_message, [this](shell_word*, int) -> LRESULT { return OnNewPatient(); });
    add_message_handler(kind_.show_message,
                        [this](shell_word* words, int count) -> LRESULT { return on_show_signal(words, count); });
}

// Puts the kind's class name in front, so that the shared code logs under the page it is working
// for.
std::string servlet_page_dialog_class::function_name(const char* function) const {
    return std::string(kind_.class_name) + "::" + function;
}

BOOL servlet_page_dialog_class::OnInitDialog() {
    web_browser_base_dialog_class::OnInitDialog();
    const std::string name = function_name("OnInitDialog");
    norva_string_class loading, caption;
    // A kind without loading text passes an empty string to set_page_context.
    if (kind_.has_loading_text) {
        if (get_string_table().load_string(4388, loading) != 0) {
            norva_log_error() << name << " : unable to load language resource : " << 4388 << norva_log_eol;
            loading = "*Loading report";
        }
        loading += "...";
    }
    if (get_string_table().load_string(489, caption) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        caption = "*Report";
    }
    SetWindowText(caption.text());
    set_page_context(norva_wide_string_class(caption.text()), norva_wide_string_class(loading.text()));
    screen_number = the_web_page_display().screen_count() >= 2 ? 1 : 0;
    return TRUE;
}

// The answer 0 means that a study was found and handed on; the result of do_servlet is not part of
// it, so a refused right or an unreadable host file also ends in 0.
int servlet_page_dialog_class::start_mode(int32_t) {
    const std::string name = function_name("start_mode");
    web_page_display& display = the_web_page_display();
    int32_t base = 0, offset = 0;
    if (display.get_base_screen_for_screen(screen_number, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    const int overflow = display.get_number_of_overflow_screens();
    // The last screen of the study's group: base 0 with 2 screens gives 1. A group of 4 uses
    // screen 1 whatever its base.
    const int32_t target = overflow == 4 ? 1 : base + overflow - 1;
    move_to_screen(target);
    study_tree_ref study;
    if (display.get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": Could not get study for study widget:0, screen number: " << screen_number
                          << norva_log_eol;
        return -1;
    }
    do_servlet(study);
    return 0;
}

// Answers 1 once the study's values have been handed on, and -1 when there is no study or its
// parent is not a patient.
int servlet_page_dialog_class::do_servlet(const study_tree_ref& study) {
    const std::string name = function_name(kind_.page_operation);
    if (!study) {
        norva_log_error() << name << ": Study null" << norva_log_eol;
        return -1;
    }
    patient_tree_class* patient = dynamic_cast<patient_tree_class*>(study->parent());
    if (!patient) {
        norva_log_error() << name << ": could not get parent of study tree" << norva_log_eol;
        return -1;
    }
    do_servlet_internal(patient->get_patient_id(), study->get_study_accession_number(), study->get_study_date());
    return 1;
}

int servlet_page_dialog_class::do_servlet_internal(const norva_string_class& patient_id,
                                                   const norva_string_class& accession_number,
                                                   const norva_string_class& study_date) {
    const std::string name = function_name(kind_.internal_operation);
    access_control_base_class rights;
    // Checked on each request. A refusal also hides the window, so that a page from an earlier
    // request does not stay in view.
    if (rights.check_mode_access(kind_.mode, RIGHT_ANY) != 1) {
        norva_log_debug() << name << ": do not have privileges to view his report" << norva_log_eol;
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 0;
    }
    norva_string_class server;
    // Read again for each page, so a changed host file takes effect at the next request without a
    // restart.
    if (read_servlet_host_file(name.c_str(), kind_.host_file, server) != 0) return -1;
    // Kept in a variable because the window title below shows the same cut value as the URL.
    const norva_string_class accession = cut(accession_number);
    norva_string_class url;
    if (substitute_url_placeholders(kind_.url_template, server, cut(patient_id), accession, url) == -1) {
        norva_log_error() << name << ": could not do string substitution" << norva_log_eol;
        return -1;
    }
    show_web_page(url);
    char date[32] = "";
    // A date that cannot be converted does not stop the page. The buffer is cleared, since a
    // failed conversion may have left part of a text in it, and the title then has an empty place
    // for the date.
    if (convert_to_current_local_date_format(study_date.text(), date, sizeof date) != 0) {
        norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        date[0] = 0;
    }
    page_caption_ = kind_.title_word;
    page_caption_ += ":  ";
    page_caption_ += date;
    page_caption_ += "  ";
    page_caption_ += accession;
    if (m_hWnd) {
        SetWindowText(page_caption_.text());
        ShowWindow(SW_SHOW);
    }
    return 0;
}

// Uses the patient now displayed with the accession number and date of the signal; words[0] is not
// read. Each way out answers 1, so the sender does not learn whether a page opened.
int servlet_page_dialog_class::on_show_signal(shell_word* words, int count) {
    const std::string name = function_name(kind_.show_operation);
    patient_tree_ref patient;
    if (the_web_page_display().get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ":receiving report signal, but no patients displayed" << norva_log_eol;
        return 1;
    }
    if (!words || count < 3) {
        norva_log_error() << name << ": report signal without its accession number and study date" << norva_log_eol;
        return 1;
    }
    const char* accession = reinterpret_cast<const char*>(words[1]);
    const char* date = reinterpret_cast<const char*>(words[2]);
    move_to_screen(screen_number);
    do_servlet_internal(patient->get_patient_id(), accession ? accession : "", date ? date : "");
    return 1;
}

int servlet_page_dialog_class::OnNewPatient() {
    const std::string name = function_name("OnNewPatient");
    const auto started = std::chrono::steady_clock::now();
    // Must be read before the window is hidden in the next step. A page that was open for the last
    // patient is thereby followed by one for the new patient, even when the profile has previous
    // reports turned off.
    const bool was_visible = m_hWnd && port::win::IsWindowVisible(m_hWnd);
    if (m_hWnd) ShowWindow(SW_HIDE);
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) {
        norva_log_error() << name << ":couldn't get user features" << norva_log_eol;
        return -1;
    }
    if (!profile->prev_report && !was_visible) {
        norva_log_debug() << name << ":previous report feature disabled ...exiting" << norva_log_eol;
        return 0;
    }
    web_page_display& display = the_web_page_display();
    const int32_t screens = display.screen_count();
    if (profile->clinical_info && screens == 1) {
        norva_log_debug() << name << ":only detected one monitor, can't show previous report" << norva_log_eol;
        return 0;
    }
    screen_number = screens == 1 ? 0 : 1;
    move_to_screen(screen_number);
    norva_string_class order = "L";
    profile->get_study_order(order);
    patient_tree_ref patient;
    if (display.get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    // The report wanted belongs to the second study in the chosen order, so a patient with a
    // single study has none to show.
    if (patient->get_number_of_children() < 2) {
        norva_log_debug() << name << ":only detected one study, cant show previous report" << norva_log_eol;
        return 0;
    }
    const bool left = order == "L" || order == "l";
    study_tree_ref first, previous;
    if ((left ? patient->get_first_study(first) : patient->get_last_study(first)) != 0 || !first) {
        norva_log_error() << name << ": could not get first study (study order " << (left ? "L" : "R") << ")"
                          << norva_log_eol;
        return -1;
    }
    // With studies A, B, C in tree order, L starts at A and takes B, while any other order starts
    // at C and also takes B. The count above promises a second study, so not finding one is an
    // error.
    if ((left ? patient->get_next_study(first, previous) : patient->get_previous_study(first, previous)) != 0 ||
        !previous) {
        norva_log_error() << name << "logic to this point indicates there is a 2nd study...cant'find it"
                          << norva_log_eol;
        return -1;
    }
    // A study of category 0 opens no page, and the answer is still 1.
    if (previous->get_status_category() != 0) {
        do_servlet(previous);
        // Measured from the start of this method, so it includes the study search as well as
        // opening the page. The steady clock keeps a change of the system time from distorting it.
        const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
        (display_timing_switch ? norva_log_audit() : norva_log_service())
            << name << ":(do his report): TIME " << elapsed << norva_log_eol;
    }
    return 1;
}
