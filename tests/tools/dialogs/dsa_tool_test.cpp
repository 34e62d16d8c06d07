// The subtraction tool and its DSA page over the program's controller and
// real widgets: multi-frame series whose images share subtraction records
// (mask frame 1), the engine's redisplays recorded. The records handed out
// by a shift or a new mask, landscaping in place, the series cells stepped
// through, paging, the switch, the page's clamps and formats through the
// controls' own notifications, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "display/widgets/display_image_widget.h"
#include "port/controls/bar_controls.h"
#include "port/controls/controls.h"
#include "tests/support/log_capture.h"
#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/dialogs/dsa_dialog.h"
#include "tools/dialogs/dsa_property_page.h"

namespace navigation_test {
namespace {

namespace w = port::win;

// The tool started on screen 0 whatever the pointer.
class test_tool : public dsa_dialog_class {
protected:
    int screen_from_cursor(int32_t& out) override {
        out = 0;
        return 0;
    }
};

typedef norva_ref_ptr<dsa_info_class> record_ref;

class DsaTool : public navigation_test {
protected:
    void SetUp() override {
        navigation_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dsa_display_hooks& h = get_dsa_display_hooks();
        h.redisplay_series = [this](const widget_series_ref& s) {
            calls_.push_back("series " + names_[s.get()]);
            return 0;
        };
        h.display_all_studies = [this] {
            calls_.push_back("all");
            return 0;
        };
        tool_.reset(new test_tool);
        ASSERT_EQ(tool_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
        tool_->unregister_from_router();
        dsa_enabled = 0;
    }
    void TearDown() override {
        tool_.reset();
        reset_dsa_display_hooks();
        dsa_enabled = 0;
        navigation_test::TearDown();
    }

    // Series cells of multi-frame series of the sizes given, one image
    // cell each; every image of a series shares one record whose mask is
    // the series' first frame.
    void dsa_scene(const std::vector<int>& sizes) {
        scene(1, 1, sizes, 1, static_cast<int32_t>(sizes.size()));
        for (size_t s = 0; s < sizes.size(); ++s) {
            const series_tree_ref series = series_of(static_cast<int32_t>(s));
            series->set_multiframe(1);
            series->set_display_series_number(static_cast<int32_t>(s) + 1);
            record_ref record(new dsa_info_class);
            for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
                const image_tree_ref image = frame(static_cast<int32_t>(s), i);
                image->set_frame_number(i);
                image->set_is_frame(1);
                image->add_displayable(new displayable_image_class(k_format));
                if (i == 0) record->set_mask_image(image);
                image->set_dsa_info(record);
            }
        }
    }
    series_tree_ref series_of(int32_t s) {
        return series_tree_ref(dynamic_cast<series_tree_class*>(series_cell(s)->get_series_view()->get_model().get()));
    }
    image_tree_ref frame(int32_t s, int32_t i) {
        image_tree_ref image;
        EXPECT_EQ(series_of(s)->get_image_by_position(image, i), 0);
        return image;
    }
    record_ref record(int32_t s, int32_t i) { return frame(s, i)->get_dsa_info(); }
    // The tool on the series' cell, showing frame i (from 0).
    void start_on(int32_t s, int32_t i) {
        put(series_cell(s), i);
        dsa_enabled = 1;
        ASSERT_EQ(tool_->start_mode(DSA_MODE), 0);
        tool_->cell_uid = uid(s);
        calls_.clear();
    }
    DSA_PropertyPage& page() { return tool_->toolset()->page(); }
    std::string text(int32_t control) {
        char buffer[64] = {};
        w::GetDlgItemText(page().m_hWnd, control, buffer, sizeof buffer);
        return buffer;
    }
    void type(int32_t control, const char* text) {
        w::SetDlgItemText(page().m_hWnd, control, text);
        page().enter_in(control);
    }
    static std::string shift_of(const record_ref& r) {
        double h = 0, v = 0;
        r->get_pixel_shift(h, v);
        char out[64];
        std::snprintf(out, sizeof out, "%.3f %.3f", h, v);
        return out;
    }

