/*
 * Places a text with an optional box and an optional anchor, and draws a leader line with an arrow
 * head between text and anchor. Setters and the attribute reader only store values; setup_object
 * turns them into screen positions, lays out text_item and, given an anchor, leader_line, and
 * hides both if the place lies outside the window. After that do_final_move shifts the laid-out
 * parts and the getters read them. The flag is_set_up speaks for the leader alone, so a text
 * without an anchor can be laid out while the flag is 0.
 */
#include "markup/captions/caption_anchor_text.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "base/string_tokenizer.h"
#include "markup/captions/caption_arrows.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// The next piece of a tokenised value as a real; a missing piece reads as 0.
float next_real(string_tokenizer_class& pieces, const char* delimiters) {
    // The delimiters may change from call to call, which lets one tokenizer walk a value such as
    // "10,20|30,40". A piece that holds no number also reads as 0, since strtof then returns 0.
    const char* piece = pieces.next_token(delimiters);
    return piece ? std::strtof(piece, nullptr) : 0.0f;
}

// A missing flag reads as 0, which leaves the box or anchor it belongs to switched off.
int32_t next_flag(string_tokenizer_class& pieces, const char* delimiters) {
    const char* piece = pieces.next_token(delimiters);
    return piece ? caption_read_int(piece) : 0;
}

}  // namespace

caption_anchor_pt_text_class::caption_anchor_pt_text_class()
    : is_set_up(0),
      anchor_point{0, 0},
      attach_point{0, 0},
      anchor_screen{0, 0},
      leader_thickness(0),
      origin_x(0),
      origin_y(0),
      zoom_x(1.0f),
      zoom_y(1.0f),
      box_corner_1{0, 0},
      box_corner_2{0, 0},
      has_box(0),
      has_anchor(0),
      justification(CAPTION_TOP_LEFT),
      box_display_units(0),
      anchor_display_units(0) {}

caption_anchor_pt_text_class::~caption_anchor_pt_text_class() = default;

// Goes through both setters, so the rotation is derived from the corners and is_set_up is cleared.
// The two display-unit flags are not touched; they have to be set separately and before
// setup_object.
int caption_anchor_pt_text_class::set_parameters(int32_t has_box_value, const caption_point_f& corner_1,
                                                 const caption_point_f& corner_2, int32_t has_anchor_value,
                                                 const caption_point_f& anchor, const norva_string_class& text,
                                                 int32_t justification_value) {
    text_string = text;
    justification = justification_value;
    set_text_bounding_box(has_box_value, corner_1, corner_2);
    set_anchor_point(has_anchor_value, anchor);
    return 0;
}

int caption_anchor_pt_text_class::set_text_bounding_box(int32_t has_box_value, const caption_point_f& corner_1,
                                                        const caption_point_f& corner_2) {
    static const char name[] = "caption_arrow_class::set_text_bounding_box";
    has_box = has_box_value;
    // Without a box the earlier corners and the earlier rotation stay as they are; only the flag
    // changes.
    if (has_box) {
        box_corner_1 = corner_1;
        box_corner_2 = corner_2;
        const bool right = corner_1.x > corner_2.x;
        // Corner 1 is where the text begins, so its place relative to corner 2 gives the turn:
        // left and above 0, left and below 1, right and below 2, right and above 3. Corners (10,
        // 50) and (30, 20) have the larger y first and the smaller x first, which gives 1. Equal
        // coordinates count as not greater, so a box of no size gives 0.
        const uint32_t quarters = corner_1.y > corner_2.y ? (right ? 2 : 1) : (right ? 3 : 0);
        if (set_text_rotation_quarters(quarters) != 0)
            norva_log_info() << name << ": cannot set text rotation" << norva_log_eol;
    }
    is_set_up = 0;
    return 0;
}

// The point is stored even when the flag is 0, because setup_object converts it in any case and
// calculate_text_pos places a text without a box relative to it.
int caption_anchor_pt_text_class::set_anchor_point(int32_t has_anchor_value, const caption_point_f& point) {
    has_anchor = has_anchor_value;
    anchor_point = point;
    is_set_up = 0;
    return 0;
}

base_caption_item_class* caption_anchor_pt_text_class::clone() const {
    return new caption_anchor_pt_text_class(*this);
}

