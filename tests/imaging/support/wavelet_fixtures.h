// Wavelet streams for the tests: a forward transform that the decoder's
// inverse undoes exactly, and a writer that codes its levels with the codec's
// own block coder and header writers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct wavelet_spec {
    int32_t version_code = 5;
    int32_t byte_order = 1;  // 2: the header is laid out little endian by the test
    int32_t layout_revision = 12;
    int32_t rows = 64, columns = 64, planes = 1;
    int32_t bits_allocated = 8, bits_stored = 8;
    int32_t filter_kind = 0;
    int32_t huffman_version = 16;
    int32_t level0_method = 4;
    int32_t tile_rows = 0, tile_columns = 0;  // tiled when both are set
    int32_t chroma_halved = 0, ycbcr = 0;
    int32_t coding_mode = 16, q = 1;  // q for every detail subband under coding mode 15
    uint32_t max_value = 0;
    int32_t frames = 1;  // more than 1: a prefix of frames entries, the first frame, then another one
    std::string photometric = "MONOCHROME2";
};

// Forward kernels on one vector: the rebuilt signal to low-pass then high-pass values.
void wavelet_forward_two_ten(std::vector<int32_t>* x);
void wavelet_forward_two_six(std::vector<int32_t>* x);
void wavelet_forward_nine_seven(std::vector<int32_t>* x);

// A whole stream of the planes (rows x columns samples each; with halved
// chroma planes 1 and 2 keep every second sample of every second row).
std::string wavelet_encode(const wavelet_spec& spec, const std::vector<std::vector<int32_t>>& planes);
// The level-0 method the writer ended with (1 after a fall-back to raw).
int32_t wavelet_last_level0_method();

// Decodes a stream through wavelet_to_raw; the result and the bytes written.
int32_t wavelet_decode(const std::string& stream, std::string* out, uint16_t planar_configuration = 0,
                       int32_t byte_order = 2, int32_t capacity = 1 << 18);

// A test picture within bits (gradient and noise) of rows x columns.
std::vector<int32_t> wavelet_picture(int32_t rows, int32_t columns, int32_t bits, uint32_t seed, int32_t noise = 4);
// Samples as the output stage writes them: bytes, or little endian words.
std::string wavelet_native(const std::vector<int32_t>& samples, int32_t bits_allocated);
