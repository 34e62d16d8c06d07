/*
 * Recounts where the stored objects of one study lie and brings the summary rows into line with
 * the result. dare_study_location_class::count takes a study and an AE: it reads the study,
 * collects the stored rows and the real counts into entries_, corrects the is_cached flag, then
 * inserts, updates or deletes the rows that differ. An added or removed row also raises an
 * extension event. In one OEM mode it goes on to dare_study_location_detail_class, which keeps a
 * single row per study with counts by object kind and storage class plus carrier names. Both
 * classes run their SQL through the helpers at the top and return DARE_ codes.
 */
#include "archive/dare_study_location.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "archive/dare_dll_extension.h"
#include "archive/dare_site.h"
#include "archive/dare_status.h"
#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_parameters.h"

namespace {

namespace wk = qdz_well_known;

// The position in this array is the kind number k. It picks the infix in KIND_INFIXES and the
// second index of counts[s][k], so the arrays must keep the same order: "QTR_SINGLE" is 1, whose
// columns carry "qssf".
const char* const KIND_TYPES[DARE_OBJECT_KINDS] = {"FULL_SINGLE", "QTR_SINGLE", "FULL_MULTI", "QTR_MULTI"};
const char* const KIND_INFIXES[DARE_OBJECT_KINDS] = {"fssf", "qssf", "fsmf", "qsmf"};
// Indexed by the DARE_STORAGE_ constants. Entry 0 is the total over all storage and adds no word,
// which turns (0, 0) into "num_fssf_images" while a cache column becomes "num_fssf_cache_images".
const char* const STORAGE_WORDS[DARE_STORAGE_CLASSES] = {"", "cache_", "nearline_", "offline_", "pacs_"};

// Object types compare exactly, letter case counting.
int kind_of(const norva_string_class& type) {
    for (int k = 0; k < DARE_OBJECT_KINDS; ++k)
        if (std::strcmp(type.text(), KIND_TYPES[k]) == 0) return k;
    // An unknown type gives -1, which callers must test before using it as an array index.
    return -1;
}

// Maps the letter of a volume type to the first index of counts. Several letters share the
// nearline class, so their groups are added together there. A letter not listed, such as 'E',
// gives -1 and the detail counts leave it out.
int storage_class_of(char volume_type) {
    switch (volume_type) {
        case 'C': return DARE_STORAGE_CACHE;
        case 'T':
        case 'M':
        case 'R':
        case 'D':
        case 'H': return DARE_STORAGE_NEARLINE;
        case 'O': return DARE_STORAGE_OFFLINE;
        case 'P': return DARE_STORAGE_PACS;
        default: return -1;
    }
}

// "num_fssf_images", "num_qsmf_pacs_images".
norva_string_class count_column(int storage, int kind) {
    norva_string_class name = "num_";
    name += KIND_INFIXES[kind];
    name += "_";
    name += STORAGE_WORDS[storage];
    name += "images";
    return name;
}

// The 20 count columns in table order, storage class by storage class.
void append_count_columns(norva_string_class& text, const char* separator, bool with_markers,
                          qeb_parameters* bound) {
    // This nesting fixes the column order that the binds in load and bind_counts_and_carriers
    // follow by position. Changing the loops here means changing them there too, or counts land in
    // the wrong columns without any error.
    for (int s = 0; s < DARE_STORAGE_CLASSES; ++s) {
        for (int k = 0; k < DARE_OBJECT_KINDS; ++k) {
            // True for all but the very first column, so the list neither starts nor ends with a
            // separator and callers add their own before and after it.
            if (s || k) text += separator;
            text += count_column(s, k);
            if (with_markers) {
                text += " = ";
                // The pointer is used only when markers are wanted, which is why callers that need
                // bare names may pass nullptr.
                bound->marker(text);
            }
        }
    }
}

// "<head>study_ref = ?<tail>" prepared and run with the study_ref bound;
// 0, or 22004 with the statement closed.
int run_for_study(norva_database_class* db, odbc_stmt_class& stmt, const char* head, int32_t study_ref,
                  const char* tail) {
    // The marker goes into the text before prepare and its value is supplied after it. The head
    // must end where a condition can start, for example "... where ", and a tail that adds
    // conditions must begin with " and ". On success the statement is left open with its result,
    // ready for the caller to bind columns and fetch.
    qeb_parameters bound(db, stmt);
    norva_string_class text = head;
    bound.marker(text, "study_ref = ");
    text += tail;
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bound.number(study_ref);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    return DARE_OK;
}

// Fetches every row, handing each to row(); 0 after the last one and a
// good close, else 22004.
template <class Row>
int fetch_all(odbc_stmt_class& stmt, Row row) {
    // The callback gets no arguments: it reads the variables the caller bound to the columns,
    // which each fetch overwrites. A result of 100 means no more rows; other nonzero codes end the
    // loop too and become a failure below.
    int rc;
    while ((rc = stmt.fetch()) == 0) row();
    // The close is tested first so that it also runs after a failed fetch. Callers can then
    // prepare the same statement again or simply return.
    if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    return DARE_OK;
}

// The per-kind grouped counts on every database but SQRL, which lists the
// objects and has them counted here; either way an object counts once per
// group.
bool counts_in_memory(norva_database_class* db) { return qeb_get_database_type(db) == QEB_DATABASE_TYPE_SQRL; }

// Starts with " and" because it follows the "study_ref = ?" condition. A query using it must name
// dare_object, voz_location and voz_volume in its from clause.
const char LOCATION_JOIN[] =
    " and dare_object.object_ref = voz_location.object_ref and voz_location.volume_ref = voz_volume.volume_ref";

}  // namespace

