// The quality-control tool over real widgets (the modes' fixture, both
// databases) and the recording control: a plain click marks and a second
// unmarks, a Shift-click marks the range from the last click, the control
// hears each mark with the image's localizers, codes outside the slots
// reach it while no slot changes, a Segment start on an unverified study
// does nothing, the last study done says so and hides the pop-ups, and the
// stop drops every mark. The start docks the control over screen 0 and lays
// every screen out again in the mode's format, screen 0's cells below the
// control; the stop gives back the format, the area and the study mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "display/canvas/image_canvas.h"
#include "display/layout/screen_format.h"
#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/hv2250_dialog.h"
#include "tools/modes/controller_mode_map.h"

namespace quality_control_test {
namespace {
namespace wk = qdz_well_known;
namespace pc = port::components;
using port::com::variant;
using port::components::recording_component;

enum : port::win::DISPID { GET_OPERATION = 0x6803000e, MARK_IMAGE = 0x60030012, UNMARK_IMAGE = 0x60030014 };

class quality_control : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pc::register_components();
        int32_t ref = 500;
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i)
                    static_cast<image_tree_class*>(study->child_at(s)->child_at(i))->set_image_object_ref(++ref);
        ASSERT_EQ(make_hv2250_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(QC_SPLIT_FEATURE, 1, made), 1);
        dialog_ = dynamic_cast<hv2250_dialog_class*>(made);
        ASSERT_NE(dialog_, nullptr);
        dialog_->shift_held = [this] { return shift_; };
        dialog_->show_box = [this](const char* text, const char*) { boxes_.push_back(text); };
        ASSERT_EQ(dialog_->create_now(), 0);
        ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
        control_ = pc::recording_of(port::com::control_dispatch(dialog_->m_qc.m_hWnd).get());
        ASSERT_NE(control_, nullptr);
        hidden_.reset(new seam_test::recorder("hidden", &hidden_log_, {hide_dialogs_message}));
        ASSERT_TRUE(hidden_->make());
        ASSERT_EQ(hidden_->register_with_router(), 0);
    }
    void TearDown() override {
        if (engine_) engine_->lays_out_for = nullptr;
        get_screen_area_record() = screen_area_record();
        hidden_.reset();
        delete dialog_;
        dialog_ = nullptr;
        modes_test::TearDown();
    }
    // The station's formats 1 (the scene's), 8 and 19 (the modes') on four
    // monitors, each screen's area its monitor, and the engine laying the
    // screens out.
    void lay_out_screens() {
        auto* table = new screen_format_class;
        const std::pair<int32_t, const char*> formats[] = {{controller_test::k_format, "1:2:1:2:2:2:N"},
                                                           {QC_SPLIT_FORMAT, "1:1:2:2:1:1:N"},
                                                           {QC_SEGMENT_FORMAT, "1:1:1:1:4:4:N"}};
        for (const auto& f : formats) {
            norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
            entry->format_index = f.first;
            for (int m = 0; m < 4; ++m) entry->add_monitor("quality_control", f.second, "");
            norva_ref_list_push_back(table->formats, entry.get());
            ++table->format_count;
        }
        set_station_screen_formats(table);
        screen_area_record& areas = get_screen_area_record();
        areas.count = 4;
        for (int32_t s = 0; s < 4; ++s)
            areas.current[s] = areas.full[s] = {uint32_t(s * controller_test::k_screen_width), 0,
                                                uint32_t(controller_test::k_screen_width),
                                                uint32_t(controller_test::k_screen_height)};
        areas.parent = port::afx::CWnd::FromHandle(parent_);
        engine_->window = areas.parent;
        engine_->lays_out_for = c_.get();
    }
    // Each screen's cells showing an image, all of them at or below top
    // on screen 0, or the faults; with shown_on_screen_0_only, only screen 0
    // must show an image (a format of one series a screen runs out of series).
    std::string laid_out(int32_t format, int32_t top, bool shown_on_screen_0_only = false) {
        std::string faults;
        for (int32_t s = 0; s < 4; ++s) {
            int32_t now = -1;
            c_->get_current_screen_format(s, now);
            widget_screen_ref screen;
            widget_list cells;
            if (now != format || c_->get_widget_hierarchy()->get_screen_widget_by_val(screen, s, format) != 0)
                faults += " screen " + std::to_string(s) + " in format " + std::to_string(now);
            else if ((c_->gather_all_widget_images(s, cells, 0) != 0 || cells.empty()) &&
                     (s == 0 || !shown_on_screen_0_only))
                faults += " screen " + std::to_string(s) + " shows no image";
            for (const widget_base_ref& each : cells) {
                int32_t x = 0, y = 0;
                static_cast<widget_image_class*>(each.get())->get_position(x, y);
                if (s == 0 && y < top) faults += " a cell at y " + std::to_string(y);
            }
        }
        return faults;
    }
    // The error lines, but for the site's missing AE that each new window
    // of the control reads.
    static std::string errors(const rq_log_capture& cap) {
        std::string out;
        for (const std::string& l : cap.lines())
            if (!l.empty() && l[0] == 'E' && l.find("norva_display_site_class::") == std::string::npos &&
                l.find("station_environment_class::") == std::string::npos)
                out += l + "\n";
        return out;
    }
    void operation(int32_t code) { control_->answer(GET_OPERATION, variant::i4(code)); }
    int click(const widget_image_ref& c) { return dialog_->image_left_up(1, 1, c->get_uid()); }
    // The slots of code of the first four images of series 0 of study a.
    std::vector<int32_t> marks(int32_t code) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 4; ++i)
            out.push_back(hv2250_dialog_class::mark_of(*image(i), code));
        return out;
    }
    image_tree_class* image(int32_t i) { return static_cast<image_tree_class*>(a_->child_at(0)->child_at(i)); }
    // "M <code> <ref> <localizers>" and "U <code> <ref>" of the control's calls.
    std::vector<std::string> told() {
        std::vector<std::string> out;
        for (const pc::recorded_call& c : control_->calls()) {
            if (c.dispid != MARK_IMAGE && c.dispid != UNMARK_IMAGE) continue;
            std::string line = c.dispid == MARK_IMAGE ? "M" : "U";
            for (const variant& v : c.args)
                line += " " + (v.vt == port::win::VT_BSTR ? port::com::utf8_of(v.bstrVal) : std::to_string(v.lVal));
            out.push_back(line);
        }
        control_->clear_calls();
        return out;
    }

    hv2250_dialog_class* dialog_ = nullptr;
    recording_component* control_ = nullptr;
    bool shift_ = false;
    std::vector<std::string> boxes_;
    std::unique_ptr<seam_test::recorder> hidden_;
    std::vector<std::string> hidden_log_;
};

