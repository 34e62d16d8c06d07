/*
 * Runs functions from site-supplied libraries when named events occur. An event type is looked up
 * in a cached copy of dare_dll_extension, and the matching record is copied out so that the call
 * happens without the cache's lock. Before the call, the library's path, owners and permissions
 * are checked, and the file really loaded is compared with the one checked. The event's first text
 * also serves as a uid in a process-wide list, which makes calls with the same uid run one after
 * another.
 */
#include "archive/dare_dll_extension.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/sys/modules.h"

namespace {

const char EXTENSIONS_CACHE[] = "DARE_DLL_EXTENSIONS";
const char EXTENSIONS_FOLDER[] = "extensions";
const uint32_t ACTIVE_RETRY_S = 3;

// The lock covers the refresh and the search in load(), and it is released before any extension
// runs.
struct extension_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<dare_dll_extension_record_class>> records;
};

extension_cache& cache() {
    static extension_cache c;
    return c;
}

// The owning thread is stored with the uid so that test_and_set_active_uid() can tell a wait for
// another thread from a wait for itself.
struct active_uid {
    norva_string_class uid;
    std::thread::id owner;
};

// Holds at most one entry per uid, because test_and_set_active_uid() searches and adds under one
// hold of the lock.
struct active_list {
    norva_semaphore_class lock{1};
    std::vector<active_uid> uids;
};

active_list& active() {
    static active_list a;
    return a;
}

std::string real_path(const std::string& path) {
    char buffer[PATH_MAX];
    // An empty result stands for a path that can't be resolved, such as a missing file; callers
    // must test for it.
    if (!realpath(path.c_str(), buffer)) return std::string();
    return buffer;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/opt/a.so" gives "/opt", while "/a.so" and "/" both give "/", so going up from the root
    // stays at the root.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Only the station's user and root may change what the station runs.
bool safely_owned(const std::string& path, bool want_folder) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (want_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    // Ownership matters besides the mode bits, since the owner of a file can change its mode at
    // will.
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    // Mode 0755 passes and 0775 fails on the group's write bit. Unlike folder_guarded(), the
    // sticky bit is no excuse here, because it still lets others add new files to a folder.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether only the station's user and root may change a folder's entries:
// theirs and writable by no one else, or sticky (others may then not
// replace what is not theirs).
bool folder_guarded(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    // A folder of root with mode 1777, as /tmp commonly has, passes through its sticky bit, while
    // the same folder with mode 0777 fails.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Walks a path from "/" as the kernel resolves it, links included, and
// returns the first folder passed through that another user could change
// (which could then swap whatever lies below it); empty when there is none.
// The last part may be a file: its own checks are the caller's.
std::string unguarded_folder_on(const std::string& path) {
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        char cwd[PATH_MAX];
        // Without a current folder a relative path can't be walked, so the path itself is returned
        // and counts as unguarded.
        if (!getcwd(cwd, sizeof cwd)) return path;
        whole = std::string(cwd) + "/" + whole;
    }
    // The parts still to walk, the next one last.
    std::vector<std::string> parts;
    // Splits at the slashes and drops empty pieces, then appends the pieces in reverse so that
    // parts.back() is the next one. "/opt//site" leaves "site", "opt" in the list, and "opt" is
    // taken first. A link's target is pushed the same way, on top of what remained after the link.
    auto push_parts = [&parts](const std::string& p) {
        std::vector<std::string> in_order;
        size_t at = 0;
        // The bound includes p.size() so that the last piece, which has no slash after it, is
        // handled; at then becomes p.size() + 1 and the loop ends.
        while (at <= p.size()) {
            size_t slash = p.find('/', at);
            if (slash == std::string::npos) slash = p.size();
            if (slash > at) in_order.push_back(p.substr(at, slash - at));
            at = slash + 1;
        }
        parts.insert(parts.end(), in_order.rbegin(), in_order.rend());
    };
    push_parts(whole);
    std::string at = "/";
    struct stat st;
    // The root is checked once here, which is why jumping back to "/" for an absolute link below
    // needs no new check.
    if (stat("/", &st) != 0 || !folder_guarded(st)) return at;
    int links = 0;
    while (!parts.empty()) {
        std::string part = parts.back();
        parts.pop_back();
        if (part == ".") continue;
        // Every folder above the current one was walked through already.
        if (part == "..") {
            at = folder_of(at);
            continue;
        }
        // at is "/" or a path without a trailing slash, so the separator is added only below the
        // root.
        std::string next = at == "/" ? "/" + part : at + "/" + part;
        // What is missing cannot be swapped; the lookup after fails on it.
        if (lstat(next.c_str(), &st) != 0) return std::string();
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            // readlink() writes no terminator, so one byte is kept free for the one added below.
            ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
            // The 41st link ends the walk, so links that point at each other can't keep it going
            // forever. The link itself is then returned, which callers treat as a refusal.
            if (n <= 0 || ++links > 40) return next;
            target[n] = '\0';
            // A relative target continues from the folder holding the link. For /opt/ext pointing
            // to "../srv/ext", at stays "/opt", ".." brings it to "/", and the walk goes on
            // through /srv to /srv/ext.
            if (target[0] == '/') at = "/";
            push_parts(target);
            continue;
        }
        // A file is accepted only as the last part. With parts still to come the path can't be
        // valid, and the file is returned as the offending place.
        if (!S_ISDIR(st.st_mode)) return parts.empty() ? std::string() : next;
        at = next;
        // Checked for the last part as well when it is a folder, so the extensions folder itself
        // is covered by the walk.
        if (!folder_guarded(st)) return at;
    }
    return std::string();
}

}  // namespace

