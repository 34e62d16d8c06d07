// The wizard command of the scripts: one call per replayed user action. It
// reads the action's context list (the recorded style: context number + 1
// and its parameters; or tokens of studies, series and images), has the
// registry make the step and hands it to the master, which runs, keeps or
// ignores it by the run kind.
#pragma once
#include <tcl.h>

int wizard_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// The station's commands, each new interpreter's from then on: wizard, the
// data commands, children, test_ds and wizutil.
void register_station_script_commands();
