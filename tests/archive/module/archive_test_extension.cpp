// An event extension for tests. Each entry point appends "begin <entry>
// <arguments> <n>" to the file named by RQ_EXT_RECORD (n counts this copy's
// calls, so it restarts when the library was unloaded), waits while the file
// "<record>.hold.<first argument>" exists, appends "end <entry> <first
// argument>" and returns the number in RQ_EXT_RESULT.
//
// Plain C library calls only: template statics of the C++ library would be
// unique symbols, which keep a library loaded for the life of the process.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module_record.h"

namespace {

std::atomic<int> g_calls{0};

void append(const char* line) { rq_module_append("RQ_EXT_RECORD", line); }

int32_t run(const char* entry, const char* first, const char* rest) {
    const char* uid = first ? first : "(null)";
    int n = ++g_calls;
    char line[1024];
    std::snprintf(line, sizeof line, "begin %s %s%s %d\n", entry, uid, rest, n);
    append(line);
    const char* record = std::getenv("RQ_EXT_RECORD");
    if (record) {
        char hold[1024];
        std::snprintf(hold, sizeof hold, "%s.hold.%s", record, uid);
        // Bounded, so that a failing test cannot hang the run.
        for (int i = 0; i < 20000 && access(hold, F_OK) == 0; ++i) usleep(1000);
    }
    std::snprintf(line, sizeof line, "end %s %s\n", entry, uid);
    append(line);
    const char* result = std::getenv("RQ_EXT_RESULT");
    return result ? std::atoi(result) : 0;
}

}  // namespace

extern "C" int32_t ext_text(const char* uid) { return run("ext_text", uid, ""); }

extern "C" int32_t ext_text_number(const char* uid, intptr_t value) {
    char rest[32];
    std::snprintf(rest, sizeof rest, " %lld", static_cast<long long>(value));
    return run("ext_text_number", uid, rest);
}

// The value is the address of a second text.
extern "C" int32_t ext_text_pointer(const char* uid, intptr_t value) {
    const char* second = reinterpret_cast<const char*>(value);
    char rest[512];
    std::snprintf(rest, sizeof rest, " %s", second ? second : "(null)");
    return run("ext_text_pointer", uid, rest);
}

extern "C" int32_t ext_three_texts(const char* a, const char* b, const char* c) {
    char rest[512];
    std::snprintf(rest, sizeof rest, " %s %s", b ? b : "(null)", c ? c : "(null)");
    return run("ext_three_texts", a, rest);
}
