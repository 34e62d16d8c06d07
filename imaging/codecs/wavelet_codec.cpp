/*
 * Codes and decodes images kept as wavelet levels: a smallest level 0 of plain samples, then three
 * subbands for each larger level. On decoding, wavelet_to_raw reads the source, and
 * check_first_frame parses the header and walks the stream without storing anything. A second walk
 * decodes each block into a level buffer and places it in the plane buffer, where
 * inverse_transform rebuilds the levels from small to large before the output stage clamps the
 * samples. The header readers leave block sizes, tile counts, tables and lengths in members that
 * the decoders use next, so blocks must be handled in stream order on one object.
 */
#include "imaging/codecs/wavelet_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/norva_log.h"
#include "imaging/codecs/wavelet_entropy.h"
#include "imaging/codecs/wavelet_transform.h"

namespace {

// A zero-filled array from calloc; null when the memory cannot be had.
template <class T>
using owned_array = std::unique_ptr<T, void (*)(void*)>;

// An empty request still gets one element, because calloc may return null for zero bytes and
// callers take null to mean that memory ran out.
template <class T>
owned_array<T> zeroed_array(int64_t count) {
    if (count <= 0) count = 1;
    // The count is tested as 64 bits before it is narrowed. Where size_t has 32 bits, the cast
    // alone could turn a huge count into a small allocation that later writes would overrun.
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / sizeof(T))
        return owned_array<T>(nullptr, std::free);
    return owned_array<T>(static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))), std::free);
}

// Halves a side and gives the odd element to the low half: 75 becomes 38, which leaves 37 for the
// high half. Level sizes, subband positions and block sizes must all use this same rounding.
int32_t half_up(int32_t v) { return (v + 1) / 2; }

const char k_decode_failed[] = " Error in decompressing wavelet file";

}  // namespace

// ---------------------------------------------------------------- syntaxes

wavelet_versions::wavelet_versions() {
    entries_.push_back({"1.2.840.806417.3500.30.2", "1.2.840.806417.3500.30.1", 4});
}

// A null uid matches nothing and is turned away before the comparisons. A match on either uid of
// an entry counts.
int32_t wavelet_versions::is_wavelet_syntax(const char* uid) const {
    if (!uid) return 0;
    for (const entry& e : entries_)
        if (e.lossless_uid == uid || e.lossy_uid == uid) return 1;
    return 0;
}

// Searches from the last entry back and skips version code 6, which is given only if the first
// entry has it and no other code exists. With the one entry made by the constructor the result is
// 4, and an empty table gives 0.
int32_t wavelet_versions::default_header_version() const {
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e)
        if (e->version_code != 6) return e->version_code;
    return entries_.empty() ? 0 : entries_.front().version_code;
}

// ---------------------------------------------------------------- plane buffer

int32_t wavelet_plane_buffer::allocate(int32_t sample_kind, int32_t rows, int32_t columns, int32_t planes) {
    static const char name[] = "wavelet_plane_buffer::allocate";
    // Values out of range are replaced rather than refused: a sample kind other than 4 means
    // 2-byte samples, and a plane count outside 1 to 3 means one plane. The kind also serves as
    // the element size for calloc.
    sample_kind_ = sample_kind == 4 ? 4 : 2;
    planes_ = planes >= 1 && planes <= 3 ? planes : 1;
    rows_ = rows;
    columns_ = columns;
    const int64_t total = int64_t(rows) * columns * planes_;
    const int64_t row_count = int64_t(rows) * planes_;
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": no plane of " << rows << " x " << columns << norva_log_eol;
        return -1;
    }
    // The zero fill matters: positions that no block writes, such as the margin the caller adds
    // around the image, must read as zero coefficients.
    samples_.reset(std::calloc(static_cast<size_t>(total), static_cast<size_t>(sample_kind_)));
    if (!samples_) {
        norva_log_error() << name << ": Insufficient space for " << rows << " x " << columns << " x " << planes_
                          << " samples" << norva_log_eol;
        return -1;
    }
    // Only the table that fits the sample kind is filled. The other stays empty, so its accessor
    // returns null. Rows of successive planes follow one another: with 164 rows a plane, row 0 of
    // plane 1 is entry 164.
    rows16_.clear();
    rows32_.clear();
    for (int64_t r = 0; r < row_count; ++r) {
        if (sample_kind_ == 4)
            rows32_.push_back(static_cast<int32_t*>(samples_.get()) + r * columns);
        else
            rows16_.push_back(static_cast<int16_t*>(samples_.get()) + r * columns);
    }
    return 0;
}

// Gives a table of row pointers that starts at the chosen plane, so callers index it as
// [row][column]. Null if the buffer holds 4-byte samples or has not been allocated.
int16_t* const* wavelet_plane_buffer::rows16(int32_t plane) const {
    if (rows16_.empty()) return nullptr;
    return rows16_.data() + int64_t(plane_index(plane)) * rows_;
}

int32_t* const* wavelet_plane_buffer::rows32(int32_t plane) const {
    if (rows32_.empty()) return nullptr;
    return rows32_.data() + int64_t(plane_index(plane)) * rows_;
}

// ---------------------------------------------------------------- levels

