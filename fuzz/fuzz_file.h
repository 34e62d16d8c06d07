// The input of a fuzz target as a file of its own process: rewritten for
// every input, removed when the process ends.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

class rq_fuzz_file {
public:
    explicit rq_fuzz_file(std::string path) : path_(std::move(path)) {}
    ~rq_fuzz_file() { unlink(path_.c_str()); }
    rq_fuzz_file(const rq_fuzz_file&) = delete;
    rq_fuzz_file& operator=(const rq_fuzz_file&) = delete;

    // False when the file cannot be written.
    bool write(const void* data, size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        return true;
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// "<prefix><process id><suffix>" under /tmp.
inline std::string rq_fuzz_path(const char* prefix, const char* suffix) {
    return "/tmp/" + std::string(prefix) + std::to_string(getpid()) + suffix;
}
