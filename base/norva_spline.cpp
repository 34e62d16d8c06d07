/*
 * Turns control points into a Catmull-Rom curve, measures it as a chain of short chords and writes
 * points at equal distances along that chain. set_control_points comes first: it stores the points
 * with a copy of each end and, in automatic mode, derives the step that decides how finely
 * segments are cut. spaced_points_core then makes two passes, one adding up segment lengths and
 * one walking the same sub-steps to place the points, with an optional pass that cuts out loops.
 * Each spacing call that gets past its checks rewrites cumulative_lengths_, so one object serves
 * one such call at a time. The shifted class runs the same routines with its own offset.
 */
#include "base/norva_spline.h"

#include <cmath>
#include <cstdint>

#include "base/norva_log.h"

namespace {

// Sub-steps of one segment are capped so that a tiny step cannot stall the
// caller; real curves (pixel coordinates, steps of 1 or more) stay far below.
const double kMaxSubSteps = 10000000.0;

// Sub-step points kept between measuring a curve and walking it; a curve
// with more is evaluated twice instead.
const int64_t kMaxKeptSamples = 65536;

double distance(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

// The sign tells on which side of direction u the vector v lies; zero means they are parallel or
// one has no length.
double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Exact equality on purpose: only points that coincide completely give a chord of zero.
bool same_point(const norva_float_point& a, const norva_float_point& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// ---------------------------------------------------------------- construction and control points

catmull_rom_spline_class::catmull_rom_spline_class(int32_t divisor)
    : divisor_(divisor), step_(0), automatic_(1), point_count_(0) {}

// An integer argument selects the divisor constructor and a floating-point one selects this: 10 is
// a divisor, 10.0 a step. With automatic_ at 0 the divisor is never read.
catmull_rom_spline_class::catmull_rom_spline_class(double step)
    : divisor_(1), step_(step), automatic_(0), point_count_(0) {}

catmull_rom_spline_class::~catmull_rom_spline_class() = default;

// The count is cleared first and set again only after the points are stored, so every early return
// leaves an empty spline.
int32_t catmull_rom_spline_class::set_control_points(int32_t n, const norva_float_point* points) {
    static const char name[] = "catmull_rom_spline_class::set_control_points";
    point_count_ = 0;
    if (n < 0 || (n > 0 && !points)) {
        control_points_.set_array_length(0);
        norva_log_error() << name << ": bad control points, count " << n
                          << norva_log_eol;
        return -1;
    }
    if (n == 0) {
        control_points_.set_array_length(0);
        // A fixed step survives an empty list; an automatic one has no polygon to come from.
        if (automatic_) step_ = 0;
        return 0;
    }
    // The two end copies need n + 2 entries, which must still fit in 32 bits; the byte count for
    // the log is worked out in 64 bits.
    if (n > INT32_MAX - 2) {
        control_points_.set_array_length(0);
        norva_array_storage_log_failure("array_storage_class::set_array_length",
                                        (static_cast<long long>(n) + 2) * static_cast<long long>(sizeof(norva_float_point)));
        return -1;
    }
    norva_float_point* p = control_points_.set_array_length(n + 2);
    if (!p) return -1;
    for (int32_t i = 0; i < n; ++i) p[i + 1] = points[i];
    // Points A, B, C are kept as A, A, B, C, C. The copies give the first and last segments the
    // outer neighbour that cubic() reads.
    p[0] = points[0];
    p[n + 1] = points[n - 1];
    point_count_ = n;
    if (automatic_) {
        double polygon = 0;
        for (int32_t i = 1; i < n; ++i) polygon += distance(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
        // Points (0,0), (30,40), (30,90) have a polygon of 50 + 50 = 100, so divisor 50 gives step
        // 2. A divisor of zero or less gives step 0, which sub_steps turns into one sub-step per
        // segment.
        step_ = divisor_ > 0 ? polygon / divisor_ : 0;
    }
    return 0;
}

// Index 0 is the first given point, stored at position 1 behind the end copy. Either output may be
// null.
int32_t catmull_rom_spline_class::get_control_point(int32_t index, float* x, float* y) const {
    if (index < 0 || index >= point_count_) return -1;
    const norva_float_point& p = control_points_[index + 1];
    if (x) *x = p.x;
    if (y) *y = p.y;
    return 0;
}

// An automatic step is not measured again here; it stays as the last set_control_points left it.
int32_t catmull_rom_spline_class::set_control_point(int32_t index, float x, float y) {
    if (index < 0 || index >= point_count_) return -1;
    norva_float_point v{x, y};
    control_points_[index + 1] = v;
    // The end copies must follow their originals, or the end segments would bend towards the old
    // position. With a single point both copies change.
    if (index == 0) control_points_[0] = v;
    if (index == point_count_ - 1) control_points_[point_count_ + 1] = v;
    return 0;
}

// The caller provides room for point_count_ points.
void catmull_rom_spline_class::get_control_points(norva_float_point* out) const {
    if (!out) return;
    for (int32_t i = 0; i < point_count_; ++i) out[i] = control_points_[i + 1];
}

// ---------------------------------------------------------------- curve geometry

catmull_rom_spline_class::point2 catmull_rom_spline_class::control(int32_t p) const {
    const norva_float_point& c = control_points_[p];
    return point2{c.x, c.y};
}

// Segment seg runs from control(seg) at t = 0 to control(seg + 1) at t = 1, for seg from 1 to n -
// 1. The terms are twice the real coefficients, and curve_point halves the result. Neighbouring
// values 0, 0, 10, 10 give a = -20, b = 30, c = 10, d = 0, and 5 at t = 0.5.
catmull_rom_spline_class::segment_cubic catmull_rom_spline_class::cubic(int32_t seg) const {
    point2 p0 = control(seg - 1), p1 = control(seg), p2 = control(seg + 1), p3 = control(seg + 2);
    auto terms = [](double q0, double q1, double q2, double q3) {
        return segment_cubic::terms{-q0 + 3 * q1 - 3 * q2 + q3, 2 * q0 - 5 * q1 + 4 * q2 - q3, q2 - q0, 2 * q1};
    };
    return segment_cubic{terms(p0.x, p1.x, p2.x, p3.x), terms(p0.y, p1.y, p2.y, p3.y)};
}

catmull_rom_spline_class::point2 catmull_rom_spline_class::curve_point(int32_t seg, double t, double shift) const {
    return curve_point(cubic(seg), seg, t, shift);
}

catmull_rom_spline_class::point2 catmull_rom_spline_class::curve_point(const segment_cubic& k, int32_t seg, double t,
                                                                       double shift) const {
    auto eval = [t](const segment_cubic::terms& q) { return (((q.a * t + q.b) * t + q.c) * t + q.d) / 2; };
    point2 r{eval(k.x), eval(k.y)};
    double nx, ny;
    // Where the tangent is zero there is no normal, and the point stays unshifted.
    if (shift != 0 && unit_normal(seg, t, &nx, &ny) == 0) {
        r.x += shift * nx;
        r.y += shift * ny;
    }
    return r;
}

// Works from twice the derivative, since only its direction counts. Tangent (3,4) gives normal
// (0.8,-0.6). On -1 the outputs are left unwritten.
int32_t catmull_rom_spline_class::unit_normal(int32_t seg, double t, double* nx, double* ny) const {
    double dx, dy;
    if (t == 0) {
        // Only the neighbours of the segment's start: the last given point
        // asks here with no point beyond its end copy.
        point2 p0 = control(seg - 1), p2 = control(seg + 1);
        dx = p2.x - p0.x;
        dy = p2.y - p0.y;
    } else if (t == 1) {
        // At t = 1 the derivative c + 2b + 3a reduces to p3 - p1, so the other two points cancel
        // out.
        point2 p1 = control(seg), p3 = control(seg + 2);
        dx = p3.x - p1.x;
        dy = p3.y - p1.y;
    } else {
        point2 p0 = control(seg - 1), p1 = control(seg), p2 = control(seg + 1), p3 = control(seg + 2);
        auto slope = [t](double q0, double q1, double q2, double q3) {
            double a = -q0 + 3 * q1 - 3 * q2 + q3;
            double b = 2 * q0 - 5 * q1 + 4 * q2 - q3;
            double c = q2 - q0;
            return c + 2 * b * t + 3 * a * t * t;
        };
        dx = slope(p0.x, p1.x, p2.x, p3.x);
        dy = slope(p0.y, p1.y, p2.y, p3.y);
    }
    double len = std::hypot(dx, dy);
    if (len == 0) return -1;
    *nx = dy / len;
    *ny = -dx / len;
    return 0;
}

catmull_rom_spline_class::point2 catmull_rom_spline_class::shifted_control(int32_t i, double shift) const {
    const int32_t p = i + 1;
    point2 c = control(p);
    if (shift == 0) return c;
    const int32_t n = point_count_;
    int32_t seg = p;
    double t = 0;
    if (i == n - 1) {
        if (same_point(control_points_[p], control_points_[p - 1])) {
            seg = p - 1;
            t = 1;
        }
    } else if (i < n - 2 && same_point(control_points_[p], control_points_[p + 1])) {
        // The point coincides with the next one, so the normal comes from the segment's far end,
        // which looks to the point after. The next point uses the same difference unless it is
        // repeated in turn, so both shift to the same place and the segment between them keeps
        // zero length.
        t = 1;
    }
    double nx, ny;
    if (unit_normal(seg, t, &nx, &ny) == 0) {
        c.x += shift * nx;
        c.y += shift * ny;
    }
    return c;
}

int32_t catmull_rom_spline_class::sub_steps(double chord) const {
    // Written as a negation so that a NaN step is caught along with zero and negative ones.
    if (!(step_ > 0)) return 1;
    double q = chord / step_;
    // Limits the quotient before the cast, which is undefined for values outside int32_t; the
    // negated test catches NaN too.
    if (!(q < kMaxSubSteps)) q = kMaxSubSteps;
    // Rounds down, so sub-steps are usually a little longer than the step: chord 25 with step 10
    // gives 2, and chord 7 gives 0, raised to 1.
    int32_t steps = static_cast<int32_t>(q);
    return steps < 1 ? 1 : steps;
}

// Uses the straight distance between the shifted ends, not the curve's length, so a segment whose
// ends meet counts as empty even if its curve would loop.
int32_t catmull_rom_spline_class::segment_steps(int32_t seg, double shift) const {
    point2 a = shifted_control(seg - 1, shift), b = shifted_control(seg, shift);
    double chord = distance(a.x, a.y, b.x, b.y);
    return chord == 0 ? 0 : sub_steps(chord);
}

double catmull_rom_spline_class::sampled_length(int32_t seg, double shift, int32_t steps, curve_sample* samples) const {
    // No sample is written for an empty segment, matching the caller, which reserves no room for
    // one.
    if (steps == 0) return 0;
    double sum = 0;
    const segment_cubic k = cubic(seg);
    point2 prev = curve_point(k, seg, 0, shift);
    if (samples) samples[0] = curve_sample{prev, 0};
    for (int32_t j = 1; j <= steps; ++j) {
        // Sub-steps are even in t, not in length, which is why each chord is measured. The last t
        // is exactly 1 because unit_normal compares with 1 to pick its end case.
        point2 next = curve_point(k, seg, j == steps ? 1.0 : static_cast<double>(j) / steps, shift);
        const double chord = distance(prev.x, prev.y, next.x, next.y);
        sum += chord;
        if (samples) samples[j] = curve_sample{next, chord};
        prev = next;
    }
    return sum;
}

double catmull_rom_spline_class::segment_length(int32_t seg, double shift) const {
    return sampled_length(seg, shift, segment_steps(seg, shift), nullptr);
}

double catmull_rom_spline_class::total_length_core(double shift) const {
    double sum = 0;
    // With fewer than two control points the loop does not run and the length is 0.
    for (int32_t seg = 1; seg < point_count_; ++seg) sum += segment_length(seg, shift);
    return sum;
}

double catmull_rom_spline_class::total_length() { return total_length_core(0); }

int32_t catmull_rom_spline_class::get_new_spaced_points(int32_t m, norva_float_point* out, int32_t untangle) {
    return spaced_points_core(m, out, untangle, 0, "catmull_rom_spline_class::get_new_spaced_points");
}

// ---------------------------------------------------------------- even spacing

int32_t catmull_rom_spline_class::spaced_points_core(int32_t m, norva_float_point* out, int32_t untangle,
                                                     double shift, const char* log_name) {
    const int32_t n = point_count_;
    if (n < 2) {
        norva_log_info() << log_name << ": not enough control points: " << n << norva_log_eol;
        return -1;
    }
    // Two equal points leave no segment with any length to space points along.
    if (n == 2 && same_point(control_points_[1], control_points_[2])) {
        norva_log_info() << log_name << " control points are the same " << norva_log_eol;
        return -1;
    }
    if (m < 2 || !out) {
        norva_log_error() << log_name << ": cannot give " << m << " points" << norva_log_eol;
        return -1;
    }
    double* cumulative = cumulative_lengths_.set_array_length(n);
    if (!cumulative) return -1;
    // The sub-step points that measure each segment are kept for the walk
    // below, unless there are too many of them to hold; it then evaluates
    // them again, to the same values.
    array_storage_class<int32_t> steps_of;
    array_storage_class<int64_t> first_of;
    array_storage_class<curve_sample> kept;
    // Both tables are indexed by segment number, so entry 0 stays unused.
    int32_t* segment_steps_at = steps_of.set_array_length(n);
    int64_t* first_sample = first_of.set_array_length(n);
    if (!segment_steps_at || !first_sample) return -1;
    int64_t sample_count = 0;
    for (int32_t j = 1; j < n; ++j) {
        segment_steps_at[j] = segment_steps(j, shift);
        first_sample[j] = sample_count;
        // A segment with s sub-steps has s + 1 points. Steps of 3, 0 and 5 give first samples 0, 4
        // and 4 and a total of 10. The total is 64-bit because 215 segments at the sub-step cap
        // already pass the 32-bit range.
        if (segment_steps_at[j] > 0) sample_count += static_cast<int64_t>(segment_steps_at[j]) + 1;
    }
    // The limit also keeps the cast in range. If the allocation fails, samples is null and the
    // walk evaluates the points again, so this is not an error.
    curve_sample* samples =
        sample_count > 0 && sample_count <= kMaxKeptSamples ? kept.set_array_length(static_cast<int32_t>(sample_count))
                                                             : nullptr;
    cumulative[0] = 0;
    for (int32_t j = 1; j < n; ++j)
        cumulative[j] = cumulative[j - 1] +
                        sampled_length(j, shift, segment_steps_at[j], samples ? samples + first_sample[j] : nullptr);

    // The ends are taken straight from the shifted control points, so rounding in the walk cannot
    // move them.
    point2 first = shifted_control(0, shift), last = shifted_control(n - 1, shift);
    out[0] = norva_float_point{static_cast<float>(first.x), static_cast<float>(first.y)};
    out[m - 1] = norva_float_point{static_cast<float>(last.x), static_cast<float>(last.y)};

    // m points have m - 1 gaps: length 90 with 10 points gives a spacing of 10.
    const double spacing = cumulative[n - 1] / (m - 1);
    double target = 0;
    int32_t seg = 1;
    int32_t walk_seg = -1;  // the segment the walk below stands in
    int32_t steps = 1;
    int32_t k = 0;      // sub-step the walk stands at the start of
    double walked = 0;  // length from the segment's start to that sub-step
    for (int32_t i = 1; i <= m - 2; ++i) {
        // Targets do not decrease, so the segment and the sub-step only move forward and the curve
        // is walked once for all points.
        target += spacing;
        while (seg < n - 1 && !(cumulative[seg] > target)) ++seg;
        for (;;) {
            point2 a = shifted_control(seg - 1, shift), b = shifted_control(seg, shift);
            if (a.x != b.x || a.y != b.y) break;
            // Passes over segments without length, which have no sub-steps to walk. When none is
            // left the call fails, with the end points and perhaps some inner ones already
            // written.
            if (++seg > n - 1) return -1;
        }
        // Several targets may fall in one segment; k and walked then carry on from the previous
        // point and are reset only on entering another segment.
        if (seg != walk_seg) {
            walk_seg = seg;
            steps = segment_steps_at[seg];
            k = 0;
            walked = 0;
        }
        const curve_sample* at = samples ? samples + first_sample[seg] : nullptr;
        const double local = target - cumulative[seg - 1];
        point2 from = at ? at[k].point : curve_point(seg, static_cast<double>(k) / steps, shift);
        for (;;) {
            point2 to = at ? at[k + 1].point
                           : curve_point(seg, k + 1 == steps ? 1.0 : static_cast<double>(k + 1) / steps, shift);
            double chord = at ? at[k + 1].chord : distance(from.x, from.y, to.x, to.y);
            // The target lies in this chord, or this is the last sub-step and takes whatever
            // rounding left over. Stopping there also keeps k + 1 within the segment's samples.
            if (walked + chord > local || k + 1 >= steps) {
                // With 7 to go in the segment, 5 walked and a chord of 4, f is 0.5, the middle of
                // the chord.
                double f = chord > 0 ? (local - walked) / chord : 0;
                if (f < 0) f = 0;
                if (f > 1) f = 1;
                out[i] = norva_float_point{static_cast<float>(from.x + (to.x - from.x) * f),
                                           static_cast<float>(from.y + (to.y - from.y) * f)};
                break;
            }
            walked += chord;
            ++k;
            from = to;
        }
    }
    if (untangle) untangle_and_respace(m, out);
    return 0;
}

void catmull_rom_spline_class::untangle_and_respace(int32_t m, norva_float_point* p) {
    // total_length is virtual, so a shifted curve is judged by the length of its shifted copy.
    const double threshold = 4 * (total_length() / (m - 1));
    // Tests the piece from p[j] against each earlier piece from p[k]. Stopping k at j - 2 leaves
    // out the adjacent piece, which shares an end with it.
    for (int32_t j = 2; j <= m - 2; ++j) {
        int32_t k = 0;
        while (k <= j - 2) {
            if (std::fabs(static_cast<double>(p[k].x) - p[j].x) + std::fabs(static_cast<double>(p[k].y) - p[j].y) >
                threshold) {
                // A start more than four average spacings away, summed over x and y, is passed
                // over together with the point after it to save tests.
                k += 2;
                continue;
            }
            // When p[k + 1] equals p[j], as after an earlier collapse, the pieces merely share an
            // end, which the test below would take for a crossing.
            if (!same_point(p[k + 1], p[j])) {
                double ex = static_cast<double>(p[k + 1].x) - p[k].x, ey = static_cast<double>(p[k + 1].y) - p[k].y;
                double fx = static_cast<double>(p[j + 1].x) - p[j].x, fy = static_cast<double>(p[j + 1].y) - p[j].y;
                double d = cross(ex, ey, static_cast<double>(p[j].x) - p[k].x, static_cast<double>(p[j].y) - p[k].y);
                double nn =
                    cross(ex, ey, static_cast<double>(p[j + 1].x) - p[k].x, static_cast<double>(p[j + 1].y) - p[k].y);
                double mm = cross(fx, fy, static_cast<double>(p[k].x) - p[j].x, static_cast<double>(p[k].y) - p[j].y);
                double kk =
                    cross(fx, fy, static_cast<double>(p[k + 1].x) - p[j].x, static_cast<double>(p[k + 1].y) - p[j].y);
                // Pieces are apart when both ends of one lie strictly on the same side of the
                // other, or when they lie on one line. From (0,0) to (2,2) against (0,2) to (2,0),
                // d = 4, nn = -4, mm = -4 and kk = 4: signs differ in both pairs, so they cross. A
                // piece of zero length counts as apart.
                bool apart = (d < 0 && nn < 0) || (d > 0 && nn > 0) || (mm < 0 && kk < 0) || (mm > 0 && kk > 0) ||
                             (d == 0 && nn == 0);
                if (!apart) {
                    // Removes the loop without changing the number of points: with k = 3 and j =
                    // 7, points 4 to 7 move onto point 3 and the path goes on to point 8.
                    for (int32_t q = k + 1; q <= j; ++q) p[q] = p[k];
                    break;
                }
            }
            ++k;
        }
    }

    // Re-space the interior points evenly along the polyline.
    array_storage_class<double> lengths;
    // New positions are collected apart because the interpolation still reads the old points in p.
    array_storage_class<norva_float_point> spaced;
    double* len = lengths.set_array_length(m);
    norva_float_point* s = spaced.set_array_length(m);
    if (!len || !s) return;
    len[0] = 0;
    for (int32_t i = 1; i < m; ++i) len[i] = len[i - 1] + distance(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
    const double total = len[m - 1];
    // Without any length there is nothing to divide; the points stay as they are.
    if (!(total > 0)) return;
    s[0] = p[0];
    s[m - 1] = p[m - 1];
    int32_t at = 0;
    for (int32_t i = 1; i <= m - 2; ++i) {
        double target = i * total / (m - 1);
        while (at < m - 2 && len[at + 1] < target) ++at;
        double span = len[at + 1] - len[at];
        // Collapsed points leave spans of zero length, which must not be divided by.
        double f = span > 0 ? (target - len[at]) / span : 0;
        if (f < 0) f = 0;
        if (f > 1) f = 1;
        s[i] = norva_float_point{static_cast<float>(p[at].x + (p[at + 1].x - p[at].x) * f),
                                 static_cast<float>(p[at].y + (p[at + 1].y - p[at].y) * f)};
    }
    for (int32_t i = 1; i <= m - 2; ++i) p[i] = s[i];
}

// ---------------------------------------------------------------- shifted curve

shifted_catmull_rom_spline_class::shifted_catmull_rom_spline_class(int32_t divisor)
    : catmull_rom_spline_class(divisor), shift_(0) {}

shifted_catmull_rom_spline_class::shifted_catmull_rom_spline_class(double step)
    : catmull_rom_spline_class(step), shift_(0) {}

shifted_catmull_rom_spline_class::~shifted_catmull_rom_spline_class() = default;

// The shift is read on each call, so set_shift takes effect without setting the control points
// again. The step still comes from the unshifted polygon or the constructor.
double shifted_catmull_rom_spline_class::total_length() { return total_length_core(shift_); }

int32_t shifted_catmull_rom_spline_class::get_new_spaced_points(int32_t m, norva_float_point* out, int32_t untangle) {
    return spaced_points_core(m, out, untangle, shift_, "shifted_catmull_rom_spline_class::get_new_spaced_points");
}
