/*
 * Loads, compares, updates, counts, removes and routes study records, and converts their names,
 * dates and times to one common form. The constructor of dare_study_class fills process-wide site
 * values that the conversions, the name comparison and the choice of SQL depend on, so one has to
 * be constructed before they take effect. update_study writes the differences between a record and
 * a freshly loaded copy, then raises extension events and, on a change to READ, may route the
 * study and send a notice. count and the conflict methods bring stored totals in line with the
 * detail rows, and count removes a study without objects. send and route turn a study into
 * transfer jobs, and check_archived_status clears a queue's pending entry once no object is
 * outstanding.
 */
#include "archive/dare_study.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "archive/dare_ae.h"
#include "archive/dare_body_part.h"
#include "archive/dare_dll_extension.h"
#include "archive/dare_job.h"
#include "archive/dare_routing.h"
#include "archive/dare_site.h"
#include "archive/dare_station.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_queue.h"
#include "platform/qeb_service.h"

namespace {

namespace wk = qdz_well_known;

// Objects that count as objects but not as images.
const char* const k_non_image_classes[] = {
    "1.2.840.10008.5.1.4.1.1.88.1", "1.2.840.10008.5.1.4.1.1.88.2", "1.2.840.10008.5.1.4.1.1.88.3",
    "1.2.840.10008.5.1.4.1.1.88.4", "1.2.840.10008.5.1.4.1.1.8",    "1.2.840.10008.5.1.4.1.1.9",
    "1.2.840.10008.5.1.4.1.1.10",   "1.2.840.10008.5.1.4.1.1.11",   "1.2.840.10008.5.1.4.1.1.129",
    "1.2.124.806417.5.1.1.1.1",     "1.2.840.806417.3500.3",        "1.2.124.806417.3500.3",
};

// The tables a study without objects is removed from, in this order.
const char* const k_study_tables[] = {"dare_series",          "dare_study_location", "dare_study_keyword",
                                      "dare_study_conflicts", "dare_study_destination", "dare_sl_detail",
                                      "dare_uid_mapping",     "dare_study"};

// Compares the whole uid, not a prefix. count includes these objects in num_objects and leaves
// them out of num_images.
bool is_non_image(const norva_string_class& sop_class_uid) {
    for (const char* uid : k_non_image_classes)
        if (sop_class_uid == uid) return true;
    return false;
}

// Tells convert_name that the parts of a name are already divided, so that its blanks belong to
// the parts.
bool has_delimiter(const norva_string_class& text) {
    return std::strchr(text.text(), ',') || std::strchr(text.text(), '^');
}

// A negative limit counts as 0 and empties the text.
void cut(norva_string_class& text, int32_t max_length) {
    if (max_length < 0) max_length = 0;
    if (text.length() > max_length) text.truncate(max_length);
}

// Fields split strtok-wise: runs between delimiters, empty runs skipped.
std::vector<std::string> tokens(const char* text, const char* delimiters) {
    std::vector<std::string> out;
    std::string field;
    // The loop also visits the terminating zero, so that the last field is stored before it ends.
    // "DOE^^JOHN" split at "^," gives DOE and JOHN; a text of delimiters alone gives an empty
    // list.
    for (const char* p = text;; ++p) {
        if (!*p || std::strchr(delimiters, *p)) {
            if (!field.empty()) out.push_back(field);
            field.clear();
            if (!*p) break;
        } else {
            field += *p;
        }
    }
    return out;
}

// Fields split at every delimiter: consecutive ones give empty fields.
std::vector<std::string> fields(const char* text, char delimiter) {
    // Starting with one empty field means the result has at least one entry. "DOE^^JOHN" gives
    // DOE, an empty field and JOHN, so positions keep their meaning.
    std::vector<std::string> out(1);
    for (const char* p = text; *p; ++p) {
        if (*p == delimiter)
            out.emplace_back();
        else
            out.back() += *p;
    }
    return out;
}

// Strips blanks only, not tabs. For " A B " the first and last other characters are at 1 and 3, so
// three characters are taken; a text of blanks has no such position and gives an empty string.
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void log_mismatch(const char* name, const norva_string_class& a, const norva_string_class& b) {
    norva_log_info() << name << ": failed to match names \"" << a << "\" and \"" << b << "\"" << norva_log_eol;
}

// Sets the attribute to the converted value when the conversion changed it
// (without regard to case).
void normalize_value(qdz_object_class& object, int32_t ref, void (*convert)(norva_string_class&, int32_t),
                     int32_t max_length) {
    norva_string_class value;
    // An unknown attribute, a failed read or an empty value leaves the object alone, so a
    // conversion does not add attributes that were absent.
    if (ref < 0 || object.get_attribute_value(ref, value) != 0 || value.empty()) return;
    norva_string_class converted = value;
    convert(converted, max_length);
    if (converted != value) object.set_attribute(ref, converted.text());
}

// An extension that fails is logged and does not stop the caller. line_name appears in the log
// line only and may differ from the event_type that selects the extension.
void run_extension(norva_database_class* db, const char* name, const char* event_type, const char* line_name,
                   const char* text) {
    dare_dll_extension_record_class extension;
    int rc = extension.load_and_execute_extension(db, event_type, text);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to call " << line_name << " dll extension, code is " << rc
                          << ", continue" << norva_log_eol;
}

// A change run with its values bound and committed: 0 or 22004.
int run_bound_change(odbc_stmt_class& stmt, const qeb_parameters& bound) {
    return qeb_run_change(stmt, bound) == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}

void record_audit(norva_database_class* db, const char* name, const char* user_id, const char* event_type,
                  int32_t study_ref, const char* identifier, const char* source, const char* destination,
                  int32_t num_objects) {
    // A failed audit entry is logged and does not hold up the send or routing it describes.
    qeb_event_class events(db);
    if (events.record_stat(user_id, "AUDIT", event_type, 0, 0, "", "STUDY", study_ref, identifier, source,
                           destination, num_objects, 0, 0, "") != 0)
        norva_log_error() << name << ": failed to record audit information, ignoring" << norva_log_eol;
}

// The INI value, "FALSE" when it cannot be read.
bool ini_is_true(norva_database_class* db, const char* section, const char* key) {
    norva_string_class value;
    if (qeb_ini_class().get_ini_value(db, section, key, value) != 0) return false;
    return value == "TRUE";
}

bool is_one_of(const norva_string_class& value, std::initializer_list<const char*> list) {
    for (const char* v : list)
        if (value == v) return true;
    return false;
}

}  // namespace