// A bare file name only: no folder part, no drive, no way up.
int dare_is_bare_library_name(const char* dll_name) {
    // Besides separators and drive colons, two dots in a row are refused anywhere in the name, so
    // "a..b.so" fails as "../b.so" does, while "a.b.so" passes.
    if (!dll_name || !*dll_name) return 0;
    if (std::strpbrk(dll_name, "/\\:") != nullptr) return 0;
    return std::strstr(dll_name, "..") == nullptr;
}

namespace {

// The checks before a library is loaded: 0 with the path to hand to the
// loader and the real path of the file it must load, else 22122 logged.
int check_library(const char* name, const char* dll_name, std::string& load_path, std::string& file_path) {
    if (!dare_is_bare_library_name(dll_name)) {
        norva_log_error() << name << ": refusing to load \"" << dll_name
                          << "\", an extension library is named by its bare file name" << norva_log_eol;
        return DARE_LIBRARY_NOT_LOADED;
    }
    // Whoever may change a folder on the way may swap the library below it.
    auto guarded = [&](const std::string& path) {
        std::string unguarded = unguarded_folder_on(path);
        if (unguarded.empty()) return true;
        norva_log_error() << name << ": refusing to load " << dll_name << " library, the folder \"" << unguarded
                          << "\" may be changed by another user; give it to this user or root and chmod go-w (or +t)"
                          << norva_log_eol;
        return false;
    };
    // The path is walked in its unresolved form first, because resolving it would hide the links
    // and the folders that hold them.
    if (!guarded(port::root_folder() + "/" + EXTENSIONS_FOLDER)) return DARE_LIBRARY_NOT_LOADED;
    std::string folder = real_path(port::root_folder() + "/" + EXTENSIONS_FOLDER);
    std::string found = folder.empty() ? std::string() : port::find_module_in_folder(folder, dll_name);
    // An empty folder or an unsuccessful search ends up as an empty file_path, so one test below
    // covers a missing folder, a missing library and a dangling link.
    file_path = found.empty() ? std::string() : real_path(found);
    if (file_path.empty()) {
        norva_log_error() << name << ": failed to load " << dll_name << " library" << norva_log_eol;
        return DARE_LIBRARY_NOT_LOADED;
    }
    // Walked again for the library itself, which may be a link leading through folders outside the
    // extensions folder.
    if (!guarded(found)) return DARE_LIBRARY_NOT_LOADED;
    // The extensions folder, the folder of the real file and the file each have to pass the
    // stricter test. The two folders differ when the library is a link to somewhere else.
    if (!safely_owned(folder, true) || !safely_owned(folder_of(file_path), true) ||
        !safely_owned(file_path, false)) {
        norva_log_error() << name << ": refusing to load " << dll_name << " library, \"" << file_path
                          << "\" or its folder may be changed by another user" << norva_log_eol;
        return DARE_LIBRARY_NOT_LOADED;
    }
    // The loader gets the configured name in the resolved folder, not file_path. run_extension()
    // depends on file_path to confirm that the loader ended up at the same file.
    load_path = folder + "/" + dll_name;
    return DARE_OK;
}

// Loads the record's library, finds its entry point and calls it through
// the shape's call under the uid's guard.
template <class Call>
int run_extension(const dare_dll_extension_record_class& r, const char* uid, Call call) {
    static const char name[] = "dare_dll_extension_record_class::execute_extension";
    using namespace port::win;
    std::string load_path, file_path;
    // check_library() has already logged the reason for a refusal, so nothing is logged again
    // here.
    if (check_library(name, r.dll_name.text(), load_path, file_path) != DARE_OK) return DARE_LIBRARY_NOT_LOADED;
    HMODULE module = LoadLibrary(load_path.c_str());
    if (!module) {
        norva_log_error() << name << ": failed to load " << r.dll_name << " library" << norva_log_eol;
        return DARE_LIBRARY_NOT_LOADED;
    }
    // The file may have been swapped since it was checked.
    char loaded[PATH_MAX] = "";
    GetModuleFileName(module, loaded, sizeof loaded);
    // Both sides are resolved, so a library reached through a link still compares equal. Since
    // loaded starts out empty and file_path is never empty here, a module whose name can't be
    // obtained is refused as well.
    if (real_path(loaded) != file_path) {
        FreeLibrary(module);
        norva_log_error() << name << ": refusing to load " << r.dll_name << " library, \"" << loaded
                          << "\" is not the file checked" << norva_log_eol;
        return DARE_LIBRARY_NOT_LOADED;
    }
    FARPROC entry = GetProcAddress(module, r.function_name.text());
    if (!entry) {
        norva_log_error() << name << ": failed to find function\"" << r.function_name << "\"" << norva_log_eol;
        return DARE_ENTRY_POINT_MISSING;
    }
    int32_t result;
    {
        // The guard lives only in this block, so the uid is free again before the result is judged
        // and the library is unloaded.
        dare_active_uid_guard guard(uid);
        // This happens when the thread already holds the uid, for example when an extension raises
        // an event with the same first text. The inner extension is then not called.
        if (guard.status() != DARE_OK) {
            if (r.unload_after_execute) FreeLibrary(module);
            return guard.status();
        }
        const char* shown = uid ? uid : "";
        norva_log_debug() << name << ": about to call extension, object_uid\"" << shown << "\"" << norva_log_eol;
        result = call(entry);
        norva_log_debug() << name << ": finished calling extension, object_uid\"" << shown << "\"" << norva_log_eol;
    }
    if (result != 0) {
        // The flag covers only what the extension itself returned: a result of 5 becomes 0 with it
        // and is returned as 5 without it. Failures to check or load the library, or to find its
        // function, are returned above whatever the flag says.
        if (r.ignore_return_code) {
            norva_log_debug() << name << ": failed to execute dll extension, code is " << result << ", ignoring"
                              << norva_log_eol;
            result = 0;
        } else {
            norva_log_error() << name << ": failed to execute dll extension, code is " << result << norva_log_eol;
        }
    }
    // Unloading waits until the call has returned, since the function's code lies in the library.
    // Without the flag the library stays loaded.
    if (r.unload_after_execute) FreeLibrary(module);
    return result;
}

}  // namespace

