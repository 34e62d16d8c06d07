// The report template window over the demo site's exams: lists rebuilt from
// the controller, nothing selected changes nothing, a refused association
// leaves the exam where it was, the buttons centred between the lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/testkit/display.h"
#include "reports/sr/report_controller_nt.h"
#include "reports/sr/report_template_dialog.h"
#include "shell/seam/display_station.h"
#include "tests/reports/reports/sr_fixture.h"

namespace {

using namespace port::win;

// Stands in for the station's studies: the ref is ignored and each study is reported as a CT with
// success, so the modality given to the controller is the one the exam rows in SetUp carry.
class ct_studies : public report_study_source_class {
public:
    int get_study_by_ref(int32_t, norva_string_class& modality) override {
        modality = "CT";
        return 0;
    }
};

// Rows come back in display order, so a comparison with an expected vector checks the order as
// well as the texts. Each text is copied into a std::string before its CString goes out of scope.
std::vector<std::string> lines_of(port::afx::CListBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        port::afx::CString text;
        list.GetText(i, text);
        out.push_back(static_cast<const char*>(text));
    }
    return out;
}

// Each test starts with a live window whose lists are already filled. The expected texts show two
// exams: CT head, which comes with the base fixture, and CT chest, added here with ref 3.
class report_template_dialog : public sr_db_test {
protected:
    void SetUp() override {
        sr_db_test::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here; otherwise the inserts below would run without a usable database.
        if (IsSkipped() || HasFatalFailure()) return;
        set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
        ASSERT_EQ(run_sql("insert into norva_sr_exam (exam_ref, active, modality, specialty, body_part, exam_sub_path, "
                          "exam_description) values (3, 'T', 'CT', 'Chest', 'CHEST', 'ct\\chest\\', 'CT chest')"),
                  0);
        ASSERT_EQ(run_sql("insert into norva_sr_document (document_ref, exam_ref, document_name) "
                          "values (4, 3, 'findings.xml')"),
                  0);
        // The controller keeps to this order: the exam rows exist first, then the study is
        // announced, and only then is the window created.
        controller_ = new report_controller_class_nt(&db_, &studies_);
        ASSERT_EQ(controller_->study_changed(1, 100), 0);
        dialog_.reset(new report_template_dialog_class_nt(controller_.get()));
        // Set before Create, because the lists are expected to be filled as soon as the window
        // exists, and set_up_lists depends on this number.
        dialog_->screen_number = 1;
        ASSERT_TRUE(dialog_->Create(report_template_dialog_class_nt::IDD));
    }
    // gtest calls this even when SetUp stopped early, hence the null checks. The window goes
    // before its object, the dialog before the controller it was given, and the controller before
    // the base fixture's database.
    void TearDown() override {
        if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
        dialog_.reset();
        controller_.release();
        sr_db_test::TearDown();
    }
    // Row i of a list box belongs to entry i of its refs vector, so the sizes must agree. The refs
    // themselves are compared in the tests where a particular one matters.
    void expect_lists(const std::vector<std::string>& available, const std::vector<std::string>& associated) {
        EXPECT_EQ(lines_of(dialog_->available_list), available);
        EXPECT_EQ(lines_of(dialog_->associated_list), associated);
        EXPECT_EQ(dialog_->available_refs.size(), available.size());
        EXPECT_EQ(dialog_->associated_refs.size(), associated.size());
    }

    // Members are destroyed in reverse order, so the display and the study source outlive the
    // controller and the dialog that were built on them.
    port::test::display display_;
    ct_studies studies_;
    norva_ref_ptr<report_controller_class_nt> controller_;
    std::unique_ptr<report_template_dialog_class_nt> dialog_;
};

TEST_P(report_template_dialog, exams_move_between_the_lists_through_the_controller) {
    expect_lists({"CT - CT head", "CT - CT chest"}, {});
    // Nothing selected: nothing asked, nothing moved.
    EXPECT_EQ(dialog_->OnMultibuttonClick(REPORT_TEMPLATE_ADD_BUTTON), 0);
    EXPECT_EQ(dialog_->OnMultibuttonClick(REPORT_TEMPLATE_REMOVE_BUTTON), 0);
    expect_lists({"CT - CT head", "CT - CT chest"}, {});

    // Row 1 is CT chest, ref 3. Once it has moved, CT head is the only row left, which is why the
    // next selection is row 0.
    dialog_->available_list.SetCurSel(1);
    EXPECT_EQ(dialog_->OnMultibuttonClick(REPORT_TEMPLATE_ADD_BUTTON), 0);
    expect_lists({"CT - CT head"}, {"CT - CT chest"});
    EXPECT_EQ(dialog_->associated_refs, std::vector<int32_t>{3});
    dialog_->available_list.SetCurSel(0);
    EXPECT_EQ(dialog_->add_template_to_list(), 0);
    // Rebuilt in the controller's order, not in the order of the moves.
    expect_lists({}, {"CT - CT head", "CT - CT chest"});
    dialog_->associated_list.SetCurSel(1);
    EXPECT_EQ(dialog_->remove_template_from_list(), 0);
    expect_lists({"CT - CT chest"}, {"CT - CT head"});
    EXPECT_EQ(dialog_->available_refs, std::vector<int32_t>{3});
}

