/*
 * Provides two kinds of value that hold no bytes of their own. The file reference maps offsets to
 * a region of an open file, from the position at construction to the file's end, and turns numbers
 * between the file's byte order and the machine's or an array's. The reference presents a list of
 * member values as one continuous value: reads are led to the member that holds the offset, and
 * changes are refused. File accesses go through get, put or the block copies, which seek first
 * because the file position is shared with other users of the file.
 */
#include "dicom/data/dicom_file_ref.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"

namespace {

const char k_read_only[] = ": Attempt to write to read only value";
// A multiple of 2, 4 and 8, so a full buffer ends on an element boundary for each number size
// packed here.
const uint32_t k_swap_buffer = 32768;
// Used by the block copies when the caller passes a block size of 0.
const uint32_t k_default_block = 65536;

typedef norva_ref_node<dicom_value_class> member_node;

// Only whether an order equals 1 matters: two values other than 1 count as the same order, so no
// bytes are reversed between them.
bool same_order(int32_t a, int32_t b) { return (a == 1) == (b == 1); }

}  // namespace

// ---------------------------------------------------------------- file ref

dicom_file_ref_class::dicom_file_ref_class(norva_file_class* file, const dicom_byte_order_class& file_byte_order,
                                           const dicom_byte_order_class& byte_order, const int32_t& vr_encoding)
    : dicom_value_class(byte_order, vr_encoding, DICOM_STORAGE_FILE_REF),
      file_(file),
      file_byte_order_(file_byte_order),
      start_(UINT32_MAX) {
    // lseek by 0 from the current position only asks where the file stands. That place becomes
    // offset 0 of the value, so the caller must position the file before constructing it.
    const int64_t position = file_ ? file_->lseek(0, SEEK_CUR) : -1;
    // A position that cannot be told leaves the value empty.
    if (position >= 0 && position <= UINT32_MAX) start_ = static_cast<uint32_t>(position);
}

dicom_file_ref_class::~dicom_file_ref_class() = default;

// The size is asked anew on each call, so the value grows when the file does. With start_ at 132
// and a file of 1000 bytes the length is 868; a longer rest than 32 bits can tell is capped at
// UINT32_MAX.
uint32_t dicom_file_ref_class::length() {
    if (!file_) return 0;
    const int64_t size = file_->get_size();
    if (size <= static_cast<int64_t>(start_)) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(size - start_, UINT32_MAX));
}

// Takes an absolute file position, so callers add start_ themselves, in 64 bits because start_
// plus an offset can exceed 32. The name is that of the public method, for the log.
int dicom_file_ref_class::seek(const char* name, uint64_t position) {
    if (!file_ || position > INT64_MAX ||
        file_->lseek(static_cast<int64_t>(position), SEEK_SET) != static_cast<int64_t>(position)) {
        norva_log_error() << name << ": Error seeking to index." << norva_log_eol;
        return -1;
    }
    return 0;
}

