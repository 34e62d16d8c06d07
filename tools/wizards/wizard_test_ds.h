// The test_ds and wizutil commands of the wizard scripts: synthetic mouse
// events and keys and bitmaps of image cells for test scripts, and the
// name lists, redisplay, context and visible widgets for every script.
#pragma once
#include <tcl.h>

#include <string>
#include <vector>

#include "display/widgets/widget_base.h"
#include "tools/wizards/widget_reference.h"

typedef std::vector<widget_reference_ref> widget_reference_list;

// The folder the wizards write files into ("C:\zelto\wizard_output"): a
// name below it is relative, has no ".." part and leads out of it through
// no link; its station path (port::map_path maps it under the root).
bool wizard_output_name_allowed(const std::string& name);
std::string wizard_output_path(const std::string& name);

int test_ds_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int wizutil_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// Appends the image cells a widget token names (the cell; the cells of the
// series widget; of every series widget of the study widget): 0, or -1 for
// a text that is no widget token.
int gather_widget_images_for_token(const char* token, widget_list& out);
// Visible: a series widget with a cell that shows an image, a study widget
// with such a series widget. The references are numbered by their place
// among all widgets, the invisible ones too.
int gather_visible_widget_studies(const char* source, widget_reference_list& out);
int gather_visible_widget_studies_for_screen(int32_t screen, widget_reference_list& out);
int gather_visible_extended_widget_studies(widget_reference_list& out);
int gather_visible_widget_series(const char* source, widget_reference_list& out);
int gather_visible_widget_images(const char* source, widget_reference_list& out);

// Adds the two commands to the ones each new interpreter gets.
void register_test_ds_commands();
