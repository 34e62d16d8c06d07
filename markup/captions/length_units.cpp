/*
 * Translates between unit codes and their texts through one table, which the three text functions
 * search by code and length_units_of searches by word.
 */
#include "markup/captions/length_units.h"

#include <strings.h>

namespace {

struct length_unit_texts {
    int32_t units;
    const char* word;
    const char* stored;
    const char* label;
};

// The entry for no units must stay first, because length_units_word falls back to entry 0 for an
// unknown code.
const length_unit_texts k_units[] = {
    {LENGTH_UNITS_NONE, "none", nullptr, " pix"},
    {LENGTH_UNITS_MM, "mm", "MM", " mm"},
    {LENGTH_UNITS_CM, "cm", "CM", " cm"},
    {LENGTH_UNITS_INCH, "inch", "INCH", " in"},
};

const length_unit_texts* entry_of(int32_t units) {
    for (const length_unit_texts& e : k_units)
        if (e.units == units) return &e;
    return nullptr;
}

}  // namespace

const char* length_units_word(int32_t units) {
    const length_unit_texts* e = entry_of(units);
    return e ? e->word : k_units[0].word;
}

const char* length_units_stored_text(int32_t units) {
    const length_unit_texts* e = entry_of(units);
    return e ? e->stored : nullptr;
}

const char* length_units_label(int32_t units) {
    const length_unit_texts* e = entry_of(units);
    return e ? e->label : nullptr;
}

// The length is compared first because a string_view need not end in a zero byte; it also keeps
// "m" from matching "mm". An empty text matches no entry.
int32_t length_units_of(std::string_view text) {
    // The stored texts are the words in capitals: one comparison serves both.
    for (const length_unit_texts& e : k_units)
        if (text.size() == std::char_traits<char>::length(e.word) &&
            strncasecmp(text.data(), e.word, text.size()) == 0)
            return e.units;
    return LENGTH_UNITS_NONE;
}
