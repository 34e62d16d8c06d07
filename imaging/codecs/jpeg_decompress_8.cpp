// The wrapper over the 8-bit libjpeg, and the import decoder, which uses it.
#include <cstddef>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

// Both macros must be defined before the include below; the 12-bit file sets the same pair to its
// own namespace and a width of 2.
#define JPEG_XX_NAMESPACE jpeg_8bit
#define JPEG_XX_BYTES 1
#include "imaging/codecs/jpeg_decompress_xx.inc"

namespace {

// Works on raw pointers, so the caller must hold the references until it returns. The description
// is filled in once decompression has started, so a later failure returns 1 with those values, and
// perhaps some rows, already written.
int32_t decode_for_import(compress_io_source_class* source, compress_io_destination_class* destination,
                          uint16_t* columns, uint16_t* rows, norva_string_class* photometric,
                          uint16_t* planar_configuration, uint16_t* bits_allocated, uint16_t* bits_stored,
                          uint16_t* high_bit, uint16_t* samples_per_pixel) {
    static const char name[] = "JPEG jpeg_decompress_xx";
    struct jpeg_decompress_struct cinfo;
    jpeg_8bit::error_manager jerr;
    jpeg_8bit::source_manager src;

    // The error handler goes in before jpeg_CreateDecompress, which reports its own failures
    // through cinfo.err.
    jpeg_8bit::set_up_errors(&cinfo, &jerr);
    // The jump target must be set before the first libjpeg call that can fail. A jump back here
    // runs no destructors, so locals declared below that live across libjpeg calls must not need
    // one.
    if (setjmp(jerr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(struct jpeg_decompress_struct));
    jpeg_8bit::attach_source(&cinfo, &src, source);
    // TRUE makes a stream that holds only tables, with no image, an error.
    jpeg_read_header(&cinfo, TRUE);
    // The frame header states the size: a few bytes can ask for gigabytes, so
    // the size is judged before a row is decoded.
    const uint64_t stated = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height *
                            static_cast<uint64_t>(cinfo.num_components > 1 ? 3 : 1);
    // The sides alone are not enough: 10000 x 10000 passes the side limit, but in colour it needs
    // 300000000 bytes, over the limit of 268435456, while in grey its 100000000 bytes pass. The
    // side limit also keeps both dimensions within the 16-bit outputs.
    if (cinfo.image_width > jpeg_import_max_side || cinfo.image_height > jpeg_import_max_side ||
        stated > jpeg_import_max_bytes) {
        norva_log_error() << name << ": the JPEG states " << cinfo.image_width << " x " << cinfo.image_height
                          << " pixels, more than an imported picture may have; refused" << norva_log_eol;
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    if (cinfo.jpeg_color_space == JCS_UNKNOWN) {
        norva_log_error() << name << ": we don't know how the data is stored in the JPEG. Exiting..."
                          << norva_log_eol;
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // The output width and component count are final only after jpeg_start_decompress. A sample is
    // one byte in this build, so 640 RGB pixels take 1920 bytes. The row comes from the image
    // pool, which libjpeg frees itself, on the error path too, so it must not be used after
    // jpeg_finish_decompress.
    const JDIMENSION row_bytes = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                row_bytes ? row_bytes : 1, 1);
    source->set_swap_bytes(0);
    destination->set_swap_bytes(0);
    *columns = static_cast<uint16_t>(cinfo.output_width);
    *rows = static_cast<uint16_t>(cinfo.output_height);
    *photometric = grey ? "MONOCHROME2" : "RGB";
    *samples_per_pixel = grey ? 1 : 3;
    *planar_configuration = 0;
    *bits_allocated = 8;
    *bits_stored = 8;
    *high_bit = 7;
    // jpeg_read_scanlines advances output_scanline, which ends the loop. Samples leave it
    // interleaved by pixel, matching the planar configuration of 0.
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        if (destination->write_data(row[0], static_cast<int32_t>(row_bytes)) != 0) {
            norva_log_error() << name << ": error writing output data" << norva_log_eol;
            jpeg_destroy_decompress(&cinfo);
            return 1;
        }
    }
    jpeg_finish_decompress(&cinfo);
    // libjpeg counts damaged data as a warning and decodes on, so a full picture may already be in
    // the destination when this returns 1. The count is taken after finishing, so warnings raised
    // there are included.
    const long warnings = jerr.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    if (warnings > 0) {
        norva_log_error() << name << ": There JPEG contained corrupt data. Exiting." << norva_log_eol;
        return 1;
    }
    return 0;
}

}  // namespace

// Missing buffers are reported as 1 before the algorithm is looked at, so 2 means that both were
// present.
int32_t jpeg_decompress_for_import(const norva_ref_ptr<compress_io_source_class>& source,
                                   const norva_ref_ptr<compress_io_destination_class>& destination,
                                   const char* algorithm, uint16_t* columns, uint16_t* rows,
                                   norva_string_class* photometric, uint16_t* planar_configuration,
                                   int32_t byte_order, uint16_t* bits_allocated, uint16_t* bits_stored,
                                   uint16_t* high_bit, uint16_t* samples_per_pixel) {
    static const char name[] = "JPEG jpeg_decompress_xx";
    norva_ref_ptr<compress_io_source_class> held_source = source;
    norva_ref_ptr<compress_io_destination_class> held_destination = destination;
    if (!held_source) {
        norva_log_error() << name << ": jpeg source buffer manager is NULL" << norva_log_eol;
        return 1;
    }
    if (!held_destination) {
        norva_log_error() << name << ": jpeg destination buffer manager is NULL" << norva_log_eol;
        return 1;
    }
    if (std::strcmp(algorithm ? algorithm : "", "JPEG") != 0) {
        norva_log_error() << name << ": cannot support " << (algorithm ? algorithm : "") << " algorithm"
                          << norva_log_eol;
        return 2;
    }
    return decode_for_import(held_source.get(), held_destination.get(), columns, rows, photometric,
                             planar_configuration, bits_allocated, bits_stored, high_bit, samples_per_pixel);
}