// All pack methods end here. The range is checked before the file is touched, and a count of 0
// succeeds without moving the file position. A short write counts as failure, though the bytes
// that did go out stay in the file.
int dicom_file_ref_class::put(const char* name, uint32_t at, const void* bytes, uint32_t count) {
    if (!fits(at, count)) return -1;
    if (count == 0) return 0;
    if (seek(name, static_cast<uint64_t>(start_) + at) != 0) return -1;
    // The file interface counts in signed 32-bit numbers, so a larger request is refused before
    // the cast could turn it negative.
    if (count > INT32_MAX || file_->write(bytes, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
        norva_log_error() << name << ": Error writing file." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Unlike put, this does not check the range: the unpack methods call fits first. On success the
// file is left just behind the bytes read, which dicom_file_prefix_class::read relies on when it
// steps back by two or four bytes.
int dicom_file_ref_class::get(const char* name, uint32_t at, void* bytes, uint32_t count) {
    if (count == 0) return 0;
    const uint64_t position = static_cast<uint64_t>(start_) + at;
    if (seek(name, position) != 0) return -1;
    if (count > INT32_MAX || file_->read(bytes, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
        norva_log_error() << name << ": Error reading file" << " at " << position << " for " << count << "."
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// The whole range is tested first, so a range that does not fit writes nothing at all. The zeros
// then go out in pieces from one static block: 10000 bytes are written as 4096, 4096 and 1808.
int dicom_file_ref_class::pack_blank(uint32_t at, uint32_t count) {
    if (!fits(at, count)) return -1;
    static const unsigned char zeros[4096] = {};
    for (uint32_t done = 0; done < count;) {
        const uint32_t piece = std::min<uint32_t>(sizeof zeros, count - done);
        if (put("dicom_file_ref_class::pack_blank", at + done, zeros, piece) != 0) return -1;
        done += piece;
    }
    return 0;
}

int dicom_file_ref_class::pack_char(uint32_t at, uint8_t v) { return put("dicom_file_ref_class::pack_char", at, &v, 1); }

// Encoded with the file's byte order, not with the order the value was given for its users. The
// other number methods do the same.
int dicom_file_ref_class::pack_short(uint32_t at, uint16_t v) {
    unsigned char b[2];
    file_byte_order_.pack_16(b, v);
    return put("dicom_file_ref_class::pack_short", at, b, 2);
}

int dicom_file_ref_class::pack_long(uint32_t at, uint32_t v) {
    unsigned char b[4];
    file_byte_order_.pack_32(b, v);
    return put("dicom_file_ref_class::pack_long", at, b, 4);
}

int dicom_file_ref_class::pack_float(uint32_t at, float v) {
    unsigned char b[4];
    file_byte_order_.pack_float(b, v);
    return put("dicom_file_ref_class::pack_float", at, b, 4);
}

int dicom_file_ref_class::pack_double(uint32_t at, double v) {
    unsigned char b[8];
    file_byte_order_.pack_double(b, v);
    return put("dicom_file_ref_class::pack_double", at, b, 8);
}

// The terminating NUL is not written, so a field longer than the text keeps its old bytes behind
// it. A null text counts as length 0 and writes nothing.
int dicom_file_ref_class::pack_string(uint32_t at, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > UINT32_MAX) return -1;
    return put("dicom_file_ref_class::pack_string", at, text, static_cast<uint32_t>(n));
}

int dicom_file_ref_class::pack_bytes(uint32_t at, const void* source, uint32_t count) {
    return put("dicom_file_ref_class::pack_bytes", at, source, count);
}

// Writes count elements, whereas unpack_numbers takes its count in bytes. The array is not
// changed: with equal orders its memory goes out directly, otherwise a converted copy does.
template <class A>
int dicom_file_ref_class::pack_numbers(const char* name, uint32_t at, A& a, uint32_t count) {
    typedef typename A::element_type T;
    const uint32_t s = sizeof(T);
    if (count > a.count() || (count && !a.data())) return -1;
    // Multiplied in 64 bits: 0x40000000 elements of 4 bytes would come to 0 in 32 bits and pass
    // the range test.
    const uint64_t bytes = static_cast<uint64_t>(count) * s;
    if (!fits(at, bytes)) return -1;
    if (count == 0) return 0;
    if (same_order(a.get_byte_order(), file_byte_order_)) return put(name, at, a.data(), static_cast<uint32_t>(bytes));
    // Reversed a buffer at a time, so memory does not grow with the array.
    std::vector<unsigned char> buffer(k_swap_buffer);
    const auto* src = reinterpret_cast<const unsigned char*>(a.data());
    for (uint64_t done = 0; done < bytes;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(k_swap_buffer, bytes - done));
        // The converter counts elements, so the piece is divided by the element size: a full
        // buffer of 4-byte numbers is 8192 of them.
        dicom_convert_elements(buffer.data(), src + done, piece / s, s, a.get_byte_order(), file_byte_order_);
        if (put(name, at + static_cast<uint32_t>(done), buffer.data(), piece) != 0) return -1;
        done += piece;
    }
    return 0;
}

int dicom_file_ref_class::pack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) {
    return pack_numbers("dicom_file_ref_class::pack_array", at, a, count);
}
int dicom_file_ref_class::pack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) {
    return pack_numbers("dicom_file_ref_class::pack_array", at, a, count);
}
int dicom_file_ref_class::pack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) {
    return pack_numbers("dicom_file_ref_class::pack_array", at, a, count);
}
int dicom_file_ref_class::pack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) {
    return pack_numbers("dicom_file_ref_class::pack_array", at, a, count);
}
// Bytes have no order to convert, so they go out directly and count is in bytes.
int dicom_file_ref_class::pack_array(uint32_t at, dicom_char_array_class& a, uint32_t count) {
    if (count > a.length() || (count && !a.data())) return -1;
    return put("dicom_file_ref_class::pack_array", at, a.data(), count);
}

