// Messages: sends across threads, the queue's order, filtered peeking,
// registered names, quitting, and what happens when a window or its thread
// goes away while a send waits.
#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "port/core/thread_id.h"
#include "port/ui/input.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

// Drives the message functions with real threads and a clock moved by hand, then checks results,
// last errors and the exact order of messages taken. Window behaviour comes from handlers given to
// on(), which return a result or std::nullopt when they have none of their own. A worker's results
// sit in plain variables that the test reads after joining it, while atomics carry what must be
// seen earlier. The queue-limit and name-limit tests do without the fixture, since one needs a
// fresh thread per setting and the other a child process.
class messages : public ui_fixture {};

// The test's thread owns the window, so the worker's send can be answered only while this thread
// serves sends. Joining the worker without the pumping wait would deadlock: the worker waits for
// an answer and this thread for the worker.
TEST_F(messages, a_workers_send_is_served_while_the_gui_thread_waits_pumping_sends) {
    HWND serial = make_window(WS_POPUP, 0, 0, 10, 10);
    int handled_on = 0;
    on(serial, [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m != 5120) return std::nullopt;
        handled_on = port::thread_id();
        // The bytes (NUL after them) first, their number second.
        const unsigned char* block = reinterpret_cast<const unsigned char*>(w);
        LRESULT sum = 0;
        for (LPARAM i = 0; i < l; ++i) sum += block[i];
        // A sum of unsigned bytes is never negative, so -1 can only mean that the byte after the
        // counted ones was not zero.
        return block[l] == 0 ? sum : -1;
    });
    std::vector<unsigned char> seen_in_spy;
    port::test::message_spy spy(serial, {5120}, [&](const port::test::message_spy::record& r) {
        // The block lives on the sender's stack for the send's length.
        const unsigned char* block = reinterpret_cast<const unsigned char*>(r.w);
        // Copies the bytes while the send is still going on. The record keeps only the pointer's
        // value, which is dangling once the worker's lambda has returned.
        seen_in_spy.assign(block, block + r.l);
    });
    // Only this flag is read while the worker runs, so only it is atomic. It is set after answer,
    // and answer and worker_tid are read after the join.
    std::atomic<bool> done{false};
    LRESULT answer = 0;
    int worker_tid = 0;
    std::thread worker([&] {
        worker_tid = port::thread_id();
        unsigned char block[84];
        // Fills bytes 0 to 79 with 1 to 80, so the handler's sum is 80 * 81 / 2 = 3240 and the
        // last byte the spy copies is 80. A lost or shifted byte would change one of them.
        for (int i = 0; i < 80; ++i) block[i] = static_cast<unsigned char>(i + 1);
        block[80] = 0;
        answer = SendMessage(serial, 5120, reinterpret_cast<WPARAM>(block), 80);
        done = true;
    });
    EXPECT_TRUE(port::wait_pumping_sends([&] { return done.load(); }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_EQ(answer, 80 * 81 / 2);
    EXPECT_EQ(handled_on, port::thread_id());
    ASSERT_EQ(spy.records().size(), 1u);
    // The record names the sending thread, while handled_on above names the thread the handler ran
    // on, which is the window's owner.
    EXPECT_EQ(spy.records()[0].thread, worker_tid);
    EXPECT_FALSE(spy.records()[0].posted);
    ASSERT_EQ(seen_in_spy.size(), 80u);
    EXPECT_EQ(seen_in_spy[79], 80);
    // Nothing more comes: the cap ends the wait.
    EXPECT_FALSE(port::wait_pumping_sends([] { return false; }, std::chrono::milliseconds(30)));
    DestroyWindow(serial);
}

// This thread sends WM_USER and waits. The other thread's handler answers it by sending WM_USER +
// 1 back, which this thread has to serve inside its own waiting SendMessage. If a waiting send did
// not serve incoming ones, both threads would hang.
TEST_F(messages, two_threads_sending_to_each_other_serve_each_other_while_they_wait) {
    HWND mine = make_window(WS_POPUP, 0, 0, 10, 10);
    on(mine, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 1) return 5;
        return std::nullopt;
    });
    std::atomic<uint32_t> theirs{0};
    std::atomic<DWORD> their_tid{0};
    std::thread other([&] {
        HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
        on(h, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_USER) return SendMessage(mine, WM_USER + 1, 0, 0) + 1;
            return std::nullopt;
        });
        // Stored before theirs, because the test spins on theirs alone and then uses both. A
        // nonzero window id thus also says that the thread id is there and the handler is set.
        their_tid = GetCurrentThreadId();
        theirs = h.id();
        MSG msg;
        while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
        EXPECT_EQ(msg.wParam, 4u);
        DestroyWindow(h);
    });
    while (!theirs) std::this_thread::yield();
    // The inner send returns 5 and the other thread's handler adds 1, so 6 shows that both answers
    // came through.
    EXPECT_EQ(SendMessage(HWND(theirs.load()), WM_USER, 0, 0), 6);
    // A WM_QUIT posted to the thread ends its GetMessage loop, and the 4 arrives as wParam. After
    // the join the same thread id names no living thread, so the next post has to fail.
    EXPECT_TRUE(PostThreadMessage(their_tid, WM_QUIT, 4, 0));
    other.join();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessage(their_tid, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    DestroyWindow(mine);
}

