/*
 * Looks commands up on PATH without running them, and tells whether a missing one must fail the
 * test. Only the exact value "1" makes the tools required.
 */
#include "tests/support/require_tool.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool rq_tools_required() {
    const char* v = std::getenv("RQ_REQUIRE_TOOLS");
    return v && std::strcmp(v, "1") == 0;
}

namespace {

bool on_path(const char* command) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // The <= lets a trailing colon yield one last empty entry; empty entries mean the current
    // folder, so "/bin:" tries /bin, then ".".
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        const std::string dir = end > start ? rest.substr(start, end - start) : ".";
        if (access((dir + "/" + command).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string rq_missing_commands(std::initializer_list<const char*> commands) {
    std::string missing;
    for (const char* c : commands) {
        if (on_path(c)) continue;
        if (!missing.empty()) missing += ", ";
        missing += c;
    }
    return missing;
}
