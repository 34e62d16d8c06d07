// The print layout of one image as a small XML text: which image and frame,
// its window, magnification and roam, rotation, what the screen shows with
// it, its pixel size and its collimation, captions and implant overlays.
// The print tool hands it to the print component; the component reads it
// back with print_layout_read. Values are escaped, so any text stays a
// well-formed document.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "study/image_tree.h"
#include "study/series_tree.h"

class widget_image_class;

// & < > and " as entities, the rest as it is.
void print_xml_append_escaped(norva_string_class& out, const char* text);
// blank name="value" with the value escaped.
void print_xml_append_attribute(norva_string_class& out, const char* name, const char* value);

// A free rotation in whole degrees 0..359: rounded half away from zero,
// then modulo 360.
int32_t print_smooth_rotation(double angle);
// The calibration's sizes in millimetres: unit 2 (centimetres) times 10,
// unit 3 (inches) times 25.4, others as they are.
double print_spacing_in_mm(double value, int32_t unit);
// The name of the magnification algorithm of a state value 0..6; empty for
// any other.
const char* print_magnify_algorithm_name(int32_t state);

class xml_print_markup_statistics : public norva_refable_class {
public:
    norva_string_class to_xml() const;
    norva_string_class show_area = "T", show_perimeter = "T", show_average = "T", show_standard_dev = "T",
                       show_number_of_pixels = "T";
};

class xml_print_markup_element : public norva_refable_class {
public:
    xml_print_markup_element(const char* markup_type, int32_t frame_number, const char* markup_text);
    norva_string_class to_xml() const;
    norva_string_class markup_type, frame_number, markup_text;
    norva_string_class param[12];
    norva_string_class pixel_size_x, pixel_size_y, markup_units;
};

class controller_xml_print_image_element_class : public norva_refable_class {
public:
    virtual ~controller_xml_print_image_element_class() = default;
    // The IMAGE_ELEMENT text.
    norva_string_class create_xml() const;

    norva_string_class sop_instance_uid, template_location;
    int32_t frame_number = 0;
    norva_string_class window_center = "128", window_width = "256", invert = "F", magnify = "F", magnify_algorithm;
    norva_string_class roam_x, roam_y, roam_height, roam_width;
    int32_t rotation = 0, smooth_rotation = 0;
    norva_string_class auto_rotated = "F", show_demographics = "F", has_markup = "F", is_colour = "F",
                       bits_stored = "8";
    norva_string_class pixel_spacing_x, pixel_spacing_y, image_width, image_type, series_uid, image_height;
    norva_ref_ptr<xml_print_markup_statistics> statistics;
    norva_ref_ptr<caption_class> shown_captions;
    std::vector<norva_ref_ptr<orthopedic_vector_overlay_class>> implant_overlays;
    std::vector<norva_ref_ptr<xml_print_markup_element>> markup_elements;
};

class xml_print_image_element_class : public controller_xml_print_image_element_class {
public:
    // Filled from the image, its series, the cell (may be null) and the
    // image controller's states for the screen; never fails as a whole.
    xml_print_image_element_class(int32_t screen, const image_tree_ref& image, int32_t localizer,
                                  widget_image_class* cell, int32_t explicit_roam, int32_t roam_x_value = 0,
                                  int32_t roam_y_value = 0);
    // "<ROOT>" + the element + "</ROOT>".
    norva_string_class get_root_text() const;
};

// One image element of a job's XML as the component reads it back.
struct print_layout_entry {
    std::string sop_instance_uid, series_uid, image_type;
    int32_t frame_number = 0, rotation = 0, smooth_rotation = 0;
    double roam_x = 0, roam_y = 0, roam_width = 0, roam_height = 0;
    int32_t image_width = 0, image_height = 0;
    bool has_roam = false, magnify = false, invert = false, has_markup = false;
    std::string window_center, window_width;
    // A collimation rectangle (x1, y1, x2, y2) when has_collimation.
    bool has_collimation = false;
    int32_t collimation[4] = {0, 0, 0, 0};
};

// Every IMAGE_ELEMENT of the text (a ROOT document, or several one after
// the other): 0, or -1 (logged) for a text the parser refuses or one
// without an element with a UID.
int print_layout_read(const std::string& text, std::vector<print_layout_entry>& out);
