// One implant template placed on one image: which component it shows, where
// the template's origin lies on the image, how it is turned and mirrored,
// which of its ten layers (pens) are shown, and its label. Its transform
// takes template points (plotter units) to image pixels through the image's
// pixel spacing; it hands the display a caption item of the shown layers,
// gives the template's point markers and insertion axis on the image, and
// mirrors the template across a line.
#pragma once
#include <cstdint>
#include <vector>

#include "base/array_storage.h"
#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/captions/affine_matrix.h"
#include "markup/captions/caption_item.h"
#include "markup/captions/caption_ortho_vector.h"
#include "markup/captions/image_line.h"
#include "markup/templates/hpgl_reader.h"

// File status: not checked, the stored file name is the component's, or it
// differs (the component's template was replaced).
enum { ORTHO_FILE_NOT_CHECKED = 0, ORTHO_FILE_MATCHES = 1, ORTHO_FILE_DIFFERS = 2 };

// Point marker kinds.
enum { ORTHO_MARKER_INSERTION = 0, ORTHO_MARKER_HEAD = 1 };

class orthopedic_vector_overlay_class : public norva_refable_class {
public:
    orthopedic_vector_overlay_class();
    virtual ~orthopedic_vector_overlay_class();
    orthopedic_vector_overlay_class(const orthopedic_vector_overlay_class&) = delete;
    orthopedic_vector_overlay_class& operator=(const orthopedic_vector_overlay_class&) = delete;

    // The component's template through the data manager: 0, or -1 (logged)
    // and no template.
    int load_hpgl(norva_database_class* db);
    // The template origin becomes the middle of the template's box.
    int set_hpgl(norva_hpgl_class* template_reader);
    int get_hpgl(norva_ref_ptr<norva_hpgl_class>& out) const;
    void set_component_ref(int32_t value) { component_ref = value; }
    int32_t get_component_ref() const { return component_ref; }

    void set_position(double x, double y);
    void get_position(double& x, double& y) const;
    void set_rotation(double radians) { rotation = radians; }
    double get_rotation() const { return rotation; }
    void set_reflection(int32_t value) { reflection = value; }
    int32_t get_reflection() const { return reflection; }
    // Millimetres per pixel; -1 and no change unless both are above 0.
    int set_pixel_spacing(double x, double y);
    void get_pixel_spacing(double& x, double& y) const;
    // Turns by the angle (radians) about an image point, which stays put.
    void rotate_about_point(double x, double y, double angle);
    // Mirrors the overlay across the line (image pixels).
    int set_insertion_line_reflection(const image_line_class& line);
    void update_transform();
    // Image pixels to template points.
    void get_inverse_transform(affine_matrix_class& out) const;

    // -1 for an index outside 0..9.
    int set_layer(int32_t index, int32_t value);
    // The digits of the shown layers, in increasing order ("014").
    void get_layers_string(norva_string_class& out) const;
    // The layers whose pen draws nothing.
    void get_empty_layers(std::vector<int32_t>& out);
    // Ten entries: 1 for a layer that draws something, and always for layer 0.
    int get_layer_availability(array_storage_class<int32_t>& out);
    // 0 for a style outside 0..16.
    void set_style(int32_t value);

    // The item that draws the shown layers, built once per layer selection.
    int get_caption_item(norva_ref_ptr<base_caption_item_class>& out);
    // The image positions of the markers of a kind on shown layers.
    int get_point_markers(int32_t kind, std::vector<caption_point_f>& out);
    // From the first insertion point along the template's own vertical axis.
    int get_insertion_axis_line(image_line_class& line);

    int set_label(const norva_string_class& text, float x, float y);
    // -1 without a label text; a retired component adds " (word)", "Retired"
    // by default.
    int get_label(norva_string_class& text, float& x, float& y, int32_t& layout, int32_t& justification,
                  const char* retired_word) const;
    int get_label_caption(norva_ref_ptr<base_caption_item_class>& out, const char* retired_word) const;
    // Lower-cases both file names and compares them: ORTHO_FILE_MATCHES or
    // ORTHO_FILE_DIFFERS, also kept as the file status.
    int check_file_name();
    int32_t get_file_status() const { return file_status; }
    void set_file_status(int32_t value) { file_status = value; }
    // The attributes of a stored implant element; unknown names are passed
    // over.
    int update_from_xml_attributes(const caption_attribute_list& attributes);

    double plotter_unit;
    double pixel_spacing_x;
    double pixel_spacing_y;
    float template_origin_x;
    float template_origin_y;
    float position_x;
    float position_y;
    double rotation;
    int32_t reflection;
    int32_t layers[HPGL_PEN_COUNT];
    affine_matrix_class transform;
    norva_ref_ptr<norva_hpgl_class> reader;
    norva_ref_ptr<caption_ortho_vector_item_class> caption_item;
    int32_t component_ref;
    int32_t style;
    norva_string_class component_file_name;
    norva_string_class stored_file_name;
    norva_string_class label_text;
    float label_x;
    float label_y;
    int32_t file_status;
    norva_string_class retired_date;

private:
    // The label text with the retired note.
    norva_string_class labelled(const char* retired_word) const;
};
