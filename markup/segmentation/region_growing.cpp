/*
 * Grows the region of one slice at a time, breadth first from seed pixels, into a byte mask and a
 * list of its pixels. A request copies the slice and its neighbours into work buffers; the seed
 * slice fixes a reference profile value and spread, which later slices are judged by too. The
 * point list of one slice supplies the seeds of the slice beside it, so the seed slice comes first
 * and the others follow outwards, one step at a time. Mask, buffers and queues are shared by
 * successive requests, and profile values of the slice grown last are reused for neighbour tests.
 */
#include "markup/segmentation/region_growing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "markup/segmentation/work_arrays.h"

namespace {

// Step of each growth direction: left, up, right, down.
const int32_t step_x[4] = {-1, 0, 1, 0};
// The same order indexes queue_entry::skip and the limits in grow_step. Opposite directions stand
// two places apart, so (direction + 2) % 4 is the way back: from right (2) to left (0), from up
// (1) to down (3).
const int32_t step_y[4] = {0, -1, 0, 1};

// The limits are exclusive, so the clamped range keeps every step on the slice. With W = 512 a
// right limit of 600 becomes 512 and the last column reached is 511; a left limit of -5 becomes 0
// and the first column reached by a step is 1.
int16_t clamp_bound(int16_t bound, int32_t extent) {
    return static_cast<int16_t>(std::max<int32_t>(0, std::min<int32_t>(bound, extent)));
}

}  // namespace

region_growing_2D_class::region_growing_2D_class(const segmentation_parameters& parameters,
                                                 const std::vector<norva_ref_ptr<base_memory_class>>& slices)
    : parameters_(parameters), slices_(slices) {
    static const char name[] = "region_growing_2D_class::region_growing_2D_class";
    segmentation_parameters& p = parameters_;
    p.slice_count = static_cast<int32_t>(slices_.size());
    p.left_bound = clamp_bound(p.left_bound, p.width);
    p.right_bound = clamp_bound(p.right_bound, p.width);
    p.top_bound = clamp_bound(p.top_bound, p.height);
    p.bottom_bound = clamp_bound(p.bottom_bound, p.height);
    sample_size_ = work_pixel_size(p.pixel_type);
    previous_buffer = make_2d_array_of_type(p.pixel_type, previous_block_, previous_table_, p.height, p.width);
    current_buffer = make_2d_array_of_type(p.pixel_type, current_block_, current_table_, p.height, p.width);
    next_buffer = make_2d_array_of_type(p.pixel_type, next_block_, next_table_, p.height, p.width);
    region_mask = make_2d_array_int8(mask_block_, mask_table_, p.height, p.width);
    bool profiles = true;
    for (slice_profiles& f : profiles_) {
        f.verdicts = make_2d_array_int8(f.verdict_block, f.verdict_table, p.height, p.width);
        f.values = make_2d_array_int32(f.value_block, f.value_table, p.height, p.width);
        profiles = profiles && f.verdicts && f.values;
    }
    // After a failure slice_point_lists stays empty, so slice_points may not be called unless
    // status() is 0; segment_slice tests the status itself.
    if (!previous_buffer || !current_buffer || !next_buffer || !region_mask || !profiles) {
        norva_log_error() << name << ": no buffers for slices of " << p.width << " x " << p.height << norva_log_eol;
        status_ = -1;
        return;
    }
    slice_point_lists.resize(slices_.size());
}

region_growing_2D_class::~region_growing_2D_class() = default;

