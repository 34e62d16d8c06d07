// The noisy CT the pixel benchmarks compare on: a 512 x 512 12-bit slice
// (rescale -1024) of flat tissues with Gaussian noise of 12 HU on every pixel,
// air included, so that runs stay short as in real scans; one frame and 64
// frames, native, RLE (dcmcrle) and lossless JPEG SV1 (dcmcjpeg +e1), made
// by dcmtk's tools in a fresh folder, or in keep when given (where files
// made before are used again, so that a whole-process run only reads them).
#pragma once
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/display/support/pixel_road.h"

namespace rq_bench {

// The slice without noise, in HU: air around a body of soft tissue with two
// lungs, a spine, a ring of bone and a ramp across a 400/40 window; each
// frame moves the body down a little, as the pixel road's slice does.
inline int32_t flat_ct_hu(int32_t x, int32_t y, int32_t frame) {
    const int32_t dx = x - 256, dy = y - 240 - frame / 4;
    const int32_t body = dx * dx * 9 + dy * dy * 16;
    if (y >= 480) return -300 + x * 700 / 512 + (y - 480) * 3;
    if (body >= 200 * 200 * 9) return -1000;
    if (body > 185 * 185 * 9) return 1200;
    if (dx * dx + (dy - 100) * (dy - 100) < 30 * 30) return 700;
    const int32_t lx = std::abs(dx) - 90, ly = dy + 10;
    return lx * lx * 4 + ly * ly < 60 * 60 * 4 ? -850 : 40;
}

// Stored values of frame (HU + 1024), row by row, little-endian words.
inline std::string noisy_ct_words(int32_t frame) {
    const int32_t side = rq_pixel_road::k_side;
    std::string words;
    words.reserve(static_cast<size_t>(side) * side * 2);
    // A fixed generator per frame, so that every run sees the same pixels.
    uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(frame + 1);
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const double noise = 12.0 * std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
            const long v = std::lround(flat_ct_hu(x, y, frame) + 1024 + noise);
            const uint16_t s = static_cast<uint16_t>(v < 0 ? 0 : (v > 4095 ? 4095 : v));
            words.push_back(static_cast<char>(s & 0xFF));
            words.push_back(static_cast<char>(s >> 8));
        }
    return words;
}

class noisy_ct_files {
public:
    explicit noisy_ct_files(const std::string& keep = "") : folder_(keep.empty() ? temp_.path() : keep) {
        ok = true;
        for (int32_t kind = 0; kind < 3; ++kind)
            for (int32_t frames : {1, rq_pixel_road::k_frames}) ok = ok && std::ifstream(path(kind, frames)).good();
        if (ok) return;
        ok = make("ct_native", 1) && make("ct_native64", rq_pixel_road::k_frames) &&
             encode("dcmcrle", "ct_native", "ct_rle") && encode("dcmcrle", "ct_native64", "ct_rle64") &&
             encode("dcmcjpeg +e1", "ct_native", "ct_lossless") &&
             encode("dcmcjpeg +e1", "ct_native64", "ct_lossless64");
    }
    noisy_ct_files(const noisy_ct_files&) = delete;
    noisy_ct_files& operator=(const noisy_ct_files&) = delete;

    // kind 0 native, 1 RLE, 2 lossless; frames 1 or 64.
    std::string path(int32_t kind, int32_t frames) const {
        static const char* const names[] = {"ct_native", "ct_rle", "ct_lossless"};
        return folder_ + "/" + names[kind] + (frames > 1 ? "64" : "") + ".dcm";
    }
    static const char* label(int32_t kind) { return kind == 0 ? "native" : kind == 1 ? "RLE" : "lossless"; }

    bool ok = false;

private:
    bool make(const std::string& name, int32_t frames) {
        std::string words;
        for (int32_t f = 0; f < frames; ++f) words += noisy_ct_words(f);
        const std::string raw = folder_ + "/" + name + ".raw", dump = folder_ + "/" + name + ".dump";
        const std::string text =
            "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n"
            "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.95." +
            std::to_string(frames) + "\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n" +
            (frames > 1 ? "(0028,0008) IS [" + std::to_string(frames) + "]\n" : std::string()) +
            "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
            "(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n"
            "(0028,1053) DS [1]\n(7fe0,0010) OW =" +
            raw + "\n";
        const bool made = rq_write_file(raw, words) && rq_write_file(dump, text) &&
                          rq_run("dump2dcm '" + dump + "' '" + folder_ + "/" + name + ".dcm' 2>&1") == 0;
        std::remove(raw.c_str());
        return made;
    }
    bool encode(const std::string& tool, const std::string& from, const std::string& to) {
        return rq_run(tool + " '" + folder_ + "/" + from + ".dcm' '" + folder_ + "/" + to + ".dcm' 2>&1") == 0;
    }

    rq_temp_dir temp_;
    std::string folder_;
};

}  // namespace rq_bench
