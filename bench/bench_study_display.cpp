// A worklist's display request to the station until every cell of the
// end-to-end test's patient 1 is painted, beside dcmtk's DicomImage rendering
// the same frames in one process.
//   wl_display: the station of this build (rq7410, started once through
//     `scripts/run.sh show` on patient 1's files: CT native, RLE, JPEG
//     lossless and lossy, an MR, a CR under its presentation state) is sent
//     WL_DISPLAY; the time runs until its ZELTO_DISPLAY_UP reaches a listener
//     registered for it, which the station sends once the main window has
//     painted every cell. The running station is asked for patient 1 and
//     patient 2 in turn (the worklist holding only the one asked for, set
//     between rounds, untimed), so that every request shows a patient not
//     on screen; its image cache stays warm between them. Headless unless
//     DISPLAY is set.
//   dicom_image: the same six files through dcmtk's DicomImage in this
//     process, each at the window the station applies, to 8-bit output:
//     loaded and decoded afresh per pass (file), or kept loaded and only
//     rendered (kept), the nearer match of the station's warm cache.
// The files and the station's site are those of scripts/e2e.py (made by its
// own functions), under a temporary folder removed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "bench/support/bench_temp_folder.h"
#include "tests/platform/support/loopback_listener.h"
#include "tests/support/log_capture.h"

namespace {

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// One signal record, as the site's worklist sends it: four integers, the
// name and three empty texts.
bool send_signal(int port, const char* name) {
    std::string record(16, '\0');
    record += name;
    record.append(4, '\0');
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                      write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    return sent;
}

// One folder for the program's stations.
const std::string& temp_folder() {
    static const std::string folder = rq_bench_temp_folder("rq-study-display");
    return folder;
}

std::string sizes(int side) {
    if (side == 0) return "";
    const std::string n = std::to_string(side);
    return "e2e.W, e2e.H, e2e.MONITOR_W, e2e.MONITOR_H = " + n + ", " + n + ", " + std::to_string(4 * side) + ", " +
           std::to_string(2 * side) + "; ";
}

struct image_file {
    std::string path;
    double centre, width;
};

struct site {
    // side 0: the end-to-end test's own 64 x 48 frames on two monitors of
    // 640 x 512; else frames of side x side on two monitors of 4 side x 2
    // side, so that each cell still shows its image at stored size.
    explicit site(int side) {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
        char exe[4096] = {};
        if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return;
        std::string build(exe);
        build = build.substr(0, build.rfind('/'));
        build = build.substr(0, build.rfind('/'));
        const std::string folder = temp_folder() + "/" + std::to_string(side);
        root = folder + "/root";
        port = free_port();
        if (!listener.ok() || port == 0) return;
        // The end-to-end test's files and site, made by its own functions.
        const std::string top = RQ_SOURCE_DIR;
        std::string out;
        const std::string make =
            "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" + top + "/scripts\"); import e2e; " +
            sizes(side) + "f = e2e.make_files(\"" + folder + "/files\"); e2e.make_root(\"" + root + "\", " +
            std::to_string(port) + ", " + std::to_string(listener.port()) + ", \"sqlite\"); print(\" \".join(f[:8]))'";
        if (rq_run(make, &out) != 0) {
            std::fprintf(stderr, "bench_study_display: the files could not be made:\n%s\n", out.c_str());
            return;
        }
        std::istringstream list(out);
        std::vector<std::string> paths;
        std::string shown;
        for (std::string name; list >> name;) {
            paths.push_back(name);
            shown += " '" + name + "'";
        }
        if (paths.size() != 8) return;
        // Patient 2's one CT is stored (and shown) after patient 1's files.
        const std::string second = " '" + paths[7] + "'";
        paths.pop_back();
        shown.erase(shown.size() - second.size());
        // What the station applies: the header's window (CT), the window the
        // MR's row stores (that of its private elements), the state's (CR).
        files = {{paths[0], 40, 400}, {paths[1], 40, 400}, {paths[2], 40, 400}, {paths[3], 40, 400},
                 {paths[4], 1800, 600}, {paths[5], 1500, 1000}};
        // Stores them, starts the station and sends the first WL_DISPLAY;
        // then patient 2 the same way.
        const std::string show = "cd '" + top + "' && RQ7410_ROOT='" + root + "' RQ_RUN_BUILD_DIR='" + build +
                                 "' bash scripts/run.sh show";
        if (rq_run(show + shown, &out) != 0 || !listener.wait_for(1, 120000) || rq_run(show + second, &out) != 0 ||
            !listener.wait_for(2, 120000)) {
            std::fprintf(stderr, "bench_study_display: the station did not show the files:\n%s\n", out.c_str());
            return;
        }
        // Both worklist rows, kept to put back one at a time.
        if (!worklist("create table bench_worklist as select * from norva_display_worklist")) return;
        const size_t said = out.find("the station started (process ");
        if (said != std::string::npos) station = std::atoi(out.c_str() + said + std::strlen("the station started (process "));
        program = build + "/rq7410";
        ready = true;
    }
    ~site() {
        if (ready) stop();
    }

    // Runs statement on the site's database, with the one bound text value
    // when given.
    bool worklist(const std::string& statement, const std::string& value = "") const {
        const std::string script = "import sqlite3, sys; c = sqlite3.connect(sys.argv[1], timeout=60); "
                                   "c.execute(sys.argv[2], tuple(sys.argv[3:])); c.commit()";
        std::string command = "/usr/bin/python3 -c '" + script + "' '" + root + "/zelto.db' '" + statement + "'";
        if (!value.empty()) command += " '" + value + "'";
        return rq_run(command) == 0;
    }
    // The worklist holding only the studies of patient (1 or 2): patient 2
    // has one study, patient 1 every other.
    bool ask_for(int patient) const {
        return worklist("delete from norva_display_worklist") &&
               worklist(std::string("insert into norva_display_worklist select * from bench_worklist where study_ref ") +
                            (patient == 1 ? "<>" : "=") + " (select study_ref from dare_study where study_uid = ?)",
                        "1.2.7410.78.1");
    }

