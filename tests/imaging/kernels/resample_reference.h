// A reference resampler written from the phase and weight tables, working on
// plain integers; it records the furthest source row and column it reads.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// lo and hi are the inclusive ends of the value range. The cubic path of ref_resample clamps its
// result to them, since its negative weights can push a sum outside the range.
struct rq_pixel_type {
    int bits;
    int is_signed;
    int64_t lo, hi;
};

inline const std::vector<rq_pixel_type>& rq_pixel_types() {
    static const std::vector<rq_pixel_type> t = {
        {8, 0, 0, 255}, {8, 1, -128, 127}, {16, 0, 0, 65535}, {16, 1, -32768, 32767}};
    return t;
}

// Wraps a row-major image it does not own, so the vector must outlive it. The marks are mutable
// because the samplers take the source by const reference. They start at -1, meaning nothing read,
// and keep growing over successive calls on the same object. Indexes are not checked against rows
// or columns.
struct ref_source {
    const std::vector<int64_t>* v;
    int rows, columns;
    mutable int max_row = -1, max_column = -1;
    int64_t operator()(int r, int c) const {
        max_row = std::max(max_row, r);
        max_column = std::max(max_column, c);
        return (*v)[static_cast<size_t>(r) * columns + c];
    }
};

// Output of the area, row-major, with `fill` where the mode writes nothing.
typedef std::vector<int64_t> ref_area;

// A linear blend of two neighbouring samples. w0 + w1 equals div in every phase built here, so a
// constant image keeps its value.
struct ref_phase {
    int base, w0, w1, div;  // samples base (w0) and base + 1 (w1, 0: not read)
};

// A repeating pattern in which table.size() outputs advance the source by N samples.
struct ref_axis {
    int N;
    std::vector<ref_phase> table;  // one row per phase
    // Wraps k into the table and moves the base on by N for each full period. In mode 2 (N = 9,
    // four phases), k = 5 takes phase 1 with base 2 + 9 = 11, so it blends samples 11 and 12 as
    // 3:1. k must not be negative.
    ref_phase at(int k) const {
        const int M = static_cast<int>(table.size());
        ref_phase p = table[k % M];
        p.base += N * (k / M);
        return p;
    }
};

// Row k of each table encodes source position k * N / M, with M the number of rows: in mode 2
// phase 1 is 9/4 = 2.25, stored as base 2 with weights 3 and 1 over 4. Any mode not listed gets
// the mode 11 table.
inline const ref_axis& ref_axis_of(int mode) {
    static const ref_axis m2 = {9, {{0, 1, 0, 1}, {2, 3, 1, 4}, {4, 1, 1, 2}, {6, 1, 3, 4}}};
    static const ref_axis m4 = {7, {{0, 1, 0, 1}, {1, 1, 3, 4}, {3, 1, 1, 2}, {5, 3, 1, 4}}};
    static const ref_axis m6 = {4, {{0, 1, 0, 1}, {1, 2, 1, 3}, {2, 1, 2, 3}}};
    static const ref_axis m7 = {5, {{0, 1, 0, 1}, {1, 3, 1, 4}, {2, 1, 1, 2}, {3, 1, 3, 4}}};
    static const ref_axis m8 = {9,
                                {{0, 1, 0, 1},
                                 {1, 7, 1, 8},
                                 {2, 3, 1, 4},
                                 {3, 5, 3, 8},
                                 {4, 1, 1, 2},
                                 {5, 3, 5, 8},
                                 {6, 1, 3, 4},
                                 {7, 1, 7, 8}}};
    static const ref_axis m11 = {5, {{0, 1, 0, 1}, {0, 1, 5, 6}, {1, 1, 2, 3}, {2, 1, 1, 2}, {3, 2, 1, 3}, {4, 5, 1, 6}}};
    switch (mode) {
    case 2:
        return m2;
    case 4:
        return m4;
    case 6:
        return m6;
    case 7:
        return m7;
    case 8:
        return m8;
    default:
        return m11;
    }
}

