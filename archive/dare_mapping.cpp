/*
 * Keeps the rows of dare_mapping in one process-wide list and writes single expressions back to
 * the table. Both public functions take the cache lock and then refresh the list through
 * freshen_locked, so the list is used only under that lock. set_mapping decides from the refreshed
 * list whether to update a row, insert one or do nothing.
 */
#include "archive/dare_mapping.h"

#include <vector>

#include "archive/dare_columns.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_parameters.h"

namespace {

using record = dare_mapping_record;

const char MAPPINGS_CACHE[] = "DARE_MAPPINGS";

const dare_column_list<record>& columns() {
    static const dare_column_list<record> c = {
        dare_number_column("station_ref", &record::station_ref),
        dare_text_column("attribute_class", &record::attribute_class),
        dare_text_column("attribute_name", &record::attribute_name),
        dare_text_column("attribute_expression", &record::attribute_expression),
    };
    return c;
}

struct mapping_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<record>> records;
};

mapping_cache& cache() {
    static mapping_cache c;
    return c;
}

// The caller must hold the cache's lock, because the shared list itself is handed over to be
// refilled. Trimming the texts as they are read lets set_mapping compare names without blanks
// around them.
int freshen_locked(norva_database_class* db) {
    return dare_freshen_list(
        db, {"freshen_mappings", MAPPINGS_CACHE, "mapping", "mapping"}, "dare_mapping", columns(), cache().records,
        [](record& r) {
            dare_trim_blanks(r.attribute_class);
            dare_trim_blanks(r.attribute_name);
            dare_trim_blanks(r.attribute_expression);
        },
        [](bool) {});
}

}  // namespace

int freshen_mappings(norva_database_class* db) {
    norva_lock_guard hold(cache().lock);
    return freshen_locked(db);
}

int dare_mapping_class::set_mapping(norva_database_class* db, int32_t station_ref, const char* attribute_class,
                                    const char* attribute_name, const char* attribute_expression) {
    static const char name[] = "dare_mapping_class::set_mapping";
    norva_string_class wanted_class = attribute_class ? attribute_class : "";
    norva_string_class wanted_name = attribute_name ? attribute_name : "";
    norva_string_class expression = attribute_expression ? attribute_expression : "";
    norva_lock_guard hold(cache().lock);
    // The lock is already held, hence freshen_locked and not freshen_mappings. Going on with an
    // outdated list could choose an insert for a row that already exists.
    int rc = freshen_locked(db);
    if (rc != DARE_OK) return rc;
    const record* found = nullptr;
    for (auto& r : cache().records) {
        if (r->station_ref == station_ref && r->attribute_class == wanted_class && r->attribute_name == wanted_name) {
            // A plain pointer is enough: the lock is held until the return, so the record stays in
            // the list while its names are bound below.
            found = r.get();
            break;
        }
    }
    // With "Abc" stored, a wanted "ABC" compares equal, so nothing is written or announced.
    if (found && found->attribute_expression == expression) {
        norva_log_debug() << name << ": no need to change attribute expression" << norva_log_eol;
        return DARE_OK;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text;
    if (found) {
        // The row's own names: they may differ from the asked ones in case,
        // which the database compares.
        text = "update dare_mapping set attribute_expression = ";
        bound.marker(text);
        text += " where station_ref = ";
        bound.marker(text);
        text += " and attribute_class = ";
        bound.marker(text);
        text += " and attribute_name = ";
        bound.marker(text);
        if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
        // The new expression is bound first because its marker stands in the set clause, ahead of
        // the three keys.
        bound.text(expression.text());
        bound.number(station_ref);
        bound.text(found->attribute_class.text());
        bound.text(found->attribute_name.text());
    } else {
        text = "insert into dare_mapping ( station_ref, attribute_class, attribute_name, attribute_expression ) "
               "values ( ";
        bound.values(text, 4);
        if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
        bound.number(station_ref);
        bound.text(wanted_class.text());
        bound.text(wanted_name.text());
        bound.text(expression.text());
    }
    if (qeb_run_change(stmt, bound) != 0) return DARE_DATABASE_FAILURE;
    // Reached only after a successful write. The cached record is not edited here, so the new
    // expression shows up when the list is next read from the table.
    dare_announce_table_change(db);
    return DARE_OK;
}
