// XML documents: parsing and writing a 1 MiB object document (the whole
// process is timed against xmllint --noout through tool_xml_roundtrip);
// and the location count of a study of 10,000 objects beside the bare
// grouped count select it is built on, on an SQLite file.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/dare_study_location.h"
#include "archive/dare_xml.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_documents.h"
#include "platform/qeb_parameters.h"

namespace {

// Made once and shared by the parse and the write benchmark. Throughput is reckoned from its
// actual size, not from the 1 << 20 asked for.
const std::string& document() {
    static const std::string text = bench_object_document(1 << 20);
    return text;
}

void BM_parse_1mib(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    for (auto _ : state) {
        // A new document object for each pass, so every parse starts from an empty one.
        dare_xml_base_class doc;
        if (doc.read_from_text(document().c_str()) != 0) return state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_parse_1mib)->Unit(benchmark::kMillisecond);

void BM_write_1mib(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    dare_xml_base_class doc;
    // Parsed once ahead of the loop, so that only the writing is timed.
    if (doc.read_from_text(document().c_str()) != 0) return state.SkipWithError("parse failed");
    for (auto _ : state) {
        norva_string_class text;
        if (doc.write_to_text(text) != 0) return state.SkipWithError("write failed");
        benchmark::DoNotOptimize(text.length());
    }
    // Counts the size of the source text, not the length of what was written, so both benchmarks
    // report against the same number of bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_write_1mib)->Unit(benchmark::kMillisecond);

const int OBJECTS = 10000;
const int STUDY = 500;
// The two volume inserts below spell this value out as 5; change them together, or the count finds
// no locations for it.
const int AE = 5;

// A study of OBJECTS objects with one visible location each, spread over two volumes. ok stays
// false unless each step succeeded, and both benchmarks test it before they run.
struct location_database {
    bench_database_class d{"xml_documents", NORVA_LOG_ERROR};
    bool ok = false;

    location_database() {
        if (!d.ok || qdz_initialize_attribute_list(&d.db) != 0) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        // A recursive query that yields 1 to OBJECTS, so a single insert fills a whole table. It
        // goes between the column list and the select of the insert.
        const std::string series = "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                                   std::to_string(OBJECTS) + ") ";
        // The chain stops at the first statement that fails. Object 100000 + i goes to volume 1 +
        // i % 2: i = 1 lands on volume 2, type A, and i = 2 on volume 1, type C. That gives 5000
        // objects of each type.
        ok = stmt.execute(("insert into dare_study (study_ref, patient_ref, study_uid, is_cached, num_objects) "
                           "values (" + std::to_string(STUDY) + ", 1, '1.2.500', 'T', " + std::to_string(OBJECTS) +
                           ")").c_str()) == 0 &&
             stmt.execute("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (1, 5, 'C', '/c')") ==
                 0 &&
             stmt.execute("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (2, 5, 'A', '/a')") ==
                 0 &&
             stmt.execute(("insert into dare_object (object_ref, study_ref, series_ref, norva_object_type) " + series +
                           "select 100000 + i, " + std::to_string(STUDY) + ", 1, 'FULL_SINGLE' from n").c_str()) == 0 &&
             stmt.execute(("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) " +
                           series + "select i, 100000 + i, 1 + i % 2, i, 'T' from n").c_str()) == 0;
        // The rows as the count leaves them: later counts change nothing.
        dare_study_location_class counter(&d.db);
        // Skipped when the rows did not load; a failing count also clears ok.
        ok = ok && counter.count(STUDY, AE) == 0;
    }
};

location_database& database() {
    static location_database l;
    return l;
}

void BM_location_count_10000(benchmark::State& state) {
    location_database& l = database();
    if (!l.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // The counter is made anew inside the loop, so its construction is part of the measured
        // cost.
        dare_study_location_class counter(&l.d.db);
        if (counter.count(STUDY, AE) != 0) return state.SkipWithError("count failed");
    }
}
BENCHMARK(BM_location_count_10000)->Unit(benchmark::kMillisecond);

// The grouped count select alone, as the count runs it.
void BM_bare_count_select_10000(benchmark::State& state) {
    location_database& l = database();
    if (!l.ok) return state.SkipWithError("no database");
    // distinct counts an object once per volume type, even if it has several locations of that
    // type. The study comes first among the placeholders, then the ae_ref.
    const char text[] =
        "select voz_volume.volume_type, count(distinct(voz_location.object_ref)) from dare_object, voz_location, "
        "voz_volume where study_ref = ? and dare_object.object_ref = voz_location.object_ref and "
        "voz_location.volume_ref = voz_volume.volume_ref and voz_volume.ae_ref = ? and visible = 'T' group by "
        "voz_volume.volume_type";
    for (auto _ : state) {
        // Statement and parameters are new in each iteration, so preparing the text is timed too.
        odbc_stmt_class stmt(l.d.db.get_dbc());
        qeb_parameters bound(&l.d.db, stmt);
        if (stmt.prepare(text) != 0) return state.SkipWithError("prepare failed");
        // The numbers are bound by position, so this order must follow the question marks in the
        // text.
        bound.number(STUDY);
        bound.number(AE);
        norva_string_class type;
        int32_t count = 0, total = 0;
        // The result columns are bound before the first fetch, as each fetch writes its row into
        // type and count.
        if (stmt.execute_prepared() != 0 || stmt.bind(1, type) != 0 || stmt.bind(2, &count) != 0)
            return state.SkipWithError("select failed");
        while (stmt.fetch() == 0) total += count;
        stmt.close();
        // The groups add up to 5000 + 5000 = 10000. The sum equals OBJECTS only because each
        // object has a single location and so falls in one group.
        if (total != OBJECTS) return state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_bare_count_select_10000)->Unit(benchmark::kMillisecond);

}  // namespace
