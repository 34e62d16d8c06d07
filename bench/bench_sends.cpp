// Sends and routing. The sending requester's association to dcmtk's storescp
// on loopback (transfer settings read, associated, released) next to
// echoscu's whole run against the same peer and echoscu's bare start-up (its
// version), whose difference is echoscu's own association round trip. And
// the routing list of a study under 100 rules from warm caches next to a
// bare select of the station record, on an SQLite file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "archive/dare_requester.h"
#include "archive/dare_routing.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "platform/qeb_parameters.h"
#include "tests/support/dicom_peer.h"

// Times an association opened and closed in this process beside whole runs of the echoscu tool,
// and a routing decision beside a single select. The storescp peer and the database are made on
// first use and then shared by the benchmarks that need them, outside the timed loops. Failure to
// set either up is remembered in the shared object, and each benchmark tests it before its loop
// and skips with an error.
extern char** environ;

namespace {

struct peer_setup {
    rq_process peer;
    int port = 0;
    std::string error;
    peer_setup() {
        // The port is chosen here because storescp takes it on its command line; benchmarks then
        // read it from this member.
        port = rq_free_port();
        // Waiting for the port, and not just for the process to start, keeps the first association
        // from arriving before the peer listens. An empty error means the peer is ready.
        if (!peer.start({"storescp", "-aet", "DEST", std::to_string(port)}) || !rq_wait_for_port(port))
            error = "storescp did not start";
    }
};

peer_setup& peer() {
    static peer_setup p;
    return p;
}

bench_database_class& database() {
    static bench_database_class d("sends", NORVA_LOG_ERROR);
    return d;
}

// Runs a tool found on the PATH and waits for it to end. Returns its exit code, or -1 if it could
// not be started or was ended by a signal.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the call; the list must end with a
    // null pointer.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The tool's output goes nowhere, so the benchmark's table stays readable.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    // Released before the result is tested, so that the early return does not leak it.
    posix_spawn_file_actions_destroy(&quiet);
    if (started != 0) return -1;
    int status = 0;
    // Waiting puts the tool's whole run inside the measured time and leaves no zombie process
    // behind.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_requester_associate_and_close(benchmark::State& state) {
    bench_database_class& d = database();
    peer_setup& p = peer();
    if (!d.ok || !p.error.empty()) return state.SkipWithError("no database or peer");
    qsl_database_handle_class handle(&d.db, 0);
    qeb_service_configuration_record destination;
    destination.ae_ref = 2;
    destination.ae_title = "DEST";
    destination.host = "127.0.0.1";
    destination.port = p.port;
    destination.connect_timeout = 10;
    for (auto _ : state) {
        // A new requester each time, so its construction and destruction are timed along with the
        // association.
        dare_requester_class requester(&handle);
        // The Verification SOP class with Implicit VR Little Endian, the service echoscu also
        // uses.
        requester.add_presentation_context("1.2.840.10008.1.1", "1.2.840.10008.1.2", "", "");
        if (requester.request_association(destination, "SENDER") != 0 || requester.close_association() != 0)
            return state.SkipWithError("association failed");
    }
}
BENCHMARK(BM_requester_associate_and_close)->Unit(benchmark::kMicrosecond);

void BM_echoscu_run(benchmark::State& state) {
    peer_setup& p = peer();
    if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
    for (auto _ : state)
        if (run({"echoscu", "-aet", "SENDER", "-aec", "DEST", "127.0.0.1", std::to_string(p.port)}) != 0)
            return state.SkipWithError("echoscu failed");
}
// The work is done in a child process, so wall time is the figure to read; CPU time counts this
// process alone.
BENCHMARK(BM_echoscu_run)->Unit(benchmark::kMicrosecond);

void BM_echoscu_start_only(benchmark::State& state) {
    for (auto _ : state) run({"echoscu", "--version"});
}
BENCHMARK(BM_echoscu_start_only)->Unit(benchmark::kMicrosecond);

// Fills the routing tables and the study to be routed. Any failing step returns early and leaves
// ok false.
struct routing_setup {
    bool ok = false;
    qdz_object_class study;
    routing_setup(norva_database_class* db) {
        odbc_stmt_class stmt(db->get_dbc());
        if (stmt.execute("insert into dare_routing_times values ('ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS', "
                         "'ALWAYS', 'ALWAYS', 'ALWAYS')") != 0)
            return;
        // Each rule gets one constraint and one destination under its own number. Every constraint
        // asks for modality CT, which the study below has, so all 100 rules apply.
        for (int r = 1; r <= 100; ++r) {
            std::string n = std::to_string(r);
            if (stmt.execute("insert into dare_routing_rules values (" + n +
                             ", 'F', 'T', 'N', 'F', 'F', 'ALWAYS', '*')") != 0 ||
                stmt.execute("insert into dare_routing_constraints values (" + n + ", " + n +
                             ", 'modality', 'study', 'EQUAL_TO', 'CT')") != 0 ||
                stmt.execute("insert into dare_routing_destination values (" + n + ", " + n + ", 'AE" +
                             std::to_string(r % 10) + "')") != 0)
                return;
        }
        if (qdz_initialize_attribute_list(db) != 0) return;
        study.set_attribute(qdz_well_known::study.study_ref, 7L);
        study.set_attribute(qdz_well_known::study.modality, "CT");
        study.set_attribute(qdz_well_known::study.station_name, "DEFAULT");
        ok = true;
    }
};

void BM_routing_list_100_rules(benchmark::State& state) {
    bench_database_class& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    // Static because the library may call this function several times while it settles on an
    // iteration count, and the rows must be inserted only once.
    static routing_setup setup(&d.db);
    if (!setup.ok) return state.SkipWithError("setup failed");
    dare_routing_class routing;
    for (auto _ : state) {
        routing_list list;
        // The destinations are AE0 to AE9 by the rule number modulo 10, so rules 7, 17 and so on
        // to 97 all name AE7. The 100 matching rules must therefore give a list of 10.
        if (routing.get_routing_list(&d.db, &setup.study, 1, 2, list) != 0 || list.size() != 10)
            return state.SkipWithError("routing failed");
    }
}
BENCHMARK(BM_routing_list_100_rules)->Unit(benchmark::kMicrosecond);

void BM_station_select(benchmark::State& state) {
    bench_database_class& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // The statement is made, prepared, bound and run anew each time, so the figure covers the
        // full cost of one query.
        odbc_stmt_class stmt(d.db.get_dbc());
        qeb_parameters bound(&d.db, stmt);
        norva_string_class text = "select station_ref from dare_station where station_name = ";
        bound.marker(text);
        bound.prepare(text);
        bound.text("DEFAULT");
        int32_t ref = 0;
        // Column 1 is bound to ref before the fetch, which writes the value there; the chain stops
        // at the first step that fails.
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &ref) != 0 || stmt.fetch() != 0)
            return state.SkipWithError("select failed");
        stmt.close();
    }
}
BENCHMARK(BM_station_select)->Unit(benchmark::kMicrosecond);

}  // namespace
