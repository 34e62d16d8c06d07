/*
 * Holds a study as a tree of series, built from a database row or from a DICOMDIR record. Series
 * are reached through series_at; add_series inserts by series number and refuses duplicates, while
 * the DICOMDIR constructor keeps the order of the records. The text and number getters read the
 * study's attributes, and the methods that take a database refresh single values or run a query of
 * their own. GSPSS objects and SR documents are read from header files. The open status is cached
 * behind a timer, the GSPSS factory and the broker host behind flags that are set on the first
 * attempt.
 */
#include "study/study_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_tag.h"
#include "dicom/data/dicom_vr.h"
#include "study/dicomdir_records.h"
#include "platform/qeb_dialect.h"
#include "port/core/clock.h"

namespace {
namespace wk = qdz_well_known;

const char* const patient_study_classes[] = {"patient", "study", nullptr};
const char* const study_classes[] = {"study", nullptr};
// Studies read from a DICOMDIR may be built on the fetch thread too.
std::atomic<int32_t> local_study_ref_counter{-1000000};
const uint64_t open_status_cache_ms = 90000;

// Reads the digits at the start and ignores the rest: "12a" gives 12, while null, empty or
// non-numeric text gives 0.
long leading_number(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

// One statement with its integer key bound as parameter 1.
class keyed_statement {
public:
    // The binding keeps the addresses of key_ and length_, and the driver reads them at execution.
    // The object must therefore stay where it was built until execute has run. A failed prepare or
    // bind is kept in status and comes out of execute.
    keyed_statement(norva_database_class* db, norva_string_class& text, long key)
        : stmt(db->get_dbc()), key_(static_cast<SQLINTEGER>(key)) {
        status = stmt.prepare(text);
        if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key_, 4, &length_, SQL_INTEGER);
    }
    int execute() { return status == 0 ? stmt.execute_prepared() : status; }
    odbc_stmt_class stmt;
    int status;

private:
    SQLINTEGER key_;
    odbc_len length_ = 4;
};
}  // namespace

study_tree_class::study_tree_class(qdz_object_class& row) {
    copy_object_attribute_classes(row, patient_study_classes);
    // Without an accession number the study id is used: id 4711 becomes "SID: 4711". The text is
    // stored as the attribute itself, so later readers get it as the accession number.
    if (norva_string_class(get_study_accession_number()).length() == 0) {
        norva_string_class sid("SID: ");
        sid += get_study_id();
        set_attribute(wk::study.accession_number, sid.c_str());
    }
    start_open_status_timer();
    // A positive closing time marks the study closed from the start, and get_open_status then
    // answers without asking the database.
    if (get_long_attribute(wk::study.date_time_closed) > 0) is_open = 0;
    gspss_factory = new gspss_factory_class;
}

study_tree_class::study_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref) {
    static const char name[] = "study_tree_class::study_tree_class: ";
    // Set before the first return, so that a study whose record is rejected still has its flags
    // and a local reference. The study counts as closed, and its series as already retrieved.
    from_database = 0;
    is_open = 0;
    series_retrieved = 1;
    fetch_state = 1;
    // The counter rises from -1000000, so the first two studies get -1000000 and -999999. The
    // atomic increment gives each a different value even when two threads build studies at once.
    const long local_ref = local_study_ref_counter++;
    set_attribute(wk::study.study_ref, local_ref);
    if (!study_record_has_type(name, record, "STUDY",
                               " Only STUDY record types should be provided to the study tree constructor.  Cannot "
                               "build tree."))
        return;
    if (load_attribute_classes(record, study_classes) != 0) {
        norva_log_error() << name
                          << "Error detected while attempting to load study tree class with study info from study "
                             "directory record object."
                          << norva_log_eol;
        set_attribute(wk::study.study_ref, local_ref);
        return;
    }
    // Set again in case loading the record's attributes replaced the reference; the failure branch
    // above does the same.
    set_attribute(wk::study.study_ref, local_ref);
    if (norva_string_class(get_study_accession_number()).length() == 0) {
        norva_string_class sid("SID: ");
        sid += get_study_id();
        set_attribute(wk::study.accession_number, sid.c_str());
    }
    start_open_status_timer();
    dtk_directory_record_class child;
    while (study_next_child_record(name, record, child, "SERIES",
                                   " Only SERIES record types should be provided to the series tree constructor.  "
                                   "Cannot build tree.")) {
        series_tree_ref series(new series_tree_class(child, drive_root, ae_ref));
        series->dump();
        // Adding to the tail keeps the order of the records and skips the number ordering and
        // duplicate check of add_series.
        add_series_to_tail(series);
    }
}

