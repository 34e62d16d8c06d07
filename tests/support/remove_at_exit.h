// Folders removed when the program ends, for the benchmarks and fuzz targets
// whose scenes outlive every scope.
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
