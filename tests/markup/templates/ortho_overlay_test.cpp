// The implant overlay: its transform from plotter units to image pixels,
// turning about a point, mirroring across a line, layers and the cached
// caption item, point markers and the insertion axis, labels, file names and
// stored attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "markup/captions/caption_text.h"
#include "markup/templates/ortho_overlay.h"
#include "tests/markup/templates/hpgl_writer.h"
#include "tests/support/log_capture.h"

namespace hpgl_test {
namespace {

using port::win::DWORD;
using port::win::POINT;

// A template drawn with pens 1 and 2: a box of 400 x 200 plotter units
// around (1000, 500) and a line; an insertion point and a head marker.
norva_ref_ptr<norva_hpgl_class> implant_template() {
    // The markers lie on layers 1, 2, 7 and 12. The overlay accepts layers 0 to 9, so the
    // insertion point at (1, 1) on layer 12 can never be shown, and tests that show layer 1 expect
    // exactly one insertion point.
    template_writer w;
    w.pen(1)
        .stroke({{800, 400}, {1200, 400}, {1200, 600}, {800, 600}, {800, 400}})
        .pen(2)
        .stroke({{1000, 400}, {1000, 600}})
        .marker_section()
        .marker(ORTHO_MARKER_INSERTION, 1000, 450, 1)
        .marker(ORTHO_MARKER_HEAD, 1000, 600, 2)
        .marker(ORTHO_MARKER_HEAD, 900, 600, 7)
        .marker(ORTHO_MARKER_INSERTION, 1, 1, 12)
        .marker_section();
    norva_ref_ptr<norva_hpgl_class> reader(new norva_hpgl_class());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(reader->process_string(w.text().data(), static_cast<int32_t>(w.text().size())), HPGL_READ);
    return reader;
}

// Takes plotter units to pixels when given an overlay's transform, and pixels to plotter units
// when given its inverse.
void map(const affine_matrix_class& m, double x, double y, double& ox, double& oy) { m.transform_point(x, y, ox, oy); }

// The steps share one overlay and their settings add up: the quarter turn and the unequal spacing
// set midway still hold for the inverse and for the refused spacings at the end.
TEST(OrthoOverlay, TransformFromPlotterUnitsToPixels) {
    orthopedic_vector_overlay_class overlay;
    // The temporary reference ends with this statement, so the overlay has to keep one of its own
    // for the template to outlive it.
    overlay.set_hpgl(implant_template().get());
    EXPECT_FLOAT_EQ(overlay.template_origin_x, 1000);
    EXPECT_FLOAT_EQ(overlay.template_origin_y, 500);
    ASSERT_EQ(overlay.set_pixel_spacing(0.1, 0.1), 0);
    overlay.set_position(200, 300);
    // The tests read the transform directly, so they bring it up to date after each change of
    // position, spacing, angle or reflection.
    overlay.update_transform();
    double x = 0, y = 0;
    map(overlay.transform, 1000, 500, x, y);
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 300);
    // One plotter unit is 0.025 mm: a quarter pixel at 0.1 mm per pixel.
    map(overlay.transform, 1004, 500, x, y);
    EXPECT_DOUBLE_EQ(x, 201);

    // Mirrored: (ox, oy + 40) lands at (x, y - 10).
    overlay.set_reflection(1);
    overlay.update_transform();
    // 40 units are 1 mm, or 10 pixels at this spacing. Unmirrored the point would land at y 310;
    // mirrored it lands at 290.
    map(overlay.transform, 1000, 540, x, y);
    EXPECT_NEAR(x, 200, 1e-9);
    EXPECT_NEAR(y, 290, 1e-9);

    // Turned a quarter anticlockwise (screen y down) with unequal spacing.
    overlay.set_reflection(0);
    overlay.set_rotation(M_PI / 2);
    overlay.set_pixel_spacing(0.1, 0.05);
    overlay.update_transform();
    // 40 units along x are 1 mm, which the quarter turn lays along y. There a pixel is 0.05 mm, so
    // the point moves 20 pixels, to 320. Dividing by the spacing before turning would give 10
    // pixels and 310.
    map(overlay.transform, 1040, 500, x, y);
    EXPECT_NEAR(x, 200, 1e-9);
    EXPECT_NEAR(y, 320, 1e-9);
    // The inverse undoes it, for every reflection.
    for (int32_t reflection : {0, 1}) {
        overlay.set_reflection(reflection);
        overlay.update_transform();
        // The turn and the unequal spacing are still set, so an inverse that left either out, or
        // undid them in the wrong order, would miss the point.
        affine_matrix_class inverse, both;
        overlay.get_inverse_transform(inverse);
        inverse.multiply(overlay.transform, both);
        map(both, 1234, -567, x, y);
        EXPECT_NEAR(x, 1234, 1e-6);
        EXPECT_NEAR(y, -567, 1e-6);
    }

