/*
 * Lists the worklist's patients and asks the image controller to display the one picked.
 * OnInitDialog walks the patient tree from the first patient onward, and row numbers double as
 * patient positions that go straight to the controller, so the rows must stay in tree order. OnOK
 * and the two list handlers record the pick in chosen_row_, while select_step and show_patient
 * work on the list's own selection and leave chosen_row_ alone.
 */
#include "tools/main_window/more_patients_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "study/topnode_tree.h"
#include "tools/main_window/menu_entries.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

struct column_title {
    uint32_t string_id;
    const char* fallback;
};
// The order is the column order: the texts given to add_patient_row must follow it, and index 1,
// the sex, is treated apart there.
const column_title k_columns[more_patients_dialog_class_nt::MORE_PATIENTS_COLUMNS] = {
    {424, "Patient name"}, {427, "Patient sex"},  {419, "Patient ID"},
    {628, "Study date"},   {364, "Modality"},     {629, "Study description"},
};

// The text of a string, else the fallback after the line naming its key.
norva_string_class language_text(const char* caller, uint32_t id, const char* key, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) == 0) return text;
    norva_log_error() << caller << ": unable to load Language resource string \"" << key << "\"" << norva_log_eol;
    return norva_string_class(fallback);
}

}  // namespace

BEGIN_MESSAGE_MAP(more_patients_dialog_class_nt, CNTDialog)
    ON_NOTIFY(NM_DBLCLK, more_patients_dialog_class_nt::IDC_PATIENT_LIST, &more_patients_dialog_class_nt::OnDblclkList)
    ON_NOTIFY(NM_RETURN, more_patients_dialog_class_nt::IDC_PATIENT_LIST, &more_patients_dialog_class_nt::OnReturnList)
END_MESSAGE_MAP()

more_patients_dialog_class_nt::more_patients_dialog_class_nt(CWnd* parent) : CNTDialog(IDD, parent) {}

