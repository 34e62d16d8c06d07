/*
 * Reads presentation states from DICOM data sets and keeps them, at most one per SOP instance UID,
 * for lookup by image. load_from_ddo builds a fresh state part by part and hands it out at the
 * very end, so a failed read gives the caller no half-built state. The header, the presentation
 * table and the displayed areas are required, while a faulty modality stage or VOI item is logged
 * and passed over. Whatever depends on signedness or input range is prepared while reading,
 * because the finished state is shared. VOI stages and displayed areas are pushed together with
 * their applicability records, which keeps the indexes in step.
 */
#include "markup/captions/gspss_factory.h"

#include <cstring>

#include "base/array_storage.h"
#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "markup/captions/annotation_to_caption.h"

namespace {

// The text of a multi-valued element as an integer: value n (from 1), 0
// when it does not convert.
int32_t integer_value(const norva_string_class& text, int32_t n) {
    norva_string_class value;
    norva_nth_string_value(text, n, value);
    return caption_read_int(value.c_str());
}

// Value n as a decimal; false when it is empty or does not convert.
bool decimal_value(const norva_string_class& text, int32_t n, double& out) {
    norva_string_class value;
    norva_nth_string_value(text, n, value);
    int32_t count = 0;
    norva_split_decimal_string(value, 1, &out, count);
    return count == 1;
}

// Each value of a multi-valued text as an integer, in one pass: the
// non-empty pieces between backslashes, those past 511 characters skipped as
// value n skips them.
template <class F>
void for_each_integer(const norva_string_class& text, F take) {
    // For the text 10\20\\30 the calls are take(10), take(20) and take(30); the empty piece
    // between the two backslashes is passed over.
    const char* p = text.c_str();
    while (*p) {
        const char* end = std::strchr(p, '\\');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // 511 characters and the closing zero just fill the buffer.
        if (length > 0 && length <= 511) {
            char piece[512];
            std::memcpy(piece, p, length);
            piece[length] = 0;
            take(caption_read_int(piece));
        }
        p += length;
        // Steps over a backslash but stays on the closing zero; moving past that would read beyond
        // the text.
        if (*p) ++p;
    }
}

// The applicability of a VOI, display-area or annotation item: its images,
// or every image when it names none.
norva_ref_ptr<gspss_series_reference_class> item_applicability(dicom_base_data_class& item) {
    norva_ref_ptr<gspss_series_reference_class> record(new gspss_series_reference_class);
    // Failure covers both an item without an image sequence and one whose sequence breaks off at a
    // reference without a UID. Clearing drops the references read up to there, so the item then
    // applies to every image.
    if (gspss_factory_class::get_image_refs(record->images, item) != 0) record->images.clear();
    return record;
}

}  // namespace

int gspss_factory_class::load_and_add(dicom_base_data_class& data_set) {
    norva_ref_ptr<gspss_class> state;
    // A state that cannot be read stops here, so one already stored under the same UID stays in
    // place.
    if (load_from_ddo(state, data_set) != 0) return -1;
    return add(state);
}

int gspss_factory_class::add(const norva_ref_ptr<gspss_class>& state) {
    static const char name[] = "gspss_factory_class::add(gspss)";
    // get_gspss_for_image dereferences stored states without a test and relies on null being
    // refused here.
    if (!state) {
        norva_log_error() << name << " GSPSS was null" << norva_log_eol;
        return -1;
    }
    // A state loaded again replaces the old one and moves to the end, which also changes its place
    // in the results of get_gspss_for_image. The loop must stop after the erase, as the iterator
    // is then invalid; one match is enough because UIDs are kept unique this way.
    for (auto it = states.begin(); it != states.end(); ++it) {
        if ((*it)->sop_instance_uid == state->sop_instance_uid) {
            states.erase(it);
            break;
        }
    }
    states.push_back(state);
    return 0;
}

int gspss_factory_class::get_gspss_for_image(std::vector<norva_ref_ptr<gspss_class>>& out,
                                             const norva_string_class& uid, int32_t frame) const {
    // Appends in the order of adding and does not clear out first. No match is no error, so the
    // caller has to tell it from the list.
    for (const norva_ref_ptr<gspss_class>& state : states)
        if (state->applies_to_image(uid, frame)) out.push_back(state);
    return 0;
}

