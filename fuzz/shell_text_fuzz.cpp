// Texts with placeholders, and dates and times to show, as any bytes: the
// input is "text\0placeholder\0value". Replacing ends (a value holding its
// placeholder included) and changes the length by whole replacements; a
// date or time converts or leaves an empty buffer.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/seam/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t a = input.find('\0');
    const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
    const std::string text = input.substr(0, a);
    const std::string placeholder = a == std::string::npos ? "" : input.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    const std::string value = b == std::string::npos ? "" : input.substr(b + 1);
    if (value.find('\0') != std::string::npos) return 0;

    size_t count = 0;
    if (!placeholder.empty())
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + placeholder.size()))
            ++count;
    norva_string_class s(text.c_str());
    const bool replaced = string_table_class::replace_text(s, placeholder.c_str(), value.c_str());
    if (replaced != (count > 0)) std::abort();
    if (!replaced && text != s.text()) std::abort();
    if (replaced && static_cast<size_t>(s.length()) != text.size() + count * value.size() - count * placeholder.size()) std::abort();

    char out[32];
    for (int size_given : {32, 9, 1}) {
        std::memset(out, 'x', sizeof out);
        const int rc = convert_to_current_local_date_format(text.c_str(), out, size_given);
        if ((rc == 0) == (out[0] == '\0')) std::abort();
        std::memset(out, 'x', sizeof out);
        const int rt = convert_to_current_local_time_format(text.c_str(), out, size_given);
        if (rt == 0 ? std::strlen(out) != 8 : out[0] != '\0') std::abort();
    }
    return 0;
}
