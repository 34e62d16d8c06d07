// The XML document component over libxml2 and libxslt: the document, its
// nodes, node lists and parse error as dispatch objects.
//
// libxml2 frees a node with its document, or by hand once it is cut out, so
// the nodes of one parsed or built document live in one counted tree that
// every wrapper holds: a node cut from its parent (removeChild, a text put)
// is kept by the tree and freed with it, never while a wrapper may still
// call it. A new loadXML makes a new tree; wrappers of the old one keep it.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/components/components_internal.h"
#include "port/components/xml_document.h"
#include "port/core/config.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {
namespace components {

using namespace win;
using com::variant;
using namespace xml_dom;

namespace {

// The nesting archive/dare_xml's parser allows.
constexpr int nesting_limit = 1000;

// The steps one query or transform may take (xml.operation_limit): a
// hostile query or stylesheet stops with the exception instead of holding
// the GUI thread for ever.
unsigned long operation_limit() {
    return static_cast<unsigned long>(port::config_positive("xml.operation_limit", 100000000));
}
constexpr SCODE xml_failure = static_cast<SCODE>(0x80004005u);

// What one transform may hold of the libraries' memory at once
// (xml.max_transform_bytes): a stylesheet that doubles a string over and
// over gets no more and ends with the exception. The libraries allocate
// through the hooks below, which count on the thread running a transform
// alone; the blocks are the C library's either way, so blocks made before
// the hooks went in are freed through them as well.
long long transform_cap() { return port::config_positive("xml.max_transform_bytes", 256ll << 20); }

struct transform_memory {
    bool counting = false, over = false;
    long long held = 0, cap = 0;
};
thread_local transform_memory counted;

void* counted_malloc(size_t n) {
    if (!counted.counting) return std::malloc(n);
    if (counted.held + static_cast<long long>(n) > counted.cap) {
        counted.over = true;
        return nullptr;
    }
    void* p = std::malloc(n);
    if (p) counted.held += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void counted_free(void* p) {
    if (p && counted.counting) counted.held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

void* counted_realloc(void* p, size_t n) {
    if (!counted.counting) return std::realloc(p, n);
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    if (counted.held - before + static_cast<long long>(n) > counted.cap) {
        counted.over = true;
        return nullptr;
    }
    void* q = std::realloc(p, n);
    if (q) counted.held += static_cast<long long>(malloc_usable_size(q)) - before;
    return q;
}

char* counted_strdup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(counted_malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

// Counts the libraries' memory on this thread while it lives.
class transform_budget {
public:
    transform_budget() { counted = transform_memory{true, false, 0, transform_cap()}; }
    ~transform_budget() { counted.counting = false; }
    bool over() const { return counted.over; }
    long long cap() const { return counted.cap; }
};

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The library's messages of the calling thread's last call, kept for the
// exception's description instead of going to standard error.
thread_local std::string last_message;

// Only the first message of a call is kept: later ones follow from it.
void keep_message(void*, xmlErrorPtr e) {
    if (!e || !e->message || !last_message.empty()) return;
    last_message = e->message;
}

void keep_generic(void*, const char* format, ...) __attribute__((format(printf, 2, 3)));
void keep_generic(void*, const char* format, ...) {
    // libxslt writes one message in pieces up to its line end.
    if (last_message.find('\n') != std::string::npos) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    last_message += text;
}

std::string take_message(const char* fallback) {
    std::string m = last_message.empty() ? fallback : last_message;
    last_message.clear();
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    size_t nl = m.find('\n');
    if (nl != std::string::npos) m.resize(nl);
    return m;
}

int refuse_file(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url);
int refuse_network(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url);
int refuse_write(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url);

// One start for the libraries: the parser's globals, no network for any
// entity, and what stylesheets may never do.
void start_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlMemSetup(counted_free, counted_malloc, counted_realloc, counted_strdup);
        xmlInitParser();
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
        xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, refuse_write);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, refuse_write);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, refuse_write);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, refuse_network);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, refuse_file);
        xsltSetDefaultSecurityPrefs(prefs);
    });
    xmlSetStructuredErrorFunc(nullptr, keep_message);
    xmlSetGenericErrorFunc(nullptr, keep_generic);
    xsltSetGenericErrorFunc(nullptr, keep_generic);
}