int32_t image_manager::set_mallat_level() {
    // Counts how often the shorter side must be halved to reach 32 or less. Level 0 is included in
    // the count, so a 512 x 512 image (256, 128, 64, 32) gets 4 levels and its level 0 is 64 x 64,
    // not 32 x 32.
    static const char name[] = "image_manager::set_mallat_level";
    int32_t m = std::min(rows, columns);
    int32_t count = 0;
    if (m <= 32) {
        norva_log_info() << name << ": File dimension is small than " << 32 << ", cannot do wavelet decomposing"
                         << norva_log_eol;
        count = 1;
    } else {
        while (m > 32) {
            m = half_up(m);
            ++count;
        }
    }
    // init_parms uses this count to index the level tables, so it must stay within
    // WAVELET_MAX_LEVELS. An image that reaches the cap simply keeps a larger level 0.
    if (count > WAVELET_MAX_LEVELS) {
        norva_log_info() << name << ": Mallat levels are " << count << ", which are larger than default "
                         << WAVELET_MAX_LEVELS << norva_log_eol;
        count = WAVELET_MAX_LEVELS;
    }
    level_count = count;
    return 0;
}

int32_t image_manager::init_parms() {
    set_mallat_level();
    int32_t r = rows, c = columns;
    // Fills the sizes from the full image down to level 0. For 100 x 75 the shorter side goes 75,
    // 38, 19, which makes two levels: level 1 is 100 x 75 and level 0 is 50 x 38.
    for (int32_t k = level_count - 1; k >= 0; --k) {
        level_rows[k] = r;
        level_columns[k] = c;
        r = half_up(r);
        c = half_up(c);
    }
    return 0;
}

// With halved chroma, planes 1 and 2 carry no blocks for the finest level, so the range loses its
// top: 0..3 becomes 0..2. A range of one level moves down whole, 2..2 to 1..1, and 0..0 stays
// because nothing lies below it. inverse_transform fills the dropped level by replication.
void image_manager::adjust_chroma_levels(int32_t plane, int32_t* first, int32_t* last) const {
    if (!chroma_halved || (plane != 1 && plane != 2)) return;
    if (*first != *last) {
        --*last;
    } else if (*first != 0) {
        --*first;
        --*last;
    }
}

// ---------------------------------------------------------------- block coding

int32_t wavelet_image::encode_block(const int16_t* coefficients, int32_t subband, int32_t level,
                                    std::vector<uint8_t>* out) {
    static const char name[] = "wavelet_image::encode_block";
    // Level 0 has its own format. Both ways return the bytes appended to out, or -1 with out as
    // long as it was on entry.
    if (level == 0) return compress_level_0(coefficients, out);
    if (level < 0 || level >= level_count || subband < 0 || subband > 2) {
        norva_log_error() << name << ": no level " << level << " subband " << subband << norva_log_eol;
        return -1;
    }
    // All three subbands are coded at the rounded-up half size, even where the high half of an odd
    // side is one shorter. The decoder derives the same size, so the two must change together.
    if (!explicit_size) {
        block_rows = half_up(level_rows[level]);
        block_columns = half_up(level_columns[level]);
    }
    const int64_t area = int64_t(block_rows) * block_columns;
    const int64_t per_tile = tiled ? int64_t(tile_rows) * tile_columns : area;
    const int64_t tiles = tiled ? wavelet_tiles_covering(block_rows, block_columns, tile_rows, tile_columns) : 1;
    // The tile count is tested before the product is formed. The product must fit 31 bits because
    // symbol positions and lengths below are int32_t.
    if (area <= 0 || per_tile <= 0 || tiles <= 0 || tiles > 0x7FFF || tiles * per_tile > 0x7FFFFFFF) {
        norva_log_error() << name << ": block of " << block_rows << " x " << block_columns << " cannot be coded"
                          << norva_log_eol;
        return -1;
    }
    // Works on a copy, since quantizing changes the values in place and the caller's coefficients
    // are const.
    std::vector<int16_t> block(coefficients, coefficients + area);
    // Only coding mode 15 quantizes, with the step from q_table; other modes use 1. The value must
    // be set before the block header is written below.
    block_q = coding_mode == 15 ? q_table[level][subband].q : 1;
    if (coding_mode == 15 && block_q > 1)
        uniform_quantize_tile(block.data(), block_q, static_cast<int32_t>(area));
    std::vector<int16_t> tile_area;
    if (tiled) {
        // Zeros fill the parts of edge tiles that lie outside the block. If four 32 x 32 tiles
        // cover a 50 x 38 block, 4096 entries hold 1900 coefficients and the rest is coded as
        // zeros.
        tile_area.assign(static_cast<size_t>(tiles * per_tile), 0);
        convert_block_to_tiles(true, block.data(), block_rows, block_columns, tile_area.data(), tile_rows,
                               tile_columns);
    } else {
        tile_area.swap(block);
    }
    tile_count = static_cast<int32_t>(tiles);
    // There is one symbol slot for each coefficient, so the run coding must never lengthen a tile.
    // The tiles' symbols are packed end to end, and counts keeps the boundaries needed to split
    // them again below.
    std::vector<uint16_t> symbols(tile_area.size());
    std::vector<int32_t> counts;
    int32_t total = 0;
    for (int64_t t = 0; t < tiles; ++t) {
        counts.push_back(run_length_encode_zeros(tile_area.data() + t * per_tile, static_cast<int32_t>(per_tile),
                                                 symbols.data() + total, huffman_version));
        total += counts.back();
    }
    // With method 6, the three subbands of levels 1 to 3 share the code built from subband 0.
    // Subband 0 of a level must therefore be encoded before subbands 1 and 2, or they would pick
    // up the coder of the level before. In other cases one code is built from the symbols of all
    // the block's tiles.
    const bool shared = level0_method == 6 && level >= 1 && level <= 3;
    std::shared_ptr<const huffman> own;
    if (!shared || subband == 0 || !shared_coder_) own.reset(new huffman(symbols.data(), total, huffman_version));
    if (shared && subband == 0) shared_coder_ = own;
    const huffman& coder = own ? *own : *shared_coder_;
    std::vector<uint8_t> data;
    int32_t at = 0;
    for (int32_t count : counts) {
        std::vector<uint8_t> bytes;
        const int32_t n = coder.encode_stream(symbols.data() + at, count, &bytes);
        // The byte vector is brought to exactly n bytes, the length stored in the tile header,
        // because the reader finds the next tile by that length.
        bytes.resize(static_cast<size_t>(n), 0);
        write_tile_header(&data, static_cast<uint32_t>(n), static_cast<uint32_t>(count));
        data.insert(data.end(), bytes.begin(), bytes.end());
        at += count;
    }
    // The reader's look-ahead may touch the 4 bytes after the last tile.
    if (huffman_version > 0) data.resize(data.size() + 4, 0);
    // Counts the tile headers and the trailing look-ahead bytes too, since the reader steps over
    // the whole block by this length. It has to be set before write_block_header runs.
    block_length = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> tree;
    coder.serialize(&tree);
    const size_t start = out->size();
    if (write_block_header(out, tree, level, subband) != 0) {
        norva_log_error() << name << ": Huffman table of " << tree.size() << " bytes does not fit its field"
                          << norva_log_eol;
        // Removes whatever part of the header was already appended, so that a failed block leaves
        // no trace in the stream.
        out->resize(start);
        return -1;
    }
    out->insert(out->end(), data.begin(), data.end());
    const int32_t written = static_cast<int32_t>(out->size() - start);
    norva_log_debug() << name << ": level  = " << level << ", encoded_length = " << written << norva_log_eol;
    return written;
}

