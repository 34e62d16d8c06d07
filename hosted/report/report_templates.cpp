#include "hosted/report/report_templates.h"

#include <cctype>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "base/odbc_text.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace report {

namespace {

constexpr int32_t k_column_max = 255;

// Every row of a select as texts: 0, or -1 logged under name.
int read_rows(const char* name, norva_database_class* db, const char* text, int32_t ref, int columns,
              std::vector<std::vector<std::string>>& out) {
    out.clear();
    odbc_stmt_class stmt(db->get_dbc());
    if (qeb_execute(db, stmt, text, {qeb_number_value(ref)}) != 0) {
        norva_log_error() << name << ": could not read: " << text << norva_log_eol;
        return -1;
    }
    int rc;
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        std::vector<std::string> row;
        for (int c = 1; c <= columns; ++c) {
            norva_string_class value;
            if (odbc_read_text(stmt, c, k_column_max, value) != 0) {
                norva_log_error() << name << ": could not read column " << c << norva_log_eol;
                stmt.close();
                return -1;
            }
            row.emplace_back(value.text());
        }
        out.push_back(std::move(row));
    }
    stmt.close();
    return rc < 0 ? -1 : 0;
}

}  // namespace

int read_exam_sections(norva_database_class* db, int32_t exam_ref, exam_sections& out) {
    static const char name[] = "hosted::report::read_exam_sections";
    if (!db) return -1;
    std::vector<std::vector<std::string>> rows;
    if (read_rows(name, db, "select exam_description, modality from norva_sr_exam where exam_ref = ?", exam_ref, 2,
                  rows) != 0)
        return -1;
    if (rows.empty()) {
        norva_log_error() << name << ": there is no exam " << exam_ref << norva_log_eol;
        return -1;
    }
    exam_sections read;
    read.exam_ref = exam_ref;
    read.description = rows[0][0].empty() ? rows[0][1] : rows[0][0];
    if (read_rows(name, db,
                  "select document_name from norva_sr_document where exam_ref = ? order by document_ref", exam_ref,
                  1, rows) != 0)
        return -1;
    for (const auto& row : rows) {
        const std::string heading = heading_of(row[0]);
        if (!heading.empty()) read.headings.push_back(heading);
    }
    out = std::move(read);
    return 0;
}

std::string heading_of(const std::string& document_name) {
    std::string base = document_name;
    const size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    std::string out;
    for (char c : base) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '_' || c == '-') {
            out += ' ';
        } else if (u >= 0x20) {
            out += c;
        }
    }
    if (!out.empty() && std::islower(static_cast<unsigned char>(out[0])))
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string sections_text(const exam_sections& exam) {
    std::string out = exam.description + "\n";
    for (const std::string& h : exam.headings) out += h + ":\n\n";
    return out;
}

}  // namespace report
}  // namespace hosted