study_tree_class::~study_tree_class() {
    sr_documents.clear();
    gspss_objects.clear();
    gspss_factory.release();
    diagram_series.release();
    current_contents.clear();
}

void study_tree_class::start_open_status_timer() { open_status_timer = port::monotonic_ms(); }

series_tree_class* study_tree_class::series_at(int32_t index) const {
    // Gives null when the child is not a series, so callers test the result. The raw pointer holds
    // no reference; code that removes the series must hold one itself, as remove_zeroed_series
    // does.
    return dynamic_cast<series_tree_class*>(child_at(index));
}

// Adds a series unless the study already has it. On a match, series is replaced by the existing
// object and 0 is returned, so callers must go on with the reference they get back.
int study_tree_class::add_series(series_tree_ref& series) {
    static const char name[] = "study_tree_class::add_series";
    if (!series) {
        norva_log_error() << name << ": series not initialized" << norva_log_eol;
        return -1;
    }
    if (get_number_of_children() == 0) {
        norva_log_debug() << name << ": series will be added to head of list" << norva_log_eol;
        return add_series_to_head(series);
    }
    series_tree_ref found;
    const long ref = series->get_series_ref();
    // A positive reference is decisive: when it is not found, the uid is not tried. Only a series
    // without such a reference is matched by uid.
    if (ref > 0) {
        if (get_series_by_ref(found, ref) == 0) {
            norva_log_debug() << name << ": found existing series with ref " << static_cast<int32_t>(ref)
                              << norva_log_eol;
            series = found;
            return 0;
        }
    } else if (get_series_by_uid(found, series->get_series_uid()) == 0) {
        norva_log_debug() << name << ": found existing series with uid " << series->get_series_uid()
                          << norva_log_eol;
        series = found;
        return 0;
    }
    const long n = leading_number(series->get_series_number());
    // Walks back from the tail to the last series with a smaller number and inserts behind it.
    // With 1, 3, 5 in the list, 7 goes to the tail, 4 goes after 3, and 0 finds no smaller number
    // and goes to the head. A second 3 stops at 1, so it lands in front of the existing 3.
    for (int32_t i = get_number_of_children() - 1; i >= 0; --i) {
        series_tree_class* current = series_at(i);
        if (current && leading_number(current->get_series_number()) < n) {
            if (i == get_number_of_children() - 1) return add_series_to_tail(series);
            norva_log_debug() << name << ": series will be inserted into the list" << norva_log_eol;
            return append_series(series, series_tree_ref(current));
        }
    }
    norva_log_debug() << name << ": series will be added to head of list" << norva_log_eol;
    return add_series_to_head(series);
}

int study_tree_class::remove_series(const series_tree_ref& s) {
    static const char name[] = "study_tree_class::remove_series";
    if (remove_child(s) != 0) {
        norva_log_error() << name << ": unable to remove_child" << norva_log_eol;
        return -1;
    }
    // Runs after the removal, so that the remaining series settle their scout images without the
    // one taken out.
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (series_at(i)) series_at(i)->reparent_scout_images();
    return 0;
}

// The base class hands out an untyped child; typed_child joins the status of that call with the
// conversion to a series. The three methods below work the same way.
int study_tree_class::get_first_series(series_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_first_child(child), child, out);
}

int study_tree_class::get_last_series(series_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_last_child(child), child, out);
}

int study_tree_class::get_previous_series(const series_tree_ref& current, series_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_previous_child(current, child), child, out);
}

int study_tree_class::get_next_series(const series_tree_ref& current, series_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_next_child(current, child), child, out);
}

