/*
 * Converts the headers of a wavelet stream between bytes and fields: the stream header, then the
 * subband, block and tile headers inside each plane. Version codes 1 to 4 use a fixed byte layout
 * and code 5 a list of tagged elements, with wavelet_tag_header passing the older codes to
 * wavelet_header. Multi-byte numbers go through the get and put helpers, in the byte order taken
 * from byte 14 of the stream. The stream header has to be read or filled first, because its byte
 * order, version, filter kind, level 0 method and Huffman version decide which fields the inner
 * headers hold. Readers check the remaining length before they take bytes, log and return -1 on a
 * bad stream; writers append to a byte vector.
 */
#include "imaging/codecs/wavelet_format.h"

#include <cstring>

#include "base/norva_log.h"
#include "base/norva_string.h"
#include "imaging/codecs/wavelet_entropy.h"

// Eleven characters, so the version text sits at offset 11 and the byte order at offset 14. The
// readers have these offsets written in as numbers, so a magic of another length would need them
// changed too.
const char k_wavelet_magic[] = "NORVA WVL V";

namespace {

// The index plus one is the version code: "1.2" is 1, "2.2" is 3 and "3.0" is 5. The fixed reader
// searches only the first four entries and the tagged reader tests entry 4 by itself, so the order
// matters.
const char* const k_version_texts[] = {"1.2", "2.0", "2.2", "2.3", "3.0"};

// The scratch size the header size is computed in.
const int32_t k_header_scratch = 2048;

// The magic and the version text every header starts with, in room for the
// rest of a header.
std::vector<uint8_t> header_start(const char* version) {
    std::vector<uint8_t> h;
    h.reserve(64);
    h.insert(h.end(), k_wavelet_magic, k_wavelet_magic + WAVELET_MAGIC_LENGTH);
    // Three characters without a terminator, matching the three-byte compare in both readers.
    h.insert(h.end(), version, version + 3);
    return h;
}

}  // namespace

