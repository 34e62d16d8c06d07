/*
 * Lays out text captions on screen, as one line or as a stack of lines, and hands out their
 * strings with the points to draw them at. In setup_object the text is measured, its anchor mapped
 * to the screen, shifted by the justification, boxed, given its quarter turns and passed to
 * keep_inside. A draw point is the left end of the baseline, so ascent lies above it and descent
 * below. Both classes use the same helpers for these steps, so a change to a helper moves both
 * kinds of caption. Moving a caption or fetching its text needs a successful setup_object first,
 * which is_set_up records.
 */
#include "markup/captions/caption_text.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/planes/rotated_coordinates.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// Indexed by the justification code, which is 3 * horizontal + vertical, with left, middle, right
// across and bottom, middle, top down. Code 5 is column 1, row 2, so "top_middle". The order must
// match the enum and the / 3 and % 3 splits below.
const char* const k_justification_names[9] = {"bottom_left",   "middle_left", "top_left",
                                              "bottom_middle", "middle_middle", "top_middle",
                                              "bottom_right",  "middle_right", "top_right"};

// A draw point is kept in the signed 16-bit range instead of wrapping, so a
// text far off screen at high zoom stays off screen.
int32_t clamp_draw(double v) {
    // A zoomed position of 40000 becomes 32767. Cut to 16 bits it would wrap to -25536, on the
    // opposite side of the screen.
    const int32_t t = caption_trunc(v);
    return t > 32767 ? 32767 : t < -32768 ? -32768 : t;
}

// Offsets that put the justification's point of a w x (a + d) text on the
// anchor; false for an unknown justification (offsets 0).
bool justification_offsets(int32_t justification, double w, double a, double d, double& ox, double& oy) {
    // Zeroed first because the callers only log a false result and go on with these offsets, which
    // puts the start of the baseline on the anchor.
    ox = 0;
    oy = 0;
    if (justification < 0 || justification > 8) return false;
    const int32_t horizontal = justification / 3;
    const int32_t vertical = justification % 3;
    ox = horizontal == 0 ? 0.0 : horizontal == 1 ? -w / 2.0 : -w;
    // Screen y grows downward and the draw point is on the baseline. With a = 10 and d = 4 the
    // offset is -4 for bottom, 3 for middle and 10 for top, so the text spans -14 to 0, -7 to 7
    // and 0 to 14 around the anchor.
    oy = vertical == 0 ? -d : vertical == 1 ? (a + d) / 2.0 - d : a;
    return true;
}

// The draw point of an anchor by position mode; false for an unknown mode.
bool place_anchor(int32_t pos_enum, double rx, double ry, double ox, double oy, float zoom_x, float zoom_y,
                  int32_t origin_x, int32_t origin_y, double c, double h, const region_rect* image_rect,
                  const region_rect* window_rect, int32_t& draw_x, int32_t& draw_y) {
    // The zoom scales the anchor alone. ox and oy come from the measured text, which is already in
    // screen pixels, so they are added unscaled.
    if (pos_enum == CAPTION_POS_IMAGE_PIXELS) {
        draw_x = clamp_draw(ox + static_cast<double>(zoom_x) * rx + origin_x);
        draw_y = clamp_draw(static_cast<double>(zoom_y) * ry + origin_y + oy);
        return true;
    }
    // An unknown mode leaves before the draw point is written, so draw_x and draw_y keep what they
    // held.
    if (pos_enum != CAPTION_POS_IMAGE_CHARS && pos_enum != CAPTION_POS_WINDOW_CHARS) return false;
    const region_rect none;
    const region_rect* r = pos_enum == CAPTION_POS_IMAGE_CHARS ? image_rect : window_rect;
    // A default-constructed rectangle stands in for a null one, so the sums below need no null
    // test.
    const region_rect& rect = r ? *r : none;
    // A value of 0 or more counts cells from the left edge, a negative one from the last pixel
    // column. With c = 8 and a rectangle 100 wide at x = 20, rx = 2 gives 36 and rx = -2 gives 20
    // + 100 - 1 - 16 = 103, before ox is added.
    draw_x = clamp_draw(rx >= 0 ? ox + rx * c + rect.x : ox + rect.x + rect.width - 1.0 + rx * c);
    // The same rule downward, with the line height h as the cell: ry = -1 lies one line height
    // above the last pixel row.
    draw_y = clamp_draw(ry >= 0 ? oy + ry * h + rect.y : oy + rect.y + rect.height - 1.0 + ry * h);
    return true;
}

