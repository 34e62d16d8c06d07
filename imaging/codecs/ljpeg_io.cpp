// Lossless JPEG decoder: byte input, markers, tables, frame and scan headers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "base/norva_string.h"
#include "imaging/codecs/ljpeg_decoder.h"

namespace {

// Reads the header part of a lossless JPEG stream, drawing bytes from a pulled source or a
// caller's memory block through one cursor. Once an input is declared, ReadFileHeader parses the
// frame header and ReadScanHeader the scan header, which relies on the component list built by the
// first. Both go through ProcessTables, which absorbs Huffman tables, restart intervals and
// comments until it meets a marker its caller must judge. The segment parsers share the cursor, so
// each has to consume its own bytes for the next to start in the right place. The output buffer is
// managed separately from all this.
enum {
    M_SOF0 = 0xC0,
    M_SOF1 = 0xC1,
    M_SOF3 = 0xC3,
    M_DHT = 0xC4,
    M_RST0 = 0xD0,
    M_RST7 = 0xD7,
    M_SOI = 0xD8,
    M_EOI = 0xD9,
    M_SOS = 0xDA,
    M_DQT = 0xDB,
    M_DRI = 0xDD,
    M_APP0 = 0xE0,
    M_COM = 0xFE,
    M_TEM = 0x01,
    // One above the largest byte value, so it cannot collide with a marker code returned by
    // ProcessTables. hex2 prints it as 00, the last two digits of 0100.
    TABLES_FAILED = 256,
};

// The last two of the four hex digits: a one-byte code.
const char* hex2(int32_t code) { return norva_itoa_hex4(static_cast<unsigned int>(code)) + 2; }

// Bytes that read_bytes hands out when even a small window cannot be had.
const uint8_t k_zeros[64] = {};

}  // namespace

// Pointers are nulled after freeing, so a second call does no harm. The cur_comp_info entries set
// by GetSos point into comp_info and are not cleared here, so they must not be used afterwards.
void ljpg_free_decode_info(ljpg_decode_info* info) {
    std::free(info->comp_info);
    info->comp_info = nullptr;
    for (auto& t : info->dc_huff_tbl_ptrs) {
        std::free(t);
        t = nullptr;
    }
}

// Starts with no input and source_eof_ set, so a refill before any declaration asks no source for
// data. Owning a null output buffer is harmless, because free accepts null.
jpeg_io::jpeg_io()
    : output_size(0),
      output_remaining(0),
      output_buffer(nullptr),
      output_cursor(nullptr),
      chunk_size(32768),
      category16_layout(LJPG_CATEGORY16_UNKNOWN),
      owns_output_(true),
      cursor_(nullptr),
      available_(0),
      window_size_(0),
      window_fill_(0),
      region_begin_(nullptr),
      real_end_(nullptr),
      source_eof_(true) {}

jpeg_io::~jpeg_io() {
    free_output_buffer();
    source_.release();
}

