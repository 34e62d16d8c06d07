/*
 * Rebuilds image planes in place from wavelet coefficients. transform_level runs a one-dimensional
 * kernel down the columns and then along the rows. Each kernel copies its vector into the low and
 * high scratch arrays, extends the low-pass ends and writes even and odd samples back interleaved.
 * The scratch arrays live for one call only, so nothing is kept between calls. replicate_chroma
 * and ycbcr_to_rgb are separate in-place steps on planes.
 */
#include "imaging/codecs/wavelet_transform.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

// Sums of the 32-bit form are taken in 64 bits, so that samples of a
// malformed stream near the 32-bit limits wrap on storing instead of
// overflowing; valid samples give the same results in either width.
template <class T>
using wide_sum = typename std::conditional<sizeof(T) == 2, int32_t, int64_t>::type;

// The 16-bit forms compute in 32 bits and store 16-bit results; two-six keeps
// its prediction term to 16 bits there as well.
template <class T>
wide_sum<T> prediction_width(wide_sum<T> p) {
    return sizeof(T) == 2 ? static_cast<int16_t>(p) : p;
}

// Splits x into low (offset by 2, so that two values of extension fit on
// either side) and high.
template <class T>
void split(const T* x, int32_t n, int32_t* low, int32_t* high) {
    // The copy frees x to be overwritten in interleaved order. With n = 9, x[0..4] go to low[2..6]
    // and x[5..8] to high[0..3].
    const int32_t n_low = (n + 1) / 2;
    for (int32_t i = 0; i < n_low; ++i) low[i + 2] = x[i];
    for (int32_t k = 0; k < n / 2; ++k) high[k] = x[n_low + k];
}

// Predicts each high-pass value from two low-pass neighbours on either side; the remainder d is
// the difference of the sample pair. Around a flat low-pass of 100 with a high-pass of 5, p = 32
// >> 6 = 0 and d = 5, so the pair is 103 and 98. Vectors shorter than 8 are left unchanged.
template <class T>
void two_ten(T* x, int32_t n, int32_t* low, int32_t* high) {
    if (n < 8) return;
    const int32_t nh = n / 2;
    split(x, n, low, high);
    int32_t* l = low + 2;
    l[-1] = l[0];
    l[-2] = l[1];
    // An even n has nh low-pass values, so two mirrored ones go past the end. An odd n has one
    // more, the real l[nh], which must not be overwritten.
    if ((n & 1) == 0) {
        l[nh] = l[nh - 1];
        l[nh + 1] = l[nh - 2];
    } else {
        l[nh + 1] = l[nh];
    }
    typedef wide_sum<T> sum;
    for (int32_t k = 0; k < nh; ++k) {
        const sum p = (3 * (sum(l[k - 2]) - l[k + 2]) + 22 * (sum(l[k + 1]) - l[k - 1]) + 32) >> 6;
        const sum d = high[k] - p;
        const sum even = l[k] + ((d + 1) >> 1);
        x[2 * k] = static_cast<T>(even);
        x[2 * k + 1] = static_cast<T>(even - d);
    }
    // The last low-pass value of an odd n has no high-pass partner and passes straight through.
    if (n & 1) x[n - 1] = static_cast<T>(l[nh]);
}

// Needs just one neighbour on each side, hence one value of extension per end. (d + 1) >> 1 and d
// >> 1 add up to d, so an odd d loses nothing: l = 100 and d = 5 give 103 and 98.
template <class T>
void two_six(T* x, int32_t n, int32_t* low, int32_t* high) {
    if (n < 8) return;
    const int32_t nh = n / 2;
    split(x, n, low, high);
    int32_t* l = low + 2;
    l[-1] = l[0];
    if ((n & 1) == 0) l[nh] = l[nh - 1];
    typedef wide_sum<T> sum;
    for (int32_t k = 0; k < nh; ++k) {
        const sum p = prediction_width<T>((sum(l[k + 1]) - l[k - 1] + 2) >> 2);
        const sum d = high[k] - p;
        x[2 * k] = static_cast<T>(l[k] + ((d + 1) >> 1));
        x[2 * k + 1] = static_cast<T>(l[k] - (d >> 1));
    }
    if (n & 1) x[n - 1] = static_cast<T>(l[nh]);
}