int dicom_file_ref_class::unpack_bytes(uint32_t at, void* destination, uint32_t count) {
    static const char name[] = "dicom_file_ref_class::unpack_bytes";
    if (!fits(at, count)) {
        norva_log_error() << name << ": Referenced list shorter than requested size." << norva_log_eol;
        return -1;
    }
    return get(name, at, destination, count);
}

// Read into a local first, so v keeps its former content when the range or the read fails. The
// number methods below do likewise.
int dicom_file_ref_class::unpack_char(uint32_t at, uint8_t& v) {
    unsigned char b;
    if (!fits(at, 1) || get("dicom_file_ref_class::unpack_char", at, &b, 1) != 0) return -1;
    v = b;
    return 0;
}

int dicom_file_ref_class::unpack_short(uint32_t at, uint16_t& v) {
    unsigned char b[2];
    if (!fits(at, 2) || get("dicom_file_ref_class::unpack_short", at, b, 2) != 0) return -1;
    file_byte_order_.unpack_16(b, v);
    return 0;
}

int dicom_file_ref_class::unpack_long(uint32_t at, uint32_t& v) {
    unsigned char b[4];
    if (!fits(at, 4) || get("dicom_file_ref_class::unpack_long", at, b, 4) != 0) return -1;
    file_byte_order_.unpack_32(b, v);
    return 0;
}

int dicom_file_ref_class::unpack_float(uint32_t at, float& v) {
    unsigned char b[4];
    if (!fits(at, 4) || get("dicom_file_ref_class::unpack_float", at, b, 4) != 0) return -1;
    file_byte_order_.unpack_float(b, v);
    return 0;
}

int dicom_file_ref_class::unpack_double(uint32_t at, double& v) {
    unsigned char b[8];
    if (!fits(at, 8) || get("dicom_file_ref_class::unpack_double", at, b, 8) != 0) return -1;
    file_byte_order_.unpack_double(b, v);
    return 0;
}

// Reads through a buffer, so text changes only after a successful read. One NUL at the end is
// dropped, since an even-length DICOM field may be padded with it: the four bytes "1.2" and NUL
// give a text of length 3. Padding spaces and further NULs stay.
int dicom_file_ref_class::unpack_string(uint32_t at, norva_string_class& text, uint32_t count) {
    if (!fits(at, count)) return -1;
    if (count == 0) return 0;  // the text is left as it was
    if (count > INT32_MAX) return -1;
    std::vector<char> buffer(count);
    if (get("dicom_file_ref_class::unpack_string", at, buffer.data(), count) != 0) return -1;
    uint32_t n = count;
    if (buffer[n - 1] == 0) --n;
    text.assign(buffer.data(), static_cast<int32_t>(n));
    return 0;
}

// The count is in bytes and is rounded down to whole elements: 10 bytes give two 4-byte numbers,
// and the last two bytes are not read. The array is resized before the read, so a failed read has
// already changed its size.
template <class A>
int dicom_file_ref_class::unpack_numbers(const char* name, uint32_t at, A& a, uint32_t count) {
    typedef typename A::element_type T;
    if (!fits(at, count)) {
        norva_log_error() << name << ": Error, size of file is smaller than requested length." << norva_log_eol;
        return -1;
    }
    const uint32_t n = count / sizeof(T);
    if (a.resize(n) != 0) {
        norva_log_error() << name << ": Error reallocing matrix." << norva_log_eol;
        return -1;
    }
    // Only whole elements are read.
    if (get(name, at, a.data(), n * static_cast<uint32_t>(sizeof(T))) != 0) return -1;
    // The array keeps its own byte order, so the elements are reversed in place when the file's
    // differs: 01 02 03 04 becomes 04 03 02 01.
    if (!same_order(a.get_byte_order(), file_byte_order_)) {
        auto* bytes = reinterpret_cast<unsigned char*>(a.data());
        for (uint32_t i = 0; i < n; ++i) std::reverse(bytes + i * sizeof(T), bytes + (i + 1) * sizeof(T));
    }
    return 0;
}

