/*
 * Serves site settings from process-wide copies and builds new UIDs on top of one of them. Each
 * text getter passes its own cached_setting, cache name and select statement to read_setting,
 * which goes to the database only when the named cache is not valid. The flag and mode getters
 * call the text getters and interpret the result. dare_generate_uid reads the site prefix the same
 * way, then joins it with the address, date, time and a counter value. The settings and the
 * counter range are static, so threads share them and rely on the locks.
 */
#include "archive/dare_site.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "port/sys/host.h"

namespace {

// The DICOM limit for a whole UID, separators included.
const int32_t MAX_UID_LENGTH = 64;
const char DEFAULT_SITE_PREFIX[] = "1.2.124.806417";
const char FALLBACK_ADDRESS[] = "127.0.0.1";

// One setting's kept text and the semaphore that guards it. The single permit lets one thread at a
// time check, refresh or copy the text.
struct cached_setting {
    norva_semaphore_class lock{1};
    norva_string_class text;
};

// Holds the setting's semaphore for a scope, so that every return path of read_setting releases
// it. Copying is deleted because a second destructor would signal twice and let two threads in.
class setting_lock {
public:
    explicit setting_lock(cached_setting& s) : s_(s) { s_.lock.wait(); }
    ~setting_lock() { s_.lock.signal(); }
    setting_lock(const setting_lock&) = delete;
    setting_lock& operator=(const setting_lock&) = delete;

private:
    cached_setting& s_;
};

// The common reader: the cached text while the named cache is valid, else
// the column read afresh.
int read_setting(norva_database_class* db, const char* name, cached_setting& setting, const char* cache_name,
                 const char* statement, char* buffer, int32_t size) {
    // Taken before the validity check, so threads that arrive during a refresh wait and then find
    // the cache valid instead of each running the select. It also keeps the text from changing
    // while it is copied out.
    setting_lock hold(setting);
    if (qeb_is_domain_cache_valid(db, cache_name)) {
        dare_copy_text(setting.text, buffer, size);
        return DARE_OK;
    }
    norva_log_debug() << name << ": re-reading site information from the database" << norva_log_eol;
    odbc_stmt_class stmt(db->get_dbc());
    // The column goes into a local first, so a failed fetch or close leaves the kept text as it
    // was.
    norva_string_class read;
    if (stmt.execute(statement) != 0 || stmt.bind(1, read) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    // Closed before the fetch result is judged, so the statement is finished on each path. A
    // failed close therefore counts as a database failure even when the fetch found no row.
    if (stmt.close() != 0) return DARE_DATABASE_FAILURE;
    // 100 is the ODBC code for no data, here an empty dare_site table. The cache is not marked
    // valid, so the next call runs the select again.
    if (rc == 100) return DARE_NOT_FOUND;
    if (rc != 0) return DARE_DATABASE_FAILURE;
    setting.text = read;
    // Marked only after the new text is stored; failures return earlier and so never validate an
    // old or empty text.
    qeb_set_domain_cache_valid(cache_name);
    dare_copy_text(setting.text, buffer, size);
    return DARE_OK;
}

// Each accessor owns one function-local static, constructed on first use. As each setting has its
// own semaphore, a slow read of one does not hold up callers of another.
cached_setting& site_prefix() { static cached_setting s; return s; }
cached_setting& raw_mode() { static cached_setting s; return s; }
cached_setting& ts_mode() { static cached_setting s; return s; }
cached_setting& to_specialty() { static cached_setting s; return s; }
cached_setting& to_body_part() { static cached_setting s; return s; }
cached_setting& oem_mode() { static cached_setting s; return s; }

// The getter call sits in the argument list of read_flag, so the text is filled before this body
// looks at it. A failed read gives flag 0, the same as a setting that is off; only the code tells
// them apart.
int read_flag(int rc, const char* text, int* flag) {
    *flag = rc == DARE_OK ? dare_flag_begins_with_t(text) : 0;
    return rc;
}

// Appends a component without its leading zeros, then the separator unless
// the text already ends in one.
void append_component(norva_string_class& uid, const char* component, int separator) {
    while (*component == '0') ++component;
    // DICOM forbids leading zeros in a component, so "093005" is added as "93005". A component of
    // zeros alone adds nothing, and the test below then avoids a doubled dot.
    uid += component;
    if (separator && (uid.length() == 0 || uid.text()[uid.length() - 1] != '.')) uid += ".";
}

}  // namespace

int dare_get_site_prefix(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_site_prefix";
    return read_setting(db, name, site_prefix(), "DARE_SITE_SITE_PREFIX", "select site_prefix from dare_site", buffer,
                        size);
}

int dare_get_raw_mode(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_raw_mode";
    return read_setting(db, name, raw_mode(), "DARE_SITE_RAW_MODE", "select raw_mode from dare_site", buffer, size);
}

int dare_get_ts_mode(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_ts_mode";
    return read_setting(db, name, ts_mode(), "DARE_SITE_TS_MODE", "select ts_mode from dare_site", buffer, size);
}

int dare_get_procedure_code_to_specialty(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_procedure_code_to_specialty";
    return read_setting(db, name, to_specialty(), "DARE_SITE_PROCEDURE_CODE_TO_SPECIALTY",
                        "select procedure_code_to_specialty from dare_site", buffer, size);
}

int dare_get_procedure_code_to_body_part(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_procedure_code_to_body_part";
    return read_setting(db, name, to_body_part(), "DARE_SITE_PROCEDURE_CODE_TO_BODY_PART",
                        "select procedure_code_to_body_part from dare_site", buffer, size);
}

int dare_get_oem_mode(norva_database_class* db, char* buffer, int32_t size) {
    static const char name[] = "dare_get_oem_mode";
    return read_setting(db, name, oem_mode(), "DARE_SITE_OEM_MODE", "select oem_mode from dare_site", buffer, size);
}

int dare_get_raw_mode(norva_database_class* db, int* flag) {
    static const char name[] = "dare_get_raw_mode";
    // Room for one character and the terminator: "true" arrives as "t", which is enough because
    // only the first letter decides.
    char text[2] = "";
    int rc = read_flag(dare_get_raw_mode(db, text, sizeof text), text, flag);
    if (rc != DARE_OK) norva_log_error() << name << ": failed to get raw mode, code is " << rc << norva_log_eol;
    return rc;
}

int dare_get_ts_mode(norva_database_class* db, int* flag) {
    static const char name[] = "dare_get_ts_mode";
    char text[2] = "";
    int rc = read_flag(dare_get_ts_mode(db, text, sizeof text), text, flag);
    if (rc != DARE_OK) norva_log_error() << name << ": failed to get ts mode, code is " << rc << norva_log_eol;
    return rc;
}

int dare_get_procedure_code_to_specialty(norva_database_class* db, int* flag) {
    static const char name[] = "dare_get_procedure_code_to_specialty";
    char text[2] = "";
    int rc = read_flag(dare_get_procedure_code_to_specialty(db, text, sizeof text), text, flag);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to get procedure_code_to_specialty, code is " << rc << norva_log_eol;
    return rc;
}

int dare_get_procedure_code_to_body_part(norva_database_class* db, int* flag) {
    static const char name[] = "dare_get_procedure_code_to_body_part";
    char text[2] = "";
    int rc = read_flag(dare_get_procedure_code_to_body_part(db, text, sizeof text), text, flag);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to get procedure_code_to_body_part, code is " << rc << norva_log_eol;
    return rc;
}

int dare_get_oem_mode(norva_database_class* db, int* mode) {
    static const char name[] = "dare_get_oem_mode";
    static const struct {
        const char* text;
        int mode;
    } modes[] = {{"UNKNOWN", DARE_OEM_MODE_UNKNOWN},
                 {"NORVA", DARE_OEM_MODE_NORVA},
                 {"BRISEL", DARE_OEM_MODE_BRISEL},
                 {"ZELTO", DARE_OEM_MODE_ZELTO}};
    *mode = DARE_OEM_MODE_UNKNOWN;
    char text[128] = "";
    int rc = dare_get_oem_mode(db, text, sizeof text);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to get oem_mode, code is " << rc << norva_log_eol;
        return rc;
    }
    // Case is ignored, so "norva" matches "NORVA". The text "UNKNOWN" returns success, while an
    // unlisted text leaves the same mode but returns DARE_BAD_VALUE.
    for (auto& m : modes) {
        if (strcasecmp(text, m.text) == 0) {
            *mode = m.mode;
            return DARE_OK;
        }
    }
    norva_log_error() << name << ": unknown oem_mode of \"" << text << "\"" << norva_log_eol;
    return DARE_BAD_VALUE;
}

