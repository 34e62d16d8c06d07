// The child window of one image cell. It owns the cell's pixel store,
// painter and caption slots, forwards paint, show and hide to the painter,
// and tells its parent window of every mouse action and every drag of text
// over it by an internal message sent (never posted) with a block of words
// (its address first, its count second), so the parent's handler runs before
// the canvas's returns and the block may live on the canvas's stack. The
// rest of the program drives a canvas through the flat functions of
// canvas_widget_functions.h. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "display/canvas/canvas_captions.h"
#include "display/canvas/canvas_external_palette.h"
#include "display/canvas/canvas_icons.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/canvas_painter.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/image_shutter.h"
#include "port/afx/ole.h"
#include "port/afx/wnd.h"
#include "shell/seam/shell_messages.h"

// The messages a canvas sends its parent, with their words.
enum : uint32_t {
    CANVAS_RBUTTON_DOWN = canvas_first_message,  // {x, y, control id}
    CANVAS_RBUTTON_UP = canvas_first_message + 1,
    CANVAS_MBUTTON_DOWN = canvas_first_message + 2,
    CANVAS_MBUTTON_UP = canvas_first_message + 3,
    CANVAS_LBUTTON_DOWN = canvas_first_message + 4,
    CANVAS_LBUTTON_UP = canvas_first_message + 5,
    CANVAS_LBUTTON_DBLCLK = canvas_first_message + 6,
    CANVAS_MOUSE_MOVE = canvas_first_message + 7,   // {x, y, control id, key flags}
    CANVAS_MOUSE_WHEEL = canvas_first_message + 8,  // {x, y from the window's corner, control id, key flags, delta}
    // The text's address: zero-terminated, readable only while the parent
    // handles the message, and as untrusted as any dropped text.
    CANVAS_DROP = canvas_first_message + 9,        // {x, y, control id, text address}
    CANVAS_DRAG_LEAVE = canvas_first_message + 10,  // {control id}
    CANVAS_DRAG_OVER = canvas_first_message + 11,   // {x, y, control id, text address}
};
static_assert(static_cast<uint32_t>(CANVAS_DRAG_OVER) == static_cast<uint32_t>(canvas_last_message), "the canvas's messages fill their range");

class NTnorvaImageCanvas;

// Takes plain text only, and tells the canvas's parent of it.
class canvas_drop_target : public port::afx::COleDropTarget {
public:
    explicit canvas_drop_target(NTnorvaImageCanvas& canvas) : canvas_(canvas) {}

    port::win::DROPEFFECT OnDragOver(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DWORD keys,
                                     port::afx::CPoint point) override;
    port::win::BOOL OnDrop(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DROPEFFECT effect,
                           port::afx::CPoint point) override;
    void OnDragLeave(port::afx::CWnd* wnd) override;

private:
    // Sends message with the point and the text's address; false when the
    // data holds no text (nothing is sent).
    bool send_text(port::win::UINT message, port::afx::COleDataObject* data, port::afx::CPoint point);
    NTnorvaImageCanvas& canvas_;
};

class NTnorvaImageCanvas : public port::afx::CWnd, public norva_refable_class {
public:
    // A self-owned canvas keeps itself alive while its window exists. The
    // five modes go to the painter.
    NTnorvaImageCanvas(const norva_ref_ptr<default_image_canvas_icons_class>& icons,
                       const norva_ref_ptr<canvas_lookup_cache_class>& lookup_cache, int32_t self_owned,
                       int32_t smooth_scroll, int32_t hardware_scale, int32_t double_buffer, int32_t use_directx,
                       int32_t yuv_allowed);
    ~NTnorvaImageCanvas() override;

    port::win::BOOL Create(port::afx::LPCTSTR class_name, port::afx::LPCTSTR title, port::win::DWORD style,
                           const port::win::RECT& rect, port::afx::CWnd* parent, port::win::UINT id,
                           port::afx::CCreateContext* context = nullptr) override;
    void PostNcDestroy() override;