    std::unique_ptr<test_tool> tool_;
};

// A start reads the first cell into the page and shows the window; a second
// start stops: the switch off, every study shown again, the base mode back.
TEST_P(DsaTool, StartShowsTheFirstCellAndASecondStartStops) {
    dsa_scene({30});
    frame(0, 0)->get_dsa_info()->set_pixel_shift(0.5, -1.2);
    frame(0, 0)->get_dsa_info()->set_mask_image(frame(0, 4));
    ASSERT_EQ(tool_->start_mode(DSA_MODE), 0);
    EXPECT_EQ(tool_->is_active(), 1);
    EXPECT_EQ(dsa_enabled, 1) << "the page's box starts ticked";
    ASSERT_NE(tool_->toolset(), nullptr);
    EXPECT_TRUE(w::IsWindowVisible(tool_->toolset()->m_hWnd));
    EXPECT_EQ(text(IDC_DSA_MASK), "5");
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "0.500");
    EXPECT_EQ(text(IDC_DSA_VERTICAL), "-1.200");
    EXPECT_EQ(text(IDC_DSA_SERIES), "1");
    EXPECT_EQ(page().get_frame_count(), 30);
    EXPECT_EQ(tool_->cell_uid, uid(0));
    EXPECT_EQ(calls_, std::vector<std::string>{"all"});
    calls_.clear();

    EXPECT_EQ(tool_->start_mode(DSA_MODE), 1);
    EXPECT_EQ(tool_->is_active(), 0);
    EXPECT_EQ(dsa_enabled, 0);
    EXPECT_FALSE(w::IsWindowVisible(tool_->toolset()->m_hWnd));
    EXPECT_EQ(calls_, std::vector<std::string>{"all"});
    EXPECT_EQ(c_->get_current_mode(), c_->get_base_mode());
    // With the switch off the messages leave the page alone.
    w::SetDlgItemText(page().m_hWnd, IDC_DSA_MASK, "kept");
    for (uint32_t m : {format_change_end_message, patient_change_end_message, series_mode_changed_message})
        EXPECT_EQ(tool_->reset_dsa(), 0) << m;
    EXPECT_EQ(text(IDC_DSA_MASK), "kept");
}

// Shifts and a new mask go to the active image and every image after it:
// frames before keep the record they had.
TEST_P(DsaTool, ChangesGoToTheActiveImageAndThoseAfterIt) {
    dsa_scene({30});
    const record_ref before = record(0, 0);
    start_on(0, 9);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(tool_->PixelShiftChange(DSA_SHIFT_RIGHT), 1);
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "1.000");
    for (int32_t i = 0; i < 30; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        if (i < 9) {
            EXPECT_EQ(record(0, i), before);
            EXPECT_EQ(shift_of(record(0, i)), "0.000 0.000");
        } else {
            EXPECT_EQ(record(0, i), record(0, 9)) << "one record from the active image on";
            EXPECT_EQ(shift_of(record(0, i)), "1.000 0.000");
            EXPECT_EQ(record(0, i)->get_mask_image<image_tree_class>(), frame(0, 0));
        }
    }
    EXPECT_EQ(calls_.size(), 10u);
    EXPECT_EQ(calls_.back(), "series 0.0.0");

    // Each code on its own axis; another code copies and changes nothing.
    struct row {
        int32_t direction;
        const char* shift;
        const char* horizontal;
        const char* vertical;
    } rows[] = {{DSA_SHIFT_UP, "1.000 0.100", "1.000", "0.100"},
                {DSA_SHIFT_DOWN, "1.000 0.000", "1.000", "0.000"},
                {DSA_SHIFT_LEFT, "0.900 0.000", "0.900", "0.000"},
                {dsa_keypad_direction(33816), "0.900 0.100", "0.900", "0.100"},
                {dsa_keypad_direction(33819), "1.000 0.100", "1.000", "0.100"},
                {7, "1.000 0.100", "1.000", "0.100"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.direction);
        EXPECT_EQ(tool_->PixelShiftChange(r.direction), 1);
        EXPECT_EQ(shift_of(record(0, 29)), r.shift);
        EXPECT_EQ(text(IDC_DSA_HORIZONTAL), r.horizontal);
        EXPECT_EQ(text(IDC_DSA_VERTICAL), r.vertical);
    }
    // 0.1 stepped down by 0.1 is exactly 0.
    ASSERT_EQ(tool_->PixelShiftChange(DSA_SHIFT_DOWN), 1);
    double h = 0, v = 1;
    record(0, 9)->get_pixel_shift(h, v);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(tool_->vertical_shift, 0.0);
    EXPECT_EQ(text(IDC_DSA_VERTICAL), "0.000");

