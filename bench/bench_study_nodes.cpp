// Image nodes of the study tree: 10,000 built from their rows (the select,
// the node with its common initialisation and the plane from the database's
// texts) beside the bare select and fetch of the same rows (embedded SQLite);
// the same 10,000 held under one parent as a series holds them, with the heap
// each node keeps;
// and the first header reads of 1,000 local files beside dcmdump -M over the
// same folder (compare their "whole_cpu" counters: dcmdump's CPU is a
// child's, which the CPU column leaves out).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/odbc_stmt.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_temp_folder.h"
#include "bench/support/bench_whole_cpu.h"
#include "study/image_tree.h"

// After the platform's own types: the driver's headers define BOOL as a macro.
#include <sql.h>
#include <sqlext.h>

namespace {

// Two independent sets of benchmarks share these constants. The first reads 10,000 image rows from
// a database built once per process, and makes nodes of them, holds them under a parent, or only
// fetches them; all three go through select_rows, so their differences are the cost of the nodes.
// The second reads the headers of 1,000 equal files, made once by a shell command, with the
// program's own reader and with dcmdump. Each setup reports failure as a flag, and the benchmarks
// then skip with an error.
const int k_rows = 10000;
const int k_files = 1000;
// Set during static initialisation, so the folder is asked for even when only the database
// benchmarks run.
const char* const k_folder = rq_bench_temp_folder("rq_bench_study_headers");
const char* const k_classes[] = {"object", "object_detail", nullptr};

// The schema's database with 10,000 image rows of one series.
struct node_database {
    // Must stay declared before db, which is a reference into it: members are initialised in the
    // order of their declaration.
    bench_database_class base{"study_nodes", NORVA_LOG_AUDIT};
    norva_database_class& db = base.db;
    // Stays false on every early return of the constructor and is set only by its last step.
    bool ok = false;

    node_database() {
        if (!base.ok) return;
        odbc_stmt_class begin(db.get_dbc());
        begin.execute("begin");
        odbc_stmt_class object(db.get_dbc()), detail(db.get_dbc());
        if (object.prepare("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                           "sop_class_uid, image_number, is_hidden, norva_rotation, norva_window_width, "
                           "norva_window_center) values (?, 22, 12, ?, '1.2.840.10008.5.1.4.1.1.2', ?, 'F', 0, "
                           "'400', '40')") != 0 ||
            detail.prepare("insert into dare_object_detail (object_ref, rows, columns, pixel_spacing, "
                           "image_position_patient, image_orientation_patient, slice_thickness, "
                           "frame_of_reference_uid) values (?, 512, 512, '0.68\\0.68', ?, '1\\0\\0\\0\\1\\0', "
                           "'1.25', '1.2.826.0.1.77.9')") != 0)
            return;
        // Both statements read this one variable, so an object and its detail row get the same
        // object_ref without copying it.
        int32_t ref = 0;
        char uid[65], number[13], position[65];
        odbc_len uid_ind = SQL_NTS, number_ind = SQL_NTS, position_ind = SQL_NTS, ref_ind = 4;
        object.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
        object.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &uid_ind, SQL_VARCHAR);
        object.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, number, sizeof number, &number_ind, SQL_VARCHAR);
        detail.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
        detail.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, position, sizeof position, &position_ind, SQL_VARCHAR);
        // Row i gets object_ref 1000 + i, image number i + 1 and a position i units down: the
        // last, i = 9999, is object 10999, image 10000, at -175\-175\-9999.
        for (int i = 0; i < k_rows; ++i) {
            ref = 1000 + i;
            std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.22.%d", i);
            std::snprintf(number, sizeof number, "%d", i + 1);
            std::snprintf(position, sizeof position, "-175\\-175\\%d", -i);
            if (object.execute_prepared() != 0 || detail.execute_prepared() != 0) return;
        }
        odbc_stmt_class commit(db.get_dbc());
        commit.execute("commit");
        ok = qdz_initialize_attribute_list(&db) == 0;
    }
};

// The first benchmark to call this pays for the inserts, before its timed loop starts.
node_database& database() {
    static node_database d;
    return d;
}

// Selects the series' rows; each fetch fills row.
bool select_rows(odbc_stmt_class& stmt, qdz_object_class& row) {
    // query serves only to build the select and ends with this function; stmt and row must live
    // until the last fetch.
    qdz_object_class query(k_classes);
    // 22 is the series_ref written into each object row by the insert above.
    query.set_attribute(qdz_well_known::object.series_ref, 22L);
    return row.execute_and_bind_attribute_classes(stmt, query, k_classes, nullptr) == 0;
}

void BM_image_nodes_from_rows(benchmark::State& state) {
    node_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db.get_dbc());
        qdz_object_class row;
        if (!select_rows(stmt, row)) return state.SkipWithError("select failed");
        long n = 0;
        while (stmt.fetch() == 0) {
            // The node is released at the end of each turn, so the time covers its building and
            // its freeing, and only one is alive at a time.
            norva_ref_ptr<image_tree_class> image(new image_tree_class(row));
            norva_ref_ptr<image_plane_class> plane;
            image->get_image_plane_class(plane);
            // Makes sure that the position, orientation and spacing texts really gave a plane;
            // without this a parse that gave up early would look fast.
            if (!plane || !plane->is_initialized()) return state.SkipWithError("no plane");
            ++n;
        }
        if (n != k_rows) return state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}
