// Outside bytes as an image's file, header read once: the display
// parameters and presentation chain built from it (without a database or a
// station: every table read fails and the defaults stand), the MR echo
// classification with and without the node's plane, the node's presentation
// set-up, and the scale calibration of the image.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "study/calibrate_image_scale.h"
#include "study/patient_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_tree.h"

namespace {

// Builds a one-image patient, study, series and image tree by hand and runs presentation code over
// a file made from the input. The first byte holds option bits and the rest is the file. The
// parameters object is first called directly, then reached through the image's own set-up by way
// of this host, which is published in the global study services for that stretch only. Calibration
// runs last on the same image.
struct fuzz_host : study_presentation_host {
    query_image_parameters_class* parameters = nullptr;
    int apply = 0;
    query_image_parameters_class* get_query_image_parameters() override { return parameters; }
    ip_image_server_class* get_image_server() override { return nullptr; }
    // Offers a single screen format, 0, whatever the vector held before.
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return apply; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = rq_fuzz_load_image_dictionary();
    (void)quiet;
    // At least one byte is needed because data[0] is read below; a size of 1 gives an empty file.
    if (!loaded || size < 1 || size > 1 << 18) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("rq_image_presentation_fuzz_", ".dcm"));
    // The bits are independent. For example 44 is 4 + 8 + 32: an MR series, window values in the
    // image row, and the image marked as a frame.
    const uint8_t options = data[0];
    if (!file.write(data + 1, size - 1)) return 0;

    qdz_object_class study_row, series_row, image_row;
    study_row.set_attribute_by_name("study", "study_ref", 1L);
    // Modality comes from the option bit and not from the file, so the row and the header may
    // disagree.
    series_row.set_attribute_by_name("series", "modality", (options & 4) ? "MR" : "CR");
    image_row.set_attribute_by_name("object", "image_number", "1");
    if (options & 8) image_row.set_attribute_by_name("object", "norva_window_width", "400");
    if (options & 8) image_row.set_attribute_by_name("object", "norva_window_center", "-40");
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class);
    norva_ref_ptr<study_tree_class> study(new study_tree_class(study_row));
    norva_ref_ptr<series_tree_class> series(new series_tree_class(series_row));
    norva_ref_ptr<image_tree_class> image(new image_tree_class(image_row));
    patient->add_study_to_tail(study);
    study->add_series_to_tail(series);
    series->add_image_to_tail(image);
    image->get_shared_info()->set_paths(file.path(), file.path(), 0);
    // The header is dereferenced next, so a failed read has to end the run here.
    if (image->get_shared_info()->read_header_at_known_path(nullptr, 1, nullptr) != 0) return 0;
    dicom_base_data_class& header = *image->get_shared_info()->get_header();

    norva_ref_ptr<query_image_parameters_class> parameters(
        new query_image_parameters_class(nullptr, PERCEPTION_NO_STATION));
    presentation_lut_class record(12);
    parameters->get_presentation(header, "CHEST", options & 1, (options & 2) ? "Bone" : nullptr, record);
    float centre = 0, width = 0;
    record.get_frac_wl(centre, width);

    norva_string_class echo, orientation;
    int code = 0;
    // Classified first with no plane, then again with the image's own plane if one can be made,
    // reusing the same output variables.
    parameters->get_mr_image_type(header, nullptr, echo, orientation, code);
    norva_ref_ptr<image_plane_class> plane;
    if (image->get_image_plane_class(plane) == 0 && plane)
        parameters->get_mr_image_type(header, plane.get(), echo, orientation, code);

    fuzz_host host;
    host.parameters = parameters.get();
    // Bit 4 makes apply_presets return -1, so set-up also meets a failing host.
    host.apply = (options & 16) ? -1 : 0;
    // The host is a local object, so the global pointer must be cleared before this function
    // returns; an early return added in between would leave it dangling for the next input.
    study_get_services().presentation = &host;
    image->set_is_frame((options >> 5) & 1);
    image->set_frame_number(0);
    image->setup_presentation();
    // The second call meets the state the first one left on the image.
    image->setup_presentation();
    study_get_services().presentation = nullptr;

    norva_ref_ptr<calibrate_image_scale_class> store(new calibrate_image_scale_class);
    double x = 0, y = 0;
    int32_t units = 0, precision = 0, source = 0;
    store->get_calibration(x, y, units, precision, source, *image, "fuzz");
    return 0;
}
