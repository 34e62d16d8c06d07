// The scroll dialog on a real display (an Xvfb of the test's own), grabbed
// with the screenshot tool: the scroll bar's flat fills where the bar says
// its parts are, and the whole against the reviewed picture beside the test.
// The grabs stay in the test's output folder (pictures/ of its build folder).
#include <fstream>

#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/components/components_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace components_test {
namespace {

port::test::display_options real_time() {
    port::test::display_options o;
    o.format = port::screen_format::bgrx32;
    o.stall_after = std::chrono::milliseconds(5000);
    return o;
}

class picture_test : public components_fixture {
protected:
    picture_test() : components_fixture(real_time()) {}
    void settle() { settle_x11(display_); }
};

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

std::string colour(int index) {
    COLORREF c = GetSysColor(index);
    return std::to_string(GetRValue(c)) + " " + std::to_string(GetGValue(c)) + " " + std::to_string(GetBValue(c));
}

TEST_F(picture_test, the_scroll_dialog_as_a_user_sees_it) {
    RQ_REQUIRE_COMMANDS("Xvfb");
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    port::test::xvfb server;
    ASSERT_TRUE(server.running()) << server.error();
    {
        port::test::backend_scope scope(port::x11::make_backend());
        HWND dlg = open_scroll_dialog(0, 20, 4, 6);
        ASSERT_TRUE(dlg);
        settle();
        port::ui::store_view view;
        POINT at{};
        ASSERT_TRUE(port::ui::store_of(dlg.id(), &view, &at));
        unsigned long x_window = port::x11::window_of(view.surface);
        ASSERT_NE(x_window, 0u);

        std::string out = RQ_PICTURE_OUTPUT;
        ASSERT_EQ(rq_run("mkdir -p '" + out + "'"), 0);
        std::string grab = out + "/scroll_dialog.png";
        std::string command = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + grab + "'";
        ASSERT_EQ(rq_run(command), 0) << command;

        // The parts the bar reports, in the grab's pixels.
        RECT window;
        GetWindowRect(dlg, &window);
        SCROLLBARINFO sbi{};
        sbi.cbSize = sizeof sbi;
        ASSERT_TRUE(GetScrollBarInfo(bar(), OBJID_CLIENT, &sbi));
        RECT b = sbi.rcScrollBar;
        OffsetRect(&b, -window.left, -window.top);
        auto line = [](const char* name, int x0, int y0, int x1, int y1) {
            return std::string(name) + " " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) +
                   " " + std::to_string(y1) + "\n";
        };
        int arrow = sbi.dxyLineButton;
        std::string parts = "face " + colour(COLOR_BTNFACE) + "\nhighlight " + colour(COLOR_3DHIGHLIGHT) + "\n" +
                            line("left", b.left, b.top, b.left + arrow, b.bottom) +
                            line("right", b.right - arrow, b.top, b.right, b.bottom) +
                            line("thumb", b.left + sbi.xyThumbTop, b.top, b.left + sbi.xyThumbBottom, b.bottom) +
                            line("track", b.left + arrow, b.top, b.right - arrow, b.bottom);
        ASSERT_TRUE(rq_write_file(out + "/scroll_dialog_parts.txt", parts));
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        std::string here = std::string(source) + "/tests/port/components";
        std::string said;
        int status = rq_run("/usr/bin/python3 '" + here + "/scroll_picture.py' '" + grab + "' '" + out +
                                "/scroll_dialog_parts.txt' '" + here + "/pictures/scroll_dialog.png' '" + out + "' 2>&1",
                            &said);
        EXPECT_EQ(status, 0) << said;
        DestroyWindow(dlg);
    }
}

}  // namespace
}  // namespace components_test