// Reads nothing yet: with available_ at 0, the first read_bytes triggers the refill. Any earlier
// window is dropped, along with unread bytes in it.
int32_t jpeg_io::declare_input_buffer(const norva_ref_ptr<compress_io_source_class>& source, int32_t chunk) {
    static const char name[] = "jpeg_io::declare_input_buffer";
    chunk_size = std::max<int32_t>(chunk, 1024);
    // Two chunks leave room for a full chunk behind the kept and unread bytes, so refill seldom
    // has to grow the window. The product is taken in 64 bits because a chunk of 2^30 already
    // gives 2^31, one more than INT32_MAX; no window is then allocated and the call fails.
    int64_t size = 2 * static_cast<int64_t>(chunk_size);
    window_.reset();
    if (size <= INT32_MAX) window_ = norva_alloc_buffer<uint8_t>(static_cast<size_t>(size));
    window_size_ = window_ ? static_cast<int32_t>(size) : 0;
    window_fill_ = 0;
    source_ = source;
    cursor_ = window_.get();
    region_begin_ = window_.get();
    real_end_ = window_.get();
    available_ = 0;
    source_eof_ = !source_;
    if (!window_) {
        norva_log_error() << name << ": error getting temporary buffer of size " << size
                          << " for doing compression" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The data is not copied, so the caller must keep it alive while it is being read. A null pointer
// with length 0 is accepted as empty input, while a negative length or null with a positive length
// fails and leaves nothing available.
int32_t jpeg_io::declare_input_buffer(const void* data, int32_t length) {
    static const char name[] = "declare_input_buffer";
    window_.reset();
    window_size_ = 0;
    window_fill_ = 0;
    source_.release();
    source_eof_ = true;
    cursor_ = static_cast<const uint8_t*>(data);
    region_begin_ = cursor_;
    if (length < 0 || (!data && length > 0)) {
        norva_log_error() << name << ": Input buffer overflows bounds" << norva_log_eol;
        available_ = 0;
        real_end_ = cursor_;
        return -1;
    }
    available_ = length;
    real_end_ = cursor_ + length;
    return 0;
}

// The old buffer is released first, so its contents are lost even if the new allocation fails. A
// size of zero or less just leaves no buffer and counts as success.
int32_t jpeg_io::resize_output_buffer(int32_t size) {
    free_output_buffer();
    if (size <= 0) return 0;
    output_buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!output_buffer) return -1;
    output_cursor = output_buffer;
    output_size = size;
    output_remaining = size;
    return 0;
}

void jpeg_io::use_output_memory(uint8_t* memory, int32_t size) {
    free_output_buffer();
    // Must follow free_output_buffer, which tests the flag for the previous buffer and then sets
    // it back to true. Cleared here, it keeps the caller's memory from being passed to free.
    owns_output_ = false;
    output_buffer = memory;
    output_cursor = memory;
    output_size = size;
    output_remaining = size;
}

void jpeg_io::free_output_buffer() {
    if (owns_output_) std::free(output_buffer);
    owns_output_ = true;
    output_buffer = nullptr;
    output_cursor = nullptr;
    output_size = 0;
    output_remaining = 0;
}

// Ensures room for length bytes on top of the available_ unread ones; callers must include kept
// bytes in length. On failure the old window is still owned and intact, since a failed realloc
// leaves its block alone.
bool jpeg_io::IncreaseBuffer(int32_t length) {
    static const char name[] = "jpeg_io::IncreaseBuffer";
    int64_t need = static_cast<int64_t>(length) + available_;
    if (window_size_ >= need) return true;
    // Grows by more than was asked, so that small requests do not each cause a realloc. With
    // chunk_size 32768, 2 unread bytes and a length of 10, need is 12 and the new size is
    // max(8204, 32802) = 32802.
    int64_t size = std::max<int64_t>(need + 8192, static_cast<int64_t>(chunk_size) + available_ + 32);
    norva_log_debug() << name << ": reallocing buffer of size " << size << " from cur_size "
                      << window_size_ << norva_log_eol;
    void* grown = size <= INT32_MAX ? std::realloc(window_.get(), static_cast<size_t>(size)) : nullptr;
    if (!grown) {
        norva_log_error() << name << ": can't realloc new buffer size" << norva_log_eol;
        return false;
    }
    // realloc has taken the old block over.
    (void)window_.release();
    window_.reset(static_cast<uint8_t*>(grown));
    window_size_ = static_cast<int32_t>(size);
    return true;
}

// Moves the kept and unread bytes to the front of the window, appends source data and, if n still
// cannot be met, pads with zeros. Memory input is copied into the window here too, because the
// caller's block cannot be padded. Pointers handed out earlier by read_bytes may dangle
// afterwards.
void jpeg_io::refill(int32_t n) {
    // Keep a few consumed bytes in front of the cursor so that they can be unread.
    const int32_t keep = static_cast<int32_t>(std::min<ptrdiff_t>(32, cursor_ - region_begin_));
    const int32_t unread = available_;
    // Some unread bytes may be zero padding from an earlier refill; only those before real_end_
    // are genuine.
    const int32_t real_unread =
        static_cast<int32_t>(std::max<ptrdiff_t>(0, std::min<ptrdiff_t>(real_end_ - cursor_, unread)));
    const int32_t wanted = source_ && !source_eof_ ? std::max(n - unread, chunk_size) : std::max(n - unread, 0);
    const bool in_window = window_ && region_begin_ == window_.get();
    // Taken as an offset before IncreaseBuffer, since realloc may move the window and leave
    // cursor_ pointing into the old block.
    const ptrdiff_t from = cursor_ - keep - region_begin_;
    if (!IncreaseBuffer(keep + wanted)) {
        // Without a window, reading carries on over a fixed block of zeros, so callers need no
        // error path. real_end_ at its start marks none of it as genuine.
        cursor_ = k_zeros;
        region_begin_ = k_zeros;
        real_end_ = k_zeros;
        available_ = static_cast<int32_t>(sizeof k_zeros);
        source_eof_ = true;
        return;
    }
    const uint8_t* old = in_window ? window_.get() + from : cursor_ - keep;
    // memmove is needed because source and destination can overlap when the data is already in the
    // window.
    std::memmove(window_.get(), old, static_cast<size_t>(keep + unread));
    int32_t got = 0;
    if (source_ && !source_eof_ && wanted > 0) {
        got = source_->read_compress_io_data(window_.get() + keep + unread, wanted);
        // A short count is taken as the end of the source, and a negative one as the end with no
        // bytes; neither is retried.
        if (got < wanted) source_eof_ = true;
        if (got < 0) got = 0;
    }
    // If padding was already among the unread bytes, the genuine data ended earlier and real_end_
    // must not move past it.
    const int32_t real = real_unread < unread ? real_unread : unread + got;
    window_fill_ = keep + unread + got;
    region_begin_ = window_.get();
    cursor_ = window_.get() + keep;
    real_end_ = cursor_ + real;
    if (unread + got < n) {
        // Past the end of the data every byte reads as zero.
        std::memset(window_.get() + window_fill_, 0, static_cast<size_t>(window_size_ - window_fill_));
        window_fill_ = window_size_;
        // The whole padded tail counts as available, so later reads rarely come back here. With 8
        // kept and 2 unread bytes in a window of 32802, available_ becomes 32794 while real_end_
        // stays 2 bytes past the cursor.
        available_ = window_size_ - keep;
    } else {
        available_ = unread + got;
    }
}

// Returns a pointer into the current buffer, valid only until the next refill. Requests are cut to
// 64 bytes, the size of k_zeros, so that even the fallback block can satisfy them.
const uint8_t* jpeg_io::read_bytes(int32_t n, int32_t* got) {
    if (n > static_cast<int32_t>(sizeof k_zeros)) n = static_cast<int32_t>(sizeof k_zeros);
    if (available_ < n) refill(n);
    const uint8_t* p = cursor_;
    ptrdiff_t real = std::max<ptrdiff_t>(0, std::min<ptrdiff_t>(real_end_ - cursor_, n));
    *got = source_ ? n : static_cast<int32_t>(real);
    cursor_ += n;
    available_ -= n;
    return p;
}

// Steps back no further than region_begin_; a larger request is cut silently. Just after a refill
// at most 32 bytes can be unread.
void jpeg_io::unread_bytes(int32_t n) {
    n = static_cast<int32_t>(std::min<ptrdiff_t>(n, cursor_ - region_begin_));
    if (n <= 0) return;
    cursor_ -= n;
    available_ += n;
}

// Returns the code of the next marker, or -1 at the end of input, leaving the cursor just past the
// code. Repeated 0xFF bytes are fill, and 0xFF 0x00 is a data byte rather than a marker, so the
// search resumes: 12 FF 00 FF FF DA yields DA.
int32_t jpeg_io::next_marker() {
    for (;;) {
        int32_t c;
        do {
            if (input_exhausted()) return -1;
            c = read_byte();
        } while (c != 0xFF);
        do {
            if (input_exhausted()) return -1;
            c = read_byte();
        } while (c == 0xFF);
        if (c != 0) return c;
    }
}

void jpeg_io::skip_marker_segment() {
    // The length field counts its own two bytes, so 16 leaves 14 to skip. A value below 2 skips
    // nothing.
    int32_t length = get_two_bytes() - 2;
    while (length > 0 && !input_exhausted()) {
        // Skips whatever is buffered in one move; with nothing buffered, the step is 1 to match
        // the single byte taken by read_byte.
        int32_t step = std::min(length, available_ > 0 ? available_ : 1);
        if (available_ > 0) {
            cursor_ += step;
            available_ -= step;
        } else {
            read_byte();
        }
        length -= step;
    }
}

// Looks for a layout word in the first 32 bytes but consumes the whole segment. Each comment
// overwrites the previous result, so a later one without either word sets the layout back to
// unknown.
void jpeg_io::read_layout_comment() {
    int32_t length = get_two_bytes() - 2;
    char text[32];
    int32_t kept = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (input_exhausted()) break;
        int32_t c = read_byte();
        if (kept < static_cast<int32_t>(sizeof text)) text[kept++] = static_cast<char>(c);
    }
    auto contains = [&](const char* word) {
        // text has no terminating zero, so the search is bounded by kept and compares with memcmp.
        size_t w = std::strlen(word);
        for (int32_t i = 0; i + static_cast<int32_t>(w) <= kept; ++i)
            if (std::memcmp(text + i, word, w) == 0) return true;
        return false;
    };
    if (contains("NORVA_STANDARD"))
        category16_layout = LJPG_CATEGORY16_STANDARD;
    else if (contains("NORVA_CORNELL"))
        category16_layout = LJPG_CATEGORY16_CORNELL;
    else
        category16_layout = LJPG_CATEGORY16_UNKNOWN;
}

