// The help tool (mode 90): a pop-up menu of Context Help over the toolbars,
// the help contents in a page window on screen 0, and the About box with
// the program's version (template 108).
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "shell/seam/nt_dialog.h"
#include "tools/dialogs/popup_menus.h"
#include "tools/modes/controller_mode.h"

class toolbar_dialog_class;

enum : int32_t {
    HELP_MODE = 90,
    HELP_CONTEXT_COMMAND = 100,
    HELP_CONTENTS_COMMAND = 101,
    HELP_ABOUT_COMMAND = 102,
    ABOUT_TEMPLATE = 108,
    ABOUT_NAME_CONTROL = 1059,
    ABOUT_VERSION_CONTROL = 1060,
};

// The three items in order.
std::vector<popup_menu_row> help_menu_rows();

class about_dialog_class : public CNTDialog {
public:
    about_dialog_class() : CNTDialog(ABOUT_TEMPLATE, nullptr) {}
    port::win::BOOL OnInitDialog() override;
};

class help_dialog_class_nt : public controller_mode_dialog_class {
public:
    help_dialog_class_nt();
    int start_mode(int32_t mode) override;
    int initialize_help_menu();
    void OnHelpCommand(uint32_t command);
    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;

    port::afx::CMenu& menu() { return menu_; }

protected:
    // Runs the menu at the pointer (a seam for the tests).
    virtual port::win::BOOL track_menu(port::win::HMENU menu) { return track_popup_at_pointer(menu, this); }
    // One toolbar into context-help mode, none without a window.
    virtual void context_help_on(toolbar_dialog_class* toolbar);
    // The About box shown modally (a seam for the tests).
    virtual void show_about();

private:
    port::afx::CMenu menu_;
};
