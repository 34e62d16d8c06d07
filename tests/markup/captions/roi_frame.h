// Frames for the region statistics tests: a buffer of one or more grey
// images sized exactly (so that a read past it is caught), its layout and
// presentation record, and a pixel source over them for the captions.
#pragma once
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/norva_memory.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/caption_item.h"
#include "tests/markup/support/roi_oracle.h"

namespace roi_test {

// How the pixels are stored.
struct pixel_form {
    const char* name;
    // One or two; both the frame and its layout take the pixel size from here.
    int32_t bytes;
    int32_t is_signed;
    // Set when the two bytes of a pixel are exchanged in the buffer. It is used only with two-byte
    // forms.
    int32_t swap;
};

// The tests pick forms by position, for instance 2 for plain unsigned 16-bit and 5 for swapped
// signed, so the order must stay.
const pixel_form k_forms[] = {
    {"8-bit unsigned", 1, 0, 0},          {"8-bit signed", 1, 1, 0},
    {"16-bit unsigned", 2, 0, 0},         {"16-bit signed", 2, 1, 0},
    {"16-bit unsigned swapped", 2, 0, 1}, {"16-bit signed swapped", 2, 1, 1},
};

typedef std::function<int32_t(int32_t x, int32_t y, int32_t image)> value_function;

// A value every form holds, different from pixel to pixel.
inline int32_t pattern(int32_t x, int32_t y, int32_t image) { return (x * 7 + y * 13 + image * 5) % 100 - 40; }

class frame {
public:
    // The width and height are those of the buffer, after any turn. The value function is called
    // during construction only, and its results are kept apart from the buffer.
    frame(int32_t w, int32_t h, const pixel_form& f, const value_function& value = pattern, int32_t images = 1,
          int32_t rotation = 0)
        : width(w), height(h), form(f), values_(static_cast<size_t>(w) * h * images) {
        memory = new malloc_memory_class();
        const size_t frame_bytes = static_cast<size_t>(w) * h * f.bytes;
        uint8_t* p = static_cast<uint8_t*>(memory->malloc(static_cast<uint32_t>(frame_bytes * images)));
        for (int32_t k = 0; k < images; ++k)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    int32_t v = value(x, y, k);
                    // An unsigned form cannot hold a negative value, so it is kept as a reader
                    // would see it: -40 becomes 216 in one byte and 65496 in two.
                    if (!f.is_signed && v < 0) v += f.bytes == 1 ? 256 : 65536;
                    const size_t at = (static_cast<size_t>(k) * h + y) * w + x;
                    values_[at] = v;
                    uint8_t* out = p + at * f.bytes;
                    if (f.bytes == 1) {
                        out[0] = static_cast<uint8_t>(v);
                    } else {
                        const uint16_t u = static_cast<uint16_t>(v);
                        // The value 0x1234 is stored as 0x3412, which a reader that honours the
                        // swap flag turns back.
                        const uint16_t stored = f.swap ? static_cast<uint16_t>((u << 8) | (u >> 8)) : u;
                        std::memcpy(out, &stored, 2);
                    }
                }
        int32_t uw = w, uh = h;
        // An odd rotation exchanges the sides, so the layout gets the image's own width and height
        // instead of the buffer's.
        if (rotation & 1) std::swap(uw, uh);
        layout = new pixel_info_class(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, f.bytes, 0, 0,
                                      static_cast<int32_t>(frame_bytes), f.swap, 1.0, 1.0, 0, 0,
                                      static_cast<uint32_t>(rotation), uw, uh, 1.0f, 1.0f);
        rescale = new presentation_lut_class(f.bytes * 8);
        rescale->is_signed = f.is_signed;
        // Slope 1 and intercept 0 make a measured mean equal the mean of the stored values. Tests
        // change them through the pointer, even on a const frame.
        rescale->rescale_slope = 1.0f;
        rescale->rescale_intercept = 0.0f;
    }

    // The stored value (as the form reads it) of a pixel.
    double value(int32_t x, int32_t y, int32_t image = 0) const {
        return values_[(static_cast<size_t>(image) * height + y) * width + x];
    }

    // Count, mean and deviation (sample or population) of the pixels.
    struct summary {
        int32_t count = 0;
        double mean = 0;
        // Stays -1 when there are no pixels, which keeps that case apart from a true deviation of
        // 0.
        double deviation = -1;
    };
    summary summarise(const std::vector<roi_oracle::pixel>& pixels, bool sample, int32_t image = 0) const {
        summary s;
        s.count = static_cast<int32_t>(pixels.size());
        if (pixels.empty()) return s;
        double sum = 0, squares = 0;
        for (const roi_oracle::pixel& p : pixels) {
            const double v = value(p.x, p.y, image);
            sum += v;
            squares += v * v;
        }
        s.mean = sum / s.count;
        const double n = s.count;
        // For 10 and 20 the squares add up to 500 and the mean is 15. The sample variance is (500
        // - 450) / 1 = 50, the population variance 250 - 225 = 25. A single pixel has sample
        // variance 0, without dividing by zero.
        const double v =
            sample ? (s.count > 1 ? (squares - n * s.mean * s.mean) / (n - 1) : 0) : squares / n - s.mean * s.mean;
        // Rounding can leave a variance just below zero for equal values, and its root would be
        // NaN.
        s.deviation = v > 0 ? std::sqrt(v) : 0;
        return s;
    }

    int32_t width;
    int32_t height;
    pixel_form form;
    norva_ref_ptr<malloc_memory_class> memory;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> rescale;

private:
    // The expected values come from this copy, so a test that damages the buffer does not change
    // them.
    std::vector<int32_t> values_;
};

// The pixel source a caption measures: a frame as the display hands it.
class frame_source : public caption_pixel_source_class {
public:
    // Only a reference to the frame is kept, so the frame must outlive the source.
    frame_source(const frame& f, int32_t ct, int32_t image = 0) : frame_(f), ct_(ct), image_(image) {}
    norva_ref_ptr<presentation_lut_class> get_presentation() const override { return frame_.rescale; }
    norva_ref_ptr<pixel_info_class> get_pixel_info() const override { return frame_.layout; }
    norva_ref_ptr<base_memory_class> get_frame_buffer() const override { return frame_.memory.get(); }
    int32_t get_ct_flag() const override { return ct_; }
    int32_t get_image_number() const override { return image_; }

private:
    const frame& frame_;
    int32_t ct_;
    int32_t image_;
};

}  // namespace roi_test
