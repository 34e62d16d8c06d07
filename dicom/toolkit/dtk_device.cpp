/*
 * Loads the tables dtk_device, dtk_device_service and dtk_uid into two process-wide caches and
 * answers lookups from them. A lookup takes its cache's lock and, when the load time is 0, runs
 * the loader under that lock; a failed load drops the cache, so the next lookup tries again.
 * Loading the devices resolves the titles of each service through the UID cache, so the UID lock
 * is taken while the device lock is held. Code that needs both locks must keep that order, device
 * first, or two threads can block each other.
 */
#include "dicom/toolkit/dtk_device.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_status.h"
#include "port/core/clock.h"

namespace {

// Cuts the text to size - 1 characters and terminates it. A null source gives an empty string; a
// null buffer or a size of 0 or less leaves the output untouched.
void copy_text(char* out, int32_t size, const char* in) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", in ? in : "");
}

int64_t now_seconds() {
    // Whole seconds: 1999 ms gives 1, while 999 ms divides to 0 and is raised to 1 so that a
    // finished load cannot look like a missing one.
    int64_t t = port::wall_ms() / 1000;
    return t > 0 ? t : 1;  // 0 means "never loaded"
}

// One row of dtk_uid. Both fields start empty and hold at most 64 characters and the terminating
// zero.
class uid_record : public norva_refable_class {
public:
    uid_record() {
        title[0] = 0;
        value[0] = 0;
    }
    char title[65];
    char value[65];
};

// A process-wide cache: a counted list under its own lock, with the time of
// its last complete load.
struct cache_state {
    // Held during a whole load and during each walk over the list, so no lookup sees a half-filled
    // list or loses it midway.
    norva_semaphore_class lock{1};
    norva_list_class* list = nullptr;
    // Nonzero only after a load that ran to its end, which also means that list is not null. The
    // lookups rely on this and walk the list without testing the pointer.
    int64_t load_time = 0;
};

cache_state& device_cache() {
    // Created on first use and never deleted, so the cache and its lock stay valid for code that
    // still runs while the process shuts down.
    static cache_state* c = new cache_state;
    return *c;
}

cache_state& uid_cache() {
    static cache_state* c = new cache_state;
    return *c;
}

template <class T>
void drop_cache(cache_state& c) {
    if (c.list) {
        // The counted references must be given back before the list that carries them is deleted.
        norva_ref_list_clear<T>(*c.list);
        delete c.list;
        c.list = nullptr;
    }
    c.load_time = 0;
}

template <class T>
void renew_cache(cache_state& c) {
    // Dropping first also sets the load time to 0, so the new empty list does not count as loaded
    // until its loader has finished.
    drop_cache<T>(c);
    c.list = new norva_list_class;
}

}  // namespace

dtk_service_record::dtk_service_record() {
    service_uid[0] = 0;
    xfer_syntax_uid[0] = 0;
    relational[0] = 0;
    role[0] = 0;
}

dtk_device_record::dtk_device_record() { device_title[0] = 0; }

// Gives back the references that dtk_load_device_services put in the list.
dtk_device_record::~dtk_device_record() { norva_ref_list_clear<dtk_service_record>(services); }

// Replaces the device list, then fills in the services of each device. It takes no lock itself;
// dtk_for_each_device_service calls it with the device lock held. On failure the partial list
// stays with a load time of 0, and that caller drops it.
int dtk_load_devices(qsl_database_handle_class* handle) {
    static const char name[] = "dtk_load_devices";
    cache_state& c = device_cache();
    renew_cache<dtk_device_record>(c);
    // Stays in scope until the function returns, so it spans the loading of the services as well
    // as that of the devices.
    dtk_database_connection_guard hold(handle);
    odbc_dbc_class* pool = dtk_get_dbc(handle);
    if (!pool) return DTK_DATABASE_FAILED;
    {
        odbc_stmt_class stmt(pool);
        char title[65];
        if (stmt.execute("select device_title from dtk_device") != 0) return DTK_DATABASE_FAILED;
        if (stmt.bind(1, title, sizeof title) != 0) return DTK_DATABASE_FAILED;
        int rc;
        for (;;) {
            std::memset(title, 0, sizeof title);
            rc = stmt.fetch();
            if (rc != 0) break;
            norva_log_debug() << name << ": device_title is " << '"' << title << '"' << norva_log_eol;
            auto* device = new dtk_device_record;
            copy_text(device->device_title, sizeof device->device_title, title);
            norva_ref_list_push_back(*c.list, device);
        }
        // Only the end of the data counts as a complete read. Any other code that ends the loop
        // means rows may be lacking, so the load fails.
        if (rc != SQL_NO_DATA_FOUND) return DTK_DATABASE_FAILED;
        if (stmt.close() != 0) return DTK_DATABASE_FAILED;
    }
    norva_log_debug() << name << ": about to load device services" << norva_log_eol;
    int rc = dtk_load_device_services(handle);
    if (rc != 0) return rc;
    norva_log_debug() << name << ": finished loading device services" << norva_log_eol;
    // Set last, after the services too: an earlier stamp would let a device without its services
    // pass as loaded.
    c.load_time = now_seconds();
    return 0;
}

