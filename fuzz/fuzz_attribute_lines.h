// Attribute text of the caption targets: "name=value" lines, one per line; a
// line without "=" is a name with an empty value.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<std::string, std::string>> rq_fuzz_attribute_lines(const char* text, size_t size) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        const std::string line(text + at, end - at);
        const size_t equals = line.find('=');
        out.emplace_back(line.substr(0, equals), equals == std::string::npos ? std::string() : line.substr(equals + 1));
        at = end + 1;
    }
    return out;
}
