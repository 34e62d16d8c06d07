/*
 * Copies DICOM files, given singly or as folders to walk, into the station's cache folder and
 * records each in the database from its patient row down to its location row. A file is copied
 * first, and the copy is what is parsed, recorded and finally renamed into place; a refused file
 * has its added rows removed again. The station's AE and cache volume are looked up on first need
 * and kept, as are the counter ranges and the studies stored so far. A later call moves those
 * studies to the front of the worklist. Logins are recorded against the same AE.
 */
#include "display/controller/display_archive_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "archive/qsl/qsl_users.h"
#include "base/norva_log.h"
#include "base/norva_system_error.h"
#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/codecs/decompress_entry.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_service.h"
#include "platform/qsl_signals.h"
#include "port/core/paths.h"

namespace {
namespace wk = qdz_well_known;

// The station's cache volume when the site has none: the demo station's.
const char k_default_cache[] = "C:\\zelto\\cache";
// Folders deeper than this are not walked: no tree the station shows is.
const int k_max_depth = 64;

// An entry of a walked folder must stay in the folder the walk started
// from once its links are resolved: a link planted there must not bring in
// another patient's files. What cannot be resolved is left to the open,
// which names why; a link back into the walk is the walk's to refuse.
bool entry_leads_out(const std::string& top, int dir, const std::string& entry, std::string& why) {
    // The entry is named through the open folder's descriptor, so that it is looked up in the very
    // folder being read even if that folder's path has changed meanwhile.
    const std::string at = "/proc/self/fd/" + std::to_string(dir) + "/" + entry;
    std::unique_ptr<char, decltype(&std::free)> real(realpath(at.c_str(), nullptr), &std::free);
    // The top "/" holds every path, but the test below would refuse it: after the one matching
    // character, "/data" goes on with "d" and not with a slash.
    if (top.empty() || !real || top == "/") return false;
    const size_t length = top.size();
    // A matching prefix is not enough; it must end at a path boundary. With the top "/data/a",
    // "/data/a/x" is inside, while "/data/ab" goes on with "b" and leads out.
    if (std::strncmp(real.get(), top.c_str(), length) == 0 && (real.get()[length] == '/' || real.get()[length] == 0))
        return false;
    why = "a link that leads out of the folder stored";
    return true;
}

int make_folders(const std::string& path) {
    // Makes each folder on the way down, parents first: "/a/b" gives "/a" at index 2 and "/a/b" at
    // the end. Starting at 1 keeps the leading slash from giving an empty name. A folder that
    // exists already is no error.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

std::string system_text(int error_number) { return norva_system_error_text(error_number).text(); }

const char* kind_of(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        // Regular files and folders do not get here: open_entry asks for the kind only after
        // ruling both out.
        default: return "something else";
    }
}

// The entry (a path, or a name in the folder at) opened when it is a
// regular file or a folder: the descriptor, or -1 with why. Nothing else
// is opened, and what is opened is checked to be what was looked at, so
// that neither a FIFO nor a device is ever waited on or read.
int open_entry(int at, const char* entry, struct stat& st, std::string& reason) {
    // Links are followed here, so st describes the target, and a link to a regular file is taken
    // as that file.
    if (fstatat(at, entry, &st, 0) != 0) {
        const int e = errno;
        struct stat link;
        // The target is missing but the name itself is there as a link, so the reason can tell a
        // dangling link from a missing file.
        if (e == ENOENT && fstatat(at, entry, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            reason = "a symbolic link to nothing";
        else
            reason = "cannot be opened: " + system_text(e);
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        reason = std::string(kind_of(st.st_mode)) + ", not a regular file";
        return -1;
    }
    // The entry may have been replaced since it was looked at, and the flags allow for that:
    // O_NONBLOCK keeps the open from waiting on a FIFO, O_NOCTTY keeps a terminal from becoming
    // the controlling one, and O_DIRECTORY makes the open fail when a folder is a folder no more.
    const int fd =
        openat(at, entry, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0) {
        reason = "cannot be opened: " + system_text(errno);
        return -1;
    }
    struct stat opened;
    // Device and inode together identify a file. A difference from the first look means that the
    // name now leads to something else, which was not checked, so the descriptor is given up.
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
        close(fd);
        reason = "changed while it was opened";
        return -1;
    }
    // The descriptor is the caller's to close from here on.
    return fd;
}

// Writes the whole buffer: 0, or the error number.
int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next turn
        // writes the remaining 25536. A write interrupted by a signal is tried again.
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// The copy under its location's name, never over a file already there:
// 0, or the error number (EEXIST when the name is taken).
int place_file(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors say that the flag or the call is not supported; any other error, a taken
    // name included, is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second link is just as exclusive.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    // The file has both names at this point, and dropping the old one completes the move. Should
    // that fail, store_open_file still unlinks the copy's name afterwards.
    unlink(from.c_str());
    return 0;
}

void log_refused(const char* name, const std::string& shown, const std::string& reason) {
    norva_log_error() << name << ": " << shown.c_str() << " not stored: " << reason.c_str() << norva_log_eol;
}

// Logs the refusal and lists it in the result too, so that the caller can show each path with its
// reason.
void refuse(display_store_result& result, const std::string& shown, const std::string& reason) {
    log_refused("display_archive_store::store_path", shown, reason);
    result.refused.emplace_back(shown, reason);
}
}  // namespace

int display_archive_store::find_station(const char* name) {
    // A ref of 0 or more says that both the AE and the cache volume were found, so later calls
    // return at once.
    if (ae_ref_ >= 0) return 0;
    // A negative highest ref means that the dictionary is not loaded yet. It is loaded once,
    // before any file's attributes are put into rows.
    if (qdz_max_attribute_ref() < 0 && qdz_initialize_attribute_list(db_) != 0) {
        norva_log_error() << name << ": could not load the object store's dictionary" << norva_log_eol;
        return -1;
    }
    qeb_service_configuration_list list;
    qeb_service_class services(db_);
    int32_t ae = 0;
    if (services.get_service_configurations_by_process_title("DISPLAY", list) != 0 || list.empty()) {
        // The station's signal service registered as the station does:
        // its host's AE, whatever port it later listens on.
        qsl_database_handle_class handle(db_, 0);
        int32_t service = 0;
        char host[65] = "", title[17] = "";
        if (qsl_add_local_signal_service(&handle, &ae, &service, host, sizeof host, title, sizeof title, nullptr,
                                         "DISPLAY", 3250, -1) != 0) {
            norva_log_error() << name << ": could not find or register the station's service" << norva_log_eol;
            return -1;
        }
    } else {
        ae = list.front()->ae_ref;
    }
    // Set before the volume is looked up, because the queries there bind it. When that lookup
    // fails it goes back to -1, or the next call would take the station as found and work without
    // a cache folder.
    ae_ref_ = ae;
    if (find_cache_volume(name) != 0) {
        ae_ref_ = -1;
        return -1;
    }
    return 0;
}

int display_archive_store::find_cache_volume(const char* name) {
    norva_string_class path;
    // 0 with the station's first cache volume, 100 without one, -1.
    auto first_volume = [&](long& ref) {
        odbc_stmt_class stmt(db_->get_dbc());
        norva_string_class text(
            "select voz_volume.volume_ref, dir_name from voz_volume, voz_cache_volume where "
            "voz_volume.volume_ref = voz_cache_volume.volume_ref and volume_type = 'C' and ae_ref = ");
        qeb_parameters bound(db_, stmt);
        bound.marker(text);
        // The fixed order makes every store of this station pick the same volume when there are
        // several.
        text += " order by voz_volume.volume_ref";
        if (bound.prepare(text) != 0) return -1;
        bound.number(ae_ref_);
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &ref) != 0 || stmt.bind(2, path) != 0)
            return -1;
        // The fetch result is kept before the statement is closed: 100 is ODBC's code for no more
        // rows and here means that the station has no cache volume yet.
        const int rc = stmt.fetch();
        stmt.close();
        return rc == 0 || rc == 100 ? rc : -1;
    };
    int rc = first_volume(volume_ref_);
    if (rc == 100) {
        // The volume needs a row in each of two tables under one ref. The || chain stops at the
        // first failure, so the second row is not tried without the first.
        long added = 0;
        if (take_ref(name, "volume", 1, "voz_volume", "volume_ref", added) != 0 ||
            qeb_run_insert(db_, "insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (", 5,
                       [&](qeb_parameters& b) {
                           b.number(static_cast<int32_t>(added));
                           b.number(ae_ref_);
                           b.text("C");
                           b.number(0);
                           b.text(k_default_cache);
                       }) != 0 ||
            qeb_run_insert(db_,
                       "insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, "
                       "priority) values (",
                       6, [&](qeb_parameters& b) {
                           b.number(static_cast<int32_t>(added));
                           b.text(k_default_cache);
                           b.text("T");
                           b.number(2000000);
                           b.number(2000000);
                           b.number(0);
                       }) != 0) {
            norva_log_error() << name << ": could not add the station's cache volume" << norva_log_eol;
            return -1;
        }
        // Read again rather than taking the ref just added. If two stores add volumes 7 and 8 at
        // once, both read back 7, and the store that added 8 removes its own two rows.
        rc = first_volume(volume_ref_);
        if (rc == 0 && volume_ref_ != added) {
            // Another store added one at the same time: every store keeps the first.
            remove_rows("voz_cache_volume", "volume_ref", added);
            remove_rows("voz_volume", "volume_ref", added);
        }
    }
    if (rc != 0) {
        norva_log_error() << name << ": could not read the station's cache volume" << norva_log_eol;
        return -1;
    }
    // The folder recorded in the database is mapped to a local path; the copies and the stored
    // files are both made under it.
    volume_folder_ = port::map_path(path.text());
    if (make_folders(volume_folder_) != 0) {
        norva_log_error() << name << ": could not make the cache folder " << volume_folder_.c_str() << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t display_archive_store::station_ae_ref() {
    // Looks the station up on the first call, so this can be called before anything is stored; -1
    // when the lookup fails.
    return find_station("display_archive_store::station_ae_ref") == 0 ? ae_ref_ : -1;
}

int display_archive_store::cache_folder(std::string& out) {
    if (find_station("display_archive_store::cache_folder") != 0) return -1;
    out = volume_folder_;
    return 0;
}

int display_archive_store::take_ref(const char* name, const char* counter_name, int32_t range, const char* table,
                                    const char* column, long& out) {
    // What is left of a range is kept under the counter's name between calls, together with the
    // mark that the counter was once found above the table's rows.
    counter_range& r = ranges_[counter_name];
    qeb_counter_class counter(db_);
    // Each turn either yields a number or moves the counter past the rows and tries again. The
    // limit ends the loop when the counter still does not get above them.
    for (int tries = 0; tries < 3; ++tries) {
        int32_t value = 0;
        if (counter.get_next_value(counter_name, &value, range, &r.remaining, &r.next) != 0) {
            norva_log_error() << name << ": could not take a number of the counter " << counter_name
                              << norva_log_eol;
            return -1;
        }
        // The table is read only until one number proved higher than all its refs; from then on
        // the counter is relied on alone.
        if (r.above_rows) {
            out = value;
            return 0;
        }
        // Rows written without the counter (the demo site's, an earlier
        // store's) may lie above it: its first number is checked against them.
        long highest = 0;
        if (highest_ref(name, table, column, highest) != 0) return -1;
        if (value > highest) {
            r.above_rows = true;
            out = value;
            return 0;
        }
        // With a highest ref of 50 and a first number of 7, 50 - 7 + 1 = 44 numbers are taken and
        // thrown away to get the counter past the rows.
        int32_t skipped = 0;
        if (counter.get_next_value(counter_name, &skipped, static_cast<int32_t>(highest - value + 1), 1000) != 0) {
            norva_log_error() << name << ": could not move the counter " << counter_name << " past " << highest
                              << norva_log_eol;
            return -1;
        }
        // The rest of the range in hand was taken before the move and may still lie among the
        // existing refs, so it is dropped and the next turn takes a fresh range.
        r.remaining = 0;
    }
    norva_log_error() << name << ": the counter " << counter_name << " stays below the refs of " << table
                      << norva_log_eol;
    return -1;
}

int display_archive_store::highest_ref(const char* name, const char* table, const char* column, long& out) {
    odbc_stmt_class stmt(db_->get_dbc());
    long max = 0;
    // The coalesce turns the null maximum of an empty table into 0, so that the fetch always has a
    // number to give and any positive counter value passes the check in take_ref.
    const std::string text = std::string("select coalesce(max(") + column + "), 0) from " + table;
    if (stmt.execute(text.c_str()) != 0 || stmt.bind(1, &max) != 0 || stmt.fetch() != 0) {
        stmt.close();
        norva_log_error() << name << ": could not read the highest " << column << norva_log_eol;
        return -1;
    }
    stmt.close();
    out = max;
    return 0;
}

int display_archive_store::find_ref(const char* name, const char* table, const char* ref_column,
                                    const char* text_column, const char* value, long& out) {
    // Gives 1 when a row was found, 0 when none was and -1 on an error; out is to be used only
    // after 1. Table and column names cannot be bound and are put into the text, while the value,
    // which may come from a file, is bound as a parameter.
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text("select ");
    text += ref_column;
    text += " from ";
    text += table;
    text += " where ";
    text += text_column;
    text += " = ";
    bound.marker(text);
    if (bound.prepare(text) != 0) return -1;
    bound.text(value);
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &out) != 0) {
        norva_log_error() << name << ": could not look " << value << " up in " << table << norva_log_eol;
        return -1;
    }
    const int rc = stmt.fetch();
    stmt.close();
    if (rc != 0 && rc != 100) return -1;
    return rc == 0 ? 1 : 0;
}

