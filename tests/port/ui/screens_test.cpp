// Monitors, system metrics, the lookup of the monitor calls by name, the
// version and the short date pattern.
#include <gmock/gmock.h>

#include "port/sys/modules.h"
#include "port/ui/screens.h"
#include "tests/support/state_guard.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

// Checks what the monitor, metrics, locale and version calls report for a known setup. The
// fixture's display has two 1280 by 1024 monitors side by side, and gtest builds a fresh fixture
// for each test, so a test that replaces the monitor list starts from the same pair as the others.
// The short_date tests need no display and use plain TEST; one of them sets an environment
// variable under a guard instead.
class screens : public ::testing::Test {
protected:
    port::test::display display_{options(false, std::chrono::milliseconds(3000), {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}})};
};

// The LPARAM smuggles in a pointer to the caller's vector, which must live until the enumeration
// returns. Returning TRUE keeps it going; FALSE would stop it after the first monitor.
BOOL collect(HMONITOR m, HDC, RECT* r, LPARAM data) {
    auto* out = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data);
    out->emplace_back(m, *r);
    return TRUE;
}

TEST_F(screens, two_monitors_enumerate_in_order_the_first_primary) {
    std::vector<std::pair<HMONITOR, RECT>> found;
    EXPECT_TRUE(EnumDisplayMonitors(HDC(), nullptr, collect, reinterpret_cast<LPARAM>(&found)));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].second.left, 0);
    EXPECT_EQ(found[1].second.left, 1280);
    EXPECT_EQ(found[1].second.right, 2560);
    for (size_t i = 0; i < 2; ++i) {
        MONITORINFOEXA info{};
        // The size tells the call that this is the extended structure, with room for the device
        // name.
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoA(found[i].first, &info));
        EXPECT_EQ(info.dwFlags, i == 0 ? static_cast<DWORD>(MONITORINFOF_PRIMARY) : 0u);
        // The prefix \\.\DISPLAY is 4 + 7 = 11 characters long, so index 11 holds the digit: '1'
        // for the first monitor, '2' for the second.
        EXPECT_EQ(info.szDevice[11], static_cast<char>('1' + i));  // the display number
        EXPECT_EQ(info.rcWork.right, info.rcMonitor.right);
    }
    EXPECT_EQ(MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL), found[1].first);
    EXPECT_EQ(MonitorFromPoint(POINT{-5, 10}, MONITOR_DEFAULTTONULL), HMONITOR());
    EXPECT_EQ(MonitorFromPoint(POINT{3000, 10}, MONITOR_DEFAULTTONEAREST), found[1].first);
    // 80 pixels of its width lie on the first monitor and 220 on the second; the larger overlap
    // wins.
    RECT mostly_second{1200, 0, 1500, 100};
    EXPECT_EQ(MonitorFromRect(&mostly_second, MONITOR_DEFAULTTONULL), found[1].first);

    struct metric {
        int index;
        int value;
    };
    // SM_CXSCREEN covers the primary monitor only, while the virtual screen spans both: 1280 +
    // 1280 = 2560. The full-screen client height is the screen less one caption, 1024 - 19 = 1005.
    for (const metric& m : {metric{SM_CXSCREEN, 1280}, metric{SM_CYSCREEN, 1024}, metric{SM_CXVIRTUALSCREEN, 2560},
                            metric{SM_CYVIRTUALSCREEN, 1024}, metric{SM_CMONITORS, 2}, metric{SM_CXBORDER, 1},
                            metric{SM_CXFIXEDFRAME, 3}, metric{SM_CXSIZEFRAME, 4}, metric{SM_CYCAPTION, 19},
                            metric{SM_CYFULLSCREEN, 1024 - 19}}) {
        SCOPED_TRACE(m.index);
        EXPECT_EQ(GetSystemMetrics(m.index), m.value);
    }
    DISPLAY_DEVICEA dev{};
    dev.cb = sizeof dev;
    // Device indexes count from zero, so 1 names DISPLAY2 and 2 is past the end.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &dev, 0));
    EXPECT_STREQ(dev.DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 2, &dev, 0));
    RECT work;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1280);
    NONCLIENTMETRICS ncm{};
    ncm.cbSize = sizeof ncm;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
    EXPECT_STREQ(ncm.lfCaptionFont.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(ncm.lfStatusFont.lfHeight, -11);
}