int32_t jpeg_io::GetSof(ljpg_decode_info* info) {
    static const char name[] = "GetSof";
    int32_t length = get_two_bytes();
    info->data_precision = read_byte();
    info->image_height = get_two_bytes();
    info->image_width = get_two_bytes();
    int32_t count = read_byte();
    info->num_components = static_cast<int16_t>(count);
    if (info->image_height == 0 || info->image_width == 0 || count == 0) {
        norva_log_error() << name << ": Empty JPEG image (DNL not supported)" << norva_log_eol;
        return -1;
    }
    if (info->data_precision < 2 || info->data_precision > 16) {
        norva_log_error() << name << ": Unsupported JPEG data precision" << ", " << info->data_precision
                          << norva_log_eol;
        return -1;
    }
    // 8 covers the length field, precision, height, width and count; each component adds 3 bytes.
    // Three components therefore require 17.
    if (length != count * 3 + 8) {
        norva_log_error() << name << ": Bogus SOF length" << ", " << length << " != " << (count * 3 + 8)
                          << norva_log_eol;
        return -1;
    }
    // A repeated frame header replaces the list, so comp_info must be null or heap-allocated on
    // entry, and cur_comp_info entries from an earlier scan become invalid.
    std::free(info->comp_info);
    info->comp_info = static_cast<ljpg_component_info*>(std::calloc(static_cast<size_t>(count), sizeof(ljpg_component_info)));
    if (!info->comp_info) {
        norva_log_error() << name << ": Unable to malloc component Info" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        ljpg_component_info* c = &info->comp_info[i];
        c->component_index = static_cast<int16_t>(i);
        c->component_id = static_cast<int16_t>(read_byte());
        int32_t sampling = read_byte();
        c->h_samp_factor = static_cast<int16_t>((sampling >> 4) & 0x0F);
        c->v_samp_factor = static_cast<int16_t>(sampling & 0x0F);
        read_byte();  // quantisation table, unused by the lossless process
    }
    return 0;
}