// A byte order of 1 means high byte first; any other value is taken as low byte first. The bytes
// 01 02 give 258 with order 1 and 513 otherwise. The caller must have checked that both bytes are
// there.
uint16_t wavelet_get16(const uint8_t* p, int32_t byte_order) {
    return byte_order == 1 ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t wavelet_get32(const uint8_t* p, int32_t byte_order) {
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    if (byte_order == 1)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float wavelet_get_float(const uint8_t* p, int32_t byte_order) {
    const uint32_t bits = wavelet_get32(p, byte_order);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules a pointer
    // cast would.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Keeps the low 16 bits of v. Negative fields arrive converted to unsigned, so -1 is written as FF
// FF and comes back as -1 where the reader casts to int16_t.
void wavelet_put16(std::vector<uint8_t>* out, uint32_t v, int32_t byte_order) {
    if (byte_order == 1) {
        out->push_back(static_cast<uint8_t>(v >> 8));
        out->push_back(static_cast<uint8_t>(v));
    } else {
        out->push_back(static_cast<uint8_t>(v));
        out->push_back(static_cast<uint8_t>(v >> 8));
    }
}

void wavelet_put32(std::vector<uint8_t>* out, uint32_t v, int32_t byte_order) {
    // The halves are ordered here and the bytes within each half by wavelet_put16, so both must
    // follow the same order: 0x01020304 becomes 01 02 03 04 with order 1 and 04 03 02 01
    // otherwise.
    if (byte_order == 1) {
        wavelet_put16(out, v >> 16, 1);
        wavelet_put16(out, v & 0xFFFF, 1);
    } else {
        wavelet_put16(out, v & 0xFFFF, 2);
        wavelet_put16(out, v >> 16, 2);
    }
}

void wavelet_put_float(std::vector<uint8_t>* out, float v, int32_t byte_order) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    wavelet_put32(out, bits, byte_order);
}

// ---------------------------------------------------------------- elements

int32_t element_manager::read_element(int32_t byte_order, const uint8_t* data, int32_t length, int32_t* size) {
    static const char name[] = "element_manager::read_element";
    // An element is a two-byte tag, a type byte, a length byte and then the value. This test also
    // ends the loop in read when a stream stops without an end tag.
    if (length < 4) {
        norva_log_error() << name << ": element runs past the end of the stream" << norva_log_eol;
        return -1;
    }
    element e;
    e.tag = wavelet_get16(data, byte_order);
    e.type = data[2];
    const int32_t value_length = data[3];
    // All element tags have 0xAA as their high byte, so a reader that has lost its place in the
    // list will usually be stopped here.
    if ((e.tag >> 8) != 0xAA) {
        norva_log_error() << name << ": This is a wrong, " << "tag = 0x" << norva_itoa_hex4(e.tag) << norva_log_eol;
        return -1;
    }
    // The fewest value bytes the type needs. Text needs none, so an empty text is valid.
    int32_t width = 0;
    switch (e.type) {
        case TYPE_BYTE: width = 1; break;
        case TYPE_TEXT: width = 0; break;
        case TYPE_SHORT: width = 2; break;
        case TYPE_LONG:
        case TYPE_FLOAT: width = 4; break;
        default:
            norva_log_error() << name << ": This data type is n't supported" << norva_log_eol;
            return -1;
    }
    // A value longer than its type is accepted: a short with a length byte of 4 takes its number
    // from the first two bytes, and the reader still steps over all 8 bytes of the element.
    if (4 + value_length > length || value_length < width) {
        norva_log_error() << name << ": element 0x" << norva_itoa_hex4(e.tag) << " of " << value_length
                          << " bytes runs past its value or the stream" << norva_log_eol;
        return -1;
    }
    const uint8_t* v = data + 4;
    e.value = 0;
    e.float_value = 0.0f;
    switch (e.type) {
        // Bytes and shorts are sign-extended, so a stored 0xFF becomes -1.
        case TYPE_BYTE: e.value = static_cast<int8_t>(v[0]); break;
        case TYPE_TEXT: e.text.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(value_length)); break;
        case TYPE_SHORT: e.value = static_cast<int16_t>(wavelet_get16(v, byte_order)); break;
        case TYPE_LONG: e.value = static_cast<int32_t>(wavelet_get32(v, byte_order)); break;
        // Only floats get here, since the first switch turned unknown types away. The raw bits are
        // kept in value beside the float.
        default:
            e.float_value = wavelet_get_float(v, byte_order);
            e.value = static_cast<int32_t>(wavelet_get32(v, byte_order));
            break;
    }
    // The element joins the list only after every check has passed, and the size is set only on
    // success.
    elements_.push_back(e);
    *size = 4 + value_length;
    return 0;
}

int32_t element_manager::read(int32_t byte_order, const uint8_t* data, int32_t length, int32_t* used) {
    static const char name[] = "element_manager::read";
    int32_t at = 0;
    // A list that already holds the end tag is left as it is, and the reported use is 0 bytes.
    // Otherwise new elements are appended to those present, and a failure leaves the ones read
    // before it in the list.
    if (find(TAG_END) == nullptr) {
        // Each element read moves the position by at least four bytes, so the loop finishes at the
        // end tag or fails once fewer than four bytes remain.
        for (;;) {
            int32_t size = 0;
            if (read_element(byte_order, data + at, length - at, &size) != 0) {
                norva_log_error() << name << ": get a wrong element" << norva_log_eol;
                return -1;
            }
            at += size;
            if (elements_.back().tag == TAG_END) break;
        }
    }
    if (used) *used = at;
    return 0;
}

// Searches from the front, so the first of several elements with the same tag wins. The pointer
// refers into elements_ and may dangle after another element is added or read.
const element_manager::element* element_manager::find(uint16_t tag) const {
    for (const element& e : elements_)
        if (e.tag == tag) return &e;
    return nullptr;
}

// Like the other getters, returns -1 and leaves the output untouched when the tag is absent or the
// type does not suit, which lets callers keep a default. Wider numbers are cut to their low byte:
// 300 is 0x12C and gives 44.
int32_t element_manager::get_byte(uint16_t tag, int32_t* value) const {
    const element* e = find(tag);
    if (!e || e->type == TYPE_TEXT) return -1;
    *value = static_cast<int8_t>(e->value);
    return 0;
}

// A byte element is accepted as well as a short one. The header relies on this for tags such as
// 0xAA30, which it writes as a byte and looks up through the table of shorts.
int32_t element_manager::get_short(uint16_t tag, int32_t* value) const {
    const element* e = find(tag);
    if (!e || e->type == TYPE_TEXT) return -1;
    *value = e->type == TYPE_BYTE ? e->value : static_cast<int16_t>(e->value);
    return 0;
}

// Integer elements are converted to float, so a whole number stored as a byte or short can be read
// here too.
int32_t element_manager::get_float(uint16_t tag, float* value) const {
    const element* e = find(tag);
    if (!e || e->type == TYPE_TEXT) return -1;
    *value = e->type == TYPE_FLOAT ? e->float_value : static_cast<float>(e->value);
    return 0;
}

int32_t element_manager::get_text(uint16_t tag, std::string* value) const {
    const element* e = find(tag);
    if (!e || e->type != TYPE_TEXT) return -1;
    *value = e->text;
    return 0;
}

// The value is stored at full width and narrowed to its type only when it is written or fetched.
void element_manager::add(uint16_t tag, int32_t type, int32_t value) {
    elements_.push_back({tag, type, value, 0.0f, std::string()});
}

void element_manager::add_float(uint16_t tag, float value) { elements_.push_back({tag, TYPE_FLOAT, 0, value, ""}); }

void element_manager::add_text(uint16_t tag, const std::string& value) {
    elements_.push_back({tag, TYPE_TEXT, 0, 0.0f, value});
}

void element_manager::write(std::vector<uint8_t>* out, int32_t byte_order) const {
    for (const element& e : elements_) {
        wavelet_put16(out, e.tag, byte_order);
        out->push_back(static_cast<uint8_t>(e.type));
        switch (e.type) {
            case TYPE_BYTE:
                out->push_back(1);
                out->push_back(static_cast<uint8_t>(e.value));
                break;
            case TYPE_TEXT:
                // The length has a single byte, so a text must not exceed 255 bytes.
                // wavelet_tag_header::write_header checks its texts before it adds them.
                out->push_back(static_cast<uint8_t>(e.text.size()));
                out->insert(out->end(), e.text.begin(), e.text.end());
                break;
            case TYPE_SHORT:
                out->push_back(2);
                wavelet_put16(out, static_cast<uint32_t>(e.value), byte_order);
                break;
            case TYPE_LONG:
                out->push_back(4);
                wavelet_put32(out, static_cast<uint32_t>(e.value), byte_order);
                break;
            case TYPE_FLOAT:
                out->push_back(4);
                wavelet_put_float(out, e.float_value, byte_order);
                break;
            // An unknown type is written with a length of zero, four bytes in all, which agrees
            // with the default case of size.
            default:
                out->push_back(0);
                break;
        }
    }
}

// Has to give exactly the bytes write appends for each type, since the tagged header works out its
// size from this total before writing. A byte element takes 4 + 1 = 5 bytes and the text "YCBCR" 4
// + 5 = 9.
int32_t element_manager::size() const {
    int32_t total = 0;
    for (const element& e : elements_) {
        switch (e.type) {
            case TYPE_BYTE: total += 5; break;
            case TYPE_TEXT: total += 4 + static_cast<int32_t>(e.text.size()); break;
            case TYPE_SHORT: total += 6; break;
            case TYPE_LONG:
            case TYPE_FLOAT: total += 8; break;
            default: total += 4; break;
        }
    }
    return total;
}

// ---------------------------------------------------------------- fixed header

int32_t wavelet_header::read(const uint8_t* data, int32_t length) {
    static const char name[] = "wavelet_header::read";
    // Fourteen bytes cover the magic and the version text, the part needed to choose a layout.
    if (length < 14 || std::memcmp(data, k_wavelet_magic, WAVELET_MAGIC_LENGTH) != 0) {
        norva_log_error() << name << ":This isn't a NORVA wavelet compression file " << norva_log_eol;
        return -1;
    }
    // The code is held in a local until the length check has passed, so a stream refused before
    // then leaves the fields of this header unchanged.
    int32_t code = 0;
    for (int32_t v = 0; v < 4; ++v)
        if (std::memcmp(data + 11, k_version_texts[v], 3) == 0) code = v + 1;
    if (code == 0) {
        norva_log_error() << name << ":NORVA WVL V " << version_code << " won't support now" << norva_log_eol;
        norva_log_error() << name << ": stream header is " << std::string(reinterpret_cast<const char*>(data), 14)
                          << norva_log_eol;
        return -1;
    }
    // The first 39 bytes are common to all fixed versions. From code 3 on, two bytes of frames,
    // two flags and the length of the photometric text follow, which makes 44.
    const int32_t fixed_end = code >= 3 ? 44 : 39;
    if (length < fixed_end) {
        norva_log_error() << name << ": header runs past the " << length << " bytes of the stream" << norva_log_eol;
        return -1;
    }
    version_code = code;
    // Must be set before the fields below, as every 16-bit number after it is read in this order.
    byte_order = data[14];
    const int32_t o = byte_order;
    header_size = wavelet_get16(data + 15, o);
    header_revision = data[17];
    layout_revision = data[18];
    coding_mode = data[19];
    rows = static_cast<int16_t>(wavelet_get16(data + 20, o));
    columns = static_cast<int16_t>(wavelet_get16(data + 22, o));
    levels = data[24];
    filter_kind = data[25];
    planes = data[26];
    bits_allocated = data[27];
    bits_stored = data[28];
    value_aa0c = data[29];
    tile_rows = static_cast<int16_t>(wavelet_get16(data + 30, o));
    tile_columns = static_cast<int16_t>(wavelet_get16(data + 32, o));
    value_aa17 = data[34];
    value_aa10 = data[35];
    level0_method = data[36];
    value_aa12 = data[37];
    huffman_version = data[38];
    if (version_code >= 3) {
        frames = static_cast<int16_t>(wavelet_get16(data + 39, o));
        chroma_halved = data[41];
        ycbcr = data[42];
        const int32_t n = data[43];
        if (length < 44 + n) {
            norva_log_error() << name << ": header runs past the " << length << " bytes of the stream"
                              << norva_log_eol;
            return -1;
        }
        photometric.assign(reinterpret_cast<const char*>(data + 44), static_cast<size_t>(n));
        // The photometric text has variable length, so the later fields are addressed from its end
        // instead of from the start of the stream.
        const uint8_t* p = data + 44 + n;
        // These five bytes, a float and a flag byte, end at 49 + n. Code 4 always holds them; code
        // 3 is asked for them only with Huffman version 16.
        if (version_code == 4 || huffman_version == 16) {
            if (length < 49 + n) {
                norva_log_error() << name << ": header runs past the " << length << " bytes of the stream"
                                  << norva_log_eol;
                return -1;
            }
            value_aa15 = wavelet_get_float(p, o);
            value_aa30 = p[4];
        }
        if (version_code == 4) {
            // Four 16-bit values and a length byte bring the end to 58 + n. The first comparison
            // has to come first, because p[13] is byte 57 + n and can be read only once that
            // length is known to be there; the second then covers the text itself.
            if (length < 58 + n || length < 58 + n + p[13]) {
                norva_log_error() << name << ": header runs past the " << length << " bytes of the stream"
                                  << norva_log_eol;
                return -1;
            }
            // Stored as signed hundredths: 250 means 2.5.
            value_aa31 = static_cast<int16_t>(wavelet_get16(p + 5, o)) * 0.01f;
            value_aa32 = wavelet_get16(p + 7, o);
            value_aa33 = static_cast<int16_t>(wavelet_get16(p + 9, o)) * 0.01f;
            value_aa34 = static_cast<int16_t>(wavelet_get16(p + 11, o));
            text_aa16.assign(reinterpret_cast<const char*>(p + 14), p[13]);
        }
    }
    // Version 1 has no Huffman version of its own, and a value other than 2, 4, 8 or 16 is treated
    // as 0, so the later comparisons see only known values.
    if (version_code == 1 ||
        (huffman_version != 2 && huffman_version != 4 && huffman_version != 8 && huffman_version != 16))
        huffman_version = 0;
    // Zero stands for an unset field in both lines: a header without a frame count describes one
    // frame, and value_aa12 falls back to 3.
    if (frames == 0) frames = 1;
    if (value_aa12 == 0) value_aa12 = 3;
    return 0;
}

int32_t wavelet_header::write(std::vector<uint8_t>* out) {
    static const char name[] = "wavelet_header::write";
    if (version_code < 1 || version_code > 4) {
        norva_log_error() << name << ": NORVA WVL V " << version_code << "won't supported now" << norva_log_eol;
        return -1;
    }
    // The 2.2 layout keeps 49 + N of its 64 bytes; longer texts would spill
    // into the plane data. 2.3 keeps the lengths in one byte each.
    if ((version_code == 3 && photometric.size() > 15) ||
        (version_code == 4 && (photometric.size() > 255 || text_aa16.size() > 255))) {
        norva_log_error() << name << ": photometric text \"" << photometric << "\" does not fit the header"
                          << norva_log_eol;
        return -1;
    }
    // Output is high byte first whatever order was read. The order, size and revision are changed
    // in this object as well, so block headers written afterwards from the same fields follow the
    // new order.
    byte_order = 1;
    header_size = 64;
    header_revision = version_code <= 2 ? 10 : 12;
    std::vector<uint8_t> h = header_start(k_version_texts[version_code - 1]);
    h.push_back(static_cast<uint8_t>(byte_order));
    wavelet_put16(&h, static_cast<uint32_t>(header_size), 1);
    for (int32_t v : {header_revision, layout_revision, coding_mode}) h.push_back(static_cast<uint8_t>(v));
    wavelet_put16(&h, static_cast<uint32_t>(rows), 1);
    wavelet_put16(&h, static_cast<uint32_t>(columns), 1);
    for (int32_t v : {levels, filter_kind, planes, bits_allocated, bits_stored, value_aa0c})
        h.push_back(static_cast<uint8_t>(v));
    wavelet_put16(&h, static_cast<uint32_t>(tile_rows), 1);
    wavelet_put16(&h, static_cast<uint32_t>(tile_columns), 1);
    // The byte is zero for version 1, in agreement with the reader, which ignores it there.
    for (int32_t v : {value_aa17, value_aa10, level0_method, value_aa12, version_code == 1 ? 0 : huffman_version})
        h.push_back(static_cast<uint8_t>(v));
    if (version_code >= 3) {
        wavelet_put16(&h, static_cast<uint32_t>(frames), 1);
        h.push_back(static_cast<uint8_t>(chroma_halved));
        h.push_back(static_cast<uint8_t>(ycbcr));
        h.push_back(static_cast<uint8_t>(photometric.size()));
        h.insert(h.end(), photometric.begin(), photometric.end());
        wavelet_put_float(&h, value_aa15, 1);
        h.push_back(static_cast<uint8_t>(value_aa30));
    }
    if (version_code == 4) {
        // Scaled to hundredths and cut towards zero, so digits beyond the second decimal are lost:
        // 1.239 is written as 123 and read back as 1.23.
        wavelet_put16(&h, static_cast<uint32_t>(static_cast<int32_t>(value_aa31 * 100)), 1);
        wavelet_put16(&h, static_cast<uint32_t>(value_aa32), 1);
        wavelet_put16(&h, static_cast<uint32_t>(static_cast<int32_t>(value_aa33 * 100)), 1);
        wavelet_put16(&h, static_cast<uint32_t>(value_aa34), 1);
        h.push_back(static_cast<uint8_t>(text_aa16.size()));
        h.insert(h.end(), text_aa16.begin(), text_aa16.end());
        // Code 4 has no fixed size, so the 64 written earlier at offsets 15 and 16 is replaced
        // once both texts are in. With an 11-character photometric text and an empty second text
        // the size is 58 + 11 = 69, and the bytes become 00 45.
        header_size = static_cast<int32_t>(h.size());
        h[15] = static_cast<uint8_t>(header_size >> 8);
        h[16] = static_cast<uint8_t>(header_size);
    }
    // Pads codes 1 to 3 with zeros up to 64 bytes; versions 1 and 2 have 39 bytes of fields and so
    // get 25 zeros. For code 4 the size already matches.
    h.resize(static_cast<size_t>(header_size), 0);
    out->insert(out->end(), h.begin(), h.end());
    return 0;
}

int32_t wavelet_header::write_header_to_file(norva_file_class* file) {
    std::vector<uint8_t> h;
    if (write(&h) != 0) return -1;
    h.resize(128, 0);
    return file->write(h.data(), header_size) == header_size ? 0 : -1;
}

int32_t wavelet_header::read_header_from_file(norva_file_class* file) {
    uint8_t h[128] = {};
    if (file->lseek(0, SEEK_SET) < 0) return -1;
    // A file shorter than the buffer is fine: read gets the number of bytes actually obtained and
    // checks against that. The file is rewound before and after, so a successful call leaves it at
    // its start.
    const int32_t n = file->read(h, sizeof h);
    if (file->lseek(0, SEEK_SET) < 0 || n <= 0) return -1;
    return read(h, n);
}

int32_t wavelet_header::get_header_size() const {
    static const char name[] = "wavelet_header::get_header_size";
    if (version_code < 4) return header_size;
    // Written from a copy: the writers set the byte order and the colour
    // space, which the stream being read keeps.
    wavelet_tag_header scratch;
    // Only the base part is copied, which is enough because write_header builds its element list
    // from those fields. If the writing fails, the size copied here is what gets returned.
    static_cast<wavelet_header&>(scratch) = *this;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(k_header_scratch));
    if (scratch.write_header(&out) != 0 || static_cast<int32_t>(out.size()) > k_header_scratch)
        norva_log_error() << name << ": Error in write_header" << norva_log_eol;
    return scratch.header_size;
}