int32_t more_patients_dialog_class_nt::OnInitDialog() {
    static const char name[] = "more_patients_dialog_class_nt::OnInitDialog";
    CNTDialog::OnInitDialog();
    // Ties list_ to the control that the template created. The list_ calls below need this, and
    // before it m_hWnd is null, which several methods test for.
    list_.SubclassDlgItem(IDC_PATIENT_LIST, this);
    SetWindowText(language_text(name, 1187, "LANGUAGE_RESOURCES_MORE_PATIENTS", "Worklist").text());
    // The template with the list alone has no buttons, so both lookups may find nothing.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetWindowText(language_text(name, 402, "LANGUAGE_RESOURCES_OK", "XXXXX").text());
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->SetWindowText(language_text(name, 63, "LANGUAGE_RESOURCES_CANCEL", "XXXXX").text());
    for (int c = 0; c < MORE_PATIENTS_COLUMNS; ++c) {
        norva_string_class title;
        if (get_string_table().load_string(k_columns[c].string_id, title) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            title = k_columns[c].fallback;
        }
        // The title's own width is only the start; add_patient_row widens the column from there.
        list_.InsertColumn(c, title.text(), LVCFMT_LEFT, list_.GetStringWidth(title.text()));
    }

    image_controller_class* controller = the_image_controller();
    auto* top = controller ? dynamic_cast<topnode_tree_class*>(controller->get_image_hierarchy().get()) : nullptr;
    patient_tree_ref patient;
    // Past this test controller is not null either, because top can only come from it.
    if (!top || top->get_first_patient(patient) != 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    const int32_t count = controller->get_number_of_patients();
    // Ends at the controller's count or at the end of the tree, whichever comes first.
    for (int32_t row = 0; row < count && patient; ++row) {
        norva_string_class patient_name;
        process_patient_name_for_display(patient.get(), patient_name);
        study_tree_ref study;
        if (patient->get_first_study(study) != 0) {
            norva_log_error() << name << ": not get first study for patient" << norva_log_eol;
            return -1;
        }
        char date[32] = "";
        // A failed date is only logged; the patient still gets a row, since a missing row would
        // shift the positions of those after it.
        if (convert_to_current_local_date_format(study->get_study_date(), date, sizeof date) != 0)
            norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        // These pointers are borrowed from patient_name, date, the patient and the study, so the
        // row has to be added before this pass of the loop ends.
        const char* texts[MORE_PATIENTS_COLUMNS] = {patient_name.text(),          patient->get_patient_sex(),
                                                    patient->get_patient_id(),    date,
                                                    study->get_modality(),        study->get_study_description()};
        add_patient_row(row, texts);
        patient_tree_ref next;
        // A nonzero result ends the list without an error. The separate next keeps the current
        // patient referenced during the call.
        if (top->get_next_patient(patient, next) != 0) break;
        patient = next;
    }
    // No current patient selects nothing (row -1 would be every row).
    const int current = controller->get_current_patient_position();
    if (current >= 0) {
        // The second argument gives the new bits and the third says which bits may change. Both
        // are set because selected_and_focused accepts only a row that has both.
        list_.SetItemState(current, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list_.EnsureVisible(current, FALSE);
    }
    UpdateData(FALSE);
    SetFocus();
    return 1;
}

int more_patients_dialog_class_nt::add_patient_row(int32_t row, const char* texts[MORE_PATIENTS_COLUMNS]) {
    // Creates the row along with its column 0; SetItemText can fill the other columns only once
    // the row exists.
    list_.InsertItem(row, texts[0]);
    for (int c = 1; c < MORE_PATIENTS_COLUMNS; ++c) list_.SetItemText(row, c, texts[c]);
    // The sex column keeps its header's width.
    for (int c = 0; c < MORE_PATIENTS_COLUMNS; ++c) {
        if (c == 1) continue;
        // A text 80 wide asks for 90: a column of 70 grows to 90, one of 100 stays. Columns never
        // shrink, so each ends up fitting its widest text.
        const int wanted = list_.GetStringWidth(texts[c] ? texts[c] : "") + 10;
        if (list_.GetColumnWidth(c) < wanted) list_.SetColumnWidth(c, wanted);
    }
    return 0;
}

int more_patients_dialog_class_nt::selected_and_focused() const {
    // Starting from -1 searches from the first row on.
    return list_.m_hWnd ? list_.GetNextItem(-1, LVNI_SELECTED | LVNI_FOCUSED) : -1;
}

int more_patients_dialog_class_nt::display_chosen(const char* caller, int32_t row) {
    image_controller_class* controller = the_image_controller();
    // Only -1 counts as a failure; other results of the controller pass as success.
    if (!controller || controller->setup_and_display_new_patient(row, nullptr) == -1) {
        norva_log_error() << caller << ": could not initalize for patient 0" << norva_log_eol;
        return -1;
    }
    return 0;
}

void more_patients_dialog_class_nt::OnOK() {
    // Read before the base class ends the dialog, while the list still exists.
    const int selected = list_.m_hWnd ? list_.GetNextItem(-1, LVNI_SELECTED) : -1;
    // With no row selected, the earlier choice is kept.
    if (selected >= 0) chosen_row_ = selected;
    CNTDialog::OnOK();
    display_chosen("more_patients_dialog_class_nt::OnOK", chosen_row_);
}

void more_patients_dialog_class_nt::OnCancel() { CNTDialog::OnCancel(); }

void more_patients_dialog_class_nt::OnDblclkList(NMHDR*, LRESULT* result) {
    const int row = selected_and_focused();
    if (row >= 0) {
        chosen_row_ = row;
        // EndDialog only marks the modal loop to stop, so the rest of this handler still runs and
        // displays the patient.
        EndDialog(IDOK);
    }
    if (display_chosen("more_patients_dialog_class_nt::OnDblclkList", chosen_row_) != 0) return;
    if (result) *result = 0;
}

// Displays nothing itself; the row can be read afterwards through chosen_row().
void more_patients_dialog_class_nt::OnReturnList(NMHDR*, LRESULT* result) {
    const int row = selected_and_focused();
    if (row >= 0) {
        chosen_row_ = row;
        EndDialog(IDOK);
    }
    if (result) *result = 0;
}

void more_patients_dialog_class_nt::select_step(int step) {
    SetFocus();
    const int count = list_.GetItemCount();
    if (count <= 0) return;
    int row = list_.GetNextItem(-1, LVNI_SELECTED);
    // Row -1 stands for every row, so this clears the whole selection. The old row has to be read
    // before it.
    list_.SetItemState(-1, 0, LVIS_SELECTED);
    // With nothing selected, either direction starts at row 0. Otherwise the step is clamped: in a
    // list of 5, row 4 plus 1 gives 5 and goes back to 4.
    row = row < 0 ? 0 : row + step;
    if (row < 0) row = 0;
    if (row >= count) row = count - 1;
    list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list_.EnsureVisible(row, FALSE);
}

void more_patients_dialog_class_nt::select_previous() { select_step(-1); }
void more_patients_dialog_class_nt::select_next() { select_step(1); }

int more_patients_dialog_class_nt::show_patient() {
    SetFocus();
    // Asks for the selection alone, without the focus that a double click or Enter needs.
    const int row = list_.m_hWnd ? list_.GetNextItem(-1, LVNI_SELECTED) : -1;
    return display_chosen("more_patients_dialog_class_nt::show_patient", row);
}

LRESULT more_patients_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == JOG_SHUTTLE_MESSAGE) return 1;
    return CNTDialog::WindowProc(message, w, l);
}
