// The stored window positions in norva_window_positions.
#include <vector>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/nt_dialog.h"
#include "platform/qeb_parameters.h"

namespace {

// The window name, six numbers, the window data.
const char k_columns[] =
    "window_name, screen_number, sub_index, x_position, y_position, width, height, window_data";
// Counts the columns from screen_number to height. They are result columns 2 to 7, which puts
// window_data at k_numbers + 2 = 8.
constexpr int k_numbers = 6;

// The where clause of the station's and user's rows, prepared and bound.
int prepare_for_station_and_user(qeb_parameters& bound, norva_string_class& text, int32_t ae_ref,
                                 const char* user_id) {
    // The text arrives holding the start of a select or a delete and is extended in place. The
    // values must be bound in the order of the markers, ae_ref and then user_id. Only the result
    // of prepare is returned, so read_from_database asks bound.failed() itself.
    bound.marker(text, " where ae_ref = ");
    bound.marker(text, " and user_id = ");
    const int rc = bound.prepare(text);
    bound.number(ae_ref);
    bound.text(user_id);
    return rc;
}

}  // namespace

// Rows are gathered in a local vector and replace records_ only when the whole read succeeded, so
// a failure halfway keeps the old positions. A user without rows is no error: records_ becomes
// empty and the result is 0.
int window_position_class::read_from_database(norva_database_class* db, int32_t ae_ref, const char* user_id) {
    static const char name[] = "window_position_class::read_from_database";
    if (!db || !user_id) {
        norva_log_error() << name << ": no database or user" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select ";
    text += k_columns;
    text += " from norva_window_positions";
    int rc = prepare_for_station_and_user(bound, text, ae_ref, user_id);
    if (rc == 0 && (bound.failed() || stmt.execute_prepared() != 0)) rc = -1;
    // The two texts are bound straight into this record and the numbers into the array, so both
    // must stay in place until the last fetch. Each row is then stored as a copy.
    window_position_record row;
    int numbers[k_numbers] = {};
    if (rc == 0) rc = stmt.bind(1, row.window_name);
    for (int i = 0; rc == 0 && i < k_numbers; ++i) rc = stmt.bind(i + 2, &numbers[i]);
    if (rc == 0) rc = stmt.bind(k_numbers + 2, row.window_data);
    std::vector<window_position_record> rows;
    // An earlier failure starts the loop at -1, which skips it and reaches the same close and
    // error line as a failed fetch.
    int fetched = rc == 0 ? 0 : -1;
    while (fetched == 0 && (fetched = stmt.fetch()) == 0) {
        row.screen_number = numbers[0];
        row.sub_index = numbers[1];
        row.x = numbers[2];
        row.y = numbers[3];
        row.width = numbers[4];
        row.height = numbers[5];
        rows.push_back(row);
    }
    stmt.close();
    // The loop ends on 100 when the rows run out; another value means that preparing, binding or
    // fetching failed.
    if (fetched != 100) {
        norva_log_error() << name << ": could not read the window positions of user " << user_id << norva_log_eol;
        return -1;
    }
    records_ = std::move(rows);
    return 0;
}

// Replaces the stored rows of this ae_ref and user with records_: one delete, then one insert per
// record, all on the same transaction. With no records only the delete runs, which clears the
// stored positions.
int window_position_class::write_to_database(norva_database_class* db, int32_t ae_ref, const char* user_id) const {
    static const char name[] = "window_position_class::write_to_database";
    if (!db || !user_id) {
        norva_log_error() << name << ": no database or user" << norva_log_eol;
        return -1;
    }
    return qeb_write_in_one_transaction(
        db, name, std::string("the window positions of user ") + user_id, [&](odbc_dbc_class* pool) {
            int rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
                norva_string_class text = "delete from norva_window_positions";
                return prepare_for_station_and_user(bound, text, ae_ref, user_id);
            });
            // The loop stops at the first failed statement, and its code goes back to
            // qeb_write_in_one_transaction as the result of the whole change.
            for (auto r = records_.begin(); rc == 0 && r != records_.end(); ++r) {
                rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
                    norva_string_class text = "insert into norva_window_positions ( ae_ref, user_id, ";
                    text += k_columns;
                    text += " ) values ( ";
                    // Ten placeholders: ae_ref and user_id, then the eight names in k_columns. The
                    // values below must follow that order.
                    bound.values(text, 10);
                    const int prepared = bound.prepare(text);
                    bound.number(ae_ref);
                    bound.text(user_id);
                    bound.text(r->window_name.text());
                    for (int32_t value : {r->screen_number, r->sub_index, r->x, r->y, r->width, r->height})
                        bound.number(value);
                    bound.text(r->window_data.text());
                    return prepared;
                });
            }
            return rc;
        });
}
