// The presentation backend's seam as a display uses it: its descriptor in
// the loops' waits, its events reaching the windows as messages (on their
// own threads), the stacking configure() carries, exposes answered from the
// stores, and a backend chosen per test.
#include <gmock/gmock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "port/core/thread_id.h"
#include "port/ui/backend.h"
#include "port/ui/store.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/state_guard.h"

namespace ui_test {
namespace {

using ::testing::ElementsAreArray;
using port::input_event;
using port::ui::surface_id;
using port::ui::z_hint;

// A display of the test's own: it records what it is asked and reports
// input a test hands it, from any thread, through an event descriptor.
class fake_display final : public port::ui::backend {
public:
    // One configure() call as it came. The tests count these to see whether the display was told
    // something and read the last for what it was told.
    struct configured {
        surface_id surface;
        RECT rect;
        z_hint z;
    };

    // The descriptor does not block, so a drain() that finds the counter already emptied returns
    // at once instead of sleeping with the lock held.
    fake_display() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~fake_display() override { close(fd_); }

    const char* name() const override { return "fake"; }
    std::vector<port::ui::monitor> monitors() override { return {}; }
    surface_id create_toplevel(const port::ui::toplevel_desc&) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Counted up before use, so the first surface is 1 and 0 stays free to mean no surface, as
        // in surface_of().
        return ++next_;
    }
    void configure(surface_id s, RECT rect, const z_hint& z) override {
        std::lock_guard<std::mutex> hold(lock_);
        configures_.push_back(configured{s, rect, z});
        auto k = kept_.find(s);
        // Only a change of size gives up the kept pixels. 120 x 80 moved to 10,10,130,90 is still
        // 120 x 80 and is kept; at 200 x 150 it is let go.
        if (k != kept_.end() && (k->second.width != rect.right - rect.left || k->second.height != rect.bottom - rect.top))
            let_go(k);
    }
    void show(surface_id s, bool shown) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto k = kept_.find(s);
        if (!shown && k != kept_.end()) let_go(k);
    }
    void set_title(surface_id, std::string_view) override {}
    void present(surface_id s, const port::gdi::surface_pixels& store, const std::vector<RECT>& dirty) override {
        std::lock_guard<std::mutex> hold(lock_);
        presents_.emplace_back(s, dirty);
        // Later reads go through this entry, so the store's pixels must stay readable until a
        // resize, a hide, a new present or destroy() removes it.
        kept_[s] = store;
    }
    void set_cursor(surface_id, const port::ui::cursor_image*) override {}
    void warp_pointer(POINT) override {}
    void confine_pointer(const RECT*) override {}
    void grab_pointer(surface_id) override {}
    void ungrab_pointer() override {}
    int wait_fd() override { return fd_; }
    void drain(port::ui::input_sink& sink) override {
        // Events are taken under the lock but delivered after it is released: a handler may move
        // or paint a window, which comes back into configure() or present(), and this mutex cannot
        // be locked twice by one thread.
        std::deque<input_event> taken;
        {
            std::lock_guard<std::mutex> hold(lock_);
            uint64_t n;
            // Reading resets the counter to zero, so the descriptor stops waking the loops. The
            // result is not needed: with nothing to read, pending_ is still swapped.
            ssize_t r = read(fd_, &n, sizeof n);
            (void)r;
            taken.swap(pending_);
        }
        for (const input_event& e : taken) sink.event(e);
    }
    void offer_clipboard(const port::ui::clip_store&) override {}
    void destroy(surface_id s) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Erased without the last read that let_go() makes, so the pixels need not exist any more
        // at this point.
        kept_.erase(s);
    }

    // May run on any thread. The events are queued before the descriptor is written, so a loop
    // that wakes finds them; if another drain() took them in between, the late wake finds an empty
    // queue and nothing happens.
    void report(std::vector<input_event> events) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (auto& e : events) {
                pending_.push_back(e);
                // Resized by the display, it keeps none of the old pixels.
                auto k = e.kind == input_event::configure ? kept_.find(e.surface) : kept_.end();
                if (k != kept_.end() && (k->second.width != e.rect.right - e.rect.left ||
                                         k->second.height != e.rect.bottom - e.rect.top))
                    let_go(k);
            }
        }
        uint64_t one = 1;
        ssize_t r = write(fd_, &one, sizeof one);
        (void)r;
    }
    std::vector<configured> configures() {
        std::lock_guard<std::mutex> hold(lock_);
        return configures_;
    }
    std::vector<std::pair<surface_id, std::vector<RECT>>> presents() {
        std::lock_guard<std::mutex> hold(lock_);
        return presents_;
    }
    // The size of the pixels kept of a surface (0 x 0: none kept).
    SIZE kept(surface_id s) {
        std::lock_guard<std::mutex> hold(lock_);
        auto k = kept_.find(s);
        return k == kept_.end() ? SIZE{0, 0} : SIZE{k->second.width, k->second.height};
    }

