/*
 * Converts a grey-scale window between the whole modality units the record stores and the
 * fractions, mirrored values and captions its callers use, and decides when two records match. The
 * fraction operations check the depth, take the lowest and highest modality value from
 * value_range() and work within that range; is_display_inverted() decides whether the centre is
 * mirrored in it. Depth, slope, intercept and stages are read at each call, so they must be in
 * place before a window is set from fractions; changing them later leaves the stored window as it
 * is.
 */
#include "imaging/presentation/presentation_record.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/norva_log.h"
#include "imaging/presentation/lut_containers.h"

namespace {

// Truncation toward zero that saturates instead of overflowing.
int64_t truncate_saturating(double v) {
    // Only NaN differs from itself. It has to be caught here, because both comparisons below are
    // false for it and converting it to an integer is undefined.
    if (!(v == v)) return 0;
    // The limits are those of 32 bits although the result has 64, so callers can add, subtract and
    // double a few results without overflow.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int64_t>(v);
}

// Needed after such sums: a centre moved to highest + h can pass the 32-bit limit even when both
// terms fit.
int32_t to_int32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void format_thousandths(norva_string_class& out, double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.3f", v);
    out = text;
}

}  // namespace

// The starting window covers the unsigned range of the depth: 12 bits give width 4095 and centre
// 2047, 8 bits 255 and 127. A refused depth is replaced before anything is derived from it, so
// bits_stored and the window agree.
presentation_lut_class::presentation_lut_class(int32_t bit_depth)
    : gamma_parameters{0.0f, 2.5f, 1.0f, 2.2f},
      window_width(0),
      window_center(0),
      rescale_slope(1.0f),
      rescale_intercept(0.0f),
      invert_on_input(0),
      invert_on_output(0),
      use_od_curve(0),
      is_od(0),
      is_monochrome1(0),
      bits_stored(0),
      is_signed(0),
      lowest_stored_value(0) {
    static const char name[] = "presentation_lut_class::presentation_lut_class";
    if (bit_depth < 1 || bit_depth > 24) {
        norva_log_error() << name << ": incorrect bit depth: " << bit_depth << ", setting to 8-bit" << norva_log_eol;
        bit_depth = 8;
    }
    for (float& g : screen_gamma) g = 2.2f;
    window_width = (1 << bit_depth) - 1;
    window_center = (1 << bit_depth) / 2 - 1;
    bits_stored = bit_depth;
}

namespace {

// Identity comes first, which also makes two null references equal. A null against an object is
// never equal, and same_curve() is reached only with both present.
template <typename stage>
bool same_stage(const norva_ref_ptr<stage>& a, const norva_ref_ptr<stage>& b, bool by_curve) {
    if (a == b) return true;
    return by_curve && a && b && a->same_curve(*b);
}

}  // namespace

// by_curve relaxes only the presentation stage and the display responses; the equalization,
// modality and VOI stages match by identity in both modes. A new field that affects the screen
// table must be added here, or records that differ in it will pass as equal.
bool presentation_lut_class::equal(const presentation_lut_class& o, bool by_curve) const {
    for (int i = 0; i < PRESENTATION_SCREEN_COUNT; ++i)
        if (screen_gamma[i] != o.screen_gamma[i] || !same_stage(display_response[i], o.display_response[i], by_curve))
            return false;
    for (int i = 0; i < 4; ++i)
        if (gamma_parameters[i] != o.gamma_parameters[i]) return false;
    return same_stage(presentation_lut, o.presentation_lut, by_curve) && equalization_lut == o.equalization_lut &&
           modality_lut == o.modality_lut && voi_lut == o.voi_lut && window_width == o.window_width &&
           window_center == o.window_center && rescale_slope == o.rescale_slope &&
           rescale_intercept == o.rescale_intercept && invert_on_input == o.invert_on_input &&
           invert_on_output == o.invert_on_output && use_od_curve == o.use_od_curve && is_od == o.is_od &&
           is_monochrome1 == o.is_monochrome1 && bits_stored == o.bits_stored && is_signed == o.is_signed &&
           lowest_stored_value == o.lowest_stored_value;
}

bool presentation_lut_class::operator==(const presentation_lut_class& o) const { return equal(o, false); }

bool presentation_lut_class::same_table(const presentation_lut_class& o) const { return equal(o, true); }

void presentation_lut_class::set_display_response(int32_t screen, norva_ref_ptr<display_response_lut_class> response) {
    static const char name[] = "presentation_lut_class::set_display_response";
    if (screen < 0 || screen >= PRESENTATION_SCREEN_COUNT) {
        norva_log_error() << name << ": screen of " << screen << " is out of range.  Correct range is 0 -> "
                          << static_cast<int>(PRESENTATION_SCREEN_COUNT) << ".  Ignoring display response."
                          << norva_log_eol;
        return;
    }
    display_response[screen] = response;
}

