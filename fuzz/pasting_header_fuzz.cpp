// Bytes as the header values an image pasting reads: the two increment
// texts (split as the header's backslash lists, up to the tables' 1000
// values), the selected frames' numbers, size, pixel type and spacing,
// through image_pasting_increments and the builder. The tables are taken
// only when every frame number indexes them; the builder then pastes every
// frame or refuses with -1 and no composite. Nothing is read past a table
// (the sanitizers watch).
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_decimal_list.h"
#include "fuzz/fuzz_take.h"
#include "shell/seam/display_station.h"
#include "tools/dialogs/image_pasting_dialog.h"

namespace {

void expect(bool ok) {
    if (!ok) std::abort();
}

bool start() {
    rq_fuzz_quiet_log();
    // A screen too tall for the painted height to reach: the box would wait
    // for a user.
    get_display_station().set_screens({{0, 0, 1280, INT32_MAX}});
    return true;
}

// A header text of up to 64 bytes, made of the list's own characters most
// of the time.
std::string text_of(const uint8_t*& p, size_t& left) {
    static const char alphabet[] = "0123456789.\\-+eE \\\\";
    const size_t n = rq_fuzz_take<uint8_t>(p, left) % 65;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = rq_fuzz_take<uint8_t>(p, left);
        out.push_back(b & 0x80 ? static_cast<char>(b & 0x7F) : alphabet[b % (sizeof alphabet - 1)]);
    }
    return out;
}

std::vector<double> values_of(const std::string& text) {
    std::vector<double> values(IMAGE_PASTING_TABLE_SIZE, 0.0);
    int32_t count = 0;
    norva_split_decimal_string(norva_string_class(text.c_str()), IMAGE_PASTING_TABLE_SIZE, values.data(), count);
    expect(count >= 0 && count <= IMAGE_PASTING_TABLE_SIZE);
    values.resize(static_cast<size_t>(count));
    return values;
}

double spacing_of(uint8_t b) {
    static const double spacings[8] = {0.5, 1, 0.25, 0, -1, std::nan(""), HUGE_VAL, 1e-300};
    return spacings[b % 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    size_t left = size;
    const uint8_t* p = data;
    const std::vector<double> longitudinal = values_of(text_of(p, left));
    const std::vector<double> lateral = values_of(text_of(p, left));
    image_pasting_parameters s;
    s.pixel_type = rq_fuzz_take<uint8_t>(p, left) % 4;
    s.rows = rq_fuzz_take<uint8_t>(p, left) % 17 + 1;
    s.columns = rq_fuzz_take<uint8_t>(p, left) % 17 + 1;
    s.row_spacing = spacing_of(rq_fuzz_take<uint8_t>(p, left));
    s.column_spacing = spacing_of(rq_fuzz_take<uint8_t>(p, left));
    const int32_t frames = rq_fuzz_take<uint8_t>(p, left) % 9;
    for (int32_t k = 0; k < frames; ++k) s.shift_index.push_back(rq_fuzz_take<int8_t>(p, left) % 12);
    if (image_pasting_increments("pasting_header_fuzz", longitudinal, lateral, s) != 0) return 0;
    // The builder's own refusals of far offsets are another target's: here
    // the table's travel stays within what a pasting fills quickly.
    double travel = 0;
    for (size_t i = 0; i < s.row_shifts.size(); ++i)
        travel += std::fabs(s.row_shifts[i]) + std::fabs(s.column_shifts[i]);
    if (!(travel <= 2000)) return 0;
    expect(s.row_shifts.size() == s.column_shifts.size());
    for (int32_t index : s.shift_index) expect(index >= 0 && static_cast<size_t>(index) < s.row_shifts.size());
    s.image_count = static_cast<int16_t>(frames);
    s.shift_count = static_cast<int16_t>(s.row_shifts.size());
    const size_t bytes = static_cast<size_t>(s.rows) * static_cast<size_t>(s.columns) * (s.pixel_type < 2 ? 2 : 1);
    for (int32_t k = 0; k < frames; ++k) {
        norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
        uint8_t* out = static_cast<uint8_t*>(m->malloc(static_cast<uint32_t>(bytes)));
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(k));
        s.pixel_buffers.push_back(norva_ref_ptr<base_memory_class>(m.get()));
    }
    pasted_image_builder_class builder(s);
    const int result = builder.compose();
    if (result != 0) {
        expect(result == -1 && builder.composite() == nullptr);
        return 0;
    }
    expect(frames == 0 || (builder.composite() != nullptr && builder.images_pasted() == frames));
    return 0;
}
