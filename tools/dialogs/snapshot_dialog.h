// The snapshot tool: the pop-up menu of the user's stored snapshots (not
// those of the rounds) through which one is shown (mode 116), taken anew,
// overwritten or brought up to date (mode 117), and the snapshot manager
// window. The logic half keeps the names and runs the commands; the window
// half builds and shows the menu and asks the options.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "shell/seam/nt_dialog.h"
#include "tools/dialogs/popup_menus.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/snapshot_manager.h"

enum : int32_t {
    SNAPSHOT_SHOW_MODE = 116,
    SNAPSHOT_TAKE_MODE = 117,
    SNAPSHOT_FIRST_COMMAND = 100,
    // Names past this many are left off the menu, so that their commands
    // never reach the fixed items'.
    SNAPSHOT_MENU_NAMES = 100,
    SNAPSHOT_ADD_COMMAND = 200,
    SNAPSHOT_MANAGER_COMMAND = 201,
    SNAPSHOT_UPDATE_COMMAND = 202,
    SNAPSHOT_MANAGER_TEMPLATE = 169,
    SNAPSHOT_MANAGER_CONTROL = 1673,
    SNAPSHOT_NEW_DAYS = 30,
};

// The menu of a mode: "Update Current" and a separator first while a
// snapshot is shown in mode 117, the names (at most SNAPSHOT_MENU_NAMES),
// "Add New Snapshot" in mode 117 after a separator when names exist, then
// "Snapshot manager" after a separator when names exist or in mode 117.
std::vector<popup_menu_row> snapshot_menu_rows(int32_t mode, bool showing,
                                               const std::vector<norva_string_class>& names);

class snapshot_dialog_class : public controller_mode_skeleton_class {
public:
    snapshot_dialog_class() = default;
    ~snapshot_dialog_class() override = default;

    // Makes the window, reloads the names, builds and shows the menu: 0 or
    // -1 (a line).
    int start_mode(int32_t mode) override;
    // Commands 100 to 202: 0 or -1 (a line).
    int handle_snapshot_selection(uint32_t command);
    int handle_update_current_selection(const char* name, int32_t content_flags, int32_t days);
    // The name listed once, last; the current patient's state stored under
    // it for the days: 0 or -1.
    virtual int handle_add_new_snapshot_selection(const char* name, int32_t content_flags, int32_t days);
    // 1 when a listed name equals it ignoring case, else 0.
    int snapshot_name_exists(const char* name) const;

    virtual int show_snapshot_menu() { return -1; }
    virtual int initialize_snapshot_menu() { return -1; }
    // 1 for OK with the answers, 0 for Cancel, -1 when none can be asked.
    virtual int get_snapshot_options(norva_string_class& name, int32_t name_editable, int32_t& content_flags,
                                     int32_t& days, int32_t rond) {
        return -1;
    }
    virtual int show_snapshot_manager() { return -1; }
    // The question before a listed name is taken again: 1 for Yes.
    virtual int ask_overwrite(const char* name);

    // The user's names from the database: 0 or -1 (the list as it was).
    int load_snapshot_names();
    const std::vector<norva_string_class>& get_snapshot_names() const { return names_; }
    int32_t get_mode_number() const { return mode_number_; }
    // The name of the snapshot on screen, empty for none.
    static norva_string_class current_snapshot_name();

protected:
    std::vector<norva_string_class> names_;
    int32_t mode_number_ = 0;
};

// The snapshot manager: the outside control 1673 on template 169, given
// the user again at each login (1177) and reloaded on 1576. It hides on the
// control's event 1; after its events 2 and 3 (a snapshot renamed or
// deleted) the snapshot tool that made it reloads its names.
class snapshot_manager_dialog_class_nt : public CNTDialog {
public:
    explicit snapshot_manager_dialog_class_nt(port::afx::CWnd* parent);
    port::win::BOOL OnInitDialog() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    C_snapshot_manager manager;

protected:
    void OnManagerClosed();
    void OnSnapshotsChanged();
    DECLARE_EVENTSINK_MAP()

private:
    void give_user();

    port::afx::CWnd* tool_;
};

class snapshot_dialog_class_nt : public snapshot_dialog_class {
public:
    snapshot_dialog_class_nt();
    ~snapshot_dialog_class_nt() override;

    int initialize_snapshot_menu() override;
    int show_snapshot_menu() override;
    int get_snapshot_options(norva_string_class& name, int32_t name_editable, int32_t& content_flags, int32_t& days,
                             int32_t rond) override;
    int handle_add_new_snapshot_selection(const char* name, int32_t content_flags, int32_t days) override;
    int add_new_snapshot(const char* name, int32_t content_flags, int32_t days) {
        return handle_add_new_snapshot_selection(name, content_flags, days);
    }
    int show_snapshot_manager() override { return open_snapshot_manager(); }
    int open_snapshot_manager();
    // 1177 and 1576: the names and the menu again; 1.
    int OnReloadSnapshotList();
    // 1248: with 3, the manager and the names again; 1.
    int OnUpdateForm(int32_t kind);
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;

    port::afx::CMenu& menu() { return menu_; }
    snapshot_manager_dialog_class_nt* manager_window() const { return manager_.get(); }
    int32_t get_item_count() const { return item_count_; }

protected:
    // Runs the menu at the pointer (a seam for the tests).
    virtual port::win::BOOL track_menu(port::win::HMENU menu) { return track_popup_at_pointer(menu, this); }

private:
    port::afx::CMenu menu_;
    int32_t item_count_ = 0;
    std::unique_ptr<snapshot_manager_dialog_class_nt> manager_;
};
