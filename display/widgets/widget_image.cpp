/*
 * Runs one image cell of the widget tree: a canvas, its child window, and the image shown in it.
 * The constructor makes the canvas object only; create_image_widget gives it a window and a
 * control identifier from a table shared by the whole process. Selection state lives in the
 * associated image and is then painted on the canvas, while questions about screen, study or
 * series climb the parent chain and so need the cell to be in the tree. Pixel read-out goes from a
 * window point through the canvas to the stored pixel and on to the modality value. The free
 * helpers at the end prepare date patterns, captions and image requests.
 */
#include "display/widgets/widget_image.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/display_devices.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_screen.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/roi_statistics.h"

using port::win::HWND;

namespace {

// Where the next identifier is looked for: counter mod 500 + 1. One for
// the process, so that two live cells never draw the same number.
std::atomic<int32_t> identifier_counter{1};
// The window last given each identifier; the identifier is held while that
// window lives and still carries it.
HWND identifier_windows[WIDGET_IMAGE_IDENTIFIERS + 1];

// Nothing clears an entry when its window goes away, so each entry is tested on use. IsWindow
// rules out destroyed windows, and the identifier comparison rules out a window that has since
// been given another number, or a reused handle that carries a different one.
bool identifier_held(int32_t id) {
    const HWND w = identifier_windows[id];
    return w && port::win::IsWindow(w) && port::win::GetDlgCtrlID(w) == id;
}

// Adds the skipped numbers as well as the one used, so the next search starts just past it. The
// load and the store are two separate steps, which relies on the GUI thread being the only caller.
void advance_identifiers(int32_t taken) {
    identifier_counter.store((identifier_counter.load() + taken) % WIDGET_IMAGE_IDENTIFIERS);
}

}  // namespace

widget_image_class::widget_image_class(const screen_layout_ref& layout, int32_t left_value, int32_t top_value,
                                       int32_t width_value, int32_t height_value)
    : widget_base_class(WIDGET_IMAGE),
      left(left_value),
      top(top_value),
      width(width_value),
      height(height_value),
      screen_layout(layout) {
    norva_log_debug() << "widget_image_class::widget_image_class: constructing" << norva_log_eol;
    const norva_ref_ptr<canvas_resources_class>& shared = shared_canvas_resources();
    norva_ref_ptr<default_image_canvas_icons_class> icons;
    norva_ref_ptr<canvas_lookup_cache_class> cache;
    if (shared) {
        icons = shared->icons();
        cache = shared->lookup_cache();
    }
    // Smooth scrolling, hardware scaling, double buffering, DirectDraw when
    // the display settings name a card, YUV.
    canvas = new NTnorvaImageCanvas(icons, cache, 0, 1, 1, 0, directdraw_wanted(), 1);
    display_image_widget = new display_image_widget_class;
}

int widget_image_class::get_display_image_widget(norva_ref_ptr<display_image_widget_class>& out) const {
    out = display_image_widget;
    return out ? 0 : -1;
}

widget_image_class::~widget_image_class() {
    static const char name[] = "widget_image_class::~widget_image_class";
    if (canvas) norva_log_debug() << name << ": destroying the image_display_widget " << norva_log_eol;
    canvas.release();
    norva_log_debug() << name << ": destructing " << norva_log_eol;
}

// Searches without reserving: the caller must record the window and call advance_identifiers once
// the number is in use. With 500 identifiers, the counter at 499 and number 500 held, the first
// try gives 500 and the second wraps to 1, so taken is 2 and the counter moves on to 1. When every
// number is held the result is -1 and taken is unchanged.
int32_t widget_image_class::next_identifier(int32_t& taken) {
    const int32_t from = identifier_counter.load();
    for (int32_t i = 0; i < WIDGET_IMAGE_IDENTIFIERS; ++i) {
        const int32_t id = (from + i) % WIDGET_IMAGE_IDENTIFIERS + 1;
        if (identifier_held(id)) continue;
        taken = i + 1;
        return id;
    }
    return -1;
}