// Fractions are scaled by the window's size and rounded to whole pixels: 0.25 in a window 800 wide
// gives 200. Image pixels go through the origin and zoom held by the call instead.
caption_point_f caption_anchor_pt_text_class::to_screen_point(const caption_point_f& p, int32_t display_units,
                                                              const caption_layout_call& call) const {
    if (!display_units) return call.rounded_screen_point(p);
    const region_rect none;
    const region_rect& window = call.window_rect ? *call.window_rect : none;
    return caption_point_f{static_cast<float>(caption_round(static_cast<double>(p.x) * window.width)),
                           static_cast<float>(caption_round(static_cast<double>(p.y) * window.height))};
}

// Picks the middle of the side that faces the anchor, 2 pixels outside the box so that the leader
// does not touch the letters. Even quarters use the top or bottom side, odd ones the left or
// right. For a box at (100, 50) of 40 by 10 and an anchor at (0, 0) the result is (120, 48) for
// even quarters and (98, 55) for odd ones.
caption_point_f caption_anchor_pt_text_class::attachment_point(const region_rect& box,
                                                               const caption_point_f& anchor) const {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    if (get_text_rotation_quarters() % 2 == 0)
        return caption_point_f{static_cast<float>(x + w / 2), static_cast<float>(y >= anchor.y ? y - 2 : y + h + 2)};
    return caption_point_f{static_cast<float>(x >= anchor.x ? x - 2 : x + w + 2), static_cast<float>(y + h / 2)};
}

// Expects x and y in screen pixels. The rotation is handed over on each call because text_item
// keeps its own copy, and it must be there before the layout. An empty text returns early and
// leaves text_item as it was.
void caption_anchor_pt_text_class::lay_out_text(float x, float y, const caption_layout_call& call) {
    if (text_string.empty()) return;
    text_item.set_text_rotation_quarters(static_cast<uint32_t>(get_text_rotation_quarters()));
    text_item.set_text_parameters(text_string, x, y, CAPTION_POS_IMAGE_PIXELS, justification);
    text_item.set_keep_inside(0, 1, 0, 0);
    call.lay_out_on_screen(text_item, 1);
}

// With a box the position follows from its corners and the justification. Without one the text is
// laid out once on trial to learn its size, which overwrites text_item and bounding_box;
// setup_object therefore lays the text out again at the position returned here.
void caption_anchor_pt_text_class::calculate_text_pos(const caption_layout_call& call, float& x, float& y) {
    static const char name[] = "caption_anchor_pt_text_class::calculate_text_pos";
    if (has_box) {
        const caption_point_f c1 = to_screen_point(box_corner_1, box_display_units, call);
        const caption_point_f c2 = to_screen_point(box_corner_2, box_display_units, call);
        // Corner 1 gives y for each justification, while x is the edge the text is aligned to.
        // With corners at x 100 and 300, right gives 300, middle gives 200 and the others give
        // 100.
        y = c1.y;
        x = justification == CAPTION_TOP_RIGHT ? c2.x
            : justification == CAPTION_TOP_MIDDLE ? static_cast<float>((static_cast<double>(c1.x) + c2.x) / 2)
                                                  : c1.x;
        norva_log_debug() << name << ": input text position = " << box_corner_1.x << ", " << box_corner_1.y
                          << norva_log_eol;
        norva_log_debug() << name << ": output text position = " << x << ", " << y << norva_log_eol;
        return;
    }
    const region_rect none;
    const region_rect& window = call.window_rect ? *call.window_rect : none;
    const caption_point_f a = anchor_screen;
    // Half way from the anchor to the farther edge.
    const double left = static_cast<double>(a.x) - window.x;
    // Since left is measured from the window's edge, the width less left is what remains on the
    // other side, whatever the window's x is.
    const double right = window.width - left;
    const double top = static_cast<double>(a.y) - window.y;
    const double bottom = window.height - top;
    // The farther side has more room for the text. In a window from 0 to 800 an anchor at x 600
    // has 600 to its left and 200 to its right, so x becomes 600 - 300 = 300.
    x = static_cast<float>(left >= right ? a.x - left / 2 : a.x + right / 2);
    y = static_cast<float>(top >= bottom ? a.y - top / 2 : a.y + bottom / 2);
    // The size of the text is known only after a layout, and both the leader's start and the
    // length limit below need it.
    lay_out_text(x, y, call);
    text_item.get_bounding_box(bounding_box);
    const caption_point_f p = attachment_point(bounding_box, a);
    const double dx = static_cast<double>(a.x) - p.x;
    const double dy = static_cast<double>(a.y) - p.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double w = bounding_box.width;
    // Keeps the leader from growing longer than the text is wide. The point q lies on the line
    // from the anchor to the trial attachment, at distance w from the anchor: with the anchor at
    // (600, 300), the attachment at (300, 300) and w = 100, q is (500, 300) and x becomes 450. A
    // shorter leader leaves the half-way position unchanged.
    if (d > w && d != 0) {
        const double qx = a.x - dx * w / d;
        const double qy = a.y - dy * w / d;
        x = static_cast<float>(qx - bounding_box.width / 2.0);
        y = static_cast<float>(bounding_box.y <= a.y ? qy - bounding_box.height : qy + bounding_box.height);
    }
}