int dare_generate_uid(norva_database_class* db, norva_string_class& uid) {
    static const char name[] = "dare_generate_uid";
    // This function's own range of the "uid" counter; touched only under the
    // counter's lock.
    static int32_t remaining = 0;
    static int32_t next = 0;
    char prefix[65] = "";
    // A failed prefix read does not stop the UID; the default stands in and the error is logged.
    if (dare_get_site_prefix(db, prefix, sizeof prefix) != DARE_OK) {
        std::snprintf(prefix, sizeof prefix, "%s", DEFAULT_SITE_PREFIX);
        norva_log_error() << name << ": unable to get iso site prefix from database" << ", using a default value of \""
                          << prefix << "\"" << norva_log_eol;
    }
    char address[32];
    uint8_t octets[4];
    if (port::get_first_ipv4_address(octets) == 0)
        std::snprintf(address, sizeof address, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    else
        std::snprintf(address, sizeof address, "%s", FALLBACK_ADDRESS);
    norva_string_class date, time;
    qeb_format_date_and_time(qeb_get_current_time(), date, time);
    qeb_counter_class counter(db);
    int32_t value = 0;
    // A counter failure returns here, before the caller's uid is touched.
    int rc = counter.get_next_value("uid", &value, 10, &remaining, &next);
    if (rc != 0) return rc;
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    norva_string_class built;
    // With the default prefix and the fallback address, the first two components and their dots
    // take 15 + 10 = 25 characters, leaving 39 for date, time and number. The number comes last
    // and takes no separator, since a UID may not end in a dot.
    append_component(built, prefix, 1);
    append_component(built, address, 1);
    append_component(built, date.text(), 1);
    append_component(built, time.text(), 1);
    append_component(built, number, 0);
    // Never hand out what is not a valid DICOM UID.
    if (built.length() > MAX_UID_LENGTH) {
        norva_log_error() << name << ": uid of " << built.length() << " characters is too long, site prefix is \""
                          << prefix << "\"" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    uid = built;
    return DARE_OK;
}
