// The zoom tool's automatic formats and the cross-reference cursor over the
// four screens of real widgets and the fake engine: formats and trees kept
// and restored, series paged to the slice nearest a point in patient space
// and the line object asked for their cells, caption overlay 2 emptied.
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/cursor_mode.h"
#include "display/controller/intersection_line.h"
#include "markup/captions/caption_text.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/shell/seam/all_rights.h"

namespace controller_test {
namespace {

class ZoomCursorTest : public screens_test {
protected:
    void forget() {
        engine_->calls.clear();
        c_->displays.clear();
    }
    int32_t format(int32_t screen) { return c_->m_current_screen_format[screen]; }
};

TEST_P(ZoomCursorTest, automatic_formats_switch_and_restore_format_tree_and_patient) {
    for (int32_t f : {0, 1, 2, 3, 4, 7}) EXPECT_EQ(image_controller_class::is_auto_zoom_format(f), f >= 1 && f <= 3) << f;
    build_scene(STUDY_MODE_ONE_SCREEN);
    c_->m_current_screen_format[0] = 7;
    // Any two widgets stand for the trees.
    widget_base_ref before(study_widget(0, 0).get()), engine_tree(study_widget(0, 1).get());
    ASSERT_EQ(c_->set_screen_tree(0, before), 0);
    // Series widget 1 shows A's second series; its cell 1 the second image.
    const widget_image_ref zoomed = cell(0, 0, 1, 1);
    image_tree_ref image;
    ASSERT_EQ(zoomed->get_associated_image(image), 0);
    ASSERT_TRUE(image);
    series_view_ref series_view = series_widget(0, 0, 1)->get_series_view();

    forget();
    ASSERT_EQ(c_->zoom_to_one_to_one_format(0, zoomed), 0);
    EXPECT_EQ(format(0), 3);
    EXPECT_EQ(format(1), k_format);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 0"}));
    EXPECT_EQ(views_[0]->first_position[0], 1);
    const auto& images = series_view->get_image_views();
    EXPECT_EQ(images.at(series_view->first_image_position[0])->get_model().get(), image.get());
    // The engine builds the screen's tree anew; asked again, the format
    // before comes back, and the tree on the screen is left for the engine
    // to tear down as it shows that format.
    c_->set_screen_tree(0, engine_tree);
    forget();
    ASSERT_EQ(c_->zoom_to_one_to_one_format(0, zoomed), 0);
    EXPECT_EQ(format(0), 7);
    widget_base_ref tree;
    c_->get_screen_tree(0, tree);
    EXPECT_EQ(tree.get(), engine_tree.get());
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 0"}));
    EXPECT_TRUE(c_->displays.empty());

    // From one automatic format to another the first format stays kept.
    ASSERT_EQ(c_->zoom_to_full_screen_format(0, zoomed), 0);
    ASSERT_EQ(c_->zoom_to_true_size_format(0, zoomed), 0);
    EXPECT_EQ(format(0), 1);
    // A screen marked while zoomed goes back by showing the patient again.
    ASSERT_EQ(c_->set_study_changed_while_auto_zoomed(0, 1), 0);
    forget();
    ASSERT_EQ(c_->zoom_to_true_size_format(0, zoomed), 0);
    EXPECT_EQ(format(0), 7);
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(c_->displays, std::vector<std::string>({"patient 0"}));
    // Flag 0 only stores the format for the change that shows next.
    ASSERT_EQ(c_->zoom_to_full_screen_format(0, zoomed), 0);
    forget();
    ASSERT_EQ(c_->restore_auto_change_to_specified_screen_format(0, 0), 0);
    EXPECT_EQ(format(0), 7);
    EXPECT_TRUE(engine_->calls.empty());

    // Refusals: a screen in no automatic format, screens outside the
    // station, a cell without an image; nothing changes.
    rq_log_capture cap;
    EXPECT_EQ(c_->restore_auto_change_to_specified_screen_format(0, 1), -1);
    EXPECT_EQ(c_->zoom_to_one_to_one_format(4, zoomed), -1);
    EXPECT_EQ(c_->zoom_to_one_to_one_format(-1, zoomed), -1);
    EXPECT_EQ(c_->set_study_changed_while_auto_zoomed(9, 1), -1);
    EXPECT_EQ(c_->zoom_to_one_to_one_format(0, widget_image_ref()), -1);
    EXPECT_EQ(c_->zoom_to_one_to_one_format(0, cell(0, 1, 0, 0)), -1);
    EXPECT_EQ(format(0), 7);
    EXPECT_TRUE(cap.contains("is in no automatic format"));
    EXPECT_TRUE(cap.contains("is not a screen of the station"));
    // Without an engine the change fails and the screen keeps its format.
    get_controller_companions().screen_format_engine.release();
    EXPECT_EQ(c_->zoom_to_one_to_one_format(0, zoomed), -1);
    EXPECT_EQ(format(0), 7);
    EXPECT_EQ(c_->restore_auto_change_to_specified_screen_format(0, 1), -1);
}

TEST_P(ZoomCursorTest, a_new_patient_forgets_the_zoomed_screens_and_the_bookmark_mark) {
    build_scene(STUDY_MODE_ONE_SCREEN);
    c_->m_current_screen_format[0] = 7;
    c_->m_current_screen_format[1] = 7;
    // Two screens zoomed, one of them marked; a bookmark saved.
    ASSERT_EQ(c_->zoom_to_one_to_one_format(0, cell(0, 0, 1, 1)), 0);
    ASSERT_EQ(c_->zoom_to_full_screen_format(1, cell(1, 0, 0, 0)), 0);
    ASSERT_EQ(c_->set_study_changed_while_auto_zoomed(1, 1), 0);
    c_->set_bookmark_saved(1);
    ASSERT_EQ(c_->clear_for_new_patient(), 0);
    EXPECT_EQ(c_->get_bookmark_saved(), 0);
    // Neither screen goes back to the old patient's format and tree: each
    // is in no automatic format.
    rq_log_capture cap;
    forget();
    for (int32_t s : {0, 1}) EXPECT_EQ(c_->restore_auto_change_to_specified_screen_format(s, 1), -1) << s;
    EXPECT_TRUE(cap.contains("screen 1 is in no automatic format")) << cap.text();
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_TRUE(c_->displays.empty());
    EXPECT_EQ(format(0), 3);
    EXPECT_EQ(format(1), 2);
}

// Records what the controller asks of the line object.
class recording_lines : public cursor_line_base_class {
public:
    int create_intersection_lines(const norva_ref_ptr<image_plane_class>& other, const widget_image_ref& cell,
                                  int32_t, int32_t centre_only, int32_t alt_colour, int32_t& drawn) override {
        image_tree_ref image;
        cell->get_associated_image(image);
        calls.push_back(std::to_string(image->get_long_attribute(qdz_well_known::object.object_ref)) + " centre " +
                        std::to_string(centre_only) + " alt " + std::to_string(alt_colour) +
                        (other ? "" : " no plane"));
        drawn = 1;
        return result;
    }
    int select_initialized_planes(norva_list_class& planes, norva_list_class& out) override {
        norva_iterator_class it(planes);
        while (it.next()) {
            image_plane_class* plane = norva_ref_list_element<image_plane_class>(it.node());
            if (plane && plane->is_initialized()) norva_ref_list_push_back(out, plane);
        }
        return 0;
    }
    std::vector<std::string> calls;
    int result = 0;
};

class CursorTest : public ZoomCursorTest {
protected:
    void SetUp() override {
        ZoomCursorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lines_ = new recording_lines;
        cursor_line_factory() = [this] { return cursor_line_ref(lines_.get()); };
    }
    void TearDown() override {
        cursor_line_factory() = make_intersection_lines;
        ZoomCursorTest::TearDown();
    }
    // Two axial stacks and a sagittal one of one frame of reference (410,
    // 411, 420), an axial one of another (421).
    void build_planes() {
        build_scene(STUDY_MODE_ONE_SCREEN);
        series_tree_ref s;
        a_->get_series_by_position(s, 0);
        give_planes(s, true, 0, 5, "1.9.1");
        a_->get_series_by_position(s, 1);
        give_planes(s, true, 0, 10, "1.9.1");
        b_->get_series_by_position(s, 0);
        give_planes(s, false, -25, 10, "1.9.1");
        give_planes(b1_, true, 0, 10, "1.9.2");
    }
    static norva_ref_ptr<NTnorvaImageCanvas> canvas(const widget_image_ref& c) {
        norva_ref_ptr<NTnorvaImageCanvas> out;
        c->get_image_display_widget(out);
        return out;
    }
    static void draw_on_overlay_2(const widget_image_ref& c) {
        caption_class list;
        norva_ref_ptr<base_caption_item_class> text(new caption_text_class);
        list.add_a_caption(text, 0);
        ASSERT_EQ(set_widget_caption_copy_typed(canvas(c).get(), list, 2, 1, 1, 1), 0);
    }
    static int32_t overlay_2_items(const widget_image_ref& c) {
        caption_class copy;
        get_widget_caption_copy(canvas(c).get(), copy, 2);
        return copy.get_number_of_captions();
    }