// Writes level 0 untiled and unquantized, either as plain 16-bit samples (method 1) or as raw low
// bytes followed by Huffman-coded high bytes (method 4 and up). High bytes vary little in smooth
// data, so they are the part worth coding.
int32_t wavelet_image::compress_level_0(const int16_t* samples, std::vector<uint8_t>* out) {
    static const char name[] = "wavelet_image::compress_level_0";
    block_rows = level_rows[0];
    block_columns = level_columns[0];
    tiled = 0;
    explicit_size = 0;
    tile_count = 1;
    block_q = 1;
    const int32_t n = block_rows * block_columns;
    const int32_t header = tile_header_size();
    std::vector<uint8_t> data, tree;
    if (level0_method >= 4) {
        // The sample count shares a 32-bit tile header field with the coded length and has only
        // the low 16 bits of it.
        if (n >= 65536) {
            norva_log_error() << name << ": " << n << " samples are too many for the coded form" << norva_log_eol;
            return -1;
        }
        std::vector<uint16_t> highs(static_cast<size_t>(n));
        std::vector<uint8_t> lows(static_cast<size_t>(n));
        // The sample goes through uint16_t so that a negative value gives a high byte of 0 to 255:
        // -2 is 0xFFFE and splits into 0xFE and 0xFF. The decoder joins the bytes and casts back
        // to get -2.
        for (int32_t i = 0; i < n; ++i) {
            lows[i] = static_cast<uint8_t>(samples[i] & 0xFF);
            highs[i] = static_cast<uint16_t>((static_cast<uint16_t>(samples[i]) >> 8) & 0xFF);
        }
        // The version is capped at 8 here and in decode_level_0. Both caps must stay equal, or the
        // table would be read by other rules than it was written with.
        const huffman coder(highs.data(), n, std::min(huffman_version, 8));
        std::vector<uint8_t> coded;
        const int32_t coded_bytes = coder.encode_stream(highs.data(), n, &coded);
        coded.resize(static_cast<size_t>(coded_bytes), 0);
        const int64_t length = int64_t(header) + n + coded_bytes + 4;
        // Falls back to plain samples if the coded length does not fit 16 bits or, before version
        // 4, if the gain is under 1.2. For 4096 samples that allows roughly 2700 coded bytes. The
        // fallback changes the member itself, so later blocks see method 1 and encode_block stops
        // sharing coders.
        const bool too_little = (header + 2.0 * n) / static_cast<double>(length) < 1.2;
        if (coded_bytes > 0xFFFF || (too_little && version_code < 4)) {
            level0_method = 1;
        } else {
            // Packs both lengths into one field: 4096 raw bytes and 600 coded bytes give 4096 +
            // 600 * 65536 = 39325696. The decoder takes them apart with a mask and a shift.
            write_tile_header(&data, static_cast<uint32_t>(n) + static_cast<uint32_t>(coded_bytes) * 65536u,
                              static_cast<uint32_t>(2 * n));
            data.insert(data.end(), lows.begin(), lows.end());
            data.insert(data.end(), coded.begin(), coded.end());
            data.resize(data.size() + 4, 0);
            coder.serialize(&tree);
        }
    }
    // Not an else branch, because the coded form above may just have switched to method 1. The
    // tree stays empty in this form.
    if (level0_method == 1) {
        write_tile_header(&data, static_cast<uint32_t>(2 * n), static_cast<uint32_t>(2 * n));
        for (int32_t i = 0; i < n; ++i) wavelet_put16(&data, static_cast<uint16_t>(samples[i]), byte_order);
    }
    block_length = static_cast<uint32_t>(data.size());
    const size_t start = out->size();
    if (write_block_header(out, tree, 0, 0) != 0) {
        norva_log_error() << name << ": Huffman table of " << tree.size() << " bytes does not fit its field"
                          << norva_log_eol;
        out->resize(start);
        return -1;
    }
    out->insert(out->end(), data.begin(), data.end());
    // The data is empty for methods below 4 other than 1, so the divisor is kept at 1 or more.
    norva_log_debug() << name << " compression ratio  = "
                      << static_cast<float>((header + 2.0 * n) / std::max<size_t>(data.size(), 1)) << norva_log_eol;
    return static_cast<int32_t>(out->size() - start);
}

