// The web browser's pictures: absolutely placed boxes with borders equal
// Pillow's drawing pixel for pixel, painted into a store headless and shown
// by the control on an Xvfb of the test's own (grabbed with the screenshot
// tool); a report-like page against the reviewed picture beside the test; a
// long page scrolls. The grabs stay in the test's output folder.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "port/components/html_view.h"
#include "port/core/paths.h"
#include "port/testkit/image.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/components/components_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace components_test {
namespace {

namespace pc = port::components;
using port::com::ref;

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

std::string script() {
    // The environment variable, when set, takes the place of the source folder compiled into the
    // program.
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    return std::string(source ? source : RQ_SOURCE_DIR) + "/tests/port/components/html_picture.py";
}
std::string reviewed(const std::string& name) {
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    return std::string(source ? source : RQ_SOURCE_DIR) + "/tests/port/components/pictures/" + name;
}

struct box {
    // The size is the outer one, with the border included, as the script receives it.
    int x, y, w, h, border;
    // The border's red, green and blue, then the fill's.
    int br, bg, bb, fr, fg, fb;
};
// Later boxes are drawn over earlier ones: the fifth covers the corner of the fourth from (400,
// 400) to (430, 430). The third has no border, and the last touches the right edge and fills the
// whole height of the 800 x 600 page.
const box boxes[] = {
    {10, 20, 106, 56, 3, 255, 0, 0, 0, 0, 255},    {200, 100, 62, 62, 1, 0, 0, 0, 255, 255, 0},
    {50, 300, 300, 20, 0, 0, 0, 0, 0, 160, 0},     {400, 400, 170, 120, 10, 128, 0, 128, 0, 128, 128},
    {380, 380, 50, 50, 2, 0, 0, 0, 255, 128, 0},  {700, 0, 100, 600, 4, 20, 40, 60, 240, 240, 240},
};

std::string hex(int r, int g, int b) {
    // Seven characters and the ending null fit exactly, as long as the components stay within 0 to
    // 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

// The boxes as a page (content-box sizes, so the border adds to each side)
// and as the script's lines.
std::string boxes_page() {
    // CSS adds the border outside the width, so it is taken off twice: the first box is 106 wide
    // with a border of 3 and gets width:100px.
    std::string html = "<html><body style='margin:0;background:#ffffff'>";
    for (const box& b : boxes)
        html += "<div style='position:absolute;left:" + std::to_string(b.x) + "px;top:" + std::to_string(b.y) +
                "px;width:" + std::to_string(b.w - 2 * b.border) + "px;height:" + std::to_string(b.h - 2 * b.border) +
                "px;border:" + std::to_string(b.border) + "px solid " + hex(b.br, b.bg, b.bb) +
                ";background:" + hex(b.fr, b.fg, b.fb) + "'></div>";
    return html + "</body></html>";
}
std::string boxes_lines() {
    std::string text;
    // One line per box, eleven numbers in the order of the struct's fields. The page and these
    // lines come from the same table, so the browser and Pillow draw from the same numbers.
    for (const box& b : boxes) {
        for (int v : {b.x, b.y, b.w, b.h, b.border, b.br, b.bg, b.bb, b.fr, b.fg, b.fb}) text += std::to_string(v) + " ";
        text += "\n";
    }
    return text;
}

// The page painted into an 800 x 600 store of its own.
port::test::image paint(pc::html_view& view) {
    HDC dc = CreateCompatibleDC(HDC());
    BITMAPINFO info{};
    // The negative height makes the rows run from the top down.
    info.bmiHeader = {sizeof info.bmiHeader, 800, -600, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP store = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    HGDIOBJ old = SelectObject(dc, store);
    // The layout comes before the painting, because it fixes where things stand for a page 800
    // wide.
    view.layout(800);
    view.paint(dc, RECT{0, 0, 800, 600}, 0);
    port::test::image shot = port::test::image::from_dc(dc);
    // A bitmap must be out of the device context before it is deleted. The image was read before
    // this, while the pixels still existed.
    SelectObject(dc, old);
    DeleteObject(store);
    DeleteDC(dc);
    return shot;
}

std::string output(const std::string& name) {
    std::string out = RQ_PICTURE_OUTPUT;
    // Makes the folder on each call, so no test depends on another having run first.
    rq_run("mkdir -p '" + out + "'");
    return out + "/" + name;
}

class html_picture_test : public components_fixture {
protected:
    // Replaces the virtual clock that the base fixture uses by default, and fixes a 32-bit screen
    // format for the pictures.
    html_picture_test() : components_fixture(real_time()) {}
    static port::test::display_options real_time() {
        port::test::display_options o;
        o.format = port::screen_format::bgrx32;
        o.stall_after = std::chrono::milliseconds(5000);
        return o;
    }
    // A borderless host filling 800 x 600 with the browser.
    void open_browser() {
        // A popup without a frame, so the page's pixel (0, 0) is also the window's and a grab can
        // be compared without an offset.
        host_ = CreateWindowEx(0, "static", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, HWND(), HMENU(), HINSTANCE(),
                               nullptr);
        // The window text of an "activex" window is the name of the control it creates.
        site_ = CreateWindowEx(0, "activex", pc::web_browser_progid, WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, host_,
                               static_cast<HMENU>(1069), HINSTANCE(), nullptr);
        ASSERT_TRUE(site_);
        browser_ = port::com::control_dispatch(site_);
        ASSERT_TRUE(browser_);
    }
    void navigate(const std::string& url) {
        // S_OK only means that the call was taken. The page shows later, so the tests wait for a
        // pixel of it.
        variant arg = variant::text(url);
        ASSERT_EQ(browser_->invoke(pc::web_browser_navigate, DISPATCH_METHOD, &arg, 1, nullptr, nullptr), S_OK);
    }
    // The site's first child is the control's own window, which is the one to grab and to scroll.
    HWND page() const { return GetWindow(site_, GW_CHILD); }
    void TearDown() override {
        // The reference is dropped before the windows go. A test that destroys the host itself
        // sets host_ to null, so it is not destroyed twice here.
        browser_ = nullptr;
        if (host_) DestroyWindow(host_);
        components_fixture::TearDown();
    }

    HWND host_, site_;
    ref<port::com::dispatch> browser_;
};

TEST_F(html_picture_test, placed_boxes_equal_pillows_drawing_headless) {
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    pc::html_view view;
    ASSERT_TRUE(view.load(boxes_page(), ""));
    port::test::image shot = paint(view);
    const std::string grab = output("html_boxes.png"), lines = output("html_boxes.txt");
    ASSERT_TRUE(shot.write_png(grab));
    ASSERT_TRUE(rq_write_file(lines, boxes_lines()));
    // The script's output, errors included, is kept so that a failure shows what it complained
    // about.
    std::string said;
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + script() + "' boxes '" + grab + "' '" + lines + "' '" +
                         std::string(RQ_PICTURE_OUTPUT) + "' 2>&1",
                     &said),
              0)
        << said;
}

TEST_F(html_picture_test, placed_boxes_equal_pillows_drawing_on_x11) {
    RQ_REQUIRE_COMMANDS("Xvfb");
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    rq_temp_dir root;
    port::set_root_folder(root.path());
    mkdir((root.path() + "/c").c_str(), 0700);
    ASSERT_TRUE(rq_write_file(root.path() + "/c/boxes.html", boxes_page()));
    // Declared outside the inner block, so the server still runs while the backend and its windows
    // are taken down.
    port::test::xvfb server;
    ASSERT_TRUE(server.running()) << server.error();
    {
        port::test::backend_scope scope(port::x11::make_backend());
        open_browser();
        // An ASSERT inside a helper returns only from the helper, so the test has to ask whether
        // it failed.
        ASSERT_FALSE(HasFatalFailure());
        navigate("file:///c:/boxes.html");
        // The page has completed once its paint shows the first box.
        ASSERT_TRUE(display_.run_until(
            [&] {
                // The first box spans x 10 to 116 and y 20 to 76 with a border of 3, so (50, 50)
                // lies in its blue fill.
                settle_x11(display_);
                port::test::image s = display_.grab_client(page());
                return !s.empty() && s.at(50, 50) == RGB(0, 0, 255);
            },
            std::chrono::minutes(1)));
        port::ui::store_view view;
        POINT at{};
        ASSERT_TRUE(port::ui::store_of(host_.id(), &view, &at));
        // The screenshot tool needs an X window id. The way there leads from the host to its store
        // and from the store's surface to the X window.
        unsigned long x_window = port::x11::window_of(view.surface);
        ASSERT_NE(x_window, 0u);
        const std::string grab = output("html_boxes_x11.png"), lines = output("html_boxes.txt");
        const std::string command = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + grab + "'";
        ASSERT_EQ(rq_run(command), 0) << command;
        ASSERT_TRUE(rq_write_file(lines, boxes_lines()));
        std::string said;
        EXPECT_EQ(rq_run("/usr/bin/python3 '" + script() + "' boxes '" + grab + "' '" + lines + "' '" +
                             std::string(RQ_PICTURE_OUTPUT) + "' 2>&1",
                         &said),
                  0)
            << said;
        // Destroyed while the X11 backend is still in place, since the scope ends with this block
        // and TearDown would come too late. Clearing host_ tells TearDown so.
        DestroyWindow(host_);
        host_ = HWND();
    }
    port::set_root_folder("");
}

TEST_F(html_picture_test, a_report_page_matches_its_reviewed_picture) {
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    rq_temp_dir dir;
    // The script makes the picture, so the test needs no binary file beside it.
    ASSERT_EQ(rq_run("/usr/bin/python3 '" + script() + "' jpeg '" + dir.file("cell.jpg") + "'"), 0);
    pc::html_view view;
    std::string html =
        "<html><head><title>Report</title><style>body{font-family:Arial;font-size:14px}"
        "td,th{padding:3px 8px}</style></head><body><h1>Structured report</h1>"
        "<table border='1'><tr><th>Item</th><th>Value</th></tr>"
        "<tr><td>Patient</td><td>DOE^JANE</td></tr><tr><td>Finding</td><td>No change</td></tr>"
        "<tr><td>Image</td><td><img src='cell.jpg'></td></tr></table>"
        "<ul><li>first</li><li>second</li></ul></body></html>";
    ASSERT_TRUE(view.load(html, "file:///c:/report/"));
    EXPECT_EQ(view.title(), "Report");
    // The relative name is resolved against the page's address. The view only lists what it wants
    // and the caller supplies the bytes, so the address need not exist on disk.
    ASSERT_EQ(view.wanted_pictures(), std::vector<std::string>{"file:///c:/report/cell.jpg"});
    // Handed over before paint(), which does the layout, so that the table cell can take the
    // picture's size.
    view.add_picture("file:///c:/report/cell.jpg", rq_read_file(dir.file("cell.jpg")));
    port::test::image shot = paint(view);
    const std::string grab = output("html_report.png");
    ASSERT_TRUE(shot.write_png(grab));
    std::string said;
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + script() + "' reviewed '" + grab + "' '" + reviewed("html_report.png") +
                         "' 2>&1",
                     &said),
              0)
        << said;
}

