// Cost of a log statement whose level is off, and of one written to a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/norva_log.h"

namespace {

// Times one log statement per pass, first at debug level with only errors let through, then at
// error level into a temporary file. The log's level and file name are global, so each benchmark
// sets the level it needs.
void BM_LogDisabled(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    int i = 0;
    for (auto _ : state) {
        norva_log_debug() << "bench_log::disabled" << ": value " << ++i << " of " << 3.5 << norva_log_eol;
    }
}
BENCHMARK(BM_LogDisabled);

void BM_LogEnabledToFile(benchmark::State& state) {
    char path[] = "/tmp/rq_bench_log.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("cannot create a temporary log file");
        return;
    }
    // Only the name is needed from here on; the log opens the file itself.
    close(fd);
    std::string old = norva_log_get_file_name().str();
    norva_log_set_file_name(path);
    norva_log_set_level(NORVA_LOG_ERROR);
    int i = 0;
    for (auto _ : state) {
        norva_log_error() << "bench_log::enabled" << ": value " << ++i << " of " << 3.5 << norva_log_eol;
    }
    // The old name goes back before the file is removed, so later messages do not go to the
    // benchmark's path.
    norva_log_set_file_name(old.c_str());
    std::remove(path);
}
BENCHMARK(BM_LogEnabledToFile);

}  // namespace
