// The XML document component's guarded parse, for the component and for the
// tests and fuzzing that check its refusals.
#pragma once
#include <string>

#include "port/core/win_types.h"

struct _xmlDoc;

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
_xmlDoc* xml_parse_guarded(const std::string& text, xml_parse_error* error);

}  // namespace components
}  // namespace port
