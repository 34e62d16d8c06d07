/*
 * Keeps a user's bookmarks as entries in a list and as ".bmk" files in that user's folder, and
 * offers them in a pop-up menu. start_mode loads the list when the user has changed, fills the
 * menu and tracks it; a chosen command comes in through OnCommand, which either shows and deletes
 * a bookmark or saves a new one. Messages for logout, login and study status drive the same save,
 * delete and load steps without the menu. The menu is built from list positions, so each path that
 * changes the list must refill it before a command is read again.
 */
#include "tools/dialogs/bookmark_dialog_nt.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_display_format.h"
#include "display/controller/image_controller.h"
#include "port/core/paths.h"
#include "shell/seam/shell_messages.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

using namespace port::win;

namespace {
// Without a controller the id is empty, and callers pass that empty id on to the folder and load
// functions like any other.
norva_string_class station_user() {
    image_controller_class* controller = the_image_controller();
    return controller ? controller->get_user_id() : norva_string_class();
}

// "\zelto", "\zelto\bookmarks" and the user's folder: 0 or -1.
int make_bookmark_folders(const char* user, std::string& folder) {
    if (bookmark_folder_for_user(user, folder) != 0) return -1;
    norva_dir_class maker;
    const std::string zelto = port::root_folder() + "/zelto";
    // Parents come first, since each folder is made inside the one before it. This runs again
    // before each save, so it depends on create answering 0 for a folder that is already there.
    for (const std::string& path : {zelto, zelto + "/bookmarks", folder})
        if (maker.create(path.c_str(), 0750) != 0) return -1;
    return 0;
}

// The patient's name in form 2, empty without one.
norva_string_class patient_name_of(const patient_tree_ref& patient) {
    norva_string_class out;
    std::string raw = patient && patient->get_patient_name() ? patient->get_patient_name() : "";
    // The added NUL means the string is never empty, so &raw[0] points at a terminated, writable
    // buffer even for a patient without a name.
    raw.push_back('\0');
    // A name that cannot be converted is used as it was stored.
    if (convert_dicom_name_to_format(&raw[0], out, 2, 0) != 0) out = raw.c_str();
    return out;
}
}  // namespace

std::vector<popup_menu_row> bookmark_menu_rows(const std::list<bookmark_ref>& bookmarks) {
    static const char name[] = "bookmark_dialog_class_nt::initialize_bookmark_menu";
    std::vector<popup_menu_row> rows;
    for (const bookmark_ref& bookmark : bookmarks) {
        // Tested before adding, so a list of exactly 100 logs nothing, while one of 130 lists 100
        // and logs 30 as left out.
        if (rows.size() == BOOKMARK_MENU_NAMES) {
            norva_log_info() << name << ": " << static_cast<int32_t>(bookmarks.size() - rows.size())
                             << " bookmarks past the first " << int32_t{BOOKMARK_MENU_NAMES} << " are not listed"
                             << norva_log_eol;
            break;
        }
        norva_string_class text;
        bookmark->get_name(text);
        // The command is 100 plus the bookmark's place in the list, and OnBookmarkCommand
        // subtracts 100 to find it again. The two must change together.
        rows.push_back({static_cast<uint32_t>(BOOKMARK_FIRST_COMMAND + rows.size()), text.c_str()});
    }
    // With 3 bookmarks this is 103; with a full menu it is 200, still inside the range OnCommand
    // accepts.
    const uint32_t add = static_cast<uint32_t>(BOOKMARK_FIRST_COMMAND + rows.size());
    rows.push_back({add, popup_menu_text(name, 2575, "*Add bookmark").c_str()});
    return rows;
}

// ---- the name asked

bookmark_add_dialog::bookmark_add_dialog(port::afx::CWnd* parent) : CNTDialog(BOOKMARK_ADD_TEMPLATE, parent) {}

void bookmark_add_dialog::DoDataExchange(port::afx::CDataExchange* dx) {
    CNTDialog::DoDataExchange(dx);
    // Carries the text both ways: the proposed name into the control when the dialog opens, and
    // the typed name back when it is accepted.
    port::afx::DDX_Text(dx, BOOKMARK_NAME_CONTROL, name);
}

