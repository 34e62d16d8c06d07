/*
 * Holds an ordered list of annotation items and draws them through GDI. The layout-and-draw pass
 * walks the entries in order, gives each item its font, has it compute screen points, chooses pens
 * and style, draws its texts and lines, and then stores its box and control point in the entry.
 * Later passes test that stored box against the repaint area, so selection depends on what the
 * previous layout pass left behind. The draw-only pass reuses the points already in the items and
 * therefore needs an earlier layout. Items are held by counted reference, and copying or merging
 * lists shares them instead of cloning.
 */
#include "markup/captions/caption_list.h"

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_spline.h"
#include "markup/captions/caption_text.h"

using port::win::COLORREF;
using port::win::DWORD;
using port::win::HDC;
using port::win::HFONT;
using port::win::HGDIOBJ;
using port::win::HPEN;
using port::win::LOGFONT;
using port::win::LOGPEN;
using port::win::POINT;
using port::win::RGB;
using port::win::TEXTMETRIC;

namespace {

// Text colours used when a pen is null or cannot be read. They match the stock white and black
// pens that lines fall back to, so an item's texts and lines still agree.
const COLORREF k_white = RGB(255, 255, 255);
const COLORREF k_black = RGB(0, 0, 0);

bool pen_info(HPEN pen, LOGPEN& out) {
    // True only when GetObject wrote a whole LOGPEN; on false the caller must not use the contents
    // of out.
    if (!pen) return false;
    return port::win::GetObject(pen, static_cast<int>(sizeof(LOGPEN)), &out) == static_cast<int>(sizeof(LOGPEN));
}

// A pen that stands for none: the colour the texts fall back to.
HPEN pen_or_stock(HPEN pen, int stock) {
    return pen ? pen : HPEN(port::win::GetStockObject(stock));
}

// Shadowed drawing of lines belongs to styles 2, 3 and 5.
bool shadowed_lines(int32_t style) {
    // Outlined lines get the same single offset copy as shadowed ones; the eight-way outline
    // exists only for texts, in draw_text.
    return style == CAPTION_STYLE_OUTLINED || style == CAPTION_STYLE_SHADOWED || style == CAPTION_STYLE_AUTOMATIC;
}

// What one item is drawn with.
struct item_pens {
    HPEN pen;
    HPEN shadow_pen;
    // Texts have no pen, so they take the colour read from the pen chosen for the lines.
    COLORREF colour;
    COLORREF shadow_colour;
    // Set for pens wider than one pixel; draw_poly_polyline then strokes each run by its own call.
    int32_t one_at_a_time;
};

// Later choices override earlier ones: base or highlight pen, dotted pens, the item's colour
// index, then the alternate pen. A highlighted item with colour index 3 is thus drawn with
// colour_pens[3] when that table is given. The pens are only borrowed; nothing here deletes them.
item_pens choose_pens(const base_caption_item_class& item, HPEN pen, HPEN shadow_pen, HPEN highlight_pen,
                      HPEN dotted_pen, HPEN dotted_shadow_pen, HPEN dotted_highlight_pen, const HPEN* colour_pens,
                      HPEN alternate_pen) {
    item_pens p{};
    p.pen = (item.is_highlighted() && highlight_pen) ? highlight_pen : pen;
    p.shadow_pen = shadow_pen;
    if (item.is_dotted()) {
        if (dotted_pen) p.pen = dotted_pen;
        // Without a dotted highlight pen, a highlighted dotted item keeps the plain dotted pen, or
        // the solid highlight pen when there is no dotted one either.
        if (item.is_highlighted() && dotted_highlight_pen) p.pen = dotted_highlight_pen;
        if (dotted_shadow_pen) p.shadow_pen = dotted_shadow_pen;
    }
    const int32_t index = item.get_colour_index();
    // The table is indexed directly by 1 to 16, so it must have at least 17 elements; element 0 is
    // not read. Other indexes leave the pen chosen so far.
    if (colour_pens && index >= 1 && index <= 16) p.pen = colour_pens[index];
    if (item.get_alt_colour() && alternate_pen) p.pen = alternate_pen;
    LOGPEN info{};
    const bool known = pen_info(p.pen, info);
    p.colour = known ? info.lopnColor : k_white;
    p.one_at_a_time = (known && info.lopnWidth.x > 1) ? 1 : 0;
    LOGPEN shadow{};
    p.shadow_colour = pen_info(p.shadow_pen, shadow) ? shadow.lopnColor : k_black;
    return p;
}

// The automatic style depends on the pen colour: greys, white and black included, get a shadow and
// other colours are drawn plain. RGB(255, 255, 255) gives the shadowed style, RGB(255, 0, 0) the
// plain one. The extra colour in the test has unequal parts and would fail the grey check.
int32_t resolve_style(int32_t style, COLORREF colour) {
    if (style != CAPTION_STYLE_AUTOMATIC) return style;
    const int r = port::win::GetRValue(colour), g = port::win::GetGValue(colour), b = port::win::GetBValue(colour);
    const bool grey = r == g && g == b;
    return (grey || colour == RGB(160, 160, 164)) ? CAPTION_STYLE_SHADOWED : CAPTION_STYLE_PLAIN;
}

// A drawing needs entries and a device; name is the caller's, for the log.
bool can_draw(const char* name, const std::vector<caption_entry>& entries, HDC dc) {
    // An empty list is an ordinary state and is logged at debug level, while a null device is
    // logged as an error.
    if (entries.empty()) {
        norva_log_debug() << name << "empty caption list" << norva_log_eol;
        return false;
    }
    if (!dc) {
        norva_log_error() << name << ": NT dc handle is NULL" << norva_log_eol;
        return false;
    }
    return true;
}

// Texts, polylines and poly-polylines of one laid-out item.
void draw_item(const char* name, HDC dc, base_caption_item_class& item, int32_t style, const item_pens& pens,
               bool filled) {
    // Texts are drawn first, so the item's own lines lie over them. A part that cannot be fetched
    // is logged and skipped, and the remaining parts of the same item are still drawn.
    const int32_t texts = item.get_number_of_texts();
    for (int32_t i = 0; i < texts; ++i) {
        norva_string_class text;
        int32_t x = 0, y = 0;
        if (item.get_text(i, text, x, y) != 0) {
            norva_log_info() << name << ": unable to get the text from the object. "
                             << "Continuing to next caption item" << norva_log_eol;
            continue;
        }
        caption_class::draw_text(dc, text, x, y, style, pens.colour, pens.shadow_colour);
    }
    const int32_t polylines = item.get_number_of_primitives(CAPTION_PRIMITIVE_POLYLINE);
    for (int32_t i = 0; i < polylines; ++i) {
        const POINT* points = nullptr;
        int32_t n = 0;
        if (item.get_primitive(i, CAPTION_PRIMITIVE_POLYLINE, points, n) != 0) {
            norva_log_error() << name << ": unable to get the polyline from the object. "
                              << "Continuing to next caption item" << norva_log_eol;
            continue;
        }
        // Filling applies to single polylines only; the poly-polylines below are stroked even for
        // a filled item.
        if (filled)
            caption_class::draw_filled_polygon(dc, pens.pen, points, n);
        else
            caption_class::draw_polyline(dc, style, pens.pen, pens.shadow_pen, points, n);
    }
    const int32_t poly_polylines = item.get_number_of_primitives(CAPTION_PRIMITIVE_POLY_POLYLINE);
    for (int32_t i = 0; i < poly_polylines; ++i) {
        const POINT* points = nullptr;
        const DWORD* counts = nullptr;
        int32_t n = 0;
        if (item.get_poly_polyline(i, CAPTION_PRIMITIVE_POLY_POLYLINE, points, counts, n) != 0) {
            norva_log_error() << name << ": unable to get the polypolyline from the object. "
                              << "Continuing to next caption item" << norva_log_eol;
            continue;
        }
        caption_class::draw_poly_polyline(dc, style, pens.pen, pens.shadow_pen, points, counts, n,
                                          pens.one_at_a_time);
    }
}

// A copy of the points one pixel right and down, for the shadow.
norva_buffer_ptr<POINT[]> shifted_copy(const POINT* points, size_t n) {
    // The points handed in are read-only and are stroked again unshifted afterwards, so the offset
    // goes into a copy. A point (10, 20) becomes (11, 21). The result is null when the allocation
    // fails.
    norva_buffer_ptr<POINT[]> copy = norva_alloc_buffer<POINT>(n);
    if (!copy) return copy;
    for (size_t i = 0; i < n; ++i) copy[i] = POINT{points[i].x + 1, points[i].y + 1};
    return copy;
}

// Strokes the points with the pen, for a shadowed style first one pixel right
// and down with the shadow pen; the device's pen is restored. name is the
// caller's, for the log.
template <class Stroke>
void stroke_with_shadow(const char* name, HDC dc, int32_t style, HPEN pen, HPEN shadow_pen, const POINT* points,
                        size_t total, Stroke stroke) {
    // The pen the device held on entry, taken from whichever SelectObject call comes first.
    HGDIOBJ kept = nullptr;
    if (shadowed_lines(style)) {
        norva_buffer_ptr<POINT[]> shadow = shifted_copy(points, total);
        if (!shadow) {
            // Without memory for the copy only the shadow is lost; the line itself is still drawn
            // below.
            norva_log_error() << name << ": unable to allocate " << total << " shadow points" << norva_log_eol;
        } else {
            kept = port::win::SelectObject(dc, pen_or_stock(shadow_pen, port::win::BLACK_PEN));
            stroke(shadow.get());
        }
    }
    HGDIOBJ previous = port::win::SelectObject(dc, pen_or_stock(pen, port::win::WHITE_PEN));
    // After a shadow pass, previous is the shadow pen and kept already has the device's own pen.
    // Without that pass kept is still null and previous is the pen to restore.
    if (!kept) kept = previous;
    stroke(points);
    port::win::SelectObject(dc, kept);
}

}  // namespace

