// Reads every frame of one file as the image server reads an original (the
// header parsed by a request, the frames decoded block by block) and writes
// the frames one after the other: the whole-process side of the original
// pixel reading benchmark, beside dcmdrle and dcmdjpeg.
// Usage: tool_read_pixels IN OUT
#include <cstdio>

#include "base/norva_log.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/original_pixels.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    norva_log_set_level(NORVA_LOG_ERROR);
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context memory(0, count.get());
    norva_ref_ptr<is_encapsulated_frame_cache_class> cache(new is_encapsulated_frame_cache_class(50));
    norva_ref_ptr<ip_image_server_request_class> request(new ip_image_server_request_class(
        argv[1], argv[1], 0, 1, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
        -1, 2.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0));
    norva_ref_ptr<norva_file_class> header_file;
    int32_t local = 0;
    if (request->read_and_parse_header(nullptr, nullptr, 1.02f, 1.02f, 0.85f, 0.85f, &header_file, &local) != 0)
        return 1;
    ip_returned_data_class* header = request->parsed_header.get();
    const int32_t frames = header->multiframe ? header->multiframe->total_frames() : 1;
    int32_t frame_size = 0;
    if (header->get_expected_frame_buffer_size(frame_size) != 0) return 1;
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    // A block of frames comes at once; the next read starts after it.
    for (int32_t frame = 0; frame < frames;) {
        norva_ref_ptr<ip_returned_data_class> data;
        norva_ref_ptr<norva_file_class> kept;
        int64_t position = 0;
        if (read_dicm_image(argv[1], &request->dicom_data, argv[1], nullptr, &header_file, cache.get(), header, &data,
                            XDISPLAY_GRAYSCALE, memory, frame, 2, 0, 0, nullptr, nullptr, &kept, &position,
                            &local) != 0) {
            std::fclose(out);
            return 1;
        }
        header_file = nullptr;
        int32_t index = 0, first = frame, count_in_block = 1;
        if (header->multiframe) header->multiframe->get_multiframe_buffer_info_by_frame(frame, index, first, count_in_block);
        norva_ref_ptr<base_memory_class> block = data->pixel_memory;
        if (data->multiframe) {
            int32_t at = 0, n = 0;
            data->multiframe->get_multiframe_buffer(frame, at, n, block);
        }
        if (!block || std::fwrite(block->data(), 1, static_cast<size_t>(count_in_block) * frame_size, out) !=
                          static_cast<size_t>(count_in_block) * frame_size) {
            std::fclose(out);
            return 1;
        }
        frame = first + count_in_block;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
