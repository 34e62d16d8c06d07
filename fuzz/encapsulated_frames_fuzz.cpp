// Pixel Data values from outside through the window and the frame table:
// frames 1 to 8 taken whole and streamed in pieces of several sizes. The
// first byte picks the frame count the header would announce; the whole
// frames are taken as RLE and as JPEG.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/pixels/encapsulated_frames.h"
#include "imaging/pixels/is_data_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 2 || size > 1 << 20) return 0;
    const int32_t frames = 1 + data[0] % 8;
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    if (!memory->malloc(static_cast<uint32_t>(size - 1))) return 0;
    std::memcpy(memory->data(), data + 1, size - 1);
    norva_ref_ptr<is_data_source_class> source(new is_memory_data_source_class(memory.get()));
    norva_ref_ptr<norva_file_class> file(new is_memory_file_class(source.get(), 0));
    norva_ref_ptr<is_pixel_data_window_class> window(new is_pixel_data_window_class(file.get(), 0));

    // RLE frames are one fragment each; JPEG ones may be found by markers.
    for (const char* syntax : {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50"}) {
    encapsulated_multiframe_class whole(frames, 1, syntax);
    for (int32_t k = 8; k >= 1; k -= 3) {
        const uint8_t* frame = nullptr;
        int32_t count = 0;
        array_storage_class<int32_t> positions, lengths;
        norva_ref_ptr<malloc_memory_class> scratch;
        if (whole.get_frame_data(k, window.get(), &frame, &count, positions, lengths, scratch) == 0 && count > 0) {
            const int64_t total = static_cast<int64_t>(positions[count - 1]) + lengths[count - 1];
            uint8_t sum = 0;
            for (int64_t i = 0; i < total; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
            if (sum == 0xFF && total < 0) __builtin_trap();
        }
    }
    }
    encapsulated_multiframe_class streamed(frames, 2, "1.2.840.10008.1.2.4.70");
    for (int32_t k = 1; k <= 8; ++k) {
        encapsulated_frame_cursor cursor(k, window.get());
        const int32_t piece = 1 + (k * 37) % 300;
        for (int32_t step = 0; step < 64; ++step) {
            const uint8_t* bytes = nullptr;
            norva_ref_ptr<malloc_memory_class> scratch;
            const int32_t got = streamed.read_frame_data(cursor, piece, &bytes, scratch);
            if (got <= 0) break;
            if (got > piece) __builtin_trap();
            volatile uint8_t last = bytes[got - 1];
            (void)last;
        }
        int32_t offset = 0;
        streamed.get_frame_offset(k, &offset);
    }
    return 0;
}
