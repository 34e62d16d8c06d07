// What the wizard tests share: probe steps of test actions that record what
// they are applied to, the script commands a test master registers (a
// "wizard" command that takes the recorded style of a context list, a
// "put_info" that accepts anything, and "probe" to reach the master from a
// script), and a fixture that makes the master and puts the seams back.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"
#include "tests/tools/wizards/wizard_commands.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"

namespace wizard_test {

// What the probes saw, one text per application.
inline std::vector<std::string>& applications() {
    static std::vector<std::string> seen;
    return seen;
}

// The text of a record: counts of its six lists.
inline std::string describe(const wizard_object_lists_ref& r) {
    if (!r) return "none";
    return "i" + std::to_string(r->images.size()) + " e" + std::to_string(r->series.size()) + " t" +
           std::to_string(r->studies.size()) + " wi" + std::to_string(r->widget_images.size()) + " we" +
           std::to_string(r->widget_series.size()) + " wt" + std::to_string(r->widget_studies.size());
}

// A step of test action N: an integer, a real and a string parameter (as
// many as its details say), failing when told to.
template <int N, class Base = wizard_change_base_class>
class probe_step : public wizard_step<probe_step<N, Base>, Base> {
public:
    probe_step() {
        this->parameters[0].set_integer(0);
        this->parameters[1].set_real(0);
        this->parameters[2].set_string("");
    }
    int specific_apply(wizard_object_lists_ref context) override {
        applications().push_back(std::to_string(N) + ":" + describe(context));
        if (on_apply) return on_apply(context);
        return 0;
    }
    static inline std::function<int(const wizard_object_lists_ref&)> on_apply;
};

// Details of a test action, with its contexts allowed.
inline wizard_script_details_ref make_details(const char* name, int16_t parameters, int16_t uses_context,
                                              std::vector<int> contexts = {}, int32_t mode = 0, int16_t flags = 0,
                                              int16_t listed = 1, int32_t text_id = 0) {
    wizard_script_details_ref d(
        new wizard_script_details_class(name, text_id, parameters, uses_context, mode, flags, 0, 0, listed));
    int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_REAL, PARAMETER_STRING, 0, 0};
    d->set_parameter_types(types);
    int32_t allowed[WIZARD_CONTEXTS] = {};
    for (int c : contexts) allowed[c] = 1;
    d->set_allowed_contexts(allowed);
    return d;
}

template <class Step>
wizard_change_factory factory_of() {
    return [] { return wizard_change_ref(new Step); };
}

// "probe what ?argument?": the master seen from a running script.
inline int test_probe_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    wizard_master_base_class* master = the_wizard_master();
    const std::string what = objc > 1 ? Tcl_GetString(objv[1]) : "";
    const char* argument = objc > 2 ? Tcl_GetString(objv[2]) : "";
    if (what == "run_kind") {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(master->get_run_kind()));
    } else if (what == "running") {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(master->is_wizard_running(std::atoi(argument))));
    } else if (what == "nested") {
        norva_string_class result;
        const int rc = master->run_script(argument, result, RUN_WIZARD, nullptr, 7);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(result.text(), -1));
        return rc == 0 ? TCL_OK : TCL_ERROR;
    } else if (what == "last_error") {
        master->set_last_error(argument);
    } else if (what == "redisplay") {
        master->set_redisplay_request(std::atoi(argument));
    } else if (what == "exiting") {
        master->set_evaluation_mode(EVALUATION_EXITING);
    } else if (what == "pump") {
        master->pump_events();
    } else {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("no such probe", -1));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// A master with the test commands; everything put back when it goes.
class test_master {
public:
    test_master() {
        wizard_script_commands() = {{"wizard", test_wizard_command},
                                    {"put_info", test_put_info_command},
                                    {"probe", test_probe_command}};
        applications().clear();
        master = new wizard_master_class;
    }
    ~test_master() {
        master.release();
        wizard_script_commands().clear();
        reset_wizard_display_hooks();
        applications().clear();
    }
    // Runs a script: its result text, and rc and line through the pointers.
    std::string run(const std::string& script, int* rc = nullptr, int32_t* line = nullptr,
                    int32_t kind = RUN_DIRECT) {
        norva_string_class result;
        const int r = master->run_script(script.c_str(), result, kind, line, 0);
        if (rc) *rc = r;
        return result.str();
    }

    norva_ref_ptr<wizard_master_class> master;
};

class master_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        made_.reset(new test_master);
        master_ = made_->master;
        ASSERT_EQ(the_wizard_master(), master_.get());
    }
    void TearDown() override {
        master_.release();
        made_.reset();
    }
    std::string run(const std::string& script, int* rc = nullptr, int32_t* line = nullptr,
                    int32_t kind = RUN_DIRECT) {
        return made_->run(script, rc, line, kind);
    }

    std::unique_ptr<test_master> made_;
    norva_ref_ptr<wizard_master_class> master_;
};

// Records the toolbar switches and the mode buttons released.
class test_controller : public interface_controller_class {
public:
    int enable_toolbars(int32_t enable) override {
        toolbar_switches.push_back(enable);
        return 0;
    }
    int release_mode_button(int32_t) override { return 0; }
    std::vector<int32_t> toolbar_switches;
};

// A master and the program's controller on one of the run's databases,
// its schema loaded.
class controller_master_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        made_.reset(new test_master);
        master_ = made_->master;
        controller_.reset(new test_controller);
        the_image_controller() = controller_.get();
    }
    void TearDown() override {
        the_image_controller() = nullptr;
        controller_.reset();
        master_.release();
        made_.reset();
        get_controller_companions() = controller_companions();
        get_display_station().set_database(nullptr);
        rq_schema_db_test::TearDown();
    }
    std::string run(const std::string& script, int* rc = nullptr, int32_t* line = nullptr,
                    int32_t kind = RUN_DIRECT) {
        return made_->run(script, rc, line, kind);
    }

    std::unique_ptr<test_master> made_;
    norva_ref_ptr<wizard_master_class> master_;
    std::unique_ptr<test_controller> controller_;
};

}  // namespace wizard_test
