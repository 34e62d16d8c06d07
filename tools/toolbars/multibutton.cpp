/*
 * Paints and runs a multi-state button: a child window that shows the face of its current state,
 * moves on to the next state when the left button is released over it, and posts what happened to
 * its parent. Faces and labels sit in per-state arrays indexed by the current state, and the
 * tooltip text follows that index. Setters only change fields and invalidate; the drawing is done
 * in the paint handler. Faces given before creation set the least window size, and each face
 * carries its own ownership flag, which decides whether it is deleted when replaced, or when the
 * window goes.
 */
#include "tools/toolbars/multibutton.h"

#include <cstring>
#include <string_view>

#include "port/core/unicode.h"
#include "port/ui/ui.h"
#include "tools/toolbars/bitmap_colour.h"

using namespace port::win;
using port::afx::CPoint;
using port::afx::CWnd;

namespace {

// The outputs are written only on success, so callers preset them to 0.
bool bitmap_size(HBITMAP b, int32_t* w, int32_t* h) {
    BITMAP bm{};
    if (!b || !GetObject(b, sizeof bm, &bm)) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return true;
}

}  // namespace

// Only the handlers for window messages need an entry here; OnNotify and PostNcDestroy are virtual
// overrides and are reached without one.
BEGIN_MESSAGE_MAP(CMultibutton, port::afx::CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CMultibutton::CMultibutton() : background_colour(GetSysColor(COLOR_BTNFACE)), face_bitmaps{}, source_bitmaps{} {}

CMultibutton::~CMultibutton() = default;

int CMultibutton::create(const RECT& rect, CWnd* parent, UINT id, int owns) {
    RECT r = rect;
    // With a face 40 wide, a rectangle 43 wide becomes 48, while one of 44 is left as it is.
    if (r.right - r.left < width + 4) r.right = r.left + width + MULTIBUTTON_BORDER;
    if (r.bottom - r.top < height + 4) r.bottom = r.top + height + MULTIBUTTON_BORDER;
    // This governs faces given from here on; those set earlier keep the ownership they were given
    // with.
    owns_bitmaps = owns;
    if (!Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, r, parent, id)) return 0;
    // A tooltip that cannot be made does not fail the button: the result is still 1, and later
    // tooltip calls test for its window first.
    tooltip.reset(new port::afx::CToolTipCtrl);
    if (tooltip->Create(this, TTS_ALWAYSTIP)) {
        tool_record = TTTOOLINFO{};
        tool_record.cbSize = TTTOOLINFO_V1_SIZE;
        // The tool is identified by the button's window handle, and subclassing lets the tooltip
        // see the button's mouse messages without any relaying here.
        tool_record.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool_record.hwnd = m_hWnd;
        tool_record.uId = m_hWnd.id();
        tool_record.hinst = port::afx::AfxGetInstanceHandle();
        // The record points into this object's own label array, so the text lives as long as the
        // button.
        tool_record.lpszText = labels[current_state];
        tooltip->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool_record));
    }
    apply_tooltip_activation();
    return 1;
}

int CMultibutton::set_number_of_states(int32_t number) {
    if (number < 1 || number > MULTIBUTTON_MAX_STATES) return 0;
    number_of_states = number;
    return 1;
}

// Empties one state. Before the first resize there is no source, and after a resize that could not
// make a bitmap the source may equal the face, so the handles are compared to avoid deleting one
// twice. Bitmaps that are not owned are only forgotten.
void CMultibutton::delete_state_bitmaps(int32_t i) {
    if (owned[i]) {
        if (face_bitmaps[i]) DeleteObject(face_bitmaps[i]);
        if (source_bitmaps[i] && source_bitmaps[i] != face_bitmaps[i]) DeleteObject(source_bitmaps[i]);
    }
    owned[i] = 0;
    face_bitmaps[i] = HBITMAP();
    source_bitmaps[i] = HBITMAP();
}