int32_t wavelet_image::decode_level_0(const uint8_t* data, int64_t length, int16_t* level_buffer,
                                      int64_t level_buffer_size) {
    static const char name[] = "wavelet_image::decode_block";
    if (level0_method != 1 && level0_method < 4) return 0;
    const int64_t n = int64_t(block_rows) * block_columns;
    // The block size is checked against the capacity of the level buffer before any sample is
    // written. The product is taken in 64 bits so that large sides cannot wrap past the test.
    if (block_rows < 0 || block_columns < 0 || n > level_buffer_size) {
        norva_log_error() << name << ": level 0 block of " << block_rows << " x " << block_columns
                          << " does not fit its level" << norva_log_eol;
        return -1;
    }
    uint32_t tile_bytes = 0, tile_symbols = 0;
    const int32_t header = read_tile_header(data, length, &tile_bytes, &tile_symbols);
    if (header < 0) return -1;
    data += header;
    length -= header;
    if (level0_method == 1) {
        if (2 * n > length) {
            norva_log_error() << name << ": level 0 samples run past the block" << norva_log_eol;
            return -1;
        }
        for (int64_t i = 0; i < n; ++i) level_buffer[i] = static_cast<int16_t>(wavelet_get16(data + 2 * i, byte_order));
        return 0;
    }
    // The low half of the field is the number of raw low bytes and the high half the length of the
    // coded part after them. More raw bytes than samples are accepted and the surplus is skipped,
    // but fewer would leave samples without a low byte.
    const int64_t raw = tile_bytes & 0xFFFF;
    if (raw < n || raw > length) {
        norva_log_error() << name << ": level 0 holds " << raw << " raw bytes for " << n << " samples"
                          << norva_log_eol;
        return -1;
    }
    const huffman_decode decoder(table.data(), static_cast<int32_t>(table.size()), std::min(huffman_version, 8), 1,
                                 0);
    owned_array<uint16_t> highs = zeroed_array<uint16_t>(n);
    if (!highs) {
        norva_log_error() << name << ": Insufficient space for " << n << " symbols" << norva_log_eol;
        return -1;
    }
    // The stated coded length is cut to what is left of the block, so the decoder is never given a
    // range beyond it.
    const int64_t coded = std::min<int64_t>(tile_bytes >> 16, length - raw);
    if (decoder.status() != 0 || decoder.decode(data + raw, coded, highs.get(), static_cast<int32_t>(n)) != 0)
        return -1;
    for (int64_t i = 0; i < n; ++i)
        level_buffer[i] = static_cast<int16_t>(static_cast<uint16_t>((highs.get()[i] << 8) + data[i]));
    return 0;
}

