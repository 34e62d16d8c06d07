// The pieces of a fuzz input between NUL bytes, and the screen format row
// its first eight pieces make: four monitor strings, each followed by its
// dockable text, cut to their columns' widths as the table reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/layout/screen_format.h"

inline std::vector<std::string> rq_fuzz_pieces(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

// The entry of format 1 from texts[0..7].
inline norva_ref_ptr<screen_format_entry> rq_fuzz_format_entry(const std::vector<std::string>& texts) {
    norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
    entry->format_index = 1;
    for (int i = 0; i < SCREEN_FORMAT_MONITORS; ++i) {
        const std::string info = texts[2 * i].substr(0, SCREEN_FORMAT_INFO_SIZE - 1);
        const std::string dockable = texts[2 * i + 1].substr(0, SCREEN_FORMAT_DOCKABLE_SIZE - 1);
        entry->add_monitor("fuzz", info.c_str(), dockable.c_str());
    }
    return entry;
}
