// 2032 mouse moves through the main window, which keeps the cell and the
// screen under the pointer and sends 1132 through the router to 20
// receivers, next to the router's own send of 1132 to the same receivers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "display/canvas/image_canvas.h"
#include "shell/seam/message_router.h"
#include "tools/main_window/main_window_handler.h"

namespace {

// Sends mouse moves to 20 registered receivers, either through the main window's message handling
// or straight from the router, and reports each send as one item. Both benchmarks build the same
// scene, main window included, so that just the path differs.
constexpr int k_receivers = 20;

class counting_receiver : public messaging_dialog_class {
public:
    counting_receiver() {
        add_message_handler(image_mouse_move_message, [this](shell_word* words, int) -> port::win::LRESULT {
            // Reads words[0] and words[2], so whoever sends this message has to pass at least
            // three words.
            total += words[0] + words[2];
            return 1;
        });
    }
    int64_t total = 0;
};

// The router with its receivers, and the main window.
struct scene {
    scene() {
        router = create_message_router();
        for (int i = 0; i < k_receivers; ++i) {
            receivers.emplace_back(new counting_receiver);
            receivers.back()->CreateEx(0, nullptr, "", port::win::WS_POPUP, 0, 0, 1, 1, port::win::HWND(),
                                       port::win::HMENU());
            router->register_dialog(receivers.back().get());
        }
        main = new main_window_handler_class(0, nullptr);
        main->CreateEx(0, nullptr, "main", port::win::WS_POPUP, 0, 0, 1280, 1024, port::win::HWND(), port::win::HMENU());
        main->layout_screens();
    }
    // The main window goes first, while the router is still there, and the receivers are
    // unregistered before they are deleted, so that the router isn't left holding dead pointers.
    ~scene() {
        main.release();
        for (auto& r : receivers) router->unregister_dialog(r.get());
        receivers.clear();
        release_message_router();
    }
    message_router_class* router;
    std::vector<std::unique_ptr<counting_receiver>> receivers;
    norva_ref_ptr<main_window_handler_class> main;
};

void BM_mouse_move_through_the_main_window(benchmark::State& state) {
    scene s;
    shell_word words[4] = {10, 20, 7, 0};
    for (auto _ : state) {
        // The mask wraps 1023 back to 0, so x changes on every move and stays inside the 1280 wide
        // window.
        words[0] = (words[0] + 1) & 1023;
        // SendMessage returns after the message has been handled, so the address of a local array
        // can be passed in it.
        benchmark::DoNotOptimize(s.main->SendMessage(CANVAS_MOUSE_MOVE, reinterpret_cast<port::win::WPARAM>(words), 4));
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(s.receivers.front()->total);
}
BENCHMARK(BM_mouse_move_through_the_main_window);

void BM_router_send_of_1132(benchmark::State& state) {
    scene s;
    shell_word words[3] = {10, 20, 7};
    for (auto _ : state) {
        words[0] = (words[0] + 1) & 1023;
        benchmark::DoNotOptimize(s.router->send_message(image_mouse_move_message, words, 3));
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(s.receivers.front()->total);
}
BENCHMARK(BM_router_send_of_1132);

}  // namespace