// One document's nodes, alive while any wrapper holds the tree.
class tree : public com::counted {
public:
    explicit tree(xmlDocPtr doc) : doc_(doc) {}
    ~tree() override {
        // Only the cut-out nodes that are not inside another are freed by
        // hand: the rest go with the node that holds them, or the document.
        std::vector<xmlNodePtr> tops;
        for (xmlNodePtr n : loose_)
            if (!n->parent) tops.push_back(n);
        for (xmlNodePtr n : tops) xmlFreeNode(n);
        xmlFreeDoc(doc_);
    }
    xmlDocPtr doc() const { return doc_; }
    void keep(xmlNodePtr n) { loose_.insert(n); }

private:
    xmlDocPtr doc_;
    std::set<xmlNodePtr> loose_;
};
using tree_ref = com::ref<tree>;

// Cuts a node out of its parent into the tree's keeping.
void cut(const tree_ref& t, xmlNodePtr n) {
    xmlUnlinkNode(n);
    t->keep(n);
}

// Puts a node last under parent without merging texts (libxml2's own
// append frees a text it merges, which a wrapper may hold).
void link_last(xmlNodePtr parent, xmlNodePtr child) {
    xmlUnlinkNode(child);
    child->parent = parent;
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
}

std::string serialise(xmlNodePtr n) {
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return std::string();
    std::string out;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save) {
        if (n->type == XML_DOCUMENT_NODE) {
            for (xmlNodePtr c = n->children; c; c = c->next)
                if (c->type != XML_DTD_NODE) xmlSaveTree(save, c);
        } else {
            xmlSaveTree(save, n);
        }
        xmlSaveClose(save);
        out.assign(C(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return out;
}

std::string content_of(xmlNodePtr n) {
    xmlChar* text = xmlNodeGetContent(n);
    std::string out = text ? C(text) : "";
    xmlFree(text);
    return out;
}

// What a parse answers besides the document.
struct parse_result {
    LONG line = 0, linepos = 0;
    std::string reason, src_text;
};

// The parser's hooks: a document type declaration and nesting past the
// limit stop the parse where they stand.
struct guard {
    int depth = 0;
    std::string refusal;
    // The first error, where the text stopped being well-formed.
    bool failed = false;
    std::string reason;
    int line = 0, column = 0;
    xmlSAXHandlerPtr sax = nullptr;
};

void stop(xmlParserCtxtPtr ctxt, const char* why) {
    auto* g = static_cast<guard*>(ctxt->_private);
    if (g->refusal.empty()) g->refusal = why;
    xmlStopParser(ctxt);
}

void on_error(void* user, xmlErrorPtr e) {
    auto* g = static_cast<guard*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    if (!e || g->failed || e->level < XML_ERR_ERROR) return;
    g->failed = true;
    g->reason = e->message ? e->message : "the text is not well-formed";
    while (!g->reason.empty() && g->reason.back() == '\n') g->reason.pop_back();
    g->line = e->line;
    g->column = e->int2;
}

void on_doctype(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    stop(static_cast<xmlParserCtxtPtr>(user), "a document type declaration is not read");
}

void on_start(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespaces,
              const xmlChar** ns, int attributes, int defaulted, const xmlChar** attrs) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* g = static_cast<guard*>(ctxt->_private);
    if (++g->depth > nesting_limit) return stop(ctxt, "elements nest deeper than 1000 levels");
    xmlSAX2StartElementNs(user, local, prefix, uri, namespaces, ns, attributes, defaulted, attrs);
}

void on_end(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto* g = static_cast<guard*>(static_cast<xmlParserCtxtPtr>(user)->_private);
    --g->depth;
    xmlSAX2EndElementNs(user, local, prefix, uri);
}

std::string line_text(std::string_view text, LONG line) {
    size_t at = 0;
    for (LONG l = 1; l < line && at != std::string::npos; ++l) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at > text.size()) return std::string();
    size_t end = text.find('\n', at);
    std::string out(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
}

}  // namespace