int gspss_factory_class::load_from_ddo(norva_ref_ptr<gspss_class>& out, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::load_from_ddo";
    out.release();
    gspss_header_class header;
    if (read_header(header, data_set) != 0) {
        norva_log_error() << name << " failed reading presentation state header " << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<gspss_class> state(new gspss_class(header));
    // Created even when the data set has no modality information: its kind then stays
    // GSPSS_STAGE_NONE, which get_presentation_lut passes over. read_modality_lut returns 0 on all
    // its paths, so its result is not tested.
    state->modality_stage = new gspss_modality_stage;
    read_modality_lut(*state->modality_stage, data_set);
    if (read_presentation_lut(state->presentation_lut, data_set) != 0) {
        norva_log_error() << name << " Error reading presentation LUT from presentation state" << norva_log_eol;
        return -1;
    }
    read_voi_luts(*state, data_set);
    if (read_shutter_and_overlays(*state, data_set) != 0) {
        norva_log_error() << name << " Error reading shutter from presentation state" << norva_log_eol;
        return -1;
    }
    read_mask(data_set);
    if (read_display_area(*state, data_set) != 0) {
        norva_log_error() << name << " Error reading display area from presentation state" << norva_log_eol;
        return -1;
    }
    dicom_sq_class annotations(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_graphic_annotation_sequence, annotations) == 0) {
        // Left null when the data set has no annotations; that is how get_captions tells this case
        // (-1) from annotations that do not apply (0).
        state->annotation_applicability = new gspss_reference_list;
        dicom_sq_item_class item(data_set.get_byte_order(), data_set.get_vr_type());
        while (annotations.next_item(item)) state->annotation_applicability->items.push_back(item_applicability(item));
        norva_ref_ptr<annotation_to_caption> converter(new annotation_to_caption);
        // Record i above stands for annotation item i, and get_captions pairs it with caption list
        // i. The lists filled here therefore have to keep one entry for an annotation item, in
        // sequence order, or captions would turn up on the wrong images.
        converter->start(data_set, state->pixel_caption_lists, state->display_caption_lists);
    }
    state->rotation = read_rotation(data_set);
    out = state;
    return 0;
}

int gspss_factory_class::get_image_refs(std::vector<norva_ref_ptr<gspss_image_reference_class>>& out,
                                        dicom_base_data_class& item) {
    static const char name[] = "gspss_factory_class::get_image_refs";
    dicom_sq_class images(item.get_byte_order(), item.get_vr_type());
    // Without the sequence, out stays as it was. From the next line on a failure can leave it
    // holding the references read so far, so a caller has to clear or drop it after -1.
    if (item.get_sq(DICOM_tag_referenced_image_sequence, images) != 0) return -1;
    out.clear();
    dicom_sq_item_class image(item.get_byte_order(), item.get_vr_type());
    while (images.next_item(image)) {
        norva_string_class uid, frames;
        if (image.get_string(DICOM_tag_referenced_sop_instance_uid, uid) != 0) {
            norva_log_error() << name << " Can't find image reference uid" << norva_log_eol;
            return -1;
        }
        // An empty frame number names no frame, as an absent one.
        norva_string_class first;
        int32_t frame = -1;
        if (image.get_string(DICOM_tag_referenced_frame_number, frames) == 0) {
            norva_nth_string_value(frames, 1, first);
            if (!first.empty()) frame = caption_read_int(first.c_str());
        }
        out.push_back(new gspss_image_reference_class(uid, frame));
    }
    return 0;
}

