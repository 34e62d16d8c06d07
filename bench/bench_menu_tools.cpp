// The menu tools' own work next to what they stand on:
//   snapshot_menu: the snapshot menu of 100 names built from rows into a
//     pop-up menu; against append_menu_alone: a pop-up menu made and the
//     same 105 texts appended (ours within 2x);
//   load_bookmarks: a user's folder of 100 ".bmk" files read into the
//     bookmark list; against libxml2_alone: each file read and parsed by
//     libxml2 with nothing kept (ours within 1.5x).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_temp_folder.h"
#include "display/controller/snapshots.h"
#include "port/controls/menu.h"
#include "port/core/paths.h"
#include "tools/dialogs/bookmark_dialog_nt.h"
#include "tools/dialogs/snapshot_dialog.h"

namespace {

using namespace port::win;

std::vector<norva_string_class> snapshot_names() {
    std::vector<norva_string_class> names;
    for (int i = 0; i < 100; ++i) names.push_back(("Snapshot of the morning read " + std::to_string(i)).c_str());
    return names;
}

void BM_snapshot_menu(benchmark::State& state) {
    const std::vector<norva_string_class> names = snapshot_names();
    for (auto _ : state) {
        port::afx::CMenu menu;
        fill_popup_menu(menu, snapshot_menu_rows(SNAPSHOT_TAKE_MODE, true, names), "bench", ": refused");
        benchmark::DoNotOptimize(menu.GetMenuItemCount());
        menu.DestroyMenu();
    }
}
BENCHMARK(BM_snapshot_menu);

void BM_append_menu_alone(benchmark::State& state) {
    const std::vector<norva_string_class> names = snapshot_names();
    for (auto _ : state) {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 202, "Update Current");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        for (size_t i = 0; i < names.size(); ++i) AppendMenu(menu, MF_STRING, 100 + i, names[i].c_str());
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, 200, "Add New Snapshot");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, 201, "Snapshot manager");
        benchmark::DoNotOptimize(GetMenuItemCount(menu));
        DestroyMenu(menu);
    }
}
BENCHMARK(BM_append_menu_alone);

// A folder of 100 bookmarks of one patient on two screens.
const std::string& bookmark_folder() {
    static const std::string folder = [] {
        port::set_root_folder(rq_bench_temp_folder("bench_menu_tools"));
        std::string f;
        bookmark_folder_for_user("bench", f);
        std::filesystem::create_directories(f);
        for (int i = 0; i < 100; ++i) {
            std::ofstream out(f + "Bookmark " + std::to_string(i) + ".bmk");
            out << "<?xml version=\"1.0\"?>\n<snapshot><patient id=\"P" << i << "\" study_mode=\"0\">";
            for (int s = 0; s < 2; ++s)
                out << "<screen number=\"" << s << "\" series_mode=\"0\" format=\"1\"><slot number=\"0\" "
                    << "study_uid=\"1.2.3." << i << "\"/></screen>";
            out << "<study uid=\"1.2.3." << i << "\" position=\"0\" first_series=\"0\"><series uid=\"1.2.3." << i
                << ".1\" first_image=\"0\"/></study></patient></snapshot>\n";
        }
        return f;
    }();
    return folder;
}

void BM_load_bookmarks(benchmark::State& state) {
    bookmark_folder();
    bookmark_dialog_class list;
    for (auto _ : state) {
        list.load_bookmarks("bench");
        if (list.get_count() != 100) state.SkipWithError("not 100 bookmarks read");
    }
}
BENCHMARK(BM_load_bookmarks);

void BM_libxml2_alone(benchmark::State& state) {
    const std::string& folder = bookmark_folder();
    for (auto _ : state) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", 0);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    }
}
BENCHMARK(BM_libxml2_alone);

}  // namespace
