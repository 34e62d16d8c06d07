// Puts back, when it goes, what a test may change in the process that the
// next test would otherwise inherit: the trace log's level, file and
// application name, and the environment variables it names.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

class rq_state_guard {
public:
    explicit rq_state_guard(std::initializer_list<const char*> environment = {});
    ~rq_state_guard();
    rq_state_guard(const rq_state_guard&) = delete;
    rq_state_guard& operator=(const rq_state_guard&) = delete;

private:
    struct variable {
        std::string name;
        bool was_set;
        std::string value;
    };
    int level_;
    std::string file_name_;
    std::string app_name_;
    std::vector<variable> environment_;
};

// Sets the trace log's global level to exactly this one, service bits included.
void rq_set_log_level(int level);
