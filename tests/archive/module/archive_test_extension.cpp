// An event extension for tests. Each entry point appends "begin <entry>
// <arguments> <n>" to the file named by RQ_EXT_RECORD (n counts this copy's
// calls, so it restarts when the library was unloaded), waits while the file
// "<record>.hold.<first argument>" exists, appends "end <entry> <first
// argument>" and returns the number in RQ_EXT_RESULT.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::atomic<int> g_calls{0};

void append(const std::string& line) {
    const char* record = std::getenv("RQ_EXT_RECORD");
    if (!record) return;
    int fd = open(record, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

int32_t run(const char* entry, const char* first, const std::string& rest) {
    std::string uid = first ? first : "(null)";
    int n = ++g_calls;
    append(std::string("begin ") + entry + " " + uid + rest + " " + std::to_string(n));
    const char* record = std::getenv("RQ_EXT_RECORD");
    if (record) {
        std::string hold = std::string(record) + ".hold." + uid;
        // Bounded, so that a failing test cannot hang the run.
        for (int i = 0; i < 20000 && access(hold.c_str(), F_OK) == 0; ++i) usleep(1000);
    }
    append(std::string("end ") + entry + " " + uid);
    const char* result = std::getenv("RQ_EXT_RESULT");
    return result ? std::atoi(result) : 0;
}

}  // namespace

extern "C" int32_t ext_text(const char* uid) { return run("ext_text", uid, ""); }

extern "C" int32_t ext_text_number(const char* uid, intptr_t value) {
    return run("ext_text_number", uid, " " + std::to_string(static_cast<long long>(value)));
}

// The value is the address of a second text.
extern "C" int32_t ext_text_pointer(const char* uid, intptr_t value) {
    const char* second = reinterpret_cast<const char*>(value);
    return run("ext_text_pointer", uid, std::string(" ") + (second ? second : "(null)"));
}

extern "C" int32_t ext_three_texts(const char* a, const char* b, const char* c) {
    return run("ext_three_texts", a, std::string(" ") + (b ? b : "(null)") + " " + (c ? c : "(null)"));
}
