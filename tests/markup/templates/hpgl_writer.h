// The tests' own writer of implant templates: plotter commands, comments,
// tags and point markers scrambled as the template tool scrambles them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "markup/templates/hpgl_template_codes.h"

namespace hpgl_test {

// One scrambling round, the reverse of an unscrambling one: every digit d
// becomes the table's entry d, then the code of the entry at the position is
// added back.
inline int32_t scramble_round(int32_t value, int32_t position) {
    if (position > 9) position = 9;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%d", value);
    for (char* c = digits; *c; ++c)
        if (*c >= '0' && *c <= '9') *c = k_hpgl_digit_table[*c - '0'];
    return static_cast<int32_t>(std::strtol(digits, nullptr, 10) +
                                static_cast<unsigned char>(k_hpgl_digit_table[position]));
}

inline int32_t scramble_number(int32_t value, int32_t depth, int32_t position) {
    for (int32_t round = 0; round <= depth; ++round) value = scramble_round(value, position);
    return value;
}

class template_writer {
public:
    template_writer& command(const std::string& text) {
        out_ += text;
        return *this;
    }
    template_writer& pen(int p) { return command("SP" + std::to_string(p) + ";"); }
    // A stroke through the points, the pen up after it.
    template_writer& stroke(const std::vector<std::pair<int, int>>& points) {
        if (points.empty()) return *this;
        command("PU" + pair(points[0]) + ";PD");
        for (size_t i = 1; i < points.size(); ++i) command((i > 1 ? "," : "") + pair(points[i]));
        return command(";PU;");
    }
    template_writer& comment(const std::string& text) { return command("CO\"" + text + "\";"); }
    template_writer& tag(uint32_t number, const std::string& text) {
        char head[16];
        std::snprintf(head, sizeof head, "0x%08X:", number);
        return comment(head + text);
    }
    template_writer& marker_section() { return comment(k_hpgl_marker_section_comment); }
    // A point marker command; it counts only inside the marker section.
    template_writer& marker(int32_t kind, int32_t x, int32_t y, int32_t layer) {
        return command("PC" + std::to_string(scramble_number(kind, k_hpgl_kind_layer_depth, k_hpgl_kind_layer_position)) +
                       "," + std::to_string(scramble_number(x, k_hpgl_x_depth, k_hpgl_x_position)) + "," +
                       std::to_string(scramble_number(y, k_hpgl_y_depth, k_hpgl_y_position)) + "," +
                       std::to_string(scramble_number(layer, k_hpgl_kind_layer_depth, k_hpgl_kind_layer_position)) +
                       ";");
    }
    const std::string& text() const { return out_; }

private:
    static std::string pair(const std::pair<int, int>& p) {
        return std::to_string(p.first) + "," + std::to_string(p.second);
    }
    std::string out_ = "IN;";
};

}  // namespace hpgl_test
