#pragma once
#include <cstdint>
// A step's details keep its name's text id from their constructor.
class wizard_script_details_class {
public:
    wizard_script_details_class(const char* action_name, int32_t text, int16_t parameters)
        : name(action_name), text_id(text), parameter_count(parameters) {}

private:
    const char* name;
    int32_t text_id;
    int16_t parameter_count;
};
