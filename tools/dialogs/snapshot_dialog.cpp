/*
 * Runs the snapshot menu: a choice shows a stored snapshot, overwrites it, adds a new one, updates
 * the one on screen or opens the manager window. start_mode loads the names, builds the menu from
 * them and shows it; the chosen command arrives in OnCommand and goes to
 * handle_snapshot_selection, which turns it back into an index into the names. Names and menu
 * therefore have to change together, and the reload handlers rebuild both. The base class makes
 * the decisions and does the database work, while the derived class supplies the menu, the options
 * dialog and the manager window.
 */
#include "tools/dialogs/snapshot_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_display_format.h"
#include "display/controller/format_engine.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "port/afx/app.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "study/patient_tree.h"
#include "tools/dialogs/snapshot_options_dialog.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {
norva_database_class* station_database() { return get_display_station().database(); }

// Without an image controller the user id is empty; callers get no error.
norva_string_class station_user() {
    image_controller_class* controller = the_image_controller();
    return controller ? controller->get_user_id() : norva_string_class();
}
}  // namespace

// Name rows take command ids counted up from SNAPSHOT_FIRST_COMMAND in list order, and the rows
// with id 0 divide the groups. In take mode with a snapshot showing and two names there are eight
// rows: update, divider, two names, divider, add, divider, manager. In another mode without names
// the manager row stands alone.
std::vector<popup_menu_row> snapshot_menu_rows(int32_t mode, bool showing,
                                               const std::vector<norva_string_class>& names) {
    static const char name[] = "snapshot_dialog_class_nt::initialize_snapshot_menu";
    std::vector<popup_menu_row> rows;
    const bool taking = mode == SNAPSHOT_TAKE_MODE;
    if (taking && showing) {
        rows.push_back({SNAPSHOT_UPDATE_COMMAND, popup_menu_text(name, 3762, "* Update Current").c_str()});
        rows.push_back({0, ""});
    }
    // Names past the limit get no row and no command, but they stay in the caller's list, so
    // snapshot_name_exists still finds them.
    const size_t listed = std::min<size_t>(names.size(), SNAPSHOT_MENU_NAMES);
    if (listed < names.size())
        norva_log_info() << name << ": " << static_cast<int32_t>(names.size() - listed) << " snapshots past the first "
                         << int32_t{SNAPSHOT_MENU_NAMES} << " are not listed" << norva_log_eol;
    for (size_t i = 0; i < listed; ++i)
        rows.push_back({static_cast<uint32_t>(SNAPSHOT_FIRST_COMMAND + i), names[i].c_str()});
    if (taking) {
        if (listed) rows.push_back({0, ""});
        rows.push_back({SNAPSHOT_ADD_COMMAND, popup_menu_text(name, 3578, "XXXXX").c_str()});
    }
    if (listed || taking) rows.push_back({0, ""});
    rows.push_back({SNAPSHOT_MANAGER_COMMAND, popup_menu_text(name, 4474, "* Snapshot Manager").c_str()});
    return rows;
}

// ---- the logic half

norva_string_class snapshot_dialog_class::current_snapshot_name() {
    // An empty result means that no snapshot is showing. The clear() drops whatever a failed query
    // may have left in the string.
    norva_string_class shown;
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    if (!engine || engine->get_current_snapshot(shown) != 0) shown.clear();
    return shown;
}

int snapshot_dialog_class::load_snapshot_names() {
    snapshot_class lister("");
    lister.set_user_id(station_user().c_str());
    std::vector<std::string> read;
    if (lister.load_snapshot_from_database(read, station_database()) != 0) return -1;
    // Replaced only after a successful read: when the load fails, the former names stay and still
    // match the menu built from them.
    names_.assign(read.begin(), read.end());
    return 0;
}

int snapshot_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "snapshot_dialog_class::start_mode";
    // Menu building and the selection handler both read this, so it has to be set before either
    // runs.
    mode_number_ = mode;
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed " << norva_log_eol;
        return -1;
    }
    // The order of the three steps is fixed: the menu is built from the names, and
    // show_snapshot_menu fails when no menu has been built.
    if (load_snapshot_names() != 0) {
        norva_log_error() << name << ": could not load snapshot list" << norva_log_eol;
        return -1;
    }
    if (initialize_snapshot_menu() != 0) {
        norva_log_error() << name << ": could not initialize snapshot menu" << norva_log_eol;
        return -1;
    }
    if (show_snapshot_menu() != 0) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Uses the string class's own comparison, which can match names that differ in case;
