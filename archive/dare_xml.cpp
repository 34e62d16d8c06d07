/*
 * Parses stored XML text through one shared Xerces-C DOM parser and hands out handles to the
 * elements of the resulting documents. Text enters at dare_xml_base_class::read_from_text, goes
 * through parse(), which checks its size, takes the parser lock and builds the tree, and comes
 * back as a shared owner that replaces the object's old document. adopt_document() also enters
 * each document in a registry, where dare_document_owner() finds the owner again from a bare node.
 * Creating, parsing and changing nodes runs inside catch_library(), which turns the library's
 * exceptions into DARE_BAD_VALUE. The library starts with the first call of instance(), so a
 * document can only come into being after that.
 */
#include "archive/dare_xml.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/dare_status.h"
#include "base/norva_log.h"
#include "port/core/config.h"
#include "port/core/unicode.h"

using namespace XERCES_CPP_NAMESPACE;

namespace {

// Entity expansions one document may make: the system's own documents make
// none (nor can any: a document type declaration is refused), so this only
// backs that refusal up.
const XMLSize_t ENTITY_EXPANSION_LIMIT = 1000;
// Element nesting a parsed document may have: the system's own documents
// nest four deep, and the library copies trees by recursion.
const int NESTING_LIMIT = 1000;
// The message spells out the value of NESTING_LIMIT, so the two have to change together.
const XMLCh NESTING_REFUSAL[] = u"elements nest deeper than 1000 levels";

// Documents adopted and not yet released. adopt_document() adds one, its deleter takes one off,
// and the library's destructor reads the count to decide whether it may shut the library down.
std::atomic<int> living_documents{0};

// The owner of each document these classes made, so that a handle made
// from a bare node shares it.
struct owner_registry {
    // Guards the map, because one thread may adopt a document while another drops the last handle
    // to a different one.
    std::mutex lock;
    // Weak pointers, so that being listed here does not keep a document alive; a strong one would
    // stop the deleter from ever running.
    std::unordered_map<const DOMDocument*, std::weak_ptr<DOMDocument>> owners;
};
owner_registry& registry() {
    static owner_registry* r = new owner_registry;  // used until the last document goes
    return *r;
}

// Characters an XML 1.0 document can hold.
bool is_xml_char(int32_t c) {
    // Surrogate units, 0xD800 to 0xDFFF, fall in the gap between two ranges and fail this test.
    // to_dom() therefore leaves them out before it asks: a character above 0xFFFF arrives as two
    // such units and would otherwise be replaced by two U+FFFD.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// UTF-8 text as DOM text. Bytes that are not UTF-8 and characters a
// document cannot hold become U+FFFD, so that whatever is set here is
// written as markup that parses again.
std::u16string to_dom(const char* text) {
    // A null text gives an empty string, so callers can pass optional names and values straight
    // through and use c_str() on the result.
    if (!text) return std::u16string();
    std::u16string out = port::utf16_of(text);
    // The converter makes no lone surrogates: the others stand alone.
    for (char16_t& unit : out)
        if ((unit < 0xD800 || unit > 0xDFFF) && !is_xml_char(unit)) unit = 0xFFFD;
    return out;
}

// Adds to what out already holds and does not clear it; a null text adds nothing. The view is
// built from a bare pointer, so the text must end with a zero unit.
void append_utf8(norva_string_class& out, const XMLCh* text) {
    if (!text) return;
    const std::string utf8 = port::utf8_of(std::u16string_view(text));
    out.append(utf8.data(), static_cast<int32_t>(utf8.size()));
}

// Names and values compare as the system's texts do: letters A to Z
// without regard to case.
bool same_caseless(const XMLCh* a, const XMLCh* b) {
    // Null and empty count as the same text, so a null on one side matches only null or empty on
    // the other.
    if (!a || !b) return (!a || !*a) && (!b || !*b);
    for (;; ++a, ++b) {
        XMLCh x = *a, y = *b;
        // Only the 26 ASCII letters are folded: "Name" matches "NAME", but an accented capital
        // does not match its small form.
        if (x >= u'A' && x <= u'Z') x = static_cast<XMLCh>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<XMLCh>(y - u'A' + u'a');
        if (x != y) return false;
        // Both units are equal at this point, so a zero in x means that both texts end here
        // together.
        if (!x) return true;
    }
}

// The message of any exception the library throws.
template <class F>
int catch_library(const char* name, const char* failure, norva_string_class* message, F body) {
    // Filled only in the handlers below. When the body returns normally, neither the caller's
    // message nor the log is touched from here.
    norva_string_class text;
    try {
        // The body's own code passes through unchanged, so a body can also report a failure
        // without throwing. Exceptions of types not listed below leave this function.
        return body();
    } catch (const SAXParseException& e) {
        // SAXParseException derives from SAXException, so its handler has to come first; in the
        // other order the line and column would be lost.
        append_utf8(text, e.getMessage());
        text += " (line ";
        text += static_cast<long long>(e.getLineNumber());
        text += ", column ";
        text += static_cast<long long>(e.getColumnNumber());
        text += ")";
    } catch (const SAXException& e) {
        append_utf8(text, e.getMessage());
    } catch (const XMLException& e) {
        append_utf8(text, e.getMessage());
    } catch (const DOMException& e) {
        append_utf8(text, e.getMessage());
    } catch (const OutOfMemoryException&) {
        text = "out of memory";
    }
    // A caller that passes a message gets the text and does its own reporting; without one the
    // failure is logged here, under the given name and failure text.
    if (message) {
        *message = text;
    } else {
        norva_log_error() << name << failure << "  Exception message:" << text << norva_log_eol;
    }
    return DARE_BAD_VALUE;
}

DOMDocument* document_of(DOMNode* node) {
    // For a document node getOwnerDocument() returns null by the DOM standard, which is why the
    // document itself is handled apart.
    if (!node) return nullptr;
    if (node->getNodeType() == DOMNode::DOCUMENT_NODE) return static_cast<DOMDocument*>(node);
    return node->getOwnerDocument();
}

DOMElement* as_element(DOMNode* node) {
    // Null for a null node as well as for text, comment and document nodes, so one test of the
    // result covers each of these cases.
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(node) : nullptr;
}

// Outside entities (and the outside DTD) read as nothing: no file or
// address named by a stored document is ever opened.
class refusing_resolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override {
        static const XMLByte nothing[] = {0};
        // The parser takes over the returned source and deletes it, hence the new. The last
        // argument says that the bytes are not handed over with it; they are static and outlive
        // the source.
        return new MemBufInputSource(nothing, 0, "dare_xml_refused_entity", false);
    }
};

// A document that is not well-formed stops the parse with the library's
// message (the parser otherwise goes on and hands out what it built).
class stopping_error_handler : public ErrorHandler {
public:
    // Warnings and recoverable errors let the parse go on; only fatalError() ends it.
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    // The exception travels out of p.parse() to catch_library(), which adds line and column to the
    // message.
    void fatalError(const SAXParseException& e) override { throw e; }
    void resetErrors() override {}
};

// Takes over the document: from here on only the deleter may release it. Call it once per
// document, since a second owner would release the same document again.
dare_dom_document_ptr adopt_document(DOMDocument* document) {
    dare_dom_document_ptr owner(document, [](DOMDocument* d) {
        {
            // The entry goes before the release. Once the memory is free, a new document could get
            // the same address, and a late erase would then remove the entry of that new document.
            // The inner block also ends the lock before the possibly long release.
            owner_registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            r.owners.erase(d);
        }
        d->release();
        // Counted down only after the release, so that a count of 0 means no document still uses
        // the library's memory.
        living_documents.fetch_sub(1);
    });
    owner_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.owners[document] = owner;
    living_documents.fetch_add(1);
    return owner;
}

// Stops a parse as soon as it meets a document type declaration (the
// station writes none, and one entity of it referenced a thousand times
// turns a small text into gigabytes) or an element nested past the limit,
// so that no more is built of such a document than what came before.
class guarded_parser : public XercesDOMParser {
public:
    void startDocument() override {
        // The parser is reused, and a parse that was stopped in the middle leaves depth_ at the
        // level it had reached.
        depth_ = 0;
        XercesDOMParser::startDocument();
    }
    void startElement(const XMLElementDecl& declaration, const unsigned int url, const XMLCh* const prefix,
                      const RefVectorOf<XMLAttr>& attributes, const XMLSize_t count, const bool empty,
                      const bool root) override {
        // Kept so that an empty element can put the exact level back afterwards, whether or not
        // the base class calls endElement() for it in between.
        const int outer = depth_;
        // Tested before the base class builds the node. The root counts as level 1, so an element
        // at level 1000 is still built and one at level 1001 throws.
        if (++depth_ > NESTING_LIMIT) refuse(NESTING_REFUSAL);
        XercesDOMParser::startElement(declaration, url, prefix, attributes, count, empty, root);
        // An empty element has no end of its own to count.
        if (empty) depth_ = outer;
    }
    void endElement(const XMLElementDecl& declaration, const unsigned int url, const bool root,
                    const XMLCh* const prefix) override {
        --depth_;
        XercesDOMParser::endElement(declaration, url, root, prefix);
    }
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                     const bool) override {
        // The base class is not called, so nothing of the declaration enters the document.
        refuse(u"a document type declaration is not read");
    }

private:
    // The scanner's locator supplies the current position, so a refusal reports line and column
    // just as a syntax error does.
    [[noreturn]] void refuse(const XMLCh* message) { throw SAXParseException(message, *getScanner()->getLocator()); }

