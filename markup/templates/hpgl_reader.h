// The reader of implant templates written in HP-GL plotter text: for each of
// ten pens the polylines it draws (plotter units, 0.025 mm each), the box of
// everything drawn, the tags written in comments and the point markers of
// the marked section. Absolute and relative plotting, pen up and down, pen
// selection, arcs, circles and comments are understood; the other commands
// of the language are recognised and passed over.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

struct hpgl_point {
    int32_t x;
    int32_t y;
};

// One stroke of a pen.
class hpgl_polyline_class : public norva_refable_class {
public:
    virtual ~hpgl_polyline_class() = default;
    std::vector<hpgl_point> points;
};

// A tag number and its text, from a comment "0xNNNNNNNN:text".
class hpgl_tag_class : public norva_refable_class {
public:
    hpgl_tag_class(uint32_t number, const norva_string_class& text) : tag(number), comment(text) {}
    virtual ~hpgl_tag_class() = default;
    uint32_t tag;
    norva_string_class comment;
};

// Kind 0 is the insertion point, 1 the head marker; layer is the pen whose
// layer the marker belongs to.
struct hpgl_point_marker {
    int32_t x;
    int32_t y;
    int32_t kind;
    int32_t layer;
};

enum { HPGL_PEN_COUNT = 10 };

// Results of process_string.
enum {
    HPGL_READ = 0,
    // Read, but the text scales its coordinates: not usable as a template.
    HPGL_SCALED = 1,
    HPGL_OUT_OF_MEMORY = 3,
    HPGL_EMPTY_TEXT = 8,
};

// A scrambled marker parameter turned back: depth + 1 rounds, each of which
// subtracts the code of the digit table's entry at the position (at most 9)
// and replaces every digit by its index in the table.
int32_t hpgl_unscramble_number(int32_t value, int32_t depth, int32_t position);

class norva_hpgl_class : public norva_refable_class {
public:
    norva_hpgl_class();
    virtual ~norva_hpgl_class();
    norva_hpgl_class(const norva_hpgl_class&) = delete;
    norva_hpgl_class& operator=(const norva_hpgl_class&) = delete;

    // Copies length bytes (not necessarily terminated) and reads them:
    // HPGL_READ, HPGL_SCALED, HPGL_EMPTY_TEXT for no text, HPGL_OUT_OF_MEMORY.
    int process_string(const char* text, int32_t length);
    // Reads the copy held.
    int process();

    // The strokes of a pen 0..9 (references to hpgl_polyline_class).
    const norva_list_class& get_pen(int32_t pen) const { return pens[pen]; }
    const norva_list_class& get_tags() const { return tags; }
    const std::vector<hpgl_point_marker>& get_point_markers() const { return point_markers; }
    void get_bounding_box(int32_t& min_x_out, int32_t& min_y_out, int32_t& max_x_out, int32_t& max_y_out) const;

private:
    int parse_file();
    int next_cmd();
    int next_num(int32_t& value);
    int next_pair(int32_t& x, int32_t& y);
    void plot_pairs();
    void aa_input(int32_t relative_centre);
    void ci_input();
    void arc_point(double centre_x, double centre_y, double bearing, double radius);
    int read_quoted_string(norva_string_class& out);
    void read_comment();
    void parse_info(const norva_string_class& comment);
    void set_info(hpgl_tag_class* tag);
    void read_point_marker();
    void end_polyline();
    void extend_bounds(int32_t x, int32_t y);
    // Appends to the stroke being drawn and widens the box.
    void draw_to(int32_t x, int32_t y);
    int next_char();
    void unread_char();
    void reset();
    void clear_lists();

    norva_list_class pens[HPGL_PEN_COUNT];
    norva_list_class tags;
    std::vector<hpgl_point_marker> point_markers;
    norva_buffer_ptr<char[]> text;
    int32_t text_length;
    int32_t min_x;
    int32_t min_y;
    int32_t max_x;
    int32_t max_y;
    int16_t bounds_started;
    hpgl_polyline_class current_polyline;
    int32_t current_x;
    int32_t current_y;
    int16_t current_pen;
    int16_t pen_down;
    int16_t relative;
    int16_t in_marker_section;
    uint32_t read_position;
    int32_t parse_result;
};
