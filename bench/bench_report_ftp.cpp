// A 20 MB report file up and down through the FTP report store, and the
// same transfers by the curl command, against one throwaway loopback
// server. The ratio of the two is the store's cost over the bare client.
#include <benchmark/benchmark.h>

#include <string>

#include "port/core/paths.h"
#include "reports/reports/sr_remote_storage.h"
#include "tests/support/ftp_peer.h"

namespace {

// The first call of site() sets up a temporary root folder, a local FTP server and a patterned
// file in the report cache, and both benchmarks then share them. Each checks ok first, because
// without the server there is nothing to time. The store works on 00000001.dat and curl on
// 00000002.dat, so neither overwrites the other's remote file.
constexpr size_t k_size = 20u << 20;

struct ftp_bench_site {
    ftp_bench_site() {
        port::set_root_folder(root.path());
        ok = rq_ftp_peer::available() && peer.start();
        rq_run("mkdir -p '" + peer.home() + "/sr/cache' '" + root.path() + "/c/sr/cache'");
        std::string bytes(k_size, '\0');
        // Keeps bits 24 to 31 of the product, a pattern that repeats from run to run: i = 1 gives
        // 0x9E, i = 2 gives 0x3C.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        rq_write_file(root.path() + "/c/sr/cache/00000001.dat", bytes);
        config = new sr_config_class;
        config->host = ("127.0.0.1:" + std::to_string(peer.port())).c_str();
        config->base_path = "/sr/";
        config->cache_path = "cache/";
        config->username = peer.user().c_str();
        config->password = peer.password().c_str();
    }
    // The command ends inside an open quote after the folder, so the caller must append the file
    // name and the closing quote.
    std::string curl(const std::string& options) const {
        return "curl -s --ftp-port - -u '" + peer.user() + ":" + peer.password() + "' " + options + " 'ftp://127.0.0.1:" +
               std::to_string(peer.port()) + "/sr/cache/";
    }
    rq_temp_dir root;
    rq_ftp_peer peer;
    norva_ref_ptr<sr_config_class> config;
    bool ok = false;
};

ftp_bench_site& site() {
    static ftp_bench_site s;
    return s;
}

void BM_store_upload_and_download(benchmark::State& state) {
    ftp_bench_site& s = site();
    if (!s.ok) {
        state.SkipWithError("no pyftpdlib");
        return;
    }
    norva_ref_ptr<sr_ftp_storage_class> ftp(new sr_ftp_storage_class("c:\\sr\\cache\\", "", "", "", "", 21));
    ftp->set_config(s.config.get());
    norva_ref_ptr<sr_object_class> o(new sr_object_class);
    o->name = "00000001.dat";
    for (auto _ : state) {
        if (ftp->connect() != 0 || ftp->store(o.get()) != 0 || ftp->retrieve(o.get()) != 0) {
            state.SkipWithError("transfer failed");
            return;
        }
        // Disconnecting inside the loop makes every pass pay for a new connection, as every curl
        // process does.
        ftp->disconnect();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * k_size);
}
// Wall time is used because the server's share of the work, and curl's child process, would not
// show in this thread's CPU time.
BENCHMARK(BM_store_upload_and_download)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curl_upload_and_download(benchmark::State& state) {
    ftp_bench_site& s = site();
    if (!s.ok) {
        state.SkipWithError("no pyftpdlib");
        return;
    }
    const std::string local = s.root.path() + "/c/sr/cache/00000001.dat";
    const std::string back = s.root.path() + "/curl.dat";
    for (auto _ : state) {
        if (rq_run(s.curl("-T '" + local + "'") + "00000002.dat'") != 0 ||
            rq_run(s.curl("-o '" + back + "'") + "00000002.dat'") != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * k_size);
}
BENCHMARK(BM_curl_upload_and_download)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
