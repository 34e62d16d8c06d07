// The ECG curves of an image's retired Curve module (group 5000), read once
// into the image's shared information for the cell's graph.
#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"

namespace {

// More values than this the curves of one image never take: a header of a
// few bytes could otherwise ask for gigabytes of computed points.
const int64_t k_most_curve_values = int64_t(1) << 24;

// Element i of the array, 0 past its end.
float value_at(dicom_short_array_class& a, uint32_t i) { return i < a.count() ? static_cast<float>(a[i]) : 0.0f; }

}  // namespace

// Returns 0 both when the curves were read and when there is nothing to read (no header, no curve
// type, a type other than ECG), so a caller must look at shared->curves to tell. The list stays in
// the shared information, and a later call for the same image stops at the check for it.
int display_image_widget_class::read_ecg_graph(const norva_ref_ptr<shared_info_class>& shared) {
    static const char name[] = "display_image_widget_class::read_ecg_graph";
    dicom_base_data_class* header = shared ? shared->get_header() : nullptr;
    if (!header) return 0;
    norva_string_class type;
    if (header->get_upper_string(DICOM_tag_50xx_type_of_data, type) != 0) return 0;
    type.trim_trailing_blanks();
    // DICOM pads text to an even length, so the three letters can arrive as "ECG " and match only
    // after the trim above.
    if (std::string(type.c_str()) != "ECG") return 0;
    if (shared->curves) return 0;

    norva_timer timer = cell_timer();
    uint16_t value = 0;
    // Read as an unsigned 16-bit value, so neither count can be negative. Without the tag two
    // dimensions are taken, and no points.
    const int32_t d = header->get_short(DICOM_tag_50xx_curve_dimensions, value) == 0 ? value : 2;
    value = 0;
    const int32_t n = header->get_short(DICOM_tag_50xx_number_of_points, value) == 0 ? value : 0;
    shared->axis_units = norva_string_class();
    header->get_string(DICOM_tag_50xx_axis_units, shared->axis_units);
    dicom_short_array_class descriptor, start, step, data;
    header->get_short_array(DICOM_tag_50xx_curve_data_descriptor, descriptor);
    header->get_short_array(DICOM_tag_50xx_coordinate_start_value, start);
    const bool has_step = header->get_short_array(DICOM_tag_50xx_coordinate_step_value, step) == 0;
    if (header->get_short_array(DICOM_tag_50xx_curve_data, data) != 0) data.resize(0);

    // A dimension whose descriptor is missing counts as stored.
    std::vector<int32_t> rank(static_cast<size_t>(d), -1);
    // rank[l] is the place of dimension l among the stored values of one point, or -1 when the
    // dimension is computed. With step values and a descriptor of 0, 1 the ranks are -1, 0 and
    // stored ends as 1.
    int32_t stored = 0;
    // Without step values nothing can be computed, so each dimension counts as stored whatever its
    // descriptor says.
    for (int32_t l = 0; l < d; ++l)
        if (!has_step || static_cast<uint32_t>(l) >= descriptor.count() || descriptor[l] != 0) rank[l] = stored++;

    // The list must go on failure: a half-filled one would pass the check at the top of the next
    // call as curves already read.
    auto missing = [&]() {
        norva_log_error() << name << ": graph data missing from dicom header" << norva_log_eol;
        shared->curves.release();
        return -1;
    };
    // Multiplied in 64 bits, since 65535 points of 65535 dimensions exceed 32 bits, and tested
    // before anything is allocated.
    if (static_cast<int64_t>(n) * d > k_most_curve_values) return missing();
    norva_ref_ptr<shared_curve_list_class> list(new shared_curve_list_class);
    for (int32_t l = 0; l < d; ++l) {
        norva_ref_ptr<shared_curve_class> curve(new shared_curve_class);
        if (curve->allocate(n) != 0) return missing();
        list->curves.push_back(curve);
    }
    shared->curves = list;
    // The length must match exactly: 1000 points with one stored dimension need 1000 values. The
    // indexing below relies on it.
    if (static_cast<int64_t>(n) * stored != static_cast<int64_t>(data.count())) return missing();

    const uint16_t* values = data.data();
    for (int32_t l = 0; l < d && n > 0; ++l) {
        float* out = list->curves[l]->data();
        if (rank[l] >= 0) {
            // The stored dimensions are interleaved point by point: with stored 2 and rank 1,
            // point 3 is value 3 * 2 + 1 = 7.
            for (int32_t m = 0; m < n; ++m)
                out[m] = static_cast<float>(values[static_cast<int64_t>(m) * stored + rank[l]]);
        } else {
            // Start and step are looked up by dimension, not by rank. A start of 0 and a step of 2
            // give 0, 2, 4; a step missing from the array counts as 0 and repeats the start.
            const float first = value_at(start, static_cast<uint32_t>(l));
            const float increment = value_at(step, static_cast<uint32_t>(l));
            out[0] = first;
            for (int32_t m = 1; m < n; ++m) out[m] = out[m - 1] + increment;
        }
    }
    cell_setup_timing(name, ":(read ecg data from header): TIME ", timer);
    return 0;
}