    bool listening() const { return rq_run("ss -ltnH 'sport = :" + std::to_string(port) + "' | grep -q .") == 0; }
    // Signed off; it ends by itself, its listener gone.
    void stop() const {
        send_signal(port, "ZELTO_SIGNOFF");
        for (int i = 0; i < 600 && listening(); ++i) usleep(100000);
    }
    // A fresh station on the same root, as run.sh starts it, once it listens.
    bool restart() {
        stop();
        std::string out;
        if (rq_run("cd '" + root + "' && RQ7410_ROOT='" + root + "' ODBCSYSINI='" + root + "' ODBCINI='" + root +
                       "/odbc.ini' nohup '" + program + "' >>'" + root + "/rq7410.out' 2>&1 & echo $!",
                   &out) != 0)
            return false;
        station = std::atoi(out.c_str());
        for (int i = 0; i < 600 && !listening(); ++i) usleep(20000);
        return listening();
    }

    // The station's CPU seconds so far, all its threads; 0 when unknown.
    double station_cpu() const {
        std::ifstream stat("/proc/" + std::to_string(station) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (station <= 0 || end == std::string::npos) return 0;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        // After the name: state, then 10 fields before utime and stime.
        for (int i = 0; i < 11; ++i) fields >> field;
        fields >> user >> system;
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    rq_loopback_listener listener;
    std::string program;
    int station = 0;
    std::string root;
    int port = 0;
    std::vector<image_file> files;
    // The patient the station shows (1 or 2).
    int on_screen = 2;
    bool ready = false;
};

site& shared(int64_t side) {
    if (side == 0) {
        static site small(0);
        return small;
    }
    static site large(512);
    return large;
}

const char* label(int64_t side) { return side == 0 ? "64 x 48" : "512 x 512"; }

// range 0: the frames' side (0: the end-to-end test's); range 1: 1 a fresh
// station for each request (its start not timed), 0 the one running.
void BM_wl_display(benchmark::State& state) {
    site& s = shared(state.range(0));
    if (!s.ready) return state.SkipWithError("the station could not be set up");
    const bool fresh = state.range(1) != 0;
    double cpu = s.station_cpu(), station_cpu = 0;
    // Each request asks for the patient not on screen (patient 1's study
    // shows its six files, 2's one); a fresh station shows patient 1.
    int64_t shown = 0;
    if (fresh && !s.ask_for(1)) return state.SkipWithError("the worklist could not be set");
    for (auto _ : state) {
        state.PauseTiming();
        station_cpu += s.station_cpu() - cpu;
        if (fresh ? !s.restart() : !s.ask_for(3 - s.on_screen))
            return state.SkipWithError(fresh ? "the station could not be started again" : "the worklist could not be set");
        if (!fresh) s.on_screen = 3 - s.on_screen;
        cpu = s.station_cpu();
        state.ResumeTiming();
        shown += fresh || s.on_screen == 1 ? static_cast<int64_t>(s.files.size()) : 1;
        const size_t heard = s.listener.count();
        if (!send_signal(s.port, "WL_DISPLAY")) return state.SkipWithError("WL_DISPLAY could not be sent");
        if (!s.listener.wait_for(heard + 1, 60000)) return state.SkipWithError("no ZELTO_DISPLAY_UP");
    }
    if (fresh) s.on_screen = 1;
    rq_signal_record record;
    if (!rq_parse_signal_record(s.listener.received().back(), &record) || record.name != "ZELTO_DISPLAY_UP")
        state.SkipWithError("the listener heard something else");
    state.SetLabel(std::string(label(state.range(0))) + (fresh ? " fresh" : " running"));
    station_cpu += s.station_cpu() - cpu;
    state.counters["station_cpu_ms"] = 1000.0 * station_cpu / static_cast<double>(state.iterations());
    state.SetItemsProcessed(shown);
}
BENCHMARK(BM_wl_display)->ArgsProduct({{0, 512}, {0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wl_display)
    ->ArgsProduct({{0, 512}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

uint64_t render(DicomImage& image, const image_file& f) {
    image.setWindow(f.centre, f.width);
    const auto* bytes = static_cast<const uint8_t*>(image.getOutputData(8));
    return bytes ? bytes[image.getOutputDataSize(8) / 2] : 0;
}

// range 0: as BM_wl_display's; range 1: 0 files loaded and decoded per
// pass, 1 kept loaded.
void BM_dicom_image(benchmark::State& state) {
    site& s = shared(state.range(0));
    if (!s.ready) return state.SkipWithError("the station could not be set up");
    const bool kept = state.range(1) != 0;
    std::vector<std::unique_ptr<DicomImage>> loaded;
    if (kept)
        for (const image_file& f : s.files) loaded.emplace_back(new DicomImage(f.path.c_str()));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i = 0; i < s.files.size(); ++i) {
            if (kept) {
                sum += render(*loaded[i], s.files[i]);
                continue;
            }
            DicomImage image(s.files[i].path.c_str());
            if (image.getStatus() != EIS_Normal) return state.SkipWithError("dcmtk could not read a file");
            sum += render(image, s.files[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::string(label(state.range(0))) + (kept ? " kept" : " file"));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.files.size()));
}
BENCHMARK(BM_dicom_image)->ArgsProduct({{0, 512}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