// An anchor in image pixels turns and flips with the image; one in
// character cells keeps its corner of the image or window rectangle.
void anchor_in_view(int32_t pos_enum, double x, double y, int32_t image_width, int32_t image_height,
                    int32_t rotation_kind, double& rx, double& ry) {
    // rx and ry are written for pixel anchors only, so the caller must fill them with x and y
    // beforehand.
    if (pos_enum == CAPTION_POS_IMAGE_PIXELS) get_rotated_pixel(x, y, image_width, image_height, rotation_kind, rx, ry);
}

// Measures through the device or the table.
int measure(const norva_string_class& text, HDC dc, const TEXTMETRIC& font, int32_t min_char, int32_t max_char,
            const caption_char_extents* table, int32_t& char_width, int32_t& ascent, int32_t& descent,
            caption_char_extents& extents) {
    // A device context takes precedence; the character range and table count only without one.
    // Callers treat a nonzero result as failure.
    if (dc) return base_caption_item_class::get_extents(text, dc, font, char_width, ascent, descent, extents);
    return base_caption_item_class::get_extents(text, min_char, max_char, table, char_width, ascent, descent,
                                                extents);
}

// Moves never wrap a coordinate: far moves stop at the int range.
void add_to(int32_t& value, int32_t delta) { value = caption_trunc(static_cast<double>(value) + delta); }

// The argument order of set is width, height, x, y. A 40 x 14 box at (101, 40) becomes 42 x 16 at
// (100, 39), one pixel more on each side.
void grow(region_rect& box) { box.set(box.width + 2, box.height + 2, box.x - 1, box.y - 1); }

}  // namespace

const char* caption_justification_name(int32_t justification) {
    // Code 8 shares the fallback with the unknown codes, which keeps the index inside the table
    // for negative input too. The string is static and must not be freed.
    return k_justification_names[(justification >= 0 && justification <= 7) ? justification : 8];
}

int32_t caption_justification_from_name(const char* name) {
    // strcasecmp reads the name straight away, so it must not be null.
    for (int32_t j = 0; j < 9; ++j)
        if (strcasecmp(name, k_justification_names[j]) == 0) return j;
    return CAPTION_TOP_RIGHT;
}

// Splits the code as justification_offsets does, but on a finished box. Halves are cut down: a box
// 7 wide at x = 10 has its middle pivot at 13. An unknown code is logged and still yields a usable
// pivot.
void get_pivot_from_justification(const region_rect& rect, int32_t justification, int32_t& px, int32_t& py) {
    static const char name[] = "get_pivot_from_justification";
    if (justification < 0 || justification > 8) {
        norva_log_error() << name << ": Unknown justification, assuming top left" << norva_log_eol;
        px = rect.x;
        py = rect.y;
        return;
    }
    const int32_t horizontal = justification / 3;
    const int32_t vertical = justification % 3;
    px = horizontal == 0 ? rect.x : horizontal == 1 ? rect.x + rect.width / 2 : rect.x + rect.width;
    py = vertical == 0 ? rect.y + rect.height : vertical == 1 ? rect.y + rect.height / 2 : rect.y;
}

void caption_turn_point(int32_t quarters, int32_t px, int32_t py, int32_t& x, int32_t& y) {
    // Both differences are taken before x is overwritten, since each new coordinate may depend on
    // the other old one. Working in double keeps the difference of two far apart coordinates from
    // overflowing.
    const double dx = static_cast<double>(x) - px;
    const double dy = static_cast<double>(y) - py;
    switch (quarters) {
        // A point 10 to the right of the pivot (dx = 10, dy = 0) goes to 10 above it.
        case 1:
            x = caption_trunc(px + dy);
            y = caption_trunc(py - dx);
            break;
        case 2:
            x = caption_trunc(px - dx);
            y = caption_trunc(py - dy);
            break;
        // The same point goes to 10 below the pivot.
        case 3:
            x = caption_trunc(px - dy);
            y = caption_trunc(py + dx);
            break;
        // Zero and any count outside 1 to 3 leave the point where it is.
        default:
            break;
    }
}