int8_t** region_growing_2D_class::segment_slice(int32_t i, int16_t post_process_count, int32_t d,
                                                const segmentation_tuning& tuning) {
    static const char name[] = "region_growing_2D_class::segment_slice";
    (void)post_process_count;  // the segmentation runs without post-processing
    const int32_t n = parameters_.slice_count;
    if (status_ != 0) {
        norva_log_error() << name << ": the grower has no buffers" << norva_log_eol;
        return nullptr;
    }
    // Slice p was grown before this one and supplies its seeds. The seed slice needs none, so d is
    // not checked for it.
    const int32_t p = i - d;
    const bool seed_slice = i == parameters_.seed_slice;
    if (i < 0 || i >= n || (!seed_slice && ((d != 1 && d != -1) || p < 0 || p >= n))) {
        norva_log_error() << name << ": no slice " << i << " next to slice " << p << " of " << n << norva_log_eol;
        return nullptr;
    }
    memory_refused = 0;
    // The profiles of the previous request become the lookup for neighbour tests, and the older
    // set is reused for slice i. Clearing the verdicts is enough, because a value is read only
    // where its verdict is not 0.
    std::swap(grown_profiles, last_profiles);
    std::memset(grown_profiles->verdict_block.data(), 0, grown_profiles->verdict_block.size());
    grown_profiles->slice = i;
    switch (parameters_.pixel_type) {
        case WORK_PIXEL_INT16:
            seed_slice ? first_slice_segment<int16_t>(i, tuning) : next_slice_segment<int16_t>(i, d, tuning);
            break;
        case WORK_PIXEL_UINT16:
            seed_slice ? first_slice_segment<uint16_t>(i, tuning) : next_slice_segment<uint16_t>(i, d, tuning);
            break;
        case WORK_PIXEL_INT8:
            seed_slice ? first_slice_segment<int8_t>(i, tuning) : next_slice_segment<int8_t>(i, d, tuning);
            break;
        default:
            seed_slice ? first_slice_segment<uint8_t>(i, tuning) : next_slice_segment<uint8_t>(i, d, tuning);
            break;
    }
    if (memory_refused) {
        norva_log_error() << name << ": slice " << i << " could not be grown: no memory" << norva_log_eol;
        return nullptr;
    }
    return region_mask;
}

void region_growing_2D_class::copy_slice(void* buffer, int32_t slice) {
    // The factors are widened before they are multiplied, so the byte count does not overflow 32
    // bits. The single copy relies on the rows lying in the block without gaps, as they do in the
    // source.
    const size_t bytes = static_cast<size_t>(parameters_.width) * static_cast<size_t>(parameters_.height) * sample_size_;
    // Row 0 starts the block.
    std::memcpy(*static_cast<void**>(buffer), slices_[static_cast<size_t>(slice)]->data(), bytes);
}

void region_growing_2D_class::load_buffers(int32_t i) {
    const int32_t n = parameters_.slice_count;
    copy_slice(current_buffer, i);
    // A lone slice has no neighbour, and neighbour_sources would name slice 1, which does not
    // exist. accept_pixel returns before it would read the two buffers left unfilled here.
    if (n == 1) return;
    int32_t before, after;
    neighbour_sources(i, before, after);
    copy_slice(previous_buffer, before);
    copy_slice(next_buffer, after);
}

// With five slices, slice 2 gets 1 and 3, slice 0 gets 1 twice and slice 4 gets 3 twice. Needs at
// least two slices.
void region_growing_2D_class::neighbour_sources(int32_t i, int32_t& before, int32_t& after) const {
    const int32_t n = parameters_.slice_count;
    before = i == 0 ? 1 : i == n - 1 ? n - 2 : i - 1;
    after = i == 0 ? 1 : i == n - 1 ? n - 2 : i + 1;
}

// The order matters: test_init reads the seed's profile from current_buffer, so the slice must be
// loaded first, and the acceptance test in grow compares with what test_init stored.
template <class T>
void region_growing_2D_class::first_slice_segment(int32_t i, const segmentation_tuning& tuning) {
    static const char name[] = "region_growing_2D_class::first_slice_segment";
    norva_log_debug() << name << ": type = " << parameters_.pixel_type << norva_log_eol;
    slice_seed_x = parameters_.seed_x;
    slice_seed_y = parameters_.seed_y;
    std::memset(mask_block_.data(), 0, mask_block_.size());
    slice_point_lists[static_cast<size_t>(i)].clear();
    load_buffers(i);
    test_init<T>();
    grow<T>(i, parameters_.seed_x, parameters_.seed_y, tuning);
}

template <class T>
void region_growing_2D_class::next_slice_segment(int32_t i, int32_t d, const segmentation_tuning& tuning) {
    std::memset(mask_block_.data(), 0, mask_block_.size());
    slice_point_lists[static_cast<size_t>(i)].clear();
    load_buffers(i);
    // This reference stays valid while slice i's list grows: d is 1 or -1, so it is another list,
    // and the vector itself is not resized after construction.
    const segmentation_list<segmentation_point>& from = slice_point_lists[static_cast<size_t>(i - d)];
    // The first pixel of the neighbouring region that passes here too becomes this slice's
    // reported seed. When none passes, the seed keeps its former value and the region stays empty.
    for (size_t k = 0; k < from.size(); ++k) {
        if (accepted<T>(from[k].x, from[k].y, tuning)) {
            slice_seed_x = from[k].x;
            slice_seed_y = from[k].y;
            break;
        }
    }
    // Every earlier pixel may start a growth, so a region that splits between slices is followed
    // into each part. Pixels already covered by a former growth are skipped, and the verdicts of
    // the loop above are reused.
    for (size_t k = 0; k < from.size() && !memory_refused; ++k)
        if (!region_mask[from[k].y][from[k].x] && accepted<T>(from[k].x, from[k].y, tuning))
            grow<T>(i, from[k].x, from[k].y, tuning);
}

