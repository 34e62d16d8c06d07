/*
 * Moves codec bytes between a file or memory block and the caller, changing byte order and
 * signedness on the way if asked. A source reads, swaps pairs and then converts the sign; a
 * destination goes the other way, sign first and swap last, so the 16-bit conversion works on
 * words in host order both times. Both keep a position that each transfer advances. For data that
 * needs no change, take_in_place and place_for lend a pointer into the block instead of copying,
 * and place_for has to be followed by wrote.
 */
#include "imaging/codecs/compress_io.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/norva_byte_order.h"
#include "base/norva_log.h"

namespace {

const char k_endian_warning_1[] = ": WARNING -- we are changing the ENDIAN ";
const char k_endian_warning_2[] = "of the input bytes, but we read on ODD number of ";
const char k_endian_warning_3[] = "bytes.  This may create/indicate corruption of data";

void log_odd_swap(const char* name) {
    norva_log_info() << name << k_endian_warning_1 << k_endian_warning_2 << k_endian_warning_3 << norva_log_eol;
}

}  // namespace

// Mode 1 shifts bytes and mode 2 shifts 16-bit words by half their range; other modes change
// nothing. The subtraction wraps, so 200 becomes 72 and 0 becomes 128, and a second pass restores
// the first values.
void compress_io_class::apply_sign_conversion(uint8_t* data, int32_t count) const {
    if (sign_conversion_ == 1) {
        for (int32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(data[i] - 128);
    } else if (sign_conversion_ == 2) {
        // The bound leaves the last byte of an odd count as it is. The words go through memcpy
        // because the buffer need not be aligned for 16 bits.
        for (int32_t i = 0; i + 1 < count; i += 2) {
            uint16_t w;
            std::memcpy(&w, data + i, 2);
            w = static_cast<uint16_t>(w - 0x8000);
            std::memcpy(data + i, &w, 2);
        }
    }
}

// ---------------------------------------------------------------- source

compress_io_source_class::compress_io_source_class(const void* data, int32_t size, int32_t start_position)
    : data_(static_cast<const uint8_t*>(data)),
      size_(size),
      position_(start_position),
      start_position_(start_position) {}

compress_io_source_class::compress_io_source_class(norva_file_class* file)
    : file_(file), data_(nullptr), size_(0), position_(0), start_position_(0) {}

// The memory block is not freed here, so its owner must keep it alive as long as the source is
// read.
compress_io_source_class::~compress_io_source_class() = default;

int32_t compress_io_source_class::read_compress_io_data(void* buffer, int32_t count) {
    static const char name[] = "compress_io_source_class::read_compress_io_data";
    int32_t got;
    if (file_) {
        got = read_compress_io_data_from_file(buffer, count);
    } else if (data_) {
        got = read_compress_io_data_from_memory(buffer, count);
    } else {
        norva_log_error() << name << ": no source file or memory buffer in this class."
                          << "  Can't perform read." << norva_log_eol;
        return -1;
    }
    // 0 for the end of the data and -1 for a failure go back as they are, with nothing to convert.
    if (got <= 0) return got;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // Pairs are counted from the start of each read, so reads of a swapped source should be even:
    // after an odd one the next read would begin in the middle of a pair. The swap has to come
    // before the sign conversion, which needs host-order words.
    if (swap_bytes_) {
        swap_byte_pairs(bytes, got);
        if (got & 1) log_odd_swap(name);
    }
    apply_sign_conversion(bytes, got);
    return got;
}

int32_t compress_io_source_class::read_compress_io_data_from_memory(void* buffer, int32_t count) {
    static const char name[] = "compress_io_source_class::read_compress_io_data_from_memory";
    if (!data_) {
        norva_log_error() << name << ": source buffer is NULL" << norva_log_eol;
        return -1;
    }
    if (!buffer) {
        norva_log_error() << name << ": can't fill a NULL buffer" << norva_log_eol;
        return -1;
    }
    if (count <= 0) return 0;
    // With size 10 and position 8, a request for 4 gives 2 bytes and the next one gives 0. A start
    // position at or past the end reads as the end at once.
    int32_t left = size_ - position_;
    if (left <= 0 || position_ < 0) return 0;
    int32_t n = std::min(count, left);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t compress_io_source_class::read_compress_io_data_from_file(void* buffer, int32_t count) {
    static const char name[] = "compress_io_source_class::read_compress_io_data_from_file";
    if (!buffer) {
        norva_log_error() << name << ": can't fill a NULL buffer" << norva_log_eol;
        return -1;
    }
    if (!file_) {
        norva_log_error() << name << ": can't read from a NULL source file" << norva_log_eol;
        return -1;
    }
    if (count <= 0) return 0;
    int32_t got = file_->read(buffer, count);
    // Any negative answer of the file becomes -1, the one failure value callers of the source see.
    return got < 0 ? -1 : got;
}

// All or nothing, unlike a read: when fewer than count bytes are left, or a swap, a sign
// conversion or a file is involved, it gives null and the position stays, so the caller can still
// read the usual way. The pointer leads into the source's own block and is good only while that
// block lives.
const uint8_t* compress_io_source_class::take_in_place(int32_t count) {
    if (file_ || !data_ || swap_bytes_ || sign_conversion_ != 0 || count <= 0 || position_ < 0 ||
        count > size_ - position_)
        return nullptr;
    const uint8_t* at = data_ + position_;
    position_ += count;
    return at;
}

// Gives the whole size, not what is left: a block of 100 bytes started at 20 still answers 100. A
// file larger than 32 bits can tell is reported as INT32_MAX.
int32_t compress_io_source_class::get_source_size() {
    static const char name[] = "compress_io_source_class::get_source_size()";
    if (file_) {
        int64_t size = file_->get_size();
        return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    }
    if (data_) return size_;
    norva_log_error() << name
                      << ": no source file or memory buffer in this class." << norva_log_eol;
    return 0;
}

// A file goes back to its first byte, a memory block to the start position it was given, which
// need not be 0.
int32_t compress_io_source_class::rewind() {
    if (file_) {
        file_->lseek(0, SEEK_SET);
        return 1;
    }
    position_ = start_position_;
    return 1;
}

// ---------------------------------------------------------------- destination

compress_io_destination_class::compress_io_destination_class(void* data, int32_t capacity, int32_t may_grow,
                                                             int32_t growth_step, int32_t write_offset)
    : bytes_written_(0),
      may_grow_(may_grow),
      growth_step_(growth_step),
      data_(static_cast<uint8_t*>(data)),
      capacity_(data ? capacity : 0),
      write_offset_(write_offset) {}

compress_io_destination_class::compress_io_destination_class(base_memory_class* memory, int32_t may_grow,
                                                             int32_t growth_step, int32_t write_offset)
    : memory_(memory),
      bytes_written_(0),
      may_grow_(may_grow),
      growth_step_(growth_step),
      data_(memory ? static_cast<uint8_t*>(memory->data()) : nullptr),
      capacity_(memory && memory->data() ? static_cast<int32_t>(std::min<uint32_t>(memory->size(), INT32_MAX)) : 0),
      write_offset_(write_offset) {}

// A raw block is not freed here, even one that has grown. Growth may have moved it, so its owner
// must go by the current pointer, not the one first handed in.
compress_io_destination_class::~compress_io_destination_class() = default;

// The step -999 together with may_grow_ 0 marks a raw buffer that cuts off what does not fit
// instead of refusing it. A destination over a memory object takes its own path and does not look
// at the mark.
void compress_io_destination_class::set_truncate_on_overflow() {
    may_grow_ = 0;
    growth_step_ = -999;
}

// The sign conversion happens in the caller's buffer, so writing that same buffer twice would turn
// the values back. The swap is done in a copy, and the pointer returned then belongs to temporary,
// which must live until the bytes are written.
const uint8_t* compress_io_destination_class::prepare(const char* name, void* data, int32_t count,
                                                      norva_buffer_ptr<uint8_t[]>& temporary) {
    temporary.reset();
    uint8_t* bytes = static_cast<uint8_t*>(data);
    apply_sign_conversion(bytes, count);
    if (!swap_bytes_) return bytes;
    temporary = norva_alloc_buffer<uint8_t>(static_cast<size_t>(count));
    uint8_t* copy = temporary.get();
    if (!copy) {
        norva_log_error() << name << ": can't allocate a temporary buffer of size " << count << " bytes."
                          << norva_log_eol;
        return nullptr;
    }
    copy_and_swap_byte_pairs(bytes, copy, count);
    if (count & 1) log_odd_swap(name);
    return copy;
}

// Answers 0 for a write that went through, where write_ answers 1, so the two results cannot be
// tested alike.
int32_t compress_io_destination_class::write_data(void* data, int32_t count) {
    static const char name[] = "compress_io_destination_class::write_data";
    if (count == 0) {
        norva_log_info() << name << ": WARNING -- why are we asked to write 0 bytes?"
                         << "  This is probably a bug." << norva_log_eol;
        return 0;
    }
    if (!data || count < 0) {
        norva_log_error() << name << ": source data is NULL" << norva_log_eol;
        return -1;
    }
    norva_buffer_ptr<uint8_t[]> temporary;
    const uint8_t* bytes = prepare(name, data, count, temporary);
    if (!bytes) return -1;
    int32_t result;
    if (!data_) {
        norva_log_error() << name << ": no source file or memory buffer in this class."
                          << "  Can't perform read." << norva_log_eol;
        result = -1;
    } else {
        result = write_compress_io_data_to_memory(bytes, count);
    }
    return result;
}

// Lends room at the write offset without moving it; the caller fills it and then reports the bytes
// through wrote. It does not grow the block: with capacity 100 and offset 90, 10 bytes get a
// pointer and 11 get null.
uint8_t* compress_io_destination_class::place_for(int32_t count) const {
    if (!data_ || count <= 0 || swap_bytes_ || sign_conversion_ != 0 ||
        static_cast<int64_t>(write_offset_) + count > capacity_)
        return nullptr;
    return data_ + write_offset_;
}

// Tells whether a write would be taken on, not that all of it will be kept: a truncating buffer
// answers true and may drop the tail. The growth itself is not tried here, so it can still fail
// later.
bool compress_io_destination_class::can_hold(int64_t count) const {
    if (static_cast<int64_t>(write_offset_) + count <= capacity_) return true;
    if (memory_) return memory_->kind() == NORVA_MEMORY_KIND_COMMITTED || memory_->kind() == NORVA_MEMORY_KIND_HEAP;
    return may_grow_ || growth_step_ == -999;
}

// -1 means that no fixed limit applies, because the destination is not a truncating raw buffer.
// For one that is, capacity 100 and offset 90 give 10, and a full buffer gives 0.
int64_t compress_io_destination_class::kept_room() const {
    if (memory_ || may_grow_ || growth_step_ != -999) return -1;
    return std::max<int64_t>(static_cast<int64_t>(capacity_) - write_offset_, 0);
}

// Checks nothing, so count must not exceed what place_for was asked for.
void compress_io_destination_class::wrote(int32_t count) {
    write_offset_ += count;
    bytes_written_ += count;
}

int32_t compress_io_destination_class::write_compress_io_data_to_memory(const uint8_t* data, int32_t count) {
    static const char name[] = "compress_io_destination_class::write_compress_io_data_to_memory";
    // In 64 bits, since the offset and count can together pass what an int32_t holds.
    int64_t n = count;
    int64_t o = write_offset_;
    int64_t c = capacity_;
    if (o + n > c) {
        // Grows by the shortfall or the step, whichever is more. With capacity 100, offset 90 and
        // 30 bytes the shortfall is 20: a step of 64 gives 164, a step of 8 gives 120.
        int64_t new_size = c + std::max<int64_t>(o + n - c, growth_step_);
        if (memory_) {
            int32_t result = 0;
            void* grown = nullptr;
            // Too large for the 32-bit capacity: grown stays null and the check below turns that
            // into the failure.
            if (new_size > INT32_MAX) {
            } else if (memory_->kind() == NORVA_MEMORY_KIND_COMMITTED) {
                grown = static_cast<mmap_storage_class*>(memory_.get())->realloc(static_cast<uint32_t>(new_size));
            } else if (memory_->kind() == NORVA_MEMORY_KIND_HEAP) {
                grown = static_cast<malloc_memory_class*>(memory_.get())->realloc(static_cast<uint32_t>(new_size));
            } else {
                // A memory object of another kind cannot grow: keep what fits.
                n = std::max<int64_t>(c - o, 0);
                result = -1;
            }
            // Growing may move the block, so pointer and capacity are both fetched again before
            // anything is copied.
            data_ = static_cast<uint8_t*>(memory_->data());
            capacity_ = data_ ? static_cast<int32_t>(std::min<uint32_t>(memory_->size(), INT32_MAX)) : 0;
            // A heap block that could not grow keeps its old size: that is a
            // failure too, or the copy below would overrun it.
            if (!data_ || (result == 0 && (!grown || capacity_ < o + n))) {
                write_offset_ = 0;
                bytes_written_ = 0;
                norva_log_error() << name << ": error reallocing storage objects to new size " << new_size
                                  << norva_log_eol;
                return -1;
            }
            if (n > 0) std::memcpy(data_ + o, data, static_cast<size_t>(n));
            // For an object that cannot grow, result is -1 although the part that fitted is stored
            // and counted: of 30 bytes with room for 10, the offset moves by 10.
            write_offset_ = static_cast<int32_t>(o + n);
            bytes_written_ += static_cast<int32_t>(n);
            return result;
        }
        if (!may_grow_ && growth_step_ != -999) {
            norva_log_error() << name << ": not allowed to realloc raw buffer to new size " << new_size
                              << " from old size " << capacity_ << norva_log_eol;
            write_offset_ = 0;
            bytes_written_ = 0;
            return -1;
        }
        // Cutting off is no failure: the answer is 0, and only bytes_written_ tells how much was
        // kept.
        if (!may_grow_) {
            if (c - o <= 0) {
                norva_log_info() << name << ": WARNING: truncating write to 0 from " << count
                                 << ".  Data will be lost." << norva_log_eol;
                return 0;
            }
            norva_log_info() << name << ": WARNING: truncating write to " << (c - o) << " from " << count
                             << ".  Data will be lost." << norva_log_eol;
            n = c - o;
        } else {
            void* grown = nullptr;
            if (new_size <= std::numeric_limits<int32_t>::max())
                grown = std::realloc(data_, static_cast<size_t>(new_size));
            if (!grown) {
                norva_log_error() << name << ": error reallocing " << new_size << " bytes for raw pointer"
                                  << norva_log_eol;
                // A failed realloc leaves the old block allocated and data_ still points at it.
                // Capacity 0 makes the next write go through realloc again before it copies.
                capacity_ = 0;
                write_offset_ = 0;
                bytes_written_ = 0;
                return -1;
            }
            data_ = static_cast<uint8_t*>(grown);
            capacity_ = static_cast<int32_t>(new_size);
        }
    }
    std::memcpy(data_ + o, data, static_cast<size_t>(n));
    write_offset_ = static_cast<int32_t>(o + n);
    bytes_written_ += static_cast<int32_t>(n);
    return 0;
}

// Puts the bytes at the start of the block whatever the write offset is, and changes neither the
// offset nor the count written. The block does not grow here.
int32_t compress_io_destination_class::write_(void* data, int32_t count) {
    static const char name[] = "compress_io_destination_class::write_";
    if (count == 0) {
        norva_log_info() << name << ": WARNING -- why are we asked to write 0 bytes?"
                         << "  This is probably a bug." << norva_log_eol;
        return 0;
    }
    if (!data || count < 0) {
        norva_log_error() << name << ": source data is NULL" << norva_log_eol;
        return -1;
    }
    norva_buffer_ptr<uint8_t[]> temporary;
    const uint8_t* bytes = prepare(name, data, count, temporary);
    if (!bytes) return -1;
    int32_t result = 1;
    if (!data_) {
        norva_log_error() << name << ": no source file or memory buffer in this class."
                          << "  Can't perform read." << norva_log_eol;
        result = -1;
    } else if (count > capacity_) {
        // Callers keep the count within the capacity; refuse rather than overrun.
        norva_log_error() << name << ": " << count << " bytes do not fit a buffer of " << capacity_
                          << norva_log_eol;
        result = -1;
    } else {
        std::memcpy(data_, bytes, static_cast<size_t>(count));
    }
    return result;
}

// ---------------------------------------------------------------- byte order

int32_t byte_swap_needed(int32_t byte_order) { return byte_order != norva_host_byte_order ? 1 : 0; }

// The bytes 1 2 3 4 5 become 2 1 4 3 5: an odd last byte has no partner and stays.
void swap_byte_pairs(void* data, int32_t count) {
    uint8_t* p = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i + 1 < count; i += 2) std::swap(p[i], p[i + 1]);
}

// The source is left as it was. The two ranges must not overlap, as memcpy requires.
void copy_and_swap_byte_pairs(const void* source, void* destination, int32_t count) {
    if (count <= 0) return;
    std::memcpy(destination, source, static_cast<size_t>(count));
    swap_byte_pairs(destination, count);
}