int gspss_factory_class::read_header(gspss_header_class& header, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_header";
    // Ties each tag to the field it fills, by reference, so that one loop can read and check all
    // four. The table order decides which missing text is reported; the label alone goes through
    // get_upper_string.
    const struct {
        const dicom_string_tag_class& tag;
        norva_string_class& out;
        bool upper;
        const char* missing;
    } texts[] = {
        {DICOM_tag_sop_instance_uid, header.sop_instance_uid, false, "Can't find SOP instance UID"},
        {DICOM_tag_presentation_label, header.label, true, "Can't find presentation label"},
        {DICOM_tag_presentation_creation_date, header.creation_date, false, "Can't find presentation creation date"},
        {DICOM_tag_presentation_creation_time, header.creation_time, false, "Can't find presentation creation time"},
    };
    for (const auto& t : texts) {
        const int status = t.upper ? data_set.get_upper_string(t.tag, t.out) : data_set.get_string(t.tag, t.out);
        if (status != 0) {
            norva_log_error() << name << " " << t.missing << norva_log_eol;
            return -1;
        }
    }
    dicom_sq_class series(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_referenced_series_sequence, series) != 0) {
        norva_log_error() << name << " Can't find presentation series sequence" << norva_log_eol;
        return -1;
    }
    // Set even if the sequence holds no items, in which case the state matches no image.
    header.referenced_series = new gspss_reference_list;
    dicom_sq_item_class item(data_set.get_byte_order(), data_set.get_vr_type());
    while (series.next_item(item)) {
        norva_ref_ptr<gspss_series_reference_class> record(new gspss_series_reference_class);
        if (item.get_string(DICOM_tag_series_instance_uid, record->series_instance_uid) != 0) {
            norva_log_error() << name << " Can't find presentation series reference uid" << norva_log_eol;
            return -1;
        }
        // A series without an image sequence refuses the state here, where item_applicability
        // would accept it: kept with no images, the record would match every image.
        if (get_image_refs(record->images, item) != 0) {
            norva_log_error() << name << " Unable to get image ref list" << norva_log_eol;
            return -1;
        }
        header.referenced_series->items.push_back(record);
    }
    return 0;
}

// A table takes precedence over slope and intercept, and a table that cannot be read does not fall
// back to them. Problems leave the stage as it came, of kind GSPSS_STAGE_NONE, and do not refuse
// the state: the result is 0 on every path.
int gspss_factory_class::read_modality_lut(gspss_modality_stage& stage, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_modality_lut";
    dicom_sq_class sequence(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_modality_lut_sequence, sequence) == 0) {
        norva_ref_ptr<dicom_modality_lut_class> table(new dicom_modality_lut_class);
        norva_ref_ptr<dicom_modality_lut_class> signed_table(new dicom_modality_lut_class);
        // Read twice from the same header because make_first_value_signed changes the table it is
        // called on. Either table failing loses both, so a stage set here has its twin for signed
        // pixels.
        if (table->read_from_header(data_set) != 0 || signed_table->read_from_header(data_set) != 0 ||
            signed_table->make_first_value_signed() != 0) {
            norva_log_info() << name << " can't read modality lut sequence from header" << norva_log_eol;
            return 0;
        }
        stage.set_lut(table, signed_table);
        return 0;
    }
    norva_string_class slope_text, intercept_text;
    if (data_set.get_string(DICOM_tag_rescale_slope, slope_text) != 0 ||
        data_set.get_string(DICOM_tag_rescale_intercept, intercept_text) != 0)
        return 0;
    double slope = 0, intercept = 0;
    int32_t slopes = 0, intercepts = 0;
    norva_split_decimal_string(slope_text, 1, &slope, slopes);
    norva_split_decimal_string(intercept_text, 1, &intercept, intercepts);
    // The counts separate a text that does not parse from a written 0, which is a valid intercept.
    if (slopes != 1 || intercepts != 1) {
        norva_log_info() << name << " Can't parse slope/intercept into doubles from " << slope_text << ", "
                         << intercept_text << norva_log_eol;
        return 0;
    }
    stage.set_linear(static_cast<float>(slope), static_cast<float>(intercept));
    return 0;
}

int gspss_factory_class::read_presentation_lut(norva_ref_ptr<dicom_pres_lut_class>& out,
                                               dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_presentation_lut";
    norva_ref_ptr<dicom_pres_lut_class> table(new dicom_pres_lut_class);
    if (table->read_from_header(data_set) != 0) {
        norva_log_error() << name << " Unable to read presentation LUT" << norva_log_eol;
        return -1;
    }
    // Every image's presentation stage reads the table from input 0; set
    // once here, since the state is not changed after it is built.
    if (table->set_first_mapped_value(0) != 0)
        norva_log_error() << name << " Couldn't set input data range start to 0 for presentation lut."
                          << norva_log_eol;
    // Also reached when the range start could not be set; that is logged but does not refuse the
    // state, unlike a table that cannot be read.
    out = table;
    return 0;
}

