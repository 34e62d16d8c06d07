// A header's Curve module (group 5000) with values from the input through
// the image cell's ECG reading: type of data, dimensions and points (each
// present or not), the descriptor, start and step arrays of any length and
// curve data of any length. Read curves always hold the points the header
// names; a failed read keeps none.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/widgets/display_image_widget.h"
#include "fuzz/dicom_file_writer.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"

namespace {

const char* const k_types[] = {"ECG", "ecg ", " ECG", "PRESSURE", "", "ECGX"};

// n 16-bit values from the input as one element of that VR.
std::string words(const uint8_t*& p, size_t& left, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t v = rq_fuzz_take<uint16_t>(p, left);
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 8 || size > 1 << 16) return 0;
    const uint8_t* p = data;
    size_t left = size;
    const uint8_t shape = rq_fuzz_take<uint8_t>(p, left);
    const uint16_t dimensions = rq_fuzz_take<uint16_t>(p, left) % 600;
    const uint16_t points = rq_fuzz_take<uint16_t>(p, left);
    const uint8_t lengths = rq_fuzz_take<uint8_t>(p, left);
    const uint16_t values = rq_fuzz_take<uint16_t>(p, left) % 8192;

    rq_dicom_file_writer meta, set;
    meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.text(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.12.1");
    meta.text(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.89.1");
    meta.text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    set.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.12.1");
    set.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.89.1");
    if (shape & 1) set.us(0x5000, 0x0005, dimensions);
    if (shape & 2) set.us(0x5000, 0x0010, points);
    set.text(0x5000, 0x0020, "CS", k_types[(shape >> 2) % 6]);
    set.text(0x5000, 0x0030, "SH", "DPPS");
    if (shape & 0x20) set.element(0x5000, 0x0110, "US", words(p, left, lengths & 7));
    if (shape & 0x40) set.element(0x5000, 0x0112, "US", words(p, left, (lengths >> 3) & 7));
    if (shape & 0x80) set.element(0x5000, 0x0114, "US", words(p, left, lengths >> 6));
    set.element(0x5000, 0x3000, "OW", words(p, left, values));
    const std::string bytes = rq_dicom_part10(meta, set);
    static const rq_fuzz_file dicom(rq_fuzz_path("curve_header_fuzz_", ".dcm"));
    if (!dicom.write(bytes.data(), bytes.size())) return 0;

    norva_ref_ptr<shared_info_class> shared(new shared_info_class(1));
    shared->set_paths(dicom.path(), dicom.path(), 0);
    if (shared->read_header_at_known_path(nullptr, 1, nullptr) != 0) return 0;
    display_image_widget_class widget;
    const int result = widget.read_ecg_graph(shared);
    if (result != 0 && shared->curves) __builtin_trap();
    if (shared->curves) {
        const int32_t named = (shape & 2) ? points : 0;
        for (const norva_ref_ptr<shared_curve_class>& c : shared->curves->curves)
            if (!c || c->size() != named) __builtin_trap();
        // Read once: a second call keeps them.
        const norva_ref_ptr<shared_curve_list_class> before = shared->curves;
        if (widget.read_ecg_graph(shared) != 0 || shared->curves != before) __builtin_trap();
    }
    return 0;
}
