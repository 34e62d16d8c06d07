/*
 * Reads an exam's description and section headings from the database and lays them out as text
 * with a gap under each heading. read_exam_sections runs two queries and passes each document name
 * through heading_of; sections_text then formats the result.
 */
#include "hosted/report/report_templates.h"

#include <cctype>

#include "base/norva_log.h"
#include "hosted/core/hosted_rows.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace report {

namespace {

constexpr int32_t k_column_max = 255;

}  // namespace

// Fills out only after both queries succeed. An exam without documents is still a success, with no
// headings.
int read_exam_sections(norva_database_class* db, int32_t exam_ref, exam_sections& out) {
    static const char name[] = "hosted::report::read_exam_sections";
    if (!db) return -1;
    text_rows rows;
    if (read_text_rows(name, db, "select exam_description, modality from norva_sr_exam where exam_ref = ?",
                       {qeb_number_value(exam_ref)}, 2, k_column_max, &rows) != 0)
        return -1;
    if (rows.empty()) {
        norva_log_error() << name << ": there is no exam " << exam_ref << norva_log_eol;
        return -1;
    }
    exam_sections read;
    read.exam_ref = exam_ref;
    // The modality stands in when the exam has no description.
    read.description = rows[0][0].empty() ? rows[0][1] : rows[0][0];
    if (read_text_rows(name, db,
                       "select document_name from norva_sr_document where exam_ref = ? order by document_ref",
                       {qeb_number_value(exam_ref)}, 1, k_column_max, &rows) != 0)
        return -1;
    for (const auto& row : rows) {
        const std::string heading = heading_of(row[0]);
        if (!heading.empty()) read.headings.push_back(heading);
    }
    out = std::move(read);
    return 0;
}

// The heading is the file name without folder or extension: sr/chest_ct-findings.doc gives "Chest
// ct findings".
std::string heading_of(const std::string& document_name) {
    std::string base = document_name;
    const size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const size_t dot = base.rfind('.');
    // A name that begins with its only dot is kept whole, as cutting there would leave nothing.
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

// A description CT HEAD with the heading Findings gives "CT HEAD", then "Findings:" and an empty
// line.
std::string sections_text(const exam_sections& exam) {
    std::string out = exam.description + "\n";
    for (const std::string& h : exam.headings) out += h + ":\n\n";
    return out;
}

}  // namespace report
}  // namespace hosted
