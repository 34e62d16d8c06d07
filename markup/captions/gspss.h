// One grey-scale softcopy presentation state as display settings: its
// identity and the images it references, the grey-scale stages, the shutter
// and overlays, the rotation, the annotations as caption lists and the
// displayed areas, each value list beside the images it applies to. The
// reader builds a state once; it is read-only afterwards, so that every
// image cell may share it: what a cell may change (the presentation record,
// the zoom) it is handed as a new object.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "imaging/pixels/overlay_planes.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_lut_table.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/voi_lut.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/image_shutter.h"

// A counted list of counted records, which a state holds by reference and
// may lack altogether.
template <class T>
class gspss_list_class : public norva_refable_class {
public:
    std::vector<norva_ref_ptr<T>> items;
};

// One referenced image: its SOP instance UID and frame (from 1; -1 for all).
class gspss_image_reference_class : public norva_refable_class {
public:
    gspss_image_reference_class(const norva_string_class& uid, int32_t frame_number)
        : sop_instance_uid(uid), frame(frame_number) {}
    // 1 for the same UID when either frame is -1 or both are equal, else 0.
    int matches(const norva_string_class& uid, int32_t frame_number) const;

    norva_string_class sop_instance_uid;
    int32_t frame;
};

// An applicability record: the images of a series (its UID empty for the
// value lists); no images means every image.
class gspss_series_reference_class : public norva_refable_class {
public:
    // The series UID takes no part.
    int matches(const norva_string_class& uid, int32_t frame_number) const;

    norva_string_class series_instance_uid;
    std::vector<norva_ref_ptr<gspss_image_reference_class>> images;
};

typedef gspss_list_class<gspss_series_reference_class> gspss_reference_list;
typedef gspss_list_class<caption_class> gspss_caption_lists;
typedef gspss_list_class<canvas_zoom_info_class> gspss_zoom_list;

// Stage kinds.
enum { GSPSS_STAGE_LUT = 0, GSPSS_STAGE_LINEAR = 1, GSPSS_STAGE_NONE = 2 };

// One grey-scale stage: a lookup table, a linear pair (slope and intercept
// as floats for the modality stage, centre and width as integers for a VOI
// stage) or nothing. A table is kept with its twin read for signed data, so
// that no image's signedness changes what the state holds.
template <class LUT, class VALUE>
class gspss_stage_class : public norva_refable_class {
public:
    void set_lut(const norva_ref_ptr<LUT>& table, const norva_ref_ptr<LUT>& signed_table) {
        kind = GSPSS_STAGE_LUT;
        lut = table;
        signed_lut = signed_table;
        value1 = value2 = VALUE();
    }
    void set_linear(VALUE first, VALUE second) {
        kind = GSPSS_STAGE_LINEAR;
        lut.release();
        signed_lut.release();
        value1 = first;
        value2 = second;
    }
    // -1 unless the stage is a table; the signed twin may be missing.
    int get_lut(norva_ref_ptr<LUT>& out) const {
        if (kind != GSPSS_STAGE_LUT) return -1;
        out = lut;
        return 0;
    }
    int get_signed_lut(norva_ref_ptr<LUT>& out) const {
        if (kind != GSPSS_STAGE_LUT || !signed_lut) return -1;
        out = signed_lut;
        return 0;
    }
    int get_linear(VALUE& first, VALUE& second) const {
        if (kind != GSPSS_STAGE_LINEAR) return -1;
        first = value1;
        second = value2;
        return 0;
    }

    norva_ref_ptr<LUT> lut;
    norva_ref_ptr<LUT> signed_lut;
    VALUE value1 = VALUE();
    VALUE value2 = VALUE();
    int32_t kind = GSPSS_STAGE_NONE;
};

typedef gspss_stage_class<dicom_modality_lut_class, float> gspss_modality_stage;
typedef gspss_stage_class<dicom_voi_lut_class, int32_t> gspss_voi_stage;
typedef gspss_list_class<gspss_voi_stage> gspss_voi_list;

// The identity of a state.
class gspss_header_class : public norva_refable_class {
public:
    virtual ~gspss_header_class() = default;

    void get_sop_instance_uid(norva_string_class& out) const { out = sop_instance_uid; }
    void get_label(norva_string_class& out) const { out = label; }
    void get_creation_date(norva_string_class& out) const { out = creation_date; }
    void get_creation_time(norva_string_class& out) const { out = creation_time; }
    // 1 when a referenced series matches the image, else 0.
    int applies_to_image(const norva_string_class& uid, int32_t frame) const;

    norva_string_class sop_instance_uid;
    norva_string_class label;
    norva_string_class creation_date;
    norva_string_class creation_time;
    norva_ref_ptr<gspss_reference_list> referenced_series;
};

class gspss_class : public gspss_header_class {
public:
    // The four texts copied, the referenced series shared.
    explicit gspss_class(const gspss_header_class& header);
    gspss_class(const gspss_class&) = delete;
    gspss_class& operator=(const gspss_class&) = delete;

    // The state's own shutter (null for none).
    void get_shutter(norva_ref_ptr<image_shutter_class>& out) const { out = shutter; }
    // The state's own caption list of the first annotation that applies:
    // 0 (null when none does), -1 when the state has no annotations.
    int get_pixel_captions(norva_ref_ptr<caption_class>& out, const norva_string_class& uid, int32_t frame) const;
    int get_display_captions(norva_ref_ptr<caption_class>& out, const norva_string_class& uid, int32_t frame) const;
    // A new presentation record for the image (bits stored, pixel
    // representation as is_signed): 0, or -1 with the record partly filled.
    // no_voi is 1 when no VOI stage applied.
    int get_presentation_lut(norva_ref_ptr<presentation_lut_class>& record, int32_t& no_voi, int32_t bits,
                             int32_t is_signed, const norva_string_class& uid, int32_t frame) const;
    // A new copy of the first displayed area that applies: 0, or -1.
    int get_zoom_info(norva_ref_ptr<canvas_zoom_info_class>& out, const norva_string_class& uid,
                      int32_t frame) const;
    int32_t get_rotation() const { return rotation; }
    const overlay_holder_list& get_overlays() const { return overlays; }

    norva_ref_ptr<image_shutter_class> shutter;
    overlay_holder_list overlays;
    int32_t rotation = 0;
    norva_ref_ptr<gspss_caption_lists> pixel_caption_lists;
    norva_ref_ptr<gspss_caption_lists> display_caption_lists;
    norva_ref_ptr<gspss_reference_list> annotation_applicability;
    norva_ref_ptr<gspss_modality_stage> modality_stage;
    norva_ref_ptr<dicom_pres_lut_class> presentation_lut;
    norva_ref_ptr<gspss_voi_list> voi_stages;
    norva_ref_ptr<gspss_reference_list> voi_applicability;
    norva_ref_ptr<gspss_zoom_list> display_areas;
    norva_ref_ptr<gspss_reference_list> display_area_applicability;

private:
    int get_captions(const norva_ref_ptr<gspss_caption_lists>& lists, norva_ref_ptr<caption_class>& out,
                     const norva_string_class& uid, int32_t frame) const;
};

