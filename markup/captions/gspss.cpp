/*
 * Answers, for an image given by its UID and frame, which settings of a presentation state hold
 * for it. Captions, VOI stages and displayed areas are kept in lists that run beside an
 * applicability list: index i of one belongs to index i of the other, and a lookup takes the first
 * entry whose record matches. get_presentation_lut joins the grey-scale stages into one new
 * record; the modality stage must come first, because it decides whether the VOI table is read for
 * signed data. No lookup changes the state, so lookups for several images can use the same one.
 */
#include "markup/captions/gspss.h"

#include "base/norva_log.h"

namespace {

// Entry i of a value list applies when its record is null or matches.
bool applies(const norva_ref_ptr<gspss_reference_list>& applicability, size_t i, const norva_string_class& uid,
             int32_t frame) {
    // An entry without a place in the applicability list does not apply, so a value list that
    // lacks its applicability yields nothing. That differs from a null record inside the list,
    // which stands for every image.
    if (!applicability || i >= applicability->items.size()) return false;
    const norva_ref_ptr<gspss_series_reference_class>& record = applicability->items[i];
    return !record || record->matches(uid, frame);
}

}  // namespace

int gspss_image_reference_class::matches(const norva_string_class& uid, int32_t frame_number) const {
    if (sop_instance_uid != uid) return 0;
    // A reference to frame 3 matches frame 3 and a query of -1, but not frame 4; a reference with
    // frame -1 matches whatever frame is asked for.
    return frame == -1 || frame_number == -1 || frame == frame_number ? 1 : 0;
}

int gspss_series_reference_class::matches(const norva_string_class& uid, int32_t frame_number) const {
    // An empty list is a wildcard, not a miss, and the UID is then not looked at.
    if (images.empty()) return 1;
    for (const norva_ref_ptr<gspss_image_reference_class>& image : images)
        if (image && image->matches(uid, frame_number)) return 1;
    return 0;
}

int gspss_header_class::applies_to_image(const norva_string_class& uid, int32_t frame) const {
    // Without a list the state matches no image, the opposite of a series record without images.
    if (!referenced_series) return 0;
    for (const norva_ref_ptr<gspss_series_reference_class>& series : referenced_series->items)
        if (series && series->matches(uid, frame)) return 1;
    return 0;
}

gspss_class::gspss_class(const gspss_header_class& header) {
    sop_instance_uid = header.sop_instance_uid;
    label = header.label;
    creation_date = header.creation_date;
    creation_time = header.creation_time;
    referenced_series = header.referenced_series;
}

int gspss_class::get_captions(const norva_ref_ptr<gspss_caption_lists>& lists, norva_ref_ptr<caption_class>& out,
                              const norva_string_class& uid, int32_t frame) const {
    // Cleared before the checks, so that a caller who passes in an old list is not left with it on
    // -1 or when nothing applies.
    out.release();
    if (!lists || !annotation_applicability) return -1;
    for (size_t i = 0; i < lists->items.size(); ++i) {
        if (!applies(annotation_applicability, i, uid, frame)) continue;
        out = lists->items[i];
        return 0;
    }
    return 0;
}

int gspss_class::get_pixel_captions(norva_ref_ptr<caption_class>& out, const norva_string_class& uid,
                                    int32_t frame) const {
    return get_captions(pixel_caption_lists, out, uid, frame);
}

int gspss_class::get_display_captions(norva_ref_ptr<caption_class>& out, const norva_string_class& uid,
                                      int32_t frame) const {
    return get_captions(display_caption_lists, out, uid, frame);
}

int gspss_class::get_zoom_info(norva_ref_ptr<canvas_zoom_info_class>& out, const norva_string_class& uid,
                               int32_t frame) const {
    static const char name[] = "gspss_class::get_zoom_info";
    if (display_areas) {
        for (size_t i = 0; i < display_areas->items.size(); ++i) {
            if (!display_areas->items[i] || !applies(display_area_applicability, i, uid, frame)) continue;
            out = new canvas_zoom_info_class(*display_areas->items[i]);
            return 0;
        }
    }
    // out is left as it came in, unlike the caption lookups, which clear theirs.
    norva_log_error() << name << ": Couldn't find zoom_info image UID " << uid << norva_log_eol;
    return -1;
}

