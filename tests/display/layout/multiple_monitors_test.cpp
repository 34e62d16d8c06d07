// Monitors and screens: the monitors of port.conf's "display.monitors"
// divided by the registry's "x_monitors", the display's area across a run of
// screens, and the single-monitor answers when a USER32 function is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "display/layout/multiple_monitors.h"
#include "platform/qeb_dialect.h"
#include "port/core/registry_store.h"
#include "port/sys/modules.h"
#include "port/ui/screens.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

using namespace port::win;

// A registry of its own under a fresh root folder, the monitors of the
// test, and the monitor functions looked up afresh.
class MultipleMonitorsTest : public ::testing::Test {
protected:
    // The root is set before anything touches the registry, since the store lies under it.
    // Function lookups are remembered between calls, so results left by an earlier test are
    // dropped.
    void SetUp() override {
        setenv("RQ7410_ROOT", root_.path().c_str(), 1);
        multiple_monitors::forget_monitor_functions();
    }
    // The failed lookup, the edition and the monitor list belong to the whole process and would
    // leak into later tests. The reload has to follow unsetenv, because it is what reads the
    // variable, and the lookups are forgotten once USER32 answers fully again.
    void TearDown() override {
        port::fail_builtin_lookup_for_test("USER32", nullptr);
        set_display_vantrel_edition(0);
        unsetenv("PORT_DISPLAY_MONITORS");
        port::reload_monitors();
        multiple_monitors::forget_monitor_functions();
    }
    // "x,y,w,h" per monitor, as port.conf's display.monitors gives them.
    void monitors(const char* text) {
        // Setting the variable has no effect until the monitors are reloaded.
        setenv("PORT_DISPLAY_MONITORS", text, 1);
        port::reload_monitors();
    }
    // Registry keys are numbered from 1, while monitor_rects and screen_rects count from 0.
    void across(int monitor, int screens) {
        ASSERT_EQ(set_service_registry_number(QEB_HKEY_LOCAL_MACHINE,
                                              ("SOFTWARE\\Norva\\Display Devices\\" + std::to_string(monitor)).c_str(),
                                              "x_monitors", screens),
                  0);
    }
    // Writes each screen as "left,top-right,bottom", separated by blanks. Right and bottom are
    // edges, not sizes, so neighbours share a number: "0,0-800,1200 800,0-1600,1200".
    static std::string screens(const multiple_monitors& m) {
        std::string out;
        for (int i = 0; i < m.screen_count; ++i) {
            const RECT& r = m.screen_rects[i];
            out += (i ? " " : "") + std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
                   std::to_string(r.right) + "," + std::to_string(r.bottom);
        }
        return out;
    }
    // Declared before root_, so it is in place before SetUp changes the variables and is destroyed
    // after the temporary folder.
    rq_state_guard guard_{"RQ7410_ROOT", "PORT_DISPLAY_MONITORS"};
    rq_temp_dir root_;
};

// Each monitor is cut into x_monitors equal columns. The width is a whole-number division, so 1601
// across 2 gives two screens of 800 and the last pixel column belongs to none. Values of 0 or -3
// leave the monitor in one piece.
TEST_F(MultipleMonitorsTest, MonitorsAreDividedByTheirRegistryValues) {
    struct division_case {
        const char* monitors;
        std::vector<std::pair<int, int>> values;  // (monitor from 1, x_monitors)
        const char* screens;
    };
    const division_case cases[] = {
        {"0,0,1600,1200;1600,0,1600,1200", {}, "0,0-1600,1200 1600,0-3200,1200"},
        {"0,0,1600,1200;1600,0,1600,1200", {{1, 2}}, "0,0-800,1200 800,0-1600,1200 1600,0-3200,1200"},
        {"0,0,1601,1200", {{1, 2}}, "0,0-800,1200 800,0-1600,1200"},
        // Keys 1 and 3 without 2: only the first monitor is divided.
        {"0,0,1000,800;1000,0,1000,800;2000,0,900,800", {{1, 2}, {3, 3}},
         "0,0-500,800 500,0-1000,800 1000,0-2000,800 2000,0-2900,800"},
        {"0,0,1000,800;1000,0,1000,800", {{1, 0}, {2, -3}}, "0,0-1000,800 1000,0-2000,800"},
        {"0,0,1000,800;1000,0,1000,800", {{1, 1}, {2, 2}}, "0,0-1000,800 1000,0-1500,800 1500,0-2000,800"},
    };
    for (const division_case& c : cases) {
        // A fresh root per case keeps the registry values of one case from dividing the monitors
        // of the next.
        rq_temp_dir root;
        setenv("RQ7410_ROOT", root.path().c_str(), 1);
        monitors(c.monitors);
        for (const auto& v : c.values) across(v.first, v.second);
        multiple_monitors m;
        EXPECT_TRUE(m.get_total_monitor_info());
        EXPECT_EQ(screens(m), c.screens) << c.monitors;
        // The first monitor is the primary one, and its flag has the value Windows uses for that.
        EXPECT_EQ(m.monitor_flags[0], 1);
    }
}

