// The picture import's readers on arbitrary files: the kind from the first
// bytes, the bitmap headers' checks and rows from memory held at exactly the
// file's size, then the import's own file readers (bitmap, or JPEG through
// the decoder into its growing sink). A picture read holds at least its
// columns x rows x samples bytes, both sizes within 1..32767.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_codec.h"
#include "fuzz/fuzz_quiet.h"
#include "reports/export/import_image_dialog.h"

namespace {

void check_picture(const import_image_dialog_class& tool) {
    if (tool.m_columns < 1 || tool.m_rows < 1 || !tool.m_pixel_data) std::abort();
    const uint64_t need = static_cast<uint64_t>(tool.m_columns) * static_cast<uint64_t>(tool.m_rows) *
                          tool.m_samples_per_pixel * ((tool.m_bits_allocated + 7u) / 8u);
    if (tool.m_pixel_data->size() < need) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > (1u << 20)) return 0;
    // A JPEG frame's stated size is decoded whole: the small ones only.
    if (!rq_fuzz_frame_is_small(data, size, rq_fuzz_any_frame_marker)) return 0;
    static const std::string path = "/tmp/import_image_fuzz." + std::to_string(::getpid());
    const int kind = import_image_kind_of_bytes(data, size);
    // From memory: a copy of exactly the input's size, so that a read past
    // the file is a read past the buffer.
    std::vector<uint8_t> copy(data, data + size);
    import_bitmap_layout layout;
    if (import_bitmap_header("fuzz", copy.data(), std::min<size_t>(size, 54), size, layout) == 0) {
        if (kind != IMPORT_KIND_BITMAP || layout.columns < 1 || layout.columns > 32767 || layout.rows < 1 ||
            layout.rows > 32767)
            std::abort();
        std::vector<uint8_t> out(static_cast<size_t>(layout.columns) * layout.rows * 3);
        import_bitmap_rows(layout, copy.data() + layout.pixel_offset, out.data());
    }
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    import_image_dialog_class tool;
    tool.m_file_name = path.c_str();
    if (kind == IMPORT_KIND_BITMAP && tool.convert_bmp_to_pixel_data() == 0) check_picture(tool);
    if (kind == IMPORT_KIND_JPEG && tool.convert_jpeg_to_pixel_data() == 0) check_picture(tool);
    ::unlink(path.c_str());
    return 0;
}