int gspss_factory_class::read_voi_luts(gspss_class& state, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_voi_luts";
    // Both lists exist even without a VOI sequence; get_presentation_lut then finds nothing that
    // applies and sets no_voi to 1.
    state.voi_stages = new gspss_voi_list;
    state.voi_applicability = new gspss_reference_list;
    dicom_sq_class sequence(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_softcopy_voi_lut_sequence, sequence) != 0) return 0;
    dicom_sq_item_class item(data_set.get_byte_order(), data_set.get_vr_type());
    // A faulty item is skipped through continue, ahead of both pushes at the end of the loop. If
    // one push were moved above a continue, the stages after a skipped item would be judged by
    // another item's images.
    while (sequence.next_item(item)) {
        norva_ref_ptr<gspss_voi_stage> stage(new gspss_voi_stage);
        dicom_sq_class table_sequence(item.get_byte_order(), item.get_vr_type());
        // A table wins over a window in the same item; width and centre are looked at when there
        // is no table sequence.
        if (item.get_sq(DICOM_tag_voi_lut_sequence, table_sequence) == 0) {
            norva_ref_ptr<dicom_voi_lut_class> table(new dicom_voi_lut_class);
            norva_ref_ptr<dicom_voi_lut_class> signed_table(new dicom_voi_lut_class);
            if (table->read_from_header(item) != 0 || signed_table->read_from_header(item) != 0 ||
                signed_table->make_first_value_signed() != 0) {
                norva_log_error() << name << " can't read voi lut sequence from header" << norva_log_eol;
                continue;
            }
            stage->set_lut(table, signed_table);
        } else {
            norva_string_class width_text, centre_text;
            if (item.get_string(DICOM_tag_window_width, width_text) != 0) {
                norva_log_error() << name << " can't read voi window width from header" << norva_log_eol;
                continue;
            }
            if (item.get_string(DICOM_tag_window_center, centre_text) != 0) {
                norva_log_info() << name << " can't read voi window center from header" << norva_log_eol;
                continue;
            }
            double width = 0, centre = 0;
            int32_t widths = 0, centres = 0;
            norva_split_decimal_string(width_text, 1, &width, widths);
            norva_split_decimal_string(centre_text, 1, &centre, centres);
            if (widths != 1 || centres != 1) {
                norva_log_info() << name << " Can't convert window width/center from " << width_text << ", "
                                 << centre_text << "to doubles." << norva_log_eol;
                continue;
            }
            // A centre between two values moves down to the lower one and
            // the width shrinks by one to keep the window's top.
            const int32_t whole_centre = caption_trunc(centre);
            // 1 when truncation changed the centre. A centre of 40.5 with width 400 is stored as
            // 40 and 399; 40 with 400 stays as it is.
            const int32_t fraction = static_cast<double>(whole_centre) != centre ? 1 : 0;
            const int32_t whole_width = caption_trunc(width);
            // INT32_MIN is left alone because taking 1 from it would overflow.
            stage->set_linear(whole_centre, whole_width > INT32_MIN ? whole_width - fraction : whole_width);
        }
        state.voi_stages->items.push_back(stage);
        state.voi_applicability->items.push_back(item_applicability(item));
    }
    return 0;
}

