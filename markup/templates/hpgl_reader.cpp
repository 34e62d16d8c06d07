/*
 * Parses HPGL plotter text into polylines per pen, a bounding box, tags and point markers.
 * process_string copies the text, and parse_file then takes one command at a time from next_cmd
 * and lets its handler read arguments through next_num, both fed by next_char. Points drawn with
 * the pen down gather in current_polyline until end_polyline files them under current_pen.
 * Comments work as a side channel: they carry tags, and one particular comment switches the marker
 * section on and off, in which PC commands hold scrambled point markers.
 */
#include "markup/templates/hpgl_reader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/norva_log.h"
#include "markup/templates/hpgl_template_codes.h"

namespace {

// What next_char answers at the end of the text (and for a byte 0xFF).
const int k_end = 0xFF;

// In radians; the full turn is exactly four of these quarter turns, and k_circle_step is a
// sixtieth of the full turn.
const double k_quarter_turn = 1.5707963;
const double k_full_turn = 6.2831852;
// A circle is drawn in 60 steps of 6 degrees, its first point repeated last.
const double k_circle_step = 0.10471975333333333;
const int k_circle_points = 61;
// Half a degree: where an arc's last point lies past its end.
const double k_arc_overshoot = 0.008726646111111111;
// The steps of an arc land on its end bearing only within rounding.
const double k_bearing_rounding = 1e-9;

// The commands known, as upper-case first letter x 256 + second letter.
constexpr int32_t code(char a, char b) { return a * 256 + b; }
// Must stay in ascending order, since is_known searches it by halves. PA, for example, is 80 * 256
// + 65 = 20545.
const int32_t k_known_commands[] = {
    code('A', 'A'), code('A', 'D'), code('A', 'F'), code('A', 'H'), code('A', 'R'), code('A', 'T'), code('B', 'L'),
    code('B', 'P'), code('B', 'R'), code('B', 'Z'), code('C', 'A'), code('C', 'I'), code('C', 'O'), code('C', 'P'),
    code('C', 'S'), code('C', 'T'), code('D', 'F'), code('D', 'I'), code('D', 'L'), code('D', 'P'), code('D', 'R'),
    code('D', 'T'), code('D', 'V'), code('E', 'A'), code('E', 'P'), code('E', 'R'), code('E', 'S'), code('E', 'W'),
    code('F', 'I'), code('F', 'N'), code('F', 'P'), code('F', 'R'), code('I', 'N'), code('I', 'P'), code('I', 'R'),
    code('I', 'W'), code('L', 'A'), code('L', 'B'), code('L', 'M'), code('L', 'O'), code('L', 'T'), code('M', 'G'),
    code('N', 'P'), code('O', 'P'), code('P', 'A'), code('P', 'B'), code('P', 'C'), code('P', 'D'), code('P', 'E'),
    code('P', 'G'), code('P', 'M'), code('P', 'R'), code('P', 'S'), code('P', 'U'), code('P', 'W'), code('R', 'A'),
    code('R', 'O'), code('R', 'R'), code('R', 'T'), code('S', 'A'), code('S', 'B'), code('S', 'C'), code('S', 'D'),
    code('S', 'I'), code('S', 'L'), code('S', 'M'), code('S', 'P'), code('S', 'R'), code('S', 'S'), code('T', 'D'),
    code('T', 'L'), code('U', 'C'), code('U', 'L'), code('W', 'D'), code('W', 'G'), code('W', 'U'), code('X', 'T'),
    code('Y', 'T'),
};
static_assert(sizeof k_known_commands / sizeof k_known_commands[0] == 78, "the 78 commands of the language");

// These tests compare plain ranges, so the locale has no say, and k_end is neither a letter nor a
// digit: scanning loops stop on it without a test of their own.
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool is_known(int32_t command) {
    return std::binary_search(std::begin(k_known_commands), std::end(k_known_commands), command);
}

int32_t saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Toward zero, saturated (NaN gives 0).
int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    // Converting a double outside the int32 range is undefined in C++, so both limits are tested
    // before the cast.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A tag digit: 0-9, A-F and a-f as usual; other characters are not refused.
uint32_t tag_digit(unsigned char c) {
    // The subtraction is unsigned, so a character below '0' wraps to a huge value and takes the
    // last return. 'A' gives 17 here and then 65 - 55 = 10; 'a' gives 49 and then 97 - 87 = 10.
    // The characters from ':' to '@' pass the first test and yield 10 to 16.
    const uint32_t d = static_cast<uint32_t>(c) - 48u;
    if (d <= 16) return d;
    if (d <= 47) return static_cast<uint32_t>(c) - 55u;
    return static_cast<uint32_t>(c) - 87u;
}

void log_tag(const char* name, const char* what, const hpgl_tag_class& tag) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08x", tag.tag);
    norva_log_debug() << name << what << number << ", comment:\"" << tag.comment << "\"" << norva_log_eol;
}

}  // namespace