    // Number of elements open at the current point of the parse.
    int depth_ = 0;
};

}  // namespace

// --- the library and its parser -------------------------------------------------

struct dare_parser_initialization_class::parts {
    // Held for a whole parse, because there is one parser and it keeps the state of the running
    // document.
    std::mutex lock;
    std::unique_ptr<guarded_parser> parser;
    std::unique_ptr<SecurityManager> security;
    // The parser is given plain pointers to this resolver, the error handler and the security
    // manager and owns none of them, so they must stay in place for as long as it parses.
    refusing_resolver resolver;
    stopping_error_handler errors;
    DOMImplementation* implementation = nullptr;
};

dare_parser_initialization_class& dare_parser_initialization_class::instance() {
    // A local static: the language has it built once, by the first caller, even when several
    // threads arrive together.
    static dare_parser_initialization_class library;
    return library;
}

// ready_ starts at 0 and is set by the last step below, so an exception in any earlier step leaves
// it 0; parse() and create_document() then refuse to work.
dare_parser_initialization_class::dare_parser_initialization_class() : parts_(new parts), ready_(0) {
    static const char name[] = "dare_parser_initialization_class::parser_initialization_class";
    catch_library(name, ": Error during Xerces-c Initialization.", nullptr, [&]() {
        // Has to come before any other use of the library, the security manager and the parser
        // included.
        XMLPlatformUtils::Initialize();
        parts_->security.reset(new SecurityManager);
        parts_->security->setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
        parts_->parser.reset(new guarded_parser);
        XercesDOMParser& p = *parts_->parser;
        p.setValidationScheme(XercesDOMParser::Val_Never);
        // Without namespace processing a name such as "a:b" is one plain tag name, which suits
        // find_child(), as it compares whole tag names.
        p.setDoNamespaces(false);
        p.setDoSchema(false);
        p.setLoadExternalDTD(false);
        p.setSkipDTDValidation(true);
        p.setDisableDefaultEntityResolution(true);
        p.setXMLEntityResolver(&parts_->resolver);
        p.setErrorHandler(&parts_->errors);
        p.setSecurityManager(parts_->security.get());
        // Replacement text goes straight into the tree, so code that walks children meets no
        // entity reference nodes.
        p.setCreateEntityReferenceNodes(false);
        parts_->implementation = DOMImplementationRegistry::getDOMImplementation(u"Core");
        // The implementation is what create_document() calls, so without one the library counts as
        // not started.
        ready_ = parts_->implementation != nullptr;
        return DARE_OK;
    });
}