// The order matters: calculate_text_pos reads anchor_screen, the leader starts from the box of the
// final text layout, and the visibility test comes last because it may blank what was laid out
// before it.
void caption_anchor_pt_text_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                                float zoom_y_value, const region_rect* image_rect,
                                                const region_rect* window_rect, int32_t line_thickness,
                                                HDC device_context, TEXTMETRIC font_struct, int32_t min_char,
                                                int32_t max_char, const caption_char_extents* font_extents,
                                                int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_anchor_pt_text_class::setup_object";
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x_value,   zoom_y_value, image_rect,
                                   window_rect,    line_thickness, device_context, font_struct,  min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width,  image_height};
    anchor_screen = to_screen_point(anchor_point, anchor_display_units, call);
    float text_x = 0, text_y = 0;
    calculate_text_pos(call, text_x, text_y);
    lay_out_text(text_x, text_y, call);
    text_item.get_bounding_box(bounding_box);
    norva_log_debug() << name << ": drawn_region ( x, y, w, h ) = ( " << bounding_box.x << ", " << bounding_box.y
                      << ", " << bounding_box.width << ", " << bounding_box.height << " )" << norva_log_eol;

    // Cleared first so that a leader from an earlier call is not offered when the anchor has since
    // been switched off.
    is_set_up = 0;
    if (has_anchor) {
        // Taken anew from the final box; the attachment used in calculate_text_pos belonged to the
        // trial layout.
        attach_point = attachment_point(bounding_box, anchor_screen);
        origin_x = image_origin_x;
        origin_y = image_origin_y;
        zoom_x = zoom_x_value;
        zoom_y = zoom_y_value;
        const double length = std::hypot(static_cast<double>(anchor_screen.x) - attach_point.x,
                                         static_cast<double>(anchor_screen.y) - attach_point.y);
        caption_point_f points[6];
        // The size passed for the arrow head grows with the leader, at an eighth of its length: 80
        // pixels give 10. The array has room for 6 points, so the count returned must not exceed
        // that.
        const int32_t n = caption_open_arrow_points(attach_point, anchor_screen, length / 8, points);
        leader_line.set_num_points(n, 1);
        for (int32_t i = 0; i < n; ++i) leader_line.set_point(i, points[i].x, points[i].y);
        call.lay_out_on_screen(leader_line, leader_thickness);
        is_set_up = 1;
        region_rect box;
        leader_line.get_bounding_box(box);
        // Widens the box from the text alone to text and leader together. The attachment point has
        // to be computed before this, as it needs the text's own box.
        bounding_box.unite(box);
    }

    const region_rect none;
    const region_rect& window = window_rect ? *window_rect : none;
    bool visible = false;
    // A boxed text without an anchor is judged by its own area. Any shift that text_item reports
    // is undone first, so that a text pushed into the window from outside still counts as outside:
    // a box now at x 0 that was moved by 30 is tested at -30.
    if (has_box && !has_anchor) {
        region_rect box, overlap;
        text_item.get_bounding_box(box);
        int32_t moved_x = 0, moved_y = 0;
        if (text_item.is_set_up) text_item.get_moved_pixels(moved_x, moved_y);
        box.offset(-moved_x, -moved_y);
        overlap.intersect(box, window);
        visible = !overlap.is_empty();
    } else {
        // In the other cases the anchor decides, even if the text itself would be in view. The
        // comparisons are strict, so an anchor exactly on the window's edge hides the annotation.
        // With neither box nor anchor flag set, the stored anchor_point still decides.
        visible = anchor_screen.x > 0 && anchor_screen.x < window.width && anchor_screen.y > 0 &&
                  anchor_screen.y < window.height;
    }
    if (!visible) {
        // Only the laid-out parts are blanked. The members text_string, anchor_point and the
        // corners keep their values, so a later setup_object with another window can show the
        // annotation again.
        text_item.set_text_parameters(" ", 0, 0, CAPTION_POS_IMAGE_PIXELS, justification);
        leader_line.set_num_points(0, 0);
        is_set_up = 0;
    }
}

