// dcmtk's picture of an image at the window it holds, as the benchmarks set
// ours beside it: its 8-bit output, or its 32-bit DIB into a buffer kept.
// Only benchmarks that link dcmtk's image library include it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimgle/dcmimage.h>

namespace rq_bench {

// False where dcmtk gives no picture.
inline bool dcmtk_output(DicomImage& image, bool dib, std::vector<uint32_t>& bitmap) {
    if (dib) {
        void* out = bitmap.data();
        if (!image.createWindowsDIB(out, bitmap.size() * 4, 0, 32, 1)) return false;
        benchmark::DoNotOptimize(out);
        return true;
    }
    const void* out = image.getOutputData(8, 0);
    benchmark::DoNotOptimize(out);
    return out != nullptr;
}

}  // namespace rq_bench
