// The "Manage Templates" window of the report dialog: the exams of the
// screen's study in two lists, not associated with the report (1149) and
// associated (1150), and buttons between them moving one exam across. The
// association itself is the report controller's. Run modally; GUI thread
// only.
#pragma once
#include <cstdint>
#include <vector>

#include "port/afx/ctrls.h"
#include "reports/reports/report_controller.h"
#include "shell/seam/nt_dialog.h"

enum {
    REPORT_TEMPLATE_TEMPLATE = 112,
    REPORT_TEMPLATE_AVAILABLE_LIST = 1149,
    REPORT_TEMPLATE_ASSOCIATED_LIST = 1150,
    REPORT_TEMPLATE_ADD_BUTTON = 1140,
    REPORT_TEMPLATE_REMOVE_BUTTON = 1148,
};

class report_template_dialog_class_nt : public messaging_dialog_class {
public:
    enum { IDD = REPORT_TEMPLATE_TEMPLATE };
    // The controller asked for the exams; null: the program's one.
    explicit report_template_dialog_class_nt(report_controller_class* controller = nullptr);

    // Both lists from the controller's exams, in their order; on failure
    // (logged) both stay as they are. 0 or -1.
    int set_up_lists();
    int set_up_buttons();
    // The selected exam of one list associated (dissociated) and both lists
    // rebuilt; nothing selected changes nothing. 0, or -1 (logged) when
    // the controller refuses.
    int add_template_to_list();
    int remove_template_from_list();
    int OnMultibuttonClick(int32_t id);

    int32_t screen_number = 0;
    port::afx::CListBox available_list, associated_list;
    std::vector<int32_t> available_refs, associated_refs;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

private:
    int move_selected(const char* name, port::afx::CListBox& list, const std::vector<int32_t>& refs,
                      int32_t associate, const char* failure);
    report_controller_class* controller() const;

    report_controller_class* controller_;
};

// Where the two buttons sit for button size s, in the dialog's client
// coordinates: centred in the gap between the lists (half the gap rounded
// toward zero), Add at the top of the left list, Remove s + h below it.
struct report_template_button_places {
    int32_t x, add_top, remove_top;
};
report_template_button_places report_template_places(const port::win::RECT& available,
                                                     const port::win::RECT& associated, int32_t s);

// A debug line placing a control of a dialog in screen coordinates:
// name + ": " + kind + " " + id + " at x, y (w x h)".
void report_log_placement(const char* name, port::win::HWND dialog, int32_t id, const char* kind);
