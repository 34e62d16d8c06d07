// The small text rules of the display's configuration rows: blanks trimmed,
// texts split where runs of a separator count as one, and numbers read from
// the start of a text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Without the blanks (' ' only) at both ends.
std::string layout_trim_blanks(const std::string& text);
// The pieces between separators; runs of the separator count as one, so no
// piece is empty.
std::vector<std::string> layout_split(const std::string& text, char separator);
// A decimal integer with an optional sign at the start of the text, read up
// to the first character that is not a digit; 0 when the text does not begin
// with a number. Values beyond 32 bits stop at the 32-bit limits.
int32_t layout_leading_int(const char* text);
