// Entropy coding of wavelet blocks: the quantiser, the zero-run symbols, the
// Huffman coder and decoder with their escape symbol and second tree, the
// serialised tree's compacted form, and the cutting of blocks into tiles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Symbols: bit 15 clear a value (bit 14 the sign, bits 0-13 the magnitude),
// bit 15 set a run of zeros.
void uniform_quantize_tile(int16_t* coefficients, int32_t q, int32_t count);
// The symbols of count coefficients (at most count of them); their number.
int32_t run_length_encode_zeros(const int16_t* coefficients, int32_t count, uint16_t* symbols, int32_t version);
// Fills count coefficients from symbol_count symbols; runs and symbols stop at
// the tile's end, and a tile the symbols do not fill ends in zeros.
void run_length_decode_zeros(const uint16_t* symbols, int32_t symbol_count, int16_t* coefficients, int32_t count,
                             int32_t version);
// A value symbol of a 16-bit value (low 14 bits of the magnitude).
uint16_t wavelet_value_symbol(int32_t value);
// The leaf's value dequantised with q, as a value symbol; run symbols unchanged.
uint16_t wavelet_dequantize_symbol(uint16_t symbol, int32_t q);

// Between a block of rows x columns and its tiles of tile_rows x tile_columns
// (tiles row of tiles by row of tiles, the parts outside the block zero).
void convert_block_to_tiles(bool to_tiles, int16_t* block, int32_t rows, int32_t columns, int16_t* tiles,
                            int32_t tile_rows, int32_t tile_columns);
int64_t wavelet_tiles_covering(int32_t rows, int32_t columns, int32_t tile_rows, int32_t tile_columns);

// A code tree as both ends build it.
struct huffman_tree_node {
    uint16_t symbol;
    int32_t left, right;  // -1 for a leaf
    int32_t depth;
};

// The encoder's tree over a run of symbols.
class huffman {
public:
    huffman(const uint16_t* symbols, int32_t count, int32_t version);
    // Appends the code of the symbols; the byte count, which counts one byte
    // past the last one written (zero). 0 for a negative version.
    int32_t encode_stream(const uint16_t* symbols, int32_t count, std::vector<uint8_t>* out) const;
    // Appends the serialised tree (with its escape prefix from version 8); its length.
    int32_t serialize(std::vector<uint8_t>* out) const;
    int32_t get_version() const { return version_; }
    uint16_t escape_symbol() const { return escape_; }
    // The code of a symbol as '0' and '1' characters; "?" without a leaf.
    std::string code_text(uint16_t symbol, bool second_tree = false) const;

private:
    struct code_tree {
        std::vector<huffman_tree_node> nodes;
        int32_t root = -1;
        std::vector<int32_t> leaf_of;  // 65536 node indexes, -1 for none
        std::vector<std::string> codes;
    };
    void assign_codes(code_tree* tree) const;
    const std::string* code_of(const code_tree& tree, uint16_t symbol) const;

    int32_t version_;
    uint16_t escape_ = 0;
    code_tree first_, second_;
    std::vector<uint32_t> frequency_;
};

// The decoder's trees read from a serialised table, dequantised (mode 2)
// in their leaves.
class huffman_decode {
public:
    huffman_decode(const uint8_t* table, int32_t length, int32_t version, int32_t q, int32_t mode);
    // 0 when the tree was read, -1 when the table was malformed.
    int32_t status() const { return status_; }
    // Decodes count symbols from the length bytes at input (bits past them
    // read as zeros). 0, or -1 for a negative version or a missing tree.
    int32_t decode(const uint8_t* input, int64_t length, uint16_t* out, int32_t count) const;
    uint16_t escape_symbol() const { return escape_; }

private:
    int32_t build_tree(const uint8_t* table, int32_t length, int32_t* position, std::vector<huffman_tree_node>* tree);

    int32_t version_;
    int32_t q_;
    int32_t status_ = -1;
    uint16_t escape_ = 0;
    std::vector<huffman_tree_node> first_, second_;
    uint8_t lookup_length_[256] = {};
    uint16_t lookup_symbol_[256] = {};
};

// The compacted table field. Compacting appends the field (with the value
// block split when split is set and the tree has more than 500 value bytes)
// and gives its length, or -1 when it does not fit the field's counts.
int32_t wavelet_compact_table(const std::vector<uint8_t>& tree, bool split, int32_t byte_order,
                              std::vector<uint8_t>* out);
// The serialised tree of a compacted field of length bytes; 0 or -1.
int32_t wavelet_expand_table(const uint8_t* field, int32_t length, int32_t byte_order, std::vector<uint8_t>* tree);
