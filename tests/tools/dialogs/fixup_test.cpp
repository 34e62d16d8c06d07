// The study fix-up window over real widgets (the modes' fixture, both
// databases) and the recording control: the start hands the control the
// selected study's ref and the station's broker, a failed fix-up keeps the
// window and the display, a successful one reloads every displayed study
// from the database by its ref, says so with 1163 and shows the patient now
// holding the corrected study (the last one when the study is gone), and
// update form re-creates the window only for 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "tests/study/study_rows.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/fixup_dialog.h"
#include "tools/modes/controller_mode_map.h"

namespace fixup_test {
namespace {
namespace pc = port::components;
using port::com::variant;

// Calls recorded by the control are matched on these numbers alone, so they have to equal the ids
// the dialog invokes.
enum : port::win::DISPID { SET_STUDY_REF = 0x68030012, SET_BROKER = 0x68030009, CLOSE = 0x60030043 };

class fixup : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before anything is built on the base fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        // Registered before the dialog is made, because control() expects to find a recording
        // component behind the dialog's control window.
        pc::register_components();
        ASSERT_EQ(make_fixup_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        // The map returns 1 here and gives a base-class pointer; the cast below reaches m_fixup
        // and show_box, which the tests need.
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(FIXUP_FEATURE, 1, made), 1);
        dialog_ = dynamic_cast<fixup_dialog_class*>(made);
        ASSERT_NE(dialog_, nullptr);
        // Message texts land in boxes_ and the title is dropped, so tests can count the boxes and
        // search their wording.
        dialog_->show_box = [this](const char* text, const char*) { boxes_.push_back(text); };
    }
    void TearDown() override {
        // The fixture deletes the dialog itself, while the base fixture still stands; after a
        // skipped SetUp the pointer is null and the delete does nothing.
        delete dialog_;
        dialog_ = nullptr;
        modes_test::TearDown();
    }
    // Looked up from the current window handle on each call, since update form can replace the
    // dialog's window during a test.
    pc::recording_component* control() {
        return pc::recording_of(port::com::control_dispatch(dialog_->m_fixup.m_hWnd).get());
    }
    // The texts the control was given under the id.
    std::vector<std::string> given(port::win::DISPID id) {
        std::vector<std::string> out;
        // Calls without arguments, or whose first argument is not a string, are passed over, so
        // such a call shows up as a missing text.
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
    // Comparing whole vectors also proves that the broker was given exactly once; a second call
    // would add an element and fail.
    EXPECT_EQ(given(SET_BROKER), (std::vector<std::string>{"ZELTO_BROKER"}));
    EXPECT_EQ(given(SET_STUDY_REF), (std::vector<std::string>{std::to_string(a_->get_study_ref())}));
    EXPECT_TRUE(dialog_->IsWindowVisible());
    // Cleared after the start so that the emptiness check below covers only what the failed
    // attempt causes.
    engine_->calls.clear();
    variant failed = variant::boolean(false);
    EXPECT_EQ(control()->fire(C_fixup_control::FixupAttempted, &failed, 1), port::win::S_OK);
    ASSERT_EQ(boxes_.size(), 1u);
    // The first letter is left out so that "Unsuccessful" and "unsuccessful" both match.
    EXPECT_NE(boxes_[0].find("nsuccessful"), std::string::npos) << boxes_[0];
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(c_->get_image_hierarchy()->get_number_of_children(), 1);
}

// The fix-up moved study 41 from the shown patient to P2; 42 is P1's.
void seed_moved_study(const std::function<int(const std::string&)>& run) {
    // An ASSERT in this helper leaves only the helper, which is why its callers check
    // HasFatalFailure before going on.
    for (const char* table : {"dare_object_detail", "dare_object", "dare_series", "dare_study", "patient"})
        ASSERT_EQ(run(std::string("delete from ") + table), 0) << table;
    rq_study_rows rows(run);
    rows.patient(71, "P1");
    rows.patient(72, "P2");
    rows.study(42, 71, "1.42");
    rows.study(41, 72, "1.41");
}

// One expected outcome: study_kept selects the list of studies held and whether the lost-position
// error is logged; shown is a patient id, which is turned into a position after the reload.
struct fixed_up {
    const char* what;
    bool study_kept;
    const char* shown;
};

// A successful fix-up on a fresh display: the studies read again, each once
// under the patient the database gives it, and the patient of the fixed
// study (else the first) shown.
void expect_reloaded(fixup_dialog_class& dialog, controller_test::screens_controller& c, std::vector<std::string>& boxes,
                     pc::recording_component& control, const fixed_up& r) {
    std::vector<std::string> reloaded;
    seam_test::recorder heard("reloaded", &reloaded, {patients_reloaded_message});
    ASSERT_TRUE(heard.make());
    ASSERT_EQ(heard.register_with_router(), 0);
    // Emptied once the recorder is registered, so that only messages sent by the fix-up event are
    // compared.
    reloaded.clear();
    boxes.clear();
    c.displays.clear();
    control.clear_calls();
    rq_log_capture cap;
    variant succeeded = variant::boolean(true);
    EXPECT_EQ(control.fire(C_fixup_control::FixupAttempted, &succeeded, 1), port::win::S_OK) << r.what;
    EXPECT_EQ(reloaded, (std::vector<std::string>{"reloaded:1163"})) << r.what;
    // Fetched after the event, so the walk below sees the hierarchy as the reload left it.
    auto& top = static_cast<topnode_tree_class&>(*c.get_image_hierarchy());
    std::vector<std::string> held;
    for (int32_t p = 0; p < top.get_number_of_children(); ++p) {
        auto* patient = static_cast<patient_tree_class*>(top.child_at(p));
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s)
            held.push_back(std::string(patient->get_patient_id()) + ":" +
                           std::to_string(static_cast<study_tree_class*>(patient->child_at(s))->get_study_ref()));
    }
    // Sorting makes the check independent of reload order: the kept case always compares as P1:42,
    // P2:41.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, r.study_kept ? (std::vector<std::string>{"P1:42", "P2:41"}) : (std::vector<std::string>{"P1:42"}))
        << r.what;
    // The display is recorded by position, so the id is looked up among the reloaded patients; if
    // it is absent, -1 remains and the comparison with "patient -1" fails.
    int32_t shown = -1;
    for (int32_t p = 0; p < top.get_number_of_children(); ++p)
        if (std::string(static_cast<patient_tree_class*>(top.child_at(p))->get_patient_id()) == r.shown) shown = p;
    EXPECT_EQ(c.displays, (std::vector<std::string>{"patient " + std::to_string(shown)})) << r.what;
    ASSERT_EQ(boxes.size(), 1u) << r.what;
    // The capital S matters: "Unsuccessful" does not contain this text, so a failure message
    // cannot pass.
    EXPECT_NE(boxes[0].find("Successful"), std::string::npos) << boxes[0];
    EXPECT_FALSE(dialog.IsWindowVisible()) << r.what;
    // The recorded calls were cleared before the event, so this CLOSE was made in response to it.
    EXPECT_EQ(control.calls().back().dispid, CLOSE) << r.what;
    // Checked in both directions: the error must appear when the study is gone and must not appear
    // when it was kept.
    EXPECT_EQ(rq_logged(cap, 'E', "Could not get original patient position"), !r.study_kept) << r.what;
    EXPECT_FALSE(rq_logged(cap, 'E', "Could not update screen")) << r.what;
    EXPECT_FALSE(rq_logged(cap, 'E', "REMOVE_FROM_WORKLIST")) << r.what;
}

