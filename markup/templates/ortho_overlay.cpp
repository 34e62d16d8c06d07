/*
 * Places an implant template on an image and mirrors, draws and labels it there. The placement
 * lives in plain fields (position, rotation, reflection, pixel spacing, template origin), and the
 * matrix that takes template points to pixels is derived from them. Most setters change only the
 * fields, so the matrix has to be rebuilt with update_transform before it is used. The strokes of
 * the shown layers are kept in a caption item in template coordinates, so moving or turning the
 * overlay changes only that item's matrix, while a new template or layer selection drops the item.
 * Stored attributes restore the fields; the template itself is loaded separately through the
 * component reference.
 */
#include "markup/templates/ortho_overlay.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "markup/captions/caption_text.h"
#include "markup/templates/hpgl_data_manager.h"

namespace {

const char k_no_template[] = ": can't get caption item -- file not read, or read failed";

// The arc tangent of the line's slope; pi/2 for a vertical line.
double line_slope_angle(double x1, double y1, double x2, double y2) {
    // Avoids dividing by zero; two equal points also count as vertical. Other results lie strictly
    // between -pi/2 and pi/2, so swapping the end points gives the same angle.
    if (x1 == x2) return M_PI / 2;
    return std::atan((y2 - y1) / (x2 - x1));
}

// The direction from the first point to the second, in radians.
double line_direction_angle(double x1, double y1, double x2, double y2) {
    if (x1 == x2) return y1 > y2 ? -M_PI / 2 : M_PI / 2;
    const double a = std::atan((y2 - y1) / (x2 - x1));
    // The arc tangent cannot tell a direction from its opposite, so a line that runs towards
    // smaller x gets half a turn more. From (0,0) to (-1,1) the slope is -1, the arc tangent -pi/4
    // and the result 3*pi/4.
    return x1 < x2 ? a : a + M_PI;
}

}  // namespace

// All layers start hidden, so nothing is drawn until set_layer or a stored "layers" attribute
// shows some. The spacing starts at 1.0 because update_transform divides by it.
orthopedic_vector_overlay_class::orthopedic_vector_overlay_class()
    : plotter_unit(0.025),
      pixel_spacing_x(1.0),
      pixel_spacing_y(1.0),
      template_origin_x(0),
      template_origin_y(0),
      position_x(0),
      position_y(0),
      rotation(0),
      reflection(0),
      layers{},
      component_ref(-1),
      style(0),
      label_x(0),
      label_y(0),
      file_status(ORTHO_FILE_NOT_CHECKED) {}

orthopedic_vector_overlay_class::~orthopedic_vector_overlay_class() = default;

int orthopedic_vector_overlay_class::load_hpgl(norva_database_class* db) {
    static const char name[] = "orthopedic_vector_overlay_class::load_hpgl";
    norva_log_debug() << name << ": BEGIN reading hpgl data from the hpgl_manager." << norva_log_eol;
    norva_ref_ptr<hpgl_data_manager_class> manager;
    hpgl_data_manager_class::get_instance(manager);
    norva_ref_ptr<hpgl_tracking_class> tracking;
    if (manager->read_current_overlay_from_database(db, component_ref, tracking) != 0) {
        norva_log_error() << name << ": Failed getting hpgl data from hpgl manager for component_ref="
                          << component_ref << norva_log_eol;
        // Returns before any field is touched, so a template, file name and retired date loaded
        // earlier stay in place.
        return -1;
    }
    norva_log_debug() << name << ": END reading hpgl data from the hpgl_manager." << norva_log_eol;
    set_hpgl(tracking->reader.get());
    // This name is what check_file_name compares with the stored one, so the template has to be
    // loaded before that check means anything.
    component_file_name = tracking->file_name;
    retired_date = tracking->retired_date;
    return 0;
}

int orthopedic_vector_overlay_class::set_hpgl(norva_hpgl_class* template_reader) {
    // The cached item holds strokes of the previous template and must go whenever the reader
    // changes.
    caption_item.release();
    reader = template_reader;
    if (reader) {
        int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        reader->get_bounding_box(min_x, min_y, max_x, max_y);
        // The sum is formed in double because two int32_t bounds could overflow when added. A box
        // from 0 to 4000 gives 2000. Without a template the previous origin stays.
        template_origin_x = static_cast<float>((static_cast<double>(min_x) + max_x) * 0.5);
        template_origin_y = static_cast<float>((static_cast<double>(min_y) + max_y) * 0.5);
    }
    return 0;
}

