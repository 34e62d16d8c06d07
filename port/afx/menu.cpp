/*
 * Wraps menu handles in objects that own them: a CMenu destroys its menu in the destructor unless
 * Detach took the handle out first. FromHandle is the exception, giving a handle a borrowed object
 * from a per-thread table, which delete_temporary_menus later empties without touching the menus.
 * The remaining methods pass m_hMenu to the win:: menu functions.
 */
#include "port/afx/menu.h"

#include <memory>
#include <unordered_map>

#include "port/afx/afx_internal.h"
#include "port/afx/wnd.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {

// One borrowed object per handle and thread, so repeated lookups between two purges give the same
// pointer.
thread_local std::unordered_map<HMENU, std::unique_ptr<CMenu>> t_temporary_menus;

}  // namespace

void delete_temporary_menus() {
    // The table is moved aside first, so the objects die with this local while the table is
    // already empty and usable. Each is detached before that, since ~CMenu would otherwise destroy
    // a menu that belongs to someone else.
    auto doomed = std::move(t_temporary_menus);
    t_temporary_menus.clear();
    for (auto& m : doomed) m.second->Detach();
}

CMenu::~CMenu() {
    if (m_hMenu) win::DestroyMenu(m_hMenu);
}

// The pointer is good only until the next delete_temporary_menus on this thread, so callers must
// not keep it or delete it.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    auto& slot = t_temporary_menus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
    }
    return slot.get();
}

BOOL CMenu::Attach(HMENU menu) {
    static const char name[] = "CMenu::Attach";
    // Taking a second handle would lose the first without destroying it, so an object that already
    // holds one refuses.
    if (m_hMenu || !menu) {
        log_line(log_level::error, name, "menu %#lx cannot be attached (the object has %#lx)",
                 static_cast<unsigned long>(menu), static_cast<unsigned long>(m_hMenu));
        return FALSE;
    }
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU m = m_hMenu;
    m_hMenu = 0;
    return m;
}

// A failed creation yields 0, which Attach logs and turns into FALSE.
BOOL CMenu::CreateMenu() { return Attach(win::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(win::CreatePopupMenu()); }
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    // Detached before the call, so the destructor finds 0 and does not destroy the menu again.
    return win::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) { return win::AppendMenu(m_hMenu, flags, id, text); }
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCTSTR text) {
    return win::InsertMenu(m_hMenu, position, flags, id, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return win::DeleteMenu(m_hMenu, position, flags); }
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return win::RemoveMenu(m_hMenu, position, flags); }
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(win::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int position) const { return win::GetMenuItemID(m_hMenu, position); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return win::GetMenuState(m_hMenu, item, flags); }
int CMenu::GetMenuString(UINT item, CString& out, UINT flags) const {
    // Asked without a buffer, the call gives only the length. For "Open" n is 4, the buffer gets 5
    // characters to fit the terminator, and the result is 4.
    int n = win::GetMenuString(m_hMenu, item, nullptr, 0, flags);
    char* buffer = out.GetBufferSetLength(n + 1);
    win::GetMenuString(m_hMenu, item, buffer, n + 1, flags);
    out.ReleaseBuffer();
    return out.GetLength();
}
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(win::GetSubMenu(m_hMenu, position)); }
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return win::CheckMenuItem(m_hMenu, item, check); }
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    return win::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(win::EnableMenuItem(m_hMenu, item, enable)); }
BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
    return win::SetMenuItemBitmaps(m_hMenu, position, flags, unchecked, checked);
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
    return win::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : HWND(), rect);
}

}  // namespace afx
}  // namespace port
