// The study save's window level and the transmission's sends on an SQLite
// file:
//   save_windows: 200 images' changed windows written by the save mode (the
//     change list gathered, the rows written, the linked databases told),
//     against
//   bare_window_updates: the same 200 rows updated by one prepared
//     statement (within 1.5 times);
//   transmit_selected: 500 selected images sent to one destination by the
//     transmit mode (the best cached copy and its AE looked up once), against
//   bare_job_inserts: 500 job rows inserted by one prepared statement
//     (within 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "display/controller/image_controller.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "platform/qeb_cache.h"
#include "reports/export/transmit_study_dialog.h"
#include "shell/seam/user_profile.h"
#include "study/presentation_window.h"
#include "study/study_seams.h"
#include "tools/modes/study_save_dialog.h"

// After the station's headers: the driver manager's macros would clash.
#include <sql.h>
#include <sqlext.h>

namespace {

// One iteration handles the whole batch, so the reported times are for 200 windows or 500 sends,
// not for one row. k_windows must not exceed k_sends, because change() indexes the images, of
// which there are k_sends.
const int k_windows = 200, k_sends = 500;

// One database and the image tree that matches it, shared by the four benchmarks. d is declared
// first and so destroyed last, after the members that were given its address or were built beside
// it. ok stays false when any step of the set-up fails.
struct save_scene {
    bench_database_class d{"study_save", NORVA_LOG_ERROR};
    bool ok = false;
    study_tree_ref study;
    std::vector<image_tree_ref> images;
    save_dialog_class_rq7410 save;

    save_scene() {
        // The object's study and series, which a send reads, beside the
        // image node's attributes.
        static const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("object", "study_ref", "LONG", 1, 0, "", ""),
            rq_fuzz_dictionary_row("object", "series_ref", "LONG", 1, 0, "", ""),
        };
        // The count must equal the number of rows in extra. Returning here leaves ok false and the
        // study empty, so the benchmarks must test ok before they touch the tree.
        if (!d.ok || !rq_fuzz_load_image_dictionary(extra, 2)) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        // This begin is closed by the commit at the end of the long chain below, so all the rows
        // go in as one transaction. The chain stops at the first statement that fails.
        ok = stmt.execute("begin") == 0 &&
             stmt.execute("insert into dare_study (study_ref, study_uid, patient_ref) values (41, '1.41', 1)") == 0;
        qdz_object_class row;
        row.set_attribute_by_name("study", "study_ref", 41L);
        study = new study_tree_class(row);
        series_tree_ref series(new series_tree_class(row));
        // Row and node are made side by side: i = 0 gives object 1000 with the UID 1.41.1000 and a
        // location in volume 101, and the last is object 1499. The bare benchmarks compute the
        // same refs as 1000 + i.
        for (int i = 0; i < k_sends && ok; ++i) {
            const std::string ref = std::to_string(1000 + i);
            ok = stmt.execute("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                              "image_number, norva_window_width, norva_window_center) values (" +
                              ref + ", 410, 41, '1.41." + ref + "', '1', '400', '40')") == 0 &&
                 stmt.execute("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) "
                              "values (" + ref + ", " + ref + ", 101, 1, 'T')") == 0;
            qdz_object_class image_row;
            image_row.set_attribute_by_name("object", "object_ref", static_cast<long>(1000 + i));
            image_row.set_attribute_by_name("object", "image_number", "1");
            image_tree_ref image(new image_tree_class(image_row));
            // Each image gets a table of its own, so that a window applied to one image does not
            // reach the others.
            norva_ref_ptr<presentation_lut_class> table(new presentation_lut_class(12));
            table->rescale_intercept = -1024.0f;
            // The same width 400 and centre 40 as in the row inserted above, so node and database
            // agree before the first change.
            study_set_table_window(*table, 400, 40);
            image->set_presentation_lut(table);
            image->set_displayable_image_attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
            series->add_child_to_tail(image);
            // The position in this list is the object's ref less 1000. The first 200 entries are
            // therefore objects 1000 to 1199, the very rows that the bare updates write.
            images.push_back(image);
        }
        study->add_series_to_tail(series);
        // What a send to PEER looks up: queue 101 under service 11 of AE 1, the process that
        // implements that service, the study's copy at AE 1, and AE 15 with its DICOM service 151.
        // The transmit benchmark repeats the refs 15 and 151, so they must change together.
        ok = ok &&
             stmt.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
                          "read_timeout) values (11, 1, 'PUBLIC', 'QUEUE', '127.0.0.1', 9, 10, 30)") == 0 &&
             stmt.execute("insert into qeb_process (process_ref, process_title) values (11, 'QDZ_SCU')") == 0 &&
             stmt.execute("insert into qeb_implements (process_ref, service_ref) values (11, 11)") == 0 &&
             stmt.execute("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (101, "
                          "'QDZ_SCU', '', 11)") == 0 &&
             stmt.execute("insert into dare_study_location (study_ref, ae_ref, num_objects, volume_type, protected) "
                          "values (41, 1, 500, 'C', 'F')") == 0 &&
             stmt.execute("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (15, 'PEER', 0)") == 0 &&
             stmt.execute("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
                          "read_timeout) values (151, 15, 'PUBLIC', 'DICOM', 'peer', 104, 10, 30)") == 0 &&
             stmt.execute("update voz_cache_volume set dir_name = '/cache/c1' where volume_ref = 101") == 0 &&
             stmt.execute("commit") == 0;
        // The save mode gets its database directly, while the companions are global and hold it
        // with the station's AE, 1. The cache is cleared after the commit, so that look-ups start
        // from the rows just written.
        save.set_database(&d.db);
        get_controller_companions().database = &d.db;
        get_controller_companions().ae_ref = 1;
        qeb_clear_global_domain_cache(&d.db);
    }
    // The first 200 images' windows changed.
    void change(int32_t centre) {
        // The width is always 300, the value the bare update writes too; only the centre varies
        // from call to call.
        for (int i = 0; i < k_windows; ++i) images[static_cast<size_t>(i)]->apply_window_level(centre, 300);
    }
};

