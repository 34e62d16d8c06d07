/*
 * Shows the help pop-up menu and carries out the item picked: context help on the toolbars, a
 * browser window with the help contents, or a modal About box. start_mode makes sure the window
 * exists, refills the menu and runs it at the pointer; the pick reaches OnCommand, which passes
 * the three help ids on to OnHelpCommand. The menu object is made empty in OnInitDialog, so the
 * window has to be created before the menu is filled.
 */
#include "tools/dialogs/help_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/toolbar_dialog.h"
#include "tools/web_pages/web_browser_base_dialog.h"

using namespace port::win;

// Called at every filling of the menu, so the texts are looked up again each time the mode starts.
std::vector<popup_menu_row> help_menu_rows() {
    static const char name[] = "help_dialog_class_nt::initialize_help_menu";
    return {{HELP_CONTEXT_COMMAND, popup_menu_text(name, 2586, "*Context Help").c_str()},
            {HELP_CONTENTS_COMMAND, popup_menu_text(name, 1230, "*Help Contents").c_str()},
            {HELP_ABOUT_COMMAND, popup_menu_text(name, 892, "*About").c_str()}};
}

BOOL about_dialog_class::OnInitDialog() {
    CNTDialog::OnInitDialog();
    SetDlgItemText(ABOUT_NAME_CONTROL, "rq7410");
    const norva_string_class version = get_display_station().project_version();
    norva_string_class text("Version ");
    // An empty project version is shown as "Version ?".
    text += version.length() ? version.c_str() : "?";
    SetDlgItemText(ABOUT_VERSION_CONTROL, text.c_str());
    norva_log_info() << "about_dialog_class::OnInitDialog: " << text << norva_log_eol;
    return TRUE;
}

help_dialog_class_nt::help_dialog_class_nt() { set_dialog_name("help_dialog_class_nt"); }

BOOL help_dialog_class_nt::OnInitDialog() {
    menu_.CreatePopupMenu();
    controller_mode_dialog_class::OnInitDialog();
    return TRUE;
}

int help_dialog_class_nt::initialize_help_menu() {
    return fill_popup_menu(menu_, help_menu_rows(), "help_dialog_class_nt::initialize_help_menu",
                           ": Unable to add menu item to the help menu");
}

// A window that cannot be created ends the start with 0; a menu that cannot be filled or shown
// ends it with -1. The menu is filled on every start, not once with the window.
int help_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "help_dialog_class_nt::start_mode";
    if (create_now() != 0) {
        norva_log_error() << name << ": Could not execute base implementations " << norva_log_eol;
        return 0;
    }
    operating_mode = mode;
    if (initialize_help_menu() != 0) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": " << menu_.GetMenuItemCount() << " items" << norva_log_eol;
    if (!track_menu(menu_.GetSafeHmenu())) {
        norva_log_error() << name << ": Could not show help Menu" << norva_log_eol;
        return -1;
    }
    return 0;
}

BOOL help_dialog_class_nt::OnCommand(WPARAM w, LPARAM l) {
    const UINT command = LOWORD(w);
    // The test relies on the three ids being consecutive, 100 to 102. A new item needs an id
    // inside the range, or the range has to grow with it.
    if (command >= HELP_CONTEXT_COMMAND && command <= HELP_ABOUT_COMMAND) {
        OnHelpCommand(command);
        return TRUE;
    }
    return controller_mode_dialog_class::OnCommand(w, l);
}

void help_dialog_class_nt::context_help_on(toolbar_dialog_class* toolbar) {
    if (toolbar && toolbar->m_hWnd) toolbar->enter_context_help();
}

void help_dialog_class_nt::show_about() {
    about_dialog_class about;
    // Set ahead of DoModal, which returns only when the box has been closed.
    about.screen_number = screen_number;
    about.DoModal();
    norva_log_info() << "help_dialog_class_nt::show_about: the About box closed" << norva_log_eol;
}

void help_dialog_class_nt::OnHelpCommand(uint32_t command) {
    static const char name[] = "help_dialog_class_nt::OnHelpCommand";
    switch (command) {
    case HELP_CONTEXT_COMMAND: {
        main_window_base_class_nt* main = the_main_window_base();
        if (!main) return;
        const int32_t screens = std::min<int32_t>(main->screen_count(), MAIN_WINDOW_MAX_SCREENS);
        // A screen number outside the main window's screens falls back to screen 0, so the lookups
        // below get a valid index.
        const int32_t current = screen_number >= 0 && screen_number < screens ? screen_number : 0;
        // Cleared before the first pass and read after it. If it has become non-zero by then, the
        // command ends there and the toolbars of the context type are left alone.
        toolbar_help_popup_shown = 0;
        // The current screen's toolbar goes first and is skipped in the loop. With two screens and
        // screen 1 current, the order is modality toolbar 1, modality toolbar 0, then the main
        // toolbars of 0 and 1, the latter two taken in loop order.
        context_help_on(main->get_modality_toolbar(current, 0, TOOLBAR_TYPE_MAIN));
        for (int32_t s = 0; s < screens; ++s) {
            if (s != current) context_help_on(main->get_modality_toolbar(s, 0, TOOLBAR_TYPE_MAIN));
            context_help_on(main->current_main_toolbar(s));
        }
        if (toolbar_help_popup_shown) return;
        context_help_on(main->get_modality_toolbar(current, 0, TOOLBAR_TYPE_CONTEXT));
        for (int32_t s = 0; s < screens; ++s)
            if (s != current) context_help_on(main->get_modality_toolbar(s, 0, TOOLBAR_TYPE_CONTEXT));
        return;
    }
    case HELP_CONTENTS_COMMAND: {
        // The window deletes itself when it is closed.
        auto* page = new web_browser_base_dialog_class(1, 0);
        if (page->create_and_register_dialog_on_demand(web_page_template, this, 1) != 0 || !page->m_hWnd) {
            norva_log_error() << name << ": could not create the help page window" << norva_log_eol;
            // Deleted by hand just when no window came into being. A window that exists deletes
            // the object itself on closing, and a second delete would free it twice.
            if (!page->m_hWnd) delete page;
            return;
        }
        norva_string_class caption, waiting;
        if (get_string_table().load_string(1230, caption) != 0) {
            norva_log_error() << name << " : unable to load language resource : " << 1230 << norva_log_eol;
            caption = "Help Contents";
        }
        if (get_string_table().load_string(838, waiting) != 0) {
            norva_log_error() << name << " : unable to load language resource : " << 838 << norva_log_eol;
            waiting = "Loading";
        }
        // Added after the lookup, so the loaded text and the built-in one both end in dots.
        waiting += "...";
        page->set_page_context(norva_wide_string_class(caption), norva_wide_string_class(waiting));
        page->move_to_screen(0);
        page->ShowWindow(SW_SHOW);
        const norva_string_class& path = get_display_station().config().help_path;
        page->show_web_page(path);
        norva_log_info() << name << ": help contents from \"" << path << "\"" << norva_log_eol;
        return;
    }
    case HELP_ABOUT_COMMAND:
        show_about();
        return;
    default:
        // OnCommand lets through none but the three known ids, so this is reached by direct
        // callers alone.
        norva_log_error() << name << ": Unrecognized menu item id was found, for the help context menu."
                          << norva_log_eol;
    }
}