// Modes 12 to 16 from their position rule: s source pixels to o outputs.
inline ref_phase ref_enlarge_phase(int s, int o, int k, int n) {
    const int y = k * s;
    // The last output drops its fraction, so base + 1 is not read past the edge. With s = 3, o =
    // 4, n = 4, output 3 sits at 9/4 but takes sample 2 alone.
    const int f = k == n - 1 ? 0 : y % o;
    return ref_phase{y / o, o - f, f, o};
}

// Sums the products of row and column weights and divides once at the end, truncating toward zero,
// so no intermediate rounding creeps in.
inline int64_t ref_bilinear(const ref_source& src, ref_phase r, ref_phase c) {
    int64_t sum = 0;
    for (int a = 0; a < 2; ++a) {
        const int wr = a ? r.w1 : r.w0;
        // A zero weight must skip the read, not just add nothing: a read would raise the source's
        // max_row or max_column and could run off the image.
        if (wr == 0) continue;
        for (int b = 0; b < 2; ++b) {
            const int wc = b ? c.w1 : c.w0;
            if (wc == 0) continue;
            sum += static_cast<int64_t>(wr) * wc * src(r.base + a, c.base + b);
        }
    }
    return sum / (static_cast<int64_t>(r.div) * c.div);
}

// The cubic taps of the tables, one per phase: {first offset, weights...}.
struct ref_taps {
    int first;
    std::vector<int> w;
};

// Returns the taps for phase j of an enlargement by F. Sums differ between sets (1, 16 or 128), so
// the caller must divide by ref_sum. half128 is half16 times 8 and gives the same quotient once
// normalised.
inline ref_taps ref_cubic_taps(int F, int j, bool row_pass) {
    const ref_taps one{0, {1}}, centre{0, {128}}, half16{-1, {-1, 9, 9, -1}}, half128{-1, {-8, 72, 72, -8}},
        m3{-2, {-5, 43, 99, -9}}, p3{-1, {-9, 99, 43, -5}}, m4{-2, {-3, 29, 111, -9}}, p4{-1, {-9, 111, 29, -3}};
    if (F == 2) return j == 0 ? one : half16;
    if (F == 3) return j == 0 ? m3 : j == 1 ? centre : p3;
    if (j == 0) return m4;
    if (j == 1) return centre;
    if (j == 2) return p4;
    return row_pass ? half128 : half16;
}

inline int ref_sum(const std::vector<int>& w) {
    int s = 0;
    for (int x : w) s += x;
    return s;
}

