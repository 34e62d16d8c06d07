// Orientation labels and the 50 mm ruler of an image.
#include <cmath>
#include <utility>

#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"
#include "markup/geometry/plane_math.h"

namespace {

// Direction components up to this size count as zero, both when deciding that an axis is aligned
// and when leaving out a letter.
const double axis_tolerance = 0.00001;

// Appends the truncated value; -1 when it has no int form.
int append_whole_number(norva_string_class& text, double value) {
    // The fraction is dropped, not rounded, so 119.9 is written as 119. On failure the text is
    // left as it was.
    int whole = 0;
    if (plane_to_int(value, whole) != 0) return -1;
    text += whole;
    return 0;
}

}  // namespace

// Here a is the image axis's component along the patient axis being labelled, b and c its
// components along the other two. An aligned axis with positions set gets letter and distance;
// otherwise a alone decides the letters. Results are appended, so the caller supplies the starting
// text.
int image_plane_class::generate_label(double a, double b, double c, char negative_letter, char positive_letter,
                                      float origin, int extent, int start, double spacing,
                                      norva_string_class& start_label, norva_string_class& end_label, int positions,
                                      int same_side) const {
    static const char name[] = "image_plane_class::generate_label";
    if (std::fabs(b) <= axis_tolerance && std::fabs(c) <= axis_tolerance && positions) {
        // The image axis runs along this patient axis: letters by the side of
        // the origin each end lies on, with distances.
        const double length = std::sqrt(a * a + b * b + c * c);
        // An all-zero direction also passes the alignment test above, so it has to be stopped
        // before the division by length.
        if (!(length > 0) || !std::isfinite(length)) {
            norva_log_error() << name << ": image axis has no length" << norva_log_eol;
            return -1;
        }
        // Normalizing leaves about +1 or -1, so only the sign of a matters. With origin -120,
        // start 0, extent 256 and spacing 0.9375, the ends fall at -120 and 120, giving R120 and
        // L120 for the R/L axis.
        const double an = a / length;
        const double p1 = origin + static_cast<double>(start) * spacing * an;
        const double p2 = origin + (static_cast<double>(start) + extent) * spacing * an;
        char first = p1 < 0 ? negative_letter : positive_letter;
        char second = p2 < 0 ? negative_letter : positive_letter;
        double first_number = std::fabs(p1);
        double second_number = std::fabs(p2);
        // When both ends lie on the same side of the origin, the end nearer to it takes the
        // opposite letter and both show half the span. Ends at 20 and 220 become R100 and L100
        // instead of L20 and L220.
        if (first == second && (first == 'R' || first == 'L') && same_side) {
            const double a1 = std::fabs(p1);
            const double a2 = std::fabs(p2);
            if (a1 > a2) {
                second = first == 'R' ? 'L' : 'R';
            } else if (a1 < a2) {
                // Equal distances under the same letter mean both ends coincide, as with extent 0,
                // so neither can be chosen as the nearer one.
                first = first == 'R' ? 'L' : 'R';
            } else {
                norva_log_error() << name << ": bad input values" << norva_log_eol;
                start_label = "";
                end_label = "";
                return -1;
            }
            first_number = second_number = std::fabs(p1 - p2) * 0.5;
        }
        norva_string_class first_text(first), second_text(second);
        // Both texts are completed before either label is touched, so a failure cannot leave a
        // fragment on one side only.
        if (append_whole_number(first_text, first_number) != 0 || append_whole_number(second_text, second_number) != 0) {
            norva_log_error() << name << ": position out of range" << norva_log_eol;
            return -1;
        }
        start_label += first_text;
        end_label += second_text;
        return 0;
    }
    // A positive component means the axis runs toward the positive letter, so its start lies on
    // the negative side. Negligible components add nothing, which keeps the other two patient axes
    // out of an aligned label.
    if (std::fabs(a) > axis_tolerance) {
        start_label += a > 0 ? negative_letter : positive_letter;
        end_label += a > 0 ? positive_letter : negative_letter;
    }
    return 0;
}

