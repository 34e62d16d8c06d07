// The byte layout of the station's wavelet streams: the stream header in its
// fixed and tagged forms, and the subband, block and tile headers. Every
// reader takes the length of what it may read; a header that would cross it
// fails the read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_file.h"

extern const char k_wavelet_magic[];  // "NORVA WVL V", 11 bytes
enum { WAVELET_MAGIC_LENGTH = 11, WAVELET_MAX_LEVELS = 6, WAVELET_RATIO_PAIRS = 16 };

// Multi-byte fields in a stream's byte order (1 big endian, anything else little endian).
uint16_t wavelet_get16(const uint8_t* p, int32_t byte_order);
uint32_t wavelet_get32(const uint8_t* p, int32_t byte_order);
float wavelet_get_float(const uint8_t* p, int32_t byte_order);
void wavelet_put16(std::vector<uint8_t>* out, uint32_t v, int32_t byte_order);
void wavelet_put32(std::vector<uint8_t>* out, uint32_t v, int32_t byte_order);
void wavelet_put_float(std::vector<uint8_t>* out, float v, int32_t byte_order);

// The elements of a tagged header.
class element_manager {
public:
    enum { TYPE_BYTE = 1, TYPE_TEXT = 2, TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_FLOAT = 6, TAG_END = 0xAA80 };

    // Reads elements from data (at most length bytes) up to and including the
    // end element; *used gets the bytes read. 0 or -1.
    int32_t read(int32_t byte_order, const uint8_t* data, int32_t length, int32_t* used = nullptr);
    // One element at data; *size gets its size. 0 or -1.
    int32_t read_element(int32_t byte_order, const uint8_t* data, int32_t length, int32_t* size);

    // 0 when the tag is present (the first of equal tags counts), -1 when absent.
    int32_t get_byte(uint16_t tag, int32_t* value) const;
    int32_t get_short(uint16_t tag, int32_t* value) const;
    int32_t get_float(uint16_t tag, float* value) const;
    int32_t get_text(uint16_t tag, std::string* value) const;

    void add(uint16_t tag, int32_t type, int32_t value);
    void add_float(uint16_t tag, float value);
    void add_text(uint16_t tag, const std::string& value);
    void clear() { elements_.clear(); }

    void write(std::vector<uint8_t>* out, int32_t byte_order) const;
    // The sum the header size is made of: 5 for a byte, 6 for a short, 8 for a
    // long or float, 4 plus the length for a text, 4 otherwise.
    int32_t size() const;

private:
    struct element {
        uint16_t tag;
        int32_t type;
        int32_t value;
        float float_value;
        std::string text;
    };
    const element* find(uint16_t tag) const;

    std::vector<element> elements_;
};

// The header fields and the fixed header of versions 1.2 to 2.3.
class wavelet_header {
public:
    wavelet_header() = default;
    virtual ~wavelet_header() = default;

    // Writes the fixed header of version_code 1 to 4 at the end of out. 0 or -1.
    virtual int32_t write(std::vector<uint8_t>* out);
    virtual int32_t write_header_to_file(norva_file_class* file);
    // Reads a fixed header from the length bytes at data. 0 or -1.
    virtual int32_t read(const uint8_t* data, int32_t length);
    virtual int32_t read_header_from_file(norva_file_class* file);

    // Where the plane data begins: stored for 1.2 to 2.2, recomputed by the
    // writer for 2.3 and 3.0.
    int32_t get_header_size() const;
    void set_start_level(int32_t level);
    void set_end_level(int32_t level);

