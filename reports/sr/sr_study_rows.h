// The archive's rows of a study that a new report starts from.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_string.h"

// 0 with the study's patient and study texts; -1 (logged) when the study
// cannot be read.
int sr_read_study_rows(norva_database_class* db, int32_t study_ref, norva_string_class& patient_id,
                       norva_string_class& patient_name, norva_string_class& study_uid, norva_string_class& accession);

// The state of the move jobs: 1 when none has a row, 3 when one is still
// "NEW" or "PROGRESS", else 2. Each job reference is bound. 0 or -1 (logged).
int sr_job_state(norva_database_class* db, const std::vector<int32_t>& jobs, int& answer);
