// Dictionary lookup by tag, and decoding of element headers in each form.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/norva_log.h"
#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_value_hdr.h"

namespace {

// Tags spread over the table, with a few repetitions and unknown tags.
std::vector<uint32_t> sample_tags() {
    std::vector<uint32_t> tags;
    // Every seventh entry is taken, which spreads the sample over the whole table while keeping it
    // short. A tag is packed with the group in the upper 16 bits and the element in the lower 16.
    for (int i = 0; i < DICOM_DICTIONARY_SIZE; i += 7)
        tags.push_back((uint32_t(dicom_dictionary_table[i].group) << 16) | dicom_dictionary_table[i].element);
    // Group 0x6002 belongs to the repeating overlay groups. The next two groups are odd and
    // therefore private, and element 0 of a group is its group length.
    tags.push_back(0x60020010);
    tags.push_back(0x00091010);
    tags.push_back(0x00290000);
    return tags;
}

void BM_DictGetVr(benchmark::State& state) {
    const auto tags = sample_tags();
    dicom_dict_class dict;
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps at the end of the sample. The casts below split the tag again:
        // 0x60020010 gives group 0x6002 and element 0x0010.
        const uint32_t t = tags[i++ % tags.size()];
        dicom_vr_code vr = DICOM_VR_UNKNOWN;
        benchmark::DoNotOptimize(dict.get_vr(uint16_t(t >> 16), uint16_t(t), vr));
        benchmark::DoNotOptimize(vr);
    }
}
BENCHMARK(BM_DictGetVr);

void BM_DictGetElementInfo(benchmark::State& state) {
    const auto tags = sample_tags();
    dicom_dict_class dict;
    norva_string_class vm, name;
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t t = tags[i++ % tags.size()];
        dicom_vr_code vr;
        uint16_t lo, hi;
        benchmark::DoNotOptimize(dict.get_element_info(uint16_t(t >> 16), uint16_t(t), vr, lo, hi, vm, name));
    }
}
BENCHMARK(BM_DictGetElementInfo);

// A run of headers in one value, decoded one after another.
void decode_headers(benchmark::State& state, int32_t order, int32_t encoding, bool fast) {
    norva_log_set_level(NORVA_LOG_ERROR);
    dicom_literal_class v(order, encoding);
    const auto tags = sample_tags();
    uint32_t at = 0;
    for (uint32_t t : tags) {
        dicom_value_hdr_class h(uint16_t(t >> 16), uint16_t(t), 0, DICOM_VR_UNKNOWN);
        // A tag left without a definite VR is written as OB, so that each header carries a
        // concrete one.
        if (h.get_vr() == DICOM_VR_UNDETERMINED || h.get_vr() == DICOM_VR_UNKNOWN) h.set_vr(DICOM_VR_OB);
        // The offset goes in as the place to write and comes back as the end of the header. With a
        // length of 0 no value follows, so the headers lie back to back.
        h.write(v, at, at);
    }
    const uint32_t end = at;
    int64_t headers = 0;
    for (auto _ : state) {
        dicom_value_hdr_class h;
        // The loop has no step of its own: o moves on only through the next offset that a read
        // reports, and a failed read ends the pass.
        for (uint32_t o = 0; o < end;) {
            uint32_t next = 0;
            if ((fast ? h.read_fast(v, o, next) : h.read(v, o, next)) != 0) break;
            o = next;
            ++headers;
        }
        benchmark::DoNotOptimize(h.get_length());
    }
    // Counts the headers actually decoded, so a pass cut short does not inflate the rate.
    state.SetItemsProcessed(headers);
}

void BM_HeaderReadExplicitLittle(benchmark::State& s) { decode_headers(s, 2, 2, false); }
void BM_HeaderReadExplicitBig(benchmark::State& s) { decode_headers(s, 1, 2, false); }
void BM_HeaderReadImplicitLittle(benchmark::State& s) { decode_headers(s, 2, 1, false); }
// Same order and encoding as the run before it, so the two differ only in calling read_fast
// instead of read.
void BM_HeaderReadFastImplicitLittle(benchmark::State& s) { decode_headers(s, 2, 1, true); }
BENCHMARK(BM_HeaderReadExplicitLittle);
BENCHMARK(BM_HeaderReadExplicitBig);
BENCHMARK(BM_HeaderReadImplicitLittle);
BENCHMARK(BM_HeaderReadFastImplicitLittle);

}  // namespace