void display_archive_store::remove_rows(const char* table, const char* column, long ref) {
    static const char name[] = "display_archive_store::remove_rows";
    // Works as well as it can: the callers are already undoing something, so a failure is logged
    // and not returned.
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text("delete from ");
    text += table;
    text += " where ";
    text += column;
    bound.marker(text, " = ");
    if (bound.prepare(text) == 0) bound.number(static_cast<int32_t>(ref));
    if (qeb_run_change(stmt, bound) != 0)
        norva_log_error() << name << ": could not remove " << column << " " << ref << " from " << table
                          << norva_log_eol;
}

void display_archive_store::remove_added(const added_rows& added) {
    // A ref of 0 means that this file added no such row, so a patient, study or series that was
    // there before is left alone. The rows go in the reverse of the order they were added in, the
    // object first and the patient last.
    if (added.object) {
        remove_rows("dare_object_detail", "object_ref", added.object);
        remove_rows("dare_object", "object_ref", added.object);
    }
    if (added.series) remove_rows("dare_series", "series_ref", added.series);
    if (added.study) remove_rows("dare_study", "study_ref", added.study);
    if (added.patient) remove_rows("patient", "patient_ref", added.patient);
}

void display_archive_store::store_path(const char* path, display_store_result& result) {
    // The set of walked folders lives for one call, so the same folder can be stored again by a
    // later one.
    walked_folders walked;
    std::unique_ptr<char, decltype(&std::free)> top(realpath(path, nullptr), &std::free);
    // The resolved path is what entry_leads_out compares with. A path that is itself a link is
    // therefore walked at its target, and the entries there count as inside.
    walk_top_ = top ? top.get() : "";
    store_entry(AT_FDCWD, path, path, 0, result, walked);
}

