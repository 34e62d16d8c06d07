// The wavelet decoder as the station sees it: its transfer syntaxes, the
// image object that holds a stream's header and walks its planes, levels and
// blocks, the block coder that defines what a writer emits, and the output
// stage that makes native pixels.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_refable.h"
#include "imaging/codecs/compress_io.h"
#include "imaging/codecs/wavelet_format.h"

class huffman;

// The private transfer syntaxes of wavelet pixel data.
class wavelet_versions {
public:
    wavelet_versions();
    // 1 when the UID is one of the table's, else 0.
    int32_t is_wavelet_syntax(const char* uid) const;
    int32_t default_header_version() const;

private:
    struct entry {
        std::string lossless_uid, lossy_uid;
        int32_t version_code;
    };
    std::vector<entry> entries_;  // at most 20
};

// Planes of rows x columns samples of 2 or 4 bytes, zero-filled, reached
// through row pointers.
class wavelet_plane_buffer : public norva_refable_class {
public:
    // 0, or -1 when the memory cannot be had.
    int32_t allocate(int32_t sample_kind, int32_t rows, int32_t columns, int32_t planes);
    // Rows of a plane: an index outside 1 to planes - 1 gives plane 0.
    int16_t* const* rows16(int32_t plane) const;
    int32_t* const* rows32(int32_t plane) const;
    int32_t sample_kind() const { return sample_kind_; }

private:
    int32_t plane_index(int32_t plane) const { return plane >= 1 && plane < planes_ ? plane : 0; }

    int32_t sample_kind_ = 2;
    int32_t rows_ = 0, columns_ = 0, planes_ = 1;
    std::unique_ptr<void, void (*)(void*)> samples_{nullptr, std::free};
    std::vector<int16_t*> rows16_;
    std::vector<int32_t*> rows32_;
};

struct subband_q_entry {
    int32_t q = 1;
    int32_t values[4] = {};
};

// The q factors the block encoder quantises with under coding mode 15.
class wavelet_q_table : public wavelet_subband_block_header {
public:
    subband_q_entry q_table[WAVELET_MAX_LEVELS][3];
};

// The level count and the level sizes of an image.
class image_manager : public wavelet_q_table {
public:
    // Computes the level count and table. 0.
    int32_t init_parms();
    int32_t set_mallat_level();
    // The levels a plane holds: planes 1 and 2 of a stream with halved chroma
    // end one level earlier.
    void adjust_chroma_levels(int32_t plane, int32_t* first, int32_t* last) const;

    int32_t level_count = 0;
    int32_t level_rows[WAVELET_MAX_LEVELS] = {};
    int32_t level_columns[WAVELET_MAX_LEVELS] = {};
    int64_t plane_data_start = 0;
    int32_t current_plane = 0;
};

class wavelet_image : public image_manager {
public:
    // Appends the block header and data of subband (0 to 2) of a level, whose
    // coefficients are rows of ceil(columns / 2) (level 0: the level's own
    // samples). The bytes appended, or -1.
    virtual int32_t encode_block(const int16_t* coefficients, int32_t subband, int32_t level,
                                 std::vector<uint8_t>* out);
    int32_t compress_level_0(const int16_t* samples, std::vector<uint8_t>* out);
    // Decodes the length bytes of block data after the block header just read
    // into level_buffer (level_buffer_size coefficients). 0 or -1.
    int32_t decode_block(int32_t level, int32_t subband, const uint8_t* data, int64_t length,
                         int16_t* level_buffer, int64_t level_buffer_size, int32_t q);
    // Decodes the planes of a stream (length bytes, header included) into
    // planes. 0 or -1.
    int32_t decompress_tile_image(const uint8_t* stream, int64_t length, wavelet_plane_buffer* buffer);
    // The inverse transform of the decoded levels of every plane.
    void inverse_transform(wavelet_plane_buffer* buffer) const;
    // 0 when the stream's size, levels and sample layout can be decoded and
    // written, else -1 (logged). Computes the level table.
    int32_t check_layout();
    // 0 when the stream (length bytes, header included) has every level and
    // block its header declares, and each block the bytes its size needs at
    // least; else -1 (logged). Reads headers only, allocates nothing: what
    // is checked before the planes are.
    int32_t check_stream(const uint8_t* stream, int64_t length);

private:
    // The coder of subband 0 that subbands 1 and 2 of levels 1 to 3 share
    // under level-0 method 6; they escape what it has no code for.
    std::shared_ptr<const huffman> shared_coder_;

    int32_t decode_level_0(const uint8_t* data, int64_t length, int16_t* level_buffer, int64_t level_buffer_size);
    // Walks the planes, levels and blocks of a stream; decodes into buffer
    // through level_buffer, or with no buffer only checks what each block
    // needs.
    int32_t walk_stream(const uint8_t* stream, int64_t length, wavelet_plane_buffer* buffer, int16_t* level_buffer,
                        int64_t level_buffer_size);
    // The least bytes a block of a level needs after its header; -1 when its
    // size cannot be coded at all.
    int64_t least_block_bytes(int32_t level) const;
    void place_block(int32_t level, int32_t subband, const int16_t* block, wavelet_plane_buffer* buffer,
                     int32_t plane) const;
};

class wavelet_compress : public norva_refable_class {
public:
    wavelet_compress();
    virtual ~wavelet_compress() = default;

    // Decodes the first frame of the source's stream into native samples
    // written to the destination. 0 or -1.
    int32_t wavelet_to_raw(const norva_ref_ptr<compress_io_source_class>& source,
                           const norva_ref_ptr<compress_io_destination_class>& destination,
                           uint16_t planar_configuration, int32_t byte_order);

    // Reads a stream's header (n bytes) and checks, allocating nothing, that
    // its first frame can be decoded and written: sets start and length to
    // the frame. 0 or -1 (logged). What wavelet_to_raw does first.
    int32_t check_first_frame(const uint8_t* stream, int64_t n, const uint8_t** start, int64_t* length);

    wavelet_image* image() { return image_.get(); }

    // Settings of a writer, carried; the decoder reads none of them.
    int32_t header_version;
    int32_t setting_a = 1;
    int32_t setting_b = 1;
    double setting_ratio = 1.0;

private:
    std::unique_ptr<wavelet_image> image_;
};

// The output stage: planes to native samples (bytes up to a maximum of 255,
// else 16-bit host-order words), pixel by pixel or plane by plane.
void wavelet_output_stage(std::vector<uint8_t>* out, const wavelet_plane_buffer& planes, int32_t plane_count,
                          int32_t rows, int32_t columns, int32_t planar_configuration, int32_t maximum);
