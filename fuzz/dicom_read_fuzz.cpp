// DICOM files from outside bytes: the smart read (pixel data left in the
// file) and the whole read, then everything a caller does with what was
// read: typed gets, the element walk, the printout, pixel data and
// re-encoding.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"

namespace {

std::string scratch_path() {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/dicom_read_fuzz_%d.dcm", static_cast<int>(getpid()));
    return name;
}

void use(dtk_ddo_class& ddo) {
    dicom_data_class* data = ddo.get_data_object();
    norva_string_class s;
    int16_t v16 = 0;
    int32_t v32 = 0;
    double d = 0;
    ddo.get_string(0x00100010, s);
    ddo.get_string(0x00081155, s);
    ddo.get_short(0x00280010, v16);
    ddo.get_long(0x00280010, v32);
    ddo.get_double(0x00186028, d);
    dicom_short_array_class shorts;
    data->get_short_array(DICOM_tag_pixel_data, shorts);

    dtk_ddo_iterator_class it(ddo);
    int depth = 0;
    for (int steps = 0; steps < 512; ++steps) {
        uint32_t tag = 0;
        char vr[16];
        if (it.over(tag, vr, sizeof vr) == DTK_END_OF_LEVEL) {
            if (depth == 0) break;
            it.ascend();
            --depth;
            continue;
        }
        if (depth < 16 && it.descend() == 0) ++depth;
    }

    dtk_seq_class sequence;
    if (ddo.get_sequence(0x00081140, sequence) == DTK_OK) {
        dtk_item_class item;
        for (int n = 0; n < 16 && sequence.next_item(item) == DTK_OK; ++n) item.get_string(0x00081155, s);
    }

    data->print(1, 1);
    dicom_char_array_class fragments;
    data->get_encapsulated_pixel_data(fragments, -1);
    dicom_char_array_class first;
    data->get_encapsulated_pixel_data(first, 1);
    data->set_transfer_vr(DICOM_EXPLICIT_VR, DICOM_BIG_ENDIAN);
    data->set_string(DICOM_tag_patient_id, "FUZZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only the printout's audit record stays, and it goes nowhere.
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    static const std::string path = scratch_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        dtk_ddo_class smart;
        if (smart.read_smart(path.c_str()) == DTK_OK) use(smart);
    }
    {
        dtk_ddo_class whole;
        if (whole.read(path.c_str()) == DTK_OK) use(whole);
    }
    return 0;
}
