// The study fix-up window over real widgets (the modes' fixture, both
// databases) and the recording control: the start hands the control the
// selected study's ref and the station's broker, a failed fix-up keeps the
// window and the display, and update form re-creates the window only for 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/fixup_dialog.h"
#include "tools/modes/controller_mode_map.h"

namespace fixup_test {
namespace {
namespace pc = port::components;
using port::com::variant;

enum : port::win::DISPID { SET_STUDY_REF = 0x68030012, SET_BROKER = 0x68030009, CLOSE = 0x60030043 };

class fixup : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pc::register_components();
        ASSERT_EQ(make_fixup_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(FIXUP_FEATURE, 1, made), 1);
        dialog_ = dynamic_cast<fixup_dialog_class*>(made);
        ASSERT_NE(dialog_, nullptr);
        dialog_->show_box = [this](const char* text, const char*) { boxes_.push_back(text); };
    }
    void TearDown() override {
        delete dialog_;
        dialog_ = nullptr;
        modes_test::TearDown();
    }
    pc::recording_component* control() {
        return pc::recording_of(port::com::control_dispatch(dialog_->m_fixup.m_hWnd).get());
    }
    // The texts the control was given under the id.
    std::vector<std::string> given(port::win::DISPID id) {
        std::vector<std::string> out;
        for (const pc::recorded_call& c : control()->calls())
            if (c.dispid == id && !c.args.empty() && c.args[0].vt == port::win::VT_BSTR)
                out.push_back(port::com::utf8_of(c.args[0].bstrVal));
        return out;
    }

    fixup_dialog_class* dialog_ = nullptr;
    std::vector<std::string> boxes_;
};

TEST_P(fixup, a_failed_fixup_keeps_the_window_and_the_display) {
    ASSERT_EQ(dialog_->start_mode(FIXUP_MODE), 0);
    ASSERT_NE(control(), nullptr);
    EXPECT_EQ(given(SET_BROKER), (std::vector<std::string>{"ZELTO_BROKER"}));
    EXPECT_EQ(given(SET_STUDY_REF), (std::vector<std::string>{std::to_string(a_->get_study_ref())}));
    EXPECT_TRUE(dialog_->IsWindowVisible());
    engine_->calls.clear();
    variant failed = variant::boolean(false);
    EXPECT_EQ(control()->fire(C_fixup_control::FixupAttempted, &failed, 1), port::win::S_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("nsuccessful"), std::string::npos) << boxes_[0];
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(c_->get_image_hierarchy()->get_number_of_children(), 1);
}

TEST_P(fixup, update_form_makes_the_window_again_only_for_4) {
    ASSERT_EQ(dialog_->start_mode(FIXUP_MODE), 0);
    struct row {
        int32_t kind;
        bool remade;
    } rows[] = {{3, false}, {4, true}};
    for (const row& r : rows) {
        const port::win::HWND before = dialog_->m_hWnd;
        shell_word w[2] = {r.kind, 0};
        get_message_router()->send_message(update_form_message, w, 2);
        EXPECT_EQ(dialog_->m_hWnd != before, r.remade) << r.kind;
        EXPECT_TRUE(dialog_->m_hWnd && dialog_->IsWindowVisible()) << r.kind;
    }
    dialog_->hide_fixup();
    EXPECT_FALSE(dialog_->IsWindowVisible());
}

INSTANTIATE_TEST_SUITE_P(Databases, fixup, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace fixup_test
