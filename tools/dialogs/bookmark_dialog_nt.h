// The bookmark tool (mode 86): the pop-up menu of the user's bookmarks,
// each shown and then consumed (entry and file) when chosen, and "Add
// bookmark", which asks a name (template 106) for the current patient's
// state. It also keeps the bookmark of the last logout and one "LAST
// STUDY" bookmark per user that follows the last study read.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "display/controller/snapshots.h"
#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "shell/seam/nt_dialog.h"
#include "tools/dialogs/popup_menus.h"
#include "tools/modes/controller_mode.h"

enum : int32_t {
    BOOKMARK_MODE = 86,
    BOOKMARK_FIRST_COMMAND = 100,
    // Bookmarks past this many are left off the menu, so that "Add
    // bookmark" keeps a command of the range.
    BOOKMARK_MENU_NAMES = 100,
    BOOKMARK_LAST_COMMAND = 200,
    BOOKMARK_ADD_TEMPLATE = 106,
    BOOKMARK_NAME_CONTROL = 1058,
};

// The menu: one item per bookmark (at most BOOKMARK_MENU_NAMES) by name,
// then "Add bookmark" with the next command.
std::vector<popup_menu_row> bookmark_menu_rows(const std::list<bookmark_ref>& bookmarks);

class bookmark_add_dialog : public CNTDialog {
public:
    explicit bookmark_add_dialog(port::afx::CWnd* parent = nullptr);
    port::win::BOOL OnInitDialog() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    port::afx::CString name;
    int32_t title_id = 2575;
};

class bookmark_dialog_class_nt : public controller_mode_dialog_class, public bookmark_dialog_class {
public:
    bookmark_dialog_class_nt();
    ~bookmark_dialog_class_nt() override = default;

    // The user's bookmarks when the user changed, then the menu at the
    // pointer: 0, 1 (not loaded: no menu) or -1.
    int start_mode(int32_t mode) override;
    int initialize_bookmark_menu();
    // The first bookmark of that name (any case) and its file gone: 0, or
    // -1 when none is listed.
    virtual int delete_bookmark(const char* name);
    // The current patient's state saved under the name filtered.
    int save_user_bookmark(const char* text);
    // Every "LAST STUDY" file of the user gone and the list read again: 1,
    // 0 when the folder holds no bookmark, -1.
    int delete_all_last_study();
    void OnBookmarkCommand(uint32_t command);
    // 1252: the logout's bookmark under the text; 1.
    int OnBookmarkCommand(const char* text);
    int OnZeltoLoginSignal();
    int OnStudyStatusChange(long study_ref);
    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;

    port::afx::CMenu& menu() { return menu_; }
    const norva_string_class& last_study_name() const { return last_study_; }

protected:
    // Runs the menu at the pointer (a seam for the tests).
    virtual port::win::BOOL track_menu(port::win::HMENU menu) { return track_popup_at_pointer(menu, this); }
    // The name asked for a new bookmark: 1 for Add with it, else 0 (a seam
    // for the tests).
    virtual int ask_bookmark_name(norva_string_class& name);

private:
    // The user's folders made and the bookmarks read: 0 or -1.
    int load_user(const norva_string_class& user);
    port::afx::CMenu menu_;
    norva_string_class last_study_;
};