// Clamps to 0 through levels - 1, so levels must be known first. With 5 levels a request for 7 is
// stored as 4 and one for -2 as 0.
void wavelet_header::set_start_level(int32_t level) {
    static const char name[] = "wavelet_header::set_start_level";
    if (level < 0) {
        norva_log_info() << name << ": Required level start is less than 0, set to 0" << norva_log_eol;
        level = 0;
    } else if (level > levels - 1) {
        norva_log_info() << name << ": Required level start is larger than " << (levels - 1) << ", set to "
                         << (levels - 1) << norva_log_eol;
        level = levels - 1;
    }
    start_level = level;
}

// Only the upper bound is applied: a negative level is stored unchanged, and the end is not
// compared with start_level.
void wavelet_header::set_end_level(int32_t level) {
    static const char name[] = "wavelet_header::set_end_level";
    if (level > levels - 1) {
        norva_log_info() << name << ": Required level end is larger than " << (levels - 1) << ", set to "
                         << (levels - 1) << norva_log_eol;
        level = levels - 1;
    }
    end_level = level;
}

// ---------------------------------------------------------------- tagged header

int32_t wavelet_tag_header::read(const uint8_t* data, int32_t length) {
    static const char name[] = "wavelet_tag_header::read ";
    if (length < 14 || std::memcmp(data, k_wavelet_magic, WAVELET_MAGIC_LENGTH) != 0) {
        norva_log_error() << name << ":This isn't a NORVA wavelet compression file " << norva_log_eol;
        return -1;
    }
    // The four fixed versions go to the base reader, which repeats the magic check; only "3.0"
    // continues below.
    for (int32_t v = 0; v < 4; ++v)
        if (std::memcmp(data + 11, k_version_texts[v], 3) == 0) return wavelet_header::read(data, length);
    if (std::memcmp(data + 11, k_version_texts[4], 3) != 0) {
        norva_log_info() << name << ":This version isn't supported " << norva_log_eol;
        return -1;
    }
    // Magic, version text, byte order and the two-byte header size make 17 bytes, and the elements
    // start right after them.
    if (length < 17) {
        norva_log_error() << name << ": error in reading a file header " << norva_log_eol;
        return -1;
    }
    version_code = 5;
    byte_order = data[14];
    header_size = wavelet_get16(data + 15, byte_order);
    if (elements.read(byte_order, data + 17, length - 17) != 0) {
        norva_log_error() << name << ": error in reading a file header " << norva_log_eol;
        return -1;
    }
    // Pairs each tag with the field it fills. These values pass through get_byte and are therefore
    // signed 8-bit numbers, 0xAA34 included, although the fixed layout gives that one 16 bits.
    static const struct {
        uint16_t tag;
        int32_t wavelet_header::*field;
    } bytes[] = {
        {0xAA02, &wavelet_header::header_revision}, {0xAA03, &wavelet_header::layout_revision},
        {0xAA04, &wavelet_header::coding_mode},     {0xAA07, &wavelet_header::levels},
        {0xAA08, &wavelet_header::filter_kind},     {0xAA09, &wavelet_header::planes},
        {0xAA0A, &wavelet_header::bits_allocated},  {0xAA0B, &wavelet_header::bits_stored},
        {0xAA0C, &wavelet_header::value_aa0c},      {0xAA17, &wavelet_header::value_aa17},
        {0xAA10, &wavelet_header::value_aa10},      {0xAA11, &wavelet_header::level0_method},
        {0xAA12, &wavelet_header::value_aa12},      {0xAA13, &wavelet_header::huffman_version},
        {0xAA20, &wavelet_header::value_aa20},      {0xAA34, &wavelet_header::value_aa34},
    };
    static const struct {
        uint16_t tag;
        int32_t wavelet_header::*field;
    } shorts[] = {
        {0xAA05, &wavelet_header::rows},          {0xAA06, &wavelet_header::columns},
        {0xAA0D, &wavelet_header::tile_rows},     {0xAA0E, &wavelet_header::tile_columns},
        {0xAA14, &wavelet_header::frames},        {0xAA23, &wavelet_header::chroma_halved},
        {0xAA30, &wavelet_header::value_aa30},    {0xAA32, &wavelet_header::value_aa32},
    };
    // Results are ignored on purpose: a getter writes only when it succeeds, so a tag the stream
    // lacks leaves its field at the value it had.
    for (const auto& b : bytes) elements.get_byte(b.tag, &(this->*b.field));
    for (const auto& s : shorts) elements.get_short(s.tag, &(this->*s.field));
    elements.get_float(0xAA15, &value_aa15);
    elements.get_float(0xAA31, &value_aa31);
    elements.get_float(0xAA33, &value_aa33);
    elements.get_text(0xAA16, &text_aa16);
    elements.get_text(0xAA21, &photometric);
    elements.get_text(0xAA22, &colour_space);
    // Depends on planes and colour_space, so it follows the lookups. A single plane is never
    // YCbCr; with more planes the flag is set by the colour space text and otherwise keeps its
    // value.
    if (planes == 1) ycbcr = 0;
    else if (colour_space == "YCBCR") ycbcr = 1;
    return 0;
}

