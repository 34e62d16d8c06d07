// Process-wide helpers of every table-backed service: the database's SQL
// dialect and its parameter markers, the current time and its date and time
// texts, the local host name, and single registry values.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"

enum {
    QEB_DATABASE_TYPE_UNKNOWN = 1,
    QEB_DATABASE_TYPE_ORACLE = 2,
    QEB_DATABASE_TYPE_SQRL = 3,
    QEB_DATABASE_TYPE_ACCESS = 4,
    QEB_DATABASE_TYPE_SQLSERVER = 5,
};

// The dialect code (2 to 5), determined on the first call and kept for the
// life of the process.
int32_t qeb_get_database_type(norva_database_class* db);
// The determination itself, without the process-wide value: GENERAL /
// DATABASE_TYPE, else the connection's kind. Never writes the setting back.
int32_t qeb_read_database_type(norva_database_class* db);

// ":n" on ORACLE, "?" on every other dialect.
void qeb_append_bind_marker(norva_database_class* db, norva_string_class& statement, int32_t n);
// The same for a known dialect code.
void qeb_append_bind_marker_for_type(int32_t database_type, norva_string_class& statement, int32_t n);

int32_t qeb_get_current_time();
// "%4d%02d%02d" and "%02d%02d%02d" in local time.
void qeb_format_date(int32_t time_value, norva_string_class& date);
void qeb_format_time(int32_t time_value, norva_string_class& time);
void qeb_format_date_and_time(int32_t time_value, norva_string_class& date, norva_string_class& time);

// The calling thread's 129-byte buffer holding the host name ("localhost"
// when it cannot be read). Callers copy the text before their next call.
const char* qeb_get_localhost_name();

// Registry roots. HKEY_LOCAL_MACHINE keys are stored under their own path;
// the others under their root's name and a backslash.
enum qeb_registry_root {
    QEB_HKEY_CLASSES_ROOT,
    QEB_HKEY_CURRENT_USER,
    QEB_HKEY_LOCAL_MACHINE,
    QEB_HKEY_USERS,
};

// 0 with the value; 20003 when the value is missing or 256 bytes or longer.
int get_registry_string(qeb_registry_root root, const char* key_path, const char* value_name,
                        norva_string_class& value);
// 0 or 20001.
int set_service_registry_string(qeb_registry_root root, const char* key_path, const char* value_name,
                                const char* value);
// 0 with the number; 20003 when missing or not a decimal number.
int get_registry_number(qeb_registry_root root, const char* key_path, const char* value_name, int32_t* value);
// 0 or 20001; stored as decimal text.
int set_service_registry_number(qeb_registry_root root, const char* key_path, const char* value_name,
                                int32_t value);