int gspss_class::get_presentation_lut(norva_ref_ptr<presentation_lut_class>& record, int32_t& no_voi, int32_t bits,
                                      int32_t is_signed, const norva_string_class& uid, int32_t frame) const {
    static const char name[] = "gspss_class::get_presentation_lut";
    record = new presentation_lut_class(bits);
    presentation_lut_class& r = *record;
    no_voi = 0;
    r.is_signed = is_signed;
    // Follows the data through the stages: it starts as the pixels' signedness, may be dropped by
    // the modality table and then picks the VOI table's form.
    int32_t signed_data = is_signed;

    // The modality stage; a table whose output is never negative makes the
    // data unsigned for what follows.
    norva_ref_ptr<dicom_modality_lut_class> modality;
    bool range_known = false;
    int32_t minimum = 0, maximum = 0;
    const int32_t modality_kind = modality_stage ? modality_stage->kind : GSPSS_STAGE_NONE;
    if (modality_kind == GSPSS_STAGE_LINEAR) {
        float slope = 1.0f, intercept = 0.0f;
        if (modality_stage->get_linear(slope, intercept) != 0) {
            norva_log_error() << name << " Can't get modality slope/intercept" << norva_log_eol;
            return -1;
        }
        r.rescale_slope = slope;
        r.rescale_intercept = intercept;
    } else if (modality_kind == GSPSS_STAGE_LUT) {
        if (modality_stage->get_lut(modality) != 0 || !modality) {
            norva_log_error() << name << " Can't get modality lut" << norva_log_eol;
            return -1;
        }
        // The twin was prepared when the state was read, so taking it here leaves the shared table
        // untouched.
        if (is_signed && (modality_stage->get_signed_lut(modality) != 0 || !modality)) {
            norva_log_error() << name << " Can't convert modality lut to signed data" << norva_log_eol;
            return -1;
        }
        int32_t output_bits = 0;
        range_known = modality->get_output_description(minimum, maximum, output_bits) == 0;
        // Signed pixels mapped to 0..4095 go on as unsigned, those mapped to -1024..3071 stay
        // signed. An unreadable range also counts as unsigned.
        if (!range_known || minimum >= 0) signed_data = 0;
        r.modality_lut = modality;
    }

    // The presentation stage over the state's table, whose input range
    // starts at 0 (set when the state was read).
    norva_ref_ptr<dicom_presentation_lut_class> stage(new dicom_presentation_lut_class(255.0, 255.0));
    stage->set_lut_type_supplied(presentation_lut);
    r.set_presentation_lut(stage);
    // The state ends at presentation values: every screen shows them as a
    // display calibrated to the standard function does.
    const norva_ref_ptr<display_response_lut_class> standard = standard_display_response();
    for (int32_t screen = 0; screen < PRESENTATION_SCREEN_COUNT; ++screen) r.set_display_response(screen, standard);

    // The first usable VOI stage that applies.
    if (voi_stages) {
        for (size_t i = 0; i < voi_stages->items.size(); ++i) {
            const norva_ref_ptr<gspss_voi_stage>& voi = voi_stages->items[i];
            if (!voi || voi->kind == GSPSS_STAGE_NONE || !applies(voi_applicability, i, uid, frame)) continue;
            if (voi->kind == GSPSS_STAGE_LINEAR) {
                int32_t centre = 0, width = 0;
                if (voi->get_linear(centre, width) != 0) {
                    norva_log_error() << name << " Can't get voi window center/width" << norva_log_eol;
                    return -1;
                }
                r.window_center = centre;
                r.window_width = width;
                return 0;
            }
            norva_ref_ptr<dicom_voi_lut_class> table;
            if (voi->get_lut(table) != 0 || !table) {
                norva_log_error() << name << " Can't get voi lut" << norva_log_eol;
                return -1;
            }
            if (signed_data && (voi->get_signed_lut(table) != 0 || !table)) {
                norva_log_error() << name << " Can't convert voi lut to signed data" << norva_log_eol;
                return -1;
            }
            int32_t centre = 0, width = 0;
            // The record carries a window beside the table. It is worked out after the signed twin
            // has been swapped in, so that window and table describe the same input values.
            if (table->get_window_equivalent(centre, width) != 0) {
                norva_log_error() << name << " Can't convert voi lut to window width/center" << norva_log_eol;
                return -1;
            }
            r.window_center = centre;
            r.window_width = width;
            r.voi_lut = table;
            return 0;
        }
    }

    // No VOI: the window spans the modality table's output, or centres on 0
    // for signed data.
    no_voi = 1;
    if (modality_kind == GSPSS_STAGE_LUT && range_known) {
        // In 64 bits, since the difference of two int32_t values can overflow 32. An output of
        // -1024..3071 has span 4095, so the width is 4096 and the centre -1024 + 2047 = 1023; for
        // the full int32_t range the width is held at INT32_MAX.
        const int64_t span = static_cast<int64_t>(maximum) - minimum;
        r.window_width = static_cast<int32_t>(span + 1 > INT32_MAX ? INT32_MAX : span + 1);
        r.window_center = static_cast<int32_t>(minimum + span / 2);
    } else if (signed_data) {
        // The width stays as the new record had it; for unsigned data that gets this far, so does
        // the centre.
        r.window_center = 0;
    }
    return 0;
}
