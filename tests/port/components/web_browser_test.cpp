// The web browser control against a loopback HTTP server and local files:
// one DocumentComplete a navigation after its pictures, a second Navigate
// cancelling the first, status pages for errors, stalls and refusals, the
// right click reaching the page's sinks; hostile pages and pictures kept
// within bounds, and remote pages kept from local files.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "port/components/html_view.h"
#include "port/core/paths.h"
#include "port/testkit/image.h"
#include "tests/port/components/components_fixture.h"
#include "tests/support/heap_peak.h"
#include "tests/support/http_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

// After the project's headers: the library's types would shadow the port's.
extern "C" {
#include <jpeglib.h>
}

namespace components_test {
namespace {

using port::com::ref;
namespace pc = port::components;

struct completion {
    std::string url;
    ref<port::com::dispatch> browser;
};

std::vector<completion>& completions() {
    static std::vector<completion> seen;
    return seen;
}

LRESULT host_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == port::com::control_event_message()) {
        auto* ev = reinterpret_cast<port::com::control_event*>(l);
        if (ev->dispid == pc::web_browser_document_complete && ev->count == 2) {
            const variant* url = ev->args[1].vt == (VT_BYREF | VT_VARIANT) ? ev->args[1].pvarVal : nullptr;
            completions().push_back({url && url->vt == VT_BSTR ? port::com::utf8_of(url->bstrVal) : "?",
                                     ref<port::com::dispatch>(ev->args[0].pdispVal)});
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A sink of the page's events that counts the context-menu calls.
class menu_sink : public port::com::dispatch {
public:
    int calls = 0;

protected:
    HRESULT on_invoke(DISPID id, WORD, variant*, size_t, variant* result, EXCEPINFO*) override {
        if (id != pc::html_document_on_context_menu) return DISP_E_MEMBERNOTFOUND;
        ++calls;
        *result = variant::boolean(true);
        return S_OK;
    }
};

// A 20 x 20 red PNG.
std::string red_png() {
    port::test::image red(20, 20, RGB(255, 0, 0));
    rq_temp_dir dir;
    red.write_png(dir.file("red.png"));
    return rq_read_file(dir.file("red.png"));
}

std::string all_lines() {
    std::string out;
    for (const std::string& l : port_log_capture::lines()) out += l + "\n";
    return out;
}

port::test::display_options real_time() {
    port::test::display_options o;
    o.stall_after = std::chrono::milliseconds(5000);
    return o;
}

class web_browser_test : public components_fixture {
protected:
    web_browser_test() : components_fixture(real_time()) {}
    void SetUp() override {
        components_fixture::SetUp();
        completions().clear();
        WNDCLASS wc{};
        if (!GetClassInfo(HINSTANCE(), "rq browser host", &wc)) {
            wc.lpfnWndProc = host_proc;
            wc.lpszClassName = "rq browser host";
            RegisterClass(&wc);
        }
        host_ = CreateWindowEx(0, "rq browser host", "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 420, 320, HWND(),
                               HMENU(), HINSTANCE(), nullptr);
        site_ = CreateWindowEx(0, "activex", pc::web_browser_progid, WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, host_,
                               static_cast<HMENU>(1069), HINSTANCE(), nullptr);
        ASSERT_TRUE(site_);
        browser_ = port::com::control_dispatch(site_);
        ASSERT_TRUE(browser_);
        ASSERT_EQ(pc::recording_of(browser_.get()), nullptr) << "no recording control under the browser's name";
    }
    void TearDown() override {
        browser_ = nullptr;
        if (host_) DestroyWindow(host_);
        completions().clear();
        components_fixture::TearDown();
    }
    HRESULT navigate(const std::string& url) {
        variant args[5] = {variant::text(url)};
        return browser_->invoke(pc::web_browser_navigate, DISPATCH_METHOD, args, 5, nullptr, nullptr);
    }
    bool wait_completions(size_t n) {
        return display_.run_until([&] { return completions().size() >= n; }, std::chrono::minutes(1));
    }
    HWND control() const { return GetWindow(site_, GW_CHILD); }

    HWND host_, site_;
    ref<port::com::dispatch> browser_;
};

TEST_F(web_browser_test, a_page_completes_once_after_its_picture) {
    rq_http_peer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(rq_write_file(peer.root() + "/pic.png", red_png()));
    ASSERT_TRUE(rq_write_file(peer.root() + "/page.html",
                              "<html><body style='margin:0'><img src='pic.png'><p>text</p></body></html>"));
    ASSERT_EQ(navigate(peer.url("/page.html")), S_OK);
    ASSERT_TRUE(wait_completions(1));
    EXPECT_EQ(completions()[0].url, peer.url("/page.html"));
    EXPECT_TRUE(completions()[0].browser);
    ASSERT_TRUE(display_.settle());
    port::test::image shot = display_.grab_client(control());
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot.at(10, 10), RGB(255, 0, 0)) << "the picture was there when the page completed";
    EXPECT_EQ(completions().size(), 1u) << "one DocumentComplete a navigation";
}

TEST_F(web_browser_test, a_second_navigate_cancels_the_first) {
    rq_http_peer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(rq_write_file(peer.root() + "/one.html", "<p>one</p>"));
    ASSERT_TRUE(rq_write_file(peer.root() + "/two.html", "<p>two</p>"));
    ASSERT_EQ(navigate(peer.url("/slow/one.html")), S_OK);
    ASSERT_EQ(navigate(peer.url("/two.html")), S_OK);
    ASSERT_TRUE(wait_completions(1));
    EXPECT_EQ(completions()[0].url, peer.url("/two.html"));
    // The first answers now; its fetch was cancelled, so nothing of it comes.
    ASSERT_EQ(rq_run("curl -s -o /dev/null " + peer.url("/release")), 0);
    ASSERT_EQ(navigate(peer.url("/one.html")), S_OK);
    ASSERT_TRUE(wait_completions(2));
    ASSERT_TRUE(display_.settle());
    ASSERT_EQ(completions().size(), 2u);
    EXPECT_EQ(completions()[1].url, peer.url("/one.html"));
}

TEST_F(web_browser_test, failures_show_a_status_page_and_complete_once) {
    rq_http_peer peer;
    ASSERT_TRUE(peer.start());
    rq_state_guard state({"PORT_INET_HTTP_TIMEOUT"});
    setenv("PORT_INET_HTTP_TIMEOUT", "1", 1);
    rq_temp_dir root;
    port::set_root_folder(root.path());
    const struct {
        std::string url;
        const char* line;
    } cases[] = {
        {peer.url("/status/404"), "answered HTTP 404"},
        {peer.url("/status/500"), "answered HTTP 500"},
        {peer.url("/silent"), "did not answer in time"},
        {"http://127.0.0.1:1/x", "refused the connection"},
        {"nonsense:page", "not one this browser reads"},
        {"http://user:secret@127.0.0.1:1/x", "refused the connection"},
        {"file:///c:/../../etc/passwd", "outside the station's folder"},
        {"file:///c:/missing.html", "is not there"},
    };
    size_t done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        port_log_capture log;
        ASSERT_EQ(navigate(c.url), S_OK);
        ASSERT_TRUE(wait_completions(++done));
        EXPECT_EQ(log.count(c.line), 1) << all_lines();
        EXPECT_EQ(log.count("secret"), 0) << "no user information in the log";
    }
    // A page over the size cap.
    rq_state_guard cap({"PORT_INET_MAX_FILE_SIZE"});
    setenv("PORT_INET_MAX_FILE_SIZE", "1000", 1);
    ASSERT_TRUE(rq_write_file(peer.root() + "/big.html", "<p>" + std::string(5000, 'x') + "</p>"));
    {
        port_log_capture log;
        ASSERT_EQ(navigate(peer.url("/big.html")), S_OK);
        ASSERT_TRUE(wait_completions(++done));
        EXPECT_EQ(log.count("The page is too large"), 1) << all_lines();
    }
    ASSERT_TRUE(display_.settle());
    EXPECT_EQ(completions().size(), done);
    port::set_root_folder("");
}

TEST(html_view, nesting_past_the_limit_is_refused_as_the_xml_reader_refuses_it) {
    port::test::display display;
    port_log_capture log;
    const struct {
        int depth;
        const char* tag;
        bool read;
    } rows[] = {{1000, "div", true}, {1001, "div", false}, {5000, "span", false}, {1001, "br", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.depth) + " " + r.tag);
        std::string html;
        for (int i = 0; i < r.depth; ++i) html += std::string("<") + r.tag + ">";
        for (int i = 0; i < r.depth; ++i) html += std::string("</") + r.tag + ">";
        pc::html_view view;
        EXPECT_EQ(view.load(html, ""), r.read);
        view.layout(800);
    }
    EXPECT_EQ(log.count("nests deeper than 1000"), 2);
    EXPECT_EQ(pc::html_nesting("<!-- <a><a> --><script>if (a<b) {}</script><p><img src=x></p>", 10), 1);
    // Cells, rows, items and paragraphs left open close as HTML closes them.
    EXPECT_EQ(pc::html_nesting("<table><tr><td>a<td>b<tr><th>c<table><tr><td>d</table><td>e</table>", 100), 6);
    EXPECT_EQ(pc::html_nesting("<ul><li>a<li>b<li><ol><li>c<li>d</ol></ul><p>e<p>f", 100), 4);
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string nested(int depth, const std::string& open, const std::string& close) {
    return "<html><body>" + repeated(open, depth) + "x" + repeated(close, depth) + "</body></html>";
}

// Pages that freeze or end a station without bounds: each read and laid out
// within a few seconds and a few hundred megabytes, or refused with its
// line and a page saying so.
TEST(html_view, hostile_pages_are_shown_or_refused_within_bounds) {
    port::test::display display;
    const struct {
        const char* what;
        std::string html;
        const char* refusal;  // null: shown
    } cases[] = {
        {"tables 8 deep", nested(8, "<table><tr><td>", "</td></tr></table>"), nullptr},
        {"tables 18 deep", nested(18, "<table><tr><td>", "</td></tr></table>"), "steps to lay out"},
        {"tables 20 deep, unclosed", nested(20, "<table><td>", ""), "steps to lay out"},
        {"cells by style 18 deep", nested(18, "<div style='display:table-cell'>", "</div>"), "steps to lay out"},
        {"inline blocks, floats and boxes out of the flow 18 deep",
         nested(6, "<div style='display:inline-block'><div style='float:left'><div style='position:absolute'>",
                "</div></div></div>"),
         nullptr},
        {"a cell 2000000000 columns wide", "<table><tr><td colspan=\"2000000000\">x</td></tr></table>", nullptr},
        {"a span written as a reference", "<table><tr><td colspan=\"&#50;000000000\">x<td colspan=-5>y</table>",
         nullptr},
        {"a span off a cell", "<div style='display:table'><div style='display:table-row'>"
                              "<div style='display:table-cell' colspan='2000000000'>x</div></div></div>",
         nullptr},
        {"a table written as text in SVG's style",
         "<svg><style>&lt;table&gt;&lt;tr&gt;&lt;td colspan=2000000000&gt;x</style></svg>", nullptr},
        {"end tags after plaintext", "<plaintext><table><tr><td colspan=2000000000>x", nullptr},
        {"a cell 2000000000 rows high", "<table><tr><td rowspan='2000000000'>x<td>y<tr><td>z</table>", nullptr},
        {"a 1000-column cell over 30 rows", "<table><tr><td colspan=1000>x" + repeated("<tr><td>y", 30) + "</table>",
         "cells"},
        {"rows spanned from above", "<table><tr><td rowspan=65534 colspan=1000>x" + repeated("<tr><td>y", 20) +
                                        "</table>",
         "cells"},
        {"1000 rows left unclosed", "<table>" + repeated("<tr><td>y", 1000) + "</table>", nullptr},
        {"20000 rows", "<table>" + repeated("<tr><td>y", 20000) + "</table>", "elements"},
        {"40000 words", "<p>" + repeated("word ", 40000) + "</p>", nullptr},
        {"8 MB", "<p>" + repeated("word ", (8 << 20) / 5) + "</p>", "bytes pass"},
        {"60 MB", std::string(60 << 20, 'x'), "bytes pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port_log_capture log;
        pc::html_view view;
        rq_heap_peak heap;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(view.load(c.html, ""), c.refusal == nullptr);
        EXPECT_GT(view.layout(800), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(20))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (rq_heap_peak::available()) EXPECT_LT(heap.peak(), 400u << 20);
        if (c.refusal) {
            EXPECT_NE(view.refusal().find(c.refusal), std::string::npos) << view.refusal();
            EXPECT_EQ(log.count("html_view::load: " + view.refusal() + ": not shown"), 1) << all_lines();
        } else {
            EXPECT_EQ(view.refusal(), "");
        }
    }
}

// A JPEG of w x h, or only its header when the size is patched in after.
std::string jpeg_of(int w, int h, int stated_w = 0, int stated_h = 0) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w), 90);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&c);
    free(out);
    if (stated_w) {
        const size_t sof = bytes.find("\xFF\xC0");
        bytes[sof + 5] = static_cast<char>(stated_h >> 8), bytes[sof + 6] = static_cast<char>(stated_h);
        bytes[sof + 7] = static_cast<char>(stated_w >> 8), bytes[sof + 8] = static_cast<char>(stated_w);
    }
    return bytes;
}