int orthopedic_vector_overlay_class::get_hpgl(norva_ref_ptr<norva_hpgl_class>& out) const {
    out = reader;
    return reader ? 0 : -1;
}

void orthopedic_vector_overlay_class::set_position(double x, double y) {
    position_x = static_cast<float>(x);
    position_y = static_cast<float>(y);
}

void orthopedic_vector_overlay_class::get_position(double& x, double& y) const {
    x = position_x;
    y = position_y;
}

int orthopedic_vector_overlay_class::set_pixel_spacing(double x, double y) {
    // Written as a negated comparison so that NaN is refused too. Zero must never get through,
    // since update_transform divides by both values.
    if (!(x > 0) || !(y > 0)) return -1;
    pixel_spacing_x = x;
    pixel_spacing_y = y;
    return 0;
}

void orthopedic_vector_overlay_class::get_pixel_spacing(double& x, double& y) const {
    x = pixel_spacing_x;
    y = pixel_spacing_y;
}

// The steps apply to a template point in the order written: the origin moves to (0,0), the flip
// and the turn happen about it, and only then come the scale to pixels and the move to the
// overlay's position. Turning comes before scaling because the two pixel spacings may differ; a
// turn made in unequal pixels would distort the template. get_inverse_transform must be changed
// together with this.
void orthopedic_vector_overlay_class::update_transform() {
    affine_matrix_class m;
    m.translate(-template_origin_x, -template_origin_y);
    if (reflection) m.scale(1, -1);
    m.rotate(rotation, m);
    // Pixels per plotter unit. With a spacing of 0.1 mm the factor is 0.025 / 0.1 = 0.25, so a
    // point 400 units (10 mm) from the origin lands 100 pixels from the position.
    m.scale(plotter_unit / pixel_spacing_x, plotter_unit / pixel_spacing_y);
    m.translate(position_x, position_y);
    transform = m;
}

// Undoes the steps of update_transform in reverse order, the flip being its own inverse. It works
// from the fields and not from the stored matrix, so it is right even when that matrix has not
// been rebuilt yet.
void orthopedic_vector_overlay_class::get_inverse_transform(affine_matrix_class& out) const {
    affine_matrix_class m;
    m.translate(-position_x, -position_y);
    m.scale(pixel_spacing_x / plotter_unit, pixel_spacing_y / plotter_unit);
    m.rotate(-rotation, m);
    if (reflection) m.scale(1, -1);
    m.translate(template_origin_x, template_origin_y);
    out = m;
}

// Finds the template point that lies under (x, y) before the turn, turns about the template
// origin, then shifts the position by as much as that point has moved. The inverse must therefore
// be taken before rotation changes.
void orthopedic_vector_overlay_class::rotate_about_point(double x, double y, double angle) {
    affine_matrix_class inverse;
    get_inverse_transform(inverse);
    double ax = 0, ay = 0;
    inverse.transform_point(x, y, ax, ay);
    rotation += angle;
    update_transform();
    double nx = 0, ny = 0;
    transform.transform_point(ax, ay, nx, ny);
    // The position changes after the matrix was built, so the matrix must be rebuilt before its
    // next use, as get_caption_item does.
    position_x = static_cast<float>(position_x + (x - nx));
    position_y = static_cast<float>(position_y + (y - ny));
}