    int32_t version_code = 1;
    int32_t byte_order = 1;
    int32_t header_size = 64;
    int32_t header_revision = 10;
    int32_t layout_revision = 10;
    int32_t coding_mode = 16;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t levels = 6;
    int32_t filter_kind = 0;
    int32_t planes = 1;
    int32_t bits_allocated = 8;
    int32_t bits_stored = 8;
    int32_t value_aa0c = 1;
    int32_t tile_rows = 0;
    int32_t tile_columns = 0;
    int32_t value_aa17 = 7;
    int32_t value_aa10 = 0;
    int32_t value_aa20 = 0;
    int32_t level0_method = 0;
    int32_t value_aa12 = 255;
    int32_t huffman_version = 0;
    int32_t frames = 1;
    int32_t chroma_halved = 0;
    int32_t ycbcr = 0;
    std::string photometric = "MONOCHROME";
    std::string colour_space;
    std::string text_aa16 = "XX";
    float value_aa15 = 1.0f;
    int32_t value_aa30 = 16;
    float value_aa31 = 1.0f;
    int32_t value_aa32 = 1;
    float value_aa33 = -1.0f;
    int32_t value_aa34 = 0;
    int32_t start_level = 0;
    int32_t end_level = 0;

    // Subband, block and tile headers carry their two-letter tags.
    bool tagged_layout() const { return version_code >= 2 && layout_revision == 12; }
};

// The header of every version: the tagged header of 3.0 itself, the fixed ones
// through wavelet_header.
class wavelet_tag_header : public wavelet_header {
public:
    // Reads the header of any version. 0 or -1.
    int32_t read(const uint8_t* data, int32_t length) override;
    int32_t write_header(std::vector<uint8_t>* out);

    element_manager elements;
};

// The per-level headers of a plane.
class wavelet_subband_header : public wavelet_tag_header {
public:
    // The size of one subband header: 10, or 12 with its tag.
    int32_t subband_header_size() const { return tagged_layout() ? 12 : 10; }
    // Reads the subband headers of plane levels first to last from the plane's
    // data (length bytes); keeps each level's values and the plane's size. 0 or -1.
    int32_t read_subband_header(const uint8_t* plane, int32_t length, int32_t first, int32_t last);
    void write_subband_header(std::vector<uint8_t>* out, int32_t q, uint32_t length, uint32_t extra) const;

    int32_t level_q[WAVELET_MAX_LEVELS] = {};
    uint32_t level_length[WAVELET_MAX_LEVELS] = {};
    uint32_t level_extra[WAVELET_MAX_LEVELS] = {};
    int64_t plane_size = 0;
};

struct wavelet_ratio {
    int32_t q;
    float ratio;
};

// Block and tile headers with the block's Huffman table.
class wavelet_subband_block_header : public wavelet_subband_header {
public:
    // Reads the block header at data (length bytes) of a level and subband,
    // expanding a compacted table; header_length gets its size. 0 or -1.
    int32_t read_block_header(const uint8_t* data, int32_t length, int32_t level, int32_t subband);
    // The tile header's size (8 or 10), or -1.
    int32_t read_tile_header(const uint8_t* data, int64_t length, uint32_t* tile_bytes, uint32_t* tile_symbols) const;
    // Writes the block header with the serialised tree in table. 0 or -1.
    int32_t write_block_header(std::vector<uint8_t>* out, const std::vector<uint8_t>& table, int32_t level,
                               int32_t subband) const;
    void write_tile_header(std::vector<uint8_t>* out, uint32_t tile_bytes, uint32_t tile_symbols) const;
    int32_t tile_header_size() const { return tagged_layout() ? 10 : 8; }

    uint32_t block_length = 0;
    int32_t tiled = 0;
    int32_t explicit_size = 0;
    int32_t tile_count = 0;
    int32_t block_word_a = 0;
    int32_t block_word_b = 0;
    int32_t block_columns = 0;
    int32_t block_rows = 0;
    uint32_t max_value = 0;
    int32_t block_q = 1;
    int32_t header_length = 0;
    // The serialised tree of the current block.
    std::vector<uint8_t> table;
    bool compaction = true;
    wavelet_ratio ratios[WAVELET_MAX_LEVELS][3][WAVELET_RATIO_PAIRS] = {};
    int32_t ratio_counts[WAVELET_MAX_LEVELS][3] = {};
};
