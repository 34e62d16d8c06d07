/*
 * Opens files on mapped local paths, reads them, and lists and creates directories. A regular file
 * opened read-only is read by position: the class keeps its own offset, serves small reads from a
 * window in memory and passes large ones straight to the caller. Other descriptors go through the
 * base class's reads and the system's own offset. Opening and closing both reset this state, so no
 * bytes or size pass from one file to the next. A directory listing holds one entry read ahead,
 * which is how it knows that the end has come.
 */
#include "base/norva_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/win_errors.h"

namespace {
// The first window covers the head of a typical image file; windows read
// one after the other double up to the largest.
const size_t k_first_window = 16384;
const size_t k_largest_window = 262144;
}  // namespace

norva_file_class::norva_file_class() = default;

norva_file_class::~norva_file_class() { close(); }

int32_t norva_file_class::open(const char* path, int32_t flags, int32_t mode) {
    static const char name[] = "norva_file_class::open";
    if (descriptor_ != -1) {
        norva_log_error() << name << ": File is already open, cannot reopen" << norva_log_eol;
        return NORVA_IO_ALREADY_OPEN;
    }
    std::string local = port::map_path(path);
    int fd = port::open_local(local, port::open_flags(flags), mode);
    if (fd < 0) {
        // Saved before anything is logged, since later library calls may change errno.
        int32_t e = save_last_error();
        // Callers probe for files, so a missing one is no error.
        norva_log_stream_class& s = e == ENOENT ? norva_log_debug() : norva_log_error();
        s << "norva_file_class::open" << ": errno is " << e << ", " << norva_io_strerror(e) << norva_log_eol;
        return NORVA_IO_OPEN_FAILED;
    }
    descriptor_ = fd;
    // Must come before read_only_ is set, because it clears that flag too.
    forget_window();
    // A flag that lets the file be written, created or emptied rules out the window, whose bytes
    // and size_ would not follow such changes.
    read_only_ = (flags & (port::crt_o_wronly | port::crt_o_rdwr | port::crt_o_append | port::crt_o_creat |
                           port::crt_o_trunc)) == 0;
    return 0;
}

int32_t norva_file_class::open_regular(const char* path) {
    static const char name[] = "norva_file_class::open_regular";
    if (descriptor_ != -1) {
        norva_log_error() << name << ": File is already open, cannot reopen" << norva_log_eol;
        return NORVA_IO_ALREADY_OPEN;
    }
    // Without waiting: a FIFO where a file should be opens at once (and is
    // refused below) instead of waiting for a writer that never comes.
    const std::string local = port::map_path(path);
    const int fd = ::open(local.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int32_t e = save_last_error();
        norva_log_error() << name << ": " << (path ? path : "") << ": errno is " << e << ", " << norva_io_strerror(e)
                          << norva_log_eol;
        return NORVA_IO_OPEN_FAILED;
    }
    // The check is made on the open descriptor, not the path, so it holds for the file that will
    // be read even if the name is replaced meanwhile. descriptor_ is set only after it passes, so
    // a refusal leaves the object closed.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        norva_log_error() << name << ": " << (path ? path : "") << " is not a regular file" << norva_log_eol;
        ::close(fd);
        return NORVA_IO_OPEN_FAILED;
    }
    // A regular file's reads wait for the disk as any file's do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    descriptor_ = fd;
    forget_window();
    read_only_ = true;
    return 0;
}

// Removes the old file first so that open creates a new one, and a process still reading the old
// file keeps its bytes. A symbolic link or a file with several names is not unlinked; open then
// empties the target in place. Permission bits carry over only when the unlink succeeded: an old
// 0640 file replaces a mode of 0644 with 0640.
int32_t norva_file_class::open_replacing(const char* path, int32_t mode) {
    const std::string local = port::map_path(path);
    struct stat st;
    // The old bits go on within what the station gives (port/core/file_modes.h).
    if (::lstat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::unlink(local.c_str()) == 0)
        mode = static_cast<int32_t>(st.st_mode & 0777);
    return open(path, port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, mode);
}

// Puts reading back to the base class's way until an open sets read_only_ again. A read_end_ of -1
// matches no position, so the first fill starts at the smallest window.
void norva_file_class::forget_window() {
    read_only_ = false;
    positioned_ = false;
    size_ = -1;
    position_ = 0;
    window_.reset();
    window_capacity_ = 0;
    window_start_ = 0;
    window_length_ = 0;
    read_end_ = -1;
    next_fill_ = k_first_window;
}

int32_t norva_file_class::actual_close() {
    forget_window();
    return norva_io_class::actual_close();
}

// Decides once per open and remembers the answer: positioned_ for yes, a cleared read_only_ for
// no. The size taken here is the one that later reads, seeks and get_size rely on.
bool norva_file_class::by_position() {
    if (!read_only_ || descriptor_ == -1) return false;
    if (positioned_) return true;
    // A pipe or device has no positions: it is read and sought as before.
    struct stat st;
    if (::fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode)) {
        read_only_ = false;
        return false;
    }
    positioned_ = true;
    size_ = static_cast<int64_t>(st.st_size);
    return true;
}