void display_archive_store::store_entry(int at, const char* entry, const std::string& shown, int depth,
                                        display_store_result& result, walked_folders& walked) {
    std::string reason;
    struct stat st;
    // The descriptor is closed on every way out of this method, except when a folder is walked:
    // store_folder takes it over then.
    const int fd = open_entry(at, entry, st, reason);
    if (fd < 0) {
        refuse(result, shown, reason);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder is known by its device and inode, not its name. A link "a/b" back to "a" gives
        // the same pair, so the insert fails and the walk cannot go round for ever.
        if (!walked.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second) {
            close(fd);
            refuse(result, shown, "a folder met before (a link back into the tree): not walked again");
        } else if (depth >= k_max_depth) {
            // The path given has depth 0 and each folder's entries one more, so folders at depths
            // 0 to 63 are walked and one at 64 is refused.
            close(fd);
            refuse(result, shown, "a folder nested too deep: not walked");
        } else {
            store_folder(fd, shown, depth + 1, result, walked);
        }
        return;
    }
    std::string undecodable;
    const int rc = store_open_file(fd, shown, reason, undecodable);
    close(fd);
    if (rc == DISPLAY_STORE_STORED)
        ++result.stored;
    else if (rc == DISPLAY_STORE_KNOWN)
        ++result.known;
    else
        refuse(result, shown, reason);
    // Comes on top of the stored or known count: a file whose pixels cannot be decoded is still in
    // the archive. A refused file is listed with its refusal alone.
    if (rc != DISPLAY_STORE_REFUSED && !undecodable.empty()) result.undecodable.emplace_back(shown, undecodable);
}