TEST_P(report_template_dialog, a_refused_association_or_exam_list_leaves_both_lists) {
    // The controller's exams no longer hold the ref the list shows.
    dialog_->available_refs[0] = 99;
    dialog_->available_list.SetCurSel(0);
    rq_log_capture cap;
    EXPECT_EQ(dialog_->add_template_to_list(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_template_dialog_class_nt::add_template_to_list: could not associate exam ref 99"));
    expect_lists({"CT - CT head", "CT - CT chest"}, {});
    // The 99 is still there: a rebuild from the controller would have put the real ref back, so a
    // refused add returns before the lists are refilled.
    EXPECT_EQ(dialog_->available_refs, (std::vector<int32_t>{99, 3}));

    // No study was announced for screen 7, so the exam list is refused. The old rows must survive,
    // which means the lists may be emptied only after the controller has answered.
    dialog_->screen_number = 7;
    EXPECT_EQ(dialog_->set_up_lists(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_template_dialog_class_nt::set_up_lists: could not get all exams from "
                                    "ReportController."));
    expect_lists({"CT - CT head", "CT - CT chest"}, {});
}

TEST_P(report_template_dialog, the_buttons_sit_centred_in_the_gap_between_the_lists) {
    // RECT order is left, top, right, bottom. First row: the gap is 184 - 116 = 68, the margin (68
    // - 40) / 2 = 14, so x = 116 + 14 = 130, and the lower button starts at 6 + 40 + 14 = 60. Last
    // row: (31 - 40) / 2 gives -4, so x = 96 and the lower top is 10 + 40 - 4 = 46.
    const struct {
        RECT left, right;
        int32_t s, x, add_top, remove_top;
    } cases[] = {
        {{6, 6, 116, 130}, {184, 6, 294, 130}, 40, 130, 6, 60},
        {{6, 6, 116, 130}, {184, 6, 294, 130}, 70, 115, 6, 75},
        // An odd gap rounds toward zero, and so does a gap narrower than s.
        {{0, 10, 100, 50}, {141, 10, 200, 50}, 40, 100, 10, 50},
        {{0, 10, 100, 50}, {131, 10, 200, 50}, 40, 96, 10, 46},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.s);
        const report_template_button_places at = report_template_places(k.left, k.right, k.s);
        EXPECT_EQ(at.x, k.x);
        EXPECT_EQ(at.add_top, k.add_top);
        EXPECT_EQ(at.remove_top, k.remove_top);
    }
    // The made window's buttons stand where its own lists place them.
    auto client = [this](int id) {
        // GetWindowRect answers in screen coordinates, so both corners are mapped into the
        // dialog's client area before they are compared with the computed places.
        RECT r{};
        GetWindowRect(GetDlgItem(dialog_->m_hWnd, id), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(dialog_->m_hWnd, &a);
        ScreenToClient(dialog_->m_hWnd, &b);
        return RECT{a.x, a.y, b.x, b.y};
    };
    const int32_t s = get_display_station().config().button_size();
    const report_template_button_places at =
        report_template_places(client(REPORT_TEMPLATE_AVAILABLE_LIST), client(REPORT_TEMPLATE_ASSOCIATED_LIST), s);
    const struct {
        int id, top;
    } buttons[] = {{REPORT_TEMPLATE_ADD_BUTTON, at.add_top}, {REPORT_TEMPLATE_REMOVE_BUTTON, at.remove_top}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        ASSERT_TRUE(GetDlgItem(dialog_->m_hWnd, b.id));
        const RECT r = client(b.id);
        EXPECT_EQ(r.left, at.x);
        EXPECT_EQ(r.top, b.top);
    }
}

// Each TEST_P above runs once with each of these names as its parameter.
INSTANTIATE_TEST_SUITE_P(Databases, report_template_dialog, ::testing::Values("sqlite", "pg"));

}  // namespace
