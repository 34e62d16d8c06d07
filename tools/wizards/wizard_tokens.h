// The token table of the wizard scripts: a Tcl hash table with string keys,
// kept as the interpreter's associated data "display_tcl_hash_table", each
// entry holding one reference to the study model node its token names; and
// the reporter through which the station's commands report errors.
#pragma once
#include <tcl.h>

extern const char k_token_table_name[];

// The interpreter's token table, or null.
Tcl_HashTable* get_token_table(Tcl_Interp* interp);
// Makes the table and hands it to the interpreter, which frees it (and the
// references it holds) when it goes.
void create_token_table(Tcl_Interp* interp);
// Removes every entry, releasing its node: 0.
int destroy_all_tokens(Tcl_HashTable* table);

// The error line place + ": " + message; the message goes to the
// interpreter's error information and becomes the master's last error.
void report_script_error(Tcl_Interp* interp, const char* place, const char* message);
