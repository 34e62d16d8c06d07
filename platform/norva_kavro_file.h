// A read-only file on an archive file server behind the common file
// interface, so that header and pixel readers read remote files as they read
// local ones. The open request fills a buffer from the start offset; later
// reads are served from it, continue it half a buffer at a time (keeping the
// newer half), or go straight to the server when they are too large for it.
#pragma once
#include <cstdint>

#include "base/norva_buffer.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "platform/norva_kavro_client.h"

// tickle options: the buffer's size, and where the open's first read starts.
enum : int32_t {
    KAVRO_OPTION_BUFFER_SIZE = 10261,
    KAVRO_OPTION_START_OFFSET = 10262,
};

// The six read cases, on its info stream (audit only by default).
extern norva_log_category_class kavro_file_log;

class norva_kavro_file_class : public norva_file_class {
public:
    static constexpr int32_t default_buffer_size = 131072;

    explicit norva_kavro_file_class(norva_kavro_client_class* client);
    ~norva_kavro_file_class() override;

    // The buffered read: the bytes read, 0 at the end, -1 when not open or
    // nothing could be read.
    int32_t read(void* destination, int32_t count) override;
    int32_t write(const void* data, int32_t count) override;
    // Closes on the server and empties the buffer; a failed close leaves the
    // file open.
    int32_t close() override;
    int32_t tickle(int32_t option, int32_t value) override;
    // One plain buffered read; the base interface calls it read_bytes.
    int32_t actual_read(void* destination, int32_t count);
    int32_t actual_write(const void* data, int32_t count);
    int32_t read_bytes(void* destination, int32_t count) override { return actual_read(destination, count); }
    int32_t write_bytes(const void* data, int32_t count) override { return actual_write(data, count); }
    // As close, but the position goes back to 0 and the buffer stays.
    int32_t actual_close() override;
    int32_t enable_nbio() override;
    int32_t disable_nbio() override;

    // flags: write access only warns, append (8) starts at the end; mode is
    // not used. 0 or the client's code.
    int32_t open(const char* path, int32_t flags, int32_t mode) override;
    int64_t get_size() override;
    int64_t get_last_access() override;
    int64_t get_last_modification() override;
    // origin 0 from the start, 1 from the position, any other from the end;
    // the result lies within [0, size].
    int64_t lseek(int64_t offset, int32_t origin) override;
    int32_t truncate(int64_t length) override;

    // For tests: the buffered range of the file and the buffer's size.
    uint32_t buffer_start() const { return buffer_start_; }
    uint32_t buffer_end() const { return buffer_end_; }
    int32_t buffer_size() const { return buffer_size_; }
    int32_t handle() const { return handle_; }

private:
    bool is_open(const char* name);
    // Reads count bytes at offset from the server.
    int32_t fetch(uint32_t offset, uint32_t count, void* destination);
    int32_t close_on_server(const char* name);

    norva_ref_ptr<norva_kavro_client_class> client_;
    int32_t handle_;
    uint32_t position_;
    int32_t size_;
    int32_t last_access_;
    int32_t last_modification_;
    norva_buffer_ptr<uint8_t[]> buffer_;
    int32_t buffer_size_;
    uint32_t buffer_start_;
    uint32_t buffer_end_;
};
