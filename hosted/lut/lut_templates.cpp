/*
 * Reads and saves one user's curves in the table norva_lut_template. Reading fetches row by row
 * into four bound character buffers and hands the list over only once the fetching has ended
 * without error. Saving checks lengths first, then replaces the row with the same user and name
 * inside one transaction. Curve and window travel as plain text and are not parsed here.
 */
#include "hosted/lut/lut_templates.h"

#include <array>
#include <ctime>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace lut {

int read_lut_templates(norva_database_class* db, const std::string& user, std::vector<lut_template>* out) {
    static const char name[] = "read_lut_templates";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    const char text[] =
        "select template_name, curve_points, window_low, window_high from norva_lut_template where user_id = ? "
        "order by template_name";
    if (qeb_execute(db, stmt, text, {qeb_text_value(user.c_str())}) != 0) {
        norva_log_error() << name << ": could not execute statement :" << text << norva_log_eol;
        return -1;
    }
    // Each buffer has one byte beyond the longest text for the terminating zero; the 33 below
    // pairs with the limit of 32 in save_lut_template(). They must outlive the fetch loop, since
    // the statement writes into them.
    std::array<char, k_template_name_bytes + 1> template_name{};
    std::array<char, k_template_points_bytes + 1> points{};
    std::array<char, 33> low{}, high{};
    if (stmt.bind(1, template_name.data(), static_cast<odbc_len>(template_name.size())) != 0 ||
        stmt.bind(2, points.data(), static_cast<odbc_len>(points.size())) != 0 ||
        stmt.bind(3, low.data(), static_cast<odbc_len>(low.size())) != 0 ||
        stmt.bind(4, high.data(), static_cast<odbc_len>(high.size())) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    std::vector<lut_template> rows;
    int rc;
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        // The row is copied into strings here because the next fetch reuses the same buffers.
        rows.push_back({template_name.data(), points.data(), low.data(), high.data()});
        // Cleared so that a column the next fetch leaves unwritten reads as empty, not as the
        // previous row's text.
        template_name.fill(0);
        points.fill(0);
        low.fill(0);
        high.fill(0);
    }
    stmt.close();
    // A failure midway drops the rows gathered so far and leaves *out untouched.
    if (rc < 0) return -1;
    *out = std::move(rows);
    return 0;
}

int save_lut_template(norva_database_class* db, const std::string& user, const lut_template& t) {
    static const char name[] = "save_lut_template";
    // Sizes are in bytes, not characters. An unfit template returns -2 before the database is
    // used, apart from the -1 of a failed delete.
    if (t.name.empty() || t.name.size() > k_template_name_bytes || t.points.size() > k_template_points_bytes ||
        t.low.size() > 32 || t.high.size() > 32 || user.size() > 64) {
        norva_log_error() << name << ": the template " << t.name << " does not fit the table" << norva_log_eol;
        return -2;
    }
    const int32_t when = static_cast<int32_t>(std::time(nullptr));
    return qeb_write_in_one_transaction(db, name, "the template " + t.name, [&](odbc_dbc_class* pool) {
        // Deleting first makes saving under an existing name a replacement. If the delete fails,
        // the insert is not tried.
        if (qeb_run_values_change(name, db, pool,
                                  "delete from norva_lut_template where user_id = ? and template_name = ?",
                                  {qeb_text_value(user.c_str()), qeb_text_value(t.name.c_str())}) != 0)
            return -1;
        return qeb_run_values_change(
            name, db, pool,
            "insert into norva_lut_template (user_id, template_name, curve_points, window_low, window_high, "
            "saved_time) values (?, ?, ?, ?, ?, ?)",
            {qeb_text_value(user.c_str()), qeb_text_value(t.name.c_str()), qeb_text_value(t.points.c_str()),
             qeb_text_value(t.low.c_str()), qeb_text_value(t.high.c_str()), qeb_number_value(when)});
    });
}

}  // namespace lut
}  // namespace hosted
