// The children command of the wizard scripts: rearranges the study model
// through model tokens (link, remove, insert, append, swap and move images
// or series, clone a series without its images or an image). It redisplays
// nothing; wizutil redisplay does.
#pragma once
#include <tcl.h>

#include <cstdint>

#include "study/base_tree.h"

int children_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
// Resolves one child token under the parent: 0 with its kind, node and
// whether it stands under the parent, or -1 after a report.
int process_child_token_from_children_command(Tcl_Interp* interp, const base_tree_ref& parent, int32_t parent_kind,
                                              const char* token, int32_t& kind, base_tree_ref& node,
                                              int32_t& child_of_parent);
// Adds the command to the ones each new interpreter gets.
void register_children_command();
