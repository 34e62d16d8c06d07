// Test kit: the display a test runs against (for now its clock and the
// stall guard), message spies, and pumping until a condition holds.
//
//   port::test::display_options o;
//   o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
//   o.virtual_clock = true;
//   port::test::display d(o);
//   port::test::message_spy spy(parent, {2025, 2036});
//   EXPECT_TRUE(d.run_until([&] { return done; }, std::chrono::seconds(2)));
//   d.on_dialog(232, [](HWND dlg) { port::test::click(dlg, IDOK); });
//   d.on_message_box([](const std::string& text, const std::string&, UINT) { return IDYES; });
//
// With the virtual clock an idle loop jumps to the next due timer instead of
// waiting. While a display lives, a loop with nothing due waits a bounded
// real time for descriptors and other threads, then fails the test naming
// the loop's owner and kind (and the dialog's template or the message box's
// text) and ends the loop instead of hanging.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/core/clock.h"
#include "port/gdi/screen.h"
#include "port/testkit/image.h"
#include "port/testkit/input.h"
#include "port/ui/backend.h"
#include "port/ui/screens.h"
#include "port/ui/test_hooks.h"
#include "port/ui/ui.h"

namespace port {
namespace test {

struct display_options {
    // Empty: the monitors of port.conf.
    std::vector<monitor_rect> monitors;
    bool virtual_clock = false;
    std::chrono::milliseconds stall_after{5000};
    // Empty: the screen format of port.conf.
    std::optional<screen_format> format;
};

class display {
public:
    explicit display(display_options options = {});
    ~display();
    display(const display&) = delete;
    display& operator=(const display&) = delete;

    // Pumps the calling thread's messages until pred() holds (true) or cap
    // passed on the clock in force (false). Under the virtual clock, with no
    // timer left, other threads get the stall guard's real time to post
    // before the clock jumps to the cap.
    bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds cap);
    // Pumps until the loop has nothing left to do: every message, paint and
    // due timer taken, then one whole turn in which the loop presented the
    // stores and took what the display sent, after which nothing is
    // pending. false when cap passed first. Never a fixed time: on a busy
    // machine it waits as long as the painting takes.
    bool settle(std::chrono::milliseconds cap = std::chrono::minutes(1));
    // Scripted input for the calling thread's windows (see input.h). The
    // display starts and ends with the pointer at (0, 0), free, and every
    // button and key up.
    input_script input() { return input_script(clock_.get()); }
    // The virtual clock; null when the display runs on real time.
    port::fake_clock* clock() { return clock_.get(); }
    // How many times the stall guard fired.
    int stalls() const;

    // Responders, acting by scripted input when a dialog of the template
    // (any message box) first idles: a modal one when its loop first finds
    // nothing to do, a modeless one when run_until next does. Each acts once
    // a dialog; a later responder for the same template replaces the earlier.
    void on_dialog(int template_id, std::function<void(win::HWND dlg)> respond);
    // Answers with a button id, which the kit clicks (Esc for IDCANCEL in a
    // box without a Cancel button; nothing for 0, when the responder acted
    // itself); the box's text, caption and MB_ type in.
    using box_responder = std::function<int(const std::string& text, const std::string& caption, win::UINT type)>;
    void on_message_box(box_responder respond);

    // What a window's top-level store holds for its client area, or for the
    // whole window with its frame; empty (logged) when it has no store.
    image grab_client(win::HWND hwnd) const;
    image grab_window(win::HWND hwnd) const;
    // The shown top-level windows composed in z-order over the union of the
    // monitors, black where none is; its (0, 0) is the virtual screen's
    // top-left corner.
    image grab_desktop() const;

    struct responders;

private:
    std::unique_ptr<port::fake_clock> clock_;
    std::shared_ptr<int> stalls_;
    std::shared_ptr<responders> responders_;
    int observer_ = 0;
    bool monitors_set_ = false;
    bool format_set_ = false;
};

// Puts a backend in force for a scope (null: one chosen from the
// environment anew, PORT_DISPLAY and all), and the one before it back at
// the end; the live windows' surfaces move over both times.
class backend_scope {
public:
    explicit backend_scope(std::unique_ptr<ui::backend> b);
    ~backend_scope();
    backend_scope(const backend_scope&) = delete;
    backend_scope& operator=(const backend_scope&) = delete;

private:
    std::unique_ptr<ui::backend> before_;
};

// Clicks a dialog's control by scripted input (the pointer moves to its
// middle); a failure of the test when the dialog has no such control.
void click(win::HWND dlg, int id);

// Records what a window (null: every window) is sent and posted; an empty
// list of messages records them all. on_message runs as each is seen: for a
// send, on the window's thread just before its procedure, so it may read
// what the words point at.
class message_spy {
public:
    struct record {
        win::HWND hwnd;
        win::UINT message;
        win::WPARAM w;
        win::LPARAM l;
        int thread;
        bool posted;
    };

    message_spy(win::HWND hwnd, std::vector<win::UINT> messages = {},
                std::function<void(const record&)> on_message = {});
    ~message_spy();
    message_spy(const message_spy&) = delete;
    message_spy& operator=(const message_spy&) = delete;

    std::vector<record> records() const;
    std::vector<win::UINT> messages() const;
    void clear();

private:
    struct state;
    std::shared_ptr<state> s_;
    int observer_ = 0;
};

}  // namespace test
}  // namespace port
