// Lossless JPEG decoder: Huffman decoding, prediction and restart intervals.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/codecs/ljpeg_decoder.h"

namespace {

// Maps the s extra bits of a code to its signed difference; s must be at least 1. Values with the
// top bit clear are the negative half: with s = 3, v = 5 stays 5, while v = 2 gives 2 - 7 = -5.
inline int32_t extend(uint32_t v, int32_t s) {
    return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - ((1 << s) - 1) : static_cast<int32_t>(v);
}

const ljpg_huffman_table* scan_table(const ljpg_decode_info* info, int32_t component) {
    return info->dc_huff_tbl_ptrs[info->cur_comp_info[component]->dc_tbl_no];
}

// A code longer than the lookup covers: its first 9 bits are look, the rest
// follow in buf. Consumes the code; its index in huffval, or -1.
inline int32_t long_code_index(const ljpg_huffman_table* t, uint32_t look, uint64_t& buf, int32_t& bits) {
    buf <<= 9;
    bits -= 9;
    int32_t code = static_cast<int32_t>(look);
    int32_t l = 9;
    // Adds one bit at a time until the code is no greater than the largest of its length. Lengths
    // without codes have maxcode -1 and are passed over. Reaching length 17 means that no code
    // matched.
    while (t->maxcode[l] < code) {
        code = (code << 1) | static_cast<int32_t>(buf >> 63);
        buf <<= 1;
        --bits;
        ++l;
    }
    return l <= 16 ? t->valptr[l] + code - t->mincode[l] : -1;
}

}  // namespace

void build_decoding_tables(ljpg_huffman_table* t) {
    int32_t huffsize[257];
    int32_t huffcode[257];
    int32_t k = 0;
    // The counts may add up to more than 256; the cap keeps k inside huffval and leaves the last
    // place of huffsize for the 0 that ends the list.
    for (int32_t l = 1; l <= 16; ++l)
        for (int32_t i = 0; i < t->bits[l] && k < 256; ++i) huffsize[k++] = l;
    huffsize[k] = 0;
    const int32_t last = k;

    int32_t code = 0;
    int32_t size = last ? huffsize[0] : 0;
    k = 0;
    // Codes are handed out in rising order and doubled at each step in length. Lengths 2, 3, 3
    // give 00, then 010 and 011: after 00 the counter is 1, and the shift makes it 2. A length
    // with no codes just shifts again. An empty table has huffsize[0] = 0 and skips the loop.
    while (huffsize[k]) {
        while (huffsize[k] == size) huffcode[k++] = code++;
        code <<= 1;
        ++size;
    }

    std::memset(t->ehufco, 0, sizeof t->ehufco);
    std::memset(t->ehufsi, 0, sizeof t->ehufsi);
    for (k = 0; k < last; ++k) {
        t->ehufco[t->huffval[k]] = static_cast<uint16_t>(huffcode[k]);
        t->ehufsi[t->huffval[k]] = static_cast<int8_t>(huffsize[k]);
    }

    t->longest_code = 0;
    int32_t p = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        if (t->bits[l] && p < last) {
            t->valptr[l] = p;
            t->mincode[l] = huffcode[p];
            p = std::min(p + t->bits[l], last);
            t->maxcode[l] = huffcode[p - 1];
            t->longest_code = l;
        } else {
            t->valptr[l] = 0;
            t->mincode[l] = 0;
            t->maxcode[l] = -1;
        }
    }
    // A 17-bit value is at most 0x1FFFF, so this entry stops the search in long_code_index.
    t->maxcode[17] = 0xFFFFF;

    std::memset(t->lut_length, 0, sizeof t->lut_length);
    std::memset(t->lut_symbol, 0, sizeof t->lut_symbol);
    for (k = 0; k < last; ++k) {
        const int32_t l = huffsize[k];
        // A table with too many codes gives codes that do not fit their length.
        if (l > 9 || huffcode[k] >= (1 << l)) continue;
        // Each code fills every 9-bit index that begins with it. The code 010 of length 3 starts
        // at 2 << 6 = 128 and takes 64 entries, 128 to 191. Entries left at length 0 mean that no
        // code of 9 bits or fewer fits.
        const int32_t first = huffcode[k] << (9 - l);
        for (int32_t i = 0; i < (1 << (9 - l)); ++i) {
            t->lut_length[first + i] = static_cast<uint8_t>(l);
            t->lut_symbol[first + i] = t->huffval[k];
        }
    }

    // Codes whose extra bits end inside the fast table's bits: one lookup
    // gives the difference.
    std::memset(t->fast_bits, 0, sizeof t->fast_bits);
    for (k = 0; k < last; ++k) {
        const int32_t l = huffsize[k];
        const int32_t s = t->huffval[k];
        // Category 16 stays out because its meaning depends on category16_layout. The last test
        // skips codes that do not fit their length, whose index could run past the table's end.
        if (s >= 16 || l + s > LJPG_FAST_BITS || huffcode[k] >= (1 << l)) continue;
        const int32_t spare = LJPG_FAST_BITS - l - s;
        for (int32_t v = 0; v < (1 << s); ++v) {
            const int16_t d = static_cast<int16_t>(s == 0 ? 0 : extend(static_cast<uint32_t>(v), s));
            // The index is the code, then the extra bits, then every filling of the spare bits.
            // For code 010 with category 2 and extra bits 01, spare is 7: entries 1152 to 1279
            // take 5 bits and give -2.
            const int32_t first = ((huffcode[k] << s) | v) << spare;
            std::fill(t->fast_bits + first, t->fast_bits + first + (1 << spare), static_cast<uint8_t>(l + s));
            std::fill(t->fast_difference + first, t->fast_difference + first + (1 << spare), d);
        }
    }
}