int CMultibutton::set_state_bitmap(HBITMAP bitmap, int32_t index) {
    if (index < 0 || index >= MULTIBUTTON_MAX_STATES) return 0;
    // The same handle again is not deleted from under itself.
    if (face_bitmaps[index] != bitmap) delete_state_bitmaps(index);
    // A face the button took over stays its own when given again.
    owned[index] = owned[index] || owns_bitmaps ? 1 : 0;
    face_bitmaps[index] = bitmap;
    // A new face has no resize source yet; the next resize takes the face itself as the source.
    source_bitmaps[index] = HBITMAP();
    int32_t w = 0, h = 0;
    if (!bitmap_size(bitmap, &w, &h)) return 0;
    if (w > width || h > height) {
        if (w > width) width = w;
        if (h > height) height = h;
        if (m_hWnd)
            SetWindowPos(nullptr, 0, 0, width + MULTIBUTTON_BORDER, height + MULTIBUTTON_BORDER,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_hWnd) Invalidate(TRUE);
    return 1;
}

int CMultibutton::replace_faces(const std::function<HBITMAP()>& make) {
    // Set before the loop so that set_state_bitmap marks each new face as owned; the old ones are
    // still freed by their own flags.
    owns_bitmaps = 1;
    int made = 1;
    for (int32_t i = 0; i < MULTIBUTTON_MAX_STATES; ++i) {
        // State 0 gets a face even if it had none; later states without one stay empty.
        if (i && !face_bitmaps[i]) continue;
        if (HBITMAP face = make()) {
            set_state_bitmap(face, i);
            continue;
        }
        // No face: the state shows none; a shared face is only let go.
        delete_state_bitmaps(i);
        made = 0;
    }
    return made;
}

int CMultibutton::set_state_label(const norva_wide_string_class& text, int32_t index) {
    if (index < 0 || index >= MULTIBUTTON_MAX_STATES) return 0;
    const std::string_view t(text.c_str());
    // One byte is kept for the terminating zero, so at most 63 bytes are copied.
    const size_t n = port::utf8_cut(t, MULTIBUTTON_LABEL_BYTES - 1);
    std::memcpy(labels[index], t.data(), n);
    labels[index][n] = 0;
    if (index == current_state) update_tooltip_text(labels[index]);
    return 1;
}

int CMultibutton::set_current_state(int32_t index) {
    // The lock is tested before the range, so a locked button answers 1 even for a bad index.
    if (locked) return 1;
    if (index < 0 || index >= number_of_states) return 0;
    if (index == current_state) return 1;
    current_state = index;
    update_tooltip_text(labels[current_state]);
    if (m_hWnd) Invalidate(TRUE);
    return 1;
}

// Scales from the first face, kept as the source, so that repeated resizes do not add up scaling
// losses. For a new size of 70 the bitmap is 62 wide and the window 70.
int CMultibutton::resize_state_bitmaps(int32_t new_width, int32_t new_height) {
    if (number_of_states <= 0 || new_width <= MULTIBUTTON_BORDER || new_height <= MULTIBUTTON_BORDER) return 0;
    HDC from = CreateCompatibleDC(HDC()), to = CreateCompatibleDC(HDC());
    for (int32_t i = 0; i < number_of_states && i < MULTIBUTTON_MAX_STATES; ++i) {
        HBITMAP source = source_bitmaps[i];
        if (source) {
            // Only an earlier scaled copy is deleted here; the source must survive for this and
            // later resizes.
            if (face_bitmaps[i] && face_bitmaps[i] != source) DeleteObject(face_bitmaps[i]);
            face_bitmaps[i] = HBITMAP();
        } else {
            source = source_bitmaps[i] = face_bitmaps[i];
        }
        int32_t sw = 0, sh = 0;
        if (!source || !bitmap_size(source, &sw, &sh)) continue;
        HBITMAP scaled = screen_compatible_bitmap(new_width - MULTIBUTTON_BORDER, new_height - MULTIBUTTON_BORDER);
        if (!scaled) continue;
        HGDIOBJ old_from = SelectObject(from, source), old_to = SelectObject(to, scaled);
        StretchBlt(to, 0, 0, new_width - MULTIBUTTON_BORDER, new_height - MULTIBUTTON_BORDER, from, 0, 0, sw, sh,
                   SRCCOPY);
        // The bitmaps are deselected before the next round, since a bitmap can be selected into
        // only one DC at a time and cannot be deleted while selected.
        SelectObject(from, old_from);
        SelectObject(to, old_to);
        face_bitmaps[i] = scaled;
    }
    DeleteDC(from);
    DeleteDC(to);
    owns_bitmaps = 1;
    for (int32_t i = 0; i < number_of_states && i < MULTIBUTTON_MAX_STATES; ++i)
        if (face_bitmaps[i]) owned[i] = 1;
    width = new_width;
    height = new_height;
    if (m_hWnd) SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

void CMultibutton::set_enabled(int flag) {
    if (flag == enabled) return;
    enabled = flag;
    if (m_hWnd) Invalidate(TRUE);
}

int CMultibutton::activate_tooltip(int flag) {
    tooltip_active = flag;
    apply_tooltip_activation();
    return 1;
}

const char* CMultibutton::state_label(int32_t index) const {
    return index >= 0 && index < MULTIBUTTON_MAX_STATES ? labels[index] : "";
}

HBITMAP CMultibutton::state_bitmap(int32_t index) const {
    return index >= 0 && index < MULTIBUTTON_MAX_STATES ? face_bitmaps[index] : HBITMAP();
}

// Stores the pointer, not a copy, so the label must be an entry of the labels array. Before the
// tooltip exists only the record changes.
void CMultibutton::update_tooltip_text(char* label) {
    tool_record.lpszText = label;
    if (tooltip && tooltip->m_hWnd)
        tooltip->SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool_record));
}

void CMultibutton::apply_tooltip_activation() {
    if (tooltip && tooltip->m_hWnd) tooltip->SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(tooltip_active), 0);
}

// Posting lets the current handler finish before the parent reacts, so the parent may even destroy
// the button in response.
void CMultibutton::notify_parent(UINT message, LPARAM l) {
    HWND parent = port::win::GetParent(m_hWnd);
    if (parent) port::win::PostMessage(parent, message, static_cast<WPARAM>(GetDlgCtrlID()), l);
}

