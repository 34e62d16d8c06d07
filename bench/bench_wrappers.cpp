// A host's start-up through a control wrapper: the snapshot manager's twelve
// settings from the station environment and its start (Refresh), each an
// InvokeHelper on the control's window, next to the same thirteen calls as
// ready invoke calls on the control's component (arguments made once).
// Both run against the same recording control, whose record is emptied
// after each start-up in both.
#include <benchmark/benchmark.h>

#include <vector>

#include "port/com/site.h"
#include "port/components/recording.h"
#include "tools/wrappers/snapshot_manager.h"
#include "tools/wrappers/station_environment.h"

namespace {

using namespace port::win;
using port::com::variant;

// Each benchmark function makes its own host, so the two do not share a record. The recording
// pointer holds no reference and is usable only while the control lives; it is null when the
// control is not a recording one, which both benchmarks test before their loop.
struct host {
    port::afx::CWnd window;
    C_snapshot_manager control;
    port::components::recording_component* recording = nullptr;
    host() {
        // The static makes registration happen once per process however many hosts are built. The
        // comma expression drops the call's own result and yields true.
        static const bool registered = (port::components::register_components(), true);
        (void)registered;
        // The parent has to exist first, because the control is created as its child.
        window.CreateEx(0, nullptr, "host", WS_OVERLAPPED, port::afx::CRect(0, 0, 400, 300), nullptr, 0);
        control.Create(nullptr, "", WS_CHILD | WS_VISIBLE, port::afx::CRect(0, 0, 300, 200), &window, 1673);
        // Looked up through the window handle, so this must follow Create.
        recording = port::components::recording_of(port::com::control_dispatch(control.m_hWnd).get());
    }
    ~host() { window.DestroyWindow(); }
};

// Both benchmarks take their values from here, which keeps the arguments equal on the two sides.
station_environment_class environment() {
    station_environment_class env(1, "radiologist", false);
    env.ae_ref = 12;
    env.log_file = "/var/log/rq7410/display.log";
    env.font_name = "Tahoma";
    env.font_size = 9;
    return env;
}

void BM_start_up_through_the_wrapper(benchmark::State& state) {
    host h;
    if (!h.recording) {
        state.SkipWithError("no snapshot manager control");
        return;
    }
    const station_environment_class env = environment();
    C_snapshot_manager& c = h.control;
    for (auto _ : state) {
        c.SetUserId(env.user_id.text());
        c.SetMonitorsDown(env.monitors_down);
        c.SetMonitorsAcross(env.monitors_across);
        c.SetMonitorNumber(env.monitor_number);
        c.SetLogFile(env.log_file.text());
        c.SetLogLevel(env.log_level);
        c.SetLanguage(env.language.text());
        c.SetMonitorSize(env.monitor_size.text());
        c.SetFontSize(env.font_size);
        c.SetFontName(env.font_name.text());
        c.SetDbConnection(env.db_connection);
        c.SetAeRef(env.ae_ref);
        c.Refresh();
        // Each start-up adds to the record; without this it would grow with the iteration count
        // and weigh on later iterations.
        h.recording->clear_calls();
    }
    // Twelve property puts and one Refresh make 13 items, so the reported rate is per call rather
    // than per start-up.
    state.SetItemsProcessed(state.iterations() * 13);
}
BENCHMARK(BM_start_up_through_the_wrapper);

void BM_start_up_as_ready_invokes(benchmark::State& state) {
    host h;
    if (!h.recording) {
        state.SkipWithError("no snapshot manager control");
        return;
    }
    const station_environment_class env = environment();
    // One ready call: its dispatch id, whether it is a property put or a method, and its
    // arguments, which live as long as the list.
    struct call {
        DISPID id;
        WORD kind;
        std::vector<variant> args;
    };
    // Same order as the wrapper benchmark. The puts run from 0x68030000 to 0x6803000b, while
    // Refresh is 0x6003000c, a method without arguments. A setting added to one benchmark must be
    // added to the other, and the 13 in both item counts raised.
    std::vector<call> calls = {
        {0x68030000, DISPATCH_PROPERTYPUT, {variant::text(env.user_id.text())}},
        {0x68030001, DISPATCH_PROPERTYPUT, {variant::i4(env.monitors_down)}},
        {0x68030002, DISPATCH_PROPERTYPUT, {variant::i4(env.monitors_across)}},
        {0x68030003, DISPATCH_PROPERTYPUT, {variant::i4(env.monitor_number)}},
        {0x68030004, DISPATCH_PROPERTYPUT, {variant::text(env.log_file.text())}},
        {0x68030005, DISPATCH_PROPERTYPUT, {variant::i4(env.log_level)}},
        {0x68030006, DISPATCH_PROPERTYPUT, {variant::text(env.language.text())}},
        {0x68030007, DISPATCH_PROPERTYPUT, {variant::text(env.monitor_size.text())}},
        {0x68030008, DISPATCH_PROPERTYPUT, {variant::i4(env.font_size)}},
        {0x68030009, DISPATCH_PROPERTYPUT, {variant::text(env.font_name.text())}},
        {0x6803000a, DISPATCH_PROPERTYPUT, {variant::i4(env.db_connection)}},
        {0x6803000b, DISPATCH_PROPERTYPUT, {variant::i4(env.ae_ref)}},
        {0x6003000c, DISPATCH_METHOD, {}},
    };
    // Going through the component's dispatch interface leaves out the wrapper class and the
    // control's window, which is the difference being measured.
    port::com::dispatch* d = h.recording;
    for (auto _ : state) {
        for (call& c : calls) {
            // The arguments are passed as a pointer and a count, so the empty list of Refresh goes
            // in with a count of 0.
            HRESULT hr = d->invoke(c.id, c.kind, c.args.data(), c.args.size(), nullptr, nullptr);
            benchmark::DoNotOptimize(hr);
        }
        h.recording->clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * 13);
}
BENCHMARK(BM_start_up_as_ready_invokes);

}  // namespace