TEST_F(html_picture_test, a_long_page_scrolls_and_a_link_navigates) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    mkdir((root.path() + "/c").c_str(), 0700);
    // The heights add up to 40 + 960 + 2000 = 3000 pixels: the link, then red down to 1000, then
    // blue.
    ASSERT_TRUE(rq_write_file(root.path() + "/c/long.html",
                              "<html><body style='margin:0'><a href='next.html' style='display:block;height:40px'>"
                              "next</a><div style='height:960px;background:#ff0000'></div>"
                              "<div style='height:2000px;background:#0000ff'></div></body></html>"));
    ASSERT_TRUE(rq_write_file(root.path() + "/c/next.html", "<body style='background:#00ff00'></body>"));
    open_browser();
    ASSERT_FALSE(HasFatalFailure());
    navigate("file:///c:/long.html");
    // Waits until the page shows the colour at this point, for up to a minute. An empty grab
    // counts as not yet shown.
    auto shows = [&](int x, int y, COLORREF c) {
        return display_.run_until(
            [&] {
                display_.settle();
                port::test::image s = display_.grab_client(page());
                return !s.empty() && s.at(x, y) == c;
            },
            std::chrono::minutes(1));
    };
    ASSERT_TRUE(shows(100, 100, RGB(255, 0, 0)));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(page(), SB_VERT, &si));
    // The maximum is inclusive, so 3000 pixels run from 0 to 2999.
    EXPECT_EQ(si.nMax, 2999) << "the bar spans the page";
    // With about 600 pixels in view the end of the page starts near 2400, so the point at y = 100
    // falls well inside the blue part.
    SendMessage(page(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_TRUE(shows(100, 100, RGB(0, 0, 255))) << "the end of the page in view";
    EXPECT_GT(GetScrollPos(page(), SB_VERT), 2000);
    // Back to the top, where the link is in view again for the click below.
    SendMessage(page(), WM_VSCROLL, SB_TOP, 0);
    ASSERT_TRUE(shows(100, 100, RGB(255, 0, 0)));
    // A click on the link follows it.
    POINT at{10, 10};
    // The point lies in the 40 pixels of the link. The input works in screen coordinates, so it is
    // converted first.
    ClientToScreen(page(), &at);
    display_.input().move(at.x, at.y).click(port::test::button::left);
    EXPECT_TRUE(shows(100, 100, RGB(0, 255, 0))) << "the linked page shows";
    port::set_root_folder("");
}

}  // namespace
}  // namespace components_test