void display_archive_store::store_folder(int fd, const std::string& shown, int depth, display_store_result& result,
                                         walked_folders& walked) {
    // On success the stream owns the descriptor, and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        refuse(result, shown, "the folder cannot be read: " + system_text(errno));
        close(fd);
        return;
    }
    std::vector<std::string> names;
    for (;;) {
        // A null from readdir means either the end or an error, and only errno tells which, so it
        // is cleared before each call.
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) break;
        // Leaves out "." and "..", and with them every hidden name, which is not reported. The
        // unfinished copies, named ".store-", are passed over in the same way when the cache
        // folder itself is walked.
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    // The names read before the error are still stored; the refusal tells the caller that the
    // folder may hold more.
    if (errno != 0) refuse(result, shown, "the folder cannot be read whole: " + system_text(errno));
    // The directory gives its names in no fixed order. Sorting makes the order of storing
    // repeatable, and with it the order in which the studies reach the worklist.
    std::sort(names.begin(), names.end());
    const std::string prefix = !shown.empty() && shown.back() == '/' ? shown : shown + "/";
    for (const std::string& n : names) {
        std::string why;
        if (entry_leads_out(walk_top_, dirfd(dir), n, why))
            refuse(result, prefix + n, why);
        else
            store_entry(dirfd(dir), n.c_str(), prefix + n, depth, result, walked);
    }
    // Closed only after the loop, because every entry is opened relative to this folder's
    // descriptor.
    closedir(dir);
}

