// Local files and directories on the shared I/O interface. Paths are the
// station's: backslash or slash, drive paths under the root folder.
#pragma once
#include <dirent.h>

#include <cstdint>

#include "base/norva_block_pool.h"
#include "base/norva_buffer.h"
#include "base/norva_io.h"
#include "base/norva_string.h"
#include "port/core/open_flags.h"

class norva_file_class : public norva_io_class {
public:
    norva_file_class();
    ~norva_file_class() override;

    // flags are the run-time numbers (port::crt_o_...), mode the run-time
    // permission bits, which a new file gets within the station's
    // (port/core/file_modes.h: its user's alone unless the site shares with
    // a group). 0, -1 when already open, -5 when the open failed.
    virtual int32_t open(const char* path, int32_t flags, int32_t mode);
    // Opens an existing regular file for reading only, never waiting: a
    // FIFO, directory or device there is refused with a line naming the
    // path (as is a missing or unreadable file). 0, -1 when already open,
    // -5 otherwise.
    int32_t open_regular(const char* path);
    // Opens a new file for writing in place of path's: an existing regular
    // file with no other name is unlinked first and its permissions kept
    // (within the station's),
    // so that whoever still reads it (this process included) keeps its
    // bytes, and its blocks are freed without a truncate's wait. Other
    // files (links, several names) are truncated and written through.
    // What open returns.
    int32_t open_replacing(const char* path, int32_t mode);
    // 0 after logging when the status cannot be read.
    virtual int64_t get_size();
    virtual int64_t get_last_access();
    virtual int64_t get_last_modification();
    // origin: SEEK_SET, SEEK_CUR or SEEK_END; the new position or -1.
    virtual int64_t lseek(int64_t offset, int32_t origin);
    // Not supported: always -18.
    virtual int32_t truncate(int64_t length);

    // A file opened for reading only is read through a window of its bytes,
    // keeps its size from the first ask and its position here: small reads
    // and seeks then cost no system call.
    int32_t read_bytes(void* buffer, int32_t n) override;
    int32_t actual_close() override;
    // Whether the system keeps this file's bytes in its cache and reads
    // them ahead (a local regular file open for reading only), so that
    // will_need can ask it for more.
    virtual bool system_reads_ahead();
    // Asks the system to fetch [position, position + length) into its cache
    // in the background: 0, or NORVA_IO_NOT_SUPPORTED for a file the system
    // does not read ahead (remote, pipe, open for writing).
    virtual int32_t will_need(int64_t position, int64_t length);

private:
    void forget_window();
    // Whether reads and seeks go by the kept position (a regular file
    // opened for reading only); the first ask looks at the file.
    bool by_position();

    bool read_only_ = false;
    // Known to be a regular file, whose bytes can be read by position.
    bool positioned_ = false;
    int64_t size_ = -1;
    int64_t position_ = 0;
    norva_pool_block window_;
    size_t window_capacity_ = 0;
    int64_t window_start_ = 0;
    size_t window_length_ = 0;
    // Where the last read from the system ended, and how much the next
    // window read asks for: reads that follow on grow it.
    int64_t read_end_ = -1;
    size_t next_fill_ = 0;
};

// One entry of a directory search.
struct norva_find_data_class {
    uint32_t attributes;  // NORVA_FIND_ATTRIBUTE_...
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    int64_t size;
    char name[260];
};

enum : uint32_t {
    NORVA_FIND_ATTRIBUTE_READONLY = 0x01,
    NORVA_FIND_ATTRIBUTE_DIRECTORY = 0x10,
    NORVA_FIND_ATTRIBUTE_NORMAL = 0x80,
};

class norva_dir_class {
public:
    norva_dir_class();
    virtual ~norva_dir_class();
    norva_dir_class(const norva_dir_class&) = delete;
    norva_dir_class& operator=(const norva_dir_class&) = delete;

    // Starts listing a directory: 0, or -13 when it cannot be listed.
    int32_t open(const char* path);
    // The current entry's name ("." and ".." included): 0, -13 without a
    // search, -14 after the last entry.
    int32_t next(norva_string_class& name);
    void close();
    // Creates the directory and every missing ancestor, each with mode
    // within the station's folder bits (0700, or 0750 and the site's group
    // when the mode gives the group or others anything; see
    // port/core/file_modes.h). 0 when the directory exists afterwards, -1
    // (logged) when it could not be made.
    int32_t create(const char* path, int32_t mode);

    // The entry next() returns next.
    const norva_find_data_class& current() const { return record_; }
    bool is_open() const { return handle_ != nullptr; }

private:
    int32_t fetch();

    norva_find_data_class record_;
    DIR* handle_;
    int32_t end_flag_;
};
