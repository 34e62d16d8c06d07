// The two mode dialogs that show a study's page of the hospital's web
// services: its report (mode 121, button 2256) and its ECG waveforms (mode
// 120, button 2255). One code with the constants of servlet_page_kind: the
// server from a host file, a fixed URL template, the patient and accession
// filled in, and, with the user profile's previous-report setting, the
// previous study's page at each patient change. Hidden, never destroyed.
#pragma once
#include <cstdint>
#include <string>

#include "study/study_tree.h"
#include "tools/web_pages/web_browser_base_dialog.h"

struct servlet_page_kind {
    const char* class_name;
    int32_t mode;
    const char* host_file;
    const char* url_template;  // with the fixed suffix
    const char* title_word;
    uint32_t show_message;
    int32_t has_loading_text;
    const char* page_operation;      // do_report_servlet ...
    const char* internal_operation;  // do_report_servlet_internal ...
    const char* show_operation;      // OnShowReportSignal ...
};

extern const servlet_page_kind report_servlet_kind, ecg_servlet_kind;

// The host file's server part: at most 99 bytes, its trailing line end and
// blanks cut. 0 with server, -1 (logged under name) when it cannot be read
// or is longer.
int read_servlet_host_file(const char* name, const char* path, norva_string_class& server);

class servlet_page_dialog_class : public web_browser_base_dialog_class {
public:
    explicit servlet_page_dialog_class(const servlet_page_kind& kind);

    // Onto the report screen's slot (its last screen; screen 1 when study
    // groups span 4) and the selected study's page: 0 or -1.
    int start_mode(int32_t mode) override;
    // The study's patient and accession: 1, or -1 (logged).
    int do_servlet(const study_tree_ref& study);
    // Rights, host file, URL, caption, shown: 0, or -1 (logged).
    int do_servlet_internal(const norva_string_class& patient_id, const norva_string_class& accession_number,
                            const norva_string_class& study_date);
    // The record {unread, accession address, date address}: always 1.
    int on_show_signal(shell_word* words, int count);
    // The previous study's page: 1 when one was found, 0 when the feature
    // does not apply, -1 on errors.
    int OnNewPatient();

    const servlet_page_kind& kind() const { return kind_; }
    // The caption last set by a page.
    const norva_string_class& page_caption() const { return page_caption_; }

protected:
    port::win::BOOL OnInitDialog() override;
    std::string function_name(const char* function) const;

private:
    const servlet_page_kind& kind_;
    norva_string_class page_caption_;
};

class report_servlet_dialog_class : public servlet_page_dialog_class {
public:
    report_servlet_dialog_class() : servlet_page_dialog_class(report_servlet_kind) {}
    int do_report_servlet(const study_tree_ref& study) { return do_servlet(study); }
    int do_report_servlet_internal(const norva_string_class& patient_id, const norva_string_class& accession_number,
                                   const norva_string_class& study_date) {
        return do_servlet_internal(patient_id, accession_number, study_date);
    }
    int OnShowReportSignal(shell_word* words, int count) { return on_show_signal(words, count); }
};

class ecg_servlet_dialog_class : public servlet_page_dialog_class {
public:
    ecg_servlet_dialog_class() : servlet_page_dialog_class(ecg_servlet_kind) {}
    int do_ecg_servlet(const study_tree_ref& study) { return do_servlet(study); }
    int do_ecg_servlet_internal(const norva_string_class& patient_id, const norva_string_class& accession_number,
                                const norva_string_class& study_date) {
        return do_servlet_internal(patient_id, accession_number, study_date);
    }
    int OnShowEcgSignal(shell_word* words, int count) { return on_show_signal(words, count); }
};
