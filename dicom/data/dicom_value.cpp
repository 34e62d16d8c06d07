/*
 * Stores encoded DICOM bytes in one heap block and moves numbers, text and raw bytes in and out of
 * it. Packing goes through room(), which grows the block and extends the length before a byte is
 * written; unpacking first asks holds(), so a request past the end fails instead of being
 * shortened. Number arrays meet in two templates that convert between the array's byte order and
 * the value's own. The file transfer, insert, remove and split methods work on the same block, so
 * a pointer from data() may go stale after a call that grows or replaces it. Methods that can fail
 * return -1 or null.
 */
#include "dicom/data/dicom_value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/norva_io.h"
#include "base/norva_log.h"

namespace {
const char k_write_name[] = "dicom_literal_class::write(f,l,l,l)";

// Only 1 means big endian, so two different codes such as 0 and 2 still count as the same order.
bool same_order(int32_t a, int32_t b) { return (a == 1) == (b == 1); }
}  // namespace

void dicom_convert_elements(unsigned char* dest, const void* src, uint32_t count, uint32_t size, int32_t from_order,
                            int32_t to_order) {
    // When the orders differ, source and destination must not overlap: the reversing loop writes
    // bytes before it has read all of the element. The plain copy uses memmove and tolerates
    // overlap. With size 4, the bytes 01 02 03 04 come out as 04 03 02 01.
    const auto* s = static_cast<const unsigned char*>(src);
    const size_t bytes = static_cast<size_t>(count) * size;
    // Leaving here lets callers pass null pointers along with a count of zero.
    if (bytes == 0) return;
    if (same_order(from_order, to_order) || size < 2) {
        std::memmove(dest, s, bytes);
        return;
    }
    for (size_t e = 0; e < bytes; e += size)
        for (uint32_t i = 0; i < size; ++i) dest[e + i] = s[e + size - 1 - i];
}

dicom_value_class::dicom_value_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding,
                                     int32_t storage_kind)
    : byte_order_(byte_order), vr_encoding_(vr_encoding), storage_kind_(storage_kind) {}

dicom_value_class::~dicom_value_class() = default;

// The default answer suits a value that holds its own bytes: the value itself, at the unchanged
// position.
int dicom_value_class::resolve(uint32_t at, uint32_t& position, norva_ref_ptr<dicom_value_class>& value) {
    value = this;
    position = at;
    return 0;
}

// Only the reading of the stored bytes changes. A short packed as big endian 1 lies as 00 01 and
// unpacks as 256 once the order is little endian.
int dicom_value_class::set_encoding(int32_t vr_encoding, int32_t byte_order) {
    vr_encoding_ = vr_encoding;
    byte_order_ = byte_order;
    return 0;
}

dicom_literal_class::dicom_literal_class(const dicom_byte_order_class& byte_order, const int32_t& vr_encoding)
    : dicom_value_class(byte_order, vr_encoding, DICOM_STORAGE_LITERAL),
      file_offset_(0),
      capacity_(0),
      length_(0),
      data_(nullptr) {}

// A virtual call made in a destructor stops at this class, so an override of release_buffer in a
// derived class is not reached from here.
dicom_literal_class::~dicom_literal_class() { release_buffer(); }

// The old bytes are dropped before the new block is requested, so a failure loses them and leaves
// the value empty. The new block's contents are undefined.
unsigned char* dicom_literal_class::allocate(uint32_t size) {
    release_buffer();
    storage_kind_ = DICOM_STORAGE_LITERAL;
    // malloc(0) may return null, which would look like a failure; one byte is requested instead
    // while the capacity is still recorded as 0.
    data_ = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    capacity_ = data_ ? size : 0;
    if (!data_) length_ = 0;
    return data_;
}

// Takes the larger of two proposals: n rounded down to 64 plus 128, which exceeds n by at least
// 65, and the old capacity doubled but raised by no more than 16384. Capacity 1000 with n 1010
// gives max(1088, 2000) = 2000; capacity 100000 with n 100001 gives 116384. The sums are 64-bit
// and clamped, so the result cannot wrap below n.
uint32_t dicom_literal_class::grown_capacity(uint32_t capacity, uint32_t n) {
    const uint64_t slack = (static_cast<uint64_t>(n) & ~uint64_t(63)) + 128;
    const uint64_t step = std::min<uint64_t>(static_cast<uint64_t>(capacity) + 16384, 2 * static_cast<uint64_t>(capacity));
    return static_cast<uint32_t>(std::min<uint64_t>(std::max(slack, step), UINT32_MAX));
}