// The leader is moved only if this layout built one, whereas the text is moved in either case
// because is_set_up says nothing about it.
int caption_anchor_pt_text_class::do_final_move(int32_t dx, int32_t dy) {
    if (is_set_up) leader_line.do_final_move(dx, dy);
    text_item.do_final_move(dx, dy);
    return 0;
}

// Does not look at is_set_up, which stays 0 for a text without an anchor. An empty text_string is
// a normal case and returns 0 with an empty text at (0, 0).
int caption_anchor_pt_text_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_anchor_pt_text_class::get_text";
    text.clear();
    x = 0;
    y = 0;
    if (text_string.empty()) {
        norva_log_debug() << name << ": text caption is null, this is a normal line arrow class." << norva_log_eol;
        return 0;
    }
    if (text_item.get_text(i, text, x, y) != 0) {
        norva_log_error() << name << ": unable to get text object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_anchor_pt_text_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    static const char name[] = "caption_anchor_pt_text_class::get_primitive";
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a arrow.  There are no primitive types: " << kind << norva_log_eol;
        return -1;
    }
    // Reached for each annotation without an anchor or out of view, since get_number_of_primitives
    // still reports one polyline for them. Callers must take -1 here as "no leader" and not as a
    // reason to stop.
    if (!is_set_up) {
        norva_log_info() << name << ": the setup_object() has not been run for this arrow." << norva_log_eol;
        return -1;
    }
    if (i != 0 || leader_line.get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Reports the text's end of the leader, not the anchor, and so fails when there is no leader.
int caption_anchor_pt_text_class::get_control_point(int32_t& x, int32_t& y) {
    static const char name[] = "caption_anchor_pt_text_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": the arrow object has not been set up yet" << norva_log_eol;
        return -1;
    }
    x = caption_round(attach_point.x);
    y = caption_round(attach_point.y);
    return 0;
}

// Writes the layouts that update_with_xml_attribute splits again, such as "1|10,20|30,40" for a
// box. The format %g keeps six significant digits, so 1234.567 is stored as 1234.57.
int caption_anchor_pt_text_class::write_xml_attributes(caption_attribute_list& list) {
    char value[256];
    std::snprintf(value, sizeof value, "%d|%g,%g|%g,%g", has_box, static_cast<double>(box_corner_1.x),
                  static_cast<double>(box_corner_1.y), static_cast<double>(box_corner_2.x),
                  static_cast<double>(box_corner_2.y));
    add_xml_attribute(list, "bounding_box", value);
    std::snprintf(value, sizeof value, "%d|%g,%g", has_anchor, static_cast<double>(anchor_point.x),
                  static_cast<double>(anchor_point.y));
    add_xml_attribute(list, "anchor_point", value);
    add_xml_attribute(list, "text", text_string);
    add_xml_attribute(list, "justify", caption_justification_name(justification));
    return base_caption_item_class::write_xml_attributes(list);
}

// Names are compared without regard to case, and a name not known here is passed on to the base
// class.
int caption_anchor_pt_text_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    if (strcasecmp(key, "text") == 0) {
        // Stored only; the text on screen changes with the next setup_object.
        text_string = attribute.value;
        return 0;
    }
    if (strcasecmp(key, "justify") == 0) {
        justification = caption_justification_from_name(attribute.value.c_str());
        return 0;
    }
    if (strcasecmp(key, "bounding_box") == 0) {
        string_tokenizer_class pieces(attribute.value.c_str());
        // The delimiter alternates with the layout: "1|10,20|30,40" yields 1, 10, 20, 30 and 40 in
        // turn. If the second corner is missing it reads as (0, 0), and a first corner of (10, 20)
        // then turns the text by two quarters.
        const int32_t flag = next_flag(pieces, "|");
        caption_point_f c1{0, 0}, c2{0, 0};
        c1.x = next_real(pieces, ",");
        c1.y = next_real(pieces, "|");
        c2.x = next_real(pieces, ",");
        c2.y = next_real(pieces, "|");
        // Uses the setter and not the fields, because the rotation is not stored in this value and
        // has to be derived again from the corners.
        set_text_bounding_box(flag, c1, c2);
        return 0;
    }
    if (strcasecmp(key, "anchor_point") == 0) {
        string_tokenizer_class pieces(attribute.value.c_str());
        const int32_t flag = next_flag(pieces, "|");
        caption_point_f p{0, 0};
        p.x = next_real(pieces, ",");
        p.y = next_real(pieces, "|");
        set_anchor_point(flag, p);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}
