// CPU of the benchmark's thread together with that of the child processes
// it waited for, so that a peer run as a child (xmllint, dcmdump) is charged
// its own work and not only the wait: Google Benchmark's CPU column counts
// the calling thread alone.
#pragma once
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>

namespace bench {

inline double whole_cpu_seconds() {
    auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_THREAD, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

// Reports, as the counter "whole_cpu" (seconds per iteration), the CPU from
// its making to the end of the scope; made before the timing loop.
class whole_cpu_counter {
public:
    explicit whole_cpu_counter(benchmark::State& state) : state_(state), start_(whole_cpu_seconds()) {}
    ~whole_cpu_counter() {
        state_.counters["whole_cpu"] =
            benchmark::Counter(whole_cpu_seconds() - start_, benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    double start_;
};

}  // namespace bench
