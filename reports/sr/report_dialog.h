// The report dialog, operating mode 89 (template 143): the report control
// kept on the study of its screen, the study's stored reports offered in a
// menu, the exams of a new report chosen in the template window, and the
// report stored, printed and removed through the report controller. It
// answers the controller's requests for its screen. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "reports/reports/report_controller.h"
#include "reports/sr/report_template_dialog.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/report_control.h"

enum {
    REPORT_MODE = 89,
    REPORT_DIALOG_TEMPLATE = 143,
    REPORT_CONTROL = 1067,
    REPORT_LIST_BUTTON = 10107,
    REPORT_TEMPLATES_BUTTON = 10108,
    REPORT_VIEW_BUTTON = 1066,
    REPORT_SAVE_BUTTON = 1062,
    REPORT_PRINT_BUTTON = 1063,
    REPORT_REMOVE_COMMAND = 10130,
    REPORT_MENU_NEW = 32800,
    REPORT_MENU_FIRST = 32801,
    REPORT_MENU_LAST = 32900,
};

// Which buttons are enabled; the three view bits all enable the view
// button, the first of them also the detail view.
enum : int32_t {
    REPORT_BIT_LIST = 0x01,
    REPORT_BIT_TEMPLATES = 0x02,
    REPORT_BIT_DETAIL = 0x04,
    REPORT_BITS_VIEW = 0x1c,
    REPORT_BIT_SAVE = 0x20,
    REPORT_BIT_PRINT = 0x80,
    REPORT_BITS_SHOWN = 0xae,
    REPORT_BITS_EXAMS = 0x3c,
};

// One of the dialog's buttons for button size s: its id, left edge (top 5),
// states, faces, label and the bits that enable it.
struct report_button_row {
    int32_t id, left, states, faces[3];
    uint32_t label;
    int32_t bits;
};
enum { REPORT_BUTTON_COUNT = 5 };
void report_dialog_buttons(int32_t s, report_button_row out[REPORT_BUTTON_COUNT]);
// Whether a button is enabled by the bits in a view mode: Print only in
// the summary and read-only views.
bool report_button_enabled(const report_button_row& row, int32_t bits, int32_t view_mode);

class report_dialog_class_nt;

// What the controller holds for a dialog: counted, and cut when the dialog
// goes, so that a request after that is refused instead of reaching it.
class report_dialog_link : public report_window_class {
public:
    explicit report_dialog_link(report_dialog_class_nt* dialog) : dialog(dialog) {}
    int get_currently_displayed_report(norva_string_class& report) override;
    int update_currently_displayed_report(norva_string_class report) override;
    int create_new_report(norva_string_class& report) override;

    report_dialog_class_nt* dialog;
};

class report_dialog_class_nt : public controller_mode_dialog_class {
public:
    enum { IDD = REPORT_DIALOG_TEMPLATE };
    // The controller the dialog works through; null: the program's one.
    explicit report_dialog_class_nt(report_controller_class* controller = nullptr);
    ~report_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }

    int do_internal_report();
    int display_study(int32_t screen);
    int update_report();
    // The menu of "New" and the study's stored reports (at most 100): the
    // number of reports in it.
    int fill_report_list();
    int show_report_list();
    void OnReportListCommand(port::win::UINT id);
    int manage_templates();
    int synch_ocx_exams();
    int OnMultibuttonClick(int32_t id, int32_t state);
    int display();
    int update_buttons();
    int toggle_button_enable(int32_t id, int on);
    int save_report();
    int remove_report();
    int print_report();
    void clean_up();

    int get_currently_displayed_report(int32_t screen, norva_string_class& report);
    int update_currently_displayed_report(int32_t screen, norva_string_class report);
    int create_new_report(int32_t screen, norva_string_class& report);

    void OnBinDataFound(const char* format, const char* element_id, const char* attribute_name,
                        const char* attribute_value);
    void OnReportableObservation(int32_t cell_uid, const char* text);
    void place_control(int width, int height);

    C_ZeltoReportSB report_control;
    int32_t displayed_study_ref = -1;
    int32_t last_study_ref = -1;
    int32_t existing_report = 0;
    int32_t shown = 0;
    int32_t view_mode = 0;
    int32_t button_bits = REPORT_BIT_LIST;
    int32_t button_size = 40;
    study_tree_ref selected_study;
    norva_ref_ptr<sr_report_record> current_report;
    std::unique_ptr<report_template_dialog_class_nt> template_dialog;
    port::win::HMENU report_list_menu{};
    norva_ref_ptr<report_dialog_link> link;

protected:
    // The study selected on the dialog's screen: 0 with it (null when none),
    // -1 when it cannot be asked for.
    virtual int get_selected_study(study_tree_ref& out);
    // The template window run modally: its end (1 for OK).
    virtual int run_template_dialog();
    // The station's box: 1 for the first button.
    virtual int ask(int32_t icon_kind, const char* title, const char* text, const char* first, const char* second);

    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void PostNcDestroy() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    report_controller_class* controller() const;
    void empty_menu();

    report_controller_class* controller_;
};

// Makes the dialog at start-up under the main window and enters its mode:
// 0, or -1 (logged) when its window cannot be made.
int make_report_dialog(port::afx::CWnd* parent);
