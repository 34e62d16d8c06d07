// Outside bytes as a DICOMDIR: a study node from every record of the study
// level (with its series and their images), a series node from every record
// below it, and an image node from every record below the series level, with
// its File ID checked and mapped under the DICOMDIR's folder and its header
// read where the path leads to a file. Nodes of the wrong level are refused.
// Then the top node builds the requested studies of the DICOMDIR, the UIDs
// requested taken from the input's own texts (so that some name its studies).
#include "fuzz/fuzz_quiet.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_dicomdir.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "study/topnode_tree.h"

namespace {

int walk(dtk_directory_record_class& parent, const std::string& root, int depth, int budget) {
    if (depth > 8) return budget;
    dtk_directory_record_class child;
    while (budget > 0 && dtk_directory_record_class::over(parent, child) == 0) {
        --budget;
        if (depth <= 1) {
            norva_ref_ptr<study_tree_class> study(new study_tree_class(child, root.c_str(), 0));
            study->get_status_letter();
        } else if (depth == 2) {
            norva_ref_ptr<series_tree_class> series(new series_tree_class(child, root.c_str(), 0));
            series->hide_all_images();
        }
        if (depth >= 2) {
            norva_ref_ptr<image_tree_class> image(new image_tree_class(child, root.c_str(), 0));
            norva_string_class path;
            if (image->get_shared_info() && image->get_shared_info()->get_header_path(nullptr, 1, path) == 0 &&
                static_cast<size_t>(path.length()) > root.size() && path.c_str()[root.size()] == '/')
                image->read_header_at_known_path(nullptr, 1, nullptr);
        }
        budget = walk(child, root, depth + 1, budget);
    }
    return budget;
}

// Up to four runs of UID characters (letters too: matching ignores case).
std::vector<norva_string_class> requested_uids(const uint8_t* data, size_t size) {
    std::vector<norva_string_class> out;
    std::string run;
    for (size_t i = 0; i <= size && out.size() < 4; ++i) {
        const char c = i < size ? static_cast<char>(data[i]) : 0;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') {
            if (run.size() < 64) run += c;
            continue;
        }
        if (run.size() >= 3) out.emplace_back(run);
        run.clear();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = rq_fuzz_load_image_dictionary();
    (void)quiet;
    if (!loaded || size > 1 << 16) return 0;
    static const std::string root = "/tmp/rq_study_dicomdir_fuzz_" + std::to_string(getpid());
    // Made before the file, so removed after it.
    static struct remover {
        ~remover() { rmdir(root.c_str()); }
    } remove_at_exit;
    static const rq_fuzz_file file(root + "/DICOMDIR");
    mkdir(root.c_str(), 0700);
    if (!file.write(data, size)) return 0;
    dtk_dicomdir_class dir;
    if (dir.read(file.path()) == 0) {
        dtk_directory_record_class record;
        int budget = 2000;
        while (budget > 0 && dir.next_root_record(record) == 0) budget = walk(record, root, 0, budget - 1);
    }
    topnode_tree_ref top(new topnode_tree_class("R"));
    top->retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir(nullptr, root.c_str(), 0,
                                                                          requested_uids(data, size));
    return 0;
}
