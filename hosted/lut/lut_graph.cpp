/*
 * Turns the host's texts into a checked curve and window, and keeps both valid while the user
 * edits them. take() parses the seven texts into a given set, and reset() copies that set over the
 * live points, name and window, so going back needs no second parse. Edits touch the live set
 * alone, clamped against the neighbouring points or the opposite window end, while choose()
 * replaces it whole after the same parsing. curve_text() and fraction_text() turn values back into
 * text.
 */
#include "hosted/lut/lut_graph.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hosted {
namespace lut {

namespace {

double clamp(double v, double least, double most) { return v < least ? least : (v > most ? most : v); }

// The name cut to k_name_bytes where a character starts.
std::string bounded_name(const std::string& text) {
    if (text.size() <= static_cast<size_t>(k_name_bytes)) return text;
    // text[end] is the first byte cut off; while it is a UTF-8 continuation byte the cut moves
    // back. A two-byte character at bytes 98 and 99 gives end = 98, dropping it whole.
    size_t end = static_cast<size_t>(k_name_bytes);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A window from two texts: false when either is no number, they do not
// rise, or they lie past the range a window may take.
bool parse_window(const std::string& low_text, const std::string& high_text, double* low, double* high) {
    double l = 0.0, h = 0.0;
    if (!parse_number(low_text, &l) || !parse_number(high_text, &h)) return false;
    // Nothing is written to the outputs before this test passes, so take() can try a second pair
    // and still keep its defaults.
    if (!(h - l >= k_step) || l < k_window_least || h > k_window_most) return false;
    *low = l;
    *high = h;
    return true;
}

}  // namespace

std::vector<lut_point> default_curve() { return {{0.0, 0.0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1.0, 1.0}}; }

bool parse_number(const std::string& text, double* out) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const char* start = text.c_str() + first;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // strtod stops at the first character it cannot use, so "0.5x" fails here, and it also reads
    // "inf" and "nan", which isfinite turns away.
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

int parse_curve(const std::string& text, std::vector<lut_point>* out, std::string* why) {
    std::vector<double> numbers;
    size_t start = 0;
    // The <= lets an empty last piece be seen: "0,0,1,1," reaches start = 8 = size, and
    // parse_number refuses the empty text.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        double v = 0.0;
        if (!parse_number(text.substr(start, end - start), &v)) {
            *why = "a value of the curve is not a number";
            return -1;
        }
        numbers.push_back(v);
        // Tested inside the loop so that an overlong text stops early instead of filling memory
        // first.
        if (numbers.size() > 2 * static_cast<size_t>(k_most_points)) {
            *why = "the curve has more than " + std::to_string(k_most_points) + " points";
            return -1;
        }
        start = end + 1;
    }
    if (numbers.size() % 2 != 0 || numbers.size() < 4) {
        *why = "the curve is not two or more pairs of values";
        return -1;
    }
    std::vector<lut_point> points;
    for (size_t k = 0; k < numbers.size(); k += 2) {
        const lut_point p{numbers[k], numbers[k + 1]};
        if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
            *why = "the curve leaves the range 0 to 1";
            return -1;
        }
        if (!points.empty() && !(p.x > points.back().x)) {
            *why = "the curve's x values do not rise";
            return -1;
        }
        points.push_back(p);
    }
    *out = std::move(points);
    return 0;
}

std::string curve_text(const std::vector<lut_point>& points) {
    std::string text;
    char one[64];
    for (const lut_point& p : points) {
        std::snprintf(one, sizeof one, "%f,%f,", p.x, p.y);
        text += one;
    }
    // The last comma must go, since parse_curve refuses a text that ends in one.
    if (!text.empty()) text.pop_back();
    return text;
}

std::string fraction_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

void lut_graph::take(const std::string texts[7], std::vector<std::string>* notes) {
    given_name_ = bounded_name(!texts[4].empty() ? texts[4] : texts[0]);
    given_ = false;
    given_points_ = default_curve();
    if (!texts[1].empty()) {
        std::string why;
        std::vector<lut_point> points;
        if (parse_curve(texts[1], &points, &why) == 0) {
            given_points_ = std::move(points);
            given_ = true;
        } else {
            notes->push_back("the stored curve was refused: " + why);
        }
    }
    // The current window, else the stored one, else the whole range.
    given_low_ = 0.0;
    given_high_ = 1.0;
    // The texts hold high before low, hence 6 before 5 and 3 before 2. The stored pair is tried
    // only when the current one fails; if both fail, 0 and 1 stand.
    if (!parse_window(texts[6], texts[5], &given_low_, &given_high_) &&
        !parse_window(texts[3], texts[2], &given_low_, &given_high_))
        notes->push_back("neither window could be read: the whole range is shown");
    reset();
}

void lut_graph::reset() {
    points_ = given_points_;
    name_ = given_name_;
    low_ = given_low_;
    high_ = given_high_;
    changed_ = false;
}

bool lut_graph::move_point(size_t index, double x, double y) {
    if (!editable() || index >= points_.size() || !std::isfinite(x) || !std::isfinite(y)) return false;
    const double least = index == 0 ? 0.0 : points_[index - 1].x + k_step;
    const double most = index + 1 == points_.size() ? 1.0 : points_[index + 1].x - k_step;
    // A parsed curve may have neighbours less than two steps apart: between x 0.5 and 0.5003,
    // least is about 0.50024 and most about 0.50006. Then x stays and only y moves.
    points_[index].x = least <= most ? clamp(x, least, most) : points_[index].x;
    points_[index].y = clamp(y, 0.0, 1.0);
    changed_ = true;
    return true;
}

void lut_graph::move_low(double v) {
    // The upper limit cannot fall below k_window_least, because the ends are kept at least k_step
    // apart. changed_ is left alone: moving the window does not alter the curve.
    if (std::isfinite(v)) low_ = clamp(v, k_window_least, high_ - k_step);
}

void lut_graph::move_high(double v) {
    if (std::isfinite(v)) high_ = clamp(v, low_ + k_step, k_window_most);
}

int lut_graph::choose(const std::string& name, const std::string& points, const std::string& low,
                      const std::string& high, std::string* why) {
    std::vector<lut_point> curve;
    // Both parses finish before any member is written, so a refused template leaves the graph as
    // it was.
    if (parse_curve(points, &curve, why) != 0) return -1;
    double l = 0.0, h = 0.0;
    if (!parse_window(low, high, &l, &h)) {
        *why = "the window is not two rising values within the range";
        return -1;
    }
    points_ = std::move(curve);
    name_ = bounded_name(name);
    low_ = l;
    high_ = h;
    // The given set is not touched, so reset() still returns to what take() read.
    changed_ = true;
    return 0;
}

}  // namespace lut
}  // namespace hosted
