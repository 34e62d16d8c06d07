// Presenting a whole 1920 x 1080 dirty frame to an Xvfb of the bench's own,
// through MIT-SHM (with the server's completion) and through XPutImage (with
// a round trip, so the server has copied it), next to a memcpy of the same
// bytes. Needs Xvfb on the path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "port/gdi/surface.h"
#include "port/testkit/xvfb.h"
#include "port/ui/backend.h"
#include "port/x11/x11.h"

namespace {

const int W = 1920, H = 1080;

port::test::xvfb& server() {
    static port::test::xvfb* x = new port::test::xvfb;
    return *x;
}

// The x11 backend in force with one shown surface of the frame's size, and
// a store to present from.
struct frame {
    port::ui::backend* backend = nullptr;
    std::shared_ptr<port::gdi::surface_obj> store;
    port::ui::surface_id surface = 0;

    explicit frame(bool shm) {
        setenv("PORT_X11_SHM", shm ? "on" : "0", 1);
        std::unique_ptr<port::ui::backend> made = port::x11::make_backend();
        if (!made) return;
        port::ui::set_backend(std::move(made));
        backend = &port::ui::current_backend();
        store = port::gdi::surface_make(W, H);
        port::ui::toplevel_desc d;
        d.rect = port::win::RECT{0, 0, W, H};
        d.kind = port::ui::toplevel_desc::popup;
        surface = backend->create_toplevel(d);
        backend->configure(surface, d.rect, port::ui::z_hint{});
        backend->show(surface, true);
    }
    ~frame() {
        if (backend) backend->destroy(surface);
    }
};

void present_frame(benchmark::State& state, bool shm) {
    if (!server().running()) {
        state.SkipWithError(("no Xvfb: " + server().error()).c_str());
        return;
    }
    frame f(shm);
    if (!f.backend) {
        state.SkipWithError("the x11 backend did not start");
        return;
    }
    port::gdi::surface_pixels view = port::gdi::surface_view(*f.store);
    // Something other than zeros, as a frame would be.
    std::memset(const_cast<uint8_t*>(view.bits), 0x5A, static_cast<size_t>(view.stride) * H);
    const std::vector<port::win::RECT> all{port::win::RECT{0, 0, W, H}};
    // A scratch sink: the bench reads no input.
    struct drop_sink : port::ui::input_sink {
        void event(const port::input_event&) override {}
    } sink;
    for (auto _ : state) {
        f.backend->present(f.surface, view, all);
        // A round trip: the server has copied the frame; the drain takes
        // the shared segment's completion.
        port::x11::sync();
        f.backend->drain(sink);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(W) * H * 4);
}

void BM_present_shm(benchmark::State& state) { present_frame(state, true); }
void BM_present_plain(benchmark::State& state) { present_frame(state, false); }

void BM_memcpy_frame(benchmark::State& state) {
    std::vector<uint8_t> from(static_cast<size_t>(W) * H * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

BENCHMARK(BM_memcpy_frame)->UseRealTime();
BENCHMARK(BM_present_shm)->UseRealTime();
BENCHMARK(BM_present_plain)->UseRealTime();

}  // namespace