// handle_add_new_snapshot_selection counts on that when it looks for replaced names.
int snapshot_dialog_class::snapshot_name_exists(const char* text) const {
    for (const norva_string_class& listed : names_)
        if (listed == text) return 1;
    return 0;
}

// Hands back the message box's answer as it is; the add loop goes on to overwrite only on 1.
int snapshot_dialog_class::ask_overwrite(const char* text) {
    static const char name[] = "snapshot_dialog_class::handle_snapshot_selection";
    std::string question = popup_menu_text(name, 4623,
                                           "* A snapshot named '<%1>' already exists. Are you sure you want to "
                                           "overwrite this entire snapshot?")
                               .c_str();
    // The mark is four characters long and the quotes around it stay, so for Chest the question
    // reads 'Chest'. A string table text without the mark is shown unchanged.
    const size_t at = question.find("<%1>");
    if (at != std::string::npos) question.replace(at, 4, text);
    messagebox_class box(this);
    return box.show(screen_number, MESSAGE_ICON_QUESTION, popup_menu_text(name, 707, "* Yes").c_str(),
                    popup_menu_text(name, 383, "* No").c_str(), question.c_str(), "");
}

// Cancelling the options dialog is no failure and returns 0; -1 is for a step that failed or a
// command that is not known.
int snapshot_dialog_class::handle_snapshot_selection(uint32_t command) {
    static const char name[] = "snapshot_dialog_class::handle_snapshot_selection";
    image_controller_class* controller = the_image_controller();
    if (command >= SNAPSHOT_FIRST_COMMAND && command < SNAPSHOT_ADD_COMMAND) {
        // The third name has the command SNAPSHOT_FIRST_COMMAND + 2 and so index 2. The index
        // refers to names_ as it is now, not as it was when the menu was drawn; the test below
        // catches a list that has become too short.
        const size_t index = command - SNAPSHOT_FIRST_COMMAND;
        if (index >= names_.size() || names_[index].length() == 0) {
            norva_log_error() << name << ": Could not get snapshot name" << norva_log_eol;
            return -1;
        }
        // A copy, so that the name stays valid if a reload replaces names_ before this selection
        // is finished.
        const norva_string_class chosen = names_[index];
        snapshot_ref snapshot(new snapshot_class(chosen.c_str()));
        if (snapshot->load_snapshot_from_database(station_database()) != 0) {
            norva_log_error() << name << ": unable to load snapshot from database." << norva_log_eol;
            return -1;
        }
        // Outside take mode the choice ends here with the stored snapshot shown; only take mode
        // goes on to overwrite it.
        if (mode_number_ != SNAPSHOT_TAKE_MODE) {
            if (snapshot->take_snapshot() != 0) {
                norva_log_error() << name << ": unable to load snapshot" << norva_log_eol;
                return -1;
            }
            norva_log_info() << name << ": showing snapshot \"" << chosen << "\"" << norva_log_eol;
            return 0;
        }
        // Passed because the dialog takes the name by reference. The name is not editable here,
        // and the snapshot is saved under the name it was loaded with. The days offered start from
        // what the stored snapshot has left.
        norva_string_class kept = chosen;
        int32_t flags = 0, days = snapshot_days_remaining(snapshot->get_expire_time());
        // Up to this point nothing has been changed in the database, so any answer but 1 can
        // simply leave.
        if (get_snapshot_options(kept, 0, flags, days, 0) != 1) return 0;
        if (snapshot->take_patient_snapshot(flags) != 0) {
            norva_log_error() << name << ": unable to take snapshot" << norva_log_eol;
            return -1;
        }
        snapshot->set_expire_time(snapshot_expiry_from_days(days));
        if (snapshot->save_snapshot_to_database(station_database()) != 0) {
            norva_log_error() << name << ": could not save snapshot to database" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": overwrote snapshot \"" << chosen << "\" for " << days << " days"
                         << norva_log_eol;
        return 0;
    }
    switch (command) {
    case SNAPSHOT_ADD_COMMAND: {
        norva_string_class proposed;
        patient_tree_ref patient;
        // A missing patient is not an error: the options dialog then opens with an empty name for
        // the user to fill in.
        if (!controller || controller->get_current_patient(patient) != 0 || !patient) {
            norva_log_debug() << name << ": could not get current patient" << norva_log_eol;
        } else {
            // The conversion is given a writable pointer, so it gets a copy and not the patient's
            // own string. For an empty name &raw[0] still points at the terminating null.
            std::string raw = patient->get_patient_name() ? patient->get_patient_name() : "";
            convert_dicom_name_to_format(&raw[0], proposed, 2, 0);
        }
        int32_t days = SNAPSHOT_NEW_DAYS, flags = 0;
        // Asks until the name is free or the user agrees to overwrite. After a refusal the dialog
        // opens again with the name, flags and days as they were last entered; cancelling it
        // leaves without storing anything.
        for (;;) {
            if (get_snapshot_options(proposed, 1, flags, days, 0) != 1) return 0;
            if (!snapshot_name_exists(proposed.c_str()) || ask_overwrite(proposed.c_str()) == 1) break;
        }
        return handle_add_new_snapshot_selection(proposed.c_str(), flags, days);
    }
    case SNAPSHOT_MANAGER_COMMAND:
        show_snapshot_manager();
        return 0;
    case SNAPSHOT_UPDATE_COMMAND: {
        snapshot_ref shown;
        const norva_string_class current = current_snapshot_name();
        shown = new snapshot_class(current.c_str());
        // The length is tested first, so an empty name never leads to a database load.
        if (current.length() == 0 || shown->load_snapshot_from_database(station_database()) != 0) {
            norva_log_debug() << name
                              << ": could not get current snapshot, 'update current' should not be an available "
                                 "'take snapshot' menu item."
                              << norva_log_eol;
            return -1;
        }
        norva_string_class kept = current;
        // This loaded copy only supplies the dialog's starting days and its last argument;
        // handle_update_current_selection loads the snapshot again before it changes it.
        int32_t flags = 0, days = snapshot_days_remaining(shown->get_expire_time());
        if (get_snapshot_options(kept, 0, flags, days, shown->is_rond() ? 1 : 0) == 1)
            return handle_update_current_selection(current.c_str(), flags, days);
        return 0;
    }
    default:
        norva_log_debug() << name << ": Unrecognized snapshot menu option clicked by user" << norva_log_eol;
        return -1;
    }
}

// Works on the snapshot showing at the time of the call; text is used for the log line alone. The
// load has to precede the rest, because the rond test below reads the loaded snapshot.
int snapshot_dialog_class::handle_update_current_selection(const char* text, int32_t content_flags, int32_t days) {
    static const char name[] = "snapshot_dialog_class::handle_update_current_selection";
    const norva_string_class current = current_snapshot_name();
    snapshot_ref shown(new snapshot_class(current.c_str()));
    if (current.length() == 0 || shown->load_snapshot_from_database(station_database()) != 0) {
        norva_log_debug() << name
                          << ": could not get current snapshot, 'update current' should not be an available 'take "
                             "snapshot' menu item."
                          << norva_log_eol;
        return -1;
    }
    if (shown->take_patient_snapshot(content_flags) != 0) {
        norva_log_error() << name << ": unable to take snapshot" << norva_log_eol;
        return -1;
    }
    // The rounds' snapshots keep no days.
    if (!shown->is_rond()) shown->set_expire_time(snapshot_expiry_from_days(days));
    if (shown->save_snapshot_to_database(station_database()) != 0) {
        norva_log_error() << name << ": could not save snapshot to database" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": updated snapshot \"" << (text ? text : "") << "\"" << norva_log_eol;
    return 0;
}

int snapshot_dialog_class::handle_add_new_snapshot_selection(const char* text, int32_t content_flags, int32_t days) {
    static const char name[] = "snapshot_dialog_class::handle_add_new_snapshot_selection";
    const norva_string_class chosen = text ? text : "";
    // A listed name in another case is the snapshot the user agreed to
    // overwrite: its row goes once the new one is stored.
    std::vector<norva_string_class> replaced;
    // Has to run before the erase below, which removes these same entries. With CHEST listed and
    // Chest chosen, CHEST is collected; a listed Chest is not, since deleting it later would
    // remove the snapshot just saved.
    for (const norva_string_class& listed : names_)
        if (listed == chosen && std::strcmp(listed.c_str(), chosen.c_str()) != 0) replaced.push_back(listed);
    // Drops every equal entry whatever its case, so the chosen spelling is listed once, at the
    // end. As chosen is a separate copy, std::remove does not compare against an element that it
    // is moving.
    names_.erase(std::remove(names_.begin(), names_.end(), chosen), names_.end());
    names_.push_back(chosen);
    snapshot_ref snapshot(new snapshot_class(chosen.c_str()));
    snapshot->set_rond_flag('F');
    if (snapshot->take_patient_snapshot(content_flags) != 0) {
        norva_log_error() << name << ": could not take patient snapshot" << norva_log_eol;
        return -1;
    }
    snapshot->set_expire_time(snapshot_expiry_from_days(days));
    if (snapshot->save_snapshot_to_database(station_database()) != 0) {
        norva_log_error() << name << ": could not save snapshot to database" << norva_log_eol;
        return -1;
    }
    // Reached only after a successful save, so a failure before this leaves the old rows stored. A
    // delete that fails is logged, but the result stays 0 because the new snapshot is in the
    // database.
    for (const norva_string_class& other : replaced) {
        snapshot_ref gone(new snapshot_class(other.c_str()));
        if (gone->delete_snapshot_from_database(station_database()) != 0)
            norva_log_error() << name << ": could not remove snapshot \"" << other << "\"" << norva_log_eol;
    }
    norva_log_info() << name << ": saved snapshot \"" << chosen << "\" for " << days << " days" << norva_log_eol;
    return 0;
}

// ---- the manager window

BEGIN_EVENTSINK_MAP(snapshot_manager_dialog_class_nt, CNTDialog)
    ON_EVENT(snapshot_manager_dialog_class_nt, SNAPSHOT_MANAGER_CONTROL, C_snapshot_manager::event_1, OnManagerClosed,
             C_snapshot_manager::event_1_params)
    ON_EVENT(snapshot_manager_dialog_class_nt, SNAPSHOT_MANAGER_CONTROL, C_snapshot_manager::event_2,
             OnSnapshotsChanged, C_snapshot_manager::event_2_params)
    ON_EVENT(snapshot_manager_dialog_class_nt, SNAPSHOT_MANAGER_CONTROL, C_snapshot_manager::event_3,
             OnSnapshotsChanged, C_snapshot_manager::event_3_params)
END_EVENTSINK_MAP()

snapshot_manager_dialog_class_nt::snapshot_manager_dialog_class_nt(port::afx::CWnd* parent)
    : CNTDialog(SNAPSHOT_MANAGER_TEMPLATE, parent), tool_(parent) {}

// The window is only hidden: open_snapshot_manager finds it again, refreshes it and shows it.
void snapshot_manager_dialog_class_nt::OnManagerClosed() {
    ShowWindow(SW_HIDE);
    norva_log_info() << "snapshot_manager_dialog_class_nt::OnManagerClosed: the snapshot manager hidden"
                     << norva_log_eol;
}

void snapshot_manager_dialog_class_nt::OnSnapshotsChanged() {
    static const char name[] = "snapshot_manager_dialog_class_nt::OnSnapshotsChanged";
    // The tool's menu lists the names as they are now.
    auto* tool = dynamic_cast<snapshot_dialog_class_nt*>(tool_);
    // Under a parent that is not the snapshot tool there is no menu to keep in step.
    if (!tool) return;
    tool->OnReloadSnapshotList();
    norva_log_info() << name << ": " << static_cast<int32_t>(tool->get_snapshot_names().size())
                     << " snapshot names reloaded" << norva_log_eol;
}

void snapshot_manager_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    CNTDialog::DoDataExchange(dx);
    DDX_Control(dx, SNAPSHOT_MANAGER_CONTROL, manager);
}

// Used at initialization and again on each login message, so the control follows a change of user.
// The handle test covers a call made before the control is attached.
void snapshot_manager_dialog_class_nt::give_user() {
    if (manager.m_hWnd) manager.SetUserId(station_user().c_str());
}

BOOL snapshot_manager_dialog_class_nt::OnInitDialog() {
    // The base call comes first, because its data exchange attaches the control; the settings
    // below are skipped while the control has no window.
    CNTDialog::OnInitDialog();
    const station_environment_class env(0, station_user().c_str());
    if (manager.m_hWnd) {
        manager.SetDbConnection(env.db_connection);
        manager.SetAeRef(env.ae_ref);
        manager.SetLanguage(env.language.text());
        manager.SetMonitorSize(env.monitor_size.text());
        manager.SetMonitorsAcross(env.monitors_across);
        manager.SetMonitorsDown(env.monitors_down);
        manager.SetMonitorNumber(env.monitor_number);
        manager.SetLogFile(env.log_file.text());
        manager.SetLogLevel(env.log_level);
        if (env.font_given()) {
            manager.SetFontSize(env.font_size);
            manager.SetFontName(env.font_name.text());
        }
        give_user();
    }
    return TRUE;
}

LRESULT snapshot_manager_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == login_message) {
        give_user();
        return 1;
    }
    // The tool uses SendMessage for this, so the refresh has returned before the tool carries on.
    if (message == snapshot_list_changed_message) {
        if (manager.m_hWnd) manager.Refresh();
        return 1;
    }
    return CNTDialog::WindowProc(message, w, l);
}

