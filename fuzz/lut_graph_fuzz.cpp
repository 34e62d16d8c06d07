// Bytes as graph changes of the lookup-table control: UTF-16 texts of any
// characters with lengths that may pass their ends, taken to 8 bits as the
// dialog takes them, then the points text stored as the clicked image's
// curve (a record whose table the stored record may share). A curve the
// table takes must read back with strictly increasing x, every value within
// 0 to 1 and as many points as were read; a refused one leaves the table
// holding its previous curve or none.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_variants.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/com/variant.h"
#include "tools/dialogs/lut_dialog.h"

namespace {

std::u16string wide_text(rq_fuzz_reader& in) {
    std::u16string out;
    const size_t n = in.byte() % 64;
    for (size_t i = 0; i < n && in.more(); ++i) {
        // Digits, commas and points most of the time, so that curves form.
        const uint8_t b = in.byte();
        static const char16_t common[] = u"0123456789,.,.-e ";
        out.push_back(b < 200 ? common[b % 17] : static_cast<char16_t>(b << 8 | in.byte()));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    rq_fuzz_reader in{data, size};
    presentation_lut_class record(12);
    presentation_lut_class stored(12);
    const bool share = in.byte() & 1;
    while (in.more()) {
        const std::u16string name16 = wide_text(in), points16 = wide_text(in);
        const long name_length = static_cast<long>(in.byte() % 80), points_length = static_cast<long>(in.byte());
        port::win::BSTR name = port::win::SysAllocStringLen(name16.data(), static_cast<port::win::UINT>(name16.size()));
        port::win::BSTR points =
            port::win::SysAllocStringLen(points16.data(), static_cast<port::win::UINT>(points16.size()));
        const std::string name8 = lut_low_bytes(name, name_length), points8 = lut_low_bytes(points, points_length);
        port::win::SysFreeString(name);
        port::win::SysFreeString(points);
        if (name8.size() > name16.size() || points8.size() > points16.size()) std::abort();
        if (share) stored.voi_lut = record.voi_lut;
        const norva_ref_ptr<dicom_voi_lut_class> before = record.voi_lut;
        const bool held = before && before->get_number_of_entries() > 0;
        int32_t count = -1;
        const int result = lut_store_curve(record, share ? &stored : nullptr, name8, points8, count);
        if (!record.voi_lut) std::abort();
        dicom_float_array_class x, y;
        if (result == 0) {
            if (record.voi_lut->get_normalized_curve(x, y) != 0 || x.count() != static_cast<uint32_t>(count) ||
                y.count() != x.count() || count < 2)
                std::abort();
            for (uint32_t i = 0; i < x.count(); ++i) {
                if (!(x[i] >= 0.0f && x[i] <= 1.0f && y[i] >= 0.0f && y[i] <= 1.0f)) std::abort();
                if (i > 0 && !(x[i] > x[i - 1])) std::abort();
            }
        } else if (held && record.voi_lut->get_number_of_entries() <= 0) {
            // A refused curve never takes the curve the image held.
            std::abort();
        }
    }
    return 0;
}
