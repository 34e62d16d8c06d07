// The screen updater keeps the frame around the images in step with what
// is displayed: the controller and the screen format engine announce
// patient, study, mode and count changes through the router, and the
// updater re-arranges each screen's main toolbar and info bar, the context
// toolbars, the scroll bars, menus and labels, and the image area left
// for images when a dialog is embedded beside them.
//
// screen_updater_class holds the logic and its message table; every step
// that touches a window is a virtual operation its window half
// (screen_updater_class_nt) supplies, and so are the main window's toolbar
// calls and the engine's questions it asks, so the logic stands alone.
// The begin messages only reset or reserve image area; toolbars, labels
// and scroll bars change at the end messages. Handlers answer 1 after
// failed steps (each logged), except a failed relabel in
// OnChangeSelectedStudy (-1), OnResizeImageArea (always 0) and a failed
// OnBlankAction or OnLogout (0). A logout hides the logged-out user's
// context and main toolbars. GUI thread only.
#pragma once
#include <cstdint>

#include "shell/seam/nt_dialog.h"
#include "study/study_tree.h"

class patient_tree_class;

// The remaining-series window's stored place, and the width it takes
// without one.
constexpr const char* REMAINING_SERIES_WINDOW = "DISPLAY_SERIES_LEFTOVERS";
enum { REMAINING_SERIES_DEFAULT_WIDTH = 100 };
// The buttons the updater switches: the screen-format selector, the
// patient priors and the dictation buttons.
enum { SCREEN_FORMAT_BUTTON = 2060, PATIENT_PRIORS_BUTTON = 2205, DICTATE_STUDY_BUTTON = 2096 };

class screen_updater_class : public messaging_dialog_class {
public:
    screen_updater_class(port::win::UINT template_id, port::afx::CWnd* parent);
    ~screen_updater_class() override;

    // The logic's operations.
    virtual int display_study(int32_t screen, int32_t format, int32_t study_number, int32_t flag);
    virtual int display_study(int32_t screen);
    virtual int patient_change_end(int32_t position);
    virtual int patient_change_end();
    virtual int change_study_mode_end();
    virtual int change_number_of_patients();
    virtual int change_number_of_studies();
    virtual int arrange_toolbars();
    virtual int initialize_patient_info(int32_t position);
    virtual int initialize_study_scrollbar();
    int OnChangeStudyEnd(int32_t screen);
    int OnChangeSelectedStudy(int32_t screen, int32_t study_number);
    int OnCustomize();
    int OnSetImageArea();
    int OnResizeImageArea(const shell_word* words, int count);
    int restore_image_area();
    int OnBlankAction();
    int OnLogout();

    // The window half's operations: 0 (or 1 where said) or -1.
    virtual int disable_study_scrollbars() = 0;
    virtual int patient_change_begin(int32_t position) = 0;
    virtual int cleanup_image_area() = 0;
    virtual int initialize_study_menu() = 0;
    virtual int OnStudyStatusChange(long study_ref) = 0;
    virtual int relabel_patient_info(int32_t screen, patient_tree_class* patient) = 0;
    virtual int clear_patient_labels() = 0;
    virtual int hide_screen_windows() = 0;
    virtual int clear_study_labels(int32_t screen) = 0;
    virtual int disable_study_buttons(int32_t screen) = 0;
    virtual int relabel_study_info(int32_t screen, study_tree_class* study) = 0;
    virtual int display_study_scrollbar(int32_t screen, int32_t studies, int32_t position, int32_t positional) = 0;
    virtual int display_patient_scrollbar(int32_t screen, int32_t patients, int32_t position) = 0;
    virtual int initialize_patient_menu() = 0;
    virtual int clear_patient_menu() = 0;
    virtual int study_menu_clear() = 0;
    virtual int show_exit_toolbar() = 0;
    virtual int study_menu_add_status(int32_t command, study_tree_class* study) = 0;

    // The main window's toolbars: show (1) or hide (0); -1 on failure.
    virtual int show_main_toolbar(int32_t screen, int32_t flag) = 0;
    virtual int show_patient_infobar(int32_t screen, int32_t flag) = 0;
    // Non-zero on failure.
    virtual int show_context_toolbar() = 0;
    virtual int enable_button_on_all_toolbars(int32_t button, int32_t flag) = 0;
    virtual int update_context_toolbar_for_visible_studies() = 0;

    // What the screen format engine knows; the program's engine by default.
    virtual int are_studies_present_on_screen(int32_t screen);
    virtual int32_t find_positional_info(int32_t screen, int32_t slot);
    // Every screen's studies displayed again.
    virtual int redisplay_all_screens();
    // The screen's format shows more than one study: 1, 0, or -1 when the
    // format cannot be had.
    virtual int screen_has_multiple_study_format(int32_t screen);

    // The number of screens the updater works on.
    int32_t screen_count() const;

private:
    void fill_message_table();
    // Each screen's patient scroll bar: 0, or -1 after the line.
    int display_patient_scrollbars(const char* name);
    // The screen's selected study relabelled when it has one: 0, or -1
    // after the line under name.
    int relabel_selected_study(const char* name, int32_t screen);
};