    // Typed values on axes 0 to 3, unbounded.
    struct typed {
        int32_t axis;
        double value;
        const char* shift;
    } typed_rows[] = {{0, 3.25, "3.250 0.000"}, {1, -4.0, "-4.000 0.000"}, {2, -2.5, "-4.000 -2.500"},
                      {3, 1500.0, "-4.000 1500.000"}};
    for (const typed& t : typed_rows) {
        EXPECT_EQ(tool_->SetPixelShift(t.axis, t.value), 1);
        EXPECT_EQ(shift_of(record(0, 20)), t.shift) << t.axis;
    }
    EXPECT_EQ(record(0, 8), before);
    // Typed into the page's box with Enter.
    type(IDC_DSA_VERTICAL, "-2.5");
    EXPECT_EQ(text(IDC_DSA_VERTICAL), "-2.500");
    EXPECT_EQ(shift_of(record(0, 9)), "-4.000 -2.500");
    rq_log_capture cap;
    type(IDC_DSA_HORIZONTAL, "left");
    EXPECT_TRUE(cap.contains("DSA_PropertyPage::enter_in: the shift typed is not a number"));
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "-4.000");
    EXPECT_EQ(shift_of(record(0, 9)), "-4.000 -2.500");
}

// A new mask: a new record (mask n, shifts 0, landscaping 100) from the
// active image on; past the last image it is refused.
TEST_P(DsaTool, ANewMaskResetsShiftsAndLandscaping) {
    dsa_scene({30});
    start_on(0, 0);
    ASSERT_EQ(tool_->SetPixelShift(1, 2.0), 1);
    ASSERT_EQ(tool_->SetPercentageLandscaping(40), 0);
    ASSERT_EQ(tool_->MaskFrameChange(1), 0);
    for (int32_t i : {0, 15, 29}) {
        EXPECT_EQ(record(0, i)->get_mask_image<image_tree_class>(), frame(0, 0));
        EXPECT_EQ(shift_of(record(0, i)), "0.000 0.000");
        EXPECT_EQ(record(0, i)->get_weight(), 100);
    }
    EXPECT_EQ(text(IDC_DSA_MASK), "1");
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "0.000");
    ASSERT_EQ(tool_->MaskFrameChange(16), 0);
    EXPECT_EQ(record(0, 29)->get_mask_image<image_tree_class>(), frame(0, 15));
    EXPECT_EQ(tool_->mask_frame_number, 16);

    const record_ref kept = record(0, 0);
    for (int32_t n : {31, 0, -3}) {
        rq_log_capture cap;
        EXPECT_EQ(tool_->MaskFrameChange(n), -1);
        EXPECT_TRUE(cap.contains("dsa_dialog_class::MaskFrameChange: could not get image with image number " +
                                 std::to_string(n - 1)));
        EXPECT_TRUE(cap.contains("dsa_dialog_class::MaskFrameChange: the new mask that is requested is not valid"));
        EXPECT_EQ(record(0, 0), kept);
        EXPECT_EQ(text(IDC_DSA_MASK), "16");
    }
}