save_scene& scene() {
    static save_scene s;
    return s;
}

void BM_save_windows(benchmark::State& state) {
    save_scene& s = scene();
    if (!s.ok) return state.SkipWithError("no database");
    int32_t centre = 10;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed, since only the save is measured. The centre moves on by one in each iteration
        // (11, 12 and so on, with 499 followed by 0), so every image again has a window that
        // differs from the one saved in the iteration before.
        s.change(++centre % 500);
        state.ResumeTiming();
        // The save is handed only the study, so it has to find the changed images in the tree by
        // itself; the bare updates are told their refs.
        if (s.save.save_items(s.study.get(), {SAVE_KIND_WINDOW_LEVEL}) != 0) return state.SkipWithError("save");
    }
}
BENCHMARK(BM_save_windows);

void BM_bare_window_updates(benchmark::State& state) {
    save_scene& s = scene();
    if (!s.ok) return state.SkipWithError("no database");
    odbc_stmt_class stmt(s.d.db.get_dbc());
    SQLINTEGER ref = 0;
    char centre[16] = "0";
    odbc_len ref_length = 4, centre_length = SQL_NTS;
    // Prepared and bound once, outside the timing. Binding passes addresses, so ref, centre and
    // their lengths must live as long as the statement, and each execution reads what they hold at
    // that moment.
    if (stmt.prepare("update dare_object set norva_window_width = '300', norva_window_center = ? where "
                     "object_ref = ?") != 0 ||
        stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, centre, sizeof centre, &centre_length, SQL_VARCHAR) != 0 ||
        stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_length, SQL_INTEGER) != 0)
        return state.SkipWithError("prepare");
    int32_t value = 10;
    for (auto _ : state) {
        // The text may have one to three digits; the length SQL_NTS makes the driver read up to
        // the terminating zero, so it needs no update here.
        std::snprintf(centre, sizeof centre, "%d", ++value % 500);
        for (int i = 0; i < k_windows; ++i) {
            ref = 1000 + i;
            if (stmt.execute_prepared() != 0) return state.SkipWithError("update");
        }
    }
}
BENCHMARK(BM_bare_window_updates);

void BM_transmit_selected(benchmark::State& state) {
    save_scene& s = scene();
    if (!s.ok) return state.SkipWithError("no database");
    // The dialog's members are set by hand in place of a user's choices: a current image, all 500
    // images selected, and the scope that sends the selection.
    transmit_study_dialog_class transmit;
    transmit.m_image = s.images.front();
    transmit.m_selected_images.assign(s.images.begin(), s.images.end());
    transmit.m_transmit_scope = TRANSMIT_SCOPE_SELECTED;
    transmit_target_ref peer(new transmit_target);
    peer->ae_title = "PEER";
    peer->ae_ref = 15;
    peer->service_ref = 151;
    // With a single destination, one iteration covers 500 sends, the same number as the rows of
    // the bare inserts.
    const transmit_target_list chosen{peer};
    for (auto _ : state)
        if (transmit.transmit_images(&s.d.db, "rad", chosen) != 0) return state.SkipWithError("transmit");
}
BENCHMARK(BM_transmit_selected);

void BM_bare_job_inserts(benchmark::State& state) {
    save_scene& s = scene();
    if (!s.ok) return state.SkipWithError("no database");
    odbc_stmt_class stmt(s.d.db.get_dbc());
    // Job refs far above the mode's, and never the same twice across runs.
    static SQLINTEGER job = 1000000;
    SQLINTEGER ref = 0;
    odbc_len ref_length = 4, job_length = 4;
    // Both markers are bound by address, and job is static, so its address and its value outlast
    // one run of this function.
    if (stmt.prepare("insert into qeb_job (job_ref, type, destination, object_type, object_ref, status, queue_ref, "
                     "source) values (?, 'SEND', 'PEER', 'OBJECT', ?, 'NEW', 101, 'DEMO_STATION')") != 0 ||
        stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &job, 4, &job_length, SQL_INTEGER) != 0 ||
        stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_length, SQL_INTEGER) != 0)
        return state.SkipWithError("prepare");
    for (auto _ : state)
        for (int i = 0; i < k_sends; ++i) {
            ref = 1000 + i;
            // Raised before the insert, so the first row gets 1000001. The object refs repeat in
            // every iteration, but the job refs do not.
            ++job;
            if (stmt.execute_prepared() != 0) return state.SkipWithError("insert");
        }
}
BENCHMARK(BM_bare_job_inserts);

}  // namespace
