// The save prompt: the study's patient, date and accession number, then one
// row per kind of change with its picture and its tick. A row is enabled
// only for a kind the study offers; its tick opens as the kind's preset. A
// click on an enabled picture toggles its tick; Save (10095) ends with the
// ticks read back, Cancel with the cancel id; Enter does nothing. Made once
// with the save mode and run modally for each prompt. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "port/afx/ctrls.h"
#include "shell/seam/nt_dialog.h"

enum { SAVE_PROMPT_TEMPLATE = 229, SAVE_PROMPT_SAVE_BUTTON = 10095, SAVE_PROMPT_NAME_LENGTH = 20 };
enum { SAVE_PROMPT_ROW_COUNT = 9 };

// One row of the prompt: the kind, its picture's control, its tick's
// control and the graphics library's icon.
struct save_prompt_row {
    int32_t kind;
    int32_t icon_control;
    int32_t check_control;
    int32_t icon;
};
// The nine rows in the order a click tests their pictures.
const save_prompt_row* save_prompt_rows();
// The row of a kind; -1 for a kind the prompt has no row for.
int save_prompt_row_of(int32_t kind);

// A name cut to at most count characters (UTF-8), never inside one.
norva_string_class save_prompt_cut(const char* text, int32_t count);

class save_modal_dialog_class : public messaging_dialog_class {
public:
    enum { IDD = SAVE_PROMPT_TEMPLATE };
    save_modal_dialog_class();
    ~save_modal_dialog_class() override;

    // Flags by kind; a kind without a row is ignored (and reads 0).
    void set_item(int32_t kind, int32_t offered, int32_t preset);
    int32_t offered(int32_t kind) const;
    int32_t preset(int32_t kind) const;

    norva_string_class patient_name;
    norva_string_class study_date_time;
    norva_string_class accession_number;

    // Rows made enabled or not by their offer, ticked by their preset, and
    // given their pictures.
    void setup_item_controls();
    // The picture on a row's control; the one it held before let go.
    void set_item_icon(int row, int32_t icon);
    // A release at the point (the dialog's client coordinates) on an
    // enabled picture toggles that row's tick: true when one did.
    bool OnItemIconClick(port::win::POINT point);
    void OnSaveButton();

    afx_msg void OnLButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    afx_msg void OnDestroy();

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    // Enter neither saves nor closes the prompt.
    void OnOK() override {}
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()

private:
    void log_control(const char* name, int id);

    int offered_[SAVE_PROMPT_ROW_COUNT];
    int preset_[SAVE_PROMPT_ROW_COUNT];
    port::afx::CStatic icons_[SAVE_PROMPT_ROW_COUNT];
    port::afx::CButton checks_[SAVE_PROMPT_ROW_COUNT];
    port::afx::CButton save_button_;
    port::afx::CButton cancel_button_;
    port::win::HFONT font_;
};
