/*
 * Gives the XML parser's dispatch objects typed C++ methods, each of which calls a member by its
 * dispatch id and turns the answer into a plain value or another wrapper. Failures are flattened
 * to false, -1 or an empty string, so a caller cannot tell a failed text read from empty text. A
 * document needs a successful create before its other calls. Objects come back through out
 * parameters, whose wrappers then own a reference.
 */
#include "reports/sr/xml_dom.h"

#include "port/com/variant.h"
#include "port/components/components.h"

using namespace port::win;
using port::afx::COleDispatchDriver;
using port::afx::CString;
namespace dom = port::components::xml_dom;

namespace {

// The VTS constants are strings with one type code per character, while InvokeHelper takes them as
// bytes. The codes must match the variable arguments in number and order, which the compiler does
// not check.
const BYTE* params(const char* vts) { return reinterpret_cast<const BYTE*>(vts); }

// Puts an answered object into the caller's wrapper; false for none.
bool attach(COleDispatchDriver& out, LPDISPATCH d) {
    // Whatever out held is released even when no object was answered, so it never keeps a stale
    // node. TRUE makes the wrapper release the new object when it is done with it.
    out.ReleaseDispatch();
    if (!d) return false;
    out.AttachDispatch(d, TRUE);
    return true;
}

// A failure gives -1, so a loop counting from 0 up to length() simply does not run.
long get_long(COleDispatchDriver& d, DISPID id) {
    LONG v = 0;
    if (d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_I4, &v, params(VTS_NONE)) != S_OK) return -1;
    return v;
}

CString get_text(COleDispatchDriver& d, DISPID id) {
    CString v;
    if (d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_BSTR, &v, params(VTS_NONE)) != S_OK) return CString();
    return v;
}

// When the call fails, out keeps what it held; when it succeeds without an object, out is emptied.
// Both return false.
bool get_object(COleDispatchDriver& d, DISPID id, WORD kind, COleDispatchDriver& out) {
    LPDISPATCH r = nullptr;
    if (d.InvokeHelper(id, kind, VT_DISPATCH, &r, params(VTS_NONE)) != S_OK) return false;
    return attach(out, r);
}

// The answer arrives in a variant. Finding no object and failing to run the query both give false,
// so callers treat them alike.
bool query(COleDispatchDriver& d, DISPID id, const char* text, COleDispatchDriver& out) {
    VARIANT r;
    if (d.InvokeHelper(id, DISPATCH_METHOD, VT_VARIANT, &r, params(VTS_BSTR), text ? text : "") != S_OK) return false;
    if (r.vt != VT_DISPATCH || !r.pdispVal) return false;
    LPDISPATCH p = r.pdispVal;
    // The wrapper will release what it is given, so it gets a reference of its own beside the
    // variant's.
    p->add_ref();
    return attach(out, p);
}

// The call answers with a node as well; that extra reference is released here, and the caller's
// child wrapper keeps its own.
bool node_call(COleDispatchDriver& d, DISPID id, COleDispatchDriver& child) {
    LPDISPATCH r = nullptr;
    if (d.InvokeHelper(id, DISPATCH_METHOD, VT_DISPATCH, &r, params(VTS_DISPATCH), child.m_lpDispatch) != S_OK)
        return false;
    if (r) r->release();
    return true;
}

}  // namespace

long xml_dom_node::nodeType() { return get_long(*this, dom::nodeType); }

long xml_dom_node_list::length() { return get_long(*this, dom::length); }

bool xml_dom_node_list::item(long index, xml_dom_element& out) {
    LPDISPATCH r = nullptr;
    // VTS_I4 stands for a 32-bit argument, and long may be wider, so the index is narrowed before
    // it goes through the variable arguments.
    if (InvokeHelper(dom::item, DISPATCH_PROPERTYGET, VT_DISPATCH, &r, params(VTS_I4), static_cast<int>(index)) !=
        S_OK)
        return false;
    return attach(out, r);
}

CString xml_dom_parse_error::reason() { return get_text(*this, dom::reason); }
CString xml_dom_parse_error::srcText() { return get_text(*this, dom::srcText); }
long xml_dom_parse_error::line() { return get_long(*this, dom::line); }
long xml_dom_parse_error::linepos() { return get_long(*this, dom::linepos); }

bool xml_dom_element::parentNode(xml_dom_element& out) {
    return get_object(*this, dom::parentNode, DISPATCH_PROPERTYGET, out);
}
bool xml_dom_element::removeChild(xml_dom_element& child) { return node_call(*this, dom::removeChild, child); }
bool xml_dom_element::appendChild(xml_dom_element& child) { return node_call(*this, dom::appendChild, child); }

