/*
 * Ties the window of one image cell to its pixel store, painter and caption handler, and carries
 * mouse and drag events to the parent window. Input handlers pack positions and the control id
 * into a small block of words and pass it to send_to_parent, which waits for the parent's answer.
 * The canvas operations are thin forwards: pixel data, palette, shutter and presentation go to the
 * store, while zoom, position, frames and marks go to the painter. Most of these only change
 * state, and the picture follows at the next paint, when OnPaint hands the painter the device
 * context, the areas and redraw_now. A self-owned canvas holds a reference to itself from a
 * successful Create until PostNcDestroy.
 */
#include "display/canvas/image_canvas.h"

#include "base/norva_log.h"
#include "port/ole/clipboard.h"
#include "port/ole/global.h"

using port::afx::CPoint;
using port::afx::CWnd;
using port::win::BOOL;
using port::win::DROPEFFECT;
using port::win::HDC;
using port::win::LRESULT;
using port::win::RECT;
using port::win::UINT;

// ------------------------------------------------------------ drop target

bool canvas_drop_target::send_text(UINT message, port::afx::COleDataObject* data, CPoint point) {
    // Without data, or with data in other formats only, nothing is sent; the callers turn the
    // false into "no drop here".
    if (!data || !data->IsDataAvailable(port::win::CF_TEXT)) return false;
    // The copy the drag made lives until the drag ends and never moves; a
    // zero byte follows it, so the parent reads a terminated text.
    const port::win::HGLOBAL text = data->GetGlobalData(port::win::CF_TEXT);
    const void* address = port::win::GlobalLock(text);
    port::win::GlobalUnlock(text);
    const shell_word words[4] = {point.x, point.y, canvas_.GetDlgCtrlID(), reinterpret_cast<shell_word>(address)};
    // The parent's answer is dropped, so true means only that text was present and offered, even
    // when the canvas has no parent.
    canvas_.send_to_parent(message, words, 4);
    return true;
}

// The cursor effect depends on the presence of text alone. OLE calls this again and again while
// the pointer hovers, so the parent gets a stream of CANVAS_DRAG_OVER messages, each with the
// current point.
DROPEFFECT canvas_drop_target::OnDragOver(CWnd*, port::afx::COleDataObject* data, port::win::DWORD, CPoint point) {
    return send_text(CANVAS_DRAG_OVER, data, point) ? port::win::DROPEFFECT_MOVE : port::win::DROPEFFECT_NONE;
}

// Takes the same route as OnDragOver, so text that showed the move cursor is also delivered when
// it is let go.
BOOL canvas_drop_target::OnDrop(CWnd*, port::afx::COleDataObject* data, DROPEFFECT, CPoint point) {
    return send_text(CANVAS_DROP, data, point) ? port::win::TRUE : port::win::FALSE;
}

// OLE gives no point and no data when a drag leaves, so the control id is the single word the
// parent gets to tell which cell to reset.
void canvas_drop_target::OnDragLeave(CWnd*) {
    const shell_word words[1] = {canvas_.GetDlgCtrlID()};
    canvas_.send_to_parent(CANVAS_DRAG_LEAVE, words, 1);
}

// ------------------------------------------------------------ the window

BEGIN_MESSAGE_MAP(NTnorvaImageCanvas, port::afx::CWnd)
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MBUTTONDOWN()
ON_WM_MBUTTONUP()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

NTnorvaImageCanvas::NTnorvaImageCanvas(const norva_ref_ptr<default_image_canvas_icons_class>& icons,
                                       const norva_ref_ptr<canvas_lookup_cache_class>& lookup_cache,
                                       int32_t self_owned, int32_t smooth_scroll, int32_t hardware_scale,
                                       int32_t double_buffer, int32_t use_directx, int32_t yuv_allowed)
    : pixel_store(new canvas_pixel_data_store_class(lookup_cache.get())),
      icons_(icons),
      redraw_now(0),
      drop_target(*this),
      self_owned_(self_owned) {
    // Built in the body because painter_ is declared before icons_: in the initializer list it
    // would be handed icons_ before that member was constructed. The painter also gets the address
    // of caption_handler, so it must not use that address after the canvas is gone.
    painter_ = new display_2d_image_class(icons_, &caption_handler, pixel_store, smooth_scroll, hardware_scale,
                                          double_buffer, use_directx, yuv_allowed);
}

