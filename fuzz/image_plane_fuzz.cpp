// Two planes from outside texts (nine each, separated by '|'), then every
// plane operation of one against the other.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_list.h"
#include "markup/geometry/image_plane.h"

namespace {

// Splits the input at '|' into texts, builds one plane from texts 0 to 8 and another from 9 to 17,
// and runs the plane operations with each in the leading role. Return codes are mostly ignored,
// since the point is that the calls survive odd geometry. Within exercise, results of early calls
// feed later ones, and the two planes are shared by both passes, so the second pass starts from
// whatever the first left in them.
class discarding_captions : public caption_sink_class {
public:
    int add_text(const caption_text_record&) override { return 0; }
    int add_multiline_text(const caption_text_record&) override { return 1; }
    // Fetches each point by index, so a line whose count and stored points disagree is exercised
    // even though nothing is drawn.
    int add_polyline(const caption_polyline_record& line) override {
        float x = 0, y = 0;
        for (int32_t i = 0; i < line.get_num_points(); ++i) line.get_point(i, x, y);
        return 2;
    }
};

norva_ref_ptr<image_plane_class> plane_from(const std::vector<std::string>& t, size_t first) {
    norva_ref_ptr<image_plane_class> p(new image_plane_class);
    // Fields past the end become empty strings: with 12 texts, the second plane gets texts 9 to 11
    // and six empty ones.
    auto at = [&](size_t i) { return norva_string_class(first + i < t.size() ? t[first + i].c_str() : ""); };
    p->initialize(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8));
    return p;
}

void exercise(const norva_ref_ptr<image_plane_class>& a, const norva_ref_ptr<image_plane_class>& b) {
    int w = 0, h = 0, c = 0, r = 0, code = 0, flag = 0;
    double xs = 0, ys = 0, d = 0, x = 0, y = 0, dx = 0, dy = 0;
    norva_string_class text;
    triplet_class t;
    a->get_width_height(w, h);
    a->get_pixel_spacings(xs, ys);
    a->get_frame_of_reference_uid(text);
    a->get_image_number(text);
    a->orientation(text, code);
    // The last pair is the int extremes; the minimum is written as a subtraction because
    // 2147483648 does not fit an int literal.
    const int corners[][2] = {{0, 0}, {w, h}, {-w, 7}, {2147483647, -2147483647 - 1}};
    for (const auto& p : corners) {
        // t is used here only after a successful conversion. The last t and d carry over to the
        // scale overlay and closest-slice calls below.
        if (a->patient_position_from_pixel(p[0], p[1], t) == 0) {
            b->pixel_from_patient_position(t, c, r);
            b->relative_position(t, d);
            a->pixel_from_patient_position(t, c, r);
        }
    }
    a->frame_of_references_equal(*b);
    a->intersection(*b, x, y, dx, dy);
    norva_ref_ptr<clipped_line_class> l1, l2, l3;
    a->intersection_lines(*b, l1, l2, l3);
    region_rect box;
    a->bounding_projection(*b, box);

    norva_string_class left, right, top, bottom;
    float fx = 0, fy = 0;
    a->calculate_overlay(region_rect(w, h, 0, 0), 1, 1, 1, left, right, top, bottom, fx, fy);
    // An uneven rectangle with a negative last value: a 512 by 512 plane gives 256, 170, 128,
    // -512.
    a->calculate_overlay(region_rect(w / 2, h / 3, w / 4, -h), 0, 0, 0, left, right, top, bottom, fx, fy);
    discarding_captions captions;
    generate_scale_overlay(a, captions, static_cast<float>(d), flag);

    // The list holds b twice and a itself, so duplicates and a slice identical to the scout are
    // both covered.
    norva_list_class slices;
    norva_ref_list_push_back(slices, b.get());
    norva_ref_list_push_back(slices, a.get());
    norva_ref_list_push_back(slices, b.get());
    region_rect whole, important, window;
    get_scout_bounding_box(a, slices, 1.4f, whole, important);
    find_desired_scout_scaling(a, whole, important, 640, 480, window);
    int ox = 0, oy = 0;
    determine_final_scout_position(a, whole, important, 640, 480, dx, dy, 3, 4, ox, oy);
    intersect_with_scout(b, a, captions, "AB", "C", 1, 1);
    norva_ref_ptr<image_plane_class> closest;
    get_closest_slice(t, text, slices, closest);
    norva_ref_list_clear<image_plane_class>(slices);

    // These come last because they may alter a; the intersection is then repeated on the result.
    a->reflect_left_right_if_required(flag);
    a->reflect_back_front_if_required(flag);
    a->intersection(*b, x, y, dx, dy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 4096) return 0;
    // Starting with one empty text keeps back() valid before the first separator, and for empty
    // input. Zero bytes are dropped because plane_from passes the texts on as C strings, which
    // would end there.
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        const char ch = static_cast<char>(data[i]);
        if (ch == '|')
            texts.emplace_back();
        else if (ch != 0)
            texts.back() += ch;
    }
    auto a = plane_from(texts, 0);
    auto b = plane_from(texts, 9);
    exercise(a, b);
    exercise(b, a);
    return 0;
}