bool dare_is_non_image_class(const norva_string_class& sop_class_uid) { return is_non_image(sop_class_uid); }

// One object for the process, written by the constructor of dare_study_class and read by the
// conversions, same_name and the queries. Until the first such construction it holds its initial
// values.
dare_study_site_values& dare_study_site() {
    static dare_study_site_values values;
    return values;
}

// --- the study record ----------------------------------------------------------------------------

dare_study_object_class::dare_study_object_class(const char* table_name) {
    // Lets the same methods work on another table in place of dare_study. Null, empty or the usual
    // name in any case needs no mapping.
    if (table_name && table_name[0] && strcasecmp(table_name, "dare_study") != 0)
        set_database_table_name_mapping("dare_study", table_name);
}

// Folds missing and negative refs into 0, so callers need a single test for a record without a
// study.
int32_t dare_study_object_class::study_ref() {
    long ref = get_long_attribute(wk::study.study_ref);
    return ref > 0 ? static_cast<int32_t>(ref) : 0;
}

int dare_study_object_class::load_study(norva_database_class* db, int32_t study_ref_value) {
    static const char name[] = "dare_study_object_class::load_study";
    if (study_ref_value <= 0) {
        norva_log_error() << name << ": failed to load study with study_ref of " << study_ref_value << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    // A record that already holds this study is not read again, and changes made to it in memory
    // survive. A caller that needs the database values must load into another object, as
    // update_study does.
    if (study_ref() == study_ref_value) return DARE_OK;
    // The query object carries nothing but the key, which makes study_ref the one search
    // condition.
    qdz_object_class query(qdz_classes_patient_study);
    query.set_attribute(wk::study.study_ref, static_cast<long>(study_ref_value));
    return dare_load_record(db, *this, qdz_classes_patient_study, query, name, "study_ref ",
                            norva_string_class(study_ref_value));
}

// Reads the first matching row into the object. Every failure empties the object, so no caller
// goes on with a partly filled record, and success leaves the values in converted form.
int dare_load_record(norva_database_class* db, qdz_object_class& object, const char* const* classes,
                     qdz_object_class& query, const char* name, const char* not_found, const norva_string_class& key) {
    odbc_stmt_class stmt(db->get_dbc());
    int rc = object.execute_and_bind_attribute_classes(stmt, query, classes, nullptr);
    if (rc != 0) {
        norva_log_error() << name << ": failed to execute and bind query, code is " << rc << norva_log_eol;
        object.delete_attributes();
        return rc;
    }
    rc = stmt.fetch();
    // The close result is not kept, because rc still has to tell a found row from a missing one.
    stmt.close();
    if (rc == 0) {
        dare_normalize_study_values(object);
        return DARE_OK;
    }
    object.delete_attributes();
    // 100 is the ODBC code for no more data. A missing row is an ordinary outcome, logged at debug
    // level and returned as 22003; other codes count as database failures.
    if (rc == 100) {
        norva_log_debug() << name << ": failed to find " << not_found << key << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    norva_log_error() << name << ": failed to fetch results, code is " << rc << norva_log_eol;
    return DARE_DATABASE_FAILURE;
}

// The record must carry its study_ref. The stored copy is loaded before anything is written, since
// both the column comparison and the status events need the old values; the events follow after a
// successful write.
int dare_study_object_class::update_study(norva_database_class* db) {
    static const char name[] = "dare_study_object_class::update_study";
    const int32_t ref = study_ref();
    if (ref < 1) {
        norva_log_error() << name << ": missing required study_ref" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    // The stored copy is converted on loading, so this record must be too, or a mere difference of
    // form would count as a change.
    dare_normalize_study_values(*this);
    dare_study_object_class stored;
    // The copy has to be read from the same table this record is mapped to.
    int rc = stored.copy_database_table_name_mappings(*this);
    if (rc != 0) {
        norva_log_error() << name << ": failed to copy database table name mappings, code is " << rc
                          << norva_log_eol;
        return rc;
    }
    rc = stored.load_study(db, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load old study_ref " << ref << ", code is " << rc << norva_log_eol;
        return rc;
    }
    // The counts belong to dare_study_class::count alone.
    for (qdz_object_class* o : {static_cast<qdz_object_class*>(this), static_cast<qdz_object_class*>(&stored)}) {
        // Removed on both sides, so that the counts neither differ nor get written. Afterwards the
        // caller's record no longer holds them.
        o->remove_attribute(wk::study.num_objects);
        o->remove_attribute(wk::study.num_images);
    }
    norva_string_class description = get_string_attribute(wk::study.study_description);
    norva_string_class code = get_string_attribute(wk::study.requested_procedure_code);
    // Specialty and body part are worked out again when the description or the procedure code has
    // changed to a value that is not empty. Clearing either one keeps the present values, as does
    // a lookup that fails.
    if ((description != stored.get_string_attribute(wk::study.study_description) && !description.empty()) ||
        (code != stored.get_string_attribute(wk::study.requested_procedure_code) && !code.empty())) {
        norva_string_class specialty, body_part;
        if (dare_specialty_class::get_specialty(db, this, specialty) == 0)
            set_attribute(wk::study.specialty, specialty.text());
        if (dare_body_part_class::get_body_part(db, this, body_part) == 0)
            set_attribute(wk::study.body_part, body_part.text());
    }
    const long now = qeb_get_current_time();
    set_attribute(wk::study.date_time_modified, now);
    int32_t changed = 0, patient_changed = 0;
    rc = update_database_table(db, stored, wk::study.study_ref, "dare_study", &changed);
    // The patient's values live in its own row.
    if (rc == 0 && get_long_attribute(wk::patient.patient_ref) > 0) {
        // Study and patient get the same time stamp. The patient row is reached only if the study
        // update succeeded and the record has a patient_ref.
        set_attribute(wk::patient.date_time_modified, now);
        rc = update_database_table(db, stored, wk::patient.patient_ref, "patient", &patient_changed);
    }
    if (rc != 0) {
        norva_log_error() << name << ": failed to update study in the database, code is " << rc << norva_log_eol;
        return rc;
    }
    // The events, routing and notices below are for actual changes, so an update that altered
    // neither row ends here.
    if (changed + patient_changed == 0) return DARE_OK;

    norva_string_class new_status = get_string_attribute(wk::study.study_status_id);
    norva_string_class old_status = stored.get_string_attribute(wk::study.study_status_id);
    const char* uid = get_string_attribute(wk::study.study_uid);
    // Comparing the old status with the new one ties the events to the transition; saving a study
    // that is already READ does not raise them again.
    const bool was_read = old_status == "READ", is_read = new_status == "READ";
    // READ counts as at least verified. A study going straight to READ raises the verified event
    // and then the read event, while one going from VERIFIED to READ raises the read event alone.
    if ((new_status == "VERIFIED" || is_read) && !(old_status == "VERIFIED" || was_read))
        run_extension(db, name, "EventStudyVerified", "EventStudyVerified", uid);
    if (is_read && !was_read) {
        int mode = DARE_OEM_MODE_UNKNOWN;
        if (dare_get_oem_mode(db, &mode) == DARE_OK && mode == DARE_OEM_MODE_BRISEL) {
            norva_string_class delay;
            dare_get_brisel_routing_parameters(db, delay);
            dare_station_record_class station;
            rc = station.load(db, get_string_attribute(wk::study.institution_name),
                              get_string_attribute(wk::study.institutional_department_name),
                              get_string_attribute(wk::study.station_name));
            if (rc != DARE_OK) {
                norva_log_error() << name << ": unable to load station parameters, code is " << rc << ", ignoring"
                                  << norva_log_eol;
                // A failed load may leave copied values in the record. Clearing both flags means
                // that no verification is demanded for routing and no read notice is sent.
                station.verify_flag = station.notify_read = 0;
            }
            // Routing on reading happens only when the site delays it until then. With verify_flag
            // 1 and no verification time the study is held back; with verify_flag 0, or a positive
            // time, it goes out.
            if (delay == "READ" && !(station.verify_flag && get_long_attribute(wk::study.date_time_verified) <= 0)) {
                norva_string_class source = get_string_attribute(wk::study.source_calling_title);
                // The audit entry and the jobs need some source, so a study without a calling
                // title gets a fixed one.
                if (source.empty()) source = "SYSTEM";
                dare_study_class router(db);
                int32_t job_ref = 0;
                // Priority 1 and no delay. The job_ref is not used afterwards, and a routing
                // failure does not undo the update.
                rc = router.route(&job_ref, "system", *this, dare_get_best_guess_ae_ref(db), 1, 0, source.text());
                if (rc != DARE_OK)
                    norva_log_error() << name << ": failed to route study, code is " << rc << ", ignoring error"
                                      << norva_log_eol;
            }
            // The notice depends on the station flag alone, not on whether the study was routed.
            if (station.notify_read)
                dare_send_his_read_notification(db, *this, station.his_ae_title.text(), nullptr, name, ", ignoring");
        }
        run_extension(db, name, "EventStudyMarkedAsRead", "EventStudyMarkedAsRead", uid);
    }
    if (!is_read && was_read) run_extension(db, name, "EventStudyUnmarkedAsRead", "EventStudyUnmarkedAsRead", uid);
    const char* new_id = get_string_attribute(wk::patient.patient_id);
    const char* old_id = stored.get_string_attribute(wk::patient.patient_id);
    // An exact comparison, so a change of case counts. The extension receives the study uid, the
    // new id and then the old id, in that order.
    if (std::strcmp(new_id, old_id) != 0) {
        dare_dll_extension_record_class extension;
        rc = extension.load_and_execute_extension(db, "EventStudyPatientIDUpdated", uid, new_id, old_id);
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to call EventStudyPatientIDUpdated dll extension, code is " << rc
                              << ", continue" << norva_log_eol;
    }
    // Comes last and is raised for every update that changed something, whichever events went
    // before.
    run_extension(db, name, "EventNorvaStudyRecordUpdated", "EventStudyRecordUpdated", uid);
    return DARE_OK;
}

// Returns 1 for a match and 0 otherwise. Both arguments are turned to upper case in place, so
// callers that need the original spelling must pass copies.
int dare_study_object_class::same_name(norva_string_class& name_a, norva_string_class& name_b) {
    static const char name[] = "dare_study_object_class::same_name";
    // Two names of fewer than two characters say too little to contradict each other and count as
    // equal. If only one is that short, the comparison goes on.
    if (name_a.length() < 2 && name_b.length() < 2) return 1;
    name_a.to_upper();
    name_b.to_upper();
    if (dare_study_site().oem_mode == DARE_OEM_MODE_BRISEL) {
        // This mode compares the first five caret parts in full, with outer blanks removed and
        // missing parts taken as empty. "DOE^JOHN" equals "DOE^JOHN^^" but not "DOE^J".
        std::vector<std::string> a = fields(name_a.text(), '^'), b = fields(name_b.text(), '^');
        for (size_t i = 0; i < 5; ++i) {
            std::string x = i < a.size() ? trimmed(a[i]) : std::string();
            std::string y = i < b.size() ? trimmed(b[i]) : std::string();
            if ((!x.empty() || !y.empty()) && x != y) return 0;
        }
        return 1;
    }
    // Otherwise the first part must agree in full and the second in its first letter, with comma
    // and caret equivalent. "Doe,John" and "DOE^J" match: DOE equals DOE, and J equals J.
    std::vector<std::string> a = tokens(name_a.text(), "^,"), b = tokens(name_b.text(), "^,");
    // Reached when a name is empty or consists of delimiters alone, so there is no first part to
    // compare.
    if (a.empty() || b.empty()) {
        log_mismatch(name, name_a, name_b);
        return 0;
    }
    if (a[0] != b[0]) return 0;
    // Two names with a first part alone have already matched. If just one has a second part, the
    // names count as different and the pair is logged.
    if (a.size() < 2 && b.size() < 2) return 1;
    if (a.size() < 2 || b.size() < 2) {
        log_mismatch(name, name_a, name_b);
        return 0;
    }
    // Leading blanks of the second part are skipped, so "DOE^ JOHN" still gives J. A part of
    // blanks alone gives 0, which matches another such part but no letter.
    const size_t x = a[1].find_first_not_of(' '), y = b[1].find_first_not_of(' ');
    const char first_a = x == std::string::npos ? 0 : a[1][x], first_b = y == std::string::npos ? 0 : b[1][y];
    return first_a == first_b ? 1 : 0;
}

// Takes the first value that is not blank: accession number, patient id, study id, then one built
// from the ref. A study with none of the three and study_ref 42 gives "SR#42". Jobs and audit
// entries carry this text.
void dare_study_object_class::get_identifier(norva_string_class& out_text) {
    out_text = get_string_attribute(wk::study.accession_number);
    dare_trim_blanks(out_text);
    if (!out_text.empty()) return;
    out_text = get_string_attribute(wk::patient.patient_id);
    dare_trim_blanks(out_text);
    // The patient id is the one candidate that is shortened, to 16 characters.
    cut(out_text, 16);
    if (!out_text.empty()) return;
    out_text = get_string_attribute(wk::study.study_id);
    dare_trim_blanks(out_text);
    if (!out_text.empty()) return;
    out_text = "SR#";
    out_text += static_cast<long>(study_ref());
}

// --- value conversions -------------------------------------------------------------------------

void dare_normalize_study_values(qdz_object_class& object) {
    // On other database types the values stay as they are. The type comes from the site values, so
    // it is known only after a dare_study_class has been constructed.
    if (dare_study_site().database_type != QEB_DATABASE_TYPE_ORACLE) return;
    for (int32_t ref : {wk::patient.patient_name, wk::study.referring_physician_name, wk::study.requesting_physician,
                        wk::study.operator_name, wk::study.name_of_physicians_reading_study,
                        wk::study.performing_physician_name})
        normalize_value(object, ref, convert_name, 200);
    normalize_value(object, wk::study.study_date, convert_date, 10);
    normalize_value(object, wk::study.study_time, convert_time, 16);
}

// Brings a name to upper case with carets between its parts. "doe john" becomes "DOE^JOHN", as the
// blank is the only divider. "doe,john smith" becomes "DOE^JOHN SMITH", because the comma shows
// that the blank belongs to a part. In raw mode the text is left untouched.
void convert_name(norva_string_class& text, int32_t max_length) {
    if (dare_study_site().raw_mode) return;
    dare_trim_blanks(text);
    cut(text, max_length);
    // Decided once for the whole text, before the loop starts replacing characters.
    const bool delimited = has_delimiter(text);
    norva_string_class out;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        if (c == ',' || (c == ' ' && !delimited)) {
            // A run of dividers becomes one caret, so "doe  john" with two blanks also gives
            // "DOE^JOHN". Carets already in the text are copied as they are, even doubled ones.
            if (out.last_char() != '^') out += '^';
        } else {
            out += c;
        }
    }
    out.to_upper();
    text = out;
}

// Reduces a single date to its digits and accepts the result if there are eight or none.
// "2020/01/31" becomes "20200131", a text without digits becomes empty, and "2020013" with seven
// digits is logged and kept as it was.
void convert_date(norva_string_class& text, int32_t max_length) {
    static const char name[] = "convert_date";
    if (dare_study_site().raw_mode) return;
    dare_trim_blanks(text);
    // Any hyphen marks a range, which is not reduced to digits. This also applies to "2020-01-31",
    // which keeps its hyphens.
    if (std::strchr(text.text(), '-')) {
        norva_log_debug() << name << ": assuming date range specified : " << text << norva_log_eol;
    } else {
        norva_string_class digits;
        for (int32_t i = 0; i < text.length(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(text[i])))
                digits += text[i];
            else
                norva_log_error() << name << ": incorrect date specified (expecting YYYYMMDD) : " << text
                                  << ", ignoring non-numeric characters" << norva_log_eol;
        }
        // No digits at all is accepted, so that a meaningless text ends up empty.
        if (!digits.empty() && digits.length() != 8)
            norva_log_error() << name << ": incorrect date specified (expecting YYYYMMDD) : " << text << norva_log_eol;
        else
            text = digits;
    }
    cut(text, max_length);
}

// Brings a single time to the 13 characters of HHMMSS.ffffff. "12:30" loses its colon, becomes
// "1230" and is completed to "123000.000000". A text with a hyphen is treated as a range and is
// only shortened to the limit.
void convert_time(norva_string_class& text, int32_t max_length) {
    static const char name[] = "convert_time";
    if (dare_study_site().raw_mode) return;
    dare_trim_blanks(text);
    if (std::strchr(text.text(), '-')) {
        norva_log_debug() << name << ": assuming time range specified : " << text << norva_log_eol;
    } else {
        norva_string_class kept;
        for (int32_t i = 0; i < text.length(); ++i) {
            const char c = text[i];
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
                kept += c;
            else
                norva_log_info() << name << ": incorrect time specified (expecting HHMMSS.mmmuuu) : " << text
                                 << norva_log_eol;
        }
        // Lengths 2, 4 and 6 stand for hours, hours and minutes, and a full time without a
        // fraction. Each branch supplies what is missing, so "09" becomes "090000.000000".
        if (kept.length() == 2)
            kept += "0000.000000";
        else if (kept.length() == 4)
            kept += "00.000000";
        else if (kept.length() == 6)
            kept += ".000000";
        // An empty value stays empty, so an unknown time does not turn into midnight. Longer
        // fractions are cut: "093015.1234567" becomes "093015.123456".
        if (!kept.empty() && kept.length() < 13) kept.pad(13, '0');
        cut(kept, 13);
        text = kept;
    }
    cut(text, max_length);
}

// --- site helpers ------------------------------------------------------------------------------

int32_t dare_get_best_guess_ae_ref(norva_database_class* db) {
    static const char name[] = "dare_get_best_guess_ae_ref";
    qeb_service_configuration_list services;
    int rc = qeb_service_class(db).get_service_configurations_by_process_title("QDZ_SCU", services);
    if (rc != 0) norva_log_error() << name << ": failed to load scu services, code is " << rc << ", ignoring" << norva_log_eol;
    int32_t ae_ref = 1000;
    // Each differing ref replaces the one before, so the result is that of the last service in the
    // list. Services with refs 5 and 7 give 7; an empty list gives 1000.
    for (auto& s : services) {
        if (s->ae_ref == ae_ref) continue;
        ae_ref = s->ae_ref;
        norva_log_debug() << name << ": found a 'best' ae_ref of " << ae_ref << norva_log_eol;
    }
    return ae_ref;
}

// Returns 0 in every case. When the setting cannot be read, "0" is handed out and also written
// back, so this read can change the configuration. As update_study routes on "READ" alone, that
// default means no routing when a study is read.
int dare_get_brisel_routing_parameters(norva_database_class* db, norva_string_class& out_routing_delay) {
    static const char name[] = "dare_get_brisel_routing_parameters";
    static const char k_default[] = "0";
    qeb_ini_class ini;
    int rc = ini.get_ini_value(db, "BRISEL_CONFIG", "ROUTING_DELAY", out_routing_delay);
    if (rc == 0) return DARE_OK;
    norva_log_info() << name << ": failed to query for BRISEL_CONFIG/ROUTE_DELAY, code is " << rc
                     << ", about to set default value \"" << k_default << "\"" << norva_log_eol;
    out_routing_delay = k_default;
    rc = ini.set_ini_value(db, "BRISEL_CONFIG", "ROUTING_DELAY", k_default);
    if (rc != 0)
        norva_log_info() << name << ": failed to set default value for cluster support flag, code is " << rc
                         << ", assuming default value of \"" << k_default << "\"" << norva_log_eol;
    return DARE_OK;
}

// --- study operations --------------------------------------------------------------------------

dare_study_class::dare_study_class(norva_database_class* db) : db_(db) {
    static const char name[] = "dare_study_class::dare_study_class";
    dare_study_site_values& site = dare_study_site();
    // exchange sets the flag and returns its former value in one step, so only the first
    // construction in the process asks for the raw mode. A failed read is logged and not repeated.
    if (!site.raw_mode_read.exchange(1)) {
        int raw = 0;
        int rc = dare_get_raw_mode(db, &raw);
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to get raw mode flag, code is " << rc << ", ignoring"
                              << norva_log_eol;
        site.raw_mode = raw;
    }
    // Unlike the raw mode, the mode and the database type are read at every construction, so the
    // shared values follow the database used last.
    int mode = DARE_OEM_MODE_UNKNOWN;
    dare_get_oem_mode(db, &mode);
    site.oem_mode = mode;
    site.database_type = qeb_get_database_type(db);
}

// Recounts a study from dare_object. With objects left, or with keep_empty set, it corrects the
// stored totals; otherwise it removes the study and its detail rows. The record is loaded first
// because the uid and the patient id are still needed once the rows are gone.
int dare_study_class::count(int32_t study_ref_value, int keep_empty) {
    static const char name[] = "dare_study_class::count";
    int rc = load_study(db_, study_ref_value);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find study_ref " << study_ref_value << norva_log_eol;
        return rc;
    }
    // For SQRL the query returns one row per object and the adding up is done here; the other
    // types return one row per class with its count.
    const bool listed = dare_study_site().database_type == QEB_DATABASE_TYPE_SQRL;
    norva_string_class sop_class_uid;
    int32_t number = 0;
    long objects = 0, images = 0;
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = listed ? "select sop_class_uid, object_ref from dare_object where study_ref = "
                                         : "select sop_class_uid, count(*) from dare_object where study_ref = ";
        bound.marker(text);
        if (!listed) text += " group by sop_class_uid";
        bound.prepare(text);
        bound.number(study_ref_value);
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, sop_class_uid) != 0 ||
            stmt.bind(2, &number) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        while ((rc = stmt.fetch()) == 0) {
            // The second column is an object_ref in the listed form, so it must not be added up
            // there. Otherwise a class with 30 images and a listed non-image class with 2 objects
            // give 32 objects and 30 images.
            const long n = listed ? 1 : number;
            objects += n;
            if (!is_non_image(sop_class_uid)) images += n;
        }
        // Any end other than 100 means that rows may be missing. Going on with a short count could
        // make the study look empty and have it removed.
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    }
    if (objects > 0 || keep_empty) {
        const long stored_images = get_long_attribute(wk::study.num_images);
        const long stored_objects = get_long_attribute(wk::study.num_objects);
        // Equal totals are not written, which also keeps date_time_modified unchanged.
        if (images == stored_images && objects == stored_objects) {
            norva_log_debug() << name << ": found " << objects << " objects still referencing study_ref "
                              << study_ref_value << ", not deleting record" << norva_log_eol;
            return DARE_OK;
        }
        norva_log_debug() << name << ": changing num_objects from " << stored_objects << " to " << objects
                          << ", num_images from " << stored_images << " to " << images << " for study_ref "
                          << study_ref_value << norva_log_eol;
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "update dare_study set num_images = ";
        bound.marker(text);
        bound.marker(text, ", num_objects = ");
        bound.marker(text, ", date_time_modified = ");
        bound.marker(text, " where study_ref = ");
        bound.prepare(text);
        // The values must follow the order of the markers above: images, objects, time, study_ref.
        for (int32_t v : {static_cast<int32_t>(images), static_cast<int32_t>(objects), qeb_get_current_time(),
                          study_ref_value})
            bound.number(v);
        if (run_bound_change(stmt, bound) != DARE_OK) return DARE_DATABASE_FAILURE;
        // Keeps this object in step with the row. A later count on it would not reload the study
        // and would otherwise compare with outdated totals.
        set_attribute(wk::study.num_images, images);
        set_attribute(wk::study.num_objects, objects);
        return DARE_OK;
    }

    dare_dll_extension_record_class extension;
    // Called while the rows still exist. A failure is logged and the removal goes ahead.
    rc = extension.load_and_execute_extension(db_, "EventStudyDeleted", get_string_attribute(wk::study.study_uid));
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to call EventStudyDeleted dll extension, code is " << rc
                          << norva_log_eol;
    {
        // All eight tables or none: a study half removed would be neither
        // shown nor counted again.
        odbc_stmt_class stmt(db_->get_dbc());
        if (stmt.begin_transaction() != 0) return DARE_DATABASE_FAILURE;
        // dare_study comes last in the list, after the tables that refer to it. The statement is
        // closed after each delete before it is used for the next table.
        for (const char* table : k_study_tables) {
            qeb_parameters bound(db_, stmt);
            norva_string_class text = "delete from ";
            text += table;
            bound.marker(text, " where study_ref = ");
            bound.prepare(text);
            bound.number(study_ref_value);
            if (bound.failed() || stmt.execute_prepared() != 0 || stmt.close() != 0) {
                norva_log_error() << name << ": failed to delete from " << table << " for study_ref "
                                  << study_ref_value << ", nothing removed" << norva_log_eol;
                // Undoes the deletes of the tables already handled in this loop.
                stmt.rollback();
                stmt.close();
                return DARE_DATABASE_FAILURE;
            }
        }
        if (stmt.commit() != 0) return DARE_DATABASE_FAILURE;
    }
    // The removed study may have been the one a later study's patient name was checked against, so
    // that check is repeated. Of studies 10, 11 and 12 of one patient, removing 11 leads to 12,
    // which is then compared with 10.
    if (dare_study_site().oem_mode == DARE_OEM_MODE_BRISEL) {
        norva_string_class patient_id = get_string_attribute(wk::patient.patient_id);
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text =
            "select dare_study.study_ref from dare_study, patient where dare_study.patient_ref = patient.patient_ref"
            " and patient.patient_id = ";
        bound.marker(text);
        bound.marker(text, " and dare_study.study_ref > ");
        // Ascending order makes the first row fetched the closest later study. The clause is left
        // out for SQRL.
        if (dare_study_site().database_type != QEB_DATABASE_TYPE_SQRL) text += " order by dare_study.study_ref asc";
        bound.prepare(text);
        bound.text(patient_id.text());
        bound.number(study_ref_value);
        int32_t next = 0;
        // No later study, or a query that fails, simply ends the work: the removal is committed
        // and its result stands.
        if (!bound.failed() && stmt.execute_prepared() == 0 && stmt.bind(1, &next) == 0 && stmt.fetch() == 0) {
            stmt.close();
            norva_log_debug() << name << ": Found next study found for patient ID = " << patient_id
                              << ", will update patient_name conflicts if necessary" << norva_log_eol;
            // A separate object, because this one still holds the removed study.
            dare_study_class next_study(db_);
            rc = next_study.register_potential_name_conflict(next, patient_id.text());
            if (rc != DARE_OK)
                norva_log_error() << name << ": failed to register potential name conflict, code is " << rc
                                  << ", ignoring" << norva_log_eol;
        }
    }
    return DARE_OK;
}