int32_t wavelet_image::decode_block(int32_t level, int32_t subband, const uint8_t* data, int64_t length,
                                    int16_t* level_buffer, int64_t level_buffer_size, int32_t q) {
    static const char name[] = "wavelet_image::decode_block";
    norva_log_debug() << name << ": q_factor = " << q << norva_log_eol;
    if (huffman_version < 0) {
        norva_log_error() << name << " unknown Huffman coding version " << huffman_version << norva_log_eol;
        return -1;
    }
    if (level == 0) return decode_level_0(data, length, level_buffer, level_buffer_size);
    // For tiled blocks without an explicit size, the block's dimensions come from the level and
    // not from block_rows and block_columns.
    int32_t rows_here = block_rows, columns_here = block_columns;
    if (tiled && !explicit_size) {
        rows_here = half_up(level_rows[level]);
        columns_here = half_up(level_columns[level]);
    }
    const int64_t area = int64_t(rows_here) * columns_here;
    int64_t per_tile = area, tiles = 1;
    if (tiled) {
        // Keeping a tile within the image bounds per_tile by rows * columns, and so bounds the
        // symbol buffer allocated below.
        if (tile_rows < 1 || tile_columns < 1 || tile_rows > rows || tile_columns > columns) {
            norva_log_error() << name << ": tiles of " << tile_rows << " x " << tile_columns << " in an image of "
                              << rows << " x " << columns << norva_log_eol;
            return -1;
        }
        per_tile = int64_t(tile_rows) * tile_columns;
        tiles = wavelet_tiles_covering(rows_here, columns_here, tile_rows, tile_columns);
    }
    // Fewer tiles than the block needs are accepted, and in a tiled block the absent ones stay
    // zero. More would write past tile_area.
    if (rows_here < 0 || columns_here < 0 || area > level_buffer_size || tile_count < 0 || tile_count > tiles) {
        norva_log_error() << name << ": block of " << rows_here << " x " << columns_here << " with " << tile_count
                          << " tiles does not fit level " << level << norva_log_eol;
        return -1;
    }
    // The quantizer step is handed to the decoder, as no separate step for it follows here. Steps
    // below 2 select mode 0.
    const huffman_decode decoder(table.data(), static_cast<int32_t>(table.size()), huffman_version, q,
                                 q >= 2 ? 2 : 0);
    if (decoder.status() != 0) return -1;
    owned_array<uint16_t> symbols = zeroed_array<uint16_t>(per_tile);
    owned_array<int16_t> tile_area(nullptr, std::free);
    if (tiled) tile_area = zeroed_array<int16_t>(tiles * per_tile);
    if (!symbols || (tiled && !tile_area)) {
        norva_log_error() << name << ": Insufficient space for tiles of " << per_tile << " coefficients"
                          << norva_log_eol;
        return -1;
    }
    // An untiled block is decoded straight into the level buffer. Tiles go to tile_area first, one
    // after another, and are put in image order after the loop.
    int16_t* output = tiled ? tile_area.get() : level_buffer;
    int64_t at = 0;
    for (int32_t t = 0; t < tile_count; ++t) {
        uint32_t tile_bytes = 0, tile_symbols = 0;
        const int32_t header = read_tile_header(data + at, length - at, &tile_bytes, &tile_symbols);
        if (header < 0) return -1;
        at += header;
        // Both limits are needed before decoding: the bytes must lie in what is left of the block,
        // and the symbols must fit the one-tile buffer that is reused for each tile.
        if (tile_bytes > length - at || tile_symbols > per_tile) {
            norva_log_error() << name << ": tile " << t << " of " << tile_bytes << " bytes and " << tile_symbols
                              << " symbols does not fit its block" << norva_log_eol;
            return -1;
        }
        if (decoder.decode(data + at, tile_bytes, symbols.get(), static_cast<int32_t>(tile_symbols)) != 0) return -1;
        run_length_decode_zeros(symbols.get(), static_cast<int32_t>(tile_symbols), output + t * per_tile,
                                static_cast<int32_t>(per_tile), huffman_version);
        at += tile_bytes;
    }
    if (tiled)
        convert_block_to_tiles(false, level_buffer, rows_here, columns_here, tile_area.get(), tile_rows,
                               tile_columns);
    return 0;
}

// Copies a decoded block to its quadrant: subband 0 top right, 1 bottom left, 2 bottom right. The
// top left belongs to the next smaller level. For 100 x 75, subband 0 starts at column 38 and is
// 38 wide, so it ends at column 75, one past the level. A larger level placed later overwrites
// that column; at the finest level it falls in the margin that wavelet_to_raw allocates.
void wavelet_image::place_block(int32_t level, int32_t subband, const int16_t* block, wavelet_plane_buffer* buffer,
                                int32_t plane) const {
    const int32_t rl = level_rows[level], cl = level_columns[level];
    const int32_t hr = half_up(rl), hc = half_up(cl);
    int32_t row0 = 0, col0 = 0, count = rl, width = cl;
    if (level > 0) {
        width = hc;
        switch (subband) {
            case 0: count = hr, col0 = hc; break;
            case 1: count = rl - hr, row0 = hr; break;
            default: count = rl - hr, row0 = hr, col0 = hc; break;
        }
    }
    if (filter_kind == WAVELET_FILTER_TWO_TEN_WIDE) {
        int32_t* const* rows32 = buffer->rows32(plane);
        const uint32_t limit = level == 0 && level0_method == 1 ? 32766 : 16383;
        // Wide samples above the limit are stored scaled to 16383 and are stretched back here.
        // With max_value 20000, 16383 returns to 20000 and 100 becomes 122, as the division
        // truncates. The product needs 64 bits.
        const bool scaled = max_value > limit;
        for (int32_t r = 0; r < count; ++r)
            for (int32_t c = 0; c < width; ++c) {
                const int32_t v = block[int64_t(r) * width + c];
                rows32[row0 + r][col0 + c] = scaled ? static_cast<int32_t>(int64_t(v) * max_value / 16383) : v;
            }
        return;
    }
    int16_t* const* rows16 = buffer->rows16(plane);
    for (int32_t r = 0; r < count; ++r)
        std::memcpy(rows16[row0 + r] + col0, block + int64_t(r) * width, static_cast<size_t>(width) * sizeof(int16_t));
}