// The window goes first, while the members and this class's overrides still exist; messages sent
// during destruction can then still reach the painter and PostNcDestroy.
NTnorvaImageCanvas::~NTnorvaImageCanvas() {
    if (m_hWnd) DestroyWindow();
}

BOOL NTnorvaImageCanvas::Create(port::afx::LPCTSTR class_name, port::afx::LPCTSTR title, port::win::DWORD style,
                                const RECT& rect, CWnd* parent, UINT id, port::afx::CCreateContext* context) {
    // The self-reference is taken only once the window exists. After a failed creation no
    // PostNcDestroy would come to drop it, and the canvas would keep itself alive for good.
    const BOOL created = CWnd::Create(class_name, title, style, rect, parent, id, context);
    if (created && self_owned_) self_reference = this;
    return created;
}

void NTnorvaImageCanvas::PostNcDestroy() {
    CWnd::PostNcDestroy();
    // May delete this canvas: nothing touches it afterwards.
    self_reference.release();
}

LRESULT NTnorvaImageCanvas::send_to_parent(UINT message, const shell_word* words, int32_t count) const {
    // Before creation and after destruction there is no window whose parent could be asked; the
    // message is then dropped and the answer is 0, which OnMouseWheel passes on as "not handled".
    const port::win::HWND parent = m_hWnd ? port::win::GetParent(m_hWnd) : port::win::HWND();
    if (!parent) return 0;
    return port::win::SendMessage(parent, message, reinterpret_cast<port::win::WPARAM>(words),
                                  static_cast<port::win::LPARAM>(count));
}

// Shared by the seven button handlers. The key flags they receive are left out, so the parent gets
// exactly three words: x, y and the control id.
void NTnorvaImageCanvas::send_button(UINT message, CPoint point) const {
    const shell_word words[3] = {point.x, point.y, GetDlgCtrlID()};
    send_to_parent(message, words, 3);
}

// Without a window the result is an empty rectangle, so callers such as the frame setters and the
// size query need no check of their own.
RECT NTnorvaImageCanvas::client_rect() const {
    RECT r{0, 0, 0, 0};
    if (m_hWnd) GetClientRect(&r);
    return r;
}

void NTnorvaImageCanvas::OnPaint() {
    port::win::PAINTSTRUCT ps{};
    // BeginPaint must come before GetClipBox: it limits the DC to the part that needs painting,
    // and that is what the clip box then reports. It also marks that part as painted, without
    // which Windows would go on sending paint messages.
    const HDC dc = port::win::BeginPaint(m_hWnd, &ps);
    RECT client = client_rect(), clip{0, 0, 0, 0};
    port::win::GetClipBox(dc, &clip);
    // redraw_now is 1 here when the paint was forced by canvas_redraw_now and 0 for an ordinary
    // paint, so the painter can tell the two apart.
    painter_->paint(dc, m_hWnd, client, clip, redraw_now);
    port::win::EndPaint(m_hWnd, &ps);
}

void NTnorvaImageCanvas::OnShowWindow(BOOL show, UINT status) {
    static const char name[] = "NTnorvaImageCanvas::OnShowWindow";
    CWnd::OnShowWindow(show, status);
    const HDC dc = port::win::GetDC(m_hWnd);
    // Without a DC neither on_show nor on_hide runs, so the painter's buffers stay as they were.
    if (!dc) {
        norva_log_error() << name << ": can't get DC" << norva_log_eol;
        return;
    }
    // Showing sets up the painter's buffers for this window and DC, and hiding gives them up. A
    // failure either way is only logged, and the DC is released on both paths.
    if (show) {
        if (painter_->on_show(m_hWnd, dc) != 0) norva_log_info() << name << ": couldn't create buffers" << norva_log_eol;
    } else if (painter_->on_hide() != 0) {
        norva_log_error() << name << ": Error releasing buffer resources" << norva_log_eol;
    }
    port::win::ReleaseDC(m_hWnd, dc);
}

void NTnorvaImageCanvas::OnRButtonDown(UINT, CPoint point) { send_button(CANVAS_RBUTTON_DOWN, point); }
void NTnorvaImageCanvas::OnRButtonUp(UINT, CPoint point) { send_button(CANVAS_RBUTTON_UP, point); }
void NTnorvaImageCanvas::OnMButtonDown(UINT, CPoint point) { send_button(CANVAS_MBUTTON_DOWN, point); }
void NTnorvaImageCanvas::OnMButtonUp(UINT, CPoint point) { send_button(CANVAS_MBUTTON_UP, point); }
void NTnorvaImageCanvas::OnLButtonDown(UINT, CPoint point) { send_button(CANVAS_LBUTTON_DOWN, point); }
void NTnorvaImageCanvas::OnLButtonUp(UINT, CPoint point) { send_button(CANVAS_LBUTTON_UP, point); }
void NTnorvaImageCanvas::OnLButtonDblClk(UINT, CPoint point) { send_button(CANVAS_LBUTTON_DBLCLK, point); }