// The result starts at -1 so that the 0 must come from the failed send. This thread must not pump
// between the worker's send and DestroyWindow, or the send would be served normally.
TEST_F(messages, a_send_to_a_window_destroyed_before_it_is_served_returns_0_with_1400) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    std::atomic<bool> sending{false};
    LRESULT result = -1;
    DWORD error = 0;
    std::thread worker([&] {
        sending = true;
        result = SendMessage(h, WM_USER, 0, 0);
        // The last error belongs to the calling thread, so the worker reads it itself, straight
        // after the send.
        error = GetLastError();
    });
    while (!sending) std::this_thread::yield();
    // The flag is raised just before SendMessage, not inside it, so the pause gives the worker
    // time to be waiting in the send.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DestroyWindow(h);  // without serving the send
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
}

// The owner blocks on a condition variable and never pumps, so the send can end only through the
// thread's death. The check in the middle shows that the send does not give up earlier.
TEST_F(messages, a_send_to_a_thread_that_ended_returns_0_with_1400) {
    std::mutex lock;
    std::condition_variable cv;
    bool leave = false;
    std::atomic<uint32_t> theirs{0};
    std::thread owner([&] {
        theirs = make_window(WS_POPUP, 0, 0, 10, 10).id();
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return leave; });
        // Ends without a loop and without destroying its window.
    });
    while (!theirs) std::this_thread::yield();
    std::atomic<bool> sent{false};
    LRESULT result = -1;
    DWORD error = 0;
    std::thread sender([&] {
        result = SendMessage(HWND(theirs.load()), WM_USER, 0, 0);
        error = GetLastError();
        sent = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(sent);  // waits while the thread lives
    {
        std::lock_guard<std::mutex> hold(lock);
        // Changed under the lock, so the owner cannot test the predicate, find it false and then
        // miss the notification before it sleeps.
        leave = true;
    }
    cv.notify_all();
    owner.join();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(HWND(theirs.load())));
}

TEST_F(messages, posted_before_paint_before_timer) {
    HWND h = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);  // the paint of showing
    // The timer, the paint and the post are set up in the reverse of the order expected below, so
    // the result shows the queue's ranking and not the order of the calls.
    SetTimer(h, 1, 10, nullptr);
    // Makes the 10 ms timer due without real waiting. Although 20 ms pass, a single WM_TIMER is
    // expected, and with the clock standing still the loop runs dry.
    display_.clock()->advance(20);
    InvalidateRect(h, nullptr, TRUE);
    PostMessage(h, WM_USER, 0, 0);
    std::vector<UINT> order;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        // Needed for the loop to end: WM_PAINT is not removed by peeking but goes on being offered
        // until its dispatch validates the window.
        DispatchMessage(&m);
    }
    EXPECT_THAT(order, ElementsAre(WM_USER, WM_PAINT, WM_TIMER));
    RECT r;
    EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));  // dispatching WM_PAINT validated it
    DestroyWindow(h);
}

