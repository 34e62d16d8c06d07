// The display service tool (mode 127, template 212): a click on an image
// cell highlights it and shows, over the first monitor, the image's DICOM
// header as an element dump (pane 37) and its database objects with its
// object reference, frame number and file paths (pane 38). The dumps are
// the calling thread's log lines captured in memory, never a file.
#pragma once
#include <functional>
#include <string>

#include "display/widgets/widget_image.h"
#include "tools/modes/controller_mode.h"

class service_dialog_class_nt : public controller_mode_dialog_class {
public:
    enum { IDD = 212, IDC_HEADER = 37, IDC_SERVICE = 38, SERVICE_MODE = 127, LAYOUT_TIMER = 89 };
    service_dialog_class_nt() = default;
    ~service_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int register_wizard_actions() override { return 0; }
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The two texts of the cell's image: 0, or -1 (what was built is kept).
    int build_report_text(const widget_image_ref& cell, std::string& header, std::string& service);

    port::win::BOOL OnInitDialog() override;
    void set_owned_by_window() { owned_by_window_ = true; }

protected:
    void OnOK() override { drop_and_hide(); }
    void OnCancel() override { drop_and_hide(); }
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void PostNcDestroy() override;

private:
    void drop_and_hide();
    void layout();

    widget_image_ref selected_;
    port::win::HFONT font_{};
    bool owned_by_window_ = false;
};

// What print writes to the log up to level, from the calling thread alone,
// into target (each line as the log file's after the application name, CR
// LF ended): other threads' lines stay in the log, and nothing goes to a
// file.
void hijack_print(const std::function<void()>& print, int32_t level, std::string& target);

// The tool made under parent, its keys entered: 0 or -1.
int make_service_dialog(port::afx::CWnd* parent);
