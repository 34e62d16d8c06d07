// The painter's state, its small setters, the mapping of canvas points and
// the overlays it draws itself: link markers, bottom-row icons and the
// selection frame.
#include "display/canvas/canvas_painter.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/display_depth.h"
#include "markup/captions/caption_polyline.h"
#include "port/gdi/icon.h"

using port::win::HDC;
using port::win::HICON;
using port::win::HWND;
using port::win::RECT;

// Starts with the change flags for data, position, zoom, lookup and captions set, along with
// full_repaint, so the first paint finds everything out of date. No DirectDraw object is made
// here: the pointers stay null and the formats unsupported until on_show or paint calls
// setup_directx. bottom_icon_shown gets its length from the icon list here and keeps it, with no
// slots when the list is null; show_bottom_icon checks its index against that length.
display_2d_image_class::display_2d_image_class(const norva_ref_ptr<base_image_canvas_icons_class>& icons,
                                               caption_handler_for_canvas_class* captions,
                                               const norva_ref_ptr<canvas_pixel_data_store_class>& store,
                                               int32_t smooth_scroll, int32_t hardware_scale,
                                               int32_t double_buffer_mode, int32_t use_directx_flag,
                                               int32_t yuv_allowed_flag)
    : back_bitmap_valid(0),
      second_bitmap_valid(0),
      use_directx(use_directx_flag),
      hardware_scale_mode(hardware_scale),
      smooth_scroll_mode(smooth_scroll),
      yuv_allowed(yuv_allowed_flag),
      double_buffer(double_buffer_mode),
      screen_pixel_size(-1.0),
      pixel_store(store),
      caption_handler(captions),
      icons_list(icons),
      geometry_icon(),
      position_centered(1),
      keep_inside(1),
      position_x(0),
      position_y(0),
      drawn_rect{0, 0, 0, 0},
      origin_x(0),
      origin_y(0),
      frame_left(0),
      frame_right(0),
      frame_top(0),
      frame_bottom(0),
      frame_colour(0),
      frame_inset(0),
      marker_shown{},
      bottom_icon_shown(icons ? static_cast<size_t>(icons->get_bottom_icon_count()) : 0u, 0),
      markers_redraw(0),
      data_changed(1),
      position_changed(1),
      zoom_changed(1),
      lookup_changed(1),
      captions_changed(1),
      full_repaint(1),
      geometry_icon_changed(0),
      last_zoom_mode(0),
      directdraw(nullptr),
      primary_desc(),
      primary_surface(nullptr),
      clipper(nullptr),
      primary_format(DISPLAY_DEPTH_UNSUPPORTED),
      first_desc(),
      first_surface(nullptr),
      second_desc(),
      second_surface(nullptr),
      second_format(DISPLAY_DEPTH_UNSUPPORTED),
      icons_desc(),
      icons_surface(nullptr),
      icons_failed(0),
      colour_key(0x00FF00FF),
      yuv_second_failed(0),
      rgb_second_failed(0),
      first_content(0),
      second_content(0),
      hardware_stretch_usable(0),
      yuv_usable(0),
      yuv_stretch_usable(0),
      yuv_family(0) {
    // DirectDraw reads dwSize to tell which version of the structure it was handed, so it has to
    // be set before the description is passed to a call.
    primary_desc.dwSize = sizeof primary_desc;
    reset_hardware_scale_state();
}

// The DirectDraw object, surfaces and clipper are held as plain pointers, so no member destructor
// would let go of them.
display_2d_image_class::~display_2d_image_class() { release_directx(); }

