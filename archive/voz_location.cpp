/*
 * Stores copies of archive objects in voz_location and picks the copy to read, with the help of
 * three lists that the whole process shares. The available-volume list is built from the
 * cache-volume list, so rebuilding the first may refresh the second. A search refreshes the
 * available list, reads the object's rows, looks up the volume of each and compares the usable
 * copies one against the best so far. AE priorities are asked for only when visibility and
 * locality leave a tie. A list is marked valid only after a complete read.
 */
#include "archive/voz_location.h"

#include <cstdio>

#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_service.h"

#include <sql.h>
#include <sqlext.h>

namespace {
// The check and the valid mark of a list have to use the same one of these names.
const char VOLUMES_CACHE[] = "VOZ_CACHE_VOLUMES";
const char AVAILABLE_CACHE[] = "VOZ_AVAILABLE_CACHE_VOLUMES";
const char PRIORITY_CACHE[] = "VOZ_PRIORITY_VOLUMES";
// Free space changes without the counter moving: the volumes are read again
// after this many seconds of use.
const int32_t volume_refresh_seconds = 300;

// The three lists of the process, each with its lock. The available-volumes
// lock is taken before the cache-volume lock, never after it.
struct voz_lists {
    // Each semaphore starts with one unit, so a thread that holds one must not take it again. The
    // helpers ending in _locked therefore leave the lock of their own list to the caller.
    norva_semaphore_class volume_lock{1};
    norva_semaphore_class available_lock{1};
    norva_semaphore_class priority_lock{1};
    // The lists hold counted references, so a record handed to a caller stays alive after a
    // refresh clears the list it came from.
    voz_cache_volume_list volumes;
    voz_cache_volume_list available;
    voz_ae_priority_list priorities;
    // Starts at 0, so the first call reads the volumes whatever the domain cache says.
    int32_t next_refresh = 0;
};

voz_lists& lists() {
    // C++ builds this static once, at the first call, even when several threads arrive together.
    static voz_lists l;
    return l;
}

// Under the cache-volume lock.
int freshen_cache_volumes_locked(norva_database_class* db) {
    static const char name[] = "freshen_cache_volumes";
    voz_lists& l = lists();
    const int32_t now = qeb_get_current_time();
    // Both conditions must hold to skip the read. A read at time 1000 sets next_refresh to 1300:
    // with a valid domain cache a call at 1299 returns here, while one at 1300 reads again.
    if (qeb_is_domain_cache_valid(db, VOLUMES_CACHE) && now < l.next_refresh) return 0;
    norva_log_debug() << name << ": re-reading cache_volume information from the database" << norva_log_eol;
    l.volumes.clear();
    norva_string_class text(
        "select voz_volume.ae_ref, voz_volume.volume_ref, voz_volume.volume_type, voz_volume.queue_ref, "
        "voz_cache_volume.dir_name, voz_cache_volume.open_flag, voz_cache_volume.total_space, "
        "voz_cache_volume.free_space, voz_cache_volume.priority"
        " from voz_volume, voz_cache_volume"
        " where voz_volume.volume_ref = voz_cache_volume.volume_ref");
    // The volume_ref after the priority gives volumes of equal priority a fixed order.
    if (qeb_get_database_type(db) != QEB_DATABASE_TYPE_SQRL) text += " order by priority desc, voz_volume.volume_ref";
    odbc_stmt_class stmt(db->get_dbc());
    if (stmt.execute(text) != 0) return VOZ_DATABASE_FAILURE;
    // Each fetch overwrites these bound variables, so the loop copies them into a new record for
    // each row.
    int ae_ref = 0, volume_ref = 0, queue_ref = 0, total = 0, free_space = 0, priority = 0;
    norva_string_class type, dir, open;
    if (stmt.bind(1, &ae_ref) != 0 || stmt.bind(2, &volume_ref) != 0 || stmt.bind(3, type) != 0 ||
        stmt.bind(4, &queue_ref) != 0 || stmt.bind(5, dir) != 0 || stmt.bind(6, open) != 0 ||
        stmt.bind(7, &total) != 0 || stmt.bind(8, &free_space) != 0 || stmt.bind(9, &priority) != 0) {
        stmt.close();
        return VOZ_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        norva_ref_ptr<voz_cache_volume_record> r(new voz_cache_volume_record);
        r->ae_ref = ae_ref;
        r->volume_ref = volume_ref;
        r->volume_type = type.first_char();
        r->queue_ref = queue_ref;
        r->dir_name = dir;
        r->open_flag = open.first_char() == 'T' || open.first_char() == 't';
        r->total_space = total;
        r->free_space = free_space;
        r->priority = priority;
        l.volumes.push_back(r);
    }
    // SQL_NO_DATA is the normal end of the loop; another code means that the read broke off. The
    // list may then be partial, but neither the valid mark nor next_refresh has been set.
    if (rc != SQL_NO_DATA || stmt.close() != 0) return VOZ_DATABASE_FAILURE;
    qeb_set_domain_cache_valid(VOLUMES_CACHE);
    l.next_refresh = now + volume_refresh_seconds;
    norva_log_debug() << name << ": read " << static_cast<int32_t>(l.volumes.size()) << " cache_volume records"
                      << norva_log_eol;
    return 0;
}

// Under the available-volumes lock.
int freshen_available_locked(norva_database_class* db, int32_t local_ae_ref) {
    static const char name[] = "freshen_available_cache_volumes";
    voz_lists& l = lists();
    if (qeb_is_domain_cache_valid(db, AVAILABLE_CACHE)) {
        norva_log_debug() << name << ": The list of cache volume is valid.  No need to refresh the list."
                          << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": Re-reading cache_volume information from the database" << norva_log_eol;
    l.available.clear();
    // get_cache_volumes_for_ae clears its output, so each AE is read into a list of its own and
    // then appended. The call takes the cache-volume lock while the available-volumes lock is
    // held, which is what fixes the order of the two.
    auto add_volumes_of = [&](int32_t ae_ref) {
        voz_cache_volume_list volumes;
        const int rc = get_cache_volumes_for_ae(db, ae_ref, volumes);
        if (rc != 0) {
            norva_log_error() << name << ": failed to load cache volumes, code is " << rc << norva_log_eol;
            return rc;
        }
        l.available.insert(l.available.end(), volumes.begin(), volumes.end());
        return 0;
    };
    // The local AE needs no service entry to be included, and its volumes lead the list.
    int rc = add_volumes_of(local_ae_ref);
    if (rc != 0) return rc;
    qeb_service_configuration_list servers;
    rc = qeb_service_class(db).get_service_configurations_by_type_and_protocol("PUBLIC", "VEZIRA", servers);
    if (rc != 0) {
        norva_log_error() << name << ": failed to get list of kavrod services, code is " << rc << norva_log_eol;
        return rc;
    }
    for (const auto& s : servers) {
        // The local AE can be among the servers too; its volumes are already in the list.
        if (s->ae_ref == local_ae_ref) continue;
        rc = add_volumes_of(s->ae_ref);
        if (rc != 0) return rc;
    }
    // Reached only when the volumes of each AE were added. An error above returns early and leaves
    // a shortened list without a new valid mark.
    qeb_set_domain_cache_valid(AVAILABLE_CACHE);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(l.available.size()) << " cache_volume records"
                      << norva_log_eol;
    return 0;
}

// A copy considered for reading: its row and its volume.
struct candidate {
    int32_t location_ref = 0;
    int32_t volume_ref = 0;
    // 0 stands for no AE: in the best candidate it means that nothing has been chosen yet, in the
    // current one that the row's volume is not in the available list.
    int32_t ae_ref = 0;
    char visible = 'F';
    int32_t ordinal = 0;
    norva_string_class dir_name;
};

// Finishes a log line that the caller has begun with the method name and the reason.
void log_replacement(norva_log_stream_class& s, const candidate& c) {
    s << "replaced best cache location with location_ref " << c.location_ref << ", volume_ref " << c.volume_ref
      << ", visible " << c.visible << ", ordinal " << c.ordinal << norva_log_eol;
}

// Whether the current copy beats the best one so far, by the ranking's
// tests in order; each decision is logged.
bool better(norva_database_class* db, int32_t local_ae_ref, const candidate& current, const candidate& best) {
    // The tests go from visibility through locality to priority, and a later one counts only when
    // the earlier ones tie. A copy has to win outright: on a full tie the earlier one stays.
    static const char name[] = "voz_location_class::find_best_cache_location";
    norva_log_stream_class& d = norva_log_debug();
    if (best.ae_ref == 0) {
        d << name << ": no best candidate currently exists,  ";
        log_replacement(d, current);
        return true;
    }
    if (current.visible == 'T' && best.visible != 'T') {
        d << name << ": current cache location is visible while best cache location not visible, ";
        log_replacement(d, current);
        return true;
    }
    // The caller passes only the letters T and F, so after this test both copies have the same
    // visibility.
    if (current.visible == 'F' && best.visible == 'T') {
        d << name << ": current cache location not visible, best cache location visible"
          << ", NOT replacing best cache location" << norva_log_eol;
        return false;
    }
    d << name
      << (current.visible == 'T' ? ": both current cache location and best cache location are visible"
                                 : ": both current cache location and best cache location are not visible")
      << ", comparing based on next criteria" << norva_log_eol;
    const bool current_local = current.ae_ref == local_ae_ref, best_local = best.ae_ref == local_ae_ref;
    // Two local copies are not compared further. Rows arrive by location_ref, so the lowest
    // location_ref among local copies of equal visibility stays.
    if (current_local && best_local) {
        d << name << ": current cache location and best cache location both on local AE" << norva_log_eol;
        return false;
    }
    if (current_local) {
        d << name << ": current cache location is local and best cache location is not local, ";
        log_replacement(d, current);
        return true;
    }
    if (best_local) {
        d << name << ": current cache location not on local AE and best cache location on local AE"
          << norva_log_eol;
        return false;
    }
    d << name << ": both current cache location and best cache location are not local"
      << ", comparing based on next criteria" << norva_log_eol;
    // The AE that holds the copy is the source and the local AE the destination. Priorities 11
    // against 10 replace the best copy; 10 against 10 do not. A pair not yet in the list counts as
    // 0, and get_priority tries to store it.
    if (get_priority(db, current.ae_ref, local_ae_ref) > get_priority(db, best.ae_ref, local_ae_ref)) {
        d << name << ": current location has a higher preference than best cache location based on voz_ae_priority, ";
        log_replacement(d, current);
        return true;
    }
    d << name << ": current location has a lower preference than best cache location based on voz_ae_priority"
      << norva_log_eol;
    return false;
}
}  // namespace

// ---------------------------------------------------------------- locations

int voz_location_class::add_location(int32_t* location_ref, int32_t volume_ref, int32_t object_ref,
                                     int32_t ordinal) {
    // The counter's cached range is the process's (the counters guard it).
    static int32_t remaining = 0, next = 0;
    int32_t ref = 0;
    if (!db_) {
        norva_log_error() << "voz_location_class::add_location: no database" << norva_log_eol;
        return VOZ_DATABASE_FAILURE;
    }
    if (qeb_counter_class(db_).get_next_value("location", &ref, 100, &remaining, &next) != 0) return VOZ_STEP_FAILED;
    // The visible column gets a literal 'T', so five columns need only four markers.
    norva_string_class text("insert into voz_location ( location_ref, object_ref, volume_ref, ordinal, visible )");
    text += " values ( ";
    for (int32_t i = 1; i <= 4; ++i) {
        if (i > 1) text += ", ";
        qeb_append_bind_marker(db_, text, i);
    }
    text += ", 'T' )";
    odbc_stmt_class stmt(db_->get_dbc());
    if (stmt.prepare(text) != 0) return VOZ_DATABASE_FAILURE;
    // These follow the column list, not the parameter list: object_ref comes before volume_ref.
    // ODBC reads bound parameters at execution, so both arrays must stay in scope until then.
    SQLINTEGER values[4] = {ref, object_ref, volume_ref, ordinal};
    odbc_len lengths[4] = {4, 4, 4, 4};
    for (int i = 0; i < 4; ++i)
        if (stmt.bindparm(i + 1, SQL_PARAM_INPUT, SQL_C_LONG, &values[i], 4, &lengths[i], SQL_INTEGER) != 0)
            return VOZ_STEP_FAILED;
    // The caller's location_ref is set only after the commit; on a failure it keeps its old value.
    if (stmt.execute_prepared() != 0 || stmt.commit() != 0) return VOZ_DATABASE_FAILURE;
    *location_ref = ref;
    return 0;
}

// The outputs are filled only from the final winner, so an error midway through the rows leaves
// them in their reset state. A row competes only if its letter is T or F, its volume is in the
// available list and that volume has the requested type.
int voz_location_class::find_best_cache_location(int32_t object_ref, char volume_type, int32_t* location_ref,
                                                  int32_t* volume_ref, int32_t* ae_ref, char* visible,
                                                  norva_string_class& path) {
    static const char name[] = "voz_location_class::find_best_cache_location";
    *location_ref = 0;
    *volume_ref = 0;
    *ae_ref = 0;
    *visible = 'F';
    path = "";
    // Images known only from a folder of files have no database to look in.
    if (!db_) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return VOZ_DATABASE_FAILURE;
    }
    voz_lists& l = lists();
    {
        // The lock covers the refresh only. It is free again during the query and the comparisons,
        // which can go to the database for priorities.
        norva_lock_guard g(l.available_lock);
        const int rc = freshen_available_locked(db_, local_ae_ref_);
        if (rc != 0) {
            norva_log_error() << name << ": failed to freshen list of available cache volumes, code is " << rc
                              << norva_log_eol;
            return rc;
        }
    }
    // Rows in key order: ties between equal copies break alike on every
    // database.
    norva_string_class text("select location_ref, volume_ref, visible, ordinal from voz_location where object_ref = ");
    qeb_append_bind_marker(db_, text, 1);
    text += " order by location_ref";
    odbc_stmt_class stmt(db_->get_dbc());
    SQLINTEGER key = object_ref;
    odbc_len key_length = 4;
    if (stmt.prepare(text) != 0) return VOZ_DATABASE_FAILURE;
    if (stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER) != 0)
        return VOZ_STEP_FAILED;
    if (stmt.execute_prepared() != 0) return VOZ_DATABASE_FAILURE;
    int row_location = 0, row_volume = 0, row_ordinal = 0;
    norva_string_class row_visible;
    if (stmt.bind(1, &row_location) != 0 || stmt.bind(2, &row_volume) != 0 || stmt.bind(3, row_visible) != 0 ||
        stmt.bind(4, &row_ordinal) != 0) {
        stmt.close();
        return VOZ_DATABASE_FAILURE;
    }
    candidate best;
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        norva_log_debug() << name << ": considering cache location with location ref " << row_location
                          << ", volume_ref " << row_volume << ", visible " << row_visible << ", ordinal "
                          << row_ordinal << norva_log_eol;
        const char v = row_visible.first_char();
        // The comparison knows just these two letters, so a row with another one, lower case
        // included, is passed over without an error.
        if (v != 'T' && v != 'F') continue;
        candidate current;
        current.location_ref = row_location;
        current.volume_ref = row_volume;
        current.visible = v;
        current.ordinal = row_ordinal;
        char type = 0;
        {
            // Another thread may rebuild the list between two rows, so the lock is taken for each
            // lookup and the needed fields are copied out before it is released.
            norva_lock_guard g(l.available_lock);
            for (const auto& volume : l.available) {
                if (volume->volume_ref != row_volume) continue;
                current.ae_ref = volume->ae_ref;
                current.dir_name = volume->dir_name;
                type = volume->volume_type;
                break;
            }
        }
        if (current.ae_ref != 0 && current.ae_ref == local_ae_ref_)
            norva_log_debug() << name << ": this cache location is on the local ae_ref" << norva_log_eol;
        // A volume outside the available list does not end the search, because another copy of the
        // object may still be readable.
        if (current.ae_ref == 0) {
            norva_log_info() << name << ": failed to find volume_ref " << row_volume << " in list of cached volumes"
                             << norva_log_eol;
            continue;
        }
        // The type stands in the volume record, not in the location row, so it can be tested only
        // after the lookup. It must come before the comparison, or a copy of the wrong type could
        // displace a usable one.
        if (type != volume_type) continue;
        if (better(db_, local_ae_ref_, current, best)) best = current;
    }
    if (rc != SQL_NO_DATA || stmt.close() != 0) return VOZ_DATABASE_FAILURE;
    // This is still 0 both when the object has no rows and when each row was passed over; the
    // caller gets the same code for either.
    if (best.ae_ref == 0) {
        norva_log_debug() << name << ": failed to find cache location for object_ref " << object_ref
                          << " using local ae_ref of " << local_ae_ref_ << norva_log_eol;
        return VOZ_NOT_FOUND;
    }
    *location_ref = best.location_ref;
    *volume_ref = best.volume_ref;
    *ae_ref = best.ae_ref;
    *visible = best.visible;
    path = best.dir_name;
    // Directory /cache/a with ordinal 255 gives /cache/a/000000ff, and /cache/a/ gives the same
    // path. The cast prints a negative ordinal as its 32-bit pattern, so -1 becomes ffffffff.
    // Eight digits and the terminator fit the 16 bytes of hex.
    const char last = best.dir_name.last_char();
    if (last != '/' && last != '\\') path += "/";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(best.ordinal));
    path += hex;
    norva_log_debug() << name << ": found path name = \"" << path << "\" for object_ref " << object_ref
                      << " on volume_ref " << best.volume_ref << norva_log_eol;
    return 0;
}

