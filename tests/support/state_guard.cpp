/*
 * Saves the log settings and the named environment variables on construction and writes them back
 * on destruction, with a level setter that can also clear service bits.
 */
#include "tests/support/state_guard.h"

#include <cstdlib>

#include "base/norva_log.h"

void rq_set_log_level(int level) {
    // A request without service bits leaves them as they are: turn them off first.
    if ((level & NORVA_LOG_SERVICE_BITS) == 0) norva_log_set_level(128);
    norva_log_set_level(level);
}

rq_state_guard::rq_state_guard(std::initializer_list<const char*> environment)
    : level_(norva_log_get_level()), file_name_(norva_log_get_file_name().str()),
      app_name_(norva_log_get_app_name().str()) {
    for (const char* name : environment) {
        // was_set tells a variable set to the empty text from an unset one, so each returns to its
        // own state.
        const char* value = std::getenv(name);
        environment_.push_back({name, value != nullptr, value ? value : ""});
    }
}

rq_state_guard::~rq_state_guard() {
    for (const variable& v : environment_) {
        if (v.was_set)
            setenv(v.name.c_str(), v.value.c_str(), 1);
        else
            unsetenv(v.name.c_str());
    }
    norva_log_set_file_name(file_name_.c_str());
    norva_log_set_app_name(app_name_.c_str());
    rq_set_log_level(level_);
}
