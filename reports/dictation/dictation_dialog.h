// The dictation tool. Its logic half is operating mode 55 (dictate) and
// also receives mode 151 (toggle the dictation window); it routes the
// status changes and display events to the dictation button and the
// dictation signals to the rules. The window half (template 141) draws the
// dictation button of each screen's context toolbar by the study's status
// letter, announces dictation events to the context-server link through
// internal messages, and carries out the actions that link delivers.
// Made once by the main window's table of tool dialogs; GUI thread only.
#pragma once
#include <cstdint>

#include "reports/dictation/dictation_base.h"
#include "port/afx/afx.h"
#include "tools/modes/controller_mode.h"

class main_window_base_class_nt;

class CMultibutton;

enum {
    DICTATE_MODE = 55,
    TOGGLE_DICTATION_WINDOW_MODE = 151,
    DICTATION_BUTTON = 2096,
    DICTATION_WINDOW_BUTTON = 2292,
};

class dictation_dialog_class : public controller_mode_skeleton_class {
public:
    dictation_dialog_class();
    ~dictation_dialog_class() override = default;

    // Mode 55 on the dialog's screen starts, finishes, or starts and at
    // once finishes dictating the selected study, by its status letter and
    // the user's kind (a trainee starts N and finishes t; others start N, t
    // and T and finish d; a start finishes at once with single click). 0,
    // or -1 (logged); a started system is not stopped when the worklist
    // refuses.
    int start_mode(int32_t mode) override;
    int register_wizard_actions() override;
    // The replays: without the right to mode 55 an info line and 0. The
    // start tells the worklist before the system, unlike the mode.
    int automate_start_dictate(study_tree_ref study);
    int automate_finish_dictate(study_tree_ref study);
    // 1185: the study's status read again and its button redrawn.
    int wl_status_changed_signal(int32_t study_ref);
    // When start_mode last finished a dictation (steady milliseconds); 0
    // before.
    int64_t last_finish_time() const { return last_finish_ms_; }
    virtual int start_dictation_system(study_tree_ref study) { return 0; }
    virtual int stop_dictation_system(study_tree_ref study) { return 0; }
    virtual int study_status_change(int32_t study_ref) { return 0; }
    // The rules' answer is logged; the message is taken: 1.
    virtual int handle_dictation_signal(int32_t study_ref, const char* signal_name);

    // The rules the controller made; null (logged) without them.
    dictation_base_class* rules(const char* name);

protected:
    // The screens whose buttons are drawn: the station's.
    virtual int32_t screen_count();
    // 1 when the user may use mode 55 on the study.
    virtual int may_dictate(study_tree_class* study);
    // The selected study's status change on one screen, or on every screen.
    int selected_study_status_change(int32_t screen);
    int every_screen_status_change();

private:
    int64_t last_finish_ms_ = 0;
};

// The context event record of 1236: six texts, null where none is given.
struct dictation_context_event {
    const char* texts[6] = {};
};

class dictation_dialog_class_nt : public dictation_dialog_class {
public:
    enum { IDD = 141 };
    dictation_dialog_class_nt();

    int start_mode(int32_t mode) override;
    int start_dictation_system(study_tree_ref study) override;
    int stop_dictation_system(study_tree_ref study) override;
    int study_status_change(int32_t study_ref) override;
    // 1240: (unused, study UIDs joined by "\", unused, action name).
    int OnAction(const char* const* record);

    // The face of a status letter: bitmap, text id and built-in text; -1
    // for a letter outside the table.
    static int face_of(char letter, int32_t trainee, int32_t& bitmap, uint32_t& text_id, const char*& built_in);

    // The window whose context toolbars hold the dictation buttons.
    main_window_base_class_nt* main_window = nullptr;

protected:
    // The dictation button of the screen's context toolbar, else of its
    // main toolbar; null when neither holds one.
    virtual CMultibutton* dictation_button(int32_t screen);
    int may_dictate(study_tree_class* study) override;
    int32_t screen_count() override;
    void PostNcDestroy() override;

private:
    int announce(study_tree_ref study, const char* event, const char* name);
};

// The window made under parent (the main window), its keys entered into
// the program's controller-mode map and the object left to its window. 0
// or -1 (logged).
int make_dictation_dialog(port::afx::CWnd* parent);
// The rules' maker in the controller's factories.
void install_dictation_rules();
