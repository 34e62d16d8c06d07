// A teaching file's summary series of 20 generated 512 x 512 16-bit CT
// images sent to dcmtk's storescp over loopback, as the server's answer has
// the station send it (each file read, stamped with the identifier, the
// window and the rotation, sent in implicit VR little endian), next to
// dcmtk's storescu sending the same 20 files to the same peer. The peer
// stores nothing, so both figures are the sending side and the network.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_store_peer.h"
#include "platform/qeb_cache.h"
#include "reports/teaching/teaching_file_controller.h"
#include "shell/seam/display_station.h"
#include "study/patient_tree.h"
#include "study/shared_info.h"

namespace {
namespace wk = qdz_well_known;

// Sets the number of files asked of the peer, the number of image nodes and the byte figure, so
// the three stay in step.
const int k_images = 20;
// Used only for the byte rate; it must match the size of the images that the peer's files hold, or
// the rate is wrong.
const int k_size = 512;

// The station's own AE, which the bench's site does not register.
class bench_site : public shell_archive_site_services {
public:
    int read_station_ae(norva_database_class*, int32_t* ae_ref, norva_string_class& ae_title) override {
        *ae_ref = 1;
        ae_title = "RQ_BENCH";
        return 0;
    }
};

// What both benchmarks share: the receiving peer with its files, the database and the tree over
// those files. An empty error means ready. The site is a member because its address is handed out
// below and must stay valid.
struct teaching_setup {
    bench_store_peer_class peer{"teaching", k_images, 17, 600};
    bench_database_class database{"teaching", 0};
    bench_site site;
    patient_tree_ref patient{new patient_tree_class};
    study_tree_ref study;
    std::string error;

    teaching_setup() {
        if (!peer.error.empty() || !database.ok) {
            error = peer.error.empty() ? "no database" : peer.error;
            return;
        }
        // The controller is later given no database, so the station has to hold one before it is
        // used.
        get_display_station().set_database(&database.db);
        qdz_initialize_attribute_list(&database.db);
        set_shell_site_services(&site);
        odbc_stmt_class stmt(database.db.get_dbc());
        // The peer's port is known only at run time, so the server's service row is put together
        // here: AE 90 on the loopback address, at the port where the peer listens.
        const std::string rows[] = {
            "insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (90, 'TF_Server', 0)",
            "insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, read_timeout) "
            "values (90, 90, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(peer.port) + ", 10, 10)"};
        for (const std::string& row : rows)
            if (stmt.execute(row.c_str()) != 0) {
                error = "the server's rows cannot be written";
                return;
            }
        // Follows the inserts, so that nothing cached earlier can hide AE 90.
        qeb_clear_domain_local_cache();
        qdz_object_class study_row;
        study_row.set_attribute(wk::study.study_ref, 1L);
        study = new study_tree_class(study_row);
        qdz_object_class series_row;
        series_row.set_attribute(wk::series.series_description, "Summary Series");
        series_tree_ref series(new series_tree_class(series_row));
        for (int i = 0; i < k_images; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, static_cast<long>(100 + i));
            image_tree_ref image(new image_tree_class(row));
            norva_ref_ptr<shared_info_class> info(new shared_info_class(100 + i));
            // Both paths name the same generated file, so whichever is read gives the same image.
            // Nodes 100 to 119 take files 0 to 19, the files that storescu sends.
            info->set_paths(peer.files[i].c_str(), peer.files[i].c_str(), 0);
            image->set_shared_info(info);
            series->add_child_to_tail(image);
        }
        study->add_series_to_tail(series);
        patient->add_study_to_tail(study);
    }
};

teaching_setup& setup() {
    // The comma expression sets the log level and then yields true. As a static placed before s,
    // it runs once and ahead of the set-up, which is then quiet as well.
    static bool quiet = (norva_log_set_level(0), true);
    (void)quiet;
    static teaching_setup s;
    return s;
}

void BM_StationTeachingFile20(benchmark::State& state) {
    teaching_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    vexa_teaching_file_controller_class controller;
    norva_wide_string_class url;
    // Order matters: the controller is initialized first, then build_url gives it the study. The
    // signal below names only an identifier and an AE title, so it depends on this call; the URL
    // itself is not used further.
    if (controller.initialize_teaching_file() != 0 || controller.build_url(s.study, url) != 0) {
        state.SkipWithError("no teaching-file server");
        return;
    }
    for (auto _ : state) {
        if (controller.handle_teaching_file_signal("TF-BENCH", "TFAE") != 0) {
            state.SkipWithError("the send failed");
            return;
        }
    }
    // Two bytes per pixel make 20 x 512 x 512 x 2 = 10,485,760 bytes in each iteration. Only
    // pixels are counted, not the files' other elements.
    state.SetBytesProcessed(state.iterations() * k_images * k_size * k_size * 2);
}
// Wall-clock time, because the work includes waiting for the peer, which this thread's CPU time
// would not show.
BENCHMARK(BM_StationTeachingFile20)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcmtkStorescu20(benchmark::State& state) {
    teaching_setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The option -xi proposes implicit VR little endian, the same encoding as the station's send,
    // so the two figures compare like with like.
    std::string command = "storescu -xi 127.0.0.1 " + std::to_string(s.peer.port);
    for (const std::string& f : s.peer.files) command += " '" + f + "'";
    // The output is thrown away so that it does not mix with the benchmark's report.
    command += " >/dev/null 2>&1";
    for (auto _ : state) {
        // Each iteration also pays for starting a shell and the storescu process. A nonzero status
        // covers a program that is not found as well as a failed send.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("storescu failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * k_images * k_size * k_size * 2);
}
BENCHMARK(BM_DcmtkStorescu20)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