// Landscaping changes every record of the series in place; a gap in the
// records refuses before any changes.
TEST_P(DsaTool, LandscapingChangesTheWholeSeriesInPlace) {
    dsa_scene({30});
    start_on(0, 12);
    ASSERT_EQ(tool_->PixelShiftChange(DSA_SHIFT_UP), 1);
    const record_ref early = record(0, 0), late = record(0, 12);
    ASSERT_NE(early, late);
    EXPECT_EQ(tool_->SetPercentageLandscaping(50), 0);
    EXPECT_EQ(record(0, 0), early);
    EXPECT_EQ(early->get_weight(), 50);
    EXPECT_EQ(late->get_weight(), 50);
    EXPECT_EQ(calls_.back(), "series 0.0.0");

    frame(0, 29)->set_dsa_info(record_ref());
    rq_log_capture cap;
    EXPECT_EQ(tool_->SetPercentageLandscaping(70), -1);
    EXPECT_TRUE(cap.contains("serious error!! cannot set percent landcaping because DSA info is null"));
    EXPECT_EQ(early->get_weight(), 50) << "nothing half changed";
}

// Records never set up, a lost cell and an unverified one: the lines, the
// results, nothing changed.
TEST_P(DsaTool, RefusalsChangeNothing) {
    dsa_scene({10});
    start_on(0, 3);
    for (int32_t i = 0; i < 10; ++i) frame(0, i)->set_dsa_info(record_ref());
    struct row {
        const char* what;
        std::function<int()> call;
        int result;
        const char* line;
    } rows[] = {
        {"shift", [&] { return tool_->PixelShiftChange(1); }, -1,
         "dsa_dialog_class::PixelShiftChange: the dsa info class of this image has not been set up corrently"},
        {"typed", [&] { return tool_->SetPixelShift(1, 2.0); }, -1,
         "dsa_dialog_class::SetPixelShift: the dsa info class of this image has not been set up corrently"},
        {"mask", [&] { return tool_->MaskFrameChange(2); }, -1,
         "dsa_dialog_class::MaskFrameChange: the dsa info class of this image has not been set up correctly"},
        {"page", [&] { return tool_->update_gui(uid(0)); }, -1,
         "dsa_dialog_class::update_gui: the dsa info class of this image has not been set up corrently"},
        {"reset", [&] { return tool_->reset_dsa(); }, -1,
         "dsa_dialog_class::reset_dsa: the dsa info class of this image has not been set up correctly"},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        EXPECT_EQ(r.call(), r.result) << r.what;
        EXPECT_TRUE(cap.contains(r.line)) << r.what;
        EXPECT_EQ(record(0, 5), record_ref()) << r.what;
    }
    // A mask-less record refuses shifts and new masks.
    record_ref bare(new dsa_info_class);
    frame(0, 0)->set_dsa_info(bare);
    tool_->cell_uid = uid(0);
    put(series_cell(0), 0);
    {
        rq_log_capture cap;
        EXPECT_EQ(tool_->PixelShiftChange(1), -1);
        EXPECT_TRUE(cap.contains("mask image tree is null.  Cannot set pixel shift."));
        EXPECT_EQ(tool_->MaskFrameChange(2), -1);
        EXPECT_TRUE(cap.contains("dsa_dialog_class::MaskFrameChange: mask image tree is null."));
        EXPECT_EQ(record(0, 0), bare);
    }
    // A cell lost, and one that fails verification.
    tool_->cell_uid = 987654;
    {
        rq_log_capture cap;
        EXPECT_EQ(tool_->PixelShiftChange(1), -1);
        EXPECT_TRUE(cap.contains("dsa_dialog_class::PixelShiftChange: could not get widget image by uid 987654"));
    }
    tool_->cell_uid = uid(0);
    frame(0, 0)->remove_all_children();
    {
        rq_log_capture cap;
        EXPECT_EQ(tool_->SetPercentageLandscaping(20), 1);
        EXPECT_TRUE(cap.contains("dsa_dialog_class::SetPercentageLandscaping: widget image failed verification"));
        EXPECT_EQ(bare->get_weight(), 100);
    }
}

