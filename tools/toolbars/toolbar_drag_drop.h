// Dragging toolbar buttons: the payload (the button id as "%d" text in a
// 10-byte block offered as CF_TEXT, which the customisation pages' lists
// use too), the drop target every toolbar registers for its window, and the
// drop source of the drags that start on a toolbar.
#pragma once
#include <cstdint>

#include "port/afx/ole.h"

class toolbar_dialog_class;

enum { TOOLBAR_DRAG_PAYLOAD_BYTES = 10 };

// A new moveable block holding the id; null when none can be had.
port::win::HGLOBAL toolbar_drag_payload(int32_t button_id);
// The id a payload's text gives (leading blanks skipped, a sign, digits up
// to the first other character), reading nothing past the block; 0 without
// a number or without CF_TEXT.
int32_t toolbar_drag_button_id(const uint8_t* bytes, size_t size);
int32_t toolbar_drag_button_id(port::afx::COleDataObject* data);

// The drop target of a toolbar's window: the window it is called for is the
// toolbar's.
class CDropTarget : public port::afx::COleDropTarget {
public:
    port::win::DROPEFFECT OnDragEnter(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DWORD keys,
                                      port::afx::CPoint point) override;
    // Move for the toolbar's own dragged button, copy for a button it may
    // take, none (with a debug line saying why) otherwise.
    port::win::DROPEFFECT OnDragOver(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DWORD keys,
                                     port::afx::CPoint point) override;
    void OnDragLeave(port::afx::CWnd* wnd) override;
    // 1 when the button was placed, 0 when refused.
    port::win::BOOL OnDrop(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DROPEFFECT effect,
                           port::afx::CPoint point) override;
};

// The drop source of a toolbar's drags: after the drag, drag_started says
// whether the pointer left the start rectangle (a drag, not a click).
class CDropSource : public port::afx::COleDropSource {
public:
    port::win::BOOL OnBeginDrag(port::afx::CWnd* wnd) override;
    port::win::SCODE GiveFeedback(port::win::DROPEFFECT effect) override;

    int32_t drag_started = 0;
};

using toolbar_drag_source = CDropSource;
