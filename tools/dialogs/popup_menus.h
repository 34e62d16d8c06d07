// What the station's pop-up menu tools share (the snapshot, bookmark, help
// and wizard menus): their items as rows, a menu text from the string
// table with its fallback, the menu built from rows and shown at the
// pointer, and every screen's main toolbar held pinned while one shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "port/afx/menu.h"

// A menu item: command 0 is a separator.
struct popup_menu_row {
    uint32_t command;
    std::string text;
    bool operator==(const popup_menu_row& other) const { return command == other.command && text == other.text; }
};

// The table's text, else the fallback after a line under name.
norva_string_class popup_menu_text(const char* name, uint32_t id, const char* fallback);

// The menu emptied (made when it has no handle yet) and filled from rows:
// 0, or -1 after "<name><line>" for the first item refused (the items
// before it stay).
int fill_popup_menu(port::afx::CMenu& menu, const std::vector<popup_menu_row>& rows, const char* name,
                    const char* line);

// The main toolbar's pinned state of every screen (0 for a screen without
// one) kept in saved, each set to 1; and given back.
void hold_toolbar_scopes(std::vector<int32_t>& saved);
void restore_toolbar_scopes(const std::vector<int32_t>& saved);

// Shows menu centred on the pointer, the right button tracked too, its
// commands sent to owner: the answer of TrackPopupMenu.
port::win::BOOL track_popup_at_pointer(port::win::HMENU menu, port::afx::CWnd* owner);
