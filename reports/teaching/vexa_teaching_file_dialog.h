// The teaching-file web page window (mode 60, button 2192, template 407):
// for the study selected on its screen, which must have a summary series,
// it shows the teaching-file server's page for a new teaching file in its
// browser; the server's answer (teaching_ae_message, from the teaching-file
// listener or the "TEACHING_AE" signal) has its controller send the summary
// series to the server. Made once by the main window's table.
#pragma once
#include "base/norva_wide_string.h"
#include "port/afx/ctrls.h"
#include "reports/teaching/teaching_file_controller.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/web_browser.h"

enum : int32_t {
    VEXA_TEACHING_FILE_TEMPLATE = 407,
    VEXA_TEACHING_FILE_MODE = 60,
    VEXA_TEACHING_FILE_BUTTON = 2192,
};

class vexa_teaching_file_dialog_class_nt : public controller_mode_skeleton_class {
public:
    enum { IDD = VEXA_TEACHING_FILE_TEMPLATE, IDC_BROWSER = 1506, IDC_LAUNCHING = 1480 };
    vexa_teaching_file_dialog_class_nt();
    ~vexa_teaching_file_dialog_class_nt() override = default;

    port::win::BOOL OnInitDialog() override;
    // The object goes with its window (the main window's makers).
    void set_owned_by_window() { owned_by_window_ = true; }
    // The page for the screen's selected study: 0, or -1.
    int start_mode(int32_t mode) override;

    vexa_teaching_file_controller_class& controller() { return *controller_; }
    // The study's summary series is missing: the box, which tests answer.
    virtual void tell_no_summary_series();

    CWebBrowser m_browser;
    port::afx::CStatic m_launching;

    void OnDocumentComplete(port::win::LPDISPATCH browser, port::win::VARIANT* url);
    void OnQuit() {}
    void OnWindowClosing(port::win::BOOL child, port::win::BOOL* cancel);

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    bool owned_by_window_ = false;
    // Hidden, with its line.
    void hide_page();
    // The browser over the client area, widened by its frame, and the
    // launching text centred.
    void place_browser(int width, int height);

    norva_ref_ptr<vexa_teaching_file_controller_class> controller_;
};

// The window made under parent and its keys entered: 0 or -1 (logged).
int make_vexa_teaching_file_dialog(port::afx::CWnd* parent);
