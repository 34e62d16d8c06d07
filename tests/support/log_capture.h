// Sends the trace log to a temporary file for the life of the object and
// reads back what was written.
#pragma once
#include <string>
#include <vector>

class rq_log_capture {
public:
    explicit rq_log_capture(int level = 7);
    ~rq_log_capture();
    rq_log_capture(const rq_log_capture&) = delete;
    rq_log_capture& operator=(const rq_log_capture&) = delete;

    std::vector<std::string> lines() const;
    std::string text() const;
    bool contains(const std::string& needle) const;
    void clear();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_path_;
    int old_level_;
};

// Whether the captured log holds a line of this level letter containing the text.
bool rq_logged(const rq_log_capture& cap, char level, const std::string& text);

// A fresh temporary folder removed with the object.
class rq_temp_dir {
public:
    rq_temp_dir();
    ~rq_temp_dir();
    rq_temp_dir(const rq_temp_dir&) = delete;
    rq_temp_dir& operator=(const rq_temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string rq_read_file(const std::string& path);
bool rq_write_file(const std::string& path, const std::string& bytes);
// Runs a shell command; returns its exit status and, if out is given, its standard output.
int rq_run(const std::string& command, std::string* out = nullptr);