// A record not filled from the table counts as disabled. Only the load_and_execute_extension()
// calls look at is_enabled; execute_extension() runs the function regardless.
dare_dll_extension_record_class::dare_dll_extension_record_class()
    : is_enabled(0), ignore_return_code(1), unload_after_execute(0) {}

// Takes no lock, so the caller must hold the cache's lock, as load() does. After a failure the
// list is empty and the cache isn't marked valid, so a later call can read again.
int freshen_dll_extensions(norva_database_class* db) {
    static const char name[] = "freshen_dll_extensions";
    if (qeb_is_domain_cache_valid(db, EXTENSIONS_CACHE)) return DARE_OK;
    norva_log_debug() << name << ": re-reading dll_extension information from the database" << norva_log_eol;
    auto& records = cache().records;
    records.clear();
    odbc_stmt_class stmt(db->get_dbc());
    norva_string_class columns[7];
    int failed = stmt.execute("select event_type, dll_name, function_name, is_enabled, ignore_return_code, "
                              "unload_after_execute, usage_comments from dare_dll_extension") != 0;
    // Binds the columns in the order of the select, with numbers starting at 1, so columns[0]
    // receives event_type. The indexes used in the fetch loop depend on that order.
    for (int i = 0; i < 7 && !failed; ++i) failed = stmt.bind(i + 1, columns[i]) != 0;
    if (failed) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc;
    // Each fetch refills the same seven strings, so their values are copied into a new record
    // before the next one.
    while ((rc = stmt.fetch()) == 0) {
        dare_dll_extension_record_class* r = new dare_dll_extension_record_class;
        r->event_type = columns[0];
        r->dll_name = columns[1];
        r->function_name = columns[2];
        r->is_enabled = dare_flag_begins_with_t(columns[3]);
        r->ignore_return_code = dare_flag_begins_with_t(columns[4]);
        r->unload_after_execute = dare_flag_begins_with_t(columns[5]);
        r->usage_comments = columns[6];
        records.emplace_back(r);
    }
    // 100 is ODBC's code for no more rows. Any other code means the read broke off early, and a
    // partial list is dropped instead of being used as complete.
    if (stmt.close() != 0 || rc != 100) {
        records.clear();
        return DARE_DATABASE_FAILURE;
    }
    // Marked valid only after a complete read. An empty table counts as one too, and is then not
    // read again on every event.
    qeb_set_domain_cache_valid(EXTENSIONS_CACHE);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(records.size()) << " dll_extension records"
                      << norva_log_eol;
    return DARE_OK;
}