// Tries DirectDraw first and falls back to the GDI path, so a failed directx_paint costs only a
// log line and the picture is still drawn. The result is that of the path that ran last, 0 for
// success.
int display_2d_image_class::paint(HDC dc, HWND window, const RECT& client, RECT& update, int32_t whole) {
    static const char name[] = "display_2d_image_class::paint";
    // Runs on each paint that finds no primary surface, so a setup that failed in on_show, or was
    // undone by on_hide, gets another try here.
    if (!primary_surface && use_directx) setup_directx(window, dc);
    if (!primary_surface && norva_log_debug().live())
        norva_log_debug() << name << ": No primary surface.  Can't do DirectX" << norva_log_eol;
    if (primary_surface && first_surface && use_directx) {
        const int rc = directx_paint(dc, window, client, update, whole);
        if (rc == 0) return 0;
        norva_log_info() << name << ": directX paint failed." << norva_log_eol;
    }
    const int rc = non_directx_paint(dc, window, client, update, whole);
    if (rc != 0) norva_log_info() << name << ": couldn't do paint" << norva_log_eol;
    return rc;
}

// Creates the DirectDraw objects ahead of the first paint. A failure returned here is not final,
// because paint tries the setup again while there is no primary surface.
int display_2d_image_class::on_show(HWND window, HDC dc) {
    // With DirectDraw off nothing is created, so nothing is logged either.
    if (!use_directx) return 0;
    return setup_directx(window, dc);
}

// Gives up the surfaces and both bitmaps while the canvas is hidden. The valid and stale flags
// describe those bitmaps and must fall with them, or a later paint would take a released bitmap
// for a finished picture. full_repaint makes the next paint start from nothing.
int display_2d_image_class::on_hide() {
    release_directx();
    reset_hardware_scale_state();
    back_bitmap.release();
    second_bitmap.release();
    back_bitmap_valid = 0;
    second_bitmap_valid = 0;
    back_image_stale = second_image_stale = 0;
    full_repaint = 1;
    return 0;
}

// Turns edges into size and place before adding them to the waiting region: {10, 20, 110, 70}
// becomes 100 by 50 at (10, 20). Rectangles with no width or height, or with crossed edges, are
// dropped.
void display_2d_image_class::add_dirty_rect(const RECT& r) {
    if (r.right - r.left > 0 && r.bottom - r.top > 0)
        dirty_region.unite(region_rect(r.right - r.left, r.bottom - r.top, r.left, r.top));
}

// An equal record returns early, so repeated calls with the same zoom do not raise zoom_changed.
// The flag is only raised here, and a change already waiting stays noted.
void display_2d_image_class::set_zoom_info(const canvas_zoom_info_class& record) {
    if (zoom_info.equal(record)) return;
    zoom_info.copy(record);
    zoom_changed = 1;
}

// Hands out the zoom mode once: the stored mode falls back to CANVAS_ZOOM_NONE, and a second call
// returns that until a new record brings another mode. Taking a real mode alters the stored
// record, hence zoom_changed.
int32_t display_2d_image_class::take_zoom_mode() {
    const int32_t mode = zoom_info.mode;
    if (mode != CANVAS_ZOOM_NONE) zoom_changed = 1;
    zoom_info.mode = CANVAS_ZOOM_NONE;
    return mode;
}

// The comparison has to come before the store. Any nonzero flag means centred, but two different
// nonzero values still count as a change.
void display_2d_image_class::set_position_centered(int32_t flag) {
    if (flag != position_centered) position_changed = 1;
    position_centered = flag;
}

// While the picture is centred the coordinates are stored but raise no flag, since they have no
// effect yet. They count once set_position_centered switches centring off, and that call raises
// position_changed itself.
void display_2d_image_class::set_position(int32_t x, int32_t y) {
    if (!position_centered && (x != position_x || y != position_y)) position_changed = 1;
    position_x = x;
    position_y = y;
}