// Compares the patient name of a study with that of an earlier study with the same patient id, and
// records or clears the conflict "patient_name" from "recent_study". The conflicting value stored
// is the earlier name.
int dare_study_class::register_potential_name_conflict(int32_t study_ref_value, const char* patient_id) {
    static const char name[] = "dare_study_class::register_potential_name_conflict";
    if (!patient_id) patient_id = "";
    int rc = load_study(db_, study_ref_value);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find old study record, code is " << rc << norva_log_eol;
        return rc;
    }
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text =
        "select dare_study.study_ref, patient.patient_name from dare_study, patient where dare_study.patient_ref = "
        "patient.patient_ref and patient.patient_id = ";
    bound.marker(text);
    bound.marker(text, " and dare_study.study_ref < ");
    // Descending order puts the highest ref below this study first, and one row is fetched.
    if (dare_study_site().database_type != QEB_DATABASE_TYPE_SQRL) text += " order by dare_study.study_ref desc";
    bound.prepare(text);
    bound.text(patient_id);
    bound.number(study_ref_value);
    int32_t earlier_ref = 0;
    norva_string_class earlier_name;
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &earlier_ref) != 0 ||
        stmt.bind(2, earlier_name) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    rc = stmt.fetch();
    stmt.close();
    // 100 means that the patient has no earlier study. That is no error: add stays 0, and any old
    // conflict is removed below.
    if (rc != 0 && rc != 100) {
        norva_log_error() << name << ": failed to fetch results for recent study, code is " << rc << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    int add = 0;
    norva_string_class value;
    if (rc == 100) {
        norva_log_info() << name << ": No recent study found for patient ID = " << patient_id << ", continuing."
                         << norva_log_eol;
    } else {
        // Working copies, because same_name changes its arguments to upper case while the log and
        // the conflict row keep the original spelling.
        norva_string_class a = earlier_name, b = get_string_attribute(wk::patient.patient_name);
        if (same_name(a, b)) {
            norva_log_debug() << name << ": Recent study found with matching name for patient ID = " << patient_id
                              << ", will remove any old patient_name conflicts." << norva_log_eol;
        } else {
            norva_log_debug() << name << ": flagging patient name mismatch for most recent study, prev. name = "
                              << earlier_name << ", incoming name = " << get_string_attribute(wk::patient.patient_name)
                              << norva_log_eol;
            add = 1;
        }
        value = earlier_name;
    }
    rc = delete_old_and_add_new_conflict(study_ref_value, "recent_study", "patient_name", add, value.text());
    if (rc != DARE_OK) {
        norva_log_error() << name << ": error checking for patient name conflict for new study, code is " << rc
                          << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    return DARE_OK;
}

// Leaves one row for this source and name when add is set and none otherwise, and stores the new
// total in the study when rows were added or removed. With 5 conflicts of which 3 match, adding
// deletes the 3 and inserts 1, so num_conflicts becomes 3.
int dare_study_class::delete_old_and_add_new_conflict(int32_t study_ref_value, const char* conflict_source,
                                                      const char* conflict_name, int add,
                                                      const char* conflicting_value) {
    static const char name[] = "dare_study_class::delete_old_and_add_new_conflict";
    if (!conflicting_value) conflicting_value = "";
    long total = 0, matches = 0;
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "select conflict_source, conflict_name from dare_study_conflicts where study_ref = ";
        bound.marker(text);
        bound.prepare(text);
        bound.number(study_ref_value);
        norva_string_class source, conflict;
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, source) != 0 ||
            stmt.bind(2, conflict) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        int rc;
        while ((rc = stmt.fetch()) == 0) {
            ++total;
            // total covers every conflict of the study, as needed for num_conflicts; matches
            // covers this source and name.
            if (source == conflict_source && conflict == conflict_name) ++matches;
        }
        // total is stored in the study later, so an incomplete read must end here before anything
        // is changed.
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    }
    // "... where study_ref = ? and conflict_source = ? and conflict_name = ?"
    auto keyed = [&](const char* head, const char* value) {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = head;
        // With a value the head ends in "conflicting_value = " and takes the first marker. Without
        // one, as for the delete, the first marker is that of study_ref. The values below are
        // bound under the same condition, which keeps them aligned with the markers.
        if (value) bound.marker(text);
        bound.marker(text, " where study_ref = ");
        bound.marker(text, " and conflict_source = ");
        bound.marker(text, " and conflict_name = ");
        bound.prepare(text);
        if (value) bound.text(value);
        bound.number(study_ref_value);
        bound.text(conflict_source);
        bound.text(conflict_name);
        return run_bound_change(stmt, bound);
    };
    // A single existing row is updated in place. The number of conflicts stays the same, so the
    // study record is not touched.
    if (add && matches == 1)
        return keyed("update dare_study_conflicts set conflicting_value = ", conflicting_value);
    bool changed = false;
    if (matches > 0) {
        if (keyed("delete from dare_study_conflicts", nullptr) != DARE_OK) return DARE_DATABASE_FAILURE;
        total -= matches;
        changed = true;
    }
    if (add) {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text =
            "insert into dare_study_conflicts ( study_ref, conflict_source, conflict_name, conflicting_value ) "
            "values ( ";
        bound.values(text, 4);
        bound.prepare(text);
        bound.number(study_ref_value);
        bound.text(conflict_source);
        bound.text(conflict_name);
        bound.text(conflicting_value);
        if (run_bound_change(stmt, bound) != DARE_OK) return DARE_DATABASE_FAILURE;
        ++total;
        changed = true;
    }
    // Nothing matched and nothing was to be added, so the stored total still holds.
    if (!changed) return DARE_OK;
    // Does not read again if this object already holds the study, as it does when called from
    // register_potential_name_conflict.
    int rc = load_study(db_, study_ref_value);
    if (rc == DARE_OK) rc = set_attribute(qdz_find_attribute_ref("study", "num_conflicts"), total);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to set attribute: num_conflicts, code is " << rc << norva_log_eol;
        return DARE_DATABASE_FAILURE;
    }
    // Saves num_conflicts the same way as any other study change, so the update events may be
    // raised as well.
    return update_study(db_);
}

