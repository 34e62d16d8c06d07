// Test fixtures for the image codecs: a small lossless JPEG writer for streams
// with chosen features, native DICOM files written with dump2dcm, and the pixel
// items of a DICOM file as dcmdump extracts them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/codecs/compress_io.h"
#include "tests/support/log_capture.h"

struct ljpeg_spec {
    int32_t width = 8;
    int32_t height = 4;
    int32_t components = 1;
    int32_t precision = 8;
    int32_t psv = 1;
    int32_t pt = 0;
    int32_t restart_interval = 0;  // in pixels; 0 for none
    // How a difference of -32768 is written: 16 standard, 1 cornell (16 bits
    // 0x7FFF), 3 alternating cornell, standard, cornell...
    int32_t category16 = 16;
    bool long_codes = false;  // codes of more than 9 bits in the table
    std::string comment;      // a COM segment before the frame header when not empty
    int32_t scan_table = 0;   // table number named by the scan
};

// Samples are interleaved by pixel, components next to each other.
std::string ljpeg_encode(const ljpeg_spec& spec, const std::vector<uint16_t>& samples);

// Decodes a lossless frame through ljpgcor1_decompress into a buffer of
// capacity bytes; the result code and the bytes written.
int32_t ljpeg_decode(const std::string& stream, int32_t capacity, std::string* out, uint16_t bits_allocated = 16,
                     uint16_t planar_configuration = 1, int32_t byte_order = 2, uint16_t samples_per_pixel = 1);

// A fixed destination over a heap buffer that the test keeps.
struct codec_buffer {
    explicit codec_buffer(int32_t capacity);
    std::string written() const;
    std::vector<uint8_t> bytes;
    norva_ref_ptr<compress_io_destination_class> destination;
};

struct dicom_image {
    int32_t rows = 0, columns = 0, frames = 1, samples = 1;
    int32_t bits_allocated = 8, bits_stored = 8, planar = 0;
    std::string photometric = "MONOCHROME2";
    std::string pixels;  // native, little endian, frames back to back
};

// Deterministic test pictures: a gradient with noise, bounded by bits.
std::string make_pixels(int32_t rows, int32_t columns, int32_t frames, int32_t samples, int32_t bits_allocated,
                        int32_t bits_stored, uint32_t seed);

// Test pictures of grey samples (8 bits allocated up to 8 stored, else 16)
// and of 8-bit RGB, colour-by-pixel or by plane as planar says.
dicom_image grey(int32_t rows, int32_t columns, int32_t bits_stored, int32_t frames = 1);
dicom_image rgb(int32_t rows, int32_t columns, int32_t planar, int32_t frames = 1);
// The largest difference between little endian samples of 1 or 2 bytes;
// 1 << 20 when the sizes differ.
int32_t largest_difference(const std::string& a, const std::string& b, int32_t bytes_per_sample);

// Writes an explicit little endian file; returns its path.
std::string write_native_dicom(const rq_temp_dir& dir, const std::string& name, const dicom_image& image);
// Items of the pixel data: one for native data; for encapsulated data the
// offset table first, then the fragments.
std::vector<std::string> dicom_pixel_items(const rq_temp_dir& dir, const std::string& path);
// The value of one attribute as dcmdump prints it, e.g. "(0028,0006)".
std::string dicom_value(const std::string& path, const std::string& tag);
// Equal byte strings, or where and how they first differ.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);
// The samples of a PNM file (P5 or P6), after its header.
std::string pnm_samples(const std::string& pnm);
// Pixels of c interleaved samples as c planes, one sample after the other.
std::string planes_of(const std::string& pixels, int32_t c);
// Runs a command; EXPECTs exit status 0 and gives its output.
bool run_tool(const std::string& command);