// Undoes the scrambling of a marker number in depth + 1 rounds, or in one round for a negative
// depth. Each round subtracts the character code found at position in the digit table, then
// replaces every decimal digit by its index in that table. This relies on the table holding all
// ten digits in its first ten places.
int32_t hpgl_unscramble_number(int32_t value, int32_t depth, int32_t position) {
    if (position > 9) position = 9;
    if (position < 0) position = 0;
    for (int32_t round = depth;; --round) {
        const int64_t shifted = static_cast<int64_t>(value) - static_cast<unsigned char>(k_hpgl_digit_table[position]);
        char digits[24];
        std::snprintf(digits, sizeof digits, "%d", saturate(shifted));
        for (char* c = digits; *c; ++c) {
            // Skips the minus sign, so a negative number stays negative through the substitution.
            if (!is_digit(*c)) continue;
            const char* at = std::strchr(k_hpgl_digit_table, *c);
            *c = static_cast<char>('0' + (at - k_hpgl_digit_table));
        }
        // Substitution can turn ten digits into a number beyond 32 bits, so the result is read as
        // 64 bits and saturated before the next round.
        value = saturate(static_cast<int64_t>(std::strtoll(digits, nullptr, 10)));
        if (round <= 0) break;
    }
    return value;
}

norva_hpgl_class::norva_hpgl_class()
    : text_length(0),
      min_x(0),
      min_y(0),
      max_x(0),
      max_y(0),
      bounds_started(0),
      current_x(0),
      current_y(0),
      current_pen(1),
      pen_down(0),
      relative(0),
      in_marker_section(0),
      read_position(0),
      parse_result(0) {
    // reset does not touch the box, the current point or the text length, which is why the
    // initialisers above set them.
    reset();
}

norva_hpgl_class::~norva_hpgl_class() { clear_lists(); }

void norva_hpgl_class::clear_lists() {
    for (norva_list_class& pen : pens) norva_ref_list_clear<hpgl_polyline_class>(pen);
    norva_ref_list_clear<hpgl_tag_class>(tags);
    point_markers.clear();
}

// Prepares for another parse. The box keeps its old values, but with bounds_started at 0 the next
// drawn point overwrites them. current_polyline needs no clearing: a parse ends only at the end of
// the text, where next_cmd files the line of a lowered pen, and raising the pen files it as well.
void norva_hpgl_class::reset() {
    clear_lists();
    bounds_started = 0;
    pen_down = 0;
    relative = 0;
    in_marker_section = 0;
    current_pen = 1;
    read_position = 0;
    parse_result = HPGL_READ;
}

// The box covers drawn points only, not pen-up moves, and stays all zero until the first point is
// drawn.
void norva_hpgl_class::get_bounding_box(int32_t& min_x_out, int32_t& min_y_out, int32_t& max_x_out,
                                        int32_t& max_y_out) const {
    min_x_out = min_x;
    min_y_out = min_y;
    max_x_out = max_x;
    max_y_out = max_y;
}

int norva_hpgl_class::process_string(const char* source, int32_t length) {
    static const char name[] = "norva_hpgl_class::process_string";
    if (length <= 0 || !source) {
        norva_log_error() << name << ": empty string" << norva_log_eol;
        return HPGL_EMPTY_TEXT;
    }
    // The copy is complete before the old text is replaced, so a refused or failed call leaves the
    // earlier text and results in place. The caller may free source afterwards.
    norva_buffer_ptr<char[]> copy = norva_alloc_buffer<char>(static_cast<size_t>(length));
    if (!copy) {
        norva_log_error() << name << ": out of memory " << norva_log_eol;
        return HPGL_OUT_OF_MEMORY;
    }
    std::memcpy(copy.get(), source, static_cast<size_t>(length));
    text = std::move(copy);
    text_length = length;
    return process();
}

