// The base of every annotation shape in an image's caption list, and the
// helpers the shapes share: the registry by type name, XML attributes, text
// extents, text rotation, measurement numbers and the keep-inside move.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_vector.h"
#include "imaging/planes/region_rect.h"
#include "markup/captions/length_units.h"
#include "port/gdi/gdi.h"

class base_memory_class;
class pixel_info_class;
class presentation_lut_class;

// Type numbers of the shapes.
enum caption_type_code {
    CAPTION_TYPE_TEXT = 1,
    CAPTION_TYPE_POLYLINE = 2,
    CAPTION_TYPE_CALIPER = 3,
    CAPTION_TYPE_ANGLE = 4,
    CAPTION_TYPE_ELLIPSE = 5,
    CAPTION_TYPE_ARROW = 6,
    CAPTION_TYPE_RECTANGLE = 7,
    CAPTION_TYPE_FREEFORM = 8,
    CAPTION_TYPE_MULTILINE_TEXT = 9,
    CAPTION_TYPE_LINE_ARROW = 10,
    CAPTION_TYPE_PROFILE = 13,
    CAPTION_TYPE_GRAPH = 14,
    CAPTION_TYPE_ORTHO_VECTOR = 15,
    CAPTION_TYPE_SPLINE = 16,
    CAPTION_TYPE_ORTHO_CALIPER = 17,
    CAPTION_TYPE_ANCHOR_POINT_TEXT = 18,
};

// Primitive kinds of get_primitive and get_poly_polyline.
enum { CAPTION_PRIMITIVE_POLYLINE = 1, CAPTION_PRIMITIVE_POLY_POLYLINE = 3 };

// One character's extents in a table for layout without a device.
struct caption_char_extents {
    int16_t lbearing;
    int16_t rbearing;
    int16_t width;
    int16_t ascent;
    int16_t descent;
    int16_t attributes;
};

// The pixels of the shown image for shapes that measure them: the image's
// presentation record (rescale and signedness), the layout and buffer of a
// full-size frame, whether it is a CT image and which image of the buffer
// the frame is. The image display widget supplies it.
class caption_pixel_source_class : public norva_refable_class {
public:
    virtual ~caption_pixel_source_class() = default;
    virtual norva_ref_ptr<presentation_lut_class> get_presentation() const = 0;
    virtual norva_ref_ptr<pixel_info_class> get_pixel_info() const = 0;
    virtual norva_ref_ptr<base_memory_class> get_frame_buffer() const = 0;
    virtual int32_t get_ct_flag() const = 0;
    virtual int32_t get_image_number() const = 0;
};
// The counted source a shape's calculation is handed.
typedef norva_ref_ptr<caption_pixel_source_class> caption_pixel_source;

// An element's attributes: name/value records in the order written.
typedef norva_list_class caption_attribute_list;

class base_caption_item_class : public norva_refable_class {
public:
    base_caption_item_class();
    base_caption_item_class(const base_caption_item_class& other) = default;
    base_caption_item_class& operator=(const base_caption_item_class& other) = default;
    virtual ~base_caption_item_class();

