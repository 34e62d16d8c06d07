// C-STORE straight from files, as the toolkit requester's send by file does
// it: the prefix read, then the data set left in the file and streamed to
// the peer (dcmtk's storescp, storing nothing). What is timed is the
// sending side: its reads of the file and the network.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/net/dicom_requester.h"
#include "tests/support/dicom_peer.h"

namespace {

const char* const k_ct = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_explicit = "1.2.840.10008.1.2.1";
const int k_images = 50;
const int k_size = 512;

struct send_setup {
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

send_setup& setup() {
    static send_setup s;
    static bool done = false;
    if (done) return s;
    done = true;
    norva_log_set_level(NORVA_LOG_ERROR);
    char dir[] = "/tmp/rq_bench_send_by_file.XXXXXX";
    if (!::mkdtemp(dir)) {
        s.error = "no temporary folder";
        return s;
    }
    s.dir = dir;
    std::string pixels(static_cast<size_t>(k_size) * k_size * 2, '\0');
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        const unsigned v = static_cast<unsigned>((i * 7) & 0x0FFF);
        pixels[2 * i] = static_cast<char>(v & 0xFF);
        pixels[2 * i + 1] = static_cast<char>(v >> 8);
    }
    const std::string raw = s.dir + "/pixels.raw";
    if (!write_text(raw, pixels)) {
        s.error = "cannot write pixels";
        return s;
    }
    for (int i = 0; i < k_images; ++i) {
        const std::string uid = "1.2.826.0.1.3680043.9.7410.501.1.1." + std::to_string(i + 1);
        const std::string dump = "(0008,0016) UI [" + std::string(k_ct) + "]\n(0008,0018) UI [" + uid +
                                 "]\n(0008,0060) CS [CT]\n(0010,0010) PN [Bench^Patient]\n(0010,0020) LO [BENCH]\n"
                                 "(0020,000d) UI [1.2.826.0.1.3680043.9.7410.501]\n"
                                 "(0020,000e) UI [1.2.826.0.1.3680043.9.7410.501.1]\n(0020,0013) IS [" +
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
    std::atexit([] {
        setup().peer.stop();
        std::system(("rm -rf '" + setup().dir + "'").c_str());
    });
    if (!rq_wait_for_port(s.port, 5000)) s.error = "storescp did not start";
    return s;
}

// One file sent the way the toolkit requester sends by file.
int send_file(dicom_requester_class& requester, const std::string& path) {
    norva_file_class file;
    if (file.open(path.c_str(), PORT_O_RDONLY | PORT_O_BINARY, 0) != 0) return -1;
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
        norva_tcp_client_class connection(SOCK_STREAM, 0);
        connection.set_timeout(30);
        if (connection.connect(s.port, "127.0.0.1") != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        connection.tickle(NORVA_IO_OPTION_NO_DELAY, 1);
        dicom_requester_class requester(&connection, "STORESCP", "STATION", 16384, "1.2.840.10008.3.1.1.1",
                                        "1.2.124.806417.1.1", "NORVA22JAN97");
        requester.add_presentation_context(k_ct, 1, k_explicit);
        if (requester.negotiate() != 0) {
            state.SkipWithError("negotiation failed");
            return;
        }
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
