// A caption list that records what is appended to it, for the tests of the
// geometry functions that write captions.
#pragma once
#include <string>
#include <vector>

#include "markup/captions/caption_sink.h"

// Stands in for a caption list and keeps a copy of each accepted caption, so that a test can
// compare what was written. Text and polyline calls are both turned into one record type and go
// through the same add, which answers with the new index or with -1. Fields that a kind doesn't
// use keep their defaults.
struct recorded_caption {
    enum kind_code { text, multiline_text, polyline } kind;
    std::string value;
    float x = 0;
    float y = 0;
    int layout_1 = 0;
    int layout_2 = 0;
    int has_orientation = 0;
    caption_font_orientation orientation;
    std::vector<float> xs;
    std::vector<float> ys;
    int alt_colour = 0;
};

class recording_captions : public caption_sink_class {
public:
    int add_text(const caption_text_record& t) override { return add(record(recorded_caption::text, t)); }
    int add_multiline_text(const caption_text_record& t) override {
        return add(record(recorded_caption::multiline_text, t));
    }
    int add_polyline(const caption_polyline_record& line) override {
        recorded_caption c;
        // kind has no default value, so each path must set it before the record is stored.
        c.kind = recorded_caption::polyline;
        for (int32_t i = 0; i < line.get_num_points(); ++i) {
            float x = 0, y = 0;
            line.get_point(i, x, y);
            c.xs.push_back(x);
            c.ys.push_back(y);
        }
        c.alt_colour = line.get_alt_colour();
        return add(c);
    }

    std::vector<recorded_caption> items;
    // Appends fail from this index on.
    size_t refuse_from = static_cast<size_t>(-1);

private:
    static recorded_caption record(recorded_caption::kind_code kind, const caption_text_record& t) {
        recorded_caption c;
        c.kind = kind;
        c.value = t.text.str();
        c.x = t.x;
        c.y = t.y;
        c.layout_1 = t.layout_1;
        c.layout_2 = t.layout_2;
        c.has_orientation = t.has_orientation;
        c.orientation = t.orientation;
        return c;
    }
    int add(const recorded_caption& c) {
        // With refuse_from = 2 the first two appends return 0 and 1, and the third returns -1 and
        // leaves the list as it was.
        if (items.size() >= refuse_from) return -1;
        items.push_back(c);
        return static_cast<int>(items.size() - 1);
    }
};