void NTnorvaImageCanvas::OnMouseMove(UINT flags, CPoint point) {
    // The cell under the pointer takes the keys.
    if (port::win::GetActiveWindow() != m_hWnd) port::win::SetActiveWindow(m_hWnd);
    if (port::win::GetFocus() != m_hWnd) port::win::SetFocus(m_hWnd);
    // The flags carry the held buttons and modifier keys, so the parent can tell a drag from a
    // plain move without keeping track of the button messages.
    const shell_word words[4] = {point.x, point.y, GetDlgCtrlID(), static_cast<shell_word>(flags)};
    send_to_parent(CANVAS_MOUSE_MOVE, words, 4);
}

BOOL NTnorvaImageCanvas::OnMouseWheel(UINT flags, short delta, CPoint point) {
    RECT window{0, 0, 0, 0};
    GetWindowRect(&window);
    // Windows gives the wheel position in screen coordinates, unlike the other mouse messages, so
    // the window's corner is subtracted: with the window at (300, 200), a pointer at (350, 260) is
    // sent as (50, 60).
    const shell_word words[5] = {point.x - window.left, point.y - window.top, GetDlgCtrlID(),
                                 static_cast<shell_word>(flags), static_cast<shell_word>(delta)};
    return static_cast<BOOL>(send_to_parent(CANVAS_MOUSE_WHEEL, words, 5));
}

// ------------------------------------------------------------ operations

int NTnorvaImageCanvas::canvas_set_pixel_data(norva_ref_ptr<base_memory_class>& buffer,
                                              norva_ref_ptr<pixel_info_class>& layout,
                                              norva_ref_ptr<presentation_lut_class>& presentation, int32_t frame,
                                              int32_t flag) {
    // The store is given plain pointers and the caller's three references are left unchanged; an
    // empty reference arrives as null.
    return pixel_store->set_pixel_data(buffer.get(), layout.get(), presentation.get(), frame, flag);
}

int NTnorvaImageCanvas::canvas_get_pixel_data(norva_ref_ptr<base_memory_class>& buffer,
                                              norva_ref_ptr<pixel_info_class>& layout,
                                              norva_ref_ptr<presentation_lut_class>& presentation,
                                              int32_t& frame) const {
    return pixel_store->get_pixel_data(buffer, layout, presentation, frame);
}

