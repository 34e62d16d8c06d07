// The station's own decoder for lossless JPEG (ITU-T T.81 process 14,
// Huffman coding, one scan): byte input and marker parsing (jpeg_io), the
// conversion of decoded rows into output bytes (row_putter), and Huffman
// decoding with prediction (huffdecoder). One decoder object decodes one frame.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "imaging/codecs/compress_io.h"

struct ljpg_component_info {
    int16_t component_id;
    int16_t component_index;
    int16_t h_samp_factor;
    int16_t v_samp_factor;
    int16_t dc_tbl_no;
};

struct ljpg_huffman_table {
    uint8_t bits[17];
    uint8_t huffval[256];
    uint16_t ehufco[256];
    int8_t ehufsi[256];
    int32_t longest_code;
    int32_t mincode[17];
    int32_t maxcode[18];
    int32_t valptr[17];
    // Indexed by the next 9 bits: the length (0: longer than 9 bits) and the symbol.
    uint8_t lut_length[512];
    uint8_t lut_symbol[512];
    // Indexed by the next LJPG_FAST_BITS bits: a code and its extra bits
    // together, the bits they take (0 where they are longer, or the
    // category is 16) and the difference they give. Two tables, so that the
    // next lookup waits only for the first.
    uint8_t fast_bits[1 << 12];
    int16_t fast_difference[1 << 12];
};

enum { LJPG_FAST_BITS = 12 };

struct ljpg_decode_info {
    int32_t image_width;
    int32_t image_height;
    int32_t data_precision;
    ljpg_component_info* comp_info;
    int16_t num_components;
    ljpg_component_info* cur_comp_info[4];
    int16_t comps_in_scan;
    int16_t mcu_membership[10];
    ljpg_huffman_table* dc_huff_tbl_ptrs[4];
    int32_t longest_code;
    int32_t ss;
    int32_t pt;
    int32_t restart_interval;
    int32_t restart_rows;
    int32_t restart_rows_to_go;
    int16_t next_restart_num;
};

// Frees the component table and the four Huffman tables.
void ljpg_free_decode_info(ljpg_decode_info* info);

// How a difference of category 16 is coded.
enum {
    LJPG_CATEGORY16_UNKNOWN = 0,
    LJPG_CATEGORY16_CORNELL = 1,
    LJPG_CATEGORY16_STANDARD = 16,
    // Both layouts seen in one image: the frame is decoded again in the
    // standard layout.
    LJPG_CATEGORY16_BOTH = LJPG_CATEGORY16_CORNELL | LJPG_CATEGORY16_STANDARD,
};

class jpeg_io {
public:
    jpeg_io();
    virtual ~jpeg_io();
    jpeg_io(const jpeg_io&) = delete;
    jpeg_io& operator=(const jpeg_io&) = delete;

    // Reads from the source in chunks of chunk_size bytes (at least 1024).
    int32_t declare_input_buffer(const norva_ref_ptr<compress_io_source_class>& source, int32_t chunk_size);
    // Reads from memory; (nullptr, 0) drops the input.
    int32_t declare_input_buffer(const void* data, int32_t length);
    int32_t resize_output_buffer(int32_t size);
    // Writes into the caller's memory of size bytes, which stays the caller's.
    void use_output_memory(uint8_t* memory, int32_t size);
    void free_output_buffer();

    int32_t ReadFileHeader(ljpg_decode_info* info);
    int32_t ReadScanHeader(ljpg_decode_info* info);

    // Byte input. read_bytes gives n contiguous bytes (n at most 64); past the
    // end of the data they are zeros.
    const uint8_t* read_bytes(int32_t n, int32_t* got);
    int32_t read_byte() {
        if (available_ > 0) {
            --available_;
            return *cursor_++;
        }
        int32_t got;
        return *read_bytes(1, &got);
    }
    void unread_bytes(int32_t n);
    int32_t get_two_bytes() {
        int32_t hi = read_byte();
        return (hi << 8) | read_byte();
    }
    // True once every byte of the data has been consumed.
    bool input_exhausted() const { return source_eof_ && cursor_ >= real_end_; }
    // The next marker code, or -1 when the data ends first.
    int32_t next_marker();
    void skip_marker_segment();

    int32_t output_size;
    int32_t output_remaining;
    uint8_t* output_buffer;
    uint8_t* output_cursor;
    int32_t chunk_size;
    int32_t category16_layout;

protected:
    bool owns_output_;
    // Makes at least n bytes available at the cursor, padding with zeros.
    void refill(int32_t n);
    bool IncreaseBuffer(int32_t length);

    const uint8_t* cursor_;
    int32_t available_;
    norva_ref_ptr<compress_io_source_class> source_;
    norva_buffer_ptr<uint8_t[]> window_;
    int32_t window_size_;
    int32_t window_fill_;
    const uint8_t* region_begin_;  // start of the bytes the cursor walks (window or caller memory)
    const uint8_t* real_end_;      // end of the genuine bytes in that region
    bool source_eof_;

private:
    int32_t ProcessTables(ljpg_decode_info* info);
    int32_t GetSof(ljpg_decode_info* info);
    int32_t GetSos(ljpg_decode_info* info);
    int32_t GetDri(ljpg_decode_info* info);
    int32_t GetDht(ljpg_decode_info* info);
    void read_layout_comment();
};

