// The script commands the wizard tests and the fuzz target register in
// place of the station's own: "wizard" with the recorded style of a context
// list, and a "put_info" that accepts anything.
#pragma once
#include <tcl.h>

#include <vector>

#include "tools/wizards/wizard_master_base.h"

namespace wizard_test {

// "wizard action ?{context numbers}? value...": the recorded style of a
// context list, numbers as written (context + 1, parameters + 1 but a step N).
inline int test_wizard_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    wizard_master_base_class* master = the_wizard_master();
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "action ?context? ?value ...?");
        return TCL_ERROR;
    }
    const int index = master->find_registered_action(Tcl_GetString(objv[1]));
    wizard_script_details_ref details;
    if (master->get_script_details(index, details) != 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("bad target", -1));
        return TCL_ERROR;
    }
    int next = 2;
    wizard_context_parameters context;
    if (details->get_uses_context() && objc > 2) {
        int count = 0;
        Tcl_Obj** items = nullptr;
        if (Tcl_ListObjGetElements(interp, objv[2], &count, &items) != TCL_OK) return TCL_ERROR;
        std::vector<int> n;
        for (int i = 0; i < count; ++i) {
            int v = 0;
            Tcl_GetIntFromObj(nullptr, items[i], &v);
            n.push_back(v);
        }
        context.context_number = n.empty() ? -1 : n[0] - 1;
        for (int i = 0; i + 1 < static_cast<int>(n.size()); ++i) {
            const int v = n[i + 1];
            switch (context_lookup_table::parameter_lr_id(i, context.context_number)) {
                case CONTEXT_PARAMETER_IMAGE:
                    context.image_value = context_lookup_table::is_every_nth(context.context_number) ? v : v - 1;
                    break;
                case CONTEXT_PARAMETER_SERIES: context.series_number = v - 1; break;
                case CONTEXT_PARAMETER_STUDY: context.study_number = v - 1; break;
            }
        }
        next = 3;
    }
    std::vector<norva_string_class> texts;
    for (int i = next; i < objc; ++i) texts.emplace_back(Tcl_GetString(objv[i]));
    wizard_change_ref step;
    norva_string_class error;
    if (master->create_change_from_script(index, texts, step, error) != 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(error.text(), -1));
        return TCL_ERROR;
    }
    step->set_context_parameters(context);
    return master->add_change_to_stack(step) == 0 ? TCL_OK : TCL_ERROR;
}

inline int test_put_info_command(ClientData, Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }

}  // namespace wizard_test