int NTnorvaImageCanvas::canvas_set_palette(canvas_external_palette_class* palette) {
    // This asks for no paint itself, and neither do the shutter, window-level and presentation
    // setters below; a caller who wants the change seen at once follows with canvas_redraw_now.
    pixel_store->set_palette(palette);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_shutter(image_shutter_class* shutter) {
    pixel_store->set_shutter(shutter);
    return 0;
}

int NTnorvaImageCanvas::canvas_clear_shutter() {
    // The shutter is dropped straight from the store's field rather than through a setter, so the
    // lookup has to be invalidated by hand here.
    pixel_store->shutter.release();
    pixel_store->invalidate_lookup();
    return 0;
}

int NTnorvaImageCanvas::canvas_set_window_level(float window_width, float window_centre) {
    return pixel_store->set_fractional_window_level(window_width, window_centre);
}

int NTnorvaImageCanvas::canvas_set_presentation(const presentation_lut_class* record) {
    pixel_store->set_presentation(record);
    return 0;
}

int NTnorvaImageCanvas::canvas_get_pixel_info(pixel_info_class& out) const {
    norva_ref_ptr<pixel_info_class> layout;
    // Without a layout the result is -1 and out keeps its old content; otherwise out receives the
    // layout through copy_layout and the reference is let go.
    if (pixel_store->get_pixel_info(layout) != 0 || !layout) return -1;
    out.copy_layout(*layout);
    return 0;
}

int NTnorvaImageCanvas::canvas_clear(int32_t redraw) {
    // The store is emptied before the optional redraw, because that redraw paints before it
    // returns and would otherwise show the old frame.
    pixel_store->set_pixel_data(nullptr, nullptr, nullptr, 0, 1);
    if (redraw) canvas_redraw_now();
    return 0;
}

int NTnorvaImageCanvas::set_default_font_chooser(const norva_ref_ptr<base_font_chooser_class>& chooser) {
    static const char name[] = "NTnorvaImageCanvas::set_default_font_chooser";
    // A null chooser is refused and the one in force stays.
    if (!chooser) {
        norva_log_error() << name << ": Cannot set the default font chooser to NULL" << norva_log_eol;
        return -1;
    }
    caption_handler.set_default_font_chooser(chooser);
    return 0;
}

int NTnorvaImageCanvas::canvas_hide() {
    // ShowWindow sends the show message before it returns, so OnShowWindow has already called
    // on_hide by then. A window that is already hidden gets no such message.
    ShowWindow(port::win::SW_HIDE);
    return 0;
}

int NTnorvaImageCanvas::canvas_show() {
    ShowWindow(port::win::SW_SHOW);
    return 0;
}

int NTnorvaImageCanvas::canvas_destroy_window() {
    // For a self-owned canvas this can delete the object before DestroyWindow returns, so no
    // member may be touched after it. A caller who needs the canvas afterwards must hold a
    // reference of its own.
    DestroyWindow();
    return 0;
}

int NTnorvaImageCanvas::canvas_redraw_now() {
    redraw_now = 1;
    RECT pending{0, 0, 0, 0};
    // The area already waiting for a paint is noted first: RedrawWindow invalidates the whole
    // client area, after which the earlier part could no longer be told apart.
    if (m_hWnd && port::win::GetUpdateRect(m_hWnd, &pending, port::win::FALSE)) painter_->add_dirty_rect(pending);
    // RDW_UPDATENOW runs OnPaint inside this call, while redraw_now is still 1. A paint left for
    // later would find it back at 0.
    if (m_hWnd)
        port::win::RedrawWindow(m_hWnd, nullptr, port::win::HRGN(),
                                port::win::RDW_INVALIDATE | port::win::RDW_UPDATENOW | port::win::RDW_NOERASE |
                                    port::win::RDW_NOINTERNALPAINT);
    redraw_now = 0;
    return 0;
}

int NTnorvaImageCanvas::canvas_invalidate() {
    // No erase is requested, so the background isn't wiped before the painter draws. The paint
    // comes through the message loop, with redraw_now at 0.
    if (m_hWnd) port::win::InvalidateRect(m_hWnd, nullptr, port::win::FALSE);
    return 0;
}

int NTnorvaImageCanvas::widget_canvas_get_client_size(int32_t& width, int32_t& height) const {
    // Right and bottom are exclusive, so the plain difference is the size. Without a window it is
    // 0 x 0, and the result code is still 0.
    const RECT r = client_rect();
    width = r.right - r.left;
    height = r.bottom - r.top;
    return 0;
}

int NTnorvaImageCanvas::canvas_set_zoom_info(const canvas_zoom_info_class& record) {
    painter_->set_zoom_info(record);
    return 0;
}

int NTnorvaImageCanvas::canvas_get_zoom_info(canvas_zoom_info_class& out) const {
    painter_->get_zoom_info(out);
    return 0;
}

int32_t NTnorvaImageCanvas::canvas_take_zoom_mode() { return painter_->take_zoom_mode(); }

int NTnorvaImageCanvas::canvas_set_position_centered(int32_t flag) {
    painter_->set_position_centered(flag);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_position(int32_t x, int32_t y) {
    painter_->set_position(x, y);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_frame_left(int32_t show, int32_t colour, int32_t inset) {
    // The client rectangle is measured at the moment of the call, here and in the other three
    // frame setters.
    painter_->set_frame_left(show, client_rect(), colour, inset);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_frame_right(int32_t show, int32_t colour, int32_t inset) {
    painter_->set_frame_right(show, client_rect(), colour, inset);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_frame_top(int32_t show, int32_t colour, int32_t inset) {
    painter_->set_frame_top(show, client_rect(), colour, inset);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_frame_bottom(int32_t show, int32_t colour, int32_t inset) {
    painter_->set_frame_bottom(show, client_rect(), colour, inset);
    return 0;
}

int NTnorvaImageCanvas::canvas_set_selection_dot(int32_t on) {
    // The dot is a marker under a fixed index, so canvas_show_marker and canvas_hide_marker with
    // that index act on the same one.
    if (on)
        painter_->show_marker(canvas_selection_dot_marker);
    else
        painter_->hide_marker(canvas_selection_dot_marker);
    return 0;
}

int NTnorvaImageCanvas::canvas_hide_marker(int32_t index) {
    painter_->hide_marker(index);
    return 0;
}

int NTnorvaImageCanvas::canvas_show_marker(int32_t index) {
    painter_->show_marker(index);
    return 0;
}

int32_t NTnorvaImageCanvas::canvas_is_marker_shown(int32_t index) const { return painter_->is_marker_shown(index); }

int NTnorvaImageCanvas::canvas_show_bottom_icon(int32_t index) {
    painter_->show_bottom_icon(index);
    return 0;
}

int NTnorvaImageCanvas::canvas_clear_bottom_icons() {
    painter_->clear_bottom_icons();
    return 0;
}

int NTnorvaImageCanvas::canvas_clear_markers() {
    // The captions are marked for a full repaint only when the painter reports a change, so
    // clearing a canvas without markers causes no extra drawing.
    if (painter_->clear_all_markers()) caption_handler.set_repaint_all();
    return 0;
}

int NTnorvaImageCanvas::canvas_set_qc_mark(int32_t index) {
    // Indexes 0 to 63 are accepted; -1 and 64 are logged and refused before the painter sees them.
    if (index < 0 || index >= 64) {
        norva_log_error() << "NTnorvaImageCanvas::canvas_set_qc_mark: index " << index << " not valid"
                          << norva_log_eol;
        return -1;
    }
    if (painter_->set_qc_mark(index)) caption_handler.set_repaint_all();
    return 0;
}

int NTnorvaImageCanvas::canvas_clear_qc_marks() {
    if (painter_->clear_qc_marks()) caption_handler.set_repaint_all();
    return 0;
}

int32_t NTnorvaImageCanvas::canvas_is_qc_mark_set(int32_t index) const { return painter_->is_qc_mark_set(index); }

int NTnorvaImageCanvas::canvas_reset_marks() {
    // Unlike canvas_clear_qc_marks this also invalidates the window, so the change shows without a
    // further call, and nothing is repainted when no mark was set.
    if (painter_->clear_qc_marks()) {
        caption_handler.set_repaint_all();
        canvas_invalidate();
    }
    return 0;
}

int NTnorvaImageCanvas::canvas_point_to_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out,
                                                                 int32_t& y_out) const {
    // The conversions from here on return the painter's own result code, so a caller should check
    // it before using the outputs.
    return painter_->get_widget_unrotated_unscaled_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_point_to_unrotated_unscaled_pixel(double x, double y, double& x_out,
                                                                 double& y_out) const {
    return painter_->get_widget_unrotated_unscaled_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_get_rotated_image_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const {
    return painter_->get_widget_rotated_image_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_get_rotated_image_pixel(double x, double y, double& x_out, double& y_out) const {
    return painter_->get_widget_rotated_image_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_get_original_pixel(int32_t x, int32_t y, float& x_out, float& y_out) const {
    return painter_->get_widget_original_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_get_original_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const {
    return painter_->get_widget_original_pixel(x, y, x_out, y_out);
}

int NTnorvaImageCanvas::canvas_set_geometry_icon(port::win::HICON icon) {
    painter_->set_geometry_icon(icon);
    return 0;
}

int NTnorvaImageCanvas::canvas_get_image_canvas_bitmap(norva_ref_ptr<image_canvas_bitmap_class>& out) {
    port::win::PAINTSTRUCT ps{};
    // Follows the same steps as OnPaint, but outside a paint message, so the window must exist.
    // BeginPaint also clears the pending update area, so a paint that was waiting counts as done
    // after this call.
    const HDC dc = port::win::BeginPaint(m_hWnd, &ps);
    RECT client = client_rect(), clip{0, 0, 0, 0};
    port::win::GetClipBox(dc, &clip);
    const int rc = painter_->get_image_canvas_bitmap(dc, m_hWnd, client, clip, redraw_now, out);
    port::win::EndPaint(m_hWnd, &ps);
    return rc;
}

int NTnorvaImageCanvas::canvas_accept_drag() {
    // A window can be registered as a drop target only once, so an earlier registration is removed
    // first and the call may be repeated. Registering needs the canvas's window.
    drop_target.Revoke();
    return drop_target.Register(this) ? 0 : -1;
}

int NTnorvaImageCanvas::canvas_end_accept_drag() {
    drop_target.Revoke();
    return 0;
}