BOOL bookmark_add_dialog::OnInitDialog() {
    static const char log_name[] = "bookmark_add_dialog::OnInitDialog";
    CNTDialog::OnInitDialog();
    SetWindowText(popup_menu_text(log_name, static_cast<uint32_t>(title_id), "*Add bookmark").c_str());
    SetDlgItemText(IDOK, popup_menu_text(log_name, 12, "*Add").c_str());
    SetDlgItemText(IDCANCEL, popup_menu_text(log_name, 63, "*Cancel").c_str());
    if (port::afx::CWnd* edit = GetDlgItem(BOOKMARK_NAME_CONTROL)) edit->SetFocus();
    norva_log_info() << log_name << ": asking for \"" << name.GetString() << "\"" << norva_log_eol;
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the default
    // control.
    return FALSE;
}

// ---- the tool

bookmark_dialog_class_nt::bookmark_dialog_class_nt() {
    set_dialog_name("bookmark_dialog_class_nt");
    add_message_handler(logout_message, [this](shell_word* words, int count) -> LRESULT {
        // A message without words passes a null text, which the handler logs as a failed save and
        // still answers with 1.
        return OnBookmarkCommand(words && count >= 1 ? reinterpret_cast<const char*>(words[0]) : nullptr);
    });
    add_message_handler(login_message, [this](shell_word*, int) -> LRESULT { return OnZeltoLoginSignal(); });
    add_message_handler(study_status_change_message, [this](shell_word* words, int count) -> LRESULT {
        if (words && count >= 1) OnStudyStatusChange(static_cast<long>(words[0]));
        return 1;
    });
    add_message_handler(hide_dialogs_message, [this](shell_word*, int) -> LRESULT {
        // The message can arrive before the window has been created, hence the test of the handle.
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 1;
    });
}

BOOL bookmark_dialog_class_nt::OnInitDialog() {
    menu_.CreatePopupMenu();
    return controller_mode_dialog_class::OnInitDialog();
}

int bookmark_dialog_class_nt::load_user(const norva_string_class& user) {
    std::string folder;
    if (make_bookmark_folders(user.c_str(), folder) != 0) {
        // Empties the list so that the bookmarks of the user before do not stay on offer under the
        // new one.
        clear_bookmarks();
        return -1;
    }
    return load_bookmarks(user.c_str());
}

int bookmark_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "bookmark_dialog_class_nt::start_mode";
    if (create_now() != 0) {
        norva_log_error() << name << ": could not create the window" << norva_log_eol;
        return -1;
    }
    operating_mode = mode;
    const norva_string_class user = station_user();
    // An empty loaded id also forces a load, so two empty ids do not pass for a user already
    // loaded.
    if (user != get_user_id() || get_user_id().length() == 0) {
        if (load_user(user) != 0) {
            norva_log_error() << name << ": could not load bookmarks" << norva_log_eol;
            return 1;
        }
        if (initialize_bookmark_menu() != 0) {
            norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
            return -1;
        }
    }
    // When the user is unchanged the filling above is skipped, so the menu's handle is tested here
    // for both paths.
    if (!menu_.GetSafeHmenu()) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    std::vector<int32_t> saved;
    hold_toolbar_scopes(saved);
    norva_log_info() << name << ": " << menu_.GetMenuItemCount() << " items" << norva_log_eol;
    const BOOL shown = track_menu(menu_.GetSafeHmenu());
    // Restored before the result is looked at, so the scopes held for the menu are given back even
    // when it could not be shown.
    restore_toolbar_scopes(saved);
    if (!shown) {
        norva_log_error() << name << ": Could not show bookmark Menu" << norva_log_eol;
        return -1;
    }
    return 0;
}

int bookmark_dialog_class_nt::initialize_bookmark_menu() {
    static const char name[] = "bookmark_dialog_class_nt::initialize_bookmark_menu";
    return fill_popup_menu(menu_, bookmark_menu_rows(get_bookmarks()), name,
                           ": Unable to add menu item to the bookmark menu");
}