int gspss_factory_class::read_shutter_and_overlays(gspss_class& state, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_shutter_and_overlays";
    state.shutter.release();
    state.overlays.clear();
    overlay_holder_list planes;
    norva_ref_ptr<overlay_holder_class> bitmap_plane;
    if (read_overlay_information(&data_set, planes) == 0) {
        for (const norva_ref_ptr<overlay_holder_class>& plane : planes) {
            // The shutter plane is kept aside for the BITMAP shape below and does not become an
            // overlay; of several, the last is used. A plane flagged neither 0 nor 1 goes nowhere.
            if (plane->is_shutter_plane == 1)
                bitmap_plane = plane;
            else if (plane->is_shutter_plane == 0)
                state.overlays.push_back(plane);
        }
    }
    norva_string_class shapes;
    // No shape means no shutter and is no failure; the overlays found above stay in the state.
    if (data_set.get_upper_string(DICOM_tag_shutter_shape, shapes) != 0) return 0;
    uint16_t presentation_value = 0;
    if (data_set.get_short(DICOM_tag_shutter_presentation_value, presentation_value) != 0) {
        norva_log_error() << name << " No shutter p-value defined" << norva_log_eol;
        return -1;
    }
    int32_t circle = 0, column = 0, row = 0, radius = 0;
    int32_t rectangle = 0, left = 0, right = 0, upper = 0, lower = 0;
    int32_t polygon = 0, vertex_count = 0;
    // Owns the numbers that values points to, so it has to outlive the loop and last until the
    // shutter is made at the end.
    array_storage_class<int32_t> vertices;
    int32_t* values = nullptr;
    // Shapes may be combined: CIRCULAR\RECTANGULAR sets both flags and fills one shutter. The
    // first empty value ends the list, which is also how the loop stops after the last name.
    for (int32_t n = 1;; ++n) {
        norva_string_class shape;
        norva_nth_string_value(shapes, n, shape);
        if (shape.empty()) break;
        if (shape == "CIRCULAR") {
            circle = 1;
            norva_string_class centre, text;
            if (data_set.get_string(DICOM_tag_center_of_circular_shutter, centre) != 0) {
                norva_log_error() << name << " Can't read shutter circle center" << norva_log_eol;
                return -1;
            }
            norva_string_class first, second;
            // The row is the first value and the column the second: 256\300 is row 256, column
            // 300, and ends up as row 255, column 299 once counted from 0.
            norva_nth_string_value(centre, 1, first);
            norva_nth_string_value(centre, 2, second);
            if (first.empty() || second.empty()) {
                norva_log_error() << name << " Can't parse shutter circle center from " << centre << norva_log_eol;
                return -1;
            }
            row = caption_read_int(first.c_str());
            column = caption_read_int(second.c_str());
            if (data_set.get_string(DICOM_tag_radius_of_circular_shutter, text) != 0) {
                norva_log_error() << name << " Can't read shutter circle radius" << norva_log_eol;
                return -1;
            }
            radius = integer_value(text, 1);
        } else if (shape == "RECTANGULAR") {
            rectangle = 1;
            const struct {
                const dicom_string_tag_class& tag;
                int32_t& out;
                const char* missing;
            } edges[] = {
                {DICOM_tag_shutter_left_vertical_edge, left, "Can't read shutter left vertical edge"},
                {DICOM_tag_shutter_right_vertical_edge, right, "Can't read shutter right vertical edge"},
                {DICOM_tag_shutter_upper_horizontal_edge, upper, "Can't read shutter upper horizontal edge"},
                {DICOM_tag_shutter_lower_horizontal_edge, lower, "Can't read shutter lower horizontal edge"},
            };
            // All four edges are required. The table binds each tag to its variable by reference,
            // so the values land in left, right, upper and lower directly.
            for (const auto& e : edges) {
                norva_string_class text;
                if (data_set.get_string(e.tag, text) != 0) {
                    norva_log_error() << name << " " << e.missing << norva_log_eol;
                    return -1;
                }
                e.out = integer_value(text, 1);
            }
        } else if (shape == "POLYGONAL") {
            polygon = 1;
            norva_string_class text;
            if (data_set.get_string(DICOM_tag_vertices_of_the_polygonal_shutter, text) != 0) {
                norva_log_error() << name << " Can't read shutter polygon vertices" << norva_log_eol;
                return -1;
            }
            // Sized by the values the text holds.
            int32_t count = 0;
            // The first pass counts, the second stores. Both go through for_each_integer and so
            // skip the same pieces, which keeps the writes within the counted size.
            for_each_integer(text, [&](int32_t) { ++count; });
            values = count > 0 ? vertices.set_array_length(count) : nullptr;
            if (count > 0 && !values) return -1;
            // Back to 0, since a second POLYGONAL in the shape list would otherwise go on counting
            // past the new array.
            vertex_count = 0;
            for_each_integer(text, [&](int32_t v) { values[vertex_count++] = v; });
            // vertex_count counts numbers, two to a point: a triangle gives 6.
            if (vertex_count % 2 != 0) {
                norva_log_error() << name << " Odd number of shutter polygon vertices passed in" << norva_log_eol;
                return -1;
            }
        } else if (shape == "BITMAP") {
            // The plane comes from the overlays, which is why they are read before the shapes.
            if (!bitmap_plane) {
                norva_log_error() << name << "  Error:  Couldn't find bitmap shutter" << norva_log_eol;
                return -1;
            }
            norva_ref_ptr<region_list_class> region;
            if (make_bitmap_shutter_region(region, bitmap_plane.get()) != 0) {
                norva_log_error() << name << "  Error:  Couldn't convert bitmap shutter to image range"
                                  << norva_log_eol;
                return -1;
            }
            // A bitmap makes the shutter by itself: shapes named before it are dropped and those
            // after it are not read.
            state.shutter = new image_shutter_class(region, presentation_value);
            return 0;
        } else {
            norva_log_error() << name << " unknown shutter shape " << shape << norva_log_eol;
            return -1;
        }
    }
    // The state counts rows and columns from 1 and its edges are shown; the
    // shutter's rectangle starts at 0 and ends past its last pixel, so the
    // right and lower edges stay as they are.
    if (rectangle) {
        // Left 1 and right 512 become 0 and 512, which is 512 columns with the right edge not
        // included.
        --left;
        --upper;
    }
    if (circle) {
        // The centre is a position and moves, from 256 to 255 for example; the radius is a length
        // and stays.
        --column;
        --row;
    }
    state.shutter = new image_shutter_class(circle, column, row, radius, radius, rectangle, left, right, upper, lower,
                                            polygon, vertex_count, values,
                                            presentation_value);
    return 0;
}

