// Any bytes as a page of HTML and CSS, laid out and painted into an
// 800 x 600 store of its own; a picture the page names gets the input's
// bytes. Nothing may crash, hang or leak, and the page as written back for
// litehtml reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_window.h"
#include "port/components/html_view.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace w = port::win;
    static w::HWND window = [] {
        rq_fuzz_quiet_log();
        port::set_log_hook([](port::log_level, const char*) {});
        return rq_fuzz_headless_window("html_paint_fuzz", 800, 600);
    }();
    (void)window;
    const std::string html(reinterpret_cast<const char*>(data), size);
    // What litehtml reads is what the bounds were counted on: the page as
    // written back reads back to itself.
    const port::components::page_limits limits = port::components::page_limits::from_config();
    const port::components::page_check once = port::components::check_page(html, limits);
    if (once.why.empty()) {
        const port::components::page_check twice = port::components::check_page(once.html, limits);
        if (twice.html != once.html || twice.elements != once.elements || twice.grid_cells != once.grid_cells)
            __builtin_trap();
    }
    port::components::html_view view;
    view.load(html, "http://127.0.0.1/page/");
    for (const std::string& url : view.wanted_pictures()) view.add_picture(url, html);
    w::HDC dc = w::CreateCompatibleDC(w::HDC());
    w::BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, 800, -600, 1, 32, w::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    w::HBITMAP store = w::CreateDIBSection(dc, &info, w::DIB_RGB_COLORS, &bits, w::HANDLE(), 0);
    w::HGDIOBJ old = w::SelectObject(dc, store);
    view.layout(800);
    view.paint(dc, w::RECT{0, 0, 800, 600}, 0);
    view.click(100, 100);
    w::SelectObject(dc, old);
    w::DeleteObject(store);
    w::DeleteDC(dc);
    return 0;
}
