// The structured-report viewer dialog, operating modes 142 (edit the
// study's preliminary reports), 143 (read its final reports, picked from a
// menu) and 144 (write a new report); template 186. Reports not yet in the
// archive are first moved there by "SR SERIES" jobs, polled every second
// for at most five minutes. A left click on an image while the dialog is
// active inserts that image into the report. GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "reports/sr/sr_storage.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/sr_viewer.h"

enum {
    SR_EDIT_MODE = 142,
    SR_READ_MODE = 143,
    SR_NEW_MODE = 144,
    SR_TEMPLATE = 186,
    SR_VIEWER_CONTROL = 1705,
    SR_RETRIEVING_LABEL = 1706,
    SR_SAVE_BUTTON = 1000,
    SR_LIST_BUTTON = 1001,
    SR_EXIT_BUTTON = 1002,
    SR_POLL_TIMER = 10001,
    SR_MENU_FIRST = 8000,
    SR_MENU_LAST = 8500,
};

// The menu label of the report numbered n (from 1): its content date and
// time in the user's formats ("N/A", "   N/A" when absent; left out when
// they cannot be converted), then " Report n".
std::string sr_menu_label(const char* content_date, const char* content_time, int32_t n);

class dicom_sr_dialog_class_nt : public controller_mode_dialog_class {
public:
    enum { IDD = SR_TEMPLATE };
    dicom_sr_dialog_class_nt();
    ~dicom_sr_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // The whole file into text: 0, or -1 with the text empty.
    static int read_xsl_file(const char* file_name, norva_string_class& text);
    int get_sr_ddo_from_image();
    int get_sr_ddo_to_zelto(const char* source_ae, const char* vbj_ae);
    // 1 no job rows, 2 every job ended, 3 a job still waiting or running.
    int check_current_jobs(int& answer);
    int show_retrieved_reports();
    int initialize_popup_menu();
    void abort_sr_retrieve();
    int OnMultibuttonClick(int32_t id, int32_t state);
    void OnPopupMenuCommand(port::win::UINT id);
    void OnStudyArrived(const char* study_uid);
    void on_poll();
    void OnClose();
    int toggle_button_enable(int32_t id, int on);
    void place_viewer(int width, int height);

    // The settings as read (defaults written back where missing).
    norva_string_class report_repository_ae_title, report_manager_ae_title, vbj_ae_title;
    norva_string_class viewable_to_raw_xsl, raw_to_viewable_xsl, editable_xsl, readonly_xsl, jpeg_path;
    study_tree_ref current_study;
    std::vector<int32_t> jobs;
    int32_t poll_interval = 1000, elapsed = 0, time_out = 300000;
    norva_ref_ptr<dicom_sr_storage_class> storage;
    C_sr_viewer viewer;
    port::win::HMENU report_menu{};
    // The labels of the menu's items, as made.
    std::vector<std::string> menu_labels;
    int32_t button_size = 40;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void PostNcDestroy() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
};

// Makes the dialog at start-up under the main window (its window on the
// first start of a mode) and enters its three modes: 0 or -1.
int make_dicom_sr_dialog(port::afx::CWnd* parent);