// The reference is taken on the seed slice only and stays in force for every slice grown from it.
template <class T>
void region_growing_2D_class::test_init() {
    const int32_t margin = parameters_.pixel_type == WORK_PIXEL_INT16 ? 1 : 0;
    seed_profile_value =
        edge_profile_value(static_cast<T* const*>(current_buffer), parameters_.seed_x, parameters_.seed_y, margin);
    seed_profile_spread = profile_spread<T>();
}

template <class T>
void region_growing_2D_class::gradient(T* const* buffer, int32_t x, int32_t y, int32_t far_margin, int32_t& gx,
                                       int32_t& gy) const {
    gx = gy = 0;
    // Reads reach three samples each way, so x must be at least 3. With W = 100 the last column is
    // 96 for a far margin of 0 and 95 for a margin of 1; beyond that both gradients stay 0.
    if (!(x - 2 > 0 && y - 2 > 0 && x + 3 < parameters_.width - far_margin &&
          y + 3 < parameters_.height - far_margin))
        return;
    const T* row = buffer[y];
    auto v = [](T sample) { return static_cast<int32_t>(sample); };
    // Antisymmetric weights cancel a constant level. On a ramp rising by 1 per column gx is 3 * 8
    // + 2 * 6 = 36.
    gx = 3 * (v(row[x + 2]) + 2 * v(row[x + 1]) - 2 * v(row[x - 1]) - v(row[x - 2])) +
         2 * (v(row[x + 3]) - v(row[x - 3]));
    gy = 3 * (v(buffer[y + 2][x]) + 2 * v(buffer[y + 1][x]) - 2 * v(buffer[y - 1][x]) - v(buffer[y - 2][x])) +
         2 * (v(buffer[y + 3][x]) - v(buffer[y - 3][x]));
}

void region_growing_2D_class::profile_points(int32_t x, int32_t y, int32_t gx, int32_t gy,
                                             profile_point p[5]) const {
    if (!(x - 2 > 0 && y - 2 > 0 && x + 2 < parameters_.width && y + 2 < parameters_.height &&
          (gx != 0 || gy != 0))) {
        // Pixels near the border or without a gradient all share the top five samples of column 0,
        // so on one slice they all have the same profile value.
        for (int32_t k = 0; k < 5; ++k) p[k] = profile_point{0, k};
        return;
    }
    // Two integer line steps along the edge tangent (-gy, gx), without
    // branches: on noisy slices the tangent's direction is a coin toss.
    const int32_t sx = -gy >= 0 ? 1 : -1;
    const int32_t sy = gx >= 0 ? 1 : -1;
    const int32_t ax = std::abs(gy);
    const int32_t ay = std::abs(gx);
    const bool x_major = !(ax < ay);
    const int32_t major_x = x_major ? sx : 0, major_y = x_major ? 0 : sy;
    const int32_t minor_x = x_major ? 0 : sx, minor_y = x_major ? sy : 0;
    // The larger component advances on each step and the smaller one only when the summed rise
    // reaches run, which is above 0 because gx and gy are not both 0. For gx = 3, gy = -4 the rise
    // is 3 and the run 4: the error goes to 3, then 6, giving (x + 1, y) and (x + 2, y + 1). No
    // point lies more than two pixels away on either axis, which the border test above allows for.
    const int32_t rise = x_major ? ay : ax, run = x_major ? ax : ay;
    int32_t error = 0;
    int32_t cx = x, cy = y;
    p[2] = profile_point{x, y};
    for (int32_t k = 3; k < 5; ++k) {
        error += rise;
        const int32_t carry = error >= run;
        cx += major_x + carry * minor_x;
        cy += major_y + carry * minor_y;
        error -= carry * run;
        p[k] = profile_point{cx, cy};
    }
    // The other half is mirrored through the centre, so the profile is symmetric about (x, y).
    p[1] = profile_point{2 * x - p[3].x, 2 * y - p[3].y};
    p[0] = profile_point{2 * x - p[4].x, 2 * y - p[4].y};
}