// ---- the window half

snapshot_dialog_class_nt::snapshot_dialog_class_nt() {
    set_dialog_name("snapshot_dialog_class_nt");
    // A login can change whose snapshots are listed, so it reloads names and menu just as a
    // changed list does.
    for (uint32_t message : {login_message, snapshot_list_changed_message})
        add_message_handler(message, [this](shell_word*, int) -> LRESULT { return OnReloadSnapshotList(); });
    // A message without words counts as kind 0, which OnUpdateForm ignores.
    add_message_handler(update_form_message, [this](shell_word* words, int count) -> LRESULT {
        return OnUpdateForm(words && count >= 1 ? static_cast<int32_t>(words[0]) : 0);
    });
}

snapshot_dialog_class_nt::~snapshot_dialog_class_nt() {
    // The window goes while manager_ still holds its object, so the messages sent during
    // destruction find a live receiver.
    if (manager_ && manager_->m_hWnd) manager_->DestroyWindow();
}

int snapshot_dialog_class_nt::initialize_snapshot_menu() {
    static const char name[] = "snapshot_dialog_class_nt::initialize_snapshot_menu";
    // The engine is asked for the current snapshot only in take mode, the one mode that has an
    // update row.
    const bool showing = mode_number_ == SNAPSHOT_TAKE_MODE && current_snapshot_name().length() != 0;
    const std::vector<popup_menu_row> rows = snapshot_menu_rows(mode_number_, showing, names_);
    // The former menu is destroyed before a new one is filled, so a rebuild leaves no menu handle
    // behind.
    if (menu_.GetSafeHmenu()) menu_.DestroyMenu();
    item_count_ = static_cast<int32_t>(std::min<size_t>(names_.size(), SNAPSHOT_MENU_NAMES));
    if (fill_popup_menu(menu_, rows, name, ": Unable to add menu item to the snapshot menu") != 0) {
        // A partly filled menu is dropped, so show_snapshot_menu finds no handle and fails instead
        // of offering an incomplete list.
        menu_.DestroyMenu();
        return -1;
    }
    return 0;
}

