// The hospital report pages: a controller mode (61, button 2059) whose own
// window is never shown, deciding which study's report goes to which screen
// (the mode's start, the study list's request, and the previous report at
// each patient change), and at most one page per screen, made on first use.
// The broker serving a study is read from the archive by the study's
// station and department, with the configured broker_host behind it.
#pragma once
#include <cstdint>
#include <vector>

#include "study/study_tree.h"
#include "tools/web_pages/web_browser_base_dialog.h"

class his_report_dialog_class : public web_browser_base_dialog_class {
public:
    his_report_dialog_class() : web_browser_base_dialog_class(0, 0) {}
    // Onto the screen, the report mask filled and the page shown: 0, or -1.
    int display_his_report(const norva_string_class& patient_id, const norva_string_class& accession_number,
                           const norva_string_class& study_date, const norva_string_class& broker_host,
                           int32_t screen);

protected:
    port::win::BOOL OnInitDialog() override;
    void PostNcDestroy() override { web_browser_base_dialog_class::PostNcDestroy(); }
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
};

class his_report_controller_dialog_class : public controller_mode_skeleton_class {
public:
    his_report_controller_dialog_class();
    ~his_report_controller_dialog_class() override;

    // The report screen's selected study onto the slot's last screen: 0 or
    // -1 (logged).
    int start_mode(int32_t mode) override;
    int init_screen_numbers();
    // The target screen's page (made on first use) shows the report; a user
    // without the right for mode 61 is told nothing and nothing changes. 0,
    // or -1 when a page cannot be made.
    int assign_his_report_to_dialog(const norva_string_class& patient_id, const norva_string_class& accession_number,
                                    const norva_string_class& study_date, const norva_string_class& broker_host);
    // The broker of the study's station and department (department 1
    // after): 0 with the host, -1 (logged) when none.
    static int get_broker_host(int32_t study_ref, norva_string_class& host);
    static int get_broker_host(const norva_string_class& accession_number, const norva_string_class& study_date,
                               norva_string_class& host);
    // The record {study ref, accession address, date address}: 1, or 0
    // when assigning failed.
    int OnShowReportSignal(shell_word* words, int count);
    // Forgets the page of that window handle: 1.
    int OnReportDialogDestroy(shell_word* words, int count);
    int OnNewPatient();
    void close_all_report_dialogs();

    int32_t target_screen() const { return target_screen_; }
    his_report_dialog_class* page(int32_t screen) const {
        return screen >= 0 && screen < static_cast<int32_t>(pages_.size()) ? pages_[screen] : nullptr;
    }

protected:
    void OnOK() override {}
    void OnCancel() override {}

private:
    // The study's own broker host, else the configured one.
    static norva_string_class host_of_study(const char* name, study_tree_class& study);
    std::vector<his_report_dialog_class*> pages_;
    int32_t target_screen_ = 0;
};
