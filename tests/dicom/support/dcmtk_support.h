// dcmtk's tools as outside producers and checkers of test files: fixtures
// from text dumps, and dcmdump listings reduced to what both sides must
// agree on (tag, VR, value and nesting; no lengths, no comments).
#pragma once
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

// The dcmtk programs most tests use; others are required where they are used.
#define RQ_REQUIRE_DCMTK() RQ_REQUIRE_COMMANDS("dcmdump", "dump2dcm", "dcmconv")

namespace dcmtk {

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// Element lines of a dcmdump listing, without the length comments, with
// sequence and item lines reduced to their kind.
inline std::vector<std::string> normalize(const std::string& listing) {
    static const std::regex container(R"(\((Sequence|Item) with (explicit|undefined) length #=\d+\))");
    static const std::regex delimiter(R"(\((Item|Sequence)DelimitationItem[^)]*\))");
    std::vector<std::string> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] != '(') continue;
        // The comment column starts with " #" after the value.
        size_t hash = line.rfind(" # ");
        if (hash == std::string::npos) hash = line.rfind(" #");
        if (hash != std::string::npos) line.erase(hash);
        line = std::regex_replace(line, container, "($1)");
        line = std::regex_replace(line, delimiter, "($1Delimiter)");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// dcmdump of a file; status is dcmdump's exit status.
inline std::vector<std::string> dump(const std::string& path, const std::string& options, int* status = nullptr,
                                     std::string* raw = nullptr) {
    std::string text;
    const int r = rq_run("dcmdump " + options + " " + quote(path) + " 2>&1", &text);
    if (status) *status = r;
    if (raw) *raw = text;
    return normalize(text);
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace dcmtk