// The series spin: down (-1) to the next series cell, up (+1) to the one
// before, none beyond either end; paging refreshes the page in the tool's
// series only.
TEST_P(DsaTool, SeriesStepsAndPaging) {
    dsa_scene({6, 8, 10});
    start_on(0, 0);
    struct row {
        int32_t step;
        int result;
        int32_t series;
    } rows[] = {{-1, 1, 1}, {-1, 1, 2}, {-1, -1, 2}, {1, 1, 1}, {1, 1, 0}, {1, -1, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.step) + " to " + std::to_string(r.series));
        rq_log_capture cap;
        calls_.clear();
        EXPECT_EQ(tool_->ActiveSeriesChange(r.step), r.result);
        EXPECT_EQ(tool_->cell_uid, uid(r.series));
        EXPECT_EQ(tool_->series_number, r.series + 1);
        EXPECT_EQ(text(IDC_DSA_SERIES), std::to_string(r.series + 1));
        if (r.result == 1) {
            EXPECT_EQ(calls_, std::vector<std::string>{"series 0.0." + std::to_string(r.series)});
            EXPECT_EQ(page().get_frame_count(), 6 + 2 * r.series);
        } else {
            EXPECT_TRUE(cap.contains("dsa_dialog_class::ActiveSeriesChange: unable to get next series widget"));
            EXPECT_TRUE(calls_.empty());
        }
    }
    {
        rq_log_capture cap;
        EXPECT_EQ(tool_->ActiveSeriesChange(0), -1);
        EXPECT_TRUE(cap.contains("dsa_dialog_class::ActiveSeriesChange: next series widget is NULL"));
    }

    // Frame 4 of series 0 has a record of its own.
    record_ref other(new dsa_info_class);
    other->set_mask_image(frame(0, 2));
    other->set_pixel_shift(0.3, 0.0);
    frame(0, 3)->set_dsa_info(other);
    frame(1, 3)->set_dsa_info(other);
    put(series_cell(0), 3);
    put(series_cell(1), 3);
    shell_word other_series[3] = {0, 0, uid(1)};
    EXPECT_EQ(tool_->OnNavigateEnd(other_series, 3), 1);
    EXPECT_EQ(text(IDC_DSA_MASK), "1") << "another series leaves the page";
    shell_word own_series[3] = {0, 0, uid(0)};
    get_message_router()->send_message(navigation_end_message, own_series, 3);
    EXPECT_EQ(text(IDC_DSA_MASK), "3");
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "0.300");
    EXPECT_EQ(tool_->cell_uid, uid(0));
}

