/*
 * Builds pop-up menus from rows, shows them at the pointer and pins the main toolbars meanwhile. A
 * caller fills the menu, holds the toolbar scopes, tracks, and gives the scopes back with the same
 * vector.
 */
#include "tools/dialogs/popup_menus.h"

#include "base/norva_log.h"
#include "shell/seam/string_table.h"
#include "tools/main_window/main_window_base.h"

using namespace port::win;

// An empty text counts as missing, so an item does not end up blank while a fallback exists.
norva_string_class popup_menu_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(fallback);
    }
    return text;
}

int fill_popup_menu(port::afx::CMenu& menu, const std::vector<popup_menu_row>& rows, const char* name,
                    const char* line) {
    if (!menu.GetSafeHmenu() && !menu.CreatePopupMenu()) {
        norva_log_error() << name << line << norva_log_eol;
        return -1;
    }
    while (menu.GetMenuItemCount() > 0) menu.DeleteMenu(0, MF_BYPOSITION);
    for (const popup_menu_row& row : rows) {
        const BOOL added = row.command == 0 ? menu.AppendMenu(MF_SEPARATOR)
                                            : menu.AppendMenu(MF_STRING, row.command, row.text.c_str());
        if (!added) {
            norva_log_error() << name << line << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

void hold_toolbar_scopes(std::vector<int32_t>& saved) {
    saved.clear();
    main_window_base_class_nt* main = the_main_window_base();
    const int32_t screens = main ? main->screen_count() : 0;
    for (int32_t s = 0; s < screens && s < MAIN_WINDOW_MAX_SCREENS; ++s) {
        toolbar_dialog_class* toolbar = main->current_main_toolbar(s);
        // A screen without a toolbar still gets an entry, which keeps the index equal to the
        // screen number for restore_toolbar_scopes.
        saved.push_back(toolbar ? toolbar->pinned : 0);
        if (toolbar) toolbar->set_scope_state(1);
    }
}

// Bounded by the saved entries and by the present screen count, since either may be the smaller
// one.
void restore_toolbar_scopes(const std::vector<int32_t>& saved) {
    main_window_base_class_nt* main = the_main_window_base();
    for (int32_t s = 0; main && s < static_cast<int32_t>(saved.size()) && s < main->screen_count(); ++s)
        if (toolbar_dialog_class* toolbar = main->current_main_toolbar(s)) toolbar->set_scope_state(saved[s]);
}

BOOL track_popup_at_pointer(HMENU menu, port::afx::CWnd* owner) {
    POINT at{};
    GetCursorPos(&at);
    // The wrapper is looked up from the handle; without one the answer is 0.
    port::afx::CMenu* wrapped = port::afx::CMenu::FromHandle(menu);
    return wrapped && wrapped->TrackPopupMenu(TPM_CENTERALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON, at.x, at.y, owner);
}
