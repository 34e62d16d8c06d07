/*
 * Turns two stored image points, a rotation and a calibration into a closed outline with a block
 * of measurement labels, and on request into statistics of the pixels inside. setup_object maps
 * the points to the screen, builds the turned outline, lays out the labels and sets is_set_up,
 * which the move, text, primitive and control point requests depend on. calculate_caption stores
 * the mean and deviation that the labels print, so new values appear only after a later
 * setup_object. Attributes are offered to the two point, own, region and base readers in turn.
 */
#include "markup/captions/caption_rectangle.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "base/norva_log.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/roi_statistics.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

// With a rotation of 0 the sine is 0 and the cosine 1 in setup_object, so a new rectangle has its
// sides parallel to the screen axes.
caption_rectangle_class::caption_rectangle_class()
    : caption_two_point_item_class<caption_region_item_class>(0, 0, 1), rotation(0.0f) {}

caption_rectangle_class::~caption_rectangle_class() = default;

// Uses the unturned sides, as turning does not change the area; fabs lets the two corners come in
// either order. Points (0,0) and (10,4) at scales of 0.5 give 40 * 0.5 * 0.5 = 10.
int caption_rectangle_class::get_area(float& area) const {
    const double dx = static_cast<double>(image_points[1].x) - image_points[0].x;
    const double dy = static_cast<double>(image_points[1].y) - image_points[0].y;
    area = static_cast<float>(std::fabs(dx * dy) * x_scale * y_scale);
    return 0;
}

// Each side takes the scale of its own axis before the sum, so the two scales may differ; the
// rotation is not applied. Points (0,0) and (10,4) at scales of 0.5 give 2 * (5 + 2) = 14.
int caption_rectangle_class::get_perimeter(float& perimeter) const {
    const double dx = static_cast<double>(image_points[1].x) - image_points[0].x;
    const double dy = static_cast<double>(image_points[1].y) - image_points[0].y;
    perimeter = static_cast<float>(2 * (std::fabs(dx * x_scale) + std::fabs(dy * y_scale)));
    return 0;
}

base_caption_item_class* caption_rectangle_class::clone() const { return new caption_rectangle_class(*this); }

void caption_rectangle_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                        int32_t precision_value) {
    store_scale("caption_rectangle_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
}

void caption_rectangle_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                           const region_rect* image_rect, const region_rect* window_rect,
                                           int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                           int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                           int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,         zoom_y,      image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width, image_height};
    for (int i = 0; i < 2; ++i) screen_points[i] = call.rounded_screen_point(image_points[i]);
    const double x0 = screen_points[0].x, y0 = screen_points[0].y;
    const double dx = screen_points[1].x - x0, dy = screen_points[1].y - y0;
    const double r = rotation * 3.14159265358979 / 180.0;
    const double s = std::sin(r), c = std::cos(r);
    // The turn is made in screen pixels about the first corner, which keeps the angles square even
    // when zoom_x and zoom_y differ. With y running down, a positive angle turns counterclockwise:
    // (10,10) and (30,20) at 90 degrees give (10,10), (20,10), (20,-10) and (10,-10). The fifth
    // point repeats the first to close the line.
    const double corners[5][2] = {{x0, y0},
                                  {x0 + dy * s, y0 + dy * c},
                                  {x0 + dx * c + dy * s, y0 - dx * s + dy * c},
                                  {x0 + dx * c, y0 - dx * s},
                                  {x0, y0}};
    line_item.set_num_points(5, 1);
    for (int i = 0; i < 5; ++i)
        line_item.set_point(i, static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]));
    call.lay_out_on_screen(line_item);
    region_rect outline;
    line_item.get_bounding_box(outline);
    float area = 0, perimeter = 0;
    get_area(area);
    get_perimeter(perimeter);
    // Dividing the calibrated area by both scales gives back the area in pixels, 10 / 0.5 / 0.5 =
    // 40, so neither scale may be zero. This is a geometric figure, not the pixel count of a
    // statistics run. The dodecant comes from the unturned diagonal, so the rotation has no say in
    // it.
    lay_out_region_labels("caption_rectangle_class::setup_object", area / x_scale / y_scale, perimeter, area, x0, y0,
                          caption_caliper_dodecant(dx, dy), call, outline);
    is_set_up = 1;
}

// Shifts the screen data only. image_points stay as they are, so the next setup_object starts from
// them again.
int caption_rectangle_class::do_final_move(int32_t dx, int32_t dy) {
    return move_region("caption_rectangle_class::do_final_move", "rectangle", is_set_up, line_item, screen_points, 2,
                       dx, dy);
}

int caption_rectangle_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    return region_label_text("caption_rectangle_class::get_text", "rectangle", is_set_up, i, text, x, y);
}

int caption_rectangle_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return caption_line_primitive("get_primitive", "rectangle", is_set_up, line_item, i, kind, points, count);
}

// The first corner is the pivot of the turn, so the control point is the same at every rotation.
int caption_rectangle_class::get_control_point(int32_t& x, int32_t& y) {
    return caption_point_control("caption_rectangle_class::get_control_point", "rectangle", is_set_up,
                                 &screen_points[0], x, y);
}

int caption_rectangle_class::write_xml_attributes(caption_attribute_list& list) {
    write_end_points(list);
    add_xml_attribute(list, "rotation", norva_string_class(rotation));
    write_statistics_attributes(list);
    add_xml_attribute(list, "collimation", show_region_lines ? "false" : "true");
    add_xml_attribute(list, "average_units", average_units);
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_rectangle_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    const char* value = attribute.value.c_str();
    if (read_two_point_attribute(attribute)) return 0;
    if (strcasecmp(key, "rotation") == 0) {
        rotation = std::strtof(value, nullptr);
        return 0;
    }
    if (strcasecmp(key, "collimation") == 0) {
        // The sense is inverted: "true" switches both the region lines and the statistics off, and
        // any other value switches both on.
        const int32_t on = strcasecmp(value, "true") == 0 ? 0 : 1;
        statistics_valid = on;
        show_region_lines = on;
        return 0;
    }
    // The suffix is never written, but read like the other shapes'.
    if (read_region_attribute(key, attribute)) return 0;
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

int caption_rectangle_class::calculate_caption(caption_pixel_source source) {
    static const char name[] = "caption_rectangle_class::calculate_caption";
    if (!begin_calculation(source)) return 0;
    const caption_pixels pixels(source.get());
    norva_ref_ptr<rectangle_roi_info_class> roi(
        new rectangle_roi_info_class(*this, x_scale, y_scale, pixels.layout.get()));
    // A failure is logged and does not end the run: take_statistics still follows, and the pixel
    // count in roi decides whether there are statistics to show.
    if (roi->calculate_rectangle_roi(pixels.ct_flag, pixels.presentation.get(), pixels.layout.get(),
                                     pixels.buffer.get(), pixels.image_number) != 0)
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
    take_statistics(name, roi->value_kind, roi->excluded, roi->average, roi->deviation, roi->pixel_count);
    return 0;
}