// ---------------------------------------------------------------- cache volumes

int freshen_cache_volumes(norva_database_class* db) {
    // Takes the lock that the helper expects. get_cache_volumes_for_ae calls the helper directly
    // because it holds the lock already.
    norva_lock_guard g(lists().volume_lock);
    return freshen_cache_volumes_locked(db);
}

int get_cache_volumes_for_ae(norva_database_class* db, int32_t ae_ref, voz_cache_volume_list& out) {
    voz_lists& l = lists();
    norva_lock_guard g(l.volume_lock);
    const int rc = freshen_cache_volumes_locked(db);
    if (rc != 0) return rc;
    // Cleared only after the refresh, so a failure leaves the caller's list as it was. The
    // matching records are shared with the process's list, not copied: changing one changes it for
    // every holder.
    out.clear();
    for (const auto& v : l.volumes)
        if (v->ae_ref == ae_ref) out.push_back(v);
    return 0;
}

// The process has one such list, and local_ae_ref matters only when it is rebuilt, so callers in
// one process have to agree on the AE.
int freshen_available_cache_volumes(norva_database_class* db, int32_t local_ae_ref) {
    norva_lock_guard g(lists().available_lock);
    return freshen_available_locked(db, local_ae_ref);
}

// ---------------------------------------------------------------- AE priorities

