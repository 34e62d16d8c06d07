// The port's window headers (through the controller's) before ODBC's,
// which define BOOL as a macro.
#include "shell/seam/display_station.h"
#include "display/controller/image_controller.h"
#include "display/controller/pinned_studies.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

namespace {

// Both the in-memory lookups and the records built from table rows use this one item type, so a
// pin read from the database is found by is_study_pinned just like one made in this session.
const char k_study[] = "STUDY";
// The column buffers: at most 64 and 16 characters.
enum { study_uid_size = 65, pin_info_size = 17 };

}  // namespace

// item_uid is left out on purpose of the comparison: a cell can then be looked up before its UID
// is known, as is_item_pinned does with a record whose UID is empty.
bool study_positional_record::same_position(const study_positional_record& other) const {
    return patient_key == other.patient_key && screen_format_number == other.screen_format_number &&
           screen_number == other.screen_number && study_row == other.study_row &&
           study_column == other.study_column && item_type == other.item_type;
}

// Format 3, screen 0, row 1, column 2 gives "3:0:1:2". Four signed 32-bit numbers and three colons
// need at most 47 characters, so the buffer cannot cut the text. try_and_unpin_study compares this
// text exactly with the stored column, so pinning and unpinning must build it alike.
void format_pin_info(int32_t format, int32_t screen, int32_t row, int32_t column, norva_string_class& out) {
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", format, screen, row, column);
    out = text;
}

// Reads a number at the start of each field, then jumps to the next colon. "3:0:1:2" fills 3, 0,
// 1, 2; "3:0:1" fails for want of a third colon, and "3::1:2" because the second field starts with
// no digit. Fields before the failing one are already written, so the caller must drop them all on
// -1.
int parse_pin_info(const char* text, int32_t fields[4]) {
    if (!text) return -1;
    const char* field = text;
    for (int i = 0; i < 4; ++i) {
        if (!controller_leading_integer(field, fields[i])) return -1;
        // The last number needs no colon after it, so the loop leaves before searching for one.
        if (i == 3) break;
        field = std::strchr(field, ':');
        if (!field) return -1;
        ++field;
    }
    return 0;
}

// Pinning, unpinning and lookup all build their key here, which keeps their comparisons
// consistent. Nothing is written to out until both the patient and the layout have been checked.
bool pinnable_view_controller_class::make_record(const char* name, const char* no_patient,
                                                 const screen_layout_ref& layout, int32_t row, int32_t column,
                                                 const char* item_type, const char* item_uid,
                                                 study_positional_record& out) {
    patient_tree_ref patient;
    if (controller_.get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << no_patient << norva_log_eol;
        return false;
    }
    if (!layout) {
        norva_log_error() << name << ": no screen layout for the study cell" << norva_log_eol;
        return false;
    }
    // A lookup passes a null UID, which becomes an empty text; same_position does not look at it.
    out.item_uid = item_uid ? item_uid : "";
    out.patient_key = patient->get_patient_id();
    out.screen_format_number = layout->format_index;
    out.item_type = item_type ? item_type : "";
    out.screen_number = layout->screen;
    out.study_row = row;
    out.study_column = column;
    return true;
}

// item_uid is written only on a match, so the caller's text stays as it was when the answer is
// false. False also covers the case where no record could be made, for want of a patient or a
// layout.
bool pinnable_view_controller_class::is_item_pinned(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                    const char* item_type, norva_string_class& item_uid) {
    study_positional_record wanted;
    if (!make_record("pinnable_view_controller_class::is_item_pinned", ":failed to grab current patient", layout,
                     row, column, item_type, nullptr, wanted))
        return false;
    for (const study_positional_ref& pin : pins)
        if (pin->same_position(wanted)) {
            item_uid = pin->item_uid;
            return true;
        }
    return false;
}

bool pinnable_view_controller_class::is_study_pinned(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                     norva_string_class& study_uid) {
    return is_item_pinned(layout, row, column, k_study, study_uid);
}

// The 0 covers both a cell that is taken, even by the same UID, and a missing patient or layout;
// only the latter is logged.
int pinnable_view_controller_class::try_and_pin_item(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                     const char* item_type, const char* item_uid) {
    study_positional_ref record(new study_positional_record);
    if (!make_record("pinnable_view_controller_class::try_and_pin_item", ":failed to grab current patient", layout,
                     row, column, item_type, item_uid, *record))
        return 0;
    // This search keeps pins added here to one per position and type. A new UID does not push out
    // the one already there: the cell has to be unpinned first.
    for (const study_positional_ref& pin : pins)
        if (pin->same_position(*record)) return 0;
    pins.push_back(record);
    return 1;
}