int gspss_factory_class::read_mask(dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_mask";
    dicom_sq_class sequence(data_set.get_byte_order(), data_set.get_vr_type());
    // Nothing is stored; the message is the whole effect, and the state is read on as if the
    // sequence were absent.
    if (data_set.get_sq(DICOM_tag_mask_subtraction_sequence, sequence) == 0)
        norva_log_info() << name << " Warning:  Unsupported Mask Subtraction Sequence found and will be ignored!"
                         << norva_log_eol;
    return 0;
}

int gspss_factory_class::read_display_area(gspss_class& state, dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_display_area";
    dicom_sq_class sequence(data_set.get_byte_order(), data_set.get_vr_type());
    if (data_set.get_sq(DICOM_tag_displayed_area_selection_sequence, sequence) != 0) {
        norva_log_error() << name << " Could not find display area selection sequence." << norva_log_eol;
        return -1;
    }
    state.display_areas = new gspss_zoom_list;
    state.display_area_applicability = new gspss_reference_list;
    dicom_sq_item_class item(data_set.get_byte_order(), data_set.get_vr_type());
    // An item with an unreadable corner or size mode refuses the whole state, where read_voi_luts
    // would skip a faulty item and go on.
    while (sequence.next_item(item)) {
        // Index 0 is the top left corner and 1 the bottom right, each with its two numbers in the
        // order of the element. They are passed on as read, without the shift to 0 made for the
        // shutter.
        int32_t corners[2][2] = {{0, 0}, {0, 0}};
        const struct {
            const dicom_integer_tag_class& tag;
            const char* missing;
        } corner_tags[] = {
            {DICOM_tag_displayed_area_top_left_hand_corner, "Could not load display area top left corner."},
            {DICOM_tag_displayed_area_bottom_right_hand_corner, "Could not load display area bottom right corner."},
        };
        for (int32_t c = 0; c < 2; ++c) {
            dicom_long_array_class values;
            if (item.get_long_array(corner_tags[c].tag, values) != 0 || values.count() < 2 || !values.data()) {
                norva_log_error() << name << " " << corner_tags[c].missing << norva_log_eol;
                return -1;
            }
            corners[c][0] = static_cast<int32_t>(values.data()[0]);
            corners[c][1] = static_cast<int32_t>(values.data()[1]);
        }
        norva_string_class mode_text;
        if (item.get_upper_string(DICOM_tag_presentation_size_mode, mode_text) != 0) {
            norva_log_error() << name << " Could not find display area presentation size mode." << norva_log_eol;
            return -1;
        }
        // The aspect ratio is checked only: the zoom record squares pixels
        // up through the image's own layout.
        norva_string_class text;
        if (item.get_string(DICOM_tag_presentation_pixel_aspect_ratio, text) == 0) {
            norva_string_class first, second;
            norva_nth_string_value(text, 1, first);
            norva_nth_string_value(text, 2, second);
            if (first.empty() || second.empty())
                norva_log_error() << name << " Can't get aspect out of pixel spacing array" << norva_log_eol;
        }
        double spacing[2] = {0, 0};
        bool has_spacing = false;
        if (item.get_string(DICOM_tag_presentation_pixel_spacing, text) == 0) {
            // Both numbers must convert. A half-read pair counts as no spacing, which is fatal for
            // TRUE SIZE alone; the other modes go on with a null pointer.
            has_spacing = decimal_value(text, 1, spacing[0]) && decimal_value(text, 2, spacing[1]);
            if (!has_spacing)
                norva_log_error() << name << " Can't get aspect out of pixel spacing array" << norva_log_eol;
        }
        int32_t mode = 0;
        // Stays 0 unless the mode is MAGNIFY, the one mode that reads a ratio and cannot do
        // without it.
        double magnification = 0;
        if (mode_text == "TRUE SIZE") {
            mode = PRESENTATION_SIZE_TRUE_SIZE;
            if (!has_spacing) {
                norva_log_error() << name << " Couldn't get required pixel spacing array" << norva_log_eol;
                return -1;
            }
        } else if (mode_text == "SCALE TO FIT") {
            mode = PRESENTATION_SIZE_SCALE_TO_FIT;
        } else if (mode_text == "MAGNIFY") {
            mode = PRESENTATION_SIZE_MAGNIFY;
            if (item.get_float(DICOM_tag_presentation_pixel_magnification_ratio, magnification) != 0) {
                norva_log_error() << name << " Unable to read magnification ratio." << norva_log_eol;
                return -1;
            }
        } else {
            norva_log_error() << name << " Unrecognized presentation scale mode \"" << mode_text << "\" encountered."
                              << norva_log_eol;
            return -1;
        }
        state.display_areas->items.push_back(new canvas_zoom_info_class(
            mode, corners[0], corners[1], has_spacing ? spacing : nullptr, magnification, 2, 2));
        // Pushed straight after its area, so that both lists stay in step for get_zoom_info.
        state.display_area_applicability->items.push_back(item_applicability(item));
    }
    return 0;
}