int dicom_file_ref_class::unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) {
    return unpack_numbers("dicom_file_ref_class::unpack_array", at, a, count);
}
int dicom_file_ref_class::unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) {
    return unpack_numbers("dicom_file_ref_class::unpack_array", at, a, count);
}
int dicom_file_ref_class::unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) {
    return unpack_numbers("dicom_file_ref_class::unpack_array", at, a, count);
}
int dicom_file_ref_class::unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) {
    return unpack_numbers("dicom_file_ref_class::unpack_array", at, a, count);
}

// Here position is an index in the array, not in the file. The array is resized to position plus
// count, so the new bytes end it: position 100 and count 50 make it 150 long.
int dicom_file_ref_class::unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t position) {
    static const char name[] = "dicom_file_ref_class::unpack_array";
    if (!fits(at, count)) {
        norva_log_error() << name << ": Error, size of file is smaller than requested length." << norva_log_eol;
        return -1;
    }
    // Added in 64 bits so that a sum beyond 32 bits is refused rather than wrapped to a small
    // size.
    const uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > UINT32_MAX || a.resize(static_cast<uint32_t>(end)) != 0) {
        norva_log_error() << name << ": Error reallocing matrix." << norva_log_eol;
        return -1;
    }
    // With a count of 0 no pointer is formed from an array that may have no storage; get returns
    // before using it.
    return get(name, at, count ? a.data() + position : nullptr, count);
}

// Single bytes and an empty range need no swapping and succeed; other requests are refused and the
// file stays as it is.
int dicom_file_ref_class::swap_bytes(uint32_t from, uint32_t to, uint32_t size) {
    static const char name[] = "dicom_file_ref_class::swap_bytes";
    if (size < 2 || from >= to) return 0;
    norva_log_error() << name << ": Cannot swap bytes in this type of value yet"
                      << norva_log_eol;
    return -1;
}

// This and the two methods below would have to insert or remove bytes in the middle of a file.
// They log and fail without touching it, although the pack methods can overwrite bytes in place.
int dicom_file_ref_class::split(uint32_t at, norva_ref_ptr<dicom_value_class> other) {
    static const char name[] = "dicom_file_ref_class::split";
    norva_log_error() << name << k_read_only << norva_log_eol;
    return -1;
}

int dicom_file_ref_class::expand(uint32_t at, uint32_t count) {
    static const char name[] = "dicom_file_ref_class::expand";
    norva_log_error() << name << k_read_only << norva_log_eol;
    return -1;
}

int dicom_file_ref_class::contract(uint32_t at, uint32_t count) {
    static const char name[] = "dicom_file_ref_class::contract";
    norva_log_error() << name << k_read_only << norva_log_eol;
    return -1;
}

// Copies from an absolute offset of the source to the start of this value. No fits test applies,
// so the copy may extend the file. On entry length is the number of bytes wanted; on success it
// becomes the number copied, which is less when the source ends early, and on failure it is left
// alone.
int dicom_file_ref_class::read(norva_io_class& source, uint32_t offset, uint32_t& length, uint32_t block_size) {
    static const char name[] = "dicom_file_ref_class::read";
    // Both files are positioned once, and the loop then reads and writes in sequence.
    if (seek(name, start_) != 0) return -1;
    // The plain io interface is not enough here, because the copy starts at a given offset; a
    // source that is not a norva_file_class is refused.
    auto* seekable = dynamic_cast<norva_file_class*>(&source);
    if (!seekable || seekable->lseek(offset, SEEK_SET) != static_cast<int64_t>(offset)) {
        norva_log_error() << name << ": Error seeking to index." << norva_log_eol;
        return -1;
    }
    const uint32_t asked = length;
    if (asked == 0) return 0;
    // The buffer is no larger than the request or than a signed 32-bit count allows: asking for
    // 1000 bytes with block size 0 allocates 1000, not 65536.
    const uint32_t block = std::min<uint32_t>(block_size ? block_size : k_default_block, std::min<uint32_t>(asked, INT32_MAX));
    auto* buffer = static_cast<unsigned char*>(std::malloc(block));
    if (!buffer) {
        norva_log_error() << name << ": Error allocating memory." << norva_log_eol;
        return -1;
    }
    uint32_t copied = 0;
    int result = 0;
    while (copied < asked) {
        const int32_t want = static_cast<int32_t>(std::min(block, asked - copied));
        const int32_t got = source.read(buffer, want);
        if (got < 0) {
            norva_log_error() << name << ": Read: Error reading from file." << norva_log_eol;
            result = -1;
            break;
        }
        if (got > 0 && file_->write(buffer, got) != got) {
            norva_log_error() << name << ": Write: Error writing to file." << norva_log_eol;
            result = -1;
            break;
        }
        copied += static_cast<uint32_t>(got);
        // want is at least 1 here, so a read of 0 bytes ends the loop as well.
        if (got < want) break;  // the source ended
    }
    std::free(buffer);
    if (result == 0) length = copied;
    return result;
}

