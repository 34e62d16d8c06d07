// A fresh folder of this run's own under the temporary folder, removed with
// what it holds when the program ends, so that runs side by side never share
// one.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Removes folder with what it holds when the program ends: the benchmarks'
// scenes live until then and are never destroyed, so their folders cannot
// go with them. Removing one that went before is harmless.
inline void rq_bench_remove_at_exit(const std::string& folder) {
    static std::vector<std::string>* folders = nullptr;
    if (!folders) {
        folders = new std::vector<std::string>;  // used until exit
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& f : *folders) std::filesystem::remove_all(f, ignored);
        });
    }
    folders->push_back(folder);
}

inline const char* rq_bench_temp_folder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    // Kept for the exit handler; one folder a program.
    static const std::string* made = nullptr;
    if (made) std::abort();
    made = new std::string(pattern);
    rq_bench_remove_at_exit(*made);
    return made->c_str();
}
