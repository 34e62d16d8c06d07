// The root of the loaded patients: one per image controller, its children
// the patients in worklist order.
#pragma once
#include <cstdint>

#include "study/patient_tree.h"

class topnode_tree_class : public base_tree_class {
public:
    explicit topnode_tree_class(const char* name = "R");

    const char* get_name() const { return name_.c_str(); }

    int add_patient_to_tail(const patient_tree_ref& p) { return add_child_to_tail(p); }
    int remove_patient(const patient_tree_ref& p) { return remove_child(p); }
    int move_append_patient(const patient_tree_ref& p, const patient_tree_ref& target) {
        return move_append_child(p, target);
    }
    int get_first_patient(patient_tree_ref& out);
    int get_previous_patient(const patient_tree_ref& current, patient_tree_ref& out);
    int get_next_patient(const patient_tree_ref& current, patient_tree_ref& out);
    int get_patient_position(const patient_tree_ref& p, int32_t& position) { return get_child_position(p, position); }

private:
    norva_string_class name_;
};

typedef norva_ref_ptr<topnode_tree_class> topnode_tree_ref;