    // Spacings not above 0 are refused.
    for (const auto& s : {std::make_pair(0.0, 1.0), std::make_pair(1.0, -2.0), std::make_pair(std::nan(""), 1.0)}) {
        // NaN is among the cases because a plain test for "not above 0" written as less or equal
        // lets it through: comparisons with NaN are false. Each pair has one good value, and that
        // is not stored either, as both old spacings remain.
        EXPECT_EQ(overlay.set_pixel_spacing(s.first, s.second), -1);
        double sx = 0, sy = 0;
        overlay.get_pixel_spacing(sx, sy);
        EXPECT_DOUBLE_EQ(sx, 0.1);
        EXPECT_DOUBLE_EQ(sy, 0.05);
    }
}

TEST(OrthoOverlay, TurningAndMirroring) {
    orthopedic_vector_overlay_class overlay;
    overlay.set_hpgl(implant_template().get());
    // The insertion point lies on layer 1, and get_point_markers gives markers of shown layers
    // alone, so without this the mirroring below would find none.
    overlay.set_layer(1, 1);
    overlay.set_pixel_spacing(0.1, 0.1);
    overlay.set_position(200, 300);
    overlay.set_rotation(0.3);

    // About its own position: the position stays.
    overlay.rotate_about_point(200, 300, M_PI / 2);
    double px = 0, py = 0;
    overlay.get_position(px, py);
    EXPECT_NEAR(px, 200, 1e-4);
    EXPECT_NEAR(py, 300, 1e-4);
    // The turn is added to the angle already set; it does not replace it.
    EXPECT_NEAR(overlay.get_rotation(), 0.3 + M_PI / 2, 1e-12);
    // About another point: the template point under it stays under it.
    affine_matrix_class inverse;
    overlay.update_transform();
    overlay.get_inverse_transform(inverse);
    double ax = 0, ay = 0;
    // Finds which template point lies under (250, 260) before the turn, since the inverse belongs
    // to the old transform. After the turn the same template point must map back there.
    map(inverse, 250, 260, ax, ay);
    overlay.rotate_about_point(250, 260, -1.1);
    overlay.update_transform();
    double x = 0, y = 0;
    map(overlay.transform, ax, ay, x, y);
    EXPECT_NEAR(x, 250, 1e-3);
    EXPECT_NEAR(y, 260, 1e-3);

    // Mirroring across a vertical line through the insertion point keeps
    // the insertion point, flips the reflection, and mirrors every point.
    std::vector<caption_point_f> insertion;
    ASSERT_EQ(overlay.get_point_markers(ORTHO_MARKER_INSERTION, insertion), 0);
    ASSERT_EQ(insertion.size(), 1u);
    // A copy, because the vector is filled again after the mirroring and the old place is still
    // needed for comparison.
    const caption_point_f p = insertion[0];
    overlay.update_transform();
    // Also a copy: the overlay's own transform changes with the reflection, and the old one says
    // where each point was.
    const affine_matrix_class before = overlay.transform;
    image_line_class line;
    line.set(p.x, p.y, p.x, p.y + 50);
    ASSERT_EQ(overlay.set_insertion_line_reflection(line), 0);
    EXPECT_EQ(overlay.get_reflection(), 1);
    ASSERT_EQ(overlay.get_point_markers(ORTHO_MARKER_INSERTION, insertion), 0);
    EXPECT_NEAR(insertion[0].x, p.x, 1e-3);
    EXPECT_NEAR(insertion[0].y, p.y, 1e-3);
    overlay.update_transform();
    for (const auto& t : {std::make_pair(800.0, 400.0), std::make_pair(1200.0, 600.0)}) {
        double bx = 0, by = 0;
        map(before, t.first, t.second, bx, by);
        map(overlay.transform, t.first, t.second, x, y);
        // Mirroring across the vertical line at p.x sends x to 2 * p.x - x and leaves y alone:
        // with the line at 250, a point at 240 goes to 260. This has to hold although the overlay
        // is turned at an odd angle.
        EXPECT_NEAR(x, 2 * p.x - bx, 1e-3);
        EXPECT_NEAR(y, by, 1e-3);
    }
    // A sloped line: the reflection flips back, the line's start stays put.
    overlay.update_transform();
    affine_matrix_class inverse2;
    overlay.get_inverse_transform(inverse2);
    line.set(150, 150, 250, 210);
    double lx = 0, ly = 0;
    // The line's start is not the insertion point this time. Any point on a mirror line stays
    // where it is, so the template point found here must still lie at (150, 150) afterwards.
    map(inverse2, 150, 150, lx, ly);
    ASSERT_EQ(overlay.set_insertion_line_reflection(line), 0);
    // The overlay was already mirrored, so a second mirroring toggles the reflection back to 0.
    EXPECT_EQ(overlay.get_reflection(), 0);
    overlay.update_transform();
    map(overlay.transform, lx, ly, x, y);
    EXPECT_NEAR(x, 150, 1e-3);
    EXPECT_NEAR(y, 150, 1e-3);
}

TEST(OrthoOverlay, LayersAndTheCachedCaptionItem) {
    orthopedic_vector_overlay_class overlay;
    norva_ref_ptr<base_caption_item_class> item;
    rq_log_capture cap;
    EXPECT_EQ(overlay.get_caption_item(item), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::get_caption_item: can't get caption item -- file not read, or read failed"));
    std::vector<int32_t> empty;
    // Without a template the list is empty; it does not name all ten layers as empty.
    overlay.get_empty_layers(empty);
    EXPECT_TRUE(empty.empty());

    overlay.set_hpgl(implant_template().get());
    caption_attribute_list attributes;
    // The letter is no layer and is skipped, leaving 1, 3 and 5. The name in capitals matches all
    // the same.
    norva_ref_list_push_back(attributes, new norva_name_value_class("LAYERS", "1a35"));
    overlay.update_from_xml_attributes(attributes);
    norva_ref_list_clear<norva_name_value_class>(attributes);
    norva_string_class shown;
    overlay.get_layers_string(shown);
    EXPECT_EQ(shown.str(), "135");
    for (int32_t layer = 0; layer < HPGL_PEN_COUNT; ++layer)
        EXPECT_EQ(overlay.layers[layer], (layer == 1 || layer == 3 || layer == 5) ? 1 : 0) << layer;

    overlay.set_style(5);
    ASSERT_EQ(overlay.get_caption_item(item), 0);
    caption_ortho_vector_item_class* vectors = dynamic_cast<caption_ortho_vector_item_class*>(item.get());
    ASSERT_TRUE(vectors);
    // Layers 1, 3 and 5 are shown but just pen 1 has strokes: the closed box, whose five points
    // include the first one again at the end.
    EXPECT_EQ(vectors->vectors.size(), 1u);
    EXPECT_EQ(vectors->total_points, 5);
    EXPECT_EQ(vectors->get_colour_index(), 5);
    // Again: the same item, with the transform brought up to date.
    overlay.set_position(10, 20);
    norva_ref_ptr<base_caption_item_class> again;
    ASSERT_EQ(overlay.get_caption_item(again), 0);
    EXPECT_EQ(again.get(), item.get());
    // The vectors pointer stays valid because item holds the object. The cached item follows the
    // new position without being rebuilt, its strokes being kept apart from the transform.
    EXPECT_TRUE(vectors->transform.is_equal(overlay.transform));
    // A new layer rebuilds it with that pen's strokes.
    ASSERT_EQ(overlay.set_layer(2, 1), 0);
    ASSERT_EQ(overlay.get_caption_item(again), 0);
    // item still holds the old object, so its memory cannot be reused, and a different address
    // really means a new item.
    EXPECT_NE(again.get(), item.get());
    EXPECT_EQ(dynamic_cast<caption_ortho_vector_item_class*>(again.get())->vectors.size(), 2u);
    EXPECT_EQ(overlay.set_layer(10, 1), -1);
    EXPECT_EQ(overlay.set_layer(-1, 1), -1);
    // A style out of range falls back to 0 instead of keeping the 5 set earlier.
    overlay.set_style(17);
    EXPECT_EQ(overlay.style, 0);

    // Laid out, the item draws the template through the overlay's transform:
    // the template origin on the position.
    overlay.set_pixel_spacing(0.1, 0.1);
    overlay.set_position(100, 100);
    ASSERT_EQ(overlay.get_caption_item(again), 0);
    const region_rect rect(512, 512, 0, 0);
    again->setup_object(0, 0, 1, 1, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, nullptr, 0, 512, 512);
    const POINT* points = nullptr;
    const DWORD* counts = nullptr;
    int32_t n = 0;
    ASSERT_EQ(again->get_poly_polyline(0, 3, points, counts, n), 0);
    // One polyline for the box on layer 1 and one for the line on layer 2.
    ASSERT_EQ(n, 2);
    // The box's first corner (800, 400) lies 200 and 100 units before the origin, a quarter pixel
    // each, so it is drawn at (50, 75).
    EXPECT_EQ(points[0].x, 100 - 50);
    EXPECT_EQ(points[0].y, 100 - 25);
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(again->get_control_point(cx, cy), 0);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 100);

    // Pens 1 and 2 draw: layers 0, 1 and 2 are available.
    array_storage_class<int32_t> availability;
    ASSERT_EQ(overlay.get_layer_availability(availability), 0);
    ASSERT_EQ(availability.length(), 10);
    // Layer 0 counts as available although pen 0 draws nothing, while get_empty_layers below does
    // list it. Layer 7 has a marker but no strokes, and so is neither available nor left out of
    // the empty ones.
    const int32_t expected[10] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(availability[i], expected[i]) << i;
    overlay.get_empty_layers(empty);
    EXPECT_EQ(empty, (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(OrthoOverlay, MarkersAndTheInsertionAxis) {
    orthopedic_vector_overlay_class overlay;
    std::vector<caption_point_f> points;
    image_line_class line;
    rq_log_capture cap;
    EXPECT_EQ(overlay.get_point_markers(ORTHO_MARKER_HEAD, points), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::get_point_markers: can't get caption item -- file not read, or read failed"));
    EXPECT_EQ(overlay.get_insertion_axis_line(line), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::get_insertion_axis_line: Can't get insertion axis line.  Probably can't read input file."));
    EXPECT_EQ(overlay.set_insertion_line_reflection(line), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::set_insertion_line_reflection: can't get caption item -- file not read, or read failed"));

    overlay.set_hpgl(implant_template().get());
    overlay.set_pixel_spacing(0.1, 0.1);
    overlay.set_position(100, 100);
    // No layer shown: no markers, and no axis.
    ASSERT_EQ(overlay.get_point_markers(ORTHO_MARKER_HEAD, points), 0);
    EXPECT_TRUE(points.empty());
    // The axis needs an insertion point, so here the same empty result is an error, with a log
    // line of its own.
    EXPECT_EQ(overlay.get_insertion_axis_line(line), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::get_insertion_axis_line: Can't get insertion axis line. No insertion point found in selected layers"));

    // Head markers of shown layers only (layer 7's stays hidden).
    overlay.set_layer(2, 1);
    ASSERT_EQ(overlay.get_point_markers(ORTHO_MARKER_HEAD, points), 0);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FLOAT_EQ(points[0].x, 100);
    // The marker at (1000, 600) is 100 units past the origin in y: 25 pixels below the position at
    // 100.
    EXPECT_FLOAT_EQ(points[0].y, 125);
    overlay.set_layer(7, 1);
    overlay.get_point_markers(ORTHO_MARKER_HEAD, points);
    // The vector still held one point from the call before. Two, not three, shows that the call
    // replaces its content.
    EXPECT_EQ(points.size(), 2u);

    // The axis runs along the template's own y, turned with the overlay.
    overlay.set_layer(1, 1);
    ASSERT_EQ(overlay.get_insertion_axis_line(line), 0);
    EXPECT_NEAR(line.x1, 100, 1e-4);
    // The insertion point (1000, 450) is 50 units before the origin, so y is 100 - 12.5. The
    // second point lies 2.5 pixels further on, which is 10 plotter units along the template's y.
    EXPECT_NEAR(line.y1, 87.5, 1e-4);
    EXPECT_NEAR(line.x2, 100, 1e-4);
    EXPECT_NEAR(line.y2, 90, 1e-4);
    overlay.set_rotation(M_PI / 2);
    ASSERT_EQ(overlay.get_insertion_axis_line(line), 0);
    // The quarter turn carries the axis direction (0, 2.5) to (-2.5, 0).
    EXPECT_NEAR(line.x2 - line.x1, -2.5, 1e-4);
    EXPECT_NEAR(line.y2 - line.y1, 0, 1e-4);
}

TEST(OrthoOverlay, LabelsFileNamesAndAttributes) {
    orthopedic_vector_overlay_class overlay;
    norva_string_class text;
    float x = 0, y = 0;
    int32_t layout = -1, justification = -1;
    EXPECT_EQ(overlay.get_label(text, x, y, layout, justification, nullptr), -1);

    overlay.set_label("Cup 52", 12.5f, 40);
    // The word is given but the component has no retired date yet, so the label stays plain.
    ASSERT_EQ(overlay.get_label(text, x, y, layout, justification, "old"), 0);
    EXPECT_EQ(text.str(), "Cup 52");
    EXPECT_FLOAT_EQ(x, 12.5f);
    EXPECT_EQ(layout, 0);
    EXPECT_EQ(justification, 2);
    // Set after the label on purpose: the suffix is put on when the label is asked for, so the
    // calls below show it without another set_label.
    overlay.retired_date = "20230401";
    struct Case {
        const char* word;
        const char* label;
    };
    // Null and an empty word both give the default "Retired"; any suffix replaces the one before
    // instead of piling up.
    for (const Case& c : {Case{nullptr, "Cup 52 (Retired)"}, Case{"", "Cup 52 (Retired)"}, Case{"old", "Cup 52 (old)"}}) {
        overlay.get_label(text, x, y, layout, justification, c.word);
        EXPECT_EQ(text.str(), c.label);
    }
    norva_ref_ptr<base_caption_item_class> caption;
    ASSERT_EQ(overlay.get_label_caption(caption, "old"), 0);
    caption_text_class* label = dynamic_cast<caption_text_class*>(caption.get());
    ASSERT_TRUE(label);
    float lx = 0, ly = 0;
    int32_t pos = -1, just = -1;
    label->get_text_and_position(text, lx, ly, pos, just);
    EXPECT_EQ(text.str(), "Cup 52 (old)");
    EXPECT_FLOAT_EQ(ly, 40);
    EXPECT_EQ(just, CAPTION_TOP_LEFT);

    struct file_case {
        const char* stored;
        const char* component;
        int32_t status;
    };
    for (const file_case& c : {file_case{"Stem_A.plt", "stem_a.PLT", ORTHO_FILE_MATCHES},
                               file_case{"Stem_A.plt", "stem_b.plt", ORTHO_FILE_DIFFERS}}) {
        orthopedic_vector_overlay_class o;
        // The status stays unchecked until check_file_name is called, even once both names are
        // set.
        EXPECT_EQ(o.get_file_status(), ORTHO_FILE_NOT_CHECKED);
        o.stored_file_name = c.stored;
        o.component_file_name = c.component;
        EXPECT_EQ(o.check_file_name(), c.status);
        EXPECT_EQ(o.get_file_status(), c.status);
        // The check ignores case and leaves the stored name in lower case, also when the names
        // differ.
        EXPECT_EQ(o.stored_file_name.str(), "stem_a.plt");
    }

    // Names in mixed case, a spacing of 0 and a name the overlay does not know stand among good
    // values; none of them makes the update fail.
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"component_ref", "77"},   {"X_POS", "12.5"},           {"y_pos", "-3"},          {"rotation", "0.25"},
        {"reflection", "1"},       {"layers", "0249"},          {"filename", "Cup.plt"},  {"style", "3"},
        {"pixel_spacing_x", "0.2"}, {"pixel_spacing_y", "0"},   {"label_x", "5"},         {"label_y", "6.5"},
        {"label_text", "Cup <52>"}, {"colour", "red"},
    };
    caption_attribute_list attributes;
    for (const auto& a : stored) norva_ref_list_push_back(attributes, new norva_name_value_class(a.first, a.second));
    orthopedic_vector_overlay_class read;
    EXPECT_EQ(read.update_from_xml_attributes(attributes), 0);
    norva_ref_list_clear<norva_name_value_class>(attributes);
    EXPECT_EQ(read.get_component_ref(), 77);
    double px = 0, py = 0;
    read.get_position(px, py);
    EXPECT_DOUBLE_EQ(px, 12.5);
    EXPECT_DOUBLE_EQ(py, -3);
    EXPECT_DOUBLE_EQ(read.get_rotation(), 0.25);
    EXPECT_EQ(read.get_reflection(), 1);
    norva_string_class layers;
    read.get_layers_string(layers);
    EXPECT_EQ(layers.str(), "0249");
    EXPECT_EQ(read.stored_file_name.str(), "Cup.plt");
    EXPECT_EQ(read.style, 3);
    double sx = 0, sy = 0;
    read.get_pixel_spacing(sx, sy);
    EXPECT_DOUBLE_EQ(sx, 0.2);
    // The stored 0 is not taken and y keeps its default of 1, yet the good x spacing read beside
    // it is kept.
    EXPECT_DOUBLE_EQ(sy, 1.0);
    EXPECT_FLOAT_EQ(read.label_y, 6.5f);
    // The text is taken as it stands, angle brackets included.
    EXPECT_EQ(read.label_text.str(), "Cup <52>");
}

}  // namespace
}  // namespace hpgl_test
