// Stored object names and shares as any text: a name the check takes has
// the stored form, and a share maps under <root>/unc/ without leaving it,
// or to nothing.
#include "fuzz/fuzz_quiet.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/core/paths.h"
#include "reports/reports/sr_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (sr_valid_object_name(text.c_str())) {
        const std::string name = text.c_str();
        if (name.size() < 10 || name.size() > 25 || name[8] != '.') std::abort();
        for (size_t i = 0; i < name.size(); ++i)
            if (i != 8 && !std::isalnum(static_cast<unsigned char>(name[i]))) std::abort();
    }
    static const std::string root = "/fuzz-root";
    port::set_root_folder(root);
    const std::string mapped = port::map_path(("\\\\" + text).c_str());
    if (!mapped.empty()) {
        if (mapped.compare(0, root.size() + 5, root + "/unc/") != 0) std::abort();
        const std::string rest = mapped.substr(root.size() + 5);
        if (rest.empty() || rest[0] == '/' || rest.find("//") != std::string::npos) std::abort();
        if (("/" + rest + "/").find("/../") != std::string::npos || ("/" + rest + "/").find("/./") != std::string::npos)
            std::abort();
    }
    return 0;
}