int snapshot_dialog_class_nt::show_snapshot_menu() {
    static const char name[] = "snapshot_dialog_class_nt::show_snapshot_menu";
    if (!menu_.GetSafeHmenu()) return -1;
    std::vector<int32_t> saved;
    hold_toolbar_scopes(saved);
    norva_log_info() << name << ": " << menu_.GetMenuItemCount() << " items in mode " << mode_number_
                     << norva_log_eol;
    const BOOL shown = track_menu(menu_.GetSafeHmenu());
    // Restored before the result is looked at, so the toolbar scopes come back even when the menu
    // could not be shown.
    restore_toolbar_scopes(saved);
    if (!shown) {
        norva_log_error() << name << ": Could not show Snapshot Menu" << norva_log_eol;
        return -1;
    }
    return 0;
}

int snapshot_dialog_class_nt::get_snapshot_options(norva_string_class& text, int32_t name_editable,
                                                   int32_t& content_flags, int32_t& days, int32_t rond) {
    return ask_snapshot_options(text, name_editable, content_flags, days, this, rond);
}

// The manager is told only after the base class has stored the snapshot, so its refresh can find
// the new row. A hidden manager window is told as well.
int snapshot_dialog_class_nt::handle_add_new_snapshot_selection(const char* text, int32_t content_flags,
                                                                int32_t days) {
    if (snapshot_dialog_class::handle_add_new_snapshot_selection(text, content_flags, days) != 0) return -1;
    if (manager_ && manager_->m_hWnd) manager_->SendMessage(snapshot_list_changed_message, 0, 0);
    return 0;
}