// CPU time is enough here, since embedded SQLite works inside the calling thread.
BENCHMARK(BM_image_nodes_from_rows)->Unit(benchmark::kMillisecond);

void BM_image_nodes_held(benchmark::State& state) {
    node_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    double heap_per_node = 0;
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db.get_dbc());
        qdz_object_class row;
        if (!select_rows(stmt, row)) return state.SkipWithError("select failed");
        // Taken after the select, so what the statement and row allocated until then is left out.
        // The parent made next is counted, but spread over 10,000 nodes it hardly shows. mallinfo2
        // has size_t fields, where the older mallinfo's int ones could overflow.
        const size_t heap_before = mallinfo2().uordblks;
        norva_ref_ptr<base_tree_class> series(new base_tree_class);
        long n = 0;
        while (stmt.fetch() == 0) {
            norva_ref_ptr<image_tree_class> image(new image_tree_class(row));
            // The parent holds the node once image goes out of scope, so all 10,000 are alive
            // together at the end.
            series->add_child_to_tail(image.get());
            ++n;
        }
        if (n != k_rows) return state.SkipWithError("wrong row count");
        // Must be read while series still holds the nodes. If the heap grew by 5,000,000 bytes,
        // for example, this gives 500 a node; the last pass's value is the one reported.
        heap_per_node = static_cast<double>(mallinfo2().uordblks - heap_before) / k_rows;
    }
    state.counters["heap_bytes_per_node"] = heap_per_node;
    state.SetItemsProcessed(state.iterations() * k_rows);
}
BENCHMARK(BM_image_nodes_held)->Unit(benchmark::kMillisecond);

void BM_bare_select_and_fetch(benchmark::State& state) {
    node_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db.get_dbc());
        qdz_object_class row;
        if (!select_rows(stmt, row)) return state.SkipWithError("select failed");
        long n = 0;
        while (stmt.fetch() == 0) {
            // Reads one attribute of each row, so that the loop uses what it fetched.
            benchmark::DoNotOptimize(row.get_long_attribute(qdz_well_known::object.object_ref));
            ++n;
        }
        if (n != k_rows) return state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}
BENCHMARK(BM_bare_select_and_fetch)->Unit(benchmark::kMillisecond);

// 1,000 copies of one small CT file made by dump2dcm.
bool header_files() {
    // The static keeps the result of the first call, a failure included, so the second benchmark
    // neither makes the files again nor retries.
    static const bool made = [] {
        std::string folder = k_folder;
        std::string dump = folder + "/header.dump";
        FILE* f = std::fopen(dump.c_str(), "w");
        if (!f) return false;
        // The header declares 512 x 512 pixels but the pixel data is four words, which keeps the
        // files tiny. They serve for reading headers, not for decoding an image.
        std::fputs("(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.826.0.1.77.5.1.1]\n(0008,0060) CS [CT]\n"
                   "(0010,0010) PN [BENCH^PATIENT]\n(0018,0050) DS [1.25]\n(0020,0032) DS [-175\\-175\\20]\n"
                   "(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                   "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0030) DS [0.68\\0.68]\n(0028,0100) US 16\n"
                   "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(7fe0,0010) OW 0\\1\\2\\3\n",
                   f);
        // Closing writes out the buffered text, which dump2dcm needs to find complete.
        std::fclose(f);
        // The names are the number in eight hex digits, 00000000.dcm to 000003e7.dcm (999);
        // BM_first_header_reads prints the same pattern, so change both together.
        std::string command = "dump2dcm " + dump + " " +
                              folder + "/00000000.dcm >/dev/null 2>&1 && cd " + folder +
                              " && for i in $(seq 1 " + std::to_string(k_files - 1) +
                              "); do cp 00000000.dcm $(printf %08x.dcm $i); done";
        bool ok = std::system(command.c_str()) == 0;
        // Leaves only the .dcm files in the folder, which dcmdump scans whole.
        std::remove(dump.c_str());
        return ok;
    }();
    return made;
}

void BM_first_header_reads(benchmark::State& state) {
    if (!header_files()) return state.SkipWithError("dump2dcm failed");
    // The same level as node_database asks for; no database is opened here, so it is set directly.
    norva_log_set_level(NORVA_LOG_AUDIT);
    char path[128];
    // Created after the files are made, so that making them is not counted.
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        for (int i = 0; i < k_files; ++i) {
            std::snprintf(path, sizeof path, "%s/%08x.dcm", k_folder, i);
            // A new object for each file and pass, so that each read is a first one.
            norva_ref_ptr<shared_info_class> info(new shared_info_class(i));
            info->set_paths(path, path, 0);
            if (info->read_header_at_known_path(nullptr, 1, nullptr) != 0)
                return state.SkipWithError("header read failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * k_files);
}
BENCHMARK(BM_first_header_reads)->Unit(benchmark::kMillisecond);

void BM_dcmdump_headers(benchmark::State& state) {
    if (!header_files() || std::system("command -v dcmdump >/dev/null 2>&1") != 0)
        return state.SkipWithError("dcmdump or the files are missing");
    // One process reads the whole folder: +sd scans it for files, and -M leaves very long values
    // unloaded.
    const std::string command = std::string("dcmdump -q -M +sd ") + k_folder + " > /dev/null";
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("dcmdump failed");
    state.SetItemsProcessed(state.iterations() * k_files);
}
// The count is fixed because the library chooses it from this process's CPU time, and the work is
// done in a child: it would see almost none and run far too many passes.
BENCHMARK(BM_dcmdump_headers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
