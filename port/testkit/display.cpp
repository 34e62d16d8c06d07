/*
 * Sets up a process for user interface tests and drives it with scripted input. A display installs
 * the monitors, clock, loop settings and a message observer, and its destructor takes them out
 * again. The observer notes each dialog when it is initialised and runs the test's responder once
 * that dialog idles. The grab functions copy window stores into images, while run_until and settle
 * turn the message loop. A message_spy records messages through an observer of its own, and a
 * backend_scope swaps the backend for its lifetime.
 */
#include "port/testkit/display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/core/thread_id.h"
#include "port/ui/store.h"

namespace port {
namespace test {

// The dialogs made while the display lives, until their responder acted.
struct display::responders {
    // The thread that made the display. The observer ignores messages of other threads, so the
    // list below is only changed on this one.
    int thread = 0;
    // Keyed by dialog template id; a dialog without an entry is left alone.
    std::map<int, std::function<void(win::HWND)>> dialogs;
    box_responder box;
    std::vector<win::HWND> waiting;  // made, not yet idle
};

namespace {

// A dialog the stall guard names besides its loop.
std::string dialog_words(win::HWND hwnd) {
    std::string text;
    if (port::message_box_info(hwnd, &text, nullptr, nullptr)) return " (message box \"" + text + "\")";
    int id = port::dialog_template_id(hwnd);
    return id > 0 ? " (dialog template " + std::to_string(id) + ")" : "";
}

// Asks the responder for a button id and presses that button. An answer of 0 leaves the box as it
// is.
void answer_box(win::HWND box, const display::box_responder& respond) {
    std::string text, caption;
    win::UINT type = 0;
    port::message_box_info(box, &text, &caption, &type);
    int answer = respond(text, caption, type);
    if (answer == 0) return;
    // Looking for a button that may not exist can change the last error, which the code under test
    // may still want to read.
    win::DWORD saved = win::GetLastError();
    win::HWND button = win::GetDlgItem(box, answer);
    win::SetLastError(saved);
    if (button) {
        click(box, answer);
    } else if (answer == win::IDCANCEL) {
        // A box can accept cancel without showing such a button; Escape is sent instead.
        input_script(nullptr).key(win::VK_ESCAPE);
    } else {
        ADD_FAILURE() << "message box \"" << text << "\" has no button " << answer;
    }
}

// Runs the responder of a dialog that idles now, once.
void act(display::responders& r, win::HWND dlg) {
    auto at = std::find(r.waiting.begin(), r.waiting.end(), dlg);
    if (at == r.waiting.end()) return;
    // Removed before the responder runs, since the responder may turn the loop and bring the same
    // dialog here again.
    r.waiting.erase(at);
    if (!win::IsWindow(dlg)) return;
    if (port::message_box_info(dlg, nullptr, nullptr, nullptr)) {
        if (r.box) answer_box(dlg, r.box);
    } else {
        auto it = r.dialogs.find(port::dialog_template_id(dlg));
        if (it != r.dialogs.end()) {
            // A copy, because the responder may call on_dialog for its own template and so replace
            // the function that is running.
            auto respond = it->second;
            respond(dlg);
        }
    }
}

}  // namespace

display::display(display_options options) : stalls_(std::make_shared<int>(0)), responders_(std::make_shared<responders>()) {
    if (!options.monitors.empty()) {
        set_monitors(options.monitors);
        monitors_set_ = true;
    }
    if (options.format) {
        screen_settings s = screen_current();
        s.format = *options.format;
        screen_set(s);
        format_set_ = true;
    }
    // The in-house components, for the templates and drivers that name them.
    components::register_components();
    // A test never opens the host's own serial devices: a COM port is no
    // device unless the test maps it to a pseudo-terminal of its own.
    for (int n = 1; n <= 9; ++n) setenv(("PORT_SERIAL_COM" + std::to_string(n)).c_str(), "", 0);
    if (options.virtual_clock) {
        // Installed before the loop settings, which are told by virtual_time whether to run on it.
        clock_ = std::make_unique<port::fake_clock>();
        port::set_clock(clock_.get());
    }
    auto settings = std::make_shared<loop_test_settings>();
    settings->virtual_time = options.virtual_clock;
    // At least 1 ms, so a zero or negative option does not reach the unsigned field as 0 or as a
    // huge number.
    settings->stall_ms = static_cast<uint32_t>(std::max<long long>(options.stall_after.count(), 1));
    // Weak, so a stall reported after the display is gone fails the test without touching the
    // freed counter.
    std::weak_ptr<int> count = stalls_;
    settings->on_stall = [count](const std::string& what) {
        if (auto c = count.lock()) ++*c;
        ADD_FAILURE() << "stall guard: the " << what << dialog_words(win::GetActiveWindow())
                      << " waits for input nobody scripted";
    };
    set_loop_test_settings(settings);
    // The display stands for the platform's, whose built-in controls exist.
    register_control_classes();
    input_reset();
    responders_->thread = port::thread_id();
    std::weak_ptr<responders> weak = responders_;
    observer_ = add_message_observer([weak](const observed_message& m) {
        auto r = weak.lock();
        // Only messages that were sent on the display's thread count; posted ones are passed over.
        if (!r || m.posted || m.thread != r->thread) return;
        if (m.message == win::WM_INITDIALOG) {
            r->waiting.push_back(m.hwnd);
        } else if (m.message == win::WM_KICKIDLE) {
            // An idle dialog has handled its start-up messages, so its controls are ready for the
            // responder.
            act(*r, m.hwnd);
        }
    });
}

// The observer goes first, so nothing that follows can start a responder. The clock is uninstalled
// here in the body, before the member that owns it is destroyed, and monitors and format are
// reloaded only if this display changed them.
display::~display() {
    remove_message_observer(observer_);
    input_reset();
    set_loop_test_settings(nullptr);
    if (clock_) port::set_clock(nullptr);
    if (monitors_set_) reload_monitors();
    if (format_set_) screen_reload();
}

namespace {

// Copies the rectangle r of a store into img at (x, y), as colours.
void copy_out(const gdi::surface_obj& store, win::RECT r, image& img, int x, int y) {
    win::SIZE size = gdi::surface_size(store);
    std::vector<uint32_t> row;
    // Rows and columns outside the store are skipped, and so are pixels that would fall outside
    // img; the rest keep their place. With r.left at -5 the copy starts at store column 0, which
    // lands at x + 5.
    for (int sy = std::max<int>(r.top, 0); sy < std::min<int>(r.bottom, size.cy); ++sy) {
        int ty = y + (sy - r.top);
        if (ty < 0 || ty >= img.height()) continue;
        int x0 = std::max<int>(r.left, 0), x1 = std::min<int>(r.right, size.cx);
        if (x0 >= x1) continue;
        row.resize(static_cast<size_t>(x1 - x0));
        gdi::surface_read_rgb(store, x0, sy, x1 - x0, row.data());
        for (int sx = x0; sx < x1; ++sx) {
            int tx = x + (sx - r.left);
            if (tx >= 0 && tx < img.width()) img.set(tx, ty, gdi::colorref_of(row[static_cast<size_t>(sx - x0)]));
        }
    }
}

image grab_part(win::HWND hwnd, bool client, const char* name) {
    ui::store_view v;
    win::POINT at{};
    if (!ui::store_of(hwnd.id(), &v, &at) || !v.pixels || !gdi::surface_view(*v.pixels).bits) {
        log_line(log_level::error, name, "window %#x has no store", hwnd.id());
        return image();
    }
    win::RECT whole{};
    win::GetWindowRect(hwnd, &whole);
    // The window's rectangle inside its store: at is its top left corner there, and the size comes
    // from the screen rectangle.
    win::RECT r{at.x, at.y, at.x + (whole.right - whole.left), at.y + (whole.bottom - whole.top)};
    if (client) {
        win::RECT c{};
        win::POINT o{0, 0};
        win::GetClientRect(hwnd, &c);
        win::ClientToScreen(hwnd, &o);
        // Shifts by the distance from the window's corner to the client area's. With at.x 20, the
        // window at screen x 100 and its client area at 104, the copy starts at column 24.
        r = win::RECT{at.x + (o.x - whole.left), at.y + (o.y - whole.top), 0, 0};
        r.right = r.left + c.right;
        r.bottom = r.top + c.bottom;
    }
    image img(r.right - r.left, r.bottom - r.top);
    copy_out(*v.pixels, r, img, 0, 0);
    return img;
}

}  // namespace

image display::grab_client(win::HWND hwnd) const { return grab_part(hwnd, true, "port::test::display::grab_client"); }

image display::grab_window(win::HWND hwnd) const { return grab_part(hwnd, false, "port::test::display::grab_window"); }

// The image covers the whole virtual screen, whose origin may be negative: with x at -1280 a
// window at screen 0 is drawn at column 1280. Parts no shown store covers keep the image's initial
// content.
image display::grab_desktop() const {
    int x = win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), y = win::GetSystemMetrics(win::SM_YVIRTUALSCREEN);
    image img(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN));
    std::vector<ui::store_view> views = ui::store_views();
    // Bottom first, so what is above ends on top.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if (!it->shown || !it->pixels) continue;
        win::SIZE size = gdi::surface_size(*it->pixels);
        copy_out(*it->pixels, win::RECT{0, 0, size.cx, size.cy}, img, it->screen.left - x, it->screen.top - y);
    }
    return img;
}