int32_t wavelet_image::check_layout() {
    static const char name[] = "wavelet_image::check_layout";
    const char* fault = nullptr;
    // The level tables must be computed before the level count can be compared below, and that
    // makes sense only for a size of at least 1 x 1.
    if (rows >= 1 && columns >= 1) init_parms();
    // Later steps lean on these rules without testing again. The output stage reads 32-bit rows
    // from a maximum of 4096 up, which is 13 bits stored, and writes two bytes a sample from 256
    // up, which is 9 bits. The wide inverse transform handles plane 0 only, which holds because
    // colour must have 8 bits.
    if (rows < 1 || columns < 1) fault = "rows and columns must be at least 1";
    else if (planes != 1 && planes != 3) fault = "planes must be 1 or 3";
    else if (bits_stored < 1 || bits_stored > 16) fault = "bits stored must be 1 to 16";
    else if (bits_allocated != (bits_stored <= 8 ? 8 : 16)) fault = "bits allocated do not fit bits stored";
    else if ((filter_kind == WAVELET_FILTER_TWO_TEN_WIDE) != (bits_stored >= 13))
        fault = "32-bit samples go with 13 or more bits stored and only they";
    else if (planes == 3 && bits_allocated != 8) fault = "colour needs 8 bits";
    else if (huffman_version < 0) fault = "negative Huffman coding version";
    // The level table has room for the computed count only.
    else if (levels != level_count) fault = "the stream's levels differ from those of its size";
    if (!fault) return 0;
    norva_log_error() << name << ": " << fault << " (" << rows << " x " << columns << ", " << planes
                      << " planes, " << bits_allocated << "/" << bits_stored << " bits, filter " << filter_kind
                      << ", Huffman " << huffman_version << ", " << levels << " levels for " << level_count
                      << ")" << norva_log_eol;
    return -1;
}

// Gives the fewest bytes a block of this level can take, so that the checking pass can refuse a
// stream too short for the size it claims. A 64 x 64 level 0 needs its tile header plus 8192 bytes
// with method 1, or plus 4096 with method 4 and up. The result is -1 if no length would do.
int64_t wavelet_image::least_block_bytes(int32_t level) const {
    if (level != 0) return int64_t(tile_count > 0 ? tile_count : 0) * tile_header_size();
    // Level 0 holds its samples as they are: two bytes each, or a low byte
    // each beside the coded high bytes (at most 65535 samples).
    const int64_t n = int64_t(level_rows[0]) * level_columns[0];
    if (level0_method == 1) return tile_header_size() + 2 * n;
    if (level0_method >= 4) return n > 0xFFFF ? -1 : tile_header_size() + n;
    return 0;
}

// Walks planes, levels and blocks in stream order. With a null buffer it only checks headers and
// lengths; otherwise it also decodes and places the blocks. Using one walk for both keeps the
// check and the decoding in step.
int32_t wavelet_image::walk_stream(const uint8_t* stream, int64_t length, wavelet_plane_buffer* buffer,
                                   int16_t* level_buffer, int64_t level_buffer_size) {
    static const char name[] = "wavelet_image::decompress_tile_image";
    const int32_t header_size_here = get_header_size();
    const int32_t subband_size = subband_header_size();
    int64_t p = 0;
    for (int32_t a = 0; a < planes; ++a) {
        current_plane = a;
        // Only the first plane has the image header in front of it.
        const int64_t data = p + (a == 0 ? header_size_here : 0);
        int32_t first = start_level, last = end_level;
        adjust_chroma_levels(a, &first, &last);
        if (data > length ||
            read_subband_header(stream + data, static_cast<int32_t>(std::min<int64_t>(length - data, 0x7FFFFFFF)),
                                first, last) != 0)
            return -1;
        plane_data_start = data;
        int64_t level_at = data;
        for (int32_t i = first; i <= last; ++i) {
            if (buffer) norva_log_debug() << name << ": plane = " << a << " level = " << i << norva_log_eol;
            int64_t block_at = level_at + subband_size;
            // The level length does not include the level's own subband header, so it is counted
            // from the first block.
            const int64_t level_end = block_at + level_length[i];
            for (int32_t j = 0; j < (i == 0 ? 1 : 3); ++j) {
                if (read_block_header(stream + block_at, static_cast<int32_t>(std::min<int64_t>(
                                                              level_end - block_at, 0x7FFFFFFF)),
                                      i, j) != 0)
                    return -1;
                // The tagged layout gives a quantizer step for each block, other layouts one for
                // each level.
                const int32_t q = tagged_layout() ? block_q : level_q[i];
                const int64_t block_data = block_at + header_length;
                // The difference is signed and 64 bits wide, so a block header that already
                // reaches past the level gives a negative remainder and is refused as well.
                if (block_length > level_end - block_data) {
                    norva_log_error() << name << ": block of " << block_length << " bytes runs past level " << i
                                      << norva_log_eol;
                    return -1;
                }
                if (!buffer) {
                    const int64_t least = least_block_bytes(i);
                    if (least < 0 || block_length < least) {
                        norva_log_error() << name << ": block " << j << " of level " << i << " holds "
                                          << block_length << " bytes, too few for its part of an image of " << rows
                                          << " x " << columns << norva_log_eol;
                        return -1;
                    }
                } else {
                    if (decode_block(i, j, stream + block_data, block_length, level_buffer, level_buffer_size, q) != 0)
                        return -1;
                    place_block(i, j, level_buffer, buffer, a);
                }
                block_at = block_data + block_length;
            }
            // The next level starts at the stated end of this one, even if the blocks used fewer
            // bytes. Planes are stepped over by plane_size in the same way.
            level_at = level_end;
        }
        p = data + plane_size;
    }
    return 0;
}

