// Any bytes as a stored wizard's script: set on a definition, parsed into
// steps and run under command and time limits, in the safe interpreter with
// a display that shows nothing. No file may appear, and every step's script
// line must be complete Tcl that parses back into the same line.
#include "fuzz/fuzz_quiet.h"

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/tools/wizards/wizard_commands.h"
#include "tools/wizards/wizard_master.h"

namespace {

// A step of every parameter kind, on every context.
class fuzz_step : public wizard_step<fuzz_step> {
public:
    fuzz_step() {
        parameters[0].set_integer(0);
        parameters[1].set_real(0);
        parameters[2].set_string("");
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

// A step choosing from named values.
class fuzz_choice_step : public wizard_step<fuzz_choice_step, wizard_change_enumerated_class> {
public:
    fuzz_choice_step() { parameters[0].set_integer(1); }
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override {
        if (index == 0) {
            add_plain_parameter_value("series", 1, out);
            add_plain_parameter_value("a b", 2, out);
        }
        return 0;
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

// The names in the working folder, where a script's relative file names
// would land.
std::set<std::string> folder_names() {
    std::set<std::string> names;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A fresh master with the two actions: a script may rename or redefine
// any command, so no master outlives one use.
wizard_master_ref make_master() {
    static bool once = [] {
        wizard_script_commands() = {{"wizard", wizard_test::test_wizard_command},
                                    {"put_info", wizard_test::test_put_info_command}};
        return true;
    }();
    (void)once;
    wizard_master_ref m(new wizard_master_class);
    wizard_script_details_ref step(new wizard_script_details_class("step", 0, 3, 1, 0, 0, 0, 0, 1));
    int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_REAL, PARAMETER_STRING, 0, 0};
    int32_t all[WIZARD_CONTEXTS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    step->set_parameter_types(types);
    step->set_allowed_contexts(all);
    m->register_wizard_action([] { return wizard_change_ref(new fuzz_step); }, step);
    m->register_wizard_action([] { return wizard_change_ref(new fuzz_choice_step); },
                              new wizard_script_details_class("choice", 0, 1, 0, 0, 0, 0, 0, 1));
    m->set_evaluation_limits(20000, 200);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static const std::set<std::string> before = folder_names();
    wizard_definition_ref definition(new wizard_definition);
    definition->set_script(std::string(reinterpret_cast<const char*>(data), size).c_str());

    std::vector<std::string> lines;
    {
        wizard_master_ref parser = make_master();
        if (parser->try_and_parse(definition->get_script_text()) == 0)
            for (int32_t i = 0; i < parser->get_record_count(); ++i) {
                wizard_change_ref step;
                norva_string_class line;
                if (parser->get_record_entry(i, step) != 1 || step->get_script_line(line) != 0) std::abort();
                if (!Tcl_CommandComplete(line.text())) std::abort();
                lines.push_back(line.str());
            }
    }
    wizard_master_ref m = make_master();
    for (const std::string& line : lines) {
        wizard_change_ref step;
        norva_string_class again;
        if (m->try_and_parse(line.c_str()) != 0 || m->get_record_count() != 1 || m->get_record_entry(0, step) != 1 ||
            step->get_script_line(again) != 0 || again.str() != line)
            std::abort();
    }
    norva_string_class result;
    m->run_script(definition->get_script_text(), result, RUN_WIZARD, nullptr, 0);
    m->cleanup_after_wizard();
    if (folder_names() != before) std::abort();
    return 0;
}
