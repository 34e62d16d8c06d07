/*
 * Turns a list of item names into the text of a patient or study menu entry. A table ties each
 * name to a getter and to the way its value is shown; resolve finds the names in it and keeps
 * pointers to the matching rows, and build walks those rows for one patient and study, converts
 * each value and joins the results. resolve has to run before build, which reads only what resolve
 * stored, and one resolve can serve many builds. The patient name conversion also stands alone,
 * and the patients dialog fills its first column with it.
 */
#include "tools/main_window/menu_entries.h"

#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_display_format.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {

// How an item's value is shown.
// The patient's name converted in the study menu, its display name in the
// patient menu; the study's status letter.
enum conversion { AS_IS, LOCAL_DATE, LOCAL_TIME, PERSON_NAME, NUMBER, PATIENT_NAME, STATUS_LETTER };

}  // namespace

// Declared outside the unnamed namespace because the header names it for the builder's vector of
// pointers. build looks at how first, then number, then text, so the text getter of a row with a
// number is not called.
struct menu_item_rule {
    const char* name;
    conversion how;
    // The value's source; the failure line of its conversion.
    const char* (*text)(patient_tree_class*, study_tree_class*);
    // Null for rows that are not plain numbers; build picks its branch by testing it.
    long (*number)(study_tree_class*);
    // Null where convert has nothing to report: AS_IS leaves convert before the log line, and
    // number and status rows do not reach it.
    const char* failure;
};