// Adds the predictions to the differences of one interleaved row. The first pixel of row must
// already be there, and the differences start with the second. left lies in the same row,
// components samples behind cur, so samples must be made in rising order. Sums wrap at 16 bits
// through the cast.
void predict_row(int32_t selection, int32_t components, int32_t count, uint16_t* row, const int32_t* d,
                 const uint16_t* upper) {
    const int32_t n = components * count;
    uint16_t* cur = row + components;
    const uint16_t* left = row;
    const uint16_t* up = upper + components;
    const uint16_t* upleft = upper;
    switch (selection) {
        case 1:
            for (int32_t j = 0; j < n; ++j) cur[j] = static_cast<uint16_t>(left[j] + d[j]);
            break;
        case 2:
            for (int32_t j = 0; j < n; ++j) cur[j] = static_cast<uint16_t>(up[j] + d[j]);
            break;
        case 3:
            for (int32_t j = 0; j < n; ++j) cur[j] = static_cast<uint16_t>(upleft[j] + d[j]);
            break;
        case 4:
            for (int32_t j = 0; j < n; ++j)
                cur[j] = static_cast<uint16_t>(int32_t(left[j]) + int32_t(up[j]) - int32_t(upleft[j]) + d[j]);
            break;
        case 5:
            // The shift rounds down for negative gradients too: left 100, up 100 and upleft 105
            // give 100 + (-5 >> 1) = 97.
            for (int32_t j = 0; j < n; ++j)
                cur[j] = static_cast<uint16_t>(int32_t(left[j]) + ((int32_t(up[j]) - int32_t(upleft[j])) >> 1) + d[j]);
            break;
        case 6:
            for (int32_t j = 0; j < n; ++j)
                cur[j] = static_cast<uint16_t>(int32_t(up[j]) + ((int32_t(left[j]) - int32_t(upleft[j])) >> 1) + d[j]);
            break;
        case 7:
            for (int32_t j = 0; j < n; ++j)
                cur[j] = static_cast<uint16_t>(((int32_t(left[j]) + int32_t(up[j])) >> 1) + d[j]);
            break;
        default:
            for (int32_t j = 0; j < n; ++j) cur[j] = static_cast<uint16_t>(d[j]);
            break;
    }
}

huffdecoder::huffdecoder() : mcu_row1(nullptr), mcu_row2(nullptr), bit_buffer_(0), bits_left_(0) {}

huffdecoder::~huffdecoder() { free_row_buffers(); }

// The rows come from calloc, hence free. Clearing the pointers lets DecoderStructInit and the
// destructor both call this without freeing twice.
void huffdecoder::free_row_buffers() {
    std::free(mcu_row1);
    std::free(mcu_row2);
    mcu_row1 = nullptr;
    mcu_row2 = nullptr;
}

