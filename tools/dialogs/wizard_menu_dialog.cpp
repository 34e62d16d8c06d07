/*
 * Offers a filtered list of wizards as a pop-up menu and starts the one picked. start_mode makes
 * the window, reads the current user's wizard store, refills the menu and shows it, in that order,
 * since showing needs a menu handle. The menu item's command number is the wizard's own id, so the
 * command that reaches OnCommand can go straight to the shared step host dialog without a lookup.
 */
#include "tools/dialogs/wizard_menu_dialog.h"

#include "base/norva_log.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"

using namespace port::win;

// Null entries are dropped here, so the menu builder can dereference each wizard unchecked. Both
// ends of the id range count: 4000 and 4012 are kept, 4013 is not.
wizard_definition_list menu_wizards(const wizard_definition_list& all) {
    wizard_definition_list kept;
    for (const wizard_definition_ref& wizard : all)
        if (wizard && wizard->get_assignment_level() == WIZARD_LEVEL_SITE && wizard->get_id() >= WIZARD_MENU_FIRST_ID &&
            wizard->get_id() <= WIZARD_MENU_LAST_ID)
            kept.push_back(wizard);
    return kept;
}

wizard_menu_dialog_class_nt::wizard_menu_dialog_class_nt() { set_dialog_name("wizard_menu_dialog_class_nt"); }

int wizard_menu_dialog_class_nt::start_mode(int32_t) {
    static const char name[] = "wizard_menu_dialog_class_nt::start_mode";
    if (create_now() != 0) {
        norva_log_error() << name << ": Could not execute base implementations " << norva_log_eol;
        return 0;
    }
    wizard_definition_list all;
    // Without a store the list stays empty and the menu is still built, with no items.
    if (const user_wizard_ref& store = current_user_wizards()) store->gather_wizard_list(all);
    initialize_snapshot_menu(menu_wizards(all));
    show_menu();
    return 0;
}

int wizard_menu_dialog_class_nt::initialize_snapshot_menu(const wizard_definition_list& wizards) {
    static const char name[] = "wizard_menu_dialog_class_nt::initialize_snapshot_menu";
    // The one CMenu member is reused at each start; the old handle has to go before a new one can
    // be attached.
    if (menu_.GetSafeHmenu()) menu_.DestroyMenu();
    if (!menu_.CreatePopupMenu()) {
        norva_log_error() << name << ": Unable to add menu item to the wizard menu" << norva_log_eol;
        return 0;
    }
    // A refused item is logged and the next one tried.
    for (const wizard_definition_ref& wizard : wizards)
        if (!menu_.AppendMenu(MF_STRING, static_cast<UINT_PTR>(wizard->get_id()), wizard->get_name()))
            norva_log_error() << name << ": Unable to add menu item to the wizard menu" << norva_log_eol;
    return 0;
}

int wizard_menu_dialog_class_nt::show_menu() {
    static const char name[] = "wizard_menu_dialog_class_nt::show_menu";
    if (!menu_.GetSafeHmenu()) return -1;
    std::vector<int32_t> saved;
    hold_toolbar_scopes(saved);
    norva_log_info() << name << ": " << menu_.GetMenuItemCount() << " wizards" << norva_log_eol;
    const BOOL shown = track_menu(menu_.GetSafeHmenu());
    // Restored before the result is looked at, so a failed menu gives the scopes back too.
    restore_toolbar_scopes(saved);
    if (!shown) {
        norva_log_error() << name << ": Could not show the wizard menu" << norva_log_eol;
        return -1;
    }
    return 0;
}

BOOL wizard_menu_dialog_class_nt::OnCommand(WPARAM w, LPARAM l) {
    const UINT command = LOWORD(w);
    // Commands outside 4000 to 24000 go on to the base class.
    if (command >= WIZARD_MENU_FIRST_ID && command <= WIZARD_MENU_LAST_COMMAND) {
        OnMenuSelection(command);
        return TRUE;
    }
    return controller_mode_dialog_class::OnCommand(w, l);
}

void wizard_menu_dialog_class_nt::OnMenuSelection(uint32_t id) {
    static const char name[] = "wizard_menu_dialog_class_nt::OnMenuSelection";
    wizard_step_host_dialog_ref host;
    if (wizard_step_host_dialog_singleton(host) != 0 || !host) {
        norva_log_error() << name << ": Unable to get wizard dialog to run wizard." << norva_log_eol;
        return;
    }
    // Set before start_mode, so the host already has this menu's screen number when the wizard
    // begins.
    host->screen_number = screen_number;
    norva_log_info() << name << ": running wizard " << id << norva_log_eol;
    if (host->start_mode(static_cast<int32_t>(id)) != 0)
        norva_log_error() << name << ": Unable to run wizard. Wizard id = " << id << norva_log_eol;
}
