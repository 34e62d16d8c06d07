/*
 * Classifies a study by looking up its description or procedure code in a table of patterns, and
 * reduces a list of modalities to a single one. The body part and specialty look-ups share
 * find_pattern, which takes the table's select, site parameter and log words from a pattern_table.
 * The public methods only choose that table and whether the caller receives the ordinal and the
 * pattern.
 */
#include "archive/dare_body_part.h"

#include <strings.h>

#include "archive/dare_site.h"
#include "archive/dare_status.h"
#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_parameters.h"

namespace {

// The two look-ups differ only in these.
struct pattern_table {
    const char* name;           // the public function's log name
    const char* select;         // the statement up to its condition
    // Sets a nonzero value when the key is the requested procedure code instead of the study
    // description.
    int (*use_procedure_code)(norva_database_class*, int*);
    const char* found;          // ": found body_part of "
    const char* not_found;      // ": failed to find a body part for procedure_description_or_code "
};

// The select must name the result, the ordinal and the pattern in this order, because find_pattern
// binds columns 1, 2 and 3 to them.
const pattern_table k_body_parts = {
    "dare_body_part_class::get_body_part", "select body_part, ordinal, source_pattern from dare_body_part",
    dare_get_procedure_code_to_body_part, ": found body_part of ",
    ": failed to find a body part for procedure_description_or_code "};

const pattern_table k_specialties = {
    "dare_specialty_class::get_specialty", "select specialty, ordinal, source_pattern from dare_specialty",
    dare_get_procedure_code_to_specialty, ": found specialty of ",
    ": failed to find a speciality for procedure_description_or_code "};

int find_pattern(const pattern_table& t, norva_database_class* db, qdz_object_class* study,
                 norva_string_class& result, int32_t* ordinal, norva_string_class& source_pattern) {
    // The outputs are reset first, so every failing return leaves them empty and 0.
    result.clear();
    source_pattern.clear();
    int32_t found_ordinal = 0;
    if (ordinal) *ordinal = 0;
    // Starts at 0, so the study description is the key unless the parameter sets it otherwise.
    int by_code = 0;
    t.use_procedure_code(db, &by_code);
    const qdz_well_known::study_refs& refs = qdz_well_known::study;
    int32_t key_ref = by_code ? refs.requested_procedure_code : refs.study_description;
    // A null study or a negative attribute reference gives an empty key, which ends as not found
    // before any statement runs.
    norva_string_class key = study && key_ref >= 0 ? study->get_string_attribute(key_ref) : "";
    if (key.empty()) {
        norva_log_debug() << t.name << ": null study description and/or procedure code" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    // Only the key is upper-cased; the stored pattern is compared as it is.
    key.to_upper();
    norva_string_class text = t.select;
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    // The exact match only where the database cannot take the key on the
    // left of like; every other dialect matches the patterns.
    if (qeb_get_database_type(db) == QEB_DATABASE_TYPE_SQRL) {
        text += " where source_pattern = ";
        bound.marker(text);
    } else {
        // The key is the value and the column holds the pattern: "CT CHEST" matches a row whose
        // source_pattern is "%CHEST%". Only one row is fetched, so the order by decides which of
        // several matches wins.
        text += " where ";
        bound.marker(text);
        text += " like source_pattern order by ordinal";
    }
    // Rows are fetched into locals and copied out only after a good fetch and close, so a failure
    // cannot leave half-filled outputs.
    norva_string_class read_result, read_pattern;
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bound.text(key.text());
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, read_result) != 0 ||
        stmt.bind(2, &found_ordinal) != 0 || stmt.bind(3, read_pattern) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    // The close comes first in the test so that it runs whatever the fetch returned; 100 means no
    // row and is not a failure.
    if (stmt.close() != 0 || (rc != 0 && rc != 100)) return DARE_DATABASE_FAILURE;
    if (rc == 100) {
        norva_log_info() << t.name << t.not_found << "\"" << key << "\"" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    result = read_result;
    source_pattern = read_pattern;
    if (ordinal) *ordinal = found_ordinal;
    norva_log_debug() << t.name << t.found << "\"" << result << "\" ( " << found_ordinal
                      << " ) for procedure_description_or_code \"" << key << "\"" << norva_log_eol;
    return DARE_OK;
}

}  // namespace

int dare_body_part_class::get_body_part(norva_database_class* db, qdz_object_class* study,
                                        norva_string_class& body_part, int32_t* ordinal,
                                        norva_string_class& source_pattern) {
    return find_pattern(k_body_parts, db, study, body_part, ordinal, source_pattern);
}

int dare_body_part_class::get_body_part(norva_database_class* db, qdz_object_class* study,
                                        norva_string_class& body_part) {
    norva_string_class source_pattern;
    // find_pattern accepts a null ordinal; the pattern is read into a local and dropped.
    return find_pattern(k_body_parts, db, study, body_part, nullptr, source_pattern);
}

int dare_specialty_class::get_specialty(norva_database_class* db, qdz_object_class* study,
                                        norva_string_class& specialty, int32_t* ordinal,
                                        norva_string_class& source_pattern) {
    return find_pattern(k_specialties, db, study, specialty, ordinal, source_pattern);
}

int dare_specialty_class::get_specialty(norva_database_class* db, qdz_object_class* study,
                                        norva_string_class& specialty) {
    norva_string_class source_pattern;
    return find_pattern(k_specialties, db, study, specialty, nullptr, source_pattern);
}

int dare_single_modality(norva_string_class& modalities) {
    norva_string_class kept;
    const char* text = modalities.buffer();
    int32_t length = text ? modalities.length() : 0;
    // Steps by whole pairs with no separators: "CTSR" keeps "CT", while "CTS" also keeps "CT"
    // because the last letter has no partner.
    for (int32_t i = 0; i + 1 < length; i += 2) {
        if ((text[i] == 'S' || text[i] == 's') && (text[i + 1] == 'R' || text[i + 1] == 'r')) continue;
        kept.append(text + i, 2);
    }
    // Repeated pairs are not merged, so "CTCT" is four letters long and becomes empty just as
    // "CTMR" does. A list of only "SR" pairs, or a null buffer, ends empty too.
    if (kept.length() != 2 || strcasecmp(kept.text(), "MX") == 0) kept.clear();
    modalities = kept;
    return DARE_OK;
}