void caption_turn_rect(int32_t quarters, int32_t px, int32_t py, region_rect& rect) {
    if (quarters < 1 || quarters > 3) return;
    int32_t cx = rect.x;
    int32_t cy = rect.y;
    int32_t w = rect.width;
    int32_t h = rect.height;
    // Picks the corner that will be top left after the turn: top right for one quarter, bottom
    // right for two, bottom left for three. A 40 x 10 rectangle at (0, 0) turned once about (0, 0)
    // starts from (40, 0), which lands on (0, -40), and the result is 10 x 40 there.
    if (quarters == 1 || quarters == 2) cx = caption_trunc(static_cast<double>(cx) + rect.width);
    if (quarters == 2 || quarters == 3) cy = caption_trunc(static_cast<double>(cy) + rect.height);
    // An odd number of quarters swaps width and height; a half turn keeps them.
    if (quarters != 2) {
        w = rect.height;
        h = rect.width;
    }
    caption_turn_point(quarters, px, py, cx, cy);
    rect.set(w, h, cx, cy);
}

// ---------------------------------------------------------------- one line

caption_text_class::caption_text_class()
    : pos_enum(0), justification(0), x(0), y(0), font_size(0), draw_x(0), draw_y(0) {}

caption_text_class::~caption_text_class() = default;

// Stores the input alone: the draw point and the box follow at the next setup_object. The mode and
// justification are not checked here; setup_object logs the ones it does not know.
void caption_text_class::set_text_and_position(const norva_string_class& value, float x_value, float y_value,
                                               int32_t pos, int32_t justify) {
    text = value;
    x = x_value;
    y = y_value;
    pos_enum = pos;
    justification = justify;
}

// Gives back the anchor as it was set. The place on screen comes from get_text.
void caption_text_class::get_text_and_position(norva_string_class& value, float& x_value, float& y_value,
                                               int32_t& pos, int32_t& justify) const {
    value = text;
    x_value = x;
    y_value = y;
    pos = pos_enum;
    justify = justification;
}

// The size is stored unchecked, since get_font applies the range. The rotation goes to the base
// class, and setup_object reads it back as a number of quarter turns.
void caption_text_class::set_font(norva_string_class name, int32_t size, int32_t rotation) {
    font_name = name;
    font_size = size;
    set_text_rotation(rotation);
}

// Fails with the outputs untouched unless a font name is set and the size is 1 to 1000.
// write_xml_attributes relies on that to leave the font out.
int caption_text_class::get_font(norva_string_class& name, int32_t& size, int32_t& rotation) const {
    if (font_name.empty() || font_size < 1 || font_size > 1000) return -1;
    name = font_name;
    size = font_size;
    rotation = font_orientation;
    return 0;
}

// Compares the anchor exactly, and the text. Position mode, justification and font do not count,
// so captions that differ only in those are equal.
bool caption_text_class::operator==(const caption_text_class& other) const {
    return x == other.x && y == other.y && text == other.text;
}

base_caption_item_class* caption_text_class::clone() const {
    return new caption_text_class(*this);
}

// measure, anchor_in_view, justification_offsets and place_anchor run in this order, as each needs
// results of those before it. An unknown justification or position mode is logged but does not
// stop the layout.
void caption_text_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                      float zoom_y_value, const region_rect* image_rect,
                                      const region_rect* window_rect, int32_t, HDC device_context,
                                      TEXTMETRIC font_struct, int32_t min_char, int32_t max_char,
                                      const caption_char_extents* font_extents, int32_t rotation_kind,
                                      int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_text_class::setup_object";
    int32_t c = 0, ascent = 0, descent = 0;
    caption_char_extents ext{};
    if (measure(text, device_context, font_struct, min_char, max_char, font_extents, c, ascent, descent, ext) != 0) {
        norva_log_error() << name
                          << (device_context ? ": unable to get text extents from XFontStruct."
                                             : ": unable to get text extents from font_extents.")
                          << "  Object not set up" << norva_log_eol;
        return;
    }
    // Takes the new origin and zoom before the members zoom_x, zoom_y, origin_x and origin_y are
    // read for the placement.
    start_layout(image_origin_x, image_origin_y, zoom_x_value, zoom_y_value);
    // Preset because anchor_in_view leaves them alone for anchors in character cells.
    double rx = x, ry = y;
    anchor_in_view(pos_enum, x, y, image_width, image_height, rotation_kind, rx, ry);
    double ox = 0, oy = 0;
    if (!justification_offsets(justification, ext.width, ext.ascent, ext.descent, ox, oy))
        norva_log_error() << name << ": unsupported justification: " << justification << norva_log_eol;
    // c and h describe a cell of the font and scale anchors given in characters, while ext
    // describes this text and drives the justification.
    const double h = static_cast<double>(ascent) + descent;
    if (!place_anchor(pos_enum, rx, ry, ox, oy, zoom_x, zoom_y, origin_x, origin_y, c, h, image_rect, window_rect,
                      draw_x, draw_y))
        norva_log_error() << name << ": unsupported pixel_or_char_pos_enum: " << pos_enum << norva_log_eol;
    // The box covers the span between the bearings, not the advance width. With bearings 1 and 41,
    // ascent 10, descent 4 and draw point (100, 50) it is 40 x 14 at (101, 40).
    bounding_box.set(std::abs(ext.rbearing - ext.lbearing), ext.ascent + ext.descent, draw_x + ext.lbearing,
                     draw_y - ext.ascent);
    const int32_t q = get_text_rotation_quarters();
    if (q) {
        int32_t px = 0, py = 0;
        // The pivot is the justified point of the unturned box, so that point stays in place while
        // the text turns around it. It has to be taken before caption_turn_rect changes the box.
        get_pivot_from_justification(bounding_box, justification, px, py);
        caption_turn_point(q, px, py, draw_x, draw_y);
        caption_turn_rect(q, px, py, bounding_box);
    }
    // do_final_move refuses to work while this is 0, so it is set before keep_inside, ahead of any
    // move.
    is_set_up = 1;
    keep_inside(name, image_rect, window_rect);
    // The margin comes last, so the box is still without it while keep_inside runs.
    grow(bounding_box);
}

