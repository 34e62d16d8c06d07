/*
 * Holds the points of one caption outline as two parallel coordinate arrays behind index checks,
 * and spreads a label over lines for writing downwards. A record has no points until it has been
 * sized.
 */
#include "markup/captions/caption_sink.h"

#include "base/norva_log.h"

int caption_polyline_record::set_num_points(int32_t count, int32_t mode) {
    static const char name[] = "caption_polyline_record::set_num_points";
    // Far beyond any outline drawn on one image.
    if (count < 0 || count > 1000000) {
        norva_log_error() << name << ": bad point count " << count << norva_log_eol;
        return -1;
    }
    norva_buffer_ptr<float[]> xs = norva_alloc_buffer<float>(static_cast<size_t>(count), true);
    norva_buffer_ptr<float[]> ys = norva_alloc_buffer<float>(static_cast<size_t>(count), true);
    if (!xs || !ys) {
        norva_log_error() << name << ": cannot allocate " << count << " points" << norva_log_eol;
        return -1;
    }
    // Both buffers exist before a member changes, so a refused count or a failed allocation leaves
    // the old points and count in step.
    xs_ = std::move(xs);
    ys_ = std::move(ys);
    count_ = count;
    return 0;
}

int caption_polyline_record::set_point(int32_t index, float x, float y) {
    if (index < 0 || index >= count_) return -1;
    xs_[index] = x;
    ys_[index] = y;
    return 0;
}

int caption_polyline_record::get_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index >= count_) return -1;
    x = xs_[index];
    y = ys_[index];
    return 0;
}

norva_string_class caption_one_character_per_line(const norva_string_class& text) {
    norva_string_class out;
    for (int32_t i = 0; i < text.length(); ++i) {
        // The break goes before every character but the first: "abc" gives "a\nb\nc", and an empty
        // text stays empty.
        if (i > 0) out += '\n';
        out += text[i];
    }
    return out;
}
