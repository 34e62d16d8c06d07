#include "study/topnode_tree.h"

topnode_tree_class::topnode_tree_class(const char* name) : name_(name ? name : "") {}

int topnode_tree_class::get_first_patient(patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_first_child(child);
    return typed_child(status, child, out);
}

int topnode_tree_class::get_previous_patient(const patient_tree_ref& current, patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_previous_child(current, child);
    return typed_child(status, child, out);
}

int topnode_tree_class::get_next_patient(const patient_tree_ref& current, patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_next_child(current, child);
    return typed_child(status, child, out);
}
