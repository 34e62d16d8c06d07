// 1,000 records, one connection each, from a client thread over loopback:
// through the station's signal listener, parsed, mapped by the main window
// and sent through the router to a receiver, next to a bare blocking
// accept-read-close loop that only counts the bytes. Wall time, both
// threads' work included.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/norva_log.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/main_window/signal_listener.h"

namespace {

using namespace port::win;

constexpr int k_records = 1000;
// Both servers take the whole burst into their backlog, so that the client
// never waits for them and the time is their work, not the scheduler's.
constexpr int k_backlog = 1024;

std::string record_bytes() {
    const int32_t integers[4] = {42, 0, 0, 0};
    std::string out(reinterpret_cast<const char*>(integers), sizeof integers);
    out += std::string("DICTATION_STARTED") + '\0' + "dr. a" + '\0' + '\0' + '\0';
    return out;
}

// Sends the records, each over a connection of its own.
void send_records(uint16_t port) {
    const std::string bytes = record_bytes();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < k_records; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::close(fd);
    }
}

// Counts the dictation messages; the last one wakes the loop.
class counting_receiver : public messaging_dialog_class {
public:
    counting_receiver() {
        add_message_handler(dictation_started_message, [this](shell_word* words, int) -> LRESULT {
            total += words[0];
            if (++count == k_records) PostMessage(WM_NULL, 0, 0);
            return 1;
        });
    }
    int count = 0;
    int64_t total = 0;
};

void BM_records_through_the_listener_into_the_router(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_AUDIT);
    norva_log_set_file_name("/dev/null");
    message_router_class* router = create_message_router();
    norva_ref_ptr<main_window_handler_class> main(new main_window_handler_class(102, nullptr));
    main->CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU());
    counting_receiver receiver;
    receiver.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU());
    router->register_dialog(&receiver);
    signal_listener_class listener;
    if (listener.listen_on(0, k_backlog) != 0) {
        state.SkipWithError("no listener");
        return;
    }
    const uint16_t port = static_cast<uint16_t>(listener.port());
    for (auto _ : state) {
        receiver.count = 0;
        std::thread client(send_records, port);
        MSG m{};
        while (receiver.count < k_records && GetMessage(&m, HWND(), 0, 0)) DispatchMessage(&m);
        client.join();
    }
    benchmark::DoNotOptimize(receiver.total);
    state.SetItemsProcessed(state.iterations() * k_records);
    listener.Close();
    router->unregister_dialog(&receiver);
    main.release();
    release_message_router();
}
BENCHMARK(BM_records_through_the_listener_into_the_router)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_bare_accept_read_close(benchmark::State& state) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(server, k_backlog) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    const uint16_t port = ntohs(a.sin_port);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::thread client(send_records, port);
        for (int i = 0; i < k_records; ++i) {
            const int fd = ::accept(server, nullptr, nullptr);
            char buffer[512];
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) bytes += got;
            ::close(fd);
        }
        client.join();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * k_records);
    ::close(server);
}
BENCHMARK(BM_bare_accept_read_close)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
