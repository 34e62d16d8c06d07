/*
 * Converts the graphic annotation sequence of a DICOM data set into two parallel lists of
 * captions, one for PIXEL units and one for DISPLAY units. For each annotation, start puts a fresh
 * pair in the members pixel_captions and display_captions, the two add methods file text and
 * graphic objects into one of them through select_caption, and the pair is then appended to the
 * lists. Entries with the same index therefore belong to the same annotation. An object that
 * cannot be used is passed over and the rest are still converted.
 */
#include "markup/captions/annotation_to_caption.h"

#include <algorithm>

#include "base/norva_log.h"
#include "base/norva_spline.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "markup/captions/caption_anchor_text.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_spline.h"

namespace {

// The interpolated curves are sampled at the length of their control
// polygon over this divisor.
const int32_t k_interpolated_spacing = 50;

// Radius of a point marker: a fraction of the displayed area, or pixels.
const float k_display_point_radius = 0.002f;
// Used for PIXEL units, where coordinates count image pixels. DISPLAY coordinates are fractions of
// the displayed area, so a radius of 1 there would span all of it.
const float k_pixel_point_radius = 1.0f;

// Two floats of a corner or anchor; false (and 0, 0) when fewer are there.
bool read_point(dicom_base_data_class& item, const dicom_binary_tag_class& tag, caption_point_f& out) {
    // Cleared first, because callers log a failed read and carry on with the point.
    out = caption_point_f{0, 0};
    dicom_float_array_class values;
    if (item.get_float_array(tag, values) != 0 || values.count() < 2 || !values.data()) return false;
    out = caption_point_f{values.data()[0], values.data()[1]};
    return true;
}

}  // namespace

// Returns 0 on every path. Without an annotation sequence both lists stay null, so a caller must
// test them before use.
int annotation_to_caption::start(dicom_base_data_class& data_set, norva_ref_ptr<gspss_caption_lists>& pixel_lists,
                                 norva_ref_ptr<gspss_caption_lists>& display_lists) {
    static const char name[] = "annotation_to_caption::start";
    pixel_lists.release();
    display_lists.release();
    // Nested sequences and items take the byte order and VR type of their parent, as they are
    // encoded the same way.
    dicom_sq_class annotations(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_graphic_annotation_sequence, annotations) != 0) {
        norva_log_info() << name << ": Can't find graphic annotation sequence" << norva_log_eol;
        return 0;
    }
    pixel_lists = new gspss_caption_lists;
    display_lists = new gspss_caption_lists;
    dicom_sq_item_class annotation(data_set.get_byte_order(), data_set.get_vr_type());
    while (annotations.next_item(annotation)) {
        // New objects are needed for each annotation: the lists hold references to the previous
        // pair, and reusing it would pile later items onto earlier annotations.
        pixel_captions = new caption_class;
        display_captions = new caption_class;
        dicom_sq_class objects(annotation.get_byte_order(), annotation.get_vr_type());
        dicom_sq_item_class object(annotation.get_byte_order(), annotation.get_vr_type());
        // Text objects are added before graphic objects, whatever their order in the data set.
        if (annotation.get_sq(DICOM_tag_text_object_sequence, objects) == 0)
            while (objects.next_item(object)) add_anchor_pt_annotation(object);
        if (annotation.get_sq(DICOM_tag_graphic_object_sequence, objects) == 0)
            while (objects.next_item(object)) add_graphic_objects(object);
        // Both are appended even when empty, which keeps the two lists the same length.
        pixel_lists->items.push_back(pixel_captions);
        display_lists->items.push_back(display_captions);
    }
    return 0;
}

// The comparison is exact, so units must already be upper case; callers read them with
// get_upper_string. The members are filled by start, and callers also test the result for null.
int annotation_to_caption::select_caption(const norva_string_class& units, norva_ref_ptr<caption_class>& out) {
    static const char name[] = "annotation_to_caption::select_caption";
    if (units == "PIXEL") {
        out = pixel_captions;
        return 0;
    }
    if (units == "DISPLAY") {
        out = display_captions;
        return 0;
    }
    norva_log_error() << name << ": the annotation units -- " << units << " isn't supported yet" << norva_log_eol;
    return -1;
}

