// The further-patients dialog over a worklist: its rows and columns, what
// OK, a double click and Enter choose and show, moving the selection, and
// the list-only form.
#include <gtest/gtest.h>

// The window headers before the database's (which define BOOL).
#include "tools/main_window/more_patients_dialog.h"
#include "port/testkit/input.h"
#include "tests/tools/main_window/worklist_fixture.h"

namespace main_window_test {
namespace {

using namespace port::win;
using namespace std::chrono_literals;

// Tests fill the worklist with add_patient and add_study first and call make() last, because the
// dialog reads its rows while it is being created. A patient added after that would not be in the
// list these tests read.
class MorePatients : public worklist_fixture {
protected:
    // A window still open is destroyed first, then its object, and the base fixture goes last, so
    // the dialog does not outlive the worklist it was built over. The handle is tested because a
    // test may have destroyed the window itself, or Create may have failed.
    void TearDown() override {
        if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
        dialog_.reset();
        worklist_fixture::TearDown();
    }
    // Three patients of one study each; the dialog made from the template.
    void three_patients(const char* long_name = "SMITH^ANN", const char* sex = "F") {
        add_study(add_patient(long_name, "P0", sex), {"20030105", "", "CT", "Head"});
        add_study(add_patient("JONES^BOB", "P1", "M"), {"20020101", "", "MR", "Knee"});
        add_study(add_patient("BROWN^CAT", "P2", "O"), {"20010101", "", "CR", "Chest"});
    }
    // The assertion leaves only this helper, not the calling test. A second call replaces the old
    // dialog object, so tests destroy its window beforehand. Pumping handles the messages that
    // creating and showing have queued before the list is read or clicked.
    void make(int template_id) {
        dialog_ = std::make_unique<more_patients_dialog_class_nt>();
        ASSERT_TRUE(dialog_->Create(template_id, nullptr));
        dialog_->ShowWindow(SW_SHOW);
        port::test::input_script::pump();
    }
    port::afx::CListCtrl& list() { return dialog_->patient_list(); }
    // Gives a point 10 pixels inside the row's left edge at half its height. It is converted to
    // screen coordinates because the input script moves the pointer over the whole display, not
    // within the list.
    POINT row_point(int row) {
        RECT r{};
        list().GetItemRect(row, &r, LVIR_BOUNDS);
        POINT p{r.left + 10, (r.top + r.bottom) / 2};
        ::port::win::ClientToScreen(list().m_hWnd, &p);
        return p;
    }

    std::unique_ptr<more_patients_dialog_class_nt> dialog_;
};

TEST_P(MorePatients, rows_follow_the_worklist_and_columns_widen_except_the_sex) {
    // Both texts are long on purpose: the name has to stretch column 0, and the sex has to be
    // wider than its title to show that column 1 does not follow it.
    three_patients("WOLFESCHLEGELSTEINHAUSENBERGERDORFF^HUBERT^BLAINE", "A SEX TEXT FAR LONGER THAN ITS TITLE");
    controller_->set_current_patient(1);
    rq_log_capture cap;
    make(more_patients_dialog_class_nt::IDD);
    ASSERT_EQ(list().GetItemCount(), 3);
    EXPECT_STREQ(list().GetItemText(1, 0), "JONES,BOB");
    const char* expected[] = {"", "M", "P1", "01/01/2002", "MR", "Knee"};
    // Starts at 1 because column 0 was compared just above, which is why expected[0] is left
    // empty.
    for (int c = 1; c < 6; ++c) EXPECT_STREQ(list().GetItemText(1, c), expected[c]) << c;
    EXPECT_STREQ(list().GetItemText(2, 2), "P2");
    // The current patient's row is chosen in the list.
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED | LVNI_FOCUSED), 1);
    // Column 0 fits the long name; column 1 keeps its title's width.
    const port::afx::CString long_name = list().GetItemText(0, 0);
    EXPECT_EQ(list().GetColumnWidth(0), list().GetStringWidth(long_name) + 10);
    char title[64] = "";
    LVCOLUMN c{LVCF_TEXT, 0, 0, title, sizeof title, 0};
    list().SendMessage(LVM_GETCOLUMN, 1, reinterpret_cast<LPARAM>(&c));
    EXPECT_EQ(list().GetColumnWidth(1), list().GetStringWidth(title));
    // Shows that the text really is too wide for the column; with a short text the equality above
    // would not tell the two sizing rules apart.
    EXPECT_LT(list().GetColumnWidth(1), list().GetStringWidth(list().GetItemText(0, 1)));
    // The buttons are titled.
    char ok[32] = "";
    ::port::win::GetWindowText(dialog_->GetDlgItem(IDOK)->m_hWnd, ok, sizeof ok);
    EXPECT_TRUE(std::string(ok) == "OK" || std::string(ok) == "XXXXX") << ok;
}

