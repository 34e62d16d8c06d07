// Grey-scale cards' direct blits and their GDI fallback, the static-grey
// probe of 8-bit screens, and the names of DirectDraw results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/canvas/display_devices.h"
#include "port/ddraw/ddraw.h"
#include "port/testkit/display.h"
#include "port/testkit/escapes.h"
#include "port/testkit/image.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// Drives dome_blit, get_is_static_gray and directdraw_error_name against a simulated display. The
// blit tests put a popup at a known screen position, feed it an 8-bit bitmap of known bytes and
// install an escape card with a scripted answer. Which route the pixels took is then read from two
// places: the records the card kept and the pixels grabbed from the window. The display object has
// to exist before the windows are made, and it is settled before a grab so that pending work has
// reached the screen.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// A shown top-level window at (x, y) of the screen and a 4 x 2 8-bit source
// bitmap whose pixels are known.
class dome_test : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc{};
        // The class outlives a single test in the same process, so it is registered only when the
        // lookup fails.
        if (!GetClassInfo(HINSTANCE(), "rq dome target", &wc)) {
            wc.lpfnWndProc = plain_proc;
            wc.lpszClassName = "rq dome target";
            RegisterClass(&wc);
        }
    }
    HWND window(int x, int y) {
        HWND h = CreateWindowEx(0, "rq dome target", "", WS_POPUP | WS_VISIBLE, x, y, 40, 20, HWND(), HMENU(),
                                HINSTANCE(), nullptr);
        // Kept so that TearDown destroys the window even when an ASSERT leaves the test early.
        windows_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HWND h : windows_) DestroyWindow(h);
    }
    std::vector<HWND> windows_;
};

struct source_bitmap {
    source_bitmap() {
        // BITMAPINFO declares room for one palette entry, while an 8-bit bitmap reads 256 of them
        // right after the header.
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD table[256];
        } info{};
        info.h.biSize = sizeof info.h;
        info.h.biWidth = 4;
        // A positive height stores the rows bottom-up: bytes 0 to 3 (200 to 203) are DC row 1, and
        // bytes 4 to 7 (204 to 207) are DC row 0.
        info.h.biHeight = 2;
        info.h.biPlanes = 1;
        info.h.biBitCount = 8;
        // With a grey ramp as palette, byte n shows as RGB(n, n, n), so a grabbed colour names the
        // source byte.
        for (int i = 0; i < 256; ++i) info.table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        void* p = nullptr;
        bitmap = CreateDIBSection(HDC(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, HANDLE(), 0);
        bits = static_cast<uint8_t*>(p);
        for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(200 + i);
        dc = CreateCompatibleDC(HDC());
        old = SelectObject(dc, bitmap);
    }
    ~source_bitmap() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    uint8_t* bits = nullptr;
    HDC dc;
    HGDIOBJ old;
};