int display_archive_store::store_file(const char* path, std::string* reason, std::string* undecodable) {
    static const char name[] = "display_archive_store::store_file";
    // Stores one file without walking. Both texts are optional for the caller and are written
    // whatever the outcome, so an old text does not survive; a failed open leaves its reason in
    // why.
    std::string why, syntax;
    struct stat st;
    int rc = DISPLAY_STORE_REFUSED;
    const int fd = open_entry(AT_FDCWD, path, st, why);
    if (fd >= 0 && S_ISDIR(st.st_mode)) {
        why = "a folder, not a file";
    } else if (fd >= 0) {
        rc = store_open_file(fd, path, why, syntax);
    }
    if (fd >= 0) close(fd);
    if (rc == DISPLAY_STORE_REFUSED) log_refused(name, path, why);
    if (reason) *reason = why;
    if (undecodable) *undecodable = syntax;
    return rc;
}

int display_archive_store::store_open_file(int fd, const std::string& shown, std::string& reason,
                                           std::string& undecodable) {
    static const char name[] = "display_archive_store::store_file";
    // Must come before the copy is made, since it is what fills in the cache folder's path.
    if (find_station(name) != 0) {
        reason = "the station's archive cannot be reached (see the trace log)";
        return DISPLAY_STORE_REFUSED;
    }
    // The file is read once, into a copy no other program can change: what
    // is stored is made from that copy alone.
    std::string copy = volume_folder_ + "/.store-XXXXXX";
    // The X's in the string are replaced by the name chosen, which is why a writable buffer is
    // passed. The copy is made in the cache folder itself so that it can later take its final name
    // by a rename, without its data being moved.
    const int out = mkostemp(&copy[0], O_CLOEXEC);
    if (out < 0) {
        reason = "no copy can be made in the cache folder: " + system_text(errno);
        return DISPLAY_STORE_REFUSED;
    }
    char buffer[65536];
    int read_error = 0, write_error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) read_error = errno;
        // Ends the loop at the end of the file as well as on an error; read_error, set just above,
        // tells the two apart.
        if (n <= 0) break;
        write_error = write_all(out, buffer, static_cast<size_t>(n));
        if (write_error != 0) break;
    }
    // The data is forced to the disk before any row names it. The close is checked too, as it can
    // still report a failed write, and the first error met is the one reported.
    if (!read_error && !write_error && fsync(out) != 0) write_error = errno;
    if (close(out) != 0 && !read_error && !write_error) write_error = errno;
    int rc = DISPLAY_STORE_REFUSED;
    if (read_error)
        reason = "cannot be read: " + system_text(read_error);
    else if (write_error)
        reason = "cannot be copied to the cache folder: " + system_text(write_error);
    else
        rc = store_copy(copy, shown, reason, undecodable);
    // Gone already when it took its place.
    unlink(copy.c_str());
    return rc;
}

