// The quality-control tool over real widgets (the modes' fixture, both
// databases) and the recording control: a plain click marks and a second
// unmarks, a Shift-click marks the range from the last click, the control
// hears each mark with the image's localizers, codes outside the slots
// reach it while no slot changes, a Segment start on an unverified study
// does nothing, the last study done says so and hides the pop-ups, and the
// stop drops every mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "display/canvas/image_canvas.h"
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
        hidden_.reset();
        delete dialog_;
        dialog_ = nullptr;
        modes_test::TearDown();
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

INSTANTIATE_TEST_SUITE_P(Databases, quality_control, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace quality_control_test