int32_t wavelet_tag_header::write_header(std::vector<uint8_t>* out) {
    static const char name[] = "wavelet_tag_header::write_header";
    if (version_code != 5) return write(out);
    if (photometric.size() > 255 || text_aa16.size() > 255) {
        norva_log_error() << name << ": error in writing a file header " << norva_log_eol;
        return -1;
    }
    // A single plane repeats its photometric text as the colour space. More planes are marked
    // YCBCR, which makes the reader set ycbcr.
    colour_space = planes == 1 ? photometric : std::string("YCBCR");
    element_manager e;
    const int32_t B = element_manager::TYPE_BYTE, S = element_manager::TYPE_SHORT;
    e.add(0xAA02, B, header_revision);
    e.add(0xAA03, B, layout_revision);
    e.add(0xAA04, B, coding_mode);
    e.add(0xAA05, S, rows);
    e.add(0xAA06, S, columns);
    e.add(0xAA07, B, levels);
    e.add(0xAA08, B, filter_kind);
    e.add(0xAA09, B, planes);
    e.add(0xAA0A, B, bits_allocated);
    e.add(0xAA0B, B, bits_stored);
    e.add(0xAA0C, B, value_aa0c);
    e.add(0xAA0D, S, tile_rows);
    e.add(0xAA0E, S, tile_columns);
    e.add(0xAA17, B, value_aa17);
    e.add(0xAA10, B, value_aa10);
    e.add(0xAA11, B, level0_method);
    e.add(0xAA12, B, value_aa12);
    e.add(0xAA13, B, huffman_version);
    e.add(0xAA23, B, chroma_halved);
    e.add(0xAA14, S, frames);
    e.add(0xAA20, B, value_aa20);
    e.add_text(0xAA21, photometric);
    e.add_text(0xAA22, colour_space);
    e.add_float(0xAA15, value_aa15);
    e.add_text(0xAA16, text_aa16);
    e.add(0xAA30, B, value_aa30);
    e.add_float(0xAA31, value_aa31);
    e.add(0xAA32, B, value_aa32);
    e.add_float(0xAA33, value_aa33);
    e.add(0xAA34, B, value_aa34);
    // Has to be the last element, because the reader stops at this tag. The order of the others is
    // free, as they are looked up by tag.
    e.add(element_manager::TAG_END, B, 255);
    byte_order = 1;
    // The 26 is 17 bytes before the elements plus 9 zero bytes that the resize below adds after
    // them. The elements take 166 bytes plus their texts, so "RGB" with "YCBCR" gives 26 + 166 + 8
    // = 200.
    header_size = 26 + e.size();
    std::vector<uint8_t> h = header_start(k_version_texts[4]);
    h.push_back(1);
    wavelet_put16(&h, static_cast<uint32_t>(header_size), 1);
    e.write(&h, 1);
    h.resize(static_cast<size_t>(header_size), 0);
    out->insert(out->end(), h.begin(), h.end());
    elements = e;
    return 0;
}