// Works in two steps: even samples come from the low-pass values, then each odd one from its
// high-pass value plus an interpolation of four even samples. Even samples of 100 with a zero
// high-pass give (1800 - 200 + 8) >> 4 = 100.
template <class T>
void nine_seven(T* x, int32_t n, int32_t* low, int32_t* high) {
    if (n < 8) return;
    const int32_t nh = n / 2;
    split(x, n, low, high);
    int32_t* e = low + 2;  // the even samples, computed over the low-pass values
    // Saved before the mirroring overwrites e[nh]; used only for an odd n, where it is the last
    // low-pass value.
    const int32_t last_low = e[nh];
    typedef wide_sum<T> sum;
    // e[0] has no high-pass value on its left and stays as it is. The mirroring has to follow this
    // loop, because it copies the updated even samples.
    for (int32_t k = nh - 1; k >= 1; --k) e[k] = static_cast<int32_t>(e[k] - ((sum(high[k - 1]) + high[k] + 2) >> 2));
    // Mirrored even samples, for odd n as well.
    e[-1] = e[1];
    e[nh] = e[nh - 1];
    e[nh + 1] = e[nh - 2];
    for (int32_t k = 0; k < nh; ++k) {
        x[2 * k] = static_cast<T>(e[k]);
        x[2 * k + 1] = static_cast<T>(high[k] + ((9 * (sum(e[k]) + e[k + 1]) - e[k - 1] - e[k + 2] + 8) >> 4));
    }
    if (n & 1) x[n - 1] = static_cast<T>(last_low);
}

// A negative clamp_to turns the limit off. The limit is an upper one only, so negative samples
// pass, and results of the column pass are not clamped before the row pass reads them.
template <class T, class kernel_fn>
void transform_level(T* const* plane, int32_t rows, int32_t columns, kernel_fn kernel,
                     int32_t clamp_to = -1) {
    const int32_t longest = std::max(rows, columns);
    // Sized for the longer side so that both passes can share them.
    std::vector<int32_t> low(static_cast<size_t>(longest / 2 + 5)), high(static_cast<size_t>(longest / 2 + 1));
    // Columns four at a time, so that each pass over the rows reads four
    // adjacent samples.
    std::vector<T> column(static_cast<size_t>(rows) * 4);
    T* c4[4] = {column.data(), column.data() + rows, column.data() + 2 * rows, column.data() + 3 * rows};
    int32_t c = 0;
    for (; c + 4 <= columns; c += 4) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t j = 0; j < 4; ++j) c4[j][r] = plane[r][c + j];
        for (int32_t j = 0; j < 4; ++j) kernel(c4[j], rows, low.data(), high.data());
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t j = 0; j < 4; ++j) plane[r][c + j] = c4[j][r];
    }
    // The columns left over reuse the first buffer: 10 columns make two groups of four and two
    // single ones.
    for (; c < columns; ++c) {
        for (int32_t r = 0; r < rows; ++r) c4[0][r] = plane[r][c];
        kernel(c4[0], rows, low.data(), high.data());
        for (int32_t r = 0; r < rows; ++r) plane[r][c] = c4[0][r];
    }
    for (int32_t r = 0; r < rows; ++r) {
        kernel(plane[r], columns, low.data(), high.data());
        if (clamp_to >= 0)
            for (int32_t i = 0; i < columns; ++i)
                if (plane[r][i] > clamp_to) plane[r][i] = static_cast<T>(clamp_to);
    }
}

}  // namespace