unsigned char* dicom_literal_class::realloc(uint32_t n, int exact) {
    const uint32_t capacity = exact ? n : grown_capacity(capacity_, n);
    // A size of 0 is avoided because realloc may then free the block and return null, which the
    // next line would take for a failure.
    auto* block = static_cast<unsigned char*>(std::realloc(data_, capacity ? capacity : 1));
    if (!block) return nullptr;  // the old block stays as it was
    data_ = block;
    capacity_ = capacity;
    // An exact request may shrink the block, and the length must not reach past it.
    if (length_ > capacity_) length_ = capacity_;
    return data_;
}

void dicom_literal_class::release_buffer() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
}

// Growth here is exact, with no slack, and the added bytes are undefined. A smaller n only moves
// the end; the memory is kept.
int dicom_literal_class::set_length(uint32_t n) {
    if (n > capacity_ && !realloc(n, 1)) return -1;
    length_ = n;
    return 0;
}

// On -1 the block still belongs to the caller. On success the value frees it later with std::free.
int dicom_literal_class::adopt(unsigned char* block, uint32_t length, uint32_t capacity) {
    if (length > capacity) return -1;
    release_buffer();
    data_ = block;
    length_ = length;
    capacity_ = capacity;
    storage_kind_ = DICOM_STORAGE_LITERAL;
    return 0;
}

// The caller must free the block with std::free or pass it to adopt. An empty value may return
// null, with capacity 0.
unsigned char* dicom_literal_class::release_block(uint32_t& capacity) {
    unsigned char* block = data_;
    capacity = data_ ? capacity_ : 0;
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    return block;
}

// The end is computed in 64 bits so that a position near 4 GiB cannot wrap. Writing past the
// current end extends the length, and bytes between the old end and at are not filled in.
unsigned char* dicom_literal_class::room(uint32_t at, uint32_t count) {
    const uint64_t end = static_cast<uint64_t>(at) + count;
    if (end > UINT32_MAX) return nullptr;
    if (end > capacity_ && !realloc(static_cast<uint32_t>(end), 0)) return nullptr;
    if (!data_) return nullptr;
    if (end > length_) length_ = static_cast<uint32_t>(end);
    return data_ + at;
}

// A count of 0 returns before room() is asked, so the length does not move even when at lies past
// the end.
int dicom_literal_class::pack_blank(uint32_t at, uint32_t count) {
    if (count == 0) return 0;
    unsigned char* p = room(at, count);
    if (!p) return -1;
    std::memset(p, 0, count);
    return 0;
}

int dicom_literal_class::pack_char(uint32_t at, uint8_t v) {
    unsigned char* p = room(at, 1);
    if (!p) return -1;
    *p = v;
    return 0;
}

// The numeric packs share this pattern: reserve the exact width, then let the byte order object
// lay the bytes down. In a big endian value 0x0102 is stored as 01 02, in a little endian one as
// 02 01.
int dicom_literal_class::pack_short(uint32_t at, uint16_t v) {
    unsigned char* p = room(at, 2);
    if (!p) return -1;
    byte_order_.pack_16(p, v);
    return 0;
}

int dicom_literal_class::pack_long(uint32_t at, uint32_t v) {
    unsigned char* p = room(at, 4);
    if (!p) return -1;
    byte_order_.pack_32(p, v);
    return 0;
}

int dicom_literal_class::pack_float(uint32_t at, float v) {
    unsigned char* p = room(at, 4);
    if (!p) return -1;
    byte_order_.pack_float(p, v);
    return 0;
}

int dicom_literal_class::pack_double(uint32_t at, double v) {
    unsigned char* p = room(at, 8);
    if (!p) return -1;
    byte_order_.pack_double(p, v);
    return 0;
}

// Null text counts as empty and succeeds without writing. No padding is added, so a text of odd
// length takes an odd number of bytes.
int dicom_literal_class::pack_string(uint32_t at, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > UINT32_MAX) return -1;
    return pack_bytes(at, text, static_cast<uint32_t>(n));
}

// With count 0 the source may be null; split relies on this when its tail is empty.
int dicom_literal_class::pack_bytes(uint32_t at, const void* source, uint32_t count) {
    if (count == 0) return 0;
    unsigned char* p = room(at, count);
    if (!p) return -1;
    std::memmove(p, source, count);
    return 0;
}

