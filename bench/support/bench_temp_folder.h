// A fresh folder of this run's own under the temporary folder, removed with
// what it holds when the program ends, so that runs side by side never share
// one.
#pragma once
#include <cstdlib>
#include <string>

#include "tests/support/remove_at_exit.h"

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
