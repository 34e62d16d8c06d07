// The cases a test hands a numpy script of tests/: raw planes written to a
// temporary folder, one JSON object per case (with a picture path when
// $RQ_TEST_PICTURES names a folder to keep them in), and the script's verdict.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

inline bool rq_numpy_available() { return rq_run("/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null") == 0; }

class rq_numpy_oracle {
public:
    // script: its path from the project folder.
    explicit rq_numpy_oracle(std::string script) : script_(std::move(script)) {
        const char* keep = std::getenv("RQ_TEST_PICTURES");
        pictures_ = keep && *keep ? keep : "";
    }
    // The samples as a raw file in host order; its path.
    template <class T>
    std::string raw(const std::vector<T>& v) {
        const std::string path = temp_.file("plane" + std::to_string(files_++) + ".raw");
        rq_write_file(path, std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)));
        return path;
    }
    // A case: its name and the rest of its JSON fields.
    void add(const std::string& name, const std::string& fields) {
        std::ostringstream s;
        s << "{\"name\": \"" << name << "\", ";
        if (!pictures_.empty()) s << "\"png\": \"" << pictures_ << "/" << name << ".png\", ";
        cases_.push_back(s.str() + fields + "}");
    }
    // The script's lines about the cases that differ; "" when none does.
    std::string check() {
        std::string list = "[";
        for (size_t i = 0; i < cases_.size(); ++i) list += (i ? ",\n" : "") + cases_[i];
        rq_write_file(temp_.file("cases.json"), list + "]");
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        std::string out;
        const int status = rq_run("/usr/bin/python3 '" + std::string(top ? top : ".") + "/" + script_ + "' '" +
                                      temp_.file("cases.json") + "' 2>&1",
                                  &out);
        return status == 0 ? "" : out;
    }

private:
    std::string script_;
    rq_temp_dir temp_;
    std::string pictures_;
    std::vector<std::string> cases_;
    int files_ = 0;
};
