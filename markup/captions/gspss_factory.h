// The presentation states of one study: each data set handed in is read step
// by step into a state and kept, a newer object with the same SOP instance
// UID replacing the older one; a data set that is no usable state leaves
// the list as it was.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/captions/gspss.h"

class dicom_base_data_class;

class gspss_factory_class : public norva_refable_class {
public:
    gspss_factory_class() = default;
    virtual ~gspss_factory_class() = default;
    gspss_factory_class(const gspss_factory_class&) = delete;
    gspss_factory_class& operator=(const gspss_factory_class&) = delete;

    // Reads and keeps the state: 0, or -1 with nothing kept.
    int load_and_add(dicom_base_data_class& data_set);
    int load_from_ddo(norva_ref_ptr<gspss_class>& out, dicom_base_data_class& data_set);
    // Replaces the state of the same SOP instance UID, or adds it last.
    int add(const norva_ref_ptr<gspss_class>& state);
    // Appends each kept state that applies to the image, in list order.
    int get_gspss_for_image(std::vector<norva_ref_ptr<gspss_class>>& out, const norva_string_class& uid,
                            int32_t frame) const;
    const std::vector<norva_ref_ptr<gspss_class>>& get_states() const { return states; }

    // The steps of a load, each 0 or -1 with its line.
    static int get_image_refs(std::vector<norva_ref_ptr<gspss_image_reference_class>>& out,
                              dicom_base_data_class& item);
    static int read_header(gspss_header_class& header, dicom_base_data_class& data_set);
    static int read_modality_lut(gspss_modality_stage& stage, dicom_base_data_class& data_set);
    static int read_presentation_lut(norva_ref_ptr<dicom_pres_lut_class>& out, dicom_base_data_class& data_set);
    static int read_voi_luts(gspss_class& state, dicom_base_data_class& data_set);
    static int read_shutter_and_overlays(gspss_class& state, dicom_base_data_class& data_set);
    static int read_mask(dicom_base_data_class& data_set);
    static int read_display_area(gspss_class& state, dicom_base_data_class& data_set);
    // The rotation code: quarter turns to the right, + 4 when flipped.
    static int read_rotation(dicom_base_data_class& data_set);

    std::vector<norva_ref_ptr<gspss_class>> states;
};
