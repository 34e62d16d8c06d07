// The docking picture on an X server of the test's own: a tool window of one
// colour docked over the first image cell of a study slot of a main window
// of another, then freed (centred on its screen, the slot's study shown
// again beneath); each time the main window
// is grabbed with port_xshot (the whole display, where the main window lies
// at 0, 0) and compared with a Pillow drawing of the
// windows' rectangles. The cells are hidden: their drawing is the widget
// tests' business. Pictures go to RQ_TEST_PICTURES, else a temporary folder
// of the test's own.
#include <sys/stat.h>

#include <chrono>

#include "display/engine/docking.h"
#include "port/testkit/xvfb.h"
#include "port/x11/x11.h"
#include "tests/display/engine/engine_roads_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace controller_test {
namespace {

namespace w = port::win;

const w::COLORREF k_face = w::RGB(32, 64, 96);
const w::COLORREF k_tool = w::RGB(200, 120, 40);

std::string rgb(w::COLORREF c) {
    return "[" + std::to_string(c & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
           std::to_string((c >> 16) & 0xFF) + "]";
}

std::string rect(const w::RECT& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right - r.left) +
           ", " + std::to_string(r.bottom - r.top) + "]";
}

class DockingX11 : public engine_roads_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        engine_roads_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        for (auto [name, colour] : {std::pair<const char*, w::COLORREF>{"docking x11 main", k_face},
                                    std::pair<const char*, w::COLORREF>{"docking x11 tool", k_tool}}) {
            w::WNDCLASS wc{};
            wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) {
                return w::DefWindowProc(h, m, p, l);
            };
            wc.hbrBackground = w::CreateSolidBrush(colour);
            wc.lpszClassName = name;
            w::RegisterClass(&wc);
        }
        main_ = w::CreateWindowEx(0, "docking x11 main", "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, 2 * k_screen_width,
                                  k_screen_height, w::HWND(), 0, w::HINSTANCE(), nullptr);
        get_screen_area_record().parent = port::afx::CWnd::FromHandle(main_);
    }
    void TearDown() override {
        if (main_) w::DestroyWindow(main_);
        scope_.reset();
        server_.reset();
        engine_roads_test::TearDown();
    }
    // The loop run until it idles and the server caught up.
    void settle() { settle_x11(display_); }
    // What the X server shows of the main window, checked against the drawing
    // of the tool's client rectangle (and its frame, when free) over the
    // cells shown; the server is given a few turns to show it.
    void check(const std::string& name, w::HWND tool, bool free, const std::string& cells) {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        const std::string out = kept ? kept : pictures_.path();
        mkdir(out.c_str(), 0755);
        const std::string grab = out + "/" + name + ".png";
        w::RECT client{}, frame{};
        w::GetClientRect(tool, &client);
        w::POINT corner{0, 0};
        w::ClientToScreen(tool, &corner);
        w::OffsetRect(&client, corner.x, corner.y);
        w::GetWindowRect(tool, &frame);
        const std::string case_file = out + "/" + name + ".json";
        rq_write_file(case_file, "{\"width\": " + std::to_string(2 * k_screen_width) + ", \"height\": " +
                                     std::to_string(k_screen_height) + ", \"face\": " + rgb(k_face) +
                                     ", \"tool\": " + rgb(k_tool) + ", \"client\": " + rect(client) +
                                     ", \"frame\": " + (free ? rect(frame) : "null") + ", \"cells\": [" + cells +
                                     "], \"grab\": \"" + grab + "\", \"out\": \"" + out + "\", \"name\": \"" +
                                     name + "\"}");
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string oracle = "/usr/bin/python3 '" + std::string(top ? top : ".") +
                                   "/tests/display/engine/data/docking_picture_oracle.py' '" + case_file + "' 2>&1";
        std::string report;
        int differs = 1;
        for (int i = 0; i < 4 && differs; ++i) {
            settle();
            ASSERT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + grab + "' 2>&1"), 0);
            report.clear();
            differs = rq_run(oracle, &report);
        }
        EXPECT_EQ(differs, 0) << report;
        std::cout << report;
    }

    rq_temp_dir pictures_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    w::HWND main_;
};

TEST_P(DockingX11, docked_over_the_first_cell_then_freed_centred) {
    display(2, k_two_by_one);
    // The cells are hidden and the slot already a layout area, so docking
    // shows none again.
    for (w::HWND child = w::GetWindow(main_, w::GW_CHILD); child; child = w::GetWindow(child, w::GW_HWNDNEXT))
        w::ShowWindow(child, w::SW_HIDE);
    engine_->screen_formats[0]->open_study_area({1, 0});
    const w::HWND tool = w::CreateWindowEx(
        0, "docking x11 tool", "tool", w::WS_POPUP | w::WS_CAPTION | w::WS_SYSMENU | w::WS_THICKFRAME | w::WS_VISIBLE,
        400, 50, 150, 80, main_, 0, w::HINSTANCE(), nullptr);
    docking_ref docking(new docking_class_nt(tool));
    docking->docked = 1;
    ASSERT_EQ(docking->position_dockable_window(0, 1), 0);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(docking->get_docked_dimensions(0, 1, x, y, width, height), 1);
    w::RECT client{};
    w::GetClientRect(tool, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    check("docked", tool, false, "");

    docking->docked = 0;
    ASSERT_EQ(docking->position_dockable_window(0, 1), 0);
    w::RECT frame{};
    w::GetWindowRect(tool, &frame);
    EXPECT_EQ(frame.left, (k_screen_width - width) / 2);
    EXPECT_EQ(frame.top, (k_screen_height - height) / 2);
    // The slot's study is shown again beneath: its empty cell is black.
    check("undocked", tool, true, "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) +
                                      ", " + std::to_string(height) + "]");
    w::DestroyWindow(tool);
}

INSTANTIATE_TEST_SUITE_P(Databases, DockingX11, ::testing::Values("sqlite"));

}  // namespace
}  // namespace controller_test
