// What the geometry functions append to an image's caption list: single and
// multi-line texts and polylines, each added at the end of the list.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_string.h"

// Text drawn along a direction instead of horizontally.
struct caption_font_orientation {
    uint8_t flag_1 = 0;
    uint8_t flag_2 = 0;
    float dx = 0;
    float dy = 0;
};

struct caption_text_record {
    // A multi-line text separates its lines with '\n'.
    norva_string_class text;
    float x = 0;
    float y = 0;
    int32_t layout_1 = 0;
    int32_t layout_2 = 0;
    int32_t has_orientation = 0;
    caption_font_orientation orientation;
};

class caption_polyline_record {
public:
    caption_polyline_record() : count_(0), alt_colour_(0) {}
    caption_polyline_record(const caption_polyline_record&) = delete;
    caption_polyline_record& operator=(const caption_polyline_record&) = delete;

    // The mode is 1 for a fresh outline; 0, or -1 for a bad count or no memory.
    int set_num_points(int32_t count, int32_t mode);
    int32_t get_num_points() const { return count_; }
    // 0, or -1 for an index out of range.
    int set_point(int32_t index, float x, float y);
    int get_point(int32_t index, float& x, float& y) const;
    void set_alt_colour(int32_t flag) { alt_colour_ = flag; }
    int32_t get_alt_colour() const { return alt_colour_; }

private:
    norva_buffer_ptr<float[]> xs_;
    norva_buffer_ptr<float[]> ys_;
    int32_t count_;
    int32_t alt_colour_;
};

// The text with a line break between every two characters, for a label
// written downwards as a multi-line text.
norva_string_class caption_one_character_per_line(const norva_string_class& text);

class caption_sink_class {
public:
    virtual ~caption_sink_class() = default;
    // Each returns the new item's index, or -1 when it was not added.
    virtual int add_text(const caption_text_record& text) = 0;
    virtual int add_multiline_text(const caption_text_record& text) = 0;
    virtual int add_polyline(const caption_polyline_record& line) = 0;
};
