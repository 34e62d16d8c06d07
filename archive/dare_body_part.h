// What classifies a study: its body part and its specialty, found by
// matching the upper-cased study description (or requested procedure code,
// when the site says so) against the patterns of dare_body_part and
// dare_specialty, and the one modality its list of modalities reduces to.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"

class qdz_object_class;

class dare_body_part_class {
public:
    // The matching row of the lowest ordinal. 0; 22003 (outputs empty and
    // 0) without a key or a matching row; 22004 when the statement fails.
    static int get_body_part(norva_database_class* db, qdz_object_class* study, norva_string_class& body_part,
                             int32_t* ordinal, norva_string_class& source_pattern);
    static int get_body_part(norva_database_class* db, qdz_object_class* study, norva_string_class& body_part);
};

class dare_specialty_class {
public:
    static int get_specialty(norva_database_class* db, qdz_object_class* study, norva_string_class& specialty,
                             int32_t* ordinal, norva_string_class& source_pattern);
    static int get_specialty(norva_database_class* db, qdz_object_class* study, norva_string_class& specialty);
};

// Reduces a list of modalities, two letters each, to one: pairs "SR" are
// dropped (a last single letter too); what is left stays only when it is
// one pair other than "MX", else the text becomes empty. 0.
int dare_single_modality(norva_string_class& modalities);
