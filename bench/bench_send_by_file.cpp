// C-STORE straight from files, as the toolkit requester's send by file does
// it: the prefix read, then the data set left in the file and streamed to
// the peer (dcmtk's storescp, storing nothing). What is timed is the
// sending side: its reads of the file and the network.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/net/dicom_requester.h"
#include "bench/support/bench_store_peer.h"

namespace {

const int k_images = 50;
const int k_size = 512;

using send_setup = bench_store_peer_class;

send_setup& setup() {
    static bool quiet = (norva_log_set_level(NORVA_LOG_ERROR), true);
    (void)quiet;
    static send_setup s("send_by_file", k_images, 7, 501);
    return s;
}

// One file sent the way the toolkit requester sends by file.
int send_file(dicom_requester_class& requester, const std::string& path) {
    norva_file_class file;
    if (file.open(path.c_str(), port::crt_o_rdonly | port::crt_o_binary, 0) != 0) return -1;
    dicom_file_prefix_class prefix;
    prefix.read(file);
    norva_string_class syntax;
    if (prefix.meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, syntax) != 0 || syntax.empty())
        syntax = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;
    dicom_image_class image(&file, syntax.c_str());
    dicom_cmd_class response;
    return requester.c_store(image, response, syntax.c_str());
}

void BM_SendImageByFile(benchmark::State& state) {
    send_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        bench_store_association association;
        if (const char* failed = association.open(s.port, true)) {
            state.SkipWithError(failed);
            return;
        }
        dicom_requester_class& requester = *association.requester;
        for (const std::string& path : s.files) {
            if (send_file(requester, path) != 0) {
                state.SkipWithError("c_store failed");
                return;
            }
        }
        requester.request_release();
    }
    state.SetItemsProcessed(state.iterations() * k_images);
    state.SetBytesProcessed(state.iterations() * k_images * k_size * k_size * 2);
}
BENCHMARK(BM_SendImageByFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
