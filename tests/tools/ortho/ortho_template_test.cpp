// The orthopaedic template tool over the controller's screens of real
// widgets, a real template row in the database and the recording implant
// manager: its arithmetic by tables, then start, new implants, drags,
// turns, flips, the reset, deletion and the refusal of an uncalibrated
// image, on SQLite and PostgreSQL.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/odbc_stmt.h"
#include "display/canvas/canvas_widget_functions.h"
#include "port/com/site.h"
#include "markup/captions/length_units.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "shell/seam/user_profile.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/ortho/ortho_template.h"
#include "tools/ortho/ortho_caliper_mode.h"
#include "tests/support/require_tool.h"
#include "tools/markup/display_markup.h"

#include <sql.h>
#include <sqlext.h>

namespace ortho_test {
namespace {

namespace pc = port::components;

TEST(OrthoArithmetic, PivotRadiusFollowsTheMagnificationBand) {
    struct row {
        int32_t w, h;
        float magnification;
        int32_t radius;
    } rows[] = {
        {100, 100, 1.0f, 3}, {100, 100, 2.0f, 2}, {100, 100, 4.0f, 1}, {100, 100, 4.5f, 3},
        {1000, 800, 1.0f, 5}, {1000, 800, 0.5f, 10}, {4000, 100, 2.0f, 10}, {1000, 800, 0.0f, 3},
        {1000, 800, -2.0f, 3},
        // A magnification near 0: never wider than the picture.
        {1000, 800, 1e-9f, 1000},
    };
    for (const row& r : rows)
        EXPECT_EQ(ortho_pivot_radius(r.w, r.h, r.magnification), r.radius) << r.w << " " << r.magnification;
}

// The function rewrites both axes in place: centimetres times 10, inches times 25.4, so 0.1 inch
// is 2.54 mm. Millimetres pass unchanged, and so does a calibration without a unit.
TEST(OrthoArithmetic, CalibrationUnitsBecomeMillimetres) {
    struct row {
        int32_t units;
        double in, out;
    } rows[] = {{LENGTH_UNITS_CM, 0.1, 1.0}, {LENGTH_UNITS_INCH, 0.1, 2.54}, {LENGTH_UNITS_MM, 0.5, 0.5},
                {LENGTH_UNITS_NONE, 0.7, 0.7}};
    for (const row& r : rows) {
        // y is twice x so that a result written to the wrong axis, or one axis converted twice,
        // shows up.
        double x = r.in, y = r.in * 2;
        ortho_calibration_in_mm(r.units, x, y);
        EXPECT_NEAR(x, r.out, 1e-12) << r.units;
        EXPECT_NEAR(y, r.out * 2, 1e-12) << r.units;
    }
}

// Without text the search begins at layer 4 and is no plain scan from 0: with 4 missing it takes 5
// although 0 to 3 are there, and with only 3 and 9 it takes 3. With text each character is one
// layer, and a character that is no digit counts as layer 0, so "1a" gives 1 and 0. Null text
// behaves like empty text.
TEST(OrthoArithmetic, NewImplantLayersFromTextOrAvailability) {
    const int32_t all[HPGL_PEN_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int32_t no4[HPGL_PEN_COUNT] = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1};
    const int32_t only0[HPGL_PEN_COUNT] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t only39[HPGL_PEN_COUNT] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    struct row {
        const char* text;
        const int32_t* availability;
        std::vector<int32_t> layers;
    } rows[] = {
        {"", all, {4}}, {"", no4, {5}}, {"", only0, {0}}, {"", only39, {3}},
        {"13", all, {1, 3}}, {"1a", all, {1, 0}}, {nullptr, no4, {5}},
    };
    for (const row& r : rows)
        EXPECT_EQ(ortho_new_implant_layers(r.text, r.availability), r.layers) << (r.text ? r.text : "null");
}

TEST(OrthoArithmetic, AnglesTurnsAndSnapIndexes) {
    EXPECT_NEAR(ortho_angle_in_range(-0.5), 6.28318530717958 - 0.5, 1e-12);
    // 13.0 lies past two full turns, 12.566, so two are taken off and about 0.434 is left.
    EXPECT_NEAR(ortho_angle_in_range(13.0), 13.0 - 2 * 6.28318530717958, 1e-12);
    EXPECT_EQ(ortho_angle_in_range(std::nan("")), 0.0);
    // Far angles come back within the turn at once.
    for (double far : {1e300, -1e300, 4.0e9, -7.5e15}) {
        // Subtracting one turn at a time would never end here, since 1e300 minus 6.28 is 1e300
        // again in a double. The upper bound is a hair above two pi, so a result that rounds up to
        // the full turn still passes.
        const double in = ortho_angle_in_range(far);
        EXPECT_TRUE(in >= 0.0 && in < 6.28318530717959) << far << " gave " << in;
    }
    // A quarter of a degree in radians: pi / 720.
    EXPECT_NEAR(k_ortho_wheel_step, 0.004363323129985819621, 1e-15);

    double angle = 0;
    // A quarter turn about (10, 10); truncated differences.
    ASSERT_TRUE(ortho_pointer_turn(20.0, 10.0, 10.0, 20.0, 10.0, 10.0, angle));
    // About the pivot the pointer goes from (10, 0) to (0, 10), so a positive angle turns from the
    // x axis towards the y axis.
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
    // Either point on the pivot (after truncation) turns nothing.
    EXPECT_FALSE(ortho_pointer_turn(10.4, 10.9, 30.0, 20.0, 10.0, 10.0, angle));
    // The second point is 0.5 off the pivot, which truncates to (0, 0). That has no direction to
    // measure an angle from, so the function returns false and the caller must not turn.
    EXPECT_FALSE(ortho_pointer_turn(30.0, 20.0, 10.0, 10.5, 10.0, 10.0, angle));

    // The target index moves first, and the own index moves on only when the target index wraps.
    // With 2 own markers and 3 targets, a step forward from own 1, target 2 wraps the target to 0
    // and the own index from 1 to 0. The -1 values mean that nothing was chosen yet.
    struct row {
        int32_t direction, owns, targets, own, target, own_after, target_after;
    } rows[] = {
        {1, 2, 3, -1, -1, 1, 0},  // the first press: the last own marker onto the first target
        {1, 2, 3, 1, 2, 0, 0},    // past the last target: the next own marker
        {0, 2, 3, 0, 0, 1, 2},    // backwards below the first target
        {1, 1, 1, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        int32_t own = r.own, target = r.target;
        ortho_step_snap_indexes(r.direction, r.owns, r.targets, own, target);
        EXPECT_EQ(own, r.own_after) << r.own << " " << r.target;
        EXPECT_EQ(target, r.target_after) << r.own << " " << r.target;
    }
}

// A 100 mm square on pen 4 and the same on pen 5.
const char k_square4[] = "IN;SP4;PU0,0;PD4000,0,4000,4000,0,4000,0,0;";
// An HPGL plotter unit is 1/40 mm, so a side of 4000 units is 100 mm. Nothing is drawn with pen 4
// here, which is what makes an implant of component 8 start on layer 5.
const char k_square5[] = "IN;SP5;PU0,0;PD4000,0,4000,4000,0,4000,0,0;";

// Each test gets both template rows, cells with blank frames and the tool's dialog already made
// but not started. Messages go in through the base fixture's send, and results are read from the
// tool, the image's implant overlays, the event words and the recorded calls of the control.
class OrthoTemplateTest : public modes_test::modes_test {
protected:
    void SetUp() override {
        pc::register_components();
        install_magnify_controller();
        modes_test::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the database and the cells are used.
        if (IsSkipped() || HasFatalFailure()) return;
        insert(7, k_square4);
        insert(8, k_square5);
        widget_list cells;
        for (int32_t s = 0; s < 4; ++s) c_->gather_all_widget_images(s, cells, 0);
        for (const widget_base_ref& w : cells) give_frame(static_cast<widget_image_class*>(w.get()));
        ASSERT_EQ(make_ortho_template_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* d = nullptr;
        // The map hands back the general dialog class. The cast gives null if another kind of
        // dialog is registered under this feature, and the assertion below stops the test then.
        the_controller_mode_map()->get_controller_mode_dialog(ORTHO_TEMPLATE_FEATURE, 1, d);
        tool_ = dynamic_cast<ortho_template_class*>(d);
        ASSERT_TRUE(tool_);
        // The refusal text is kept in a list in place of a message box, so a test can run through
        // a refusal and read what was said.
        tool_->refusal_box = [this](int32_t, const char* message) { refusals_.push_back(message); };
        // The user name is state outside the fixture, which is why TearDown empties it again.
        current_user_name() = "system";
        c_->set_user_id("system");
        // Whatever the setup itself logged is dropped, so a test hears only the events it causes.
        events_log_.clear();
        event_words_.clear();
    }
    void TearDown() override {
        current_user_name() = "";
        modes_test::TearDown();
    }
    void insert(int32_t ref, const std::string& text) {
        odbc_stmt_class s(db_.get_dbc());
        ASSERT_EQ(s.prepare("insert into ortho_component (component_ref, file_size, file_name, hpgl_template) "
                            "values (?, ?, ?, ?)"),
                  0);
        // ODBC keeps the addresses given to bindparm and reads the values when the statement is
        // executed. These variables therefore have to live, unchanged, until execute_prepared has
        // returned.
        SQLINTEGER key = ref, size = static_cast<SQLINTEGER>(text.size());
        odbc_len four = 4, name_length = 8, bytes_length = static_cast<odbc_len>(text.size());
        std::string name_text = "sq" + std::to_string(ref) + ".plt", data = text;
        // The real length replaces the 8 set above: "sq7.plt" has 7 characters.
        name_length = static_cast<odbc_len>(name_text.size());
        ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &four, SQL_INTEGER), 0);
        ASSERT_EQ(s.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &size, 4, &four, SQL_INTEGER), 0);
        ASSERT_EQ(s.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, &name_text[0], 255, &name_length, SQL_VARCHAR), 0);
        // Bound as binary with an explicit length, so the template's bytes reach the column
        // without any character conversion.
        ASSERT_EQ(s.bindparm(4, SQL_PARAM_INPUT, SQL_C_BINARY, &data[0], static_cast<odbc_len>(data.size()),
                             &bytes_length, SQL_LONGVARBINARY),
                  0);
        ASSERT_EQ(s.execute_prepared(), 0);
        s.commit();
    }
    // Puts a black frame of two bytes a pixel on the cell's canvas, exactly as large as the
    // canvas. Image pixels and canvas pixels then coincide, and the tests can compare implant
    // positions with mouse distances and with half the canvas size.
    static void give_frame(widget_image_class* cell) {
        int32_t w = 0, h = 0;
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
        // A canvas without an area gets no frame, since there would be nothing to allocate.
        if (w <= 0 || h <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(w * h * 2));
        std::memset(memory->data(), 0, static_cast<size_t>(w * h * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0,
                                                                    1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        // A cell may have no image, and the frame then goes in with an empty lookup table
        // reference.
        norva_ref_ptr<presentation_lut_class> record =
            image ? image->get_presentation_lut() : norva_ref_ptr<presentation_lut_class>();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    // The image of the cell calibrated at mm millimetres a pixel.
    static void calibrate(const widget_image_ref& cell, float size, int32_t units) {
        norva_ref_ptr<image_user_calibration_class> c(new image_user_calibration_class);
        // One pixel measures size in the given units, so the value is in millimetres only with
        // LENGTH_UNITS_MM: 0.1 with LENGTH_UNITS_CM makes a pixel 1 mm wide.
        c->calib_x_pixels = c->calib_y_pixels = 1.0f;
        c->calib_pixels = 1.0f;
        c->user_measurement = size;
        c->calib_units = units;
        image_of(cell)->set_user_calibration(c);
    }
    static void canvas_size(const widget_image_ref& cell, int32_t& w, int32_t& h) {
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
    }
    pc::recording_component* control() {
        // The reference is stored in the fixture because the caller receives a bare pointer into
        // the control, which must stay alive while it is used. The result can be null, and calls()
        // counts 0 then.
        keep_ = port::com::control_dispatch(port::win::GetDlgItem(tool_->m_hWnd, ORTHO_IMPLANT_MANAGER_ID));
        return pc::recording_of(keep_.get());
    }
    int saves() {
        // Counts the events that begin with "1198 " and end with " 118", whatever stands between.
        // The prefix is tested first and is five characters long, so size minus 4 cannot go below
        // zero in the comparison.
        int n = 0;
        for (const std::string& w : event_words_) n += w.rfind("1198 ", 0) == 0 && w.size() > 4 &&
                                                       w.compare(w.size() - 4, 4, " 118") == 0;
        return n;
    }
    size_t calls(port::win::DISPID id) {
        size_t n = 0;
        if (pc::recording_component* r = control())
            for (const pc::recorded_call& c : r->calls()) n += c.dispid == id;
        return n;
    }
    bool heard(const std::string& words) {
        return std::find(event_words_.begin(), event_words_.end(), words) != event_words_.end();
    }
    // The number of pivot captions now drawn on the first cell. A missing canvas or a caption that
    // cannot be copied counts as 0, the same as no pivot.
    int32_t count_pivot() {
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        caption_class copy;
        if (a0()->get_image_display_widget(canvas) != 0 || !canvas ||
            get_widget_caption_copy(canvas.get(), copy, ORTHO_PIVOT_CAPTION) != 0)
            return 0;
        return copy.get_number_of_captions();
    }
    widget_image_ref a0() { return cell(0, 0, 0, 0); }
    widget_image_ref a1() { return cell(0, 0, 0, 1); }

    ortho_template_class* tool_ = nullptr;
    std::vector<std::string> refusals_;
    port::com::ref<port::com::dispatch> keep_;
};

TEST_P(OrthoTemplateTest, StartTakesTheFirstImageAndNewImplantsStandAtTheCentre) {
    calibrate(a0(), 0.5f, LENGTH_UNITS_MM);
    ASSERT_EQ(start_mode_for_button(0, ORTHO_TEMPLATE_FEATURE, 1), 1);
    ASSERT_EQ(tool_->mode_active, 1);
    EXPECT_EQ(tool_->current_widget, a0()->get_uid());
    // These two have their counterparts in 1171 and 1220, which the next test expects when the
    // tool is left.
    EXPECT_TRUE(heard("1172 0"));
    EXPECT_TRUE(heard("1221 0"));
    EXPECT_TRUE(tool_->selected().empty());

    // Empty layers text: the first available layer; a template whose
    // layer 4 is empty gives 5.
    struct row {
        // The shown text lists the layers in ascending order and not as typed: "1a" means layers 1
        // and 0 and comes back as "01".
        int32_t component;
        const char* layers;
        const char* shown;
    } rows[] = {{7, "", "4"}, {8, "", "5"}, {7, "13", "13"}, {7, "1a", "01"}};
    int32_t w = 0, h = 0;
    canvas_size(a0(), w, h);
    for (const row& r : rows) {
        tool_->OnAddImplantImplantManager1(r.component, r.layers, 2);
        std::vector<ortho_overlay_ref>& implants = image_of(a0())->get_implant_overlays();
        ASSERT_FALSE(implants.empty());
        // A new implant is appended to the image's list and becomes the whole selection, replacing
        // the one before it, so the size stays 1 in every round.
        const ortho_overlay_ref& last = implants.back();
        norva_string_class shown;
        last->get_layers_string(shown);
        EXPECT_STREQ(shown.c_str(), r.shown) << r.component << " " << r.layers;
        double x = 0, y = 0;
        last->get_position(x, y);
        // One pixel of tolerance, because w / 2 is an integer division and drops the half of an
        // odd width.
        EXPECT_NEAR(x, w / 2, 1.0);
        EXPECT_NEAR(y, h / 2, 1.0);
        double sx = 0, sy = 0;
        last->get_pixel_spacing(sx, sy);
        EXPECT_NEAR(sx, 0.5, 1e-6);
        EXPECT_EQ(last->get_reflection(), 1);
        ASSERT_EQ(tool_->selected().size(), 1u);
        EXPECT_EQ(tool_->selected().front().get(), last.get());
    }
    EXPECT_EQ(image_of(a0())->get_implant_changed(), 1);
    // At least one save for each of the four additions. More are allowed.
    EXPECT_GE(saves(), 4);
    // Drawn: four implants and their four labels as caption 7.
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    a0()->get_image_display_widget(canvas);
    caption_class drawn;
    ASSERT_EQ(get_widget_caption_copy(canvas.get(), drawn, ORTHO_IMPLANTS_CAPTION), 0);
    EXPECT_EQ(drawn.get_number_of_captions(), 8);
}

TEST_P(OrthoTemplateTest, DragsTurnsFlipsResetAndDeleteChangeOnlyTheSelection) {
    calibrate(a0(), 0.5f, LENGTH_UNITS_MM);
    ASSERT_EQ(start_mode_for_button(0, ORTHO_TEMPLATE_FEATURE, 1), 1);
    tool_->OnAddImplantImplantManager1(7, "", 0);
    tool_->OnAddImplantImplantManager1(7, "", 0);
    std::vector<ortho_overlay_ref>& implants = image_of(a0())->get_implant_overlays();
    ASSERT_EQ(implants.size(), 2u);
    // Copies of the references, so both implants remain readable whatever happens to the list. The
    // second one was added last and is alone selected; the first is the bystander that must not
    // change.
    ortho_overlay_ref first = implants[0], moved = implants[1];
    double x0 = 0, y0 = 0, fx = 0, fy = 0;
    moved->get_position(x0, y0);
    first->get_position(fx, fy);

    // A translate drag of (30, 20) moves the selected implant only.
    send(image_left_down_message, 40, 40, a0());
    // Each move goes (15, 10) further than the last point. If every move were applied from the
    // start of the drag, x would end 15 + 30 = 45 away and not 30.
    send(image_mouse_move_message, 55, 50, a0());
    send(image_mouse_move_message, 70, 60, a0());
    send(image_left_up_message, 70, 60, a0());
    double x = 0, y = 0;
    moved->get_position(x, y);
    EXPECT_NEAR(x - x0, 30.0, 1.0);
    EXPECT_NEAR(y - y0, 20.0, 1.0);
    first->get_position(x, y);
    // Compared exactly, without a tolerance: an implant outside the selection is not touched at
    // all, not even by rounding.
    EXPECT_EQ(x, fx);
    EXPECT_EQ(y, fy);

    // A middle click switches to turning with the pivot at the click; a
    // drag starting on the pivot turns nothing.
    send(image_middle_up_message, 20, 20, a0());
    EXPECT_EQ(tool_->manipulation_mode, ORTHO_ROTATE);
    EXPECT_EQ(tool_->pivot_x, 20);
    EXPECT_EQ(count_pivot(), 1);
    // The only step that leaves the pivot also starts on it, so it has no starting direction, as
    // in the table for ortho_pointer_turn, and the rotation stays exactly 0.
    send(image_left_down_message, 20, 20, a0());
    send(image_mouse_move_message, 20, 20, a0());
    send(image_mouse_move_message, 30, 40, a0());
    send(image_left_up_message, 30, 40, a0());
    EXPECT_EQ(moved->get_rotation(), 0.0);
    // A quarter turn about the pivot.
    send(image_left_down_message, 40, 20, a0());
    // Seen from the pivot (20, 20) the pointer goes from (20, 0) to (0, 20), a turn of plus pi /
    // 2.
    send(image_mouse_move_message, 40, 20, a0());
    send(image_mouse_move_message, 20, 40, a0());
    send(image_left_up_message, 20, 40, a0());
    EXPECT_NEAR(moved->get_rotation(), M_PI / 2, 1e-6);

    // The wheel in rotate mode: amount 0 turns +0.25 degree, 1 back.
    const double before = moved->get_rotation();
    // Cleared first, so the flag read below can only have been set by the wheel.
    image_of(a0())->set_implant_changed(0);
    tool_->OnImageMouseWheel(0, 0, a0()->get_uid(), 0);
    EXPECT_NEAR(moved->get_rotation() - before, k_ortho_wheel_step, 1e-9);
    EXPECT_EQ(image_of(a0())->get_implant_changed(), 1);
    tool_->OnImageMouseWheel(0, 0, a0()->get_uid(), 1);
    EXPECT_NEAR(moved->get_rotation(), before, 1e-9);

    // Flip without an insertion point: reflection toggled, turned by pi.
    const double r = moved->get_rotation();
    tool_->OnFlipImplantImplantManager1();
    EXPECT_EQ(moved->get_reflection(), 0);
    // The rotation was a quarter turn, so adding pi gives three quarters, still under a full turn,
    // and the sum can be compared without wrapping.
    EXPECT_NEAR(moved->get_rotation(), r + 3.14159265358979, 1e-9);
    // Non-finite angles from the control change nothing.
    tool_->OnRotateImplantImplantManager1(std::nanf(""));
    EXPECT_NEAR(moved->get_rotation(), r + 3.14159265358979, 1e-9);

    // Reset: the centre, rotation 0, reflection 1.
    tool_->OnResetImplantToOriginalCoordinatesImplantManager1();
    int32_t w = 0, h = 0;
    canvas_size(a0(), w, h);
    moved->get_position(x, y);
    EXPECT_NEAR(x, w / 2, 1.0);
    EXPECT_NEAR(y, h / 2, 1.0);
    EXPECT_EQ(moved->get_rotation(), 0.0);
    EXPECT_EQ(moved->get_reflection(), 1);

    // Selections: a row past the last changes nothing; the first row added.
    tool_->OnSelectImplantImplantManager1(5, 1);
    EXPECT_EQ(tool_->selected().size(), 1u);
    // While the depth is not 0, selection events from the control are ignored. The same call is
    // made twice, and only the one at depth 0 adds the first row.
    tool_->control_refresh_depth = 1;
    tool_->OnSelectImplantImplantManager1(0, 1);
    EXPECT_EQ(tool_->selected().size(), 1u);
    tool_->control_refresh_depth = 0;
    tool_->OnSelectImplantImplantManager1(0, 1);
    EXPECT_EQ(tool_->selected().size(), 2u);
    // Layer 10 marks the change and switches nothing.
    image_of(a0())->set_implant_changed(0);
    norva_string_class layers_before;
    first->get_layers_string(layers_before);
    // Pens run from 0 to 9, so 10 is the first number past the last layer.
    tool_->OnSetLayerImplantManager1(10, 1);
    norva_string_class layers_after;
    first->get_layers_string(layers_after);
    EXPECT_STREQ(layers_after.c_str(), layers_before.c_str());
    EXPECT_EQ(image_of(a0())->get_implant_changed(), 1);

    // Deleting with every implant selected leaves none.
    tool_->OnDeleteImplantImplantManager1();
    EXPECT_TRUE(image_of(a0())->get_implant_overlays().empty());
    EXPECT_TRUE(tool_->selected().empty());
    EXPECT_EQ(tool_->update_image_cursor(), 0);

    // A right click leaves the tool; the stop gives paging back.
    event_words_.clear();
    // The event words were emptied just before, so the two checked below come from leaving the
    // tool.
    send(image_right_up_message, 5, 5, a0());
    EXPECT_EQ(tool_->mode_active, 0);
    EXPECT_TRUE(heard("1171 0"));
    EXPECT_TRUE(heard("1220 0"));
}

TEST_P(OrthoTemplateTest, RequestsAreAcknowledgedAndAnUncalibratedImageIsRefused) {
    calibrate(a0(), 0.1f, LENGTH_UNITS_CM);
    ASSERT_EQ(start_mode_for_button(0, ORTHO_TEMPLATE_FEATURE, 1), 1);
    // Checked once here, since the loop below uses the pointer without asking again.
    ASSERT_TRUE(control());
    tool_->OnAddImplantImplantManager1(7, "", 0);
    double sx = 0, sy = 0;
    image_of(a0())->get_implant_overlays().back()->get_pixel_spacing(sx, sy);
    EXPECT_NEAR(sx, 1.0, 1e-6);

    struct row {
        int32_t request;
        port::win::DISPID sent;  // 0: nothing but the acknowledgement
    } rows[] = {{0, 0x60030043}, {3, 0x60030044}, {2, 0x60030041}, {5, 0}, {-1, 0}};
    for (const row& r : rows) {
        // Calls recorded for the previous request are dropped, so each row counts its own. Every
        // request, known or not, is acknowledged exactly once, and for a row with sent 0 the
        // acknowledgement has to be the only call.
        control()->clear_calls();
        tool_->OnRequestDataImplantManager1(r.request);
        EXPECT_EQ(calls(0x60030046), 1u) << r.request;
        if (r.sent) EXPECT_GE(calls(r.sent), 1u) << r.request;
        EXPECT_EQ(control()->calls().size(), r.sent ? control()->calls().size() : 1u) << r.request;
    }
    // Request 2 without a selection sends no mode.
    tool_->clear_selected_implants();
    control()->clear_calls();
    tool_->OnRequestDataImplantManager1(2);
    EXPECT_EQ(calls(0x60030041), 0u);

    // Another, uncalibrated image: the refusal, the previous mode, no
    // current image change.
    const int32_t before = tool_->current_widget;
    send(image_left_down_message, 10, 10, a1());
    // The press on the second cell is turned down: the tool stops, yet its current image is still
    // the first cell's.
    ASSERT_EQ(refusals_.size(), 1u);
    EXPECT_NE(refusals_[0].find("no calibration"), std::string::npos);
    EXPECT_EQ(tool_->current_widget, before);
    EXPECT_EQ(tool_->calibration_refused, 1);
    EXPECT_EQ(tool_->mode_active, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, OrthoTemplateTest, ::testing::Values("sqlite", "pg"));

// A 64 x 64 CT as dump2dcm writes it, for the markup engine's displayable
// check.
bool write_ct(const std::string& folder) {
    // 64 x 64 pixels of 16 bits, 8192 zero bytes. The dump names this raw file after the equals
    // sign of its pixel data line, and dump2dcm reads it from there.
    std::string words(64 * 64 * 2, '\0');
    const std::string raw = folder + "/ct.raw", dump = folder + "/ct.dump";
    const std::string text =
        "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n"
        "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.152.1\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
        "(0028,0010) US 64\n(0028,0011) US 64\n(0028,0030) DS [0.5\\0.5]\n(0028,0100) US 16\n"
        "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
        "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(7fe0,0010) OW =" + raw + "\n";
    std::string out;
    // The order matters: both files must be there before dump2dcm runs, and the first step that
    // fails ends the chain with false.
    return rq_write_file(raw, words) && rq_write_file(dump, text) &&
           rq_run("dump2dcm '" + dump + "' '" + folder + "/ct.dcm' 2>&1", &out) == 0;
}

// Adds the markup engine, a real CT file behind the first cell's image and the caliper's dialog to
// the template fixture, and records where the caliper wants to put the mouse pointer.
class OrthoCaliperTest : public OrthoTemplateTest {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        install_display_markup();
        OrthoTemplateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(write_ct(dir_.path()));
        const std::string path = dir_.path() + "/ct.dcm";
        image_tree_ref image = image_of(a0());
        norva_ref_ptr<displayable_image_class> d;
        // A displayable already present for the screen format is reused, otherwise one is added.
        // Its request is replaced in both cases, so it names the CT file written above.
        if (image->get_displayable_by_screen_format(d, controller_test::k_format) != 0) {
            d = new displayable_image_class(controller_test::k_format);
            image->add_displayable(d);
        }
        d->request = new ip_image_server_request_class(path.c_str(), path.c_str(), 0, 9152, XDISPLAY_GRAYSCALE,
                                                       XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1,
                                                       -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        ASSERT_EQ(make_ortho_caliper_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* m = nullptr;
        the_controller_mode_map()->get_controller_mode_dialog(2221, 1, m);
        caliper_ = dynamic_cast<markup_ortho_caliper_dialog_class*>(m);
        ASSERT_TRUE(caliper_);
        // The wanted pointer positions are collected and the real pointer stays where it is.
        // Returning 0 reports success to the caliper.
        caliper_->warp = [this](int32_t x, int32_t y) {
            warps_.push_back({x, y});
            return 0;
        };
    }
    void TearDown() override {
        OrthoTemplateTest::TearDown();
        // Released after the base TearDown, so the engine still exists while the rest of the
        // fixture is taken down.
        the_display_markup().release();
    }
    void click(int32_t x, int32_t y) {
        send(image_left_down_message, x, y, a0());
        send(image_left_up_message, x, y, a0());
    }
    markup_ortho_caliper_dialog_class* caliper_ = nullptr;
    std::vector<std::pair<int32_t, int32_t>> warps_;
    rq_temp_dir dir_;
};

// No warp at stage 1; at stages 2 and 3 the pointer goes to the base
// line's ends 0 and 1 on the screen.
TEST_P(OrthoCaliperTest, ThePointerFollowsTheBaseLinesEnds) {
    ASSERT_EQ(start_mode_for_button(0, 2221, 1), 1);
    display_markup_class* e = the_display_markup().get();
    ASSERT_TRUE(e);
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    a0()->get_image_display_widget(canvas);
    port::win::POINT origin{0, 0};
    // The warps arrive in screen coordinates while the clicks are in canvas coordinates, so the
    // canvas corner's place on the screen is needed to compare them.
    port::win::ClientToScreen(canvas->m_hWnd, &origin);
    click(10, 10);
    EXPECT_EQ(e->get_ortho_caliper_stage(), 1);
    EXPECT_TRUE(warps_.empty());
    for (int32_t stage : {2, 3}) {
        click(stage == 2 ? 40 : 30, stage == 2 ? 12 : 30);
        ASSERT_EQ(e->get_ortho_caliper_stage(), stage);
        // The first click causes no warp and each later one causes one, so the count is the stage
        // less one.
        ASSERT_EQ(warps_.size(), static_cast<size_t>(stage - 1));
        int32_t ex = 0, ey = 0, cx = 0, cy = 0;
        // Stage 2 asks for end 0 and stage 3 for end 1. The point comes in image pixels, is turned
        // into a canvas pixel by the next call and reaches the screen by adding the origin.
        e->get_ortho_caliper_constrained_point(stage - 2, ex, ey);
        get_widget_rotated_image_pixel(canvas.get(), ex, ey, cx, cy);
        EXPECT_EQ(warps_.back().first, origin.x + cx) << stage;
        EXPECT_EQ(warps_.back().second, origin.y + cy) << stage;
    }
}

// A derived fixture needs its own instantiation. It runs only the tests written for
// OrthoCaliperTest; those of the base fixture are not repeated.
INSTANTIATE_TEST_SUITE_P(Databases, OrthoCaliperTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace ortho_test
