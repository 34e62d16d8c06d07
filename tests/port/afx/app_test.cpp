// The application object: start-up, the idle turns of its loop, and the end.
#include <gmock/gmock.h>

#include <vector>

#include "tests/port/afx/afx_fixture.h"

namespace afx_test {
namespace {

using ::testing::ElementsAre;

constexpr UINT go_now = WM_USER + 5;

class main_wnd : public CWnd {
public:
    LRESULT OnGo(WPARAM, LPARAM) {
        // Read before the quit message is posted, while the loop still runs and the idle turns
        // have already had their chance to free temporaries.
        temporaries_at_go = temporary_window_count();
        main_at_go = AfxGetMainWnd() == this;
        PostQuitMessage(0);
        return 0;
    }
    // Starts at a value the test does not expect, so a handler that never ran cannot pass for a
    // count of zero.
    size_t temporaries_at_go = 99;
    bool main_at_go = false;

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(main_wnd, CWnd)
    ON_MESSAGE(go_now, &main_wnd::OnGo)
END_MESSAGE_MAP()

// Starts with a main window and a temporary object, asks for three idle
// turns, and on the last one sends itself on to the end.
class test_app : public CWinApp {
public:
    explicit test_app(bool starts) : CWinApp("rq test app"), starts_(starts) {}
    BOOL InitInstance() override {
        if (!starts_) return FALSE;
        if (!main.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 50, 50, HWND(), 0)) return FALSE;
        m_pMainWnd = &main;
        bare = CreateWindowEx(0, "static", "bare", WS_POPUP, 0, 0, 5, 5, HWND(), 0, HINSTANCE(), nullptr);
        // The window was made without a CWnd of its own, so FromHandle has to create a temporary
        // object for it. That is the one temporary the test expects at the start and expects gone
        // by go_now.
        CWnd::FromHandle(bare);
        temporaries_at_start = temporary_window_count();
        return TRUE;
    }
    BOOL OnIdle(LONG count) override {
        idles.push_back(count);
        CWinApp::OnIdle(count);
        // Turns 0 and 1 return TRUE to ask for another. Turn 2 posts the message that leads to the
        // quit and returns FALSE, so idles ends as 0, 1, 2.
        if (count < 2) return TRUE;
        main.PostMessage(go_now);
        return FALSE;
    }
    int ExitInstance() override {
        exits++;
        if (bare) DestroyWindow(bare);
        if (main.m_hWnd) main.DestroyWindow();
        // Becomes the result of AfxWinMain, after a normal run and after a refused start alike.
        return 7;
    }

    main_wnd main;
    HWND bare;
    std::vector<LONG> idles;
    size_t temporaries_at_start = 0;
    int exits = 0;

private:
    bool starts_;
};

class app : public afx_fixture {};

TEST_F(app, the_loop_idles_in_counted_turns_frees_temporaries_and_ends_with_exit_instance) {
    test_app a(true);
    EXPECT_EQ(AfxGetApp(), &a);
    EXPECT_STREQ(afx_app_name(), "rq test app");
    EXPECT_EQ(AfxWinMain(), 7);
    EXPECT_EQ(a.exits, 1);
    EXPECT_THAT(a.idles, ElementsAre(0, 1, 2));
    EXPECT_EQ(a.temporaries_at_start, 1u);
    EXPECT_EQ(a.main.temporaries_at_go, 0u);
    EXPECT_TRUE(a.main.main_at_go);
    // Its window gone, the main window is no longer the application's.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(app, a_failed_start_goes_straight_to_exit_instance) {
    test_app a(false);
    EXPECT_EQ(AfxWinMain(), 7);
    EXPECT_EQ(a.exits, 1);
    // InitInstance returned FALSE, so the message loop was never entered and no idle turn was
    // counted.
    EXPECT_TRUE(a.idles.empty());
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(app, a_second_application_object_is_refused_and_the_first_stays) {
    test_app first(true);
    port_log_capture log;
    {
        // Lives only to the end of the inner block, so the last check also shows that destroying
        // the refused object does not unregister the first one.
        test_app second(true);
        EXPECT_EQ(AfxGetApp(), &first);
    }
    EXPECT_EQ(log.count("a second application object"), 1);
    EXPECT_EQ(AfxGetApp(), &first);
}

}  // namespace
}  // namespace afx_test