// Paints through the GDI path even where DirectDraw is in use, because the caller wants the
// picture in back_bitmap rather than on a surface. Without double buffering it returns -1 and
// leaves out as it was. Otherwise out is set whatever the paint returned, so check the result
// before using the bitmap.
int display_2d_image_class::get_image_canvas_bitmap(HDC dc, HWND window, const RECT& client, RECT& update,
                                                    int32_t whole, norva_ref_ptr<image_canvas_bitmap_class>& out) {
    static const char name[] = "display_2d_image_class::get_image_canvas_bitmap";
    if (double_buffer != CANVAS_DOUBLE_BUFFER_YES) {
        norva_log_error() << name << ": double_buffer is not CANVAS_DOUBLE_BUFFER_YES. "
                          << "cannot get image canvas bitmap" << norva_log_eol;
        return -1;
    }
    // The bitmap handed out must hold the whole picture.
    const int32_t allowed = direct_lookup_allowed;
    // Switched off for this one paint and put back before the result is looked at, so a failed
    // paint cannot leave the setting changed.
    direct_lookup_allowed = 0;
    const int rc = non_directx_paint(dc, window, client, update, whole);
    direct_lookup_allowed = allowed;
    out = back_bitmap;
    return rc;
}

// ------------------------------------------------------------ positions

bool display_2d_image_class::descriptor(const char* name, norva_ref_ptr<pixel_info_class>& out) const {
    // Finds the geometry that the point mappings below work with. A pixel store is required even
    // when the hardware scale descriptor is the one returned.
    if (!pixel_store) {
        norva_log_error() << name << ": no image in widget" << norva_log_eol;
        return false;
    }
    // This descriptor goes before the store's own, so while hardware scaling is set up the points
    // are mapped with its geometry.
    if (hardware_scale_descriptor) {
        out = hardware_scale_descriptor;
        return true;
    }
    if (pixel_store->get_output_pixel_info(out) != 0 || !out) {
        norva_log_error() << name << ": no pixel_info set in widget" << norva_log_eol;
        return false;
    }
    return true;
}