int freshen_priority_list(norva_database_class* db) {
    static const char name[] = "freshen_priority_list";
    if (qeb_is_domain_cache_valid(db, PRIORITY_CACHE)) {
        norva_log_debug() << name << ": Priority information in the cache is already valid.  No need to refresh the "
                                     "list."
                          << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": Re-reading priority information from the database" << norva_log_eol;
    voz_lists& l = lists();
    norva_lock_guard g(l.priority_lock);
    // The old entries go before the query runs, so a failure below leaves the list empty or
    // partial. get_priority then carries on with what is left.
    l.priorities.clear();
    odbc_stmt_class stmt(db->get_dbc());
    int rc = stmt.execute("SELECT source, destination, priority FROM voz_ae_priority ORDER BY priority");
    if (rc != 0) {
        norva_log_error() << name << ": Failed to execute query to refresh the priority list.  SQL code = " << rc
                          << ".  Unable to update the priority list." << norva_log_eol;
        return VOZ_DATABASE_FAILURE;
    }
    int source = 0, destination = 0, priority = 0;
    if (stmt.bind(1, &source) != 0 || stmt.bind(2, &destination) != 0 || stmt.bind(3, &priority) != 0) {
        norva_log_error() << name << ": Failed to bind to the resultset to update the priority list." << norva_log_eol;
        stmt.close();
        return VOZ_DATABASE_FAILURE;
    }
    while ((rc = stmt.fetch()) == 0) l.priorities.emplace_back(new voz_ae_priority_record(source, destination, priority));
    if (rc != SQL_NO_DATA) {
        norva_log_error() << name << ": Error while fetching the resultset.  Unable to freshe the priority list.  SQL "
                                     "code = "
                          << rc << norva_log_eol;
        return VOZ_DATABASE_FAILURE;
    }
    if (stmt.close() != 0) return VOZ_DATABASE_FAILURE;
    norva_log_debug() << name << ": Added " << static_cast<int32_t>(l.priorities.size()) << " items to the list."
                      << norva_log_eol;
    qeb_set_domain_cache_valid(PRIORITY_CACHE);
    return 0;
}

// Searches the list and, when the pair is missing, tries to store it with priority 0. A result of
// 0 can therefore be a stored value, a new pair or a failed insert.
int get_priority(norva_database_class* db, int32_t source, int32_t destination) {
    static const char name[] = "get_priority";
    // This has to come before the lock below, because freshen_priority_list takes the same lock
    // itself.
    if (freshen_priority_list(db) != 0)
        norva_log_error() << name
                          << ": Failed to refresh the priority list.  Attempting to use the current contents of the "
                             "list."
                          << norva_log_eol;
    voz_lists& l = lists();
    // Held from the search to the end of the insert, so two threads of this process cannot both
    // miss the pair and add it twice.
    norva_lock_guard g(l.priority_lock);
    for (const auto& r : l.priorities) {
        if (r->source != source || r->destination != destination) continue;
        norva_log_debug() << name << ": Found (source, destination, priority) = (" << source << ", " << destination
                          << ", " << r->priority << ")" << norva_log_eol;
        return r->priority;
    }
    norva_log_debug() << name << ": source-destination pair not found in database, adding with default values."
                      << norva_log_eol;
    norva_string_class text("INSERT INTO voz_ae_priority ( source, destination, priority ) VALUES ( ");
    for (int32_t i = 1; i <= 3; ++i) {
        if (i > 1) text += ", ";
        qeb_append_bind_marker(db, text, i);
    }
    text += " )";
    odbc_stmt_class stmt(db->get_dbc());
    SQLINTEGER values[3] = {source, destination, 0};
    odbc_len lengths[3] = {4, 4, 4};
    // Once a step fails, ok stays false and the remaining steps are skipped down to the rollback.
    bool ok = stmt.prepare(text) == 0;
    for (int i = 0; ok && i < 3; ++i)
        ok = stmt.bindparm(i + 1, SQL_PARAM_INPUT, SQL_C_LONG, &values[i], 4, &lengths[i], SQL_INTEGER) == 0;
    ok = ok && stmt.execute_prepared() == 0 && stmt.commit() == 0;
    if (!ok) {
        // Another program may have added the pair first.
        stmt.rollback();
        norva_log_error() << name
                          << ": Error inserting new {source,destination} priority setting into the database.  Source = "
                          << source << ", destination = " << destination << ".  The default priority of "
                          << "0"
                          << " will be used." << norva_log_eol;
        // The pair is not put in the list here, so later calls miss it again and retry the insert
        // until a refresh brings the row in.
        return 0;
    }
    // Added only after the commit, so a failed insert leaves no entry in the list. The next call
    // finds the pair without another insert.
    l.priorities.emplace_back(new voz_ae_priority_record(source, destination, 0));
    return 0;
}

// Gives up when the refresh fails, unlike get_priority, and then leaves out untouched. On success
// out shares its records with the process's list.
int get_priority_list_by_destination(norva_database_class* db, int32_t destination, voz_ae_priority_list& out) {
    static const char name[] = "get_priority_list_by_destination";
    if (freshen_priority_list(db) != 0) {
        norva_log_error() << name
                          << ": Failed to refresh the priority list.  Unable to construct a priority list subset for "
                             "destination "
                          << destination << "." << norva_log_eol;
        return VOZ_STEP_FAILED;
    }
    out.clear();
    voz_lists& l = lists();
    {
        norva_lock_guard g(l.priority_lock);
        for (const auto& r : l.priorities)
            if (r->destination == destination) out.push_back(r);
    }
    norva_log_debug() << name << ": found " << static_cast<int32_t>(out.size())
                      << " priority records for destination ae_ref " << destination << norva_log_eol;
    return 0;
}