// Unlike the lookup, removal also compares the UID, so a caller holding an outdated UID does not
// remove another item's pin from the same cell.
int pinnable_view_controller_class::try_and_unpin_item(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                       const char* item_type, const char* item_uid) {
    study_positional_record wanted;
    if (!make_record("pinnable_view_controller_class::try_and_unpin_item", ":failed to grab current patient", layout,
                     row, column, item_type, item_uid, wanted))
        return 0;
    for (auto it = pins.begin(); it != pins.end(); ++it)
        if ((*it)->same_position(wanted) && (*it)->item_uid == wanted.item_uid) {
            // Erasing invalidates the iterator, so the method returns at once instead of going on
            // with the loop.
            pins.erase(it);
            return 1;
        }
    return 0;
}

int pinnable_view_controller_class::pin_study_in_memory(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                        const char* study_uid) {
    norva_string_class pinned;
    if (is_study_pinned(layout, row, column, pinned)) return 0;
    return try_and_pin_item(layout, row, column, k_study, study_uid);
}

namespace {

// The where clause of the user's rows of the patient: the user and the
// patient bound next.
void where_user_and_patient(qeb_parameters& bound, norva_string_class& text) {
    // The markers fix the order of binding: callers bind the user, then the patient, and then the
    // values of whatever markers they append after these.
    bound.marker(text, " where user_id = ");
    bound.marker(text, " and patient_id = ");
}

// The station's database and the current patient's id that a stored pin
// needs; false after a line under name.
bool pin_table(const char* name, image_controller_class& controller, norva_database_class*& db,
               norva_string_class& patient_id) {
    patient_tree_ref patient;
    if (controller.get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ":couldn't get current patient while saving pin information" << norva_log_eol;
        return false;
    }
    db = get_display_station().database();
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return false;
    }
    patient_id = patient->get_patient_id();
    return true;
}

}  // namespace

int pinnable_view_controller_class::try_and_pin_study(const screen_layout_ref& layout, int32_t row, int32_t column,
                                                      const char* study_uid) {
    static const char name[] = "pinnable_view_controller_class::try_and_pin_study";
    // A cell already taken ends the call here, before the database is touched. A result of 1 also
    // means that make_record accepted the layout, which is why it can be dereferenced below
    // without another check.
    if (pin_study_in_memory(layout, row, column, study_uid) != 1) return 0;
    norva_database_class* db = nullptr;
    norva_string_class patient_id;
    if (!pin_table(name, controller_, db, patient_id)) return 0;
    const norva_string_class user(controller_.get_user_id());
    norva_string_class pin_info, pattern;
    format_pin_info(layout->format_index, layout->screen, row, column, pin_info);
    // Every earlier pin of the study in this format, whatever its cell.
    pattern += layout->format_index;
    // The colon ends the format number: for format 3 the pattern "3:%" matches "3:0:1:2" but
    // neither "30:0:1:2" nor "13:0:1:2".
    pattern += ":%";
    const int stored = qeb_write_in_one_transaction(db, name, "the pin", [&](odbc_dbc_class* pool) {
        // The text is declared outside both changes so that the error line below shows the
        // statement that failed, whether the delete or the insert.
        norva_string_class text;
        int rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
            text = "delete from norva_display_pinned_studies";
            where_user_and_patient(bound, text);
            bound.marker(text, " and study_uid = ");
            bound.marker(text, " and pin_info like ");
            // The result of preparing is kept and returned after the values are bound, so that
            // qeb_run_bound_change learns of a statement that could not be prepared.
            const int prepared = bound.prepare(text);
            bound.text(user.c_str());
            bound.text(patient_id.c_str());
            bound.text(study_uid);
            bound.text(pattern.c_str());
            return prepared;
        });
        // The insert runs only after the delete returned 0; otherwise the delete's code goes back
        // to the transaction as the result.
        if (rc == 0)
            rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
                text = "insert into norva_display_pinned_studies (user_id, patient_id, study_uid, pin_info ) values ( ";
                bound.values(text, 4);
                const int prepared = bound.prepare(text);
                // The four values follow the order of the column list: user, patient, study,
                // pin_info.
                bound.text(user.c_str());
                bound.text(patient_id.c_str());
                bound.text(study_uid);
                bound.text(pin_info.c_str());
                return prepared;
            });
        if (rc != 0) norva_log_error() << name << ": Could not execute sql " << text << norva_log_eol;
        return rc;
    });
    return stored == 0 ? 1 : 0;
}