// Shifts the finished layout without measuring again. The deltas add up in moved_x and moved_y,
// while the anchor in x and y stays as set.
int caption_text_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_text_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    add_to(draw_x, dx);
    add_to(draw_y, dy);
    add_to(moved_x, dx);
    add_to(moved_y, dy);
    bounding_box.offset(dx, dy);
    return 0;
}

int caption_text_class::get_text(int32_t i, norva_string_class& out, int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_text_class::get_text";
    // Cleared ahead of the checks, so a failed call leaves an empty string and a zero point, not
    // an earlier result.
    out.clear();
    out_x = 0;
    out_y = 0;
    if (i != 0) {
        norva_log_error() << name << ": incorrect object number: " << i << ", should be 0." << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_info() << name << ": the setup_object() has not been run for this text." << norva_log_eol;
        return -1;
    }
    out = text;
    out_x = draw_x;
    out_y = draw_y;
    return 0;
}

// Fails for any index. get_number_of_primitives returns 0, so a caller that loops up to that count
// does not get here.
int caption_text_class::get_primitive(int32_t, int32_t, const POINT*& points, int32_t& count) {
    static const char name[] = "caption_text_class::get_primitive";
    points = nullptr;
    count = 0;
    norva_log_error() << name << ": text object is not a standard primitive" << norva_log_eol;
    return -1;
}

int caption_text_class::get_control_point(int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_text_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    // This is the stored anchor, rounded and in the units of pos_enum, not the draw point that the
    // multi-line class returns.
    out_x = caption_round(x);
    out_y = caption_round(y);
    return 0;
}

int caption_text_class::write_xml_attributes(caption_attribute_list& list) {
    add_xml_attribute(list, "text", text);
    add_xml_attribute(list, "start", caption_format_pair(x, y));
    add_xml_attribute(list, "justify", caption_justification_name(justification));
    norva_string_class name;
    int32_t size = 0, rotation = 0;
    // A caption without a font name or with a size out of range is written without either font
    // attribute.
    if (get_font(name, size, rotation) == 0) {
        add_xml_attribute(list, "font_name", name);
        add_xml_attribute(list, "font_size", norva_string_class(size));
    }
    return base_caption_item_class::write_xml_attributes(list);
}