int widget_image_class::create_image_widget(port::afx::CWnd* parent, int32_t visible) {
    static const char name[] = "widget_image_class::create_image_widget";
    if (!parent) {
        norva_log_error() << name << ": parent widget was NULL" << norva_log_eol;
        return -1;
    }
    int32_t taken = 0;
    const int32_t id = next_identifier(taken);
    norva_log_debug() << name << ": create_image_widget" << norva_log_eol;
    // RECT wants edges, not sizes: left 10 and width 200 give a right edge of 210.
    const port::win::RECT r{left, top, left + width, top + height};
    const port::win::DWORD style = visible ? port::win::WS_CHILD | port::win::WS_VISIBLE : port::win::WS_CHILD;
    // A cell has one window: a second would leave the first unreachable.
    if (id < 0 || canvas->GetSafeHwnd() ||
        !canvas->Create(nullptr, nullptr, style, r, parent, static_cast<port::win::UINT>(id))) {
        norva_log_error() << name << ": canont create image widget dynamically topleft x: " << left << " y: " << top
                          << " botright x: " << left + width << " y: " << top + height << norva_log_eol;
        return -1;
    }
    // The table and the counter change only after the window exists, so a failed creation uses up
    // no identifier.
    identifier_windows[id] = canvas->GetSafeHwnd();
    norva_log_debug() << name << ": done - create_image_widget" << norva_log_eol;
    advance_identifiers(taken);
    return 0;
}

// The old table entry still points at this window but needs no clearing, because identifier_held
// sees that the window now carries another number. Without a live window the counter still moves
// on and 0 is returned, but no number is assigned.
int widget_image_class::reassign_identifier() {
    static const char name[] = "widget_image_class::reassign_identifier";
    int32_t taken = 0;
    const int32_t id = next_identifier(taken);
    if (id < 0) {
        norva_log_error() << name << ": every identifier is held by a cell window" << norva_log_eol;
        return -1;
    }
    const HWND window = canvas->GetSafeHwnd();
    if (port::win::IsWindow(window)) {
        canvas->SetDlgCtrlID(id);
        identifier_windows[id] = window;
    }
    advance_identifiers(taken);
    return 0;
}

// Hides the cell without giving up its window or identifier, so show_image_widget can bring it
// back; destroy_image_widget is the one that ends the window.
int widget_image_class::close_image_widget() {
    canvas->canvas_hide();
    return 0;
}

int widget_image_class::show_image_widget() {
    canvas->canvas_show();
    return 0;
}

int widget_image_class::destroy_image_widget() {
    if (canvas->GetSafeHwnd()) canvas->canvas_destroy_window();
    return 0;
}

int widget_image_class::get_associated_image(image_tree_ref& out) const {
    out = associated_image;
    if (out) return 0;
    norva_log_debug() << "widget_image_class::get_associated_image: associated_image NULL" << norva_log_eol;
    return -1;
}

int widget_image_class::get_image_display_widget(norva_ref_ptr<NTnorvaImageCanvas>& out) const {
    out = canvas;
    if (out) return 0;
    norva_log_error() << "widget_image_class::get_image_display_widget: image display_widget was NULL" << norva_log_eol;
    return -1;
}

// Null is refused because other methods, such as show_image_widget and create_image_widget, use
// the canvas without testing it.
int widget_image_class::set_image_display_widget(const norva_ref_ptr<NTnorvaImageCanvas>& c) {
    if (!c) {
        norva_log_error() << "widget_image_class::set_image_display_widget: image display_widget was NULL"
                          << norva_log_eol;
        return -1;
    }
    canvas = c;
    return 0;
}

// The number is read from the window itself, so it stays right after reassign_identifier; a cell
// without a window gives -1.
int32_t widget_image_class::get_uid() const {
    const HWND window = canvas ? canvas->GetSafeHwnd() : HWND();
    return window ? port::win::GetDlgCtrlID(window) : -1;
}

int widget_image_class::get_position(int32_t& x, int32_t& y) const {
    x = left;
    y = top;
    return 0;
}

int widget_image_class::get_dimensions(int32_t& w, int32_t& h) const {
    w = width;
    h = height;
    return 0;
}

