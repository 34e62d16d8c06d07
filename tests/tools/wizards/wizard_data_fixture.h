// The station's own data commands on a model of two studies shown on two
// screens, the object store's dictionary read from the database.
#pragma once
#include <memory>
#include <string>

#include "archive/qdz_attribute.h"
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/tools/wizards/wizard_model.h"
#include "tools/wizards/wizard_children.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_data_commands.h"
#include "tools/wizards/wizard_test_ds.h"
#include "tools/wizards/wizard_tokens.h"

namespace wizard_test {

// Builds what a data command needs: the attribute dictionary from the test database, the
// registered commands, a master with its interpreter, and the model installed behind the display
// hooks. Tests run scripts through eval and then read the error texts or the token table.
class data_commands_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or failure in the base SetUp returns only from that function, so it is checked
        // again here.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        wizard_script_commands() = {{"probe", test_probe_command}};
        register_station_script_commands();
        master_ = new wizard_master_class;
        model_.reset(new wizard_model(2, 2, 2, 2));
        model_->install();
    }
    void TearDown() override {
        // The master goes before the model, and the database last, the reverse of SetUp.
        master_.release();
        wizard_script_commands().clear();
        reset_wizard_display_hooks();
        model_.reset();
        rq_schema_db_test::TearDown();
    }
    Tcl_Interp* interp() const { return master_->get_interpreter(); }
    // The result text, the code through rc.
    std::string eval(const std::string& script, int* rc = nullptr) {
        // Global evaluation keeps variables such as $t for later calls.
        const int code = Tcl_EvalEx(interp(), script.c_str(), -1, TCL_EVAL_GLOBAL);
        if (rc) *rc = code;
        // Copied, because the next evaluation replaces the interpreter's result.
        return Tcl_GetStringResult(interp());
    }
    std::string error_info() { return Tcl_GetVar(interp(), "errorInfo", TCL_GLOBAL_ONLY); }
    std::string last_error() const { return master_->get_last_error().str(); }
    int table_size() const { return get_token_table(interp())->numEntries; }

    norva_ref_ptr<wizard_master_class> master_;
    std::unique_ptr<wizard_model> model_;
};

}  // namespace wizard_test