// For callers that have only the ref. The study is loaded here and the ref of the new job is not
// passed back.
int dare_study_class::send(const char* user_id, int32_t study_ref_value, int32_t source_ae_ref, int32_t priority,
                           const char* source, const char* destination, const char* queue_title,
                           int32_t service_ref_to_notify) {
    static const char name[] = "dare_study_class::send";
    dare_study_object_class study;
    int rc = study.load_study(db_, study_ref_value);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load study object, code is " << rc << norva_log_eol;
        return rc;
    }
    int32_t job_ref = 0;
    return send(&job_ref, user_id, study, source_ae_ref, priority, source, destination, queue_title,
                service_ref_to_notify);
}

int dare_study_class::send(int32_t* job_ref, const char* user_id, dare_study_object_class& study,
                           int32_t source_ae_ref, int32_t priority, const char* source, const char* destination,
                           const char* queue_title, int32_t service_ref_to_notify) {
    static const char name[] = "dare_study_class::send";
    norva_string_class identifier;
    study.get_identifier(identifier);
    const int32_t ref = study.study_ref();
    const int32_t num_objects = static_cast<int32_t>(study.get_long_attribute(wk::study.num_objects));
    // Recorded before the job is created, so the entry exists even if one of the following steps
    // fails.
    record_audit(db_, name, user_id, "STUDY_SENT", ref, identifier.text(), source, destination, num_objects);
    // "SEND" and the caller's source_ae_ref are the starting values; what
    // find_better_job_parameters leaves in them goes into the job.
    norva_string_class job_type = "SEND";
    int32_t ae_ref = source_ae_ref;
    int rc = find_better_job_parameters(db_, ref, queue_title, destination, &ae_ref, job_type);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find best job parameters, code is " << rc << norva_log_eol;
        return rc;
    }
    dare_job_class jobs(db_);
    return jobs.transfer_objects(job_ref, user_id, job_type.text(), 0, ae_ref, priority, identifier.text(), source,
                                 destination, queue_title, ref, "STUDY", num_objects, 0, 0, service_ref_to_notify, "",
                                 "", "", "");
}