// Packs flip and angle into one code. Unflipped, 0, 90, 180 and 270 degrees give 0 to 3; flipped
// codes start at 4 and run the other way round. With q quarter turns the flipped code is 4 + (4 -
// q) % 4, so 90 degrees gives 4 + 3 = 7 and 270 degrees gives 4 + 1 = 5.
int gspss_factory_class::read_rotation(dicom_base_data_class& data_set) {
    static const char name[] = "gspss_factory_class::read_rotation";
    norva_string_class flip("N");
    // Set again on failure, so the result does not depend on what the getter left in flip; the
    // angle is handled alike.
    if (data_set.get_upper_string(DICOM_tag_image_horizontal_flip, flip) != 0) flip = "N";
    uint16_t angle = 0;
    if (data_set.get_short(DICOM_tag_image_rotation, angle) != 0) angle = 0;
    // Text other than Y, blank included, counts as not flipped.
    const bool flipped = flip == "Y";
    switch (angle) {
    case 0:
        return flipped ? 4 : 0;
    case 90:
        return flipped ? 7 : 1;
    case 180:
        return flipped ? 6 : 2;
    case 270:
        return flipped ? 5 : 3;
    default:
        norva_log_error() << name << " Unsupported image_rotation value of " << angle
                          << " found.  Defaulting to no rotation." << norva_log_eol;
        // The flip is still honoured: 45 degrees with a flip gives 4, the same as 0 degrees.
        return flipped ? 4 : 0;
    }
}
