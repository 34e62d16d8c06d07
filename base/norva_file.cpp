#include "base/norva_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "port/core/paths.h"
#include "port/core/win_errors.h"

norva_file_class::norva_file_class() = default;

norva_file_class::~norva_file_class() { close(); }

int32_t norva_file_class::open(const char* path, int32_t flags, int32_t mode) {
    static const char name[] = "norva_file_class::open";
    if (descriptor_ != -1) {
        norva_log_error() << name << ": File is already open, cannot reopen" << norva_log_eol;
        return NORVA_IO_ALREADY_OPEN;
    }
    std::string local = port_map_path(path);
    int fd = ::open(local.c_str(), port_open_flags(flags), port_open_mode(mode));
    if (fd < 0) {
        int32_t e = save_last_error();
        // Callers probe for files, so a missing one is no error.
        norva_log_stream_class& s = e == ENOENT ? norva_log_debug() : norva_log_error();
        s << "norva_file_class::open" << ": errno is " << e << ", " << norva_io_strerror(e) << norva_log_eol;
        return NORVA_IO_OPEN_FAILED;
    }
    descriptor_ = fd;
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

int64_t norva_file_class::get_size() {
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
    return static_cast<int64_t>(::lseek(descriptor_, static_cast<off_t>(offset), origin));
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
    std::string pattern = given;
    if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) pattern += '\\';
    pattern += "*.*";
    // "*.*" matches every name there, so the whole directory is listed.
    handle_ = ::opendir(port_map_path(given.c_str()).c_str());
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
    record_ = norva_find_data_class();
    std::strncpy(record_.name, d->d_name, sizeof record_.name - 1);
    struct stat st;
    if (::fstatat(::dirfd(handle_), d->d_name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) record_.attributes |= NORVA_FIND_ATTRIBUTE_DIRECTORY;
        if (!(st.st_mode & S_IWUSR)) record_.attributes |= NORVA_FIND_ATTRIBUTE_READONLY;
        if (!record_.attributes) record_.attributes = NORVA_FIND_ATTRIBUTE_NORMAL;
        record_.time_create = static_cast<int64_t>(st.st_ctime);
        record_.time_access = static_cast<int64_t>(st.st_atime);
        record_.time_write = static_cast<int64_t>(st.st_mtime);
        record_.size = static_cast<int64_t>(st.st_size);
    }
    return 0;
}

int32_t norva_dir_class::next(norva_string_class& name) {
    if (!handle_) return NORVA_IO_NO_SEARCH;
    if (end_flag_) return NORVA_IO_NO_MORE_ENTRIES;
    name = record_.name;
    end_flag_ = fetch();
    return 0;
}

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
    std::string local = port_map_path(given.c_str());
    // Ancestors that exist already fail harmlessly; only the end result counts.
    for (size_t i = 1; i < local.size(); ++i)
        if (local[i] == '/') ::mkdir(local.substr(0, i).c_str(), 0777);
    int failed = local.empty() ? ENOENT : 0;
    if (!failed && ::mkdir(local.c_str(), 0777) != 0) failed = errno;
    if (failed == EEXIST) {
        struct stat st;
        failed = (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : ENOTDIR;
    }
    if (failed) {
        int32_t e = port_win_system_error(failed);
        norva_log_error() << name << ": could not create directory " << given << ", errno is "
                          << e << ", " << norva_io_strerror(e) << norva_log_eol;
        return -1;
    }
    return 0;
}
