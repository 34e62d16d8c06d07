// The export paths a user types: the JPEG and AVI checks and the safe name
// parts. A path they accept has a drive, no ".." part and, mapped, stays
// under the root folder; a safe name holds none of the refused characters.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "port/core/paths.h"
#include "reports/export/avi_export_dialog.h"
#include "reports/export/jpeg_export_dialog.h"

namespace {

bool has_parent_part(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

void check_accepted(const std::string& path) {
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || (path[2] != '\\' && path[2] != '/') || has_parent_part(path)) std::abort();
    const std::string local = port::map_path(path.c_str());
    const std::string root = port::root_folder();
    if (!local.empty() && local.compare(0, root.size(), root) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const std::string jpeg = jpeg_export_path(typed);
    if (!jpeg.empty()) check_accepted(jpeg);
    std::string avi;
    if (avi_export_check_path(typed, avi) == 0) {
        check_accepted(avi);
        if (avi.find_first_of("~!@#$%^&*()+`={}|[]\";'<>?,") != std::string::npos) std::abort();
    }
    const std::string safe = make_file_name_safe(typed);
    if (safe.size() != typed.size() || safe.find_first_of(" \"*/:<>?^|") != std::string::npos) std::abort();
    const std::string part = jpeg_export_name_part(typed.c_str());
    if (part.find_first_of("\\/.:") != std::string::npos) std::abort();
    return 0;
}
