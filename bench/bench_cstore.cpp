// C-STORE of 200 generated 512 x 512 16-bit CT images to dcmtk's storescp
// over loopback: the station's requester (pixel data streamed from each
// file) next to dcmtk's storescu sending the same files to the same peer.
// The peer receives everything but stores nothing (--ignore), so both
// figures are the sending side and the network.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "bench/support/bench_store_peer.h"

namespace {

const int k_images = 200;
const int k_size = 512;

using peer_setup = bench_store_peer_class;

peer_setup& setup() {
    static bool quiet = (norva_log_set_level(0), true);
    (void)quiet;
    static peer_setup s("cstore", k_images, 13, 500);
    return s;
}

void BM_StationCStore200(benchmark::State& state) {
    peer_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        bench_store_association association;
        if (const char* failed = association.open(s.port, state.range(0) != 0)) {
            state.SkipWithError(failed);
            return;
        }
        dicom_requester_class& requester = *association.requester;
        for (const std::string& path : s.files) {
            // The toolkit's read: elements in memory, pixel data left in the file.
            dtk_ddo_class ddo;
            dicom_cmd_class response;
            if (ddo.read_smart(path.c_str()) != 0 ||
                requester.c_store(*ddo.get_data_object(), response, ddo.get_transfer_syntax_uid()) != 0) {
                state.SkipWithError("c_store failed");
                return;
            }
        }
        requester.request_release();
    }
    state.SetBytesProcessed(state.iterations() * k_images * k_size * k_size * 2);
}
BENCHMARK(BM_StationCStore200)->ArgName("nodelay")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcmtkStorescu200(benchmark::State& state) {
    peer_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::string command = "storescu -aec STORESCP -xe 127.0.0.1 " + std::to_string(s.port);
    for (const std::string& f : s.files) command += " '" + f + "'";
    command += " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("storescu failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * k_images * k_size * k_size * 2);
}
BENCHMARK(BM_DcmtkStorescu200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