int display_archive_store::store_copy(const std::string& copy, const std::string& shown, std::string& reason,
                                      std::string& undecodable) {
    static const char name[] = "display_archive_store::store_file";
    // Adds the file's rows from the top down: patient, study, series, object and its detail, then
    // the location. The first three are looked up first and added only when missing. Each ref
    // found or taken is set on the levels below it before those are inserted, so the order of the
    // steps matters.
    dtk_ddo_class ddo;
    if (ddo.read(copy.c_str()) != 0) {
        reason = "not a DICOM file";
        return DISPLAY_STORE_REFUSED;
    }
    // Stored all the same (another station may show it), but named.
    const std::string family = undecodable_transfer_syntax_name(ddo.get_transfer_syntax_uid());
    if (!family.empty()) {
        // When the name is the UID itself it is given once; otherwise the UID follows the name in
        // brackets.
        undecodable = family == ddo.get_transfer_syntax_uid() ? family
                                                              : family + " (" + ddo.get_transfer_syntax_uid() + ")";
        norva_log_info() << name << ": " << shown.c_str() << " has pixels in " << undecodable.c_str()
                         << ", which the station cannot decode" << norva_log_eol;
    }
    static const char* const k_classes[] = {"patient", "study", "series", "object", "object_detail", nullptr};
    // One object holds the attributes of all five classes, and every insert below draws on it,
    // which is why refs are set on it between the inserts.
    qdz_object_class row(k_classes);
    if (row.load_attribute_classes(ddo, k_classes) != 0) {
        reason = "its attributes cannot be read";
        return DISPLAY_STORE_REFUSED;
    }
    const std::string sop_uid = row.get_string_attribute(wk::object.sop_instance_uid);
    const std::string study_uid = row.get_string_attribute(wk::study.study_uid);
    const std::string series_uid = row.get_string_attribute(wk::series.series_uid);
    const std::string patient_id = row.get_string_attribute(wk::patient.patient_id);
    // These three UIDs are the keys of the lookups below, so a file without one of them cannot be
    // placed. The patient ID is not demanded.
    if (sop_uid.empty() || study_uid.empty() || series_uid.empty()) {
        reason = "it lacks an instance, study or series UID";
        return DISPLAY_STORE_REFUSED;
    }
    added_rows added;
    // What was added of a refused file goes again.
    auto refused = [&](const char* why) {
        // Gives back the refused code so that a failing step can return it directly. The rows are
        // captured by reference, so exactly what was added up to that step is removed.
        reason = std::string(why) + " (see the trace log)";
        remove_added(added);
        return DISPLAY_STORE_REFUSED;
    };
    long object_ref = 0, series_ref = 0, study_ref = 0, patient_ref = 0;
    // Asked before anything is added, so a file that is known already leaves no rows to take back.
    int found = find_ref(name, "dare_object", "object_ref", "sop_instance_uid", sop_uid.c_str(), object_ref);
    if (found == 1) {
        norva_log_info() << name << ": " << shown.c_str() << " is object " << object_ref << " already"
                         << norva_log_eol;
        // Its study goes on the worklist again, as a stored one's does.
        if (find_ref(name, "dare_object", "study_ref", "sop_instance_uid", sop_uid.c_str(), study_ref) == 1)
            note_study(study_ref);
        return DISPLAY_STORE_KNOWN;
    }
    if (found < 0) return refused("the archive cannot be read");

    found = find_ref(name, "patient", "patient_ref", "patient_id", patient_id.c_str(), patient_ref);
    if (found < 0) return refused("the archive cannot be read");
    if (found == 0) {
        if (take_ref(name, "patient", 1, "patient", "patient_ref", patient_ref) != 0)
            return refused("no patient ref can be had");
        row.set_attribute(wk::patient.patient_ref, patient_ref);
        if (row.insert_database_table(db_, wk::patient.patient_ref, "patient") != 0)
            return refused("the patient cannot be added");
        // Noted only once the insert has succeeded: a failed insert has no row to remove, and a
        // patient found by the lookup must not be removed with a refused file.
        added.patient = patient_ref;
    }
    // Set for a patient that was found as well as for a new one: the study row inserted below
    // carries this ref. A study that exists already keeps its row as it is.
    row.set_attribute(wk::patient.patient_ref, patient_ref);
    row.set_attribute(wk::study.patient_ref, patient_ref);
    found = find_ref(name, "dare_study", "study_ref", "study_uid", study_uid.c_str(), study_ref);
    if (found < 0) return refused("the archive cannot be read");
    if (found == 0) {
        if (take_ref(name, "study", 1, "dare_study", "study_ref", study_ref) != 0)
            return refused("no study ref can be had");
        row.set_attribute(wk::study.study_ref, study_ref);
        row.set_attribute(wk::study.is_cached, "T");
        // A file given by hand is as good as the archive's information
        // system verifying its demographics: no notice holds its display up.
        row.set_attribute(wk::study.date_time_verified, static_cast<long>(std::time(nullptr)));
        // Files seldom name their study's modalities; the study takes its
        // first object's, which picks its caption layout.
        if (!*row.get_string_attribute(wk::study.modality))
            row.set_attribute(wk::study.modality, row.get_string_attribute(wk::series.modality));
        if (row.insert_database_table(db_, wk::study.study_ref, "dare_study") != 0)
            return refused("the study cannot be added");
        added.study = study_ref;
    }
    row.set_attribute(wk::study.study_ref, study_ref);
    row.set_attribute(wk::series.study_ref, study_ref);
    found = find_ref(name, "dare_series", "series_ref", "series_uid", series_uid.c_str(), series_ref);
    if (found < 0) return refused("the archive cannot be read");
    if (found == 0) {
        if (take_ref(name, "series", 10, "dare_series", "series_ref", series_ref) != 0)
            return refused("no series ref can be had");
        row.set_attribute(wk::series.series_ref, series_ref);
        // If the insert fails but the series can now be found, its ref replaces the one taken
        // here. The added ref stays 0 in that case, so a later refusal does not remove the other
        // store's series.
        if (row.insert_database_table(db_, wk::series.series_ref, "dare_series") == 0) {
            added.series = series_ref;
        } else if (find_ref(name, "dare_series", "series_ref", "series_uid", series_uid.c_str(), series_ref) != 1) {
            return refused("the series cannot be added");
        }
        // else another store added the series meanwhile (its UID is unique).
    }
    // Set again because the lookup after a failed insert may have changed the ref since it was
    // first put on the row.
    row.set_attribute(wk::series.series_ref, series_ref);
    row.set_attribute(wk::object.series_ref, series_ref);
    row.set_attribute(wk::object.study_ref, study_ref);
    if (take_ref(name, "object", 10, "dare_object", "object_ref", object_ref) != 0)
        return refused("no object ref can be had");
    row.set_attribute(wk::object.object_ref, object_ref);
    // The detail row shares the object's ref, so no second number is taken for it.
    row.set_attribute(wk::object_detail.object_ref, object_ref);
    row.set_attribute_by_name("object", "is_hidden", "F");
    if (row.insert_database_table(db_, wk::object.object_ref, "dare_object") != 0)
        return refused("the object cannot be added");
    // Noted before the detail row is tried, so that a failure there takes the object row away
    // again.
    added.object = object_ref;
    if (row.insert_database_table(db_, wk::object.object_ref, "dare_object_detail") != 0)
        return refused("the object cannot be added");

    // The copy takes its place only when its row names the instance it holds.
    std::string recorded;
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text("select sop_instance_uid from dare_object where object_ref = ");
        bound.marker(text);
        norva_string_class uid;
        if (bound.prepare(text) == 0) bound.number(static_cast<int32_t>(object_ref));
        if (!bound.failed() && stmt.execute_prepared() == 0 && stmt.bind(1, uid) == 0 && stmt.fetch() == 0)
            recorded = uid.text();
        stmt.close();
    }
    // A query that fails leaves the recorded UID empty, and the file's own was checked not to be,
    // so a failed read is refused here just like a wrong name.
    if (recorded != sop_uid) {
        norva_log_error() << name << ": object " << object_ref << " names " << recorded.c_str() << ", not "
                          << sop_uid.c_str() << norva_log_eol;
        return refused("its row does not name the instance copied");
    }

    // The file on the cache volume under its ordinal, as the site's
    // locations name it.
    long location_ref = 0;
    if (take_ref(name, "location", 10, "voz_location", "location_ref", location_ref) != 0)
        return refused("no location ref can be had");
    char file[16];
    // Eight hexadecimal digits, filled up with zeros: location 255 becomes "000000ff" and the file
    // "000000ff.dcm". The ref comes from a 32-bit counter value, so it never needs more digits and
    // fits the buffer.
    std::snprintf(file, sizeof file, "%08lx", location_ref);
    const std::string target = volume_folder_ + "/" + file + ".dcm";
    // The file takes its place before the location row is written, so that no row names a file
    // that is not there yet. A nonzero result is the error number.
    if (const int e = place_file(copy, target)) {
        norva_log_error() << name << ": could not place the copy of " << shown.c_str() << " as "
                          << target.c_str() << ": " << system_text(e).c_str() << norva_log_eol;
        return refused(e == EEXIST ? "its cache file exists already" : "its cache file cannot be made");
    }
    if (qeb_run_insert(db_, "insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (",
                   5, [&](qeb_parameters& b) {
                       b.number(static_cast<int32_t>(location_ref));
                       b.number(static_cast<int32_t>(object_ref));
                       b.number(static_cast<int32_t>(volume_ref_));
                       b.number(static_cast<int32_t>(location_ref));
                       b.text("T");
                   }) != 0) {
        // The copy has its final name by now, so the unlink in store_open_file would miss it; it
        // is removed here, and the rows by the refusal.
        unlink(target.c_str());
        return refused("its location cannot be recorded");
    }
    // Reached only when the rows and the file are all in place, so a refused file puts no study on
    // the worklist.
    note_study(study_ref);
    norva_log_info() << name << ": " << shown.c_str() << " is object " << object_ref << " of study " << study_ref
                     << norva_log_eol;
    return DISPLAY_STORE_STORED;
}

