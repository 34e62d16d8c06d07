/*
 * Reads the type of DICOMDIR records and compares it with the one wanted, either for a single
 * record or while stepping through a parent's children. Both checks read the type through one
 * helper, which logs its own failures.
 */
#include "study/dicomdir_records.h"

#include <string>

#include "base/norva_log.h"

namespace {
// The record's type, at most 16 characters; false (logged) when unreadable.
bool record_type(const char* name, dtk_directory_record_class& record, char (&type)[17]) {
    // The array has 17 characters, leaving room for a terminator after 16; callers zero it first.
    const int status = record.get_record_type(type, 16);
    if (status == 0) return true;
    norva_log_error() << name << "could not get record type from directory record.  Code is : " << status
                      << norva_log_eol;
    return false;
}
}  // namespace

bool study_record_has_type(const char* name, dtk_directory_record_class& record, const char* wanted,
                           const char* refusal) {
    char type[17] = {0};
    if (!record_type(name, record, type)) return false;
    if (std::string(type) == wanted) return true;
    norva_log_error() << name << "record type: " << type << refusal << norva_log_eol;
    return false;
}

bool study_next_child_record(const char* name, dtk_directory_record_class& parent, dtk_directory_record_class& child,
                             const char* wanted, const char* refusal) {
    // The child record holds the position, so passing the same one again continues after the last
    // match.
    while (dtk_directory_record_class::over(parent, child) == 0) {
        char type[17] = {0};
        // An unreadable child is skipped and does not end the search.
        if (!record_type(name, child, type)) continue;
        norva_log_debug() << name << "record type: " << type << norva_log_eol;
        if (std::string(type) == wanted) return true;
        norva_log_error() << name << "record type: " << type << refusal << norva_log_eol;
    }
    return false;
}