dare_parser_initialization_class::~dare_parser_initialization_class() {
    // Documents still held at program end outlive the library's memory
    // otherwise: then the library is left as it is.
    if (!ready_ || living_documents.load() != 0) return;
    // The parser goes first, as it still points to the security manager, and both go before
    // Terminate(), after which no object of the library may be used.
    parts_->parser.reset();
    parts_->security.reset();
    XMLPlatformUtils::Terminate();
}

int dare_parser_initialization_class::parse(const char* bytes, size_t size, const char* identifier,
                                            dare_dom_document_ptr& document, norva_string_class& message) {
    // The parser may not exist when start-up failed, so this test has to precede any use of it.
    if (!ready_) {
        message = "the XML library did not start";
        return DARE_BAD_VALUE;
    }
    // Refused before any of it is read: the component's parser has the
    // same limit.
    const long long limit = port::xml_max_bytes();
    // A text of exactly the limit still passes. The test stands before the lock, so an oversized
    // text is turned away without waiting for another thread's parse.
    if (static_cast<unsigned long long>(size) > static_cast<unsigned long long>(limit)) {
        message = "the text is larger than " + std::to_string(limit) + " bytes";
        return DARE_BAD_VALUE;
    }
    // Held to the end of the function, so the clean-up after a failed parse also happens before
    // the next thread gets the parser.
    std::lock_guard<std::mutex> hold(parts_->lock);
    XercesDOMParser& p = *parts_->parser;
    int rc = catch_library("", "", &message, [&]() {
        // The source only refers to the caller's bytes and does not free them, so they must stay
        // unchanged until parse() returns.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes), size, identifier, false);
        // The bytes outlive the parse: no copy of a large document.
        source.setCopyBufToStream(false);
        p.parse(source);
        // Takes the document out of the parser's ownership; otherwise the parser would free it
        // with its own pool while handles still point into it.
        DOMDocument* parsed = p.adoptDocument();
        if (!parsed) {
            message = "no document";
            return DARE_BAD_VALUE;
        }
        // Owned before the version test, so that the early return there releases the document by
        // itself.
        dare_dom_document_ptr owner = adopt_document(parsed);
        // Written text is XML 1.0 without a declaration: what only 1.1 can
        // hold would not parse again.
        if (parsed->getXmlVersion() && XMLString::equals(parsed->getXmlVersion(), u"1.1")) {
            message = "only XML 1.0 documents are read";
            return DARE_BAD_VALUE;
        }
        // Assigned only on success: after any failure the caller's pointer is what it was before
        // the call.
        document = std::move(owner);
        return DARE_OK;
    });
    // What a failed parse built goes now, not with the next parse.
    if (rc != DARE_OK) p.resetDocumentPool();
    return rc;
}