// Shared by both write methods, which must pass a range inside the value. A short read is
// therefore an error here, not an end of data as in read. Bytes sent before a failure stay in the
// output.
int dicom_file_ref_class::copy_out(norva_io_class& out, uint32_t block_size, uint32_t from, uint32_t count) {
    static const char name[] = "dicom_file_ref_class::write";
    if (seek(name, static_cast<uint64_t>(start_) + from) != 0) return -1;
    if (count == 0) return 0;
    const uint32_t block = std::min<uint32_t>(block_size ? block_size : k_default_block, std::min<uint32_t>(count, INT32_MAX));
    auto* buffer = static_cast<unsigned char*>(std::malloc(block));
    if (!buffer) {
        norva_log_error() << name << ": Error allocating memory." << norva_log_eol;
        return -1;
    }
    int result = 0;
    for (uint32_t done = 0; done < count;) {
        const int32_t piece = static_cast<int32_t>(std::min(block, count - done));
        if (file_->read(buffer, piece) != piece) {
            norva_log_error() << name << ": Read: Error reading from file." << norva_log_eol;
            result = -1;
            break;
        }
        if (out.write(buffer, piece) != piece) {
            norva_log_error() << name << ": Write: Error writing to file." << norva_log_eol;
            result = -1;
            break;
        }
        done += static_cast<uint32_t>(piece);
    }
    std::free(buffer);
    return result;
}

int dicom_file_ref_class::write(norva_io_class& out, uint32_t block_size) {
    return copy_out(out, block_size, 0, length());
}

// Starting exactly at the end is allowed and writes nothing; starting beyond it fails. A range
// that runs over is shortened: with a length of 100, from 90 and count 20 write the last 10 bytes.
int dicom_file_ref_class::write(norva_io_class& out, uint32_t block_size, uint32_t from, uint32_t count) {
    static const char name[] = "dicom_file_ref_class::write";
    const uint32_t n = length();
    if (from > n) {
        norva_log_error() << name << ": Asked to write from past end of value" << norva_log_eol;
        return -1;
    }
    if (static_cast<uint64_t>(from) + count > n) {
        norva_log_debug() << name << ": Asked to write more than value length, truncating" << norva_log_eol;
        count = n - from;
    }
    return copy_out(out, block_size, from, count);
}

// ---------------------------------------------------------------- reference

dicom_ref_class::dicom_ref_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding,
                                 norva_ref_ptr<norva_list_class> members)
    : dicom_value_class(byte_order, vr_encoding, DICOM_STORAGE_REF), members_(members) {}

// A reference count of 1 means that members_ is the only holder left. While another reference
// shares the list, its entries must stay.
dicom_ref_class::~dicom_ref_class() {
    // The last holder of the list releases its entries with it.
    if (members_ && members_->ref_count() == 1) members_->delete_all();
}

namespace {
// Calls f(member, start) for each member in list order until f returns false.
template <class F>
void for_each_member(norva_list_class* list, F f) {
    if (!list) return;
    uint64_t start = 0;
    for (norva_listable_class* n = list->first(); n && n != list->sentinel(); n = n->next()) {
        dicom_value_class* v = static_cast<member_node*>(n)->ref.get();
        if (!v) continue;
        const uint32_t len = v->length();
        if (!f(v, start, len)) return;
        start += len;
    }
}
}  // namespace