// A page's pictures share one budget of pixels; a picture past what is left
// is refused from its header, before any pixel is decoded.
TEST(html_view, pictures_past_the_pages_budget_stay_empty_boxes) {
    port::test::display display;
    rq_state_guard state({"PORT_HTML_MAX_PICTURE_PIXELS"});
    setenv("PORT_HTML_MAX_PICTURE_PIXELS", "800000", 1);
    const std::string fits = jpeg_of(500, 500);
    std::string huge_png = red_png();
    huge_png[16] = huge_png[20] = 0x7f;  // IHDR stating about 2^30 a side
    const struct {
        const char* what;
        std::vector<std::string> pictures;
        int shown;
    } cases[] = {
        {"three that fit", {fits, fits, fits}, 3},
        {"the fourth past the budget", {fits, fits, fits, fits}, 3},
        {"a JPEG stating 60000 x 60000", {jpeg_of(16, 16, 60000, 60000), fits}, 1},
        {"a JPEG stating 8192 x 8192", {jpeg_of(16, 16, 8192, 8192), fits}, 1},
        {"a PNG stating 2^30 a side", {huge_png, fits}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string html = "<html><body style='margin:0'>";
        for (size_t i = 0; i < c.pictures.size(); ++i) html += "<div><img src='p" + std::to_string(i) + ".jpg'></div>";
        pc::html_view view;
        ASSERT_TRUE(view.load(html + "</body></html>", "http://127.0.0.1/"));
        ASSERT_EQ(view.wanted_pictures().size(), c.pictures.size());
        rq_heap_peak heap;
        for (size_t i = 0; i < c.pictures.size(); ++i) view.add_picture(view.wanted_pictures()[i], c.pictures[i]);
        if (rq_heap_peak::available()) EXPECT_LT(heap.peak(), 64u << 20) << "nothing decoded past the budget";
        const int height = view.layout(800);
        EXPECT_GE(height, 500 * c.shown);
        EXPECT_LT(height, 500 * (c.shown + 1));
    }
}

TEST_F(web_browser_test, local_files_and_folders_show_under_the_root_only) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    mkdir((root.path() + "/c").c_str(), 0700);
    mkdir((root.path() + "/c/pages").c_str(), 0700);
    ASSERT_TRUE(rq_write_file(root.path() + "/c/pages/a.html", "<body style='margin:0;background:#00ff00'>a</body>"));
    ASSERT_TRUE(rq_write_file(root.path() + "/c/pages/b.png", red_png()));
    ASSERT_EQ(navigate("file:///c:/pages/a.html"), S_OK);
    ASSERT_TRUE(wait_completions(1));
    ASSERT_TRUE(display_.settle());
    EXPECT_EQ(display_.grab_client(control()).at(200, 200), RGB(0, 255, 0));
    port_log_capture log;
    ASSERT_EQ(navigate("file:///c:/pages"), S_OK);
    ASSERT_TRUE(wait_completions(2));
    EXPECT_EQ(log.count("cannot be shown"), 0) << all_lines();
    port::set_root_folder("");
}