int snapshot_dialog_class_nt::open_snapshot_manager() {
    static const char name[] = "snapshot_dialog_class_nt::open_snapshot_manager";
    port::afx::CWaitCursor wait;
    // A window that exists, hidden or not, is refreshed and reused. A new one is made the first
    // time, or when the earlier window has been destroyed.
    if (manager_ && manager_->m_hWnd) {
        manager_->SendMessage(snapshot_list_changed_message, 0, 0);
    } else {
        manager_.reset(new snapshot_manager_dialog_class_nt(this));
        if (!manager_->Create(SNAPSHOT_MANAGER_TEMPLATE, this)) {
            norva_log_error() << name << ": could not create the snapshot manager window" << norva_log_eol;
            // Emptied so that the next call tries again and the other senders see no manager.
            manager_.reset();
            return 0;
        }
    }
    manager_->ShowWindow(SW_SHOW);
    norva_log_info() << name << ": the snapshot manager shown" << norva_log_eol;
    return 0;
}

// Answers 1 whatever happens, with failures going to the log. When the names cannot be loaded the
// menu is not rebuilt, so the old menu and the old names still belong together.
int snapshot_dialog_class_nt::OnReloadSnapshotList() {
    static const char name[] = "snapshot_dialog_class_nt::OnReloadSnapshotList";
    if (load_snapshot_names() != 0) {
        norva_log_error() << name << ": could not load snapshot list" << norva_log_eol;
        return 1;
    }
    if (initialize_snapshot_menu() != 0)
        norva_log_error() << name << ": could not initialize snapshot menu" << norva_log_eol;
    return 1;
}