// The call wraps this in a temporary counted reference, so the cell must already be held by
// another one; otherwise dropping the temporary could delete it.
int widget_image_class::get_series_parent(series_tree_ref& out) {
    return get_associated_series_parent(widget_image_ref(this), out);
}

int widget_image_class::get_widget_series_parent(widget_series_ref& out) {
    // The leading :: is needed, since the member of the same name hides the free function.
    return ::get_widget_series_parent(widget_image_ref(this), out);
}

int widget_image_class::get_widget_study_grandparent(widget_study_ref& out) {
    return ::get_widget_study_grandparent(widget_image_ref(this), out);
}

namespace {

// The screen widget three levels up; null (logged under name) when a level
// is missing.
widget_screen_class* screen_above(const char* name, const widget_base_class& cell) {
    const char* const missing[] = {": image display_widget has no parent series",
                                   ": image display_widget has no parent study",
                                   ": image display_widget has no parent screen"};
    const widget_base_class* level = &cell;
    // Each pass climbs one level, so the texts must stay in the order series, study, screen. A
    // third parent that is not a screen widget also gives null, but without a log line.
    for (const char* text : missing) {
        level = level->get_parent();
        if (!level) {
            norva_log_error() << name << text << norva_log_eol;
            return nullptr;
        }
    }
    return dynamic_cast<widget_screen_class*>(const_cast<widget_base_class*>(level));
}

}  // namespace

int widget_image_class::get_image_widget_screen(int32_t& screen) {
    const widget_screen_class* on = screen_above("widget_image_class::get_image_widget_screen", *this);
    // Screen numbers start at 0, so the 0 written on failure looks like a real screen; callers
    // have to check the return code.
    screen = on ? on->get_screen_number() : 0;
    return on ? 0 : -1;
}

int widget_image_class::get_image_widget_screen_format(int32_t& format) {
    const widget_screen_class* on = screen_above("widget_image_class::get_image_widget_screen_format", *this);
    if (!on) return -1;
    format = on->get_screen_format();
    return 0;
}

// Asks the screen widget above, so a cell outside the tree gets 0 and an error line.
// is_extended_format reads the cell's own layout instead and works without a parent.
int widget_image_class::is_at_least_50() {
    int32_t format = 0;
    return get_image_widget_screen_format(format) == 0 && format >= 50 ? 1 : 0;
}

int widget_image_class::is_extended_format() const {
    return screen_layout && screen_layout->format_index >= WIDGET_EXTENDED_FORMAT_FIRST ? 1 : 0;
}

namespace {

// Shows the dot and paints the canvas at once; -1 without a canvas.
int show_selection_dot(const char* name, NTnorvaImageCanvas* canvas, int32_t on) {
    if (!canvas) {
        norva_log_error() << name << ": could not use image display widget" << norva_log_eol;
        return -1;
    }
    set_widget_selection_dot(canvas, on, 1);
    force_widget_redraw(canvas);
    return 0;
}

bool have_image(const char* name, const image_tree_ref& image) {
    if (image) return true;
    norva_log_error() << name << ": could not use associated image" << norva_log_eol;
    return false;
}

}  // namespace

int widget_image_class::get_additive_selection_dot(int32_t& flag) {
    // With no image shown this returns success and leaves flag untouched, so the caller must set
    // it beforehand.
    if (image_shown == 0) return 0;
    if (!have_image("widget_image_class::get_additive_selection_dot", associated_image)) return -1;
    flag = associated_image->get_selected();
    return 0;
}

int widget_image_class::toggle_additive_selection_dot(int32_t value) {
    static const char name[] = "widget_image_class::toggle_additive_selection_dot";
    if (image_shown == 0) return 0;
    if (!have_image(name, associated_image)) return -1;
    // Despite the method's name this overload sets a given state. The image is changed only when
    // its state differs, but the dot is painted either way.
    if (associated_image->get_selected() != value) value ? associated_image->set_selected() : associated_image->clear_selected();
    return show_selection_dot(name, canvas.get(), value);
}

