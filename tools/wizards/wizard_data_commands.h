// The station's data commands of the wizard scripts: get_info and put_info
// over the table of subcommands, the list commands that hand out model
// tokens (get_patients, get_studies, get_series, get_images) and
// destroy_token. Each is a Tcl object command without client data.
#pragma once
#include <tcl.h>

#include <cstdint>

enum info_value_kind : uint8_t { INFO_INTEGER = 1, INFO_TEXT = 2, INFO_LIST = 3 };
enum info_access : int32_t { INFO_READ = 1, INFO_WRITE = 2 };

struct info_subcommand_row {
    const char* name;
    uint8_t value_kind;
    uint8_t needs_target;
    // The object store's table and column of a row that needs a target.
    const char* attribute_class;
    const char* attribute_name;
    int32_t level;
    int32_t access;
};
// In the order Tcl lists the names in its message, closed by a null name.
extern const info_subcommand_row info_subcommand_table[];
extern const int32_t info_subcommand_count;

int get_info_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int put_info_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int get_patients_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int get_studies_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int get_series_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int get_images_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int destroy_token_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// Adds the seven commands to the ones each new interpreter gets.
void register_data_commands();