private:
    // As a display that shows the old pixels until the new ones come: it
    // reads them a last time, which must still be allowed.
    void let_go(std::map<surface_id, port::gdi::surface_pixels>::iterator k) {
        const port::gdi::surface_pixels& v = k->second;
        // Reads the pixel bytes of a row but not the padding up to the stride: 120 pixels of 32
        // bits are 480 bytes. The sum goes into a member so that the reads have a use.
        for (int32_t y = 0; y < v.height; ++y)
            for (int64_t x = 0; x < v.width * (v.bpp / 8); ++x) last_read_ += v.bits[y * v.stride + x];
        // Ends the iterator k, so the callers must not use it after let_go(); they call it with
        // lock_ held.
        kept_.erase(k);
    }

    int fd_;
    // Guards the members below it. The descriptor is set once in the constructor and needs no
    // lock.
    std::mutex lock_;
    surface_id next_ = 0;
    std::deque<input_event> pending_;
    std::vector<configured> configures_;
    std::vector<std::pair<surface_id, std::vector<RECT>>> presents_;
    std::map<surface_id, port::gdi::surface_pixels> kept_;
    uint64_t last_read_ = 0;
};

// Gives the surface the window draws to, or 0 when it has no store. A window gets another surface
// when the backend changes, so the result is good only for the current one.
surface_id surface_of(HWND h) {
    port::ui::store_view v;
    POINT at{};
    return port::ui::store_of(h.id(), &v, &at) ? v.surface : 0;
}

// The position is in screen coordinates and no surface is named, so finding the window under the
// point is left to the window system.
input_event pointer(input_event::kind_t kind, int x, int y) {
    input_event e;
    e.kind = kind;
    e.screen = POINT{x, y};
    return e;
}

input_event of_window(input_event::kind_t kind, HWND top, RECT r = {}) {
    input_event e;
    e.kind = kind;
    // Looked up when the event is built, so the window must already have its surface on the
    // backend that will report it.
    e.surface = surface_of(top);
    e.rect = r;
    return e;
}