// The count is in elements, and the byte total is checked in 64 bits: 0x20000000 doubles would
// need 4 GiB and are refused. Conversion runs from the array's byte order to the value's.
template <class A>
int dicom_literal_class::pack_numbers(uint32_t at, A& a, uint32_t count) {
    typedef typename A::element_type T;
    // Never read past the array's own elements.
    if (count > a.count() || (count && !a.data())) return -1;
    if (count == 0) return 0;
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    if (bytes > UINT32_MAX) return -1;
    unsigned char* p = room(at, static_cast<uint32_t>(bytes));
    if (!p) return -1;
    dicom_convert_elements(p, a.data(), count, sizeof(T), a.get_byte_order(), byte_order_);
    return 0;
}

int dicom_literal_class::pack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) {
    return pack_numbers(at, a, count);
}
int dicom_literal_class::pack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) {
    return pack_numbers(at, a, count);
}
int dicom_literal_class::pack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) {
    return pack_numbers(at, a, count);
}
int dicom_literal_class::pack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) {
    return pack_numbers(at, a, count);
}

// Bytes have no order to convert, so this goes straight to pack_bytes.
int dicom_literal_class::pack_array(uint32_t at, dicom_char_array_class& a, uint32_t count) {
    if (count > a.length() || (count && !a.data())) return -1;
    return pack_bytes(at, a.data(), count);
}

int dicom_literal_class::unpack_bytes(uint32_t at, void* destination, uint32_t count) {
    static const char name[] = "dicom_literal_class::unpack_bytes";
    // The check covers the whole range, so on failure the destination is untouched rather than
    // partly filled.
    if (!holds(at, count)) {
        norva_log_error() << name << ": Referenced list shorter than requested size."
                          << norva_log_eol;
        return -1;
    }
    if (count) std::memmove(destination, data_ + at, count);
    return 0;
}

int dicom_literal_class::unpack_char(uint32_t at, uint8_t& v) {
    if (!holds(at, 1)) return -1;
    v = data_[at];
    return 0;
}

int dicom_literal_class::unpack_short(uint32_t at, uint16_t& v) {
    if (!holds(at, 2)) return -1;
    byte_order_.unpack_16(data_ + at, v);
    return 0;
}

int dicom_literal_class::unpack_long(uint32_t at, uint32_t& v) {
    if (!holds(at, 4)) return -1;
    byte_order_.unpack_32(data_ + at, v);
    return 0;
}

int dicom_literal_class::unpack_float(uint32_t at, float& v) {
    if (!holds(at, 4)) return -1;
    byte_order_.unpack_float(data_ + at, v);
    return 0;
}

int dicom_literal_class::unpack_double(uint32_t at, double& v) {
    if (!holds(at, 8)) return -1;
    byte_order_.unpack_double(data_ + at, v);
    return 0;
}

int dicom_literal_class::unpack_string(uint32_t at, norva_string_class& text, uint32_t count) {
    if (!holds(at, count)) return -1;
    if (count == 0) {
        text = "";
        return 0;
    }
    // The string's assign takes a signed 32-bit length.
    if (count > INT32_MAX) return -1;
    uint32_t n = count;
    // Just one zero is dropped: the six bytes of "1.2.3" plus its padding zero give five
    // characters, while a second trailing zero would stay in the text.
    if (data_[at + n - 1] == 0) --n;
    text.assign(reinterpret_cast<const char*>(data_ + at), static_cast<int32_t>(n));
    return 0;
}

// The count is in bytes, and a remainder too short for an element is ignored: 10 bytes read as
// doubles resize the array to 1. The array is resized before the conversion writes into it.
template <class A>
int dicom_literal_class::unpack_numbers(uint32_t at, A& a, uint32_t count) {
    typedef typename A::element_type T;
    if (!holds(at, count)) return -1;
    const uint32_t n = count / sizeof(T);
    if (a.resize(n) != 0) return -1;
    if (n) dicom_convert_elements(reinterpret_cast<unsigned char*>(a.data()), data_ + at, n, sizeof(T), byte_order_,
                                  a.get_byte_order());
    return 0;
}

int dicom_literal_class::unpack_array(uint32_t at, dicom_double_array_class& a, uint32_t count) {
    return unpack_numbers(at, a, count);
}
int dicom_literal_class::unpack_array(uint32_t at, dicom_float_array_class& a, uint32_t count) {
    return unpack_numbers(at, a, count);
}
int dicom_literal_class::unpack_array(uint32_t at, dicom_long_array_class& a, uint32_t count) {
    return unpack_numbers(at, a, count);
}
int dicom_literal_class::unpack_array(uint32_t at, dicom_short_array_class& a, uint32_t count) {
    return unpack_numbers(at, a, count);
}

