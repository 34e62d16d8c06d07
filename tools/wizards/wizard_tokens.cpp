#include "tools/wizards/wizard_tokens.h"

#include "base/norva_log.h"
#include "study/base_tree.h"
#include "tools/wizards/wizard_master_base.h"

const char k_token_table_name[] = "display_tcl_hash_table";

namespace {

void delete_token_table(ClientData data, Tcl_Interp*) {
    auto* table = static_cast<Tcl_HashTable*>(data);
    destroy_all_tokens(table);
    Tcl_DeleteHashTable(table);
    delete table;
}

}  // namespace

Tcl_HashTable* get_token_table(Tcl_Interp* interp) {
    return interp ? static_cast<Tcl_HashTable*>(Tcl_GetAssocData(interp, k_token_table_name, nullptr)) : nullptr;
}

void create_token_table(Tcl_Interp* interp) {
    auto* table = new Tcl_HashTable;
    Tcl_InitHashTable(table, TCL_STRING_KEYS);
    Tcl_SetAssocData(interp, k_token_table_name, delete_token_table, table);
}

int destroy_all_tokens(Tcl_HashTable* table) {
    Tcl_HashSearch search;
    for (Tcl_HashEntry* entry = Tcl_FirstHashEntry(table, &search); entry; entry = Tcl_NextHashEntry(&search)) {
        base_tree_ref node;
        node.adopt(static_cast<base_tree_class*>(Tcl_GetHashValue(entry)));
        Tcl_DeleteHashEntry(entry);
    }
    return 0;
}

void report_script_error(Tcl_Interp* interp, const char* place, const char* message) {
    norva_log_error() << place << ": " << message << norva_log_eol;
    if (interp) Tcl_AddErrorInfo(interp, message);
    if (wizard_master_base_class* master = the_wizard_master()) master->set_last_error(message);
}
