// The screen updater's window half over the main window's toolbar layer:
// the patient menu's entries and its "More..." entry by the screen's room,
// the study menu with its status marks, the info bars' labels and
// counters, and the exit toolbar.
#include <gmock/gmock.h>

// The window headers before the database's (which define BOOL).
#include "tests/tools/main_window/updater_window_fixture.h"
#include "port/controls/menu.h"
#include "port/ui/screens.h"
#include "resources/zeltog32/zeltog32.h"

namespace main_window_test {
namespace {

using namespace port::win;

// The screen's room for menu entries as the test sets it.
class sized_updater : public screen_updater_class_nt {
public:
    using screen_updater_class_nt::screen_updater_class_nt;
    // Indexes other than SM_CYSCREEN get the menu height. The number of entries that fit is
    // screen_height / menu_height - 3, so a test picks the room by setting these two fields.
    int system_metric(int index) const override { return index == SM_CYSCREEN ? screen_height : menu_height; }
    int screen_height = 1024;
    int menu_height = 20;
};

// Each test runs the real updater against a real main window and then reads the result back from
// the window's own menus and labels, not from the updater.
class ScreenUpdaterWindow : public updater_window_fixture<sized_updater> {
protected:
    void SetUp() override {
        worklist_fixture::SetUp();
        // A skip or fatal failure in the base SetUp returns here as usual, so it has to be checked
        // before the window is built over a worklist that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        make_window(2560, 1024, 38, 0);
        // The order of the items is the order of the parts in each entry's text, for example
        // "05/01/2003 CT Head".
        current_user_profile()->study_menu_items = {"STUDY_DATE", "MODALITY", "STUDY_DESCRIPTION"};
        current_user_profile()->patient_menu_items = {"PATIENT_NAME", "PATIENT_ID", "STUDY_DESCRIPTION"};
    }
    // Reads the control with this id in the info bar of the given screen. The buffer starts empty,
    // so a label without text reads as "".
    std::string label(int32_t screen, int id) {
        char text[128] = "";
        GetWindowText(GetDlgItem(main_->info_bar(screen).m_hWnd, id), text, sizeof text);
        return text;
    }
    // The menu's entries as "command text".
    static std::vector<std::string> entries(port::afx::CMenu& menu) {
        // Command and text are joined with nothing between them. The blank in "32800 DOE,JOHN"
        // therefore belongs to the entry's text, while "32899More..." has none.
        std::vector<std::string> out;
        for (int i = 0; i < GetMenuItemCount(menu.m_hMenu); ++i) {
            char text[256] = "";
            GetMenuString(menu.m_hMenu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.push_back(std::to_string(GetMenuItemID(menu.m_hMenu, i)) + text);
        }
        return out;
    }
    // Each patient's first study has a description and the last has none, so the entry's ending
    // tells which of the two was used: "first" or "N/A".
    void patients(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string id = "P" + std::to_string(i);
            patient_tree_ref p = add_patient("DOE^JOHN", id.c_str());
            add_study(p, {"20030105", "", "CT", "first"});
            add_study(p, {"20030106", "", "MR", ""});
        }
    }

};

TEST_P(ScreenUpdaterWindow, the_patient_menu_takes_what_fits_and_more_beyond) {
    // An empty worklist answers 1, which differs both from 0 for a menu that was built and from -1
    // for a failure.
    EXPECT_EQ(updater_->initialize_patient_menu(), 1) << "no patients";
    EXPECT_THAT(entries(main_->patient_menu()), ::testing::IsEmpty());
    patients(3);
    // 100 / 20 - 3 = 2 entries fit; the side setting "L" describes the first study.
    updater_->screen_height = 100;
    current_user_profile()->study_order = "L";
    EXPECT_EQ(updater_->initialize_patient_menu(), 0);
    EXPECT_THAT(entries(main_->patient_menu()),
                ::testing::ElementsAre("32800 DOE,JOHN P0 first", "32801 DOE,JOHN P1 first", "32899More..."));
    // Exactly as many as fit: no "More..."; the last study otherwise.
    updater_->screen_height = 120;
    // 120 / 20 - 3 = 3, which equals the number of patients. The last study has no description, so
    // its entries end in N/A.
    current_user_profile()->study_order = "R";
    EXPECT_EQ(updater_->initialize_patient_menu(), 0);
    EXPECT_THAT(entries(main_->patient_menu()),
                ::testing::ElementsAre("32800 DOE,JOHN P0 N/A", "32801 DOE,JOHN P1 N/A", "32802 DOE,JOHN P2 N/A"));
    // No room: "More..." alone.
    updater_->screen_height = 60;
    // 60 / 20 - 3 = 0 entries fit, yet the build still succeeds.
    EXPECT_EQ(updater_->initialize_patient_menu(), 0);
    EXPECT_THAT(entries(main_->patient_menu()), ::testing::ElementsAre("32899More..."));
}

TEST_P(ScreenUpdaterWindow, patient_entries_stop_below_the_more_command) {
    patients(100);
    rq_log_capture cap;
    // A height of zero cannot divide the screen's, so the updater logs a line and the command
    // range becomes the limit. Patients take 32800 to 32898, which is 99 entries, and 32899 is
    // kept for "More...". The hundredth patient gets no entry of its own.
    updater_->menu_height = 0;
    EXPECT_EQ(updater_->initialize_patient_menu(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "weird system metrics.  could not calculate maximum number of patients"));
    const std::vector<std::string> e = entries(main_->patient_menu());
    // Fatal on a wrong size, because the next lines index up to 99.
    ASSERT_EQ(e.size(), 100u);
    EXPECT_EQ(e[98].substr(0, 5), "32898");
    EXPECT_EQ(e[99], "32899More...");
    // An item the menu does not know fails the build with its line.
    current_user_profile()->patient_menu_items = {"PATIENT_ID", "SHOE_SIZE"};
    EXPECT_EQ(updater_->initialize_patient_menu(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class_nt::initialize_patient_menu: invalid patient menu item : SHOE_SIZE"));
}

TEST_P(ScreenUpdaterWindow, the_study_menu_marks_each_entry_and_goes_on_past_an_unknown_status) {
    patient_tree_ref p = add_patient("DOE^JOHN", "P0");
    // The sixth field is the status letter. The unknown "?" sits between two known ones to show
    // that the entry after it is still added.
    add_study(p, {"20030105", "", "CT", "Head", "", "F"});
    add_study(p, {"20030106", "", "MR", "", "", "?"});
    add_study(p, {"20030107", "", "CR", "Chest", "", "R"});
    controller_->set_current_patient(0);
    rq_log_capture cap;
    // Succeeds although one status could not be marked; that entry keeps its place in the menu,
    // and only the log tells of it.
    EXPECT_EQ(updater_->initialize_study_menu(), 0);
    EXPECT_THAT(entries(main_->study_menu()), ::testing::ElementsAre("33000 05/01/2003 CT Head", "33001 06/01/2003 MR N/A",
                                                                     "33002 07/01/2003 CR Chest"));
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class_nt::study_menu_add_status: invalid study status"));
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class_nt::initialize_study_menu: could not add study to study menu"));
    // "X" takes the mark of "F"; each known letter has one.
    EXPECT_EQ(updater_->status_bitmap('X'), updater_->status_bitmap('F'));
    // Case matters: t, d and r are known in both cases, while a small f is not.
    for (char c : {'F', 'N', 't', 'T', 'd', 'D', 'r', 'R'}) EXPECT_TRUE(updater_->status_bitmap(c)) << c;
    EXPECT_FALSE(updater_->status_bitmap('f'));
    EXPECT_FALSE(updater_->status_bitmap('\0'));
    // A patient without studies leaves the menu empty and fails.
    add_patient("ROE^JANE", "P1");
    controller_->set_current_patient(1);
    // The three entries of the previous patient have to be gone even though the call fails, or the
    // menu would offer another patient's studies.
    EXPECT_EQ(updater_->initialize_study_menu(), -1);
    EXPECT_THAT(entries(main_->study_menu()), ::testing::IsEmpty());
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class_nt::initialize_study_menu: could not get first study"));
}

TEST_P(ScreenUpdaterWindow, labels_show_the_patient_the_study_and_the_counters) {
    patient_tree_ref p = add_patient("DOE^JOHN", "P0");
    study_tree_ref timed = add_study(p, {"20030105", "093015", "CT", "", "ACC1"});
    study_tree_ref untimed = add_study(p, {"20030106", "", "MR", "", "ACC2"});
    EXPECT_EQ(updater_->relabel_patient_info(1, p.get()), 1);
    EXPECT_EQ(label(1, 3006), "DOE,JOHN");
    EXPECT_EQ(label(1, 3001), "P0");
    // A missing patient is a failure, whereas a missing study below is accepted and blanks its
    // labels.
    EXPECT_EQ(updater_->relabel_patient_info(1, nullptr), -1);
    EXPECT_EQ(updater_->relabel_study_info(0, timed.get()), 1);
    // The time 093015 is split into pairs and follows the date after two blanks; the untimed study
    // further down shows the date alone.
    EXPECT_EQ(label(0, 3003), "05/01/2003  09:30:15");
    EXPECT_EQ(label(0, 3002), "ACC1");
    EXPECT_EQ(updater_->relabel_study_info(0, untimed.get()), 1);
    EXPECT_EQ(label(0, 3003), "06/01/2003");
    EXPECT_EQ(updater_->relabel_study_info(0, nullptr), 1);
    // Blanked study labels hold a single space, not an empty text.
    EXPECT_EQ(label(0, 3003), " ");
    EXPECT_EQ(label(0, 3002), " ");
    // The patient counter on every screen, whatever screen is passed.
    EXPECT_EQ(updater_->set_patient_counter_label(1, 3, 0), 1);
    EXPECT_EQ(label(0, 3004), "1/3");
    EXPECT_EQ(label(1, 3004), "1/3");
    // Unlike the patient counter, this one changes only the screen passed: screen 1 shows "2/3"
    // and screen 0 stays empty.
    EXPECT_EQ(updater_->set_study_counter_label(1, 3, nullptr, 1), 0);
    EXPECT_EQ(label(1, 3005), "2/3");
    EXPECT_EQ(label(0, 3005), "");
    EXPECT_EQ(updater_->clear_patient_labels(), 0);
    EXPECT_EQ(label(1, 3006), "");
}

TEST_P(ScreenUpdaterWindow, the_exit_toolbar_is_made_once_with_its_button) {
    // The exit button's description among the main window's.
    auto* exit = new button_details;
    exit->button_id = EXIT_TOOLBAR_BUTTON;
    exit->group_mask = 1;
    exit->number_of_states = 1;
    HBITMAP face = get_scaled_mapped_bitmap(30, 40, 40, RGB(0, 255, 255), GetSysColor(COLOR_BTNFACE));
    // Only the bitmap's id is stored here, so the bitmap has to live as long as the toolbar may
    // draw it; it is deleted last.
    exit->state_faces[0] = face.id();
    global_button_details()->append(exit);
    EXPECT_EQ(updater_->show_exit_toolbar(), 1);
    toolbar_dialog_class* first = updater_->exit_toolbar();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_visible());
    int32_t column = -1, row = -1;
    EXPECT_EQ(first->get_button_location(EXIT_TOOLBAR_BUTTON, column, row), 1);
    EXPECT_EQ(updater_->restore_toolbars(), 1);
    EXPECT_FALSE(first->is_visible());
    EXPECT_EQ(updater_->show_exit_toolbar(), 1);
    // Hiding keeps the toolbar, and showing it again brings back the same object instead of making
    // a second one.
    EXPECT_EQ(updater_->exit_toolbar(), first);
    // The updater goes first because its toolbar uses the button description and the bitmap
    // released after it.
    updater_->DestroyWindow();
    updater_.reset();
    norva_ref_list_clear<button_details>(*global_button_details());
    DeleteObject(face);
}

INSTANTIATE_TEST_SUITE_P(Databases, ScreenUpdaterWindow, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace main_window_test
