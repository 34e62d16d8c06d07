// The wizards' two reads of bulk: the context "All studies" gathered for a
// patient of 10 studies of 500 images each, beside collecting the same
// images with the study iterators; and the user's 500 stored wizards read on
// an SQLite file, beside the bare select and fetch of the same rows into
// column buffers of the widths the rows were once read with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "platform/qeb_parameters.h"
#include "study/tree_iterators.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"

namespace {

// Measures gathering a patient's images by context and reading stored wizards, each beside a loop
// that does the bare work. Two fixtures, built on first use and kept until exit, feed the pairs:
// an in-memory patient tree with a master, and a database filled with wizard rows. Both members of
// a pair read the same fixture and report the same number of items per pass, so their rates
// compare directly. The checks inside the loops compare results with these constants, so the
// fixtures and the checks change together.
const int STUDIES = 10;
const int SERIES = 5;
const int IMAGES_PER_SERIES = 100;
const int WIZARDS = 500;

// Exists so that an action can be registered. The benchmark gathers records for it but does not
// apply it, so the body has nothing to do.
class gather_step : public wizard_step<gather_step> {
public:
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

struct patient_fixture {
    patient_tree_ref patient;
    wizard_master_ref master;
    // Stays 0, for the single action the constructor registers.
    int32_t action = 0;

    patient_fixture() {
        norva_log_set_level(NORVA_LOG_OFF);
        // One default row serves for the studies, series and images alike, so the tree has its
        // shape, 10 x 5 x 100 = 5,000 images, but no data that tells its nodes apart.
        qdz_object_class row;
        patient = new patient_tree_class;
        for (int t = 0; t < STUDIES; ++t) {
            study_tree_ref study(new study_tree_class(row));
            patient->add_child_to_tail(study);
            for (int e = 0; e < SERIES; ++e) {
                series_tree_ref series(new series_tree_class(row));
                study->add_child_to_tail(series);
                for (int i = 0; i < IMAGES_PER_SERIES; ++i) series->add_child_to_tail(new image_tree_class(row));
            }
        }
        // The hook captures this, so the fixture must neither move nor go away while the hook can
        // be called; the function-local static that holds it sees to that.
        get_wizard_display_hooks().get_current_patient = [this](patient_tree_ref& out) {
            out = patient;
            return 0;
        };
        master = new wizard_master_class;
        wizard_script_details_ref details(new wizard_script_details_class("gather", 0, 0, 1, 0, 0, 0, 0, 1));
        // The initializer clears the whole array, so the step is allowed in the one context set
        // below and in no other.
        int32_t contexts[WIZARD_CONTEXTS] = {};
        contexts[CONTEXT_ALL_STUDIES] = 1;
        details->set_allowed_contexts(contexts);
        // What is registered is a factory: it makes a new step at each call, so no step is shared
        // between uses.
        master->register_wizard_action([] { return wizard_change_ref(new gather_step); }, details);
    }
};

patient_fixture& patient() {
    static patient_fixture p;
    return p;
}

void BM_gather_all_studies(benchmark::State& state) {
    patient_fixture& p = patient();
    const wizard_context_parameters all(CONTEXT_ALL_STUDIES);
    for (auto _ : state) {
        wizard_object_lists_list records;
        // The gather is expected to give one record per study, hence 10 records rather than one
        // holding 5,000 images.
        if (p.master->gather_context_list(p.action, all, records) != 0 || records.size() != STUDIES)
            state.SkipWithError("gather failed");
        benchmark::DoNotOptimize(records.back()->images.data());
    }
    state.SetItemsProcessed(state.iterations() * STUDIES * SERIES * IMAGES_PER_SERIES);
}
BENCHMARK(BM_gather_all_studies)->Unit(benchmark::kMicrosecond);

// The same images per study, counted and collected by the iterators alone.
void BM_iterators_all_studies(benchmark::State& state) {
    patient_fixture& p = patient();
    for (auto _ : state) {
        std::vector<std::vector<image_tree_ref>> per_study;
        qdz_dicom_tree_study_iterator studies(p.patient.get());
        // No separate call moves these iterators on, so over() followed by one current() is the
        // whole protocol. Keep to one current() per pass, in that order, in all three loops.
        while (studies.over()) {
            // Added before the inner loops run, so that back() is the list of the study being
            // walked.
            per_study.emplace_back();
            qdz_dicom_tree_series_iterator series(studies.current().get());
            while (series.over()) {
                qdz_dicom_tree_image_iterator images(series.current().get());
                while (images.over()) per_study.back().push_back(images.current());
            }
        }
        benchmark::DoNotOptimize(per_study.back().data());
    }
    state.SetItemsProcessed(state.iterations() * STUDIES * SERIES * IMAGES_PER_SERIES);
}
BENCHMARK(BM_iterators_all_studies)->Unit(benchmark::kMicrosecond);

struct wizard_database {
    bench_database_class d{"wizards", NORVA_LOG_ERROR};
    bool ok = false;