// Keys match in any case, and one not handled here goes to the base class. The values are only
// stored and show on screen after the next setup_object.
int caption_text_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    const char* value = attribute.value.c_str();
    if (strcasecmp(key, "start") == 0) {
        char* end = nullptr;
        x = std::strtof(value, &end);
        // "12.5,40" gives x = 12.5 and y = 40. Without a comma y keeps its earlier value.
        const char* comma = std::strchr(value, ',');
        if (comma) y = std::strtof(comma + 1, nullptr);
        return 0;
    }
    if (strcasecmp(key, "text") == 0) {
        text = attribute.value;
        return 0;
    }
    if (strcasecmp(key, "justify") == 0) {
        justification = caption_justification_from_name(value);
        return 0;
    }
    if (strcasecmp(key, "font_name") == 0) {
        font_name = attribute.value;
        return 0;
    }
    if (strcasecmp(key, "font_size") == 0) {
        // No range check here: a size outside 1 to 1000 is kept but makes get_font fail.
        font_size = caption_read_int(value);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

// ---------------------------------------------------------------- several lines

caption_multiline_text_class::caption_multiline_text_class() : pos_enum(0), justification(0), x(0), y(0) {}

caption_multiline_text_class::~caption_multiline_text_class() = default;

// Builds new records instead of reusing the old ones, so a copy that shares the old records keeps
// its text.
int caption_multiline_text_class::split_lines() {
    lines.clear();
    norva_string_class current;
    auto add = [&]() {
        text_line_class* line = new text_line_class();
        line->text = current;
        lines.emplace_back(line);
        current.clear();
    };
    // A line feed ends a line and carriage returns are dropped, so "a\r\nb" gives "a" and "b".
    for (int32_t i = 0; i < text.length(); ++i) {
        const char ch = text[i];
        if (ch == '\n')
            add();
        else if (ch != '\r')
            current += ch;
    }
    // Runs even when nothing is left over: "a\n" gives "a" and an empty line, and an empty text
    // gives one empty line. The list is therefore never empty after a split.
    add();
    return 0;
}

void caption_multiline_text_class::set_text_parameters(const norva_string_class& value, float x_value,
                                                       float y_value, int32_t pos, int32_t justify) {
    text = value;
    x = x_value;
    y = y_value;
    pos_enum = pos;
    justification = justify;
    // Keeps lines in step with text, so get_number_of_texts is right before any layout. Assigning
    // to text directly does not split it.
    split_lines();
}

int caption_multiline_text_class::get_moved_pixels(int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_multiline_text_class::get_moved_pixels";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    // The sum of the moves that do_final_move has added up. On failure the outputs stay untouched.
    out_x = moved_x;
    out_y = moved_y;
    return 0;
}

void caption_multiline_text_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                                float zoom_y_value, const region_rect* image_rect,
                                                const region_rect* window_rect, int32_t, HDC device_context,
                                                TEXTMETRIC font_struct, int32_t min_char, int32_t max_char,
                                                const caption_char_extents* font_extents, int32_t rotation_kind,
                                                int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_multiline_text_class::setup_object";
    static const char find_name[] = "caption_multiline_text_class::find_text_pos";
    int32_t c = 0, ascent = 0, descent = 0;
    if (lines.empty()) {
        // Never given a text: one empty line of no size.
        if (split_lines() != 0) return;
    } else {
        // All lines are measured before one is placed, so a failure leaves the draw points alone.
        // c, ascent and descent end up with the values from the last line.
        for (norva_ref_ptr<text_line_class>& line : lines) {
            if (measure(line->text, device_context, font_struct, min_char, max_char, font_extents, c, ascent,
                        descent, line->extents) != 0) {
                norva_log_error() << name
                                  << (device_context ? ": unable to get text extents from XFontStruct."
                                                     : ": unable to get text extents from font_extents.")
                                  << "  Object not set up" << norva_log_eol;
                // Makes get_text, do_final_move and the other checked calls refuse until a later
                // layout succeeds.
                is_set_up = 0;
                return;
            }
            line->font_ascent = ascent;
            line->font_descent = descent;
        }
    }
    start_layout(image_origin_x, image_origin_y, zoom_x_value, zoom_y_value);
    double rx = x, ry = y;
    anchor_in_view(pos_enum, x, y, image_width, image_height, rotation_kind, rx, ry);
    // The distance from one baseline to the next, and the cell height for anchors in characters.
    // It is 0 when no line was measured.
    const int32_t h = ascent + descent;
    // Places each line on the anchor as if it were alone, with its own width, so centred and
    // right-aligned lines line up individually. The stacking follows below.
    for (norva_ref_ptr<text_line_class>& line : lines) {
        const caption_char_extents& ext = line->extents;
        double ox = 0, oy = 0;
        if (!justification_offsets(justification, ext.width, ext.ascent, ext.descent, ox, oy))
            norva_log_error() << find_name << ": unsupported justification: " << justification << norva_log_eol;
        if (!place_anchor(pos_enum, rx, ry, ox, oy, zoom_x, zoom_y, origin_x, origin_y, c, h, image_rect,
                          window_rect, line->draw_x, line->draw_y))
            norva_log_error() << find_name << ": unsupported pixel_or_char_pos_enum: " << pos_enum << norva_log_eol;
        line->box.set(std::abs(ext.rbearing - ext.lbearing), ext.ascent + ext.descent, line->draw_x + ext.lbearing,
                      line->draw_y - ext.ascent);
    }
    // 64 bits wide, so that the number of lines times the line height does not overflow.
    const int64_t n = static_cast<int64_t>(lines.size());
    int64_t shift = 0;
    if (justification >= 0 && justification <= 8) {
        const int32_t vertical = justification % 3;
        // Moves the stack so that its bottom, middle or top meets the anchor. Three lines with h =
        // 14 get -28, -14 or 0. The division cuts toward zero: two lines with h = 15 get -7.
        shift = vertical == 0 ? -(n - 1) * h : vertical == 2 ? 0 : (n - 1) * h / -2;
    } else {
        norva_log_error() << name << ": unsupported justification: " << justification << norva_log_eol;
    }
    bounding_box.clear();
    int64_t u = 0;
    for (norva_ref_ptr<text_line_class>& line : lines) {
        // For the middle case of three lines with h = 14 this yields -14, 0 and 14.
        const int32_t down = caption_trunc(static_cast<double>(shift + u * h));
        line->draw_y = clamp_draw(static_cast<double>(line->draw_y) + down);
        line->box.offset(0, down);
        // Has to follow the offset, so that the joint box covers the lines where they finally
        // stand.
        bounding_box.unite(line->box);
        ++u;
    }
    is_set_up = 1;
    const int32_t q = get_text_rotation_quarters();
    if (q) {
        int32_t px = 0, py = 0;
        // One pivot from the joint box serves every line. Turning each line about its own box
        // would break up the stack.
        get_pivot_from_justification(bounding_box, justification, px, py);
        for (norva_ref_ptr<text_line_class>& line : lines) caption_turn_point(q, px, py, line->draw_x, line->draw_y);
        caption_turn_rect(q, px, py, bounding_box);
    }
    keep_inside(name, image_rect, window_rect);
    grow(bounding_box);
}