// Added up on each call, since a member such as a file reference can change its length. The cap
// keeps a total beyond 32 bits from wrapping to a small number.
uint32_t dicom_ref_class::length() {
    uint64_t total = 0;
    for_each_member(members_.get(), [&](dicom_value_class*, uint64_t, uint32_t len) {
        total += len;
        return true;
    });
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// Stops at the first entry that has a value, even an empty one; with none the offset is 0.
uint32_t dicom_ref_class::file_offset() {
    uint32_t offset = 0;
    for_each_member(members_.get(), [&](dicom_value_class* v, uint64_t, uint32_t) {
        offset = v->file_offset();
        return false;
    });
    return offset;
}

// Finds the member whose range holds the offset and lets it resolve the rest, so a reference
// within a reference is followed too. With members of 10 and 5 bytes, offset 12 goes to the second
// as offset 2, and offset 15 is past the end and gives -1. Empty members are passed over because
// their range holds no offset.
int dicom_ref_class::resolve(uint32_t at, uint32_t& position, norva_ref_ptr<dicom_value_class>& value) {
    int result = -1;
    for_each_member(members_.get(), [&](dicom_value_class* v, uint64_t start, uint32_t len) {
        if (at >= start + len) return true;
        result = v->resolve(static_cast<uint32_t>(at - start), position, value);
        return false;
    });
    return result;
}

// Expands to a whole method body that needs a parameter called at. The holder of the first byte
// gets the call with the offset translated to its own. The range is not joined across members, so
// a read running into the next one is the holder's to refuse; unpack_bytes is the method that
// joins.
#define DICOM_REF_FORWARD(call)                                   \
    uint32_t position;                                            \
    norva_ref_ptr<dicom_value_class> holder;                      \
    if (resolve(at, position, holder) != 0 || !holder) return -1; \
    return holder->call;

int dicom_ref_class::unpack_char(uint32_t at, uint8_t& v) { DICOM_REF_FORWARD(unpack_char(position, v)) }
int dicom_ref_class::unpack_short(uint32_t at, uint16_t& v) { DICOM_REF_FORWARD(unpack_short(position, v)) }
int dicom_ref_class::unpack_long(uint32_t at, uint32_t& v) { DICOM_REF_FORWARD(unpack_long(position, v)) }
int dicom_ref_class::unpack_float(uint32_t at, float& v) { DICOM_REF_FORWARD(unpack_float(position, v)) }
int dicom_ref_class::unpack_double(uint32_t at, double& v) { DICOM_REF_FORWARD(unpack_double(position, v)) }
int dicom_ref_class::unpack_string(uint32_t at, norva_string_class& text, uint32_t count) {
    DICOM_REF_FORWARD(unpack_string(position, text, count))
}
int dicom_ref_class::unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) {
    DICOM_REF_FORWARD(unpack_array(position, a, count))
}
int dicom_ref_class::unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) {
    DICOM_REF_FORWARD(unpack_array(position, a, count))
}
int dicom_ref_class::unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) {
    DICOM_REF_FORWARD(unpack_array(position, a, count))
}
int dicom_ref_class::unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) {
    DICOM_REF_FORWARD(unpack_array(position, a, count))
}
// The last parameter is not called position because the macro declares a local of that name in the
// same scope.
int dicom_ref_class::unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t array_position) {
    DICOM_REF_FORWARD(unpack_array(position, a, count, array_position))
}
#undef DICOM_REF_FORWARD