    wizard_database() {
        // Leaving here keeps ok false, and both database benchmarks then skip instead of timing
        // failures.
        if (!d.ok) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        ok = true;
        std::string script;
        // Six lines with first values 0, 40, 80, 120, 160 and 200, 230 characters in all. The text
        // has double quotes but no single ones, so it can stand inside the SQL literal below
        // without escaping.
        for (int line = 0; line < 6; ++line)
            script += "wizard window_level { 2 } \"" + std::to_string(line * 40) + "\" \"400\";\n";
        for (int i = 0; i < WIZARDS && ok; ++i) {
            // Holds a whole insert statement including the script. A longer script needs a larger
            // buffer, because snprintf would cut the statement short.
            char text[1024];
            std::snprintf(text, sizeof text,
                          "insert into norva_display_wizards values (%d, 'Wizard %d', 'Adjusts the series', '%s', "
                          "100, 1, %d, 'CT', 'DEFAULT', 'T', 'F')",
                          5000 + i, i, script.c_str(), i % 40);
            ok = stmt.execute(text) == 0;
            // Each wizard needs this second row as well: the bare select takes just those ids that
            // are also in the site table. The first failed insert ends the loop with ok false.
            std::snprintf(text, sizeof text, "insert into norva_display_site_wizards values (%d, 'RQ7410')", 5000 + i);
            ok = ok && stmt.execute(text) == 0;
        }
    }
};

wizard_database& database() {
    static wizard_database w;
    return w;
}

void BM_wizards_read(benchmark::State& state) {
    wizard_database& w = database();
    if (!w.ok) return state.SkipWithError("no database");
    // Made once outside the loop, so each pass reads again into the same store, and the size must
    // still be 500 afterwards.
    user_wizard_class store;
    for (auto _ : state) {
        if (store.read_wizard_info_from_database(&w.d.db, "BENCH") != 0 || store.size() != WIZARDS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(store.size());
    }
    state.SetItemsProcessed(state.iterations() * WIZARDS);
}
BENCHMARK(BM_wizards_read)->Unit(benchmark::kMillisecond);

// The select of the site's wizards fetched into buffers of 33, 129 and
// 100001 bytes: the work any reading of those rows must do.
void BM_wizards_bare_fetch(benchmark::State& state) {
    wizard_database& w = database();
    if (!w.ok) return state.SkipWithError("no database");
    // Kept outside the loop, so allocating and clearing 100,001 bytes is not timed.
    std::vector<char> script(100001);
    for (auto _ : state) {
        // A new statement in each pass puts executing the select and binding its columns into the
        // time, not just the fetches.
        odbc_stmt_class stmt(w.d.db.get_dbc());
        long id = 0, group = 0, states = 0, bitmap = 0;
        char name[33], description[129], modality[17], body_part[17], recorded[3], disabled[3];
        bool ok = qeb_execute(&w.d.db, stmt,
                                 "select wizard_id, wizard_name, wizard_description, wizard_script, wizard_group, "
                                 "wizard_states, wizard_bitmap, wizard_modality, wizard_body_part, user_recorded, "
                                 "disabled from norva_display_wizards where wizard_id in ( select wizard_id from "
                                 "norva_display_site_wizards )",
                                 {}) == 0;
        // Column numbers follow the order of the select list, so a change to one needs the same
        // change to the other. A failure stops the chain before further binds. The buffers are
        // written during fetch and must therefore live until the last row is read.
        ok = ok && stmt.bind(1, &id) == 0 && stmt.bind(2, name, sizeof name) == 0 &&
             stmt.bind(3, description, sizeof description) == 0 &&
             stmt.bind(4, script.data(), static_cast<odbc_len>(script.size())) == 0 && stmt.bind(5, &group) == 0 &&
             stmt.bind(6, &states) == 0 && stmt.bind(7, &bitmap) == 0 && stmt.bind(8, modality, sizeof modality) == 0 &&
             stmt.bind(9, body_part, sizeof body_part) == 0 && stmt.bind(10, recorded, sizeof recorded) == 0 &&
             stmt.bind(11, disabled, sizeof disabled) == 0;
        if (!ok) state.SkipWithError("select failed");
        int rows = 0;
        while (stmt.fetch() == 0) ++rows;
        stmt.close();
        // Any nonzero fetch ends the loop, whether the rows ran out or reading failed; the count
        // tells the two apart.
        if (rows != WIZARDS) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * WIZARDS);
}
BENCHMARK(BM_wizards_bare_fetch)->Unit(benchmark::kMillisecond);

}  // namespace