void display_archive_store::note_study(long study_ref) {
    // Keeps each study once, where it was first met: files of studies 12, 15 and 12 again leave
    // 12, 15.
    if (std::find(stored_studies_.begin(), stored_studies_.end(), study_ref) == stored_studies_.end())
        stored_studies_.push_back(study_ref);
}

int display_archive_store::add_stored_studies_to_worklist() {
    static const char name[] = "display_archive_store::add_stored_studies_to_worklist";
    if (find_station(name) != 0) return -1;
    if (stored_studies_.empty()) return 0;
    // The stored studies go before every item the worklist holds, in the
    // order they were stored: the display request shows the first of them.
    long lowest = 0, items = 0;
    {
        // The count tells an empty worklist from one whose lowest rank really is 0, as the query
        // gives 0 for both.
        odbc_stmt_class stmt(db_->get_dbc());
        if (qeb_execute(db_, stmt,
                        "select coalesce(min(rank), 0), count(*) from norva_display_worklist where ae_ref = ?",
                        {qeb_number_value(ae_ref_)}) != 0 ||
            stmt.bind(1, &lowest) != 0 || stmt.bind(2, &items) != 0 || stmt.fetch() != 0) {
            stmt.close();
            norva_log_error() << name << ": could not read the worklist of AE " << ae_ref_ << norva_log_eol;
            return -1;
        }
        stmt.close();
    }
    const long count = static_cast<long>(stored_studies_.size());
    // Leaves room for all the studies before the first item: three studies and a lowest rank of 5
    // give 2, 3 and 4. On an empty worklist the sum is 4 - 3, and the ranks are 1, 2 and 3. Ranks
    // may become zero or negative, since only their order is used here.
    long rank = (items > 0 ? lowest : count + 1) - count;
    for (long study : stored_studies_) {
        const qeb_value ae = qeb_number_value(ae_ref_), ref = qeb_number_value(static_cast<int32_t>(study)),
                        place = qeb_number_value(static_cast<int32_t>(rank));
        // A study on the worklist already keeps its item, moved first.
        long held = 0;
        {
            odbc_stmt_class stmt(db_->get_dbc());
            if (qeb_execute(db_, stmt,
                            "select count(*) from norva_display_worklist where ae_ref = ? and study_ref = ?",
                            {ae, ref}) != 0 ||
                stmt.bind(1, &held) != 0 || stmt.fetch() != 0) {
                stmt.close();
                norva_log_error() << name << ": could not look study " << study << " up on the worklist"
                                  << norva_log_eol;
                return -1;
            }
            stmt.close();
        }
        int rc = 0;
        if (held > 0) {
            odbc_stmt_class stmt(db_->get_dbc());
            rc = qeb_execute(db_, stmt,
                             "update norva_display_worklist set rank = ? where ae_ref = ? and study_ref = ?",
                             {place, ae, ref});
            // The update counts only once it is committed; a failed commit is reported below like
            // a failed update.
            if (rc == 0) rc = stmt.commit();
            stmt.close();
        } else {
            long item = 0;
            if (take_ref(name, "display_workitem", 1, "norva_display_worklist", "workitem_ref", item) != 0) return -1;
            rc = qeb_run_insert(db_,
                                "insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref) values (",
                                4, [&](qeb_parameters& b) {
                                    b.number(static_cast<int32_t>(item));
                                    b.number(ae_ref_);
                                    b.number(place.number);
                                    b.number(ref.number);
                                });
        }
        if (rc != 0) {
            norva_log_error() << name << ": could not put study " << study << " on the worklist" << norva_log_eol;
            // The list of stored studies is kept on a failure, so the next call starts over.
            // Studies that already got their item are then found on the worklist and moved, not
            // added twice.
            return -1;
        }
        ++rank;
    }
    // Emptied only when every study has its place, so that a further call with nothing newly
    // stored leaves the worklist alone.
    stored_studies_.clear();
    return 0;
}

