/*
 * Shows the exams of a screen's study in two lists and moves one exam at a time between them. The
 * association lives in the controller: a click asks it for the change, and both lists are then
 * rebuilt from its answer, so the window holds no state of its own to fall out of step. Beside
 * each list box stands a vector of exam refs filled in the same pass, which turns a selected row
 * into an exam. Setup runs in a fixed order: data exchange attaches the lists, the window is moved
 * and scaled, and the buttons are then placed from the lists' rectangles.
 */
#include "reports/sr/report_template_dialog.h"

#include <string>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "reports/sr/report_controller_nt.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"

using namespace port::win;

namespace {

// An empty resource string counts as a failure like a missing one, so a caller gets the fallback
// in both cases and the log names the caller through name.
norva_string_class template_text(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

// A list box's rectangle in its dialog's client coordinates.
RECT client_rect_of(port::afx::CWnd& dialog, port::afx::CListBox& list) {
    // A list not yet attached to a window gives a zero rectangle, so the caller still gets defined
    // numbers to compute with.
    RECT r{};
    if (!list.m_hWnd) return r;
    GetWindowRect(list.m_hWnd, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog.m_hWnd, &corners[0]);
    ScreenToClient(dialog.m_hWnd, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

void report_log_placement(const char* name, HWND dialog, int32_t id, const char* kind) {
    HWND control = GetDlgItem(dialog, id);
    RECT r{};
    // A control that does not exist, such as a button whose creation failed, is passed over
    // without a line.
    if (!control || !GetWindowRect(control, &r)) return;
    norva_log_debug() << name << ": " << kind << " " << id << " at " << r.left << ", " << r.top << " ("
                      << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
}

report_template_button_places report_template_places(const RECT& available, const RECT& associated, int32_t s) {
    // With the lists' facing edges at 200 and 300 and s = 40, h is (300 - 40 - 200) / 2 = 30, so x
    // is 230. With the left list's top at 50, Add sits at 50 and Remove at 50 + 40 + 30 = 120.
    const int32_t h = (associated.left - s - available.right) / 2;
    return {available.right + h, available.top, available.top + s + h};
}

report_template_dialog_class_nt::report_template_dialog_class_nt(report_controller_class* controller)
    : messaging_dialog_class(IDD, nullptr), controller_(controller) {
}

report_controller_class* report_template_dialog_class_nt::controller() const {
    // Resolved at each call, so the program's controller need not exist yet when the dialog is
    // constructed. The result can be null, which the callers check.
    return controller_ ? controller_ : the_report_controller();
}

void report_template_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    messaging_dialog_class::DoDataExchange(dx);
    port::afx::DDX_Control(dx, REPORT_TEMPLATE_AVAILABLE_LIST, available_list);
    port::afx::DDX_Control(dx, REPORT_TEMPLATE_ASSOCIATED_LIST, associated_list);
}

BOOL report_template_dialog_class_nt::OnInitDialog() {
    static const char name[] = "report_template_dialog_class_nt::OnInitDialog";
    messaging_dialog_class::OnInitDialog();
    move_to_screen(screen_number);
    // The report dialog gave its own font and scale.
    apply_dialog_font();
    SetWindowText(template_text(2755, "XXXXX", name).text());
    set_up_lists();
    // Must follow the move and the font change, because the button places are computed from the
    // lists' rectangles as they stand at this moment. A failure here or in the lists is logged and
    // the window still opens.
    set_up_buttons();
    for (int32_t id : {REPORT_TEMPLATE_AVAILABLE_LIST, REPORT_TEMPLATE_ASSOCIATED_LIST})
        report_log_placement(name, m_hWnd, id, "list");
    for (int32_t id : {int32_t(REPORT_TEMPLATE_ADD_BUTTON), int32_t(REPORT_TEMPLATE_REMOVE_BUTTON), int32_t(IDOK),
                       int32_t(IDCANCEL)})
        report_log_placement(name, m_hWnd, id, "button");
    Invalidate();
    return TRUE;
}

int report_template_dialog_class_nt::set_up_lists() {
    static const char name[] = "report_template_dialog_class_nt::set_up_lists";
    report_controller_class* c = controller();
    norva_list_class exams;
    if (!c || c->get_exams(screen_number, exams) != 0) {
        norva_log_error() << name << ": could not get all exams from ReportController." << norva_log_eol;
        return -1;
    }
    // Boxes and vectors are emptied together, since row i of a box must be element i of its
    // vector.
    available_list.ResetContent();
    associated_list.ResetContent();
    available_refs.clear();
    associated_refs.clear();
    norva_listable_class* node = exams.first();
    for (int32_t i = 0; i < exams.count(); ++i, node = node->next()) {
        sr_exam_class* exam = norva_ref_list_element<sr_exam_class>(node);
        // The loop header still advances the node, so a skipped element takes neither a row nor a
        // ref.
        if (!exam) continue;
        const std::string line = std::string(exam->modality.text()) + " - " + exam->exam_description.text();
        port::afx::CListBox& list = exam->associated ? associated_list : available_list;
        std::vector<int32_t>& refs = exam->associated ? associated_refs : available_refs;
        // Position -1 appends without sorting, even in a sorted list box. Sorting would break the
        // match between row and ref.
        list.InsertString(-1, line.c_str());
        refs.push_back(exam->exam_ref);
    }
    // Left until the loop is done with the exam pointers; what is kept of them is the copied ref.
    norva_ref_list_clear<sr_exam_class>(exams);
    norva_log_debug() << name << ": " << static_cast<int32_t>(available_refs.size()) << " available, "
                      << static_cast<int32_t>(associated_refs.size()) << " associated" << norva_log_eol;
    return 0;
}

int report_template_dialog_class_nt::set_up_buttons() {
    static const char name[] = "report_template_dialog_class_nt::set_up_buttons";
    const int32_t s = get_display_station().config().button_size();
    const report_template_button_places at =
        report_template_places(client_rect_of(*this, available_list), client_rect_of(*this, associated_list), s);
    const struct {
        int32_t id, top, face;
        uint32_t label;
    } buttons[] = {{REPORT_TEMPLATE_ADD_BUTTON, at.add_top, 141, 2756},
                   {REPORT_TEMPLATE_REMOVE_BUTTON, at.remove_top, 124, 2757}};
    // A button that fails does not keep the other from being made; the failure shows in the
    // result.
    int rc = 0;
    for (const auto& b : buttons) {
        const norva_string_class label = template_text(b.label, "XXXXX", name);
        if (create_multibutton_from_dll_default_size(b.id, at.x, b.top, 1, b.face, 0, 0, 0, this, label.text()) != 0) {
            norva_log_error() << name << ": could not create button " << b.id << norva_log_eol;
            rc = -1;
        }
    }
    return rc;
}

int report_template_dialog_class_nt::move_selected(const char* name, port::afx::CListBox& list,
                                                   const std::vector<int32_t>& refs, int32_t associate,
                                                   const char* failure) {
    const int selected = list.m_hWnd ? list.GetCurSel() : -1;
    // Covers no selection (-1) and a row beyond the vector; both leave the association as it is.
    if (selected < 0 || static_cast<size_t>(selected) >= refs.size()) return 0;
    // Copied out before set_up_lists runs, because refs is one of the vectors which that call
    // clears.
    const int32_t exam_ref = refs[static_cast<size_t>(selected)];
    report_controller_class* c = controller();
    if (!c || c->set_exam_associated_by_ref(screen_number, exam_ref, associate) != 0) {
        norva_log_error() << name << failure << exam_ref << norva_log_eol;
        return -1;
    }
    return set_up_lists();
}

int report_template_dialog_class_nt::add_template_to_list() {
    return move_selected("report_template_dialog_class_nt::add_template_to_list", available_list, available_refs, 1,
                         ": could not associate exam ref ");
}

int report_template_dialog_class_nt::remove_template_from_list() {
    return move_selected("report_template_dialog_class_nt::remove_template_from_list", associated_list,
                         associated_refs, 0, ": could not dissociate exam ref ");
}

LRESULT report_template_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // A button's click carries its id in the first word, not a pointer.
    if (message == WM_MULTIBUTTON_CLICK) {
        OnMultibuttonClick(static_cast<int32_t>(w));
        return 0;
    }
    return messaging_dialog_class::WindowProc(message, w, l);
}

int report_template_dialog_class_nt::OnMultibuttonClick(int32_t id) {
    if (id == REPORT_TEMPLATE_ADD_BUTTON) return add_template_to_list();
    if (id == REPORT_TEMPLATE_REMOVE_BUTTON) return remove_template_from_list();
    return 0;
}