int widget_image_class::toggle_additive_selection_dot() {
    static const char name[] = "widget_image_class::toggle_additive_selection_dot";
    if (image_shown == 0) return 0;
    if (!have_image(name, associated_image)) return -1;
    associated_image->toggle_selected();
    return show_selection_dot(name, canvas.get(), associated_image->get_selected());
}

int widget_image_class::clear_additive_selection_dot() {
    // A missing image is no error here, and image_shown is not consulted, so the dot can be
    // cleared from an empty cell too.
    if (associated_image) associated_image->clear_selected();
    return show_selection_dot("widget_image_class::clear_additive_selection_dot", canvas.get(), 0);
}

// The edge is chosen by the member function passed in. Colour 0 switches it off, and another
// colour switches it on: 5 calls the setter with 1, 5, 0.
int widget_image_class::set_edge(const char* name, int (NTnorvaImageCanvas::*set)(int32_t, int32_t, int32_t),
                                 int16_t colour, int32_t redraw) {
    if (!canvas) {
        norva_log_error() << name << ": NT control null " << norva_log_eol;
        return -1;
    }
    (canvas.get()->*set)(colour != 0 ? 1 : 0, colour, 0);
    if (redraw) force_widget_redraw(canvas.get());
    return 0;
}

int widget_image_class::select_box(int16_t colour, int32_t redraw) {
    static const char name[] = " widget_image_class::select_box";
    if (!canvas) {
        norva_log_error() << name << ": NT control null " << norva_log_eol;
        return -1;
    }
    // Having no window yet counts as success, and the frame is then not stored on the canvas
    // either. The single-edge methods make no such test.
    if (!port::win::IsWindow(canvas->GetSafeHwnd())) return 0;
    set_edge(name, &NTnorvaImageCanvas::canvas_set_frame_top, colour, 0);
    set_edge(name, &NTnorvaImageCanvas::canvas_set_frame_bottom, colour, 0);
    set_edge(name, &NTnorvaImageCanvas::canvas_set_frame_left, colour, 0);
    // Only the last edge passes redraw on, so the four changes cost one paint.
    return set_edge(name, &NTnorvaImageCanvas::canvas_set_frame_right, colour, redraw);
}

int widget_image_class::insert_top(int16_t colour, int32_t redraw) {
    return set_edge("widget_image_class::insert_top", &NTnorvaImageCanvas::canvas_set_frame_top, colour, redraw);
}

int widget_image_class::insert_bottom(int16_t colour, int32_t redraw) {
    return set_edge("widget_image_class::insert_bottom", &NTnorvaImageCanvas::canvas_set_frame_bottom, colour,
                    redraw);
}

int widget_image_class::insert_left(int16_t colour, int32_t redraw) {
    return set_edge("widget_image_class::insert_left", &NTnorvaImageCanvas::canvas_set_frame_left, colour, redraw);
}

int widget_image_class::insert_right(int16_t colour, int32_t redraw) {
    return set_edge("widget_image_class::insert_right", &NTnorvaImageCanvas::canvas_set_frame_right, colour, redraw);
}

int32_t widget_insert_side(int32_t coordinate, int32_t extent) {
    // An empty extent has no thirds: the middle.
    if (extent <= 0) return 0;
    // Gives -1, 0 or 1 for the first, middle and last third. With extent 300, 50 gives 0.5, cut to
    // 0, so -1; 150 gives 0; 250 gives 1. A coordinate of 300 would give 2 and is clamped to 1.
    // Dividing as double matters, since integer division would turn the coordinates inside the
    // extent into 0.
    const double side = std::trunc(static_cast<double>(coordinate) / extent * 3.0) - 1.0;
    return static_cast<int32_t>(std::min(1.0, std::max(-1.0, side)));
}

int widget_image_class::get_insert_position(int32_t x, int32_t y, int32_t& side, int32_t vertical) const {
    side = vertical ? widget_insert_side(y, height) : widget_insert_side(x, width);
    return 0;
}