dare_dom_document_ptr dare_parser_initialization_class::create_document() {
    if (!ready_) return nullptr;
    dare_dom_document_ptr document;
    // When the library throws, the assignment does not happen and null is returned; the reason is
    // in the log.
    catch_library("dare_parser_initialization_class::create_document", ": Error creating xml document.", nullptr,
                  [&]() {
                      document = adopt_document(parts_->implementation->createDocument());
                      return DARE_OK;
                  });
    return document;
}

dare_dom_document_ptr dare_document_owner(dare_dom_node* node) {
    DOMDocument* document = document_of(node);
    if (!document) return nullptr;
    owner_registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto found = r.owners.find(document);
    // lock() gives null when the last owner has just gone but its deleter has not yet erased the
    // entry, so a dying document is not brought back.
    return found == r.owners.end() ? nullptr : found->second.lock();
}

const norva_string_class& dare_dom_string_to_text(const char16_t* text) {
    // One buffer per thread, so two results used side by side in one expression would both show
    // the later text.
    thread_local norva_string_class converted;
    converted = "";
    append_utf8(converted, text);
    return converted;
}

// --- dare_dom_element ------------------------------------------------------------

dare_dom_element::dare_dom_element() : node_(nullptr) {}

// A constructor returns no code, so is_null() is how a caller learns that the node was not
// accepted.
dare_dom_element::dare_dom_element(dare_dom_node* node) : node_(nullptr) { set_node(node); }

