/*
 * Stateless helpers that trim, split and read numbers from texts, with defined answers for empty
 * input.
 */
#include "display/layout/layout_text.h"

#include <climits>

std::string layout_trim_blanks(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::vector<std::string> layout_split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        // After the last piece this passes the end of the text, which ends the loop.
        start = end + 1;
    }
    return pieces;
}

int32_t layout_leading_int(const char* text) {
    if (!text) return 0;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Stopping here keeps value from overflowing however many digits follow. 2147483648 itself
        // must get through, so that "-2147483648" is read exactly.
        if (value > static_cast<long long>(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}