// A mirrored placement cannot be stored as a matrix, only as flip, rotation and position. So the
// wanted result is computed as a matrix first, then the flag is toggled, and the rotation and
// position are corrected until the line's two end points land where that matrix puts them.
int orthopedic_vector_overlay_class::set_insertion_line_reflection(const image_line_class& line) {
    static const char name[] = "orthopedic_vector_overlay_class::set_insertion_line_reflection";
    if (!reader) {
        norva_log_error() << name << k_no_template << norva_log_eol;
        return -1;
    }
    affine_matrix_class inverse;
    // Must come before the flag changes: a1 and a2 are the template points lying under the line's
    // ends in the present placement.
    get_inverse_transform(inverse);
    double a1x = 0, a1y = 0, a2x = 0, a2y = 0;
    inverse.transform_point(line.x1, line.y1, a1x, a1y);
    inverse.transform_point(line.x2, line.y2, a2x, a2y);
    const double theta = line_slope_angle(line.x1, line.y1, line.x2, line.y2);
    // The mirror across the line, in image pixels.
    affine_matrix_class mirror;
    mirror.translate(-line.x1, -line.y1);
    mirror.rotate(-theta, mirror);
    mirror.scale(1, -1);
    mirror.rotate(theta, mirror);
    mirror.translate(line.x1, line.y1);
    // The matrix may be older than the fields, and the mirror has to be applied to the present
    // placement.
    update_transform();
    affine_matrix_class mirrored;
    mirror.multiply(transform, mirrored);
    reflection = reflection ? 0 : 1;
    update_transform();
    // The turn that brings the flipped template's A1 -> A2 onto the mirrored
    // one's, measured in millimetres.
    auto direction = [&](const affine_matrix_class& m) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        m.transform_point(a1x, a1y, x1, y1);
        m.transform_point(a2x, a2y, x2, y2);
        return line_direction_angle(x1 * pixel_spacing_x, y1 * pixel_spacing_y, x2 * pixel_spacing_x,
                                    y2 * pixel_spacing_y);
    };
    // Multiplying by the spacing in the lambda undoes the unequal pixel scale, so the difference
    // is a true turn in the space where rotation acts. Example with a horizontal line and rotation
    // 0.5, unflipped: the line has direction -0.5 in the template, the flip makes it 0.5 and the
    // old rotation 1.0. The wanted direction is 0, so rotation becomes 0.5 - 1.0 = -0.5.
    rotation += direction(mirrored) - direction(transform);
    update_transform();
    double wanted_x = 0, wanted_y = 0, now_x = 0, now_y = 0;
    mirrored.transform_point(a1x, a1y, wanted_x, wanted_y);
    transform.transform_point(a1x, a1y, now_x, now_y);
    // The flip and turn act about the template origin and so move a1; this shift brings it back
    // onto its mirrored place. It must follow the rebuild with the corrected rotation.
    position_x = static_cast<float>(position_x + (wanted_x - now_x));
    position_y = static_cast<float>(position_y + (wanted_y - now_y));
    return 0;
}

int orthopedic_vector_overlay_class::set_layer(int32_t index, int32_t value) {
    if (index < 0 || index >= HPGL_PEN_COUNT) return -1;
    layers[index] = value;
    // The item contains only the strokes of layers shown when it was built, so it has to be built
    // again.
    caption_item.release();
    return 0;
}

void orthopedic_vector_overlay_class::get_layers_string(norva_string_class& out) const {
    out.clear();
    for (int32_t i = 0; i < HPGL_PEN_COUNT; ++i)
        if (layers[i]) out += static_cast<char>('0' + i);
}

void orthopedic_vector_overlay_class::get_empty_layers(std::vector<int32_t>& out) {
    out.clear();
    if (!reader) return;
    if (!caption_item) {
        norva_ref_ptr<base_caption_item_class> item;
        get_caption_item(item);
    }
    // Looks at the strokes of the template, whether or not a layer is shown. Without a template
    // the list stays empty.
    for (int32_t pen = 0; pen < HPGL_PEN_COUNT; ++pen)
        if (reader->get_pen(pen).count() == 0) out.push_back(pen);
}

int orthopedic_vector_overlay_class::get_layer_availability(array_storage_class<int32_t>& out) {
    if (!out.set_array_length(HPGL_PEN_COUNT)) return -1;
    // Entries start as available and are only cleared for empty layers, so with no template loaded
    // all ten stay 1.
    for (int32_t i = 0; i < HPGL_PEN_COUNT; ++i) out[i] = 1;
    std::vector<int32_t> empty;
    get_empty_layers(empty);
    for (int32_t layer : empty)
        if (layer >= 1) out[layer] = 0;
    return 0;
}

void orthopedic_vector_overlay_class::set_style(int32_t value) { style = (value >= 0 && value <= 16) ? value : 0; }