// Each inversion cancels another. MONOCHROME1 alone with slope 1 gives true; with slope -1 as well
// it gives false. is_od and is_monochrome1 count as one inversion even when both are set.
bool presentation_lut_class::is_display_inverted() const {
    const bool a = invert_on_input != 0;
    const bool b = is_od != 0 || is_monochrome1 != 0;
    const bool c = rescale_slope < 0;
    return a != b ? !c : c;
}

int presentation_lut_class::get_stored_value_range(int32_t& lowest, int32_t& highest) const {
    static const char name[] = "presentation_lut_class::get_stored_value_range";
    if (bits_stored < 1 || bits_stored > 32) {
        norva_log_error() << name << ": no stored range for " << bits_stored << " bits" << norva_log_eol;
        return -1;
    }
    // The shift is done in 64 bits because 32 stored bits need 2^32. Twelve signed bits give -2048
    // to 2047, twelve unsigned 0 to 4095; 32 unsigned bits are cut at 2147483647.
    const int64_t span = int64_t{1} << bits_stored;
    const int64_t low = is_signed ? -span / 2 : 0, high = low + span - 1;
    lowest = static_cast<int32_t>(std::max<int64_t>(low, INT32_MIN));
    highest = static_cast<int32_t>(std::min<int64_t>(high, INT32_MAX));
    return 0;
}

// Narrower than the constructor, which accepts up to 24 bits: a record with 17 to 24 can exist,
// but its fraction, mirror and caption calls return -1.
bool presentation_lut_class::bits_usable(const char* name) const {
    if (bits_stored >= 1 && bits_stored <= 16) return true;
    norva_log_error() << name << ": illegal bits_stored: " << bits_stored << ", must be in range 1-16" << norva_log_eol;
    return false;
}

// Without a usable table the two ends of the stored range go through slope and intercept: 12 bits
// from 0 with slope 1 and intercept -1024 give -1024 to 3071. A negative slope turns the ends
// round, hence the swap at the end.
void presentation_lut_class::value_range(bool with_modality_table, int64_t& lowest, int64_t& highest) const {
    if (with_modality_table && modality_lut && modality_lut->is_valid()) {
        int32_t bits = 8;
        if (modality_lut->get_output_bits(bits) != 0) bits = 8;
        if (bits < 0) bits = 0;
        // At most 31 bits keeps the highest value, 2^31 - 1, inside 32 bits. At 0 bits the range
        // is 0 to 0, which the fraction calls refuse as empty.
        if (bits > 31) bits = 31;
        lowest = 0;
        highest = (int64_t{1} << bits) - 1;
    } else {
        const double top = static_cast<double>(lowest_stored_value) + std::ldexp(1.0, bits_stored) - 1.0;
        lowest = truncate_saturating(lowest_stored_value * static_cast<double>(rescale_slope) + rescale_intercept);
        highest = truncate_saturating(top * rescale_slope + rescale_intercept);
    }
    if (highest < lowest) {
        const int64_t t = lowest;
        lowest = highest;
        highest = t;
    }
}

// For a range of -1024 to 3071, centre 0.5 and width 0.25 give width 1024 and centre 1024; on an
// inverted display the centre becomes 1023. On failure the old window stays.
int presentation_lut_class::set_frac_wl(float centre_fraction, float width_fraction) {
    static const char name[] = "presentation_lut_class::set_frac_wl";
    if (!bits_usable(name)) return -1;
    if (!std::isfinite(centre_fraction) || !std::isfinite(width_fraction)) {
        norva_log_error() << name << ": window fractions must be finite, not " << centre_fraction << " and "
                          << width_fraction << norva_log_eol;
        return -1;
    }
    int64_t lowest = 0, highest = 0;
    value_range(true, lowest, highest);
    const int64_t range = highest - lowest;
    // A slope of 0 leaves no range: the window would come out 0 wide.
    if (range == 0) {
        norva_log_error() << name << ": empty value range (slope " << rescale_slope << "); window not set"
                          << norva_log_eol;
        return -1;
    }

    int64_t width = truncate_saturating(static_cast<double>(width_fraction) * range + 0.5);
    if (width <= 0) {
        width = 1;
        norva_log_info() << name << ": can't set window width < 0.  Setting to " << 1 << norva_log_eol;
    }
    if (width > 2 * range) {
        width = 2 * range;
        norva_log_info() << name << ": window width set too high.  Setting to " << static_cast<long long>(width)
                         << norva_log_eol;
    }
    const double c = static_cast<double>(centre_fraction) * range + lowest;
    int64_t centre = truncate_saturating(centre_fraction >= 0 ? c + 0.5 : c - 0.5);
    const int64_t h = width / 2;
    // Moves a window lying wholly outside the range back until it touches the nearer end. With
    // range 0 to 4095, width 1024 and a centre of -4095, the centre becomes -512.
    if (centre + h < lowest) centre = lowest - h;
    if (centre - h > highest) centre = highest + h;
    // The fractions are in displayed orientation but the stored centre is in modality units, so it
    // is mirrored here. get_frac_wl() undoes this, and the two must change together.
    if (is_display_inverted()) centre = lowest + highest - centre;
    window_width = to_int32(width);
    window_center = to_int32(centre);
    return 0;
}