int norva_hpgl_class::process() {
    static const char name[] = "norva_hpgl_class::process";
    reset();
    const int result = parse_file();
    norva_log_debug() << name << ": List of TAGS found ----------------" << norva_log_eol;
    norva_iterator_class it(tags);
    while (it.next()) log_tag(name, ": tag:", *norva_ref_list_element<hpgl_tag_class>(it.node()));
    return result;
}

int norva_hpgl_class::next_char() {
    for (;;) {
        if (read_position >= static_cast<uint32_t>(text_length)) {
            // Counted past the end, so that a character put back after the
            // end is the end again.
            if (read_position < std::numeric_limits<uint32_t>::max()) ++read_position;
            return k_end;
        }
        // Read as unsigned so that byte 0xFF compares equal to k_end instead of becoming -1.
        const unsigned char c = static_cast<unsigned char>(text[read_position++]);
        // Line breaks vanish even inside a command or number: a P and an A on two lines still make
        // PA.
        if (c == '\n' || c == '\r') continue;
        // The text ends at a byte 0xFF: nothing after it is read.
        if (c == k_end) text_length = static_cast<int32_t>(read_position - 1);
        return c;
    }
}

// One step back is enough to return the last character, because next_char skips line breaks before
// a character and not after it.
void norva_hpgl_class::unread_char() {
    if (read_position > 0) --read_position;
}

int norva_hpgl_class::parse_file() {
    static const char name[] = "norva_hpgl_class::parse_file";
    for (;;) {
        const int command = next_cmd();
        if (command < 0) return parse_result;
        int32_t value = 0;
        switch (command) {
            case code('P', 'A'):
                // The mode outlasts the command: coordinates after a later PU or PD are read the
                // same way until PA or PR changes it.
                relative = 0;
                plot_pairs();
                break;
            case code('P', 'R'):
                relative = 1;
                plot_pairs();
                break;
            case code('P', 'U'):
                pen_down = 0;
                if (!current_polyline.points.empty()) end_polyline();
                plot_pairs();
                break;
            case code('P', 'D'):
                pen_down = 1;
                // The line starts where the pen stands, so PD without coordinates still leaves a
                // single point.
                draw_to(current_x, current_y);
                plot_pairs();
                break;
            case code('S', 'P'):
                // Files the open line while current_pen is still the old pen; after the change it
                // would land in the wrong list.
                if (!current_polyline.points.empty()) end_polyline();
                if (next_num(value) != 0) {
                    norva_log_debug() << name << ": SP with no pen.  Using current pen [" << current_pen << "] "
                                      << norva_log_eol;
                } else if (value > 0) {
                    const int16_t p = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
                    // Pens above 8 wrap round: 9 becomes 1, 16 becomes 8 and 17 becomes 1 again. A
                    // value whose low 16 bits are zero or negative as a signed number selects list
                    // 0, as 65536 does. SP with 0 never gets here and keeps the current pen.
                    current_pen = p >= 1 && p <= 8 ? p : p > 8 ? static_cast<int16_t>((p - 1) % 8 + 1) : 0;
                }
                break;
            case code('S', 'C'):
                if (next_num(value) == 0) {
                    norva_log_debug() << name << ": image scaled at HPGL level." << norva_log_eol;
                    // Parsing goes on to the end of the text; only the final result reports the
                    // scaling.
                    parse_result = HPGL_SCALED;
                }
                break;
            case code('A', 'A'):
            case code('A', 'R'):
                aa_input(command == code('A', 'R'));
                break;
            case code('C', 'I'):
                ci_input();
                break;
            case code('C', 'O'):
                read_comment();
                break;
            case code('P', 'C'):
                // Outside the marker section the numbers stay unread, and next_cmd passes over
                // them while it looks for letters.
                if (in_marker_section) read_point_marker();
                break;
            case code('I', 'N'):
                break;
            default:
                norva_log_debug() << name << ": HPGL command ignored : " << static_cast<char>(command >> 8)
                                  << static_cast<char>(command & 0xFF) << norva_log_eol;
                break;
        }
    }
}