// May return fewer bytes than asked, so callers that need them all must call again; 0 means the
// end and a negative value a failure. With a window over bytes 0 to 16383 and position_ at 16000,
// a request for 1000 returns 384.
int32_t norva_file_class::read_bytes(void* buffer, int32_t n) {
    if (!by_position()) return norva_io_class::read_bytes(buffer, n);
    if (n <= 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    const size_t wanted = static_cast<size_t>(n);
    if (position_ >= window_start_ && position_ < window_start_ + static_cast<int64_t>(window_length_)) {
        const size_t at = static_cast<size_t>(position_ - window_start_);
        const size_t count = std::min(wanted, window_length_ - at);
        std::memcpy(out, window_.get() + at, count);
        position_ += static_cast<int64_t>(count);
        return static_cast<int32_t>(count);
    }
    // read_end_ is where the last fetch from the file stopped. Missing the window exactly there
    // means sequential reading, so the fill goes 16384, 32768 and on to 262144; a jump elsewhere
    // starts again at 16384.
    if (position_ == read_end_) next_fill_ = std::min(next_fill_ * 2, k_largest_window);
    else next_fill_ = k_first_window;
    // Trimmed next to what is left: in a file of 20000 bytes at position 16384, 32768 becomes
    // 3616. At or beyond size_ it stays untrimmed, and pread itself reports the end.
    size_t fill = next_fill_;
    // Nothing beyond the bytes the file held when its size was taken.
    if (size_ >= 0 && size_ > position_ && static_cast<uint64_t>(size_ - position_) < fill)
        fill = static_cast<size_t>(size_ - position_);
    if (wanted >= fill) {
        // A large read goes straight to the caller.
        const ssize_t got = ::pread(descriptor_, out, wanted, static_cast<off_t>(position_));
        if (got <= 0) return static_cast<int32_t>(got);
        // The window is left untouched: it still matches its own range and can serve a later seek
        // back.
        position_ += got;
        read_end_ = position_;
        return static_cast<int32_t>(got);
    }
    if (window_capacity_ < fill) {
        // The old window goes before the larger one is taken. Its length must drop to 0 as well,
        // or after a failed take the range test above would copy from a buffer that is gone.
        window_.reset();
        window_capacity_ = 0;
        window_length_ = 0;
        if (!window_.take(static_cast<uint32_t>(fill), "norva_file_class::read_bytes: ")) {
            // Without a window the bytes still come, straight from the file.
            const ssize_t got = ::pread(descriptor_, out, wanted, static_cast<off_t>(position_));
            // read_end_ is not moved, so the next miss normally falls back to the smallest fill
            // and asks for less memory.
            if (got > 0) position_ += got;
            return static_cast<int32_t>(got);
        }
        window_capacity_ = fill;
    }
    // pread overwrites the buffer, so the old range must stop matching even if the read fails.
    window_length_ = 0;
    const ssize_t got = ::pread(descriptor_, window_.get(), fill, static_cast<off_t>(position_));
    if (got <= 0) return static_cast<int32_t>(got);
    window_start_ = position_;
    window_length_ = static_cast<size_t>(got);
    read_end_ = position_ + got;
    const size_t count = std::min(wanted, window_length_);
    std::memcpy(out, window_.get(), count);
    position_ += static_cast<int64_t>(count);
    return static_cast<int32_t>(count);
}

// Uses the same test as will_need, so where this is true a hint for a valid range is accepted.
bool norva_file_class::system_reads_ahead() { return by_position(); }

int32_t norva_file_class::will_need(int64_t position, int64_t length) {
    if (position < 0 || length <= 0 || !by_position()) return NORVA_IO_NOT_SUPPORTED;
    // Only a hint: a refusal leaves the reads as they were.
    (void)::posix_fadvise(descriptor_, static_cast<off_t>(position), static_cast<off_t>(length),
                          POSIX_FADV_WILLNEED);
    return 0;
}

namespace {
// The status of an open descriptor, logged under the caller's name on failure.
bool file_status(norva_io_class* io, const char* who, struct stat* st) {
    if (::fstat(io->descriptor(), st) == 0) return true;
    int32_t e = io->save_last_error();
    norva_log_error() << who << ": errno is " << e << ", " << norva_io_strerror(e) << norva_log_eol;
    return false;
}
}  // namespace

// For a file read by position this is the remembered size, which does not follow later growth;
// otherwise each call asks the system. A failure gives 0, the same as an empty file.
int64_t norva_file_class::get_size() {
    if (by_position()) return size_;
    struct stat st;
    return file_status(this, "norva_file_class::get_size", &st) ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t norva_file_class::get_last_access() {
    struct stat st;
    return file_status(this, "norva_file_class::get_last_access", &st) ? static_cast<int64_t>(st.st_atime) : 0;
}

int64_t norva_file_class::get_last_modification() {
    struct stat st;
    return file_status(this, "norva_file_class::get_last_modification", &st) ? static_cast<int64_t>(st.st_mtime)
                                                                              : 0;
}

int64_t norva_file_class::lseek(int64_t offset, int32_t origin) {
    if (!by_position()) return static_cast<int64_t>(::lseek(descriptor_, static_cast<off_t>(offset), origin));
    // Reads go by position, so a seek only moves the position.
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = position_;
    } else if (origin == SEEK_END) {
        base = get_size();
    } else if (origin != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    // base is not negative, so only a negative offset can fall below 0 and only a positive one can
    // overflow. From base 100, an offset of -101 is refused and position_ stays as it was.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        errno = EINVAL;
        return -1;
    }
    position_ = base + offset;
    return position_;
}

int32_t norva_file_class::truncate(int64_t length) {
    static const char name[] = "norva_file_class::truncate";
    norva_log_error() << name << ": NOT supported yet" << ", attempting to truncate file to "
                      << static_cast<long long>(length) << norva_log_eol;
    return NORVA_IO_NOT_SUPPORTED;
}

norva_dir_class::norva_dir_class() : record_(), handle_(nullptr), end_flag_(0) {}

norva_dir_class::~norva_dir_class() { close(); }

int32_t norva_dir_class::open(const char* path) {
    static const char name[] = "norva_dir_class::open";
    close();
    std::string given = path ? path : "";
    // The pattern serves only the log line; opendir gets the directory itself.
    std::string pattern = given;
    if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) pattern += '\\';
    pattern += "*.*";
    // "*.*" matches every name there, so the whole directory is listed.
    handle_ = ::opendir(port::map_path(given.c_str()).c_str());
    if (!handle_ || fetch() != 0) {
        close();
        norva_log_debug() << name << ": find first failed" << ", path is \"" << pattern << "\""
                          << norva_log_eol;
        return NORVA_IO_NO_SEARCH;
    }
    end_flag_ = 0;
    return 0;
}

