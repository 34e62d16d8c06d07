// The class library's data sources, data objects, drop sources and drop
// targets, over port/ole's blocks, clipboard and drag loop.
//
// A data source owns the blocks cached in it: Empty and its destruction
// free them. SetClipboard hands the object and its blocks to the clipboard,
// which deletes it when next emptied or at exit; deleting it earlier takes
// it back from the clipboard (the blocks stay there), so nothing is freed
// twice.
#pragma once
#include <map>

#include "port/afx/geometry.h"
#include "port/afx/message_map.h"
#include "port/afx/wnd.h"
#include "port/ole/clipboard.h"
#include "port/ole/drag_drop.h"

namespace port {
namespace afx {

using win::CLIPFORMAT;
using win::DROPEFFECT;
using win::HGLOBAL;
using win::SCODE;
using LPCRECT = const RECT*;

class COleDropSource : public CCmdTarget {
public:
    COleDropSource() = default;
    // The begin threshold (port::drag_threshold on the start rectangle);
    // TRUE when the drag is to begin.
    virtual BOOL OnBeginDrag(CWnd* wnd);
    // DRAGDROP_S_USEDEFAULTCURSORS.
    virtual SCODE GiveFeedback(DROPEFFECT effect);
    // Esc cancels; the left button up drops; else S_OK.
    virtual SCODE QueryContinueDrag(BOOL escape, DWORD keys);

    // Where the drag begins, as the data source's DoDragDrop gave it.
    CRect m_rectStartDrag;
    BOOL m_bDragStarted = win::FALSE;
    bool m_bHaveStartRect = false;
};

class COleDataObject {
public:
    COleDataObject() = default;
    explicit COleDataObject(port::drag_data* data) : data_(data) {}
    BOOL IsDataAvailable(CLIPFORMAT format) const;
    // A copy the data object owns, freed when the drag ends (the receiver
    // may free it first); null when the format is not there.
    HGLOBAL GetGlobalData(CLIPFORMAT format);

private:
    port::drag_data* data_ = nullptr;
};

class COleDataSource : public CCmdTarget {
public:
    COleDataSource() = default;
    ~COleDataSource() override;
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // Takes the block (a format cached again frees the one before); a
    // stale block or one another holder has is refused with a log line.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL block);
    DROPEFFECT DoDragDrop(DWORD effects = win::DROPEFFECT_COPY | win::DROPEFFECT_MOVE | win::DROPEFFECT_LINK,
                          LPCRECT start = nullptr, COleDropSource* source = nullptr);
    // Empties the clipboard and hands it this object with its blocks.
    void SetClipboard();
    // Frees the blocks it holds.
    void Empty();

private:
    port::drag_formats blocks_;
    bool on_clipboard_ = false;
};

class COleDropTarget : public CCmdTarget {
public:
    COleDropTarget();
    ~COleDropTarget() override;
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // FALSE for a window that is gone, one with a target already, or while
    // this target serves another live window.
    BOOL Register(CWnd* wnd);
    virtual void Revoke();

    // The defaults answer NONE and refuse the drop.
    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint point);
    virtual void OnDragLeave(CWnd* wnd);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);

private:
    class calls;
    std::unique_ptr<calls> calls_;
};

}  // namespace afx
}  // namespace port