TEST_P(fixup, a_successful_fixup_reloads_the_studies_and_shows_the_corrected_studys_patient) {
    // The rows change before the start, so the display still holds the study under its old patient
    // until the event forces a reload.
    seed_moved_study([this](const std::string& sql) { return run_sql(sql); });
    if (HasFatalFailure()) return;
    ASSERT_EQ(dialog_->start_mode(FIXUP_MODE), 0);
    expect_reloaded(*dialog_, *c_, boxes_, *control(), {"moved to P2", true, "P2"});
}

TEST_P(fixup, a_fixup_that_took_the_study_away_shows_the_first_patient) {
    seed_moved_study([this](const std::string& sql) { return run_sql(sql); });
    if (HasFatalFailure()) return;
    // Each string carries its own where clause; removing study 41 and patient 72 leaves only P1
    // with study 42, hence the expected P1.
    for (const char* table : {"dare_study where study_ref = 41", "patient where patient_ref = 72"})
        ASSERT_EQ(run_sql(std::string("delete from ") + table), 0) << table;
    ASSERT_EQ(dialog_->start_mode(FIXUP_MODE), 0);
    expect_reloaded(*dialog_, *c_, boxes_, *control(), {"gone", false, "P1"});
}

TEST_P(fixup, update_form_makes_the_window_again_only_for_4) {
    ASSERT_EQ(dialog_->start_mode(FIXUP_MODE), 0);
    struct row {
        int32_t kind;
        bool remade;
    } rows[] = {{3, false}, {4, true}};
    for (const row& r : rows) {
        const port::win::HWND before = dialog_->m_hWnd;
        // The first word carries the kind, and the message goes through the router, so the
        // dialog's registration is exercised too.
        shell_word w[2] = {r.kind, 0};
        get_message_router()->send_message(update_form_message, w, 2);
        // A changed handle is the sign of a remade window: 3 must keep the handle and 4 must
        // replace it, with the window visible either way.
        EXPECT_EQ(dialog_->m_hWnd != before, r.remade) << r.kind;
        EXPECT_TRUE(dialog_->m_hWnd && dialog_->IsWindowVisible()) << r.kind;
    }
    // Hiding is tried last, on the window that kind 4 has just made.
    dialog_->hide_fixup();
    EXPECT_FALSE(dialog_->IsWindowVisible());
}

INSTANTIATE_TEST_SUITE_P(Databases, fixup, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace fixup_test