int32_t jpeg_io::GetSos(ljpg_decode_info* info) {
    static const char name[] = "GetSos";
    int32_t length = get_two_bytes();
    int32_t count = read_byte();
    if (count < 1 || count > 4) {
        norva_log_error() << name << ": Bogus component count, " << count << " not between 1 and 4" << norva_log_eol;
        return -1;
    }
    // 6 covers the length field, the count and the three bytes after the component list, so one
    // component needs 8 and three need 12. The message subtracts 3 from both sides.
    if (length != count * 2 + 6) {
        norva_log_error() << name << ": Bogus SOS length, " << (length - 3) << " != " << (count * 2 + 3)
                          << norva_log_eol;
        return -1;
    }
    info->comps_in_scan = static_cast<int16_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = read_byte();
        int32_t tables = read_byte();
        // Scan entries name components by id, not position, so the frame's list is searched.
        // Reaching num_components means the id was never declared.
        int32_t ci = 0;
        while (ci < info->num_components && info->comp_info[ci].component_id != id) ++ci;
        if (ci >= info->num_components) {
            norva_log_error() << name << ": Invalid component number in SOS, " << ci << " >= "
                              << info->num_components << norva_log_eol;
            return -1;
        }
        ljpg_component_info* c = &info->comp_info[ci];
        info->cur_comp_info[i] = c;
        // The high nibble selects the DC table, so 0x10 gives table 1; the low nibble is ignored.
        c->dc_tbl_no = static_cast<int16_t>((tables >> 4) & 0x0F);
    }
    info->ss = read_byte();
    read_byte();  // Se
    // Only the low four bits are kept: 0x12 gives 2.
    info->pt = read_byte() & 0x0F;
    return 0;
}

