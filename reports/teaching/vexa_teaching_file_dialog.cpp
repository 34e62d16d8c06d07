/*
 * Shows a teaching-file page for the study selected on the window's screen and hands the server's
 * answer to a controller. Starting the mode checks the study and its summary series, has the
 * controller build the address and sends the browser there while a launching label is visible. The
 * browser's document-complete event then gives the browser its size and hides the label. Closing
 * the window only hides it, so the same object, browser and message handler serve the next start.
 * The maker at the end gives the object to its window once creation and registration have
 * succeeded.
 */
#include "reports/teaching/vexa_teaching_file_dialog.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

// The parameter lists must match the handlers' signatures, because the event's arguments are
// unpacked by them.
BEGIN_EVENTSINK_MAP(vexa_teaching_file_dialog_class_nt, controller_mode_skeleton_class)
    ON_EVENT(vexa_teaching_file_dialog_class_nt, vexa_teaching_file_dialog_class_nt::IDC_BROWSER, 259,
             OnDocumentComplete, VTS_DISPATCH VTS_PVARIANT)
    ON_EVENT(vexa_teaching_file_dialog_class_nt, vexa_teaching_file_dialog_class_nt::IDC_BROWSER, 253, OnQuit,
             VTS_NONE)
    ON_EVENT(vexa_teaching_file_dialog_class_nt, vexa_teaching_file_dialog_class_nt::IDC_BROWSER, 263,
             OnWindowClosing, VTS_BOOL VTS_PBOOL)
END_EVENTSINK_MAP()

vexa_teaching_file_dialog_class_nt::vexa_teaching_file_dialog_class_nt()
    : controller_(new vexa_teaching_file_controller_class) {
    // The first word is the address of two string pointers, and the controller takes them in the
    // opposite order: {"ARCH", "17"} is passed on as "17", "ARCH". A null text becomes an empty
    // one.
    add_message_handler(teaching_ae_message, [this](shell_word* words, int count) -> LRESULT {
        // {the address of {signal name, first text}}, from either listener.
        if (!words || count < 1 || !words[0]) return 1;
        const char* const* texts = reinterpret_cast<const char* const*>(words[0]);
        controller_->handle_teaching_file_signal(texts[1] ? texts[1] : "", texts[0] ? texts[0] : "");
        return 1;
    });
}

void vexa_teaching_file_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    // The two members have no window handle until this exchange has run, which is why the other
    // methods test m_hWnd before using them.
    DDX_Control(dx, IDC_BROWSER, m_browser);
    DDX_Control(dx, IDC_LAUNCHING, m_launching);
}

BOOL vexa_teaching_file_dialog_class_nt::OnInitDialog() {
    controller_mode_skeleton_class::OnInitDialog();
    return TRUE;
}

// The base handler is not called, as the usual dialog cancel would end the dialog instead of
// keeping it for another start.
void vexa_teaching_file_dialog_class_nt::OnCancel() { hide_page(); }

void vexa_teaching_file_dialog_class_nt::hide_page() {
    ShowWindow(SW_HIDE);
    norva_log_debug() << "vexa_teaching_file_dialog_class_nt: hidden" << norva_log_eol;
}

void vexa_teaching_file_dialog_class_nt::tell_no_summary_series() {
    norva_string_class title, ok;
    // An empty text counts as missing, so the box keeps a title and a button label even without a
    // string table entry.
    if (get_string_table().load_string(288, title) != 0 || !title.length()) title = "Information";
    if (get_string_table().load_string(402, ok) != 0 || !ok.length()) ok = "Ok";
    messagebox_class box(this);
    box.show(0, MESSAGE_ICON_WARNING, ok.text(), "", "Must create summary series before launching teaching file",
             title.text());
}