// The new list shares the item objects, so a change to an item shows in both lists. Only the item
// is taken from each entry; drawn box, control point and dirty flag start as in a new entry.
caption_class::caption_class(const caption_class& other) : norva_refable_class() {
    for (const caption_entry& e : other.entries) add_a_caption(e.item, -1);
}

caption_class& caption_class::operator=(const caption_class& other) {
    if (this == &other) return *this;
    // Copied first: other may share items with this list.
    std::vector<norva_ref_ptr<base_caption_item_class>> items;
    // These references keep the items alive across clear(), which drops the ones this list holds.
    for (const caption_entry& e : other.entries) items.push_back(e.item);
    clear();
    for (norva_ref_ptr<base_caption_item_class>& item : items) add_a_caption(item, -1);
    return *this;
}

caption_class::~caption_class() = default;

namespace {
// Without a recorded orientation the item keeps the one it was constructed with.
void take_orientation(base_caption_item_class& item, const caption_text_record& text) {
    if (text.has_orientation)
        item.set_font_orientation(text.orientation.flag_1, text.orientation.flag_2, text.orientation.dx,
                                  text.orientation.dy);
}
}  // namespace

// Returns the new item's position, which is the last in the list, as the other add functions do on
// success.
int caption_class::add_text(const caption_text_record& text) {
    norva_ref_ptr<caption_text_class> item(new caption_text_class());
    item->set_text_and_position(text.text, text.x, text.y, text.layout_1, text.layout_2);
    take_orientation(*item, text);
    return add_a_caption(item, -1);
}

