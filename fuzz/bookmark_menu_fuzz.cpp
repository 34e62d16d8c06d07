// Bookmark folders and menu names as any bytes: the input cut at NUL bytes
// gives the files of a user's bookmark folder (a name line, then the file's
// bytes) and, by lines, snapshot names. The folder loads, the bookmark menu
// ends with "Add bookmark" on a command of its range, the name filters keep
// only their characters, and the snapshot menu keeps its commands apart;
// nothing crashes.
#include "fuzz/fuzz_quiet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "display/controller/snapshots.h"
#include "port/core/paths.h"
#include "tools/dialogs/bookmark_dialog_nt.h"
#include "tools/dialogs/snapshot_dialog.h"

namespace {
void check_filter(const std::string& text, bool commas) {
    const std::string kept = bookmark_name_filter(text.c_str(), commas);
    if (kept.size() > 100) std::abort();
    for (char c : kept)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && !(commas && c == ',')) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static const std::string root = "/tmp/bookmark_menu_fuzz." + std::to_string(::getpid());
    static const bool rooted = (port::set_root_folder(root), true);
    (void)rooted;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string folder;
    if (bookmark_folder_for_user("fuzz", folder) != 0) std::abort();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= input.size();) {
        const size_t end = std::min(input.find('\0', at), input.size());
        pieces.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < pieces.size() && i < 16; i += 2) {
        const std::string stem = bookmark_name_filter(pieces[i].c_str(), false);
        if (stem.empty()) continue;
        std::ofstream(folder + stem + ".bmk", std::ios::binary) << pieces[i + 1];
    }
    bookmark_dialog_class list;
    if (list.load_bookmarks("fuzz") != 0) std::abort();
    if (list.get_count() != static_cast<int32_t>(list.get_bookmarks().size())) std::abort();
    const std::vector<popup_menu_row> rows = bookmark_menu_rows(list.get_bookmarks());
    if (rows.empty() || rows.size() > BOOKMARK_MENU_NAMES + 1u) std::abort();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].command != BOOKMARK_FIRST_COMMAND + i || rows[i].command > BOOKMARK_LAST_COMMAND) std::abort();

    check_filter(input, true);
    check_filter(input, false);
    std::vector<norva_string_class> names;
    for (size_t at = 0; at < input.size() && names.size() < 300;) {
        const size_t end = std::min(input.find('\n', at), input.size());
        names.push_back(input.substr(at, end - at).c_str());
        at = end + 1;
    }
    for (int32_t mode : {SNAPSHOT_SHOW_MODE, SNAPSHOT_TAKE_MODE})
        for (bool showing : {false, true}) {
            const std::vector<popup_menu_row> menu = snapshot_menu_rows(mode, showing, names);
            std::set<uint32_t> seen;
            for (size_t i = 0; i < menu.size(); ++i) {
                const uint32_t c = menu[i].command;
                if (c == 0) {
                    if (i == 0 || i + 1 == menu.size() || menu[i - 1].command == 0) std::abort();
                    continue;
                }
                if (!seen.insert(c).second || c < SNAPSHOT_FIRST_COMMAND || c > SNAPSHOT_UPDATE_COMMAND) std::abort();
            }
            if (menu.back().command != SNAPSHOT_MANAGER_COMMAND) std::abort();
        }
    return 0;
}
