// The preset tool's window half: the pop-up menu of a modality's presets
// (then "Auto 1", "Auto 2" and "Add..."), the commands 33797 to 33819 that
// the menu and the main window's F2 to F8 send, and the editor (template
// 130) that adds, deletes, makes default and reorders the user's presets.
// Delete, default and reorder leave MR lists alone.
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "port/afx/bars.h"
#include "port/afx/ctrls.h"
#include "port/afx/menu.h"
#include "tools/dialogs/wl_preset_dialog.h"

class wl_preset_dialog_class_nt : public wl_preset_dialog_class {
public:
    enum {
        IDD = WL_PRESET_TEMPLATE,
        ID_ADD = 10032,
        ID_BODY_PART = 10033,
        ID_CLOSE = 10034,
        ID_DELETE = 10035,
        ID_LABEL = 10036,
        ID_LEVEL = 10037,
        ID_LIST = 10038,
        ID_MODALITY = 10039,
        ID_LABEL_GROUP = 10040,
        ID_WIDTH = 10041,
        ID_PARAMETER_TEXT = 10042,
        ID_SLIDER = 10043,
        ID_LINEAR = 10045,
        ID_NON_LINEAR = 10046,
        ID_PARAMETER_GROUP = 10047,
        ID_ALPHA = 10048,
        ID_EXP = 10049,
        ID_NON_LINEAR_GROUP = 10050,
        ID_BODY_PART_GROUP = 10051,
        ID_MODALITY_GROUP = 10052,
        ID_SET_DEFAULT = 10055,
    };

    wl_preset_dialog_class_nt();
    ~wl_preset_dialog_class_nt() override;

    // The arrays, the menu and the editor's list for the pair: 0 or -1.
    int initialize_wl_preset_menu(const char* modality, const char* body_part);
    // Row 0 of a non-MR list ends with "*", no other row does.
    void mark_default_preset();
    int show_preset_menu(int32_t x, int32_t y);
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    void OnPresetCommand(port::win::UINT command);
    int arrange_preset_list();
    int set_window_center_and_level_values(int32_t centre, int32_t width) override;

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnWlPresetAdd();
    void OnWlPresetDelete();
    void OnWlPresetSetDefault();
    void OnWlPresetClose();
    void OnWlPresetSelect();
    void OnWlPresetLinear();
    void OnWlPresetNonLinear();
    void OnWlPresetExp();
    void OnWlPresetAlpha();
    void OnHScroll(port::win::UINT code, port::win::UINT position, port::afx::CWnd* bar);
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    void enable_non_linear_controls();
    void update_parameter_text();
    void set_parameter_range();

    port::afx::CMenu& preset_menu() { return preset_menu_; }
    port::afx::CDragListBox& preset_list() { return preset_list_; }

    int32_t curve_type = 0;
    int32_t parameter_kind = 0;

protected:
    // The curve controls' values into the members.
    void take_controls();
    // The members into the curve controls.
    void give_controls();
    // The label edit (31 bytes at most), the window edits as numbers.
    void read_edits(norva_string_class& label, int32_t& centre, int32_t& width);
    // The exponent and alpha the editor saves for the curve kind.
    void saved_curve(float& exponent, float& alpha) const;
    // The menu built again for the pair of the last build, with the line
    // of a failure.
    void rebuild_menu();

    DECLARE_MESSAGE_MAP()

private:
    port::afx::CButton parameter_group_;
    port::afx::CSliderCtrl parameter_slider_;
    port::afx::CDragListBox preset_list_;
    port::afx::CMenu preset_menu_;
    bool texts_read_ = false;
    norva_string_class texts_language_;
    norva_string_class auto_text_;
    norva_string_class add_text_;
};

// The dialog made under parent (hidden, its window with it) and its key
// entered into the program's controller-mode map: 0 or -1 (logged).
int make_wl_preset_dialog(port::afx::CWnd* parent);
