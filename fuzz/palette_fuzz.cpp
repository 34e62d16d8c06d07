// Palette colour lookup tables from outside data sets: a data set read from
// the bytes (first byte odd: implicit VR), or descriptors and tables laid out
// from the bytes, then every table prepared for lookup.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/pixels/is_raw_dicom_palette.h"

namespace {

std::string scratch_path() {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/palette_fuzz_%d.dcm", static_cast<int>(getpid()));
    return name;
}

void prepare(is_raw_dicom_palette_class& palette) {
    for (int32_t which = 88; which <= 92; ++which) {
        int32_t first = 0, entries = 0, bits = 0;
        auto table = palette.massage_lut_data(which, first, entries, bits);
        if (table && table->length() != entries) __builtin_trap();
        if (table) {
            volatile uint16_t sink = (*table)[entries - 1];
            (void)sink;
        }
    }
}

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > 1 << 18) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    dicom_data_class object(2, (mode & 1) ? 1 : 2);
    if (mode & 2) {
        // Three descriptors, then three tables whose lengths come from the bytes.
        const dicom_tag_class* descriptors[3] = {&DICOM_tag_red_palette_color_lookup_table_descriptor,
                                                 &DICOM_tag_green_palette_color_lookup_table_descriptor,
                                                 &DICOM_tag_blue_palette_color_lookup_table_descriptor};
        const dicom_tag_class* tables[3] = {&DICOM_tag_red_palette_color_lookup_table_data,
                                            &DICOM_tag_green_palette_color_lookup_table_data,
                                            &DICOM_tag_blue_palette_color_lookup_table_data};
        if (size < 24) return 0;
        for (int c = 0; c < 3; ++c) {
            dicom_short_array_class d(3, 3);
            for (int i = 0; i < 3; ++i) d[i] = word(data + 6 * c + 2 * i);
            object.set_short_array(*descriptors[c], d);
        }
        const uint8_t* rest = data + 24;
        size_t left = size - 24;
        for (int c = 0; c < 3; ++c) {
            size_t count = word(data + 18 + 2 * c);
            // Short tables repeat the bytes that are left, so that a 65,536
            // entry table can be reached from a small input.
            dicom_short_array_class t(static_cast<uint32_t>(count), 3);
            for (size_t i = 0; i < count; ++i)
                t[static_cast<int64_t>(i)] = left >= 2 ? word(rest + (2 * i) % (left - left % 2)) : 0;
            if (count) object.set_short_array(*tables[c], t);
        }
    } else {
        static const std::string path = scratch_path();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        norva_file_class file;
        if (file.open(path.c_str(), 0, 0) != 0) return 0;
        if (object.read_dicom_header(file, 4096) != 0) return 0;
    }
    is_raw_dicom_palette_class palette;
    palette.retrieve_lut_data(object);
    prepare(palette);
    return 0;
}
