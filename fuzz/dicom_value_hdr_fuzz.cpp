// Element headers and values from outside bytes: every header form in both
// byte orders, through an in-memory value and through a read-only
// concatenation that splits the bytes across members.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_value_hdr.h"

namespace {

void walk(dicom_value_class& v) {
    const uint32_t end = v.length();
    dicom_value_hdr_class h;
    for (int steps = 0, o = 0; steps < 256 && static_cast<uint32_t>(o) < end; ++steps) {
        uint32_t next = 0;
        if (h.read_fast(v, static_cast<uint32_t>(o), next) != 0) break;
        if (h.read(v, static_cast<uint32_t>(o), next) != 0) break;
        // Step into items and sequences, skip over other values.
        uint64_t n = next;
        if (h.get_vr() != DICOM_VR_SQ && h.get_length() != DICOM_UNDEFINED_LENGTH) n += h.get_length();
        if (n <= static_cast<uint64_t>(o) || n > end) break;
        norva_string_class text;
        v.unpack_string(next, text, h.get_length() < 64 ? h.get_length() : 64);
        dicom_short_array_class a(3);
        v.unpack_array(next, a, h.get_length() < 256 ? h.get_length() : 256);
        o = static_cast<int>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    for (int32_t order : {1, 2}) {
        for (int32_t encoding : {1, 2}) {
            // Headers may be repaired in place, so each pass gets fresh bytes.
            dicom_literal_class whole(order, encoding);
            whole.pack_bytes(0, data, static_cast<uint32_t>(size));
            walk(whole);

            norva_ref_ptr<norva_list_class> members(new norva_list_class);
            const size_t half = size / 2;
            auto* a = new dicom_literal_class(order, encoding);
            auto* b = new dicom_literal_class(order, encoding);
            a->pack_bytes(0, data, static_cast<uint32_t>(half));
            b->pack_bytes(0, data + half, static_cast<uint32_t>(size - half));
            norva_ref_list_push_back<dicom_value_class>(*members, a);
            norva_ref_list_push_back<dicom_value_class>(*members, b);
            {
                dicom_ref_class ref(order, encoding, members);
                walk(ref);
            }
            members->delete_all();
        }
    }
    return 0;
}