// Needs no sample memory. The start and end levels must be set first, because the walk covers just
// that range.
int32_t wavelet_image::check_stream(const uint8_t* stream, int64_t length) {
    if (check_layout() != 0) return -1;
    return walk_stream(stream, length, nullptr, nullptr, 0);
}

int32_t wavelet_image::decompress_tile_image(const uint8_t* stream, int64_t length, wavelet_plane_buffer* buffer) {
    static const char name[] = "wavelet_image::decompress_tile_image";
    // The header's sizes alone may not make us allocate: the stream must
    // first show it holds such an image.
    if (check_stream(stream, length) != 0) return -1;
    // One buffer of full image size serves all blocks: with a single level, level 0 is the whole
    // image, and the subbands of larger levels are smaller than that.
    const int64_t buffer_size = int64_t(rows) * columns;
    owned_array<int16_t> level_buffer = zeroed_array<int16_t>(buffer_size);
    if (!level_buffer) {
        norva_log_error() << name << ": Insufficient space for a level of " << buffer_size << " coefficients"
                          << norva_log_eol;
        return -1;
    }
    // The second walk reads the headers again, which sets the members to match each block just as
    // it is decoded.
    return walk_stream(stream, length, buffer, level_buffer.get(), buffer_size);
}

// Works in place from the smallest level up, because each level takes the result of the one before
// as its top left quadrant. Level 0 is already samples, so the work starts at level 1 at the
// earliest.
void wavelet_image::inverse_transform(wavelet_plane_buffer* buffer) const {
    const int32_t a = std::max(start_level, 1);
    if (filter_kind == WAVELET_FILTER_TWO_TEN_WIDE) {
        for (int32_t level = a; level <= end_level; ++level)
            inverse_wavelet_level_wide(buffer->rows32(0), level_rows[level], level_columns[level], bits_stored);
        return;
    }
    for (int32_t plane = 0; plane < planes; ++plane)
        for (int32_t level = a; level <= end_level; ++level) {
            // The finest level of halved chroma was never in the stream, see adjust_chroma_levels.
            // With end level 3, planes 1 and 2 are transformed at levels 1 and 2 and then
            // replicated to the size of level 3.
            if ((plane == 1 || plane == 2) && chroma_halved && level == end_level)
                replicate_chroma(buffer->rows16(plane), level_rows[level], level_columns[level]);
            else
                inverse_wavelet_level(buffer->rows16(plane), level_rows[level], level_columns[level], filter_kind);
        }
}

// ---------------------------------------------------------------- output

void wavelet_output_stage(std::vector<uint8_t>* out, const wavelet_plane_buffer& planes, int32_t plane_count,
                          int32_t rows, int32_t columns, int32_t planar_configuration, int32_t maximum) {
    // The inverse transform can overshoot the valid range. Without the clamp a value of 256 would
    // wrap to 0 in an 8-bit sample.
    auto clamp = [maximum](int32_t v) { return v < 0 ? 0 : v > maximum ? maximum : v; };
    out->clear();
    if (plane_count == 3) {
        out->reserve(static_cast<size_t>(rows) * columns * 3);
        int16_t* const* p[3] = {planes.rows16(0), planes.rows16(1), planes.rows16(2)};
        // A nonzero planar configuration writes the three planes one after another, zero writes
        // the three samples of a pixel together. Only rows x columns are read, which drops the
        // margin.
        if (planar_configuration != 0) {
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t r = 0; r < rows; ++r)
                    for (int32_t c = 0; c < columns; ++c) out->push_back(static_cast<uint8_t>(clamp(p[k][r][c])));
        } else {
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < columns; ++c)
                    for (int32_t k = 0; k < 3; ++k) out->push_back(static_cast<uint8_t>(clamp(p[k][r][c])));
        }
        return;
    }
    if (maximum >= 256) {
        out->resize(static_cast<size_t>(rows) * columns * 2);
        // Words are stored in the byte order of the host. Any swap is left to the destination,
        // which wavelet_to_raw sets up before writing.
        uint16_t* words = reinterpret_cast<uint16_t*>(out->data());
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                const int32_t v = maximum >= 4096 ? planes.rows32(0)[r][c] : planes.rows16(0)[r][c];
                const uint16_t w = static_cast<uint16_t>(clamp(v));
                std::memcpy(words + int64_t(r) * columns + c, &w, sizeof w);
            }
        return;
    }
    out->reserve(static_cast<size_t>(rows) * columns);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) out->push_back(static_cast<uint8_t>(clamp(planes.rows16(0)[r][c])));
}

