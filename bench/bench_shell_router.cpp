// One router send through 50 receivers, none consuming, next to 50 virtual
// calls of the same handlers' work through pointers the compiler cannot see
// through (the receivers live in another unit).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/bench_receivers.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"

namespace {

constexpr int k_receivers = 50;

class counting_receiver : public messaging_dialog_class {
public:
    counting_receiver() {
        add_message_handler(selected_study_changed_message, [this](shell_word* words, int) -> port::win::LRESULT {
            total += words[0];
            return 1;
        });
    }
    int64_t total = 0;
};

void BM_router_send_through_50(benchmark::State& state) {
    message_router_class* router = create_message_router();
    std::vector<std::unique_ptr<counting_receiver>> receivers;
    for (int i = 0; i < k_receivers; ++i) {
        receivers.emplace_back(new counting_receiver);
        receivers.back()->CreateEx(0, nullptr, "", port::win::WS_POPUP, 0, 0, 1, 1, port::win::HWND(), port::win::HMENU());
        router->register_dialog(receivers.back().get());
    }
    shell_word words[2] = {1, 2};
    for (auto _ : state) benchmark::DoNotOptimize(router->send_message(selected_study_changed_message, words, 2));
    state.SetItemsProcessed(state.iterations());
    for (auto& r : receivers) router->unregister_dialog(r.get());
    receivers.clear();
    release_message_router();
}
BENCHMARK(BM_router_send_through_50);

void BM_50_virtual_calls(benchmark::State& state) {
    std::vector<std::unique_ptr<bench_receiver>> receivers;
    for (int i = 0; i < k_receivers; ++i) receivers.push_back(bench_make_receiver());
    shell_word words[2] = {1, 2};
    for (auto _ : state)
        for (auto& r : receivers) benchmark::DoNotOptimize(r->handle(words, 2));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_50_virtual_calls);

}  // namespace