int study_tree_class::remove_all_displayables() {
    static const char name[] = "study_tree_class::remove_all_displayables";
    // The first failure ends the loop: series before it are already cleared, those after it are
    // untouched. A child that is not a series counts as a failure, while a study without children
    // returns 0.
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (!series_at(i) || series_at(i)->remove_all_displayables() != 0) {
            norva_log_error() << name << ": failed to remove all displayables" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// On a miss, out keeps its old value. The log entry is only informational, because add_series uses
// this search to find out whether a series is new.
int study_tree_class::get_series_by_ref(series_tree_ref& out, long series_ref) {
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (series_at(i) && series_at(i)->get_series_ref() == series_ref) {
            out = series_at(i);
            return 0;
        }
    }
    norva_log_info() << "study_tree_class::get_series_by_ref" << ": failed to find series ref "
                     << static_cast<int32_t>(series_ref) << norva_log_eol;
    return -1;
}

int study_tree_class::get_series_by_uid(series_tree_ref& out, const char* uid) {
    const norva_string_class wanted(uid);
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (series_at(i) && wanted == series_at(i)->get_series_uid()) {
            out = series_at(i);
            return 0;
        }
    }
    norva_log_info() << "study_tree_class::get_series_by_uid" << ": failed to find series uid \"" << wanted << "\""
                     << norva_log_eol;
    return -1;
}

int study_tree_class::get_series_by_description(series_tree_ref& out, const char* description) {
    const norva_string_class wanted(description);
    // Descriptions need not be unique; the first match in child order is returned.
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (series_at(i) && wanted == series_at(i)->get_series_description()) {
            out = series_at(i);
            return 0;
        }
    }
    norva_log_info() << "study_tree_class::get_series_by_description" << ": failed to find series description \""
                     << wanted << "\"" << norva_log_eol;
    return -1;
}

int study_tree_class::get_series_by_position(series_tree_ref& out, int32_t index) {
    if (!series_at(index)) {
        norva_log_info() << "study_tree_class::get_series_by_position" << ": failed to find series_position "
                         << index << norva_log_eol;
        return -1;
    }
    out = series_at(index);
    return 0;
}

int32_t study_tree_class::get_number_of_unhidden_series() {
    if (get_number_of_children() == 0) {
        norva_log_error() << "study_tree_class::get_number_of_unhidden_series" << ": unable to get the first series"
                          << norva_log_eol;
        return 0;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (series_at(i) && series_at(i)->get_number_of_children() > 0) ++count;
    return count;
}

int study_tree_class::remove_zeroed_series(int& removed) {
    static const char name[] = "study_tree_class::remove_zeroed_series";
    removed = 0;
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    // The index moves on only when nothing was removed, because a removal shifts the next series
    // into the same position: after series 0 is dropped, the former series 1 is looked at as 0. A
    // failed removal also moves on, so the loop ends.
    for (int32_t i = 0; i < get_number_of_children();) {
        // This reference keeps the series alive while remove_series takes it out of the tree.
        series_tree_ref s(series_at(i));
        const bool last = i == get_number_of_children() - 1;
        bool drop = false;
        if (s && !last && s->get_number_of_children() == 0 && s->get_number_of_hidden_images() == 0) {
            norva_log_debug() << name << ": Zero images in series with series_ref "
                              << static_cast<int32_t>(s->get_series_ref()) << ".  Remove series." << norva_log_eol;
            drop = true;
        } else if (s && last && s->get_number_of_children() == 0) {
            drop = true;
        }
        if (drop && remove_series(s) == 0) {
            removed = 1;
            continue;
        }
        ++i;
    }
    return 0;
}

int study_tree_class::create_display_series_numbers() {
    static const char name[] = "study_tree_class::create_display_series_numbers";
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    int32_t counter = 1;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* s = series_at(i);
        if (!s) continue;
        s->set_display_series_number(counter);
        // A series labelled "a" does not use up its number, so the next one gets the same: with
        // three series and the second labelled "a", the numbers are 1, 2, 2.
        if (s->get_display_label() != "a") ++counter;
    }
    return 0;
}

#define STUDY_TEXT_ACCESSOR(getter, attribute) \
    const char* study_tree_class::getter() { return get_string_attribute(wk::study.attribute); }
#define STUDY_LONG_ACCESSOR(getter, attribute) \
    long study_tree_class::getter() { return get_long_attribute(wk::study.attribute); }
