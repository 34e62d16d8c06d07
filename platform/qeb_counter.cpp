/*
 * Hands out numbers from named rows of qeb_ref_count, where a counter's row holds the first number
 * not yet given away. Reserving a block reads the row, adds the increment, commits and reads
 * again; the block counts as won only if the second reading is exactly the first plus the
 * increment. The ranged form sits on top of this: it takes a whole range into the caller's
 * remaining and next pair and visits the table again only when the pair is used up or dropped. A
 * process-wide list under one lock records which names and range sizes may go on using such a
 * pair.
 */
#include "platform/qeb_counter.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_status.h"
#include "port/core/clock.h"

namespace {

// Room for 64 bytes and the terminator. A longer name is cut by snprintf, so names that agree in
// their first 64 bytes reach the same row.
const int32_t NAME_BUFFER = 65;
const char CACHED_COUNTERS[] = "QEB_CACHED_REF_COUNTERS";

// The name as a character parameter in a 65-byte buffer.
struct bound_name {
    explicit bound_name(const char* text) {
        std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
        indicator = static_cast<odbc_len>(std::strlen(buffer));
    }
    // ODBC reads the buffer and the indicator when the statement executes, not when they are
    // bound, so this object has to stay alive and in place until execute_prepared has returned.
    int bind(odbc_stmt_class& stmt, int n) {
        return stmt.bindparm(n, SQL_PARAM_INPUT, SQL_C_CHAR, buffer, NAME_BUFFER - 1, &indicator, SQL_VARCHAR);
    }
    char buffer[NAME_BUFFER];
    odbc_len indicator;
};

struct qeb_counter_cache_entry {
    norva_string_class counter_name;
    int32_t range_size;
};

// The ranges in use; emptied whenever the counter cache is found invalid.
struct counter_cache {
    norva_semaphore_class lock{1};
    std::vector<qeb_counter_cache_entry> entries;
};

counter_cache& cache() {
    static counter_cache c;
    return c;
}

// Holds the cache's semaphore for a scope, so that early returns release it as well. Its count is
// one: a thread that already holds it must not construct a second one.
class counter_lock {
public:
    counter_lock() { cache().lock.wait(); }
    ~counter_lock() { cache().lock.signal(); }
    counter_lock(const counter_lock&) = delete;
    counter_lock& operator=(const counter_lock&) = delete;
};

// Call with counter_lock held. The name matches in any letter case, but the size has to match too:
// an entry for ranges of 50 does not cover a caller that draws ranges of 20 from the same counter.
bool has_entry(const char* counter_name, int32_t range_size) {
    for (auto& e : cache().entries)
        if (e.range_size == range_size && strcasecmp(e.counter_name.text(), counter_name) == 0) return true;
    return false;
}

// Call with counter_lock held, because it empties the shared list. There are no rows to read here,
// so the empty list is the valid state at once; entries come back one at a time as get_next_value
// reserves new ranges.
void check_ref_counter_cache(norva_database_class* db) {
    static const char name[] = "check_ref_counter_cache";
    if (qeb_is_domain_cache_valid(db, CACHED_COUNTERS)) return;
    norva_log_debug() << name << ": making all ref caches invalid" << norva_log_eol;
    cache().entries.clear();
    qeb_set_domain_cache_valid(CACHED_COUNTERS);
}

}  // namespace

