// The output renderers' costs: a film of 100 palettised 512 x 512 frames
// through the RIFF writer next to writing the same bytes to a file, and a
// 1920 x 1080 canvas offered to other X clients as PNG next to a memcpy of
// its bits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/avi/avi.h"
#include "port/x11/clipboard.h"
#include "tests/support/log_capture.h"

using namespace port::win;

namespace {

// Two pairs of benchmarks set each renderer against a plain copy of about as many bytes. The film
// rows share the frame side, the frame count and the byte total they report, so their rates
// compare directly. The canvas rows build the same DIB before timing starts and report time alone.
// Opening and closing the output file lies inside the timed loop of both film rows.
constexpr int side = 512;
constexpr int frames = 100;

// A 40-byte header is followed by 256 four-byte palette entries, 1064 bytes in all. Entry i gets i
// in its first three bytes, a grey ramp, and keeps the vector's zero in the fourth.
std::vector<uint8_t> format_block() {
    std::vector<uint8_t> f(40 + 256 * 4);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(f.data());
    h->biSize = 40;
    h->biWidth = side;
    h->biHeight = side;
    h->biPlanes = 1;
    h->biBitCount = 8;
    // A 512-byte row is already a multiple of four, so the DIB rows need no padding in this size.
    h->biSizeImage = side * side;
    h->biClrUsed = 256;
    for (int i = 0; i < 256; ++i) std::memset(f.data() + 40 + i * 4, i, 3);
    return f;
}

void film_through_writer(benchmark::State& state) {
    rq_temp_dir dir;
    const std::string path = dir.file("bench.avi");
    const std::vector<uint8_t> format = format_block();
    std::vector<uint8_t> frame(side * side);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        AVISTREAMINFO info{};
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        // Rate over scale gives the speed: 12 / 1 is 12 frames a second.
        info.dwRate = 12;
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
        AVIFileCreateStream(file, &stream, &info);
        AVIStreamSetFormat(stream, 0, format.data(), static_cast<LONG>(format.size()));
        for (int k = 0; k < frames; ++k)
            AVIStreamWrite(stream, k, 1, frame.data(), static_cast<LONG>(frame.size()), AVIIF_KEYFRAME, nullptr,
                           nullptr);
        // Both releases stay inside the timed loop, the stream before its file, so that whatever
        // the writer leaves until closing is counted.
        AVIStreamRelease(stream);
        AVIFileRelease(file);
    }
    // Counts pixel bytes only, 100 * 262144 = 26214400 a pass, without the headers.
    state.SetBytesProcessed(state.iterations() * frames * side * side);
}
BENCHMARK(film_through_writer)->Unit(benchmark::kMillisecond);

void same_bytes_written(benchmark::State& state) {
    rq_temp_dir dir;
    const std::string path = dir.file("bench.raw");
    std::vector<uint8_t> frame(side * side);
    for (auto _ : state) {
        // Truncating makes each pass write the file from empty. Nothing syncs it, so the figure
        // may be that of the page cache and not of the disk.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int k = 0; k < frames; ++k) benchmark::DoNotOptimize(::write(fd, frame.data(), frame.size()));
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * frames * side * side);
}
BENCHMARK(same_bytes_written)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> canvas_dib() {
    const int w = 1920, h = 1080;
    std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * h * 4);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    header->biSize = 40;
    header->biWidth = w;
    // A negative height marks the rows as stored top-down.
    header->biHeight = -h;
    header->biPlanes = 1;
    header->biBitCount = 32;
    // The four bytes of a pixel share one value, as the pixels start at offset 40, a multiple of
    // four. 251 does not divide 1920, so each row is shifted against the one above.
    for (size_t i = 40; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>((i / 4) % 251);
    return dib;
}

void canvas_as_png(benchmark::State& state) {
    const std::vector<uint8_t> dib = canvas_dib();
    std::vector<uint8_t> png;
    for (auto _ : state) benchmark::DoNotOptimize(port::x11::dib_to_png(dib.data(), dib.size(), &png));
}
BENCHMARK(canvas_as_png)->Unit(benchmark::kMillisecond);

void canvas_memcpy(benchmark::State& state) {
    const std::vector<uint8_t> dib = canvas_dib();
    std::vector<uint8_t> copy(dib.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), dib.data(), dib.size());
        // Makes the compiler treat the copied bytes as read, so the memcpy is not dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(canvas_memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