BOOL bookmark_dialog_class_nt::OnCommand(WPARAM w, LPARAM l) {
    const UINT command = LOWORD(w);
    if (command >= BOOKMARK_FIRST_COMMAND && command <= BOOKMARK_LAST_COMMAND) {
        OnBookmarkCommand(static_cast<uint32_t>(command));
        return TRUE;
    }
    return controller_mode_dialog_class::OnCommand(w, l);
}

int bookmark_dialog_class_nt::ask_bookmark_name(norva_string_class& text) {
    bookmark_add_dialog dialog(nullptr);
    dialog.screen_number = screen_number;
    dialog.name = text.c_str();
    // Any other answer leaves the caller's text as it was.
    if (dialog.DoModal() != IDOK) return 0;
    text = dialog.name.GetString();
    return 1;
}

void bookmark_dialog_class_nt::OnBookmarkCommand(uint32_t command) {
    static const char name[] = "bookmark_dialog_class_nt::OnBookmarkCommand";
    const size_t index = command - BOOKMARK_FIRST_COMMAND;
    // Capped in the same way as the menu: with 130 bookmarks, command 200 gives index 100, which
    // is not below 100 and so means "Add bookmark" and not the 101st entry.
    const size_t listed = std::min<size_t>(get_bookmarks().size(), BOOKMARK_MENU_NAMES);
    if (index < listed) {
        auto it = get_bookmarks().begin();
        std::advance(it, index);
        const bookmark_ref chosen = *it;
        norva_string_class text;
        chosen->get_name(text);
        // A bookmark that fails to show keeps its entry and file, so it can be chosen again; it is
        // consumed only after it was shown.
        if (chosen->show() != 0) {
            norva_log_error() << name << ": unable to show bookmark" << norva_log_eol;
            return;
        }
        norva_log_info() << name << ": showed bookmark \"" << text << "\"" << norva_log_eol;
        delete_bookmark(text.c_str());
        return;
    }
    patient_tree_ref patient;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return;
    }
    // The patient's name is only a proposal; the text that comes back from the dialog is filtered
    // again in save_user_bookmark.
    norva_string_class proposed = bookmark_name_filter(patient_name_of(patient).c_str(), true).c_str();
    if (ask_bookmark_name(proposed) != 1) return;
    save_user_bookmark(proposed.c_str());
    initialize_bookmark_menu();
}

// Leaves the menu alone: the callers refill it afterwards. The folders are made here too, because
// a save does not depend on an earlier load.
int bookmark_dialog_class_nt::save_user_bookmark(const char* text) {
    static const char name[] = "bookmark_dialog_class_nt::save_user_bookmark";
    const std::string kept = bookmark_name_filter(text, true);
    const norva_string_class user = station_user();
    std::string folder;
    if (make_bookmark_folders(user.c_str(), folder) != 0) return -1;
    if (save_bookmark(kept.c_str(), folder.c_str()) != 0) return -1;
    norva_log_info() << name << ": saved bookmark \"" << kept << "\" as " << folder
                     << bookmark_name_filter(kept.c_str(), false) << ".bmk" << norva_log_eol;
    return 0;
}

int bookmark_dialog_class_nt::delete_bookmark(const char* text) {
    static const char name[] = "bookmark_dialog_class_nt::delete_bookmark";
    std::string folder;
    if (!text || bookmark_folder_for_user(station_user().c_str(), folder) != 0) return -1;
    // The filter with true gives the name as listed, with false the form used for the file. The
    // folder is joined without a separator, so it must already end in one.
    const std::string path = folder + bookmark_name_filter(text, false) + ".bmk";
    // A name that is not listed stops here with its file untouched. Once the entry is gone, a file
    // that will not delete is only logged and the result is still 0.
    if (remove_bookmark_entry(text) != 0) return -1;
    if (std::remove(path.c_str()) != 0)
        norva_log_error() << name << ": bookmark file: " << path << " did not delete, continuing..." << norva_log_eol;
    initialize_bookmark_menu();
    return 0;
}

int bookmark_dialog_class_nt::OnBookmarkCommand(const char* text) {
    static const char name[] = "bookmark_dialog_class_nt::OnBookmarkCommand";
    // The menu is refilled and 1 returned whether or not the save worked; failure shows only in
    // the log.
    if (!text || save_user_bookmark(text) != 0)
        norva_log_error() << name << " : could not save bookmark : " << (text ? text : "") << norva_log_eol;
    initialize_bookmark_menu();
    return 1;
}

