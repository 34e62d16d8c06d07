// A tool window docked over the first image cell of a study slot and freed
// again, on both databases over real widgets: a child without a frame when
// docked, a framed top-level window when free, centred the first time and
// restored later; the study redisplayed only when its layout area differs.
#include "display/engine/docking.h"
#include "tests/display/engine/engine_roads_fixture.h"

namespace controller_test {
namespace {

namespace w = port::win;

class DockingTest : public engine_roads_test {
protected:
    void SetUp() override {
        engine_roads_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) { return w::DefWindowProc(h, m, p, l); };
        wc.lpszClassName = "docking test tool";
        w::RegisterClass(&wc);
    }
    w::HWND tool(int width, int height) {
        return w::CreateWindowEx(0, "docking test tool", "tool",
                                 w::WS_POPUP | w::WS_CAPTION | w::WS_SYSMENU | w::WS_THICKFRAME | w::WS_VISIBLE, 40, 30,
                                 width, height, parent_, 0, w::HINSTANCE(), nullptr);
    }
    static std::string where(w::HWND window) {
        w::RECT r{};
        w::GetWindowRect(window, &r);
        const bool child = (w::GetWindowLongPtr(window, w::GWL_STYLE) & w::WS_CHILD) != 0;
        return std::string(child ? "child " : "top ") + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
               std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    }
};

TEST_P(DockingTest, docked_over_the_first_cell_then_freed_centred_then_restored) {
    display(2, k_two_by_one);
    const w::HWND window = tool(200, 100);
    docking_ref docking(new docking_class_nt(window));
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(docking->get_docked_dimensions(0, 1, x, y, width, height), 1);
    // The lower study slot's first cell, inside its border.
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({0, 127, 318, 126}));

    // The slot is no layout area yet: the study is redisplayed around the window.
    docking->docked = 1;
    ASSERT_EQ(docking->position_dockable_window(0, 1), 0);
    EXPECT_EQ(where(window), "child 0,127 318x126");
    EXPECT_EQ(w::GetParent(window), parent_);
    EXPECT_EQ(docking->positioned, 1);
    EXPECT_EQ(shown({study_displayed_message}), "1213 {0,21,1,0}");

    // Over a slot already covered the window moves and nothing is redisplayed.
    engine_->screen_formats[0]->open_study_area({1, 0});
    shown_words_.clear();
    ASSERT_EQ(docking->position_dockable_window(0, 1), 0);
    EXPECT_EQ(shown({study_displayed_message}), "");

    // Freed the first time: centred on its screen, framed, top-level.
    docking->docked = 0;
    ASSERT_EQ(docking->position_dockable_window(0, 1), 0);
    EXPECT_EQ(where(window), "top 1,65 318x126");
    EXPECT_NE(w::GetWindowLongPtr(window, w::GWL_STYLE) & w::WS_THICKFRAME, 0);
    EXPECT_EQ(shown({study_displayed_message}), "1213 {0,21,1,0}");

    // Later it returns where it was freed last.
    w::SetWindowPos(window, w::HWND(), 15, 25, 150, 90, w::SWP_NOZORDER);
    docking->store_undocked_rect();
    docking->docked = 1;
    docking->position_dockable_window(0, 0);
    EXPECT_EQ(where(window), "child 0,0 318x126");
    docking->docked = 0;
    docking->position_dockable_window(0, 0);
    EXPECT_EQ(where(window), "top 15,25 150x90");
    w::DestroyWindow(window);
}

TEST_P(DockingTest, a_window_larger_than_its_screen_lies_at_0_0_and_missing_widgets_fail) {
    display(2, k_two_by_one);
    const w::HWND window = tool(400, 300);
    docking_ref docking(new docking_class_nt(window, engine_.get()));
    EXPECT_EQ(docking->undock_window(0), 0);
    EXPECT_EQ(where(window), "top 0,0 400x300");
    rq_log_capture cap;
    int32_t x = 0, y = 0, width = 0, height = 0;
    EXPECT_EQ(docking->position_dockable_window(0, 7), -1);
    EXPECT_TRUE(cap.contains("docking_class_nt::position_dockable_window: could not get study widget by val"));
    EXPECT_EQ(docking->redisplay_study(5, 0), -1);
    EXPECT_TRUE(cap.contains("docking_class_nt::redisplay_study: could not get current screen format"));
    EXPECT_EQ(docking->get_docked_dimensions(0, 9, x, y, width, height), -1);
    c_->set_widget_hierarchy(widget_topnode_ref());
    EXPECT_EQ(docking->redisplay_study(0, 0), -1);
    EXPECT_TRUE(cap.contains("docking_class_nt::redisplay_study: could not get screen widget by val"));
    // A window gone: lines, and nothing else happens.
    w::DestroyWindow(window);
    EXPECT_EQ(docking->dock_window(0, 0), 0);
    EXPECT_EQ(docking->undock_window(0), 0);
    EXPECT_TRUE(cap.contains("docking_class_nt::dock_window: could not modify window style"));
    EXPECT_TRUE(cap.contains("docking_class_nt::undock_window: could not modify scout window style"));
}

INSTANTIATE_TEST_SUITE_P(Databases, DockingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