// Takes the same route as add_text, but builds the item class that lays out several lines.
int caption_class::add_multiline_text(const caption_text_record& text) {
    norva_ref_ptr<caption_multiline_text_class> item(new caption_multiline_text_class());
    item->set_text_parameters(text.text, text.x, text.y, text.layout_1, text.layout_2);
    take_orientation(*item, text);
    return add_a_caption(item, -1);
}

int caption_class::add_polyline(const caption_polyline_record& line) {
    static const char name[] = "caption_class::add_polyline";
    norva_ref_ptr<caption_polyline_class> item(new caption_polyline_class());
    // The item needs room for its points before set_point can fill them. On failure the function
    // returns here, and the unfinished item goes away with its only reference.
    if (item->set_num_points(line.get_num_points(), 1) != 0) {
        norva_log_error() << name << ": unable to allocate " << line.get_num_points() << " points" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < line.get_num_points(); ++i) {
        float x = 0, y = 0;
        line.get_point(i, x, y);
        item->set_point(i, x, y);
    }
    // The flag makes choose_pens take the alternate pen for this line, when the drawing call
    // supplies one.
    item->set_alt_colour(line.get_alt_colour());
    return add_a_caption(item, -1);
}

// Returns 0 for a valid position and -1 otherwise, with the caller choosing the log level. For an
// empty list no number is valid and the logged range reads 0 to -1.
int caption_class::check_number(const char* name, int32_t number, bool error_level) const {
    const int32_t count = get_number_of_captions();
    if (number >= 0 && number < count) return 0;
    (error_level ? norva_log_error() : norva_log_info())
        << name << ": caption number " << number << " is not in the range 0 to " << count - 1 << norva_log_eol;
    return -1;
}

