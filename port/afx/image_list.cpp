/*
 * Wraps a platform image list handle in an object that owns it: the list arrives through Create or
 * Attach, and the destructor destroys it unless Detach has handed it on. Both ways in refuse while
 * a list is held, so a handle is never overwritten and lost. The remaining methods forward to the
 * ImageList_ functions, and the drag calls after BeginDrag do not use the object's handle at all.
 */
#include "port/afx/image_list.h"

#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (m_hImageList) {
        log_line(log_level::error, "CImageList::Create", "the object already holds image list %#x",
                 m_hImageList.id());
        return FALSE;
    }
    // A failed creation leaves the handle null, so Create may be tried again on the same object.
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList ? TRUE : FALSE;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    const BOOL done = ImageList_Destroy(m_hImageList);
    // Cleared whether or not the destruction succeeded, so a later call or the destructor finds
    // nothing and does not destroy the same handle twice.
    m_hImageList = HIMAGELIST();
    return done;
}

// On success the object becomes the owner and will destroy the list. After a refusal, for a null
// handle or an object already holding one, the caller still owns what it passed.
BOOL CImageList::Attach(HIMAGELIST list) {
    if (m_hImageList || !list) {
        log_line(log_level::error, "CImageList::Attach", "refused: the object holds %#x, given %#x",
                 m_hImageList.id(), list.id());
        return FALSE;
    }
    m_hImageList = list;
    return TRUE;
}

// The caller must now destroy the list; this object is empty and can take another through Create
// or Attach.
HIMAGELIST CImageList::Detach() {
    HIMAGELIST list = m_hImageList;
    m_hImageList = HIMAGELIST();
    return list;
}

int CImageList::Add(HBITMAP image, COLORREF mask_colour) { return ImageList_AddMasked(m_hImageList, image, mask_colour); }
int CImageList::Add(HBITMAP image, HBITMAP mask) { return ImageList_Add(m_hImageList, image, mask); }
BOOL CImageList::Replace(int i, HBITMAP image, HBITMAP mask) { return ImageList_Replace(m_hImageList, i, image, mask); }
BOOL CImageList::Remove(int i) { return ImageList_Remove(m_hImageList, i); }
int CImageList::GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
BOOL CImageList::SetOverlayImage(int image, int overlay) {
    return ImageList_SetOverlayImage(m_hImageList, image, overlay);
}
COLORREF CImageList::SetBkColor(COLORREF colour) { return ImageList_SetBkColor(m_hImageList, colour); }
BOOL CImageList::Draw(HDC dc, int i, POINT at, UINT style) {
    return ImageList_Draw(m_hImageList, i, dc, at.x, at.y, style);
}

// Only this step names the list and the image to drag. The calls that follow take just a window or
// a position, so they act on whichever drag is under way, not on this object's list.
BOOL CImageList::BeginDrag(int i, CPoint hot_spot) { return ImageList_BeginDrag(m_hImageList, i, hot_spot.x, hot_spot.y); }
BOOL CImageList::DragEnter(HWND lock, CPoint at) { return ImageList_DragEnter(lock, at.x, at.y); }
BOOL CImageList::DragMove(CPoint at) { return ImageList_DragMove(at.x, at.y); }
BOOL CImageList::DragShowNolock(BOOL show) { return ImageList_DragShowNolock(show); }
BOOL CImageList::DragLeave(HWND lock) { return ImageList_DragLeave(lock); }
void CImageList::EndDrag() { ImageList_EndDrag(); }

}  // namespace afx
}  // namespace port