TEST_F(messages, update_region_collects_invalid_rectangles) {
    HWND h = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 80);
    // Showing the window leaves it invalid, so this empties the region before the test adds its
    // own rectangles.
    ValidateRect(h, nullptr);
    RECT a{10, 10, 20, 20}, b{50, 40, 200, 60}, r;
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    // The answer is the bounding box of both rectangles, 10 10 200 60, cut to the 100 by 80 client
    // area. Once b is validated only a is left, so the right edge falls back to 20.
    ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 100);  // cut to the client area
    EXPECT_EQ(r.bottom, 60);
    ValidateRect(h, &b);
    ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
    EXPECT_EQ(r.right, 20);
    ValidateRect(h, nullptr);
    EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, HWND(), WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(h);
}

TEST_F(messages, peek_filtered_by_window_takes_only_its_messages_and_leaves_the_others_in_order) {
    HWND a = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND b = make_window(WS_POPUP, 0, 0, 10, 10);
    // The empty list names no message numbers, yet the spy ends with b's three posts, though
    // nothing is dispatched here. The peek that removes nothing adds no record.
    port::test::message_spy spy(b, {});
    for (UINT i = 0; i < 3; ++i) {
        PostMessage(a, WM_USER + i, i, 0);
        PostMessage(b, WM_USER + 10 + i, i, 0);
    }
    MSG m;
    std::vector<UINT> taken;
    while (PeekMessage(&m, a, 0, 0, PM_REMOVE)) taken.push_back(m.message);
    EXPECT_THAT(taken, ElementsAre(WM_USER, WM_USER + 1, WM_USER + 2));
    // WM_USER + 10 is ahead in the queue but below the range, so it is skipped. PM_NOREMOVE leaves
    // everything in place, and the next loop still finds all three.
    EXPECT_TRUE(PeekMessage(&m, HWND(), WM_USER + 11, WM_USER + 12, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 11u);  // the range filter
    taken.clear();
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) taken.push_back(m.message);
    EXPECT_THAT(taken, ElementsAre(WM_USER + 10, WM_USER + 11, WM_USER + 12));
    EXPECT_EQ(spy.records().size(), 3u);
    EXPECT_TRUE(spy.records()[0].posted);
    // Posts still queued for a window die with it.
    PostMessage(a, WM_USER, 0, 0);
    DestroyWindow(a);
    EXPECT_FALSE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    SetLastError(0);
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(b);
}

