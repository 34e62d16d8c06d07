// DICOMDIR files from outside bytes: read, then walk every level of the tree
// the offsets describe.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_dicomdir.h"

namespace {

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
    static const std::string path = "/tmp/rq_dicomdir_fuzz_" + std::to_string(getpid());
    static struct remover {
        ~remover() { unlink(path.c_str()); }
    } remove_at_exit;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    dtk_dicomdir_class dir;
    if (dir.read(path.c_str()) == 0) {
        dtk_directory_record_class root;
        int budget = 10000;
        while (budget > 0 && dir.next_root_record(root) == 0) budget = walk(root, 0, budget - 1);
    }
    return 0;
}
