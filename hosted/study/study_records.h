// The archive's studies as the study controls show them, read through
// bound statements: a patient's studies by patient id, or one study by its
// reference.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"

namespace hosted {

struct study_record {
    int32_t study_ref = 0;
    std::string study_uid;
    std::string patient_name;
    std::string patient_id;
    std::string study_date;  // YYYYMMDD as stored
    std::string study_time;
    std::string modality;
    std::string description;
    std::string accession;
    std::string referring_physician;
    std::string status;
    int32_t images = 0;  // the image objects, of a study read by reference
};

// The studies of the patient id appended to out: 0, or -1 (logged).
int read_patient_studies(norva_database_class* db, const std::string& patient_id, std::vector<study_record>* out);
// The study of the reference: 0, 1 when there is none, or -1 (logged).
int read_study(norva_database_class* db, int32_t study_ref, study_record* out);

// Newest first (date, then time), each study once.
void newest_first(std::vector<study_record>* studies);

// A stored date (YYYYMMDD) as YYYY-MM-DD; any other text as it stands.
std::string shown_date(const std::string& date);
// A person name's components (family^given^middle^prefix^suffix) as
// "family, given middle".
std::string shown_person_name(const std::string& name);

}  // namespace hosted
