// Histogram equalisation: the value-of-interest step through the cumulative
// distribution of an image's pixels, spread over the window's value range.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/histogram.h"

// Keeps the curve as two parallel arrays and the window as four numbers, its two ends and the
// fractions at them. exists and cumulative_at read the curve alone; evaluate and evaluate_inverse
// use both parts.
class histogram_equalization_lut_class : public norva_refable_class, public base_lut_class {
public:
    histogram_equalization_lut_class();
    ~histogram_equalization_lut_class() override = default;
    histogram_equalization_lut_class(const histogram_equalization_lut_class&) = delete;
    histogram_equalization_lut_class& operator=(const histogram_equalization_lut_class&) = delete;

    bool exists() const { return values_ && cumulative_ && number_of_points_ != 0; }
    int initialize(int32_t points);
    // Takes the histogram by value: the stage holds it only while it reads it.
    int create_lut(norva_ref_ptr<histogram_class> histogram);
    // low and high are pixel values, and serve both as the window read from the curve and as the
    // range of the output.
    void set_value_range(double low, double high);
    double cumulative_at(double value) const;

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    double evaluate_inverse(double y) const;
    bool is_invertible() const;
    int make_invertible();

    int32_t get_number_of_points() const { return number_of_points_; }
    // A borrowed pointer to number_of_points_ floats, null until initialize succeeds; the object
    // keeps ownership.
    const float* get_values() const { return values_.get(); }
    const float* get_cumulative() const { return cumulative_.get(); }
    double get_range_low() const { return range_low_; }
    double get_range_high() const { return range_high_; }
    double get_cumulative_low() const { return cumulative_low_; }
    double get_cumulative_high() const { return cumulative_high_; }

private:
    norva_buffer_ptr<float[]> values_;
    norva_buffer_ptr<float[]> cumulative_;
    // Set only after both buffers are in place, so a nonzero count means that both arrays have
    // that many entries.
    int32_t number_of_points_;
    double range_low_;
    double range_high_;
    // Cached by set_value_range and not recomputed when the curve changes.
    double cumulative_low_;
    double cumulative_high_;
};
