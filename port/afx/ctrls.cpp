#include "port/afx/ctrls.h"

namespace port {
namespace afx {

using namespace win;

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("button", caption, style, rect, parent, id);
}
int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
void CButton::SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
void CButton::SetButtonStyle(UINT style, BOOL redraw) { SendMessage(BM_SETSTYLE, style, redraw); }
HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
    return HBITMAP(static_cast<uint32_t>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.id()))));
}
HBITMAP CButton::GetBitmap() const { return HBITMAP(static_cast<uint32_t>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP))); }
HICON CButton::SetIcon(HICON icon) {
    return HICON(static_cast<uint32_t>(SendMessage(BM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(icon.id()))));
}
HICON CButton::GetIcon() const { return HICON(static_cast<uint32_t>(SendMessage(BM_GETIMAGE, IMAGE_ICON))); }

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("static", text, style, rect, parent, id);
}
HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    return HBITMAP(static_cast<uint32_t>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.id()))));
}
HBITMAP CStatic::GetBitmap() const { return HBITMAP(static_cast<uint32_t>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP))); }
HICON CStatic::SetIcon(HICON icon) {
    return HICON(static_cast<uint32_t>(SendMessage(STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(icon.id()))));
}
HICON CStatic::GetIcon() const { return HICON(static_cast<uint32_t>(SendMessage(STM_GETIMAGE, IMAGE_ICON))); }

}  // namespace afx
}  // namespace port
