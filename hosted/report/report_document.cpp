/*
 * Turns a report into XML and back, and its text into an edit control's lines and back.
 * document_xml cleans, cuts and escapes what it writes, while parse_document checks size, form and
 * numbers before handing anything out. clean_text is the step both directions share, so text has
 * the same line ends and permitted characters whichever way it came. The functions keep no state
 * between calls.
 */
#include "hosted/report/report_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "port/core/unicode.h"

namespace hosted {
namespace report {

namespace {

// In an attribute an XML reader turns a raw line feed or tab into a space, so those are written as
// character references there. Element text keeps them as they are.
void escape_into(std::string& out, const std::string& text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default: out += c;
        }
    }
}

bool number_of(const xmlChar* text, int32_t* out) {
    if (!text || !*text) return false;
    const char* s = reinterpret_cast<const char*>(text);
    char* end = nullptr;
    // strtol reports overflow only through errno and never resets it, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    // The end test refuses "12x"; the range test matters where long is wider than 32 bits.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

std::string text_of(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    // The content is a copy that libxml2 allocated for the caller, so it is freed here once the
    // string holds its own.
    xmlFree(content);
    return out;
}

bool named(const xmlNode* node, const char* name) {
    // The type test is essential: libxml2 names its character data nodes "text", so the line
    // breaks between elements would otherwise pass for the text element.
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

}  // namespace

std::string clean_text(const std::string& text) {
    // The trip through UTF-16 is what makes the text well-formed UTF-8 before its bytes are looked
    // at.
    const std::string whole = port::utf8_of(port::utf16_of(text));
    std::string out;
    out.reserve(whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        // As unsigned, the bytes of multi-byte characters are above 0x20 and kept; as negative
        // chars they would be dropped as controls.
        const unsigned char c = static_cast<unsigned char>(whole[i]);
        if (c == '\r') {
            // Skips the carriage return only, since the next turn adds the line feed. Two carriage
            // returns and a line feed thus become two line feeds.
            if (i + 1 < whole.size() && whole[i + 1] == '\n') continue;
            out += '\n';
        } else if (c >= 0x20 || c == '\n' || c == '\t') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string document_xml(const report_document& document) {
    std::string text = clean_text(document.text);
    // Cut after cleaning and before escaping, so the limit counts the text's own bytes and no
    // escape sequence is split.
    text.resize(port::utf8_cut(text, k_text_max));
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report study_ref=\"";
    out += std::to_string(document.study_ref);
    out += "\">\n";
    for (const report_template& t : document.templates) {
        out += "<template exam_ref=\"" + std::to_string(t.exam_ref) + "\">";
        escape_into(out, clean_text(t.description), false);
        out += "</template>\n";
    }
    out += "<text>";
    escape_into(out, text, false);
    out += "</text>\n</report>\n";
    return out;
}

// The caller's document is replaced only when all checks pass; on -1 it is left as it was.
int parse_document(const char* caller, const std::string& xml, report_document& out) {
    if (xml.size() > k_document_max) {
        norva_log_error() << caller << ": the report is " << static_cast<int64_t>(xml.size())
                          << " bytes, more than a report may be" << norva_log_eol;
        return -1;
    }
    // No network, no entities replaced, no DTD loaded.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        norva_log_error() << caller << ": the report is not well-formed XML" << norva_log_eol;
        return -1;
    }
    int rc = 0;
    // Holds the reason for the refusal, so that every path reaches the same two frees below before
    // anything is logged.
    const char* fault = nullptr;
    report_document read;
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlChar* study = root ? xmlGetProp(root, reinterpret_cast<const xmlChar*>("study_ref")) : nullptr;
    if (doc->intSubset || doc->extSubset) {
        // Entities a document type declares could make a small file a huge text.
        fault = "it declares a document type";
    } else if (!doc->version || std::strcmp(reinterpret_cast<const char*>(doc->version), "1.0") != 0) {
        fault = "it is not XML 1.0";
    } else if (!root || !named(root, "report")) {
        fault = "its top element is not a report";
    } else if (!number_of(study, &read.study_ref)) {
        fault = "its study ref is not a number";
    } else {
        bool has_text = false;
        // Elements of other names are passed over, and of several text elements the last one
        // counts.
        for (xmlNode* n = root->children; n && !fault; n = n->next) {
            if (named(n, "template")) {
                report_template t;
                xmlChar* ref = xmlGetProp(n, reinterpret_cast<const xmlChar*>("exam_ref"));
                const bool ok = number_of(ref, &t.exam_ref);
                xmlFree(ref);
                if (!ok) {
                    fault = "a template's exam ref is not a number";
                } else if (read.templates.size() >= k_templates_max) {
                    fault = "it names too many templates";
                } else {
                    t.description = clean_text(text_of(n));
                    read.templates.push_back(std::move(t));
                }
            } else if (named(n, "text")) {
                read.text = clean_text(text_of(n));
                has_text = true;
                if (read.text.size() > k_text_max) fault = "its text is longer than a report may be";
            }
        }
        if (!fault && !has_text) fault = "it has no text";
    }
    xmlFree(study);
    xmlFreeDoc(doc);
    if (fault) {
        norva_log_error() << caller << ": the report is refused: " << fault << norva_log_eol;
        rc = -1;
    } else {
        out = std::move(read);
    }
    return rc;
}

// Expects bare line feeds, as clean_text leaves them. A text that already has carriage returns
// would get a second one, and document_lines would read that back as an extra line.
std::string edit_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string document_lines(const std::string& edit_text) { return clean_text(edit_text); }

}  // namespace report
}  // namespace hosted
