// Native 512 x 512 x 16-bit grey files that dump2dcm writes once for a run:
// one single-frame file and one of a number of frames, in a folder of their
// own that goes with the object.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "bench/support/bench_temp_folder.h"
#include "imaging/pixels/is_counted_buffers.h"

// Callers check ok before using one or multi: the paths are filled in even when dump2dcm fails.
struct rq_bench_pixel_files {
    static const int32_t side = 512;
    static constexpr size_t frame_bytes = static_cast<size_t>(side) * side * 2;

    rq_bench_pixel_files(const char* prefix, int32_t frames) {
        norva_log_set_level(NORVA_LOG_ERROR);
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // holds the folder's real name afterwards.
        std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
        folder = mkdtemp(&pattern[0]) ? pattern : "/tmp";
        if (folder != "/tmp") rq_bench_remove_at_exit(folder);
        std::string pixels;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    // The masks limit v to 1023 + 31 = 1054, inside the 12 bits the header
                    // declares. For f = 1, x = 10, y = 4 the sum 67 plus 10 ^ 4 = 14 gives 81. The
                    // f * 17 term makes neighbouring frames differ.
                    const int32_t v = ((x * 3 + y * 5 + f * 17) & 0x3FF) + ((x ^ y) & 0x1F);
                    // Low byte first, to match the little-endian transfer syntax named in the
                    // dump.
                    pixels.push_back(static_cast<char>(v & 0xFF));
                    pixels.push_back(static_cast<char>(v >> 8));
                }
        write(folder + "/frames.raw", pixels);
        // Frames are stored one after another, so the first frame_bytes (524288) are exactly frame
        // 0; the single-frame file therefore equals the first frame of the other.
        write(folder + "/one.raw", pixels.substr(0, frame_bytes));
        const std::string common = "(0002,0010) UI =LittleEndianExplicit\n"
                                   "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI 1.2.3.4\n"
                                   "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
                                   "(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                                   "(0028,0103) US 0\n";
        write(folder + "/one.dump", common + "(7fe0,0010) OW =" + folder + "/one.raw\n");
        // The frame count follows tags with higher numbers, which does no harm: dump2dcm puts the
        // elements in tag order itself.
        write(folder + "/frames.dump", common + "(0028,0008) IS [" + std::to_string(frames) + "]\n(7fe0,0010) OW =" +
                                           folder + "/frames.raw\n");
        one = folder + "/one.dcm";
        multi = folder + "/native16.dcm";
        // The second conversion runs only if the first succeeded, so ok means that both files were
        // made.
        ok = run("dump2dcm '" + folder + "/one.dump' '" + one + "'") &&
             run("dump2dcm '" + folder + "/frames.dump' '" + multi + "'");
    }
    ~rq_bench_pixel_files() { run("rm -rf '" + folder + "'"); }
    rq_bench_pixel_files(const rq_bench_pixel_files&) = delete;
    rq_bench_pixel_files& operator=(const rq_bench_pixel_files&) = delete;

    static void write(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Only the exit status is kept, as the command's output is discarded; a status of 0 counts as
    // success.
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string folder, one, multi;
    bool ok = false;
};

// memcpy of one frame, the measure the pixel benchmarks compare with: into a
// buffer used again (fresh 0), or into a counted buffer made for it, as a
// converter's output is, the first touch of fresh pages included (fresh 1).
inline void rq_bench_copy_frame(benchmark::State& state, bool fresh) {
    const size_t bytes = rq_bench_pixel_files::frame_bytes;
    // Held here for the whole function because the context is given only the bare pointer.
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(1, count.get());
    // Filling both vectors touches their pages before the timing starts, so the plain copy pays
    // for no page faults on first use.
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        // Declared inside the loop so that each iteration drops its buffer at the end; with fresh
        // set, the timing covers allocation and release as well as the copy.
        norva_ref_ptr<is_memory_buffer_class> counted;
        uint8_t* to = b.data();
        if (fresh) {
            if (is_allocate_memory_buffer(static_cast<uint32_t>(bytes), context, 2, counted) != 0)
                return state.SkipWithError("no memory");
            to = static_cast<uint8_t*>(counted->data());
        }
        std::memcpy(to, a.data(), bytes);
        // Nothing reads the copy, so these two calls keep the compiler from dropping the memcpy.
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