// --- detail counts -----------------------------------------------------------------

int dare_study_location_detail_class::load(int32_t study_ref, dare_study_location_detail_record& stored, bool* found) {
    // Reads the stored row of the study by column position. The list holds 20 counts, five carrier
    // texts and study_ref, and the binds below must follow exactly that order. Having no row is
    // not an error: the result is DARE_OK with *found false.
    norva_string_class head = "select ";
    append_count_columns(head, ", ", false, nullptr);
    head += ", nearline_carrier_id, offline_carrier_id, pacs_carrier_id, external_carrier_id_1, external_carrier_id_2, "
            "study_ref from dare_sl_detail where ";
    odbc_stmt_class stmt(db_->get_dbc());
    if (run_for_study(db_, stmt, head.text(), study_ref, "") != DARE_OK) return DARE_DATABASE_FAILURE;
    // The bind results are gathered in one flag, so a single check after the last bind covers the
    // 26 columns.
    int column = 1, bad = 0;
    for (int s = 0; s < DARE_STORAGE_CLASSES; ++s)
        for (int k = 0; k < DARE_OBJECT_KINDS; ++k) bad |= stmt.bind(column++, &stored.counts[s][k]);
    bad |= stmt.bind(column++, stored.nearline_carrier_id);
    bad |= stmt.bind(column++, stored.offline_carrier_id);
    bad |= stmt.bind(column++, stored.pacs_carrier_id);
    bad |= stmt.bind(column++, stored.external_carrier_id_1);
    bad |= stmt.bind(column++, stored.external_carrier_id_2);
    bad |= stmt.bind(column++, &stored.study_ref);
    if (bad) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    // One fetch is enough, as the caller wants a single row. Both 0 (row read) and 100 (no row)
    // count as success; any other code is a failure, even though *found has been set by then.
    int rc = stmt.fetch();
    *found = rc == 0;
    if (stmt.close() != 0 || (rc != 0 && rc != 100)) return DARE_DATABASE_FAILURE;
    return DARE_OK;
}