// A page from the network sees none of the station's files: no local
// picture, no link into them; a local name that is a link opens nothing.
TEST_F(web_browser_test, remote_pages_reach_no_local_file_and_links_are_not_followed) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    mkdir((root.path() + "/c").c_str(), 0700);
    ASSERT_TRUE(rq_write_file(root.path() + "/c/red.png", red_png()));
    ASSERT_TRUE(rq_write_file(root.path() + "/c/page.html", "<p>local</p>"));
    ASSERT_EQ(symlink((root.path() + "/c/page.html").c_str(), (root.path() + "/c/link.html").c_str()), 0);
    rq_http_peer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(rq_write_file(peer.root() + "/page.html",
                              "<html><body style='margin:0'><img src='file:///c:/red.png'>"
                              "<a href='file:///c:/' style='display:block;height:200px'>files</a></body></html>"));
    port_log_capture log;
    ASSERT_EQ(navigate(peer.url("/page.html")), S_OK);
    ASSERT_TRUE(wait_completions(1));
    ASSERT_TRUE(display_.settle());
    EXPECT_NE(display_.grab_client(control()).at(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(log.count("names 1 local pictures: a remote page shows none"), 1) << all_lines();
    POINT at{50, 100};
    ClientToScreen(control(), &at);
    display_.input().move(at.x, at.y).click(port::test::button::left);
    ASSERT_TRUE(display_.run_until([&] { return log.count("is not followed") == 1; }, std::chrono::minutes(1)))
        << all_lines();
    // The station's own pages still show local files.
    ASSERT_EQ(navigate("file:///c:/link.html"), S_OK);
    ASSERT_TRUE(wait_completions(2));
    EXPECT_EQ(log.count("is a link: refused"), 1) << all_lines();
    ASSERT_TRUE(display_.settle());
    EXPECT_EQ(completions().size(), 2u) << "the link was not followed";
    port::set_root_folder("");
}

TEST_F(web_browser_test, a_right_click_reaches_each_advised_sink_once) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    ASSERT_EQ(navigate("file:///c:/nothing.html"), S_OK);
    ASSERT_TRUE(wait_completions(1));
    EXPECT_EQ(completions()[0].browser.get(), browser_.get()) << "the event names the browser";
    variant current;
    ASSERT_EQ(browser_->invoke(pc::web_browser_document, DISPATCH_PROPERTYGET, nullptr, 0, &current, nullptr), S_OK);
    ASSERT_EQ(current.vt, VT_DISPATCH);
    ref<port::com::dispatch> document(current.pdispVal);
    auto* points = dynamic_cast<port::com::connection_point_container*>(document.get());
    ASSERT_TRUE(points);
    GUID events{};
    ASSERT_TRUE(port::com::guid_parse(pc::html_document_events_iid, &events));
    auto sink = port::com::make<menu_sink>();
    DWORD cookie = 0;
    ASSERT_EQ(points->advise(events, sink, &cookie), S_OK);
    POINT at{50, 50};
    ClientToScreen(control(), &at);
    display_.input().move(at.x, at.y).click(port::test::button::right);
    ASSERT_TRUE(display_.run_until([&] { return sink->calls >= 1; }, std::chrono::minutes(1)));
    ASSERT_TRUE(display_.settle());
    EXPECT_EQ(sink->calls, 1);
    ASSERT_EQ(points->unadvise(events, cookie), S_OK);
    port::set_root_folder("");
}

}  // namespace
}  // namespace components_test