// Collects the destinations from the routing rules, adds the archive queues of the study's station
// and creates one job for each. All jobs are given the same job_ref pointer.
int dare_study_class::route(int32_t* job_ref, const char* user_id, dare_study_object_class& study,
                            int32_t source_ae_ref, int32_t priority, int32_t delay_seconds, const char* source) {
    static const char name[] = "dare_study_class::route";
    norva_string_class identifier;
    study.get_identifier(identifier);
    routing_list list;
    dare_routing_class routing;
    int rc = routing.get_routing_list(db_, &study, DARE_ROUTING_STATUS_NEW, DARE_ROUTING_DESTINATION, list);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to get routing list, code is " << rc << norva_log_eol;
        return rc;
    }
    dare_station_record_class station;
    rc = station.load(db_, study.get_string_attribute(wk::study.institution_name),
                      study.get_string_attribute(wk::study.institutional_department_name),
                      study.get_string_attribute(wk::study.station_name));
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to get station parameters, code is " << rc << ", ignoring"
                          << norva_log_eol;
        // When saving a new station fails, load leaves the copied archive queues in the record.
        // They are dropped here, so the study goes to the destinations of the routing rules alone.
        station.archive_queue_refs.clear();
    }
    qeb_queue_class queues(db_);
    qeb_service_class services(db_);
    for (int32_t queue_ref : station.archive_queue_refs) {
        int32_t service_ref = 0;
        rc = queues.get_service_ref(queue_ref, &service_ref);
        if (rc != 0) {
            norva_log_error() << name << ": failed to load queue_ref " << queue_ref << ", code is " << rc
                              << norva_log_eol;
            // A queue or service that cannot be read is left out; the remaining destinations are
            // still served.
            continue;
        }
        qeb_service_configuration_record service;
        rc = services.get_service_configuration(service_ref, service);
        if (rc != 0) {
            norva_log_error() << name << ": failed to load service_ref " << service_ref << ", code is " << rc
                              << norva_log_eol;
            continue;
        }
        bool listed = false;
        // Entries added in earlier rounds are searched too, so two queues whose services share an
        // ae_title lead to one job.
        for (auto& entry : list) listed = listed || entry->name == service.ae_title;
        // Also keeps the study from being sent back to the ae it comes from.
        if (listed || service.ae_ref == source_ae_ref) continue;
        norva_log_debug() << name << ": going to automatically route to archive destination \"" << service.ae_title
                          << "\"" << norva_log_eol;
        list.emplace_back(new routing_list_entry(service.ae_title.text(), 0, 0));
    }
    const int32_t ref = study.study_ref();
    const int32_t num_objects = static_cast<int32_t>(study.get_long_attribute(wk::study.num_objects));
    dare_job_class jobs(db_);
    for (auto& entry : list) {
        record_audit(db_, name, user_id, "STUDY_ROUTED", ref, identifier.text(), source, entry->name.text(),
                     num_objects);
        norva_string_class job_type = "ROUTE";
        // Starts from the caller's value for each destination, so a replacement found for one does
        // not carry over to the next.
        int32_t ae_ref = source_ae_ref;
        rc = find_better_job_parameters(db_, ref, "QDZ_SCU", entry->name.text(), &ae_ref, job_type);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to find best job parameters, code is " << rc << norva_log_eol;
            return rc;
        }
        rc = jobs.transfer_objects(job_ref, user_id, job_type.text(), delay_seconds, ae_ref, priority,
                                   identifier.text(), source, entry->name.text(), "QDZ_SCU", ref, "STUDY",
                                   num_objects, 0, 0, 0, "", "", "", "");
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to route study, code is " << rc << norva_log_eol;
            // The first failure ends the loop. Jobs already created for earlier destinations
            // remain.
            return rc;
        }
    }
    return DARE_OK;
}

