// The XML document component's guarded parse, for the component and for the
// tests and fuzzing that check its refusals; and, for callers that work on
// libxml2's trees themselves, its stylesheets compiled once, its queries and
// its text of a node, under the same guards as the dispatch objects.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/core/win_types.h"

struct _xmlDoc;
struct _xmlNode;
struct _xsltStylesheet;

namespace port {
namespace components {

// Where and why a text was refused: line and position from 1 (0 when the
// text was refused before it was read), the reason, and that line's text.
struct xml_parse_error {
    win::LONG line = 0, linepos = 0;
    std::string reason, src_text;
};

// Parses UTF-8 text into a new document (the caller frees it with
// xmlFreeDoc), or null with error filled and a line: refused are texts over
// xml.max_bytes, any document type declaration (nothing of it is read or
// expanded), elements nested past 1000 levels, documents of any version but
// 1.0 and text that is not well-formed. No network is reached.
_xmlDoc* xml_parse_guarded(std::string_view text, xml_parse_error* error);

struct xml_doc_free {
    void operator()(_xmlDoc* doc) const;
};
using xml_doc_ptr = std::unique_ptr<_xmlDoc, xml_doc_free>;

// A stylesheet parsed as loadXML parses and compiled once, then applied to
// any number of documents as transformNode applies one: no file outside its
// own folder, no network, no writes, xml.operation_limit steps and
// xml.max_transform_bytes of memory.
class xml_stylesheet {
public:
    xml_stylesheet() = default;
    ~xml_stylesheet();
    xml_stylesheet(const xml_stylesheet&) = delete;
    xml_stylesheet& operator=(const xml_stylesheet&) = delete;

    // 0; -1 for a refused text (error as the parse fills it); -2 for a
    // document that is no stylesheet (error's reason tells why).
    int compile(const std::string& text, xml_parse_error* error);
    bool compiled() const { return style_ != nullptr; }
    // The result document of source, or null with why: transformNode's
    // descriptions, logged as it logs them.
    xml_doc_ptr apply(_xmlDoc* source, std::string* why) const;

private:
    _xsltStylesheet* style_ = nullptr;
};

// The nodes query selects from context (a node or its document), as
// selectNodes answers them: 0, or -1 with why (logged).
int xml_select(_xmlNode* context, const std::string& query, std::vector<_xmlNode*>& out, std::string* why);

// What the xml property answers of a node or document: UTF-8, without a
// declaration or document type.
std::string xml_text_of(_xmlNode* node);

}  // namespace components
}  // namespace port