dare_dom_element::dare_dom_element(const dare_dom_element& other) : document_(other.document_), node_(other.node_) {}

dare_dom_element& dare_dom_element::operator=(const dare_dom_element& other) {
    document_ = other.document_;
    node_ = other.node_;
    return *this;
}

dare_dom_element::~dare_dom_element() = default;

int dare_dom_element::set_node(dare_dom_node* node) {
    clear();
    if (!node) return DARE_OK;
    // A bare node keeps nothing alive; the registry gives back the shared owner that the handle
    // has to hold along with it.
    dare_dom_document_ptr owner = dare_document_owner(node);
    if (!owner) return DARE_BAD_VALUE;
    document_ = std::move(owner);
    node_ = node;
    return DARE_OK;
}

void dare_dom_element::clear() {
    node_ = nullptr;
    document_.reset();
}

int dare_dom_element::initialize(const char* name) {
    static const char me[] = "dare_dom_element::initialize";
    dare_dom_document_ptr document = dare_parser_initialization_class::instance().create_document();
    if (!document) return DARE_BAD_VALUE;
    return catch_library(me, ": Error creating xml element.", nullptr, [&]() {
        // The element is created but not appended, so it is not the root of its new document. Both
        // fields are set after this call, so a name the library rejects leaves the handle as it
        // was.
        DOMElement* element = document->createElement(to_dom(name).c_str());
        document_ = document;
        node_ = element;
        return DARE_OK;
    });
}

int dare_dom_element::initialize(const char* name, const dare_dom_element& parent) {
    static const char me[] = "dare_dom_element::initialize";
    if (parent.is_null()) return initialize(name);
    DOMDocument* document = document_of(parent.node_);
    if (!document) return DARE_BAD_VALUE;
    // A handle may be passed as its own parent: the child is appended while node_ still names the
    // old element, and the handle then moves down to the new child.
    dare_dom_document_ptr owner = parent.document_;
    return catch_library(me, ": Error adding child node.", nullptr, [&]() {
        DOMElement* element = document->createElement(to_dom(name).c_str());
        parent.node_->appendChild(element);
        document_ = owner;
        node_ = element;
        return DARE_OK;
    });
}

int dare_dom_element::detach_from_tree() {
    static const char me[] = "dare_dom_element::detach_from_tree";
    if (!node_) return DARE_OK;
    // For a root element the parent is the document node, so detaching it leaves the document
    // without a root.
    DOMNode* parent = node_->getParentNode();
    if (!parent) return DARE_OK;
    return catch_library(me, ": Error removing element from xml document.", nullptr, [&]() {
        // The handle keeps pointing to the element, whose memory belongs to the document, so it
        // can be appended elsewhere afterwards.
        parent->removeChild(node_);
        return DARE_OK;
    });
}

int dare_dom_element::append_child(const dare_dom_element& child) {
    static const char me[] = "dare_dom_element::append_child";
    if (!node_ || !child.node_) return DARE_BAD_VALUE;
    DOMDocument* document = document_of(node_);
    return catch_library(me, ": Error appending xml child node.", nullptr, [&]() {
        if (document_of(child.node_) == document) {
            // Within one document this is a move: the DOM takes the child out of its present
            // parent before adding it here.
            node_->appendChild(child.node_);
        } else {
            // The DOM refuses nodes of another document, so a deep copy is added. The child handle
            // still names the original, and later changes through it do not reach the copy.
            node_->appendChild(document->importNode(child.node_, true));
        }
        return DARE_OK;
    });
}

int dare_dom_element::find_child(const char* tag_name, dare_dom_element& result) const {
    return find_child(tag_name, nullptr, nullptr, result);
}

