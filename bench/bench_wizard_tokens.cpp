// get_images all over 5,000 images and destroy_token all, against a plain
// C command that hands out 5,000 such texts: what the token table costs.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "fuzz/fuzz_quiet.h"
#include "tests/tools/wizards/wizard_model.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_master.h"

namespace {

// Times Tcl scripts evaluated in a wizard master's interpreter: one makes image tokens and
// destroys them, the other calls this function, which builds a list of 5,000 short texts,
// MI1000000 to MI1004999. Both scripts go through run and share one station.
int plain_texts(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    char text[32];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(text, sizeof text, "MI%d", 1000000 + i);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text, -1));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

struct bench_station {
    bench_station() : model(1, 10, 500, 0) {
        rq_fuzz_quiet_log();
        // The command list is emptied first, then filled with the station's commands and
        // plain_texts, and all of this precedes the master whose interpreter runs the scripts.
        wizard_script_commands().clear();
        register_station_script_commands();
        wizard_script_commands().push_back({"plain_texts", plain_texts});
        model.install();
        master = new wizard_master_class;
    }
    wizard_test::wizard_model model;
    wizard_master_ref master;
};

void run(benchmark::State& state, const char* script) {
    // Static, so the model of 5,000 images is built once for both benchmarks.
    static bench_station station;
    Tcl_Interp* interp = station.master->get_interpreter();
    for (auto _ : state) {
        if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) state.SkipWithError(Tcl_GetStringResult(interp));
        benchmark::DoNotOptimize(Tcl_GetObjResult(interp));
    }
}

// Destroying the tokens inside the script keeps them from piling up from pass to pass.
void BM_get_images_and_destroy(benchmark::State& state) { run(state, "llength [get_images all]; destroy_token all"); }
void BM_plain_command(benchmark::State& state) { run(state, "llength [plain_texts]"); }

}  // namespace

BENCHMARK(BM_get_images_and_destroy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_command)->Unit(benchmark::kMillisecond);