// Turns the loop until pred holds or the cap runs out, serving waiting dialogs before each test of
// pred.
bool display::run_until(const std::function<bool()>& pred, std::chrono::milliseconds cap) {
    std::shared_ptr<responders> r = responders_;
    auto serve = [&] {
        // Modeless dialogs made meanwhile act once the queue is empty.
        win::MSG m;
        if (r->waiting.empty() || win::PeekMessage(&m, win::HWND(), 0, 0, win::PM_NOREMOVE)) return;
        // A copy, because act takes entries out of the waiting list while this loop walks it.
        std::vector<win::HWND> now = r->waiting;
        for (win::HWND h : now) act(*r, h);
    };
    return run_loop_until([&] {
        serve();
        return pred();
    }, static_cast<uint64_t>(std::max<long long>(cap.count(), 0)));
}

// Each round writes a byte to a watched pipe, runs the loop until the byte is served, and then
// looks at the queue. An empty queue means settled; otherwise another round follows until the cap
// is used up.
bool display::settle(std::chrono::milliseconds cap) {
    // A readable pipe is served only where the loop waits, after it has
    // presented what the turn drew and taken what the display sent.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ADD_FAILURE() << "settle: no pipe";
        return false;
    }
    bool waited = false;
    port::watch_fd(pipe_fds[0], POLLIN, [&](int fd, short) {
        char b[16];
        // Empties the pipe, so that it is readable again only after the next round's write. The
        // read end does not block, which is what ends the loop.
        while (::read(fd, b, sizeof b) > 0) {
        }
        waited = true;
    });
    // Measured in real time, so the cap also ends the wait when the display runs on a virtual
    // clock.
    const auto end = std::chrono::steady_clock::now() + cap;
    bool quiet = false;
    while (!quiet && std::chrono::steady_clock::now() < end) {
        waited = false;
        const char byte = 0;
        if (::write(pipe_fds[1], &byte, 1) != 1) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The remaining time may have dropped to 0 since the loop test; 1 ms still gives the loop
        // a turn.
        if (!run_until([&] { return waited; }, std::max(left, std::chrono::milliseconds(1)))) break;
        win::MSG m;
        quiet = !win::PeekMessage(&m, win::HWND(), 0, 0, win::PM_NOREMOVE);
    }
    // The callback refers to local variables, so it has to go before this function returns, and
    // before its descriptor is closed.
    port::unwatch_fd(pipe_fds[0]);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return quiet;
}