// The page through its controls' own notifications: spins (a change of 0
// ignored), sliders at the end of a drag only, the boxes' clamps, the box
// that switches everything off.
TEST_P(DsaTool, ThePageForwardsTheUsersChanges) {
    dsa_scene({30});
    start_on(0, 0);
    const w::HWND p = page().m_hWnd;
    auto spin = [&](int32_t control, int delta) {
        w::NMUPDOWN nm{};
        nm.hdr.hwndFrom = w::GetDlgItem(p, control);
        nm.hdr.idFrom = static_cast<w::UINT_PTR>(control);
        nm.hdr.code = w::UDN_DELTAPOS;
        nm.iDelta = delta;
        w::SendMessage(p, w::WM_NOTIFY, control, reinterpret_cast<w::LPARAM>(&nm));
    };
    auto slide = [&](int32_t control, int position, int code) {
        const w::HWND bar = w::GetDlgItem(p, control);
        w::SendMessage(bar, w::TBM_SETPOS, 1, position);
        w::SendMessage(p, w::WM_HSCROLL, code, static_cast<w::LPARAM>(bar.id()));
    };
    spin(IDC_DSA_HORIZONTAL_SPIN, 1);
    spin(IDC_DSA_VERTICAL_SPIN, -1);
    spin(IDC_DSA_VERTICAL_SPIN, 0);
    EXPECT_EQ(shift_of(record(0, 0)), "0.100 -0.100");
    EXPECT_EQ(text(IDC_DSA_VERTICAL), "-0.100");
    slide(IDC_DSA_MASK_SLIDER, 7, w::TB_THUMBTRACK);
    EXPECT_EQ(tool_->mask_frame_number, 1) << "not before the drag ends";
    slide(IDC_DSA_MASK_SLIDER, 7, w::TB_ENDTRACK);
    EXPECT_EQ(tool_->mask_frame_number, 7);
    EXPECT_EQ(record(0, 5)->get_mask_image<image_tree_class>(), frame(0, 6));
    slide(IDC_DSA_LANDSCAPING_SLIDER, 30, w::TB_ENDTRACK);
    EXPECT_EQ(record(0, 5)->get_weight(), 30);
    EXPECT_EQ(text(IDC_DSA_LANDSCAPING), "30");
    struct typed {
        const char* text;
        int32_t weight;
        const char* shown;
    } rows[] = {{"250", 100, "100"}, {"-5", 0, "0"}, {"55", 55, "55"}};
    for (const typed& t : rows) {
        type(IDC_DSA_LANDSCAPING, t.text);
        EXPECT_EQ(record(0, 9)->get_weight(), t.weight) << t.text;
        EXPECT_EQ(text(IDC_DSA_LANDSCAPING), t.shown);
        EXPECT_EQ(w::SendMessage(w::GetDlgItem(p, IDC_DSA_LANDSCAPING_SLIDER), w::TBM_GETPOS, 0, 0), t.weight);
    }
    // The mask box held to 1 .. the frame count.
    struct mask {
        int32_t set;
        const char* shown;
    } masks[] = {{0, "1"}, {-4, "1"}, {12, "12"}, {30, "30"}, {31, "30"}, {500, "30"}};
    for (const mask& m : masks) {
        page().set_mask_frame(m.set);
        EXPECT_EQ(text(IDC_DSA_MASK), m.shown) << m.set;
    }
    // Ten steps up from 0 show 1.000; 0.1 down by 0.1 shows 0.000.
    page().set_horizontal_shift(0.0);
    for (int i = 0; i < 10; ++i) page().step_horizontal_shift(0.1);
    EXPECT_EQ(text(IDC_DSA_HORIZONTAL), "1.000");
    page().set_vertical_shift(0.1);
    page().step_vertical_shift(-0.1);
    EXPECT_EQ(text(IDC_DSA_VERTICAL), "0.000");
    EXPECT_EQ(page().get_vertical_shift(), 0.0);

    // The box off: every other control disabled, the series shown again.
    calls_.clear();
    w::CheckDlgButton(p, IDC_DSA_ON, w::BST_UNCHECKED);
    w::SendMessage(p, w::WM_COMMAND, w::MAKEWPARAM(IDC_DSA_ON, w::BN_CLICKED), 0);
    EXPECT_EQ(dsa_enabled, 0);
    const int32_t others[] = {IDC_DSA_SERIES,     IDC_DSA_SERIES_SPIN,     IDC_DSA_MASK_SLIDER,
                              IDC_DSA_MASK,       IDC_DSA_HORIZONTAL,      IDC_DSA_HORIZONTAL_SPIN,
                              IDC_DSA_VERTICAL,   IDC_DSA_VERTICAL_SPIN,   IDC_DSA_LANDSCAPING_SLIDER,
                              IDC_DSA_LANDSCAPING, w::IDOK};
    for (int32_t control : others)
        EXPECT_FALSE(w::IsWindowEnabled(w::GetDlgItem(p, control))) << control;
    EXPECT_EQ(calls_, std::vector<std::string>{"series 0.0.0"});
    w::CheckDlgButton(p, IDC_DSA_ON, w::BST_CHECKED);
    w::SendMessage(p, w::WM_COMMAND, w::MAKEWPARAM(IDC_DSA_ON, w::BN_CLICKED), 0);
    EXPECT_EQ(dsa_enabled, 1);
    EXPECT_TRUE(w::IsWindowEnabled(w::GetDlgItem(p, IDC_DSA_MASK_SLIDER)));

    // Closing the window stops the tool; the clean-up message too, without
    // a redisplay.
    calls_.clear();
    w::SendMessage(tool_->toolset()->m_hWnd, w::WM_CLOSE, 0, 0);
    EXPECT_EQ(tool_->is_active(), 0);
    EXPECT_EQ(dsa_enabled, 0);
    EXPECT_EQ(calls_, std::vector<std::string>{"all"});
    start_on(0, 0);
    get_message_router()->send_message(cleanup_for_exit_message, nullptr, 0);
    EXPECT_EQ(tool_->is_active(), 0);
    EXPECT_EQ(dsa_enabled, 0);
    EXPECT_TRUE(calls_.empty());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DsaTool, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
