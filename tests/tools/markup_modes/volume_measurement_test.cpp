// The volume tool over the controller's screens of real widgets, the real
// navigation and markup engine: series 410's six images are slices written
// by dump2dcm (32 x 32, 1 mm pixels, 3 mm apart, stored out of order) of a
// stack of discs, read by the controller's image server. The click's
// pipeline, the wheel, the slices left out, the spline walk and the
// selection box that navigation and display changes take away.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/message_router.h"
#include "shell/seam/mode_table.h"
#include "study/shared_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/markup_modes/volume_measurement_mode.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/navigation/navigate_dialog.h"

namespace modes_test {
namespace {

using controller_test::k_format;
// With 32 the disc centre is pixel 16, and the largest radius, 9, spans pixels 7 to 25, so no disc
// touches the slice's edge.
constexpr int32_t k_side = 32;
constexpr double k_gap = 3.0;
// The tree's order of the slices' z positions (in gaps) and each sorted
// slice's disc radius.
const int32_t k_tree_z[] = {2, 0, 4, 1, 3, 5};
// Indexed by sorted position, not by tree position: tree position 0 has k_tree_z 2, so it gets
// radius 9 and lies at 6 mm.
const int32_t k_radius[] = {6, 8, 9, 9, 8, 6};

// Writes the samples as a raw file and the header as a dump text that names it, then has dump2dcm
// join the two. False when a write fails or the converter exits with anything but 0.
bool write_slice(const std::string& folder, int32_t index, int32_t z, int32_t radius, int32_t side) {
    std::string words;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // The centre follows the side, 16 for a side of 32 and 12 for 24, so the slice of the
            // odd matrix still has its disc in the middle.
            const int32_t dx = x - side / 2, dy = y - side / 2;
            // Samples vary a little: the grower's tolerance reads the seed's spread.
            const uint16_t v =
                static_cast<uint16_t>((dx * dx + dy * dy <= radius * radius ? 1200 : 1000) + ((x * 7 + y * 3) % 11));
            // Low byte first, to agree with the LittleEndianExplicit syntax named in the header.
            // The largest sample is 1200 + 10 = 1210, written as BA 04, which fits the 12 stored
            // bits declared there.
            words.push_back(static_cast<char>(v & 0xFF));
            words.push_back(static_cast<char>(v >> 8));
        }
    const std::string base = folder + "/s" + std::to_string(index);
    const std::string s = std::to_string(side);
    // The parts the tests lean on: position z * k_gap along an axial orientation, 1 mm pixels, and
    // 16-bit samples with pixel representation 0 (unsigned), which is why the click test expects
    // pixel type 1. The window, centre 1100 and width 400, covers both grey levels of the discs.
    const std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                             "(0008,0060) CS [CT]\n(0008,0018) UI 1.2.826.0.1.3680043.2.1143.142." +
                             std::to_string(index) +
                             "\n(0020,000e) UI 1.2.826.0.1.3680043.2.1143.142\n"
                             "(0020,0032) DS [-16\\-16\\" + std::to_string(z * k_gap) +
                             "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI 1.2.826.0.1.3680043.2.1143.142.9\n"
                             "(0018,0050) DS [3]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                             "(0028,0010) US " + s + "\n(0028,0011) US " + s +
                             "\n(0028,0030) DS [1\\1]\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                             "(0028,0103) US 0\n(0028,1050) DS [1100]\n(0028,1051) DS [400]\n(7fe0,0010) OW =" +
                             base + ".raw\n";
    std::string out;
    // The order of the && matters: both input files must be on disk before dump2dcm runs, since
    // the dump refers to the raw file by path.
    return rq_write_file(base + ".raw", words) && rq_write_file(base + ".dump", text) &&
           rq_run("dump2dcm '" + base + ".dump' '" + base + ".dcm' 2>&1", &out) == 0;
}

// The navigation logic with the window half's two answers.
class navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// Each test calls give_slices, then start, then click. SetUp has by then made the navigation
// dialog and the volume mode; mode_ is null until it succeeds.
class VolumeTest : public modes_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        install_magnify_controller();
        install_display_markup();
        modes_test::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be checked here before its windows and controller are used.
        if (IsSkipped() || HasFatalFailure()) return;
        nav_ = new navigator;
        ASSERT_EQ(nav_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
        ASSERT_EQ(make_volume_measurement_mode(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        // The mode is fetched back from the map rather than made directly, which also proves it
        // was registered under 2275. mode_ is a plain pointer that the fixture never deletes;
        // TearDown only destroys its window.
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(2275, 1, made), 1);
        mode_ = dynamic_cast<markup_volume_measurement_dialog_class_nt*>(made);
        ASSERT_NE(mode_, nullptr);
        // Global state, put back to empty in TearDown. The click test later expects this name as
        // the owner of each spline.
        current_user_name() = "system";
        c_->set_user_id("system");
    }
    void TearDown() override {
        // Runs after a skipped or failed SetUp too, when mode_ may still be null, hence the guard.
        // The mode's window goes first, before the navigation objects and the base fixture's
        // teardown.
        if (mode_ && mode_->m_hWnd) mode_->DestroyWindow();
        current_user_name() = "";
        // The global reference and nav_ are both let go and the hooks reset, so that the next test
        // starts with its own navigator.
        the_navigate_controller().release();
        nav_.release();
        reset_navigate_display_hooks();
        modes_test::TearDown();
        the_display_markup().release();
    }

    // Relies on this series standing first under a_; give_slices checks that it has the six
    // images.
    series_tree_ref series410() {
        series_tree_ref s;
        a_->get_series_by_position(s, 0);
        return s;
    }
    // The six slices into series 410's images, the image of tree position
    // odd (when not -1) of another matrix.
    void give_slices(int32_t odd = -1) {
        const series_tree_ref s = series410();
        ASSERT_EQ(s->get_number_of_children(), 6);
        for (int32_t i = 0; i < 6; ++i) {
            // i is the tree position and z the place in the stack. For i = 2, z is 4: the file is
            // s2.dcm, its disc has radius 8 and it lies at 12 mm.
            const int32_t z = k_tree_z[i];
            ASSERT_TRUE(write_slice(dir_.path(), i, z, k_radius[z], i == odd ? 24 : k_side));
            const std::string path = dir_.path() + "/s" + std::to_string(i) + ".dcm";
            auto* image = static_cast<image_tree_class*>(s->child_at(i));
            norva_ref_ptr<shared_info_class> info(new shared_info_class(2000 + i));
            info->set_file_location(path.c_str(), path.c_str(), 0);
            // The header is read before the image receives the record, so the image gets its
            // geometry from the new file.
            ASSERT_EQ(info->read_header_at_known_path(nullptr, 0, nullptr), 0);
            image->set_shared_info(info);
            norva_ref_ptr<displayable_image_class> d;
            // A displayable already there for this format is reused and only its requests are
            // changed; otherwise a new one is added.
            if (image->get_displayable_by_screen_format(d, k_format) != 0) {
                d = new displayable_image_class(k_format);
                image->add_displayable(d);
            }
            // Both requests are dealt with: this one is dropped and the other replaced, so neither
            // still refers to the image's earlier pixels. The ids 9100 + i keep the six requests
            // distinct.
            d->second_request.release();
            d->request = new ip_image_server_request_class(
                path.c_str(), path.c_str(), 0, 9100 + i, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0,
                nullptr, -1, -1, -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        }
        widget_list cells;
        // Done last, once the images have their new records, because give_frame takes the
        // presentation record from the image each cell shows. Four screens are gone through.
        for (int32_t sc = 0; sc < 4; ++sc) c_->gather_all_widget_images(sc, cells, 0);
        for (const widget_base_ref& w : cells) give_frame(static_cast<widget_image_class*>(w.get()));
    }
    // A canvas frame of the cell's size: a canvas point is the stored pixel.
    static void give_frame(widget_image_class* cell) {
        // A cell without a client area gets no frame. Otherwise the buffer is w * h * 2 zeroed
        // bytes, the same two bytes per sample that the layout declares; the two must change
        // together.
        int32_t w = 0, h = 0;
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
        if (w <= 0 || h <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        std::memset(memory->malloc(static_cast<uint32_t>(w * h * 2)), 0, static_cast<size_t>(w * h * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0,
                                                                    1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        // Stays null for a cell that shows no image; the frame is set all the same.
        norva_ref_ptr<presentation_lut_class> record =
            image ? image->get_presentation_lut() : norva_ref_ptr<presentation_lut_class>();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    // Puts the volume mode on button 0. The mode must already be in the map, which SetUp sees to.
    void start() {
        ASSERT_EQ(start_mode_for_button(0, 2275, 1), 1);
        ASSERT_EQ(c_->get_current_mode(), VOLUME_MEASUREMENT_MODE);
    }
    // The slice the cell shows, clicked at its centre.
    int click(const widget_image_ref& cell) {
        // Press and release at the same point, so there is no drag. Point (16, 16) lies inside
        // every 32-pixel disc, and the result comes from the release.
        mode_->image_left_down(k_side / 2, k_side / 2, cell->get_uid());
        return mode_->image_left_up(k_side / 2, k_side / 2, cell->get_uid());
    }
    int wheel(const widget_image_ref& cell, int32_t delta) {
        // The words are x, y, the cell's uid, 0 and the delta. Sending them through the router,
        // not to the mode directly, also tests that the mode listens for this message.
        shell_word w[5] = {k_side / 2, k_side / 2, cell->get_uid(), 0, delta};
        return get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    }
    static double z_of(const image_tree_ref& image) {
        norva_ref_ptr<image_plane_class> plane;
        triplet_class p;
        // -1 cannot pass for a real position here, as the stack runs from 0 to 15 mm.
        if (image->get_image_plane_class(plane) != 0 || !plane) return -1;
        plane->get_geometry(p);
        return p.z;
    }
    // Group -2 counts splines of any group. It is not -1, because that is the value
    // place_volume_splines leaves when it walks nothing.
    static int32_t spline_count(const image_tree_ref& image, int32_t group = -2) {
        int32_t n = 0;
        const norva_ref_ptr<caption_class> list = image->get_markup_list();
        for (int32_t i = 0; list && i < list->get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            list->get_caption(i, item);
            // The type test must stand before the cast, which is unchecked and valid only for a
            // spline item. An image without a markup list counts as 0.
            if (item && item->get_caption_type() == CAPTION_TYPE_SPLINE &&
                (group == -2 || static_cast<caption_spline_class&>(*item).get_group_num() == group))
                ++n;
        }
        return n;
    }

    rq_temp_dir dir_;
    norva_ref_ptr<navigate_dialog_class> nav_;
    markup_volume_measurement_dialog_class_nt* mode_ = nullptr;
};

// One click: the series in slice order, the geometry handed on, one spline
// per slice in one group of the user's, the volume of the discs in cubic
// centimetres and the seed slice boxed.
TEST_P(VolumeTest, AClickOutlinesEverySliceInOneGroupAndMeasuresTheStack) {
    give_slices();
    start();
    EXPECT_NE(std::find(event_words_.begin(), event_words_.end(), "1172 0"), event_words_.end());
    const widget_image_ref seed = cell(0, 0, 0, 0);
    // Kept before the click, so that the boxed cell can be compared with the image that was really
    // clicked.
    const image_tree_ref clicked = image_of(seed);
    ASSERT_EQ(click(seed), 1);
    ASSERT_EQ(mode_->image_list().size(), 6u);
    // The tree holds 6, 0, 12, 3, 9, 15 mm; the mode's own list must run 0, 3, 6, 9, 12, 15.
    for (size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(z_of(mode_->image_list()[i]), k_gap * i) << i;
    const segmentation_parameters& p = mode_->segment_space();
    EXPECT_EQ(p.width, k_side);
    EXPECT_EQ(p.height, k_side);
    EXPECT_EQ(p.slice_count, 6);
    // From the end slices: (15 - 0) / 5 gaps = 3 mm.
    EXPECT_DOUBLE_EQ(p.slice_distance, k_gap);
    EXPECT_DOUBLE_EQ(p.row_spacing, 1.0);
    EXPECT_EQ(p.pixel_type, 1);
    EXPECT_EQ(p.seed_x, k_side / 2);
    EXPECT_EQ(p.seed_y, k_side / 2);
    // The clicked image is first in the tree but third in the stack, so the seed slice is 2, not
    // 0.
    EXPECT_EQ(p.seed_slice, k_tree_z[0]);
    EXPECT_DOUBLE_EQ(mode_->region_growing_parameters().tolerance_factor, 1.8);
    EXPECT_EQ(mode_->region_growing_parameters().post_process_count, 1);
    // One fetch per slice. The wheel test relies on this number staying the same while the
    // threshold moves.
    EXPECT_EQ(mode_->fetched_frames(), 6u);

    ASSERT_EQ(mode_->last_splines().size(), 6u);
    const int32_t group = mode_->spline_group();
    EXPECT_GE(group, 0);
    // The squared radii add up to 362, so the discs hold 362 * pi * 3, about 3412 cubic
    // millimetres or 3.41 cubic centimetres. The 15 percent allowed, about 0.51, leaves room for
    // outlines that follow whole pixels.
    double expected = 0;
    for (size_t i = 0; i < 6; ++i) {
        const norva_ref_ptr<caption_spline_class>& s = mode_->last_splines()[i];
        EXPECT_EQ(s->get_group_num(), group);
        norva_string_class owner;
        s->get_owner(owner);
        EXPECT_STREQ(owner.text(), "system");
        // Counted on the image's markup list, so a spline that was returned but never placed on
        // its image would fail here.
        EXPECT_EQ(spline_count(mode_->image_list()[i], group), 1) << i;
        expected += M_PI * k_radius[i] * k_radius[i] * k_gap;
    }
    float volume = 0;
    ASSERT_EQ(mode_->last_splines()[0]->get_volume(volume), 0);
    EXPECT_NEAR(volume, expected / 1000.0, 0.15 * expected / 1000.0);
    ASSERT_TRUE(mode_->highlighted_cell());
    EXPECT_EQ(image_of(mode_->highlighted_cell()).get(), clicked.get());

    // A second click keeps the first group.
    ASSERT_EQ(click(mode_->highlighted_cell()), 1);
    EXPECT_NE(mode_->spline_group(), group);
    // One spline of the old group and two in all means that the second click added exactly one per
    // slice and removed none.
    for (const image_tree_ref& image : mode_->image_list()) {
        EXPECT_EQ(spline_count(image, group), 1);
        EXPECT_EQ(spline_count(image), 2);
    }
}

// The wheel: nothing before a click; steps of 0.02 on the frames already
// fetched, the group replaced, never below 0.
TEST_P(VolumeTest, TheWheelMovesTheThresholdAndReplacesTheGroup) {
    give_slices();
    start();
    {
        // The block ends the capture before the clicks below, and the threshold must still be 1.8
        // after the refused step.
        rq_log_capture log;
        EXPECT_EQ(mode_->adjust_threshold(1, 1, cell(0, 0, 0, 0)->get_uid(), -1), -1);
        EXPECT_TRUE(log.contains(": null image tree"));
        EXPECT_DOUBLE_EQ(mode_->region_growing_parameters().tolerance_factor, 1.8);
    }
    ASSERT_EQ(click(cell(0, 0, 0, 0)), 1);
    const widget_image_ref cell_now = mode_->highlighted_cell();
    ASSERT_TRUE(cell_now);
    // The rows build on each other: 1.8 - 10 * 0.02 = 1.6, then 1.6 + 5 * 0.02 = 1.7, then 100
    // steps down would reach -0.3 and stop at 0. A delta of 120 is one step.
    const struct {
        int32_t steps, delta;
        double threshold;
    } rows[] = {{10, -120, 1.6}, {5, 120, 1.7}, {100, -120, 0.0}};
    for (const auto& r : rows) {
        for (int32_t i = 0; i < r.steps; ++i) wheel(cell_now, r.delta);
        EXPECT_NEAR(mode_->region_growing_parameters().tolerance_factor, r.threshold, 1e-9) << r.steps;
        // At most one, not exactly one: the check is that old groups do not pile up, and it leaves
        // open that a threshold yields no outline on some slice.
        for (const image_tree_ref& image : mode_->image_list())
            EXPECT_LE(spline_count(image), 1) << "one group at a time";
    }
    EXPECT_EQ(mode_->fetched_frames(), 6u);
    // A uid that belongs to no cell gives 1, unlike the -1 for a wheel step before the first
    // click.
    EXPECT_EQ(mode_->adjust_threshold(1, 1, 987654, 1), 1);
}

// A slice of another matrix is left out of the measurement.
TEST_P(VolumeTest, ASliceOfAnotherMatrixIsLeftOut) {
    // Tree position 5 is the top slice at 15 mm, made 24 x 24. The five that stay, 0 to 12 mm, are
    // still evenly 3 mm apart.
    give_slices(5);
    start();
    ASSERT_EQ(click(cell(0, 0, 0, 0)), 1);
    EXPECT_EQ(mode_->image_list().size(), 5u);
    EXPECT_EQ(mode_->segment_space().slice_count, 5);
    EXPECT_EQ(mode_->last_splines().size(), 5u);
}

// Paging the boxed slice's series takes the box away, paging another leaves
// it; the display changes take it away.
TEST_P(VolumeTest, NavigationAndDisplayChangesTakeTheBoxAway) {
    give_slices();
    start();
    ASSERT_EQ(click(cell(0, 0, 0, 0)), 1);
    ASSERT_TRUE(mode_->highlighted_cell());
    // Held on its own, since highlighted_cell becomes empty and the same cell is boxed again
    // further down.
    const widget_image_ref boxed = mode_->highlighted_cell();
    // Screen 2 shows study B.
    send(navigation_start_message, 0, 0, cell(2, 0, 0, 0));
    EXPECT_TRUE(mode_->highlighted_cell());
    // Another cell of the same screen than the one clicked: the box goes because of the series
    // being paged, not because of the exact cell.
    send(navigation_start_message, 0, 0, cell(0, 0, 0, 1));
    EXPECT_FALSE(mode_->highlighted_cell());
    for (uint32_t m : {study_mode_change_message, format_change_start_message, new_patient_message,
                       new_study_message, study_position_change_start_message}) {
        // The box is put back before each message; without this only the first message would be
        // tested, the rest finding it already gone.
        ASSERT_EQ(mode_->set_highlighted_image(boxed), 0);
        shell_word w[2] = {0, 0};
        get_message_router()->send_message(m, w, 2);
        EXPECT_FALSE(mode_->highlighted_cell()) << m;
    }
    // No box: nothing to find.
    EXPECT_EQ(mode_->OnEnOnNavigationableNavigation(0, 0, 987654), 1);
    // With a box the uid has to be looked up. The lookup fails and is logged, yet the result is
    // still 1 and the box stays.
    ASSERT_EQ(mode_->set_highlighted_image(boxed), 0);
    // Started after the call without a box, so the line found below can only come from the second
    // call.
    rq_log_capture log;
    EXPECT_EQ(mode_->OnEnOnNavigationableNavigation(0, 0, 987654), 1);
    EXPECT_TRUE(log.contains("navigate_dialog_class::OnEnOnNavigationableNavigation: could not get widget image by uid"));
    EXPECT_TRUE(mode_->highlighted_cell());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, VolumeTest, ::testing::Values("sqlite"));

// The spline walk: one new group for the whole list, single points given
// it but not placed, a list of another length walked to the shorter.
TEST(VolumeSplines, TheWalkGroupsEverySplineAndPlacesOnlyOutlines) {
    // In the first row all three splines are walked, but the one with a single point is not
    // placed, so placed is 2. The empty list walks nothing, is logged as a length mismatch and
    // still returns 0.
    struct row {
        std::vector<int32_t> points;  // control points of each spline
        size_t images;
        size_t walked, placed;
        bool logged;
    } rows[] = {
        {{4, 1, 5}, 3, 3, 2, false},
        {{4, 4}, 3, 2, 2, true},
        {{4, 4, 4}, 2, 2, 2, true},
        {{}, 3, 0, 0, true},
    };
    for (const row& r : rows) {
        std::vector<image_tree_ref> images;
        qdz_object_class row_record;
        // Fresh images for every row, so nothing carries over from one row to the next.
        for (size_t i = 0; i < r.images; ++i) images.push_back(image_tree_ref(new image_tree_class(row_record)));
        segmentation_spline_list splines;
        for (int32_t n : r.points) {
            norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
            std::vector<norva_float_point> points(static_cast<size_t>(n));
            // Points (k, k * k), such as (0,0), (1,1), (2,4), (3,9): all distinct and, from three
            // on, not in a line.
            for (int32_t k = 0; k < n; ++k) points[static_cast<size_t>(k)] = {static_cast<float>(k), static_cast<float>(k * k)};
            if (n > 0) curve->set_control_points(n, points.data());
            norva_ref_ptr<caption_spline_class> s(new caption_spline_class);
            s->initialize_end_points_list(curve, 1);
            splines.push_back(s);
        }
        size_t placed = 0;
        rq_log_capture log;
        int32_t group = 0;
        std::vector<image_tree_ref> walked_images;
        segmentation_spline_list walked;
        // The callback stands in for placing on an image and only counts. It captures nothing and
        // reaches the counter through the context pointer, &placed.
        ASSERT_EQ(place_volume_splines(
                      "t", images, splines, "reader",
                      [](void* c, const image_tree_ref&, const norva_ref_ptr<caption_spline_class>&) {
                          ++*static_cast<size_t*>(c);
                          return 0;
                      },
                      &placed, group, walked_images, walked),
                  0);
        EXPECT_EQ(walked.size(), r.walked);
        EXPECT_EQ(walked_images.size(), r.walked);
        EXPECT_EQ(placed, r.placed);
        EXPECT_EQ(log.contains("the shorter is walked"), r.logged);
        // group starts at 0, so the -1 expected for an empty walk must have been written by the
        // call.
        EXPECT_EQ(group == -1, r.walked == 0);
        for (const auto& s : walked) {
            EXPECT_EQ(s->get_group_num(), group);
            norva_string_class owner;
            s->get_owner(owner);
            EXPECT_STREQ(owner.text(), "reader");
        }
    }
}

// The slice geometry: spacing from the end positions, one slice 1.0, the
// pixel types, and what is refused.
TEST(VolumeSpace, TheGeometryIsTakenFromTheEndSlicesOrRefused) {
    // Two planes of a row differ only in z. The values are given as DICOM text, with backslashes
    // between the numbers.
    auto plane = [](double z, const char* rows, const char* spacing) {
        norva_ref_ptr<image_plane_class> p(new image_plane_class);
        const std::string position = "0\\0\\" + std::to_string(z);
        p->initialize("1", "1", "1", position.c_str(), "1\\0\\0\\0\\1\\0", "1.2", rows, "64", spacing);
        return p;
    };
    // Traced: 20 mm over 11 slices is 20 / 10 = 2.0; -20 over 5 is 5.0, the sign dropped; a single
    // slice has no gap to divide by and gives 1.0. Seed x 63 is the last column accepted and 64 is
    // refused, as is seed slice 5 of 5. Counts of 0 or above VOLUME_MAX_SLICES and 40000 rows are
    // refused too.
    struct row {
        double last_z;
        int32_t count, seed_x, seed_slice;
        const char *rows, *spacing;
        int result;
        double slice_distance;
    } rows[] = {
        {20, 11, 5, 3, "64", "0.5\\0.7", 0, 2.0},
        {-20, 5, 5, 0, "64", "0.5\\0.7", 0, 5.0},
        {7, 1, 63, 0, "64", "0.5\\0.7", 0, 1.0},
        {20, 0, 5, 0, "64", "0.5\\0.7", -1, 0},
        {20, VOLUME_MAX_SLICES + 1, 5, 0, "64", "0.5\\0.7", -1, 0},
        {20, 5, 64, 0, "64", "0.5\\0.7", -1, 0},
        {20, 5, 5, 5, "64", "0.5\\0.7", -1, 0},
        {20, 5, 5, 0, "40000", "0.5\\0.7", -1, 0},
    };
    for (const row& r : rows) {
        segmentation_parameters out;
        // The planes are temporaries that live until this whole call has returned, so the
        // references passed stay valid.
        const int rc = volume_segment_space("t", *plane(0, r.rows, r.spacing), *plane(r.last_z, r.rows, r.spacing),
                                            r.count, 3, r.seed_x, 7, r.seed_slice, out);
        EXPECT_EQ(rc, r.result) << r.count << " " << r.seed_x << " " << r.rows;
        // After a refusal out is not looked at, so the 0 distances in the refused rows are never
        // compared.
        if (rc != 0) continue;
        EXPECT_DOUBLE_EQ(out.slice_distance, r.slice_distance);
        EXPECT_EQ(out.height, 64);
        EXPECT_EQ(out.bottom_bound, 64);
        EXPECT_EQ(out.pixel_type, 3);
    }
    // Two-byte samples give 0 signed and 1 unsigned, one-byte samples 2 and 3. The widths 3 and 4
    // fall back to 0, the same as signed 16-bit.
    const struct {
        int32_t bytes, is_signed;
        int16_t type;
    } types[] = {{2, 1, 0}, {2, 0, 1}, {1, 1, 2}, {1, 0, 3}, {4, 0, 0}, {3, 1, 0}};
    for (const auto& t : types) EXPECT_EQ(volume_pixel_type("t", t.bytes, t.is_signed), t.type) << t.bytes;
}

}  // namespace
}  // namespace modes_test