int dare_dll_extension_record_class::load(norva_database_class* db, const char* wanted_type) {
    static const char name[] = "dare_dll_extension_record_class::load";
    norva_string_class wanted = wanted_type ? wanted_type : "";
    {
        norva_lock_guard hold(cache().lock);
        int rc = freshen_dll_extensions(db);
        if (rc != DARE_OK) return rc;
        for (auto& r : cache().records) {
            // The first record of the type wins; further rows with the same event_type are never
            // reached.
            if (r->event_type != wanted) continue;
            event_type = r->event_type;
            dll_name = r->dll_name;
            function_name = r->function_name;
            is_enabled = r->is_enabled;
            ignore_return_code = r->ignore_return_code;
            unload_after_execute = r->unload_after_execute;
            usage_comments = r->usage_comments;
            return DARE_OK;
        }
    }
    norva_log_info() << name << ": failed to find dll extension for event_type\"" << wanted << "\"" << norva_log_eol;
    return DARE_NOT_FOUND;
}

namespace {

// Looks the event up: 1 when an enabled extension is to run.
int should_run(dare_dll_extension_record_class& r, norva_database_class* db, const char* event_type) {
    static const char name[] = "dare_dll_extension_record_class::load_and_execute_extension";
    int rc = r.load(db, event_type);
    // Any failure counts as nothing to run, including a failed database read, so the caller of
    // load_and_execute_extension() gets 0 in that case.
    if (rc != DARE_OK) {
        norva_log_debug() << name << ": failed to find dll extension, code is " << rc << ", ignoring"
                          << norva_log_eol;
        return 0;
    }
    return r.is_enabled;
}

}  // namespace

int dare_dll_extension_record_class::load_and_execute_extension(norva_database_class* db, const char* type,
                                                                const char* text) {
    return should_run(*this, db, type) ? execute_extension(text) : DARE_OK;
}

int dare_dll_extension_record_class::load_and_execute_extension(norva_database_class* db, const char* type,
                                                                const char* text, dare_extension_value value) {
    return should_run(*this, db, type) ? execute_extension(text, value) : DARE_OK;
}

