// The tokens of the wizard scripts. Model tokens ("MI", "ME", "MT" or "MP"
// and the node's serial) live in the token table: a Tcl hash table with
// string keys, kept as the interpreter's associated data
// "display_tcl_hash_table", each entry holding one reference to the study
// model node its token names. Widget tokens (widget_reference.h) are never
// stored: each lookup resolves them against the screens as they are. Also
// the reporter through which the station's commands report errors, and the
// lookups and source lists the commands share.
#pragma once
#include <tcl.h>

#include <string>
#include <vector>

#include "base/norva_string.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "study/patient_tree.h"

extern const char k_token_table_name[];

// The levels of the study model as the commands number them.
enum wizard_tree_level : int32_t {
    TREE_LEVEL_IMAGE = 0,
    TREE_LEVEL_SERIES = 1,
    TREE_LEVEL_STUDY = 2,
    TREE_LEVEL_PATIENT = 3,
    TREE_LEVEL_NONE = 4,
};

// The interpreter's token table, or null.
Tcl_HashTable* get_token_table(Tcl_Interp* interp);
// Makes the table and hands it to the interpreter, which frees it (and the
// references it holds) when it goes.
void create_token_table(Tcl_Interp* interp);
// The entry of a token text, or null (a missing table is reported).
Tcl_HashEntry* get_tcl_hash_entry(Tcl_Interp* interp, const char* token);
// A fresh entry for the token, an old one released first; null after a
// report.
Tcl_HashEntry* generate_tcl_hash_entry(Tcl_Interp* interp, const char* token);
// Removes the entry, releasing a model token's node: 0; -1 and the entry
// kept for a text that is no token.
int delete_token_entry(const char* token, Tcl_HashEntry* entry);
// Removes every entry as delete_token_entry does: 0.
int destroy_all_tokens(Tcl_HashTable* table);
// The same but for the entries of the kept texts: 0.
int destroy_tokens_but(Tcl_HashTable* table, const std::vector<std::string>& kept);
// The texts of the table's entries.
std::vector<std::string> token_names(Tcl_HashTable* table);
// Enter the node's model token: 0 and its text, or -1 and an empty text.
int make_patient_token(Tcl_Interp* interp, const patient_tree_ref& node, norva_string_class& out);
int make_study_token(Tcl_Interp* interp, const study_tree_ref& node, norva_string_class& out);
int make_series_token(Tcl_Interp* interp, const series_tree_ref& node, norva_string_class& out);
int make_image_token(Tcl_Interp* interp, const image_tree_ref& node, norva_string_class& out);

// The error line place + ": " + message; the message goes to the
// interpreter's error information and becomes the master's last error.
void report_script_error(Tcl_Interp* interp, const char* place, const char* message);
// What the station's commands share: the error line of a refused call
// (the reason, then every word of it), Tcl's wrong-arguments result with
// that line, a report that ends the call, and the refusal in a run kind
// that does not allow the command. Each of the last three is TCL_ERROR.
void log_command_words(const char* place, const char* reason, int objc, Tcl_Obj* const objv[]);
int wrong_command_arguments(Tcl_Interp* interp, const char* place, int keep, const char* usage, int objc,
                            Tcl_Obj* const objv[]);
int fail_command(Tcl_Interp* interp, const char* place, const std::string& message);
int refuse_in_evaluation_mode(Tcl_Interp* interp, const char* place, int objc, Tcl_Obj* const objv[]);
// The run kind in progress (RUN_NONE without a master).
int32_t current_run_kind();

// Appends the leaf texts of a nested Tcl list, depth first, each compacted;
// a value that is no list has no leaves.
void unwind_nested_tcl_list(Tcl_Interp* interp, Tcl_Obj* list, std::vector<norva_string_class>& out);

// From a token to a node (model token of the level, or a widget token of
// the level): 0 and a new reference, or -1 after a report.
int get_patient_from_token(Tcl_Interp* interp, const char* token, patient_tree_ref& out);
int get_study_from_token(Tcl_Interp* interp, const char* token, study_tree_ref& out);
int get_series_from_token(Tcl_Interp* interp, const char* token, series_tree_ref& out);
int get_image_from_token(Tcl_Interp* interp, const char* token, image_tree_ref& out);
// From a widget token of any level to the widget; numbers the token does
// not carry count as 0. 0, or nonzero without a report.
int get_widget_study_from_token(const char* token, widget_study_ref& out);
int get_widget_series_from_token(const char* token, widget_series_ref& out);
int get_widget_image_from_token(const char* token, widget_image_ref& out);
// The node of the wanted level (0 to 3) reached from any token: 0, or -1
// after a report.
int get_base_tree_from_token(Tcl_Interp* interp, const char* token, int32_t wanted_level, base_tree_ref& out);
// Append what a source ("selected", "all" or a token) names: 0, or -1
// after a report.
int get_study_list_for_token(Tcl_Interp* interp, const char* source, std::vector<study_tree_ref>& out);
int get_series_list_for_token(Tcl_Interp* interp, const char* source, std::vector<series_tree_ref>& out);
int get_image_list_for_token(Tcl_Interp* interp, const char* source, std::vector<image_tree_ref>& out);