void display::on_dialog(int template_id, std::function<void(win::HWND dlg)> respond) {
    responders_->dialogs[template_id] = std::move(respond);
}

void display::on_message_box(box_responder respond) { responders_->box = std::move(respond); }

// Moves the pointer to the middle of the control and clicks there, as a user would: edges at 100
// and 180 give x 140. An unknown id fails the test and sends no input.
void click(win::HWND dlg, int id) {
    win::HWND control = win::GetDlgItem(dlg, id);
    if (!control) {
        ADD_FAILURE() << "dialog " << dlg.id() << " has no control " << id;
        return;
    }
    win::RECT r{};
    win::GetWindowRect(control, &r);
    input_script(nullptr).move((r.left + r.right) / 2, (r.top + r.bottom) / 2).click(button::left);
}

int display::stalls() const { return *stalls_; }

// Keeps the backend that was in place so the destructor can put it back. Nested scopes must
// therefore end in reverse order.
backend_scope::backend_scope(std::unique_ptr<ui::backend> b) : before_(ui::set_backend(std::move(b))) {}

backend_scope::~backend_scope() { ui::set_backend(std::move(before_)); }

// Shared between the spy and its observer, so it stays valid for as long as either of them exists.
// The lock covers the records; the other fields are set before the observer is added.
struct message_spy::state {
    mutable std::mutex lock;
    win::HWND hwnd;
    std::vector<win::UINT> filter;
    std::function<void(const record&)> on_message;
    std::vector<record> records;
};

message_spy::message_spy(win::HWND hwnd, std::vector<win::UINT> messages,
                         std::function<void(const record&)> on_message)
    : s_(std::make_shared<state>()) {
    s_->hwnd = hwnd;
    s_->filter = std::move(messages);
    s_->on_message = std::move(on_message);
    std::shared_ptr<state> s = s_;
    observer_ = add_message_observer([s](const observed_message& m) {
        // A null window means messages of all windows, and an empty filter means all messages.
        if (s->hwnd && m.hwnd != s->hwnd) return;
        if (!s->filter.empty() && std::find(s->filter.begin(), s->filter.end(), m.message) == s->filter.end())
            return;
        record r{m.hwnd, m.message, m.w, m.l, m.thread, m.posted};
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->records.push_back(r);
        }
        // Called after the lock is released, so the callback may itself call records or clear
        // without blocking on the same mutex.
        if (s->on_message) s->on_message(r);
    });
}

message_spy::~message_spy() { remove_message_observer(observer_); }

// Returns a copy, so the caller can go through it while further messages are being recorded.
std::vector<message_spy::record> message_spy::records() const {
    std::lock_guard<std::mutex> hold(s_->lock);
    return s_->records;
}

std::vector<win::UINT> message_spy::messages() const {
    std::lock_guard<std::mutex> hold(s_->lock);
    std::vector<win::UINT> out;
    for (const record& r : s_->records) out.push_back(r.message);
    return out;
}

void message_spy::clear() {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->records.clear();
}

}  // namespace test
}  // namespace port