int dare_dll_extension_record_class::load_and_execute_extension(norva_database_class* db, const char* type,
                                                                const char* text1, const char* text2,
                                                                const char* text3) {
    return should_run(*this, db, type) ? execute_extension(text1, text2, text3) : DARE_OK;
}

// The text is both the argument and the uid to guard. Two threads that save departments both pass
// "DEPARTMENT" to their table event, so if one library call is under way the other waits.
int dare_dll_extension_record_class::execute_extension(const char* text) {
    return run_extension(*this, text, [&](port::win::FARPROC entry) {
        // The cast checks nothing, so the library's function must really have the signature that
        // goes with this overload.
        return reinterpret_cast<dare_extension_text_fn>(entry)(text);
    });
}

int dare_dll_extension_record_class::execute_extension(const char* text, dare_extension_value value) {
    return run_extension(*this, text, [&](port::win::FARPROC entry) {
        return reinterpret_cast<dare_extension_text_value_fn>(entry)(text, value);
    });
}

// Only text1 is guarded: calls that share just text2 or text3 may run at the same time.
int dare_dll_extension_record_class::execute_extension(const char* text1, const char* text2, const char* text3) {
    return run_extension(*this, text1, [&](port::win::FARPROC entry) {
        return reinterpret_cast<dare_extension_three_texts_fn>(entry)(text1, text2, text3);
    });
}

int test_and_set_active_uid(const char* object_uid) {
    static const char name[] = "test_and_set_active_uid";
    // Without a uid nothing is recorded and the call goes ahead unguarded, so extensions called
    // with an empty text may overlap.
    if (!object_uid || !*object_uid) {
        norva_log_error() << name << ": ignoring null object_uid" << norva_log_eol;
        return DARE_OK;
    }
    norva_string_class uid = object_uid;
    std::thread::id me = std::this_thread::get_id();
    for (;;) {
        {
            // Held for the search and the insertion together, so two threads can't both find the
            // uid free. It is released before the sleep, or the owner could never clear its entry.
            norva_lock_guard hold(active().lock);
            const active_uid* found = nullptr;
            for (auto& a : active().uids)
                if (a.uid == uid) found = &a;
            if (!found) {
                active().uids.push_back(active_uid{uid, me});
                return DARE_OK;
            }
            // Waiting for itself would never end.
            if (found->owner == me) {
                norva_log_error() << name << ": object_uid\"" << uid
                                  << "\" is already active on this thread, not waiting" << norva_log_eol;
                return DARE_BAD_VALUE;
            }
        }
        norva_log_info() << name << ": object_uid\"" << uid << "\" is already active, will wait " << ACTIVE_RETRY_S
                         << " seconds and try again" << norva_log_eol;
        // Waits 3 * 1000 = 3000 ms and looks again, with no limit on the number of tries. An owner
        // that never clears its uid keeps the others waiting.
        port::sleep_ms(ACTIVE_RETRY_S * 1000);
    }
}

int clear_active_uid(const char* object_uid) {
    static const char name[] = "clear_active_uid";
    if (!object_uid || !*object_uid) {
        norva_log_error() << name << ": ignoring null object_uid" << norva_log_eol;
        return DARE_OK;
    }
    norva_string_class uid = object_uid;
    {
        norva_lock_guard hold(active().lock);
        auto& uids = active().uids;
        for (auto it = uids.begin(); it != uids.end(); ++it) {
            if (it->uid != uid) continue;
            // Stops after one entry, as a uid is listed at most once. The owner isn't compared, so
            // only the thread that set the uid should clear it.
            uids.erase(it);
            return DARE_OK;
        }
    }
    norva_log_error() << name << ": failed to find object_uid\"" << uid << "\" in list of active uids"
                      << norva_log_eol;
    return DARE_OK;
}

dare_active_uid_guard::dare_active_uid_guard(const char* object_uid)
    : uid_(object_uid ? object_uid : ""), status_(test_and_set_active_uid(object_uid)) {}

dare_active_uid_guard::~dare_active_uid_guard() {
    // With a failed status the entry belongs to an outer guard on this thread, and clearing it
    // here would let other threads in while that outer call is still running. An empty uid was
    // never listed.
    if (status_ == DARE_OK && !uid_.empty()) clear_active_uid(uid_.text());
}