STUDY_TEXT_ACCESSOR(get_study_uid, study_uid)
STUDY_TEXT_ACCESSOR(get_study_id, study_id)
STUDY_TEXT_ACCESSOR(get_study_description, study_description)
STUDY_TEXT_ACCESSOR(get_study_station_name, station_name)
STUDY_TEXT_ACCESSOR(get_study_accession_number, accession_number)
STUDY_TEXT_ACCESSOR(get_study_date, study_date)
STUDY_TEXT_ACCESSOR(get_study_time, study_time)
STUDY_TEXT_ACCESSOR(get_study_referring_physician_name, referring_physician_name)
STUDY_TEXT_ACCESSOR(get_study_patient_age, patient_age)
STUDY_TEXT_ACCESSOR(get_study_admitting_diagnosis_description, admitting_diagnosis_description)
STUDY_TEXT_ACCESSOR(get_study_body_part_examined, body_part_examined)
STUDY_TEXT_ACCESSOR(get_study_branch_of_service, branch_of_service)
STUDY_TEXT_ACCESSOR(get_study_institution_name, institution_name)
STUDY_TEXT_ACCESSOR(get_study_institutional_department_name, institutional_department_name)
STUDY_TEXT_ACCESSOR(get_study_military_rank, military_rank)
STUDY_TEXT_ACCESSOR(get_study_name_of_physicians_reading_study, name_of_physicians_reading_study)
STUDY_LONG_ACCESSOR(get_study_num_images, num_images)
STUDY_TEXT_ACCESSOR(get_study_operator_name, operator_name)
STUDY_TEXT_ACCESSOR(get_study_performing_physician_name, performing_physician_name)
STUDY_TEXT_ACCESSOR(get_study_requested_procedure_code, requested_procedure_code)
STUDY_TEXT_ACCESSOR(get_study_requesting_physician, requesting_physician)
STUDY_TEXT_ACCESSOR(get_study_requesting_service, requesting_service)
STUDY_TEXT_ACCESSOR(get_study_specialty, specialty)
STUDY_TEXT_ACCESSOR(get_study_priority_id, study_priority_id)
STUDY_TEXT_ACCESSOR(get_study_status_id, study_status_id)
STUDY_LONG_ACCESSOR(get_study_date_time_verified, date_time_verified)
STUDY_LONG_ACCESSOR(get_study_summary_series_ref, summary_series_ref)
STUDY_TEXT_ACCESSOR(get_study_department_visit_number, department_visit_number)
STUDY_TEXT_ACCESSOR(get_study_modality, modality)
STUDY_TEXT_ACCESSOR(get_study_comments, study_comments)
STUDY_LONG_ACCESSOR(get_study_ref, study_ref)
STUDY_TEXT_ACCESSOR(get_study_body_part, body_part)
STUDY_TEXT_ACCESSOR(get_study_reason_for_study, reason_for_study)
STUDY_TEXT_ACCESSOR(get_study_additional_patient_history, additional_patient_history)
#undef STUDY_TEXT_ACCESSOR
#undef STUDY_LONG_ACCESSOR

const char* study_tree_class::get_modality() {
    // The first series decides, even when its modality is empty; the study's own value is used
    // only when there is no first series.
    series_tree_class* first = series_at(0);
    return first ? first->get_series_modality() : get_study_modality();
}

const char* study_tree_class::get_first_series_manufacturer() {
    series_tree_class* first = series_at(0);
    return first ? first->get_string_attribute(wk::series.manufacturer) : "";
}

const char* study_tree_class::get_first_series_model_name() {
    series_tree_class* first = series_at(0);
    return first ? first->get_string_attribute(wk::series.manufacturer_model_name) : "";
}

long study_tree_class::get_num_conflicts() {
    const long n = get_long_attribute_by_name("study", "num_conflicts");
    // Negative values become 0, so callers see a plain count.
    return n < 0 ? 0 : n;
}

norva_string_class study_tree_class::get_status_letter() {
    // The order of the tests sets the precedence. A study that is not from the database gives N
    // whatever else holds, and one with 2 conflicts and a negative verified time gives X, not F.
    // The stored status is used only when no test applies.
    if (from_database == 0) return norva_string_class("N");
    if (get_num_conflicts() > 0) return norva_string_class("X");
    if (get_study_date_time_verified() < 0) return norva_string_class("F");
    return norva_string_class(get_string_attribute(wk::study.status));
}