// Each line is moved along with the joint box, so the draw points and bounding_box stay
// consistent.
int caption_multiline_text_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_multiline_text_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    for (norva_ref_ptr<text_line_class>& line : lines) {
        add_to(line->draw_x, dx);
        add_to(line->draw_y, dy);
        line->box.offset(dx, dy);
    }
    bounding_box.offset(dx, dy);
    add_to(moved_x, dx);
    add_to(moved_y, dy);
    return 0;
}

int caption_multiline_text_class::get_text(int32_t i, norva_string_class& out, int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_multiline_text_class::get_text";
    out.clear();
    out_x = 0;
    out_y = 0;
    // With no lines n is 0 and any index is refused, as happens before the first text or layout.
    const int32_t n = static_cast<int32_t>(lines.size());
    if (i < 0 || i >= n) {
        norva_log_error() << name << ": incorrect object number: " << i << ", should be 0 to " << n - 1 << " ."
                          << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this text." << norva_log_eol;
        return -1;
    }
    const text_line_class* line = lines[static_cast<size_t>(i)].get();
    if (!line) {
        norva_log_error() << name << ": problem iterating over the lines of text."
                          << "  Programming error " << norva_log_eol;
        return -1;
    }
    out = line->text;
    out_x = line->draw_x;
    out_y = line->draw_y;
    return 0;
}

int caption_multiline_text_class::get_primitive(int32_t, int32_t, const POINT*& points, int32_t& count) {
    static const char name[] = "caption_multiline_text_class::get_primitive";
    points = nullptr;
    count = 0;
    norva_log_error() << name << ": text object is not a standard primitive" << norva_log_eol;
    return -1;
}

int caption_multiline_text_class::get_control_point(int32_t& out_x, int32_t& out_y) {
    static const char name[] = "caption_multiline_text_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": must successfully call setup_object() "
                          << "before calling this" << norva_log_eol;
        return -1;
    }
    if (lines.empty()) {
        norva_log_error() << name << ": no elements in line list, but there should be" << norva_log_eol;
        return -1;
    }
    // The draw point of the first line, with justification, turn and moves included. For a bottom
    // justification with several lines it lies well above the anchor.
    out_x = lines.front()->draw_x;
    out_y = lines.front()->draw_y;
    return 0;
}
