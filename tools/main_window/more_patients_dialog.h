// The further patients: every patient of the worklist in a list, one row
// per patient in worklist order (row i is the patient at position i), from
// which the user picks the one to display. The patient menu's "More..."
// runs it modally (template 110: the list, OK and Cancel); the jog-shuttle
// keys use it modeless from template 194 (the list alone), moving the
// selection and showing the selected patient.
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "shell/seam/nt_dialog.h"

class more_patients_dialog_class_nt : public CNTDialog {
public:
    enum { IDD = 110, IDD_LIST_ONLY = 194, IDC_PATIENT_LIST = 1126 };
    enum { MORE_PATIENTS_COLUMNS = 6 };
    // The message the jog-shuttle keys send; answered 1, nothing changed.
    enum { JOG_SHUTTLE_MESSAGE = 3024 };

    explicit more_patients_dialog_class_nt(port::afx::CWnd* parent = nullptr);

    // Titles, columns and one row per patient; the current patient's row
    // selected. 1, or -1 when the patients could not be read (the rows so
    // far stay, none selected).
    // (int: the window type, which the database headers shadow with a macro.)
    int32_t OnInitDialog() override;
    // The selected row becomes the chosen one, the dialog ends and that
    // patient is displayed.
    void OnOK() override;
    void OnCancel() override;
    // A double click on a selected and focused row chooses it and displays
    // it; Enter only chooses it.
    void OnDblclkList(port::win::NMHDR* nm, port::win::LRESULT* result);
    void OnReturnList(port::win::NMHDR* nm, port::win::LRESULT* result);
    // The row above or below the selected one (the ends stay), scrolled
    // into view.
    void select_previous();
    void select_next();
    // Displays the selected row's patient: 0, or -1 (logged).
    int show_patient();
    // Appends a row; each column but 1 widens to its text + 10. 0.
    int add_patient_row(int32_t row, const char* texts[MORE_PATIENTS_COLUMNS]);

    int32_t chosen_row() const { return chosen_row_; }
    port::afx::CListCtrl& patient_list() { return list_; }

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The row both selected and focused; -1 for none.
    int selected_and_focused() const;
    // Asks the controller for the chosen row's patient: -1 (the line under
    // caller) when that fails.
    int display_chosen(const char* caller, int32_t row);
    void select_step(int step);

    int32_t chosen_row_ = -1;
    port::afx::CListCtrl list_;
};
