/*
 * Holds separate start-up steps, from the single-instance lock and the logs to the database
 * connection and the image cache size. station_read_connection_values fills the values that
 * station_connect_database takes. For the Vantrel edition, vantrel_install_database writes the
 * data source and points ODBC at it, so it has to run before that source is connected. The lock's
 * handle is the only state kept here between calls.
 */
#include "app/station_startup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "port/gdi/gdi.h"
#include "port/sys/mutex.h"
#include "port/ui/screens.h"
#include "port/ui/ui.h"
// After the window headers: the ODBC headers define BOOL.
#include <sql.h>
#include <sqlext.h>

namespace {
port::win::HANDLE g_instance_mutex;
}

int station_take_instance_lock() {
    static const char name[] = "station_take_instance_lock";
    // A second call in the same process succeeds here; CreateMutex would otherwise find this
    // process's own mutex and report another display.
    if (g_instance_mutex) return 0;
    port::win::HANDLE mutex = port::win::CreateMutex(nullptr, port::win::FALSE, STATION_MUTEX_NAME);
    if (!mutex) {
        norva_log_error() << name << ": cannot create the mutex " << STATION_MUTEX_NAME << ", code is "
                          << port::win::GetLastError() << norva_log_eol;
        return -1;
    }
    // CreateMutex gives a valid handle even when the mutex exists, and only the last error tells
    // the two cases apart, so it is read before another call can change it. The extra handle is
    // closed, as it would keep the mutex alive.
    if (port::win::GetLastError() == port::win::ERROR_ALREADY_EXISTS) {
        norva_log_error() << name << ": another display is already running" << norva_log_eol;
        port::win::CloseHandle(mutex);
        return -1;
    }
    g_instance_mutex = mutex;
    return 0;
}

void station_release_instance_lock() {
    if (g_instance_mutex) {
        port::win::CloseHandle(g_instance_mutex);
        g_instance_mutex = nullptr;
    }
}

// The parser judges the text first, and a refusal ends the call. Debug and info are then set again
// through "*.debug" or "*.info": "7", for instance, gives level 7 and so "*.debug". Other levels
// stay as the first parse left them.
int station_apply_log_level(const char* text) {
    if (!text || norva_log_parse_level(text) != 0) return -1;
    int32_t level = 0;
    if (norva_log_word_is_prefix(text, "debug") || std::atoi(text) == 7)
        level = 7;
    else if (norva_log_word_is_prefix(text, "info") || std::atoi(text) == 6)
        level = 6;
    if (level != 0) norva_log_parse_level(level == 7 ? "*.debug" : "*.info");
    return 0;
}

int station_read_connection_values(station_connection_values* values) {
    static const char name[] = "station_read_connection_values";
    // A refused registry file has logged its own reason and mend.
    int result = port::registry_store_read(STATION_REGISTRY_KEY, "db name", &values->name);
    if (result == -2) return -1;
    if (result != 0 || values->name.empty()) {
        norva_log_error() << name << ": no \"db name\" under " << STATION_REGISTRY_KEY << norva_log_eol;
        return -1;
    }
    // Only the name is required. These two results are not looked at, so a missing user or
    // password does not fail here.
    port::registry_store_read(STATION_REGISTRY_KEY, "db user", &values->user);
    port::registry_store_read(STATION_REGISTRY_KEY, "db password", &values->password);
    return 0;
}

int station_open_trace_log(const char* path) {
    static const char name[] = "station_open_trace_log";
    std::string mapped = port::map_path(path);
    if (mapped.empty()) return -1;  // the mapping said why
    // The folder is made first, open to its owner only, so that the log has a place to go. A slash
    // at position 0 means the root folder, which needs no making.
    std::string::size_type slash = mapped.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        norva_dir_class dir;
        if (dir.create(mapped.substr(0, slash).c_str(), 0700) != 0) return -1;
    }
    norva_log_set_file_name(path);
    // The file exists from here on, whatever the level: its path is shown.
    norva_log_audit() << name << ": trace log of " << norva_log_get_app_name() << " started" << norva_log_eol;
    return 0;
}