// 1100 pixels across 11 make screens 100 wide. The tenth starts at 900, and both the eleventh and
// the whole second monitor find no room.
TEST_F(MultipleMonitorsTest, ScreensStopAtTenAndReadingCreatesNoKey) {
    monitors("0,0,1100,800;1100,0,500,800");
    across(1, 11);
    multiple_monitors m;
    rq_log_capture log;
    m.get_total_monitor_info();
    EXPECT_EQ(m.screen_count, 10);
    EXPECT_EQ(m.screen_rects[9].left, 900);
    EXPECT_TRUE(rq_logged(log, 'E', "multiple_monitors::get_total_monitor_info: no more than 10 screens"));

    // Monitor 2 had no key and asking for its value made none.
    std::string value;
    EXPECT_EQ(port::registry_store_read("SOFTWARE\\Norva\\Display Devices\\2", "x_monitors", &value), -1);
    // The store file itself is read as well, because a key created without a value would also make
    // the read above return -1.
    const std::string store = rq_read_file(port::registry_store_path());
    EXPECT_NE(store.find("Display Devices\\1]"), std::string::npos) << store;
    EXPECT_EQ(store.find("Display Devices\\2"), std::string::npos) << store;
}

// Calls the enumeration callback directly, with the object passed through the LPARAM. It returns
// TRUE even for the monitor it drops, which in Windows means that the enumeration goes on; nine
// are kept, the last at 800.
TEST_F(MultipleMonitorsTest, ATenthMonitorIsLeftOutWithALine) {
    multiple_monitors m;
    rq_log_capture log;
    for (int i = 0; i < 10; ++i) {
        RECT r{i * 100, 0, i * 100 + 100, 100};
        EXPECT_EQ(multiple_monitors::callback_screen(HMONITOR(), HDC(), &r, reinterpret_cast<LPARAM>(&m)), TRUE);
    }
    EXPECT_EQ(m.monitor_count, 9);
    EXPECT_EQ(m.monitor_rects[8].left, 800);
    EXPECT_TRUE(rq_logged(log, 'E', "multiple_monitors - CallbackScreen: Failed to set monitor parameter"));
}

// The start counts from 1. Two screens from the second cover 1000 to 3000, hence x 1000 and width
// 2000. A run has to end on an existing screen: 2 from 2 ends on the third and fits, 3 from 2
// would need a fourth. A run that does not fit, or a zero in either number, gives all three
// screens and an error line.
TEST_F(MultipleMonitorsTest, TheDisplayCoversARunOfScreensAcross) {
    monitors("0,0,1000,800;1000,0,1000,700;2000,0,1000,600");
    multiple_monitors m;
    m.get_total_monitor_info();
    ASSERT_EQ(m.screen_count, 3);
    struct style_case {
        int32_t across, start;
        int32_t x, y, width, height;
        bool too_few;
    };
    const style_case cases[] = {
        {2, 2, 1000, 0, 2000, 700, false}, {1, 3, 2000, 0, 1000, 600, false}, {3, 1, 0, 0, 3000, 800, false},
        {3, 2, 0, 0, 3000, 800, true},     {0, 1, 0, 0, 3000, 800, true},     {1, 0, 0, 0, 3000, 800, true},
        {4, 1, 0, 0, 3000, 800, true},
    };
    for (const style_case& c : cases) {
        rq_log_capture log;
        // The result is false for a run that fits and for one that does not, so only the area and
        // the log tell them apart.
        EXPECT_FALSE(m.choose_display_style(m.screen_count, c.across, c.start));
        EXPECT_EQ(m.os_major_version, 5);
        EXPECT_EQ(m.window_start_x, c.x) << c.across << " from " << c.start;
        EXPECT_EQ(m.window_start_y, c.y);
        EXPECT_EQ(m.screen_size_x, c.width) << c.across << " from " << c.start;
        EXPECT_EQ(m.screen_size_y, c.height) << c.across << " from " << c.start;
        EXPECT_EQ(rq_logged(log, 'E',
                            "multiple_monitors::choose_display_style: This system has too few monitors to work as "
                            "configured.  ( 'Number of monitors X' + 'Start monitor' > 'Number of total monitors')."),
                  c.too_few);
        EXPECT_TRUE(log.contains("multiple_monitors::choose_display_style : actual_monitor_number = 3, "
                                 "number_of_monitors_x = " +
                                 std::to_string(c.across) + ", start_monitor_number = " + std::to_string(c.start)));
        EXPECT_TRUE(log.contains("multiple_monitors::choose_display_style : m_screen_size_x = " +
                                 std::to_string(c.width) + ", m_screen_size_y = " + std::to_string(c.height)));
    }
    multiple_monitors none;
    rq_log_capture log;
    // Without screens there is no area to fall back to, so this case has an error line of its own.
    EXPECT_FALSE(none.choose_display_style(0, 1, 1));
    EXPECT_TRUE(rq_logged(log, 'E', "choose_display_style: there are no screens"));
}