int presentation_lut_class::set_min_max_window(int32_t lowest_stored, int32_t highest_stored) {
    static const char name[] = "presentation_lut_class::set_min_max_window";
    modality_lut_container_class modality(modality_lut, rescale_slope, rescale_intercept);
    // A negative slope can make the lowest stored value the larger result, so the ends are ordered
    // by min and max below.
    const double a = modality.evaluate(lowest_stored), b = modality.evaluate(highest_stored);
    if (!std::isfinite(a) || !std::isfinite(b)) {
        norva_log_error() << name << ": no modality values for " << lowest_stored << " to " << highest_stored
                          << norva_log_eol;
        return -1;
    }
    // Whole units that hold both ends. The window stage runs from the centre
    // less half the width (rounded up) over the width: the lowest value at
    // its low end, the highest at its high end.
    const int64_t low = truncate_saturating(std::floor(std::min(a, b)));
    const int64_t high = truncate_saturating(std::ceil(std::max(a, b)));
    // At least 1, so an image of one value still gets a window. If both ends are 7, the width is 1
    // and the centre 8, and the window starts at 7.
    const int64_t width = std::max<int64_t>(high - low, 1);
    window_width = to_int32(width);
    window_center = to_int32(low + (width + 1) / 2);
    return 0;
}

// Reverses set_frac_wl() up to rounding: width 1024 in a range of 4095 reads back as about
// 0.25006. The outputs are untouched on failure.
int presentation_lut_class::get_frac_wl(float& centre_fraction, float& width_fraction) const {
    static const char name[] = "presentation_lut_class::get_frac_wl";
    if (!bits_usable(name)) return -1;
    int64_t lowest = 0, highest = 0;
    value_range(true, lowest, highest);
    const int64_t range = highest - lowest;
    // A slope of 0 leaves no range to be a fraction of.
    if (range == 0) {
        norva_log_error() << name << ": empty value range (slope " << rescale_slope
                          << "); no window fractions" << norva_log_eol;
        return -1;
    }
    width_fraction = static_cast<float>(static_cast<double>(window_width) / range);
    double c = (static_cast<double>(window_center) - lowest) / range;
    if (is_display_inverted()) c = 1.0 - c;
    centre_fraction = static_cast<float>(c);
    return 0;
}

// Passes false to value_range(), so a modality table has no influence here. In a range of -1024 to
// 3071 a centre of 40 becomes 2007; the width is unchanged.
int presentation_lut_class::get_inverted_wl(float& centre, float& width) const {
    static const char name[] = "presentation_lut_class::get_inverted_wl";
    if (!bits_usable(name)) return -1;
    int64_t lowest = 0, highest = 0;
    value_range(false, lowest, highest);
    centre = static_cast<float>(lowest + highest - window_center);
    width = static_cast<float>(window_width);
    return 0;
}

int presentation_lut_class::get_data_window_strings(norva_string_class& centre_text,
                                                    norva_string_class& width_text) const {
    static const char name[] = "presentation_lut_class::get_data_window_strings";
    if (!bits_usable(name)) return -1;
    float centre_fraction = 0, width_fraction = 0;
    // The fractions themselves are not used; the call makes an empty value range fail before any
    // text is written.
    if (get_frac_wl(centre_fraction, width_fraction) != 0) {
        norva_log_error() << name << ": cannot get the fractional window/level" << norva_log_eol;
        return -1;
    }
    if (is_od) {
        float c = static_cast<float>(window_center), w = static_cast<float>(window_width);
        // The result needs no check, since the depth was already accepted above. In a range of 0
        // to 4095 a centre of 1500 becomes 2595 and shows as "2.595"; on an inverted display it
        // stays "1.500".
        if (!is_display_inverted()) get_inverted_wl(c, w);
        format_thousandths(centre_text, c * 0.001);
        format_thousandths(width_text, w * 0.001);
        return 0;
    }
    // Only reached when is_od is 0. The centre is scaled without mirroring: 2000 shows as "1.600".
    if (voi_lut && bits_stored > 8 && voi_lut->is_valid() && voi_lut->is_logarithmic()) {
        const double k = 0.0008001709401709401;
        format_thousandths(centre_text, window_center * k);
        format_thousandths(width_text, window_width * k);
        return 0;
    }
    centre_text = static_cast<int>(window_center);
    width_text = static_cast<int>(window_width);
    return 0;
}
