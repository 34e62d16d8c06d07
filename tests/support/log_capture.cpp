/*
 * Captures the trace log by pointing the process-wide logger at a private file, and gives tests
 * temporary folders, whole-file reads and writes, and shell commands. A capture saves the logger's
 * file name and level, switches both, and puts them back when it goes; captures that overlap must
 * therefore end in reverse order. Its queries read the file afresh on each call, so they see what
 * has reached the file by then.
 */
#include "tests/support/log_capture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/norva_log.h"
#include "tests/support/state_guard.h"

namespace {
std::string make_temp_dir() {
    const char* base = std::getenv("RQ_TEST_TMP");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rqt.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    // mkdtemp replaces the X's in place, hence the writable, zero-terminated copy. The result is
    // empty when the folder cannot be made.
    char* d = mkdtemp(buf.data());
    return d ? std::string(d) : std::string();
}
}  // namespace

rq_log_capture::rq_log_capture(int level) {
    static int counter = 0;
    char name[64];
    // The process id keeps parallel test programs apart, the counter the captures within one
    // program.
    std::snprintf(name, sizeof name, "/tmp/rq_log_%d_%d.log", static_cast<int>(getpid()), counter++);
    path_ = name;
    std::remove(path_.c_str());
    old_path_ = norva_log_get_file_name().str();
    old_level_ = norva_log_get_level();
    norva_log_set_file_name(path_.c_str());
    norva_log_set_level(level);
}

rq_log_capture::~rq_log_capture() {
    norva_log_set_file_name(old_path_.c_str());
    // Restored through rq_set_log_level because a plain set without service bits would leave on
    // those that the capture's level had turned on.
    rq_set_log_level(old_level_);
    std::remove(path_.c_str());
}

std::string rq_log_capture::text() const { return rq_read_file(path_); }

std::vector<std::string> rq_log_capture::lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool rq_log_capture::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

void rq_log_capture::clear() { std::remove(path_.c_str()); }

bool rq_logged(const rq_log_capture& cap, char level, const std::string& text) {
    for (const std::string& l : cap.lines())
        if (!l.empty() && l[0] == level && l.find(text) != std::string::npos) return true;
    return false;
}

rq_temp_dir::rq_temp_dir() : path_(make_temp_dir()) {}
rq_temp_dir::~rq_temp_dir() {
    if (!path_.empty()) rq_run("rm -rf '" + path_ + "'");
}

std::string rq_read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::string();
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool rq_write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Output is appended to out, not replaced, and is drained even without out so that the command can
// run to its end. Standard error is not collected. The result is -1 when the command cannot be
// started or the shell dies of a signal.
int rq_run(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