int widget_image_class::smooth_rotation_image(float degrees) {
    static const char name[] = "widget_image_class::smooth_rotation_image";
    if (!associated_image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    float angle = degrees;
    // The stored angle counts only while smooth rotation is on. With 30 stored, a call with 15
    // gives 45 when it is on and 15 when it is off. The sum is not wrapped here, so 350 plus 20 is
    // passed on as 370.
    if (associated_image->get_smooth_rotation_on()) angle += associated_image->get_smooth_rotation_angle();
    associated_image->set_smooth_rotation_angle(angle, 1);
    norva_log_debug() << name << ": current degree rotation " << angle << norva_log_eol;
    return 0;
}

int widget_image_class::get_widget_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) {
    if (::get_widget_unrotated_unscaled_pixel(canvas.get(), x, y, x_out, y_out) == 0) return 0;
    norva_log_error() << "widget_image_class::get_widget_unrotated_unscaled_pixel"
                      << ": could not get unrotated unscaled pixel" << norva_log_eol;
    return -1;
}

int widget_image_class::get_modality_pixel_value(int32_t x, int32_t y, int32_t& value, int32_t& kind) const {
    static const char name[] = "widget_image_class::get_modality_pixel_value";
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = 0;
    if (!canvas || !associated_image || canvas->canvas_get_pixel_data(buffer, layout, presentation, frame) != 0 ||
        !buffer || !layout || !presentation) {
        norva_log_debug() << name << ": no pixels in the cell" << norva_log_eol;
        return -1;
    }
    // From here on kind is set even if a later step fails; value is written only on success.
    kind = roi_value_kind(presentation.get(), image_ct_flag(*associated_image));
    roi_pixel_reader reader;
    if (reader.open(name, kind, presentation.get(), layout.get(), buffer.get(), frame) != 0) return -1;
    // The stored pixel under the point, in the canvas's buffer.
    float fx = 0, fy = 0;
    if (canvas->canvas_get_original_pixel(x, y, fx, fy) != 0) return -1;
    const double sx = std::floor(fx), sy = std::floor(fy);
    // The buffer may hold the image at another scale: stored column 101 at factor 0.5 falls on
    // buffer column 50. These scaled numbers serve the range check only; the reads below get the
    // unscaled ix and iy.
    const double bx = std::trunc(sx * layout->x_scale_factor), by = std::trunc(sy * layout->y_scale_factor);
    // Written as a negated test so that NaN, which fails every comparison, is turned away before
    // the casts to int32_t.
    if (!(bx >= 0 && bx < layout->width && by >= 0 && by < layout->height)) return -1;
    const auto ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
    const uint8_t* pixels = reader.image_pixels();
    int32_t stored = 0;
    int rc = 0;
    if (layout->bytes_per_plane_per_pixel == 2 && presentation->is_signed)
        rc = get_pixel_value(reinterpret_cast<const int16_t*>(pixels), *layout, ix, iy, 0, stored);
    else if (layout->bytes_per_plane_per_pixel == 2)
        rc = get_pixel_value(reinterpret_cast<const uint16_t*>(pixels), *layout, ix, iy, 0, stored);
    else
        rc = get_pixel_value(pixels, *layout, ix, iy, 0, stored);
    if (rc != 0) return -1;
    // Single bytes are read as unsigned above, so signed ones are reinterpreted here: 200 becomes
    // -56.
    if (layout->bytes_per_plane_per_pixel == 1 && presentation->is_signed) stored = static_cast<int8_t>(stored);
    float modality = 0;
    // A valid table replaces slope and intercept entirely. Without one, stored 1000 with slope 1
    // and intercept -1024 gives -24.
    const base_modality_lut_class* table = presentation->modality_lut.get();
    if (table && table->is_valid()) {
        if (table->get_value(static_cast<float>(stored), modality) != 0) return -1;
    } else {
        modality = static_cast<float>(stored * static_cast<double>(presentation->rescale_slope) +
                                      presentation->rescale_intercept);
    }
    // Keeps the cast below inside the int32_t range and also rejects NaN. The fraction is cut
    // toward zero, so -24.7 is reported as -24.
    if (!(std::fabs(modality) < 2.0e9f)) return -1;
    value = static_cast<int32_t>(std::trunc(modality));
    return 0;
}

