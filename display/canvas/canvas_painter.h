// The painter of one canvas: turns the canvas's pixel store into pixels on
// the window. Setters only store values and raise change flags; the next
// paint looks up, composes and copies as little as the flags and the dirty
// region ask for. Through GDI the looked-up image goes to a second bitmap,
// the composed picture (image, black borders, captions, markers) to a back
// bitmap, and only the changed rectangle to the window. The painter also
// maps canvas points to image pixels and back, and keeps the link markers,
// bottom-row icons and the selection frame. GUI thread only.
//
// With DirectDraw set up, offscreen surfaces take the places of the two
// bitmaps and the card may stretch a zoomed image (also from UYVY); a
// DirectDraw paint that fails falls back to GDI within the same paint.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "base/norva_refable.h"
#include "display/canvas/canvas_bitmap.h"
#include "display/canvas/canvas_captions.h"
#include "display/canvas/canvas_icons.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_devices.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/region_rect.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

// Double-buffer modes: through the back bitmap, or straight to the window.
enum { CANVAS_DOUBLE_BUFFER_YES = 0, CANVAS_DOUBLE_BUFFER_NO = 2 };

const int32_t canvas_marker_count = 13;
// Link marker 2 shows that the cell is selected; 10 may show the geometry icon.
const int32_t canvas_selection_dot_marker = 2;
const int32_t canvas_geometry_marker = 10;
// The caption slot the selection frame is drawn in.
const int32_t canvas_frame_caption = 9;

class display_2d_image_class : public norva_refable_class {
public:
    display_2d_image_class(const norva_ref_ptr<base_image_canvas_icons_class>& icons,
                           caption_handler_for_canvas_class* captions,
                           const norva_ref_ptr<canvas_pixel_data_store_class>& store, int32_t smooth_scroll,
                           int32_t hardware_scale, int32_t double_buffer_mode, int32_t use_directx_flag,
                           int32_t yuv_allowed_flag);
    ~display_2d_image_class();
    display_2d_image_class(const display_2d_image_class&) = delete;
    display_2d_image_class& operator=(const display_2d_image_class&) = delete;

    // update is the clip box; whole paints the whole client area. 0 or -1.
    int paint(port::win::HDC dc, port::win::HWND window, const port::win::RECT& client, port::win::RECT& update,
              int32_t whole);
    // Sets up DirectDraw when it is wanted (else 0).
    int on_show(port::win::HWND window, port::win::HDC dc);
    // Frees DirectDraw and the bitmaps; the next paint is a full one.
    int on_hide();
    void add_dirty_rect(const port::win::RECT& r);

    void set_zoom_info(const canvas_zoom_info_class& record);
    void get_zoom_info(canvas_zoom_info_class& out) const { out.copy(zoom_info); }
    // The zoom mode before; a mode that was not 0 becomes 0 and zoom changed.
    int32_t take_zoom_mode();
    void set_position_centered(int32_t flag);
    void set_position(int32_t x, int32_t y);
    // Paints through the GDI path into the back bitmap and hands it out;
    // only in double-buffer mode CANVAS_DOUBLE_BUFFER_YES. 0 or -1.
    int get_image_canvas_bitmap(port::win::HDC dc, port::win::HWND window, const port::win::RECT& client,
                                port::win::RECT& update, int32_t whole,
                                norva_ref_ptr<image_canvas_bitmap_class>& out);

    // DirectDraw: the object, the primary surface with its clipper, the
    // offscreen surfaces and what the card can do. 0 or -1 (logged).
    int setup_directx(port::win::HWND window, port::win::HDC dc);
    int restore_directx_surfaces(port::win::HWND window, port::win::HDC dc);
    int create_first_offscreen_surface(const port::win::RECT& r);
    int create_second_offscreen_surface(const port::win::RECT& r, int32_t want_uyvy, int32_t uyvy_allowed);
    int create_icons_surface(port::win::HDC dc);
    int recreate_offscreen_surfaces(const port::win::RECT& r);
    void release_offscreen_surfaces();
    void release_directx();
    void find_hardware_support();

    // The DirectDraw path. 0, or -1 for the GDI path to paint instead.
    int directx_paint(port::win::HDC dc, port::win::HWND window, const port::win::RECT& client,
                      port::win::RECT& update, int32_t whole);
    // Whether this paint can let the card stretch (source, destination and
    // descriptor then say what and where) and in which form the second
    // surface must be, which it (re)makes. 0.
    int directx_paint_make_2nd_surface(const port::win::RECT& client, int32_t& hardware_scale, int32_t& second_uyvy,
                                       norva_ref_ptr<pixel_info_class>& descriptor, region_rect& source,
                                       region_rect& destination);
    // Where on the second surface the last hardware-scaled lookup holds
    // source, when it holds all of it: 0, else -1.
    int use_buffer_portion(const region_rect& source, region_rect& portion, int32_t& changed) const;
    void reset_hardware_scale_state();