int snapshot_dialog_class_nt::OnUpdateForm(int32_t kind) {
    static const char name[] = "snapshot_dialog_class_nt::OnUpdateForm";
    // Other kinds leave the names, the menu and the manager alone.
    if (kind != 3) return 1;
    // Sent before the tool's own reload, so the manager refreshes even if loading the names fails
    // here.
    if (manager_ && manager_->m_hWnd) manager_->SendMessage(snapshot_list_changed_message, 0, 0);
    if (load_snapshot_names() != 0)
        norva_log_error() << name << ": could not load snapshot list" << norva_log_eol;
    else if (initialize_snapshot_menu() != 0)
        norva_log_error() << name << ": could not initialize snapshot menu" << norva_log_eol;
    return 1;
}

BOOL snapshot_dialog_class_nt::OnCommand(WPARAM w, LPARAM l) {
    const UINT command = LOWORD(w);
    // The low word of a command message is its id. The whole range is claimed here: an id in it
    // that matches no name or action ends in the handler's error branches, not in the base class.
    // The handler's result is dropped, as it logs its own failures.
    if (command >= SNAPSHOT_FIRST_COMMAND && command <= SNAPSHOT_UPDATE_COMMAND) {
        handle_snapshot_selection(command);
        return TRUE;
    }
    return snapshot_dialog_class::OnCommand(w, l);
}
