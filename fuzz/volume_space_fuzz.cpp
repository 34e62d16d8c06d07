// Bytes as the volume tool's slice geometry or its spline walk. Geometry:
// the end slices' header texts (matrix sizes, spacings, positions, some
// empty, negative, huge or not numbers), the slice count, the pixel width
// and sign and the seed through volume_segment_space: -1, or a record that
// matches the first plane and holds the seed inside it with a finite
// spacing. Walk: up to 12 images and splines of up to 6 control points
// through place_volume_splines with a placer that checks its index: the
// shorter list walked, one group, only outlines placed.
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "markup/geometry/image_plane.h"
#include "tools/markup_modes/volume_measurement_mode.h"

namespace {

// Unlike assert, this stays active in builds with NDEBUG, and the abort is what the fuzzer records
// as a failure.
void expect(bool ok) {
    if (!ok) std::abort();
}

// Moves the caller's position on through the references, so successive calls read successive parts
// of the input.
std::string number(const uint8_t*& p, size_t& left) {
    switch (rq_fuzz_take<uint8_t>(p, left) % 6) {
        case 0: return "";
        case 1: return "x";
        case 2: return std::to_string(rq_fuzz_take<int32_t>(p, left));
        case 3: return std::to_string(rq_fuzz_take<uint8_t>(p, left));
        // Finite as a double, but beyond the range of a float or an integer type.
        case 4: return "1e300";
        // Fractions in steps of 1/16 from -2048 to 2047.9375; 40 becomes "2.500000".
        default: return std::to_string(rq_fuzz_take<int16_t>(p, left) / 16.0);
    }
}

norva_ref_ptr<image_plane_class> plane(const uint8_t*& p, size_t& left) {
    const std::string rows = number(p, left), columns = number(p, left);
    // A single backslash separates the values of a DICOM text with several values.
    const std::string spacing = number(p, left) + "\\" + number(p, left);
    const std::string position = number(p, left) + "\\" + number(p, left) + "\\" + number(p, left);
    norva_ref_ptr<image_plane_class> out(new image_plane_class);
    // The orientation is fixed, with rows along x and columns along y, so the two end planes are
    // parallel whenever they are usable. The result is not checked: a plane with bad texts goes on
    // to volume_segment_space, which has to refuse it.
    out->initialize("1", "1", "1", position.c_str(), "1\\0\\0\\0\\1\\0", "1.2", rows.c_str(), columns.c_str(),
                    spacing.c_str());
    return out;
}

void run_space(const uint8_t* p, size_t left) {
    const norva_ref_ptr<image_plane_class> first = plane(p, left), last = plane(p, left);
    const int32_t count = rq_fuzz_take<int16_t>(p, left);
    // Widths from 0 to 5 include ones that no usual pixel has, and the type must still come out
    // between 0 and 3.
    const int32_t bytes = rq_fuzz_take<uint8_t>(p, left) % 6, is_signed = rq_fuzz_take<uint8_t>(p, left) & 1;
    const int32_t seed_x = rq_fuzz_take<int32_t>(p, left), seed_y = rq_fuzz_take<int32_t>(p, left);
    const int32_t seed_slice = rq_fuzz_take<int16_t>(p, left);
    const int16_t type = volume_pixel_type("fuzz", bytes, is_signed);
    expect(type >= 0 && type <= 3);
    segmentation_parameters out;
    // A refusal is a valid outcome for these texts; the checks below bind only a record reported
    // as good.
    if (volume_segment_space("fuzz", *first, *last, count, type, seed_x, seed_y, seed_slice, out) != 0) return;
    int width = 0, height = 0;
    first->get_width_height(width, height);
    expect(out.width == width && out.height == height && out.slice_count == count);
    // The count came from a signed 16-bit value, so this shows that zero, negative and too large
    // counts were refused.
    expect(count >= 1 && count <= VOLUME_MAX_SLICES);
    expect(out.seed_x >= 0 && out.seed_x < out.width && out.seed_y >= 0 && out.seed_y < out.height);
    expect(out.seed_slice >= 0 && out.seed_slice < out.slice_count);
    // Squaring a position of 1e300 overflows a double, so an infinite or NaN distance has to be
    // caught before success is reported. Zero is allowed.
    expect(std::isfinite(out.slice_distance) && out.slice_distance >= 0);
    // The bounds equal the sizes, not the last index: 512 columns give a right bound of 512.
    expect(out.right_bound == out.width && out.bottom_bound == out.height);
}

// Reaches the placer through its void pointer. The raw pointers in the list stay valid because
// run_walk holds references to the same images during the walk.
struct walk {
    size_t images = 0;
    size_t placed = 0;
    std::vector<const image_tree_class*> list;
};

void run_walk(const uint8_t* p, size_t left) {
    walk w;
    const size_t images = rq_fuzz_take<uint8_t>(p, left) % 13, count = rq_fuzz_take<uint8_t>(p, left) % 13;
    std::vector<image_tree_ref> list;
    qdz_object_class record;
    for (size_t i = 0; i < images; ++i) {
        // The images share one empty record, so only their addresses tell them apart.
        list.push_back(image_tree_ref(new image_tree_class(record)));
        w.list.push_back(list.back().get());
    }
    segmentation_spline_list splines;
    size_t outlines = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = rq_fuzz_take<uint8_t>(p, left) % 7;
        norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
        std::vector<norva_float_point> points;
        for (int32_t k = 0; k < n; ++k)
            points.push_back({static_cast<float>(rq_fuzz_take<int8_t>(p, left)),
                              static_cast<float>(rq_fuzz_take<int8_t>(p, left))});
        // With n at 0 the curve keeps no control points, which is the empty spline of the walk.
        if (n > 0) curve->set_control_points(n, points.data());
        norva_ref_ptr<caption_spline_class> s(new caption_spline_class);
        s->initialize_end_points_list(curve, 1);
        // Counts the placer calls to expect: the spline needs an image at its own index and more
        // than one control point. With 3 images and splines of 4, 1, 0 and 6 points, only the
        // first counts, as the fourth has no image.
        if (i < images && s->get_number_of_control_points() > 1) ++outlines;
        splines.push_back(s);
    }
    int32_t group = 0;
    std::vector<image_tree_ref> walked_images;
    segmentation_spline_list walked;
    const int rc = place_volume_splines(
        "fuzz", list, splines, "fuzz",
        [](void* c, const image_tree_ref& image, const norva_ref_ptr<caption_spline_class>&) {
            walk& w = *static_cast<walk*>(c);
            // Tested before the increment, so one call more than there are images aborts here.
            expect(w.placed < w.list.size() && w.list[w.placed] != nullptr);
            bool known = false;
            for (const image_tree_class* i : w.list) known = known || i == image.get();
            expect(known);
            ++w.placed;
            return 0;
        },
        &w, group, walked_images, walked);
    expect(rc == 0);
    const size_t n = images < count ? images : count;
    // Splines too short to be outlines are still walked and listed; they are only not placed.
    expect(walked.size() == n && walked_images.size() == n && w.placed == outlines);
    // A group of -1 is reserved for a walk over nothing, when either list is empty.
    expect((group == -1) == (n == 0));
    for (const auto& s : walked) expect(s->get_group_num() == group);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (rq_fuzz_quiet_log(), true);
    (void)started;
    size_t left = size;
    const uint8_t* p = data;
    if (rq_fuzz_take<uint8_t>(p, left) & 1)
        run_walk(p, left);
    else
        run_space(p, left);
    return 0;
}
