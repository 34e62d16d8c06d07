// Both dialogs on a real display (an Xvfb of the test's own), grabbed with
// the screenshot tool: the user list scrolled to users 20 to 29, and the
// series description control's placeholder where its rectangle says, the
// whole of each against the reviewed picture beside the test. The grabs stay
// in the test's output folder (pictures/ of its build folder).
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/tools/dialogs/dialogs_fixture.h"

namespace dialogs_test {
namespace {

class picture_test : public dialogs_fixture {
protected:
    picture_test() : dialogs_fixture(false) {}
    void settle() { settle_x11(display_); }
    // The dialog's X window grabbed into <name>.png; its path.
    std::string grab(HWND dlg, const std::string& name) {
        port::ui::store_view view;
        POINT at{};
        EXPECT_TRUE(port::ui::store_of(dlg.id(), &view, &at));
        unsigned long x_window = port::x11::window_of(view.surface);
        EXPECT_NE(x_window, 0u);
        std::string out = RQ_PICTURE_OUTPUT;
        EXPECT_EQ(rq_run("mkdir -p '" + out + "'"), 0);
        std::string path = out + "/" + name + ".png";
        std::string command = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + path + "'";
        EXPECT_EQ(rq_run(command), 0) << command;
        return path;
    }
    // The check of a grab against its reviewed picture, with a rectangle
    // (the grab's pixels) whose border and surroundings are checked too.
    void check(const std::string& grabbed, const std::string& name, const std::string& control = "") {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        std::string here = std::string(source) + "/tests/tools/dialogs";
        std::string said;
        int status = rq_run("/usr/bin/python3 '" + here + "/dialogs_picture.py' '" + grabbed + "' '" + here +
                                "/pictures/" + name + ".png' " + control + " 2>&1",
                            &said);
        EXPECT_EQ(status, 0) << said;
    }
};

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

std::string rgb(int index) {
    COLORREF c = GetSysColor(index);
    return std::to_string(GetRValue(c)) + " " + std::to_string(GetGValue(c)) + " " + std::to_string(GetBValue(c));
}

TEST_F(picture_test, both_dialogs_as_a_user_sees_them) {
    RQ_REQUIRE_COMMANDS("Xvfb");
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    port::test::xvfb server;
    ASSERT_TRUE(server.running()) << server.error();
    port::test::backend_scope scope(port::x11::make_backend());

    select_user_dialog_class_nt users;
    for (int i = 1; i <= 30; ++i) users.add_user(((i < 10 ? "user0" : "user") + std::to_string(i)).c_str());
    ASSERT_TRUE(users.Create(select_user_dialog_class_nt::IDD));
    users.MoveWindow(40, 40, window_rect(users.m_hWnd).right - window_rect(users.m_hWnd).left,
                     window_rect(users.m_hWnd).bottom - window_rect(users.m_hWnd).top);
    users.ShowWindow(SW_SHOW);
    users.m_search_field.SetWindowText("user29");
    ASSERT_EQ(users.m_user_list.GetTopIndex(), 20);
    ASSERT_EQ(users.m_user_list.GetCurSel(), 28);

    keep_series_description_control({300, 160});
    config().set_monitor_type("portrait_2");
    series_description_dialog_class_nt series;
    ASSERT_TRUE(series.Create(series_description_dialog_class_nt::IDD));
    series.MoveWindow(500, 40, window_rect(series.m_hWnd).right - window_rect(series.m_hWnd).left,
                      window_rect(series.m_hWnd).bottom - window_rect(series.m_hWnd).top);
    series.ShowWindow(SW_SHOW);
    settle();

    check(grab(users.m_hWnd, "select_user"), "select_user");
    // The control's rectangle in the grab's pixels (the window with its frame).
    RECT c = window_rect(GetDlgItem(series.m_hWnd, 1027));
    const RECT w = window_rect(series.m_hWnd);
    OffsetRect(&c, -w.left, -w.top);
    check(grab(series.m_hWnd, "series_description"), "series_description",
          std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " +
              std::to_string(c.bottom) + " " + rgb(COLOR_BTNFACE));
    users.DestroyWindow();
    series.DestroyWindow();
}

}  // namespace
}  // namespace dialogs_test