int qeb_counter_class::read_value(const char* counter_name, int32_t* value) {
    norva_string_class text = "select ref_count from qeb_ref_count where name = ";
    qeb_append_bind_marker(db_, text, 1);
    odbc_stmt_class stmt(db_->get_dbc());
    bound_name bound(counter_name);
    int32_t read = 0;
    if (stmt.prepare(text) != 0 || bound.bind(stmt, 1) != 0 || stmt.execute_prepared() != 0 ||
        stmt.bind(1, &read) != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    if (stmt.close() != 0) return QEB_DATABASE_FAILURE;
    // 100 is ODBC's SQL_NO_DATA: the counter has no row yet, which get_next_value answers by
    // adding one. The caller's value is written only when a row was read and the statement closed
    // well.
    if (rc == 100) return QEB_NOT_FOUND;
    if (rc != 0) return QEB_DATABASE_FAILURE;
    *value = read;
    return QEB_OK;
}

int qeb_counter_class::add_value(const char* counter_name, int32_t value) {
    // Bound rather than quoted into the text: the name may come from a caller.
    norva_string_class text = "insert into qeb_ref_count ( name, ref_count ) values ( ";
    qeb_append_bind_marker(db_, text, 1);
    text += ", ";
    qeb_append_bind_marker(db_, text, 2);
    text += " )";
    odbc_stmt_class stmt(db_->get_dbc());
    bound_name bound(counter_name);
    int32_t number = value;
    odbc_len number_ind = 0;
    if (stmt.prepare(text) != 0 || bound.bind(stmt, 1) != 0 ||
        stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &number, 0, &number_ind, SQL_INTEGER) != 0 ||
        stmt.execute_prepared() != 0 || stmt.commit() != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    return stmt.close() != 0 ? QEB_DATABASE_FAILURE : QEB_OK;
}

int qeb_counter_class::increment_value(const char* counter_name, int32_t increment) {
    norva_string_class text = "update qeb_ref_count";
    int sqrl = qeb_get_database_type(db_) == QEB_DATABASE_TYPE_SQRL;
    // Marker numbers follow their order in the text: the increment is 1 and the name 2, unless the
    // increment is written as a literal. "?" markers are matched by position alone, so reordering
    // the text means renumbering the binds.
    int name_marker = 2;
    if (sqrl) {
        // The increment is a literal here; the name is the only marker.
        char literal[16];
        std::snprintf(literal, sizeof literal, "%d", increment);
        text += " set ref_count += ";
        text += literal;
        name_marker = 1;
    } else {
        text += " set ref_count = ref_count + ";
        qeb_append_bind_marker(db_, text, 1);
    }
    text += " where name = ";
    qeb_append_bind_marker(db_, text, name_marker);
    odbc_stmt_class stmt(db_->get_dbc());
    bound_name bound(counter_name);
    int32_t number = increment;
    odbc_len number_ind = 0;
    int failed = stmt.prepare(text) != 0;
    if (!failed && !sqrl)
        failed = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &number, 0, &number_ind, SQL_INTEGER) != 0;
    // The commit belongs to the success of the step: get_next_value compares readings to notice
    // other programs, which works only on increments that are already visible to them.
    if (failed || bound.bind(stmt, name_marker) != 0 || stmt.execute_prepared() != 0 || stmt.commit() != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    return stmt.close() != 0 ? QEB_DATABASE_FAILURE : QEB_OK;
}

int qeb_counter_class::get_next_value(const char* counter_name, int32_t* value, int32_t increment,
                                      int32_t initial_value) {
    static const char name[] = "qeb_counter_class::get_next_value";
    if (!counter_name) counter_name = "";
    int add_failures = 0;
    for (;;) {
        int32_t before = 0;
        int rc = read_value(counter_name, &before);
        if (rc == QEB_OK) {
            rc = increment_value(counter_name, increment);
            if (rc != QEB_OK) {
                norva_log_error() << name << ": failed to increment counter value, code is " << rc << norva_log_eol;
                return rc;
            }
            int32_t after = 0;
            rc = read_value(counter_name, &after);
            if (rc != QEB_OK) {
                norva_log_error() << name << ": failed to get new counter value, code is " << rc << norva_log_eol;
                return rc;
            }
            // With 100 read first and an increment of 10, a reading of 110 means nobody else moved
            // the row, and 100 to 109 are ours. If another program also added 10, we read 120,
            // give up that block as a gap and start over from the new value after a second.
            if (after == before + increment) {
                *value = before;
                return QEB_OK;
            }
            norva_log_info() << name << ": new counter value of \"" << counter_name << "\" is " << after
                             << ", and NOT " << before + increment << " as expected" << norva_log_eol;
            port::sleep_ms(1000);
            continue;
        }
        if (rc != QEB_NOT_FOUND) return rc;
        // The row stores the first free number, not the last one used. With an initial value of
        // 1000 and an increment of 50 it is created as 1050, the caller owns 1000 to 1049, and the
        // next block starts at 1050.
        rc = add_value(counter_name, initial_value + increment);
        if (rc == QEB_OK) {
            *value = initial_value;
            norva_log_debug() << name << ": added new ref_count \"" << counter_name << "\" with initial value "
                              << initial_value + increment << norva_log_eol;
            return QEB_OK;
        }
        // A first failed insert may mean that another program has just created the row, so the
        // loop reads again and normally finds it. A second failure is returned to the caller.
        if (++add_failures == 1) {
            norva_log_audit() << name << ": failed to add new ref_count \"" << counter_name << "\" with initial value "
                              << initial_value + increment << " will see if someone else succeeded" << norva_log_eol;
            continue;
        }
        norva_log_error() << name << ": failed to add new ref_count \"" << counter_name << "\" with initial value "
                          << initial_value + increment << norva_log_eol;
        return rc;
    }
}

int qeb_counter_class::get_next_value(const char* counter_name, int32_t* value, int32_t range_size,
                                      int32_t* remaining, int32_t* next) {
    static const char name[] = "qeb_counter_class::get_next_value";
    if (!counter_name) counter_name = "";
    counter_lock hold;
    check_ref_counter_cache(db_);
    if (*remaining != 0 && !has_entry(counter_name, range_size)) {
        norva_log_debug() << name << ": dumping " << *remaining << " refs from counter \"" << counter_name << "\""
                          << norva_log_eol;
        *remaining = 0;
    }
    if (*remaining == 0) {
        // This overload takes no lock of its own, so it can be called while counter_lock is held.
        // If it fails, the pair still says nothing remains, and the next call tries to reserve
        // again.
        int rc = get_next_value(counter_name, next, range_size, 1000);
        if (rc != QEB_OK) return rc;
        *remaining = range_size;
        if (!has_entry(counter_name, range_size)) cache().entries.push_back({counter_name, range_size});
    }
    *value = (*next)++;
    --*remaining;
    return QEB_OK;
}