// ---------------------------------------------------------------- subband, block, tile

int32_t wavelet_subband_header::read_subband_header(const uint8_t* plane, int32_t length, int32_t first,
                                                    int32_t last) {
    static const char name[] = "wavelet_subband_header::read_subband_header";
    const int32_t size = subband_header_size();
    // Kept in 64 bits because each level length may be close to 4 GB, and a 32-bit sum could wrap
    // and slip past the length check.
    int64_t at = 0;
    for (int32_t level = first; level <= last; ++level) {
        // Both ends of the range are included. The level is tested before it indexes the arrays,
        // and the header must fit before its bytes are read.
        if (level < 0 || level >= WAVELET_MAX_LEVELS || at + size > length) {
            norva_log_error() << name << ": subband header of level " << level << " runs past the stream"
                              << norva_log_eol;
            return -1;
        }
        const uint8_t* p = plane + at;
        if (tagged_layout()) {
            if (p[0] != 'S' || p[1] != 'T') {
                norva_log_error() << name << " : Error in subband tag " << norva_log_eol;
                return -1;
            }
            p += 2;
        }
        level_q[level] = wavelet_get16(p, byte_order);
        level_length[level] = wavelet_get32(p + 2, byte_order);
        level_extra[level] = wavelet_get32(p + 6, byte_order);
        // The length counts the data after the header, so this lands on the next level's header:
        // with a header of 12 bytes and a length of 1000, the second one starts at 1012. Ending
        // exactly at the end of the stream is allowed.
        at += size + int64_t(level_length[level]);
        if (at > length) {
            norva_log_error() << name << ": level " << level << " of " << level_length[level]
                              << " bytes runs past the stream" << norva_log_eol;
            return -1;
        }
    }
    plane_size = at;
    return 0;
}