int vexa_teaching_file_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "vexa_teaching_file_dialog_class_nt::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0 || !m_hWnd) return -1;
    move_to_screen(screen_number);
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << " : could not get currently selected study" << norva_log_eol;
        return -1;
    }
    // A missing summary series is the user's to mend, not a failure: the box explains it and the
    // result is 0, with no page opened.
    series_tree_ref summary;
    if (study->get_summary_series(summary) != 0 || !summary) {
        tell_no_summary_series();
        return 0;
    }
    controller_->initialize_teaching_file();
    norva_wide_string_class url;
    if (controller_->build_url(study, url) != 0) {
        norva_log_error() << name << ": could not build URL for teaching file " << norva_log_eol;
        return -1;
    }
    if (m_launching.m_hWnd) m_launching.ShowWindow(SW_SHOW);
    // The browser is shrunk to nothing so that it does not cover the launching label while the
    // page loads; OnDocumentComplete gives it its size back.
    if (m_browser.m_hWnd) m_browser.MoveWindow(0, 0, 0, 0);
    const std::string address = url.text().str();
    norva_log_debug() << name << ": navigating to " << address.c_str() << norva_log_eol;
    m_browser.Navigate(address.c_str(), nullptr, nullptr, nullptr, nullptr);
    ShowWindow(SW_SHOW);
    RECT at{};
    GetWindowRect(&at);
    norva_log_debug() << name << ": shown at " << at.left << ", " << at.top << " (" << (at.right - at.left) << " x "
                      << (at.bottom - at.top) << ")" << norva_log_eol;
    return 0;
}

void vexa_teaching_file_dialog_class_nt::place_browser(int width, int height) {
    if (!m_browser.m_hWnd) return;
    RECT client{}, control{};
    GetClientRect(&client);
    RECT screen = client;
    ClientToScreen(&screen);
    m_browser.GetWindowRect(&control);
    // The part of the control lying left of or above the client area is added on both sides: with
    // the client at 100 and the control at 98, a width of 800 becomes 804. A control that starts
    // inside the client area adds 0.
    m_browser.SetWindowPos(nullptr, 0, 0, width + 2 * std::max<LONG>(0, screen.left - control.left),
                           height + 2 * std::max<LONG>(0, screen.top - control.top), SWP_NOZORDER);
    if (m_launching.m_hWnd) {
        RECT label{};
        m_launching.GetWindowRect(&label);
        const int w = label.right - label.left, h = label.bottom - label.top;
        // The label keeps its own size: 200 wide in a width of 800, it starts at 300.
        m_launching.MoveWindow((width - w) / 2, (height - h) / 2, w, h);
    }
}

// Both arguments are ignored, so a frame's completion counts like the whole page's; a repeated
// event only places the browser again.
void vexa_teaching_file_dialog_class_nt::OnDocumentComplete(LPDISPATCH, VARIANT*) {
    RECT client{};
    GetClientRect(&client);
    place_browser(client.right - client.left, client.bottom - client.top);
    if (m_launching.m_hWnd) m_launching.ShowWindow(SW_HIDE);
}

void vexa_teaching_file_dialog_class_nt::OnWindowClosing(BOOL, BOOL* cancel) {
    // Cancelling keeps the browser control alive when a page's script closes its window, so a
    // later start can navigate it again.
    if (cancel) *cancel = TRUE;
    hide_page();
}

LRESULT vexa_teaching_file_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // WM_CLOSE stops here, since default handling would destroy the window.
    if (message == WM_CLOSE) {
        hide_page();
        return 0;
    }
    const LRESULT result = controller_mode_skeleton_class::WindowProc(message, w, l);
    // The base handles the new size first. Sizes that arrive before the browser exists are dropped
    // by place_browser.
    if (message == WM_SIZE) place_browser(LOWORD(l), HIWORD(l));
    return result;
}

void vexa_teaching_file_dialog_class_nt::PostNcDestroy() {
    controller_mode_skeleton_class::PostNcDestroy();
    // The deletion comes last because no member may be touched after it.
    if (owned_by_window_) delete this;
}

int make_vexa_teaching_file_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_vexa_teaching_file_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    auto* dialog = new vexa_teaching_file_dialog_class_nt;
    dialog->set_dialog_name("vexa_teaching_file_dialog_class_nt");
    if (!map || dialog->create_and_register_dialog_on_demand(VEXA_TEACHING_FILE_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": failed to create vexa teaching file dialog" << norva_log_eol;
        // Ownership has not passed to the window yet, so PostNcDestroy leaves the object alone and
        // the delete below is the only one.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    enter_tool_dialog_keys(*map, *dialog, "vexa_teaching_file_dialog_class_nt");
    dialog->set_owned_by_window();
    return 0;
}