// Runs one query per cached device and appends the rows to its list. It does not empty the lists
// first, so it expects devices fresh from dtk_load_devices; a second run would double their
// services.
int dtk_load_device_services(qsl_database_handle_class* handle) {
    static const char name[] = "dtk_load_device_services";
    cache_state& c = device_cache();
    if (!c.list) return 0;
    odbc_dbc_class* pool = dtk_get_dbc(handle);
    if (!pool) return DTK_DATABASE_FAILED;
    for (norva_listable_class* n = c.list->first(); n && n != c.list->sentinel(); n = n->next()) {
        dtk_device_record* device = norva_ref_list_element<dtk_device_record>(n);
        odbc_stmt_class stmt(pool);
        // The title goes as a parameter: a quote in it must stay data.
        if (stmt.prepare("select service_title, xfer_syntax_title, relational, role from dtk_device_service "
                         "where device_title = ?") != 0)
            return DTK_DATABASE_FAILED;
        char key[65];
        copy_text(key, sizeof key, device->device_title);
        odbc_len key_ind = SQL_NTS;
        // ODBC reads a bound parameter only at execution, so key and key_ind must live until then.
        // SQL_NTS makes the terminating zero mark the length, and 64 is the buffer without that
        // zero.
        if (stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, key, 64, &key_ind, SQL_VARCHAR) != 0) return DTK_DATABASE_FAILED;
        char service[65], xfer[65], relational[2], role[4];
        odbc_len relational_ind = 0, role_ind = 0;
        if (stmt.bind(1, service, sizeof service) != 0 || stmt.bind(2, xfer, sizeof xfer) != 0 ||
            stmt.bind(3, SQL_C_CHAR, relational, sizeof relational, &relational_ind) != 0 ||
            stmt.bind(4, SQL_C_CHAR, role, sizeof role, &role_ind) != 0)
            return DTK_DATABASE_FAILED;
        if (stmt.execute_prepared() != 0) return DTK_DATABASE_FAILED;
        int rc;
        for (;;) {
            // Clears the text of the previous row, since a NULL column leaves its bound buffer as
            // it was and reports itself through the indicator only.
            service[0] = xfer[0] = relational[0] = role[0] = 0;
            rc = stmt.fetch();
            if (rc != 0) break;
            if (relational_ind == SQL_NULL_DATA) relational[0] = 0;
            if (role_ind == SQL_NULL_DATA) role[0] = 0;
            norva_log_debug() << name << ": service_title is " << '"' << service << '"' << ", xfer_syntax_title is "
                              << '"' << xfer << '"' << ", relational is " << '"' << relational << '"'
                              << ", role is " << '"' << role << '"' << norva_log_eol;
            // The counted pointer releases the record when one of the two lookups below returns
            // early, before the list has a reference to it.
            norva_ref_ptr<dtk_service_record> record = new dtk_service_record;
            // The first lookup may load all of dtk_uid while this statement is still open. A title
            // without a value ends the load for all devices, not just for this one.
            int code = dtk_get_uid_value(handle, service, record->service_uid, sizeof record->service_uid);
            if (code != 0) return code;
            norva_log_debug() << name << ": service_uid is " << '"' << record->service_uid << '"' << norva_log_eol;
            code = dtk_get_uid_value(handle, xfer, record->xfer_syntax_uid, sizeof record->xfer_syntax_uid);
            if (code != 0) return code;
            norva_log_debug() << name << ": xfer_syntax_uid is " << '"' << record->xfer_syntax_uid << '"'
                              << norva_log_eol;
            copy_text(record->relational, sizeof record->relational, relational);
            copy_text(record->role, sizeof record->role, role);
            norva_ref_list_push_back(device->services, record.get());
        }
        if (rc != SQL_NO_DATA_FOUND) return DTK_DATABASE_FAILED;
        if (stmt.close() != 0) return DTK_DATABASE_FAILED;
    }
    return 0;
}

