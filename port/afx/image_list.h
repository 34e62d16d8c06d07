// CImageList: the owner of an image list (port/controls/image_list.h). The
// object destroys its list when it goes, unless Detach took it back; a list
// view never destroys the lists it shows.
#pragma once
#include "port/afx/geometry.h"
#include "port/afx/wnd.h"
#include "port/controls/image_list.h"

namespace port {
namespace afx {

class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // FALSE (logged) when the object already holds a list or the sizes are refused.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    BOOL Attach(win::HIMAGELIST list);
    win::HIMAGELIST Detach();
    win::HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator win::HIMAGELIST() const { return m_hImageList; }

    // The first new image's index, or -1.
    int Add(win::HBITMAP image, win::COLORREF mask_colour);
    int Add(win::HBITMAP image, win::HBITMAP mask);
    BOOL Replace(int i, win::HBITMAP image, win::HBITMAP mask);
    BOOL Remove(int i);
    int GetImageCount() const;
    BOOL SetOverlayImage(int image, int overlay);
    win::COLORREF SetBkColor(win::COLORREF colour);
    BOOL Draw(win::HDC dc, int i, POINT at, UINT style);

    BOOL BeginDrag(int i, CPoint hot_spot);
    static BOOL DragEnter(win::HWND lock, CPoint at);
    static BOOL DragMove(CPoint at);
    static BOOL DragShowNolock(BOOL show);
    static BOOL DragLeave(win::HWND lock);
    static void EndDrag();

    win::HIMAGELIST m_hImageList;
};

}  // namespace afx
}  // namespace port