template <class T>
int32_t region_growing_2D_class::weighted_profile_sum(T* const* buffer, const profile_point p[5]) const {
    // The weights add up to 10 and the sum is not divided: five samples of 100 give 1000.
    // Reference, spread and tolerance are all on this scale.
    static const int32_t weight[5] = {1, 2, 4, 2, 1};
    int32_t sum = 0;
    for (int32_t k = 0; k < 5; ++k) {
        // The fixed points of a slice under five rows lie past its last row.
        if (p[k].y < parameters_.height) sum += weight[k] * static_cast<int32_t>(buffer[p[k].y][p[k].x]);
    }
    return sum;
}

// The gradient comes from the buffer passed in, so on a neighbouring slice the profile follows
// that slice's own edge at the same position.
template <class T>
int32_t region_growing_2D_class::edge_profile_value(T* const* buffer, int32_t x, int32_t y,
                                                    int32_t far_margin) const {
    int32_t gx, gy;
    gradient(buffer, x, y, far_margin, gx, gy);
    profile_point p[5];
    profile_points(x, y, gx, gy, p);
    return weighted_profile_sum(buffer, p);
}

bool region_growing_2D_class::known_profile(int32_t source, int32_t x, int32_t y, int32_t& value) const {
    const slice_profiles& last = *last_profiles;
    // Refused pixels count as known too, since accept_pixel stores the value before it judges. The
    // initial slice of -1 matches no source.
    if (last.slice != source || last.verdicts[y][x] == 0) return false;
    // Signed 16-bit values were profiled one pixel tighter on their own slice.
    if (parameters_.pixel_type == WORK_PIXEL_INT16 && (x == parameters_.width - 4 || y == parameters_.height - 4))
        return false;
    value = last.values[y][x];
    return true;
}

// Stored values are tried first because they cost nothing; a profile is computed only when they do
// not settle the matter. Needs a series of at least two slices, with both neighbour buffers
// loaded.
template <class T>
bool region_growing_2D_class::neighbour_slice_profiles(int32_t x, int32_t y, double t) const {
    int32_t before, after;
    neighbour_sources(grown_profiles->slice, before, after);
    auto within = [&](int32_t value) { return std::abs(value - seed_profile_value) <= t; };
    int32_t previous = 0, next = 0;
    const bool previous_known = known_profile(before, x, y, previous);
    const bool next_known = known_profile(after, x, y, next);
    if ((previous_known && within(previous)) || (next_known && within(next))) return true;
    if (!previous_known && within(edge_profile_value(static_cast<T* const*>(previous_buffer), x, y, 0))) return true;
    return !next_known && within(edge_profile_value(static_cast<T* const*>(next_buffer), x, y, 0));
}

void region_growing_2D_class::sort_values(int32_t* values, size_t count) { std::sort(values, values + count); }

template <class T>
int32_t region_growing_2D_class::profile_spread() const {
    const int32_t margin = parameters_.pixel_type == WORK_PIXEL_INT16 ? 1 : 0;
    // One value for each pixel of the 21 x 21 window around the seed.
    int32_t values[441];
    size_t n = 0;
    // Positions off the slice take the fixed profile points.
    for (int32_t r = parameters_.seed_y - 10; r <= parameters_.seed_y + 10; ++r)
        for (int32_t c = parameters_.seed_x - 10; c <= parameters_.seed_x + 10; ++c)
            values[n++] = edge_profile_value(static_cast<T* const*>(current_buffer), c, r, margin);
    sort_values(values, n);
    // Leaves out the 40 lowest and 40 highest of the 441 values, so a few outliers do not widen
    // the tolerance. The result is never negative; where it is 0, only values equal to the seed's
    // pass.
    return values[400] - values[40];
}

template <class T>
bool region_growing_2D_class::accept_pixel(int32_t x, int32_t y, const segmentation_tuning& tuning) {
    const int32_t margin = parameters_.pixel_type == WORK_PIXEL_INT16 ? 1 : 0;
    const int32_t k = edge_profile_value(static_cast<T* const*>(current_buffer), x, y, margin);
    grown_profiles->values[y][x] = k;
    const double t = static_cast<double>(seed_profile_spread) * tuning.tolerance_factor;
    // The pixel's own slice is held to a quarter of the tolerance, a neighbour to all of it. With
    // a spread of 400 and a factor of 0.5, t is 200: the own value may differ by 50, a neighbour's
    // by 200.
    if (std::abs(k - seed_profile_value) > 0.25 * t) return false;
    if (parameters_.slice_count == 1) return true;
    return neighbour_slice_profiles<T>(x, y, t);
}