// Fills `out` (area_rows x area_columns, pre-set to the fill) by mode and filter;
// modes 21 to 25 are not covered here.
inline void ref_resample(const ref_source& src, int mode, int filter, int ar, int ac, const rq_pixel_type& type,
                         ref_area& out) {
    auto put = [&](int i, int j, int64_t v) { out[static_cast<size_t>(i) * ac + j] = v; };
    switch (mode) {
    case 0:
        for (int i = 0; i < ar; ++i)
            for (int j = 0; j < ac; ++j) {
                const int r = 3 * i + 1, c = 3 * j + 1;
                if (filter == 0)
                    put(i, j, src(r, c));
                else
                    put(i, j, (4 * src(r, c) + src(r - 1, c) + src(r + 1, c) + src(r, c - 1) + src(r, c + 1)) / 8);
            }
        return;
    case 1:
        // Outputs come in pairs, so an odd last row or column keeps the fill. Each pair spans five
        // source rows and skips the middle one: i = 2 reads rows 5 and 6, i = 3 reads rows 8 and
        // 9.
        for (int i = 0; i < ar / 2 * 2; ++i)
            for (int j = 0; j < ac / 2 * 2; ++j) {
                const int r = 5 * (i / 2) + 3 * (i % 2), c = 5 * (j / 2) + 3 * (j % 2);
                put(i, j, (src(r, c) + src(r, c + 1) + src(r + 1, c) + src(r + 1, c + 1)) / 4);
            }
        return;
    case 3:
        for (int i = 0; i < ar; ++i)
            for (int j = 0; j < ac; ++j)
                put(i, j,
                    (src(2 * i, 2 * j) + src(2 * i, 2 * j + 1) + src(2 * i + 1, 2 * j) + src(2 * i + 1, 2 * j + 1)) /
                        4);
        return;
    case 5:
        for (int i = 0; i < ar / 2 * 2; ++i)
            for (int j = 0; j < ac / 2 * 2; ++j) {
                // Each 3x3 source block gives 2x2 outputs. An output weights its block corner 4
                // and the two adjacent edge middles 2 each; the block centre is not read.
                const int a = i / 2, u = i % 2, b = j / 2, v = j % 2;
                put(i, j,
                    (4 * src(3 * a + 2 * u, 3 * b + 2 * v) + 2 * src(3 * a + 2 * u, 3 * b + 1) +
                     2 * src(3 * a + 1, 3 * b + 2 * v)) /
                        8);
            }
        return;
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 11: {
        const ref_axis& ax = ref_axis_of(mode);
        const int M = static_cast<int>(ax.table.size());
        for (int i = 0; i < ar; ++i)
            for (int j = 0; j < ac; ++j) {
                ref_phase r = ax.at(i), c = ax.at(j);
                if (mode == 11) {
                    // The last output row uses its base sample alone, so six output rows need only
                    // source rows 0 to 4, although phase 5 would otherwise read row 5.
                    if (i == ar - 1) r.w1 = 0, r.w0 = r.div = 1;
                    if (j == ac - 1) c.w1 = 0, c.w0 = c.div = 1;
                }
                const bool both_two = r.w1 && c.w1;
                // Where both axes are at their half phase, only two diagonal samples are averaged,
                // not the four of the bilinear form.
                if (mode == 4 && i % 4 == 2 && j % 4 == 2) {
                    put(i, j, (src(r.base, c.base) + src(r.base + 1, c.base + 1)) / 2);
                } else if (mode == 6 && both_two && (filter != 2 || (j % 3 == 1 && j == ac - 1))) {
                    // Three-sample blend: the nearest sample counts twice, its row and column
                    // neighbours once, and the far diagonal is not read. For i = 1, j = 2 that is
                    // (2 * src(1, 3) + src(2, 3) + src(1, 2)) / 4. Filter 2 comes here only in a
                    // last column at phase 1.
                    const int nr = r.w0 > r.w1 ? r.base : r.base + 1, orow = r.w0 > r.w1 ? r.base + 1 : r.base;
                    const int nc = c.w0 > c.w1 ? c.base : c.base + 1, ocol = c.w0 > c.w1 ? c.base + 1 : c.base;
                    put(i, j, (2 * src(nr, nc) + src(orow, nc) + src(nr, ocol)) / 4);
                } else {
                    put(i, j, ref_bilinear(src, r, c));
                }
                (void)M;
            }
        return;
    }
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        static const int so[5][2] = {{3, 4}, {2, 3}, {5, 8}, {3, 5}, {5, 9}};
        const int s = so[mode - 12][0], o = so[mode - 12][1];
        for (int i = 0; i < ar; ++i)
            for (int j = 0; j < ac; ++j)
                put(i, j, ref_bilinear(src, ref_enlarge_phase(s, o, i, ar), ref_enlarge_phase(s, o, j, ac)));
        return;
    }
    case 17:
        if (filter == 0) {
            for (int i = 0; i < ar / 2 * 2; ++i)
                for (int j = 0; j < ac / 2 * 2; ++j) put(i, j, src(i / 2, j / 2));
            return;
        }
        if (filter == 1) {
            for (int i = 0; i < ar; ++i)
                for (int j = 0; j < ac; ++j) {
                    // Odd positions average two samples, except at the last row or column, which
                    // repeats its sample instead of reading beyond it.
                    const bool two_r = i % 2 == 1 && i != ar - 1, two_c = j % 2 == 1 && j != ac - 1;
                    int64_t sum = 0;
                    for (int a = 0; a <= (two_r ? 1 : 0); ++a)
                        for (int b = 0; b <= (two_c ? 1 : 0); ++b) sum += src(i / 2 + a, j / 2 + b);
                    put(i, j, sum / ((two_r ? 2 : 1) * (two_c ? 2 : 1)));
                }
            return;
        }
        break;
    case 19:
    case 20:
        if (filter == 0 || filter == 1 || filter == 3) {
            const int F = mode == 19 ? 3 : 4;
            // Column value at output column x of a row given by a sampler of source columns.
            auto column_blend = [&](const std::function<int64_t(int)>& v, int64_t unit, int x,
                                    const std::function<int64_t(int)>& end) -> int64_t {
                // Output 0 and those from J * F + 1 on lie outside the span between two source
                // columns and take end(). With F = 3 and ac = 9, J = 2: x = 0 uses column 0, and x
                // = 7 and 8 use column 2.
                const int J = (ac - 1) / F;
                if (x == 0) return end(0);
                const int j = (x - 1) / F, q = (x - 1) % F;
                if (j >= J) return end(J);
                // v returns values still scaled by unit, so row and column weights are divided out
                // together in one truncating step.
                if (q == 0) return v(j) / unit;
                if (F == 3) return (q == 1 ? 171 * v(j) + 85 * v(j + 1) : 85 * v(j) + 171 * v(j + 1)) / (256 * unit);
                const int64_t w1 = q, w0 = 4 - q;  // quarter phases
                if (q == 2) return (v(j) + v(j + 1)) / (2 * unit);
                return (w0 * v(j) + w1 * v(j + 1)) / (4 * unit);
            };
            for (int i = 0; i < ar; ++i) {
                const int b = i == 0 ? 0 : (i - 1) / F, p = i == 0 ? 0 : (i - 1) % F;
                // Rows needing no blend, or whose b + 1 would lie past the source, use row b
                // alone. With F = 4 and ar = 8 these include rows 6 and 7.
                const bool single = i == 0 || p == 0 || i + (F == 3 ? 1 : 2) >= ar;
                for (int x = 0; x < ac; ++x) {
                    if (single) {
                        auto v = [&](int c) { return src(b, c); };
                        put(i, x, column_blend(v, 1, x, v));
                        continue;
                    }
                    int64_t wa, wc, D;
                    if (F == 3)
                        wa = p == 1 ? 171 : 85, wc = 256 - wa, D = 256;
                    else
                        wa = p == 1 ? 3 : 1, wc = p == 3 ? 3 : 1, D = p == 2 ? 2 : 4;
                    auto v = [&](int c) { return wa * src(b, c) + wc * src(b + 1, c); };
                    // End columns for F = 3 blend rows in exact thirds, not 171:85 over 256, so
                    // results can differ slightly from the inner columns.
                    auto end = [&](int c) -> int64_t {
                        if (F == 3) return (p == 1 ? 2 * src(b, c) + src(b + 1, c) : src(b, c) + 2 * src(b + 1, c)) / 3;
                        return v(c) / D;
                    };
                    put(i, x, column_blend(v, D, x, end));
                }
            }
            return;
        }
        break;
    default:
        return;
    }
    // Cubic enlargement by F (modes 17, 19 and 20 with the other filters).
    const int F = mode == 17 ? 2 : mode == 19 ? 3 : 4;
    // Only whole groups of F outputs are written; leftover rows and columns keep the fill.
    const int nr = ar / F, nc = ac / F;
    // Repeats the border sample for taps outside the image: for F = 3, y = 0 the rows -2 to 1
    // become 0, 0, 0, 1.
    auto clampi = [](int i, int n) { return std::min(std::max(i, 0), n - 1); };
    for (int y = 0; y < F * nr; ++y)
        for (int x = 0; x < F * nc; ++x) {
            const ref_taps rt = ref_cubic_taps(F, y % F, true), ct = ref_cubic_taps(F, x % F, false);
            int64_t sum = 0;
            for (size_t a = 0; a < rt.w.size(); ++a)
                for (size_t b = 0; b < ct.w.size(); ++b)
                    sum += static_cast<int64_t>(rt.w[a]) * ct.w[b] *
                           src(clampi(y / F + rt.first + static_cast<int>(a), nr),
                               clampi(x / F + ct.first + static_cast<int>(b), nc));
            const int64_t q = sum / (static_cast<int64_t>(ref_sum(rt.w)) * ref_sum(ct.w));
            // Overshoot is real: samples 0, 255, 255, 0 under the half-phase taps give 4590 / 16 =
            // 286, cut to 255 for unsigned 8-bit.
            put(y, x, std::min(std::max(q, type.lo), type.hi));
        }
}