// Strokes are collected only when no cached item exists; the matrix, control point and style are
// set on every call. Callers share that one item, so a later call also changes an item handed out
// earlier, until a new template or layer selection leads to a new one.
int orthopedic_vector_overlay_class::get_caption_item(norva_ref_ptr<base_caption_item_class>& out) {
    static const char name[] = "orthopedic_vector_overlay_class::get_caption_item";
    if (!reader) {
        norva_log_error() << name << k_no_template << norva_log_eol;
        return -1;
    }
    update_transform();
    if (!caption_item) {
        caption_item = new caption_ortho_vector_item_class();
        for (int32_t pen = 0; pen < HPGL_PEN_COUNT; ++pen) {
            if (!layers[pen]) continue;
            const norva_list_class& strokes = reader->get_pen(pen);
            for (norva_listable_class* node = strokes.first(); node && node != strokes.sentinel();
                 node = node->next()) {
                const hpgl_polyline_class* line = norva_ref_list_element<hpgl_polyline_class>(node);
                const size_t n = line->points.size();
                if (n == 0) continue;
                norva_buffer_ptr<caption_point_f[]> points = norva_alloc_buffer<caption_point_f>(n);
                if (!points) {
                    norva_log_error() << name << ": unable to allocate " << n << " points." << norva_log_eol;
                    // Gives up this stroke only; the others are still added and the call still
                    // succeeds.
                    continue;
                }
                for (size_t i = 0; i < n; ++i)
                    points[i] = caption_point_f{static_cast<float>(line->points[i].x),
                                                static_cast<float>(line->points[i].y)};
                caption_item->add_vector(static_cast<int32_t>(n), points.get());
            }
        }
    }
    // The control point in template coordinates: the template origin lands
    // on the overlay's position.
    caption_item->set_control_point(caption_point_f{template_origin_x, template_origin_y});
    caption_item->set_transform(transform);
    caption_item->set_colour_index(style);
    out = caption_item;
    return 0;
}

// Returns -1 and leaves the output alone without a template; a template with no matching marker
// gives 0 and an empty list.
int orthopedic_vector_overlay_class::get_point_markers(int32_t kind, std::vector<caption_point_f>& out) {
    static const char name[] = "orthopedic_vector_overlay_class::get_point_markers";
    if (!reader) {
        norva_log_error() << name << k_no_template << norva_log_eol;
        return -1;
    }
    out.clear();
    const std::vector<hpgl_point_marker>& markers = reader->get_point_markers();
    if (markers.empty()) return 0;
    update_transform();
    for (const hpgl_point_marker& m : markers) {
        // The layer number comes from the template text, so its range is checked before it is used
        // as an index.
        if (m.kind != kind || m.layer < 0 || m.layer >= HPGL_PEN_COUNT || !layers[m.layer]) continue;
        double x = 0, y = 0;
        transform.transform_point(m.x, m.y, x, y);
        out.push_back(caption_point_f{static_cast<float>(x), static_cast<float>(y)});
    }
    return 0;
}

int orthopedic_vector_overlay_class::get_insertion_axis_line(image_line_class& line) {
    static const char name[] = "orthopedic_vector_overlay_class::get_insertion_axis_line";
    std::vector<caption_point_f> points;
    if (get_point_markers(ORTHO_MARKER_INSERTION, points) != 0) {
        norva_log_error() << name << ": Can't get insertion axis line.  Probably can't read input file."
                          << norva_log_eol;
        return -1;
    }
    if (points.empty()) {
        norva_log_error() << name << ": Can't get insertion axis line. "
                          << "No insertion point found in selected layers" << norva_log_eol;
        return -1;
    }
    const caption_point_f p = points.front();
    affine_matrix_class inverse;
    get_inverse_transform(inverse);
    double tx = 0, ty = 0, qx = 0, qy = 0;
    // The matrix is current here, because a non-empty list means get_point_markers has rebuilt it.
    // The marker is taken back to template coordinates, moved 10 plotter units along y and mapped
    // forward again, so the line follows rotation, flip and spacing. It is short: 0.25 mm, or 2.5
    // pixels at a spacing of 0.1 mm.
    inverse.transform_point(p.x, p.y, tx, ty);
    transform.transform_point(tx, ty + 10, qx, qy);
    line.set(p.x, p.y, qx, qy);
    return 0;
}

int orthopedic_vector_overlay_class::set_label(const norva_string_class& text, float x, float y) {
    label_text = text;
    label_x = x;
    label_y = y;
    return 0;
}

