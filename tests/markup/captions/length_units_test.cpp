// The one table of length units: each code's word, stored text and label,
// every spelling read back in any case, and the shapes' calibration value
// written and read through it.
#include <gtest/gtest.h>

#include <string>

#include "markup/captions/caption_item.h"
#include "markup/captions/length_units.h"

namespace {

TEST(LengthUnits, EachCodeHasItsTextsAndEverySpellingReadsBack) {
    const struct {
        int32_t units;
        const char* word;
        const char* stored;  // null: not stored
        const char* label;
    } cases[] = {
        {LENGTH_UNITS_NONE, "none", nullptr, " pix"},
        {LENGTH_UNITS_MM, "mm", "MM", " mm"},
        {LENGTH_UNITS_CM, "cm", "CM", " cm"},
        {LENGTH_UNITS_INCH, "inch", "INCH", " in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_STREQ(length_units_word(c.units), c.word);
        EXPECT_STREQ(length_units_stored_text(c.units), c.stored);
        EXPECT_STREQ(length_units_label(c.units), c.label);
        EXPECT_EQ(length_units_of(c.word), c.units);
        if (c.stored) EXPECT_EQ(length_units_of(c.stored), c.units);
        std::string mixed = c.word;
        mixed[0] = static_cast<char>(mixed[0] - 'a' + 'A');
        EXPECT_EQ(length_units_of(mixed), c.units);
        // The calibration value of the shapes carries the word.
        const norva_string_class value = caption_format_calibration(0.5f, 0.25f, c.units);
        EXPECT_EQ(value.str(), std::string("0.5,0.25,") + c.word);
        float x = 0, y = 0;
        int32_t units = -1;
        caption_read_calibration(value.c_str(), x, y, units);
        EXPECT_EQ(units, c.units);
    }
    // Codes outside the table and texts that name no unit.
    for (int32_t units : {-1, 4, 99}) {
        EXPECT_STREQ(length_units_word(units), "none") << units;
        EXPECT_EQ(length_units_stored_text(units), nullptr) << units;
        EXPECT_EQ(length_units_label(units), nullptr) << units;
    }
    for (const char* text : {"", "m", "mmm", "in", "inches", " mm", "centimetres"})
        EXPECT_EQ(length_units_of(text), LENGTH_UNITS_NONE) << "'" << text << "'";
    float x = 0, y = 0;
    int32_t units = -1;
    caption_read_calibration("1,2,CM,extra", x, y, units);
    EXPECT_EQ(units, LENGTH_UNITS_CM) << "the word ends at the next comma";
}

}  // namespace
