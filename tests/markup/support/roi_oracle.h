// The brute-force counters the region statistics are checked against: each
// pixel centre of a buffer is tested alone against the shape's rule, with
// no scan lines, in exact arithmetic where the shape allows it. The shapes
// are given in buffer pixels. Shared by the statistics tests and the fuzz
// target of random shapes.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace roi_oracle {

struct point {
    int64_t x;
    int64_t y;
};

struct pixel {
    int32_t x;
    int32_t y;
};

inline __int128 cross(const point& a, const point& b, const point& p) {
    return static_cast<__int128>(b.x - a.x) * (p.y - a.y) - static_cast<__int128>(b.y - a.y) * (p.x - a.x);
}

inline bool on_segment(const point& a, const point& b, const point& p) {
    return cross(a, b, p) == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

// Freeform: the centre lies inside the contour (even-odd) or on it. The
// contour is closed whether or not its last point repeats the first.
inline bool in_contour(const std::vector<point>& contour, const point& p) {
    const size_t n = contour.size();
    bool inside = false;
    for (size_t i = 0; i < n; ++i) {
        const point& a = contour[i];
        const point& b = contour[(i + 1) % n];
        if (on_segment(a, b, p)) return true;
        // A ray to the right, each edge half-open in y.
        if ((a.y > p.y) != (b.y > p.y)) {
            const __int128 c = cross(a, b, p);
            // p lies left of the edge as seen along increasing y.
            if ((b.y > a.y) ? c > 0 : c < 0) inside = !inside;
        }
    }
    return inside;
}

inline std::vector<pixel> contour_pixels(const std::vector<point>& contour, int32_t width, int32_t height) {
    std::vector<pixel> out;
    if (contour.empty()) return out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (in_contour(contour, point{x, y})) out.push_back(pixel{x, y});
    return out;
}

// Rectangle (four corners in outline order): a pixel counts when its row
// lies within the corners' heights and the vertical stretch of the row, half
// a pixel up and down from the centre, keeps to the inner side of every
// sloped or vertical edge that reaches that height (an edge reaching half a
// pixel beyond its ends), the rectangle's middle deciding the side.
inline std::vector<pixel> rectangle_pixels(const point corners[4], int32_t width, int32_t height) {
    std::vector<pixel> out;
    // In quarter pixels, so that the middle and the row edges are whole.
    point q[4];
    point middle{0, 0};
    int64_t low = corners[0].y, high = corners[0].y;
    for (int i = 0; i < 4; ++i) {
        q[i] = point{4 * corners[i].x, 4 * corners[i].y};
        middle.x += corners[i].x;
        middle.y += corners[i].y;
        low = std::min(low, corners[i].y);
        high = std::max(high, corners[i].y);
    }
    auto covered = [&](int64_t x4, int64_t y4) {
        for (int i = 0; i < 4; ++i) {
            const point& a = q[i];
            const point& b = q[(i + 1) % 4];
            if (a.y == b.y) continue;
            if (y4 < std::min(a.y, b.y) - 2 || y4 > std::max(a.y, b.y) + 2) continue;
            const __int128 inner = cross(a, b, middle), here = cross(a, b, point{x4, y4});
            if (here != 0 && (here > 0) != (inner > 0)) return false;
        }
        return true;
    };
    for (int64_t y = std::max<int64_t>(low, 0); y <= std::min<int64_t>(high, height - 1); ++y)
        for (int32_t x = 0; x < width; ++x)
            if (covered(4 * x, 4 * y - 2) && covered(4 * x, 4 * y + 2))
                out.push_back(pixel{x, static_cast<int32_t>(y)});
    return out;
}

// Ellipse about a centre with semi-axis vectors (x_scale, y_scale applied,
// the second taken at right angles to the first): a pixel counts when the
// centre of its column lies inside at both the top and the bottom edge of
// its row. A slack above 0 also counts a centre within that many pixels
// across of the inside, one below 0 only centres that far inside, so that a
// caller can bracket centres that lie on the outline.
inline std::vector<pixel> ellipse_pixels(double cx, double cy, double ax, double ay, double bx, double by,
                                         double x_scale, double y_scale, double slack, int32_t width,
                                         int32_t height) {
    std::vector<pixel> out;
    const double u_x = ax * x_scale, u_y = ay * y_scale;
    const double a = std::hypot(u_x, u_y), b = std::hypot(bx * x_scale, by * y_scale);
    if (a < 1e-20 || b < 1e-20) return out;
    const double cu = u_x / a, su = u_y / a;
    auto inside = [&](double x, double y) {
        const double px = (x - cx) * x_scale, py = (y - cy) * y_scale;
        const double along = px * cu + py * su, across = -px * su + py * cu;
        return (along / a) * (along / a) + (across / b) * (across / b) <= 1;
    };
    // The ellipse is convex: a stretch of a row is inside when its ends are.
    auto at = [&](double x, double y) {
        const double s = std::fabs(slack);
        if (slack > 0) return inside(x - s, y) || inside(x, y) || inside(x + s, y);
        if (slack < 0) return inside(x - s, y) && inside(x + s, y);
        return inside(x, y);
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (at(x, y - 0.5) && at(x, y + 0.5)) out.push_back(pixel{x, y});
    return out;
}

}  // namespace roi_oracle