xmlDocPtr xml_parse_guarded(std::string_view text, xml_parse_error* error) {
    static const char name[] = "xml_parse_guarded";
    start_libraries();
    *error = xml_parse_error{};
    const long long limit = port::xml_max_bytes();
    if (static_cast<unsigned long long>(text.size()) > static_cast<unsigned long long>(limit)) {
        error->reason = "the text is larger than " + std::to_string(limit) + " bytes";
        log_line(log_level::error, name, "%s", error->reason.c_str());
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        error->reason = "no memory for the parser";
        return nullptr;
    }
    guard g;
    ctxt->_private = &g;
    ctxt->sax->internalSubset = on_doctype;
    ctxt->sax->startElementNs = on_start;
    ctxt->sax->endElementNs = on_end;
    ctxt->sax->serror = on_error;
    // Huge lifts libxml2's own nesting cap of 256 so that the limit above
    // is the one met; the size is capped before.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    bool ok = doc && ctxt->wellFormed && g.refusal.empty();
    if (ok && doc->version && std::strcmp(C(doc->version), "1.0") != 0) {
        g.refusal = "only XML 1.0 documents are read";
        ok = false;
    }
    if (!ok) {
        if (!g.refusal.empty()) {
            error->reason = g.refusal;
            error->line = ctxt->input ? ctxt->input->line : 0;
            error->linepos = ctxt->input ? ctxt->input->col : 0;
        } else if (g.failed) {
            error->reason = g.reason;
            error->line = g.line;
            error->linepos = g.column;
        } else {
            error->reason = "the text is not a well-formed document";
        }
        error->src_text = line_text(text, error->line);
        xmlFreeDoc(doc);
        doc = nullptr;
        log_line(log_level::info, name, "refused at line %ld, position %ld: %s", static_cast<long>(error->line),
                 static_cast<long>(error->linepos), error->reason.c_str());
    }
    xmlFreeParserCtxt(ctxt);
    last_message.clear();
    return doc;
}

