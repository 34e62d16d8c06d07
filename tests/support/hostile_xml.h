// The documents every XML parser of the station refuses alike: a document
// type declaration with and without entities (nothing of it expanded),
// nesting past 1000 levels, and a text over the size limit (made by the
// caller: the limit is set small for the test through PORT_XML_MAX_BYTES).
#pragma once
#include <string>
#include <vector>

struct rq_hostile_xml {
    const char* what;
    std::string text;
};

// The size limit the table's oversize text passes, for PORT_XML_MAX_BYTES.
constexpr const char rq_hostile_xml_limit[] = "16384";

inline std::vector<rq_hostile_xml> rq_hostile_xml_documents() {
    std::string deep;
    for (int i = 0; i < 1001; ++i) deep += "<d>";
    for (int i = 0; i < 1001; ++i) deep += "</d>";
    std::string fine_deep;
    for (int i = 0; i < 1000; ++i) fine_deep += "<d>";
    for (int i = 0; i < 1000; ++i) fine_deep += "</d>";
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    laughs += "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
    laughs += "<r>&c;&c;&c;</r>";
    return {
        {"a document type declaration without entities", "<!DOCTYPE r><r>x</r>"},
        {"a document type declaration with entities", laughs},
        {"an external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>"},
        {"an external document type", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"},
        {"nesting of 1001", deep},
        {"XML 1.1", "<?xml version=\"1.1\"?><r/>"},
        {"a text over the size limit", "<r>" + std::string(20000, 'x') + "</r>"},
        // Not hostile: the deepest nesting still read, so the limit is exact.
        {nullptr, fine_deep},
    };
}
