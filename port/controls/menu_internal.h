// What the menus and their loop share.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "port/controls/controls_internal.h"
#include "port/controls/menu.h"

namespace port {
namespace controls {

struct menu_item {
    win::UINT flags = 0;  // MF_GRAYED, DISABLED, CHECKED, POPUP, MENUBARBREAK, MENUBREAK, SEPARATOR
    bool radio = false;   // the check is a bullet (CheckMenuRadioItem)
    win::UINT_PTR id = 0;  // the command, or the sub-menu with MF_POPUP
    std::string text;
    win::HBITMAP unchecked, checked;
};

struct menu_obj {
    bool bar = false;
    std::vector<menu_item> items;
    win::POINT shown{0, 0};  // where the menu's window last stood
};

// An item found in a menu or one of its sub-menus.
struct item_ref {
    menu_obj* menu = nullptr;
    size_t index = 0;
    menu_item& item() const { return menu->items[index]; }
};

// The menu of a handle, valid until a menu is destroyed; null with 1401
// and a log line.
menu_obj* menu_ptr(win::HMENU menu, const char* name);
// The same, quietly.
menu_obj* live_ptr(win::HMENU menu);
// The same, held (a menu that shows).
std::shared_ptr<menu_obj> menu_of(win::HMENU menu, const char* name);
std::shared_ptr<menu_obj> live_menu(win::HMENU menu);
// Takes a menu out of the handle table (DestroyMenu).
void forget_menu(win::HMENU menu);
// By position or command (into sub-menus); false when not there.
bool find_item(menu_obj* m, win::UINT item, win::UINT flags, item_ref* out);
// Items the keyboard and the pointer stop on, and those that pick.
bool selectable(const menu_item& it);
bool pickable(const menu_item& it);

win::HFONT menu_font();

// Where a menu's items lie: a pop-up's in its window (the frame included),
// a bar's in the window coordinates of the bar rectangle given.
struct menu_layout {
    int width = 0, height = 0;
    int check_width = 0;
    std::vector<win::RECT> items;
    std::vector<int> lines;  // x of each MF_MENUBARBREAK line
};
menu_layout layout_popup(const menu_obj& m);
menu_layout layout_bar(const menu_obj& m, const win::RECT& bar);
void draw_popup(win::HDC dc, const menu_obj& m, const menu_layout& l, int selected);
void draw_bar(win::HDC dc, const menu_obj& m, const menu_layout& l, int selected);
// The item under a point of the layout's coordinates; -1 for none.
int item_at(const menu_layout& l, win::POINT p);

// The menu window class and the frame's calls (menu bar, context help).
win::WNDPROC menu_window_proc();
void install_frame_menu_calls();

}  // namespace controls
}  // namespace port
