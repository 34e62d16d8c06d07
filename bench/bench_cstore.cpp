// C-STORE of 200 generated 512 x 512 16-bit CT images to dcmtk's storescp
// over loopback: the station's requester (pixel data streamed from each
// file) next to dcmtk's storescu sending the same files to the same peer.
// The peer receives everything but stores nothing (--ignore), so both
// figures are the sending side and the network.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "tests/support/dicom_peer.h"

namespace {

const char* const k_ct = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_explicit = "1.2.840.10008.1.2.1";
const int k_images = 200;
const int k_size = 512;

struct peer_setup {
    std::string dir;
    std::vector<std::string> files;
    int port = 0;
    rq_process peer;
    std::string error;
};

bool write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

void stop_peer(peer_setup& s) {
    s.peer.stop();
    if (!s.dir.empty()) std::system(("rm -rf '" + s.dir + "'").c_str());
}

peer_setup& setup() {
    static peer_setup s;
    static bool done = false;
    if (done) return s;
    done = true;
    norva_log_set_level(0);
    char dir[] = "/tmp/rq_bench_cstore.XXXXXX";
    if (!::mkdtemp(dir)) {
        s.error = "no temporary folder";
        return s;
    }
    s.dir = dir;
    std::string pixels(static_cast<size_t>(k_size) * k_size * 2, '\0');
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        const unsigned v = static_cast<unsigned>((i * 13) & 0x0FFF);
        pixels[2 * i] = static_cast<char>(v & 0xFF);
        pixels[2 * i + 1] = static_cast<char>(v >> 8);
    }
    const std::string raw = s.dir + "/pixels.raw";
    if (!write_text(raw, pixels)) {
        s.error = "cannot write pixels";
        return s;
    }
    for (int i = 0; i < k_images; ++i) {
        const std::string uid = "1.2.826.0.1.3680043.9.7410.500.1.1." + std::to_string(i + 1);
        const std::string dump = "(0008,0016) UI [" + std::string(k_ct) + "]\n(0008,0018) UI [" + uid +
                                 "]\n(0008,0060) CS [CT]\n(0010,0010) PN [Bench^Patient]\n(0010,0020) LO [BENCH]\n"
                                 "(0020,000d) UI [1.2.826.0.1.3680043.9.7410.500]\n"
                                 "(0020,000e) UI [1.2.826.0.1.3680043.9.7410.500.1]\n(0020,0013) IS [" +
                                 std::to_string(i + 1) +
                                 "]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
                                 "(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                                 "(0028,0103) US 0\n(7fe0,0010) OW =" + raw + "\n";
        const std::string dump_path = s.dir + "/image.dump", path = s.dir + "/ct" + std::to_string(i + 1) + ".dcm";
        if (!write_text(dump_path, dump) ||
            std::system(("dump2dcm +te '" + dump_path + "' '" + path + "' >/dev/null 2>&1").c_str()) != 0) {
            s.error = "dump2dcm failed";
            return s;
        }
        s.files.push_back(path);
    }
    s.port = rq_free_port();
    s.peer.start({"storescp", "--ignore", std::to_string(s.port)});
    std::atexit([] { stop_peer(setup()); });
    if (!rq_wait_for_port(s.port, 5000)) s.error = "storescp did not start";
    return s;
}

void BM_StationCStore200(benchmark::State& state) {
    peer_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        norva_tcp_client_class connection(SOCK_STREAM, 0);
        connection.set_timeout(30);
        if (connection.connect(s.port, "127.0.0.1") != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        if (state.range(0)) connection.tickle(NORVA_IO_OPTION_NO_DELAY, 1);
        dicom_requester_class requester(&connection, "STORESCP", "STATION", 16384, "1.2.840.10008.3.1.1.1",
                                        "1.2.124.806417.1.1", "NORVA22JAN97");
        requester.add_presentation_context(k_ct, 1, k_explicit);
        if (requester.negotiate() != 0) {
            state.SkipWithError("negotiation failed");
            return;
        }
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
