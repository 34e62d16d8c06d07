// Bytes as a script of the station's own commands on a model of two
// studies shown on two screens: each byte picks a word (a command, a
// subcommand, a token, a number, a nested list, a variable), the first byte
// the kind of run (direct, parse, study setup), under a command limit.
// After the clean-up the token table must be empty, and nothing may
// outlive the model. The bytes are also parsed as a
// widget token and written back.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/tools/wizards/wizard_model.h"
#include "tools/wizards/widget_reference.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_master.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

class fuzz_step : public wizard_step<fuzz_step> {
public:
    fuzz_step() {
        parameters[0].set_integer(0);
        parameters[1].set_real(0);
        parameters[2].set_string("");
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

const char* const k_words[] = {
    "get_info",      "put_info",       "get_patients",   "get_studies",     "get_series",   "get_images",
    "destroy_token", "children",       "test_ds",        "wizutil",         "wizard",       "step",
    "clicked",       "all",            "selected",       "extended",        "ALL",          "image_rows",
    "study_uid",     "version",        "patient_position", "number_of_monitors", "screen_formats", "add_to_head",
    "add_to_tail",   "remove",         "insert",         "append",          "swap",         "move_insert",
    "move_append",   "clone",          "mouse",          "key",             "dump_bitmap",  "lup",
    "wheel",         "down",           "up",             "visible_images",  "visible_series", "visible_studies",
    "select_as_context", "redisplay",  "wizard_subcommands", "WI,0,0,0,0",  "WE,1,0,1",     "WT,1,0",
    "XT,51,0,0",     "WI,-3,9,0,1",    "MT0",            "MI1",             "MP",           "0",
    "1",             "-1",             "7",              "300",             "abc",          "{7 2 3 4}",
    "{{7 2} {3 4}}", "{3}",            "{}",             "{",               "}",            "[",
    "]",             ";",              "\n",             "$t",              "$e",           "$i",
    "$p",            "[lindex $t 0]",  "[lindex $e 1]",  "[lindex $i end]", "shot.bmp",     "../x.bmp",
    "set t",         "set e",          "set i",          "set p",           "[get_studies all]",
    "[get_series all]", "[get_images all]", "[get_patients selected]", "\"a {b} c\"", "2.5",
};
constexpr size_t k_word_count = sizeof k_words / sizeof k_words[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static bool once = [] {
        wizard_script_commands().clear();
        register_station_script_commands();
        return true;
    }();
    (void)once;

    const std::string raw(reinterpret_cast<const char*>(data), size);
    widget_reference parsed{norva_string_class(raw.c_str())};
    norva_string_class text;
    if (parsed.to_text(text) == 0 && get_token_kind(text.text()) != parsed.kind) std::abort();

    // A fresh model each time: children and clone change it. What the
    // tokens held must go with the model (the leak checker watches).
    wizard_test::wizard_model m(2, 2, 2, 2);
    m.install();
    get_wizard_display_hooks().send_key_event = [](int32_t, int32_t) {};
    {
        wizard_master_ref master(new wizard_master_class);
        wizard_script_details_ref step(new wizard_script_details_class("step", 0, 3, 1, 0, 0, 0, 0, 1));
        wizard_script_details_ref clicked(new wizard_script_details_class("clicked", 0, 3, 1, 0, 0, 0, 0, 1));
        int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_REAL, PARAMETER_STRING, 0, 0};
        int32_t all[WIZARD_CONTEXTS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        int32_t few[WIZARD_CONTEXTS] = {1, 1, 0, 0, 1};
        step->set_parameter_types(types);
        step->set_allowed_contexts(all);
        clicked->set_parameter_types(types);
        clicked->set_allowed_contexts(few);
        master->register_wizard_action([] { return wizard_change_ref(new fuzz_step); }, step);
        master->register_wizard_action([] { return wizard_change_ref(new fuzz_step); }, clicked);
        master->set_evaluation_limits(5000, 200);

        static const int32_t kinds[] = {RUN_DIRECT, RUN_PARSE, RUN_STUDY_SETUP};
        const int32_t kind = size ? kinds[data[0] % 3] : RUN_DIRECT;
        std::string script;
        for (size_t i = 1; i < size; ++i) {
            script += k_words[data[i] % k_word_count];
            script += ' ';
        }
        norva_string_class result;
        if (kind == RUN_PARSE)
            master->try_and_parse(script.c_str());
        else
            master->run_script(script.c_str(), result, kind, nullptr, 0);
        master->cleanup_after_wizard();
        if (get_token_table(master->get_interpreter())->numEntries != 0) std::abort();
        master->clear_record_list();
    }
    reset_wizard_display_hooks();
    return 0;
}