// The functions are taken as a set: if any one of the three named here cannot be found, all
// answers come from a single monitor the size of the primary one, even those whose own function
// exists.
TEST_F(MultipleMonitorsTest, AMissingUser32FunctionGivesTheSingleMonitorAnswers) {
    monitors("0,0,1280,1024;1280,0,1600,1200");
    EXPECT_EQ(multiple_monitors::get_system_metrics(SM_CMONITORS), 2);
    EXPECT_EQ(multiple_monitors::monitor_functions_found(), 1);

    for (const char* missing : {"GetMonitorInfoA", "EnumDisplayDevicesA", "GetSystemMetrics"}) {
        port::fail_builtin_lookup_for_test("USER32", missing);
        // The lookup result is remembered, so the failure set above would go unnoticed without
        // this.
        multiple_monitors::forget_monitor_functions();
        EXPECT_EQ(multiple_monitors::monitor_functions_found(), 0) << missing;
        EXPECT_EQ(multiple_monitors::get_system_metrics(SM_CMONITORS), 1);
        // The virtual screen shrinks to the primary monitor: 1280 wide instead of the 2880 of both
        // together.
        EXPECT_EQ(multiple_monitors::get_system_metrics(SM_CXVIRTUALSCREEN), 1280);
        EXPECT_EQ(multiple_monitors::get_system_metrics(SM_XVIRTUALSCREEN), 0);
        EXPECT_EQ(multiple_monitors::get_system_metrics(SM_CYSCREEN), 1024);

        multiple_monitors m;
        m.get_total_monitor_info();
        ASSERT_EQ(m.monitor_count, 1) << missing;
        EXPECT_EQ(m.screen_count, 1);
        EXPECT_EQ(m.monitor_rects[0].right, 1280);
        EXPECT_EQ(m.monitor_rects[0].bottom, 1024);
        EXPECT_EQ(m.monitor_flags[0], 1);

        // A fixed handle stands for the only monitor; another one, such as 7 below, is refused.
        const HMONITOR primary(multiple_monitors::PRIMARY_MONITOR_HANDLE);
        // The point lies on the second configured monitor, but with one monitor left it is
        // outside, so the flag decides between no handle and the primary one.
        EXPECT_EQ(multiple_monitors::monitor_from_point(POINT{2000, 10}, MONITOR_DEFAULTTONULL), HMONITOR());
        EXPECT_EQ(multiple_monitors::monitor_from_point(POINT{2000, 10}, MONITOR_DEFAULTTOPRIMARY), primary);
        EXPECT_EQ(multiple_monitors::monitor_from_point(POINT{10, 10}, MONITOR_DEFAULTTONULL), primary);
        // far begins beyond the 1280 pixels; near overlaps them by 80, and a partial overlap is
        // enough.
        RECT far{3000, 0, 3100, 100}, near{1200, 0, 1300, 100};
        EXPECT_EQ(multiple_monitors::monitor_from_rect(&far, MONITOR_DEFAULTTONULL), HMONITOR());
        EXPECT_EQ(multiple_monitors::monitor_from_rect(&near, MONITOR_DEFAULTTONULL), primary);
        EXPECT_EQ(multiple_monitors::monitor_from_window(HWND(), MONITOR_DEFAULTTONEAREST), primary);

        MONITORINFOEXA info{};
        // Windows structures carry their own size, filled in before the call; this size, larger
        // than plain MONITORINFO, is what announces room for szDevice.
        info.cbSize = sizeof info;
        ASSERT_TRUE(multiple_monitors::get_monitor_info(primary, &info));
        EXPECT_STREQ(info.szDevice, "DISPLAY");
        EXPECT_EQ(info.dwFlags, 1u);
        EXPECT_EQ(info.rcMonitor.right, 1280);
        EXPECT_FALSE(multiple_monitors::get_monitor_info(HMONITOR(7), &info));

        DISPLAY_DEVICEA device{};
        device.cb = sizeof device;
        ASSERT_TRUE(multiple_monitors::enum_display_devices(nullptr, 0, &device, 0));
        EXPECT_STREQ(device.DeviceName, "DISPLAY");
        EXPECT_EQ(device.StateFlags, static_cast<DWORD>(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE));
        // Index 0 is the only device, so a loop over the devices ends after one.
        EXPECT_FALSE(multiple_monitors::enum_display_devices(nullptr, 1, &device, 0));
    }
}

// The two configured monitors of 1000 x 800 must leave no trace: this edition gets 1280 x 1024
// whatever is attached. The screen size and monitors_x are already set by get_total_monitor_info,
// without a call to choose_display_style.
TEST_F(MultipleMonitorsTest, TheVantrelEditionHasOneFixedScreen) {
    monitors("0,0,1000,800;1000,0,1000,800");
    set_display_vantrel_edition(1);
    multiple_monitors m;
    EXPECT_TRUE(m.get_total_monitor_info());
    EXPECT_EQ(m.screen_count, 1);
    EXPECT_EQ(m.screen_rects[0].right, 1280);
    EXPECT_EQ(m.screen_rects[0].bottom, 1024);
    EXPECT_EQ(m.screen_size_x, 1280);
    EXPECT_EQ(m.screen_size_y, 1024);
    EXPECT_EQ(m.monitors_x, 1);
}

}  // namespace
