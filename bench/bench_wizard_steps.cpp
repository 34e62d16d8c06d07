// The general wizard steps: a stored wizard of 20 set_state steps run by
// the master against the 20 automation calls it makes (within 3x), and an
// image's 10 MiB header file exported from a loopback file server through
// the export step against a plain copy of the same remote file (within
// 1.5x).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "display/controller/interface_controller.h"
#include "platform/norva_kavro_file.h"
#include "port/core/paths.h"
#include "shell/seam/display_station.h"
#include "study/study_seams.h"
#include "tests/platform/support/kavro_server.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"
#include "tools/wizards/wizard_step_table.h"

namespace {

// Runs a stored script through the wizard master beside direct controller calls, and an export
// step beside a hand-written copy of the same remote file. The benchmarks share one scene, built
// on first use, which starts the file server and puts its database, controller and file opener
// into the program's global services. The opener and the plain copy use the same client, so both
// sides read over the same connection. The scene is never destroyed, so the plain pointers held by
// those services stay valid until the process ends.
const size_t k_file_size = 10u << 20;

// Serves opens by path through one client, ignoring the other arguments. The client is borrowed:
// the scene's reference must outlive this object.
class kavro_opener : public norva_file_opener_class {
public:
    explicit kavro_opener(norva_kavro_client_class* c) : client(c) {}
    int32_t open(int32_t, const char* path, norva_ref_ptr<norva_file_class>* file, int32_t, int32_t) override {
        norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(client));
        // On failure the caller's file reference is left as it was; it is assigned after a
        // successful open.
        if (f->open(path, 0, 0) != 0) return -1;
        *file = f.get();
        return 0;
    }
    int32_t drop_connections() override { return 0; }
    int32_t get_local_ae_ref(int32_t* ae_ref) override {
        *ae_ref = 1;
        return 0;
    }
    norva_kavro_client_class* client;
};

struct scene {
    bench_database_class d{"wizard_steps", NORVA_LOG_ERROR};
    std::unique_ptr<interface_controller_class> controller;
    norva_ref_ptr<wizard_master_class> master;
    wizard_definition_ref wizard;
    std::string folder;
    std::unique_ptr<rq_kavro_server> server;
    norva_ref_ptr<norva_kavro_client_class> client;
    std::unique_ptr<kavro_opener> opener;
    wizard_object_lists_ref record;

    scene() {
        // The database is a member with its own initializer, so it is ready before this body takes
        // its address.
        get_display_station().set_database(&d.db);
        controller.reset(new interface_controller_class);
        the_image_controller() = controller.get();
        register_station_script_commands();
        master = new wizard_master_class;
        register_general_wizard_actions(master.get());
        // Replaced by a function that does nothing, so a refresh asked for through this hook adds
        // no drawing to the timed steps.
        get_wizard_display_hooks().refresh_all_screens = [] { return 0; };
        // Odd and even steps take different states, and the value changes every two steps: step 0
        // sets pixel_value true, 1 demographics true, 2 pixel_value false, 3 demographics false.
        // Steps 18 and 19 end on false, so the next run starts with a change again, and no step
        // after the first run repeats the value already set.
        std::string script;
        for (int i = 0; i < 20; ++i)
            script += std::string("wizard set_state \"") + (i % 2 ? "demographics" : "pixel_value") + "\" \"" +
                      (i % 4 < 2 ? "true" : "false") + "\";\n";
        wizard = new wizard_definition;
        wizard->set_id(4500);
        wizard->set_name("twenty");
        wizard->set_script(script.c_str());

        folder = d.dir + "/served";
        std::filesystem::create_directories(folder);
        std::string bytes(k_file_size, '\0');
        // The fixed seed gives the same file contents in each run of the program.
        std::mt19937 gen(1);
        for (char& c : bytes) c = static_cast<char>(gen());
        FILE* f = std::fopen((folder + "/header.dcm").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The folder and its file are complete before the server starts on them. The client then
        // asks the server for its port, so the server must exist before connect.
        server.reset(new rq_kavro_server(folder));
        client = new norva_kavro_client_class();
        client->connect("127.0.0.1", static_cast<uint16_t>(server->port()));
        opener.reset(new kavro_opener(client.get()));
        study_get_services().file_opener = opener.get();
        port::set_root_folder(d.dir + "/root");
        std::filesystem::create_directories(d.dir + "/root/c/zelto/wizard_output");
        qdz_object_class row;
        image_tree_ref image(new image_tree_class(row));
        image->set_shared_info(new shared_info_class(1));
        // The path is relative to the served folder and names the same file that the plain copy
        // opens.
        image->get_shared_info()->set_paths("header.dcm", "header.dcm", 2);
        screen_layout_ref layout(new screen_format_record_class);
        widget_image_ref cell(new widget_image_class(layout, 0, 0, 10, 10));
        cell->set_associated_image(image);
        record = new wizard_object_lists;
        // The record lists a single cell, so one apply exports one file, which is what the byte
        // count per iteration assumes.
        record->widget_images = {cell};
    }
};

scene& the_scene() {
    // Allocated and never deleted, so no destructor runs at exit while the global services still
    // point into it. The first benchmark to ask pays for the build, before its timed loop.
    static scene* s = new scene;
    return *s;
}

void BM_stored_wizard_of_20_set_state_steps(benchmark::State& state) {
    scene& s = the_scene();
    for (auto _ : state)
        if (s.master->execute_wizard(s.wizard, RUN_WIZARD) != 0) return state.SkipWithError("the wizard failed");
}
BENCHMARK(BM_stored_wizard_of_20_set_state_steps)->Unit(benchmark::kMicrosecond);

void BM_20_automate_set_state_calls(benchmark::State& state) {
    scene& s = the_scene();
    for (auto _ : state)
        for (int i = 0; i < 20; ++i)
            s.controller->automate_set_state(i % 2 ? 2011 : 2226, i % 4 < 2 ? 1 : 0);
}
BENCHMARK(BM_20_automate_set_state_calls)->Unit(benchmark::kMicrosecond);

void BM_export_dcm_image_10MiB(benchmark::State& state) {
    scene& s = the_scene();
    export_dcm_image_wizard_class step("bench.dcm");
    for (auto _ : state)
        if (step.specific_apply(s.record) != 0) return state.SkipWithError("the export failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_file_size));
}
BENCHMARK(BM_export_dcm_image_10MiB)->Unit(benchmark::kMillisecond);

void BM_plain_copy_10MiB(benchmark::State& state) {
    scene& s = the_scene();
    // 131072 bytes is 128 KiB, so the 10 MiB file takes 80 reads when each one fills the buffer.
    std::string piece(131072, '\0');
    const std::string target = s.d.dir + "/plain.dcm";
    for (auto _ : state) {
        // A new file object is opened in each pass, so the cost of opening the remote file is part
        // of the figure. The local target is truncated each time rather than overwritten in place.
        norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(s.client.get()));
        if (f->open("header.dcm", 0, 0) != 0) return state.SkipWithError("open failed");
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int32_t got; (got = f->read(&piece[0], 131072)) > 0;)
            if (::write(out, piece.data(), static_cast<size_t>(got)) != got) break;
        ::close(out);
        f->close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_file_size));
}
BENCHMARK(BM_plain_copy_10MiB)->Unit(benchmark::kMillisecond);

}  // namespace
