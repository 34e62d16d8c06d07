// The station's own key events, the key state they leave, and scan codes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

class keys : public ui_fixture {};

TEST_F(keys, a_key_event_from_a_handler_arrives_after_it_returns) {
    HWND hwnd = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetFocus(hwnd);
    std::vector<MSG> got;
    bool in_handler = false;
    on(hwnd, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            // keybd_event only queues the keys. If it sent them at once, the key branch below
            // would run with in_handler still set.
            in_handler = true;
            BYTE scan = static_cast<BYTE>(MapVirtualKey('D', MAPVK_VK_TO_VSC));
            keybd_event('D', scan, KEYEVENTF_EXTENDEDKEY, 0);
            keybd_event('D', scan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
            in_handler = false;
            return 0;
        }
        if (m == WM_KEYDOWN || m == WM_KEYUP) {
            EXPECT_FALSE(in_handler);
            got.push_back(MSG{h, m, w, l, 0, {0, 0}});
            if (m == WM_KEYDOWN) {
                EXPECT_LT(GetKeyState('D'), 0);
            }
        }
        return std::nullopt;
    });
    // The toggle bit can be left over from an earlier test, so only its change is checked.
    int toggled = GetKeyState('D') & 1;
    // SendMessage runs the handler to its end, and got is still empty after it, because nothing
    // has taken the queued keys yet.
    SendMessage(hwnd, WM_USER, 0, 0);
    EXPECT_TRUE(got.empty());
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, UINT{WM_KEYDOWN});
    EXPECT_EQ(got[1].message, UINT{WM_KEYUP});
    for (const MSG& k : got) {
        EXPECT_EQ(k.wParam, WPARAM{'D'});
        // Bits 16 to 23 hold the scan code that was given to keybd_event, 0x20 for 'D'.
        EXPECT_EQ((k.lParam >> 16) & 0xFF, 0x20);
        EXPECT_TRUE(k.lParam & (1 << 24));  // extended
    }
    EXPECT_TRUE(static_cast<uint32_t>(got[1].lParam) & 0x80000000u);
    EXPECT_GE(GetKeyState('D'), 0);
    EXPECT_EQ(GetKeyState('D') & 1, toggled ^ 1);  // toggled by the one press
    EXPECT_GE(GetAsyncKeyState('D'), 0);
    DestroyWindow(hwnd);
}

TEST_F(keys, scan_codes_of_the_keys_the_station_uses) {
    struct row {
        // The function keys follow on from F1, so F8 is 0x3B + 7 = 0x42. A key without a scan
        // code, such as 0xFF here, gives 0.
        UINT vk, scan;
    } const rows[] = {{'D', 0x20}, {'A', 0x1E}, {'1', 0x02}, {'0', 0x0B}, {VK_F1, 0x3B}, {VK_F1 + 7, 0x42},
                      {VK_PRIOR, 0x49}, {VK_NEXT, 0x51}, {VK_HOME, 0x47}, {VK_END, 0x4F}, {VK_NUMPAD0 + 8, 0x48},
                      {VK_RETURN, 0x1C}, {VK_ESCAPE, 0x01}, {VK_RSHIFT, 0x36}, {0xFF, 0}};
    for (const row& r : rows) EXPECT_EQ(MapVirtualKey(r.vk, MAPVK_VK_TO_VSC), r.scan) << r.vk;
}

TEST_F(keys, without_a_focus_window_key_events_are_dropped) {
    SetFocus(HWND());
    keybd_event(VK_SPACE, 0x39, 0, 0);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, HWND(), WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    // The message is lost for want of a window, yet the async state still follows the key, down
    // and then up.
    EXPECT_LT(GetAsyncKeyState(VK_SPACE), 0);
    // This also leaves the space bar up for the tests that follow.
    keybd_event(VK_SPACE, 0x39, KEYEVENTF_KEYUP, 0);
    EXPECT_GE(GetAsyncKeyState(VK_SPACE), 0);
}

// A display that says what character a key types (its own layout) wins
// over the US layout; the left and right modifiers come as their shared key,
// and Alt makes system keys.
TEST_F(keys, the_display_says_what_a_key_types) {
    HWND hwnd = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetFocus(hwnd);
    std::vector<MSG> got;
    on(hwnd, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP ||
            m == WM_SYSCHAR)
            got.push_back(MSG{h, m, w, l, 0, {0, 0}});
        return std::nullopt;
    });
    // has_text tells whether the display spoke at all. When it is set, a unit of 0 means that the
    // key types nothing; when it is not, the US layout decides, so 'Q' gives 'q'.
    struct key_event {
        bool down;
        UINT vk;
        bool has_text;
        char16_t unit;
    };
    // expected holds key and character messages in one order: the character comes between the
    // press and the release, as it is made when the press is translated.
    const struct {
        const char* name;
        std::vector<key_event> events;
        std::vector<std::pair<UINT, WPARAM>> expected;
    } cases[] = {
        {"a layout's own letter", {{true, 'E', true, 0xE9}, {false, 'E', false, 0}},
         {{WM_KEYDOWN, 'E'}, {WM_CHAR, 0xE9}, {WM_KEYUP, 'E'}}},
        {"a key that types nothing there", {{true, 'Q', true, 0}, {false, 'Q', false, 0}},
         {{WM_KEYDOWN, 'Q'}, {WM_KEYUP, 'Q'}}},
        {"no word from the display: the US layout", {{true, 'Q', false, 0}, {false, 'Q', false, 0}},
         {{WM_KEYDOWN, 'Q'}, {WM_CHAR, 'q'}, {WM_KEYUP, 'Q'}}},
        {"right shift", {{true, VK_RSHIFT, true, 0}, {false, VK_RSHIFT, false, 0}},
         {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYUP, VK_SHIFT}}},
        {"left alt and x",
         {{true, VK_LMENU, true, 0}, {true, 'X', true, u'x'}, {false, 'X', false, 0}, {false, VK_LMENU, false, 0}},
         {{WM_SYSKEYDOWN, VK_MENU},
          {WM_SYSKEYDOWN, 'X'},
          {WM_SYSCHAR, 'x'},
          {WM_SYSKEYUP, 'X'},
          {WM_SYSKEYUP, VK_MENU}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        for (const key_event& k : c.events) {
            port::input_event e;
            e.kind = k.down ? port::input_event::key_down : port::input_event::key_up;
            e.vk = k.vk;
            e.has_text = k.has_text;
            e.unit = k.unit;
            port::input_feed(e);
        }
        // The events of a case are all fed before a message is taken, so each message has to
        // reflect the keys at its own place in the queue: X comes as a system key although Alt has
        // been fed as released by now.
        port::test::input_script::pump();
        // Stops on a wrong count, as the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].message, c.expected[i].first) << i;
            EXPECT_EQ(got[i].wParam, c.expected[i].second) << i;
        }
    }
    DestroyWindow(hwnd);
}

}  // namespace
}  // namespace ui_test
