// The program's automation object. Other programs cannot reach it: the
// station offers it inside its own process only, as plain calls.
#pragma once
#include <cstdint>

#include "base/norva_string.h"

class zelto_automation_class {
public:
    // Hands the image controller a worklist item for its next display
    // request: a type ("STUDY", "SERIES") with its ref, or a study UID with
    // ref 0. 0, or -1 (logged) without a controller or a text.
    int add_worklist_item(const char* text, int32_t ref);
    // Runs a script as a direct run of the wizard master when no script is
    // being evaluated: 0 with the interpreter's result, else -1 (logged) with
    // the error text in result.
    int run_script(const char* script, norva_string_class& result);
};
