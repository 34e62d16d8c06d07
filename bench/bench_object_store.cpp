// The object store against hand-written code: a select of 10,000 object rows
// through a query object next to the same statement on odbc_stmt_class with
// columns bound by hand (embedded SQLite), and the lookup of a definition by
// class and name next to a std::map.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/norva_schema.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"

namespace {

// Compares the attribute-based object layer with direct ODBC and a standard map over one database
// that is filled on first use. The two select benchmarks read the same rows of series 22, add up
// the object references and touch each instance UID, so both pay for delivering values and not
// just for fetching. The two lookup benchmarks search for every defined attribute from one
// prepared list of names. All four depend on the database's ok flag, because the attribute
// definitions are loaded as the last step of filling it.
const int k_rows = 10000;

// The schema's database with 10,000 object rows of one series.
struct bench_object_rows {
    // Must stay declared before db, which is a reference into it and is bound in declaration
    // order.
    bench_database_class base{"object_store", NORVA_LOG_AUDIT};
    norva_database_class& db = base.db;
    bool ok = false;

    // Leaves ok false on any early return, and the benchmarks then skip themselves with an error.
    // ok becomes true only when the rows are in and the attribute list has been loaded from the
    // same database.
    bench_object_rows() {
        if (!base.ok) return;
        odbc_stmt_class begin(db.get_dbc());
        // One transaction spans all the inserts. Without it SQLite would commit each of the 10,000
        // rows on its own, which is far slower.
        begin.execute("begin");
        odbc_stmt_class insert(db.get_dbc());
        // Only the object reference, instance UID, image number and original order vary by row.
        // The fixed series_ref 22 is what both selects filter on, so they must find exactly k_rows
        // rows.
        if (insert.prepare("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                           "sop_class_uid, image_number, is_hidden, original_order, kvp) values (?, 22, 12, ?, "
                           "'1.2.840.10008.5.1.4.1.1.2', ?, 'F', ?, '120')") != 0)
            return;
        int32_t ref = 0;
        char uid[65], number[13];
        odbc_len uid_ind = SQL_NTS, number_ind = SQL_NTS, ref_ind = 4;
        // Parameters are bound by address once, and each execution reads what the variables hold
        // at that moment. The variables must therefore stay in scope until the last insert. ref
        // serves markers 1 and 4, so object_ref and original_order are equal: row 0 gets 1000 in
        // both, and image number 1.
        insert.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
        insert.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &uid_ind, SQL_VARCHAR);
        insert.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, number, sizeof number, &number_ind, SQL_VARCHAR);
        insert.bindparm(4, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
        for (int i = 0; i < k_rows; ++i) {
            ref = 1000 + i;
            std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.22.%d", i);
            std::snprintf(number, sizeof number, "%d", i + 1);
            if (insert.execute_prepared() != 0) return;
        }
        odbc_stmt_class commit(db.get_dbc());
        commit.execute("commit");
        ok = qdz_initialize_attribute_list(&db) == 0;
    }
};

// A failed build is kept as well: later benchmarks see the same ok flag and do not try again.
bench_object_rows& database() {
    static bench_object_rows d;
    return d;
}

// Times the whole path in each pass: building the statement from the query object, running it,
// binding the target's attributes and reading them back by reference.
void BM_object_store_select(benchmark::State& state) {
    bench_object_rows& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // The statement goes last, like the hand-written one's.
        odbc_stmt_class stmt(d.db.get_dbc());
        qdz_object_class query(qdz_classes_object), target;
        query.set_attribute(qdz_well_known::object.series_ref, 22L);
        // After this call each fetch refills target itself, so the loop reads the current row from
        // it without any further binding.
        if (target.execute_and_bind_attribute_classes(stmt, query, qdz_classes_object, nullptr) != 0)
            return state.SkipWithError("select failed");
        long n = 0, sum = 0;
        while (stmt.fetch() == 0) {
            ++n;
            sum += target.get_long_attribute(qdz_well_known::object.object_ref);
            benchmark::DoNotOptimize(target.get_string_attribute(qdz_well_known::object.sop_instance_uid));
        }
        // A short or failed fetch loop also ends the while, so the count is what tells a full read
        // from a broken one.
        if (n != k_rows) return state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}