// Turns one text object into a caption with an optional box and an optional anchor. Returns 0 even
// when nothing is added, so one unusable object does not stop the others.
int annotation_to_caption::add_anchor_pt_annotation(dicom_base_data_class& text_object) {
    static const char name[] = "annotation_to_caption::add_anchor_pt_annotation";
    norva_string_class text;
    // Missing text is not a reason to drop the object; it goes on with an empty string.
    if (text_object.get_string(DICOM_tag_unformatted_text_value, text) != 0) {
        norva_log_info() << name << ": Can't find unformatted text value" << norva_log_eol;
        text = "";
    }
    norva_log_debug() << name << ":  text = " << text << norva_log_eol;

    // Top left stands for LEFT, for a missing value and for one that is not recognised.
    int32_t justification = CAPTION_TOP_LEFT;
    norva_string_class justify;
    if (text_object.get_upper_string(DICOM_tag_bounding_box_text_horizontal_justification, justify) != 0) {
        norva_log_info() << name << ": Can't find horizontal_justification" << norva_log_eol;
    } else if (justify == "RIGHT") {
        justification = CAPTION_TOP_RIGHT;
    } else if (justify == "CENTER") {
        justification = CAPTION_TOP_MIDDLE;
    }

    // The units decide whether a box or an anchor exists at all: corners or an anchor point
    // without their units are never read.
    norva_string_class box_units, anchor_units;
    const bool has_box = text_object.get_upper_string(DICOM_tag_bounding_box_annotation_units, box_units) == 0;
    const bool has_anchor = text_object.get_upper_string(DICOM_tag_anchor_point_annotation_units, anchor_units) == 0;
    caption_point_f top_left{0, 0}, bottom_right{0, 0}, anchor{0, 0};
    if (has_box) {
        if (!read_point(text_object, DICOM_tag_bounding_box_top_left_hand_corner, top_left))
            norva_log_info() << name << ": Can't find top_left_hand_corner_array" << norva_log_eol;
        if (!read_point(text_object, DICOM_tag_bounding_box_bottom_right_hand_corner, bottom_right))
            norva_log_info() << name << ": Can't find bottom_right_hand_corner_array" << norva_log_eol;
        norva_log_debug() << name << ": bounding box (top left, bottom right ) = (" << top_left.x << ","
                          << top_left.y << ") (" << bottom_right.x << "," << bottom_right.y << ")" << norva_log_eol;
    }
    norva_string_class visibility("Y");
    if (has_anchor) {
        if (!read_point(text_object, DICOM_tag_anchor_point, anchor))
            norva_log_info() << name << ": Can't find anchor_point_array" << norva_log_eol;
        norva_log_debug() << name << ": anchor point = " << anchor.x << ", " << anchor.y << norva_log_eol;
        if (text_object.get_upper_string(DICOM_tag_anchor_point_visibility, visibility) != 0) {
            norva_log_info() << name << ": Can't find anchor_point_visibility" << norva_log_eol;
            // Set again so that the default holds whatever the failed read left in the string.
            visibility = "Y";
        }
    }

    norva_string_class units;
    // Box and anchor may use different units, but the caption can be filed in only one list, and a
    // mixed one goes with PIXEL. The two unit flags set below keep the difference: a DISPLAY box
    // with a PIXEL anchor is filed under PIXEL with box flag 1 and anchor flag 0.
    if (has_box && has_anchor) {
        units = box_units == anchor_units ? box_units : norva_string_class("PIXEL");
    } else if (has_box) {
        units = box_units;
    } else if (has_anchor) {
        units = anchor_units;
    } else {
        norva_log_info() << name << ": there is not a valid unit" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<caption_class> list;
    if (select_caption(units, list) != 0 || !list) {
        norva_log_info() << name << ": cannot select caption object" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<caption_anchor_pt_text_class> item(new caption_anchor_pt_text_class);
    item->set_anchor_display_units(has_anchor && anchor_units == "DISPLAY" ? 1 : 0);
    item->set_box_display_units(has_box && box_units == "DISPLAY" ? 1 : 0);
    // Only an explicit N hides the anchor. It is then passed as absent, although its units still
    // took part in choosing the list.
    item->set_parameters(has_box ? 1 : 0, top_left, bottom_right, has_anchor && visibility != "N" ? 1 : 0, anchor,
                         text, justification);
    list->add_a_caption(item, list->get_number_of_captions());
    return 0;
}

// Turns one graphic object into a polyline, ellipse or spline caption. Like the text method, it
// returns 0 even when the object is dropped.
int annotation_to_caption::add_graphic_objects(dicom_base_data_class& graphic_object) {
    static const char name[] = "annotation_to_caption::add_graphic_objects";
    norva_string_class units;
    if (graphic_object.get_upper_string(DICOM_tag_graphic_annotation_units, units) != 0) return 0;

    uint16_t dimensions = 0, points = 0;
    dicom_float_array_class data;
    norva_string_class type, filled_text;
    // Cleared by each missing attribute instead of returning at once, so the log names all that
    // are missing in one pass.
    bool complete = true;
    if (graphic_object.get_short(DICOM_tag_graphic_dimensions, dimensions) != 0) {
        norva_log_error() << name << ": Can't find graphic dimension" << norva_log_eol;
        complete = false;
    }
    if (graphic_object.get_short(DICOM_tag_number_of_graphic_points, points) != 0) {
        norva_log_error() << name << ": Can't find graphic_points" << norva_log_eol;
        complete = false;
    }
    if (graphic_object.get_float_array(DICOM_tag_graphic_data, data) != 0) {
        norva_log_error() << name << ": Can't find graphic_data" << norva_log_eol;
        complete = false;
    }
    if (graphic_object.get_upper_string(DICOM_tag_graphic_type, type) != 0) {
        norva_log_error() << name << ": Can't find graphic type" << norva_log_eol;
        complete = false;
    }
    // The fill flag is optional: without it the shape is taken as not filled and the object still
    // counts as complete.
    if (graphic_object.get_upper_string(DICOM_tag_graphic_filled, filled_text) != 0) {
        norva_log_info() << name << ": Can't find graphic filled" << norva_log_eol;
        filled_text = "N";
    }
    if (!complete) {
        norva_log_error() << name << ": Can't find all graphic parms " << norva_log_eol;
        return 0;
    }

    // The points counted and the values the type reads must all be there.
    const uint32_t values = data.data() ? data.count() : 0;
    const int32_t n = points;
    // Two floats for each counted point, raised to what the shape code reads whatever the count
    // says. A CIRCLE that counts 1 point still needs 4 values, and an ELLIPSE that counts 4 points
    // needs 8.
    uint32_t needed = 2u * static_cast<uint32_t>(n);
    if (type == "CIRCLE")
        needed = std::max<uint32_t>(needed, 4);
    else if (type == "ELLIPSE")
        needed = std::max<uint32_t>(needed, 6);
    // This must come before any indexing below. At least one point is required because POINT reads
    // the first pair without a further test.
    if (n < 1 || needed > values) {
        norva_log_error() << name << ": Can't find graphic_data" << norva_log_eol;
        return 0;
    }

    norva_ref_ptr<caption_class> list;
    if (select_caption(units, list) != 0 || !list) {
        norva_log_info() << name << ": cannot select caption object" << norva_log_eol;
        return 0;
    }
    const int32_t display_units = units == "DISPLAY" ? 1 : 0;
    const int32_t filled = filled_text == "Y" ? 1 : 0;
    const float* d = data.data();
    norva_ref_ptr<base_caption_item_class> item;
    if (type == "POLYLINE") {
        norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class);
        if (line->set_num_points(n, 0) != 0) return 0;
        // Values lie in x, y pairs, so point 3 is read from d[6] and d[7].
        for (int32_t i = 0; i < n; ++i) line->set_point(i, d[2 * i], d[2 * i + 1]);
        line->point_mode = display_units;
        line->filled = filled;
        item = line;
    } else if (type == "POINT" || type == "CIRCLE" || type == "ELLIPSE") {
        norva_ref_ptr<caption_ellipse_class> ellipse(new caption_ellipse_class);
        if (type == "POINT") {
            const float r = display_units ? k_display_point_radius : k_pixel_point_radius;
            // A point is drawn as a small disc: centre first, then a point on the rim one radius
            // to the right. In PIXEL units, (100, 50) gets the rim point (101, 50). It is filled
            // whatever the fill attribute says.
            ellipse->set_circle(d[0], d[1], d[0] + r, d[1]);
            ellipse->filled = 1;
        } else if (type == "CIRCLE") {
            // DICOM stores a circle as its centre followed by a point on its circumference, the
            // same order as for the marker above.
            ellipse->set_circle(d[0], d[1], d[2], d[3]);
            ellipse->filled = filled;
        } else {
            // DICOM gives the two ends of the major axis, then the two ends of the minor axis. The
            // centre is the middle of the first pair, and one end of each axis is passed on. Major
            // ends (10, 20) and (50, 20) with a minor end at (30, 10) give centre (30, 20). The
            // second minor end is not read.
            ellipse->set_points((d[0] + d[2]) / 2, (d[1] + d[3]) / 2, d[0], d[1], d[4], d[5]);
            ellipse->filled = filled;
        }
        ellipse->display_units = display_units;
        item = ellipse;
    } else if (type == "INTERPOLATED") {
        array_storage_class<norva_float_point> controls;
        norva_float_point* p = controls.set_array_length(n);
        // Without storage for the control points, the object is dropped and the list stays as it
        // was.
        if (!p) return 0;
        for (int32_t i = 0; i < n; ++i) p[i] = norva_float_point{d[2 * i], d[2 * i + 1]};
        // With the divisor of 50, a control polygon 500 units long is sampled about every 10
        // units.
        norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(k_interpolated_spacing));
        curve->set_control_points(n, p);
        norva_ref_ptr<caption_spline_class> spline(new caption_spline_class);
        spline->set_show_measure(0);
        spline->set_statistics_valid(0);
        // The curve runs through its points; a closed one repeats its first.
        spline->initialize_end_points_list(curve, 0);
        spline->display_units = display_units;
        spline->filled = filled;
        item = spline;
    } else {
        // An unknown type ends here, before anything is added to the list.
        norva_log_info() << name << ": this graphic object -- " << type << " isn't supported yet" << norva_log_eol;
        return 0;
    }
    list->add_a_caption(item, list->get_number_of_captions());
    return 0;
}