int widget_image_class::set_show_mask(int16_t mask) {
    set_widget_show_mask(canvas.get(), mask);
    return 0;
}

int widget_image_class::gather_widget_series(int32_t base_screen, int32_t screen_format, int32_t study_view_mode,
                                             int32_t linked, widget_list& out) {
    return ::gather_widget_series(widget_image_ref(this), base_screen, screen_format, study_view_mode, linked, out);
}

// ------------------------------------------------------------ free helpers

void convert_date_pattern(const char* pattern, norva_string_class& out) {
    // The result is appended, so out must be empty on entry if only the pattern is wanted. For
    // example, dd.MM.yyyy adds %d.%m.%Y, and characters other than y, M and d are copied as they
    // stand.
    if (!pattern) return;
    for (const char* p = pattern; *p;) {
        const char c = *p;
        if (c != 'y' && c != 'M' && c != 'd') {
            out += c;
            ++p;
            continue;
        }
        int run = 0;
        while (p[run] == c) ++run;
        p += run;
        // The run length picks the form: one or two letters the number, three the short form, four
        // or more the long one. MM gives %m, MMM %b and MMMM %B, while years have no middle form,
        // so yyy and yyyy both give %Y.
        const int column = run <= 2 ? 0 : run == 3 ? 1 : 2;
        static const char* const years[] = {"%y", "%Y", "%Y"};
        static const char* const months[] = {"%m", "%b", "%B"};
        static const char* const days[] = {"%d", "%a", "%A"};
        out += (c == 'y' ? years : c == 'M' ? months : days)[column];
    }
}

int set_cell_message(NTnorvaImageCanvas* canvas, const norva_string_class& text) {
    // The slot the series cells' messages have always used.
    const int32_t slot = 8;
    // Clearing must name the same slot as the caption set below, or an old message would stay in
    // the cell.
    if (text.length() == 0) return set_widget_caption_cleared(canvas, slot);
    norva_ref_ptr<caption_text_class> item(new caption_text_class());
    item->set_text_and_position(text, 0.5f, -0.5f, 2, 0);
    norva_ref_ptr<caption_class> list(new caption_class());
    list->add_a_caption(item, -1);
    norva_ref_ptr<base_font_chooser_class> no_chooser;
    return set_widget_caption(canvas, list, slot, 0, 1, 1, 1, no_chooser);
}

int build_corner_marker(int32_t w, int32_t h, norva_ref_ptr<caption_class>& out) {
    // The size follows the shorter side, with a floor of 6. A 600 by 450 cell gives s 15 and t 10,
    // while a shorter side of 100 gives 3, raised to 6, and t 4.
    const int32_t s = std::max(std::min(w, h) / 30, 6);
    const int32_t t = 2 * s / 3;
    const float x = static_cast<float>(w - 2), y = static_cast<float>(h - 2);
    // One line traces two nested triangles that share the corner. At 600 by 450 it runs from (598,
    // 448) to (583, 448), (598, 433) and back, then to (588, 448) and (598, 438). The last side of
    // the small triangle already lies on the large one.
    const float points[6][2] = {{x, y}, {x - s, y}, {x, y - s}, {x, y}, {x - t, y}, {x, y - t}};
    norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class());
    line->set_num_points(6, 1);
    for (int32_t i = 0; i < 6; ++i) line->set_point(i, points[i][0], points[i][1]);
    line->set_keep_inside(1, 1, 0, 0);
    out = new caption_class();
    out->add_a_caption(line, -1);
    return 0;
}

int request_image_frame_clamped(const ip_image_server_request_class* source, int32_t level,
                                norva_ref_ptr<ip_image_server_request_class>& out) {
    if (!source) {
        norva_log_error() << "request_image_frame_clamped: no request to copy" << norva_log_eol;
        return -1;
    }
    // The same image and form at its natural size, never scaled.
    return is_create_image_request(source, 1, 1, out, 0, 0, std::min(7, std::max(0, level)), 1);
}