// These overloads are the entry points to the file-local kernels for single vectors; the caller
// supplies the scratch arrays.
void inverse_two_ten(int16_t* x, int32_t n, int32_t* low, int32_t* high) { two_ten(x, n, low, high); }
void inverse_two_ten(int32_t* x, int32_t n, int32_t* low, int32_t* high) { two_ten(x, n, low, high); }
void inverse_two_six(int16_t* x, int32_t n, int32_t* low, int32_t* high) { two_six(x, n, low, high); }
void inverse_two_six(int32_t* x, int32_t n, int32_t* low, int32_t* high) { two_six(x, n, low, high); }
void inverse_nine_seven(int16_t* x, int32_t n, int32_t* low, int32_t* high) { nine_seven(x, n, low, high); }
void inverse_nine_seven(int32_t* x, int32_t n, int32_t* low, int32_t* high) { nine_seven(x, n, low, high); }

void inverse_wavelet_level(int16_t* const* plane, int32_t rows, int32_t columns, int32_t filter_kind) {
    switch (filter_kind) {
        case WAVELET_FILTER_TWO_SIX:
            transform_level(plane, rows, columns, two_six<int16_t>);
            break;
        case WAVELET_FILTER_NINE_SEVEN:
            transform_level(plane, rows, columns, nine_seven<int16_t>);
            break;
        // Any value not listed above, WAVELET_FILTER_TWO_TEN_WIDE included, gets the 16-bit
        // two-ten kernel here.
        default:
            transform_level(plane, rows, columns, two_ten<int16_t>);
            break;
    }
}

void inverse_wavelet_level_wide(int32_t* const* plane, int32_t rows, int32_t columns, int32_t bits_stored) {
    // 12 bits give a limit of 4095. From 31 bits up it is the largest int32_t, which clamps
    // nothing and keeps the cast in range.
    const int32_t top = bits_stored >= 31 ? 0x7FFFFFFF : static_cast<int32_t>((int64_t(1) << bits_stored) - 1);
    transform_level(plane, rows, columns, two_ten<int32_t>, top);
}

void replicate_chroma(int16_t* const* plane, int32_t rows, int32_t columns) {
    const int32_t half = columns / 2;
    std::vector<int16_t> copy(static_cast<size_t>(half > 0 ? half : 1));
    // Bottom up, because row r fills rows 2r and 2r + 1: r = 3 writes rows 6 and 7 while 0 to 2
    // are still unread. Row 0 writes onto itself, so its samples must be copied first. An odd last
    // row or column is not touched.
    for (int32_t r = rows / 2 - 1; r >= 0; --r) {
        std::copy(plane[r], plane[r] + half, copy.begin());
        for (int32_t c = 0; c < half; ++c) {
            const int16_t v = copy[static_cast<size_t>(c)];
            plane[2 * r][2 * c] = plane[2 * r][2 * c + 1] = v;
            plane[2 * r + 1][2 * c] = plane[2 * r + 1][2 * c + 1] = v;
        }
    }
}

// The tables hold colour factors scaled by 65536 for chroma offsets -128 to 127; 91881.472 is
// 1.402 * 65536. A chroma sample of 128 adds nothing. A cr of 228 has offset 100, whose entry
// shifted down by 16 is 140, so luma 50 gives 190.
void ycbcr_to_rgb(int32_t rows, int32_t columns, int16_t* const* y, int16_t* const* cb, int16_t* const* cr) {
    int32_t r_cr[256], g_cb[256], g_cr[256], b_cb[256];
    for (int32_t i = -128; i < 128; ++i) {
        r_cr[i + 128] = static_cast<int32_t>(i * 91881.472);
        g_cb[i + 128] = static_cast<int32_t>(i * -22571.515904);
        g_cr[i + 128] = static_cast<int32_t>(i * -46801.87904);
        b_cb[i + 128] = static_cast<int32_t>(i * 116129.792);
    }
    auto index = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // All three samples are read before any is replaced, since the outputs share their
            // planes. Only the table index is limited to 0..255; the sums are stored as they come.
            const int32_t luma = y[r][c];
            const int32_t blue = index(cb[r][c]), red = index(cr[r][c]);
            y[r][c] = static_cast<int16_t>(luma + (r_cr[red] >> 16));
            cb[r][c] = static_cast<int16_t>(luma + ((g_cb[blue] + g_cr[red]) >> 16));
            cr[r][c] = static_cast<int16_t>(luma + (b_cb[blue] >> 16));
        }
}
