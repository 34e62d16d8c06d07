/*
 * Runs the integer scaling dispatchers on random and hand-made planes and compares their output
 * with slow 64-bit references. The references take starts and weights from the same weight map
 * class as the kernels, so these tests cover arithmetic, indexing and routing, while the weights
 * themselves are taken as given. Each test repeats its calls with the vector path forced off and
 * on, because the two paths round differently and partly use different weight totals. The
 * remaining tests pin down refusals and their log lines, buffer checks, and how the two map slots
 * passed to every call are filled, kept and replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/int_scale.h"
#include "tests/imaging/support/plane_test_support.h"
#include "tests/support/log_capture.h"

namespace {

typedef norva_ref_ptr<scaling_sub_weight_map_class> map_ptr;

// Rounds toward minus infinity, as an arithmetic right shift does, where C++ division truncates
// toward zero. It needs b > 0. For a = -64 and b = 128 it gives -((64 + 127) / 128) = -1, where
// plain division gives 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One scaling request: both image sizes are given as rows then columns, but the sub-image is given
// as x, y, w, h, so the column offset comes before the row offset. The sub-image is in destination
// coordinates and may stick out on any side; the methods return the part that lies inside the
// destination. With x = -3, w = 15 and 23 destination columns, col0() is 0 and cols() is min(12,
// 23) - 0 = 12. A sub-image wholly outside gives 0, not a negative count.
struct geometry {
    int src_rows, src_cols, dst_rows, dst_cols, x, y, w, h;
    int row0() const { return std::max(y, 0); }
    int col0() const { return std::max(x, 0); }
    int rows() const { return std::max(0, std::min(y + h, dst_rows) - row0()); }
    int cols() const { return std::max(0, std::min(x + w, dst_cols) - col0()); }
};

// The expected sub-image, pixel by pixel from the weight map's own integer
// weights: the plain kernels divide once toward zero; the vector kernels round
// down after each pass and saturate as 16-bit registers do.
template <class T>
std::vector<T> reference(const std::vector<T>& src, const geometry& g, int algorithm, bool vector) {
    const int taps = scaling_sub_weight_map_class::taps_for(algorithm);
    // The weight total per pass has to match the path under test: four-tap vector maps add up to
    // 64, all others to 128. The divisors below follow from it, 128 * 128 = 16384 and 64 * 64 =
    // 4096.
    const int total = vector && taps == 4 ? 64 : 128;
    map_ptr rm(new scaling_sub_weight_map_class()), cm(new scaling_sub_weight_map_class());
    EXPECT_EQ(rm->make_weight_map(g.src_rows, g.dst_rows, total, algorithm), 1);
    EXPECT_EQ(cm->make_weight_map(g.src_cols, g.dst_cols, total, algorithm), 1);
    const int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    // Only uint16_t gets an offset. Subtracting 32768 moves its samples into the signed 16-bit
    // range for the two-tap vector case, and since the weights of each pass add up to the divisor,
    // adding it back at the end restores the level exactly.
    const int64_t offset = (sizeof(T) == 2 && lo == 0) ? 32768 : 0;
    auto S = [&](int r, int c) -> int64_t { return src[static_cast<size_t>(r) * g.src_cols + c]; };
    std::vector<T> out;
    for (int i = g.row0(); i < g.row0() + g.rows(); ++i)
        for (int j = g.col0(); j < g.col0() + g.cols(); ++j) {
            // The maps are indexed by position in the whole destination, not in the sub-image, so
            // a sub-image must equal the same region cut from a full scaling.
            const int r = rm->starts()[i], s = cm->starts()[j];
            int64_t v;
            if (taps == 1) {
                v = S(r, s);
            } else {
                // t[k] is the row-weighted sum for source column s + k. Rows are combined first
                // and columns second, an order that matters as soon as something is rounded
                // between the two passes.
                int64_t t[4] = {0, 0, 0, 0};
                for (int k = 0; k < taps; ++k)
                    for (int q = 0; q < taps; ++q) {
                        int64_t sample = S(r + q, s + k);
                        if (vector && taps == 2) sample -= offset;
                        t[k] += rm->weights(q)[i] * sample;
                    }
                // Sixteen-bit vector data is divided and saturated between the passes, so the
                // rounding loss of the first pass carries into the second. Eight-bit data skips
                // this step and keeps its full precision until the single division further down.
                if (vector && sizeof(T) == 2) {
                    for (int k = 0; k < taps; ++k)
                        t[k] = taps == 2 ? clamp64(floor_div(t[k], 128), -32768, 32767) : clamp64(floor_div(t[k], 64), lo, hi);
                }
                int64_t sum = 0;
                for (int k = 0; k < taps; ++k) sum += cm->weights(k)[j] * t[k];
                if (!vector) {
                    // This division truncates toward zero, so a sum of -8192 becomes 0 and not -1.
                    // The clamp is limited to the two sinc algorithms because only they have
                    // negative weights; with weights of zero or more that add up to the total, the
                    // result can't leave the range of its samples.
                    v = sum / 16384;
                    if (taps == 4 && (algorithm == GENERAL_CUBIC_SINC1 || algorithm == GENERAL_CUBIC_SINC2))
                        v = clamp64(v, lo, hi);
                } else if (taps == 2) {
                    // The 8-bit case has had no division yet and needs the full 128 * 128 here;
                    // the 16-bit case was already divided by 128 after the row pass. In the
                    // four-tap line below, 4096 and 64 split in the same way.
                    v = sizeof(T) == 1 ? floor_div(sum, 16384) : clamp64(floor_div(sum, 128), -32768, 32767) + offset;
                } else {
                    v = clamp64(floor_div(sum, sizeof(T) == 1 ? 4096 : 64), lo, hi);
                }
            }
            out.push_back(static_cast<T>(v));
        }
    return out;
}

template <class T>
std::vector<T> random_plane(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    // The distribution draws int64_t because the standard doesn't define uniform_int_distribution
    // for 8-bit types. The limits of T keep each draw inside its range.
    std::uniform_int_distribution<int64_t> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) {
        // Stretches of the extremes give the cubic kernels overshoot to clamp.
        int64_t pick = d(gen);
        // In every 15 samples the first five are extremes and the other ten random: samples 0 to 4
        // are the minimum, 15 to 19 the maximum, 30 to 34 the minimum again. Such flat runs with
        // hard edges are what drive negative weights past the type's range.
        if ((i / 5) % 3 == 0) pick = (i / 15) % 2 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        v[i] = static_cast<T>(pick);
    }
    return v;
}

// Runs the typed dispatcher into a buffer with spare columns and spare rows of a
// known value; answers the produced samples and whether the spare ones held.
template <class T>
int run(const std::vector<T>& src, const geometry& g, int algorithm, std::vector<T>* produced, bool* spare_intact,
        scaling_weight_map_slot& rs, scaling_weight_map_slot& cs) {
    // The line is three samples longer than the produced width, so a kernel that stepped by the
    // width instead of the given row length would put its second row in the wrong place.
    const int line = g.cols() + 3;
    // The fill value 0x5A fits all four sample types, int8_t included, so the comparison below
    // works on the same value that was stored.
    const T fill = static_cast<T>(0x5A);
    std::vector<T> buf(static_cast<size_t>(line) * (g.rows() + 2) + 1, fill);
    int rc = general_int_scale_dispatcher(src.data(), g.src_rows, g.src_cols, g.src_cols, buf.data(), g.dst_rows,
                                          g.dst_cols, line, g.x, g.y, g.w, g.h, algorithm, rs, cs);
    produced->clear();
    *spare_intact = true;
    for (int r = 0; r < g.rows() + 2; ++r)
        for (int c = 0; c < line; ++c) {
            T v = buf[static_cast<size_t>(r) * line + c];
            // Samples are collected row by row, the order in which reference() pushes them, so the
            // two vectors can be compared index by index.
            if (r < g.rows() && c < g.cols())
                produced->push_back(v);
            else if (v != fill)
                *spare_intact = false;
        }
    return rc;
}

// The fields are source rows, source columns, destination rows, destination columns, x, y, w, h.
// In the third entry the request for 100 by 100 from x = 5, y = 4 is cut to 14 - 5 = 9 columns and
// 12 - 4 = 8 rows.
const geometry k_geometries[] = {
    {13, 11, 29, 23, 0, 0, 23, 29},     // enlarged, whole
    {13, 11, 29, 23, -3, -2, 15, 10},   // enlarged, sub-image starting outside
    {37, 31, 12, 14, 5, 4, 100, 100},   // reduced, sub-image running past the end
    {9, 20, 20, 9, 1, 2, 7, 17},        // enlarged rows, reduced columns
    {16, 16, 16, 16, 0, 0, 16, 16},     // kept
};

// Runs every path, algorithm and geometry for one sample type, with a new random plane for each of
// the 60 combinations. It has to return void because the fatal ASSERT macros leave the function
// with a plain return.
template <class T>
void check_kind(uint32_t seed) {
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        for (int algorithm : {0, 2, 4, 5, 6, 7})
            for (const geometry& g : k_geometries) {
                auto src = random_plane<T>(static_cast<size_t>(g.src_rows) * g.src_cols, seed++);
                int effective = algorithm;
                // The adaptive algorithm acts as bilinear only if neither direction shrinks, so
                // the reference must be told which one applies. The 9x20 to 20x9 case grows in
                // rows but shrinks in columns and therefore stays adaptive.
                if (algorithm == GENERAL_CUBIC_ADAPTIVE && g.dst_rows >= g.src_rows && g.dst_cols >= g.src_cols)
                    effective = GENERAL_BILINEAR;
                SCOPED_TRACE("vector " + std::to_string(vector) + " algorithm " + std::to_string(algorithm) + " " +
                             std::to_string(g.src_rows) + "x" + std::to_string(g.src_cols) + " to " +
                             std::to_string(g.dst_rows) + "x" + std::to_string(g.dst_cols) + " at " +
                             std::to_string(g.x) + "," + std::to_string(g.y));
                // Fresh slots for each case make sure that no map is carried over from the
                // previous algorithm or size.
                scaling_weight_map_slot rs, cs;
                std::vector<T> got;
                bool intact = false;
                ASSERT_EQ(run(src, g, algorithm, &got, &intact, rs, cs), 0);
                EXPECT_TRUE(intact);
                auto want = reference(src, g, effective, vector != 0);
                ASSERT_EQ(got.size(), want.size());
                // The unary plus promotes 8-bit samples to int, so a failure prints numbers and
                // not characters.
                for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(+got[k], +want[k]) << "sample " << k;
            }
    }
}

// The sample type must be spelled out since it can't be deduced from the seed. Each kind uses 60
// consecutive seeds, so starting points 100 apart keep the ranges from overlapping.
TEST(ScaleKernels, Unsigned8MatchesTheReference) { check_kind<uint8_t>(100); }
TEST(ScaleKernels, Signed8MatchesTheReference) { check_kind<int8_t>(200); }
TEST(ScaleKernels, Unsigned16MatchesTheReference) { check_kind<uint16_t>(300); }
TEST(ScaleKernels, Signed16MatchesTheReference) { check_kind<int16_t>(400); }

// A floating-point bilinear resampler bounds the integer one loosely on 8-bit data.
TEST(ScaleKernels, BilinearStaysNearAFloatingPointResampler) {
    const int sr = 24, sc = 32, dr = 61, dc = 45;
    std::vector<uint8_t> src(sr * sc);
    for (int r = 0; r < sr; ++r)
        for (int c = 0; c < sc; ++c) src[r * sc + c] = static_cast<uint8_t>(127 + 120 * std::sin(r * 0.4) * std::cos(c * 0.3));
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        std::vector<uint8_t> dst(dr * dc);
        scaling_weight_map_slot rs, cs;
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), sr, sc, sc, dst.data(), dr, dc, dc, 0, 0, dc, dr,
                                               GENERAL_BILINEAR, rs, cs),
                  0);
        // Positions outside the image are clamped to its edge. The base index stops at two below
        // the size so that the next sample exists: at r = 23 with 24 rows, r0 is 22 and fr is 1,
        // which reads row 23 alone.
        auto at = [&](double r, double c) {
            r = std::min(std::max(r, 0.0), sr - 1.0);
            c = std::min(std::max(c, 0.0), sc - 1.0);
            int r0 = std::min(static_cast<int>(r), sr - 2), c0 = std::min(static_cast<int>(c), sc - 2);
            double fr = r - r0, fc = c - c0;
            auto s = [&](int y, int x) { return static_cast<double>(src[y * sc + x]); };
            return (1 - fr) * ((1 - fc) * s(r0, c0) + fc * s(r0, c0 + 1)) + fr * ((1 - fc) * s(r0 + 1, c0) + fc * s(r0 + 1, c0 + 1));
        };
        double worst = 0;
        for (int i = 0; i < dr; ++i)
            for (int j = 0; j < dc; ++j) {
                // Pixel centres are mapped to pixel centres, hence the two halves. Row 0 of 61
                // lands at 0.5 * 24 / 61 - 0.5, about -0.30, which at() clamps to 0.
                double e = at((i + 0.5) * sr / dr - 0.5, (j + 0.5) * sc / dc - 0.5);
                worst = std::max(worst, std::fabs(e - dst[i * dc + j]));
            }
        EXPECT_LT(worst, 3.0) << "vector " << vector;
    }
}

TEST(ScaleKernels, RoundingOfAHalfDiffersBetweenThePaths) {
    // One row -1, 1 scaled from 2 to 4 columns: column 1 is exactly -0.5.
    const int8_t src[4] = {-1, 1, -1, 1};
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        int8_t dst[8];
        scaling_weight_map_slot rs, cs;
        ASSERT_EQ(general_int_scale_dispatcher(src, 2, 2, 2, dst, 2, 4, 4, 0, 0, 4, 2, GENERAL_BILINEAR, rs, cs), 0);
        EXPECT_EQ(dst[1], vector ? -1 : 0);
    }
}

TEST(ScaleKernels, RoutingAndRefusals) {
    std::vector<uint8_t> src(64, 9), dst(256, 0);
    rq_log_capture cap(7);
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        scaling_weight_map_slot rs, cs;
        // The capture outlives the loop, so it is cleared here; otherwise lines logged on the
        // plain path could satisfy the checks for the vector path.
        cap.clear();
        // Averaging replication reaches the two-tap kernel of the path, whose column map fails.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 16, 0, 0, 16, 16, 1, 1, 0, rs, cs), -1);
        EXPECT_TRUE(cap.contains(std::string(vector ? "general_int2_bilinear" : "general_bicubic") +
                                 ": could not make column map for scaling from 8 to 16"))
            << cap.text();
        EXPECT_TRUE(cap.contains("unknown algorithm type: 1"));
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 16, 0, 0, 16, 16, 3, 1, 0, rs, cs), -1);
        EXPECT_TRUE(cap.contains("general_int_scale_dispatcherCan't do BILINEAR OR BELL yet"));
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 16, 0, 0, 16, 16, 8, 2, 1, rs, cs), -1);
        EXPECT_TRUE(cap.contains("general_int_scale_dispatcher: unknown scaling type 8"));
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 16, 0, 0, 16, 16, 2, 3, 0, rs, cs), -1);
        EXPECT_TRUE(cap.contains("general_int_scale_dispatcher: don't support bicubic scaling with data of size 3 bytes per pixel"));
        // Value 7 with an empty destination: -1 without a line.
        cap.clear();
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 0, 16, 16, 0, 0, 16, 16, 7, 1, 0, rs, cs), -1);
        EXPECT_EQ(cap.text(), "");
        // A source narrower than the taps fails with the column-map line.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 3, 3, dst.data(), 16, 16, 16, 0, 0, 16, 16, 4, 1, 0, rs, cs), -1);
        EXPECT_TRUE(cap.contains("general_bicubic: could not make column map for scaling from 3 to 16"));
        EXPECT_TRUE(cap.contains("as small as 3.  It must be at least 4 pixels in size"));
        // The four-tap kernels refuse other algorithms.
        scaling_weight_map_slot a, b;
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        // The typedef fixes the uint8_t signature, which gives both branches of the conditional
        // below the same type. Calling the kernels directly gets past the dispatcher, which
        // wouldn't send algorithm 2 to them. Both kernels log the refusal under the same name.
        typedef int (*kernel)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int32_t, int32_t, scaling_weight_map_slot&, scaling_weight_map_slot&);
        kernel four_tap = vector ? static_cast<kernel>(general_int2_bicubic) : static_cast<kernel>(general_bicubic);
        EXPECT_EQ(four_tap(s, 8, 8, 8, d, 16, 16, 16, 0, 0, 16, 16, 2, a, b), -1);
        EXPECT_TRUE(cap.contains("general_bicubic: must use a bicubic algorithm enum, not 2"));
    }
}

TEST(ScaleKernels, NothingToDoLeavesSlotsAndBuffer) {
    std::vector<uint16_t> src(64, 9), dst(64, 7);
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        scaling_weight_map_slot rs, cs;
        // A width of zero returns success before any map is made. This call must come first in the
        // loop body, because the calls after it fill the slots.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 8, 0, 0, 0, 5, 2, rs, cs), 0);
        EXPECT_FALSE(rs);
        EXPECT_FALSE(cs);
        // Wholly outside the scaled image: maps are made, nothing is written.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 8, 16, 0, 4, 4, 2, rs, cs), 0);
        // The sub-image spans -9 to -5 in both directions, so clipping leaves nothing. The
        // destination line of 8 is accepted for a 16-column image because only the clipped width
        // has to fit in it.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 8, 8, 8, dst.data(), 16, 16, 8, -9, -9, 4, 4, 2, rs, cs), 0);
        EXPECT_TRUE(rs);
        EXPECT_EQ(dst, std::vector<uint16_t>(64, 7));
    }
}

TEST(ScaleKernels, SlotsKeepMapsUntilTheKeyChanges) {
    std::vector<int16_t> src(100, 3), dst(400, 0);
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        scaling_weight_map_slot rs, cs;
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 20, 0, 0, 20, 20, 6, rs, cs), 0);
        scaling_sub_weight_map_class* r1 = rs.get();
        scaling_sub_weight_map_class* c1 = cs.get();
        EXPECT_TRUE(r1->has_key(10, 20, vector ? 64 : 128, 6));
        // Only the sub-image changes here. The key holds source size, destination size, weight
        // total and algorithm, so the same maps serve any part of the scaled image and both
        // pointers must stay the same.
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 20, 2, 3, 5, 5, 6, rs, cs), 0);
        EXPECT_EQ(rs.get(), r1);
        EXPECT_EQ(cs.get(), c1);
        // A map shared with another holder is replaced, never rebuilt in place.
        scaling_weight_map_slot other = rs;
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 20, 0, 0, 20, 20, 2, rs, cs), 0);
        EXPECT_NE(rs.get(), r1);
        EXPECT_TRUE(other->has_key(10, 20, vector ? 64 : 128, 6));
        EXPECT_TRUE(rs->has_key(10, 20, 128, 2));
        // Adaptive: enlargement keys the maps as bilinear, reduction as value 7.
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 20, 0, 0, 20, 20, 7, rs, cs), 0);
        EXPECT_TRUE(cs->has_key(10, 20, 128, 2));
        // Only the rows shrink, from 10 to 5, yet both maps get the adaptive key: the choice is
        // made once for the whole image. The total of 64 on the vector path shows that value 7
        // then runs with four taps.
        ASSERT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 5, 20, 20, 0, 0, 20, 5, 7, rs, cs), 0);
        EXPECT_TRUE(rs->has_key(10, 5, vector ? 64 : 128, 7));
        EXPECT_TRUE(cs->has_key(10, 20, vector ? 64 : 128, 7));
    }
}

TEST(ScaleKernels, BufferSizesThatWouldOverrunAreRefused) {
    std::vector<uint8_t> src(100, 3), dst(400, 0);
    rq_log_capture cap(7);
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        scaling_weight_map_slot rs, cs;
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 9, dst.data(), 20, 20, 20, 0, 0, 20, 20, 2, rs, cs), -1);
        EXPECT_TRUE(cap.contains("source row length 9 is shorter than its 10 columns"));
        // The clipped width counts, not the destination width: columns 2 to 16 make 15 samples,
        // which don't fit in a line of 12.
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 12, 2, 0, 15, 20, 0, rs, cs), -1);
        EXPECT_TRUE(cap.contains("destination row length 12 is shorter than the 15 produced"));
        EXPECT_EQ(general_int_scale_dispatcher(src.data(), 10, 10, 10, nullptr, 20, 20, 20, 0, 0, 20, 20, 4, rs, cs), -1);
        EXPECT_TRUE(cap.contains("source or destination buffer is NULL"));
        // The source holds 3s and the destination 0s, so a single sample written before one of the
        // refusals would show up here.
        EXPECT_EQ(dst, std::vector<uint8_t>(400, 0));
    }
}

// ---- 3-byte pixels ----

std::vector<uint8_t> rgb_reference(const std::vector<uint8_t>& src, const geometry& g, bool vector) {
    map_ptr rm(new scaling_sub_weight_map_class()), cm(new scaling_sub_weight_map_class());
    EXPECT_EQ(rm->make_weight_map(g.src_rows, g.dst_rows, 128, 2), 1);
    EXPECT_EQ(cm->make_weight_map(g.src_cols, g.dst_cols, 128, 2), 1);
    std::vector<uint8_t> out;
    for (int i = g.row0(); i < g.row0() + g.rows(); ++i)
        for (int j = g.col0(); j < g.col0() + g.cols(); ++j)
            for (int k = 0; k < 3; ++k) {
                int r = rm->starts()[i], s = cm->starts()[j];
                int64_t t[2];
                for (int q = 0; q < 2; ++q) {
                    // The source row length counts pixels, so the factor 3 is applied to the whole
                    // pixel index before the channel k is added.
                    auto S = [&](int rr) { return static_cast<int64_t>(src[3 * (static_cast<size_t>(rr) * g.src_cols + s + q) + k]); };
                    t[q] = rm->weights(0)[i] * S(r) + rm->weights(1)[i] * S(r + 1);
                    if (vector) t[q] = floor_div(t[q], 128);
                }
                int64_t sum = cm->weights(0)[j] * t[0] + cm->weights(1)[j] * t[1];
                out.push_back(static_cast<uint8_t>(vector ? floor_div(sum, 128) : sum / 16384));
            }
    return out;
}

TEST(ScaleRgb, BothPathsMatchTheirArithmeticAndStopAtTheRowEnd) {
    const int sr = 11, sc = 9;
    auto src = rq_random_bytes(3 * sr * sc, 77);
    // 16 and 17 produced pixels: all one at a time, or one group of 16 and one more.
    const geometry geometries[] = {{sr, sc, 20, 16, 0, 0, 16, 20}, {sr, sc, 20, 40, 3, 2, 17, 9},
                                   {sr, sc, 7, 5, -2, -1, 9, 9},   {sr, sc, 20, 40, 30, 0, 50, 4}};
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        for (const geometry& g : geometries)
            for (int algorithm : {0, 1, 2, 6, 7}) {
                SCOPED_TRACE("vector " + std::to_string(vector) + " algorithm " + std::to_string(algorithm) +
                             " width " + std::to_string(g.cols()));
                // The destination line is counted in bytes, unlike the source row length, which is
                // passed in pixels. Five spare bytes a row and one spare row catch a group store
                // that runs past the last pixel.
                const int line = 3 * g.cols() + 5;
                std::vector<uint8_t> dst(static_cast<size_t>(line) * (g.rows() + 1), 0xC3);
                scaling_weight_map_slot rs, cs;
                ASSERT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), sr, sc, sc, dst.data(), g.dst_rows, g.dst_cols,
                                                                g.x, g.y, g.w, g.h, algorithm, line, rs, cs),
                          0);
                // Whatever algorithm was asked for, the map is keyed as bilinear with a total of
                // 128. That's why one reference serves all five values, including the adaptive one
                // when the image shrinks.
                EXPECT_TRUE(rs->has_key(sr, g.dst_rows, 128, GENERAL_BILINEAR));
                auto want = rgb_reference(src, g, vector != 0);
                size_t k = 0;
                for (int r = 0; r < g.rows() + 1; ++r)
                    for (int b = 0; b < line; ++b) {
                        uint8_t v = dst[static_cast<size_t>(r) * line + b];
                        if (r < g.rows() && b < 3 * g.cols())
                            ASSERT_EQ(v, want[k++]) << "row " << r << " byte " << b;
                        else
                            ASSERT_EQ(v, 0xC3) << "row " << r << " byte " << b;
                    }
            }
    }
}

TEST(ScaleRgb, RefusalsNameTheirDispatcher) {
    std::vector<uint8_t> src(300, 1), dst(1200, 0);
    rq_log_capture cap(7);
    for (int vector : {0, 1}) {
        rq_forced_mmx forced(vector);
        // The same function is called on both paths, but the refusals carry the name of the path
        // that handled the call.
        const std::string name =
            vector ? "general_mmx_subimage_RGB_scale_dispatcher" : "general_subimage_RGB_scale_dispatcher";
        scaling_weight_map_slot rs, cs;
        cap.clear();
        EXPECT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 0, 0, 20, 20, 3, 60, rs, cs), -1);
        EXPECT_TRUE(cap.contains(name + "Can't do BELL yet"));
        EXPECT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 0, 0, 20, 20, 8, 60, rs, cs), -1);
        EXPECT_TRUE(cap.contains(name + ": unknown scaling type 8"));
        EXPECT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 0, 0, 20, 20, -1, 60, rs, cs), -1);
        EXPECT_TRUE(cap.contains(name + ": unknown scaling type -1"));
        // A destination line shorter than the produced pixels.
        EXPECT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), 10, 10, 10, dst.data(), 20, 20, 0, 0, 20, 20, 2, 59, rs, cs), -1);
        EXPECT_TRUE(cap.contains("destination row length 59 is shorter than the 60 produced"));
        EXPECT_EQ(dst, std::vector<uint8_t>(1200, 0));
        // Source narrower than two pixels.
        EXPECT_EQ(general_subimage_RGB_scale_dispatcher(src.data(), 10, 1, 1, dst.data(), 20, 20, 0, 0, 20, 20, 2, 60, rs, cs), -1);
        EXPECT_TRUE(cap.contains(std::string(vector ? "general_int2_bilinear" : "general_bicubic") +
                                 ": could not make column map for scaling from 1 to 20"));
    }
}

}  // namespace