// Counts the objects of a study that have no visible location on a suitable volume of the queue.
// When none is left, the study's pending entry for that queue is deleted. unarchived_count may be
// null.
int dare_study_class::check_archived_status(int32_t study_ref_value, int32_t queue_ref, int32_t* unarchived_count) {
    static const char name[] = "dare_study_class::check_archived_status";
    norva_string_class volume_type;
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "SELECT volume_type FROM voz_volume WHERE queue_ref = ";
        bound.marker(text);
        bound.prepare(text);
        bound.number(queue_ref);
        if (bound.failed() || stmt.execute_prepared() != 0) {
            norva_log_error() << name << ": Failed to execute to get the volume type for queue_ref = " << queue_ref
                              << "." << norva_log_eol;
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        if (stmt.bind(1, volume_type) != 0) {
            norva_log_error() << name << ": Failed to bind to get the volume_type for queue_ref = " << queue_ref
                              << "." << norva_log_eol;
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        int rc = stmt.fetch();
        stmt.close();
        // A queue without a volume gives 100 and is no error: the type stays empty and the check
        // goes on.
        if (rc != 0 && rc != 100) {
            norva_log_error() << name << ": Failed to fetch the volume_type for queue_ref = " << queue_ref << "."
                              << norva_log_eol;
            return DARE_DATABASE_FAILURE;
        }
    }
    norva_log_debug() << name << ": Found volume type of '" << volume_type << "' for queue_ref = " << queue_ref << "."
                      << norva_log_eol;
    const char type_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(volume_type.first_char())));
    // Only a warning. The query below leaves out volumes of these two types, so copies on them do
    // not count as archived.
    if (type_letter == 'C' || type_letter == 'W')
        norva_log_error() << name << ": Volume type for queue_ref is '" << volume_type
                          << "'.  This is not an archive type!  The potential for data loss exists.  Contact service "
                             "immediately."
                          << norva_log_eol;
    int32_t count = 0;
    if (unarchived_count) *unarchived_count = 0;
    // Ends here for SQRL with a count of 0, and the pending entry is kept.
    if (dare_study_site().database_type == QEB_DATABASE_TYPE_SQRL) return DARE_OK;

    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text = dare_study_site().database_type == QEB_DATABASE_TYPE_ORACLE ? "select /*+RULE */" : "select";
    text += " series_ref, object_ref, number_of_frames, sop_class_uid from dare_object where study_ref = ";
    bound.marker(text);
    // An object is selected when no location satisfies all of these conditions at once, so one
    // copy that is hidden or on another queue is not enough.
    text += " and not exists (select 1 from voz_location, voz_volume where dare_object.object_ref = "
            "voz_location.object_ref and voz_location.volume_ref = voz_volume.volume_ref and voz_location.visible = "
            "'T' and voz_volume.queue_ref = ";
    bound.marker(text);
    text += " and voz_volume.volume_type not in ( 'C', 'W' )  )";
    bound.prepare(text);
    // The study_ref marker stands in the outer query and comes before the queue_ref marker of the
    // inner one.
    bound.number(study_ref_value);
    bound.number(queue_ref);
    int32_t series_ref = 0, object_ref = 0;
    norva_string_class frames, sop_class_uid;
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &series_ref) != 0 ||
        stmt.bind(2, &object_ref) != 0 || stmt.bind(3, frames) != 0 || stmt.bind(4, sop_class_uid) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    // When set, objects with more than one frame are not counted as outstanding: "30" is skipped,
    // while "1" or an empty value is counted.
    const bool keeps_multiframe = dare_flag_begins_with_f(norva_string_class(get_string_attribute(wk::study.archive_multiframe)));
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        norva_log_debug() << name << ": series_ref " << series_ref << ", object_ref " << object_ref
                          << ", number_of_frames " << frames << ", sop_class_uid \"" << sop_class_uid
                          << "\" has not been stored on queue_ref " << queue_ref << norva_log_eol;
        // The INI settings are asked for only with this volume type, and then for each row. An
        // object skipped by any of the three exceptions does not keep the pending entry alive.
        if (type_letter == 'P' && ini_is_true(db_, "ARCHIVE_CHECK", "IGNORE_US_MULTIFRAME_OBJECTS") &&
            is_one_of(sop_class_uid, {"1.2.840.10008.5.1.4.1.1.3", "1.2.840.10008.5.1.4.1.1.3.1"})) {
            norva_log_debug() << name << ": ignoring ultrasound multiframe object from series_ref " << series_ref
                              << norva_log_eol;
        } else if (type_letter == 'P' && ini_is_true(db_, "ARCHIVE_CHECK", "IGNORE_SR_OBJECTS") &&
                   is_one_of(sop_class_uid, {"1.2.840.10008.5.1.4.1.1.88.1", "1.2.840.10008.5.1.4.1.1.88.2",
                                             "1.2.840.10008.5.1.4.1.1.88.3", "1.2.840.10008.5.1.4.1.1.88.4",
                                             "1.2.840.10008.5.1.4.1.1.88.11", "1.2.840.10008.5.1.4.1.1.88.22",
                                             "1.2.840.10008.5.1.4.1.1.88.33"})) {
            norva_log_debug() << name << ": ignoring structured report object from series_ref " << series_ref
                              << norva_log_eol;
        } else if (keeps_multiframe && !frames.empty() && frames.to_long() > 1) {
            norva_log_debug() << name << ": ignoring multi-frame image from series_ref " << series_ref << norva_log_eol;
        } else {
            ++count;
        }
    }
    // A scan that broke off might have missed outstanding objects. Returning here keeps a partial
    // count from being reported or from causing the delete below.
    if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    if (unarchived_count) *unarchived_count = count;
    // Objects are still outstanding, so the pending entry stays for a later check.
    if (count != 0) return DARE_OK;
    odbc_stmt_class remove(db_->get_dbc());
    qeb_parameters keys(db_, remove);
    norva_string_class change = "delete from dare_study_destination where study_ref = ";
    keys.marker(change);
    keys.marker(change, " and queue_ref = ");
    keys.prepare(change);
    keys.number(study_ref_value);
    keys.number(queue_ref);
    // The caller gets the result of the delete, so a failure is reported even though the count of
    // 0 has already been handed out.
    return run_bound_change(remove, keys);
}
