// Image headers from outside bytes through the image server's header read,
// then the mask subtraction module read from them: the sequence's items with
// any values, or the default for the header's frame count.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "imaging/server/is_file_read.h"
#include "imaging/server/is_subtract_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 100000) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/mask_subtraction_fuzz_%d.dcm", static_cast<int>(getpid()));
    static const rq_fuzz_file file(path);
    if (!file.write(data, size)) return 0;
    norva_ref_ptr<dicom_data_class> header;
    norva_string_class syntax;
    int32_t swap = 0, local = 0;
    if (read_header(file.path(), 0, nullptr, nullptr, &header, 0, &syntax, &swap, &local) != 1) return 0;
    norva_string_class operation;
    std::vector<norva_ref_ptr<dicom_short_array_class>> ranges, masks;
    std::vector<uint16_t> averaging;
    std::vector<norva_ref_ptr<dicom_float_array_class>> shifts;
    if (parse_mask_subtraction_module_from_header(header.get(), operation, ranges, masks, averaging, shifts) != 0)
        return 0;
    // One element per item in the three array lists.
    if (ranges.size() != masks.size() || ranges.size() != shifts.size()) __builtin_trap();
    uint64_t sum = operation.length();
    for (size_t i = 0; i < ranges.size(); ++i) {
        for (uint32_t k = 0; k < ranges[i]->count(); ++k) sum += (*ranges[i])[k];
        for (uint32_t k = 0; k < masks[i]->count(); ++k) sum += (*masks[i])[k];
        for (uint32_t k = 0; k < shifts[i]->count(); ++k) sum += static_cast<uint64_t>((*shifts[i])[k] != 0);
    }
    return sum == UINT64_MAX;
}
