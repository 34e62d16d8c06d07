// Object store values loaded from outside DICOM data sets, saved into a new
// data object and loaded back from it.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "fuzz/fuzz_file.h"
#include "platform/qeb_dialect.h"

namespace {

// The memset leaves the fields not written here zero, and snprintf cuts a text too long for its
// array, so each text field ends in a NUL.
qdz_dictionary_row row(const char* name, const char* type, uint32_t tag, const char* vr, const char* creator) {
    qdz_dictionary_row r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.attribute_class, sizeof r.attribute_class, "object");
    std::snprintf(r.attribute_name, sizeof r.attribute_name, "%s", name);
    std::snprintf(r.attribute_type, sizeof r.attribute_type, "%s", type);
    r.attribute_length = 64;
    r.dicom_tag = static_cast<int32_t>(tag);
    std::snprintf(r.dicom_vr, sizeof r.dicom_vr, "%s", vr);
    std::snprintf(r.dicom_creator, sizeof r.dicom_creator, "%s", creator);
    return r;
}

// The rows pair attribute types with differing VRs: LONG goes with us and cs, and with xx, which
// is no DICOM VR. Tags of odd groups are private and carry a creator, as 0x00290000 does; those of
// even groups have an empty one.
bool load() {
    const char* p = "NORVA PRESENTATION 1.0";
    const qdz_dictionary_row rows[] = {
        row("rows", "LONG", 0x00280010, "us", ""),          row("rotation", "LONG", 0x00290000, "cs", p),
        row("number", "LONG", 0x00200013, "cs", ""),        row("uid", "STRING", 0x0020000D, "ui", ""),
        row("width", "STRING", 0x00290001, "lo", p),        row("name", "STRING", 0x00100010, "pn", ""),
        row("columns", "LONG", 0x00280011, "xx", ""),       row("elscint", "STRING", 0x00E10040, "lo", "ELSCINT1"),
        row("summary", "STRING", 0x00330001, "sh", "NORVA OBJECT ATTRIBUTES 1.0"),
    };
    return qdz_object_attribute_class::load_attribute_rows(rows, sizeof rows / sizeof rows[0],
                                                           QEB_DATABASE_TYPE_ACCESS) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = load();
    static const rq_fuzz_file file(rq_fuzz_path("qdz_load_fuzz_", ".dcm"));
    (void)quiet;
    // The shift binds before the comparison, so inputs up to 65536 bytes pass.
    if (!loaded || size > 1 << 16) return 0;
    if (!file.write(data, size)) return 0;
    dtk_ddo_class in;
    // Bytes the reader refuses as a data set end the input here, without an abort.
    if (in.read(file.path()) != 0) return 0;
    qdz_object_class first;
    first.load_attribute_classes(in);
    dtk_ddo_class out;
    // The second object is filled from this saved data object, not from the file, so it sees only
    // what the save wrote.
    first.save_attribute_classes(out, 1);
    qdz_object_class second;
    second.load_attribute_classes(out);
    // Both getters run on each ref up to and including the maximum, whatever the attribute's type;
    // the results are dropped, since only a crash would count.
    for (int32_t r = 0; r <= qdz_max_attribute_ref(); ++r) {
        second.get_string_attribute(r);
        second.get_long_attribute(r);
    }
    return 0;
}