    // The GDI path.
    int verify_bitmaps(port::win::HDC dc, port::win::HWND window, const port::win::RECT& client);
    int non_directx_paint(port::win::HDC dc, port::win::HWND window, const port::win::RECT& client,
                          port::win::RECT& update, int32_t whole);
    // Fills black what of area (cut to the client) the image leaves, or the
    // whole client with whole set: into the surface when one is given, else
    // the bitmap when one is given, else on dc. The last fill's result.
    int fill_outside_image(port::win::IDirectDrawSurface2* surface, port::win::HDC dc,
                           const norva_ref_ptr<image_canvas_bitmap_class>& bitmap, int32_t whole,
                           const region_rect& client_region, const region_rect& image_region,
                           const region_rect& area);

    // Canvas points to stored pixels and back (halves away from zero in the
    // integer forms). 0, or -1 with the outputs left at the inputs.
    int get_widget_unrotated_unscaled_pixel(double x, double y, double& x_out, double& y_out) const;
    int get_widget_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int get_widget_rotated_image_pixel(double x, double y, double& x_out, double& y_out) const;
    int get_widget_rotated_image_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int get_widget_original_pixel(int32_t x, int32_t y, float& x_out, float& y_out) const;
    int get_widget_original_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;

    void show_marker(int32_t index);
    void hide_marker(int32_t index);
    int32_t is_marker_shown(int32_t index) const;
    void show_bottom_icon(int32_t index);
    void clear_bottom_icons();
    // Clears every marker and bottom icon flag and the redraw flag; true when
    // any was shown.
    bool clear_all_markers();
    // The per-index marks (quality control): one small box with its index
    // along the bottom edge for each set flag. Set: true when it was clear;
    // clear: true when any was set.
    bool set_qc_mark(int32_t index);
    bool clear_qc_marks();
    int32_t is_qc_mark_set(int32_t index) const;
    void set_geometry_icon(port::win::HICON icon);
    void set_frame_left(int32_t show, const port::win::RECT& client, int32_t colour, int32_t inset);
    void set_frame_right(int32_t show, const port::win::RECT& client, int32_t colour, int32_t inset);
    void set_frame_top(int32_t show, const port::win::RECT& client, int32_t colour, int32_t inset);
    void set_frame_bottom(int32_t show, const port::win::RECT& client, int32_t colour, int32_t inset);
    // The shown sides as caption slot 9, or the slot cleared.
    void build_frame_caption(const port::win::RECT& client);
    // The markers and bottom icons that meet area (all shown ones while
    // markers_redraw is set); drawn gets their rectangles. Given a surface
    // (whose DC, when *surface_dc holds it, is released first), markers
    // are copied from the icons surface over its colour key.
    int draw_link_markers(port::win::HDC dc, port::win::HDC* surface_dc, port::win::IDirectDrawSurface2* surface,
                          int32_t canvas_width, int32_t canvas_height, const region_rect& area, region_rect& drawn);
    void draw_qc_marks(port::win::HDC dc, int32_t canvas_width, int32_t canvas_height, region_rect& drawn);
    void draw_bottom_icons(port::win::HDC dc, int32_t canvas_width, int32_t canvas_height, const region_rect& area,
                           region_rect& drawn);
    // Where marker index's (0..12) icon goes on a canvas, for icons of w x h.
    static void marker_position(int32_t index, int32_t canvas_width, int32_t canvas_height, int32_t w, int32_t h,
                                int32_t& x, int32_t& y);