BENCHMARK(BM_object_store_select)->Unit(benchmark::kMillisecond);

// The statement text is built once outside the timed loop, so this baseline does not pay for
// composing it. Preparing, allocating buffers, binding and fetching are all repeated in each pass.
void BM_hand_written_select(benchmark::State& state) {
    bench_object_rows& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    // The same statement, columns bound to buffers of the same sizes.
    qdz_object_class query(qdz_classes_object), target;
    query.set_attribute(qdz_well_known::object.series_ref, 22L);
    qdz_select_statement select;
    target.build_select(query, qdz_classes_object, nullptr, select);
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db.get_dbc());
        int32_t series = 22;
        odbc_len series_ind = 4;
        // The vectors get their full size before binding and are not resized afterwards, since the
        // statement keeps the addresses of their elements until the last fetch.
        std::vector<std::unique_ptr<char[]>> texts(select.columns.size());
        std::vector<int32_t> longs(select.columns.size());
        std::vector<odbc_len> lengths(select.columns.size());
        if (stmt.prepare(select.text) != 0 ||
            stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &series, 4, &series_ind, SQL_INTEGER) != 0 ||
            stmt.execute_prepared() != 0)
            return state.SkipWithError("select failed");
        size_t object_ref = 0, sop_uid = 0;
        for (size_t i = 0; i < select.columns.size(); ++i) {
            const qdz_object_attribute_class* a = qdz_attribute_definition(select.columns[i]);
            // Notes where the two columns read below stand in the select list, so the fetch loop
            // can index the buffers directly.
            if (select.columns[i] == qdz_well_known::object.object_ref) object_ref = i;
            if (select.columns[i] == qdz_well_known::object.sop_instance_uid) sop_uid = i;
            if (a->get_attribute_type() == QDZ_LONG) {
                stmt.bind(static_cast<int>(i + 1), SQL_C_LONG, &longs[i], 4, &lengths[i]);
            } else {
                // One byte more than the attribute's length leaves room for the terminating zero.
                // ODBC counts columns from 1, hence i + 1 in the bind calls.
                texts[i].reset(new char[a->get_attribute_length() + 1]);
                stmt.bind(static_cast<int>(i + 1), SQL_C_CHAR, texts[i].get(), a->get_attribute_length() + 1,
                          &lengths[i]);
            }
        }
        long n = 0, sum = 0;
        while (stmt.fetch() == 0) {
            ++n;
            sum += longs[object_ref];
            benchmark::DoNotOptimize(texts[sop_uid].get());
        }
        if (n != k_rows) return state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}
BENCHMARK(BM_hand_written_select)->Unit(benchmark::kMillisecond);

// Lists class and name of each attribute in order of its reference, from 0 up to and including the
// maximum, so a name's index in the list is its reference. Each reference in that range must have
// a definition, as the result is used without a null check.
std::vector<std::pair<std::string, std::string>> all_names() {
    std::vector<std::pair<std::string, std::string>> names;
    for (int32_t r = 0; r <= qdz_max_attribute_ref(); ++r) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(r);
        names.emplace_back(d->get_attribute_class(), d->get_attribute_name());
    }
    return names;
}

// The strings are copied out before timing, so a pass measures lookups only. An item is one
// lookup, which makes the rate comparable with the map's.
void BM_lookup_by_class_and_name(benchmark::State& state) {
    if (!database().ok) return state.SkipWithError("no database");
    const auto names = all_names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(qdz_find_attribute_ref(n.first.c_str(), n.second.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_lookup_by_class_and_name);

void BM_lookup_in_std_map(benchmark::State& state) {
    if (!database().ok) return state.SkipWithError("no database");
    const auto names = all_names();
    std::map<std::pair<std::string, std::string>, int32_t> map;
    // The index is the attribute's reference, so the map yields the same kind of answer as the
    // lookup it is compared with.
    for (size_t i = 0; i < names.size(); ++i) map[names[i]] = static_cast<int32_t>(i);
    // The result of find is used without comparing it to end(), which holds because every name
    // searched for was put into the map above.
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(map.find(n)->second);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_lookup_in_std_map);

}  // namespace