// Gathers a range that may span several members. With members of 10 and 5 bytes, offset 8 and
// count 4 take two bytes from the end of the first and two from the start of the second, placed at
// 0 and 2 of the destination. After a failure the destination may be partly filled.
int dicom_ref_class::unpack_bytes(uint32_t at, void* destination, uint32_t count) {
    static const char name[] = "dicom_ref_class::unpack_bytes";
    const uint64_t end = static_cast<uint64_t>(at) + count;
    uint64_t reached = at;
    int result = 0;
    auto* dest = static_cast<unsigned char*>(destination);
    for_each_member(members_.get(), [&](dicom_value_class* v, uint64_t start, uint32_t len) {
        if (start >= end) return false;
        const uint64_t stop = start + len;
        // Members that end before the range, and empty ones, add nothing; the walk goes on to the
        // next.
        if (stop <= at || len == 0) return true;
        const uint64_t from = std::max<uint64_t>(at, start);
        const uint64_t to = std::min(end, stop);
        if (v->unpack_bytes(static_cast<uint32_t>(from - start), dest + (from - at), static_cast<uint32_t>(to - from)) != 0) {
            result = -1;
            return false;
        }
        // Members follow each other without gaps, so the end of the last part copied shows how far
        // the range is covered.
        reached = to;
        return true;
    });
    if (result != 0) return -1;
    if (reached < end) {
        norva_log_error() << name << ": Referenced list is shorter than requested size."
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Members write themselves in list order, and the first failure stops the walk; what earlier
// members wrote stays in the output.
int dicom_ref_class::write(norva_io_class& file, uint32_t block_size) {
    int result = 0;
    for_each_member(members_.get(), [&](dicom_value_class* v, uint64_t, uint32_t) {
        if (v->write(file, block_size) != 0) result = -1;
        return result == 0;
    });
    return result;
}

// With members of 10 and 5 bytes, from 10 and count 5 write the second one. From 0 and count 12
// write the first and then fail at the second, so a refusal can come after output has begun.
int dicom_ref_class::write(norva_io_class& file, uint32_t block_size, uint32_t from, uint32_t count) {
    const uint64_t end = static_cast<uint64_t>(from) + count;
    int result = 0;
    for_each_member(members_.get(), [&](dicom_value_class* v, uint64_t start, uint32_t len) {
        const uint64_t stop = start + len;
        if (stop <= from) return true;
        if (start >= end) return false;
        if (start < from || stop > end) {
            // Only ranges on member boundaries can be written.
            norva_log_error() << "dicom_ref_class::write(f,l,l,l): Should write partial value"
                              << (start < from ? ": need to start part way" : "")
                              << (stop > end ? ": need to end part way" : "") << norva_log_eol;
            result = -1;
            return false;
        }
        if (v->write(file, block_size) != 0) result = -1;
        return result == 0;
    });
    return result;
}

// Gives the changing methods below one answer: a log line with the method's name, and -1. The
// members may be shared, so nothing is altered through the reference.
int dicom_ref_class::refuse(const char* name) {
    norva_log_error() << name << k_read_only << norva_log_eol;
    return -1;
}

int dicom_ref_class::read(norva_io_class&, uint32_t, uint32_t&, uint32_t) {
    norva_log_error() << "dicom_ref_class::read: Attempt to write to read only value" << norva_log_eol;
    return -1;
}

int dicom_ref_class::split(uint32_t, norva_ref_ptr<dicom_value_class>) { return refuse("dicom_ref_class::split"); }
int dicom_ref_class::expand(uint32_t, uint32_t) { return refuse("dicom_ref_class::expand"); }
int dicom_ref_class::contract(uint32_t, uint32_t) { return refuse("dicom_ref_class::contract"); }
int dicom_ref_class::pack_blank(uint32_t, uint32_t) { return refuse("dicom_ref_class::pack_blank"); }
int dicom_ref_class::pack_char(uint32_t, uint8_t) { return refuse("dicom_ref_class::pack_char"); }
int dicom_ref_class::pack_short(uint32_t, uint16_t) { return refuse("dicom_ref_class::pack_short"); }
int dicom_ref_class::pack_long(uint32_t, uint32_t) { return refuse("dicom_ref_class::pack_long"); }
int dicom_ref_class::pack_float(uint32_t, float) { return refuse("dicom_ref_class::pack_float"); }
int dicom_ref_class::pack_double(uint32_t, double) { return refuse("dicom_ref_class::pack_double"); }
int dicom_ref_class::pack_string(uint32_t, const char*) { return refuse("dicom_ref_class::pack_string"); }
int dicom_ref_class::pack_bytes(uint32_t, const void*, uint32_t) { return refuse("dicom_ref_class::pack_bytes"); }
int dicom_ref_class::pack_array(uint32_t, dicom_double_array_class&, uint32_t) {
    return refuse("dicom_ref_class::pack_array");
}
int dicom_ref_class::pack_array(uint32_t, dicom_float_array_class&, uint32_t) {
    return refuse("dicom_ref_class::pack_array");
}
int dicom_ref_class::pack_array(uint32_t, dicom_long_array_class&, uint32_t) {
    return refuse("dicom_ref_class::pack_array");
}
int dicom_ref_class::pack_array(uint32_t, dicom_short_array_class&, uint32_t) {
    return refuse("dicom_ref_class::pack_array");
}
int dicom_ref_class::pack_array(uint32_t, dicom_char_array_class&, uint32_t) {
    return refuse("dicom_ref_class::pack_array");
}

// A swap with nothing to do succeeds, as in the file reference, so callers need not test for it; a
// real swap would change the members and is refused.
int dicom_ref_class::swap_bytes(uint32_t from, uint32_t to, uint32_t size) {
    if (size < 2 || from >= to) return 0;
    return refuse("dicom_ref_class::swap_bytes");
}