    norva_ref_ptr<image_canvas_bitmap_class> back_bitmap;
    norva_ref_ptr<image_canvas_bitmap_class> second_bitmap;
    int32_t back_bitmap_valid;
    int32_t second_bitmap_valid;
    int32_t use_directx;
    int32_t hardware_scale_mode;
    int32_t smooth_scroll_mode;
    int32_t yuv_allowed;
    int32_t double_buffer;
    canvas_zoom_info_class zoom_info;
    double screen_pixel_size;
    norva_ref_ptr<canvas_pixel_data_store_class> pixel_store;
    caption_handler_for_canvas_class* caption_handler;
    norva_ref_ptr<base_image_canvas_icons_class> icons_list;
    port::win::HICON geometry_icon;
    int32_t position_centered;
    int32_t keep_inside;
    int32_t position_x;
    int32_t position_y;
    port::win::RECT drawn_rect;
    int32_t origin_x;
    int32_t origin_y;
    int32_t frame_left;
    int32_t frame_right;
    int32_t frame_top;
    int32_t frame_bottom;
    int32_t frame_colour;
    int32_t frame_inset;
    int32_t marker_shown[canvas_marker_count];
    std::vector<int32_t> bottom_icon_shown;
    std::vector<int32_t> qc_marks;
    // The display cards found when the painter was made.
    dome_monitor_info_class dome_info;
    std::map<int32_t, region_rect> marker_rects;
    int32_t markers_redraw;
    int32_t data_changed;
    int32_t position_changed;
    int32_t zoom_changed;
    int32_t lookup_changed;
    int32_t captions_changed;
    int32_t full_repaint;
    int32_t geometry_icon_changed;
    int32_t last_zoom_mode;
    region_rect dirty_region;
    // Whether a GDI paint that looks the image up anew may write it straight
    // into a 32-bit window (1); 0 keeps every paint on the back bitmap.
    int32_t direct_lookup_allowed = 1;
    // After such a paint the back bitmap's image area (stale_rect) is stale
    // but in the parts where captions and markers were drawn over it
    // (stale_kept); the next paint through the back bitmap looks it up again
    // first, those parts kept.
    int32_t back_image_stale = 0;
    port::win::RECT stale_rect{0, 0, 0, 0};
    std::vector<region_rect> stale_kept;
    // The second bitmap's image area (stale_rect) was not looked up though
    // the bitmap counts as looked up, as after a paint through it.
    int32_t second_image_stale = 0;

    port::win::IDirectDraw2* directdraw;
    port::win::DDSURFACEDESC primary_desc;
    port::win::IDirectDrawSurface2* primary_surface;
    port::win::IDirectDrawClipper* clipper;
    int32_t primary_format;
    port::win::DDSURFACEDESC first_desc;
    port::win::IDirectDrawSurface2* first_surface;
    port::win::DDSURFACEDESC second_desc;
    port::win::IDirectDrawSurface2* second_surface;
    int32_t second_format;
    port::win::DDSURFACEDESC icons_desc;
    port::win::IDirectDrawSurface2* icons_surface;
    int32_t icons_failed;
    region_rect icon_cells[canvas_marker_count];
    uint32_t colour_key;
    int32_t yuv_second_failed;
    int32_t rgb_second_failed;
    int32_t first_content;
    int32_t second_content;
    int32_t hardware_stretch_usable;
    int32_t yuv_usable;
    int32_t yuv_stretch_usable;
    int32_t yuv_family;
    // The last hardware-scaled lookup: the image area the second surface
    // holds from its corner, the part of it last stretched, and the layout
    // of the stretched picture.
    region_rect hardware_scale_source;
    region_rect hardware_scale_portion;
    norva_ref_ptr<pixel_info_class> hardware_scale_descriptor;

private:
    // The rest of a GDI paint that looks the image up anew (blit what it
    // touches so far), with the image written straight into the window's
    // 32-bit pixels through the back bitmap's colours, and the back bitmap
    // looked up and composed only where captions and markers draw over the
    // image: the window gets the pixels the paint through the back bitmap
    // gives. 1 when the paint cannot go this way (nothing done), else 0 or -1.
    int direct_paint(port::win::HDC dc, const port::win::RECT& client, const port::win::RECT& update, int32_t whole,
                     bool use_second, region_rect& blit);
    // A bitmap's stale image area as the paint through it would have left
    // it: looked up again, the kept parts put back; where the image no
    // longer lies there, both bitmaps are marked for making anew.
    void repair_image(const norva_ref_ptr<image_canvas_bitmap_class>& bitmap, const std::vector<region_rect>& keep);
    // Where the image lies on the canvas for the captions: the descriptor's
    // scaled size at the origin plus its actual origin.
    region_rect caption_image_rect(const pixel_info_class* descriptor) const;
    // The descriptor points map through: the hardware-scaled picture's, else
    // the store's output one. name is the caller's, for the log.
    bool descriptor(const char* name, norva_ref_ptr<pixel_info_class>& out) const;
    void set_frame_side(int32_t& side, int32_t show, const port::win::RECT& client, int32_t colour, int32_t inset);
};

// What the card can stretch and blit (driver capabilities only), and which
// known FOURCC lists it reports in full (fewer than 2 codes: none).
void find_hardware_scale(port::win::IDirectDraw2* dd, int32_t& stretch, int32_t& fourcc_blit, int32_t& both);
void find_yuv_formats(port::win::IDirectDraw2* dd, int32_t& list_b, int32_t& list_a, int32_t& list_c,
                      int32_t& uyvy);

// Draws the icon's colour pixels where its mask is black. 0 or -1.
int draw_icon_with_mask(port::win::HDC dc, int32_t x, int32_t y, port::win::HICON icon);