// The filter names the top window, yet messages for its child and grandchild must come too, from
// each source the queue has. The other window's post is made first, so the filter has to step over
// it.
TEST_F(messages, a_window_filter_takes_its_descendants_posts_input_paints_and_timers_and_quit_passes_any_range) {
    // A progress window pumping only its own messages, its bar and the bar's
    // label, and another window.
    HWND progress = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 50);
    HWND bar = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 180, 20, progress);
    HWND label = make_window(WS_CHILD | WS_VISIBLE, 2, 2, 50, 16, bar);
    HWND other = make_window(WS_POPUP | WS_VISIBLE, 300, 0, 50, 50);
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);
    PostMessage(other, WM_USER, 0, 0);
    PostMessage(label, WM_USER + 1, 0, 0);
    PostMessage(bar, WM_USER + 2, 0, 0);
    PostMessage(progress, WM_USER + 3, 0, 0);
    port::input_event over_label;
    over_label.kind = port::input_event::move;
    // The label starts at 2, 2 in the bar, which starts at 10, 10 in the progress window, so it
    // covers 12, 12 to 62, 28 on the screen. The point 20, 20 lies in it.
    over_label.screen = POINT{20, 20};
    port::input_feed(over_label);
    InvalidateRect(bar, nullptr, FALSE);
    SetTimer(label, 9, 10, nullptr);
    display_.clock()->advance(10);
    std::vector<std::pair<HWND, UINT>> taken;
    while (PeekMessage(&m, progress, 0, 0, PM_REMOVE)) {
        taken.emplace_back(m.hwnd, m.message);
        DispatchMessage(&m);
        // Stops the timer after its first message, so that it cannot give the loop another.
        if (m.message == WM_TIMER) KillTimer(label, 9);
    }
    // Posts come first, in the order they were made and not in the order of the window tree, then
    // input, paint and timer.
    const std::vector<std::pair<HWND, UINT>> want = {
        {label, WM_USER + 1}, {bar, WM_USER + 2},  {progress, WM_USER + 3},
        {label, WM_MOUSEMOVE}, {bar, WM_PAINT}, {label, WM_TIMER}};
    EXPECT_EQ(taken, want);
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other);

    PostQuitMessage(5);
    // This post lies outside the range asked for next, so GetMessage passes it over and gives the
    // quit, which no range holds back. The quit is then used up, and the following peek finds the
    // post.
    PostMessage(other, WM_USER + 20, 0, 0);
    EXPECT_FALSE(GetMessage(&m, HWND(), WM_USER, WM_USER + 10));
    EXPECT_EQ(m.message, UINT{WM_QUIT});
    EXPECT_EQ(m.wParam, WPARAM{5});
    EXPECT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT{WM_USER + 20});
    DestroyWindow(progress);
    DestroyWindow(other);
}

TEST_F(messages, posts_of_another_thread_and_of_this_one_keep_the_order_they_were_made_in) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    PostMessage(h, WM_USER + 1, 0, 0);
    // Joining at once fixes the order of the four posts. Posts of the thread itself and of others
    // are held apart, so taking them has to merge the two sides by the time each was made.
    std::thread([&] { PostMessage(h, WM_USER + 2, 0, 0); }).join();
    PostMessage(h, WM_USER + 3, 0, 0);
    std::thread([&] { PostMessage(h, WM_USER + 4, 0, 0); }).join();
    std::vector<UINT> taken;
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) taken.push_back(m.message - WM_USER);
    EXPECT_THAT(taken, ElementsAre(1, 2, 3, 4));
    DestroyWindow(h);
}

