// The screen updater's window half: the labels of each screen's patient
// info bar (written through the main window's set_label_text), the patient
// and study menus the labels pop up (the main window owns them; this fills
// and empties them), the status marks of the study menu's entries, the
// study buttons, and a one-button exit toolbar while the display is blank.
// The counters of the info bars stand for the scroll bars. One instance,
// made by the main window from template 141 and registered with the
// router. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "tools/main_window/access_control_interface.h"
#include "tools/main_window/screen_updater.h"

class main_window_base_class_nt;
class toolbar_dialog_class;

// The info bar's labels.
enum {
    LABEL_PATIENT_ID = 3001,
    LABEL_ACCESSION = 3002,
    LABEL_STUDY_DATE_TIME = 3003,
    LABEL_PATIENT_COUNTER = 3004,
    LABEL_STUDY_COUNTER = 3005,
    LABEL_PATIENT_NAME = 3006,
};
enum {
    EXIT_TOOLBAR_BUTTON = 2043,
    // The most patient entries: 32800 to 32898, below "More..." (32899).
    PATIENT_MENU_MAX_ENTRIES = 99,
    STUDY_STATUS_BITMAPS = 8,
};

class screen_updater_class_nt : public screen_updater_class {
public:
    // Loads the status marks; the window is made with Create(141, main).
    explicit screen_updater_class_nt(main_window_base_class_nt* main);
    ~screen_updater_class_nt() override;

    // --- the logic's window steps ---
    int disable_study_scrollbars() override;
    int patient_change_begin(int32_t position) override;
    int cleanup_image_area() override;
    // Rebuilds the study menu for the current patient: 0, or -1.
    int initialize_study_menu() override;
    // The status mark of the entry of the study with that reference on the
    // screens that show it: 1, or -1.
    int OnStudyStatusChange(long study_ref) override;
    int relabel_patient_info(int32_t screen, patient_tree_class* patient) override;
    int clear_patient_labels() override;
    int hide_screen_windows() override;
    int clear_study_labels(int32_t screen) override;
    int disable_study_buttons(int32_t screen) override;
    int relabel_study_info(int32_t screen, study_tree_class* study) override;
    int display_study_scrollbar(int32_t screen, int32_t studies, int32_t position, int32_t positional) override;
    int display_patient_scrollbar(int32_t screen, int32_t patients, int32_t position) override;
    // Rebuilds the patient menu: 0, 1 without patients, or -1.
    int initialize_patient_menu() override;
    int clear_patient_menu() override;
    int study_menu_clear() override;
    int show_exit_toolbar() override;
    int study_menu_add_status(int32_t command, study_tree_class* study) override;

    // --- the main window's toolbars ---
    int show_main_toolbar(int32_t screen, int32_t flag) override;
    int show_patient_infobar(int32_t screen, int32_t flag) override;
    int show_context_toolbar() override;
    int enable_button_on_all_toolbars(int32_t button, int32_t flag) override;
    int update_context_toolbar_for_visible_studies() override;

    // --- the window half's own steps ---
    // Each screen's info bar disabled: 1. Showing a bar enables it again.
    int disable_info_bars();
    // The study labels of every screen emptied, then the patient labels of
    // the position: the logic's result.
    int set_patient_info(int32_t position);
    // The exit toolbar hidden, then the image areas restored: the logic's result.
    int restore_toolbars();
    // Each screen's context toolbar hidden: 1.
    int hide_context_toolbars();
    // Label 3005 of the screen: index + 1, "/", the count. 0.
    int set_study_counter_label(int32_t screen, int32_t studies, study_tree_class* study, int32_t index);
    // Label 3004 of every screen, whatever screen is passed. 1.
    int set_patient_counter_label(int32_t screen, int32_t patients, int32_t index);

    // The status mark a status letter's first character takes (both check
    // marks of the entry); null for a character outside the table.
    port::win::HBITMAP status_bitmap(char first) const;
    toolbar_dialog_class* exit_toolbar() const { return exit_toolbar_.get(); }

protected:
    // The system metric as the monitors report it (a seam for the tests).
    virtual int system_metric(int index) const;

private:
    main_window_base_class_nt* main_;
    port::win::HBITMAP bitmaps_[STUDY_STATUS_BITMAPS];
    std::unique_ptr<toolbar_dialog_class> exit_toolbar_;
    access_control_interface_class access_;
};
