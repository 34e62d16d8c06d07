// Bytes as an imported ".tcl" file: the script the page makes of them loses
// exactly the CRs before LFs, its first-line flags are read, and its export
// (written beside the target and renamed) reads back unchanged.
#include "fuzz/fuzz_quiet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/customise/customize_wizards.h"
#include "tools/wizards/user_wizard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static const std::string target = "/tmp/rq_wizard_import_fuzz_" + std::to_string(getpid()) + ".tcl";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string script = wizard_script_from_file_bytes(bytes);
    size_t dropped = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++dropped;
    if (script.size() + dropped != bytes.size()) std::abort();
    if (script.find("\r\n") != std::string::npos && bytes.find("\r\r\n") == std::string::npos) std::abort();
    const int32_t flags = wizard_script_flags(script.c_str());
    if (flags & ~(WIZARD_NO_EDIT | WIZARD_NO_DISABLE | WIZARD_NO_COPY)) std::abort();
    if (write_wizard_file(target.c_str(), script) != 0) std::abort();
    std::string back;
    if (read_wizard_file(target.c_str(), back) != 0 || back != script) std::abort();
    return 0;
}
