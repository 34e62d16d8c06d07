// The report templates (exams) the worksheet offers and the sections each
// puts in the text: the exam's description and its documents, read through
// the station's connection with the exam's ref bound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"

namespace hosted {
namespace report {

struct exam_sections {
    int32_t exam_ref = -1;
    std::string description;
    std::vector<std::string> headings;
};

// The exam's row and its documents in order: 0, or -1 (logged) when it
// cannot be read or there is no such exam.
int read_exam_sections(norva_database_class* db, int32_t exam_ref, exam_sections& out);

// A document's name as its section's heading: "findings.xml" is "Findings".
std::string heading_of(const std::string& document_name);

// The text inserted for an exam: its description, then each heading
// followed by ":" and an empty line; lines end in "\n".
std::string sections_text(const exam_sections& exam);

}  // namespace report
}  // namespace hosted