int station_connect_database(norva_database_class* database, const station_connection_values& values) {
    static const char name[] = "station_connect_database";
    database->set_data_source(values.name.c_str());
    database->set_user(values.user.c_str());
    database->set_password(values.password.c_str());
    if (database->connect() != 0) {
        norva_log_error() << name << ": cannot connect to data source " << values.name
                          << " as user " << values.user << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- the Vantrel edition -----------------------------------------------------------------------

std::string station_program_folder() {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length. For
    // /opt/station/rq the folder is /opt/station; a program directly under / gives an empty
    // string, which station_detect_vantrel answers with 0.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    const std::string exe(path, static_cast<size_t>(n));
    const std::string::size_type slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

int station_detect_vantrel(const std::string& program_folder) {
    struct stat st;
    for (const char* file : {VANTREL_DATABASE_FILE, VANTREL_DICOMDIR_FILE}) {
        const std::string path = program_folder + "/" + file;
        // Both must be regular files for a 1. An empty folder is refused before stat, which would
        // otherwise look in the root folder.
        if (program_folder.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    }
    return 1;
}

int vantrel_check_screen() {
    static const char name[] = "vantrel_check_screen";
    const int width = port::win::GetSystemMetrics(port::win::SM_CXSCREEN);
    const int height = port::win::GetSystemMetrics(port::win::SM_CYSCREEN);
    const port::win::HDC dc = port::win::GetDC(port::win::HWND());
    // Without a device context the depth is 0 and the check below fails. 800 x 600 in 24 bits just
    // passes, 799 x 600 does not.
    const int bits = dc ? port::win::GetDeviceCaps(dc, port::win::BITSPIXEL) : 0;
    if (dc) port::win::ReleaseDC(port::win::HWND(), dc);
    if (width < 800 || height < 600 || bits < 24) {
        norva_log_error() << name << ": the screen of " << width << " x " << height << " pixels in " << bits
                          << "-bit colour is too small: at least 800 x 600 in 24-bit colour is needed" << norva_log_eol;
        return -1;
    }
    return 0;
}

int vantrel_check_database_driver(std::string* driver) {
    static const char name[] = "vantrel_check_database_driver";
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        norva_log_error() << name << ": no ODBC environment" << norva_log_eol;
        return -1;
    }
    // The driver manager must be told the ODBC version before it lists drivers.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR description[256], attributes[1024];
    SQLSMALLINT description_length = 0, attributes_length = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    bool found = false;
    while (!found && SQL_SUCCEEDED(SQLDrivers(env, direction, description, sizeof description, &description_length,
                                              attributes, sizeof attributes, &attributes_length))) {
        direction = SQL_FETCH_NEXT;
        // The first description containing "sqlite3" wins, whatever its case; the caller's string
        // is left alone when none does.
        if (strcasestr(reinterpret_cast<const char*>(description), "sqlite3")) {
            *driver = reinterpret_cast<const char*>(description);
            found = true;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (!found) norva_log_error() << name << ": the SQLite3 ODBC driver is not installed" << norva_log_eol;
    return found ? 0 : -1;
}

namespace {

// Copies a file whole into a private file beside the target, then renames
// it into place.
int copy_private_file(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    const std::string part = to + ".part";
    // A leftover part file is removed so that O_EXCL can succeed; the file is then new and gets
    // mode 0600, not an old file's mode.
    unlink(part.c_str());
    const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int rc = out < 0 ? -1 : 0;
    char buffer[65536];
    while (rc == 0) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // write may take fewer bytes than asked: if 40000 of 65536 are taken, the next call offers
        // the other 25536.
        for (ssize_t done = 0; n > 0 && done < n && rc == 0;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) rc = -1;
            else done += w;
        }
        if (n < 0) rc = -1;
    }
    close(in);
    if (out >= 0 && (fsync(out) != 0 || close(out) != 0)) rc = -1;
    // The part file lies in the target's folder, so the rename swaps it in whole: a reader sees
    // the old file or the finished one. After a failure the target is unchanged.
    if (rc == 0 && rename(part.c_str(), to.c_str()) != 0) rc = -1;
    if (rc != 0) unlink(part.c_str());
    return rc;
}

// The odbc.ini text with the data source's section replaced by (or added as)
// section.
std::string with_section(const std::string& ini, const char* data_source, const std::string& section) {
    std::string out;
    bool skipping = false;
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos) end = ini.size();
        const std::string line = ini.substr(at, end - at);
        at = end + 1;
        // A header line turns skipping on or off, so the old section is dropped up to the next
        // header. The whole line must match apart from case; one with a trailing blank counts as
        // another section.
        if (!line.empty() && line[0] == '[') skipping = strcasecmp(line.c_str(), ("[" + std::string(data_source) + "]").c_str()) == 0;
        if (!skipping) out += line + "\n";
    }
    return out + section;
}

}  // namespace

int vantrel_install_database(const std::string& program_folder, const char* data_source, const std::string& driver) {
    static const char name[] = "vantrel_install_database";
    const std::string copy = port::map_path(VANTREL_DATABASE_COPY);
    norva_dir_class dir;
    // Success replaces the copy with the program folder's database, so changes made in an earlier
    // copy are lost.
    if (dir.create(copy.substr(0, copy.rfind('/')).c_str(), 0700) != 0 ||
        copy_private_file(program_folder + "/" VANTREL_DATABASE_FILE, copy) != 0) {
        norva_log_error() << name << ": could not copy the database " << program_folder << "/" VANTREL_DATABASE_FILE
                          << " to " << copy << norva_log_eol;
        return -1;
    }
    const std::string ini_path = port::root_folder() + "/odbc.ini";
    std::string ini;
    if (FILE* f = std::fopen(ini_path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) ini.append(buffer, n);
        std::fclose(f);
    }
    const std::string section =
        "[" + std::string(data_source) + "]\nDriver=" + driver + "\nDatabase=" + copy + "\nTimeout=5000\n";
    const std::string text = with_section(ini, data_source, section);
    const std::string part = ini_path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure, so a cut-off file does not replace the old one.
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    if (!written || rename(part.c_str(), ini_path.c_str()) != 0) {
        unlink(part.c_str());
        norva_log_error() << name << ": could not write the data source " << data_source << " into " << ini_path
                          << norva_log_eol;
        return -1;
    }
    // Set only once the file is in place; the driver manager uses this variable to find its data
    // sources.
    setenv("ODBCINI", ini_path.c_str(), 1);
    return 0;
}

// Above 136000000 bytes the cache takes 70 percent, else half. Dividing first keeps the product
// small, and the remainder is scaled apart: 1000000007 gives 700000000 + 4. 80000000 gives
// 40000000, raised to 45000000 except in the Vantrel edition; 70 percent of 8 GiB passes INT32_MAX
// and is cut to it.
int32_t station_image_cache_size(uint64_t physical_memory, int vantrel) {
    // 0.7 without the product overflowing.
    uint64_t size = physical_memory > 136000000u ? physical_memory / 10 * 7 + physical_memory % 10 * 7 / 10
                                                 : physical_memory / 2;
    if (size < 45000000u && !vantrel) size = 45000000u;
    return size > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}