    norva_ref_ptr<recording_lines> lines_;
};

TEST_P(CursorTest, a_select_pages_the_series_of_the_frame_and_asks_their_lines) {
    rq_all_rights rights;
    build_planes();
    cursor_mode_base_class cursor(*c_);
    ASSERT_EQ(cursor.get_lines(), lines_.get());
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    const int32_t other_frame_first = views_[1]->get_children().size() > 1
                                          ? static_cast<series_view_controller_class*>(
                                                views_[1]->get_children()[1].get())->first_image_position[2]
                                          : -9;
    forget();
    // 411 (z 0, 10, 20) is nearest at its image 1, the sagittal 420 (x -25
    // to 25) at its image 3 (x 5): each on the two screens showing it.
    ASSERT_EQ(cursor.perform_cursor_select(0, triplet_class(3, 0, 12), clicked), 0);
    EXPECT_EQ(lines_->calls, std::vector<std::string>({"41101 centre 1 alt 1", "41101 centre 1 alt 1",
                                                       "42003 centre 1 alt 1", "42003 centre 1 alt 1"}));
    for (int32_t s : {0, 1}) {
        image_tree_ref shown;
        bool found = false;
        for (const widget_base_ref& w : series_widget(s, 0, 1)->get_children()) {
            static_cast<widget_image_class*>(w.get())->get_associated_image(shown);
            found = found || (shown && shown->get_long_attribute(wk::object.object_ref) == 41101);
        }
        EXPECT_TRUE(found) << "screen " << s;
    }
    // The stack of the other frame of reference is left alone.
    EXPECT_EQ(static_cast<series_view_controller_class*>(views_[1]->get_children()[1].get())->first_image_position[2],
              other_frame_first);
    EXPECT_EQ(c_->displays.size(), 4u);

    // Mode 8 asks for the centre line and then the slab edges of each cell.
    ASSERT_EQ(c_->set_mode(8), 0);
    lines_->calls.clear();
    ASSERT_EQ(cursor.perform_cursor_select(0, triplet_class(-20, 0, 0), clicked), 0);
    EXPECT_EQ(lines_->calls,
              std::vector<std::string>({"41100 centre 1 alt 1", "41100 centre 0 alt 1", "41100 centre 1 alt 1",
                                        "41100 centre 0 alt 1", "42000 centre 1 alt 1", "42000 centre 0 alt 1",
                                        "42000 centre 1 alt 1", "42000 centre 0 alt 1"}));

    // A failing line object fails the select; a cell without a plane, or no
    // line object, is refused with a line.
    rq_log_capture cap;
    lines_->result = -1;
    EXPECT_EQ(cursor.perform_cursor_select(0, triplet_class(0, 0, 0), clicked), -1);
    EXPECT_TRUE(cap.contains("could not create intersection lines"));
    EXPECT_EQ(cursor.perform_cursor_select(0, triplet_class(0, 0, 0), cell(0, 1, 0, 0)), -1);
    EXPECT_EQ(cursor.perform_cursor_select(0, triplet_class(0, 0, 0), widget_image_ref()), -1);
    cursor_line_factory() = nullptr;
    cursor_mode_base_class bare(*c_);
    EXPECT_EQ(bare.perform_cursor_select(0, triplet_class(0, 0, 0), clicked), -1);
    EXPECT_TRUE(cap.contains("no intersection line object"));
}

TEST_P(CursorTest, removal_empties_overlay_2_by_screen_and_by_study) {
    build_planes();
    cursor_mode_base_class cursor(*c_);
    const widget_image_ref on_0 = cell(0, 0, 0, 0), on_1 = cell(1, 0, 0, 1), on_2 = cell(2, 0, 1, 0),
                           on_3 = cell(3, 0, 0, 0);
    for (const widget_image_ref& c : {on_0, on_1, on_2, on_3}) draw_on_overlay_2(c);
    ASSERT_EQ(overlay_2_items(on_0), 1);
    forget();
    ASSERT_EQ(cursor.remove_line_intersection_captions(0), 0);
    EXPECT_EQ(overlay_2_items(on_0), 0);
    EXPECT_EQ(overlay_2_items(on_1), 1);
    EXPECT_EQ(c_->displays.size(), 1u);
    // By cell: every cell of the cell's study (B on screens 2 and 3), then
    // every screen shown again.
    forget();
    ASSERT_EQ(cursor.remove_line_intersection_captions(on_2), 0);
    EXPECT_EQ(overlay_2_items(on_2), 0);
    EXPECT_EQ(overlay_2_items(on_3), 0);
    EXPECT_EQ(overlay_2_items(on_1), 1);
    EXPECT_EQ(engine_->calls.size(), 4u);
    rq_log_capture cap;
    EXPECT_EQ(cursor.remove_line_intersection_captions(widget_image_ref()), -1);
    EXPECT_EQ(cursor.remove_line_intersection_captions(7), -1);
    EXPECT_TRUE(cap.contains("could not remove line intersection captions"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ZoomCursorTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, CursorTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
