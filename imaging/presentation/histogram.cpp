/*
 * Counts the stored values in a rectangle of a plane, one bin per value, and derives a display
 * window from the counts. The generator clips the region, counts with the code for the pixel type
 * and records the clipped rectangle on its histogram only when that succeeds. Window finding then
 * reads the bins alone, so it can be repeated with other limits without the pixels. Failures are
 * logged and returned as -1.
 */
#include "imaging/presentation/histogram.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/norva_log.h"

namespace {

// Truncation toward zero that saturates instead of overflowing.
int32_t saturate_to_int32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Counts one rectangle of a plane of pixel_type into histogram, which must
// still be empty.
template <class pixel_type>
int get_histogram_internal(const pixel_type* pixels, int32_t columns, const region_rect& rect,
                           histogram_class& histogram) {
    static const char name[] = "get_histogram_internal";
    if (histogram.exists()) {
        norva_log_error() << name << ": histogram buffer already in use."
                          << "  Can't set up histogram." << norva_log_eol;
        return -1;
    }
    // 64-bit, so that row offsets in large planes do not overflow.
    const int64_t stride = columns;
    // Locals: the bins the counting writes might otherwise be the rectangle.
    const int32_t width = rect.width, height = rect.height;
    // at_zero is where the bin of value 0 belongs, so a sample indexes its bin directly: with low
    // 100, value 105 lands in bin 5. Negative samples index below at_zero.
    auto count_into = [=](int32_t* at_zero) {
        for (int32_t r = 0; r < height; ++r) {
            const pixel_type* row = pixels + (rect.y + r) * stride + rect.x;
            for (int32_t c = 0; c < width; ++c) ++at_zero[row[c]];
        }
    };
    const int64_t span = int64_t{1} << (8 * sizeof(pixel_type));
    int32_t low = 0, high = 0;
    // A table for the whole type has 256 or 65536 bins. A 100 x 100 region of 16-bit pixels has
    // only 10000 samples, so it is read twice instead; 512 x 512 is 262144 and goes through the
    // table.
    if (static_cast<int64_t>(width) * height < span) {
        // A few samples: their range first, then bins for it alone.
        pixel_type lowest = pixels[rect.y * stride + rect.x], highest = lowest;
        for (int32_t r = 0; r < height; ++r) {
            const pixel_type* row = pixels + (rect.y + r) * stride + rect.x;
            for (int32_t c = 0; c < width; ++c) {
                lowest = row[c] < lowest ? row[c] : lowest;
                highest = row[c] > highest ? row[c] : highest;
            }
        }
        low = lowest;
        high = highest;
        if (histogram.initialize(low, high, high - low + 1) != 0) return -1;
        // initialize leaves the bins uncleared, and count_into only adds.
        std::memset(histogram.get_addr_hist(), 0, static_cast<size_t>(high - low + 1) * sizeof(int32_t));
        count_into(histogram.get_addr_hist() - low);
    } else {
        // Many: one pass into a bin for every value the type has, then the
        // range of the values present.
        const int64_t offset = std::numeric_limits<pixel_type>::is_signed ? span / 2 : 0;
        norva_buffer_ptr<int32_t[]> counts = norva_alloc_buffer<int32_t>(static_cast<size_t>(span), true);
        if (!counts) {
            norva_log_error() << name << ": unable to get " << static_cast<long long>(span) << " bins"
                              << norva_log_eol;
            return -1;
        }
        // Signed types need the offset: for int16_t it is 32768, so -5 is counted at index 32763,
        // and subtracting the offset below gives -5 back.
        count_into(counts.get() + offset);
        // The rectangle holds at least one pixel, so a nonzero bin stops both searches inside the
        // table.
        int64_t first = 0, last = span - 1;
        while (counts[first] == 0) ++first;
        while (counts[last] == 0) --last;
        low = static_cast<int32_t>(first - offset);
        high = static_cast<int32_t>(last - offset);
        if (histogram.initialize(low, high, high - low + 1) != 0) return -1;
        std::memcpy(histogram.get_addr_hist(), counts.get() + first,
                    static_cast<size_t>(high - low + 1) * sizeof(int32_t));
    }
    const int32_t n = high - low + 1;
    // A rectangle with one value throughout ends as a failure although its bin is already filled;
    // exists() is then true, and another count into this histogram is refused.
    if (n == 1) {
        norva_log_error() << name << ": histogram is invalid." << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ histogram

histogram_class::histogram_class()
    : minimum_value_(0),
      maximum_value_(0),
      number_of_entries_(0),
      region_left_(0),
      region_top_(0),
      region_width_(0),
      region_height_(0) {}

int histogram_class::initialize(int32_t minimum, int32_t maximum, int32_t number_of_entries) {
    static const char name[] = "histogram_class::initialize";
    if (number_of_entries == 0) return 0;
    const int64_t bytes = static_cast<int64_t>(number_of_entries) * 4;
    // The old block goes before the new one is requested. If that fails, or the count is negative,
    // the earlier range and count stay while the bins are null.
    bins_.reset();
    if (number_of_entries > 0) bins_ = norva_alloc_buffer<int32_t>(static_cast<size_t>(number_of_entries));
    if (!bins_) {
        norva_log_error() << name << ": error getting new memory of size " << static_cast<long long>(bytes)
                          << " to store histogram LUT object" << norva_log_eol;
        return -1;
    }
    minimum_value_ = minimum;
    maximum_value_ = maximum;
    number_of_entries_ = number_of_entries;
    // Range and count must agree: -5 to 10 needs 16 entries. The check follows the storing, so a
    // mismatch returns -1 with bins and range in place.
    if (static_cast<int64_t>(number_of_entries) != static_cast<int64_t>(maximum) - minimum + 1) {
        norva_log_error() << name << ": there is a problem when trying to create the histogram."
                          << " The input values min = " << minimum << " max = " << maximum
                          << " number_of_entries = " << number_of_entries << " are conflicting" << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t* histogram_class::get_addr_hist() const {
    static const char name[] = "histogram_class::get_addr_hist";
    if (!bins_) norva_log_error() << name << ": original data NULL" << norva_log_eol;
    return bins_.get();
}

void histogram_class::set_region(int32_t left, int32_t top, int32_t width, int32_t height) {
    region_left_ = left;
    region_top_ = top;
    region_width_ = width;
    region_height_ = height;
}

void histogram_class::get_region(int32_t& left, int32_t& top, int32_t& height, int32_t& width) const {
    left = region_left_;
    top = region_top_;
    height = region_height_;
    width = region_width_;
}

// Walks inwards from each end until a thousandth of the total is passed, then steps back one bin.
// Take bins {1, 0, 0, 1000, 998, 0, 0, 1} from minimum 0 with no limits: the threshold is 2, the
// low end stops at bin 3 and steps back to 2, the high end stops at bin 4 and steps back to 5.
// That leaves a = 2 and b = 6, so width 4 and centre 4 at slope 1 and intercept 0.
int histogram_class::return_window_level(double slope, double intercept, int32_t& centre, int32_t& width,
                                         int32_t low_limit, int32_t high_limit) const {
    static const char name[] = "histogram_class::return_window_level";
    if (!exists()) {
        norva_log_error() << name << ": histogram does not exist. "
                          << "Cannot find window level." << norva_log_eol;
        return -1;
    }
    const int64_t minimum = minimum_value_, n = number_of_entries_;
    // Both ends are kept inside the bins: a limit beyond the values present
    // would otherwise index past them.
    int64_t a = 0, b = n;
    // Limits are stored values, before slope and intercept; a is the first bin used and b one past
    // the last. With minimum 100 and values beyond 200, limits 110 and 200 give a = 10 and b =
    // 101.
    if (low_limit > minimum) a = static_cast<int64_t>(low_limit) - minimum;
    if (high_limit != 0 && high_limit < minimum + n - 1) b = static_cast<int64_t>(high_limit) - minimum + 1;
    // exists() can be true from the count alone, so the bins are tested again here.
    if (!bins_ || a >= b || a >= n || b <= 0) {
        norva_log_error() << name << ": no values between the limits " << low_limit << " and " << high_limit
                          << norva_log_eol;
        return -1;
    }
    const int32_t* h = bins_.get();
    int64_t total = 0;
    for (int64_t i = a; i < b; ++i) total += h[i];
    const float threshold = 0.001f * static_cast<float>(total);

    int64_t c = h[a];
    while (c < threshold && a < b - 1) c += h[++a];
    if (a > 0) --a;

    int64_t k = 0;
    c = h[b - 1];
    // The second condition stops the search at bin a, so the window keeps at least one bin.
    while (c < threshold && b - 1 - k > a) {
        ++k;
        c += h[b - 1 - k];
    }
    if (k > 0) --k;
    b -= k;

    // The centre is a position and takes slope and intercept, the width a distance and takes slope
    // only: with slope 1 and intercept -1024, centre 1064 becomes 40 and width 400 stays 400.
    const int64_t w = b - a;
    const int64_t centre_value = minimum + a + w / 2;
    centre = saturate_to_int32(static_cast<double>(centre_value) * slope + intercept);
    width = saturate_to_int32(static_cast<double>(w) * slope);
    return 0;
}

// ------------------------------------------------------------------ generator

histogram_generate_class::histogram_generate_class() : histogram_(new histogram_class) {}

int histogram_generate_class::get_histogram(const void* pixels, int32_t rows, int32_t columns,
                                            const region_rect& region, int32_t bits_per_pixel, int32_t is_signed) {
    static const char name[] = "histogram_generate_class::get_histogram";
    region_rect image(columns, rows, 0, 0);
    region_rect rect;
    // Clipping comes before counting, which relies on a rectangle that is not empty and lies
    // inside the plane.
    rect.intersect(region, image);
    if (rect.is_empty() || !pixels) {
        norva_log_error() << name << ": requested subimage region is outside image boundaries" << norva_log_eol;
        return -1;
    }
    int result = -1;
    if (bits_per_pixel == 8 && !is_signed)
        result = get_histogram_internal(static_cast<const uint8_t*>(pixels), columns, rect, *histogram_);
    else if (bits_per_pixel == 8)
        result = get_histogram_internal(static_cast<const int8_t*>(pixels), columns, rect, *histogram_);
    else if (bits_per_pixel == 16 && !is_signed)
        result = get_histogram_internal(static_cast<const uint16_t*>(pixels), columns, rect, *histogram_);
    else if (bits_per_pixel == 16)
        result = get_histogram_internal(static_cast<const int16_t*>(pixels), columns, rect, *histogram_);
    else
        norva_log_error() << name << ": unsupported bits per pixel " << bits_per_pixel << norva_log_eol;
    if (result != 0) {
        norva_log_error() << name << ": unable to get histogram" << norva_log_eol;
        return -1;
    }
    histogram_->set_region(rect.x, rect.y, rect.width, rect.height);
    return 0;
}