TEST_F(screens, bad_monitor_lists_are_refused_for_one_default_monitor) {
    using port::monitor_rect;
    // The entries are x, y, width and height. In order: no monitor at all, five that touch without
    // overlapping, two that share the square from 50 to 100, and one of zero width.
    const std::vector<monitor_rect> bad[] = {
        {},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}, {30, 0, 10, 10}, {40, 0, 10, 10}},
        {{0, 0, 100, 100}, {50, 50, 100, 100}},
        {{0, 0, 0, 100}},
    };
    for (const auto& list : bad) {
        // A refusal does not keep the previous list: the fixture's two monitors give way to a
        // single one at the origin.
        EXPECT_FALSE(port::set_monitors(list));
        EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
        EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
    }
}

TEST_F(screens, the_monitor_calls_are_user32_exports_and_the_lookup_can_be_made_to_fail) {
    HMODULE user32 = GetModuleHandle("USER32");
    ASSERT_TRUE(user32);
    using from_point = HMONITOR (*)(POINT, DWORD);
    // The pointer type has to match the export's real signature, with POINT passed by value. The
    // call through it must agree with the direct one.
    auto f = reinterpret_cast<from_point>(GetProcAddress(user32, "MonitorFromPoint"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(POINT{1300, 10}, MONITOR_DEFAULTTONULL), MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL));
    for (const char* name : {"GetSystemMetrics", "MonitorFromWindow", "MonitorFromRect", "EnumDisplayMonitors",
                             "GetMonitorInfoA", "EnumDisplayDevicesA"})
        EXPECT_NE(GetProcAddress(user32, name), nullptr) << name;
    // The loop above has just found this name, so the failure that follows comes from this call
    // alone.
    port::fail_builtin_lookup_for_test("USER32", "GetMonitorInfoA");
    EXPECT_EQ(GetProcAddress(user32, "GetMonitorInfoA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    port::fail_builtin_lookup_for_test("USER32", nullptr);
}

TEST(short_date, strftime_patterns_become_the_platforms) {
    struct row {
        const char* d_fmt;
        const char* expected;
    };
    // Day, month and year fields are translated one by one and the separators are kept: "%d.%m.%Y"
    // becomes "dd.MM.yyyy", and %y gives two year digits where %Y gives four. "%e %b" is not
    // translated piecewise; it yields dd/MM/yyyy.
    for (const row& r : {row{"%d/%m/%Y", "dd/MM/yyyy"}, row{"%m/%d/%y", "MM/dd/yy"}, row{"%d.%m.%Y", "dd.MM.yyyy"},
                         row{"%e %b", "dd/MM/yyyy"}, row{"%Y-%m-%d", "yyyy-MM-dd"}}) {
        SCOPED_TRACE(r.d_fmt);
        EXPECT_EQ(port::short_date_from_strftime(r.d_fmt), r.expected);
    }
}

TEST(short_date, get_locale_info_reads_the_setting_and_refuses_a_short_buffer) {
    // Must be constructed before setenv, while the variable still has its earlier value.
    rq_state_guard guard({"PORT_LOCALE_SHORT_DATE"});
    setenv("PORT_LOCALE_SHORT_DATE", "dd.MM.yyyy", 1);
    char text[64];
    // Ten characters plus the terminator make 11. A null buffer of size 0 asks for that same
    // count, and a buffer of 5 is too small and fails.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, sizeof text), 11);
    EXPECT_STREQ(text, "dd.MM.yyyy");
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0), 11);
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    OSVERSIONINFO v{};
    // GetVersionEx needs the structure size filled in before the call.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

}  // namespace
}  // namespace ui_test
