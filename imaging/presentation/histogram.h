// The histogram of one grey-scale plane (or a rectangle of it), one bin per
// stored value from the smallest to the largest present, and the automatic
// window cut from it.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "imaging/planes/region_rect.h"

class histogram_class : public norva_refable_class {
public:
    histogram_class();
    virtual ~histogram_class() = default;
    histogram_class(const histogram_class&) = delete;
    histogram_class& operator=(const histogram_class&) = delete;

    bool exists() const { return bins_ != nullptr || number_of_entries_ != 0; }
    // A new block of bins, not cleared; the counts are the filler's to zero.
    int initialize(int32_t minimum, int32_t maximum, int32_t number_of_entries);
    int32_t* get_addr_hist() const;
    void set_region(int32_t left, int32_t top, int32_t width, int32_t height);
    // Height before width, as every caller takes them.
    void get_region(int32_t& left, int32_t& top, int32_t& height, int32_t& width) const;
    // Cuts the darkest and brightest thousandth (within the limits; a high
    // limit of 0 is none) and gives the rest's centre and width through
    // slope and intercept.
    int return_window_level(double slope, double intercept, int32_t& centre, int32_t& width, int32_t low_limit,
                            int32_t high_limit) const;

    int32_t get_minimum_value() const { return minimum_value_; }
    int32_t get_maximum_value() const { return maximum_value_; }
    int32_t get_number_of_entries() const { return number_of_entries_; }

private:
    int32_t minimum_value_;
    int32_t maximum_value_;
    int32_t number_of_entries_;
    norva_buffer_ptr<int32_t[]> bins_;
    int32_t region_left_;
    int32_t region_top_;
    int32_t region_width_;
    int32_t region_height_;
};

class histogram_generate_class : public norva_refable_class {
public:
    histogram_generate_class();
    virtual ~histogram_generate_class() = default;
    histogram_generate_class(const histogram_generate_class&) = delete;
    histogram_generate_class& operator=(const histogram_generate_class&) = delete;

    // pixels: rows x columns pixels of bits_per_pixel (8 or 16), one row
    // after another; only the part of region inside the plane is counted.
    // A generator fills its histogram once.
    int get_histogram(const void* pixels, int32_t rows, int32_t columns, const region_rect& region,
                      int32_t bits_per_pixel, int32_t is_signed);
    void get_histogram_object(norva_ref_ptr<histogram_class>& out) const { out = histogram_; }

private:
    norva_ref_ptr<histogram_class> histogram_;
};
