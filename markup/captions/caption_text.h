// Text captions: one line anchored at a point, with its own font and
// quarter-turn rotation, and a text broken at its line feeds into stacked
// lines under one anchor.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/captions/caption_item.h"

// How an anchor point is read.
enum caption_pos_enum {
    // The anchor is turned with the image, scaled by the zoom and shifted by the image origin.
    CAPTION_POS_IMAGE_PIXELS = 0,
    // Counted in character cells from the image rectangle; a negative coordinate counts back from
    // its right or bottom edge.
    CAPTION_POS_IMAGE_CHARS = 1,
    // Counted the same way from the window rectangle, so zoom and image rotation have no effect on
    // the anchor.
    CAPTION_POS_WINDOW_CHARS = 2,
};

// Which point of the text lies on the anchor.
enum caption_justification {
    // The values are 3 * horizontal + vertical. The layout code takes them apart with / 3 and % 3
    // and uses them as an index into the name table, so they cannot be renumbered or reordered on
    // their own.
    CAPTION_BOTTOM_LEFT = 0,
    CAPTION_MIDDLE_LEFT = 1,
    CAPTION_TOP_LEFT = 2,
    CAPTION_BOTTOM_MIDDLE = 3,
    CAPTION_MIDDLE_MIDDLE = 4,
    CAPTION_TOP_MIDDLE = 5,
    CAPTION_BOTTOM_RIGHT = 6,
    CAPTION_MIDDLE_RIGHT = 7,
    CAPTION_TOP_RIGHT = 8,
};

// The XML names of the justifications: 0 to 7 by name, any other code
// "top_right"; reading maps the nine names (in any case) to their codes and
// anything else to CAPTION_TOP_RIGHT.
const char* caption_justification_name(int32_t justification);
int32_t caption_justification_from_name(const char* name);

// The point of rect that lies on the anchor under a justification.
void get_pivot_from_justification(const region_rect& rect, int32_t justification, int32_t& px, int32_t& py);
// Quarter turns counter-clockwise (screen y down) about a pivot.
void caption_turn_point(int32_t quarters, int32_t px, int32_t py, int32_t& x, int32_t& y);
// Counts other than 1 to 3 leave the rectangle unchanged. One and three quarters swap its width
// and height.
void caption_turn_rect(int32_t quarters, int32_t px, int32_t py, region_rect& rect);

// The single-line caption. Its anchor, mode, justification and font are input; draw_x and draw_y
// are results that setup_object computes and do_final_move shifts.
class caption_text_class : public placed_caption_item_class {
public:
    caption_text_class();
    caption_text_class(const caption_text_class& other) = default;
    caption_text_class& operator=(const caption_text_class& other) = default;
    ~caption_text_class() override;

    // Takes effect on screen at the next setup_object.
    void set_text_and_position(const norva_string_class& value, float x_value, float y_value, int32_t pos,
                               int32_t justify);
    void get_text_and_position(norva_string_class& value, float& x_value, float& y_value, int32_t& pos,
                               int32_t& justify) const;
    // The rotation is kept by the base class; only name and size are stored here.
    void set_font(norva_string_class name, int32_t size, int32_t rotation);
    // Returns 0, or -1 when no usable font is set.
    int get_font(norva_string_class& name, int32_t& size, int32_t& rotation) const;
    // Covers text and anchor only, so it does not show whether two captions look alike.
    bool operator==(const caption_text_class& other) const;
    bool operator!=(const caption_text_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    // Must succeed before do_final_move, get_text or get_control_point. A null device_context
    // means measuring with font_extents.
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 1; }
    int get_number_of_primitives(int32_t) override { return 0; }
    // i must be 0. The point returned is the left end of the baseline for unturned text.
    int get_text(int32_t i, norva_string_class& out, int32_t& out_x, int32_t& out_y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_TEXT; }
    int get_control_point(int32_t& out_x, int32_t& out_y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "text"; }

    norva_string_class text;
    // A caption_pos_enum value, which also decides the units of x and y.
    int32_t pos_enum;
    int32_t justification;
    // The anchor, in image pixels or in character cells. Layout and moves leave it as it is.
    float x;
    float y;
    norva_string_class font_name;
    // Valid from 1 to 1000; other values can be stored, but get_font then fails.
    int32_t font_size;
    // Limited to the signed 16-bit range when first placed; turns and moves after that may leave
    // it.
    int32_t draw_x;
    int32_t draw_y;
};

// One line of a multi-line caption.
class text_line_class : public norva_refable_class {
public:
    text_line_class() : extents{0, 0, 0, 0, 0, 0}, font_ascent(0), font_descent(0), draw_x(0), draw_y(0) {}
    virtual ~text_line_class() = default;

    norva_string_class text;
    // The line's rectangle before any quarter turn.
    region_rect box;
    // Measured anew by each setup_object; stays all zero for the empty line made when no text was
    // ever given.
    caption_char_extents extents;
    int32_t font_ascent;
    int32_t font_descent;
    int32_t draw_x;
    int32_t draw_y;
};

// The stacked caption. set_text_parameters splits the text, setup_object places every line, and
// get_text then returns the lines one by one, from index 0 at the first line of the text.
class caption_multiline_text_class : public placed_caption_item_class {
public:
    caption_multiline_text_class();
    // A copy shares the source's line records.
    caption_multiline_text_class(const caption_multiline_text_class& other) = default;
    // Assignment shares the line records as well, so a layout or move of one object writes the
    // draw points of both until set_text_parameters gives one of them new records.
    caption_multiline_text_class& operator=(const caption_multiline_text_class& other) = default;
    ~caption_multiline_text_class() override;

    void set_text_parameters(const norva_string_class& value, float x_value, float y_value, int32_t pos,
                             int32_t justify);
    // Returns -1 before a successful setup_object.
    int get_moved_pixels(int32_t& out_x, int32_t& out_y);

    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    // Is 0 until a text is set or setup_object has run, and at least 1 after that.
    int get_number_of_texts() override { return static_cast<int>(lines.size()); }
    int get_number_of_primitives(int32_t) override { return 0; }
    int get_text(int32_t i, norva_string_class& out, int32_t& out_x, int32_t& out_y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_MULTILINE_TEXT; }
    int get_control_point(int32_t& out_x, int32_t& out_y) override;

    // Derived from text by split_lines, in reading order.
    std::vector<norva_ref_ptr<text_line_class>> lines;
    norva_string_class text;
    int32_t pos_enum;
    int32_t justification;
    float x;
    float y;

private:
    // Replaces the whole list and always returns 0.
    int split_lines();
};
