// Thin wrappers over the XML document component, one per interface it
// offers (node, node list, element, document, parse error), each call one
// dispatch call by the member's id. A failed call answers false, -1 or an
// empty text and leaves the driver's dispatch exception (the class library
// logs it). An object a call answers is attached to the caller's wrapper.
#pragma once
#include "port/afx/dispatch.h"
#include "port/afx/cstring.h"

class xml_dom_node_list;
class xml_dom_element;
class xml_dom_parse_error;

class xml_dom_node : public port::afx::COleDispatchDriver {
public:
    // 1 element, 3 text, 9 document; -1 when the call fails.
    long nodeType();
    bool attached() const { return m_lpDispatch != nullptr; }
};

class xml_dom_node_list : public port::afx::COleDispatchDriver {
public:
    long length();
    bool item(long index, xml_dom_element& out);
};

class xml_dom_parse_error : public port::afx::COleDispatchDriver {
public:
    port::afx::CString reason();
    port::afx::CString srcText();
    long line();
    long linepos();
};

class xml_dom_element : public xml_dom_node {
public:
    bool parentNode(xml_dom_element& out);
    bool removeChild(xml_dom_element& child);
    bool appendChild(xml_dom_element& child);
    bool hasChildNodes();
    port::afx::CString text();
    bool put_text(const char* text);
    port::afx::CString xml();
    bool selectNodes(const char* query, xml_dom_node_list& out);
    // False also when nothing matches (out then stays empty).
    bool selectSingleNode(const char* query, xml_dom_element& out);
    port::afx::CString tagName();
    // False when the call fails or the attribute is missing.
    bool getAttribute(const char* name, port::afx::CString& out);
    bool setAttribute(const char* name, const char* value);
};

class xml_dom_document : public xml_dom_node {
public:
    // A new document of the component: true, or false (logged by the caller).
    bool create();
    bool removeChild(xml_dom_element& child);
    bool appendChild(xml_dom_element& child);
    port::afx::CString xml();
    // The stylesheet document's transformation of this one.
    bool transformNode(xml_dom_document& stylesheet, port::afx::CString& out);
    bool selectNodes(const char* query, xml_dom_node_list& out);
    bool documentElement(xml_dom_element& out);
    bool createElement(const char* tag, xml_dom_element& out);
    bool parseError(xml_dom_parse_error& out);
    // False for text that is not well-formed (the parse error tells why).
    bool loadXML(const char* text);
    bool save(const char* path);
};