TEST_P(quality_control, clicks_mark_toggle_and_shift_marks_the_range) {
    ASSERT_GE(a_->child_at(0)->get_number_of_children(), 4);
    // Image 3 of the series has a localizer in its series.
    series_tree_ref series(static_cast<series_tree_class*>(a_->child_at(0)));
    image_tree_ref scout(static_cast<image_tree_class*>(a_->child_at(1)->child_at(0)));
    ASSERT_EQ(series->add_scout_image(scout), 0);
    const std::string localizer = std::to_string(scout->get_image_object_ref());
    const std::string ref0 = std::to_string(image(0)->get_image_object_ref());
    const std::string ref2 = std::to_string(image(2)->get_image_object_ref());
    control_->clear_calls();
    operation(410);
    const widget_image_ref first = cell(0, 0, 0, 0), third = cell(0, 0, 0, 2);
    ASSERT_EQ(image_of(first).get(), image(0));
    ASSERT_EQ(image_of(third).get(), image(2));

    EXPECT_EQ(click(first), 0);
    EXPECT_EQ(marks(410), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(told(), (std::vector<std::string>{"M 410 " + ref0 + " " + localizer}));
    EXPECT_EQ(first->canvas_of()->canvas_is_qc_mark_set(3), 1);
    EXPECT_EQ(click(first), 0);
    EXPECT_EQ(marks(410), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(told(), (std::vector<std::string>{"U 410 " + ref0}));
    EXPECT_EQ(first->canvas_of()->canvas_is_qc_mark_set(3), 0);

    // A plain click marks 0, Shift on 2 marks 1 and 2 (2 told twice).
    EXPECT_EQ(click(first), 0);
    told();
    shift_ = true;
    EXPECT_EQ(click(third), 0);
    EXPECT_EQ(marks(410), (std::vector<int32_t>{1, 1, 1, 0}));
    const std::vector<std::string> range = told();
    ASSERT_EQ(range.size(), 3u);
    EXPECT_EQ(range[2], "M 410 " + ref2 + " " + localizer);
    EXPECT_EQ(cell(0, 0, 0, 1)->canvas_of()->canvas_is_qc_mark_set(3), 1) << "every screen redrawn";
    EXPECT_EQ(dialog_->get_anchor(), 2);

    // In series scope the clicked image decides for the whole series.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    shift_ = false;
    EXPECT_EQ(click(cell(0, 0, 0, 3)), 0);
    EXPECT_EQ(marks(410), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(told().size(), static_cast<size_t>(series->get_number_of_children()));
    EXPECT_EQ(click(cell(0, 0, 0, 3)), 0);
    EXPECT_EQ(marks(410), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_P(quality_control, no_operation_or_a_code_past_the_slots_changes_no_slot) {
    const widget_image_ref first = cell(0, 0, 0, 0);
    struct row {
        int32_t code;
        size_t calls;
    } rows[] = {{-1, 0}, {425, 1}, {406, 1}};
    shift_ = true;  // without an anchor: the plain click's choice
    for (const row& r : rows) {
        control_->clear_calls();
        operation(r.code);
        EXPECT_EQ(click(first), r.code == -1 ? 1 : 0) << r.code;
        EXPECT_EQ(told().size(), r.calls) << r.code;
        for (int32_t slot = 0; slot < QC_MARK_SLOTS; ++slot) {
            int32_t value = 0;
            image(0)->get_table_value(slot, value);
            EXPECT_EQ(value, 0) << r.code << " slot " << slot;
        }
    }
}

TEST_P(quality_control, segment_on_an_unverified_study_does_nothing) {
    a_->set_attribute(wk::study.date_time_verified, -1L);
    const int32_t before = c_->get_current_operating_mode();
    EXPECT_EQ(dialog_->start_mode(QC_SEGMENT_MODE), 0);
    EXPECT_EQ(c_->get_current_operating_mode(), before);
    EXPECT_FALSE(dialog_->IsWindowVisible());
}

TEST_P(quality_control, the_last_study_done_says_so_and_the_stop_drops_the_marks) {
    // One patient of one study: the box and 1134.
    patient_->remove_study(b_);
    operation(410);
    EXPECT_EQ(click(cell(0, 0, 0, 1)), 0);
    dialog_->OnAllDoneQccontrol();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("no more studies"), std::string::npos) << boxes_[0];
    EXPECT_EQ(hidden_log_, (std::vector<std::string>{"hidden:1134"}));

    ASSERT_EQ(image(1)->get_table_size(), QC_MARK_SLOTS);
    EXPECT_EQ(cell(0, 0, 0, 1)->canvas_of()->canvas_is_qc_mark_set(3), 1);
    dialog_->stop_mode();
    EXPECT_EQ(image(1)->get_table_size(), 0) << "no image keeps a mark";
    EXPECT_EQ(dialog_->get_anchor(), -1);
}

TEST_P(quality_control, start_docks_and_lays_every_screen_out_and_stop_gives_all_back) {
    lay_out_screens();
    const int32_t dock = controller_test::k_screen_height / 4;
    const screen_area_record& areas = get_screen_area_record();
    // What hears of a format change walks every screen in its format.
    std::vector<std::string> heard, unbuilt;
    seam_test::recorder changes("changes", &heard, {format_change_end_message});
    ASSERT_TRUE(changes.make());
    ASSERT_EQ(changes.register_with_router(), 0);
    changes.on_message = [&](uint32_t, shell_word* words, int) {
        for (int32_t s = 0; s < 4; ++s) {
            int32_t format = 0;
            widget_screen_ref screen;
            c_->get_current_screen_format(s, format);
            if (c_->get_widget_hierarchy()->get_screen_widget_by_val(screen, s, format) != 0)
                unbuilt.push_back("after screen " + std::to_string(words[0]) + "'s change, screen " +
                                  std::to_string(s) + " in format " + std::to_string(format));
        }
    };
    const std::pair<int32_t, int32_t> runs[] = {{STUDY_MODE_TWO_SCREENS, QC_SPLIT_MODE},
                                                {STUDY_MODE_ONE_SCREEN, QC_SPLIT_MODE},
                                                {STUDY_MODE_ONE_SCREEN, QC_SEGMENT_MODE}};
    for (const auto& run : runs) {
        const int32_t mode = run.first;
        const int32_t qc_format = run.second == QC_SPLIT_MODE ? int32_t(QC_SPLIT_FORMAT) : int32_t(QC_SEGMENT_FORMAT);
        SCOPED_TRACE("study mode " + std::to_string(mode) + ", operation " + std::to_string(run.second));
        c_->m_study_mode = mode;
        // Segment is only for verified studies.
        a_->set_attribute(wk::study.date_time_verified, run.second == QC_SEGMENT_MODE ? 1700000000L : -1L);
        rq_log_capture cap;
        ASSERT_EQ(dialog_->start_mode(run.second), 0) << mode << cap.text();
        // The stop took the window and its control; the start made them again.
        control_ = pc::recording_of(port::com::control_dispatch(dialog_->m_qc.m_hWnd).get());
        ASSERT_NE(control_, nullptr);
        operation(410);
        port::win::RECT docked{};
        dialog_->GetWindowRect(&docked);
        EXPECT_TRUE(dialog_->IsWindowVisible()) << mode;
        EXPECT_EQ(docked.top, 0) << mode;
        EXPECT_EQ(docked.bottom - docked.top, dock) << mode;
        EXPECT_EQ(docked.right - docked.left, controller_test::k_screen_width) << mode;
        EXPECT_EQ(areas.current[0].y, uint32_t(dock)) << mode;
        EXPECT_EQ(areas.current[0].height, uint32_t(controller_test::k_screen_height - dock)) << mode;
        EXPECT_EQ(c_->get_study_mode(), STUDY_MODE_ALL_SCREENS) << mode;
        EXPECT_EQ(laid_out(qc_format, dock, run.second == QC_SEGMENT_MODE), "") << mode;

        // A mark on a docked cell, gone at the stop with the mode's layout.
        widget_list cells;
        ASSERT_EQ(c_->gather_all_widget_images(0, cells, 0), 0);
        ASSERT_FALSE(cells.empty());
        const widget_image_ref marked(static_cast<widget_image_class*>(cells.front().get()));
        const image_tree_ref image = image_of(marked);
        EXPECT_EQ(click(marked), 0) << mode;
        EXPECT_EQ(hv2250_dialog_class::mark_of(*image, 410), 1) << mode;

        EXPECT_EQ(dialog_->stop_mode(), 0) << mode;
        EXPECT_FALSE(dialog_->m_hWnd && dialog_->IsWindowVisible()) << mode;
        EXPECT_EQ(areas.current[0].y, 0u) << mode;
        EXPECT_EQ(areas.current[0].height, uint32_t(controller_test::k_screen_height)) << mode;
        EXPECT_EQ(c_->get_study_mode(), mode);
        EXPECT_EQ(laid_out(controller_test::k_format, 0), "") << mode;
        EXPECT_EQ(image->get_table_size(), 0) << mode;
        EXPECT_EQ(errors(cap), "") << mode;
    }
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(unbuilt, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Databases, quality_control, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace quality_control_test
