// What the codec fuzz targets share: a guard against frames too large to be
// worth decoding, and the source and destination the codec entries take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/codecs/compress_io.h"
#include "imaging/codecs/wavelet_codec.h"
#include "imaging/codecs/wavelet_format.h"

// Any start-of-frame marker (C0 to CF less DHT, JPG and DAC).
inline bool rq_fuzz_any_frame_marker(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The start-of-frame markers the lossless decoder reads.
inline bool rq_fuzz_lossless_frame_marker(uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC3; }

// Frames larger than this would only measure the machine's memory and time.
template <class is_frame_marker>
bool rq_fuzz_frame_is_small(const uint8_t* data, size_t size, is_frame_marker is_frame) {
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0xFF || !is_frame(data[i + 1])) continue;
        auto at = [&](size_t k) -> uint32_t { return k < size ? data[k] : 0; };
        const uint32_t lines = (at(i + 5) << 8) | at(i + 6);
        const uint32_t columns = (at(i + 7) << 8) | at(i + 8);
        if (static_cast<uint64_t>(lines) * columns > (1u << 20)) return false;
    }
    return true;
}

// A source over the input and a destination over out_size bytes.
struct rq_fuzz_codec_io {
    rq_fuzz_codec_io(const uint8_t* data, size_t size, size_t out_size)
        : out(out_size),
          source(new compress_io_source_class(data, static_cast<int32_t>(size), 0)),
          destination(new compress_io_destination_class(out.data(), static_cast<int32_t>(out.size()), 0, 1000, 0)) {}

    std::vector<uint8_t> out;
    norva_ref_ptr<compress_io_source_class> source;
    norva_ref_ptr<compress_io_destination_class> destination;
};

// Inputs with a wavelet stream whose image is larger than this, and that the
// decoder's checks would let through to allocate its planes, are skipped:
// a large image refused from its headers is a case worth running.
inline bool rq_fuzz_wavelet_is_small(const uint8_t* data, size_t size, int64_t most = int64_t(1) << 20) {
    for (size_t i = 0; i + WAVELET_MAGIC_LENGTH <= size; ++i) {
        if (data[i] != 'N' || std::memcmp(data + i, k_wavelet_magic, WAVELET_MAGIC_LENGTH) != 0) continue;
        wavelet_tag_header h;
        if (h.read(data + i, static_cast<int32_t>(size - i)) != 0 ||
            static_cast<int64_t>(h.rows) * h.columns * (h.planes > 1 ? 3 : 1) <= most)
            continue;
        norva_ref_ptr<wavelet_compress> codec(new wavelet_compress);
        const uint8_t* start = nullptr;
        int64_t length = 0;
        if (codec->check_first_frame(data + i, static_cast<int64_t>(size - i), &start, &length) == 0) return false;
    }
    return true;
}