int norva_hpgl_class::next_cmd() {
    static const char name[] = "norva_hpgl_class::next_cmd";
    for (;;) {
        const int first = next_char();
        if (first == k_end) {
            // Text that ends with the pen down has had no PU to close its last line, so it is
            // filed here.
            if (pen_down) {
                pen_down = 0;
                end_polyline();
            }
            norva_log_debug() << name << ": HPGL_EOF" << norva_log_eol;
            return -1;
        }
        if (!is_letter(first)) continue;
        const int second = next_char();
        // Both characters are dropped when the second is no letter, so "P;PA" still yields PA. An
        // unknown pair of letters is likewise dropped whole before the search goes on.
        if (!is_letter(second)) continue;
        const int32_t command = code(static_cast<char>(upper(first)), static_cast<char>(upper(second)));
        if (is_known(command)) return command;
    }
}

// Answers 0 with a number, -1 at the end of the text and 4 when something else comes first.
// Callers rely on the nonzero answers to end a list of arguments of any length.
int norva_hpgl_class::next_num(int32_t& value) {
    static const char name[] = "norva_hpgl_class::next_num";
    value = 0;
    int c = next_char();
    while (c != k_end && std::isspace(c)) c = next_char();
    if (c == k_end) {
        norva_log_debug() << name << ": HPGL_EOF" << norva_log_eol;
        return -1;
    }
    const bool negative = c == '-';
    if (negative) c = next_char();
    if (!is_digit(c)) {
        // Put back so that the first letter of the next command is still there for next_cmd.
        unread_char();
        return 4;
    }
    // Past the int range the number saturates; a fraction is cut off.
    int64_t magnitude = 0;
    bool fraction = false;
    for (;; c = next_char()) {
        if (c == k_end) break;
        if (is_digit(c)) {
            // Clamped at 2^31 on every digit, so a long run of digits cannot overflow.
            // "3000000000" ends as 2147483647, and with a minus sign as -2147483648.
            if (!fraction) magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t(1) << 31);
        } else if (c == '.') {
            fraction = true;
        } else {
            // A letter opens the next command and a minus the next number, so both are put back:
            // "10-5" reads as 10 and -5. Other separators, such as a comma or semicolon, are used
            // up here.
            if (is_letter(c) || c == '-') unread_char();
            break;
        }
    }
    value = saturate(negative ? -magnitude : magnitude);
    return 0;
}

int norva_hpgl_class::next_pair(int32_t& x, int32_t& y) {
    // An x without its y is dropped, which ends the list of pairs.
    if (next_num(x) != 0) return 0;
    return next_num(y) == 0 ? 1 : 0;
}

void norva_hpgl_class::plot_pairs() {
    int32_t x = 0, y = 0;
    while (next_pair(x, y)) {
        if (relative) {
            // Each relative pair counts from the point before it: from (100, 100), the pairs 10,0
            // and 10,5 lead to (110, 100) and (120, 105).
            x = saturate(static_cast<int64_t>(current_x) + x);
            y = saturate(static_cast<int64_t>(current_y) + y);
        }
        if (pen_down) draw_to(x, y);
        current_x = x;
        current_y = y;
    }
}

void norva_hpgl_class::draw_to(int32_t x, int32_t y) {
    current_polyline.points.push_back(hpgl_point{x, y});
    extend_bounds(x, y);
}

void norva_hpgl_class::arc_point(double centre_x, double centre_y, double bearing, double radius) {
    // Bearings run clockwise from the positive y axis, hence sine for x and cosine for y. Adding
    // 0.5 before the cut rounds a positive coordinate: 10.6 becomes 11.1 and then 11.
    const int32_t x = saturate(centre_x + radius * std::sin(bearing) + 0.5);
    const int32_t y = saturate(centre_y + radius * std::cos(bearing) + 0.5);
    if (pen_down) draw_to(x, y);
    current_x = x;
    current_y = y;
}

