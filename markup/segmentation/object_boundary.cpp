/*
 * Finds the outline of a segmented object in a mask and hands out evenly stepped points along it.
 * find_boundary marks the pixels where the mask value changes, thins them to lines, turns the map
 * into zeros and ones, then traces the lines and keeps the longest one that encloses the seed.
 * These steps share edge_map and must run in that order, since each relies on the pixel values the
 * one before left. Marking also records the rows and columns that hold edges, which bound the
 * later scans. get_control_pts reads the kept contour afterwards, or falls back to the seed.
 */
#include "markup/segmentation/object_boundary.h"

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "markup/segmentation/work_arrays.h"

namespace {

// The eight directions as (column step, row step); adding 4 reverses one.
const int32_t direction_x[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// The order goes round the pixel: 0 is left, 2 down, 4 right and 6 up, with rows counted
// downwards. next_direction needs this order to sweep round by adding to the index.
const int32_t direction_y[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Edge map values: background and edge while marking and thinning; after
// binarising, edge 1; while tracing, the start pixel and pixels traced.
enum : uint8_t { MAP_BACKGROUND = 127, MAP_EDGE = 0, MAP_LINE = 1, MAP_TRACED = 2, MAP_START = 255 };

}  // namespace

int object_boundary::find_boundary(const segmentation_parameters& parameters, int32_t bits_per_value,
                                   const void* mask, int32_t seed_x, int32_t seed_y) {
    static const char name[] = "object_boundary::find_boundary";
    // Cleared first, so that a call that fails cannot leave the previous mask's contour to be
    // read.
    kept_count = 0;
    edge_count = 0;
    kept_points.reset();
    width_ = parameters.width;
    height_ = parameters.height;
    seed_x_ = seed_x;
    seed_y_ = seed_y;
    if (!mask) {
        norva_log_error() << name << ": no mask" << norva_log_eol;
        return -1;
    }
    edge_map = make_2d_array_uint8(edge_block_, edge_table_, height_, width_);
    if (!edge_map) return -1;
    std::memset(edge_block_.data(), MAP_BACKGROUND, edge_block_.size());
    if (bits_per_value == 8)
        mark_edges(static_cast<const uint8_t*>(mask));
    else
        mark_edges(static_cast<const uint16_t*>(mask));
    if (thin_edges() != 0) return -1;
    binarize();
    // edge_count is the number of pixels marked before thinning and is not lowered later, so it is
    // an upper limit for the length of a traced line.
    kept_points = norva_alloc_buffer<norva_float_point>(static_cast<size_t>(edge_count));
    if (!kept_points) {
        norva_log_error() << name << ": no memory for " << edge_count << " contour points" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << " num pts on edge = " << edge_count << norva_log_eol;
    if (contour() != 0) return -1;
    norva_log_debug() << name << " control pts = " << kept_count << norva_log_eol;
    return 0;
}

// A pixel is an edge when it differs from its right or lower neighbour, so a row 0 0 1 1 0 with
// the same row below marks columns 1 and 3. The last row and column have no such neighbour and are
// never marked.
template <class V>
void object_boundary::mark_edges(const V* mask) {
    norva_log_stream_class& debug = norva_log_debug();
    const size_t w = static_cast<size_t>(width_);
    // The limits start inside out, so a mask without edges leaves the later loops from top to
    // bottom with nothing to visit.
    edge_top_ = height_;
    edge_bottom_ = -1;
    edge_left_ = width_;
    edge_right_ = -1;
    for (int32_t r = 0; r + 1 < height_; ++r) {
        const V* row = mask + static_cast<size_t>(r) * w;
        const V* below = row + w;
        for (int32_t c = 0; c + 1 < width_; ++c) {
            if (row[c] == row[c + 1] && row[c] == below[c]) continue;
            edge_map[r][c] = MAP_EDGE;
            ++edge_count;
            edge_top_ = std::min(edge_top_, r);
            // Rows are visited in rising order, so the latest one is the greatest; columns start
            // over on each row and need min and max.
            edge_bottom_ = r;
            edge_left_ = std::min(edge_left_, c);
            edge_right_ = std::max(edge_right_, c);
            if (debug.live()) debug << "eddddggge x = " << c << " y = " << r << norva_log_eol;
        }
    }
}

// A position off the map gives -1, which equals neither edge nor background, and adds nothing to
// counter. counter thus becomes the sum that the neighbours inside the map would have if all were
// background.
int32_t object_boundary::value_at(int32_t c, int32_t r, int32_t& counter) const {
    if (c < 0 || r < 0 || c >= width_ || r >= height_) return -1;
    counter += 127;
    return edge_map[r][c];
}

// Tells whether a pixel can go without breaking the line it belongs to, judged from its eight
// neighbours. At this stage edges are 0 and background is 127.
bool object_boundary::is_removable(int32_t c, int32_t r) const {
    int32_t n = 0;
    int32_t right, left, up, down, up_right, up_left, down_left, down_right;
    if (c > 0 && r > 0 && c + 1 < width_ && r + 1 < height_) {
        // Inside the map, where every neighbour exists: most pixels, read straight.
        const uint8_t* above = edge_map[r - 1];
        const uint8_t* row = edge_map[r];
        const uint8_t* below = edge_map[r + 1];
        n = 8 * 127;
        right = row[c + 1];
        left = row[c - 1];
        up = above[c];
        down = below[c];
        up_right = above[c + 1];
        up_left = above[c - 1];
        down_left = below[c - 1];
        down_right = below[c + 1];
    } else {
        right = value_at(c + 1, r, n);
        left = value_at(c - 1, r, n);
        up = value_at(c, r - 1, n);
        down = value_at(c, r + 1, n);
        up_right = value_at(c + 1, r - 1, n);
        up_left = value_at(c - 1, r - 1, n);
        down_left = value_at(c - 1, r + 1, n);
        down_right = value_at(c + 1, r + 1, n);
    }
    // With all neighbours inside the map and all background the sum is 8 * 127 = 1016; each edge
    // neighbour takes 127 off, so 889 means exactly one.
    const int32_t sum = right + left + up + down + up_right + up_left + down_left + down_right;
    // Counts diagonal edge neighbours that touch no edge pixel above, below or beside the centre.
    // Each is a connection of its own that changes cannot see.
    const int32_t corners = (right == 127 && up_right == 0 && up == 127) + (left == 127 && up_left == 0 && up == 127) +
                            (left == 127 && down_left == 0 && down == 127) +
                            (right == 127 && down_right == 0 && down == 127);
    // Counts the switches between edge and background going round the four direct neighbours.
    // Edges just right and below give 2 and no lone corners, so the pixel may go, as those two
    // still touch diagonally. In the middle of a horizontal line the count is 4 and the pixel
    // stays.
    const int32_t changes = (right != down) + (left != up) + (right != up) + (left != down);
    // The end of a line (one edge neighbour) stays.
    return sum != n - 127 && changes + 2 * corners == 2;
}

int object_boundary::thin_edges() {
    static const char name[] = "object_boundary::thin_edges";
    // The edge pixels in raster order, so that each pass meets them as a scan
    // of the whole map would, without the scan.
    norva_buffer_ptr<uint32_t[]> edges = norva_alloc_buffer<uint32_t>(static_cast<size_t>(edge_count));
    if (!edges) {
        norva_log_error() << name << ": no memory for " << edge_count << " edge pixels" << norva_log_eol;
        return -1;
    }
    size_t count = 0;
    for (int32_t r = edge_top_; r <= edge_bottom_; ++r)
        for (int32_t c = edge_left_; c <= edge_right_; ++c)
            if (edge_map[r][c] == MAP_EDGE) edges[count++] = static_cast<uint32_t>(r) * static_cast<uint32_t>(width_) + static_cast<uint32_t>(c);
    // Passes repeat because a removal can make a neighbour removable. Each further pass needs at
    // least one removal, so the loop must end.
    bool removed = true;
    while (removed) {
        removed = false;
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            // Undoes the packing of row * width + column: at width 512, 1546 is row 3, column 10.
            const int32_t r = static_cast<int32_t>(edges[i] / static_cast<uint32_t>(width_));
            const int32_t c = static_cast<int32_t>(edges[i] % static_cast<uint32_t>(width_));
            if (is_removable(c, r)) {
                // Written at once so that the next test sees it. Judging all pixels first and
                // removing them together could wipe out both sides of a line two pixels thick.
                edge_map[r][c] = MAP_BACKGROUND;
                removed = true;
            } else {
                // Survivors move down within the same array. kept never passes i, so nothing
                // unread is overwritten and the raster order holds.
                edges[kept++] = edges[i];
            }
        }
        count = kept;
    }
    return 0;
}

void object_boundary::binarize() {
    // Outside the edges' rows and columns every value is background.
    const size_t w = static_cast<size_t>(width_);
    for (int32_t r = 0; r < height_; ++r) {
        uint8_t* row = edge_map[r];
        // Without edges every row ends here, so the column limits below are never used with their
        // starting values.
        if (r < edge_top_ || r > edge_bottom_) {
            std::memset(row, 0, w);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(edge_left_));
        // The meaning of zero flips: edges go from 0 to 1 and background from 127 to 0. The
        // tracing depends on this, as it takes non-zero for a line.
        for (int32_t c = edge_left_; c <= edge_right_; ++c) row[c] = row[c] <= 63 ? 1 : 0;
        std::memset(row + edge_right_ + 1, 0, w - static_cast<size_t>(edge_right_) - 1);
    }
}

// start points back to the pixel just left. The sweep begins two steps on from it, so start 4
// tries 6, 7, 0, 1, 2, 3; if none leads to a non-zero pixel the trace turns back along start.
int32_t object_boundary::next_direction(int32_t c, int32_t r, int32_t start) const {
    for (int32_t i = 2; i < 8; ++i) {
        const int32_t d = (start + i) % 8;
        const int32_t x = c + direction_x[d];
        const int32_t y = r + direction_y[d];
        if (x >= 0 && y >= 0 && x < width_ && y < height_ && edge_map[y][x] != 0) return d;
    }
    return start;
}

int object_boundary::contour() {
    static const char name[] = "object_boundary::contour";
    trace_points = norva_alloc_buffer<norva_float_point>(static_cast<size_t>(edge_count));
    contour_map = make_2d_array_uint8(contour_block_, contour_table_, height_, width_);
    if (!trace_points || !contour_map) {
        norva_log_error() << name << ": no memory to trace " << edge_count << " edge pixels" << norva_log_eol;
        return -1;
    }
    std::memset(contour_block_.data(), 0, contour_block_.size());
    norva_log_debug() << name << "pts on edge =" << edge_count << norva_log_eol;
    norva_float_point* points = trace_points.get();
    // Lines lie where edges were marked.
    for (int32_t r = edge_top_; r <= edge_bottom_; ++r) {
        for (int32_t c = edge_left_; c <= edge_right_; ++c) {
            // A trace starts on an untraced pixel with nothing to its left. Pixels already traced
            // hold other values and so do not start a second line.
            if (edge_map[r][c] != MAP_LINE || (c > 0 && edge_map[r][c - 1] != 0)) continue;
            // The start gets a value of its own, so that coming back to it ends the loop below.
            edge_map[r][c] = MAP_START;
            int32_t m = 0;
            points[m++] = norva_float_point{static_cast<float>(c), static_cast<float>(r)};
            int32_t x = c, y = r;
            // The pixel to the left is known to be empty or off the map. If no other direction is
            // found, 0 is returned and the loop stops at once, leaving a line of one point.
            int32_t d = next_direction(x, y, 0);
            // A line can run on over pixels traced before: it ends when it
            // holds as many points as there are edge pixels.
            while (m < edge_count) {
                const int32_t nx = x + direction_x[d];
                const int32_t ny = y + direction_y[d];
                if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) break;
                // Stops at the start pixel, where the line has closed, or at background. Traced
                // pixels may be crossed again, which lets the trace come back out of a dead end.
                if (edge_map[ny][nx] != MAP_LINE && edge_map[ny][nx] != MAP_TRACED) break;
                x = nx;
                y = ny;
                edge_map[y][x] = MAP_TRACED;
                // Adding 4 reverses the step: after moving right (4) the search is given 0, the
                // way back to the pixel before.
                d = next_direction(x, y, (d + 4) % 8);
                points[m++] = norva_float_point{static_cast<float>(x), static_cast<float>(y)};
            }
            keep_if_best(points, m);
        }
    }
    trace_points.reset();
    return 0;
}

void object_boundary::keep_if_best(const norva_float_point* points, int32_t m) {
    // The first kept contour needs more than 10 points; a later one replaces
    // it only when strictly longer.
    if (!(kept_count == 0 ? m > 10 : m > kept_count) || !encloses_seed(points, m)) return;
    // m is at most edge_count, the length kept_points was allocated with, so the copy fits.
    std::memcpy(kept_points.get(), points, static_cast<size_t>(m) * sizeof *points);
    kept_count = m;
}

namespace {

// The least and greatest position of a line of length n holding a 1 (at(i)
// reads position i) into first and last, each kept when none does. An index
// past the last line reads the last line; one below 0 reads nothing.
template <class At>
bool scan_line(int32_t index, int32_t lines, int32_t n, At at, int32_t& first, int32_t& last) {
    if (index >= lines) index = lines - 1;
    if (index >= 0) {
        int32_t i = 0;
        while (i < n && !at(index, i)) ++i;
        if (i < n) {
            first = i;
            // The search from the far end needs no bound, because position first is known to hold
            // a 1.
            i = n - 1;
            while (!at(index, i)) --i;
            last = i;
        }
    }
    // Also true when this line held nothing but first and last still carry values from an earlier
    // line.
    return first != 0 || last != 0;
}

}  // namespace

bool object_boundary::scan_row(int32_t row, int32_t& first, int32_t& last) const {
    return scan_line(row, height_, width_, [this](int32_t r, int32_t c) { return contour_map[r][c] != 0; }, first,
                     last);
}

bool object_boundary::scan_column(int32_t column, int32_t& first, int32_t& last) const {
    return scan_line(column, width_, height_, [this](int32_t c, int32_t r) { return contour_map[r][c] != 0; }, first,
                     last);
}

// Decides by extents rather than by a full inside test: the seed must lie in the contour's
// bounding box, then between the outermost contour pixels found along its rows and along its
// columns.
bool object_boundary::encloses_seed(const norva_float_point* points, int32_t m) {
    int32_t left = width_, right = -1, top = height_, bottom = -1;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t x = static_cast<int32_t>(points[i].x), y = static_cast<int32_t>(points[i].y);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (seed_x_ < left || seed_x_ > right || seed_y_ < top || seed_y_ > bottom) return false;
    for (int32_t i = 0; i < m; ++i)
        contour_map[static_cast<int32_t>(points[i].y)][static_cast<int32_t>(points[i].x)] = 1;
    int32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
    // Each row with a hit overwrites the range, so the last such row decides. If the seed's row
    // spans 10 to 40, the row above 12 to 38 and the row below 9 to 41, the range ends as 9 to 41.
    // An empty seed row stops the scans.
    if (scan_row(seed_y_, first_column, last_column) && scan_row(seed_y_ - 1, first_column, last_column))
        scan_row(seed_y_ + 1, first_column, last_column);
    if (scan_column(seed_x_, first_row, last_row) && scan_column(seed_x_ - 1, first_row, last_row))
        scan_column(seed_x_ + 1, first_row, last_row);
    // Cleared again for the next contour, which costs its length, not the map's.
    for (int32_t i = 0; i < m; ++i)
        contour_map[static_cast<int32_t>(points[i].y)][static_cast<int32_t>(points[i].x)] = 0;
    return first_column <= seed_x_ && seed_x_ <= last_column && first_row <= seed_y_ && seed_y_ <= last_row;
}

int object_boundary::get_control_pts(int32_t k, norva_float_point* out, int32_t capacity, int32_t& count) const {
    static const char name[] = "object_boundary::get_control_pts";
    norva_log_debug() << name << "pts =" << kept_count << norva_log_eol;
    count = 0;
    // Rounds kept_count / k up and adds one for the closing point: 11 points by 5 need 3 + 1 = 4,
    // for points 0, 5, 10 and 0 again. A k below 1 is caught first, so it never divides.
    const int64_t needed = k < 1 ? 0 : kept_count ? (static_cast<int64_t>(kept_count) + k - 1) / k + 1 : 1;
    if (k < 1 || !out || capacity < needed) {
        norva_log_error() << name << ": no room for the control points of " << kept_count << " points by " << k
                          << norva_log_eol;
        return -1;
    }
    if (kept_count == 0) {
        // No contour: the spline is the seed alone.
        out[0] = norva_float_point{static_cast<float>(seed_x_), static_cast<float>(seed_y_)};
        count = 1;
        return 0;
    }
    for (int32_t j = 0; j < kept_count; j += k) out[count++] = kept_points[static_cast<size_t>(j)];
    // The first point is repeated at the end so that the outline closes.
    out[count] = out[0];
    ++count;
    return 0;
}
