/*
 * Determines once per process which SQL dialect the database speaks, and from that writes the
 * parameter markers for statements built elsewhere. The dialect comes from the GENERAL settings
 * or, failing that, from the kind of the connection, and is published through an atomic so that
 * later calls take no lock. The registry functions share one reader and one writer over a text
 * store: numbers are kept as decimal text, and values whose name looks like a password are masked
 * in the log. The time and host name helpers stand on their own.
 */
#include "platform/qeb_dialect.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "base/norva_thread.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_status.h"
#include "port/core/clock.h"
#include "port/core/registry_store.h"
#include "port/sys/host.h"

namespace {

// QEB_DATABASE_TYPE_UNKNOWN marks "not determined yet". The value leaves that state once and is
// not set back, so a changed DATABASE_TYPE setting takes effect only in a new process.
std::atomic<int32_t> g_database_type{QEB_DATABASE_TYPE_UNKNOWN};

norva_semaphore_class& type_lock() {
    static norva_semaphore_class lock(1);
    return lock;
}

// One buffer per thread: sender threads and their callers ask at once.
thread_local char t_host_name[129];

enum { REGISTRY_STRING_LIMIT = 256 };

// Local machine keys carry no root prefix, so a path there that itself began with "HKEY_USERS\"
// would land on the same stored key as one under QEB_HKEY_USERS. Changing a prefix makes values
// stored earlier under it unreachable.
std::string registry_key(qeb_registry_root root, const char* path) {
    std::string p = path ? path : "";
    switch (root) {
        case QEB_HKEY_LOCAL_MACHINE: return p;
        case QEB_HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT\\" + p;
        case QEB_HKEY_CURRENT_USER: return "HKEY_CURRENT_USER\\" + p;
        case QEB_HKEY_USERS: return "HKEY_USERS\\" + p;
    }
    return "HKEY_UNKNOWN\\" + p;
}

// Looks for "password" at every position and in any letter case, so a name such as "Db_Password_2"
// counts too. Names that express a secret in other words are logged in full.
bool is_secret(const char* value_name) {
    if (!value_name) return false;
    for (const char* p = value_name; *p; ++p)
        if (strncasecmp(p, "password", 8) == 0) return true;
    return false;
}

// The mask has a fixed length, so the log does not reveal how long the value is.
const char* shown(const char* value_name, const char* value) { return is_secret(value_name) ? "********" : value; }

// Decimal text of a 32-bit number, with nothing after it.
bool parse_number(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Trailing text is refused, so "12x" and "12 " fail, while strtoll itself skips leading blanks
    // and " 12" passes. The 32-bit limits need their own test because errno reports only what does
    // not fit a long long.
    if (errno != 0 || end == text.c_str() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Shared by the string and number readers, which pass their own name for the log. A refused store
// gives QEB_STEP_FAILED and any other failure QEB_NOT_FOUND, so callers can tell an unusable store
// from an absent value. The codes in the log lines are constants, not the store's result.
int read_value(const char* name, qeb_registry_root root, const char* key_path, const char* value_name,
               std::string* value) {
    if (!value_name) value_name = "";
    int rc = port::registry_store_read(registry_key(root, key_path).c_str(), value_name, value);
    if (rc == -2) {
        // The store is refused (not private to this user): as a key that cannot be opened.
        norva_log_error() << name << ": failed to open key \"" << (key_path ? key_path : "") << "\", code is " << 5
                          << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    if (rc != 0) {
        norva_log_info() << name << ": failed to find a value for key \"" << (key_path ? key_path : "")
                         << "\", item \"" << value_name << "\", code is " << 2 << norva_log_eol;
        return QEB_NOT_FOUND;
    }
    return QEB_OK;
}

int write_value(const char* name, qeb_registry_root root, const char* key_path, const char* value_name,
                const std::string& value) {
    if (!value_name) value_name = "";
    if (port::registry_store_write(registry_key(root, key_path).c_str(), value_name, value.c_str()) != 0) {
        norva_log_error() << name << ": failed to set key \"" << (key_path ? key_path : "") << "\", parameter \""
                          << value_name << "\", code is " << errno << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    // The text goes through shown() so that a password does not reach the debug log; keep that
    // when changing this line.
    norva_log_debug() << name << ": parameter_name \"" << value_name << "\" has been set to \""
                      << shown(value_name, value.c_str()) << "\"" << norva_log_eol;
    return QEB_OK;
}

}  // namespace

// Logs under the name of qeb_get_database_type, so look there for its lines. Any failure to get
// the setting, not only a missing one, falls back to the connection's kind.
int32_t qeb_read_database_type(norva_database_class* db) {
    static const char name[] = "qeb_get_database_type";
    norva_string_class text;
    qeb_ini_class ini;
    int rc = ini.get_ini_value(db, "GENERAL", "DATABASE_TYPE", text);
    if (rc != 0) {
        switch (db->get_dbc()->get_database_kind()) {
            case ODBC_KIND_ORACLE: text = "ORACLE"; break;
            case ODBC_KIND_SQRL: text = "SQRL"; break;
            case ODBC_KIND_ACCESS: text = "ACCESS"; break;
            case ODBC_KIND_SQLSERVER: text = "SQLSERVER"; break;
            // The drivers in use here (SQLite, PostgreSQL) refuse ":n" markers.
            default: text = "ACCESS"; break;
        }
        norva_log_info() << name << ": failed to get database type from database, code is " << rc
                         << ", assuming default value of \"" << text << "\"" << norva_log_eol;
    }
    norva_log_debug() << name << ": database type is \"" << text << "\"" << norva_log_eol;
    if (text == "ORACLE") return QEB_DATABASE_TYPE_ORACLE;
    if (text == "SQRL") return QEB_DATABASE_TYPE_SQRL;
    if (text == "ACCESS") return QEB_DATABASE_TYPE_ACCESS;
    if (text == "SQLSERVER") return QEB_DATABASE_TYPE_SQLSERVER;
    // A setting that exists but is not recognised ends as ORACLE and so yields ":n" markers. The
    // connection's kind is not asked in this case, unlike when the setting could not be read.
    norva_log_error() << name << ": unknown database type of \"" << text << "\", assuming ORACLE database type"
                      << norva_log_eol;
    return QEB_DATABASE_TYPE_ORACLE;
}

int32_t qeb_get_database_type(norva_database_class* db) {
    int32_t type = g_database_type.load(std::memory_order_acquire);
    if (type != QEB_DATABASE_TYPE_UNKNOWN) return type;
    // type_lock has a count of one, and the settings are read while it is held. Code reached from
    // qeb_read_database_type must therefore not call this function before the type is stored, or
    // the thread would wait for itself.
    norva_lock_guard hold(&type_lock());
    // Another thread may have stored the type while this one waited for the lock; without the
    // second look each waiting thread would read the setting again.
    type = g_database_type.load(std::memory_order_acquire);
    if (type != QEB_DATABASE_TYPE_UNKNOWN) return type;
    type = qeb_read_database_type(db);
    g_database_type.store(type, std::memory_order_release);
    return type;
}

// n is used only on ORACLE. With "?" the database counts the markers itself, so callers have to
// append them in ascending order for both styles to mean the same parameters.
void qeb_append_bind_marker_for_type(int32_t database_type, norva_string_class& statement, int32_t n) {
    if (database_type == QEB_DATABASE_TYPE_ORACLE) {
        statement += ':';
        statement += n;
    } else {
        statement += '?';
    }
}

void qeb_append_bind_marker(norva_database_class* db, norva_string_class& statement, int32_t n) {
    qeb_append_bind_marker_for_type(qeb_get_database_type(db), statement, n);
}

int32_t qeb_get_current_time() { return static_cast<int32_t>(port::wall_ms() / 1000); }

void qeb_format_date_and_time(int32_t time_value, norva_string_class& date, norva_string_class& time) {
    struct tm t;
    // A time the conversion refuses reads as the zero calendar time.
    if (!norva_localtime(static_cast<time_t>(time_value), &t)) std::memset(&t, 0, sizeof t);
    char buffer[64];
    // tm counts years from 1900 and months from 0. The zeroed structure of a refused time
    // therefore prints as "19000100" with the time "000000", a date that no real time can produce.
    std::snprintf(buffer, sizeof buffer, "%4d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    date = buffer;
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    time = buffer;
}

void qeb_format_date(int32_t time_value, norva_string_class& date) {
    norva_string_class unused;
    qeb_format_date_and_time(time_value, date, unused);
}

void qeb_format_time(int32_t time_value, norva_string_class& time) {
    norva_string_class unused;
    qeb_format_date_and_time(time_value, unused, time);
}

const char* qeb_get_localhost_name() {
    static const char name[] = "qeb_get_localhost_name";
    { norva_ip_class socket_software; }
    std::string host;
    int rc = port::get_host_name(host);
    if (rc != 0 || host.empty()) {
        norva_log_error() << name << ": unable to get host name" << ", error code " << errno
                          << ", assuming a default value of \"localhost\"" << norva_log_eol;
        host = "localhost";
    }
    // Names longer than 128 bytes are cut to fit. The next call on the same thread overwrites the
    // text.
    std::snprintf(t_host_name, sizeof t_host_name, "%s", host.c_str());
    return t_host_name;
}

int get_registry_string(qeb_registry_root root, const char* key_path, const char* value_name,
                        norva_string_class& value) {
    static const char name[] = "get_registry_string";
    std::string text;
    int rc = read_value(name, root, key_path, value_name, &text);
    if (rc != 0) return rc;
    // The longest text accepted is 255 bytes. A longer one is reported as not found instead of
    // being cut, and the caller's value stays as it was.
    if (text.size() >= REGISTRY_STRING_LIMIT) {
        norva_log_info() << name << ": failed to find a value for key \"" << (key_path ? key_path : "")
                         << "\", item \"" << value_name << "\", code is " << 234 << norva_log_eol;
        return QEB_NOT_FOUND;
    }
    value = text;
    norva_log_info() << name << ": found a value of \"" << shown(value_name, text.c_str()) << "\" for \""
                     << value_name << "\"" << norva_log_eol;
    return QEB_OK;
}

int set_service_registry_string(qeb_registry_root root, const char* key_path, const char* value_name,
                                const char* value) {
    static const char name[] = "set_service_registry_string";
    return write_value(name, root, key_path, value_name, value ? value : "");
}

int get_registry_number(qeb_registry_root root, const char* key_path, const char* value_name, int32_t* value) {
    static const char name[] = "get_registry_number";
    std::string text;
    int rc = read_value(name, root, key_path, value_name, &text);
    if (rc != 0) return rc;
    int32_t number = 0;
    // Text that is not a 32-bit decimal number is reported like a missing value, and the caller's
    // number is left alone, so a default put there beforehand survives.
    if (!parse_number(text, &number)) {
        norva_log_info() << name << ": failed to find a value for key \"" << (key_path ? key_path : "")
                         << "\", item \"" << value_name << "\", code is " << 13 << norva_log_eol;
        return QEB_NOT_FOUND;
    }
    *value = number;
    norva_log_info() << name << ": found a value of " << (is_secret(value_name) ? "********" : std::to_string(number))
                     << " for \"" << value_name << "\"" << norva_log_eol;
    return QEB_OK;
}

int set_service_registry_number(qeb_registry_root root, const char* key_path, const char* value_name,
                                int32_t value) {
    static const char name[] = "set_service_registry_number";
    // to_string writes only digits and a possible minus sign, which parse_number accepts over the
    // whole 32-bit range, so a stored number reads back unchanged.
    return write_value(name, root, key_path, value_name, std::to_string(value));
}