// Adds to the counts already in actual, so the caller must pass a fresh record. Two queries run in
// turn on one statement: the first gives the totals per kind, the second the counts per kind and
// storage class. An object needs a location row and visible = 'T' to be counted in either.
int dare_study_location_detail_class::count_objects(int32_t study_ref, dare_study_location_detail_record& actual) {
    static const char name[] = "dare_study_location_detail_class::count";
    const bool in_memory = counts_in_memory(db_);
    norva_string_class type, volume_type;
    // Holds one of two things, depending on the database: a finished count from the grouped query,
    // or an object_ref when the rows are counted here.
    int32_t number = 0;

    // Totals per kind.
    odbc_stmt_class stmt(db_->get_dbc());
    if (in_memory) {
        if (run_for_study(db_, stmt, "select norva_object_type, dare_object.object_ref from dare_object, voz_location "
                                     "where ",
                          study_ref, " and dare_object.object_ref = voz_location.object_ref and visible = 'T'") != 0)
            return DARE_DATABASE_FAILURE;
    } else if (run_for_study(db_, stmt, "select norva_object_type, count(distinct(dare_object.object_ref)) from "
                                        "dare_object, voz_location where ",
                             study_ref,
                             " and dare_object.object_ref = voz_location.object_ref and visible = 'T' group by "
                             "norva_object_type") != 0) {
        return DARE_DATABASE_FAILURE;
    }
    if (stmt.bind(1, type) != 0 || stmt.bind(2, &number) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    // The join yields one row per location, so an object stored twice arrives twice. With object 7
    // on two volumes, the first row inserts {kind, 7} and gives n = 1, the second finds it present
    // and gives 0, matching count(distinct).
    std::set<std::pair<int, int32_t>> seen;
    int rc = fetch_all(stmt, [&]() {
        int kind = kind_of(type);
        int32_t n = number;
        if (in_memory) n = seen.insert({kind, number}).second ? 1 : 0;
        norva_log_debug() << name << ": Object Type found: " << type << ", Count = " << n << norva_log_eol;
        // Objects of an unknown type are logged but add to no total. A study holding nothing else
        // therefore looks like one without visible objects to count().
        if (kind >= 0) actual.counts[DARE_STORAGE_ALL][kind] += n;
    });
    if (rc != DARE_OK) return rc;

    // Counts per kind and storage class, each volume type a group.
    if (in_memory) {
        if (run_for_study(db_, stmt, "select dare_object.norva_object_type, voz_volume.volume_type, "
                                     "voz_location.object_ref from dare_object, voz_volume, voz_location where ",
                          study_ref, (std::string(LOCATION_JOIN) + " and visible = 'T'").c_str()) != 0)
            return DARE_DATABASE_FAILURE;
    } else if (run_for_study(db_, stmt, "select dare_object.norva_object_type, voz_volume.volume_type, "
                                        "count(distinct(voz_location.object_ref)) from dare_object, voz_volume, "
                                        "voz_location where ",
                             study_ref,
                             (std::string(LOCATION_JOIN) +
                              " and visible = 'T' group by dare_object.norva_object_type, voz_volume.volume_type")
                                 .c_str()) != 0) {
        return DARE_DATABASE_FAILURE;
    }
    if (stmt.bind(1, type) != 0 || stmt.bind(2, volume_type) != 0 || stmt.bind(3, &number) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    // The key includes the volume type, so an object counts once on each type it lies on. With
    // copies on 'T' and 'O' it adds 1 to nearline and 1 to offline; with copies on 'T' and 'M' it
    // adds 2 to nearline. The storage counts therefore need not add up to the total.
    std::set<std::tuple<int, std::string, int32_t>> seen_on;
    return fetch_all(stmt, [&]() {
        int kind = kind_of(type), storage = storage_class_of(volume_type.first_char());
        int32_t n = number;
        if (in_memory) n = seen_on.insert(std::make_tuple(kind, volume_type.str(), number)).second ? 1 : 0;
        // Requiring storage above 0 drops unknown letters (-1) and keeps this pass away from the
        // totals in index 0, which the first query has already filled.
        if (kind >= 0 && storage > 0) actual.counts[storage][kind] += n;
    });
}

// The one text column of a select of the study's rows ("<head>study_ref =
// ?<tail>"), each fetched value handed to take(); 0 or 22004.
template <class Take>
int select_texts(norva_database_class* db, const char* head, int32_t study_ref, const std::string& tail, Take take) {
    odbc_stmt_class stmt(db->get_dbc());
    if (run_for_study(db, stmt, head, study_ref, tail.c_str()) != DARE_OK) return DARE_DATABASE_FAILURE;
    // One variable receives each row in turn, so take() must copy whatever it wants to keep beyond
    // the call.
    norva_string_class value;
    if (stmt.bind(1, value) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    return fetch_all(stmt, [&]() { take(value); });
}

// The distinct carriers of the study's visible objects on volumes of the
// condition, joined with "/" (in the order of their ids).
int dare_study_location_detail_class::read_carriers(int32_t study_ref, const char* volume_condition,
                                                    norva_string_class& carriers) {
    // Cleared first, so a study without matching carriers gives an empty text rather than an old
    // value. The volume_condition is placed in the middle of the SQL and must begin with " and ".
    // Carriers "A1" and "B2" come out as "A1/B2", with no slash at either end.
    carriers = "";
    return select_texts(db_,
                        "select distinct carrier_id from dare_object, voz_location, voz_volume, library_volume, "
                        "library_carrier where ",
                        study_ref,
                        std::string(LOCATION_JOIN) + volume_condition +
                            " and voz_volume.volume_ref = library_volume.logical_volume_ref"
                            " and library_volume.carrier_ref = library_carrier.carrier_ref"
                            " and visible = 'T' order by carrier_id",
                        [&](const norva_string_class& id) {
                            if (carriers.length() > 0) carriers += "/";
                            carriers += id;
                        });
}

// The title of the first PACS that holds a visible object of the study.
int dare_study_location_detail_class::read_pacs(int32_t study_ref, norva_string_class& title) {
    title = "";
    // The rows are sorted by ae_title, so "first" means lowest in the database's sort order. The
    // later rows are still fetched and ignored, because fetch_all reports success only after
    // reaching the end. A flag rather than a test for an empty title marks the first row, so even
    // an empty title would count as found.
    bool first = true;
    return select_texts(db_, "select ae_title from qeb_ae, dare_object, voz_location, voz_volume, voz_pacs_volume where ",
                        study_ref,
                        std::string(LOCATION_JOIN) +
                            " and voz_volume.volume_type = 'P'"
                            " and voz_volume.volume_ref = voz_pacs_volume.volume_ref"
                            " and voz_pacs_volume.pacs_ae_ref = qeb_ae.ae_ref"
                            " and visible = 'T' order by ae_title",
                        [&](const norva_string_class& found) {
                            if (first) title = found;
                            first = false;
                        });
}

namespace {
// The 20 counts and the three carrier texts, in the order both writes list
// their columns.
void bind_counts_and_carriers(qeb_parameters& bound, const dare_study_location_detail_record& actual) {
    // The values go in by position: counts in the order of append_count_columns, then nearline,
    // pacs, offline. That differs from the select in load, where offline precedes pacs, so the two
    // lists cannot be swapped for one another.
    for (int s = 0; s < DARE_STORAGE_CLASSES; ++s)
        for (int k = 0; k < DARE_OBJECT_KINDS; ++k) bound.number(actual.counts[s][k]);
    bound.text(actual.nearline_carrier_id.text());
    bound.text(actual.pacs_carrier_id.text());
    bound.text(actual.offline_carrier_id.text());
}
}  // namespace

// Picks the statement from the two flags: a stored row whose study has no visible objects left is
// deleted, another stored row is updated, and a missing row is inserted. The case of neither row
// nor objects would end in the insert, so count() returns before calling here. In each branch the
// values must be bound in the order in which their markers were added.
int dare_study_location_detail_class::write(const dare_study_location_detail_record& actual, bool existed,
                                            bool visible) {
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    const int32_t now = qeb_get_current_time();
    norva_string_class text;
    if (existed && !visible) {
        bound.marker(text, "delete from dare_sl_detail where study_ref = ");
        if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
        bound.number(actual.study_ref);
    } else if (existed) {
        bound.marker(text, "update dare_sl_detail set date_time_modified = ");
        // append_count_columns puts no separator before its first column, so the one after
        // date_time_modified is added here. The external carrier columns are not in the list, and
        // an update leaves them as they are.
        text += ", ";
        append_count_columns(text, ", ", true, &bound);
        bound.marker(text, ", nearline_carrier_id = ");
        bound.marker(text, ", pacs_carrier_id = ");
        bound.marker(text, ", offline_carrier_id = ");
        bound.marker(text, " where study_ref = ");
        if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
        bound.number(now);
        bind_counts_and_carriers(bound, actual);
        bound.number(actual.study_ref);
    } else {
        text = "insert into dare_sl_detail ( study_ref, date_time_created, date_time_modified, ";
        append_count_columns(text, ", ", false, nullptr);
        text += ", nearline_carrier_id, pacs_carrier_id, offline_carrier_id ) values ( ";
        // The number of markers is 3 + 5 * 4 + 3 = 26: study_ref and two times, the 20 counts, and
        // three carriers. A column added to the insert needs the same change here and in the binds
        // below.
        bound.values(text, 3 + DARE_STORAGE_CLASSES * DARE_OBJECT_KINDS + 3);
        if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
        bound.number(actual.study_ref);
        bound.number(now);
        bound.number(now);
        bind_counts_and_carriers(bound, actual);
    }
    return qeb_run_change(stmt, bound) == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}

// Loads the stored row, counts afresh, and writes only on a difference. Carrier names are looked
// up only for storage classes that hold something, which saves the wider joins for the others and
// leaves their texts at the record's defaults.
int dare_study_location_detail_class::count(int32_t study_ref) {
    static const char name[] = "dare_study_location_detail_class::count";
    dare_study_location_detail_record stored, actual;
    bool found = false;
    int rc = load(study_ref, stored, &found);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load dare_sl_detail record, code is " << rc << norva_log_eol;
        return rc;
    }
    if (!found) {
        stored = dare_study_location_detail_record();
        norva_log_debug() << name << ": no record found for study_ref = " << study_ref << norva_log_eol;
    } else {
        norva_log_stream_class& s = norva_log_debug();
        s << name << ": found record :: ";
        for (int c = 0; c < DARE_STORAGE_CLASSES; ++c)
            for (int k = 0; k < DARE_OBJECT_KINDS; ++k) s << count_column(c, k) << " = " << stored.counts[c][k] << ", ";
        s << "nearline_carrier_id = \"" << stored.nearline_carrier_id << "\", offline_carrier_id = \""
          << stored.offline_carrier_id << "\", pacs_carrier_id = \"" << stored.pacs_carrier_id
          << "\", external_carrier_id_1 = \"" << stored.external_carrier_id_1 << "\", external_carrier_id_2 = \""
          << stored.external_carrier_id_2 << "\", study_ref = " << stored.study_ref << norva_log_eol;
    }

    actual.study_ref = study_ref;
    if (count_objects(study_ref, actual) != DARE_OK) return DARE_DATABASE_FAILURE;
    // A class counts as used when at least one of its four kinds is nonzero. The visible flag
    // comes from the totals, so it does not depend on whether the volume type of an object is
    // known.
    bool nearline = false, offline = false, pacs = false, visible = false;
    for (int k = 0; k < DARE_OBJECT_KINDS; ++k) {
        nearline = nearline || actual.counts[DARE_STORAGE_NEARLINE][k] != 0;
        offline = offline || actual.counts[DARE_STORAGE_OFFLINE][k] != 0;
        pacs = pacs || actual.counts[DARE_STORAGE_PACS][k] != 0;
        visible = visible || actual.counts[DARE_STORAGE_ALL][k] != 0;
    }
    if (nearline) {
        if (read_carriers(study_ref, " and voz_volume.volume_type in ( 'T', 'M', 'R', 'D' )",
                          actual.nearline_carrier_id) != DARE_OK)
            return DARE_DATABASE_FAILURE;
        norva_log_debug() << name << ": Nearline Carrier ID = \"" << actual.nearline_carrier_id << "\""
                          << norva_log_eol;
    }
    if (offline) {
        if (read_carriers(study_ref, " and voz_volume.volume_type = 'O'", actual.offline_carrier_id) != DARE_OK)
            return DARE_DATABASE_FAILURE;
        norva_log_debug() << name << ": Offline Carrier ID = \"" << actual.offline_carrier_id << "\""
                          << norva_log_eol;
    }
    if (pacs && read_pacs(study_ref, actual.pacs_carrier_id) != DARE_OK) return DARE_DATABASE_FAILURE;

    // Moved carriers alone do not make the row change.
    bool changed = !found || !visible;
    for (int s = 0; s < DARE_STORAGE_CLASSES; ++s)
        for (int k = 0; k < DARE_OBJECT_KINDS; ++k) changed = changed || actual.counts[s][k] != stored.counts[s][k];
    if (!changed) {
        norva_log_debug() << name << ": dare_sl_detail record unchanged for study_ref = " << study_ref
                          << " for study_ref " << study_ref << norva_log_eol;
        return DARE_OK;
    }
    // With no row and nothing visible there is nothing to delete, and going on would insert a row
    // of zeros.
    if (!found && !visible) return DARE_OK;
    return write(actual, found, visible);
}

// --- location counts -----------------------------------------------------------------

int dare_study_location_class::read_study(int32_t study_ref, norva_string_class& study_uid, int* database_cached) {
    static const char name[] = "dare_study_location_class::count";
    // The query object carries the search key, and row is the separate object that receives the
    // columns. Its attributes are read further down, after the statement has been closed.
    qdz_object_class query(qdz_classes_study), row;
    query.set_attribute(wk::study.study_ref, static_cast<long>(study_ref));
    odbc_stmt_class stmt(db_->get_dbc());
    int rc = row.execute_and_bind_attribute_classes(stmt, query, qdz_classes_study, nullptr);
    if (rc != 0) {
        norva_log_error() << name << ": failed to execute and bind query, code is " << rc << norva_log_eol;
        return rc;
    }
    rc = stmt.fetch();
    // A study that does not exist gets its own code, so the caller can tell it from a database
    // failure. count() passes it on before touching any location row.
    if (rc == 100) {
        stmt.close();
        norva_log_debug() << name << ": failed to find study_ref " << study_ref << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    if (rc != 0 || stmt.close() != 0) {
        stmt.close();
        norva_log_error() << name << ": failed to fetch results, code is " << rc << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    rc = row.get_attribute_value(wk::study.study_uid, study_uid);
    if (rc != 0) {
        norva_log_error() << name << ": failed to get study_uid from database, code is " << rc << norva_log_eol;
        return rc;
    }
    // A study stored but not yet counted has no num_objects: the count
    // below is what gives it one.
    long num_objects = 0;
    // The number itself is not used further; a failure to read it is logged and the count goes on.
    if (row.get_attribute_value(wk::study.num_objects, &num_objects) != 0)
        norva_log_debug() << name << ": study_ref " << study_ref << " not counted yet" << norva_log_eol;
    *database_cached = std::strcmp(row.get_string_attribute(wk::study.is_cached), "T") == 0;
    if (*database_cached) norva_log_debug() << name << ": database shows study is cached." << norva_log_eol;
    return DARE_OK;
}

// Starts entries_ with the stored rows of this AE. Each begins with an actual count of 0, which
// count_locations then raises. An entry still at 0 afterwards is a row whose objects are gone. The
// select covers the rows of other AEs as well, because the cached flag belongs to the whole study.
int dare_study_location_class::read_rows(int32_t study_ref, int32_t ae_ref, int* actually_cached) {
    static const char name[] = "dare_study_location_class::count";
    odbc_stmt_class stmt(db_->get_dbc());
    if (run_for_study(db_, stmt, "select volume_type, num_objects, ae_ref from dare_study_location where ", study_ref,
                      "") != DARE_OK)
        return DARE_DATABASE_FAILURE;
    norva_string_class type;
    int32_t num_objects = 0, row_ae = 0;
    if (stmt.bind(1, type) != 0 || stmt.bind(2, &num_objects) != 0 || stmt.bind(3, &row_ae) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    return fetch_all(stmt, [&]() {
        if (row_ae != ae_ref) {
            // Another AE's cache copy keeps the study cached.
            if (type.first_char() == 'C') *actually_cached = 1;
            return;
        }
        // A stored 'C' row of this AE does not set the cached flag by itself: only a real cache
        // location found by count_locations does, since the stored row may be out of date.
        entries_.push_back({type.first_char(), num_objects, 0});
        norva_log_debug() << name << ": found volume_type " << type.first_char() << ", database_num_objects "
                          << num_objects << ", actual_num_objects " << 0 << norva_log_eol;
    });
}

// Counts the study's visible objects on the volumes of this AE and merges them into entries_, so
// read_rows must have run first. Stored rows T = 10 and C = 5 with real counts T = 12 and O = 3
// end as {T, 10, 12}, {C, 5, 0} and {O, -1, 3}: an update, a delete and an insert for
// write_entries.
int dare_study_location_class::count_locations(int32_t study_ref, int32_t ae_ref, int* actually_cached) {
    static const char name[] = "dare_study_location_class::count";
    const int32_t type = qeb_get_database_type(db_);
    const bool in_memory = type == QEB_DATABASE_TYPE_SQRL;
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text;
    // The branches differ in index hints and, for SQRL, in listing objects instead of counting
    // them. Each selects the volume type first and a number second, so the binds below serve them
    // all.
    switch (type) {
        case QEB_DATABASE_TYPE_ORACLE:
            text = "select /*+ INDEX (voz_location voz_location_2) */ voz_volume.volume_type, "
                   "count(distinct(voz_location.object_ref)) from voz_location, voz_volume, dare_object";
            break;
        case QEB_DATABASE_TYPE_SQLSERVER:
            text = "select voz_volume.volume_type, count(distinct(voz_location.object_ref)) from dare_object, "
                   "voz_location WITH (INDEX (VOZ_LOCATION_2)), voz_volume";
            break;
        case QEB_DATABASE_TYPE_SQRL:
            text = "select voz_volume.volume_type, voz_location.object_ref from dare_object, voz_location, voz_volume";
            break;
        default:
            text = "select voz_volume.volume_type, count(distinct(voz_location.object_ref)) from dare_object, "
                   "voz_location, voz_volume";
            break;
    }
    bound.marker(text, " where study_ref = ");
    text += LOCATION_JOIN;
    bound.marker(text, " and voz_volume.ae_ref = ");
    text += " and visible = 'T'";
    // The SQRL query returns plain object rows, so it must not be grouped; the set below removes
    // the duplicates.
    if (!in_memory) text += " group by voz_volume.volume_type";
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bound.number(study_ref);
    bound.number(ae_ref);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    norva_string_class volume_type;
    int32_t number = 0;
    if (stmt.bind(1, volume_type) != 0 || stmt.bind(2, &number) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    std::set<std::pair<std::string, int32_t>> seen;
    return fetch_all(stmt, [&]() {
        int32_t n = number;
        // An object already seen on this volume type is skipped altogether. For a new one the
        // number read is its object_ref, not a count, and is replaced by 1.
        if (in_memory && !seen.insert({volume_type.str(), number}).second) return;
        if (in_memory) n = 1;
        const char t = volume_type.first_char();
        norva_log_debug() << name << ": volume_type is " << t << norva_log_eol;
        if (t == 'C') *actually_cached = 1;
        for (dare_study_location_entry& e : entries_) {
            if (e.volume_type != t) continue;
            e.actual_num_objects += n;
            return;
        }
        // A database count of -1 marks a volume type without a stored row. A real count cannot be
        // negative, so it stays distinct from a stored row that holds 0.
        entries_.push_back({t, -1, n});
        norva_log_debug() << name << ": adding volume_type " << t << ", database_num_objects " << -1
                          << ", actual_num_objects " << n << norva_log_eol;
    });
}

// Writes dare_study only when the two flags differ. Both are kept strictly at 0 or 1, which makes
// the plain comparison valid. The actual flag is set by a cache location on this AE or by a stored
// cache row of another one.
int dare_study_location_class::update_cached_flag(int32_t study_ref, int actually_cached, int database_cached) {
    static const char name[] = "dare_study_location_class::count";
    norva_log_debug() << name << ": actual status is " << (actually_cached ? "\"cached\"" : "\"NOT-cached\"")
                      << norva_log_eol;
    if (actually_cached == database_cached) {
        norva_log_debug() << name << ": database reports " << (database_cached ? "\"cached\" status" : "\"NOT-cached\"")
                          << norva_log_eol;
        return DARE_OK;
    }
    norva_log_debug() << name << ": database reports " << (database_cached ? "\"cached\"" : "\"NOT-cached\"")
                      << ", update database" << norva_log_eol;
    odbc_stmt_class stmt(db_->get_dbc());
    const char* head = actually_cached ? "update dare_study set is_cached = 'T' where "
                                       : "update dare_study set is_cached = 'F' where ";
    // The change is committed here, ahead of the location rows. If write_entries fails afterwards,
    // the new flag remains.
    if (run_for_study(db_, stmt, head, study_ref, "") != DARE_OK || stmt.commit() != 0) {
        stmt.close();
        norva_log_error() << name << ": failed to update is_cached of study_ref " << study_ref << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    stmt.close();
    return DARE_OK;
}

// Turns each entry into at most one statement and stops at the first that fails. Equal counts need
// nothing, including a stored 0 that is still 0. Entries of one study and AE are told apart by
// volume type alone, which is why it appears in the delete and update conditions.
int dare_study_location_class::write_entries(int32_t study_ref, int32_t ae_ref, int* rows_added_or_removed) {
    static const char name[] = "dare_study_location_class::count";
    for (const dare_study_location_entry& e : entries_) {
        const char type[2] = {e.volume_type, 0};
        if (e.actual_num_objects == e.database_num_objects) {
            norva_log_debug() << name << ": num_objects remains at " << e.actual_num_objects << " for study_ref "
                              << study_ref << " with volume_type " << type << norva_log_eol;
            continue;
        }
        if (e.actual_num_objects == 0) {
            // Rows of type 'E' are never removed for lack of counted objects. Such a row keeps its
            // old num_objects.
            if (e.volume_type == 'E') continue;
            if (e.volume_type == 'P') {
                int ts_mode = 0;
                int rc = dare_get_ts_mode(db_, &ts_mode);
                if (rc != DARE_OK) {
                    // The row may be one the ts mode keeps: the next count decides.
                    norva_log_error() << name << ": failed to get ts mode, keeping volume_type P of study_ref "
                                      << study_ref << ", code is " << rc << norva_log_eol;
                    continue;
                }
                // A nonzero ts mode keeps the 'P' row, also with its old number. The mode is
                // looked up only when a 'P' row is about to be deleted.
                if (ts_mode) continue;
            }
        }
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text;
        const char* what;
        // Zero is tested first, so what reaches the next branch has objects. An entry with -1
        // always does, because count_locations creates it from a group or row with at least one.
        if (e.actual_num_objects == 0) {
            what = "delete";
            bound.marker(text, "delete from dare_study_location where study_ref = ");
            bound.marker(text, " and ae_ref = ");
            bound.marker(text, " and volume_type = ");
            if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
            bound.number(study_ref);
            bound.number(ae_ref);
            bound.text(type);
        } else if (e.database_num_objects == -1) {
            what = "insert";
            text = "insert into dare_study_location ( study_ref, ae_ref, date_time_created, date_time_modified, "
                   "num_objects, volume_type, protected ) values ( ";
            bound.values(text, 6);
            // The generated list ends with " )". These two characters are cut off so that the
            // literal 'F' for protected can follow the six markers as the seventh value, and the
            // bracket is then closed again.
            text.truncate(text.length() - 2);
            text += ", 'F' )";
            if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
            const int32_t now = qeb_get_current_time();
            bound.number(study_ref);
            bound.number(ae_ref);
            bound.number(now);
            bound.number(now);
            bound.number(e.actual_num_objects);
            bound.text(type);
        } else {
            what = "update";
            bound.marker(text, "update dare_study_location set num_objects = ");
            bound.marker(text, ", date_time_modified = ");
            bound.marker(text, " where study_ref = ");
            bound.marker(text, " and ae_ref = ");
            bound.marker(text, " and volume_type = ");
            if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
            bound.number(e.actual_num_objects);
            bound.number(qeb_get_current_time());
            bound.number(study_ref);
            bound.number(ae_ref);
            bound.text(type);
        }
        if (qeb_run_change(stmt, bound) != 0) {
            norva_log_error() << name << ": failed to " << what << " volume_type " << type << " of study_ref "
                              << study_ref << " on ae_ref " << ae_ref << norva_log_eol;
            return DARE_DATABASE_FAILURE;
        }
        // Only an insert or a delete counts as a change of location. A row going from 10 to 12
        // objects is updated without setting the flag, so no extension event follows.
        if (e.actual_num_objects == 0 || e.database_num_objects == -1) *rows_added_or_removed = 1;
    }
    return DARE_OK;
}

// Runs the steps in a fixed order: the study must exist, the stored rows must be in entries_
// before the real counts are merged, and both of these must finish before the cached flag is
// known. A failure in one of them ends the count with nothing written.
int dare_study_location_class::count(int32_t study_ref, int32_t ae_ref) {
    static const char name[] = "dare_study_location_class::count";
    // The entries live in the object, so a second call would otherwise merge into the results of
    // the first.
    entries_.clear();
    norva_string_class study_uid;
    int database_cached = 0, actually_cached = 0;
    int rc = read_study(study_ref, study_uid, &database_cached);
    if (rc != DARE_OK) return rc;
    if (read_rows(study_ref, ae_ref, &actually_cached) != DARE_OK ||
        count_locations(study_ref, ae_ref, &actually_cached) != DARE_OK) {
        norva_log_error() << name << ": failed to count the locations of study_ref " << study_ref << " on ae_ref "
                          << ae_ref << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    rc = update_cached_flag(study_ref, actually_cached, database_cached);
    if (rc != DARE_OK) return rc;
    int changed_rows = 0;
    rc = write_entries(study_ref, ae_ref, &changed_rows);
    if (rc != DARE_OK) return rc;

    if (changed_rows) {
        // The extension runs after the rows are written and is given the study_uid, not the
        // study_ref. Its failure is logged but does not change the result of the count.
        dare_dll_extension_record_class extension;
        int code = extension.load_and_execute_extension(db_, "EventStudyLocationUpdated", study_uid.text());
        if (code != 0)
            norva_log_error() << name << ": failed to call EventStudyLocationUpdated dll extension, code is " << code
                              << norva_log_eol;
    }

    int mode = DARE_OEM_MODE_NORVA;
    if (dare_get_oem_mode(db_, &mode) != DARE_OK) {
        norva_log_error() << name << ": failed to get OEM mode from database, defaulting mode to: " << "NORVA"
                          << norva_log_eol;
        // Set again because the failed call may have altered mode. The detail counts are then
        // skipped and the count still succeeds.
        mode = DARE_OEM_MODE_NORVA;
    }
    if (mode == DARE_OEM_MODE_BRISEL) {
        // The detail row covers the study on all AEs, so no ae_ref is passed. A failure here is
        // returned to the caller, although the location rows have already been written by then.
        dare_study_location_detail_class detail(db_);
        rc = detail.count(study_ref);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to update detailed location record in the database "
                              << "for study_ref: " << study_ref << ", code is: " << rc << norva_log_eol;
            return rc;
        }
    }
    return DARE_OK;
}