// Works on a copy because the colour replacement changes the bitmap's pixels, and the face is
// needed unchanged for the enabled look.
void CMultibutton::draw_disabled(HDC dc, HBITMAP face) {
    int32_t w = 0, h = 0;
    if (!bitmap_size(face, &w, &h)) return;
    // The copy takes the face's own format from the DC it is selected in.
    HDC from = CreateCompatibleDC(HDC()), to = CreateCompatibleDC(HDC());
    HGDIOBJ old_from = SelectObject(from, face);
    // A fresh memory DC holds a monochrome bitmap, so the copy is made compatible with the DC that
    // has the face selected.
    HBITMAP copy = CreateCompatibleBitmap(from, w, h);
    if (copy) {
        HGDIOBJ old_to = SelectObject(to, copy);
        BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
        SelectObject(to, old_to);
    }
    SelectObject(from, old_from);
    DeleteDC(from);
    DeleteDC(to);
    if (!copy) return;
    replace_bitmap_colour(copy, GetSysColor(COLOR_BTNFACE), RGB(255, 255, 255));
    DrawState(dc, HBRUSH(), nullptr, copy, 0, MULTIBUTTON_FACE_OFFSET, MULTIBUTTON_FACE_OFFSET, w, h,
              DST_BITMAP | DSS_DISABLED);
    DeleteObject(copy);
}

void CMultibutton::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(&client);
    HBRUSH brush = CreateSolidBrush(background_colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    HBITMAP face = face_bitmaps[current_state >= 0 && current_state < MULTIBUTTON_MAX_STATES ? current_state : 0];
    if (locked) {
        if (face) draw_disabled(dc, face);
    } else {
        if (face) {
            int32_t w = 0, h = 0;
            if (!enabled)
                draw_disabled(dc, face);
            else if (bitmap_size(face, &w, &h))
                DrawState(dc, HBRUSH(), nullptr, face, 0, MULTIBUTTON_FACE_OFFSET, MULTIBUTTON_FACE_OFFSET, w, h,
                          DST_BITMAP | DSS_NORMAL);
        }
        if (enabled) {
            if (hover) DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
            // Drawn after the raised edge, so the sunken one wins when the button is both hovered
            // and pressed.
            if (pressed) DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT);
        }
    }
    EndPaint(m_hWnd, &ps);
}

void CMultibutton::OnLButtonDown(UINT, CPoint) {
    if (locked) return;
    // The pressed flag keeps a repeated down message from being posted twice for one press.
    if (!pressed && enabled) {
        pressed = 1;
        Invalidate(FALSE);
        notify_parent(WM_MULTIBUTTON_DOWN, current_state);
    }
    Default();
}

void CMultibutton::OnLButtonUp(UINT, CPoint) {
    if (locked) return;
    if (enabled) {
        // With 3 states, state 2 goes to (2 + 1) % 3 = 0. The remainder also brings back a state
        // left out of range by a smaller number of states: 5 becomes 0. A single-state button
        // stays at 0 but still posts its click.
        current_state = number_of_states > 0 ? (current_state + 1) % number_of_states : 0;
        pressed = 0;
        update_tooltip_text(labels[current_state]);
        notify_parent(WM_MULTIBUTTON_CLICK, current_state);
        Invalidate(FALSE);
    }
    Default();
}

void CMultibutton::OnMouseMove(UINT flags, CPoint point) {
    // Posted before the checks, so the parent hears of moves over disabled and locked buttons too.
    notify_parent(WM_MULTIBUTTON_MOVE, MAKELPARAM(point.x, point.y));
    if (enabled && !locked) {
        // Dragging in with the left button held shows the button pressed, without a down message
        // to the parent.
        if (!pressed && (flags & MK_LBUTTON)) {
            pressed = 1;
            Invalidate(TRUE);
        }
        if (!hover && !pressed) {
            hover = 1;
            Invalidate(TRUE);
        }
        // Leave tracking ends once the leave message is delivered, so it is armed once per visit;
        // if arming fails the flag stays 0 and the next move tries again.
        if (!leave_tracking_armed) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
            leave_tracking_armed = TrackMouseEvent(&track);
        }
    }
    Default();
}

void CMultibutton::OnMouseLeave() {
    if (locked) return;
    leave_tracking_armed = 0;
    pressed = 0;
    hover = 0;
    Invalidate(TRUE);
}

BOOL CMultibutton::OnNotify(WPARAM w, LPARAM l, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(l);
    // The tip stays above whatever the button's window is under.
    if (nm && nm->code == TTN_SHOW && tooltip && nm->hwndFrom == tooltip->m_hWnd) {
        port::win::SetWindowPos(tooltip->m_hWnd, HWND_TOP, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        *result = 0;
        return TRUE;
    }
    return CWnd::OnNotify(w, l, result);
}

// The window's last message. Nothing may touch the object after the delete, which is why it must
// come from new.
void CMultibutton::PostNcDestroy() {
    for (int32_t i = 0; i < MULTIBUTTON_MAX_STATES; ++i) delete_state_bitmaps(i);
    delete this;
}