namespace {

// Halves go away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3. A plain cast
// would cut towards zero and shift points left of or above the origin differently from the others.
int32_t round_away(double v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

// Maps a canvas point back to the image before rotation and scaling. The origin is taken off first
// because the descriptor counts from the picture's corner: with origin_x 40, canvas x 100 is asked
// for as 60. Without a descriptor the outputs hold the input point and the result is -1.
int display_2d_image_class::get_widget_unrotated_unscaled_pixel(double x, double y, double& x_out,
                                                                double& y_out) const {
    static const char name[] = "display_2d_image_class::get_widget_unrotated_unscaled_pixel";
    x_out = x;
    y_out = y;
    norva_ref_ptr<pixel_info_class> d;
    if (!descriptor(name, d)) return -1;
    if (d->get_unrotated_original_pixel(x - origin_x, y - origin_y, x_out, y_out) != 0) {
        norva_log_error() << name << ": cannot get unrotated position for pixel" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works in doubles and rounds only the end result, so that no precision is lost on the way. The
// outputs are written on failure too, and the result code tells the two cases apart.
int display_2d_image_class::get_widget_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out,
                                                                int32_t& y_out) const {
    double dx = 0, dy = 0;
    const int rc = get_widget_unrotated_unscaled_pixel(static_cast<double>(x), static_cast<double>(y), dx, dy);
    x_out = round_away(dx);
    y_out = round_away(dy);
    return rc;
}

// The opposite direction to get_widget_unrotated_unscaled_pixel: the descriptor maps first and the
// origin is added afterwards. On either failure the outputs hold the input point, since the
// mapping writes to cx and cy.
int display_2d_image_class::get_widget_rotated_image_pixel(double x, double y, double& x_out, double& y_out) const {
    static const char name[] = "display_2d_image_class::get_widget_rotated_image_pixel";
    x_out = x;
    y_out = y;
    norva_ref_ptr<pixel_info_class> d;
    if (!descriptor(name, d)) return -1;
    double cx = 0, cy = 0;
    if (d->unrotated_to_output_position(x, y, cx, cy) != 0) {
        norva_log_error() << name << ": cannot get position for pixel" << norva_log_eol;
        return -1;
    }
    x_out = cx + origin_x;
    y_out = cy + origin_y;
    return 0;
}

int display_2d_image_class::get_widget_rotated_image_pixel(int32_t x, int32_t y, int32_t& x_out,
                                                           int32_t& y_out) const {
    double dx = 0, dy = 0;
    const int rc = get_widget_rotated_image_pixel(static_cast<double>(x), static_cast<double>(y), dx, dy);
    x_out = round_away(dx);
    y_out = round_away(dy);
    return rc;
}

// Like the unrotated mapping, but through get_original_pixel and in floats. The origin is
// subtracted while the values are still integers.
int display_2d_image_class::get_widget_original_pixel(int32_t x, int32_t y, float& x_out, float& y_out) const {
    static const char name[] = "display_2d_image_class::get_widget_original_pixel";
    x_out = static_cast<float>(x);
    y_out = static_cast<float>(y);
    norva_ref_ptr<pixel_info_class> d;
    if (!descriptor(name, d)) return -1;
    if (d->get_original_pixel(static_cast<float>(x - origin_x), static_cast<float>(y - origin_y), x_out, y_out) !=
        0) {
        norva_log_error() << name << ": cannot get position for pixel" << norva_log_eol;
        return -1;
    }
    return 0;
}

int display_2d_image_class::get_widget_original_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const {
    float fx = 0, fy = 0;
    const int rc = get_widget_original_pixel(x, y, fx, fy);
    x_out = round_away(fx);
    y_out = round_away(fy);
    return rc;
}

// ------------------------------------------------------------ markers

namespace {

// The shared range check for the calls that change a marker. is_marker_shown makes its own check
// and answers 0 without a log line.
bool marker_index_ok(const char* name, int32_t index) {
    if (index >= 0 && index < canvas_marker_count) return true;
    norva_log_error() << name << ": index " << index << " not valid" << norva_log_eol;
    return false;
}

// True only for a real overlap, one with an area.
bool meets(const region_rect& a, const region_rect& b) {
    region_rect overlap;
    overlap.intersect(a, b);
    return !overlap.is_empty();
}

}  // namespace

// Only the step from hidden to shown raises markers_redraw, which makes draw_link_markers draw the
// marker even where it lies outside the area being painted.
void display_2d_image_class::show_marker(int32_t index) {
    if (!marker_index_ok("display_2d_image_class::show_marker", index)) return;
    if (!marker_shown[index]) markers_redraw = 1;
    marker_shown[index] = 1;
}

// Removing a marker means repainting what lay under it, so the rectangle where it was last drawn
// goes to the caption handler as a dirty area. A marker that was never drawn has no entry in
// marker_rects and passes an empty rectangle.
void display_2d_image_class::hide_marker(int32_t index) {
    if (!marker_index_ok("display_2d_image_class::hide_marker", index)) return;
    if (marker_shown[index] == 1) {
        const auto it = marker_rects.find(index);
        if (caption_handler) caption_handler->add_dirty_area(it == marker_rects.end() ? region_rect() : it->second);
    }
    marker_shown[index] = 0;
}

int32_t display_2d_image_class::is_marker_shown(int32_t index) const {
    return index >= 0 && index < canvas_marker_count ? marker_shown[index] : 0;
}

// Returns true only when the mark was not set before, so false stands both for a bad index and for
// a mark that is already there. The array grows on demand: index 5 on an empty array makes six
// entries.
bool display_2d_image_class::set_qc_mark(int32_t index) {
    static const char name[] = "display_2d_image_class::set_qc_mark";
    // A code far outside the slots would make a flag array of its size.
    if (index < 0 || index >= 64) {
        norva_log_error() << name << ": index " << index << " not valid" << norva_log_eol;
        return false;
    }
    if (static_cast<size_t>(index) >= qc_marks.size()) qc_marks.resize(static_cast<size_t>(index) + 1, 0);
    if (qc_marks[static_cast<size_t>(index)]) return false;
    qc_marks[static_cast<size_t>(index)] = 1;
    markers_redraw = 1;
    return true;
}

// Empties the array rather than zeroing it, and reports whether a mark had been set. No redraw is
// requested here, so the caller has to act on the result.
bool display_2d_image_class::clear_qc_marks() {
    bool any = false;
    for (int32_t set : qc_marks) any = any || set;
    qc_marks.clear();
    return any;
}

int32_t display_2d_image_class::is_qc_mark_set(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < qc_marks.size() ? qc_marks[static_cast<size_t>(index)] : 0;
}

// Draws the set marks as numbered 13-pixel boxes from the lower left corner, closing up over unset
// ones, so a box's place depends on the lower marks. They are painted on each call, whatever the
// update area, and each box is added to drawn.
void display_2d_image_class::draw_qc_marks(HDC dc, int32_t cw, int32_t ch, region_rect& drawn) {
    using namespace port::win;
    const int32_t size = 13;
    int32_t x = 2;
    for (size_t i = 0; i < qc_marks.size(); ++i) {
        if (!qc_marks[i]) continue;
        // Stops at the first box that would cross the right edge. With cw 40 the boxes start at 2
        // and 17; the third would run from 32 to 45 and is left out, along with those after it.
        if (x + size > cw) break;
        RECT box{x, ch - size - 2, x + size, ch - 2};
        HBRUSH fill = CreateSolidBrush(RGB(255, 220, 0)), edge = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &box, fill);
        FrameRect(dc, &box, edge);
        DeleteObject(fill);
        DeleteObject(edge);
        const std::string text = std::to_string(i);
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF colour = SetTextColor(dc, RGB(0, 0, 0));
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The text colour and background mode belong to the caller's device context and are put
        // back after each box.
        SetTextColor(dc, colour);
        SetBkMode(dc, mode);
        drawn.unite(region_rect(size, size, box.left, box.top));
        x += size + 2;
    }
}

void display_2d_image_class::show_bottom_icon(int32_t index) {
    static const char name[] = "display_2d_image_class::show_bottom_icon";
    if (index < 0 || static_cast<size_t>(index) >= bottom_icon_shown.size()) {
        norva_log_error() << name << ": index " << index << " not valid" << norva_log_eol;
        return;
    }
    if (!bottom_icon_shown[static_cast<size_t>(index)]) markers_redraw = 1;
    bottom_icon_shown[static_cast<size_t>(index)] = 1;
}

// Only the flags are zeroed. The array keeps its length, which show_bottom_icon relies on for its
// range check.
void display_2d_image_class::clear_bottom_icons() {
    for (int32_t& shown : bottom_icon_shown) shown = 0;
}

// Hides link markers and bottom icons but leaves the qc marks alone. Unlike hide_marker it reports
// no dirty areas; the result tells the caller whether anything was showing. markers_redraw is
// dropped because no marker or icon is left to force out.
bool display_2d_image_class::clear_all_markers() {
    bool any = false;
    for (int32_t& shown : marker_shown) {
        any = any || shown;
        shown = 0;
    }
    for (int32_t& shown : bottom_icon_shown) {
        any = any || shown;
        shown = 0;
    }
    markers_redraw = 0;
    return any;
}

// If the marker is on view, its old rectangle is reported dirty so that the previous icon does not
// show around the new one. The handle is stored as it is and used at each later draw, so it must
// stay valid as long as it is set.
void display_2d_image_class::set_geometry_icon(HICON icon) {
    if (icon == geometry_icon) return;
    if (marker_shown[canvas_geometry_marker]) {
        const auto it = marker_rects.find(canvas_geometry_marker);
        if (caption_handler && it != marker_rects.end()) caption_handler->add_dirty_area(it->second);
        markers_redraw = 1;
    }
    geometry_icon = icon;
    geometry_icon_changed = 1;
}

// Places are worked out from the client and icon sizes: index 3 in a 640 by 480 client with
// 32-pixel icons lands at (606, 446). Indexes 1 and 7 share a place, as do 6 and 9, so when both
// are shown the later one in the icon list covers the earlier. The index is not checked here.
void display_2d_image_class::marker_position(int32_t index, int32_t cw, int32_t ch, int32_t w, int32_t h,
                                             int32_t& x, int32_t& y) {
    const int32_t places[canvas_marker_count][2] = {
        {5, h + 5},          {w + 5, 5},      {2 * w + 5, 5},     {cw - w - 2, ch - h - 2}, {cw - 2 * w - 5, 5},
        {cw / 2, 5},         {5, 2 * h + 5},  {w + 5, 5},         {5, 3 * h + 5},           {5, 2 * h + 5},
        {cw - w, ch / 2 - h}, {cw - w, ch / 2}, {cw - w, ch / 2 + h}};
    x = places[index][0];
    y = places[index][1];
}

// Draws bottom icons and qc marks through the device context, then the link markers, by surface
// blits when an icon surface can be had and by GDI otherwise. drawn starts as area and grows by
// each item, so the caller knows what to send to the screen.
int display_2d_image_class::draw_link_markers(HDC dc, HDC* surface_dc, port::win::IDirectDrawSurface2* surface,
                                              int32_t cw, int32_t ch, const region_rect& area, region_rect& drawn) {
    static const char name[] = "display_2d_image_class::draw_link_markers";
    using namespace port::win;
    drawn = area;
    draw_bottom_icons(dc, cw, ch, area, drawn);
    draw_qc_marks(dc, cw, ch, drawn);
    bool blitted = false;
    // A DirectDraw surface cannot be blitted to while a device context from it is held, so
    // everything drawn through GDI has to come before this point. Clearing the caller's handle
    // tells it that the context has already been released.
    if (surface && create_icons_surface(dc) == 0 && icons_surface) {
        blitted = true;
        if (surface_dc && *surface_dc) {
            const HRESULT hr = surface->ReleaseDC(*surface_dc);
            if (hr != DD_OK)
                norva_log_info() << name << ": failed to release drawing surface HDC, error is "
                                 << directdraw_error_name(hr) << norva_log_eol;
            *surface_dc = HDC();
        }
    }
    if (!icons_list) return 0;
    int32_t w = 0, h = 0;
    icons_list->get_marker_icon_size(&w, &h);
    norva_list_class entries;
    if (icons_list->get_icon_list(entries) != 0) {
        norva_log_error() << name << ": cannot get icon list" << norva_log_eol;
        return -1;
    }
    norva_iterator_class it(entries);
    while (it.next()) {
        const auto* entry = static_cast<const canvas_icon_entry*>(it.node());
        const int32_t i = entry->index;
        if (i < 0 || i >= canvas_marker_count || marker_shown[i] != 1) continue;
        int32_t x = 0, y = 0;
        marker_position(i, cw, ch, w, h, x, y);
        const region_rect r(w, h, x, y);
        // Skips a marker that the painted area does not touch, unless markers_redraw asks for all
        // of them.
        if (!markers_redraw && !meets(r, area)) continue;
        drawn.unite(r);
        // Remembered so that hide_marker and set_geometry_icon can later report this place as
        // dirty.
        marker_rects[i] = r;
        if (blitted) {
            const region_rect& cell = icon_cells[i];
            RECT from{cell.x, cell.y, static_cast<int32_t>(cell.right()), static_cast<int32_t>(cell.bottom())};
            // The source colour key leaves out pixels of the key colour, which gives the icon its
            // transparent parts. The wait flag makes the call hold on while the blitter is busy.
            const HRESULT hr = surface->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), icons_surface, &from,
                                                DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
            if (hr != DD_OK)
                norva_log_info() << name << ": icon blit problem for index " << i << ", error is "
                                 << directdraw_error_name(hr) << norva_log_eol;
            continue;
        }
        const HICON icon = (i == canvas_geometry_marker && geometry_icon) ? geometry_icon : entry->icon;
        if (icon) draw_icon_with_mask(dc, x, y, icon);
    }
    entries.delete_all();
    return 0;
}

// Lays the shown icons out from the left in rows that grow upwards, the lowest ending 18 pixels
// above the client's bottom. Hidden icons take no room, so showing or hiding one moves those after
// it.
void display_2d_image_class::draw_bottom_icons(HDC dc, int32_t cw, int32_t ch, const region_rect& area,
                                               region_rect& drawn) {
    if (!icons_list) return;
    int32_t w = 0, h = 0;
    icons_list->get_bottom_icon_size(&w, &h);
    std::vector<HICON> icons;
    icons_list->get_bottom_icon_list(icons);
    int32_t x = 0, y = ch - h - 18;
    for (size_t i = 0; i < bottom_icon_shown.size(); ++i) {
        if (!bottom_icon_shown[i]) continue;
        const region_rect r(w, h, x, y);
        // Decides the place of the next icon, since r already holds this one's. With w 16 and cw
        // 50 the icons sit at 0 and 18; a third would need 36 to 52, so it goes to x 0 one row up.
        // This must run before the skip below, or skipped icons would not hold their places.
        if (x + 2 * w + 2 > cw) {
            x = 0;
            y -= h + 2;
        } else {
            x += w + 2;
        }
        if (!markers_redraw && !meets(r, area)) continue;
        drawn.unite(r);
        // The shown flags may outnumber the handles, so the index is checked again here. A missing
        // icon still keeps its place in the row.
        if (i < icons.size() && icons[i]) draw_icon_with_mask(dc, r.x, r.y, icons[i]);
    }
}

// Draws in two blits, an AND with the mask and then an OR with the colours. Returns 0 only when
// both succeed, and -1 for a failed step or an icon without a colour bitmap, as black and white
// icons have none.
int draw_icon_with_mask(HDC dc, int32_t x, int32_t y, HICON icon) {
    using namespace port::win;
    ICONINFO info{};
    // GetIconInfo makes new copies of both bitmaps, which belong to this function; hence the
    // deletes at the end on each path after this one.
    if (!GetIconInfo(icon, &info)) return -1;
    BITMAP b{};
    int rc = -1;
    if (info.hbmColor && GetObject(info.hbmColor, static_cast<int>(sizeof b), &b) > 0 && b.bmWidth > 0 &&
        b.bmHeight > 0) {
        // The colour pixels where the mask is black, black elsewhere, as a
        // DIB: the mask clears those pixels of the target and the colours
        // are ORed in, each taking its nearest colour in the target's format.
        BITMAPINFO request{};
        request.bmiHeader.biSize = sizeof request.bmiHeader;
        request.bmiHeader.biWidth = b.bmWidth;
        // A negative height asks for rows from the top down, so that pixels and mask share one row
        // order. At 32 bits a row needs no padding, and n words hold the whole image.
        request.bmiHeader.biHeight = -b.bmHeight;
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        const size_t n = static_cast<size_t>(b.bmWidth) * static_cast<size_t>(b.bmHeight);
        std::vector<uint32_t> mask(n);
        void* bits = nullptr;
        HBITMAP colour = CreateDIBSection(dc, &request, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC mask_dc = CreateCompatibleDC(dc), colour_dc = CreateCompatibleDC(dc);
        const UINT rows = static_cast<UINT>(b.bmHeight);
        // GetDIBits must not be used on a bitmap that is selected into a device context, so both
        // reads come before the SelectObject calls. A count other than the full height is taken as
        // failure; a mask shorter than the colour bitmap ends up there too.
        if (colour && GetDIBits(mask_dc, info.hbmColor, 0, rows, bits, &request, DIB_RGB_COLORS) == b.bmHeight &&
            GetDIBits(mask_dc, info.hbmMask, 0, rows, mask.data(), &request, DIB_RGB_COLORS) == b.bmHeight) {
            auto* pixels = static_cast<uint32_t*>(bits);
            for (size_t i = 0; i < n; ++i)
                if (mask[i] & 0xFFFFFFu) pixels[i] = 0;
            const HGDIOBJ old_mask = SelectObject(mask_dc, info.hbmMask);
            const HGDIOBJ old_colour = SelectObject(colour_dc, colour);
            // The mask's black keeps nothing of the target, its white all.
            const COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), back = SetBkColor(dc, RGB(255, 255, 255));
            // Where the mask is white, the AND keeps the target and the OR adds 0, so 0x123456
            // stays 0x123456. Where it is black, the AND gives 0 and the OR puts in the icon's
            // colour. The order matters: an OR first would mix the two.
            if (BitBlt(dc, x, y, b.bmWidth, b.bmHeight, mask_dc, 0, 0, SRCAND) &&
                BitBlt(dc, x, y, b.bmWidth, b.bmHeight, colour_dc, 0, 0, SRCPAINT))
                rc = 0;
            SetTextColor(dc, text);
            SetBkColor(dc, back);
            // A bitmap still selected into a context cannot be deleted, so the old objects go back
            // in before the clean-up below.
            SelectObject(mask_dc, old_mask);
            SelectObject(colour_dc, old_colour);
        }
        DeleteDC(mask_dc);
        DeleteDC(colour_dc);
        if (colour) DeleteObject(colour);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return rc;
}

// ------------------------------------------------------------ selection frame

void display_2d_image_class::set_frame_side(int32_t& side, int32_t show, const RECT& client, int32_t colour,
                                            int32_t inset) {
    bool rebuild = false;
    // Only the low 16 bits decide: 0x10000 counts as hidden, 1 as shown.
    if (show & 0xFFFF) {
        rebuild = !side || colour != frame_colour || inset != frame_inset;
        side = 1;
        frame_colour = colour;
        frame_inset = inset;
    } else {
        rebuild = side != 0;
        side = 0;
    }
    // The caption is built again only on a real change, so repeating a call with the same values
    // costs nothing.
    if (rebuild) build_frame_caption(client);
}

void display_2d_image_class::set_frame_left(int32_t show, const RECT& client, int32_t colour, int32_t inset) {
    set_frame_side(frame_left, show, client, colour, inset);
}

void display_2d_image_class::set_frame_right(int32_t show, const RECT& client, int32_t colour, int32_t inset) {
    set_frame_side(frame_right, show, client, colour, inset);
}

void display_2d_image_class::set_frame_top(int32_t show, const RECT& client, int32_t colour, int32_t inset) {
    set_frame_side(frame_top, show, client, colour, inset);
}

void display_2d_image_class::set_frame_bottom(int32_t show, const RECT& client, int32_t colour, int32_t inset) {
    set_frame_side(frame_bottom, show, client, colour, inset);
}

// Makes the frame a caption of up to four lines in its own slot, so that it is painted with the
// other captions. The client is taken to start at (0, 0): 200 by 100 with inset 3 gives lines at x
// 3 and 196 and at y 3 and 96, the extra 1 because the right and bottom edges lie outside the
// client.
void display_2d_image_class::build_frame_caption(const RECT& client) {
    if (!caption_handler) return;
    const float p = static_cast<float>(frame_inset);
    const float r = static_cast<float>(client.right - frame_inset - 1);
    const float b = static_cast<float>(client.bottom - frame_inset - 1);
    const struct {
        int32_t shown;
        float x1, y1, x2, y2;
    } sides[4] = {{frame_left, p, p, p, b}, {frame_right, r, p, r, b}, {frame_top, p, p, r, p}, {frame_bottom, p, b, r, b}};
    norva_ref_ptr<caption_class> list(new caption_class());
    bool any = false;
    for (const auto& side : sides) {
        if (!side.shown) continue;
        norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class());
        line->set_num_points(2, 0);
        line->set_point(0, side.x1, side.y1);
        line->set_point(1, side.x2, side.y2);
        line->set_colour_index(frame_colour);
        list->add_a_caption(line, -1);
        any = true;
    }
    // With no side left the slot is cleared, rather than handed an empty list.
    if (!any) {
        caption_handler->set_caption_cleared(canvas_frame_caption);
        return;
    }
    // The slot's present style and text mode are passed back in, so rebuilding the frame does not
    // alter them.
    const caption_slot& slot = caption_handler->slot(canvas_frame_caption);
    caption_handler->do_caption(list, canvas_frame_caption, 0, 0, slot.style, slot.text_mode,
                                norva_ref_ptr<base_font_chooser_class>(), 0);
}
