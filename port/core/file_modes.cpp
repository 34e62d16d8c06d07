/*
 * Makes files and folders with owner-only bits, then shares them with the site's group where one
 * is set. creation_modes works out the bits, site_creation_modes finds the group, and hand_over
 * applies both to an open descriptor. The order is fixed: create private, change the group, then
 * widen the mode, so the group the process happens to run with does not get access in between. If
 * the group cannot be set, the new file or folder is still delivered, private to its owner.
 */
#include "port/core/file_modes.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "port/core/config.h"
#include "port/core/port_log.h"

namespace port {

unsigned creation_modes::file(int32_t asked) const {
    // The owner's read is given even when not asked for. With a group, 0644 gives 0640, 0444 gives
    // 0440 and 0600 stays 0600; the group does not get write.
    unsigned bits = S_IRUSR | (static_cast<unsigned>(asked) & S_IWUSR);
    if (group >= 0 && (asked & 077)) bits |= S_IRGRP;
    return bits;
}

unsigned creation_modes::folder(int32_t asked) const {
    unsigned bits = S_IRWXU;
    // With a group, 0755 gives 0750, while 0700 stays 0700 because nothing was asked for beyond
    // the owner.
    if (group >= 0 && (asked & 077)) bits |= S_IRGRP | S_IXGRP;
    return bits;
}

creation_modes site_creation_modes() {
    creation_modes modes;
    const std::string name = config_value("files.group");
    if (name.empty()) return modes;
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    // The whole text must be digits to count as a number, and that number is taken without asking
    // the group database. Anything else, such as "12abc", is looked up as a name.
    if (end != name.c_str() && *end == '\0' && number >= 0) {
        modes.group = number;
        return modes;
    }
    struct group entry, *found = nullptr;
    std::vector<char> buffer(16384);
    // getgrnam_r returns 0 for an unknown name too and then leaves found null, so both are tested.
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        modes.group = static_cast<long>(found->gr_gid);
    } else {
        log_line(log_level::error, "port::site_creation_modes",
                 "files.group \"%s\" names no group of this system: files stay private", name.c_str());
    }
    return modes;
}

namespace {

// Hands what the station has just made to the site's group, then gives it
// its bits; when the group cannot have it, it keeps only the owner's. 0 or
// the errno value of the failure, not logged.
int hand_over(int fd, unsigned bits, const creation_modes& modes) {
    int failed = 0;
    // The group changes before fchmod, for widening first would open the file to its old group.
    // The uid of -1 leaves the owner as it is.
    if (modes.group >= 0 && ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(modes.group)) != 0) {
        failed = errno;
        bits &= S_IRWXU;
    }
    // A failure of fchown is the one reported, even if fchmod fails as well.
    if (::fchmod(fd, bits) != 0 && !failed) failed = errno;
    return failed;
}

void log_unshared(const char* what, const std::string& path, long group, int error) {
    log_line(log_level::error, "port::own_new_file", "%s%s%s could not be given to group %ld (errno %d): kept private",
             what, path.empty() ? "" : " ", path.c_str(), group, error);
}

}  // namespace

int own_new_file(int fd, int32_t asked, const creation_modes& modes) {
    const int failed = hand_over(fd, modes.file(asked), modes);
    if (failed) log_unshared("a new file", "", modes.group, failed);
    return failed;
}

int open_local(const std::string& local, int flags, int32_t asked, const creation_modes& modes, int* unshared) {
    if (unshared) *unshared = 0;
    if (!(flags & O_CREAT)) return ::open(local.c_str(), flags);
    // The umask only takes bits away, and these are private already.
    if (modes.group < 0) return ::open(local.c_str(), flags, modes.file(asked));
    // Shared: only a file made here is handed to the group, so the open
    // must know whether it made it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // With O_EXCL the caller wants a new file or an error, so an existing one is not tried.
        if (!(flags & O_EXCL)) {
            const int fd = ::open(local.c_str(), flags & ~O_CREAT);
            // Only a missing file leads on to creating it; other errors go back to the caller with
            // their errno.
            if (fd >= 0 || errno != ENOENT) return fd;
        }
        // O_EXCL proves that this call made the file. The mask holds back the group's bit, 0640
        // becoming 0600, until hand_over has set the group.
        const int fd = ::open(local.c_str(), flags | O_EXCL, modes.file(asked) & S_IRWXU);
        if (fd >= 0) {
            const int failed = hand_over(fd, modes.file(asked), modes);
            if (unshared) *unshared = failed;
            return fd;
        }
        // EEXIST here means the name appeared between the two opens, so the next round tries to
        // open it.
        if (errno != EEXIST || (flags & O_EXCL)) return -1;
    }
    // Reached when the two opens keep disagreeing. A dangling symbolic link does this: the plain
    // open reports ENOENT and the exclusive one EEXIST in each round.
    errno = EEXIST;
    return -1;
}

int open_local(const std::string& local, int flags, int32_t asked) {
    if (!(flags & O_CREAT)) return ::open(local.c_str(), flags);
    const creation_modes modes = site_creation_modes();
    int unshared = 0;
    const int fd = open_local(local, flags, asked, modes, &unshared);
    if (unshared) log_unshared("the new file", local, modes.group, unshared);
    return fd;
}

namespace {

// Compares whole path parts: "a/../b" is caught, "a..b" is not.
bool has_dot_folder(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int make_local_temp_beside(const std::string& target, const char* suffix, int32_t asked, std::string* temp) {
    const std::string end = suffix ? suffix : "";
    if (target.empty() || target.back() == '/' || has_dot_folder(target)) {
        errno = EINVAL;
        return -1;
    }
    std::string name = target + ".XXXXXX" + end;
    // mkostemps overwrites the six X's inside name; the suffix length tells it where they end.
    const int fd = ::mkostemps(&name[0], static_cast<int>(end.size()), O_CLOEXEC);  // 0600
    if (fd < 0) return -1;
    // The result is not needed: a failure is logged there, and the file stays usable by its owner.
    own_new_file(fd, asked, site_creation_modes());
    if (temp) *temp = name;
    return fd;
}

namespace {

// Makes one folder: 0 when made, EEXIST when something is there, else errno.
int make_folder(const std::string& path, const creation_modes& modes, int32_t asked) {
    if (::mkdir(path.c_str(), modes.folder(asked) & S_IRWXU) != 0) return errno;
    if (modes.group < 0) return 0;
    // Opened so that hand_over works on a descriptor; O_NOFOLLOW keeps it from following a link
    // that has taken the folder's place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;  // private it stays
    if (const int failed = hand_over(fd, modes.folder(asked), modes)) log_unshared("the new folder", path, modes.group, failed);
    ::close(fd);
    return 0;
}

}  // namespace

int make_local_folders(const std::string& local, int32_t asked) {
    if (local.empty()) return ENOENT;
    const creation_modes modes = site_creation_modes();
    // Ancestors that exist already fail harmlessly; only the end result counts.
    for (size_t i = 1; i < local.size(); ++i)
        if (local[i] == '/' && local[i - 1] != '/') make_folder(local.substr(0, i), modes, asked);
    int failed = make_folder(local, modes, asked);
    if (failed == EEXIST) {
        // stat follows links, so a link to a folder counts as the folder.
        struct stat st;
        failed = (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : ENOTDIR;
    }
    return failed;
}

}  // namespace port
