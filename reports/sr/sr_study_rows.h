// The archive's rows of a study that a new report starts from.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"

// 0 with the study's patient and study texts; -1 (logged) when the study
// cannot be read.
int sr_read_study_rows(norva_database_class* db, int32_t study_ref, norva_string_class& patient_id,
                       norva_string_class& patient_name, norva_string_class& study_uid, norva_string_class& accession);