int dare_dom_element::find_child(const char* tag_name, const char* attribute_name, const char* attribute_value,
                                 dare_dom_element& result) const {
    if (node_) {
        std::u16string tag = to_dom(tag_name);
        std::u16string attribute = to_dom(attribute_name), value = to_dom(attribute_value);
        // Looks at direct children only, in document order; deeper elements are not searched.
        for (DOMNode* n = node_->getFirstChild(); n; n = n->getNextSibling()) {
            DOMElement* e = as_element(n);
            if (!e || !same_caseless(e->getTagName(), tag.c_str())) continue;
            // A null attribute_name switches this test off. getAttribute() returns an empty text
            // for a missing attribute, so with a null value an element without the attribute
            // matches too.
            if (attribute_name && !same_caseless(e->getAttribute(attribute.c_str()), value.c_str())) continue;
            result.document_ = document_;
            result.node_ = e;
            return DARE_OK;
        }
    }
    result.clear();
    return DARE_BAD_VALUE;
}

// Shared by the first-child and next-sibling lookups. The result may be the handle itself, so a
// loop can step with e.get_next_sibling_element(e): after the last element e is cleared and the
// loop can end on is_null().
int dare_dom_element::first_element_from(dare_dom_node* start, dare_dom_element& result) const {
    for (DOMNode* n = start; n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        result.document_ = document_;
        result.node_ = n;
        return DARE_OK;
    }
    result.clear();
    return DARE_BAD_VALUE;
}

int dare_dom_element::get_first_child_element(dare_dom_element& result) const {
    if (!node_) return DARE_BAD_VALUE;
    return first_element_from(node_->getFirstChild(), result);
}

int dare_dom_element::get_next_sibling_element(dare_dom_element& result) const {
    if (!node_) return DARE_BAD_VALUE;
    return first_element_from(node_->getNextSibling(), result);
}

int dare_dom_element::get_name(norva_string_class& text) const {
    if (!node_) return DARE_BAD_VALUE;
    // Copied at once out of the thread's conversion buffer.
    text = dare_dom_string_to_text(node_->getNodeName());
    return DARE_OK;
}

int dare_dom_element::get_attribute(const char* name, norva_string_class& text) const {
    DOMElement* e = as_element(node_);
    if (!e) return DARE_BAD_VALUE;
    text = dare_dom_string_to_text(e->getAttribute(to_dom(name).c_str()));
    return DARE_OK;
}

int dare_dom_element::set_attribute(const char* name, const char* value) {
    static const char me[] = "dare_dom_element::set_attribute";
    DOMElement* e = as_element(node_);
    if (!e) return DARE_BAD_VALUE;
    return catch_library(me, ": Error setting xml node attribute.", nullptr, [&]() {
        // Replaces the value when the attribute already exists. A null value is stored as empty
        // text, and a name that XML does not allow makes the library throw.
        e->setAttribute(to_dom(name).c_str(), to_dom(value).c_str());
        return DARE_OK;
    });
}

int dare_dom_element::set_attributes(norva_list_class& pairs) {
    norva_iterator_class it(pairs);
    while (it.next()) {
        norva_string_pair_class* pair = norva_ref_list_element<norva_string_pair_class>(it.node());
        if (!pair) continue;
        int rc = set_attribute(pair->first.text(), pair->second.text());
        // Pairs set before the failure stay on the element; nothing is rolled back. When a name
        // occurs twice, the later value wins.
        if (rc != DARE_OK) return rc;
    }
    return DARE_OK;
}

int dare_dom_element::get_attributes(norva_list_class& pairs) const {
    DOMElement* e = as_element(node_);
    // A handle that is empty or names no element counts as having no attributes: success, with the
    // list left as it is.
    if (!e) return DARE_OK;
    DOMNamedNodeMap* attributes = e->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        DOMNode* a = attributes->item(i);
        auto* pair = new norva_string_pair_class;
        // Name and value go through the same conversion buffer, so each is copied into the pair
        // before the next conversion.
        pair->first = dare_dom_string_to_text(a->getNodeName());
        pair->second = dare_dom_string_to_text(a->getNodeValue());
        norva_ref_list_push_back(pairs, pair);
    }
    return DARE_OK;
}

