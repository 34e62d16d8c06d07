/*
 * Carries a button id through an OLE drag as text and decides what a toolbar does with it. While
 * the pointer moves, the target updates the toolbar's insertion point and marker, then reads the
 * id back and tests it against the button limit, the descriptions and the allowed groups. The drop
 * inserts at the point left by the last move, not at the drop's own coordinates. The toolbar's
 * dragged_button and drop_handled fields link this target with the drag loop that started on the
 * same toolbar.
 */
#include "tools/toolbars/toolbar_drag_drop.h"

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "port/ole/global.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;
using port::afx::COleDataObject;
using port::afx::CPoint;
using port::afx::CWnd;

// Nine characters and the terminator fit, so an id such as 123456789 travels whole. The caller
// owns the block until it hands it on.
HGLOBAL toolbar_drag_payload(int32_t button_id) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, TOOLBAR_DRAG_PAYLOAD_BYTES);
    if (!block) return block;
    if (char* text = static_cast<char*>(GlobalLock(block))) {
        std::snprintf(text, TOOLBAR_DRAG_PAYLOAD_BYTES, "%d", button_id);
        GlobalUnlock(block);
    }
    return block;
}

int32_t toolbar_drag_button_id(const uint8_t* bytes, size_t size) {
    size_t i = 0;
    while (i < size && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < size && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
    // Wider than the id while it is read, so an overlong number cannot wrap.
    int64_t value = 0;
    for (; i < size && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        value = value * 10 + (bytes[i] - '0');
        // Stopping at the first value above INT32_MAX also keeps the 64-bit sum from overflowing,
        // however many digits follow.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t toolbar_drag_button_id(COleDataObject* data) {
    HGLOBAL block = data ? data->GetGlobalData(CF_TEXT) : HGLOBAL();
    if (!block) return 0;
    int32_t id = 0;
    port::global_read(block, [&](const uint8_t* bytes, size_t size) { id = toolbar_drag_button_id(bytes, size); });
    // GetGlobalData hands over a handle that the caller must free, so it is released here once the
    // id is read.
    GlobalFree(block);
    return id;
}

namespace {

toolbar_dialog_class* toolbar_of(CWnd* wnd) { return dynamic_cast<toolbar_dialog_class*>(wnd); }

}  // namespace

DROPEFFECT CDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_COPY; }

DROPEFFECT CDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD, CPoint point) {
    static const char name[] = "CDropTarget::OnDragOver";
    toolbar_dialog_class* toolbar = toolbar_of(wnd);
    if (!toolbar) return DROPEFFECT_NONE;
    toolbar->track_drop_position(point.x, point.y);
    const int32_t id = toolbar_drag_button_id(data);
    // The toolbar's own button is already counted, so moving it is allowed even on a full toolbar.
    if (toolbar->get_number_of_buttons() >= toolbar->maximum_buttons && id != toolbar->dragged_button) {
        norva_log_debug() << name << " : maximum number of buttons exceeded (no drop)" << norva_log_eol;
        return DROPEFFECT_NONE;
    }
    button_details details;
    if (!toolbar->get_button_details(id, details)) {
        norva_log_debug() << name << " : cannot find button in button details (no drop)" << norva_log_eol;
        return DROPEFFECT_NONE;
    }
    // Every group bit of the button must be allowed: mask 3 against allowed groups 1 leaves 1,
    // which differs from 3, so the button is refused.
    if ((details.group_mask & toolbar->allowed_groups) != details.group_mask) {
        norva_log_debug() << name << " : group not allowed on this toolbar (no drop)" << norva_log_eol;
        return DROPEFFECT_NONE;
    }
    return id == toolbar->dragged_button ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
}

void CDropTarget::OnDragLeave(CWnd* wnd) {
    if (toolbar_dialog_class* toolbar = toolbar_of(wnd)) toolbar->draw_drop_marker(0);
    COleDropTarget::OnDragLeave(wnd);
}

BOOL CDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT, CPoint) {
    toolbar_dialog_class* toolbar = toolbar_of(wnd);
    if (!toolbar) return FALSE;
    toolbar->draw_drop_marker(0);
    const int32_t id = toolbar_drag_button_id(data);
    const bool own = id == toolbar->dragged_button;
    if (toolbar->find_button(id) && !own) return FALSE;
    if (!own && toolbar->get_number_of_buttons() >= toolbar->maximum_buttons) return FALSE;
    // insert_button refuses a button that is still on the toolbar, so the old one goes first. It
    // must be removed before delete_space, which leaves an occupied cell alone. Setting
    // drop_handled keeps drag_button from removing the button again after the drag.
    if (own && !toolbar->drop_handled) {
        int32_t column = 0, row = 0;
        if (toolbar->get_button_location(id, column, row)) {
            toolbar->remove_button(id);
            toolbar->delete_space(column, row);
        }
        toolbar->drop_handled = 1;
    }
    const BOOL dropped = toolbar->insert_button_at_drop_position(id) ? TRUE : FALSE;
    if (dropped) toolbar->tell_edited();
    return dropped;
}

BOOL CDropSource::OnBeginDrag(CWnd* wnd) {
    drag_started = 0;
    return COleDropSource::OnBeginDrag(wnd);
}

SCODE CDropSource::GiveFeedback(DROPEFFECT effect) {
    drag_started = 1;
    return COleDropSource::GiveFeedback(effect);
}