void norva_hpgl_class::aa_input(int32_t relative_centre) {
    static const char name[] = "norva_hpgl_class::aa_input";
    int32_t centre_x = 0, centre_y = 0, sweep = 0, tolerance = 0;
    if (next_num(centre_x) != 0) {
        norva_log_error() << name << ": AA/AR with no X center." << norva_log_eol;
        return;
    }
    if (next_num(centre_y) != 0) {
        norva_log_error() << name << ": AA/AR with no Y center." << norva_log_eol;
        return;
    }
    if (next_num(sweep) != 0) {
        norva_log_error() << name << ": AA/AR with no sweep angle." << norva_log_eol;
        return;
    }
    // The chord tolerance is optional and read only to move past it; the step below depends on the
    // sweep alone.
    next_num(tolerance);
    double cx = centre_x, cy = centre_y;
    if (relative_centre) {
        cx += current_x;
        cy += current_y;
    }
    // Taken before drawing, because arc_point moves the current point.
    const double x0 = current_x, y0 = current_y;
    // Whole units only: offsets of 3 and 4 give 5, while a distance below 1 becomes 0 and is
    // refused.
    const double radius = std::trunc(std::hypot(x0 - cx, y0 - cy));
    if (radius == 0 || sweep == 0) {
        norva_log_error() << name << ": radius = " << radius << " , sweep_angle = " << sweep << norva_log_eol;
        return;
    }
    const double a = std::atan2(y0 - cy, x0 - cx);
    // Turns the angle of atan2, counted anticlockwise from the x axis, into a bearing from 0 to a
    // full turn. A start left of the centre has an angle of half a turn and gets a bearing of
    // three quarters.
    const double start = a < k_quarter_turn ? k_quarter_turn - a : k_full_turn - (a - k_quarter_turn);
    // The remainder keeps its sign: 450 becomes 90, -450 becomes -90 and 720 becomes 0.
    const int32_t reduced = sweep % 360;
    if (reduced == 0) {
        // A whole number of turns: one full circle, in the sweep's direction.
        const double direction = sweep > 0 ? -1.0 : 1.0;
        for (int k = 0; k < k_circle_points; ++k) arc_point(cx, cy, start + direction * k * k_circle_step, radius);
        return;
    }
    const double s = reduced / 360.0 * k_full_turn;
    // The step widens with the sweep. For 90 degrees it is 15 * (1 + 1) = 30 degrees, giving
    // points at 0, 30, 60 and 90; for 180 degrees it is 90.
    const double step = (std::fabs(s) / 6) * (1 + std::fabs(s) * 0.6366197832271441);
    const double end = start - s;
    if (s >= 0) {
        // A positive sweep runs anticlockwise, so its bearing falls.
        for (double bearing = start; bearing >= end - k_bearing_rounding; bearing -= step)
            arc_point(cx, cy, bearing, radius);
        // Added whether or not a step landed on the end, so the arc reaches its full sweep even
        // when the steps stop short.
        arc_point(cx, cy, end - k_arc_overshoot, radius);
    } else {
        for (double bearing = start; bearing <= end + k_bearing_rounding; bearing += step)
            arc_point(cx, cy, bearing, radius);
        arc_point(cx, cy, end + k_arc_overshoot, radius);
    }
}

void norva_hpgl_class::ci_input() {
    static const char name[] = "norva_hpgl_class::ci_input";
    int32_t radius = 0, tolerance = 0;
    if (next_num(radius) != 0) {
        norva_log_error() << name << ": CI with no radius." << norva_log_eol;
        return;
    }
    next_num(tolerance);
    // The circle becomes a polyline of its own, so whatever was being drawn is filed first.
    if (!current_polyline.points.empty()) end_polyline();
    if (radius == 0) {
        norva_log_error() << name << ": radius = " << radius << norva_log_eol;
        return;
    }
    const int16_t kept = pen_down;
    // A circle is drawn even with the pen up, and arc_point records points only while it is down;
    // the kept state is put back at the end.
    pen_down = 1;
    // Copied because each arc_point call overwrites the current point, which would shift the
    // centre along the way.
    const double cx = current_x, cy = current_y;
    for (int k = 0; k < k_circle_points; ++k) arc_point(cx, cy, k * k_circle_step, radius);
    end_polyline();
    pen_down = kept;
}

