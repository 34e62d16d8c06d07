// DICOMDIR files from outside bytes: read, then walk every level of the tree
// the offsets describe.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_dicomdir.h"
#include "fuzz/fuzz_file.h"

namespace {

// Depth first, returning what is left of the budget so that siblings and their subtrees draw on
// one total. The offsets come from the input and may point back to an earlier record, so the depth
// limit stops endless recursion and the budget stops endless sibling chains.
int walk(dtk_directory_record_class& parent, int depth, int budget) {
    if (depth > 40) return budget;
    dtk_directory_record_class child;
    while (budget > 0 && dtk_directory_record_class::over(parent, child) == 0) {
        --budget;
        char type[17];
        child.get_record_type(type, sizeof type);
        char file_id[65];
        child.get_string(0x00041500, file_id, sizeof file_id);
        budget = walk(child, depth + 1, budget);
    }
    return budget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("rq_dicomdir_fuzz_", ""));
    if (!file.write(data, size)) return 0;
    dtk_dicomdir_class dir;
    if (dir.read(file.path()) == 0) {
        dtk_directory_record_class root;
        // Shared by all root records; each costs one before its children are walked, so at most
        // 10000 records are visited per file.
        int budget = 10000;
        while (budget > 0 && dir.next_root_record(root) == 0) budget = walk(root, 0, budget - 1);
    }
    return 0;
}