TEST_P(MorePatients, ok_with_nothing_chosen_asks_for_position_minus_one_and_logs) {
    three_patients();
    controller_->set_current_patient(-1);
    make(more_patients_dialog_class_nt::IDD);
    EXPECT_EQ(list().GetSelectedCount(), 0u);
    rq_log_capture cap;
    // With no row chosen the position is -1 and is still handed to the controller. The logged
    // number is one higher: -1 + 1 gives patient 0.
    dialog_->OnOK();
    EXPECT_EQ(controller_->shown, std::vector<int32_t>{-1});
    EXPECT_TRUE(rq_logged(cap, 'E', "more_patients_dialog_class_nt::OnOK: could not initalize for patient 0"));
}

TEST_P(MorePatients, enter_only_chooses_a_double_click_also_displays) {
    three_patients();
    controller_->set_current_patient(0);
    make(more_patients_dialog_class_nt::IDD);
    POINT p2 = row_point(2);
    // The pause outlasts the usual 500 ms double-click time, so this click stays a single one.
    display_->input().move(p2.x, p2.y).click(port::test::button::left).wait(600ms);
    display_->input().key(VK_RETURN);
    EXPECT_EQ(dialog_->chosen_row(), 2);
    EXPECT_TRUE(controller_->shown.empty());
    // The second half starts from a new dialog, so the choice of row 2 cannot carry over into it.
    dialog_->DestroyWindow();
    make(more_patients_dialog_class_nt::IDD);
    POINT p1 = row_point(1);
    // No pause between the two clicks makes them a double click: row 1 is chosen and then shown,
    // once.
    display_->input().move(p1.x, p1.y).click(port::test::button::left).click(port::test::button::left).wait(600ms);
    EXPECT_EQ(dialog_->chosen_row(), 1);
    EXPECT_EQ(controller_->shown, std::vector<int32_t>{1});
}

TEST_P(MorePatients, the_list_only_form_moves_its_selection_within_the_ends_and_shows_it) {
    three_patients();
    controller_->set_current_patient(0);
    rq_log_capture cap;
    make(more_patients_dialog_class_nt::IDD_LIST_ONLY);
    EXPECT_FALSE(rq_logged(cap, 'E', "LANGUAGE_RESOURCES_OK"));
    EXPECT_FALSE(rq_logged(cap, 'E', "LANGUAGE_RESOURCES_CANCEL"));
    auto selected = [&] { return list().GetNextItem(-1, LVNI_SELECTED); };
    dialog_->select_previous();
    EXPECT_EQ(selected(), 0);
    // Starting from row 0, three steps would lead to row 3, but the last of the three rows is 2
    // and the selection stops there.
    dialog_->select_next();
    dialog_->select_next();
    dialog_->select_next();
    EXPECT_EQ(selected(), 2);
    // Moving has to drop the old row's selection as well as set the new one.
    EXPECT_EQ(list().GetSelectedCount(), 1u);
    dialog_->select_previous();
    EXPECT_EQ(dialog_->show_patient(), 0);
    EXPECT_EQ(controller_->shown, std::vector<int32_t>{1});
    // The jog-shuttle's message is answered and changes nothing.
    EXPECT_EQ(dialog_->SendMessage(more_patients_dialog_class_nt::JOG_SHUTTLE_MESSAGE, 0, 0), 1);
    EXPECT_EQ(selected(), 1);
}

TEST_P(MorePatients, a_patient_without_studies_ends_the_rows_there_without_a_selection) {
    // The second patient has no study, so filling stops after one row. The third gets no row
    // although it has a study, and row 0 stays unselected although it is the current patient's.
    add_study(add_patient("A^A", "P0"), {"20030105", "", "CT", ""});
    add_patient("B^B", "P1");
    add_study(add_patient("C^C", "P2"), {"20030105", "", "CT", ""});
    controller_->set_current_patient(0);
    rq_log_capture cap;
    make(more_patients_dialog_class_nt::IDD);
    EXPECT_EQ(list().GetItemCount(), 1);
    EXPECT_EQ(list().GetSelectedCount(), 0u);
    EXPECT_TRUE(rq_logged(cap, 'E', "more_patients_dialog_class_nt::OnInitDialog: not get first study for patient"));
    // No worklist at all.
    dialog_->DestroyWindow();
    // An empty reference stands for having no worklist. The capture made earlier is still running
    // and takes the second dialog's lines too.
    controller_->set_image_hierarchy(base_tree_ref());
    make(more_patients_dialog_class_nt::IDD);
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "more_patients_dialog_class_nt::OnInitDialog: could not get first patient"));
}

// Each test above runs once per database name, so its expectations have to hold for both.
INSTANTIATE_TEST_SUITE_P(Databases, MorePatients, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace main_window_test
