// Messages per second: a same-thread send next to a plain indirect call; a
// post taken and dispatched next to that send; a cross-thread send round
// trip next to a bare two-thread eventfd ping-pong; and setting and killing
// one timer on a window that holds 10 timers next to one that holds 100,000;
// a post taken beside an empty queue next to one held just under its cap.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "port/ui/ui.h"

namespace {

using namespace port::win;

// Measures what each way of reaching a window procedure costs, from a bare function call to a
// round trip between threads, and how timers and queued posts scale. The procedure replies to
// WM_USER with w + 1, so the work at the far end is trivial and the transport dominates. A window
// belongs to the thread that creates it, so the cross-thread case makes its window inside the
// second thread and runs the message loop there.
LRESULT answer(HWND h, UINT m, WPARAM w, LPARAM l) {
    return m == WM_USER ? static_cast<LRESULT>(w + 1) : DefWindowProc(h, m, w, l);
}

HWND make_target() {
    WNDCLASS wc{};
    wc.lpfnWndProc = answer;
    wc.lpszClassName = "rq bench window";
    // If the class is already registered, the lookup overwrites wc, which is not read again; the
    // window is created by name.
    if (!GetClassInfo(HINSTANCE(), wc.lpszClassName, &wc)) RegisterClass(&wc);
    return CreateWindowEx(0, "rq bench window", "", WS_POPUP, 0, 0, 1, 1, HWND(), 0, HINSTANCE(), nullptr);
}

void BM_plain_indirect_call(benchmark::State& state) {
    WNDPROC proc = answer;
    benchmark::DoNotOptimize(proc);
    WPARAM i = 0;
    for (auto _ : state) {
        // Hides the pointer's value on each turn, so the call stays indirect and is not inlined.
        // The handle 1 is made up, which works because the procedure does not use it for WM_USER.
        benchmark::DoNotOptimize(proc);
        benchmark::DoNotOptimize(proc(HWND(1u), WM_USER, i++, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plain_indirect_call);

void BM_send_same_thread(benchmark::State& state) {
    HWND h = make_target();
    WPARAM i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(h, WM_USER, i++, 0));
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(h);
}
BENCHMARK(BM_send_same_thread);

void BM_post_get_dispatch(benchmark::State& state) {
    HWND h = make_target();
    WPARAM i = 0;
    MSG m;
    for (auto _ : state) {
        PostMessage(h, WM_USER, i++, 0);
        // Takes back the message just posted, so the queue does not grow from turn to turn.
        GetMessage(&m, HWND(), 0, 0);
        benchmark::DoNotOptimize(DispatchMessage(&m));
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(h);
}
BENCHMARK(BM_post_get_dispatch);

void BM_send_cross_thread(benchmark::State& state) {
    // Zero means not ready. The second thread stores tid before target, so once the main thread
    // sees a nonzero target, tid is valid too.
    std::atomic<uint32_t> target{0};
    std::atomic<DWORD> tid{0};
    std::thread gui([&] {
        HWND h = make_target();
        tid = GetCurrentThreadId();
        target = h.id();
        MSG m;
        while (GetMessage(&m, HWND(), 0, 0)) DispatchMessage(&m);
        // Only the thread that created a window may destroy it, so this happens here and not after
        // the join.
        DestroyWindow(h);
    });
    while (!target) std::this_thread::yield();
    HWND h(target.load());
    WPARAM i = 0;
    // The sender blocks until the other thread, waiting in GetMessage, has run the procedure and
    // replied.
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(h, WM_USER, i++, 0));
    state.SetItemsProcessed(state.iterations());
    // WM_QUIT makes GetMessage return 0 and ends the loop. The join must come before the atomics
    // go out of scope, since the thread holds them by reference.
    PostThreadMessage(tid, WM_QUIT, 0, 0);
    gui.join();
}
BENCHMARK(BM_send_cross_thread)->UseRealTime();

// The bare transport beneath a cross-thread send: one eventfd each way, each
// side waiting in poll().
void BM_eventfd_ping_pong(benchmark::State& state) {
    int ping = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), pong = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> stop{false};
    // Sleeps without a timeout until the counter is nonzero; the read then returns it and resets
    // it to zero, so the next wait blocks again.
    auto wait_read = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, -1);
        uint64_t n;
        return read(fd, &n, sizeof n) == 8 ? n : 0;
    };
    std::thread other([&] {
        for (;;) {
            wait_read(ping);
            if (stop) break;
            uint64_t one = 1;
            if (write(pong, &one, sizeof one) != 8) break;
        }
    });
    uint64_t one = 1;
    for (auto _ : state) {
        if (write(ping, &one, sizeof one) != 8) break;
        benchmark::DoNotOptimize(wait_read(pong));
    }
    state.SetItemsProcessed(state.iterations());
    // The flag must be set before the wake-up. In the other order the thread could wake, see
    // false, answer on pong and sleep in poll for good, and the join would hang.
    stop = true;
    if (write(ping, &one, sizeof one) != 8) state.SkipWithError("could not stop the other thread");
    other.join();
    close(ping);
    close(pong);
}
BENCHMARK(BM_eventfd_ping_pong)->UseRealTime();

void BM_set_and_kill_timer_beside(benchmark::State& state) {
    HWND h = make_target();
    const UINT_PTR others = static_cast<UINT_PTR>(state.range(0));
    // One hour in milliseconds, so the standing timers do not come due while the loop runs.
    for (UINT_PTR id = 1; id <= others; ++id) SetTimer(h, id, 3600000, nullptr);
    for (auto _ : state) {
        // With 10 others, ids 1 to 10 stand and id 11 is set and killed, so the count is back at
        // 10 after each turn.
        benchmark::DoNotOptimize(SetTimer(h, others + 1, 3600000, nullptr));
        benchmark::DoNotOptimize(KillTimer(h, others + 1));
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(h);
}
BENCHMARK(BM_set_and_kill_timer_beside)->Arg(10)->Arg(100000);

void BM_post_beside_pending(benchmark::State& state) {
    HWND h = make_target();
    const int pending = static_cast<int>(state.range(0));
    for (int k = 0; k < pending; ++k) PostMessage(h, WM_USER, 0, 0);
    WPARAM i = 0;
    MSG m;
    for (auto _ : state) {
        PostMessage(h, WM_USER, i++, 0);
        // Posts come out oldest first, so this takes an earlier message while any are pending.
        // With 9,998 pending the queue goes to 9,999 and back each turn.
        GetMessage(&m, HWND(), 0, 0);
        benchmark::DoNotOptimize(DispatchMessage(&m));
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(h);
    // Empties this thread's queue so that leftovers do not add to the pending count of the next
    // run.
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
    }
}
BENCHMARK(BM_post_beside_pending)->Arg(0)->Arg(9998);

}  // namespace