// Inserts before position, or appends when position is negative or not below the count. In a list
// of three, position 1 returns 1 and moves the later items up by one, while -1 or 3 appends and
// returns 3. A null item is refused with -1.
int caption_class::add_a_caption(norva_ref_ptr<base_caption_item_class> item, int32_t position) {
    static const char name[] = "caption_class::add_a_caption";
    if (!item) {
        norva_log_info() << name << ": item was NULL.  Not adding to list" << norva_log_eol;
        return -1;
    }
    caption_entry entry;
    entry.item = item;
    if (position < 0 || position >= get_number_of_captions()) {
        entries.push_back(entry);
        return get_number_of_captions() - 1;
    }
    entries.insert(entries.begin() + position, entry);
    return position;
}

int caption_class::delete_caption(int32_t number) {
    static const char name[] = "caption_class::delete_caption";
    if (check_number(name, number, false) != 0) return -1;
    // Later items move down by one, so positions a caller has kept beyond this one are out of
    // date. The item itself lives on while another list or caller holds a reference.
    entries.erase(entries.begin() + number);
    return 0;
}

int caption_class::get_caption(int32_t number, norva_ref_ptr<base_caption_item_class>& out) {
    static const char name[] = "caption_class::get_caption";
    // Released before the check, so a bad number does not leave the caller with the item out held
    // earlier.
    out.release();
    if (check_number(name, number, true) != 0) return -1;
    out = entries[static_cast<size_t>(number)].item;
    return 0;
}

int caption_class::get_item_bounding_box(int32_t number, region_rect& out) {
    static const char name[] = "caption_class::get_item_bounding_box";
    out.clear();
    if (check_number(name, number, true) != 0) return -1;
    // This is the box stored by the last setup_and_draw_caption that drew the entry, not one
    // computed now; changes to the item since then do not show in it.
    out = entries[static_cast<size_t>(number)].drawn_box;
    return 0;
}

void caption_class::get_bounding_box_of_all(region_rect& out) {
    out.clear();
    // Unites the stored boxes, so the result is only as recent as each entry's last layout pass.
    for (const caption_entry& e : entries) out.unite(e.drawn_box);
}

void caption_class::mark_all_dirty() {
    // The flag counts only when drawing with CAPTION_DRAW_ALL_AND_DIRTY and a repaint area. It
    // lets an entry through whose old box misses that area, and setup_and_draw_caption resets it.
    for (caption_entry& e : entries) e.dirty = 1;
}

void caption_class::clear() { entries.clear(); }

int caption_class::merge_captions_and_delete(caption_class& other) {
    static const char name[] = "caption_class::merge_captions_and_delete";
    // Merging with itself would append to the vector the loop below is walking, and the clear
    // afterwards would then empty the list.
    if (&other == this) {
        norva_log_error() << name << ": cannot merge with one-self : "
                          << "it would cause an infinite loop" << norva_log_eol;
        return -1;
    }
    // The items keep their order and go behind those already here. Their stored boxes and dirty
    // flags do not come along, since add_a_caption makes new entries.
    for (caption_entry& e : other.entries) add_a_caption(e.item, -1);
    other.clear();
    return 0;
}