std::string text_of(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class backend_seam : public ui_fixture {
protected:
    // Starts without an active window, so that what an earlier test left does not change the
    // activation messages.
    backend_seam() { SetActiveWindow(HWND()); }
    void pump() {
        MSG m;
        // Stops when the queue is empty instead of sleeping. Events given to report() by the same
        // thread are taken in here too, so report() and then pump() deliver them.
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
};

TEST_F(backend_seam, a_sleeping_loop_wakes_for_the_displays_input_which_reaches_the_windows_as_messages) {
    auto owned = std::make_unique<fake_display>();
    fake_display* display = owned.get();
    // The scope owns the fake from here on, and the plain pointer is good only while the scope
    // lives.
    port::test::backend_scope scope(std::move(owned));
    // A captioned pop-up at (0, 0); B at (400, 0) with the child K at (10, 10).
    HWND a = make_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200);
    HWND b = make_window(WS_POPUP | WS_VISIBLE, 400, 0, 200, 150);
    HWND k = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, b);
    pump();
    const std::map<uint32_t, std::string> names = {{a.id(), "A"}, {b.id(), "B"}, {k.id(), "K"}};
    port::test::message_spy spy(HWND(), {WM_ACTIVATE, WM_ACTIVATEAPP, WM_MOUSEACTIVATE, WM_MOUSEMOVE, WM_LBUTTONDOWN,
                                         WM_LBUTTONUP, WM_SYSCOMMAND, WM_CLOSE, WM_PAINT, WM_MOVE});
    auto spelled = [&] {
        std::vector<std::string> out;
        for (const auto& r : spy.records()) {
            auto it = names.find(r.hwnd.id());
            if (it == names.end()) continue;
            std::string what = it->second;
            switch (r.message) {
            case WM_ACTIVATE: what += " ACTIVATE(" + std::to_string(LOWORD(r.w)) + ")"; break;
            case WM_ACTIVATEAPP: what += " ACTIVATEAPP(" + std::to_string(r.w) + ")"; break;
            case WM_MOUSEACTIVATE: what += " MOUSEACTIVATE"; break;
            case WM_SYSCOMMAND: what += r.w == SC_CLOSE ? " SYSCOMMAND(close)" : " SYSCOMMAND"; break;
            case WM_CLOSE: what += " CLOSE"; break;
            case WM_PAINT: what += " PAINT"; break;
            // These carry a position in lParam. The GET_X and GET_Y macros keep the sign, so a
            // position left of or above the origin would read as negative.
            default: {
                const char* m = r.message == WM_MOUSEMOVE     ? " MOUSEMOVE"
                                : r.message == WM_LBUTTONDOWN ? " LBUTTONDOWN"
                                : r.message == WM_LBUTTONUP   ? " LBUTTONUP"
                                                              : " MOVE";
                what += m + std::string("(") + std::to_string(GET_X_LPARAM(r.l)) + "," +
                        std::to_string(GET_Y_LPARAM(r.l)) + ")";
            }
            }
            out.push_back(what);
        }
        return out;
    };

    // Asleep in GetMessage: only the display's descriptor can wake it.
    std::thread user([display] {
        // Gives the main thread time to fall asleep first; reported earlier, the events would be
        // found without a wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        display->report({pointer(input_event::press, 430, 40), pointer(input_event::release, 430, 40)});
    });
    MSG m;
    ASSERT_TRUE(GetMessage(&m, HWND(), 0, 0));
    user.join();
    EXPECT_EQ(m.hwnd, k);
    EXPECT_EQ(m.message, UINT{WM_LBUTTONDOWN});
    // B is at (400, 0) and K at (10, 10) in it, so (430, 40) on the screen is (20, 30) in K.
    EXPECT_EQ(m.lParam, MAKELPARAM(20, 30));
    DispatchMessage(&m);
    pump();
    EXPECT_EQ(display_.stalls(), 0);

    struct row {
        const char* what;
        std::vector<input_event> events;
        std::vector<std::string> heard;
    };
    // The rows run in this order and build on each other: A is activated so that the click can
    // activate B, and the close comes last because it destroys A.
    const row rows[] = {
        {"the display's focus activates", {of_window(input_event::focus_in, a)}, {"B ACTIVATE(0)", "A ACTIVATE(1)"}},
        {"three moves are one",
         {pointer(input_event::move, 420, 30), pointer(input_event::move, 425, 35), pointer(input_event::move, 430, 40)},
         {"K MOUSEMOVE(20,30)"}},
        {"a click into the inactive window activates it",
         {pointer(input_event::press, 430, 40), pointer(input_event::release, 430, 40)},
         {"K MOUSEACTIVATE", "B MOUSEACTIVATE", "A ACTIVATE(0)", "B ACTIVATE(2)", "K LBUTTONDOWN(20,30)",
          "K LBUTTONUP(20,30)"}},
        {"a window manager's move goes through the window system",
         {of_window(input_event::configure, b, RECT{410, 20, 610, 170})},
         {"B MOVE(410,20)"}},
        {"an expose is answered from the store", {of_window(input_event::expose, b, RECT{0, 0, 50, 40})}, {}},
        {"the display takes the focus away", {of_window(input_event::focus_out, b)},
         {"B ACTIVATE(0)", "B ACTIVATEAPP(0)", "A ACTIVATEAPP(0)"}},
        {"a close request", {of_window(input_event::close, a)}, {"A SYSCOMMAND(close)", "A CLOSE"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spy.clear();
        // What earlier rows drew goes out first.
        UpdateWindow(a);
        // Counted after the update, so that only what this row's events cause is measured.
        size_t configures = display->configures().size(), presents = display->presents().size();
        display->report(r.events);
        pump();
        EXPECT_THAT(spelled(), ElementsAreArray(r.heard));
        if (r.events[0].kind == input_event::configure) {
            RECT now;
            GetWindowRect(b, &now);
            EXPECT_EQ(text_of(now), "410,20,610,170");
            // The display put it there: it is not told again.
            EXPECT_EQ(display->configures().size(), configures);
        }
        if (r.events[0].kind == input_event::expose) {
            auto p = display->presents();
            // One present more, of the exposed rectangle alone, while the empty list above shows
            // that no window was asked to paint.
            ASSERT_EQ(p.size(), presents + 1);
            EXPECT_EQ(p.back().first, surface_of(b));
            ASSERT_EQ(p.back().second.size(), 1u);
            EXPECT_EQ(text_of(p.back().second[0]), "0,0,50,40");
        }
    }
    // The close row went through WM_SYSCOMMAND and WM_CLOSE to the end, so only B is left to
    // destroy; its child goes with it.
    EXPECT_FALSE(IsWindow(a));
    DestroyWindow(b);
}

TEST_F(backend_seam, a_display_may_keep_the_presented_pixels_until_it_hears_the_surface_changed) {
    // The fake reads what it kept a last time when it lets go: pixels freed
    // before it heard of the change would be read after they were freed.
    auto owned = std::make_unique<fake_display>();
    fake_display* display = owned.get();
    port::test::backend_scope scope(std::move(owned));
    HWND h = make_window(WS_POPUP | WS_VISIBLE | WS_THICKFRAME, 0, 0, 120, 80);
    // The fake needs pixels to keep before the first change, so the window is painted and
    // presented here.
    UpdateWindow(h);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"moved", [&] { SetWindowPos(h, HWND(), 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
        {"grown", [&] { SetWindowPos(h, HWND(), 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER); }},
        {"shrunk and moved", [&] { MoveWindow(h, 5, 5, 90, 60, TRUE); }},
        {"resized by the display",
         [&] { display->report({of_window(input_event::configure, h, RECT{5, 5, 165, 105})}); }},
        {"hidden, resized and shown",
         [&] {
             ShowWindow(h, SW_HIDE);
             SetWindowPos(h, HWND(), 0, 0, 130, 70, SWP_NOMOVE | SWP_NOZORDER);
             ShowWindow(h, SW_SHOW);
         }},
        {"maximised", [&] { ShowWindow(h, SW_MAXIMIZE); }},
        {"restored", [&] { ShowWindow(h, SW_RESTORE); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        change.second();
        pump();
        // A changed size gave up the old pixels; painting now presents the new ones, so kept() is
        // compared with the window as it stands, 160 x 100 after the display's resize.
        UpdateWindow(h);
        RECT now;
        GetWindowRect(h, &now);
        SIZE kept = display->kept(surface_of(h));
        EXPECT_EQ(kept.cx, now.right - now.left);
        EXPECT_EQ(kept.cy, now.bottom - now.top);
    }
    DestroyWindow(h);
}

TEST_F(backend_seam, a_handler_that_keeps_its_window_in_place_sends_it_back_where_it_was) {
    auto owned = std::make_unique<fake_display>();
    fake_display* display = owned.get();
    port::test::backend_scope scope(std::move(owned));
    HWND h = make_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    on(h, [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // lParam points at the position being proposed. Setting the flag drops the move but not
        // the size, and returning nothing lets the default handling go on.
        if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(l)->flags |= SWP_NOMOVE;
        return std::nullopt;
    });
    size_t before = display->configures().size();
    display->report({of_window(input_event::configure, h, RECT{300, 300, 500, 400})});
    pump();
    auto c = display->configures();
    // An accepted move is not told back, but this one ended elsewhere than the display put it, so
    // exactly one configure() corrects it: 200 x 100 again at (100, 100).
    ASSERT_EQ(c.size(), before + 1);
    EXPECT_EQ(c.back().surface, surface_of(h));
    EXPECT_EQ(text_of(c.back().rect), "100,100,300,200");
    DestroyWindow(h);
}

TEST_F(backend_seam, configure_carries_the_stacking_the_topmost_band_and_the_owner) {
    HWND a = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND o = make_window(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, a);
    HWND t = CreateWindowEx(WS_EX_TOPMOST, test_class, "", WS_POPUP | WS_VISIBLE, 20, 20, 50, 50, HWND(), HMENU(),
                            HINSTANCE(), nullptr);
    HWND n = make_window(WS_POPUP | WS_VISIBLE, 30, 30, 50, 50);
    auto z_of = [](HWND h) { return port::ui::headless_state(surface_of(h)).z; };
    auto expect_z = [&](HWND h, HWND below, bool topmost, HWND owner, const char* what) {
        z_hint z = z_of(h);
        // below is the surface directly above this one, so the window at the top has 0. With T, N,
        // O, A from the top, O names N.
        EXPECT_EQ(z.below, below ? surface_of(below) : 0u) << what;
        EXPECT_EQ(z.topmost, topmost) << what;
        EXPECT_EQ(z.owner, owner ? surface_of(owner) : 0u) << what;
    };
    // Top to bottom: T, N, O, A.
    expect_z(t, HWND(), true, HWND(), "T made");
    expect_z(n, t, false, HWND(), "N made");
    expect_z(o, n, false, a, "O made");
    expect_z(a, o, false, HWND(), "A made");
    // Raised, A takes O along above it: T, O, A, N.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    expect_z(o, t, false, a, "O after A raised");
    expect_z(a, o, false, HWND(), "A raised");
    expect_z(n, a, false, HWND(), "N after A raised");
    SetWindowPos(t, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(n, SW_HIDE);
    // Out of the band at the top of the rest, N hidden: T, O, A.
    expect_z(t, HWND(), false, HWND(), "T out of the band");
    expect_z(o, t, false, a, "O below T");
    expect_z(a, o, false, HWND(), "A at the bottom");
    int configures = port::ui::headless_state(surface_of(t)).configures;
    SetWindowPos(a, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(port::ui::headless_state(surface_of(t)).configures, configures) << "nothing moved";
    // O is missing from the list because it goes with its owner A.
    for (HWND h : {t, n, a}) DestroyWindow(h);
}

TEST_F(backend_seam, an_expose_is_presented_again_from_the_store_without_a_paint) {
    HWND h = make_window(WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 100, 60);
    pump();
    UpdateWindow(h);  // all drawn so far goes out
    surface_id s = surface_of(h);
    port::test::message_spy spy(h, {WM_PAINT, WM_NCPAINT, WM_ERASEBKGND});
    struct row {
        RECT lost, shown;
    };
    // The second rectangle reaches past the left and bottom edges and is cut to the 100 x 60
    // window: left -10 becomes 0 and bottom 90 becomes 60.
    const row rows[] = {{{5, 5, 30, 20}, {5, 5, 30, 20}}, {{-10, 50, 20, 90}, {0, 50, 20, 60}}};
    for (const row& r : rows) {
        int presents = port::ui::headless_state(s).presents;
        display_.input().expose(h, r.lost);
        // Read without pumping: the expose is answered before the call returns.
        port::ui::headless_surface after = port::ui::headless_state(s);
        EXPECT_EQ(after.presents, presents + 1);
        ASSERT_EQ(after.last_dirty.size(), 1u);
        EXPECT_EQ(text_of(after.last_dirty[0]), text_of(r.shown));
    }
    EXPECT_TRUE(spy.records().empty());
    DestroyWindow(h);
}

TEST_F(backend_seam, windows_painted_inside_a_present_batch_reach_the_display_as_one_put) {
    HWND top = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND left = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    HWND right = make_window(WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, top);
    for (HWND h : {left, right})
        on(h, [](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            // BeginPaint clears the update region; without it the window would be sent WM_PAINT
            // again and again and pump() would not end.
            HDC dc = BeginPaint(w, &ps);
            PatBlt(dc, 0, 0, 100, 100, WHITENESS);
            EndPaint(w, &ps);
            return 0;
        });
    pump();
    UpdateWindow(top);
    surface_id s = surface_of(top);
    port::test::message_spy spy(left, {WM_PAINT});
    // RDW_UPDATENOW paints before the call returns, so the counts can be checked straight after.
    auto repaint = [](HWND h) { RedrawWindow(h, nullptr, HRGN(), RDW_INVALIDATE | RDW_UPDATENOW); };
    int presents = port::ui::headless_state(s).presents;
    {
        port::present_batch outer;
        {
            // The end of the inner batch must not put anything, since the outer one is still open.
            port::present_batch inner;
            repaint(left);
        }
        repaint(right);
        EXPECT_EQ(spy.records().size(), 1u) << "painted at once";
        EXPECT_EQ(port::ui::headless_state(s).presents, presents) << "nothing put before the last batch ends";
    }
    port::ui::headless_surface after = port::ui::headless_state(s);
    EXPECT_EQ(after.presents, presents + 1);
    // The put may list its area as one rectangle or several, so they are joined: 0 to 100 and 100
    // to 200 give the full width. UnionRect ignores the empty start value.
    RECT all{};
    for (const RECT& r : after.last_dirty) UnionRect(&all, &all, &r);
    EXPECT_EQ(text_of(all), "0,0,200,100");
    // Outside a batch each immediate paint is put at once.
    repaint(left);
    EXPECT_EQ(port::ui::headless_state(s).presents, presents + 2);
    DestroyWindow(top);
}

TEST_F(backend_seam, input_drained_on_one_thread_reaches_the_windows_of_another) {
    HWND mine = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    std::atomic<uint32_t> theirs{0};
    std::atomic<surface_id> their_surface{0};
    std::atomic<int> their_tid{0};
    std::atomic<bool> closed{false};
    const int main_tid = port::thread_id();
    std::mutex spied;  // the handlers' table is the main thread's while it runs
    // Locked before the thread starts, so the other thread makes its window but cannot handle
    // messages until the spy is in place.
    spied.lock();
    std::thread other([&] {
        their_tid = port::thread_id();
        HWND h = make_window(WS_POPUP | WS_VISIBLE, 200, 0, 50, 50);
        their_surface = surface_of(h);
        // Set last: the main thread waits for it and then relies on the surface being set already.
        theirs = h.id();
        std::lock_guard<std::mutex> hold(spied);
        MSG m;
        // IsWindow is asked before sleeping, since after the close no message may come for this
        // thread and GetMessage would not return.
        while (IsWindow(h) && GetMessage(&m, HWND(), 0, 0)) {
            // Noted before the dispatch that destroys the window, so closed does not yet mean it
            // is gone; the main thread joins before it looks.
            if (m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) closed = true;
            DispatchMessage(&m);
        }
        // The main thread may be asleep, its own part done.
        PostThreadMessage(static_cast<DWORD>(main_tid), WM_NULL, 0, 0);
    });
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port::test::message_spy spy(HWND(theirs.load()), {WM_SYSCOMMAND});
    spied.unlock();
    // Reported for their window, drained by whichever thread polls first.
    input_event e;
    e.kind = input_event::close;
    e.surface = their_surface;
    EXPECT_NE(e.surface, 0u);
    EXPECT_TRUE(port::ui::headless_report(e));
    display_.run_until([&] { return closed.load(); }, std::chrono::seconds(2));
    other.join();
    EXPECT_TRUE(closed);
    ASSERT_EQ(spy.records().size(), 1u);
    EXPECT_EQ(spy.records()[0].thread, their_tid.load());
    EXPECT_FALSE(IsWindow(HWND(theirs.load())));
    DestroyWindow(mine);
}

TEST_F(backend_seam, a_test_chooses_its_backend_and_the_windows_surfaces_follow) {
    rq_state_guard env({"PORT_DISPLAY"});
    HWND h = make_window(WS_POPUP | WS_VISIBLE, 10, 10, 80, 40);
    pump();
    {
        auto owned = std::make_unique<fake_display>();
        fake_display* display = owned.get();
        port::test::backend_scope scope(std::move(owned));
        EXPECT_STREQ(port::ui::current_backend().name(), "fake");
        // Made again on the fake, placed and presented whole at the next turn.
        surface_id now = surface_of(h);
        ASSERT_NE(now, 0u);
        auto c = display->configures();
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.back().surface, now);
        EXPECT_EQ(text_of(c.back().rect), "10,10,90,50");
        UpdateWindow(h);
        auto p = display->presents();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(text_of(p.back().second.at(0)), "0,0,80,40");
        // Chosen from the environment anew.
        setenv("PORT_DISPLAY", "headless", 1);
        // Nested inside the fake's scope and so ended first; the fake's ends after it.
        port::test::backend_scope chosen(nullptr);
        EXPECT_STREQ(port::ui::current_backend().name(), "headless");
        EXPECT_TRUE(port::ui::headless_state(surface_of(h)).shown);
    }
    EXPECT_STREQ(port::ui::current_backend().name(), "headless");
    // Both scopes have ended, and the window must have a shown surface on the backend now in use
    // without being made again.
    port::ui::headless_surface back = port::ui::headless_state(surface_of(h));
    EXPECT_TRUE(back.live);
    EXPECT_TRUE(back.shown);
    DestroyWindow(h);
}

}  // namespace
}  // namespace ui_test