int32_t jpeg_io::GetDri(ljpg_decode_info* info) {
    static const char name[] = "GetDri";
    int32_t length = get_two_bytes();
    if (length != 4) {
        norva_log_error() << name << ": Bogus length in DRI, " << length << " is not equal to 4" << norva_log_eol;
        return -1;
    }
    info->restart_interval = get_two_bytes();
    return 0;
}

// One segment may carry several tables, so the loop runs until its length is used up. A table is
// stored only after its checks pass, but those stored earlier in the same segment stay if a later
// one fails.
int32_t jpeg_io::GetDht(ljpg_decode_info* info) {
    static const char name[] = "GetDht";
    int32_t remaining = get_two_bytes() - 2;
    while (remaining > 0) {
        int32_t index = read_byte();
        uint8_t bits[17] = {};
        int32_t count = 0;
        for (int32_t i = 1; i <= 16; ++i) {
            bits[i] = static_cast<uint8_t>(read_byte());
            count += bits[i];
        }
        // Must come before the values are read, as it keeps the next loop inside the 256-entry
        // array.
        if (count > 256) {
            norva_log_error() << name << ": Bogus DHT count, " << count << " > 256" << norva_log_eol;
            return -1;
        }
        uint8_t values[256] = {};
        for (int32_t i = 0; i < count; ++i) values[i] = static_cast<uint8_t>(read_byte());
        // 17 is the index byte plus 16 length counts. A segment length of 31 leaves 29, which a
        // single table with 12 values uses up exactly.
        remaining -= 17 + count;
        // Only adds a message: with this bit set the index is at least 16, so the range check
        // below rejects it.
        if (index & 0x10)
            norva_log_error() << name << ": Huffman table for lossless JPEG is not defined" << norva_log_eol;
        if (index < 0 || index > 3) {
            norva_log_error() << name << ": Bogus DHT index, " << index << " not from 1 to 3" << norva_log_eol;
            return -1;
        }
        if (remaining < 0) {
            // The tables ran past the end of their segment.
            norva_log_error() << name << ": Bogus DHT length, " << (-remaining) << " bytes past the segment"
                              << norva_log_eol;
            return -1;
        }
        // A redefined table reuses its allocation, so pointers to it stay valid while the contents
        // change.
        ljpg_huffman_table*& table = info->dc_huff_tbl_ptrs[index];
        if (!table) {
            table = static_cast<ljpg_huffman_table*>(std::calloc(1, sizeof(ljpg_huffman_table)));
            if (!table) {
                norva_log_error() << name << ": Can't malloc HuffmanTable" << norva_log_eol;
                return -1;
            }
        }
        std::memcpy(table->bits, bits, sizeof bits);
        std::memcpy(table->huffval, values, sizeof values);
    }
    // Reached with a negative value only when the length field was 0 or 1, because the loop then
    // never ran.
    if (remaining < 0) {
        norva_log_error() << name << ": Bogus DHT length, " << (-remaining) << " bytes past the segment"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Returns frame, scan, SOI and EOI markers with the cursor just past the code, so the caller
// parses the segment. After other markers the loop goes on, or TABLES_FAILED is returned.
int32_t jpeg_io::ProcessTables(ljpg_decode_info* info) {
    static const char name[] = "ProcessTables";
    for (;;) {
        int32_t c = next_marker();
        if (c < 0) {
            norva_log_error() << name << ": no marker before the end of the data" << norva_log_eol;
            return TABLES_FAILED;
        }
        switch (c) {
            case M_TEM:
            case M_RST0:
            case M_RST0 + 1:
            case M_RST0 + 2:
            case M_RST0 + 3:
            case M_RST0 + 4:
            case M_RST0 + 5:
            case M_RST0 + 6:
            case M_RST7:
                // These markers carry no length field, so nothing is skipped before the search
                // resumes.
                norva_log_info() << name << ": Warning: Unexpected marker " << hex2(c) << norva_log_eol;
                break;
            case M_SOF0:
            case M_SOF1:
            case 0xC2:
            case M_SOF3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC8:
            case 0xC9:
            case 0xCA:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
            case M_SOI:
            case M_EOI:
            case M_SOS:
                return c;
            case M_DHT:
                if (GetDht(info) != 0) {
                    norva_log_error() << name << ": Could not get encoded Huffman table" << norva_log_eol;
                    return TABLES_FAILED;
                }
                break;
            case M_DQT:
                norva_log_error() << name << ": Not lossless JPEG data" << norva_log_eol;
                return TABLES_FAILED;
            case M_DRI:
                if (GetDri(info) != 0) {
                    norva_log_error() << name << ": Could not get DRI" << norva_log_eol;
                    return TABLES_FAILED;
                }
                break;
            case M_COM:
                read_layout_comment();
                break;
            case M_APP0:
            default:
                skip_marker_segment();
                break;
        }
    }
}

int32_t jpeg_io::ReadFileHeader(ljpg_decode_info* info) {
    static const char name[] = "ReadFileHeader";
    // Both this and restart_interval are reset because the stream may set neither, and values from
    // a previous image would otherwise carry over.
    category16_layout = LJPG_CATEGORY16_UNKNOWN;
    int32_t c1 = read_byte();
    int32_t c2 = read_byte();
    if (c1 != 0xFF || c2 != M_SOI) {
        norva_log_error() << name << ": No beginning SOI marker, not JPEG data" << norva_log_eol;
        return -1;
    }
    info->restart_interval = 0;
    int32_t c = ProcessTables(info);
    // Three frame types share this header path; other codes, including TABLES_FAILED, end in the
    // error below.
    if (c == M_SOF0 || c == M_SOF1 || c == M_SOF3) {
        if (GetSof(info) != 0) {
            norva_log_error() << name << ": Could not get SOF" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    norva_log_error() << name << ": Unsupported SOF marker type " << hex2(c) << norva_log_eol;
    return -1;
}

// Call after ReadFileHeader has succeeded, since GetSos searches its component list. Tables and
// comments between the two headers are still applied.
int32_t jpeg_io::ReadScanHeader(ljpg_decode_info* info) {
    static const char name[] = "ReadScanHeader";
    int32_t c = ProcessTables(info);
    // The end of the image gives the same -1 as a failure, but without logging an error here.
    if (c == M_EOI) return -1;
    if (c == M_SOS) {
        if (GetSos(info) != 0) {
            norva_log_error() << name << ": Could not get start of scan marker" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    norva_log_error() << name << ": Unexpected marker " << hex2(c) << norva_log_eol;
    return -1;
}