class row_putter : public jpeg_io {
public:
    enum {
        BYTE_ROWPUTTER = 1,
        BYTE_ROWPUTTER_PT,
        SHORT_ROWPUTTER,
        SHORT_ROWPUTTER_PT,
        SHORT_LITTLE_ROWPUTTER,
        SHORT_LITTLE_ROWPUTTER_PT,
        SHORT_BIG_ROWPUTTER,
        SHORT_BIG_ROWPUTTER_PT,
        RGB_ROWPUTTER,
        RGB_ROWPUTTER_PT,
        RGB_DESCRAMBLER_ROWPUTTER,
        RGB_DESCRAMBLER_ROWPUTTER_PT,
        // Three components of more than 8 bits: 16-bit samples in host order.
        RGB16_ROWPUTTER = 21,
        RGB16_ROWPUTTER_PT,
        RGB16_DESCRAMBLER_ROWPUTTER,
        RGB16_DESCRAMBLER_ROWPUTTER_PT,
    };

    row_putter();
    ~row_putter() override;

    // 0 when the row was written, -1 when it does not fit or the kind is unknown.
    int32_t put_row(const uint16_t* row);

    int32_t kind;
    int32_t point_transform;
    int32_t samples_per_row;
    // Bytes of one colour plane (the descramblers write three).
    int32_t plane_size;

private:
    template <int Bytes, class Writer>
    int32_t put(const uint16_t* row, int32_t samples, Writer write);
    template <int Bytes>
    int32_t put_descrambled(const uint16_t* row, int32_t shift);
};

class huffdecoder : public row_putter {
public:
    huffdecoder();
    ~huffdecoder() override;

    // Checks the sampling and allocates the two row buffers.
    int32_t DecoderStructInit(ljpg_decode_info* info);
    int32_t init_huffman_decoder(ljpg_decode_info* info);
    // 0, -1, or LJPG_CATEGORY16_BOTH when both layouts of category 16 were seen.
    int32_t decode_image(ljpg_decode_info* info);
    void free_row_buffers();

    uint16_t* mcu_row1;
    uint16_t* mcu_row2;

private:
    // Shifts whole bytes into the bit buffer (oldest bits highest) until it
    // holds more than 56 bits. A marker is left unread and feeds zero bits,
    // unless the wanted number of bits is already there.
    void fill_bit_buffer(uint64_t& buffer, int32_t& bits, int32_t wanted) {
        if (available_ >= 8) {
            // Eight bytes without an 0xFF among them go in at once.
            uint64_t word;
            std::memcpy(&word, cursor_, 8);
            const uint64_t inverse = ~word;
            if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
                const int32_t n = (56 - bits) / 8 + 1;
                const uint64_t bytes = __builtin_bswap64(word) >> bits;
                buffer |= bytes & (~uint64_t(0) << (64 - bits - 8 * n));
                bits += 8 * n;
                cursor_ += n;
                available_ -= n;
                return;
            }
        }
        while (bits <= 56) {
            if (available_ < 2) refill(2);
            uint32_t b = cursor_[0];
            if (b == 0xFF) {
                if (cursor_[1] == 0) {
                    cursor_ += 2;
                    available_ -= 2;
                } else {
                    if (bits >= wanted) return;
                    b = 0;
                }
            } else {
                ++cursor_;
                --available_;
            }
            buffer |= static_cast<uint64_t>(b) << (56 - bits);
            bits += 8;
        }
    }

    template <int Layout, bool Multi, bool LutOnly>
    int32_t decode_row(const char* name, ljpg_decode_info* info, int32_t* differences, int32_t* flags);
    typedef int32_t (huffdecoder::*row_decoder)(const char*, ljpg_decode_info*, int32_t*, int32_t*);
    // One component: every sample after the row's first decoded and
    // predicted from row and upper in one pass.
    template <int Layout, int Selection>
    int32_t decode_predict_row(const char* name, ljpg_decode_info* info, uint16_t* row, const uint16_t* upper,
                               int32_t* flags);
    typedef int32_t (huffdecoder::*predicting_decoder)(const char*, ljpg_decode_info*, uint16_t*, const uint16_t*,
                                                       int32_t*);
    template <int Layout>
    static predicting_decoder predicting_decoder_for(int32_t selection);
    // The next sample's difference, from the fast table or the slower codes
    // (lut_only: no code longer than the 9-bit table); false for a bad code.
    template <int Layout, bool Multi>
    bool next_difference(const char* name, const ljpg_huffman_table* t, bool lut_only, uint64_t& buf, int32_t& bits,
                         int32_t& d, int32_t* flags);
    // A difference the fast table does not hold; false for a bad code.
    template <int Layout, bool Multi, bool LutOnly>
    bool slow_difference(const char* name, const ljpg_huffman_table* t, uint64_t& buf, int32_t& bits, int32_t& d,
                         int32_t* flags);

    int32_t HuffDecode(const ljpg_huffman_table* table, int32_t* category, int32_t* difference, int32_t* flags);
    int32_t ProcessRestart(ljpg_decode_info* info);
    void decode_first_row(ljpg_decode_info* info, uint16_t* row, int32_t* flags);

    uint64_t bit_buffer_;
    int32_t bits_left_;
};

void build_decoding_tables(ljpg_huffman_table* table);
void predict_row(int32_t selection, int32_t components, int32_t count, uint16_t* row, const int32_t* differences,
                 const uint16_t* upper);