    int canvas_set_pixel_data(norva_ref_ptr<base_memory_class>& buffer, norva_ref_ptr<pixel_info_class>& layout,
                              norva_ref_ptr<presentation_lut_class>& presentation, int32_t frame, int32_t flag);
    int canvas_get_pixel_data(norva_ref_ptr<base_memory_class>& buffer, norva_ref_ptr<pixel_info_class>& layout,
                              norva_ref_ptr<presentation_lut_class>& presentation, int32_t& frame) const;
    int canvas_set_palette(canvas_external_palette_class* palette);
    int canvas_set_shutter(image_shutter_class* shutter);
    int canvas_clear_shutter();
    int canvas_set_window_level(float window_width, float window_centre);
    int canvas_set_presentation(const presentation_lut_class* record);
    // The name the window-level tools use.
    int canvas_set_presentation_record(const presentation_lut_class* record) { return canvas_set_presentation(record); }
    int canvas_get_pixel_info(pixel_info_class& out) const;
    // An empty frame; with redraw, painted at once.
    int canvas_clear(int32_t redraw);
    int set_default_font_chooser(const norva_ref_ptr<base_font_chooser_class>& chooser);
    int canvas_hide();
    int canvas_show();
    int canvas_destroy_window();
    // Paints the whole client area before returning.
    int canvas_redraw_now();
    // The whole client area paints at the window's next paint.
    int canvas_invalidate();
    int widget_canvas_get_client_size(int32_t& width, int32_t& height) const;
    int canvas_set_zoom_info(const canvas_zoom_info_class& record);
    int canvas_get_zoom_info(canvas_zoom_info_class& out) const;
    int32_t canvas_take_zoom_mode();
    int canvas_set_position_centered(int32_t flag);
    int canvas_set_position(int32_t x, int32_t y);
    int canvas_set_frame_left(int32_t show, int32_t colour, int32_t inset);
    int canvas_set_frame_right(int32_t show, int32_t colour, int32_t inset);
    int canvas_set_frame_top(int32_t show, int32_t colour, int32_t inset);
    int canvas_set_frame_bottom(int32_t show, int32_t colour, int32_t inset);
    int canvas_set_selection_dot(int32_t on);
    int canvas_hide_marker(int32_t index);
    int canvas_show_marker(int32_t index);
    int32_t canvas_is_marker_shown(int32_t index) const;
    // Another name the tools know it by.
    int32_t canvas_marker_shown(int32_t index) const { return canvas_is_marker_shown(index); }
    int canvas_show_bottom_icon(int32_t index);
    int canvas_clear_bottom_icons();
    int canvas_clear_markers();
    // The per-index (quality-control) marks: a flag newly set or any
    // cleared repaints the canvas at its next paint. 0, -1 for a set out of
    // range (logged).
    int canvas_set_qc_mark(int32_t index);
    int canvas_clear_qc_marks();
    int32_t canvas_is_qc_mark_set(int32_t index) const;
    int canvas_reset_marks();
    int canvas_point_to_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int canvas_point_to_unrotated_unscaled_pixel(double x, double y, double& x_out, double& y_out) const;
    int canvas_get_rotated_image_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int canvas_get_rotated_image_pixel(double x, double y, double& x_out, double& y_out) const;
    int canvas_get_original_pixel(int32_t x, int32_t y, float& x_out, float& y_out) const;
    int canvas_get_original_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int canvas_set_geometry_icon(port::win::HICON icon);
    // The picture as the back bitmap holds it after a paint.
    int canvas_get_image_canvas_bitmap(norva_ref_ptr<image_canvas_bitmap_class>& out);
    int canvas_accept_drag();
    int canvas_end_accept_drag();

    caption_handler_for_canvas_class& captions() { return caption_handler; }
    display_2d_image_class& painter() const { return *painter_; }
    canvas_pixel_data_store_class& store() const { return *pixel_store; }
    // 1 only while canvas_redraw_now paints.
    int32_t redrawing_now() const { return redraw_now; }

    // Sends the parent message with count words; 0 when there is no parent.
    port::win::LRESULT send_to_parent(port::win::UINT message, const shell_word* words, int32_t count) const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnShowWindow(port::win::BOOL show, port::win::UINT status);
    afx_msg void OnRButtonDown(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnRButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMButtonDown(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnLButtonDown(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnLButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnLButtonDblClk(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    afx_msg port::win::BOOL OnMouseWheel(port::win::UINT flags, short delta, port::afx::CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void send_button(port::win::UINT message, port::afx::CPoint point) const;
    port::win::RECT client_rect() const;

    caption_handler_for_canvas_class caption_handler;
    norva_ref_ptr<canvas_pixel_data_store_class> pixel_store;
    norva_ref_ptr<display_2d_image_class> painter_;
    norva_ref_ptr<default_image_canvas_icons_class> icons_;
    int32_t redraw_now;
    canvas_drop_target drop_target;
    norva_ref_ptr<NTnorvaImageCanvas> self_reference;
    int32_t self_owned_;
};
