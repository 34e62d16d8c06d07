// 1 MiB from a pseudo-terminal's far end to a window through the serial
// port's listener (blocks of at most 80 bytes, each a synchronous send to
// the GUI thread), beside a bare read() loop on the same kind of line (aim:
// within 2 times).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "port/afx/afx.h"
#include "port/serial/comm.h"
#include "port/ui/ui.h"
#include "shell/seam/shell_messages.h"
#include "tests/support/pty_peer.h"
#include "tools/cine/serial_communication.h"

namespace {

using namespace port::win;

// Times 1 MiB on its way from a writer thread at the far end of a pseudo-terminal, once arriving
// as window messages and once through read(). In both cases a fresh writer fills the line while
// the benchmark thread drains it and counts bytes. The writer is joined before the next pass
// starts, so two writers never share the line.
const size_t k_total = 1 << 20;

class counting_owner : public port::afx::CWnd {
public:
    counting_owner() { CreateEx(0, nullptr, "Bench", WS_POPUP, 0, 0, 10, 10, HWND(), 0); }
    ~counting_owner() override { DestroyWindow(); }
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        // The length of a block is taken from lParam, so the total grows by bytes and not by
        // messages: 1 MiB in full 80-byte blocks takes 13,108 of them.
        if (message == serial_data_message) {
            received += static_cast<size_t>(l);
            return 1;
        }
        return port::afx::CWnd::WindowProc(message, w, l);
    }
    size_t received = 0;
};

// The peer is captured by reference and must outlive the thread, which both callers ensure by
// joining. 256 chunks of 4,096 bytes make exactly k_total.
std::thread writer(const rq_pty_peer& peer) {
    return std::thread([&peer] {
        const std::vector<uint8_t> chunk(4096, 0x41);
        for (size_t put = 0; put < k_total; put += chunk.size()) peer.send(chunk);
    });
}

void BM_serial_listener_to_window(benchmark::State& state) {
    rq_pty_peer peer;
    counting_owner owner;
    serial_communication_class port(1, 1200, 8, 0, 0, owner.m_hWnd);
    if (port.open_connection() != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        // Cleared before the writer starts, or the first blocks could be wiped from the count.
        owner.received = 0;
        std::thread w = writer(peer);
        // Blocks are sent synchronously to this thread, so it must pump while it waits; joining
        // the writer first could stall the line.
        port::wait_pumping_sends([&] { return owner.received >= k_total; }, std::chrono::seconds(60));
        w.join();
    }
    port.close_connection();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_total));
}
BENCHMARK(BM_serial_listener_to_window)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bare_read_loop(benchmark::State& state) {
    rq_pty_peer peer;
    const int fd = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // As large as the listener's biggest block, to keep the read sizes comparable.
    std::vector<uint8_t> buffer(80);
    for (auto _ : state) {
        size_t got = 0;
        std::thread w = writer(peer);
        while (got < k_total) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                got += static_cast<size_t>(n);
                continue;
            }
            // On the non-blocking descriptor an empty line makes read() fail at once; poll then
            // sleeps until data comes, for at most a second.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
        }
        w.join();
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_total));
}
BENCHMARK(BM_bare_read_loop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