int pinnable_view_controller_class::try_and_unpin_study(const screen_layout_ref& layout, int32_t row,
                                                        int32_t column, norva_string_class& study_uid) {
    static const char name[] = "pinnable_view_controller_class::try_and_unpin_study";
    // The lookup fills study_uid for the caller, and the same UID is needed at the end to take the
    // record out of memory.
    if (!is_study_pinned(layout, row, column, study_uid)) return 0;
    // The row goes first: a pin the table keeps stays in memory too.
    norva_database_class* db = nullptr;
    norva_string_class patient_id;
    if (!pin_table(name, controller_, db, patient_id)) return 0;
    const norva_string_class user(controller_.get_user_id());
    norva_string_class pin_info, text;
    format_pin_info(layout->format_index, layout->screen, row, column, pin_info);
    // The row is found by its cell alone, through the exact pin_info, without the study's UID.
    if (qeb_run_bound_change(db, db->get_dbc(), [&](qeb_parameters& bound) {
            text = "delete from norva_display_pinned_studies";
            where_user_and_patient(bound, text);
            bound.marker(text, " and pin_info = ");
            const int prepared = bound.prepare(text);
            bound.text(user.c_str());
            bound.text(patient_id.c_str());
            bound.text(pin_info.c_str());
            return prepared;
        }) != 0) {
        norva_log_error() << name << ": Could not execute sql " << text << norva_log_eol;
        return 0;
    }
    return try_and_unpin_item(layout, row, column, k_study, study_uid.c_str());
}

int pinnable_view_controller_class::read_pin_information_for_patient(const patient_tree_ref& patient) {
    static const char name[] = "pinnable_view_controller_class::read_pin_information_for_patient";
    norva_database_class* db = get_display_station().database();
    if (!patient || !db) {
        norva_log_error() << name << ": no patient or no database" << norva_log_eol;
        return -1;
    }
    const norva_string_class patient_id(patient->get_patient_id());
    // Dropping the patient's records first keeps a repeated read from doubling them, while other
    // patients' pins stay. This happens before the query, so a query that fails leaves the patient
    // with no pins in memory.
    pins.remove_if([&](const study_positional_ref& pin) { return pin->patient_key == patient_id; });
    const norva_string_class user(controller_.get_user_id());
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select study_uid, pin_info from norva_display_pinned_studies";
    where_user_and_patient(bound, text);
    const int prepared = bound.prepare(text);
    bound.text(user.c_str());
    bound.text(patient_id.c_str());
    // Preparing, binding and executing are judged together; the statement is executed only when
    // the first two went well.
    if (prepared != 0 || bound.failed() || stmt.execute_prepared() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    char study_uid[study_uid_size] = {}, pin_info[pin_info_size] = {};
    odbc_len uid_length = 0, info_length = 0;
    if (stmt.bind(1, SQL_C_CHAR, study_uid, sizeof study_uid, &uid_length) != 0 ||
        stmt.bind(2, SQL_C_CHAR, pin_info, sizeof pin_info, &info_length) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    int fetched = 0;
    // Each 0 is one row, delivered into the two bound buffers, which the next fetch overwrites.
    while ((fetched = stmt.fetch()) == 0) {
        // For a NULL column ODBC sets only the length indicator, so without this the previous
        // row's text would be taken for this row's. An emptied pin_info then fails to parse and
        // the row is passed over.
        if (uid_length == SQL_NULL_DATA) study_uid[0] = 0;
        if (info_length == SQL_NULL_DATA) pin_info[0] = 0;
        int32_t fields[4] = {};
        if (parse_pin_info(pin_info, fields) != 0) {
            norva_log_error() << name << ": passing over a pin of study " << study_uid << " whose pin_info \""
                              << pin_info << "\" has not four numbers" << norva_log_eol;
            continue;
        }
        study_positional_ref record(new study_positional_record);
        record->item_uid = study_uid;
        // The key is the id of the patient passed in, the same text the query was bound with, so
        // the read does not depend on which patient is current.
        record->patient_key = patient_id;
        record->screen_format_number = fields[0];
        record->item_type = k_study;
        record->screen_number = fields[1];
        record->study_row = fields[2];
        record->study_column = fields[3];
        pins.push_back(record);
    }
    // 100 is ODBC's SQL_NO_DATA, the normal end of the rows; another code means the reading broke
    // off. The records added until then stay.
    const bool read_all = fetched == 100;
    if (!read_all) norva_log_error() << name << ": could not fetch the pins" << norva_log_eol;
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    return read_all ? 0 : -1;
}
