// The server's 8-bit lossy frames through the 8-bit libjpeg build. libjpeg
// reports fatal errors by longjmp, so the function that calls into it keeps
// plain data only; the buffers live in its caller's frame.
#include "imaging/codecs/jpeg_kit.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "imaging/kernels/uyvy_lookup.h"

namespace {

const char k_name[] = "jpeg_decompress_8_with_planar_conversion";
// A multiple of DCTSIZE (8), so two raw reads fill a band, and even, so a full band holds an even
// number of pixels whatever the width and no chroma pair runs from one band into the next.
const int32_t k_band = 16;

// libjpeg hands its callbacks only cinfo, whose err points at pub. As pub is the first member,
// that pointer can be cast back to reach jump, so nothing may be placed before it.
struct kit_error_manager {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
};

// Must not return, since libjpeg assumes that error_exit does not come back. The message is logged
// first, and the jump then lands in kit_decode's setjmp branch with the value 1.
void kit_error_exit(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    norva_log_error() << k_name << ": " << message << norva_log_eol;
    longjmp(reinterpret_cast<kit_error_manager*>(cinfo->err)->jump, 1);
}

// Levels above 0 are trace output and are dropped, level 0 is an advisory note and negative levels
// are warnings about damaged data. Warnings are counted and logged at debug level, and decoding
// goes on after them.
void kit_emit_message(j_common_ptr cinfo, int level) {
    if (level > 0) return;
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    norva_log_debug() << k_name << ": " << message << norva_log_eol;
    if (level < 0) cinfo->err->num_warnings++;
}

// How the stream is read and what the output looks like.
enum kit_form { FORM_PLAIN, FORM_422, FORM_422_FALLBACK };

struct kit_request {
    const uint8_t* jpeg;
    int32_t jpeg_size;
    uint8_t* output;
    int32_t output_size;
    int32_t samples;
    const char* photometric;
    int32_t planar;
};

// What the decoding step leaves for its caller: the buffers it asked for,
// freed by the caller whatever way the decoding ended.
struct kit_buffers {
    norva_buffer_ptr<uint8_t[]> band;
    norva_buffer_ptr<uint8_t[]> raw;
};

// Turns one band of the stream's 4:2:2 components (rows of Y and of
// half-width Cb and Cr) into pixel pairs Y, Cb, Y, Cr over the band's pixels.
void interleave_raw_band(uint8_t* const* y, uint8_t* const* cb, uint8_t* const* cr, int32_t lines, int32_t width,
                         uint8_t* out) {
    // The pairs are counted through the band as one run of pixels, each pixel taking 2 bytes of
    // out. With a width of 4, i = 6 is row 1, column 2: bytes 12 to 15 receive y[1][2], cb[1][1],
    // y[1][3] and cr[1][1].
    const int64_t n = static_cast<int64_t>(lines) * width;
    for (int64_t i = 0; i + 1 < n; i += 2) {
        const int64_t r0 = i / width, c0 = i % width;
        const int64_t r1 = (i + 1) / width, c1 = (i + 1) % width;
        out[2 * i] = y[r0][c0];
        out[2 * i + 1] = cb[r0][c0 / 2];
        out[2 * i + 2] = y[r1][c1];
        out[2 * i + 3] = cr[r0][c0 / 2];
    }
}

// The photometric table: the output channels, the stream's colour space as
// it is to be read and the colour wanted out. 0, or 1 for an unknown text.
int kit_colours(j_decompress_ptr cinfo, const char* photometric, int32_t* channels, int32_t* samples,
                kit_form* form) {
    const std::string text = photometric ? photometric : "";
    *form = FORM_PLAIN;
    // With the same unknown space on both sides libjpeg copies the components through unchanged,
    // so the samples come out as they were stored.
    auto no_conversion = [cinfo]() {
        cinfo->jpeg_color_space = JCS_UNKNOWN;
        cinfo->out_color_space = JCS_UNKNOWN;
    };
    if (text == "RGB") {
        // A one-component stream labelled RGB is decoded as grey. samples is overwritten as well
        // as channels, so that kit_decode's comparison passes even where the caller stated 3.
        if (cinfo->num_components == 1) {
            *channels = 1;
            *samples = 1;
            cinfo->jpeg_color_space = JCS_GRAYSCALE;
            cinfo->out_color_space = JCS_GRAYSCALE;
            return 0;
        }
        *channels = 3;
        // A JFIF marker means that the components are YCbCr, so libjpeg is made to convert them;
        // without one they are taken as RGB already and no conversion is done.
        if (cinfo->saw_JFIF_marker) {
            norva_log_info() << k_name << ": JFIF header detected -- will do automatic " << "YBR to RGB conversion."
                             << norva_log_eol;
            cinfo->jpeg_color_space = JCS_YCbCr;
        } else {
            cinfo->jpeg_color_space = JCS_RGB;
        }
        cinfo->out_color_space = JCS_RGB;
        return 0;
    }
    if (text == "YBR_FULL" || text == "HSV") {
        *channels = 3;
        no_conversion();
        return 0;
    }
    if (text == "YBR_FULL_422" || text == "YBR_PARTIAL_422") {
        *channels = 3;
        const jpeg_component_info* c = cinfo->comp_info;
        // Luma twice as wide as each chroma component and equally high: one Cb and one Cr for two
        // neighbouring pixels of a row. The raw path depends on this layout, as it reads 8 lines
        // of each component at a time.
        const bool subsampled_422 = cinfo->num_components == 3 && c[0].h_samp_factor == 2 &&
                                    c[0].v_samp_factor == 1 && c[1].h_samp_factor == 1 &&
                                    c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
        if (subsampled_422) {
            *form = FORM_422;
            cinfo->jpeg_color_space = JCS_YCbCr;
            cinfo->out_color_space = JCS_YCbCr;
            // Raw output bypasses libjpeg's upsampling and colour conversion, so the stored chroma
            // samples arrive unaltered at half width.
            cinfo->raw_data_out = TRUE;
        } else {
            norva_log_info() << k_name << ": ALERT: No subsampling type found.  Trying YBR_411 form."
                             << "  Could cause errors" << norva_log_eol;
            *form = FORM_422_FALLBACK;
            // The scanline path then delivers full Y, Cb, Cr triples, and place_band brings them
            // down to one Cb and one Cr for two pixels.
            no_conversion();
        }
        return 0;
    }
    if (text == "MONOCHROME1" || text == "MONOCHROME2") {
        *channels = 1;
        cinfo->jpeg_color_space = JCS_GRAYSCALE;
        cinfo->out_color_space = JCS_GRAYSCALE;
        return 0;
    }
    if (text == "ARGB" || text == "CMYK") {
        *channels = 4;
        no_conversion();
        return 0;
    }
    norva_log_error() << k_name << ": unknown photometric: " << text << norva_log_eol;
    return 1;
}

// Puts one decoded band (lines rows from row top) where the output wants it.
void place_band(const uint8_t* band, kit_form form, int32_t channels, int32_t planar, int32_t top, int32_t lines,
                int32_t width, int32_t height, uint8_t* output) {
    const int64_t w = width, plane = w * height;
    const int32_t n = lines * width;
    // Both 4:2:2 forms use 2 bytes a pixel. For 8 x 32 pixels (plane 256) and top 16, Y starts at
    // 128, Cb at 256 + 64 = 320 and Cr at 256 + 128 + 64 = 448; colour-by-pixel output starts at
    // 16 * 8 * 2 = 256.
    if (form == FORM_422 || form == FORM_422_FALLBACK) {
        uint8_t* y = output + top * w;
        uint8_t* cb = output + plane + top * (w / 2);
        uint8_t* cr = output + plane + plane / 2 + top * (w / 2);
        uint8_t* packed = output + top * w * 2;
        // FORM_422 bands hold Y, Cb, Y, Cr pairs from interleave_raw_band, 2 bytes a pixel,
        // whereas fallback bands hold triples, 3 bytes a pixel, so each form needs its own pair of
        // routines.
        if (form == FORM_422 && planar)
            ycbycr_to_separate(band, y, cb, cr, n);
        else if (form == FORM_422)
            ycbycr_to_yycbcr(band, packed, n);
        else if (planar)
            split_422_planes(band, n, y, cb, cr);
        else
            pack_422_band(band, n, packed);
        return;
    }
    // Planar output of 3 or 4 channels is what gets here, as other plain frames are not banded.
    // Each plane is width * height bytes, and the band's rows go top * w into it.
    uint8_t* p[4];
    for (int32_t i = 0; i < 4; ++i) p[i] = output + i * plane + top * w;
    if (channels == 3)
        split_three_planes(band, n, p[0], p[1], p[2]);
    else
        split_four_planes(band, n, p[0], p[1], p[2], p[3]);
}

// Everything between the jump point and the destruction of the decoder.
int32_t kit_decode(const kit_request& request, kit_buffers* buffers, uint16_t rows, uint16_t columns) {
    struct jpeg_decompress_struct cinfo;
    kit_error_manager jerr;
    // Read after a jump, so kept out of registers.
    volatile int32_t phase = 0;
    volatile int32_t band_top = 0;

    // The handlers and the jump point are in place before jpeg_create_decompress, because creation
    // can already report a fatal error. Creation clears cinfo but keeps err.
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = kit_error_exit;
    jerr.pub.emit_message = kit_emit_message;
    if (setjmp(jerr.jump)) {
        if (phase == 1) norva_log_error() << k_name << ": error reading JPEG stream" << norva_log_eol;
        if (phase == 2)
            norva_log_error() << k_name << ": error reading JPEG stream on block at line " << band_top
                              << " with code " << -1 << norva_log_eol;
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(request.jpeg), static_cast<unsigned long>(request.jpeg_size));
    // Reading the header also sets libjpeg's default parameters, so the DCT method, the colour
    // spaces and raw_data_out have to be chosen after it. TRUE makes a stream without an image an
    // error.
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;

    int32_t channels = 0, samples = request.samples;
    kit_form form = FORM_PLAIN;
    if (kit_colours(&cinfo, request.photometric, &channels, &samples, &form) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // Three counts must agree: the channels the photometric calls for, the samples stated and the
    // components in the stream. The buffer sizes below rest on channels, while libjpeg writes by
    // the stream's components.
    if (channels != samples || channels != cinfo.num_components) {
        norva_log_error() << k_name << ": samples per pixel stated '" << samples
                          << "' don't match the photometric interpretation '" << channels
                          << "' or the components found in JPEG stream : " << cinfo.num_components << norva_log_eol;
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    const int32_t width = static_cast<int32_t>(cinfo.image_width);
    const int32_t height = static_cast<int32_t>(cinfo.image_height);
    const bool is_422 = form != FORM_PLAIN;
    // Rearranging is needed for separate planes and for both 4:2:2 forms. Other frames already
    // leave libjpeg in the wanted order and are decoded straight into the output.
    const bool banded = channels >= 2 && (request.planar != 0 || is_422);
    if (banded) {
        const int64_t size = static_cast<int64_t>(k_band) * (static_cast<int64_t>(channels) * width + 1);
        buffers->band = norva_alloc_buffer<uint8_t>(static_cast<size_t>(size));
        if (!buffers->band) {
            norva_log_error() << k_name << ": Couldn't get " << size << " bytes for temporary JPEG decompress buffer"
                              << norva_log_eol;
            jpeg_destroy_decompress(&cinfo);
            return 1;
        }
    }
    // Counted in 64 bits and checked before any pixel is written: 512 x 512 pixels take 786432
    // bytes as three channels and 524288 as 4:2:2.
    const int64_t need = (is_422 ? 2 : channels) * static_cast<int64_t>(width) * height;
    if (need > request.output_size) {
        norva_log_error() << k_name << ": need " << need << " bytes for JPEG image but we were only passed "
                          << request.output_size << norva_log_eol;
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // The stream's size governs the output; the header's must agree with it.
    if (width != columns || height != rows)
        norva_log_info() << k_name << ": JPEG stream of " << width << " x " << height << " for an image of "
                         << columns << " x " << rows << norva_log_eol;

    // Rows of each component for one band from the raw path (4:2:2 streams).
    JSAMPROW component_rows[3][k_band];
    if (form == FORM_422) {
        // Raw output comes in whole blocks, so the rows are padded to multiples of 8. A width of
        // 100 gives 13 luma and 7 chroma blocks, thus 104 + 2 * 56 = 216 bytes a row.
        const int64_t y_width = static_cast<int64_t>(cinfo.comp_info[0].width_in_blocks) * DCTSIZE;
        const int64_t c_width = static_cast<int64_t>(cinfo.comp_info[1].width_in_blocks) * DCTSIZE;
        const int64_t row_bytes = y_width + 2 * c_width;
        buffers->raw = norva_alloc_buffer<uint8_t>(static_cast<size_t>(row_bytes * k_band));
        if (!buffers->raw) {
            norva_log_error() << k_name << ": Couldn't get " << row_bytes * k_band
                              << " bytes for temporary JPEG decompress buffer" << norva_log_eol;
            jpeg_destroy_decompress(&cinfo);
            return 1;
        }
        for (int32_t r = 0; r < k_band; ++r) {
            uint8_t* base = buffers->raw.get() + r * row_bytes;
            component_rows[0][r] = base;
            component_rows[1][r] = base + y_width;
            component_rows[2][r] = base + y_width + c_width;
        }
    }

    jpeg_start_decompress(&cinfo);
    if (!banded) {
        phase = 1;
        const int64_t stride = static_cast<int64_t>(cinfo.output_components) * width;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = request.output + stride * cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
                norva_log_error() << k_name << ": error reading JPEG stream" << norva_log_eol;
                jpeg_destroy_decompress(&cinfo);
                return 1;
            }
        }
    } else {
        phase = 2;
        uint8_t* band = buffers->band.get();
        for (int32_t top = 0; top < height; top += k_band) {
            band_top = top;
            const int32_t lines = height - top < k_band ? height - top : k_band;
            if (form == FORM_422) {
                // The raw path gives whole groups of 8 lines.
                for (int32_t r = 0; r < k_band && cinfo.output_scanline < cinfo.output_height; r += DCTSIZE) {
                    // Each read is pointed 8 rows further down the band. For a height of 20 the
                    // second band needs one read, since output_scanline is then 24 and the loop
                    // ends.
                    JSAMPARRAY planes[3] = {component_rows[0] + r, component_rows[1] + r, component_rows[2] + r};
                    if (jpeg_read_raw_data(&cinfo, planes, DCTSIZE) == 0) {
                        norva_log_error() << k_name << ": error reading JPEG stream on block at line " << top
                                          << " with code " << 0 << norva_log_eol;
                        jpeg_destroy_decompress(&cinfo);
                        return 1;
                    }
                }
                interleave_raw_band(component_rows[0], component_rows[1], component_rows[2], lines, width, band);
            } else {
                const int64_t stride = static_cast<int64_t>(channels) * width;
                for (int32_t r = 0; r < lines; ++r) {
                    JSAMPROW row = band + stride * r;
                    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
                        norva_log_error() << k_name << ": error reading JPEG stream on block at line " << top
                                          << " with code " << 0 << norva_log_eol;
                        jpeg_destroy_decompress(&cinfo);
                        return 1;
                    }
                }
            }
            place_band(band, form, channels, request.planar, top, lines, width, height, request.output);
        }
    }
    // Destroying also lets go of lines the raw path read past the last band.
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

}  // namespace

void split_three_planes(const uint8_t* in, int32_t n, uint8_t* p0, uint8_t* p1, uint8_t* p2) {
    for (int32_t i = 0; i < n; ++i) {
        p0[i] = in[3 * i];
        p1[i] = in[3 * i + 1];
        p2[i] = in[3 * i + 2];
    }
}

void split_four_planes(const uint8_t* in, int32_t n, uint8_t* p0, uint8_t* p1, uint8_t* p2, uint8_t* p3) {
    for (int32_t i = 0; i < n; ++i) {
        p0[i] = in[4 * i];
        p1[i] = in[4 * i + 1];
        p2[i] = in[4 * i + 2];
        p3[i] = in[4 * i + 3];
    }
}

// Each pixel pair takes 6 bytes of in, hence the steps of 6: the pixels (10, 11, 12) and (20, 21,
// 22) give y 10 and 20, cb 11 and cr 12.
void split_422_planes(const uint8_t* in, int32_t n, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    for (int32_t i = 0; i < n; ++i) y[i] = in[3 * i];
    for (int32_t j = 0; j < n / 2; ++j) {
        cb[j] = in[6 * j + 1];
        cr[j] = in[6 * j + 2];
    }
}

void pack_422_band(const uint8_t* in, int32_t n, uint8_t* out) { jpeg_pack_422(in, out, n); }

int32_t jpeg_decompress_8_with_planar_conversion(const uint8_t* jpeg, int32_t jpeg_size, uint8_t* output,
                                                 int32_t output_size, uint16_t samples_per_pixel,
                                                 const char* photometric, uint16_t rows, uint16_t columns,
                                                 uint16_t planar_configuration) {
    if (!jpeg) {
        norva_log_error() << k_name << ": jpeg source buffer is NULL" << norva_log_eol;
        return 1;
    }
    if (!output) {
        norva_log_error() << k_name << ": jpeg destination buffer is NULL" << norva_log_eol;
        return 1;
    }
    // The size is later turned into an unsigned long for libjpeg, where a negative value would
    // become a huge length.
    if (jpeg_size <= 0) {
        norva_log_error() << k_name << ": error reading JPEG stream" << norva_log_eol;
        return 1;
    }
    const kit_request request = {jpeg, jpeg_size, output, output_size, samples_per_pixel, photometric,
                                 planar_configuration};
    kit_buffers buffers;
    return kit_decode(request, &buffers, rows, columns);
}
