/*
 * Prepares what a sending benchmark needs: generated CT files, a storescp process to receive them,
 * and associations to it. The constructor writes one shared pixel file, turns a text dump per
 * image into a DICOM file, and starts the peer last. A failure on the way sets error and returns,
 * so callers check error before they use files or port. Each association is then opened separately
 * against that port.
 */
#include "bench/support/bench_store_peer.h"

#include <stdlib.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "dicom/data/dicom_syntax.h"

namespace {

const int k_size = 512;

bool write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is called first so that the file is closed even after a short write; its result
    // counts because buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bench_store_peer_class::bench_store_peer_class(const char* label, int images, unsigned step, int series) {
    std::string pattern = std::string("/tmp/rq_bench_") + label + ".XXXXXX";
    if (!::mkdtemp(&pattern[0])) {
        error = "no temporary folder";
        return;
    }
    // Set only once the folder exists: the destructor takes an empty dir to mean there is nothing
    // to remove.
    dir = pattern;
    std::string pixels(static_cast<size_t>(k_size) * k_size * 2, '\0');
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        // The ramp wraps at 4096: with step 7, sample 600 is 4200 - 4096 = 104. All images of one
        // object share these pixels and differ in UID and instance number.
        const unsigned v = static_cast<unsigned>((i * step) & 0x0FFF);
        pixels[2 * i] = static_cast<char>(v & 0xFF);
        pixels[2 * i + 1] = static_cast<char>(v >> 8);
    }
    const std::string raw = dir + "/pixels.raw";
    if (!write_text(raw, pixels)) {
        error = "cannot write pixels";
        return;
    }
    // With series 3 the study UID ends in .3, the series UID in .3.1 and the second image's UID in
    // .3.1.1.2.
    const std::string root = "1.2.826.0.1.3680043.9.7410." + std::to_string(series);
    for (int i = 0; i < images; ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n(0008,0018) UI [" + root + ".1.1." + n +
                                 "]\n(0008,0060) CS [CT]\n(0010,0010) PN [Bench^Patient]\n(0010,0020) LO [BENCH]\n"
                                 "(0020,000d) UI [" + root + "]\n(0020,000e) UI [" + root + ".1]\n(0020,0013) IS [" +
                                 n +
                                 "]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
                                 "(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                                 "(0028,0103) US 0\n(7fe0,0010) OW =" + raw + "\n";
        const std::string dump_path = dir + "/image.dump", path = dir + "/ct" + n + ".dcm";
        // The dump file is overwritten for each image. The +te option writes explicit little
        // endian, the syntax open() proposes, so the files match the negotiated context.
        if (!write_text(dump_path, dump) ||
            std::system(("dump2dcm +te '" + dump_path + "' '" + path + "' >/dev/null 2>&1").c_str()) != 0) {
            error = "dump2dcm failed";
            return;
        }
        files.push_back(path);
    }
    port = rq_free_port();
    peer.start({"storescp", "--ignore", std::to_string(port)});
    if (!rq_wait_for_port(port, 5000)) error = "storescp did not start";
}

bench_store_peer_class::~bench_store_peer_class() {
    // Also reached after an early return in the constructor, when the peer was never started.
    peer.stop();
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

const char* bench_store_association::open(int port, bool no_delay) {
    connection.set_timeout(30);
    if (connection.connect(port, "127.0.0.1") != 0) return "connect failed";
    if (no_delay) connection.tickle(NORVA_IO_OPTION_NO_DELAY, 1);
    // The requester keeps a pointer to connection, which is declared before it in the struct and
    // so outlives it.
    requester.reset(new dicom_requester_class(&connection, "STORESCP", "STATION", 16384, "1.2.840.10008.3.1.1.1",
                                              "1.2.124.806417.1.1", "NORVA22JAN97"));
    // Added before negotiate(), since the association request carries the proposed contexts.
    requester->add_presentation_context("1.2.840.10008.5.1.4.1.1.2", 1, DICOM_TS_EXPLICIT_LITTLE_ENDIAN);
    return requester->negotiate() != 0 ? "negotiation failed" : nullptr;
}