// Reads the next entry into the record: 0, or -1 when there is none.
int32_t norva_dir_class::fetch() {
    errno = 0;
    struct dirent* d = ::readdir(handle_);
    if (!d) return -1;
    // A fresh record keeps the previous entry's attributes, times and size from showing when the
    // status below cannot be read.
    record_ = norva_find_data_class();
    std::strncpy(record_.name, d->d_name, sizeof record_.name - 1);
    struct stat st;
    // Flags of 0 follow symbolic links, so a link to a directory is listed as a directory, and a
    // dangling link keeps only its name.
    if (::fstatat(::dirfd(handle_), d->d_name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) record_.attributes |= NORVA_FIND_ATTRIBUTE_DIRECTORY;
        if (!(st.st_mode & S_IWUSR)) record_.attributes |= NORVA_FIND_ATTRIBUTE_READONLY;
        // Normal means no other attribute: a 0644 file gets it, a 0444 file is read-only instead.
        if (!record_.attributes) record_.attributes = NORVA_FIND_ATTRIBUTE_NORMAL;
        // st_ctime is the time of the last status change, and that is what time_create holds.
        record_.time_create = static_cast<int64_t>(st.st_ctime);
        record_.time_access = static_cast<int64_t>(st.st_atime);
        record_.time_write = static_cast<int64_t>(st.st_mtime);
        record_.size = static_cast<int64_t>(st.st_size);
    }
    return 0;
}

// Hands out the entry read ahead, then fetches its successor. The last name still returns 0; the
// call after it reports NORVA_IO_NO_MORE_ENTRIES. The names . and .. are not filtered out.
int32_t norva_dir_class::next(norva_string_class& name) {
    if (!handle_) return NORVA_IO_NO_SEARCH;
    if (end_flag_) return NORVA_IO_NO_MORE_ENTRIES;
    name = record_.name;
    // Must follow the copy of the name, as fetch overwrites record_.
    end_flag_ = fetch();
    return 0;
}

// Clearing handle_ makes a second close harmless and lets next answer NORVA_IO_NO_SEARCH.
void norva_dir_class::close() {
    if (handle_) ::closedir(handle_);
    handle_ = nullptr;
}

int32_t norva_dir_class::create(const char* path, int32_t mode) {
    static const char name[] = "norva_dir_class::create";
    std::string given = path ? path : "";
    if (mode == 0)
        norva_log_debug() << name << ": Mode is zero when making " << given
                          << ", watch out for compatability problems." << norva_log_eol;
    // A zero mode is only logged above and still passed on here.
    const int failed = port::make_local_folders(port::map_path(given.c_str()), mode);
    if (failed) {
        int32_t e = port::system_error_of(failed);
        norva_log_error() << name << ": could not create directory " << given << ", errno is "
                          << e << ", " << norva_io_strerror(e) << norva_log_eol;
        return -1;
    }
    return 0;
}