bool xml_dom_element::hasChildNodes() {
    BOOL v = FALSE;
    if (InvokeHelper(dom::hasChildNodes, DISPATCH_METHOD, VT_BOOL, &v, params(VTS_NONE)) != S_OK) return false;
    return v != FALSE;
}

CString xml_dom_element::text() { return get_text(*this, dom::text); }

bool xml_dom_element::put_text(const char* text) {
    // VT_EMPTY with a null result pointer says that no answer is expected. Null text is stored as
    // empty text.
    return InvokeHelper(dom::text, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params(VTS_BSTR), text ? text : "") ==
           S_OK;
}

CString xml_dom_element::xml() { return get_text(*this, dom::xml); }

bool xml_dom_element::selectNodes(const char* q, xml_dom_node_list& out) { return query(*this, dom::selectNodes, q, out); }
bool xml_dom_element::selectSingleNode(const char* q, xml_dom_element& out) {
    return query(*this, dom::selectSingleNode, q, out);
}

CString xml_dom_element::tagName() { return get_text(*this, dom::tagName); }

bool xml_dom_element::getAttribute(const char* name, CString& out) {
    VARIANT r;
    if (InvokeHelper(dom::getAttribute, DISPATCH_METHOD, VT_VARIANT, &r, params(VTS_BSTR), name) != S_OK) return false;
    // An answer that is not a string gives false and leaves out unchanged, while an attribute with
    // an empty string value gives true.
    if (r.vt != VT_BSTR) return false;
    out = CString(port::com::utf8_of(r.bstrVal));
    return true;
}

bool xml_dom_element::setAttribute(const char* name, const char* value) {
    VARIANT v = port::com::variant::text(value ? value : "");
    // The two adjacent VTS literals join into one list of two types. The value travels as a
    // variant, passed by address.
    return InvokeHelper(dom::setAttribute, DISPATCH_METHOD, VT_EMPTY, nullptr, params(VTS_BSTR VTS_VARIANT), name,
                        &v) == S_OK;
}

// Releases any earlier document first, so one wrapper can be used again for a new one.
bool xml_dom_document::create() {
    ReleaseDispatch();
    return CreateDispatch(port::components::xml_document_progid) != FALSE;
}
bool xml_dom_document::removeChild(xml_dom_element& child) { return node_call(*this, dom::removeChild, child); }
bool xml_dom_document::appendChild(xml_dom_element& child) { return node_call(*this, dom::appendChild, child); }
CString xml_dom_document::xml() { return get_text(*this, dom::xml); }

// The stylesheet is itself a document and must have been created and loaded before this call. The
// result is text, not a tree.
bool xml_dom_document::transformNode(xml_dom_document& stylesheet, CString& out) {
    return InvokeHelper(dom::transformNode, DISPATCH_METHOD, VT_BSTR, &out, params(VTS_DISPATCH),
                        stylesheet.m_lpDispatch) == S_OK;
}

bool xml_dom_document::selectNodes(const char* q, xml_dom_node_list& out) {
    return query(*this, dom::selectNodes, q, out);
}

bool xml_dom_document::documentElement(xml_dom_element& out) {
    return get_object(*this, dom::documentElement, DISPATCH_PROPERTYGET, out);
}

// The new element belongs to no parent yet; it shows up in the document's text only after
// appendChild.
bool xml_dom_document::createElement(const char* tag, xml_dom_element& out) {
    LPDISPATCH r = nullptr;
    if (InvokeHelper(dom::createElement, DISPATCH_METHOD, VT_DISPATCH, &r, params(VTS_BSTR), tag) != S_OK) return false;
    return attach(out, r);
}

bool xml_dom_document::parseError(xml_dom_parse_error& out) {
    return get_object(*this, dom::parseError, DISPATCH_PROPERTYGET, out);
}

// False covers both a call that failed and a text the parser refused, so both have to be checked;
// parseError holds the parser's reason for a refusal.
bool xml_dom_document::loadXML(const char* text) {
    BOOL v = FALSE;
    if (InvokeHelper(dom::loadXML, DISPATCH_METHOD, VT_BOOL, &v, params(VTS_BSTR), text ? text : "") != S_OK)
        return false;
    return v != FALSE;
}

bool xml_dom_document::save(const char* path) {
    // The target is passed as a variant, unlike the plain string loadXML takes; a null path
    // becomes an empty one.
    VARIANT v = port::com::variant::text(path ? path : "");
    return InvokeHelper(dom::save, DISPATCH_METHOD, VT_EMPTY, nullptr, params(VTS_VARIANT), &v) == S_OK;
}