TEST_F(messages, quit_ends_get_message_with_its_code_after_the_posts) {
    PostThreadMessage(GetCurrentThreadId(), WM_USER, 1, 0);
    PostQuitMessage(3);
    MSG m;
    // The thread message was posted before the quit and comes out first. GetMessage then returns
    // false for the quit and still fills in the message, with the exit code in wParam.
    EXPECT_TRUE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_USER + 0u);
    EXPECT_FALSE(GetMessage(&m, HWND(), 0, 0));
    EXPECT_EQ(m.message, WM_QUIT + 0u);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(messages, registered_names_give_one_number_per_name_without_case) {
    UINT add = RegisterWindowMessage("ADD_TO_WORKLIST");
    EXPECT_GE(add, 0xC000u);
    EXPECT_LE(add, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("add_to_worklist"), add);
    UINT update = RegisterWindowMessage("UPDATE_FORM");
    EXPECT_NE(update, add);
    EXPECT_GE(update, 0xC000u);
    // The cast gives both elements the type const char*, without which the loop's list could not
    // be deduced. Zero can report failure because it lies outside the range of registered numbers.
    for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
        SetLastError(0);
        EXPECT_EQ(RegisterWindowMessage(bad), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// A thread's posted queue holds at most the limit port.conf sets (10000
// unless set); further posts fail with 1816, and taking messages makes room
// again. The thread's own posts and other threads' are held apart, each side
// up to the limit. A flood of refusals makes one line when a side fills and
// one with their count when it has drained to half.
TEST(post_queue, a_full_queue_fails_further_posts_with_1816) {
    struct one_case {
        const char* setting;  // nullptr: not set
        int limit;
    };
    for (const one_case& c : {one_case{nullptr, 10000}, one_case{"300", 300}}) {
        SCOPED_TRACE(c.setting ? c.setting : "default");
        rq_state_guard guard({"PORT_UI_POST_QUEUE_LIMIT"});
        if (c.setting)
            setenv("PORT_UI_POST_QUEUE_LIMIT", c.setting, 1);
        else
            unsetenv("PORT_UI_POST_QUEUE_LIMIT");
        rq_log_capture log;
        // A thread of its own: the limit is read once per thread.
        std::atomic<DWORD> tid{0};
        std::atomic<bool> checked{false};
        int own_accepted = 0, taken = 0;
        DWORD own_error = 0;
        // Fills its own side, publishes its id, then takes nothing until checked is set. Were it
        // to take messages earlier, the other side would find room again and the counts would not
        // be exact.
        std::thread owner([&] {
            register_test_class();
            HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
            int ok = 0;
            while (PostMessage(h, WM_USER, 0, 0)) ++ok;
            own_error = GetLastError();
            own_accepted = ok;
            // The loop above ended on one refusal, so these 999 bring it to the 1000 that the log
            // line must report. The other side makes 1 + 1999 = 2000 the same way.
            for (int i = 0; i < 999; ++i) PostMessage(h, WM_USER, 0, 0);
            tid = GetCurrentThreadId();
            while (!checked) std::this_thread::yield();
            MSG m;
            while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE))
                if (m.message == WM_USER) ++taken;
            // Room again once the queue is taken.
            EXPECT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0));
            DestroyWindow(h);
        });
        while (!tid) std::this_thread::yield();
        // Other threads' posts are held apart from the thread's own and
        // fill up the same way.
        int others = 0;
        while (PostThreadMessage(tid, WM_USER, 0, 0)) ++others;
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
        for (int i = 0; i < 1999; ++i) PostThreadMessage(tid, WM_USER, 0, 0);
        checked = true;
        owner.join();
        EXPECT_EQ(own_accepted, c.limit);
        EXPECT_EQ(own_error, ERROR_NOT_ENOUGH_QUOTA);
        EXPECT_EQ(others, c.limit);
        // Both sides were full at once, so the owner takes 600 messages at a limit of 300 and
        // 20000 at the default.
        EXPECT_EQ(taken, 2 * c.limit);
        int full_lines = 0;
        // Each matching line adds 1. Two are expected, one for each side, in spite of 3000
        // refusals.
        for (const std::string& line : log.lines()) full_lines += line.find(" is full; message ") != std::string::npos;
        EXPECT_EQ(full_lines, 2) << log.text();
        EXPECT_TRUE(rq_logged(log, 'E', "port::PostMessage: the queue of thread"));
        EXPECT_TRUE(rq_logged(log, 'E', "port::PostThreadMessage: the queue of thread"));
        EXPECT_TRUE(rq_logged(log, 'E', "has room again; 1000 of its own posts were refused")) << log.text();
        EXPECT_TRUE(rq_logged(log, 'E', "has room again; 2000 other threads' posts were refused")) << log.text();
    }
}

// The numbers 0xC000 to 0xFFFF hold 16384 names: "name 0" and the 16383 of the loop. A name
// already known must still give its number when the table is full. The threadsafe style runs the
// test program anew for the child, so names taken by earlier tests do not count, and exit codes 1
// to 3 tell which check failed.
TEST(registered_names, the_16385th_name_fails_with_8) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // In a child process: the names stay taken for the process's life.
    EXPECT_EXIT(
        {
            UINT first = RegisterWindowMessage("name 0");
            for (int i = 1; i < 16384; ++i)
                if (!RegisterWindowMessage(("name " + std::to_string(i)).c_str())) std::_Exit(1);
            if (RegisterWindowMessage("name 0") != first) std::_Exit(2);
            SetLastError(0);
            if (RegisterWindowMessage("one too many") != 0 || GetLastError() != ERROR_NOT_ENOUGH_MEMORY) std::_Exit(3);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ui_test
