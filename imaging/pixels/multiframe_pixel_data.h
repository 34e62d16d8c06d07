// The frames of a multi-frame image held in runs (portions), each with at
// most one buffer, so that frames can be filled, looked up and evicted a
// portion at a time, the least recently filled first.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/is_memory_buffer.h"
#include "base/norva_list.h"
#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

// The frames of a portion's buffer that another thread is still filling:
// the frame asked for is in when the buffer is handed on, the others follow.
class portion_frames_pending_class : public norva_trefable_class {
public:
    explicit portion_frames_pending_class(int32_t frame_count);
    // Frame k of the portion is in the buffer (ok) or will never be.
    void frame_done(int32_t k, bool ok);
    // Waits until frame k is done: whether it is in the buffer.
    bool wait(int32_t k);
    // Waits until every frame is done: whether all are in the buffer.
    bool wait_all();

private:
    std::mutex lock_;
    std::condition_variable done_;
    // 0 to come, 1 in, -1 failed.
    std::vector<int8_t> state_;
};

// One run of consecutive frames. The buffer holds frame_count frames, or is
// null while the portion is empty; pending, when set, tells which of them
// are in it yet. Age 0 is the most recently filled.
class multiframe_buffer_portion_class : public norva_refable_class {
public:
    multiframe_buffer_portion_class(int32_t first, int32_t count, int32_t age_value)
        : first_frame(first), frame_count(count), age(age_value) {}

    int32_t first_frame;
    int32_t frame_count;
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<portion_frames_pending_class> pending;
    int32_t age;
};

enum multiframe_constructor_enum {
    MULTIFRAME_KEEP_PORTIONS_NEW_BYTES = 0,
    MULTIFRAME_SPLIT_PORTIONS = 1,
    MULTIFRAME_KEEP_PORTIONS = 2,
    MULTIFRAME_ONE_FRAME_PER_PORTION = 3,
};

class multiframe_pixel_data_class : public norva_refable_class {
public:
    // t frames of s bytes in portions of at most limit bytes (at least one
    // frame each); illegal counts are logged and corrected.
    multiframe_pixel_data_class(int32_t total_frames, int32_t bytes_per_frame, int32_t limit);
    ~multiframe_pixel_data_class();
    multiframe_pixel_data_class(const multiframe_pixel_data_class&) = delete;
    multiframe_pixel_data_class& operator=(const multiframe_pixel_data_class&) = delete;

    // A new object over the source's frames with empty portions cut by mode
    // (multiframe_constructor_enum); null only when it cannot be had.
    static norva_ref_ptr<multiframe_pixel_data_class> repartition(const multiframe_pixel_data_class& source,
                                                                  int32_t bytes_per_frame, int32_t mode, int32_t limit);
    // The same portions and ages sharing the source's buffers.
    static norva_ref_ptr<multiframe_pixel_data_class> copy(const multiframe_pixel_data_class& source);

    int get_buffer_number_for_frame(int32_t frame, int32_t& index) const;
    norva_ref_ptr<multiframe_buffer_portion_class> get_buffer_portion(int32_t frame) const;
    norva_ref_ptr<multiframe_buffer_portion_class> get_buffer_portion_by_index(int32_t index) const;
    // The buffer of the frame's portion, for reading any of its frames: -1
    // without a message when the portion is empty. Waits for frames still
    // being filled; a portion with a frame that failed counts as empty.
    int get_multiframe_buffer(int32_t frame, int32_t& index_in_portion, int32_t& portion_frame_count,
                              norva_ref_ptr<base_memory_class>& buffer) const;
    // The same for reading that frame alone (waiting for it alone), with the
    // portion's pending frames, if any, for a buffer handed on unread.
    int get_frame_buffer(int32_t frame, int32_t& index_in_portion, int32_t& portion_frame_count,
                         norva_ref_ptr<base_memory_class>& buffer,
                         norva_ref_ptr<portion_frames_pending_class>* pending = nullptr) const;
    // Whether the frame is in its portion's buffer, once filled.
    int get_buffer_exists_for_frame(int32_t frame) const;
    int get_multiframe_buffer_info_by_frame(int32_t frame, int32_t& index_in_portion, int32_t& first_frame,
                                            int32_t& portion_frame_count) const;
    // With the age flag the portion becomes the youngest.
    int set_buffer_data(int32_t index, base_memory_class* buffer, int32_t age_flag);
    int set_buffer_data_by_frame(int32_t frame, base_memory_class* buffer, int32_t age_flag,
                                 portion_frames_pending_class* pending = nullptr);
    // Drops the oldest filled portion's buffer; with keep_one the last filled
    // portion stays.
    int destroy_least_recently_used_buffer(int32_t& index, uint32_t& bytes_freed, int32_t& filled_left,
                                           int32_t keep_one);
    void get_filled_buffer_stats(int64_t& total_bytes, int32_t& count) const;
    // Moves every held buffer's charge to the context's budget; plain memory
    // objects carry no charge and stay as they are.
    void set_budget(const is_allocation_context& context);

    int32_t total_frames() const { return total_frames_; }
    int32_t bytes_per_frame() const { return bytes_per_frame_; }
    int32_t portion_count() const { return portions_.count(); }

private:
    multiframe_pixel_data_class();
    void append_portion(int32_t first, int32_t count, int32_t age);
    multiframe_buffer_portion_class* portion_at(int32_t index) const;
    int find_portion(int32_t frame, int32_t& index, multiframe_buffer_portion_class*& portion) const;
    int range_check(const char* name, int32_t frame, norva_log_stream_class& stream) const;

    norva_list_class portions_;
    int32_t total_frames_;
    int32_t bytes_per_frame_;
};
