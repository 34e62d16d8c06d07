// The station's window for a web page: the web browser control of template
// 142 over the whole window once the page is complete, and a centred
// "loading" text until then. Base of the report, waveform and help pages,
// and made directly by the page manager and the wizard step that shows a
// page. Every way of closing posts close_page_message; a self-owned window
// is then destroyed (and its object deleted), a mode dialog only hidden.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "port/afx/ctrls.h"
#include "port/afx/dispatch.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/web_browser.h"

enum : uint32_t { page_context_menu_message = 1574, close_page_message = 1575 };
enum : int { web_browser_control_id = 1069, web_page_loading_label_id = 1479, web_page_template = 142 };

class web_browser_base_dialog_class;

// The automation object attached to each loaded page to hear its
// context-menu event (1023), which closes the page's window.
class web_browser_base_sink_class : public port::afx::CCmdTarget {
public:
    web_browser_base_sink_class() { EnableAutomation(); }
    void set_owner(web_browser_base_dialog_class* owner) { owner_ = owner; }
    // Connects to the document's HTML document events: 0, or -1 (logged).
    int capture(port::win::LPDISPATCH document);

protected:
    // Sends page_context_menu_message to the owner; FALSE, which also
    // keeps the browser from a menu of its own.
    port::win::BOOL OnContextMenu();
    DECLARE_DISPATCH_MAP()

private:
    web_browser_base_dialog_class* owner_ = nullptr;
};

class web_browser_base_dialog_class : public controller_mode_skeleton_class {
public:
    // self_owned 1: the window is nobody else's (registers itself, is
    // destroyed when closed); close_on_patient_change 1 (with self_owned):
    // it closes when the display changes to another patient. Made on the
    // heap only: the object deletes itself after its window goes.
    web_browser_base_dialog_class(int32_t self_owned, int32_t close_on_patient_change);
    ~web_browser_base_dialog_class() override;

    int create_and_register_dialog_on_demand(uint32_t template_id, port::afx::CWnd* parent,
                                             int32_t create_now) override;
    // Keeps both texts; the caption goes on the window when it exists. 0.
    int set_page_context(const norva_wide_string_class& caption, const norva_wide_string_class& loading_text);
    // The loading text shows and the browser navigates: 0, or -1 without a
    // window.
    int show_web_page(const norva_string_class& url);
    // The template with "{SERVER}" replaced by the server as configured,
    // "{PATIENT_ID}" and "{ACCESSION_NUMBER}" by their values
    // percent-encoded. 0.
    virtual int substitute_url_placeholders(const norva_string_class& url_template, const norva_string_class& server,
                                            const norva_string_class& patient_id,
                                            const norva_string_class& accession_number, norva_string_class& result);
    // Every occurrence of key in text replaced by value in one pass from the
    // left, each search resuming after the value put in: 1 when any was
    // replaced, else 0.
    static int replace_all_occurrences(norva_string_class& text, const norva_string_class& key,
                                       const norva_string_class& value);
    // Every byte but the unreserved letters, digits and "-._~" as "%XX".
    static norva_string_class percent_encode(const norva_string_class& value);

    const norva_string_class& current_url() const { return current_url_; }
    int32_t self_owned() const { return self_owned_; }

    CWebBrowser m_browser;
    port::afx::CStatic m_loading;

    void OnDocumentCompleteWebBrowser(port::win::LPDISPATCH browser, port::win::VARIANT* url);

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void PostNcDestroy() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // The browser over the client area and the label centred in it.
    void place_browser();
    DECLARE_EVENTSINK_MAP()

private:
    norva_wide_string_class loading_text_, caption_;
    norva_string_class current_url_;
    int32_t self_owned_, close_on_patient_change_, registered_ = 0;
    // The sinks of the pages shown, freed with the window's object.
    std::vector<std::unique_ptr<web_browser_base_sink_class>> sinks_;
};