    virtual base_caption_item_class* clone() const;
    virtual void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                              const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                              port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                              int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                              int32_t image_width, int32_t image_height) = 0;
    virtual int do_final_move(int32_t dx, int32_t dy) = 0;
    virtual int get_number_of_texts() = 0;
    virtual int get_number_of_primitives(int32_t kind) = 0;
    virtual int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) = 0;
    virtual int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) = 0;
    virtual int get_poly_polyline(int32_t i, int32_t kind, const port::win::POINT*& points,
                                  const port::win::DWORD*& counts, int32_t& n);
    virtual int get_caption_type() const = 0;
    virtual int get_control_point(int32_t& x, int32_t& y) = 0;
    virtual int update_with_xml_attribute(const norva_name_value_class& attribute);
    virtual int write_xml_attributes(caption_attribute_list& list);
    virtual const char* get_xml_type_name() const;
    virtual int calculate_caption(caption_pixel_source source);
    virtual void set_suffix(const norva_string_class& suffix);
    virtual void set_scale(float x_scale, float y_scale, int32_t units, int32_t precision);

    void get_bounding_box(region_rect& out) const { out = bounding_box; }
    void set_highlighted(int32_t on) { highlighted = on; }
    int32_t is_highlighted() const { return highlighted; }
    void set_dotted(int32_t on) { dotted = on; }
    int32_t is_dotted() const { return dotted; }
    void set_measurement_show_flags(int32_t mask);
    void set_colour_index(int32_t index);
    int32_t get_colour_index() const { return colour_index; }
    void set_owner(norva_string_class value) { owner = value; }
    void get_owner(norva_string_class& out) const { out = owner; }
    void set_needs_calculation(int32_t on) { needs_calculation = on; }
    int32_t get_needs_calculation() const { return needs_calculation; }
    int32_t get_text_rotation_quarters() const;
    int set_text_rotation(int32_t tenths);
    int set_text_rotation_quarters(uint32_t quarters);
    // Text along a direction (dx, dy) in image pixels, y down. With the
    // first flag set the text turns to the quarter turn nearest the
    // direction's angle (counter-clockwise, as font_orientation); the flags
    // and the exact direction are kept for drawing that can follow it. A
    // zero direction leaves the orientation as it was.
    void set_font_orientation(uint8_t flag_1, uint8_t flag_2, float dx, float dy);
    void get_font_orientation(uint8_t& flag_1, uint8_t& flag_2, float& dx, float& dy) const;
    // An item with the flag set is drawn with the alternate pen.
    void set_alt_colour(int32_t flag) { alt_colour = flag; }
    int32_t get_alt_colour() const { return alt_colour; }
    void set_units_suffix(int32_t kind);

    // Text measured through the device: character width, ascent and descent
    // of its font, extents {0, cx, cx, ascent, descent}.
    static int get_extents(const norva_string_class& text, port::win::HDC device_context,
                           const port::win::TEXTMETRIC& font_struct, int32_t& char_width, int32_t& ascent,
                           int32_t& descent, caption_char_extents& extents);
    // Text measured with a per-character table; the character width is 'H''s.
    static int get_extents(const norva_string_class& text, int32_t min_char, int32_t max_char,
                           const caption_char_extents* font_extents, int32_t& char_width, int32_t& ascent,
                           int32_t& descent, caption_char_extents& extents);
    // The move (dx, dy) that brings box inside region, sliding along the
    // direction when it is not zero.
    static void compute_move_into_region(const region_rect& box, const region_rect& region, float direction_x,
                                         float direction_y, int32_t& dx, int32_t& dy);
    static void format_measurement_value(float value, norva_string_class& out, int32_t digits,
                                         int32_t maximum_decimals);
    static void format_measurement_value_capped(float value, norva_string_class& out, int32_t digits, int32_t,
                                                int32_t, int32_t units);
    // Appends a record only for a value that is not empty.
    static void add_xml_attribute(caption_attribute_list& list, const char* name, const norva_string_class& value);

    region_rect bounding_box;
    int32_t highlighted;
    int32_t dotted;
    int32_t show_pixel_count;
    int32_t show_perimeter;
    int32_t show_area;
    int32_t show_average;
    int32_t show_deviation;
    int32_t show_volume;
    int32_t colour_index;
    norva_string_class owner;
    int32_t font_orientation;
    int32_t needs_calculation;
    int32_t alt_colour = 0;
    uint8_t direction_flag_1 = 0;
    uint8_t direction_flag_2 = 0;
    float direction_x = 0;
    float direction_y = 0;
};

// The layout state of the shapes placed from an anchor or points: where the
// last layout put them, how far the keep-inside move shifted them, and the
// switches of that move.
class placed_caption_item_class : public base_caption_item_class {
public:
    placed_caption_item_class();
    placed_caption_item_class(const placed_caption_item_class& other) = default;
    placed_caption_item_class& operator=(const placed_caption_item_class& other) = default;
    ~placed_caption_item_class() override;

    void set_keep_inside(int32_t in_image_rect, int32_t in_window_rect, float slide_x_value, float slide_y_value);

    uint8_t is_set_up;
    uint8_t keep_in_image_rect;
    uint8_t keep_in_window_rect;
    float slide_x;
    float slide_y;
    int32_t origin_x;
    int32_t origin_y;
    float zoom_x;
    float zoom_y;
    int32_t moved_x;
    int32_t moved_y;

protected:
    // The last layout's origin and zoom, the move reset.
    void start_layout(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value);
    // The keep-inside move of the laid-out bounding box, when a switch is on;
    // name is the caller's, for the log.
    void keep_inside(const char* name, const region_rect* image_rect, const region_rect* window_rect);
};

