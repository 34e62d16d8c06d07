// XML documents kept as text in the archive's tables (object documents,
// snapshots, print layouts and the like): a class that owns one DOM document
// of the XML library, a handle to one element of it, the one parser of the
// process and the writer that turns an element back into one line of UTF-8
// markup without a declaration. Failures are 22001.
//
// The library's DOM is owned by its documents, so the handles share the
// ownership of their document: a node lives, attached or not, while any
// holder of its document does. Documents and handles belong to the thread
// that uses them; any thread may parse.
#pragma once
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

using dare_dom_document = XERCES_CPP_NAMESPACE::DOMDocument;
using dare_dom_node = XERCES_CPP_NAMESPACE::DOMNode;
// The shared owner of a document; releasing the last one releases the
// document and every node in it.
using dare_dom_document_ptr = std::shared_ptr<dare_dom_document>;

// The library and its parser, started on first use and stopped at program
// end (unless documents are still held then). Parsing refuses a document
// type declaration (so no DTD is loaded and no entity expanded) and
// elements nested past 1000 levels as soon as it meets them, before more of
// the document is built.
class dare_parser_initialization_class {
public:
    static dare_parser_initialization_class& instance();
    ~dare_parser_initialization_class();
    dare_parser_initialization_class(const dare_parser_initialization_class&) = delete;
    dare_parser_initialization_class& operator=(const dare_parser_initialization_class&) = delete;

    // Whether the library started.
    int is_ready() const { return ready_; }
    // Parses the bytes into a new document: 0, or 22001 with the library's
    // message.
    int parse(const char* bytes, size_t size, const char* identifier, dare_dom_document_ptr& document,
              norva_string_class& message);
    // A new empty document; null when the library is not there.
    dare_dom_document_ptr create_document();

private:
    struct parts;
    dare_parser_initialization_class();
    std::unique_ptr<parts> parts_;
    int ready_;
};

// The shared owner of the document that holds the node (or is it); null
// for a node of a document no owner was made for.
dare_dom_document_ptr dare_document_owner(dare_dom_node* node);

// One attribute (name, value) as elements read and write them in lists.
typedef norva_string_pair_class xml_attribute_record;

// A DOM string as UTF-8 text in a buffer of the calling thread, which its
// next call overwrites: callers copy it at once. A null string is empty.
const norva_string_class& dare_dom_string_to_text(const char16_t* text);

class dare_dom_element {
public:
    dare_dom_element();
    // A handle to a node of a document these classes made (empty otherwise).
    explicit dare_dom_element(dare_dom_node* node);
    dare_dom_element(const dare_dom_element& other);
    dare_dom_element& operator=(const dare_dom_element& other);
    virtual ~dare_dom_element();

    // 0, or 22001 with the handle empty for a node of a foreign document.
    int set_node(dare_dom_node* node);
    void assign(const dare_dom_element& other) { *this = other; }
    void clear();
    bool is_null() const { return node_ == nullptr; }
    dare_dom_node* get_node() const { return node_; }
    const dare_dom_document_ptr& get_document() const { return document_; }

    // A new element of a new document of its own, in no tree.
    int initialize(const char* name);
    // The same under an empty parent; otherwise a new last child of parent.
    int initialize(const char* name, const dare_dom_element& parent);
    // Takes the element out of its parent; 0 also for an empty handle or an
    // element without parent.
    int detach_from_tree();
    // The child becomes the last child here; a child of another document is
    // copied whole and stays where it was.
    int append_child(const dare_dom_element& child);
    // The first child element whose name matches without regard to case
    // (and whose attribute matches, likewise): 0, or 22001 with the result
    // cleared.
    int find_child(const char* tag_name, dare_dom_element& result) const;
    int find_child(const char* tag_name, const char* attribute_name, const char* attribute_value,
                   dare_dom_element& result) const;
    // Elements only, skipping other nodes: 0; 22001 with the result cleared
    // when there is none, or untouched for an empty handle.
    int get_first_child_element(dare_dom_element& result) const;
    int get_next_sibling_element(dare_dom_element& result) const;

    int get_name(norva_string_class& text) const;
    // Empty text for an attribute the element does not have.
    int get_attribute(const char* name, norva_string_class& text) const;
    int set_attribute(const char* name, const char* value);
    // Pairs (name, value), each an xml_attribute_record in a norva_ref_node
    // node: set in list order, stopping at the first failure.
    int set_attributes(norva_list_class& pairs);
    // Appends one pair per attribute, in the library's order.
    int get_attributes(norva_list_class& pairs) const;
    // 1 when a child node is an element, else 0.
    int has_child_elements() const;
    // 1 when a child node is of the DOM node type, else 0.
    int has_child_node_of_type(int node_type) const;
    // The element and its subtree as markup in the text; an empty handle
    // leaves the text as it was. 0, 22001, or 22002 when the text cannot
    // grow.
    int write_to_text(norva_string_class& text) const;

private:
    // The first element among start and its following siblings.
    int first_element_from(dare_dom_node* start, dare_dom_element& result) const;

    dare_dom_document_ptr document_;
    dare_dom_node* node_;
};

class dare_xml_base_class : public norva_refable_class {
public:
    dare_xml_base_class();
    virtual ~dare_xml_base_class();
    dare_xml_base_class(const dare_xml_base_class&) = delete;
    dare_xml_base_class& operator=(const dare_xml_base_class&) = delete;

    // The document, made empty on first use; null when the library is not
    // there.
    dare_dom_document* get_document();
    // With no root yet: a new root element of that name, 0. Otherwise the
    // root is handed out and 22001 returned.
    int create_root_element(const char* name, dare_dom_element& element);
    int get_root_element(dare_dom_element& element);
    // A new element of the document in no tree yet: 0, or 22001.
    int create_element(const char* name, dare_dom_element& element);
    // 0 when the root element has child nodes, else 1.
    virtual int is_empty();
    // The parsed text replaces the document: 0; or 22001 with the old
    // document kept.
    virtual int read_from_text(const char* text);
    // The root element as markup; 22001 without one.
    int write_to_text(norva_string_class& text);

protected:
    void drop_document() { document_.reset(); }

private:
    dare_dom_document_ptr document_;
};

// Writes the node and what it holds as markup to the end of out; 0, or
// 22002 when out cannot grow.
int dare_write_node(dare_dom_node* node, norva_string_class& out);