norva_string_class orthopedic_vector_overlay_class::labelled(const char* retired_word) const {
    norva_string_class text(label_text);
    if (!retired_date.empty()) {
        text += " (";
        // A null or empty word falls back to the default, so "Cup" becomes "Cup (Retired)". Any
        // non-empty retired date triggers the note; its value is not examined.
        text += (retired_word && *retired_word) ? retired_word : "Retired";
        text += ')';
    }
    return text;
}

int orthopedic_vector_overlay_class::get_label(norva_string_class& text, float& x, float& y, int32_t& layout,
                                               int32_t& justification, const char* retired_word) const {
    if (label_text.empty()) return -1;
    text = labelled(retired_word);
    x = label_x;
    y = label_y;
    layout = CAPTION_POS_IMAGE_PIXELS;
    justification = CAPTION_TOP_LEFT;
    return 0;
}

// Unlike get_label, this does not refuse an empty label text.
int orthopedic_vector_overlay_class::get_label_caption(norva_ref_ptr<base_caption_item_class>& out,
                                                       const char* retired_word) const {
    caption_text_class* label = new caption_text_class();
    label->set_text_and_position(labelled(retired_word), label_x, label_y, CAPTION_POS_IMAGE_PIXELS,
                                 CAPTION_TOP_LEFT);
    out = label;
    return 0;
}

// Both members are lower-cased in place, so their original spelling is lost afterwards. Two empty
// names count as a match.
int orthopedic_vector_overlay_class::check_file_name() {
    stored_file_name.to_lower();
    component_file_name.to_lower();
    file_status = std::strcmp(stored_file_name.c_str(), component_file_name.c_str()) == 0 ? ORTHO_FILE_MATCHES
                                                                                       : ORTHO_FILE_DIFFERS;
    return file_status;
}

int orthopedic_vector_overlay_class::update_from_xml_attributes(const caption_attribute_list& attributes) {
    for (norva_listable_class* node = attributes.first(); node && node != attributes.sentinel();
         node = node->next()) {
        const norva_name_value_class* a = norva_ref_list_element<norva_name_value_class>(node);
        const char* key = a->name.c_str();
        const char* value = a->value.c_str();
        // Parsed for every attribute but used only by the numeric ones; text that is not a number
        // gives 0.
        const double real = std::strtod(value, nullptr);
        if (strcasecmp(key, "component_ref") == 0) {
            set_component_ref(caption_read_int(value));
        } else if (strcasecmp(key, "x_pos") == 0) {
            // Passes the other coordinate back unchanged, so x_pos and y_pos may come in any order
            // or alone.
            set_position(real, position_y);
        } else if (strcasecmp(key, "y_pos") == 0) {
            set_position(position_x, real);
        } else if (strcasecmp(key, "rotation") == 0) {
            set_rotation(real);
        } else if (strcasecmp(key, "reflection") == 0) {
            set_reflection(caption_read_int(value));
        } else if (strcasecmp(key, "layers") == 0) {
            // The text replaces the whole selection: "014" shows layers 0, 1 and 4 and hides the
            // rest. Characters other than digits are ignored.
            for (int32_t& layer : layers) layer = 0;
            for (const char* c = value; *c; ++c)
                if (*c >= '0' && *c <= '9') layers[*c - '0'] = 1;
            caption_item.release();
        } else if (strcasecmp(key, "filename") == 0) {
            stored_file_name = a->value;
        } else if (strcasecmp(key, "style") == 0) {
            set_style(caption_read_int(value));
        } else if (strcasecmp(key, "pixel_spacing_x") == 0) {
            // A value of 0, which unreadable text also gives, is refused by set_pixel_spacing, and
            // the previous spacing stays.
            set_pixel_spacing(real, pixel_spacing_y);
        } else if (strcasecmp(key, "pixel_spacing_y") == 0) {
            set_pixel_spacing(pixel_spacing_x, real);
        } else if (strcasecmp(key, "label_x") == 0) {
            label_x = static_cast<float>(real);
        } else if (strcasecmp(key, "label_y") == 0) {
            label_y = static_cast<float>(real);
        } else if (strcasecmp(key, "label_text") == 0) {
            label_text = a->value;
        }
    }
    return 0;
}