int image_plane_class::calculate_overlay(const region_rect& rect, int head_foot_letters, int positions, int same_side,
                                         norva_string_class& left, norva_string_class& right, norva_string_class& top,
                                         norva_string_class& bottom, float& x_scale, float& y_scale) const {
    static const char name[] = "image_plane_class::calculate_overlay";
    if (check_initialized(name) != 0) return -1;
    region_rect shown;
    // Distances are worked out for the ends of this clipped rectangle, so a partial view is
    // labelled at its own borders.
    shown.intersect(region_rect(columns, rows, 0, 0), rect);

    y_scale = 1.0f;
    // Written as a negated comparison so that NaN is refused along with zero and negative spacing.
    if (!(y_spacing > 0)) {
        norva_log_error() << name << ": invalid pixel spacing found." << norva_log_eol;
        return -1;
    }
    // Pixels covering 50 mm: a spacing of 0.5 gives 100.
    y_scale = static_cast<float>(50.0 / y_spacing);
    x_scale = 1.0f;
    if (!(x_spacing > 0)) {
        norva_log_error() << name << ": invalid pixel spacing found." << norva_log_eol;
        return -1;
    }
    x_scale = static_cast<float>(50.0 / x_spacing);

    const char foot = head_foot_letters ? 'F' : 'I';
    const char head = head_foot_letters ? 'H' : 'S';

    // The labels of one image axis: the fragments of the patient axes it
    // runs along most come first.
    auto label_axis = [&](const triplet_class& r, int extent, int start, double spacing, norva_string_class& first,
                          norva_string_class& second) {
        // Each patient axis writes into its own slot, because the order of joining is settled only
        // afterwards.
        norva_string_class starts[3], ends[3];
        generate_label(r.x, r.y, r.z, 'R', 'L', static_cast<float>(position.x), extent, start, spacing, starts[0],
                       ends[0], positions, same_side);
        generate_label(r.y, r.x, r.z, 'A', 'P', static_cast<float>(position.y), extent, start, spacing, starts[1],
                       ends[1], positions, same_side);
        generate_label(r.z, r.x, r.y, foot, head, static_cast<float>(position.z), extent, start, spacing, starts[2],
                       ends[2], positions, same_side);
        // Sorts the axis indices by falling magnitude. For r = (0.6, 0, -0.8) the order becomes z,
        // x, y, and with the I/S letters the labels read SR at the start and IL at the end.
        const float magnitude[3] = {static_cast<float>(std::fabs(r.x)), static_cast<float>(std::fabs(r.y)),
                                    static_cast<float>(std::fabs(r.z))};
        int order[3] = {0, 1, 2};
        for (int i = 0; i < 2; ++i) {
            for (int j = i + 1; j < 3; ++j) {
                if (magnitude[order[j]] > magnitude[order[i]]) {
                    const int t = order[i];
                    order[i] = order[j];
                    order[j] = t;
                }
            }
        }
        // Unlike generate_label, this replaces whatever the caller's labels held.
        first = "";
        second = "";
        for (int k : order) {
            first += starts[k];
            second += ends[k];
        }
    };
    // Rows run from left to right and columns from top to bottom, so each start label belongs to
    // the left or top side.
    label_axis(row_direction, shown.width, shown.x, x_spacing, left, right);
    label_axis(column_direction, shown.height, shown.y, y_spacing, top, bottom);
    return 0;
}

int image_plane_class::calculate_overlay_with_positions(const region_rect& rect, norva_string_class& left,
                                                        norva_string_class& right, norva_string_class& top,
                                                        norva_string_class& bottom, float& y_scale) const {
    float x_scale = 1.0f;
    // Fixes the options to I/S letters, distances and the same-side split, and drops the
    // horizontal scale.
    return calculate_overlay(rect, 0, 1, 1, left, right, top, bottom, x_scale, y_scale);
}