int32_t huffdecoder::DecoderStructInit(ljpg_decode_info* info) {
    static const char name[] = "DecoderStructInit";
    // With every factor at 1 an MCU is one sample of each component, which the row arithmetic of
    // the decoder takes for granted.
    for (int32_t i = 0; i < info->num_components; ++i) {
        const ljpg_component_info& c = info->comp_info[i];
        if (c.h_samp_factor != 1 || c.v_samp_factor != 1) {
            norva_log_error() << name << ": Downsampling is not supported but was requested" << norva_log_eol;
            return -1;
        }
    }
    if (info->comps_in_scan == 1) {
        info->mcu_membership[0] = 0;
    } else if (info->comps_in_scan > 4) {
        norva_log_error() << name << ": Too many components for interleaved scan, " << info->comps_in_scan
                          << norva_log_eol;
        return -1;
    } else {
        for (int16_t i = 0; i < info->comps_in_scan; ++i) info->mcu_membership[i] = i;
    }
    const size_t bytes = static_cast<size_t>(info->comps_in_scan) * static_cast<size_t>(info->image_width) * 2;
    free_row_buffers();
    mcu_row1 = static_cast<uint16_t*>(std::calloc(bytes, 1));
    if (!mcu_row1) {
        norva_log_error() << name << ": Unable to malloc memory for mcuROW1 buffer" << ", requested " << bytes
                          << norva_log_eol;
        return -1;
    }
    mcu_row2 = static_cast<uint16_t*>(std::calloc(bytes, 1));
    if (!mcu_row2) {
        norva_log_error() << name << ": Unable to malloc memory for mcuROW2 buffer" << ", requested " << bytes
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Runs after the scan's tables have been read and before decode_image: it empties the bit buffer,
// builds the decoding tables and sets the restart counters that decode_image counts down.
int32_t huffdecoder::init_huffman_decoder(ljpg_decode_info* info) {
    bit_buffer_ = 0;
    bits_left_ = 0;
    info->longest_code = 0;
    for (int32_t i = 0; i < info->comps_in_scan; ++i) {
        ljpg_component_info* c = info->cur_comp_info[i];
        const int32_t n = c->dc_tbl_no;
        ljpg_huffman_table* t = n <= 3 ? info->dc_huff_tbl_ptrs[n] : nullptr;
        // A missing table is replaced by the one numbered just below it, if that is defined;
        // number 1 then decodes with table 0. The component keeps the new number, so scan_table
        // finds the substitute.
        if (!t) {
            if (n >= 1 && n - 1 <= 3 && info->dc_huff_tbl_ptrs[n - 1]) {
                norva_log_error() << "" << ": Use of undefined Huffman table " << n << " converted to defined table "
                                  << (n - 1) << norva_log_eol;
                c->dc_tbl_no = static_cast<int16_t>(n - 1);
                t = info->dc_huff_tbl_ptrs[n - 1];
            } else {
                norva_log_error() << "" << ": Use of undefined Huffman table " << n << norva_log_eol;
                return -1;
            }
        }
        build_decoding_tables(t);
        info->longest_code = std::max(info->longest_code, t->longest_code);
    }
    // The interval counts MCUs, here one per pixel, so 1024 at a width of 512 means a restart
    // every 2 rows. A result of 0 switches restart handling off.
    info->restart_rows = info->restart_interval / info->image_width;
    info->restart_rows_to_go = info->restart_rows;
    info->next_restart_num = 0;
    return 0;
}

// Decodes a single sample with the bit state in the members, which it stores back even after a bad
// code. It serves first rows, the first pixel of later rows and undefined predictors; the other
// samples go through next_difference.
int32_t huffdecoder::HuffDecode(const ljpg_huffman_table* t, int32_t* category, int32_t* difference,
                                int32_t* flags) {
    static const char name[] = "HuffDecode";
    uint64_t buf = bit_buffer_;
    int32_t bits = bits_left_;
    // 32 bits cover the longest code of 16 bits and 16 extra bits, so one fill serves the whole
    // sample.
    if (bits < 32) fill_bit_buffer(buf, bits, 32);
    const uint32_t look = static_cast<uint32_t>(buf >> 55);
    int32_t s;
    if (t->lut_length[look]) {
        const int32_t l = t->lut_length[look];
        buf <<= l;
        bits -= l;
        s = t->lut_symbol[look];
    } else {
        const int32_t k = long_code_index(t, look, buf, bits);
        if (k < 0 || k > 255) {
            norva_log_error() << name << ": Corrupt JPEG data: bad Huffman code" << norva_log_eol;
            s = 17;
        } else {
            s = t->huffval[k];
        }
    }
    *category = s;
    int32_t result = 0;
    if (s == 0) {
        *difference = 0;
    } else if (s < 16) {
        *difference = extend(static_cast<uint32_t>(buf >> (64 - s)), s);
        buf <<= s;
        bits -= s;
    } else if (s == 16) {
        // LJPG_CATEGORY16_CORNELL has 16 extra bits after category 16; LJPG_CATEGORY16_STANDARD
        // has none, the difference being fixed at 32768. With the layout unknown, following bits
        // of 0x7FFF are taken as the former: extend would give 32767 - 65535 = -32768, which
        // equals 32768 once the sample is cut to 16 bits. flags remembers which layout was met.
        if (category16_layout == LJPG_CATEGORY16_CORNELL) {
            *difference = extend(static_cast<uint32_t>(buf >> 48), 16);
            buf <<= 16;
            bits -= 16;
        } else if (category16_layout == LJPG_CATEGORY16_STANDARD) {
            *difference = 32768;
        } else if ((buf >> 48) == 0x7FFF) {
            *difference = -32768;
            buf <<= 16;
            bits -= 16;
            *flags |= LJPG_CATEGORY16_CORNELL;
        } else {
            *difference = 32768;
            *flags |= LJPG_CATEGORY16_STANDARD;
        }
    } else {
        norva_log_error() << name << ": Illegal encoded/decoded length, " << s << norva_log_eol;
        *difference = 0;
        result = -1;
    }
    bit_buffer_ = buf;
    bits_left_ = bits;
    return result;
}

// Follows the steps of HuffDecode, but on the caller's bit buffer and with the layout fixed at
// compile time. It expects at least 32 bits, which next_difference has just ensured, and is called
// once the fast table has missed.
template <int Layout, bool Multi, bool LutOnly>
__attribute__((noinline)) bool huffdecoder::slow_difference(const char* name, const ljpg_huffman_table* t, uint64_t& buf, int32_t& bits,
                                  int32_t& d, int32_t* flags) {
    const uint32_t look = static_cast<uint32_t>(buf >> 55);
    const int32_t length = t->lut_length[look];
    int32_t s;
    if (length) {
        buf <<= length;
        bits -= length;
        s = t->lut_symbol[look];
    } else if (LutOnly) {
        s = 0;
    } else {
        const int32_t k = long_code_index(t, look, buf, bits);
        if (k < 0 || k > 255) {
            norva_log_error() << name << ": Corrupt JPEG data: bad Huffman code" << norva_log_eol;
            return false;
        }
        s = t->huffval[k];
    }
    if (s == 0) {
        d = 0;
    } else if (s < 16) {
        d = extend(static_cast<uint32_t>(buf >> (64 - s)), s);
        buf <<= s;
        bits -= s;
    } else if (s == 16) {
        if (Layout == LJPG_CATEGORY16_CORNELL) {
            d = extend(static_cast<uint32_t>(buf >> 48), 16);
            buf <<= 16;
            bits -= 16;
        } else if (Layout == LJPG_CATEGORY16_STANDARD) {
            d = 32768;
        } else if ((buf >> 48) == 0x7FFF) {
            d = -32768;
            buf <<= 16;
            bits -= 16;
            if (!Multi) *flags |= LJPG_CATEGORY16_CORNELL;
        } else {
            d = 32768;
            if (!Multi) *flags |= LJPG_CATEGORY16_STANDARD;
        }
    } else {
        norva_log_error() << name << ": Illegal encoded/decoded length, " << s << norva_log_eol;
        return false;
    }
    return true;
}

template <int Layout, bool Multi>
inline __attribute__((always_inline)) bool huffdecoder::next_difference(const char* name,
                                                                        const ljpg_huffman_table* t, bool lut_only,
                                                                        uint64_t& buf, int32_t& bits, int32_t& d,
                                                                        int32_t* flags) {
    if (bits < 32) fill_bit_buffer(buf, bits, 32);
    const uint32_t look = static_cast<uint32_t>(buf >> (64 - LJPG_FAST_BITS));
    // A nonzero entry gives code and extra bits in one step. 0 means that they take more than 12
    // bits, that the category is 16 or that no code fits.
    const int32_t taken = t->fast_bits[look];
    if (taken) {
        buf <<= taken;
        bits -= taken;
        d = t->fast_difference[look];
        return true;
    }
    // Through copies, so that the caller's loop keeps its own in registers.
    uint64_t b = buf;
    int32_t n = bits;
    const bool ok = lut_only ? slow_difference<Layout, Multi, true>(name, t, b, n, d, flags)
                             : slow_difference<Layout, Multi, false>(name, t, b, n, d, flags);
    buf = b;
    bits = n;
    return ok;
}

// Decodes the differences of all pixels but the first, interleaved by component, for predict_row
// to turn into samples. A width of 4 with 3 components gives 9 differences, with the components'
// tables used in turn.
template <int Layout, bool Multi, bool LutOnly>
int32_t huffdecoder::decode_row(const char* name, ljpg_decode_info* info, int32_t* differences, int32_t* flags) {
    const int32_t ns = Multi ? info->comps_in_scan : 1;
    const int32_t count = (info->image_width - 1) * ns;
    const ljpg_huffman_table* tables[4];
    for (int32_t c = 0; c < ns; ++c) tables[c] = scan_table(info, c);
    uint64_t buf = bit_buffer_;
    int32_t bits = bits_left_;
    int32_t result = 0;
    int32_t c = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ljpg_huffman_table* t = tables[c];
        if (Multi && ++c == ns) c = 0;
        int32_t d;
        if (!next_difference<Layout, Multi>(name, t, LutOnly, buf, bits, d, flags)) {
            result = -1;
            break;
        }
        differences[i] = d;
    }
    bit_buffer_ = buf;
    bits_left_ = bits;
    return result;
}

// row[0] must be decoded already, as it is the first left neighbour. Selection is fixed at compile
// time, so the tests on it can be resolved outside the loop, and upper is read only by the
// selections that use it.
template <int Layout, int Selection>
int32_t huffdecoder::decode_predict_row(const char* name, ljpg_decode_info* info, uint16_t* row,
                                        const uint16_t* upper, int32_t* flags) {
    const ljpg_huffman_table* t = scan_table(info, 0);
    const bool lut_only = info->longest_code <= 9;
    const int32_t width = info->image_width;
    uint64_t buf = bit_buffer_;
    int32_t bits = bits_left_;
    int32_t result = 0;
    int32_t left = row[0];
    for (int32_t i = 1; i < width; ++i) {
        int32_t d;
        if (!next_difference<Layout, false>(name, t, lut_only, buf, bits, d, flags)) {
            result = -1;
            break;
        }
        const int32_t up = Selection >= 2 ? upper[i] : 0;
        const int32_t corner = Selection >= 3 && Selection != 7 ? upper[i - 1] : 0;
        int32_t p;
        switch (Selection) {
        case 1: p = left; break;
        case 2: p = up; break;
        case 3: p = corner; break;
        case 4: p = left + up - corner; break;
        case 5: p = left + ((up - corner) >> 1); break;
        case 6: p = up + ((left - corner) >> 1); break;
        case 7: p = (left + up) >> 1; break;
        default: p = 0; break;
        }
        // Cut to 16 bits before it becomes the next left neighbour, so that prediction works on
        // the stored value: 65535 + 1 continues as 0.
        left = static_cast<uint16_t>(p + d);
        row[i] = static_cast<uint16_t>(left);
    }
    bit_buffer_ = buf;
    bits_left_ = bits;
    return result;
}

template <int Layout>
huffdecoder::predicting_decoder huffdecoder::predicting_decoder_for(int32_t selection) {
    static const predicting_decoder decoders[8] = {
        &huffdecoder::decode_predict_row<Layout, 0>, &huffdecoder::decode_predict_row<Layout, 1>,
        &huffdecoder::decode_predict_row<Layout, 2>, &huffdecoder::decode_predict_row<Layout, 3>,
        &huffdecoder::decode_predict_row<Layout, 4>, &huffdecoder::decode_predict_row<Layout, 5>,
        &huffdecoder::decode_predict_row<Layout, 6>, &huffdecoder::decode_predict_row<Layout, 7>,
    };
    // selection must lie in 0 to 7; decode_image checks this through psv_defined before calling.
    return decoders[selection];
}

// Moves the input past a restart marker. Leftover bits are dropped first, since the data before a
// marker ends in padding, and next_marker can find the marker because fill_bit_buffer leaves it
// unread.
int32_t huffdecoder::ProcessRestart(ljpg_decode_info* info) {
    static const char name[] = "ProcessRestart";
    bit_buffer_ = 0;
    bits_left_ = 0;
    const int32_t c = next_marker();
    // Restart markers run from 0xD0 to 0xD7 and then begin again, hence the & 7 below. Another
    // marker, or the end of the data (-1), is a failure.
    if (c != 0xD0 + info->next_restart_num) {
        norva_log_error() << name << ": Corrupt JPEG data, restart markers have been messed up"
                          << norva_log_eol;
        return -1;
    }
    info->restart_rows_to_go = info->restart_rows;
    info->next_restart_num = static_cast<int16_t>((info->next_restart_num + 1) & 7);
    return 0;
}

// Decodes a row that is not predicted from the one above: the image's first and the one after each
// restart. Past the first pixel, each sample is predicted from its left neighbour whatever ss
// says. A bad code counts as difference 0, and the row goes on.
void huffdecoder::decode_first_row(ljpg_decode_info* info, uint16_t* row, int32_t* flags) {
    const int32_t ns = info->comps_in_scan;
    // The first pixel is predicted as half the range: 12 bits without a point transform give 1 <<
    // 11 = 2048.
    const int32_t shift = info->data_precision - info->pt - 1;
    const int32_t first = shift >= 0 ? 1 << shift : 0;
    int32_t s, d;
    for (int32_t c = 0; c < ns; ++c) {
        if (HuffDecode(scan_table(info, c), &s, &d, flags) != 0) d = 0;
        row[c] = static_cast<uint16_t>(first + d);
    }
    for (int32_t i = ns; i < info->image_width * ns; i += ns) {
        for (int32_t c = 0; c < ns; ++c) {
            if (HuffDecode(scan_table(info, c), &s, &d, flags) != 0) d = 0;
            row[i + c] = static_cast<uint16_t>(row[i - ns + c] + d);
        }
    }
    if (info->restart_rows != 0) --info->restart_rows_to_go;
}

int32_t huffdecoder::decode_image(ljpg_decode_info* info) {
    static const char name[] = "huffdecoder::decode_image";
    const int32_t ns = info->comps_in_scan;
    const int32_t width = info->image_width;
    const int32_t height = info->image_height;
    // One component of 16 bits in the host's order: each row is decoded
    // straight into its place in the output, and the row above it is read
    // there too.
    const int64_t image_bytes = static_cast<int64_t>(width) * height * 2;
    // The test on output_remaining covers the whole image at once, so no row has to be checked
    // later. The cursor must be even to be used as a uint16_t pointer.
    uint16_t* const direct = ns == 1 && kind == SHORT_ROWPUTTER && output_cursor &&
                                     (reinterpret_cast<uintptr_t>(output_cursor) & 1) == 0 &&
                                     output_remaining >= image_bytes
                                 ? reinterpret_cast<uint16_t*>(output_cursor)
                                 : nullptr;
    auto finish_row = [&](uint16_t* row) { return direct ? 0 : put_row(row); };

    int32_t flags = 0;
    uint16_t* previous = direct ? direct : mcu_row1;
    uint16_t* spare = mcu_row2;
    decode_first_row(info, previous, &flags);
    if (flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
    if (finish_row(previous) != 0) return -1;

    const bool multi = ns > 1;
    const bool lut = info->longest_code <= 9;
    // Valid samples of up to 14 bits do not need category 16: even left + up - upleft is at most 2
    // * 16383 = 32766, which leaves a difference of category 15 or less. The layout check can then
    // be left out of the row loop.
    const bool cornell = info->data_precision < 15 || category16_layout == LJPG_CATEGORY16_CORNELL;
    const bool standard = !cornell && category16_layout == LJPG_CATEGORY16_STANDARD;
    const bool psv_defined = info->ss >= 0 && info->ss <= 7;
    predicting_decoder predicting = nullptr;
    row_decoder decoder = nullptr;
    const char* decoder_name;
    if (!multi) {
        predicting = !psv_defined ? nullptr
                     : cornell    ? predicting_decoder_for<LJPG_CATEGORY16_CORNELL>(info->ss)
                     : standard   ? predicting_decoder_for<LJPG_CATEGORY16_STANDARD>(info->ss)
                                  : predicting_decoder_for<LJPG_CATEGORY16_UNKNOWN>(info->ss);
        decoder_name = cornell    ? (lut ? "cornell_decode_row_using_lut" : "cornell_decode_row")
                       : standard ? (lut ? "standard_decode_row_using_lut" : "standard_decode_row")
                                  : (lut ? "decode_row_using_lut_format_checking" : "decode_row_format_checking");
    } else if (cornell) {
        decoder = lut ? &huffdecoder::decode_row<LJPG_CATEGORY16_CORNELL, true, true>
                      : &huffdecoder::decode_row<LJPG_CATEGORY16_CORNELL, true, false>;
        decoder_name = lut ? "cornell_decode_multielement_row_using_lut" : "cornell_decode_multielement_row";
    } else if (standard) {
        decoder = lut ? &huffdecoder::decode_row<LJPG_CATEGORY16_STANDARD, true, true>
                      : &huffdecoder::decode_row<LJPG_CATEGORY16_STANDARD, true, false>;
        decoder_name = lut ? "standard_decode_multielement_row_using_lut" : "standard_decode_multielement_row";
    } else {
        decoder = lut ? &huffdecoder::decode_row<LJPG_CATEGORY16_UNKNOWN, true, true>
                      : &huffdecoder::decode_row<LJPG_CATEGORY16_UNKNOWN, true, false>;
        decoder_name = lut ? "decode_multielement_row_using_lut_with_format_checking"
                           : "decode_multielement_row_format_checking";
    }

    norva_buffer_ptr<int32_t[]> owned_differences;
    if (multi) {
        owned_differences = norva_alloc_buffer<int32_t>(static_cast<size_t>(ns) * static_cast<size_t>(width));
        if (!owned_differences) return -1;
    }
    int32_t* differences = owned_differences.get();

    for (int32_t r = 1; r < height; ++r) {
        uint16_t* current = direct ? direct + static_cast<int64_t>(r) * width : spare;
        // With restart_rows = 2, row 0 leaves the counter at 1 and row 1 at 0, so row 2 restarts;
        // ProcessRestart sets it back to 2 and decode_first_row takes off 1.
        const bool restart = info->restart_rows != 0 && info->restart_rows_to_go == 0;
        if (info->restart_rows != 0 && !restart) --info->restart_rows_to_go;
        int32_t s, d, failed = 0;
        if (restart) {
            if (ProcessRestart(info) != 0) {
                norva_log_error() << name << ": Could not process restart information" << norva_log_eol;
                return -1;
            }
            decode_first_row(info, current, &flags);
            if (flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
        } else if (!multi) {
            const ljpg_huffman_table* t = scan_table(info, 0);
            if (HuffDecode(t, &s, &d, &flags) != 0) d = 0;
            if (flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
            // The first pixel of a row has no left neighbour and is predicted from the one above,
            // whatever the selection.
            current[0] = static_cast<uint16_t>(previous[0] + d);
            if (!psv_defined) {
                norva_log_info() << name << ": Warning: Undefined PSV " << info->ss << norva_log_eol;
                for (int32_t i = 1; i < width; ++i) {
                    if (HuffDecode(t, &s, &d, &flags) != 0) d = 0;
                    if (flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
                    current[i] = static_cast<uint16_t>(d);
                }
            } else {
                failed = (this->*predicting)(decoder_name, info, current, previous, &flags);
                // flags is looked at once for the whole row here. LJPG_CATEGORY16_BOTH is 1 | 16,
                // so equality means that both layouts have turned up since the image began.
                if (failed == 0 && flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
            }
        } else {
            for (int32_t c = 0; c < ns; ++c) {
                if (HuffDecode(scan_table(info, c), &s, &d, &flags) != 0) d = 0;
                if (flags == LJPG_CATEGORY16_BOTH) return LJPG_CATEGORY16_BOTH;
                current[c] = static_cast<uint16_t>(previous[c] + d);
            }
            // Differences come first and prediction second, because predict_row needs the first
            // pixel set just above and the finished previous row.
            failed = (this->*decoder)(decoder_name, info, differences, &flags);
            if (failed == 0) predict_row(info->ss, ns, width - 1, current, differences, previous);
        }
        if (failed != 0) {
            norva_log_error() << name << ": error decoding row " << r << " of " << height << norva_log_eol;
            return -1;
        }
        if (finish_row(current) != 0) return -1;
        // The two row buffers change roles, and the older row is overwritten next. In direct mode
        // previous lies in the output and must not be reused.
        if (!direct) spare = previous;
        previous = current;
    }
    // put_row is not called in direct mode, so the whole image is accounted for here in one go. A
    // direct decode that ends early leaves the cursor and the count as they were.
    if (direct) {
        output_cursor += image_bytes;
        output_remaining -= static_cast<int32_t>(image_bytes);
    }
    return 0;
}