// Writes 10 bytes, or 12 with the marker. The length must be the number of data bytes that will
// follow, since the reader uses it to find the next level.
void wavelet_subband_header::write_subband_header(std::vector<uint8_t>* out, int32_t q, uint32_t length,
                                                  uint32_t extra) const {
    if (tagged_layout()) {
        out->push_back('S');
        out->push_back('T');
    }
    wavelet_put16(out, static_cast<uint32_t>(q), byte_order);
    wavelet_put32(out, length, byte_order);
    wavelet_put32(out, extra, byte_order);
}

int32_t wavelet_subband_block_header::read_block_header(const uint8_t* data, int32_t length, int32_t level,
                                                        int32_t subband) {
    static const char name[] = "wavelet_subband_block_header::read_block_header";
    const int32_t o = byte_order;
    int32_t at = 0;
    // Captures the position by reference, so each call tests the bytes from wherever the reader
    // has got to. It must be called before each optional group is read.
    auto have = [&](int32_t n) {
        if (at + n <= length) return true;
        norva_log_error() << name << ": block header of level " << level << " subband " << subband
                          << " runs past the stream" << norva_log_eol;
        return false;
    };
    if (tagged_layout()) {
        if (!have(2)) return -1;
        if (data[0] != 'B' || data[1] != 'T') {
            norva_log_error() << name << " : Error in block tag " << norva_log_eol;
            return -1;
        }
        at = 2;
    }
    if (!have(16)) return -1;
    const uint8_t* p = data + at;
    block_length = wavelet_get32(p, o);
    tiled = p[4];
    explicit_size = p[5];
    tile_count = static_cast<int16_t>(wavelet_get16(p + 6, o));
    block_word_a = static_cast<int16_t>(wavelet_get16(p + 8, o));
    block_word_b = static_cast<int16_t>(wavelet_get16(p + 10, o));
    block_columns = static_cast<int16_t>(wavelet_get16(p + 12, o));
    block_rows = static_cast<int16_t>(wavelet_get16(p + 14, o));
    at += 16;
    max_value = 0;
    if (filter_kind == 1) {
        if (!have(4)) return -1;
        max_value = wavelet_get32(data + at, o);
        at += 4;
    }
    // The value for layouts that do not store a quantiser per block.
    block_q = 1;
    if (tagged_layout()) {
        if (!have(2)) return -1;
        block_q = wavelet_get16(data + at, o);
        at += 2;
    }
    if (!have(2)) return -1;
    const int32_t table_length = static_cast<int16_t>(wavelet_get16(data + at, o));
    at += 2;
    // With level 0 method 6, subbands 1 and up of levels 1 to 3 carry no table of their own. The
    // table member then keeps what an earlier call left in it, so these blocks must be read with
    // the same object after the block whose table they use. write_block_header has the same
    // condition and the two must stay alike.
    const bool shared = level0_method == 6 && level >= 1 && level <= 3 && subband >= 1;
    if (!shared) {
        if (table_length <= 0) {
            table.clear();
        } else {
            if (!have(table_length)) return -1;
            if (huffman_version >= 4 && compaction) {
                if (wavelet_expand_table(data + at, table_length, o, &table) != 0) return -1;
            } else {
                table.assign(data + at, data + at + table_length);
            }
            // Advances by the length in the stream, which for a compacted table is that of the
            // field and not of the expanded tree.
            at += table_length;
        }
    }
    if (version_code >= 3 && huffman_version == 16) {
        if (!have(2)) return -1;
        // Only the low byte is the count, so at most 255 pairs follow.
        const int32_t pairs = wavelet_get16(data + at, o) & 0xFF;
        at += 2;
        if (!have(4 * pairs)) return -1;
        const bool kept = level >= 0 && level < WAVELET_MAX_LEVELS && subband >= 0 && subband < 3;
        // Pairs beyond the array, or for a level or subband outside it, are not stored, yet the
        // loop still steps over their four bytes each so that header_length comes out right.
        if (kept) ratio_counts[level][subband] = pairs < WAVELET_RATIO_PAIRS ? pairs : WAVELET_RATIO_PAIRS;
        for (int32_t k = 0; k < pairs; ++k) {
            if (kept && k < WAVELET_RATIO_PAIRS) {
                ratios[level][subband][k].q = static_cast<int16_t>(wavelet_get16(data + at, o));
                ratios[level][subband][k].ratio = static_cast<int16_t>(wavelet_get16(data + at + 2, o)) * 0.1f;
            }
            at += 4;
        }
    }
    // The number of bytes consumed, markers and optional groups included; what follows the block
    // header starts at this offset.
    header_length = at;
    return 0;
}