int dare_dom_element::has_child_elements() const { return has_child_node_of_type(DOMNode::ELEMENT_NODE); }

int dare_dom_element::has_child_node_of_type(int node_type) const {
    if (!node_) return 0;
    for (DOMNode* n = node_->getFirstChild(); n; n = n->getNextSibling())
        if (n->getNodeType() == node_type) return 1;
    return 0;
}

int dare_dom_element::write_to_text(norva_string_class& text) const {
    if (!node_) return DARE_OK;
    // dare_write_node() appends, so the markup is gathered in a separate string; the caller's text
    // is replaced only when all of it was written.
    norva_string_class out;
    int rc = dare_write_node(node_, out);
    if (rc == DARE_OK) text = std::move(out);
    return rc;
}

// --- dare_xml_base_class ---------------------------------------------------------

dare_xml_base_class::dare_xml_base_class() = default;

dare_xml_base_class::~dare_xml_base_class() = default;

dare_dom_document* dare_xml_base_class::get_document() {
    // Made on first demand and then kept. When creation fails the pointer stays null, so the next
    // call tries again.
    if (!document_) document_ = dare_parser_initialization_class::instance().create_document();
    return document_.get();
}

int dare_xml_base_class::create_root_element(const char* name, dare_dom_element& element) {
    static const char me[] = "dare_xml_base_class::create_root_element";
    DOMDocument* document = get_document();
    if (!document) return DARE_BAD_VALUE;
    // A document can have only one root element, so an existing one is handed out with the failure
    // code, whatever its name.
    if (DOMElement* root = document->getDocumentElement()) {
        element.set_node(root);
        return DARE_BAD_VALUE;
    }
    return catch_library(me, ": Error creating xml root.", nullptr, [&]() {
        DOMElement* root = document->createElement(to_dom(name).c_str());
        // Appending to the document node itself is what makes the element the root.
        document->appendChild(root);
        element.set_node(root);
        return DARE_OK;
    });
}

int dare_xml_base_class::create_element(const char* name, dare_dom_element& element) {
    static const char me[] = "dare_xml_base_class::create_element";
    DOMDocument* document = get_document();
    if (!document) return DARE_BAD_VALUE;
    return catch_library(me, ": Error creating xml element.", nullptr, [&]() {
        // The element is not appended anywhere, so get_root_element() and write_to_text() do not
        // see it until the caller puts it into the tree.
        return element.set_node(document->createElement(to_dom(name).c_str()));
    });
}

int dare_xml_base_class::get_root_element(dare_dom_element& element) {
    // Uses document_ directly and not get_document(), so that asking for a root does not create a
    // document.
    DOMElement* root = document_ ? document_->getDocumentElement() : nullptr;
    if (!root) {
        element.clear();
        return DARE_BAD_VALUE;
    }
    return element.set_node(root);
}

int dare_xml_base_class::is_empty() {
    DOMElement* root = document_ ? document_->getDocumentElement() : nullptr;
    // Any child node counts, text and comments included, but attributes do not: a root written as
    // <a b="1"/> is still empty.
    return root && root->hasChildNodes() ? 0 : 1;
}

int dare_xml_base_class::read_from_text(const char* text) {
    static const char me[] = "dare_xml_base_class::read_from_text";
    // strlen() below needs a real pointer, so a null is replaced first.
    if (!text) text = "";
    dare_dom_document_ptr parsed;
    norva_string_class message;
    // parse() returns the message without logging it, so the failure is logged once, here.
    int rc = dare_parser_initialization_class::instance().parse(text, std::strlen(text), me, parsed, message);
    if (rc != DARE_OK) {
        norva_log_error() << me << ": An error occured during parsing   Message: " << message << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    // Handles to the old document stay valid, as they share its ownership, but they no longer
    // belong to this object's tree.
    document_ = std::move(parsed);
    return DARE_OK;
}

int dare_xml_base_class::write_to_text(norva_string_class& text) {
    dare_dom_element root;
    if (get_root_element(root) != DARE_OK) return DARE_BAD_VALUE;
    return root.write_to_text(text);
}