int norva_hpgl_class::read_quoted_string(norva_string_class& out) {
    static const char name[] = "norva_hpgl_class::read_quoted_string";
    out.clear();
    // Without an opening quote the comment is empty and this still counts as success; the
    // character just read is not put back.
    if (next_char() != '"') return 0;
    for (int c = next_char(); c != '"'; c = next_char()) {
        if (c == k_end) {
            norva_log_info() << name << ": comment without its closing quote dropped" << norva_log_eol;
            out.clear();
            return -1;
        }
        out += static_cast<char>(c);
    }
    return 0;
}

void norva_hpgl_class::read_comment() {
    static const char name[] = "norva_hpgl_class::read_comment";
    norva_string_class comment;
    if (read_quoted_string(comment) != 0) return;
    norva_log_debug() << name << ": comment found :[" << comment << "]" << norva_log_eol;
    // The same comment both opens and closes the section, whatever its letter case.
    if (strcasecmp(comment.c_str(), k_hpgl_marker_section_comment) == 0) {
        in_marker_section = in_marker_section ? 0 : 1;
        return;
    }
    // The form is 0x, eight digits at indexes 2 to 9 and a colon at index 10. The text from index
    // 11 on may be empty.
    if (comment.length() >= 11 && comment[0] == '0' && (comment[1] == 'x' || comment[1] == 'X') &&
        comment[10] == ':')
        parse_info(comment);
}

void norva_hpgl_class::parse_info(const norva_string_class& comment) {
    static const char name[] = "norva_hpgl_class::parse_info";
    norva_string_class look;
    look.assign(comment.c_str(), 10);
    norva_log_debug() << name << ": LOOK:" << look << norva_log_eol;
    uint32_t number = 0;
    // Eight digits of four bits fill the 32-bit number exactly; digits ending in 1A, with zeros
    // before them, give 1 * 16 + 10 = 26.
    for (int32_t i = 2; i < 10; ++i) number = number * 16u + tag_digit(static_cast<unsigned char>(comment[i]));
    hpgl_tag_class* tag = new hpgl_tag_class(number, norva_string_class(comment.c_str() + 11));
    log_tag(name, ": tag:", *tag);
    set_info(tag);
}

// Keeps at most one tag per number, the latest. The replacement goes to the end of the list, not
// into the old tag's place.
void norva_hpgl_class::set_info(hpgl_tag_class* tag) {
    static const char name[] = "norva_hpgl_class::set_info";
    norva_iterator_class it(tags);
    while (it.next()) {
        const hpgl_tag_class* old = norva_ref_list_element<hpgl_tag_class>(it.node());
        if (old->tag != tag->tag) continue;
        log_tag(name, ": removing conflicting tag :", *old);
        norva_listable_class* node = it.node()->unlink();
        delete node;
    }
    norva_ref_list_push_back(tags, tag);
}

void norva_hpgl_class::read_point_marker() {
    int32_t values[4] = {};
    // All four numbers must be there; a shorter list stores no marker.
    for (int32_t& v : values)
        if (next_num(v) != 0) return;
    hpgl_point_marker marker{};
    // The numbers come in the order kind, x, y, layer. Kind and layer share one depth and
    // position, while x and y each have their own.
    marker.kind = hpgl_unscramble_number(values[0], k_hpgl_kind_layer_depth, k_hpgl_kind_layer_position);
    marker.x = hpgl_unscramble_number(values[1], k_hpgl_x_depth, k_hpgl_x_position);
    marker.y = hpgl_unscramble_number(values[2], k_hpgl_y_depth, k_hpgl_y_position);
    marker.layer = hpgl_unscramble_number(values[3], k_hpgl_kind_layer_depth, k_hpgl_kind_layer_position);
    point_markers.push_back(marker);
}

void norva_hpgl_class::end_polyline() {
    hpgl_polyline_class* line = new hpgl_polyline_class();
    line->points = current_polyline.points;
    // Files under the pen current at this moment, so a pen change has to come after this call.
    norva_ref_list_push_back(pens[current_pen], line);
    current_polyline.points.clear();
}

void norva_hpgl_class::extend_bounds(int32_t x, int32_t y) {
    if (!bounds_started) {
        // The first point sets all four sides; otherwise the zeros would pull the origin into the
        // box. After (500, 700) and (450, 900) it spans 450 to 500 and 700 to 900.
        min_x = max_x = x;
        min_y = max_y = y;
        bounds_started = 1;
        return;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
}
