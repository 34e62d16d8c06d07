// The DICOM edit mode (operating mode 59, template 140): a click on an
// image selects its cell and loads the image's kVp, mAs and SID and its
// study's technician; typing marks a value changed and Save writes the
// changed values to the archive database, in that order, stopping at the
// first that fails. Close, Enter and Esc leave the mode.
#pragma once
#include <cstdint>

#include "display/widgets/widget_image.h"
#include "study/image_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

enum { DICOM_EDIT_MODE = 59, DICOM_EDIT_TEMPLATE = 140 };

// The values the archive's columns take: kVp and SID decimal strings of 16
// characters at most, mAs an integer string of 12 at most, the technician
// 255 characters at most. Empty is allowed (the value cleared).
bool dicom_edit_decimal_ok(const char* text);
bool dicom_edit_integer_ok(const char* text);
bool dicom_edit_technician_ok(const char* text);

class dicom_edit_dialog_class : public controller_mode_dialog_class {
public:
    enum {
        IDD = DICOM_EDIT_TEMPLATE,
        ID_CLOSE = 10091,
        ID_ELEMENT_GROUP = 10064,
        ID_SAVE = 10095,
        ID_KVP = 10066,
        ID_MAS = 10067,
        ID_SID = 10068,
        ID_TECHNICIAN = 10069,
        ID_TECHNICIAN_GROUP = 1087,
        ID_KVP_GROUP = 1081,
        ID_MAS_GROUP = 1083,
        ID_SID_GROUP = 1085,
    };
    enum { VALUE_KVP, VALUE_MAS, VALUE_SID, VALUE_TECHNICIAN, VALUE_COUNT };
    dicom_edit_dialog_class();

    port::win::BOOL OnInitDialog() override;
    void OnOK() override { OnDicomEditClose(); }
    void OnCancel() override { OnDicomEditClose(); }
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    void OnDicomEditSave();
    void OnDicomEditClose();
    void OnChangeKvp() { mark_changed(VALUE_KVP); }
    void OnChangeMas() { mark_changed(VALUE_MAS); }
    void OnChangeSid() { mark_changed(VALUE_SID); }
    void OnChangeTechnician() { mark_changed(VALUE_TECHNICIAN); }

    // The edits' texts as last exchanged, and which were typed in.
    norva_string_class values[VALUE_COUNT];
    int32_t changed[VALUE_COUNT] = {};
    widget_image_ref selected_cell;
    image_tree_ref image;
    study_tree_ref study;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void mark_changed(int which);
    void enable_save(bool on);
    void give_values();
    void take_values();
    void drop_image();
    // Set while the dialog fills its own edits, so that no change is marked.
    bool filling_ = false;
};

// The mode's window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_dicom_edit_dialog(port::afx::CWnd* parent);
