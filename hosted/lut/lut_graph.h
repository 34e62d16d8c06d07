// The graph the lookup-table controls show and edit: a VOI curve (points
// as fractions, x strictly increasing) stretched over a window whose ends
// are fractions of the image's value range. The host's texts are checked
// here before anything is drawn, and every edit keeps the curve one the
// host's table accepts (at least two points, x rising, all within 0 to 1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hosted {
namespace lut {

struct lut_point {
    double x = 0.0;
    double y = 0.0;
};

enum : int32_t {
    // Past this a curve is shown but its points are not offered for dragging.
    k_editable_points = 64,
    // The longest curve taken from the host.
    k_most_points = 65536,
    k_name_bytes = 99,
};

// The closest two points' x and the narrowest window may come: one entry of
// the host's 4096-entry table.
constexpr double k_step = 1.0 / 4096.0;
// How far outside the value range a window end may go.
constexpr double k_window_least = -1.0, k_window_most = 2.0;

// The curve drawn when the image holds none: a straight line with handles
// at each quarter.
std::vector<lut_point> default_curve();

// A number the whole text spells (spaces around allowed) that is finite.
bool parse_number(const std::string& text, double* out);
// "x,y,x,y,...": 0 and the points when there are 2 to k_most_points of
// them, each within 0 to 1 and x rising; -1 (and *why) otherwise.
int parse_curve(const std::string& text, std::vector<lut_point>* out, std::string* why);
// The points as the host reads them: "%f,%f" each, comma-joined.
std::string curve_text(const std::vector<lut_point>& points);
// A window end as the host reads it.
std::string fraction_text(double v);

class lut_graph {
public:
    // SetGraph's seven texts: stored name, stored points, stored high and
    // low, current name, current high and low. What cannot be taken falls
    // back (the straight curve, the stored or the whole range) and is said
    // in *notes, one line each.
    void take(const std::string texts[7], std::vector<std::string>* notes);
    // Back to what take() set.
    void reset();

    const std::vector<lut_point>& points() const { return points_; }
    double low() const { return low_; }
    double high() const { return high_; }
    const std::string& name() const { return name_; }
    bool editable() const { return points_.size() <= static_cast<size_t>(k_editable_points); }
    // Whether the host must be handed the curve (flag -1): it was changed,
    // or the image held none that the window could stretch.
    bool curve_to_send() const { return changed_ || !given_; }

    // Each edit clamps to what keeps the graph valid; false when nothing
    // could be moved (no such point, or the curve too long to edit).
    bool move_point(size_t index, double x, double y);
    void move_low(double v);
    void move_high(double v);
    // A curve and window chosen as a whole (a template): checked as the
    // host's texts are.
    int choose(const std::string& name, const std::string& points, const std::string& low, const std::string& high,
               std::string* why);

    // The window's ends as the event hands them.
    std::string high_text() const { return fraction_text(high_); }
    std::string low_text() const { return fraction_text(low_); }

private:
    std::vector<lut_point> points_, given_points_;
    std::string name_, given_name_;
    double low_ = 0.0, high_ = 1.0, given_low_ = 0.0, given_high_ = 1.0;
    bool given_ = false;
    bool changed_ = false;
};

}  // namespace lut
}  // namespace hosted