// ---------------------------------------------------------------- driver

wavelet_compress::wavelet_compress()
    : header_version(wavelet_versions().default_header_version()), image_(new wavelet_image) {}

int32_t wavelet_compress::check_first_frame(const uint8_t* stream, int64_t n, const uint8_t** start,
                                            int64_t* length) {
    static const char name[] = "wavelet_compress::wavelet_to_raw";
    wavelet_image& image = *image_;
    if (n <= 0 || n > 0x7FFFFFFF || image.read(stream, static_cast<int32_t>(n)) != 0) return -1;
    *start = stream;
    *length = n;
    // From version 3 on, the header may be followed by 4 bytes for each frame and then by a stream
    // with its own magic. With 10 frames that stream is looked for 40 bytes after the header. If
    // the magic is not there, the start stays where it was.
    if (image.version_code >= 3 && image.frames > 0) {
        const int64_t frame = int64_t(image.get_header_size()) + 4 * int64_t(image.frames);
        if (frame + WAVELET_MAGIC_LENGTH <= *length &&
            std::memcmp(*start + frame, k_wavelet_magic, WAVELET_MAGIC_LENGTH) == 0) {
            *start += frame;
            *length -= frame;
        }
    }
    image.set_start_level(0);
    if (image.check_layout() != 0) {
        norva_log_error() << name << k_decode_failed << norva_log_eol;
        return -1;
    }
    // The end level is taken from the stream only after check_layout has shown that its level
    // count equals the computed one.
    image.set_end_level(image.levels - 1);
    // Everything that decides the memory is checked before any is taken.
    const int64_t size = int64_t(image.bits_allocated / 8) * image.columns * image.rows * image.planes;
    if (size > std::numeric_limits<int32_t>::max()) {
        norva_log_error() << name << ": output of " << size << " bytes is too large" << norva_log_eol;
        return -1;
    }
    if (image.check_stream(*start, *length) != 0) {
        norva_log_error() << name << k_decode_failed << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t wavelet_compress::wavelet_to_raw(const norva_ref_ptr<compress_io_source_class>& source,
                                         const norva_ref_ptr<compress_io_destination_class>& destination,
                                         uint16_t planar_configuration, int32_t byte_order) {
    static const char name[] = "wavelet_compress::wavelet_to_raw";
    if (!source || !destination) return -1;
    const int32_t n = source->get_source_size();
    if (n <= 0) return -1;
    owned_array<uint8_t> stream = zeroed_array<uint8_t>(n);
    if (!stream) {
        norva_log_error() << name << ": Insufficient space for a stream of " << n << " bytes" << norva_log_eol;
        return -1;
    }
    // Swapping is turned off so that the stream arrives byte for byte; the codec applies the
    // stream's byte order itself where it reads 16-bit samples.
    source->set_swap_bytes(0);
    int32_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the stream is
    // complete. An early end or an error leaves got below n and fails.
    while (got < n) {
        const int32_t r = source->read_compress_io_data(stream.get() + got, n - got);
        if (r <= 0) break;
        got += r;
    }
    if (got < n) return -1;
    const uint8_t* start = nullptr;
    int64_t length = 0;
    if (check_first_frame(stream.get(), n, &start, &length) != 0) return -1;
    wavelet_image& image = *image_;
    wavelet_plane_buffer planes;
    // The margin of 64 rows and columns takes the column that place_block writes beyond an odd
    // width.
    if (planes.allocate(image.filter_kind == WAVELET_FILTER_TWO_TEN_WIDE ? 4 : 2, image.rows + 64,
                        image.columns + 64, image.planes) != 0)
        return -1;
    if (image.decompress_tile_image(start, length, &planes) != 0) {
        norva_log_error() << name << k_decode_failed << norva_log_eol;
        return -1;
    }
    image.inverse_transform(&planes);
    // Colour conversion needs the planes at full size, so it follows the inverse transform, and it
    // comes before the clamp to the output range.
    if (image.planes == 3 && image.ycbcr)
        ycbcr_to_rgb(image.rows, image.columns, planes.rows16(0), planes.rows16(1), planes.rows16(2));
    // Matches the length of the output vector because check_layout ties bits allocated to bits
    // stored: 12 bits stored give a maximum of 4095 and two bytes a sample in both places.
    const int64_t size = int64_t(image.bits_allocated / 8) * image.columns * image.rows * image.planes;
    std::vector<uint8_t> output;
    wavelet_output_stage(&output, planes, image.planes, image.rows, image.columns, planar_configuration,
                         static_cast<int32_t>((int64_t(1) << image.bits_stored) - 1));
    // Only 16-bit output has a byte order to adjust.
    if (image.bits_allocated > 8) destination->set_swap_bytes(byte_swap_needed(byte_order));
    destination->set_sign_conversion(0);
    if (destination->write_data(output.data(), static_cast<int32_t>(size)) != 0) {
        norva_log_error() << name << ": Could not write " << size << " bytes of pixel data" << norva_log_eol;
        return -1;
    }
    return 0;
}
