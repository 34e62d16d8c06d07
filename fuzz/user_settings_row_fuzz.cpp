// The texts of a stored settings row as any bytes: screen_format,
// cine_flags, modality_flags, feature_scope and the three perception texts,
// each cut to its column's width (an absent piece is NULL), read into a group
// and written back as the texts a save stores.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/layout/user_modality.h"

namespace {

template <int size>
void fill(layout_text_column<size>& column, const std::vector<std::string>& pieces, size_t i) {
    column.clear();
    if (i >= pieces.size()) return;
    std::string text = pieces[i].substr(0, size - 1);
    std::memcpy(column.text, text.c_str(), text.size() + 1);
    column.indicator = static_cast<odbc_len>(text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    user_modality_row row;
    row.clear();
    fill(row.screen_format, pieces, 0);
    fill(row.cine_flags, pieces, 1);
    fill(row.modality_flags, pieces, 2);
    fill(row.feature_scope, pieces, 3);
    fill(row.perception_exp, pieces, 4);
    fill(row.perception_alpha, pieces, 5);
    fill(row.dmax, pieces, 6);
    fill(row.cine_type, pieces, 7);
    row.cine_start_percentage.number = static_cast<int32_t>(size);
    row.cine_start_percentage.indicator = 0;
    user_modality_container_class group;
    int32_t formats[USER_MODALITY_FORMATS] = {};
    user_modality_read_row("fuzz", row, group, formats);
    if (group.active_format_count < 0 || group.active_format_count > USER_MODALITY_FORMATS_READ) std::abort();
    const norva_string_class flags = group.cine.flags_text();
    if (flags.length() != CINE_FLAGS_LENGTH) std::abort();
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n)
        if (n != 3 && group.cine.member(n) != 0 && group.cine.member(n) != 1) std::abort();
    // What a save writes reads back the same.
    cine_settings again;
    again.read_flags(flags.text(), group.cine.member(3));
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n)
        if (again.member(n) != group.cine.member(n)) std::abort();
    if (group.window_level_scope != SETTINGS_SCOPE_IMAGE && group.window_level_scope != SETTINGS_SCOPE_SERIES)
        std::abort();
    return 0;
}
