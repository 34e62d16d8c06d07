// Encapsulated pixel data: a Pixel Data value made of items (the basic offset
// table, then the compressed fragments of the frames, then the sequence
// delimiter). One object per image learns where each frame starts, from the
// table or by walking the items when the table is empty, and hands a frame's
// bytes out whole or piece by piece. Offsets count from the first byte of the
// value.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_block_pool.h"
#include "base/norva_critical.h"
#include "base/norva_file.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "dicom/data/dicom_syntax.h"
#include "imaging/pixels/is_data_source.h"

// A read-only file over a data source, so that a window reads a source as it
// reads an open file.
class is_memory_file_class : public norva_file_class {
public:
    is_memory_file_class(is_data_source_class* source, int32_t position);
    ~is_memory_file_class() override = default;

    // One read of the source at the position, which moves past what was read.
    int32_t read(void* buffer, int32_t n) override { return read_bytes(buffer, n); }
    int32_t read_bytes(void* buffer, int32_t n) override;
    int32_t write(const void*, int32_t) override { return -1; }
    int32_t write_bytes(const void* data, int32_t n) override;
    int32_t close() override { return 0; }
    int32_t actual_close() override { return 0; }
    int32_t set_alarm(int32_t) override { return 0; }
    int32_t check_and_reset_alarm(int32_t, int32_t) override { return 0; }
    int32_t open(const char* path, int32_t flags, int32_t mode) override;
    int64_t get_size() override;
    int64_t get_last_access() override { return 0; }
    int64_t get_last_modification() override { return 0; }
    // whence 0 sets, 1 adds, others leave the position; -1 for a position
    // below 0 (which becomes 0) or at or past the end (which is kept).
    int64_t lseek(int64_t offset, int32_t whence) override;
    int32_t truncate(int64_t) override { return 0; }

    int32_t position() const { return position_; }

private:
    int32_t position_;
    norva_ref_ptr<is_data_source_class> source_;
};

// Bytes of the Pixel Data value at any offset through a sliding buffer over
// an open file. A pointer it hands out lasts until its next get_bytes. One
// thread at a time.
class is_pixel_data_window_class : public norva_refable_class {
public:
    // base_offset: where the value starts in io.
    is_pixel_data_window_class(norva_file_class* io, int64_t base_offset);
    virtual ~is_pixel_data_window_class();
    is_pixel_data_window_class(const is_pixel_data_window_class&) = delete;
    is_pixel_data_window_class& operator=(const is_pixel_data_window_class&) = delete;

    // 0 with length contiguous bytes from offset, or -1; a range past the
    // end of the value is refused before the buffer grows.
    int get_bytes(int32_t offset, int32_t length, const uint8_t** out);

    norva_file_class* io() const { return io_.get(); }
    int64_t base_offset() const { return base_; }
    int32_t window_start() const { return start_; }
    int32_t window_length() const { return length_; }

private:
    // Bytes from the base to the end of io, asked once.
    int64_t value_size();

    norva_ref_ptr<norva_file_class> io_;
    int64_t base_;
    // Grown in whole steps, so that the next window over a frame of like
    // size takes the same block back from the pool.
    norva_pool_block buffer_;
    int32_t start_;
    int32_t length_;
    int64_t size_;
};

// The 8-byte item header at offset: 0 for an item or the sequence delimiter
// with an even length, else -1 after a line (none without a window).
int read_tag_length(is_pixel_data_window_class* window, int32_t offset, uint16_t* group, uint16_t* element,
                    uint32_t* length);

// One reader streaming one frame, from its start to its end.
class encapsulated_frame_cursor {
public:
    encapsulated_frame_cursor(int32_t frame_number, is_pixel_data_window_class* window);
    virtual ~encapsulated_frame_cursor() = default;

    int32_t frame_number;
    norva_ref_ptr<is_pixel_data_window_class> window;
    int32_t started = 0;
    int32_t single_fragment = 0;
    int32_t fragments = 0;
    int32_t more_data = 1;
    int32_t offset = 0;
    int32_t left = 0;
};

class encapsulated_multiframe_class : public norva_trefable_class {
public:
    encapsulated_multiframe_class(int32_t number_of_frames, int32_t image_ref, const char* transfer_syntax);
    ~encapsulated_multiframe_class() override = default;
    encapsulated_multiframe_class(const encapsulated_multiframe_class&) = delete;
    encapsulated_multiframe_class& operator=(const encapsulated_multiframe_class&) = delete;

    // Seeds the frame-start table on first use: 0 or -1.
    int read_bot(is_pixel_data_window_class* window);
    // Makes sure the start of frame k (from 1) is known, and while the table
    // is learnt by walking also the start of the next. 0 or -1.
    int find_frame(int32_t k, is_pixel_data_window_class* window, int32_t* single_fragment);
    // The start of frame k when it is known: 0, else -1.
    int get_frame_offset(int32_t k, int32_t* offset);
    // Frame k whole: one fragment in place in the window, several copied
    // into the new scratch buffer. positions[i] is where fragment i starts in
    // the frame. 0 or -1.
    int get_frame_data(int32_t k, is_pixel_data_window_class* window, const uint8_t** frame, int32_t* fragment_count,
                       array_storage_class<int32_t>& positions, array_storage_class<int32_t>& lengths,
                       norva_ref_ptr<malloc_memory_class>& scratch);
    // Up to n further bytes of the cursor's frame: 1..n, 0 when the sequence
    // ended the frame in this call before anything came, or -1.
    int32_t read_frame_data(encapsulated_frame_cursor& cursor, int32_t n, const uint8_t** data,
                            norva_ref_ptr<malloc_memory_class>& scratch);

    int32_t number_of_frames() const { return frames_; }
    int32_t image_ref() const { return image_ref_; }
    int32_t is_encapsulated() const { return encapsulated_; }
    int32_t entry_count();
    int32_t table_complete();
    int32_t bot_present();

private:
    // Caller holds the lock.
    int append_entry(int64_t value);
    int frame_ends_at(int32_t k, int32_t offset) const;
    // Frame k's start and, unless the sequence ends first, the next frame's
    // found by their markers. 0 or -1.
    int walk_to_frame_after(int32_t k, is_pixel_data_window_class* window);
    // The item header at the offset: 0, or -1 (logged under name) with the
    // table marked complete when it cannot be read or runs past 32 bits.
    int walked_item(const char* name, is_pixel_data_window_class* window, int32_t at, uint16_t* element,
                    uint32_t* length);
    // Whether the fragment value of length bytes at the offset opens with
    // the start-of-image marker.
    static bool opens_image(is_pixel_data_window_class* window, int32_t at, uint32_t length);

    int32_t frames_;
    int32_t image_ref_;
    int32_t encapsulated_;
    norva_buffer_ptr<int32_t[]> table_;
    int32_t capacity_;
    int32_t count_;
    int32_t complete_;
    int32_t bot_present_;
    // JPEG frames without a table are found by the start-of-image marker
    // that opens each frame's first fragment; walk_ is the next fragment
    // item not yet looked at.
    int32_t jpeg_;
    int32_t marked_ = 0;
    int32_t walk_ = 0;
    norva_critical_section_class lock_;
};