// Gets the four side labels, moves them to match flip and rotation, then appends top, bottom, left
// and right texts followed by the ruler. That sequence must stay, as the ruler is expected to be
// the fifth caption. Failures before the first add_text append nothing; a failed point allocation
// leaves the four texts in place.
int generate_scale_overlay(const norva_ref_ptr<image_plane_class>& plane, caption_sink_class& captions, float rotation,
                           int flip) {
    static const char name[] = "generate_scale_overlay";
    if (!plane) {
        norva_log_error() << name << ": image_plane_class is NULL" << norva_log_eol;
        return -1;
    }
    if (!plane->is_initialized()) {
        norva_log_debug() << name << ": image_plane_class not initialized" << norva_log_eol;
        return -1;
    }
    int width = 0, height = 0;
    plane->get_width_height(width, height);
    const region_rect rect(width, height, 0, 0);
    const float w = static_cast<float>(rect.width);
    const float h = static_cast<float>(rect.height);
    const float x0 = static_cast<float>(rect.x);
    const float y0 = static_cast<float>(rect.y);

    norva_string_class s1, s2, s3, s4;
    float m = 1.0f;
    if (plane->calculate_overlay_with_positions(rect, s1, s2, s3, s4, m) != 0) {
        norva_log_error() << name << ": unable to calculate overlay" << norva_log_eol;
        return -1;
    }
    // A flip and an existing left-right reflection cancel out, so the sides are exchanged only
    // when exactly one applies. This precedes the rotation, which moves the already exchanged
    // labels.
    if ((flip != 0) != (plane->is_reflected_left_right() != 0)) std::swap(s1, s2);

    // Whole turns are removed first, so 450 is handled as 90.
    const double g = std::fabs(std::fmod(static_cast<double>(rotation), 360.0));
    if (g < 45) {
        norva_log_debug() << name << ": leave text alone" << norva_log_eol;
    } else if (g < 135) {
        norva_log_debug() << name << ": rotate text positions 90 degrees" << norva_log_eol;
        // Four labels move in a cycle, so copies are needed before overwriting: left goes to the
        // top, top to the right, right to the bottom and bottom to the left.
        const norva_string_class o1(s1), o2(s2), o3(s3), o4(s4);
        s1 = o4;
        s2 = o3;
        s3 = o1;
        s4 = o2;
    } else if (g < 225) {
        norva_log_debug() << name << ": rotate text positions 180 degrees" << norva_log_eol;
        std::swap(s1, s2);
        std::swap(s3, s4);
    } else if (g < 360) {
        norva_log_debug() << name << ": rotate text positions 270 degrees" << norva_log_eol;
        // The opposite cycle: left goes to the bottom, bottom to the right, right to the top and
        // top to the left.
        const norva_string_class o1(s1), o2(s2), o3(s3), o4(s4);
        s1 = o3;
        s2 = o4;
        s3 = o2;
        s4 = o1;
    }

    caption_text_record text;
    // One record serves all four texts, so fields not set again carry over: the bottom text keeps
    // the x of the top one, and the right text the y of the left.
    text.text = s3;
    text.x = x0 + 0.47f * w;
    text.y = y0 + 0.06f * h;
    captions.add_text(text);
    text.text = s4;
    text.y = y0 + 0.96f * h;
    captions.add_text(text);
    text.text = caption_one_character_per_line(s1);
    text.x = x0 + 0.012f * w;
    text.y = y0 + 0.5f * h;
    text.layout_2 = 1;
    captions.add_multiline_text(text);
    text.text = caption_one_character_per_line(s2);
    text.x = x0 + 0.988f * w;
    text.layout_2 = 7;
    captions.add_multiline_text(text);

    caption_polyline_record ruler;
    // One starting point plus three for each of five sections makes 16.
    if (ruler.set_num_points(16, 1) != 0) {
        norva_log_error() << name << ": unable to allocate points for scale overlay" << norva_log_eol;
        return -1;
    }
    const float spine = x0 + 0.952f * w - 4;
    const float tick_end = x0 + 0.927f * w - 4;
    // The ruler is centred vertically and m pixels long, which is 50 mm. For h = 512 and m = 100
    // it runs from 206 to 306 with a tick every 20 pixels, or 10 mm.
    const float ruler_top = y0 + 0.5f * h - m / 2;
    const float step = 0.2f * m;
    ruler.set_point(0, tick_end, ruler_top);
    // Draws the comb as one continuous line: each section returns from the previous tick's end to
    // the spine, goes down one step and out along the next tick. With the starting tick this makes
    // six.
    for (int k = 0; k < 5; ++k) {
        ruler.set_point(3 * k + 1, spine, ruler_top + k * step);
        ruler.set_point(3 * k + 2, spine, ruler_top + (k + 1) * step);
        ruler.set_point(3 * k + 3, tick_end, ruler_top + (k + 1) * step);
    }
    captions.add_polyline(ruler);
    return 0;
}
