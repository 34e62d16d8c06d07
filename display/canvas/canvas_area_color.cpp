/*
 * Keeps an ordered list of value ranges, each with a color, and turns palette numbers and colors
 * into pixel values. Regions are appended one at a time and read back by index. The count is the
 * shared state that bounds the reads, copies and comparisons, so it drops to zero whenever storage
 * for the regions cannot be had. A flag set at construction decides whether limits are converted
 * through slope and intercept or used as they are. The free functions at the end keep no state.
 */
#include "display/canvas/canvas_area_color.h"

#include <cmath>
#include <cstring>

#include "base/norva_log.h"

using port::win::COLORREF;
using port::win::RGB;

image_canvas_area_color_class::image_canvas_area_color_class(int32_t modality_values)
    : modality_values_(modality_values), count_(0) {}

// Starts from an empty list so that the assignment works on initialized members; the base is
// default-constructed, not copied from the other object.
image_canvas_area_color_class::image_canvas_area_color_class(const image_canvas_area_color_class& other)
    : norva_refable_class(), modality_values_(0), count_(0) {
    *this = other;
}

image_canvas_area_color_class& image_canvas_area_color_class::operator=(const image_canvas_area_color_class& other) {
    static const char name[] = "image_canvas_area_color_class::operator=";
    if (this == &other) return *this;
    modality_values_ = other.modality_values_;
    count_ = other.count_;
    if (count_ <= 0) {
        count_ = 0;
        regions_.set_array_length(0);
        return *this;
    }
    // On failure the object ends up empty but has already taken the other's modality flag.
    if (!regions_.set_array_length(count_)) {
        norva_log_error() << name << ": Out of memory error constructing new object" << norva_log_eol;
        count_ = 0;
        return *this;
    }
    std::memcpy(regions_.array(), other.regions_.array(), static_cast<size_t>(count_) * sizeof(canvas_area_color_region));
    return *this;
}

// Returns 0, or -1 when memory runs out, which loses the earlier regions too. Overlapping or
// reversed limits are stored unchecked.
int image_canvas_area_color_class::add_region(int32_t low, int32_t high, int32_t color) {
    static const char name[] = "image_canvas_area_color_class::add_region";
    if (!regions_.reset_array_length(count_ + 1)) {
        // The array let its old regions go as well.
        norva_log_error() << name << ": Out of memory adding region " << count_ << norva_log_eol;
        count_ = 0;
        return -1;
    }
    regions_[count_] = canvas_area_color_region{low, high, color};
    ++count_;
    return 0;
}

// On a bad index, out is left untouched and -1 is returned.
int image_canvas_area_color_class::get_region_info(int32_t index, canvas_area_color_region& out) const {
    static const char name[] = "image_canvas_area_color_class::get_region_info";
    if (index < 0 || index >= count_) {
        norva_log_error() << name << ": index " << index << " not within allowed bounds 0 to " << count_ - 1
                          << norva_log_eol;
        return -1;
    }
    out = regions_[index];
    return 0;
}

// A null other equals an empty list. Regions are compared in order, so the same ones added in a
// different sequence are unequal.
bool image_canvas_area_color_class::equals(const image_canvas_area_color_class* other) const {
    if (!other) return count_ == 0;
    if (count_ != other->count_) return false;
    if (count_ == 0) return true;
    return std::memcmp(regions_.array(), other->regions_.array(),
                       static_cast<size_t>(count_) * sizeof(canvas_area_color_region)) == 0;
}

// Inverts value = stored * slope + intercept, rounding to nearest: 40 with slope 1 and intercept
// -1024 gives 1064.
int32_t image_canvas_area_color_class::value_to_stored(int32_t value, double slope, double intercept) const {
    if (!modality_values_) return value;
    // Avoids dividing by zero.
    if (slope == 0) slope = 0.0001;
    const double v = std::round((value - intercept) / slope);
    // A small slope sends limits far beyond any stored value: hold them at the ends.
    if (std::isnan(v)) return 0;
    // Converting a double outside the int32_t range is undefined, so both ends are caught before
    // the cast.
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

COLORREF color_from_canvas_palette(int32_t value) {
    static const char name[] = "color_from_canvas_palette";
    static const COLORREF low[11] = {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),   RGB(128, 128, 0),
                                     RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128), RGB(192, 192, 192),
                                     RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 126, 0)};
    static const COLORREF high[10] = {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),
                                      RGB(0, 255, 0),     RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),
                                      RGB(0, 255, 255),   RGB(255, 255, 255)};
    if (value >= 0 && value <= 10) return low[value];
    // The upper block is shifted down to index from 0: 246 gives high[0] and 255 gives high[9],
    // white. Values 11 to 245 fall through to black.
    if (value >= 246 && value <= 255) return high[value - 246];
    norva_log_info() << name << ": invalid canvas_palette_color_enum :" << value << ": setting Black" << norva_log_eol;
    return RGB(0, 0, 0);
}

uint16_t colorref_to_16_bit(int32_t fifteen_bit, COLORREF color) {
    return rgb_to_16_bit(fifteen_bit, port::win::GetRValue(color), port::win::GetGValue(color),
                         port::win::GetBValue(color));
}

uint16_t palette_color_to_16_bit(int32_t fifteen_bit, int32_t value) {
    return colorref_to_16_bit(fifteen_bit, color_from_canvas_palette(value));
}

uint32_t colorref_to_32_bit(COLORREF color) { return port::gdi::rgb_of(color); }