namespace {

using item_rule = menu_item_rule;

// Fills the text slot of rows whose value comes from a number getter or the status letter, so the
// slot is never null.
const char* none(patient_tree_class*, study_tree_class*) { return ""; }

// Lambdas without captures turn into plain function pointers, as the table's fields require. A
// null patient gives an empty text, which build shows as "N/A".
#define PATIENT_TEXT(getter) \
    [](patient_tree_class* p, study_tree_class*) -> const char* { return p ? p->getter() : ""; }
#define STUDY_TEXT(getter) [](patient_tree_class*, study_tree_class* s) -> const char* { return s ? s->getter() : ""; }
// Has no null check, unlike the two text macros: build makes the call only when there is a study.
#define STUDY_NUMBER(getter) [](study_tree_class* s) -> long { return s->getter(); }

// Patient and study rows share one table, so either menu can mix both sorts of item. The rows have
// static storage, which keeps the pointers held by a builder valid.
const item_rule k_rules[] = {
    {"CURRENT_PATIENT_LOCATION", AS_IS, PATIENT_TEXT(get_patient_location), nullptr, nullptr},
    {"OTHER_PATIENT_IDS", AS_IS, PATIENT_TEXT(get_patient_other_patient_ids), nullptr, nullptr},
    {"PATIENT_BIRTH_DATE", LOCAL_DATE, PATIENT_TEXT(get_patient_birth_date), nullptr,
     ": could not convert patient birth date"},
    {"PATIENT_ID", AS_IS, PATIENT_TEXT(get_patient_id), nullptr, nullptr},
    {"PATIENT_NAME", PATIENT_NAME, PATIENT_TEXT(get_patient_name), nullptr, ": could not convert patient name"},
    {"PATIENT_SEX", AS_IS, PATIENT_TEXT(get_patient_sex), nullptr, nullptr},
    {"ACCESSION_NUMBER", AS_IS, STUDY_TEXT(get_study_accession_number), nullptr, nullptr},
    {"ADDITIONAL_PATIENT_HISTORY", AS_IS, STUDY_TEXT(get_study_additional_patient_history), nullptr, nullptr},
    {"ADMITTING_DIAGNOSIS_DESCRIPTION", AS_IS, STUDY_TEXT(get_study_admitting_diagnosis_description), nullptr,
     nullptr},
    {"BODY_PART", AS_IS, STUDY_TEXT(get_study_body_part), nullptr, nullptr},
    {"BODY_PART_EXAMINED", AS_IS, STUDY_TEXT(get_study_body_part_examined), nullptr, nullptr},
    {"BRANCH_OF_SERVICE", AS_IS, STUDY_TEXT(get_study_branch_of_service), nullptr, nullptr},
    {"INSTITUTION_NAME", AS_IS, STUDY_TEXT(get_study_institution_name), nullptr, nullptr},
    {"INSTITUTIONAL_DEPARTMENT_NAME", AS_IS, STUDY_TEXT(get_study_institutional_department_name), nullptr, nullptr},
    {"MILITARY_RANK", AS_IS, STUDY_TEXT(get_study_military_rank), nullptr, nullptr},
    {"MODALITY", AS_IS, STUDY_TEXT(get_modality), nullptr, nullptr},
    {"NAME_OF_PHYSICIANS_READING_STUDY", AS_IS, STUDY_TEXT(get_study_name_of_physicians_reading_study), nullptr,
     nullptr},
    {"NUM_IMAGES", NUMBER, none, STUDY_NUMBER(get_study_num_images), nullptr},
    {"OPERATOR_NAME", AS_IS, STUDY_TEXT(get_study_operator_name), nullptr, nullptr},
    {"PATIENT_AGE", AS_IS, STUDY_TEXT(get_study_patient_age), nullptr, nullptr},
    {"PERFORMING_PHYSICIAN_NAME", PERSON_NAME, STUDY_TEXT(get_study_performing_physician_name), nullptr,
     ": could not convert patient name"},
    {"REASON_FOR_STUDY", AS_IS, STUDY_TEXT(get_study_reason_for_study), nullptr, nullptr},
    {"REFERRING_PHYSICIAN_NAME", PERSON_NAME, STUDY_TEXT(get_study_referring_physician_name), nullptr,
     ": could not convert referring physician name"},
    {"REQUESTED_PROCEDURE_CODE", AS_IS, STUDY_TEXT(get_study_requested_procedure_code), nullptr, nullptr},
    {"REQUESTING_PHYSICIAN", PERSON_NAME, STUDY_TEXT(get_study_requesting_physician), nullptr,
     ": could not convert requesting physician name"},
    {"REQUESTING_SERVICE", AS_IS, STUDY_TEXT(get_study_requesting_service), nullptr, nullptr},
    {"SPECIALTY", AS_IS, STUDY_TEXT(get_study_specialty), nullptr, nullptr},
    {"STATION_NAME", AS_IS, STUDY_TEXT(get_study_station_name), nullptr, nullptr},
    {"STATUS", STATUS_LETTER, none, nullptr, nullptr},
    {"STUDY_COMMENTS", AS_IS, STUDY_TEXT(get_study_comments), nullptr, nullptr},
    {"STUDY_DATE", LOCAL_DATE, STUDY_TEXT(get_study_date), nullptr, ": could not convert study date"},
    {"STUDY_DESCRIPTION", AS_IS, STUDY_TEXT(get_study_description), nullptr, nullptr},
    {"STUDY_ID", AS_IS, STUDY_TEXT(get_study_id), nullptr, nullptr},
    {"STUDY_PRIORITY_ID", AS_IS, STUDY_TEXT(get_study_priority_id), nullptr, nullptr},
    {"STUDY_STATUS_ID", AS_IS, STUDY_TEXT(get_study_status_id), nullptr, nullptr},
    {"STUDY_TIME", LOCAL_TIME, STUDY_TEXT(get_study_time), nullptr, ": could not convert study time"},
    {"DATE_TIME_VERIFIED", NUMBER, none, STUDY_NUMBER(get_study_date_time_verified), nullptr},
    {"NUM_CONFLICTS", NUMBER, none, STUDY_NUMBER(get_num_conflicts), nullptr},
    {"SUMMARY_SERIES_REF", NUMBER, none, STUDY_NUMBER(get_study_summary_series_ref), nullptr},
    {"DEPARTMENT_VISIT_NUMBER", AS_IS, STUDY_TEXT(get_study_department_visit_number), nullptr, nullptr},
};

#undef PATIENT_TEXT
#undef STUDY_TEXT
#undef STUDY_NUMBER

// Converts a non-empty value in place; on failure the value stays and the
// line is written.
void convert(const char* caller, conversion how, const char* failure, std::string& value) {
    // An empty value is no failure: nothing is logged.
    if (value.empty()) return;
    char buffer[32] = "";
    int rc = 0;
    norva_string_class name;
    switch (how) {
    case LOCAL_DATE:
        rc = convert_to_current_local_date_format(value.c_str(), buffer, sizeof buffer);
        // Assigned only on success; a failed conversion may have left anything in buffer.
        if (rc == 0) value = buffer;
        break;
    case LOCAL_TIME:
        rc = convert_to_current_local_time_format(value.c_str(), buffer, sizeof buffer);
        if (rc == 0) value = buffer;
        break;
    case PERSON_NAME:
    case PATIENT_NAME: {
        // The converter takes a writable pointer, so it gets a copy and value stays intact for the
        // case that it fails.
        std::string copy = value;
        rc = convert_dicom_name_to_format(&copy[0], name, 2, 1);
        if (rc == 0) value = name.text();
        break;
    }
    // Leaves before the log line, because the rows that come here have a null failure text.
    default:
        return;
    }
    if (rc != 0) norva_log_error() << caller << failure << norva_log_eol;
}

}  // namespace