TEST_F(dome_test, blits_go_to_the_card_only_when_it_says_dome_and_takes_them) {
    port::test::display_options o;
    // A window at x = 700 lies on the second monitor, whose left edge is 640; screen and monitor
    // coordinates therefore differ and can be told apart.
    o.monitors = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    port::test::display disp(o);
    const struct {
        const char* what;
        const char* technology;
        int answer;
        bool give_bits;
        uint32_t major;
        size_t blits;        // records the card was sent
        // Window origin plus destination offset, less the monitor's origin: 700 + 3 - 640 = 63
        // across and 30 + 1 = 31 down. On major 4 nothing is subtracted, which gives 703.
        int x0, y0;          // the first record's position
        bool gdi_copy;       // the window shows the source
    } cases[] = {
        {"no technology escape", "", 1, true, 0, 0, 0, 0, true},
        {"another technology", "RASTER", 1, true, 0, 0, 0, 0, true},
        {"DOME, a source DC without pixels", "DOME", 1, false, 0, 0, 0, 0, true},
        {"DOME per monitor, taken", "DOME GREY", 1, true, 0, 1, 700 + 3 - 640, 30 + 1, false},
        {"DOME per monitor, refused", "DOME", 0, true, 0, 1, 700 + 3 - 640, 30 + 1, true},
        {"DOME, error answer", "DOME", -5, true, 0, 1, 700 + 3 - 640, 30 + 1, true},
        {"DOME on major 4: one blit at screen coordinates", "DOME", 1, true, 4, 1, 700 + 3, 30 + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port::set_reported_windows_major(c.major);
        // Installed before info is constructed, so that is_dome() can reflect this card's
        // technology string.
        port::test::escape_card card(c.technology, c.answer);
        dome_monitor_info_class info;
        EXPECT_EQ(info.is_dome(), std::strstr(c.technology, "DOME") ? 1 : 0);
        HWND h = window(700, 30);
        ASSERT_TRUE(disp.settle());
        source_bitmap src;
        HDC dc = GetDC(h);
        // The result is 0 on both routes, so the checks below have to find out which one was used.
        ASSERT_EQ(dome_blit(info, 1, dc, h, 3, 1, 4, 2, src.dc, c.give_bits ? src.bits : nullptr, 0, 1, 4, 8), 0);
        ReleaseDC(h, dc);
        ASSERT_EQ(card.blits().size(), c.blits);
        if (c.blits) {
            const auto& b = card.blits()[0];
            ASSERT_EQ(b.record.size(), sizeof(dome_blit_record));
            const int32_t want[] = {c.x0, c.y0, 0, 0, 4, 2, 4, 2, 4, 8};
            for (int i = 0; i < 10; ++i) EXPECT_EQ(b.field(i), want[i]) << "field " << i;
            const uint8_t* address = nullptr;
            // The pointer follows ten 4-byte fields, at byte 40. It is copied out because the
            // record is plain bytes with no promise of alignment.
            std::memcpy(&address, b.record.data() + 40, sizeof address);
            // Source row 1 times 4 bytes a row, plus column 0.
            EXPECT_EQ(address, src.bits + 4);
        }
        ASSERT_TRUE(disp.settle());
        port::test::image got = disp.grab_client(h);
        // GDI starts at DC row 1, which is byte 0 of the bottom-up bitmap, hence 200. The card
        // only records, so a taken blit leaves the window without that colour.
        EXPECT_EQ(got.at(3, 1) == RGB(200, 200, 200), c.gdi_copy) << std::hex << got.at(3, 1);
        DestroyWindow(h);
        // Drops the handle just destroyed, so TearDown does not destroy it again; the next case
        // gets a fresh window with no earlier copy in it.
        windows_.pop_back();
    }
    port::set_reported_windows_major(0);
}

TEST_F(dome_test, missing_contexts_fail_and_a_seventeenth_monitor_is_not_recorded) {
    port::test::display disp;
    HWND h = window(0, 0);
    source_bitmap src;
    port::test::escape_card none("", 0);
    dome_monitor_info_class info;
    rq_log_capture log;
    HDC dc = GetDC(h);
    EXPECT_EQ(dome_blit(info, 1, HDC(), h, 0, 0, 1, 1, src.dc, src.bits, 0, 0, 4, 8), -1);
    EXPECT_EQ(dome_blit(info, 1, dc, HWND(), 0, 0, 1, 1, src.dc, src.bits, 0, 0, 4, 8), -1);
    EXPECT_TRUE(log.contains("dome_blit: window or destination DC is NULL"));
    // Only the lack of both sources is an error; a source DC without pixels still copies through
    // GDI, as the test above shows.
    EXPECT_EQ(dome_blit(info, 1, dc, h, 0, 0, 1, 1, HDC(), nullptr, 0, 0, 4, 8), -1);
    EXPECT_TRUE(log.contains("dome_blit: source HDC and source buffer are NULL"));
    ReleaseDC(h, dc);
    RECT r{0, 0, 10, 10};
    // A full table still answers 0, so the count is what shows that an entry was dropped.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(info.add_monitor_info(HMONITOR(), &r, "\\\\.\\DISPLAY1"), 0);
    EXPECT_EQ(info.count(), DOME_MONITOR_CAPACITY);
    EXPECT_EQ(info.add_monitor_info(HMONITOR(), nullptr, "x"), -1);
    EXPECT_TRUE(log.contains(": bad monitor info passed"));
}

TEST(static_gray, palette_entry_one_and_the_pixel_probe) {
    const struct {
        port::screen_format format;
        int tested;    // the form with the test flag
        int remembered;  // the form that remembers
    } cases[] = {
        {port::screen_format::rgb565, 0, 0},  // 16 bits never
        {port::screen_format::pal8_static_grey, 1, 1},
    };
    for (const auto& c : cases) {
        port::test::display_options o;
        o.format = c.format;
        port::test::display disp(o);
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "rq grey probe";
        RegisterClass(&wc);
        HWND h = CreateWindowEx(0, "rq grey probe", "", WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, HWND(), HMENU(),
                                HINSTANCE(), nullptr);
        ASSERT_TRUE(disp.settle());
        HDC dc = GetDC(h);
        rq_log_capture log;
        // The order matters: flag 0 answers 0 even right after flag 1 has found static grey, and
        // the call without a flag still gives the found result.
        EXPECT_EQ(get_is_static_gray(dc, 1), c.tested);
        EXPECT_EQ(get_is_static_gray(dc, 0), 0);
        EXPECT_EQ(get_is_static_gray(dc), c.remembered);
        if (c.format == port::screen_format::pal8_static_grey)
            EXPECT_TRUE(log.contains("get_is_static_gray: is static gray from palette test"));
        EXPECT_EQ(get_is_static_gray(HDC()), 0);
        EXPECT_TRUE(log.contains("get_is_static_gray: called with NULL HDC"));
        ReleaseDC(h, dc);
        DestroyWindow(h);
    }
}

TEST(directdraw_names, every_code_by_name_and_unknown_otherwise) {
    // ROW pairs each constant with its own spelling, so the expected text comes from the
    // identifier itself.
    const struct {
        HRESULT code;
        const char* name;
    } named[] = {
#define ROW(n) {n, #n},
        PORT_DDRAW_ERRORS(ROW)
#undef ROW
    };
    ASSERT_EQ(sizeof named / sizeof named[0], 100u);
    for (const auto& n : named) EXPECT_STREQ(directdraw_error_name(n.code), n.name);
    // DD_OK is a success code and has no name here either.
    for (HRESULT other : {DD_OK, HRESULT(-1), HRESULT(ddraw_error_base + 100)})
        EXPECT_STREQ(directdraw_error_name(other), "Unknown Error");
}

}  // namespace
