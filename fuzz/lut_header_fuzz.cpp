// The modality, VOI and presentation LUT readers over data sets read from
// outside bytes, each followed by evaluating its stage across its input
// range through the containers and the presentation curve.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/presentation/lut_containers.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_curve.h"
#include "imaging/presentation/presentation_lut_table.h"
#include "imaging/presentation/voi_lut.h"

namespace {

// The process id in the name keeps fuzzers running side by side from overwriting each other's
// file.
std::string scratch_path() {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/lut_header_fuzz_%d.dcm", static_cast<int>(getpid()));
    return name;
}

// Inputs from a little below the first to a little above the last, at most
// a few thousand of them, with the odd fractions and non-numbers.
template <class F>
void sweep(int32_t first, int32_t last, F use) {
    // Widening to double before the 3 is taken off or added keeps limits near the ends of int32_t
    // from overflowing.
    const double lo = static_cast<double>(first) - 3, hi = static_cast<double>(last) + 3;
    // The step is never below 0.37. For 0 to 255 the span is 261 and 261 / 4096 is smaller, so
    // 0.37 holds and about 706 inputs are used; for 0 to 65535 the step grows to about 16. A last
    // value more than 6 below the first skips the loop and leaves just the three special inputs.
    const double step = (hi - lo) / 4096 > 0.37 ? (hi - lo) / 4096 : 0.37;
    for (double x = lo; x <= hi; x += step) use(x);
    use(NAN);
    use(1e300);
    use(-1e300);
}

void use_modality(dicom_data_class& data) {
    norva_ref_ptr<dicom_modality_lut_class> lut(new dicom_modality_lut_class);
    lut->read_from_header(data);
    int32_t first = 0, last = 0, lo = 0, hi = 0, bits = 0;
    lut->get_input_range(first, last);
    lut->get_output_description(lo, hi, bits);
    lut->get_output_bits(bits);
    norva_ref_ptr<base_modality_lut_class> base = lut;
    modality_lut_container_class c(base, 1.0, -1024.0);
    sweep(first, last, [&](double x) {
        float out = 0;
        // get_value takes a float, and 1e300 does not fit in one, so such inputs and the
        // non-finite ones become 0 here. The container below takes a double and gets x unchanged.
        lut->get_value(static_cast<float>(std::isfinite(x) && std::fabs(x) < 1e30 ? x : 0.0), out);
        c.evaluate_rounded(x);
    });
    // Called after the sweep, so that the values above are evaluated over the range as it was
    // read.
    lut->make_first_value_signed();
}

void use_voi(dicom_data_class& data) {
    norva_ref_ptr<dicom_voi_lut_class> lut(new dicom_voi_lut_class);
    lut->read_from_header(data);
    int32_t first = 0, last = 0, centre = 0, width = 0;
    lut->get_input_range(first, last);
    lut->get_window_equivalent(centre, width);
    dicom_float_array_class cx, cy;
    lut->get_normalized_curve(cx, cy);
    for (int32_t mode = 0; mode <= 5; ++mode) {
        lut->set_scaling(mode, 8);
        // The low two bits of the mode give the two inversion flags: mode 2 gives 0 and 1, mode 3
        // gives 1 and 1. The containers below are built after the last pass, mode 5 with flags 1
        // and 0.
        lut->set_inversion(mode & 1, mode >> 1 & 1);
        float out = 0;
        lut->get_value(static_cast<float>(first + 1), out);
    }
    {
        voi_lut_container_class direct(lut, centre, 0);
        sweep(first, last, [&](double x) { direct.evaluate_rounded(x); });
    }
    // The table's own equivalent width comes first, then narrow ones and a negative one, all about
    // the same centre. The inverse is evaluated only in these windowed containers.
    for (int32_t w : {width, 1, 7, -3}) {
        voi_lut_container_class windowed(lut, centre, w);
        sweep(first, last, [&](double x) {
            windowed.evaluate_rounded(x);
            windowed.evaluate_inverse(x);
        });
    }
    lut->make_first_value_signed();
}

void use_presentation(dicom_data_class& data) {
    norva_ref_ptr<dicom_pres_lut_class> lut(new dicom_pres_lut_class);
    lut->read_from_header(data);
    int32_t first = 0, last = 0, lo = 0, hi = 0, bits = 0;
    lut->get_input_range(first, last);
    lut->get_output_description(lo, hi, bits);
    for (double r : {255.0, 4095.0}) {
        lut->set_input_range_maximum(r);
        sweep(0, static_cast<int32_t>(r), [&](double x) { lut->evaluate_rounded(x); });
    }
    lut->set_first_mapped_value(0);
    // The curve is handed the same table object that was swept above, now through its base type,
    // and is then evaluated both ways with both inversion flags set.
    norva_ref_ptr<base_dicom_presentation_lut_class> base = lut;
    dicom_presentation_lut_class curve(255.0, 255.0);
    curve.set_lut_type_supplied(base);
    curve.set_inversion(1, 1);
    sweep(0, 255, [&](double x) {
        curve.evaluate_rounded(x);
        curve.evaluate_inverse(x);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    static const std::string path = scratch_path();
    // Mode "wb" truncates, so a short input keeps no tail of a longer one before it. The file must
    // be closed before the read, or buffered bytes might not be in it yet.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    dtk_ddo_class ddo;
    // Bytes that do not parse as a data set end the run here; the three stages below dereference
    // the object without a further test.
    if (ddo.read(path.c_str()) != 0 || !ddo.get_data_object()) return 0;
    use_modality(*ddo.get_data_object());
    use_voi(*ddo.get_data_object());
    use_presentation(*ddo.get_data_object());
    return 0;
}
