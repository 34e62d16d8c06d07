// The preset menu's texts over rows of any bytes: labels and second labels
// of any length, any windows and flags, through the entry and item texts,
// the default mark and the MR label split. An entry never passes 31 bytes
// nor ends inside a UTF-8 character that has its start, the item begins
// with it, row 0 alone of a non-MR list is marked (once) while every other row loses one
// trailing mark, and a split label joins back whole.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_take.h"
#include "tools/dialogs/wl_preset_dialog.h"

namespace {
std::string take_text(const uint8_t*& p, size_t& left) {
    const size_t n = rq_fuzz_take<uint8_t>(p, left) % 80;
    const size_t k = n < left ? n : left;
    std::string s(reinterpret_cast<const char*>(p), k);
    p += k;
    left -= k;
    // Stored texts end at their first NUL.
    return std::string(s.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const uint8_t* p = data;
    size_t left = size;
    while (left > 0) {
        wl_preset_values v;
        v.name = take_text(p, left).c_str();
        v.second_name = take_text(p, left).c_str();
        v.center = rq_fuzz_take<int32_t>(p, left);
        v.width = rq_fuzz_take<int32_t>(p, left);
        v.non_linear = rq_fuzz_take<uint8_t>(p, left) & 1;
        const uint8_t flags = rq_fuzz_take<uint8_t>(p, left);
        norva_string_class entry;
        std::string item;
        wl_preset_menu_texts(v, entry, item);
        const size_t n = entry.length();
        if (n > 31) std::abort();
        std::string whole = v.name.c_str();
        if (v.second_name.length()) whole += std::string(" - ") + v.second_name.c_str();
        if (whole.compare(0, n, entry.c_str()) != 0) std::abort();
        // A cut inside a character goes back to its start, at most three bytes.
        const size_t kept = whole.size() < 31 ? whole.size() : 31;
        if (n + 3 < kept) std::abort();
        if (n < kept && (static_cast<unsigned char>(whole[n]) & 0xC0) == 0x80) std::abort();
        for (size_t i = n + 1; i < kept; ++i)
            if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) std::abort();
        if (item.compare(0, n, entry.c_str()) != 0 || item.find(" W:", n) == std::string::npos) std::abort();

        const bool first = flags & 1, mr = flags & 2;
        const std::string text = entry.c_str();
        const std::string marked = wl_preset_marked_row(text, first, mr);
        const bool had = !text.empty() && text.back() == '*';
        if (first && !mr) {
            // Marked once: the text kept when it had the mark, else one added.
            if (marked != (had ? text : text + "*") || wl_preset_marked_row(marked, true, false) != marked)
                std::abort();
        } else if (marked != (had ? text.substr(0, text.size() - 1) : text)) {
            std::abort();
        }

        std::string a, b;
        wl_preset_split_label(whole, a, b);
        if ((b.empty() && a != whole && whole.find(" - ") == std::string::npos) ||
            (whole.find(" - ") != std::string::npos && a + " - " + b != whole) || a.find(" - ") != std::string::npos)
            std::abort();
    }
    return 0;
}
