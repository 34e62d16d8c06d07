// The report worksheet's document: the study it is written for, the
// templates whose sections were put in it, and the text the user typed.
// Written as a small XML document (the text the host stores in the report's
// file) and read back from one, both bounded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hosted {
namespace report {

// The most text a report holds (bytes of UTF-8), and the most a document
// read back may be.
constexpr size_t k_text_max = 128 * 1024;
constexpr size_t k_document_max = 512 * 1024;
constexpr size_t k_templates_max = 64;

struct report_template {
    int32_t exam_ref = -1;
    std::string description;
    bool operator==(const report_template& o) const { return exam_ref == o.exam_ref && description == o.description; }
};

struct report_document {
    int32_t study_ref = -1;
    std::vector<report_template> templates;
    // Lines end in "\n".
    std::string text;
};

// Well-formed UTF-8 with no control characters but tab and line feed; a
// carriage return before a line feed goes, one alone becomes a line feed.
std::string clean_text(const std::string& text);

// The document as XML; the text cleaned and cut at k_text_max.
std::string document_xml(const report_document& document);

// A document from XML: 0, or -1 (logged under caller) for one too long, not
// well formed, not a report, with a study or exam ref that is no number, too
// many templates, or a text past k_text_max.
int parse_document(const char* caller, const std::string& xml, report_document& out);

// The edit's lines ("\r\n") from the document's ("\n") and back.
std::string edit_lines(const std::string& text);
std::string document_lines(const std::string& edit_text);

}  // namespace report
}  // namespace hosted