// Works like dtk_load_devices: new list, rows appended in the order fetched, load time set last.
// It takes no lock, since dtk_get_uid_value already holds it when calling.
int dtk_load_uids(qsl_database_handle_class* handle) {
    static const char name[] = "dtk_load_uids";
    cache_state& c = uid_cache();
    renew_cache<uid_record>(c);
    dtk_database_connection_guard hold(handle);
    odbc_dbc_class* pool = dtk_get_dbc(handle);
    if (!pool) return DTK_DATABASE_FAILED;
    odbc_stmt_class stmt(pool);
    char title[65], value[65];
    if (stmt.execute("select uid_title, uid_value from dtk_uid") != 0) return DTK_DATABASE_FAILED;
    if (stmt.bind(1, title, sizeof title) != 0 || stmt.bind(2, value, sizeof value) != 0) return DTK_DATABASE_FAILED;
    int rc;
    for (;;) {
        title[0] = value[0] = 0;
        rc = stmt.fetch();
        if (rc != 0) break;
        norva_log_debug() << name << ": uid_title is " << '"' << title << '"' << ", uid_value is " << '"' << value
                          << '"' << norva_log_eol;
        auto* record = new uid_record;
        copy_text(record->title, sizeof record->title, title);
        copy_text(record->value, sizeof record->value, value);
        norva_ref_list_push_back(*c.list, record);
    }
    if (rc != SQL_NO_DATA_FOUND) return DTK_DATABASE_FAILED;
    if (stmt.close() != 0) return DTK_DATABASE_FAILED;
    c.load_time = now_seconds();
    return 0;
}

int dtk_get_uid_value(qsl_database_handle_class* handle, const char* title, char* buffer, int32_t size) {
    static const char name[] = "dtk_get_uid_value";
    cache_state& c = uid_cache();
    const char* t = title ? title : "";
    // The lookup stays under the lock too: a failed load elsewhere may drop
    // the cache at any time.
    norva_lock_guard g(c.lock);
    if (c.load_time == 0) {
        norva_log_debug() << name << ": about to load uids" << norva_log_eol;
        int rc = dtk_load_uids(handle);
        if (rc != 0) {
            drop_cache<uid_record>(c);
            return rc;
        }
        norva_log_debug() << name << ": finished loading uids" << norva_log_eol;
    }
    for (norva_listable_class* n = c.list->first(); n && n != c.list->sentinel(); n = n->next()) {
        uid_record* r = norva_ref_list_element<uid_record>(n);
        // Exact case, and the first match wins when a title occurs twice. The value is copied out
        // while the lock is held, so the caller keeps no pointer into the cache.
        if (std::strcmp(r->title, t) == 0) {
            copy_text(buffer, size, r->value);
            norva_log_debug() << name << ": found uid_title " << '"' << t << '"' << " with uid_value " << '"'
                              << r->value << '"' << norva_log_eol;
            return 0;
        }
    }
    norva_log_error() << name << ": unable to find uid value for uid title " << '"' << t << '"' << norva_log_eol;
    return DTK_NO_MORE;
}

// The visitor runs with the device lock held, so it must not call functions here that take that
// lock, and a record it wants to use later needs a copy or a counted reference.
int dtk_for_each_device_service(qsl_database_handle_class* handle, const char* device,
                                const std::function<void(const dtk_service_record&)>& visit) {
    static const char name[] = "dtk_negotiate";
    cache_state& c = device_cache();
    norva_lock_guard g(c.lock);
    if (c.load_time == 0) {
        norva_log_debug() << name << ": about to load devices" << norva_log_eol;
        int rc = dtk_load_devices(handle);
        if (rc != 0) {
            drop_cache<dtk_device_record>(c);
            return rc;
        }
        norva_log_debug() << name << ": finished loading devices" << norva_log_eol;
    }
    const char* d = device ? device : "";
    for (norva_listable_class* n = c.list->first(); n && n != c.list->sentinel(); n = n->next()) {
        dtk_device_record* r = norva_ref_list_element<dtk_device_record>(n);
        // The walk goes on after a match, so two rows with the same title both have their services
        // visited. An unknown device gives no visit and still returns 0.
        if (std::strcmp(r->device_title, d) != 0) continue;
        for (norva_listable_class* s = r->services.first(); s && s != r->services.sentinel(); s = s->next())
            visit(*norva_ref_list_element<dtk_service_record>(s));
    }
    return 0;
}

int64_t dtk_device_cache_load_time() {
    cache_state& c = device_cache();
    // Waits for a load in progress, so the answer is the time of a finished load or 0.
    norva_lock_guard g(c.lock);
    return c.load_time;
}

int64_t dtk_uid_cache_load_time() {
    cache_state& c = uid_cache();
    norva_lock_guard g(c.lock);
    return c.load_time;
}

// The inner block releases the device lock before the UID lock is taken, so the two are never held
// together here.
void dtk_forget_device_caches() {
    {
        cache_state& c = device_cache();
        norva_lock_guard g(c.lock);
        drop_cache<dtk_device_record>(c);
    }
    cache_state& c = uid_cache();
    norva_lock_guard g(c.lock);
    drop_cache<uid_record>(c);
}