int bookmark_dialog_class_nt::OnZeltoLoginSignal() {
    static const char name[] = "bookmark_dialog_class_nt::OnZeltoLoginSignal";
    // Loads even when the same user logs in again, unlike start_mode. A failed load answers 1 as
    // success does; -1 is kept for the menu.
    if (load_user(station_user()) != 0) {
        norva_log_error() << name << ": could not load bookmarks" << norva_log_eol;
        return 1;
    }
    if (initialize_bookmark_menu() != 0) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    return 1;
}

int bookmark_dialog_class_nt::delete_all_last_study() {
    static const char name[] = "bookmark_dialog_class_nt::delete_all_last_study";
    std::string folder;
    if (bookmark_folder_for_user(station_user().c_str(), folder) != 0) return -1;
    const std::string prefix =
        bookmark_name_filter(popup_menu_text(name, 5456, "LAST STUDY ").c_str(), false);
    std::error_code error;
    int32_t found = 0;
    // The error code form does not throw: a folder that cannot be opened ends the loop at once,
    // found stays 0 and the function returns 0.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".bmk" || it->is_directory()) continue;
        // Counts each bookmark file, not just those with the prefix, so a folder holding only
        // other bookmarks still has its list read again and returns 1.
        ++found;
        const std::string file = it->path().filename().string();
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        if (std::remove(it->path().c_str()) != 0)
            norva_log_error() << name << ": bookmark file: " << folder << " did not delete, continuing..."
                              << norva_log_eol;
    }
    if (!found) {
        norva_log_debug() << name << ": no bookmarks in path: " << folder << norva_log_eol;
        return 0;
    }
    if (load_bookmarks(station_user().c_str()) != 0)
        norva_log_error() << name << ": could not load bookmarks" << norva_log_eol;
    if (initialize_bookmark_menu() != 0) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    return 1;
}

int bookmark_dialog_class_nt::OnStudyStatusChange(long study_ref) {
    static const char name[] = "bookmark_dialog_class_nt::OnStudyStatusChange";
    image_controller_class* controller = the_image_controller();
    int category = 0;
    study_tree_ref study;
    // The category stays 0 unless the study named in the message is the one selected on this
    // screen, so changes to other studies go no further than the test for 2 below.
    if (controller && controller->get_selected_study_tree_for_screen(screen_number, study) == 0 && study &&
        study->get_study_ref() == study_ref)
        category = study->get_status_category();
    // No name is remembered until the first save here, so files left from an earlier run are
    // cleared before a new one is written. This happens ahead of the category test, whatever the
    // status.
    if (last_study_.length() == 0) delete_all_last_study();
    if (category != 2) return 0;
    patient_tree_ref patient;
    if (!controller || controller->get_current_patient(patient) != 0) {
        norva_log_error() << name << ": unable to get current patient" << norva_log_eol;
        return -1;
    }
    if (!patient) {
        norva_log_debug() << name << ": current patient is null" << norva_log_eol;
        return 0;
    }
    // The old bookmark must go before the new one is saved: the same patient twice gives the same
    // name and so the same file, and deleting afterwards would take the new one.
    if (last_study_.length() != 0) delete_bookmark(last_study_.c_str());
    // Trailing spaces are cut and one is put back below, so a text ending in none, one or several
    // gives the same spacing before the patient's name.
    std::string prefix = popup_menu_text(name, 5456, "LAST STUDY ").c_str();
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    norva_string_class text = prefix.c_str();
    text += " ";
    text += patient_name_of(patient);
    if (save_user_bookmark(text.c_str()) != 0) {
        norva_log_error() << name << " : failed to save bookmark : " << text << norva_log_eol;
        return -1;
    }
    // Set only after a successful save, and filtered as save_user_bookmark filtered it, so that
    // the next delete_bookmark looks for the name actually listed.
    last_study_ = bookmark_name_filter(text.c_str(), true).c_str();
    initialize_bookmark_menu();
    return 0;
}
