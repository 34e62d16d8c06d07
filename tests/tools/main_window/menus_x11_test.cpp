// The patient and study menus on an X server of the test's own: a label's
// click, sent as a screen's info bar sends it, pops its menu at the
// pointer while the main window is in front; a click on an item shows that
// patient, and a study command shows that study on the screen whose label
// popped the menu (a controller that records the calls).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tools/main_window/main_window_fixture.h"
#include "display/controller/interface_controller.h"
#include "port/controls/menu.h"
#include "tests/tools/main_window/x11_screens.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"

namespace {

using namespace port::win;

class recording_controller : public interface_controller_class {
public:
    int setup_and_display_new_patient(int32_t position, norva_refable_class*) override {
        calls.push_back("patient " + std::to_string(position));
        return 0;
    }
    int setup_and_display_new_study(int32_t screen, int32_t slot, int32_t position, int32_t) override {
        calls.push_back("study " + std::to_string(position) + " on screen " + std::to_string(screen) + " slot " +
                        std::to_string(slot));
        return 0;
    }
    std::vector<std::string> calls;
};

HMENU g_menu;

void click_second_item(port::win::HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(port::win::HWND(), id);
    RECT r{};
    GetMenuItemRect(port::win::HWND(), g_menu, 1, &r);
    port::test::input_script(nullptr).batch().move((r.left + r.right) / 2, (r.top + r.bottom) / 2).click(
        port::test::button::left);
}

class MainWindowMenusX11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        x11_.start();
        if (HasFatalFailure()) return;
        controller_ = new recording_controller;
        the_image_controller() = controller_.get();
        main_ = new main_window_handler_class(102, nullptr);
        ASSERT_TRUE(main_->Create(102, nullptr));
        main_->MoveWindow(0, 0, 2560, 1024, FALSE);
        main_->ShowWindow(SW_SHOW);
        // Screen 1's info bar, a child of the main window that hands its
        // label commands to it.
        info_bar_ = new forwarding_dialog_class(141, main_.get());
        ASSERT_TRUE(info_bar_->Create(141, main_.get()));
        info_bar_->set_context(1, 0, 0);
        info_bar_->set_handler(main_.get());
        AppendMenu(main_->patient_menu(), MF_STRING, 32800, "Patient zero");
        AppendMenu(main_->patient_menu(), MF_STRING, 32801, "Patient one");
        AppendMenu(main_->study_menu(), MF_STRING, 33000, "Study zero");
    }
    void TearDown() override {
        info_bar_.release();
        main_.release();
        the_image_controller() = nullptr;
        controller_.release();
        get_controller_companions() = controller_companions();
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        get_display_station().set_database(nullptr);
        x11_.stop();
        rq_schema_db_test::TearDown();
    }
    // The label's click as the info bar hands it on.
    void click_label(int label) { info_bar_->SendMessage(WM_COMMAND, MAKEWPARAM(label, STN_CLICKED), 0); }
    // The menus told of before they showed.
    static std::vector<HMENU> popped(const port::test::message_spy& spy) {
        std::vector<HMENU> out;
        for (const auto& r : spy.records())
            if (r.message == WM_INITMENUPOPUP) out.push_back(static_cast<HMENU>(r.w));
        return out;
    }

    main_window_test::x11_screens x11_;
    norva_ref_ptr<recording_controller> controller_;
    norva_ref_ptr<main_window_handler_class> main_;
    norva_ref_ptr<forwarding_dialog_class> info_bar_;
};

TEST_P(MainWindowMenusX11, a_label_pops_its_menu_at_the_pointer_and_its_items_show_patient_and_study) {
    ASSERT_EQ(GetForegroundWindow(), main_->m_hWnd);
    x11_.display->input().move(1500, 200);
    {
        // Shown and left with Esc: where its items are.
        port::test::message_spy spy(main_->m_hWnd, {WM_INITMENUPOPUP});
        x11_.display->input().batch().key(VK_ESCAPE);
        click_label(3001);
        EXPECT_EQ(popped(spy), std::vector<HMENU>{main_->patient_menu().m_hMenu});
    }
    RECT first{}, second{};
    ASSERT_TRUE(GetMenuItemRect(port::win::HWND(), main_->patient_menu(), 0, &first));
    ASSERT_TRUE(GetMenuItemRect(port::win::HWND(), main_->patient_menu(), 1, &second));
    // At the pointer: the first item right inside the menu's frame.
    EXPECT_GE(first.left, 1500);
    EXPECT_LE(first.left, 1504);
    EXPECT_GE(first.top, 200);
    EXPECT_LE(first.top, 204);
    EXPECT_EQ(main_->menu_screen(), 1);

    // The click on the second item once the menu shows (a timer of the
    // menu's loop), from where the label's click left the pointer.
    g_menu = main_->patient_menu().m_hMenu;
    SetTimer(port::win::HWND(), 0, 20, click_second_item);
    click_label(3001);
    port::test::input_script::pump();
    EXPECT_EQ(controller_->calls, std::vector<std::string>{"patient 1"});

    // The study labels pop the study menu.
    for (int label : {3002, 3003, 3005}) {
        port::test::message_spy spy(main_->m_hWnd, {WM_INITMENUPOPUP});
        x11_.display->input().batch().key(VK_ESCAPE);
        click_label(label);
        EXPECT_EQ(popped(spy), std::vector<HMENU>{main_->study_menu().m_hMenu}) << label;
    }
    main_->SendMessage(WM_COMMAND, 33001, 0);
    EXPECT_EQ(controller_->calls.back(), "study 1 on screen 1 slot 0");
}

TEST_P(MainWindowMenusX11, no_menu_while_another_window_is_in_front) {
    const port::win::HWND other = CreateWindowEx(0, "#32770", "other", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                                 port::win::HWND(), 0,
                                                 port::win::HINSTANCE(), nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    port::test::message_spy spy(main_->m_hWnd, {WM_INITMENUPOPUP});
    for (int label : {3001, 3004, 3006, 3002}) click_label(label);
    EXPECT_TRUE(popped(spy).empty());
    DestroyWindow(other);
}

// The controller reads the station's tables; one database serves.
INSTANTIATE_TEST_SUITE_P(Database, MainWindowMenusX11, ::testing::Values("sqlite"));

}  // namespace
