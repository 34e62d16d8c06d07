// The top node built from the DICOMDIR of removable media: every PATIENT
// record with its studies, then only the requested studies, in the order
// of their UIDs.
#include <string>

#include "base/norva_log.h"
#include "port/core/clock.h"
#include "study/dicomdir_records.h"
#include "study/topnode_tree.h"

namespace {
const char k_name[] = "topnode_tree_class::retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir: ";

// Exact comparison against each UID in turn. An empty list matches nothing, so every study read
// from the media would then be removed again.
bool requested(const std::vector<norva_string_class>& uids, const char* uid) {
    const norva_string_class wanted(uid);
    for (const norva_string_class& u : uids)
        if (u == wanted) return true;
    return false;
}

// -1 with the line when the top node has no patient or a patient no study.
int check_patients_have_studies(topnode_tree_class& top) {
    // An empty top node and a patient without studies both give -1. The early returns further down
    // use the first case to log the empty result and return its code.
    if (top.get_number_of_children() == 0) {
        norva_log_error() << k_name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < top.get_number_of_children(); ++i) {
        if (top.child_at(i)->get_number_of_children() == 0) {
            norva_log_error() << k_name << ": could not get first study" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
}  // namespace

// Works in passes over the tree: build patients and studies from the records, remove studies not
// asked for and patients left empty, put the patients in the order of uids, then load the
// captions. The result is 0 only if at least one patient remains and each has a child.
int topnode_tree_class::retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir(
    norva_database_class* db, const char* drive, int32_t ae_ref, const std::vector<norva_string_class>& uids) {
    uint64_t start = port::monotonic_ms();
    const std::string folder = drive ? drive : "";
    // A slash is added only where needed: "/media/cd" and "/media/cd/" both give
    // "/media/cd/DICOMDIR". A null or empty drive gives plain "DICOMDIR", looked up in the working
    // directory.
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "DICOMDIR";
    dtk_dicomdir_class dicomdir;
    if (dicomdir.read(path.c_str()) != 0) norva_log_error() << k_name << "could not read dicomdir file. " << norva_log_eol;
    dtk_directory_record_class record;
    while (dicomdir.next_root_record(record) == 0) {
        // One byte more than the 16 passed on, so the text stays terminated even when the type
        // uses its full length.
        char type[17] = {0};
        const int status = record.get_record_type(type, 16);
        if (status != 0) {
            norva_log_error() << k_name << "could not get record type from directory record.  Code is : " << status
                              << norva_log_eol;
            continue;
        }
        norva_log_debug() << k_name << "record type: " << type << norva_log_eol;
        if (std::string(type) != "PATIENT") continue;
        patient_tree_ref built(new patient_tree_class(record, folder.c_str(), ae_ref));
        built->dump();
        patient_tree_ref patient = built;
        // When the tree already holds an equal patient, add_patient points the reference at that
        // node; the comparison below relies on it. If the node has study X and the second record
        // brings A and B, head insertion from the back gives A, B, X.
        add_patient(patient);
        // A second record of a patient already built gives that node its
        // studies, in the order its own record would have.
        if (patient != built)
            for (int32_t i = built->get_number_of_children() - 1; i >= 0; --i)
                patient->add_study_to_head(tree_cast<study_tree_class>(base_tree_ref(built->child_at(i))));
    }

    if (get_number_of_children() == 0) return check_patients_have_studies(*this);
    // The index moves on only when the patient stays, since a removal brings the next patient to
    // the same position. The inner loop treats studies the same way, and a child that is not a
    // study is kept.
    for (int32_t p = 0; p < get_number_of_children();) {
        patient_tree_ref patient(patient_at(p));
        for (int32_t s = 0; s < patient->get_number_of_children();) {
            study_tree_ref study = tree_cast<study_tree_class>(base_tree_ref(patient->child_at(s)));
            if (!study || requested(uids, study->get_study_uid()))
                ++s;
            else
                patient->remove_study(study);
        }
        if (patient->get_number_of_children() == 0)
            remove_patient(patient);
        else
            ++p;
    }
    study_timing_stream() << k_name << ":(fetch_&_dynamic_allocation/adding_of_patients/studies from DICOMDIR ): TIME "
                          << static_cast<unsigned long long>(port::monotonic_ms() - start) << norva_log_eol;

    if (get_number_of_children() == 0) return check_patients_have_studies(*this);
    // A patient moves at the first UID that finds it. With uids u1 of P1, u2 of P2 and u3 of P1
    // the order becomes P1, P2; u3 finds nothing, as P1 has left the tree by then.
    reorder_patients(k_name, uids.size(), [&](size_t i, patient_tree_ref& patient) {
        int found = 0;
        study_tree_ref study;
        return get_patient_and_study_by_study_uid(uids[i].c_str(), found, patient, study) == 0 && found;
    });

    start = port::monotonic_ms();
    if (check_patients_have_studies(*this) != 0) return -1;
    int32_t count = 0;
    for (int32_t p = 0; p < get_number_of_children(); ++p) {
        for (int32_t s = 0; s < patient_at(p)->get_number_of_children(); ++s) {
            study_tree_class* study = dynamic_cast<study_tree_class*>(patient_at(p)->child_at(s));
            if (!study) continue;
            // Captions are loaded only for what is left after the removal, and a failure here does
            // not cost the user the study.
            const int status = study->load_caption_quadrant_layout(db);
            if (status != 0)
                norva_log_error() << k_name << ": failed to load caption information, code is " << status
                                  << ", ignoring" << norva_log_eol;
            ++count;
        }
    }
    study_timing_stream() << k_name << ":(study->load_caption_quadrant_layout_for_" << count << "_studies) TIME "
                          << static_cast<unsigned long long>(port::monotonic_ms() - start) << norva_log_eol;
    return 0;
}
