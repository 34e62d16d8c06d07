// Writes the noisy CT files the pixel benchmarks compare on (bench_noisy_ct.h)
// into a folder, for scripts/bench.sh's whole-process comparisons: one and
// 64 frames, native, RLE and lossless JPEG. Usage: tool_noisy_ct FOLDER
#include <cstdio>

#include "bench/support/bench_noisy_ct.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const rq_bench::noisy_ct_files files(argv[1]);
    return files.ok ? 0 : 1;
}