// Here position is the place in the array, while at is the place in the value.
int dicom_literal_class::unpack_array(uint32_t at, dicom_char_array_class& a, uint32_t count, uint32_t position) {
    if (!holds(at, count)) return -1;
    return a.assign_at(count ? data_ + at : nullptr, count, position);
}

// With from 0, to 10, size 2 and a length of 7, the units at 0, 2 and 4 are reversed and byte 6 is
// left as it is.
int dicom_literal_class::swap_bytes(uint32_t from, uint32_t to, uint32_t size) {
    if (size < 2 || from >= to) return 0;
    // Units past the end of the value are not there to swap.
    const uint64_t end = std::min(to, length_);
    for (uint64_t u = from; u + size <= end; u += size) std::reverse(data_ + u, data_ + u + size);
    return 0;
}

// With length 10, inserting 8 bytes at 4 moves bytes 4 to 9 up to 12 to 17 and makes the length
// 18. When at lies at or past the end nothing moves, and the value simply ends at at + count.
int dicom_literal_class::expand(uint32_t at, uint32_t count) {
    const uint64_t end = std::max<uint64_t>(static_cast<uint64_t>(length_) + count, static_cast<uint64_t>(at) + count);
    if (end > UINT32_MAX) return -1;
    if (end > capacity_ && !realloc(static_cast<uint32_t>(end), 0)) return -1;
    if (count == 0 && !data_) return 0;
    if (at < length_) {
        std::memmove(data_ + at + count, data_ + at, length_ - at);
        length_ += count;
    } else {
        length_ = at + count;
    }
    return 0;
}

// The position marks the end of the removed run, not its start: with length 10, at 6 and count 4,
// bytes 2 to 5 go, bytes 6 to 9 slide down to 2, and the length becomes 6.
int dicom_literal_class::contract(uint32_t at, uint32_t count) {
    if (at > length_ || count > at) return -1;
    if (count == 0) return 0;
    std::memmove(data_ + at - count, data_ + at, length_ - at);
    length_ -= count;
    return 0;
}

// The tail is copied to the start of other before this value is cut, so a failed copy leaves this
// value whole.
int dicom_literal_class::split(uint32_t at, norva_ref_ptr<dicom_value_class> other) {
    if (at > length_ || !other) return -1;
    if (other->pack_bytes(0, data_ ? data_ + at : nullptr, length_ - at) != 0) return -1;
    return set_length(at);
}

// The bytes land after the existing ones. The length is first extended by the full request, then
// set to what really arrived; a short read counts as success and is reported through length.
int dicom_literal_class::read(norva_io_class& file, uint32_t offset, uint32_t& length, uint32_t block_size) {
    file_offset_ = offset;
    const uint32_t asked = length;
    if (asked == 0) return 0;
    const uint32_t old_length = length_;
    int32_t got = -1;
    if (asked <= INT32_MAX && expand(old_length, asked) == 0) got = file.read(data_ + old_length, static_cast<int32_t>(asked));
    if (got <= 0) {
        // Drops the room opened for the read, so a failure leaves the earlier bytes and the old
        // length.
        length_ = std::min(length_, old_length);
        norva_log_error() << "dicom_literal_class::read: Error reading file" << ", expecting " << asked
                          << ", received " << got << norva_log_eol;
        return -1;
    }
    length_ = old_length + static_cast<uint32_t>(got);
    length = static_cast<uint32_t>(got);
    return 0;
}

// Starting exactly at the end is allowed and writes nothing. A range that runs over the end is
// shortened and still succeeds.
int dicom_literal_class::write(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) {
    if (start > length_) {
        norva_log_error() << k_write_name << ": Asked to write from past end of value" << norva_log_eol;
        return -1;
    }
    if (static_cast<uint64_t>(start) + count > length_) {
        norva_log_debug() << k_write_name << ": Asked to write more than length, truncating" << norva_log_eol;
        count = length_ - start;
    }
    // Straight from the value's own bytes in as few writes as the system
    // takes: the block size only bounds copies through a buffer, and a value
    // cut into small writes costs a system call each.
    (void)block_size;
    // The file's write takes a signed 32-bit count. A value of 3221225472 bytes goes out as
    // 2147483647 and then 1073741825.
    const uint32_t block = INT32_MAX;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t piece = std::min(block, count - done);
        if (file.write(data_ + start + done, static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) {
            norva_log_error() << k_write_name << ": Error writing to file." << norva_log_eol;
            return -1;
        }
        done += piece;
    }
    return 0;
}

int dicom_literal_class::write(norva_io_class& file, uint32_t block_size) { return write(file, block_size, 0, length_); }