namespace {

class document;
class node;

com::ref<com::dispatch> wrap(const tree_ref& t, xmlNodePtr n);

// What the objects of this file share: the tree and the node behind a
// dispatch object of theirs.
class dom_object : public com::dispatch {
public:
    virtual tree_ref tree_of() const = 0;
    virtual xmlNodePtr node_of() const = 0;
};

dom_object* dom_of(const variant& v) {
    const variant* p = v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? v.pvarVal : &v;
    if (p->vt != VT_DISPATCH || !p->pdispVal) return nullptr;
    return dynamic_cast<dom_object*>(p->pdispVal);
}

HRESULT text_arg(const variant* args, size_t count, size_t index, std::string* out) {
    if (count <= index) return DISP_E_BADPARAMCOUNT;
    variant v;
    HRESULT hr = com::coerce(args[index], VT_BSTR, &v);
    if (FAILED(hr)) return hr;
    *out = com::utf8_of(v.bstrVal);
    return S_OK;
}

HRESULT raise(EXCEPINFO* ex, const char* log_name, const std::string& description) {
    log_line(log_level::error, log_name, "%s", description.c_str());
    return com::fail(ex, description.c_str(), xml_failure);
}

class parse_error_object : public com::dispatch {
public:
    explicit parse_error_object(xml_parse_error e) : e_(std::move(e)) {}

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant*, size_t count, variant* result, EXCEPINFO*) override {
        if (!(kind & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (count) return DISP_E_BADPARAMCOUNT;
        switch (id) {
        case reason: *result = variant::text(e_.reason); return S_OK;
        case srcText: *result = variant::text(e_.src_text); return S_OK;
        case line: *result = variant::i4(e_.line); return S_OK;
        case linepos: *result = variant::i4(e_.linepos); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    xml_parse_error e_;
};

class node_list : public com::dispatch {
public:
    node_list(tree_ref t, std::vector<xmlNodePtr> nodes) : t_(std::move(t)), nodes_(std::move(nodes)) {}

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) override {
        if (!(kind & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (id == length) {
            *result = variant::i4(static_cast<LONG>(nodes_.size()));
            return S_OK;
        }
        if (id != item) return DISP_E_MEMBERNOTFOUND;
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        variant index;
        HRESULT hr = com::coerce(args[0], VT_I4, &index);
        if (FAILED(hr)) return hr;
        // Past the end is no node, as the component's lists answer.
        if (index.lVal >= 0 && static_cast<size_t>(index.lVal) < nodes_.size())
            *result = variant::object(wrap(t_, nodes_[index.lVal]).get());
        else
            *result = variant::object(nullptr);
        return S_OK;
    }

private:
    tree_ref t_;
    std::vector<xmlNodePtr> nodes_;
};

bool is_ancestor_or_self(xmlNodePtr a, xmlNodePtr n) {
    for (; n; n = n->parent)
        if (n == a) return true;
    return false;
}

// The members every node answers; the document adds its own.
HRESULT node_member(const tree_ref& t, xmlNodePtr n, DISPID id, WORD kind, variant* args, size_t count,
                    variant* result, EXCEPINFO* ex);

// The stylesheet's folder, or empty: documents made by loadXML have none,
// so their stylesheets read no file at all.
std::string folder_of(xsltTransformContextPtr ctxt) {
    if (!ctxt || !ctxt->style || !ctxt->style->doc || !ctxt->style->doc->URL) return std::string();
    std::string url = C(ctxt->style->doc->URL);
    if (url.compare(0, 7, "file://") == 0) url.erase(0, 7);
    if (url.empty() || url[0] != '/') return std::string();
    return url.substr(0, url.rfind('/') + 1);
}

struct transform_state {
    bool refused = false;
    std::string what;
};

void note_refusal(xsltTransformContextPtr ctxt, std::string what) {
    if (!ctxt || !ctxt->_private) return;
    auto* s = static_cast<transform_state*>(ctxt->_private);
    if (!s->refused) s->what = std::move(what);
    s->refused = true;
}

int refuse_file(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url) {
    std::string folder = folder_of(ctxt);
    std::string path = url ? url : "";
    if (path.compare(0, 7, "file://") == 0) path.erase(0, 7);
    bool inside = !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
                  path.find('/', folder.size()) == std::string::npos && path.find("..") == std::string::npos;
    if (inside) return 1;
    note_refusal(ctxt, std::string("a stylesheet reads nothing outside its own folder: not ") + (url ? url : ""));
    return 0;
}

int refuse_network(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url) {
    note_refusal(ctxt, std::string("a stylesheet reads nothing outside its own folder: not ") + (url ? url : ""));
    return 0;
}

int refuse_write(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* url) {
    note_refusal(ctxt, std::string("a stylesheet writes nothing: not ") + (url ? url : ""));
    return 0;
}

// Compiles a parsed stylesheet document, which the stylesheet then owns:
// null with why when it is none (the document is freed either way).
xsltStylesheetPtr compile_sheet(xmlDocPtr doc, std::string* why) {
    xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);
    if (!style || style->errors) {
        *why = "the stylesheet cannot be compiled: " + take_message("the stylesheet is not one");
        if (style) xsltFreeStylesheet(style);
        else xmlFreeDoc(doc);
        return nullptr;
    }
    return style;
}

// One run of a compiled stylesheet under the guards: the result document,
// or null with why. When text is given, the result is written into it as
// the stylesheet's output asks, within the same memory budget.
xmlDocPtr run_stylesheet(xsltStylesheetPtr style, xmlDocPtr source, std::string* text, std::string* why) {
    start_libraries();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, source);
    if (!ctxt) {
        *why = "no memory for the transform";
        return nullptr;
    }
    transform_state state;
    ctxt->_private = &state;
    ctxt->opLimit = operation_limit();
    if (ctxt->xpathCtxt) ctxt->xpathCtxt->opLimit = ctxt->opLimit;
    xsltSetCtxtParseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlDocPtr out = nullptr;
    xmlChar* written = nullptr;
    int size = 0, saved = -1;
    bool over = false;
    long long cap = 0;
    {
        transform_budget budget;
        out = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
        if (out && text && !budget.over()) saved = xsltSaveResultToString(&written, &size, out, style);
        over = budget.over();
        cap = budget.cap();
    }
    bool ok = false;
    if (state.refused) {
        *why = state.what;
    } else if (over) {
        take_message("");
        *why = "the transform needs more than " + std::to_string(cap) + " bytes: refused";
    } else if (!out || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) {
        *why = "the transform failed: " + take_message("no result");
    } else if (text && saved != 0) {
        *why = "the result cannot be written as text";
    } else {
        ok = true;
        if (text) text->assign(written ? C(written) : "", written ? size : 0);
    }
    xmlFree(written);
    if (!ok) {
        xmlFreeDoc(out);
        out = nullptr;
    }
    xsltFreeTransformContext(ctxt);
    last_message.clear();
    return out;
}

HRESULT transform(const tree_ref& t, xmlNodePtr n, dom_object* sheet, variant* result, EXCEPINFO* ex) {
    static const char name[] = "xml_document::transformNode";
    start_libraries();
    if (!sheet) return raise(ex, name, "transformNode takes a stylesheet node");
    xmlNodePtr sheet_node = sheet->node_of();
    // libxslt owns the document it compiles, so it gets a copy.
    xmlDocPtr copy = nullptr;
    if (sheet_node->type == XML_DOCUMENT_NODE) {
        copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(sheet_node), 1);
    } else {
        copy = xmlNewDoc(X("1.0"));
        if (copy) xmlDocSetRootElement(copy, xmlDocCopyNode(sheet_node, copy, 1));
    }
    if (!copy) return raise(ex, name, "no memory for the stylesheet");
    std::string why;
    xsltStylesheetPtr style = compile_sheet(copy, &why);
    if (!style) return raise(ex, name, why);
    xmlDocPtr source = t->doc();
    xmlDocPtr own_source = nullptr;
    if (n->type != XML_DOCUMENT_NODE) {
        own_source = xmlNewDoc(X("1.0"));
        xmlDocSetRootElement(own_source, xmlDocCopyNode(n, own_source, 1));
        source = own_source;
    }
    std::string text;
    xmlDocPtr out = run_stylesheet(style, source, &text, &why);
    HRESULT hr = S_OK;
    if (out) *result = variant::text(text);
    else hr = raise(ex, name, why);
    xmlFreeDoc(out);
    xmlFreeDoc(own_source);
    xsltFreeStylesheet(style);
    return hr;
}

// The nodes a query selects from n, namespace nodes left out (they are
// copies the query owns): 0, or -1 with why.
int select_nodes(xmlDocPtr doc, xmlNodePtr n, const std::string& query, std::vector<xmlNodePtr>* nodes,
                 std::string* why) {
    start_libraries();
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    if (!ctxt) {
        *why = "no memory for the query";
        return -1;
    }
    ctxt->node = n;
    ctxt->opLimit = operation_limit();
    xmlXPathObjectPtr found = xmlXPathEvalExpression(X(query.c_str()), ctxt);
    int rc = 0;
    if (!found) {
        *why = "\"" + query + "\" is no query: " + take_message("it cannot be evaluated");
        rc = -1;
    } else if (found->type != XPATH_NODESET) {
        *why = "\"" + query + "\" does not select nodes";
        rc = -1;
    } else if (found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
            xmlNodePtr m = found->nodesetval->nodeTab[i];
            if (m->type != XML_NAMESPACE_DECL) nodes->push_back(m);
        }
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(ctxt);
    last_message.clear();
    return rc;
}

HRESULT select(const tree_ref& t, xmlNodePtr n, const std::string& query, bool one, variant* result,
               EXCEPINFO* ex) {
    static const char name[] = "xml_document::selectNodes";
    std::vector<xmlNodePtr> nodes;
    std::string why;
    if (select_nodes(t->doc(), n, query, &nodes, &why) != 0) return raise(ex, name, why);
    if (one)
        *result = variant::object(nodes.empty() ? nullptr : wrap(t, nodes[0]).get());
    else
        *result = variant::object(com::make<node_list>(t, std::move(nodes)).get());
    return S_OK;
}

HRESULT node_member(const tree_ref& t, xmlNodePtr n, DISPID id, WORD kind, variant* args, size_t count,
                    variant* result, EXCEPINFO* ex) {
    static const char name[] = "xml_document::node";
    const bool get = kind & DISPATCH_PROPERTYGET, put = kind & DISPATCH_PROPERTYPUT,
               method = kind & DISPATCH_METHOD;
    std::string s;
    HRESULT hr;
    switch (id) {
    case nodeType:
        if (!get) break;
        *result = variant::i4(n->type == XML_HTML_DOCUMENT_NODE ? 9 : static_cast<LONG>(n->type));
        return S_OK;
    case parentNode:
        if (!get) break;
        *result = variant::object(n->parent ? wrap(t, n->parent).get() : nullptr);
        return S_OK;
    case hasChildNodes:
        if (!method && !get) break;
        *result = variant::boolean(n->type != XML_ATTRIBUTE_NODE ? n->children != nullptr : false);
        return S_OK;
    case tagName:
        if (!get) break;
        *result = variant::text(n->name ? C(n->name) : "");
        return S_OK;
    case xml:
        if (!get) break;
        *result = variant::text(serialise(n));
        return S_OK;
    case text:
        if (put) {
            if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
            if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) {
                // The children go into the tree's keeping: a wrapper may hold one.
                while (n->children) cut(t, n->children);
                xmlNodePtr child = xmlNewDocTextLen(t->doc(), X(s.c_str()), static_cast<int>(s.size()));
                if (!child) return raise(ex, name, "no memory for the text");
                link_last(n, child);
            } else {
                xmlNodeSetContentLen(n, nullptr, 0);
                xmlNodeAddContentLen(n, X(s.c_str()), static_cast<int>(s.size()));
            }
            return S_OK;
        }
        if (!get) break;
        *result = variant::text(content_of(n));
        return S_OK;
    case getAttribute: {
        if (!method) break;
        if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
        xmlChar* value = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, X(s.c_str())) : nullptr;
        *result = value ? variant::text(C(value)) : variant::null();
        xmlFree(value);
        return S_OK;
    }
    case setAttribute: {
        if (!method) break;
        if (count != 2) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
        std::string value;
        if (FAILED(hr = text_arg(args, count, 1, &value))) return hr;
        if (n->type != XML_ELEMENT_NODE) return raise(ex, name, "only an element has attributes");
        if (xmlValidateName(X(s.c_str()), 0) != 0) return raise(ex, name, "\"" + s + "\" is no attribute name");
        if (!xmlSetProp(n, X(s.c_str()), X(value.c_str()))) return raise(ex, name, "the attribute cannot be set");
        return S_OK;
    }
    case appendChild: {
        if (!method) break;
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        dom_object* other = dom_of(args[0]);
        if (!other) return raise(ex, name, "appendChild takes a node");
        xmlNodePtr child = other->node_of();
        if (child->type == XML_DOCUMENT_NODE || child->type == XML_ATTRIBUTE_NODE)
            return raise(ex, name, "a document or an attribute is no child");
        if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE)
            return raise(ex, name, "only an element or the document takes children");
        if (other->tree_of().get() != t.get()) {
            // A node of another document comes as a copy: each tree frees
            // only its own nodes.
            child = xmlDocCopyNode(child, t->doc(), 1);
            if (!child) return raise(ex, name, "the node cannot be copied");
            t->keep(child);
        } else if (is_ancestor_or_self(child, n)) {
            return raise(ex, name, "a node cannot be put inside itself");
        }
        if (n->type == XML_DOCUMENT_NODE && child->type == XML_ELEMENT_NODE && xmlDocGetRootElement(t->doc()) &&
            xmlDocGetRootElement(t->doc()) != child)
            return raise(ex, name, "a document has only one top element");
        if (child->parent == nullptr) t->keep(child);
        link_last(n, child);
        *result = variant::object(wrap(t, child).get());
        return S_OK;
    }
    case removeChild: {
        if (!method) break;
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        dom_object* other = dom_of(args[0]);
        if (!other || other->tree_of().get() != t.get() || other->node_of()->parent != n ||
            other->node_of()->type == XML_ATTRIBUTE_NODE)
            return raise(ex, name, "removeChild takes a child of the node");
        cut(t, other->node_of());
        *result = variant::object(wrap(t, other->node_of()).get());
        return S_OK;
    }
    case selectNodes:
    case selectSingleNode:
        if (!method) break;
        if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
        return select(t, n, s, id == selectSingleNode, result, ex);
    case transformNode:
        if (!method) break;
        if (count != 1) return DISP_E_BADPARAMCOUNT;
        return transform(t, n, dom_of(args[0]), result, ex);
    default:
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
}