// Verdicts depend on the tuning, so they hold for one request only; segment_slice clears them at
// the start of each.
template <class T>
bool region_growing_2D_class::accepted(int32_t x, int32_t y, const segmentation_tuning& tuning) {
    int8_t& verdict = grown_profiles->verdicts[y][x];
    if (verdict == 0) verdict = accept_pixel<T>(x, y, tuning) ? 1 : -1;
    return verdict > 0;
}

bool region_growing_2D_class::allocate_queues() {
    static const char name[] = "region_growing_2D_class::allocate_queues";
    // Reset for each growth, whereas memory_refused lasts for the whole request and makes
    // segment_slice return null.
    queue_failed = 0;
    ring_queue->clear();
    expand_queue->clear();
    if (!ring_queue->reserve(4096) || !expand_queue->reserve(4096)) {
        norva_log_error() << name << ": no memory for the growth queues" << norva_log_eol;
        queue_failed = 1;
        memory_refused = 1;
        return false;
    }
    return true;
}

void region_growing_2D_class::free_queues() {
    ring_queue->release();
    expand_queue->release();
}

// The ring just collected becomes the one to expand, and the emptied queue keeps its room for the
// next ring.
void region_growing_2D_class::swap_queues() {
    std::swap(ring_queue, expand_queue);
    ring_queue->clear();
}

bool region_growing_2D_class::push_point(int32_t x, int32_t y, int32_t back_direction) {
    static const char name[] = "region_growing_2D_class::push_point";
    queue_entry entry{static_cast<int16_t>(x), static_cast<int16_t>(y), {0, 0, 0, 0}};
    // The pixel it came from is already in the region, so that step is spared. The seed passes -1
    // and tries all four directions.
    if (back_direction >= 0) entry.skip[back_direction] = 1;
    if (!ring_queue->push(entry)) {
        norva_log_error() << name << ": the growth queue cannot grow past " << static_cast<long long>(ring_queue->size())
                          << " entries" << norva_log_eol;
        queue_failed = 1;
        memory_refused = 1;
        return false;
    }
    return true;
}

bool region_growing_2D_class::add_region_point(int32_t s, int32_t x, int32_t y) {
    static const char name[] = "region_growing_2D_class::add_region_point";
    segmentation_list<segmentation_point>& points = slice_point_lists[static_cast<size_t>(s)];
    // The mask is set only after the list took the point, so both hold the same pixels. Callers
    // test the mask first, which keeps a pixel from being listed twice.
    if (!points.push(segmentation_point{static_cast<int16_t>(x), static_cast<int16_t>(y)})) {
        norva_log_error() << name << ": the region of slice " << s << " cannot grow past "
                          << static_cast<long long>(points.size()) << " points" << norva_log_eol;
        memory_refused = 1;
        return false;
    }
    region_mask[y][x] = 1;
    return true;
}

template <class T>
void region_growing_2D_class::grow(int32_t s, int32_t x, int32_t y, const segmentation_tuning& tuning) {
    if (region_mask[y][x]) return;
    const bool queues = allocate_queues();
    // The seed joins without a test.
    if (add_region_point(s, x, y) && queues) push_point(x, y, -1);
    // Each pass expands all pixels of one ring and collects the next, so max_rings bounds the
    // number of steps from the seed: with 1, at most its four neighbours join.
    for (int32_t ring = 0; ring < max_rings && ring_queue->size() && !queue_failed && !memory_refused; ++ring) {
        swap_queues();
        for (size_t e = 0; e < expand_queue->size() && !queue_failed && !memory_refused; ++e) {
            const queue_entry from = (*expand_queue)[e];
            for (int32_t direction = 0; direction < 4; ++direction)
                if (!from.skip[direction]) grow_step<T>(s, from, direction, tuning);
        }
    }
    free_queues();
}

template <class T>
void region_growing_2D_class::grow_step(int32_t s, const queue_entry& from, int32_t direction,
                                        const segmentation_tuning& tuning) {
    const int32_t x = from.x + step_x[direction];
    const int32_t y = from.y + step_y[direction];
    const segmentation_parameters& p = parameters_;
    // Only the coordinate that changed is tested, and only against the limit it moves towards.
    const bool within = direction == 0   ? x > p.left_bound
                        : direction == 1 ? y > p.top_bound
                        : direction == 2 ? x < p.right_bound
                                         : y < p.bottom_bound;
    // The limit must be tested first, because it keeps the mask and verdict lookups inside their
    // arrays; the mask comes next as it is cheaper than a profile test.
    if (!within || region_mask[y][x] || !accepted<T>(x, y, tuning)) return;
    if (add_region_point(s, x, y)) push_point(x, y, (direction + 2) % 4);
}