struct caption_point_f {
    float x;
    float y;
};

// The arguments of one setup_object call, for the shapes that carry their
// points to the screen themselves and lay their member items out there.
struct caption_layout_call {
    int32_t image_origin_x;
    int32_t image_origin_y;
    float zoom_x;
    float zoom_y;
    const region_rect* image_rect;
    const region_rect* window_rect;
    int32_t line_thickness;
    port::win::HDC device_context;
    port::win::TEXTMETRIC font_struct;
    int32_t min_char;
    int32_t max_char;
    const caption_char_extents* font_extents;
    int32_t rotation_kind;
    int32_t image_width;
    int32_t image_height;

    // The image point on the screen, not rounded.
    void screen_point(const caption_point_f& p, double& x, double& y) const;
    // The same with each coordinate rounded half away from zero.
    caption_point_f rounded_screen_point(const caption_point_f& p) const;
    // Lays out an item whose points are screen points already: origin (0, 0),
    // zoom 1, rotation kind 0 and size -1, the call's other values, and the
    // call's line thickness or the one given.
    void lay_out_on_screen(base_caption_item_class& item) const;
    void lay_out_on_screen(base_caption_item_class& item, int32_t thickness) const;
    // The larger of image_rect's width and height; 0 without one.
    int32_t image_rect_extent() const;
};

typedef base_caption_item_class* (*caption_creator_function)();

// Registry of the shapes that have an XML type name: this library's own
// shapes are always in it; those of the libraries above are added at start-up.
int register_caption_type(int32_t type_number, const char* name, caption_creator_function creator);
// A new item (count 0) of the first entry whose name matches in its first 32
// characters, in any case; null when none does.
base_caption_item_class* create_caption_by_type_name(const char* name);

// Extents of a text from a per-character table; ascent and descent are the
// table's largest.
int get_text_extents(const norva_string_class& text, int32_t min_char, int32_t max_char,
                     const caption_char_extents* font_extents, int32_t& ascent, int32_t& descent,
                     caption_char_extents& extents);

// The screen position of an image point: zoom times the point under the
// image's rotation, plus the origin; not rounded.
void caption_image_to_screen(double x, double y, int32_t origin_x, int32_t origin_y, float zoom_x, float zoom_y,
                             int32_t rotation_kind, int32_t image_width, int32_t image_height, double& screen_x,
                             double& screen_y);

// Attribute values of the measuring shapes. A pair is x "," y, each the "%g"
// text of the float; reading splits at "," and a missing number reads as 0.
norva_string_class caption_format_pair(float x, float y);
void caption_read_pair(const char* value, float& x, float& y);
// The "calibration" value: x scale "," y scale "," and the units' word
// (length_units.h); reading maps any other word, or none, to units 0.
norva_string_class caption_format_calibration(float x_scale, float y_scale, int32_t units);
void caption_read_calibration(const char* value, float& x_scale, float& y_scale, int32_t& units);
// A calibrated length as the measuring shapes label it: the prefix, "+" for
// a positive value when asked, the value with precision significant digits
// (capped by the unit), the unit text, and a blank and the suffix when there
// is one. A unit outside 0 to 3 adds no unit text and is logged at error
// level under name.
void caption_format_length(const char* name, float value, int32_t precision, int32_t units,
                           const norva_string_class& prefix, int32_t plus_sign, const norva_string_class& suffix,
                           norva_string_class& out);
// A decimal integer value, saturated to the int range.
int32_t caption_read_int(const char* value);
// The number of significant digits of a label: below 1 it is logged at info
// level under name and becomes 1.
int32_t caption_checked_precision(const char* name, int32_t precision);

// A whole number (or NaN, which gives 0) as an int, saturated. Inline: the
// implant vectors round every point of a template on each layout.
inline int32_t caption_saturate(double r) {
    if (std::isnan(r)) return 0;
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}
// Half away from zero, saturated to the int range (NaN gives 0).
inline int32_t caption_round(double v) { return caption_saturate(std::round(v)); }
// Toward zero, saturated to the int range (NaN gives 0).
inline int32_t caption_trunc(double v) { return caption_saturate(std::trunc(v)); }