// Logs nothing when the conversion fails, unlike convert, and passes 0 instead of 1 as the
// converter's last argument.
int process_patient_name_for_display(patient_tree_class* patient, norva_string_class& out) {
    out = "";
    if (!patient) return -1;
    std::string copy = patient->get_patient_name();
    // A name that does not convert is still shown, so the result stays 0; only a missing patient
    // gives -1.
    if (convert_dicom_name_to_format(&copy[0], out, 2, 0) != 0) out = patient->get_patient_name();
    return 0;
}

int menu_entry_builder::resolve(const char* caller, menu_entry_kind kind,
                                const std::vector<norva_string_class>& items) {
    // Only the pointer is kept, so the caller's string must live until the last build; a string
    // literal does.
    caller_ = caller;
    kind_ = kind;
    // Lets the same builder be resolved again for another list.
    rules_.clear();
    for (const norva_string_class& item : items) {
        const item_rule* rule = nullptr;
        for (const item_rule& r : k_rules)
            if (item == r.name) {
                rule = &r;
                break;
            }
        // Setting the rule back to null sends this name down the same path as an unknown one.
        if (rule && kind == STUDY_MENU_ENTRY && std::strcmp(rule->name, "SUMMARY_SERIES_REF") == 0) rule = nullptr;
        if (!rule) {
            norva_log_error() << caller << (kind == STUDY_MENU_ENTRY ? ": invalid study menu item : "
                                                                     : ": invalid patient menu item : ")
                              << item << norva_log_eol;
            // Drops the rows matched so far, so a build after a failure gives an empty text and
            // not the front part of an entry.
            rules_.clear();
            return -1;
        }
        // Rows are kept in the order of the list, and a name listed twice is shown twice.
        rules_.push_back(rule);
    }
    return 0;
}

void menu_entry_builder::build(patient_tree_class* patient, study_tree_class* study, norva_string_class& out) const {
    std::string text;
    for (const item_rule* rule : rules_) {
        std::string value;
        // In the study menu a PATIENT_NAME row falls to the last branch instead, where convert
        // logs a name it cannot convert.
        if (rule->how == PATIENT_NAME && kind_ == PATIENT_MENU_ENTRY) {
            norva_string_class name;
            process_patient_name_for_display(patient, name);
            value = name.text();
        } else if (rule->how == STATUS_LETTER) {
            if (study) value = study->get_status_letter().text();
        } else if (rule->number) {
            // A count of 0 becomes the text "0", which is not empty and so is not replaced by
            // "N/A".
            if (study) value = std::to_string(rule->number(study));
        } else {
            const char* raw = rule->text(patient, study);
            // A getter may return null, which must not be assigned to a std::string.
            value = raw ? raw : "";
            convert(caller_, rule->how, rule->failure, value);
        }
        // The blank goes before each value, so the entry begins with one: the values "17" and an
        // empty one give " 17 N/A".
        text += ' ';
        text += value.empty() ? "N/A" : value;
    }
    out = text.c_str();
}

// Looks the names up again on each call; for many entries with the same items, resolve one builder
// and call its build for each. When resolve fails, out is left untouched.
int build_menu_entry_text(const char* caller, menu_entry_kind kind, const std::vector<norva_string_class>& items,
                          patient_tree_class* patient, study_tree_class* study, norva_string_class& out) {
    menu_entry_builder builder;
    if (builder.resolve(caller, kind, items) != 0) return -1;
    builder.build(patient, study, out);
    return 0;
}