int study_tree_class::get_status_category() {
    // Looks at the stored status alone, so the letters that get_status_letter derives play no
    // part. Case matters: N gives 0 and d gives 1, but n or D falls through to 2.
    const char first = norva_string_class(get_string_attribute(wk::study.status)).first_char();
    if (first == 'N') return 0;
    if (first == 'd') return 1;
    return 2;
}

// Eight-digit DICOM dates become numbers that compare in calendar order, the same form
// get_open_status builds for today. Times lose their fraction and leading zeros: 093000.5 gives
// 93000. Missing text gives 0.
long study_tree_class::get_study_date_number() { return leading_number(get_study_date()); }
long study_tree_class::get_study_time_number() { return leading_number(get_study_time()); }

int study_tree_class::is_summary_study() {
    return norva_string_class(get_string_attribute_by_name("study", "is_summary_study")) == "T" ? 1 : 0;
}

int study_tree_class::set_study_to_viewed() {
    if (viewed == 1) {
        norva_log_debug() << "study_tree_class::set_study_to_viewed"
                          << ":study must already have been view...doing nothing " << norva_log_eol;
        return 0;
    }
    viewed = 1;
    return 0;
}

int study_tree_class::get_open_status(norva_database_class* db, int& became_closed) {
    became_closed = 0;
    // Once is_open is 0 the method returns without looking at the clock or the database. An open
    // study's answer is reused for 90 seconds, so frequent calls do not each cost a query.
    if (is_open == 0) return 0;
    if (port::monotonic_ms() - open_status_timer < open_status_cache_ms) return is_open;
    const std::time_t now = static_cast<std::time_t>(port::wall_ms() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    // Builds the day as a number of four, two and two digits in local time. tm_year counts from
    // 1900 and tm_mon from 0: the values 100, 2 and 5 give 20000000 + 300 + 5 = 20000305.
    const long today = (local.tm_year + 1900L) * 10000L + (local.tm_mon + 1L) * 100L + local.tm_mday;
    if (get_study_date_number() <= today) {
        is_open = 0;
        return 0;
    }
    // The result is not tested: after a failed read is_open keeps its value, and the restarted
    // timer puts off the next attempt for another 90 seconds.
    read_study_open_status_from_database(db);
    if (is_open == 0) became_closed = 1;
    start_open_status_timer();
    return is_open;
}

int study_tree_class::read_study_open_status_from_database(norva_database_class* db) {
    static const char name[] = "study_tree_class::read_study_open_status_from_database";
    norva_string_class text("select date_time_closed from dare_study where study_ref = ");
    // The helper writes the marker for the database at hand; its number, 1, matches the parameter
    // that keyed_statement binds.
    qeb_append_bind_marker(db, text, 1);
    keyed_statement q(db, text, get_study_ref());
    if (q.execute() != 0) {
        norva_log_error() << name << ": could not execute statement: " << text << norva_log_eol;
        return -1;
    }
    int closed = 0;
    if (q.stmt.bind(1, &closed) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    const int status = q.stmt.fetch();
    // Open needs a fetched row with a closing time of 0 or less, so a study whose row is missing
    // counts as closed. The errors above return earlier and leave is_open alone.
    is_open = (status == 0 && closed <= 0) ? 1 : 0;
    q.stmt.close();
    return 0;
}

int study_tree_class::update_results(norva_database_class* db) {
    static const char name[] = "study_tree_class::update_results";
    norva_string_class text("select status from dare_study where study_ref = ");
    qeb_append_bind_marker(db, text, 1);
    keyed_statement q(db, text, get_study_ref());
    if (q.execute() != 0) {
        norva_log_error() << name << ": could not execute statement: " << text << norva_log_eol;
        return -1;
    }
    norva_string_class status_text;
    if (q.stmt.bind(1, status_text) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    // Unlike in the open status read, a missing row is an error here, and the status in memory
    // stays as it was.
    if (q.stmt.fetch() != 0) {
        norva_log_error() << name << ": could not find study status in the database" << norva_log_eol;
        q.stmt.close();
        return -1;
    }
    q.stmt.close();
    set_attribute(wk::study.status, status_text.c_str());
    return 0;
}

// The database is written first and the attribute last, so a failed statement or commit leaves the
// old name in memory. Taking operator_name by value gives the bound pointer a buffer that belongs
// to this call.
int study_tree_class::modify_operator_name(norva_database_class* db, norva_string_class operator_name) {
    static const char name[] = "study_tree_class::modify_operator_name";
    norva_string_class text("update dare_study set operator_name = ");
    qeb_append_bind_marker(db, text, 1);
    text += " where study_ref = ";
    qeb_append_bind_marker(db, text, 2);
    norva_log_debug() << name << ": select '" << text << "'" << norva_log_eol;
    odbc_stmt_class stmt(db->get_dbc());
    odbc_len name_length = static_cast<odbc_len>(operator_name.length());
    odbc_len key_length = 4;
    SQLINTEGER key = static_cast<SQLINTEGER>(get_study_ref());
    int status = stmt.prepare(text);
    // The buffer size counts the terminator, the length does not: a name of 7 characters binds
    // with size 8 and length 7. The bound variables are read by address at execution and must live
    // until then.
    if (status == 0)
        status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(operator_name.c_str()),
                               name_length + 1, &name_length, SQL_VARCHAR);
    if (status == 0) status = stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER);
    if (status == 0) status = stmt.execute_prepared();
    if (status != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.commit() != 0) {
        norva_log_error() << name << ": could not commit changes" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close changes" << norva_log_eol;
        return -1;
    }
    set_attribute(wk::study.operator_name, operator_name.c_str());
    return 0;
}

int study_tree_class::intialize_gspss_factory() {
    static const char name[] = "study_tree_class::intialize_gspss_factory";
    if (gspss_objects.empty()) {
        norva_log_debug() << name << " : gspss_qdz_object_list is empty, nothing to do, returning NO ERROR"
                          << norva_log_eol;
        return 0;
    }
    for (const image_tree_ref& object : gspss_objects) {
        norva_ref_ptr<dicom_base_data_class> data;
        norva_string_class syntax;
        // One unreadable object does not stop the others: it is logged and left out, and the
        // method still returns 0.
        if (read_image_ddo(object, data, syntax) != 0) {
            norva_log_error() << name << " : failed to read ddo, instance =  "
                              << (object ? object->get_image_sop_instance_uid() : "")
                              << ", skipping this GSPSS object" << norva_log_eol;
            continue;
        }
        if (gspss_factory) gspss_factory->load_and_add(*data);
    }
    return 0;
}

int study_tree_class::get_gspss_list_for_image_uid(std::vector<norva_ref_ptr<gspss_class>>& out,
                                                   const char* sop_instance_uid, int32_t frame) {
    static const char name[] = "study_tree_class::get_gspss_list_for_image_uid";
    // Loading the factory reads header files, so it waits for the first request and is done once.
    // The flag is set whatever the result, even for an empty list, so gspss_objects must be filled
    // before the first call.
    if (gspss_factory_initialized == 0) {
        intialize_gspss_factory();
        gspss_factory_initialized = 1;
    }
    // This return and the next leave out as it came in, so entries the caller already had in it
    // stay.
    if (gspss_objects.empty()) {
        norva_log_debug() << name << " : no GSPSS objects for the study, return NO ERROR" << norva_log_eol;
        return 0;
    }
    if (!gspss_factory) return 0;
    return gspss_factory->get_gspss_for_image(out, sop_instance_uid, frame);
}

// Reads the data set of an image's header file. The database, local AE reference and file opener
// come from study_get_services, so they must be wired in before. out is assigned only after
// everything has been read, but transfer_syntax_uid is already set when the last read fails.
int read_image_ddo(image_tree_ref image, norva_ref_ptr<dicom_base_data_class>& out,
                   norva_string_class& transfer_syntax_uid) {
    static const char name[] = "read_image_ddo";
    if (!image) {
        norva_log_error() << name << " : image null" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<shared_info_class> info = image->get_shared_info();
    if (!info) {
        norva_log_error() << name << " : shared_info of image null" << norva_log_eol;
        return -1;
    }
    study_services& services = study_get_services();
    norva_string_class path;
    if (info->get_header_path(services.database, services.local_ae_ref, path) != 0) {
        norva_log_error() << name << " : failed to get header path" << norva_log_eol;
        return -1;
    }
    if (path.length() == 0) {
        norva_log_error() << name << ": failed to compute header path" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<norva_file_class> file;
    // A positive AE reference sends the request through the file opener, which must then be set; 0
    // or less opens the path directly.
    if (info->get_ae_ref() > 0) {
        if (!services.file_opener) {
            norva_log_error() << name << ": kavro client was NULL" << norva_log_eol;
            return -1;
        }
        if (services.file_opener->open(info->get_ae_ref(), path.c_str(), &file, 10000000, 0) != 0 || !file) {
            norva_log_error() << name << ": could not open remote header file" << norva_log_eol;
            return -1;
        }
    } else {
        file = new norva_file_class;
        if (file->open_regular(path.c_str()) != 0) {
            norva_log_error() << name << ": unable to open header file <" << path << ">" << norva_log_eol;
            return -1;
        }
    }
    norva_ref_ptr<dicom_file_prefix_class> prefix(new dicom_file_prefix_class);
    const int prefix_status = prefix->read(*file);
    // Only -2 ends the read here. Other prefix failures go on with the default byte order and VR
    // type below.
    if (prefix_status == -2) {
        norva_log_error() << name << ": could not read prefix" << norva_log_eol;
        return -1;
    }
    norva_string_class syntax;
    int32_t byte_order = 2, vr = DICOM_IMPLICIT_VR;
    // (0002,0010) is the Transfer Syntax UID. The tests run left to right, so the meta group is
    // asked only when the prefix was read. If one fails, the uid goes out empty and the data set
    // is read with byte order 2 and implicit VR.
    if (prefix_status != 0 ||
        prefix->meta_group.get_string(dicom_string_tag_class(0x0002, 0x0010), syntax) != 0 ||
        syntax.length() == 0) {
        norva_log_error() << name << ": failed to read tranfer syntax uid from \"" << path << "\"" << norva_log_eol;
        transfer_syntax_uid = "";
    } else {
        transfer_syntax_uid = syntax;
        norva_log_debug() << name << ": transfer syntax uid is \"" << syntax << "\" from \"" << path << "\""
                          << norva_log_eol;
        byte_order = dicom_byte_order_of_transfer_syntax(syntax.c_str());
        vr = dicom_vr_type_of_transfer_syntax(syntax.c_str());
    }
    norva_ref_ptr<dicom_base_data_class> data(new dicom_base_data_class(byte_order, vr));
    norva_log_debug() << name << ": header_path " << path << norva_log_eol;
    if (data->read_from_file(*file, 4096) != 0) {
        norva_log_error() << name << ": failed to read from \"" << path << "\"" << norva_log_eol;
        return -1;
    }
    out = data;
    return 0;
}

int study_tree_class::retrieve_sr_ddo_objects(norva_database_class* db, norva_file_opener_class* opener,
                                              int32_t local_ae_ref) {
    static const char name[] = "study_tree_class::retrieve_sr_ddo_objects";
    static const char* const classes[] = {"series", "object", "object_detail", nullptr};
    const long study_ref = get_study_ref();
    norva_log_debug() << name << ": about to retrieve all SR ddo's for study_ref " << static_cast<int32_t>(study_ref)
                      << norva_log_eol;
    // query carries the condition, the study reference alone, while row receives the columns and
    // is overwritten by each fetch.
    qdz_object_class query(classes), row;
    query.set_attribute(wk::series.study_ref, study_ref);
    query.dump();
    odbc_stmt_class stmt(db->get_dbc());
    const int status = row.execute_and_bind_attribute_classes(stmt, query, classes, nullptr);
    if (status != 0) {
        norva_log_error() << name << ": failed to execute and bind query to load study, code is " << status
                          << norva_log_eol;
        return status;
    }
    // Emptied only after the query has run, so a failed query keeps the documents of an earlier
    // call.
    sr_documents.clear();
    while (stmt.fetch() == 0) {
        series_tree_ref series(new series_tree_class(row));
        // The query sets no modality, so series other than SR are dropped here, before their
        // headers are read.
        if (std::strcmp(series->get_series_modality(), "SR") != 0) continue;
        image_tree_ref image(new image_tree_class(row));
        // One unreadable header ends the whole retrieval, and the documents read before it stay in
        // sr_documents. GSPSS loading differs: it skips such an object.
        if (image->get_shared_info()->read_header(db, local_ae_ref, opener) != 0) {
            norva_log_error() << name << " : could not read image header" << norva_log_eol;
            stmt.close();
            return -1;
        }
        // The list holds its own reference to the header, so the data outlives the image object
        // built for this row.
        sr_documents.push_back(norva_ref_ptr<dicom_base_data_class>(image->get_shared_info()->get_header()));
    }
    stmt.close();
    return 0;
}

norva_string_class study_tree_class::get_broker_host(norva_database_class* db) {
    // A failed attempt sets the flag too, so later calls return whatever broker_host holds without
    // a new query.
    if (broker_host_updated == 0) update_broker_host(db);
    return broker_host;
}

int study_tree_class::update_broker_host(norva_database_class* db) {
    static const char name[] = "study_tree_class::update_broker_host";
    // Set before the checks, so that a failure is not repeated on each get_broker_host call.
    // Calling this method directly does query again.
    broker_host_updated = 1;
    if (norva_string_class(get_study_station_name()).length() == 0) {
        norva_log_error() << name << " : station name unknown for this study, using broker host configured for ae"
                          << norva_log_eol;
        return -1;
    }
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return 0;
    }
    norva_string_class text(
        "select distinct qeb_service.host from qeb_service, dare_station, dare_study, qeb_ae where "
        " qeb_service.ae_ref = qeb_ae.ae_ref and qeb_ae.ae_title = dare_station.his_ae_title"
        " and dare_study.department_ref = dare_station.department_ref and dare_study.study_ref = ");
    // Marker 1 is the study reference, and each series adds one more. For two series the list
    // holds markers 2 and 3, which is why the binding loop below uses i + 2.
    int32_t marker = 1;
    qeb_append_bind_marker(db, text, marker++);
    text += " and dare_station.station_name in ( ";
    std::vector<norva_string_class> stations;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (!series_at(i)) continue;
        // The comma depends on the names collected so far, not on i, so a skipped child leaves no
        // stray comma.
        if (!stations.empty()) text += ", ";
        qeb_append_bind_marker(db, text, marker++);
        stations.push_back(norva_string_class(series_at(i)->get_string_attribute(wk::series.station_name)));
    }
    text += " )";
    odbc_stmt_class stmt(db->get_dbc());
    SQLINTEGER key = static_cast<SQLINTEGER>(get_study_ref());
    odbc_len key_length = 4;
    // Sized in full before binding, because the addresses of its elements are bound and growing it
    // later could move them. stations is complete by now for the same reason.
    std::vector<odbc_len> lengths(stations.size());
    int status = stmt.prepare(text);
    if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER);
    for (size_t i = 0; status == 0 && i < stations.size(); ++i) {
        lengths[i] = static_cast<odbc_len>(stations[i].length());
        status = stmt.bindparm(static_cast<int>(i) + 2, SQL_PARAM_INPUT, SQL_C_CHAR,
                               const_cast<char*>(stations[i].c_str()), lengths[i] + 1, &lengths[i], SQL_VARCHAR);
    }
    if (status == 0) status = stmt.execute_prepared();
    if (status != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    char host[65] = {0};
    if (stmt.bind(1, host, sizeof host) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    // Only the first row is used, even if several hosts match. Without a row, broker_host keeps
    // its value.
    if (stmt.fetch() != 0) {
        norva_log_error() << name << " : could not fetch broker host" << norva_log_eol;
        stmt.close();
        return -1;
    }
    stmt.close();
    broker_host = host;
    return 0;
}

int get_study_parent(const series_tree_ref& node, study_tree_ref& out) {
    // get_typed_parent works on untyped nodes, so the series reference is converted first; its
    // status is passed on unchanged.
    return get_typed_parent<study_tree_class>("get_study_parent", base_tree_ref(node), out);
}