class node : public dom_object {
public:
    node(tree_ref t, xmlNodePtr n) : t_(std::move(t)), n_(n) {}
    tree_ref tree_of() const override { return t_; }
    xmlNodePtr node_of() const override { return n_; }

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override {
        return node_member(t_, n_, id, kind, args, count, result, ex);
    }

private:
    tree_ref t_;
    xmlNodePtr n_;
};

com::ref<com::dispatch> wrap(const tree_ref& t, xmlNodePtr n) { return com::make<node>(t, n); }

tree_ref new_tree() {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    return doc ? com::make<tree>(doc) : tree_ref();
}

// Where save writes: a file under the root folder once links are resolved.
bool save_target(const std::string& path, std::string* out) {
    std::string mapped = port::map_path(path.c_str());
    std::string root = port::root_folder();
    if (path.find("..") != std::string::npos) return false;
    if (mapped.size() <= root.size() + 1 || mapped.back() == '/' || !port::resolves_under_root(mapped)) return false;
    *out = mapped;
    return true;
}

class document : public dom_object {
public:
    document() : t_(new_tree()) {}
    tree_ref tree_of() const override { return t_; }
    xmlNodePtr node_of() const override { return reinterpret_cast<xmlNodePtr>(t_->doc()); }

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override {
        static const char name[] = "xml_document::document";
        if (!t_) return com::fail(ex, "no memory for the document", E_OUTOFMEMORY);
        const bool get = kind & DISPATCH_PROPERTYGET, method = kind & DISPATCH_METHOD;
        std::string s;
        HRESULT hr;
        switch (id) {
        case documentElement: {
            if (!get) break;
            xmlNodePtr root = xmlDocGetRootElement(t_->doc());
            *result = variant::object(root ? wrap(t_, root).get() : nullptr);
            return S_OK;
        }
        case createElement: {
            if (!method) break;
            if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
            if (xmlValidateName(X(s.c_str()), 0) != 0) return raise(ex, name, "\"" + s + "\" is no element name");
            xmlNodePtr e = xmlNewDocNode(t_->doc(), nullptr, X(s.c_str()), nullptr);
            if (!e) return raise(ex, name, "no memory for the element");
            t_->keep(e);
            *result = variant::object(wrap(t_, e).get());
            return S_OK;
        }
        case parseError:
            if (!get) break;
            *result = variant::object(com::make<parse_error_object>(error_).get());
            return S_OK;
        case loadXML: {
            if (!method) break;
            if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
            xmlDocPtr doc = xml_parse_guarded(s, &error_);
            // A failed load leaves an empty document, as the component's does.
            tree_ref fresh = doc ? com::make<tree>(doc) : new_tree();
            if (!fresh) return com::fail(ex, "no memory for the document", E_OUTOFMEMORY);
            t_ = fresh;
            *result = variant::boolean(doc != nullptr);
            return S_OK;
        }
        case save: {
            if (!method) break;
            if (FAILED(hr = text_arg(args, count, 0, &s))) return hr;
            return write(s, ex);
        }
        case tagName:
        case getAttribute:
        case setAttribute:
            break;
        default:
            return node_member(t_, node_of(), id, kind, args, count, result, ex);
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    HRESULT write(const std::string& path, EXCEPINFO* ex) {
        static const char name[] = "xml_document::save";
        std::string target;
        if (!save_target(path, &target)) return raise(ex, name, "\"" + path + "\" names no file under the root folder");
        std::string text = "<?xml version=\"1.0\"?>\n" + serialise(node_of()) + "\n";
        // Written beside the target and renamed over it: never half a file.
        std::string temp = target + ".XXXXXX";
        int fd = mkstemp(&temp[0]);
        if (fd < 0) return raise(ex, name, "\"" + target + "\" cannot be written: " + std::strerror(errno));
        port::own_new_file(fd, 0640, port::site_creation_modes());
        bool ok = true;
        for (size_t done = 0; ok && done < text.size();) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = ::close(fd) == 0 && ok;
        if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
        if (!ok) {
            int e = errno;
            unlink(temp.c_str());
            return raise(ex, name, "\"" + target + "\" cannot be written: " + std::strerror(e));
        }
        return S_OK;
    }

    tree_ref t_;
    xml_parse_error error_;
};

}  // namespace

com::ref<com::dispatch> make_xml_document() { return com::make<document>(); }

void xml_doc_free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

xml_stylesheet::~xml_stylesheet() {
    if (style_) xsltFreeStylesheet(style_);
}

int xml_stylesheet::compile(const std::string& text, xml_parse_error* error) {
    static const char name[] = "xml_stylesheet::compile";
    if (style_) xsltFreeStylesheet(style_);
    style_ = nullptr;
    xmlDocPtr doc = xml_parse_guarded(text, error);
    if (!doc) return -1;
    std::string why;
    style_ = compile_sheet(doc, &why);
    if (style_) return 0;
    log_line(log_level::error, name, "%s", why.c_str());
    *error = xml_parse_error{};
    error->reason = why;
    return -2;
}

xml_doc_ptr xml_stylesheet::apply(_xmlDoc* source, std::string* why) const {
    static const char name[] = "xml_document::transformNode";
    if (!style_ || !source) {
        *why = "transformNode takes a stylesheet node";
    } else {
        xml_doc_ptr out(run_stylesheet(style_, source, nullptr, why));
        if (out) return out;
    }
    log_line(log_level::error, name, "%s", why->c_str());
    return nullptr;
}

int xml_select(_xmlNode* context, const std::string& query, std::vector<_xmlNode*>& out, std::string* why) {
    static const char name[] = "xml_document::selectNodes";
    if (context && select_nodes(context->doc, context, query, &out, why) == 0) return 0;
    if (!context) *why = "no node to query";
    log_line(log_level::error, name, "%s", why->c_str());
    return -1;
}

std::string xml_text_of(_xmlNode* node) { return node ? serialise(node) : std::string(); }

}  // namespace components
}  // namespace port