// Returns the bytes consumed, so the caller can step to the tile's data. On failure the outputs
// are not written. The checks cover the header alone; tile_bytes is handed on as stored.
int32_t wavelet_subband_block_header::read_tile_header(const uint8_t* data, int64_t length, uint32_t* tile_bytes,
                                                       uint32_t* tile_symbols) const {
    static const char name[] = "wavelet_subband_block_header::read_tile_header";
    const int32_t size = tile_header_size();
    if (length < size) {
        norva_log_error() << name << ": tile header runs past its block" << norva_log_eol;
        return -1;
    }
    if (tagged_layout()) {
        if (data[0] != 'T' || data[1] != 'T') {
            norva_log_error() << name << " : Error in tile tag " << norva_log_eol;
            return -1;
        }
        data += 2;
    }
    *tile_bytes = wavelet_get32(data, byte_order);
    *tile_symbols = wavelet_get32(data + 4, byte_order);
    return size;
}

// Mirrors read_block_header field by field, so a change to one needs the same change in the other.
// block_length must be final beforehand, as it is written here and also weighed against the tree.
// On -1 the bytes appended so far stay in out.
int32_t wavelet_subband_block_header::write_block_header(std::vector<uint8_t>* out,
                                                         const std::vector<uint8_t>& tree, int32_t level,
                                                         int32_t subband) const {
    const int32_t o = byte_order;
    if (tagged_layout()) {
        out->push_back('B');
        out->push_back('T');
    }
    wavelet_put32(out, block_length, o);
    out->push_back(static_cast<uint8_t>(tiled));
    out->push_back(static_cast<uint8_t>(explicit_size));
    for (int32_t v : {tile_count, block_word_a, block_word_b, block_columns, block_rows})
        wavelet_put16(out, static_cast<uint32_t>(v), o);
    if (filter_kind == 1) wavelet_put32(out, max_value, o);
    if (tagged_layout()) wavelet_put16(out, static_cast<uint32_t>(block_q), o);
    const bool shared = level0_method == 6 && level >= 1 && level <= 3 && subband >= 1;
    if (shared || tree.empty()) {
        wavelet_put16(out, 0, o);
    } else if (huffman_version >= 4 && compaction) {
        // The split value block pays when the tree is a sizeable part of the block.
        const bool split = version_code >= 3 && huffman_version == 16 &&
                           tree.size() * 20 > tree.size() + block_length;
        // The split condition above amounts to a tree larger than a nineteenth of block_length.
        // With a block_length of 1900, a tree of 100 bytes gives 2000 > 2000 and is not split,
        // while 101 bytes gives 2020 > 2001 and is.
        std::vector<uint8_t> field;
        const int32_t length = wavelet_compact_table(tree, split, o, &field);
        if (length < 0) return -1;
        wavelet_put16(out, static_cast<uint32_t>(length), o);
        out->insert(out->end(), field.begin(), field.end());
    } else {
        // The reader takes the length as a signed 16-bit number and treats a negative one as no
        // table, hence the limit of 32767.
        if (tree.size() > 0x7FFF) return -1;
        wavelet_put16(out, static_cast<uint32_t>(tree.size()), o);
        out->insert(out->end(), tree.begin(), tree.end());
    }
    if (version_code >= 3 && huffman_version == 16) {
        const int32_t pairs = level >= 0 && level < WAVELET_MAX_LEVELS && subband >= 0 && subband < 3
                                  ? ratio_counts[level][subband]
                                  : 0;
        wavelet_put16(out, static_cast<uint32_t>(pairs), o);
        for (int32_t k = 0; k < pairs; ++k) {
            const wavelet_ratio& r = ratios[level][subband][k];
            // The fraction is dropped before scaling, so 12.5 is written as 120 and read back as
            // 12.0.
            int32_t whole = static_cast<int32_t>(r.ratio);
            // The field is read as signed tenths: 3276 gives 32760, which fits, while 3277 would
            // give 32770 and come back negative.
            if (whole > 3276) whole = 3276;
            wavelet_put16(out, static_cast<uint32_t>(r.q), o);
            wavelet_put16(out, static_cast<uint32_t>(whole * 10), o);
        }
    }
    return 0;
}

// Writes 8 bytes, or 10 with the marker, in the order read_tile_header expects: the byte count
// first, then the symbol count.
void wavelet_subband_block_header::write_tile_header(std::vector<uint8_t>* out, uint32_t tile_bytes,
                                                     uint32_t tile_symbols) const {
    if (tagged_layout()) {
        out->push_back('T');
        out->push_back('T');
    }
    wavelet_put32(out, tile_bytes, byte_order);
    wavelet_put32(out, tile_symbols, byte_order);
}
