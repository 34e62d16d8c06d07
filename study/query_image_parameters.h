// What an image header tells the grey-scale chain (depths, signedness,
// rescale, optical density, lookup tables, a plausible default window with
// its fallbacks and the user's presets) and the chain built from it: the
// four screens' display responses from the perception calibration and the
// presentation curve. Also the automatic window of a region's histogram and
// the MR echo classification. Used on the user-interface thread alone.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "imaging/presentation/perception_calibration.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/wl_preset.h"
#include "imaging/server/ip_image_server.h"
#include "markup/geometry/image_plane.h"

// The perception values of one image: the screens' calibration and the
// perceptual curve, as the calibration and a preset leave them.
struct presentation_perception_values {
    int32_t screens_not_calibrated = 0;
    float screen_gammas[PERCEPTION_SCREENS] = {2.2f, 2.2f, 2.2f, 2.2f};
    float exponent = 1.0f;
    float alpha = 2.2f;
    float maximum_density = 2.3f;
    int32_t exponent_flag = 0;
};

enum { QUERY_IMAGE_MAXIMUM_PRESETS = 10 };

extern const char QUERY_IMAGE_PERCEPTION_USER[];

class query_image_parameters_class : public norva_refable_class {
public:
    query_image_parameters_class(norva_database_class* db, int32_t station_ref);
    virtual ~query_image_parameters_class() = default;
    query_image_parameters_class(const query_image_parameters_class&) = delete;
    query_image_parameters_class& operator=(const query_image_parameters_class&) = delete;

    // The presets' user; the perception's is always "service".
    int set_user_name(const char* name);
    // Empties the presets' cache; flag 1 also reads the calibration again.
    void refresh_presets(int32_t flag);

    // Fills the record's depth, rescale, flags, stages and window from the
    // header, bits allocated and the perception values for the caller: 0,
    // or -1 for inconsistent depths or a failed MR classification (the
    // values are usable all the same). *window_from_value_range, when
    // given, is 1 when no window of the header or a preset stood and the
    // window is the whole range the depth and rescale allow, else 0.
    int get_parameters(dicom_base_data_class& header, const char* body_part, int32_t apply_presets,
                       const char* preset_name, presentation_lut_class& record, int32_t& bits_allocated,
                       presentation_perception_values& perception, int32_t* window_from_value_range = nullptr);
    // get_parameters, then the display responses of screens 0 to 3 and the
    // presentation curve; the record is always completed. get_parameters'
    // result.
    int get_presentation(dicom_base_data_class& header, const char* body_part, int32_t apply_presets,
                         const char* preset_name, presentation_lut_class& record,
                         int32_t* window_from_value_range = nullptr);
    // The window of the histogram of a region (image pixels; width or height
    // 0 is the whole image) of the request's image at full size: 0, or -1
    // with the outputs untouched.
    int get_auto_window_level_values(const presentation_lut_class* record, const ip_image_server_request_class* request,
                                     ip_image_server_class& server, int32_t region_x, int32_t region_y,
                                     int32_t region_width, int32_t region_height, int32_t& centre, int32_t& width);

    // At most maximum presets of the header's modality and the body part
    // (MR presets with their orientations).
    int get_presets(dicom_base_data_class& header, const char* body_part, int32_t maximum, int32_t& count,
                    wl_preset_values* out);
    // The echo type ("T1", "T2", "PD", "IR", "UNKNOWN") and orientation of
    // an MR image; the plane is made from the header when none is given.
    int get_mr_image_type(dicom_base_data_class& header, const image_plane_class* plane, norva_string_class& echo_type,
                          norva_string_class& orientation, int& orientation_code);
    // 1 when a private creator of group 0009 is "FFP DATA" or "FF PADAT".
    static int has_ffp_private_creator(dicom_base_data_class& header);

    wl_preset_object_class& presets() { return *presets_; }
    perception_calibration_class& perception() { return *perception_; }
    // As the presets' flag of the same name, for the presets' (0) and the
    // perception's (1) message.
    static int& user_failure_reported(int which);

private:
    norva_ref_ptr<perception_calibration_class> perception_;
    norva_ref_ptr<wl_preset_object_class> presets_;
};
