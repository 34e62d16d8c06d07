// A file that reads ahead: the decoder announces the byte ranges it will need,
// a worker of a small process-wide pool reads them from the underlying
// (remote) file while the decoder works, and later reads are served from
// memory. A read of bytes nobody has fetched yet goes straight from the
// underlying file into the caller's buffer. A local file is left to the
// system, which reads it ahead into its own cache: a copy into a block of
// ours would cost the reader as much as its own read from that cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_file.h"
#include "base/norva_file_opener.h"
#include "base/norva_refable.h"
#include "base/norva_thread.h"

// Stored reads, ascending by file position, capped in total size; the lowest
// positions are dropped first. Dropped blocks are kept for later reads of any
// file, up to the same cap, so that their pages stay mapped.
class norva_predict_file_result_list_class {
public:
    enum { DATA_NOT_AVAIL = 1 };
    static const int32_t max_result_size = 16777216;

    norva_predict_file_result_list_class() : lock_(1), total_(0) {}
    ~norva_predict_file_result_list_class();
    norva_predict_file_result_list_class(const norva_predict_file_result_list_class&) = delete;
    norva_predict_file_result_list_class& operator=(const norva_predict_file_result_list_class&) = delete;

    int add_result(const void* bytes, int64_t position, int32_t length, int32_t end_of_file);
    // The same, taking over a block of at least length bytes without a copy.
    int add_result(norva_buffer_ptr<uint8_t[]> bytes, int64_t position, int32_t length, int32_t end_of_file);
    // The same for a block of capacity bytes taken from take_block.
    int add_result(norva_buffer_ptr<uint8_t[]> bytes, size_t capacity, int64_t position, int32_t length,
                   int32_t end_of_file);
    // 0 when [*position, *position + *length) is stored; else 1 with the first
    // hole in *position and *length.
    int check_data_avail(int64_t* position, int64_t* length);
    // 0 when served (*length shortened at the end of the file), else DATA_NOT_AVAIL.
    int get_data(void* buffer, int64_t position, int32_t* length);
    // Copies the stored bytes from position on until the first hole: the count
    // copied, *end_of_file 1 when the copy stopped at the file's end, else
    // *hole the length of the hole that follows (within length).
    int32_t serve(void* buffer, int64_t position, int32_t length, int32_t* end_of_file, int64_t* hole);
    // Whether length more bytes fit under the cap once the lowest results that
    // end at or before passed (the reader is beyond them) are dropped.
    bool has_room(int32_t length, int64_t passed);
    // The stored bytes at or after position.
    int64_t stored_from(int64_t position);
    int32_t total_size();

    // A block of at least length bytes, a kept one when one fits; its
    // capacity in *capacity. Null (logged by the caller) when memory is short.
    static norva_buffer_ptr<uint8_t[]> take_block(size_t length, size_t* capacity);

private:
    struct result_node {
        int64_t position;
        int32_t length;
        int32_t end_of_file;
        size_t capacity;
        norva_buffer_ptr<uint8_t[]> bytes;
    };
    // Caller holds the lock.
    void cleanup_result_list(int32_t length);

    norva_semaphore_class lock_;
    std::list<result_node> nodes_;
    int32_t total_;
};

struct norva_predict_file_shared;

class norva_predict_file_class : public norva_file_class {
public:
    norva_predict_file_class(norva_file_class* underlying, int32_t close_on_exit);
    ~norva_predict_file_class() override;

    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* data, int32_t n) override;
    int32_t close() override;
    int32_t tickle(int32_t option, int32_t value) override;
    int32_t open(const char* path, int32_t flags, int32_t mode) override;
    int64_t get_size() override;
    int64_t get_last_access() override;
    int64_t get_last_modification() override;
    int64_t lseek(int64_t offset, int32_t origin) override;
    int32_t truncate(int64_t length) override;

    // Announces a range the workers read ahead (for a local file, one the
    // system is asked for when it does not go on from the last).
    void predict(int64_t position, int32_t length);

    norva_predict_file_result_list_class& results();

private:
    std::shared_ptr<norva_predict_file_shared> shared_;
    int64_t position_;
};
