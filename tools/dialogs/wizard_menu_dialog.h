// The wizard menu tool (mode 145): a pop-up menu of the site's menu
// wizards (level 3, ids 4000 to 4012, in the store's order) at the
// pointer; a choice runs the wizard through the shared wizard dialog.
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "tools/dialogs/popup_menus.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/user_wizard.h"

enum : int32_t {
    WIZARD_MENU_MODE = 145,
    WIZARD_MENU_FIRST_ID = 4000,
    WIZARD_MENU_LAST_ID = 4012,
    WIZARD_MENU_LAST_COMMAND = 24000,
};

// The wizards the menu lists, in the list's order.
wizard_definition_list menu_wizards(const wizard_definition_list& all);

class wizard_menu_dialog_class_nt : public controller_mode_dialog_class {
public:
    wizard_menu_dialog_class_nt();
    // Builds and shows the menu; 0. The mode is not made current.
    int start_mode(int32_t mode) override;
    int initialize_snapshot_menu(const wizard_definition_list& wizards);
    int show_menu();
    void OnMenuSelection(uint32_t id);
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;

    port::afx::CMenu& menu() { return menu_; }

protected:
    // Runs the menu at the pointer (a seam for the tests).
    virtual port::win::BOOL track_menu(port::win::HMENU menu) { return track_popup_at_pointer(menu, this); }

private:
    port::afx::CMenu menu_;
};