static_assert(DISPLAY_STORE_USER_ID_MAX == QSL_USER_ID_MAX, "the store's callers check the column's length");

int display_archive_store::record_login(const char* user_id) {
    static const char name[] = "display_archive_store::record_login";
    // A longer id would be cut by the column, or read whole as another user.
    if (!user_id || std::strlen(user_id) > QSL_USER_ID_MAX) {
        // A null id is refused on this path as well, before the database is touched.
        norva_log_error() << name << ": a user id of more than " << static_cast<int32_t>(QSL_USER_ID_MAX)
                          << " characters: login refused" << norva_log_eol;
        return -1;
    }
    // The login row carries the station's AE, so the station must be found first; when it cannot
    // be, the login fails as well.
    if (find_station(name) != 0) return -1;
    if (qeb_run_insert(db_, "insert into dare_user_history (ae_ref, user_id, login_date_time) values (", 3,
                   [&](qeb_parameters& b) {
                       b.number(ae_ref_);
                       b.text(user_id);
                       // The time is kept as a count of seconds, as the study's verified time is.
                       b.number(static_cast<int32_t>(std::time(nullptr)));
                   }) != 0) {
        norva_log_error() << name << ": could not record the login of " << user_id << norva_log_eol;
        return -1;
    }
    return 0;
}
