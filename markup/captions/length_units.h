// The length units of calibrations and measurements, and their one table of
// texts: the word of the markup documents and the shapes' attribute values
// ("mm"), the text the calibration table stores ("MM"), and the label after
// a measured value (" mm"). Reading takes either spelling in any case.
#pragma once
#include <cstdint>
#include <string_view>

enum length_units_enum { LENGTH_UNITS_NONE = 0, LENGTH_UNITS_MM = 1, LENGTH_UNITS_CM = 2, LENGTH_UNITS_INCH = 3 };

// "none", "mm", "cm" or "inch"; "none" for a code outside the table too.
const char* length_units_word(int32_t units);
// "MM", "CM" or "INCH"; null for units 0 and any code outside the table.
const char* length_units_stored_text(int32_t units);
// " pix", " mm", " cm" or " in"; null for a code outside the table.
const char* length_units_label(int32_t units);
// The units of a word or stored text ("mm", "MM", "Inch"); LENGTH_UNITS_NONE
// for "none" and any other text.
int32_t length_units_of(std::string_view text);