bool caption_class::entry_selected(const caption_entry& entry, int32_t index, const region_rect* repaint_area,
                                   int32_t which) const {
    // Any value other than the two constants is a position and selects just that entry. The
    // repaint test below still applies to it.
    if (which != CAPTION_DRAW_ALL && which != CAPTION_DRAW_ALL_AND_DIRTY && which != index) return false;
    if (!repaint_area) return true;
    region_rect overlap;
    // The overlap is tested with the box from the last layout, because the new one is not known
    // until the item is laid out. An item changed since then may now reach the area although its
    // old box does not; the dirty flag covers that case.
    overlap.intersect(*repaint_area, entry.drawn_box);
    if (!overlap.is_empty()) return true;
    return which == CAPTION_DRAW_ALL_AND_DIRTY && entry.dirty;
}

// For each selected entry the order is fixed: select the font, measure it, lay the item out,
// choose pens, draw, store the box, restore the font. Layout measures text through the device, so
// the font must be in place before setup_object and stay until the texts are drawn.
void caption_class::setup_and_draw_caption(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                           float zoom_y, const region_rect* image_rect,
                                           const region_rect* window_rect, int32_t line_thickness, HDC dc,
                                           TEXTMETRIC& font_metrics, int32_t rotation_kind, int32_t image_width,
                                           int32_t image_height, int32_t style, HPEN pen, HPEN shadow_pen,
                                           HPEN highlight_pen, HPEN dotted_pen, HPEN dotted_shadow_pen,
                                           HPEN dotted_highlight_pen, HPEN thick_pen, HPEN thick_shadow_pen,
                                           const HPEN* colour_pens, const region_rect* repaint_area, int32_t which,
                                           int32_t show_mask, HPEN alternate_pen) {
    static const char name[] = "caption_class::setup_and_draw_caption";
    if (!can_draw(name, entries, dc)) return;
    // Also an output: the caller receives the metrics of the font selected in the device, or zeros
    // if they cannot be read.
    font_metrics = TEXTMETRIC{};
    port::win::GetTextMetrics(dc, &font_metrics);
    int32_t index = 0;
    for (caption_entry& entry : entries) {
        // Counted before the skip below, so it remains the entry's position in the list even when
        // earlier entries are not drawn.
        const int32_t at = index++;
        if (!entry.item || !entry_selected(entry, at, repaint_area, which)) continue;
        // The entry keeps its own reference while the item draws.
        norva_ref_ptr<base_caption_item_class> item = entry.item;
        const int32_t type = item->get_caption_type();

        HFONT own_font = nullptr;
        // A copy for each item, so that one item's own font does not change the metrics used for
        // the next.
        TEXTMETRIC item_metrics = font_metrics;
        if (type == CAPTION_TYPE_TEXT) {
            const caption_text_class* text = dynamic_cast<const caption_text_class*>(item.get());
            norva_string_class face;
            int32_t size = 0, rotation = 0;
            // The height is converted from points with the device's vertical resolution.
            // Escapement and character orientation get the same angle, so the letters turn
            // together with their baseline.
            if (text && text->get_font(face, size, rotation) == 0)
                own_font = port::win::CreateFont(
                    port::win::point_font_height(size, port::win::GetDeviceCaps(dc, port::win::LOGPIXELSY)), 0,
                    text->font_orientation, text->font_orientation, port::win::FW_NORMAL, 0, 0, 0,
                    port::win::DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
        }
        // An item font made above is already turned. Only items using the device's font need a
        // rotated copy of it, and unrotated ones need no font at all.
        const int32_t quarters = item->get_text_rotation_quarters();
        if (!own_font && quarters != 0) {
            LOGFONT lf{};
            HGDIOBJ current = port::win::GetCurrentObject(dc, port::win::OBJ_FONT);
            if (current && port::win::GetObject(current, static_cast<int>(sizeof lf), &lf) > 0) {
                // GDI counts angles in tenths of a degree counter-clockwise, so one quarter gives
                // 900 and three give 2700.
                lf.lfEscapement = 900 * quarters;
                lf.lfOrientation = 900 * quarters;
                own_font = port::win::CreateFontIndirect(&lf);
            }
        }
        HGDIOBJ kept_font = nullptr;
        if (own_font) {
            kept_font = port::win::SelectObject(dc, own_font);
            // Measured again after the selection, because the layout needs the metrics of the font
            // the text will be drawn in.
            port::win::GetTextMetrics(dc, &item_metrics);
        }

        // A negative mask leaves the item's own choice of measurements alone. The flags must be
        // set before the layout, which builds the label texts.
        if (show_mask >= 0) item->set_measurement_show_flags(show_mask);
        // No character table is passed, so the device context with the font just selected is what
        // text can be measured with.
        item->setup_object(image_origin_x, image_origin_y, zoom_x, zoom_y, image_rect, window_rect, line_thickness,
                           dc, item_metrics, 0, 255, nullptr, rotation_kind, image_width, image_height);

        // A line arrow of weight 3 draws with the thick pens (its weight is
        // read as stored: get_weight logs while none is set).
        const caption_line_arrow_class* arrow =
            type == CAPTION_TYPE_LINE_ARROW ? dynamic_cast<const caption_line_arrow_class*>(item.get()) : nullptr;
        const bool thick = arrow && arrow->weight == 3;
        // For a thick arrow the thick pen also replaces the highlight pen, so highlighting does
        // not change its solid line. Dotted, indexed and alternate pens still take precedence.
        const item_pens pens = choose_pens(*item, thick ? thick_pen : pen, thick ? thick_shadow_pen : shadow_pen,
                                           thick ? thick_pen : highlight_pen, dotted_pen, dotted_shadow_pen,
                                           dotted_highlight_pen, colour_pens, alternate_pen);
        // Resolved for each item, since the automatic style depends on the pen just chosen; one
        // list can mix shadowed and plain items.
        const int32_t item_style = resolve_style(style, pens.colour);
        entry.dirty = 0;
        // Only these three shapes carry a filled flag that is looked at here; the rest are stroked
        // as outlines.
        bool filled = false;
        if (type == CAPTION_TYPE_POLYLINE) {
            const caption_polyline_class* line = dynamic_cast<const caption_polyline_class*>(item.get());
            filled = line && line->filled;
        } else if (type == CAPTION_TYPE_ELLIPSE) {
            const caption_ellipse_class* ellipse = dynamic_cast<const caption_ellipse_class*>(item.get());
            filled = ellipse && ellipse->filled;
        } else if (type == CAPTION_TYPE_SPLINE) {
            const caption_spline_class* spline = dynamic_cast<const caption_spline_class*>(item.get());
            filled = spline && spline->filled;
        }
        draw_item(name, dc, *item, item_style, pens, filled);
        // Stored after the layout so that the next repaint test and the box getters see where the
        // item now lies.
        item->get_bounding_box(entry.drawn_box);
        item->get_control_point(entry.control_x, entry.control_y);

        if (own_font) {
            // The former font goes back first, because GDI does not free a font that is still
            // selected in a device context.
            port::win::SelectObject(dc, kept_font);
            port::win::DeleteObject(own_font);
        }
    }
}

// Draws from the points of the last layout and leaves the entries' boxes and dirty flags
// untouched. There are no indexed or thick pens here, and no item font is selected: texts come out
// in whatever font the device holds.
void caption_class::draw_caption(int32_t style, HPEN pen, HPEN shadow_pen, HPEN highlight_pen, HPEN dotted_pen,
                                 HPEN dotted_shadow_pen, HPEN dotted_highlight_pen, HDC dc, TEXTMETRIC,
                                 const region_rect* repaint_area, int32_t which, HPEN alternate_pen) {
    static const char name[] = "caption_class::draw_caption";
    if (!can_draw(name, entries, dc)) return;
    int32_t index = 0;
    for (caption_entry& entry : entries) {
        const int32_t at = index++;
        if (!entry.item || !entry_selected(entry, at, repaint_area, which)) continue;
        norva_ref_ptr<base_caption_item_class> item = entry.item;
        const item_pens pens = choose_pens(*item, pen, shadow_pen, highlight_pen, dotted_pen, dotted_shadow_pen,
                                           dotted_highlight_pen, nullptr, alternate_pen);
        // The style is passed on unresolved, so the automatic style draws every item with a
        // shadow, whatever its colour. Filled shapes are stroked as outlines.
        draw_item(name, dc, *item, style, pens, false);
    }
}

void caption_class::draw_text(HDC dc, const norva_string_class& text, int32_t x, int32_t y, int32_t style,
                              COLORREF colour, COLORREF shadow_colour) {
    // An unknown style draws nothing at all, rather than falling back to plain text.
    if (text.empty() || style < CAPTION_STYLE_PLAIN || style > CAPTION_STYLE_AUTOMATIC) return;
    // With an opaque background each later copy would paint its box over the shadow copies beneath
    // it.
    port::win::SetBkMode(dc, port::win::TRANSPARENT);
    // The given y is the baseline, not the top of the letters. Alignment, background mode and text
    // colour stay set on the device after the call.
    port::win::SetTextAlign(dc, port::win::TA_BASELINE);
    auto out = [&](int32_t at_x, int32_t at_y) { port::win::TextOut(dc, at_x, at_y, text.c_str(), text.length()); };
    if (style == CAPTION_STYLE_OUTLINED) {
        // The eight neighbours of the text position; together the copies form a one-pixel rim
        // around the letters.
        static const int32_t offsets[8][2] = {{0, -1}, {1, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, 1}, {1, 0}, {-1, 0}};
        port::win::SetTextColor(dc, shadow_colour);
        for (const auto& o : offsets) out(x + o[0], y + o[1]);
    } else if (style == CAPTION_STYLE_SHADOWED || style == CAPTION_STYLE_AUTOMATIC) {
        port::win::SetTextColor(dc, shadow_colour);
        out(x + 1, y + 1);
    }
    // The text proper comes last, on top of its outline or shadow.
    port::win::SetTextColor(dc, colour);
    out(x, y);
}

void caption_class::draw_polyline(HDC dc, int32_t style, HPEN pen, HPEN shadow_pen, const POINT* points, int32_t n) {
    static const char name[] = "caption_class::draw_polyline";
    // A single point draws nothing, as on the platform.
    if (!points || n < 2 || style < CAPTION_STYLE_PLAIN || style > CAPTION_STYLE_AUTOMATIC) return;
    // The lambda is called once for the shadow copy, if there is one, and once for the points
    // themselves, so both have the same n points.
    stroke_with_shadow(name, dc, style, pen, shadow_pen, points, static_cast<size_t>(n),
                       [&](const POINT* p) { port::win::Polyline(dc, p, n); });
}

// Takes no style and draws no shadow. Polygon joins the last point to the first and fills with the
// brush already selected in the device, so the caller decides the fill.
void caption_class::draw_filled_polygon(HDC dc, HPEN pen, const POINT* points, int32_t n) {
    if (!points || n < 2) return;
    HGDIOBJ kept = port::win::SelectObject(dc, pen_or_stock(pen, port::win::WHITE_PEN));
    // Winding mode also fills the inner parts of an outline that overlaps itself in one direction,
    // which alternate mode would leave as holes.
    port::win::SetPolyFillMode(dc, port::win::WINDING);
    port::win::Polygon(dc, points, n);
    port::win::SelectObject(dc, kept);
}

void caption_class::draw_poly_polyline(HDC dc, int32_t style, HPEN pen, HPEN shadow_pen, const POINT* points,
                                       const DWORD* counts, int32_t n, int32_t one_at_a_time) {
    static const char name[] = "caption_class::draw_poly_polyline";
    if (!points || !counts || n <= 0 || style < CAPTION_STYLE_PLAIN || style > CAPTION_STYLE_AUTOMATIC) return;
    size_t total = 0;
    // The runs lie one after another in points, so the sum of their lengths is the number of
    // points the shadow copy needs.
    for (int32_t i = 0; i < n; ++i) total += counts[i];
    auto stroke = [&](const POINT* p) {
        if (!one_at_a_time) {
            port::win::PolyPolyline(dc, p, counts, static_cast<DWORD>(n));
            return;
        }
        size_t at = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A run of fewer than two points draws nothing, but the offset must still pass over
            // it. Counts {3, 1, 2} draw points 0 to 2, skip point 3 and draw points 4 and 5.
            if (counts[i] >= 2) port::win::Polyline(dc, p + at, static_cast<int>(counts[i]));
            at += counts[i];
        }
    };
    stroke_with_shadow(name, dc, style, pen, shadow_pen, points, total, stroke);
}
