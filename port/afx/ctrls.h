// The wrappers of the built-in controls: CButton and CStatic. They hold no
// state of their own, so a temporary object FromHandle makes for a button
// or static window is of their class.
#pragma once
#include "port/afx/wnd.h"

namespace port {
namespace afx {

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL pushed);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = win::TRUE);
    win::HBITMAP SetBitmap(win::HBITMAP bitmap);
    win::HBITMAP GetBitmap() const;
    win::HICON SetIcon(win::HICON icon);
    win::HICON GetIcon() const;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // The previous image, which the caller deletes (bitmaps) or keeps.
    win::HBITMAP SetBitmap(win::HBITMAP bitmap);
    win::HBITMAP GetBitmap() const;
    win::HICON SetIcon(win::HICON icon);
    win::HICON GetIcon() const;
};

}  // namespace afx
}  // namespace port
