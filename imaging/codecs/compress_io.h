// Where a decoder reads its compressed bytes from and writes its samples to:
// memory or a file on the one side, a raw buffer on the other, with optional
// byte-pair swapping and sign conversion applied on the way through.
#pragma once
#include <cstdint>

#include "base/norva_buffer.h"
#include "base/norva_file.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

class compress_io_class : public norva_refable_class {
public:
    compress_io_class() : swap_bytes_(0), sign_conversion_(0) {}
    virtual ~compress_io_class() = default;
    compress_io_class(const compress_io_class&) = delete;
    compress_io_class& operator=(const compress_io_class&) = delete;

    void set_swap_bytes(int32_t flag) { swap_bytes_ = flag ? 1 : 0; }
    // 0 none, 1 subtract 128 from every byte, 2 subtract 0x8000 from every 16-bit word.
    void set_sign_conversion(int32_t mode) { sign_conversion_ = mode; }
    int32_t swap_bytes() const { return swap_bytes_; }
    int32_t sign_conversion() const { return sign_conversion_; }

protected:
    void apply_sign_conversion(uint8_t* data, int32_t count) const;

    int32_t swap_bytes_;
    int32_t sign_conversion_;
};

class compress_io_source_class : public compress_io_class {
public:
    // Reads from memory the caller keeps alive; reading starts at start_position.
    compress_io_source_class(const void* data, int32_t size, int32_t start_position);
    // Reads the file from its current position; a reference is taken.
    explicit compress_io_source_class(norva_file_class* file);
    ~compress_io_source_class() override;

    // Bytes read (0 at the end), or -1.
    virtual int32_t read_compress_io_data(void* buffer, int32_t count);
    // The memory size or the file size; 0 when the source has neither.
    virtual int32_t get_source_size();

    int32_t read_compress_io_data_from_memory(void* buffer, int32_t count);
    // The next count bytes where they lie, taken as a read would take them,
    // when they come from memory with nothing to apply on the way; null
    // (nothing taken) otherwise, or when fewer are left.
    const uint8_t* take_in_place(int32_t count);
    int32_t read_compress_io_data_from_file(void* buffer, int32_t count);
    int32_t rewind();

    int32_t position() const { return position_; }

protected:
    norva_ref_ptr<norva_file_class> file_;
    const uint8_t* data_;
    int32_t size_;
    int32_t position_;
    int32_t start_position_;
};

class compress_io_destination_class : public compress_io_class {
public:
    // Writes into the caller's buffer. A buffer that may grow must come from
    // malloc: it is reallocated in place, and the caller takes the new pointer
    // from data(). A growth step of -999 makes the buffer fixed and truncating.
    compress_io_destination_class(void* data, int32_t capacity, int32_t may_grow, int32_t growth_step,
                                  int32_t write_offset);
    // Writes into the memory object (a reference is taken), which grows when
    // it is a heap or committed one.
    compress_io_destination_class(base_memory_class* memory, int32_t may_grow, int32_t growth_step,
                                  int32_t write_offset);
    ~compress_io_destination_class() override;

    // 0 on success (also after a truncation), -1 on failure.
    virtual int32_t write_data(void* data, int32_t count);
    virtual int32_t bytes_written() const { return bytes_written_; }
    // Writes at the very start of the output; 1, or -1 without an output buffer.
    virtual int32_t write_(void* data, int32_t count);

    void set_truncate_on_overflow();
    int32_t write_compress_io_data_to_memory(const uint8_t* data, int32_t count);
    // Where the next count bytes would land, for a decoder that puts them
    // there itself and then calls wrote(count): null when they must go
    // through write_data instead (no room for them without growing, or a
    // swap or sign conversion to apply on the way).
    uint8_t* place_for(int32_t count) const;
    void wrote(int32_t count);
    // Whether count more bytes can be written: they fit, the output grows,
    // or it cuts off what goes past its end.
    bool can_hold(int64_t count) const;
    // The bytes still kept by an output that cuts off what goes past its
    // end; -1 for any other output.
    int64_t kept_room() const;

    uint8_t* data() const { return data_; }
    int32_t capacity() const { return capacity_; }
    int32_t write_offset() const { return write_offset_; }
    int32_t may_grow() const { return may_grow_; }
    int32_t growth_step() const { return growth_step_; }

private:
    // The bytes to write after sign conversion and swapping; null on failure.
    const uint8_t* prepare(const char* name, void* data, int32_t count, norva_buffer_ptr<uint8_t[]>& temporary);

    norva_ref_ptr<base_memory_class> memory_;
    int32_t bytes_written_;
    int32_t may_grow_;
    int32_t growth_step_;
    uint8_t* data_;
    int32_t capacity_;
    int32_t write_offset_;
};

// 1 when byte_order (1 big endian, 2 little endian) differs from the machine's.
int32_t byte_swap_needed(int32_t byte_order);
void swap_byte_pairs(void* data, int32_t count);
void copy_and_swap_byte_pairs(const void* source, void* destination, int32_t count);
