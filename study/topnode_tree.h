// The root of the loaded patients: one per image controller, its children
// the patients in the order of the display request. It reads patients and
// studies (and on request one series or one image) from the archive or from
// a DICOMDIR, and keeps the site's groups of linked patient identifiers.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "study/patient_tree.h"

// Identifiers that denote one patient, under a group number.
class patient_link_group : public norva_refable_class {
public:
    int32_t group_number = 0;
    std::vector<norva_string_class> patient_ids;
};

// The groups, handed from one top node to the next when the controller
// rebuilds it, so links outlive a display.
class patient_link_table : public norva_refable_class {
public:
    std::vector<norva_ref_ptr<patient_link_group>> groups;
};

class topnode_tree_class : public base_tree_class {
public:
    // "L" in either case puts each patient's most recent study first, any
    // other text the oldest.
    explicit topnode_tree_class(const char* study_order = "R");

    const char* get_study_order() const { return study_order_.c_str(); }
    const norva_ref_ptr<patient_link_table>& get_patient_link_table() const { return links_; }
    void set_patient_link_table(const norva_ref_ptr<patient_link_table>& table) { links_ = table; }

    int add_patient_to_tail(const patient_tree_ref& p) { return add_child_to_tail(p); }
    int remove_patient(const patient_tree_ref& p) { return remove_child(p); }
    int move_append_patient(const patient_tree_ref& p, const patient_tree_ref& target) {
        return move_append_child(p, target);
    }
    int get_first_patient(patient_tree_ref& out);
    int get_previous_patient(const patient_tree_ref& current, patient_tree_ref& out);
    int get_next_patient(const patient_tree_ref& current, patient_tree_ref& out);
    int get_patient_position(const patient_tree_ref& p, int32_t& position) { return get_child_position(p, position); }
    // Adds the patient unless the same patient is there already, to which
    // the reference is then redirected. Always 0.
    int add_patient(patient_tree_ref& patient);

    // Links: a negative group number adds nothing; an identifier is held
    // once per group. Identifiers compare without regard to case.
    int add_patient_link(int32_t group_number, const char* patient_id);
    // 1 when the identifiers are equal or one group holds both, else 0.
    int are_patients_linked(const char* patient_id_1, const char* patient_id_2);
    // Appends the identifiers of the first group holding the one given.
    int gather_linked_patient_ids(const char* patient_id, std::vector<norva_string_class>& out);
    bool has_patient_links() const { return links_ && !links_->groups.empty(); }

    // Lookups: found 1 with the nodes, else 0; -1 only without patients.
    int get_patient_by_position(int32_t position, patient_tree_ref& out);
    int get_patient_and_study_by_study_ref(long study_ref, int& found, patient_tree_ref& patient,
                                           study_tree_ref& study);
    int get_patient_and_study_by_study_uid(const char* study_uid, int& found, patient_tree_ref& patient,
                                           study_tree_ref& study);
    int get_patient_and_study_and_series_by_series_ref(long series_ref, int& found, patient_tree_ref& patient,
                                                       study_tree_ref& study, series_tree_ref& series);

    // Retrievals from the archive. The patients of the refs in the order of
    // the refs (one select): 0, the object store's code or 30504.
    int retrieve_patient_and_study_from_multiple_study_refs(norva_database_class* db,
                                                            const std::vector<long>& study_refs);
    // One study and its patient: 0, the store's code, 30503 (no such
    // study) or 30504.
    int retrieve_patient_and_study_for_study_ref(norva_database_class* db, study_tree_ref& out, long study_ref);
    int retrieve_patient_and_study_and_series_for_series_ref(norva_database_class* db, series_tree_ref& out,
                                                             long series_ref);
    // The series with its images, set up, its study marked fetched: 0 or -1.
    int retrieve_all_for_series_ref(norva_database_class* db, long series_ref);
    int retrieve_patient_and_study_and_series_and_image_from_image_ref(norva_database_class* db,
                                                                       series_tree_ref& out, long object_ref);
    // The nodes of a fetched image row: 0 or -1.
    int retrieve_patient_and_study_and_series_and_image_from_image_object(series_tree_ref& out, qdz_object_class& row);
    int retrieve_all_for_image_ref(norva_database_class* db, long object_ref);
    // Rereads the status of the loaded study of that ref into out (empty
    // when none is loaded): 0 or -1.
    int update_study_status(norva_database_class* db, long study_ref, study_tree_ref& out);

    // The requested studies of the DICOMDIR in the media folder, in the
    // order of the UIDs: 0; -1 when no patient, or a patient without
    // studies, is left.
    int retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir(norva_database_class* db, const char* drive,
                                                                        int32_t ae_ref,
                                                                        const std::vector<norva_string_class>& uids);

private:
    patient_tree_class* patient_at(int32_t index) const { return dynamic_cast<patient_tree_class*>(child_at(index)); }
    // The first group holding the identifier, or null.
    patient_link_group* group_holding(const norva_string_class& patient_id) const;
    // Sets a series just read up and hands back its study, its series
    // marked retrieved: 0, or -1 with the line (setup_failure when the
    // set-up fails).
    int set_up_read_series(const char* name, norva_database_class* db, const series_tree_ref& series,
                           const char* setup_failure, study_tree_ref& study);
    // The lookups' walk: the first patient in which find gives a study.
    int find_patient_and_study(const char* name, int& found, patient_tree_ref& patient, study_tree_ref& study,
                               const std::function<int(patient_tree_class&, study_tree_ref&)>& find);
    // Builds a row's patient and study into the tree; study comes back as
    // the node in the tree.
    void add_patient_and_study(qdz_object_class& row, study_tree_ref& study);
    // Moves the patients found by key (find: the key's index, the patient
    // found), in key order, behind those not found.
    void reorder_patients(const char* name, size_t count,
                          const std::function<bool(size_t, patient_tree_ref&)>& find);

    norva_string_class study_order_;
    norva_ref_ptr<patient_link_table> links_;
};

typedef norva_ref_ptr<topnode_tree_class> topnode_tree_ref;
