// CMenu: a menu handle owned by an object, which destroys it with itself
// unless it was detached.
#pragma once
#include "port/afx/cstring.h"
#include "port/afx/object.h"
#include "port/controls/menu.h"

namespace port {
namespace afx {

class CWnd;

class CMenu : public CObject {
    DECLARE_DYNCREATE(CMenu)
public:
    CMenu() = default;
    ~CMenu() override;

    win::HMENU m_hMenu = 0;
    operator win::HMENU() const { return m_hMenu; }
    win::HMENU GetSafeHmenu() const { return m_hMenu; }

    // The object of a menu handle: a temporary one, freed when the loop
    // next idles, which leaves the menu alone; null for null.
    static CMenu* FromHandle(win::HMENU menu);
    win::BOOL Attach(win::HMENU menu);
    win::HMENU Detach();

    win::BOOL CreateMenu();
    win::BOOL CreatePopupMenu();
    win::BOOL DestroyMenu();

    win::BOOL AppendMenu(win::UINT flags, win::UINT_PTR id = 0, LPCTSTR text = nullptr);
    win::BOOL InsertMenu(win::UINT position, win::UINT flags, win::UINT_PTR id = 0, LPCTSTR text = nullptr);
    win::BOOL DeleteMenu(win::UINT position, win::UINT flags);
    win::BOOL RemoveMenu(win::UINT position, win::UINT flags);
    win::UINT GetMenuItemCount() const;
    win::UINT GetMenuItemID(int position) const;
    win::UINT GetMenuState(win::UINT item, win::UINT flags) const;
    int GetMenuString(win::UINT item, CString& out, win::UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    win::UINT CheckMenuItem(win::UINT item, win::UINT check);
    win::BOOL CheckMenuRadioItem(win::UINT first, win::UINT last, win::UINT item, win::UINT flags);
    win::UINT EnableMenuItem(win::UINT item, win::UINT enable);
    win::BOOL SetMenuItemBitmaps(win::UINT position, win::UINT flags, win::HBITMAP unchecked, win::HBITMAP checked);
    win::BOOL TrackPopupMenu(win::UINT flags, int x, int y, CWnd* owner, const win::RECT* rect = nullptr);
};

}  // namespace afx
}  // namespace port
