/*
 * Keeps a browser control and a loading label in one window and switches between them.
 * show_web_page shows the label, shrinks the browser to nothing and starts the navigation; the
 * control's document-complete event then ties a sink to the document, sizes the browser through
 * place_browser and hides the label. Closing goes through a posted close_page_message, whether it
 * starts from the page's context menu, Esc, the close box or a router message, so the window is
 * not destroyed inside the call that asked for it. PostNcDestroy deletes the object, which must
 * therefore come from new.
 */
#include "tools/web_pages/web_browser_base_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "port/afx/app.h"
#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/ui/ui.h"
#include "shell/seam/shell_messages.h"

using namespace port::win;

// --- the sink ---------------------------------------------------------------------------

BEGIN_DISPATCH_MAP(web_browser_base_sink_class, port::afx::CCmdTarget)
    DISP_FUNCTION_ID(web_browser_base_sink_class, "OnContextMenu", 1023, OnContextMenu, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

int web_browser_base_sink_class::capture(LPDISPATCH document) {
    static const char name[] = "web_browser_base_sink_class::capture";
    port::com::dispatch* self = GetIDispatch(FALSE);
    if (!self) {
        norva_log_error() << name << ": Error getting interface.  Unable to capture control events." << norva_log_eol;
        return -1;
    }
    // The cast gives null for a null document as well as for one without connection points, so
    // both end in the error branch below before advise is reached.
    auto* points = dynamic_cast<port::com::connection_point_container*>(document);
    GUID events{};
    DWORD cookie = 0;
    if (!points || !port::com::guid_parse(port::components::html_document_events_iid, &events) ||
        FAILED(points->advise(events, port::com::ref<port::com::dispatch>(self), &cookie))) {
        norva_log_error() << name << ": Error Advising the Web Browser Control.  Unable to capture control events .  "
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

BOOL web_browser_base_sink_class::OnContextMenu() {
    // The owner is null once the dialog's object is being destroyed. SendMessage runs the owner's
    // WindowProc inside the page's event; that only posts the close, so this sink still exists
    // when the call returns.
    if (owner_ && owner_->m_hWnd && IsWindow(owner_->m_hWnd)) SendMessage(owner_->m_hWnd, page_context_menu_message, 0, 0);
    return FALSE;
}

// --- the dialog -------------------------------------------------------------------------

BEGIN_EVENTSINK_MAP(web_browser_base_dialog_class, controller_mode_skeleton_class)
    ON_EVENT(web_browser_base_dialog_class, web_browser_control_id, 259, OnDocumentCompleteWebBrowser,
             VTS_DISPATCH VTS_PVARIANT)
END_EVENTSINK_MAP()

web_browser_base_dialog_class::web_browser_base_dialog_class(int32_t self_owned, int32_t close_on_patient_change)
    : self_owned_(self_owned), close_on_patient_change_(close_on_patient_change) {
    // The handlers answer 1 even when they do nothing: a window that is not self-owned stays, and
    // so does one whose window has not been made yet.
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        if (self_owned_ && m_hWnd) PostMessage(close_page_message);
        return 1;
    });
    add_message_handler(new_patient_message, [this](shell_word*, int) -> LRESULT {
        if (self_owned_ && close_on_patient_change_ && m_hWnd) PostMessage(close_page_message);
        return 1;
    });
}

web_browser_base_dialog_class::~web_browser_base_dialog_class() {
    // The sinks' pages may still call them: a sink without an owner does nothing.
    for (auto& s : sinks_) s->set_owner(nullptr);
}

int web_browser_base_dialog_class::create_and_register_dialog_on_demand(uint32_t template_id,
                                                                        port::afx::CWnd* /*parent*/,
                                                                        int32_t create_now) {
    // Set before the window is made, because OnInitDialog reads it to decide whether it must
    // register the window itself. The parent argument is dropped: the base class gets null.
    if (create_now == 1) registered_ = 1;
    return controller_mode_skeleton_class::create_and_register_dialog_on_demand(template_id, nullptr, create_now);
}

// May be called before the window exists: the caption is then put on by OnInitDialog, and the
// loading text is read at the next show_web_page.
int web_browser_base_dialog_class::set_page_context(const norva_wide_string_class& caption,
                                                    const norva_wide_string_class& loading_text) {
    caption_ = caption;
    loading_text_ = loading_text;
    if (m_hWnd) SetWindowText(caption_.text().text());
    return 0;
}

int web_browser_base_dialog_class::show_web_page(const norva_string_class& url) {
    static const char name[] = "web_browser_base_dialog_class::show_web_page";
    if (!m_hWnd || !IsWindow(m_hWnd)) return -1;
    if (m_loading.m_hWnd) {
        m_loading.SetWindowText(loading_text_.text().text());
        m_loading.ShowWindow(SW_SHOW);
    }
    // The control is shrunk to nothing, not hidden, so the label is not covered. place_browser,
    // run at document complete and at a resize, gives it its size again.
    if (m_browser.m_hWnd) m_browser.MoveWindow(0, 0, 0, 0);
    current_url_ = url;
    norva_log_debug() << name << ": Starting web browser navigation to '" << url << "'" << norva_log_eol;
    // The result 0 says that navigation was asked for, not that the page arrived; the rest happens
    // in OnDocumentCompleteWebBrowser.
    m_browser.Navigate(url.text(), nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int web_browser_base_dialog_class::replace_all_occurrences(norva_string_class& text, const norva_string_class& key,
                                                           const norva_string_class& value) {
    const std::string k = key.str(), v = value.str();
    // An empty key is found at every position, so the loop below would insert the value without
    // end.
    if (k.empty()) return 0;
    std::string t = text.str();
    int replaced = 0;
    // One pass, each search after the value just put in: a value holding
    // its own key (or making one with the text after it) cannot run for ever.
    for (size_t at = t.find(k); at != std::string::npos; at = t.find(k, at + v.size())) {
        // With text "aXbX", key "X" and value "XX": the match at 1 gives "aXXbX", the search
        // resumes at 3, finds 4, gives "aXXbXX" and stops at 6.
        t.replace(at, k.size(), v);
        replaced = 1;
    }
    if (replaced) text = t;
    return replaced;
}

// Works byte by byte, so a character of several bytes becomes several escapes. "A1&B" becomes
// "A1%26B": the byte 0x26 gives the hex digits 2 and 6. The loop variable is unsigned because a
// negative char would index outside the digit table.
norva_string_class web_browser_base_dialog_class::percent_encode(const norva_string_class& value) {
    static const char hex[] = "0123456789ABCDEF";
    const std::string v = value.str();
    std::string out;
    out.reserve(v.size() * 3);
    for (unsigned char c : v) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return norva_string_class(out);
}

int web_browser_base_dialog_class::substitute_url_placeholders(const norva_string_class& url_template,
                                                               const norva_string_class& server,
                                                               const norva_string_class& patient_id,
                                                               const norva_string_class& accession_number,
                                                               norva_string_class& result) {
    // The result is written first, so it must not be the same object as server, patient_id or
    // accession_number. The server goes in unencoded, as a host with a port holds a colon that
    // must survive.
    result = url_template;
    replace_all_occurrences(result, "{SERVER}", server);
    // Encoded: an accession number "A1&patient_id=X" must not ask for
    // another patient's page.
    replace_all_occurrences(result, "{PATIENT_ID}", percent_encode(patient_id));
    // The patient number is already in the text, but encoding turned its braces into "%7B" and
    // "%7D", so it cannot bring in a placeholder that this step would fill.
    replace_all_occurrences(result, "{ACCESSION_NUMBER}", percent_encode(accession_number));
    return 0;
}

void web_browser_base_dialog_class::OnDocumentCompleteWebBrowser(LPDISPATCH browser, VARIANT*) {
    static const char name[] = "web_browser_base_dialog_class::OnDocumentCompleteWebBrowser";
    port::com::variant document;
    if (browser)
        browser->invoke(port::components::web_browser_document, DISPATCH_PROPERTYGET, nullptr, 0, &document, nullptr);
    const bool got = document.vt == VT_DISPATCH && document.pdispVal;
    if (got) {
        auto sink = std::make_unique<web_browser_base_sink_class>();
        sink->set_owner(this);
        sink->capture(document.pdispVal);
        // The sink is kept even if capture failed, and earlier sinks are not dropped: a page with
        // frames can complete several documents, and each of them has its own sink.
        sinks_.push_back(std::move(sink));
    }
    norva_log_debug() << name << (got ? ": got document ('" : ": no document ('") << current_url_ << "')"
                      << norva_log_eol;
    // Done without a document too, so the window does not stay on the loading text.
    place_browser();
    if (m_loading.m_hWnd) m_loading.ShowWindow(SW_HIDE);
}

void web_browser_base_dialog_class::place_browser() {
    // A size message can arrive while the dialog is being created, before DoDataExchange has
    // attached the browser.
    if (!m_hWnd || !m_browser.m_hWnd) return;
    RECT client, control;
    GetClientRect(&client);
    RECT screen = client;
    ClientToScreen(&screen);
    m_browser.GetWindowRect(&control);
    // The part of the control lying outside the client area is added twice, once for each side.
    // With a client width of 800, a client edge at 100 and the control's edge at 98, the width is
    // 800 + 2 * 2 = 804; a control starting inside adds nothing.
    const int width = (client.right - client.left) + 2 * std::max<LONG>(0, screen.left - control.left);
    const int height = (client.bottom - client.top) + 2 * std::max<LONG>(0, screen.top - control.top);
    m_browser.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOZORDER);
    m_browser.BringWindowToTop();
    if (m_loading.m_hWnd) {
        RECT label;
        m_loading.GetWindowRect(&label);
        const int w = label.right - label.left, h = label.bottom - label.top;
        m_loading.MoveWindow(((client.right - client.left) - w) / 2, ((client.bottom - client.top) - h) / 2, w, h);
    }
}

void web_browser_base_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    DDX_Control(dx, web_browser_control_id, m_browser);
    DDX_Control(dx, web_page_loading_label_id, m_loading);
}

BOOL web_browser_base_dialog_class::OnInitDialog() {
    controller_mode_skeleton_class::OnInitDialog();
    if (port::afx::CWnd* main = port::afx::AfxGetMainWnd()) {
        if (main->m_hWnd) {
            for (WPARAM kind : {ICON_BIG, ICON_SMALL})
                port::win::SendMessage(m_hWnd, WM_SETICON, kind, port::win::SendMessage(main->m_hWnd, WM_GETICON, kind, 0));
        }
    }
    if (!dialog_font().str().empty()) apply_dialog_font();
    SetWindowText(caption_.text().text());
    ModifyStyleEx(WS_EX_CONTEXTHELP, 0);
    if (self_owned_ && !registered_) register_with_router();
    return TRUE;
}

// The base's OnCancel is not called, so Esc takes the same posted path as the other ways of
// closing.
void web_browser_base_dialog_class::OnCancel() { PostMessage(close_page_message); }

void web_browser_base_dialog_class::PostNcDestroy() {
    if (self_owned_) unregister_from_router();
    controller_mode_skeleton_class::PostNcDestroy();
    // Must stay the last statement: no member may be touched after it.
    delete this;
}

LRESULT web_browser_base_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case page_context_menu_message:
        // Posted, not done here, as this message is sent from within the page's own event and
        // closing may destroy the sink that is still running.
        PostMessage(close_page_message);
        return 1;
    case close_page_message:
        ShowWindow(SW_HIDE);
        // DestroyWindow leads to PostNcDestroy and so deletes this object; the return after it
        // must not use a member.
        if (self_owned_) DestroyWindow();
        return 1;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before the
        // comparison.
        if ((w & 0xFFF0) == SC_CLOSE) {
            PostMessage(close_page_message);
            return 0;
        }
        break;
    case WM_SIZE: {
        LRESULT r = controller_mode_skeleton_class::WindowProc(message, w, l);
        place_browser();
        return r;
    }
    default:
        break;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}
