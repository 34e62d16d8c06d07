// The XML text writer: a node written by its DOM node type through the
// library's formatter, one line, no declaration.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <algorithm>
#include <cstdint>

#include "archive/dare_status.h"
#include "archive/dare_xml.h"
#include "base/norva_log.h"

using namespace XERCES_CPP_NAMESPACE;

namespace {

// Appends the formatter's output to a text; the text grows by doubling, and
// a failed growth is kept for the caller to report.
class dare_string_format_target : public XMLFormatTarget {
public:
    // Holds a reference to the text, not a copy, so the text must outlive the target. Output is
    // appended after whatever the text already holds.
    explicit dare_string_format_target(norva_string_class& out) : out_(out) {}

    // Once a growth has failed, later blocks are dropped, so the text ends as an unbroken
    // beginning of the output and not as one with a gap.
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, XMLFormatter* const) override {
        if (failed_ || count == 0) return;
        // Summed in 64 bits so that the sum cannot wrap before it is compared with INT32_MAX. One
        // byte is counted beyond the characters.
        const int64_t needed = static_cast<int64_t>(out_.length()) + static_cast<int64_t>(count) + 1;
        if (needed > INT32_MAX) {
            failed_ = true;
            return;
        }
        if (needed > out_.capacity()) {
            // With a capacity of 100, a length of 90 and a block of 20, needed is 111 and the text
            // grows to 200; a block of 500 needs 591 and gets exactly that. Doubling keeps many
            // small blocks from causing as many reallocations.
            int64_t grown = std::max<int64_t>(needed, 2 * static_cast<int64_t>(out_.capacity()));
            out_.reserve(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, grown)));
            // Success is judged by the capacity afterwards, before append relies on it.
            if (out_.capacity() < needed) {
                failed_ = true;
                return;
            }
        }
        out_.append(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count));
    }

    bool failed() const { return failed_; }
    // Lets dare_write_node turn an exception for lack of memory into the same flag, so both cases
    // are reported in one place.
    void fail_growth() { failed_ = true; }

private:
    norva_string_class& out_;
    bool failed_ = false;
};

const XMLCh CDATA_OPEN[] = u"<![CDATA[";
const XMLCh CDATA_CLOSE[] = u"]]>";
const XMLCh COMMENT_OPEN[] = u"<!--";
const XMLCh COMMENT_CLOSE[] = u"-->";
const XMLCh ENTITY_OPEN[] = u"<!ENTITY ";
const XMLCh DOCTYPE_OPEN[] = u"<!DOCTYPE ";
const XMLCh PUBLIC_OPEN[] = u"PUBLIC \"";
const XMLCh SYSTEM_OPEN[] = u"SYSTEM \"";
const XMLCh NDATA_OPEN[] = u"NDATA \"";
// Has to be written under NoEscapes; otherwise its own "&" would be escaped again.
const XMLCh GT_ENTITY[] = u"&gt;";

bool present(const XMLCh* text) { return text && *text; }

// Text with "&" and "<" as entity references. A ">" stays as it is, except
// after "]]", where it would end a section that was never opened and the
// markup would not parse again.
void write_text(XMLFormatter& f, const XMLCh* text) {
    if (!text) return;
    // start marks the first character not yet written. For "a>b" the loop writes "a" and then ">",
    // and the line after the loop writes "b".
    const XMLCh* start = text;
    for (const XMLCh* p = text; *p; ++p) {
        if (*p != u'>') continue;
        // The library's escapes for text take ">" as well.
        f << XMLFormatter::CharEscapes;
        f.formatBuf(start, static_cast<XMLSize_t>(p - start));
        // Looks back in the whole text, not just in the run since start; the length test keeps it
        // from reading before the first character. "x]]>y" comes out as "x]]&gt;y", while "x]>y"
        // keeps its ">".
        const bool closes = p - text >= 2 && p[-1] == u']' && p[-2] == u']';
        f << XMLFormatter::NoEscapes;
        if (closes)
            f << GT_ENTITY;
        else
            f << chCloseAngle;
        start = p + 1;
    }
    // The rest after the last ">", or the whole text when there was none. It may be empty.
    f << XMLFormatter::CharEscapes << start;
}

void write_start_tag(XMLFormatter& f, DOMElement* element, bool childless) {
    f << XMLFormatter::NoEscapes << chOpenAngle << element->getNodeName();
    DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        DOMNode* a = attributes->item(i);
        // AttrEscapes covers the value alone. It turns a quote inside the value into a reference,
        // and would do the same to the closing quote if the mode were not set back first.
        f << XMLFormatter::NoEscapes << chSpace << a->getNodeName() << chEqual << chDoubleQuote
          << XMLFormatter::AttrEscapes << a->getNodeValue() << XMLFormatter::NoEscapes << chDoubleQuote;
    }
    if (childless) f << chForwardSlash;
    f << chCloseAngle;
}

// Writes what comes before the node's children; true when its children
// follow.
bool write_open(XMLFormatter& f, DOMNode* node) {
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE: {
            // One answer decides both the form of the tag and the descent, so an element written
            // as "<a/>" is never entered and gets no end tag.
            bool children = node->hasChildNodes();
            write_start_tag(f, static_cast<DOMElement*>(node), !children);
            return children;
        }
        case DOMNode::TEXT_NODE:
            write_text(f, node->getNodeValue());
            return false;
        case DOMNode::CDATA_SECTION_NODE:
            f << XMLFormatter::NoEscapes << CDATA_OPEN << node->getNodeValue() << CDATA_CLOSE;
            return false;
        // Neither writes markup of its own. An entity reference is thus replaced by the content it
        // stands for.
        case DOMNode::ENTITY_REFERENCE_NODE:
        case DOMNode::DOCUMENT_NODE:
            return node->hasChildNodes();
        case DOMNode::ENTITY_NODE: {
            DOMEntity* entity = static_cast<DOMEntity*>(node);
            f << XMLFormatter::NoEscapes << ENTITY_OPEN << entity->getNodeName();
            if (present(entity->getPublicId())) f << PUBLIC_OPEN << entity->getPublicId() << chDoubleQuote;
            if (present(entity->getSystemId())) f << SYSTEM_OPEN << entity->getSystemId() << chDoubleQuote;
            if (present(entity->getNotationName())) f << NDATA_OPEN << entity->getNotationName() << chDoubleQuote;
            f << chCloseAngle << chCR << chLF;
            return false;
        }
        case DOMNode::PROCESSING_INSTRUCTION_NODE: {
            DOMProcessingInstruction* pi = static_cast<DOMProcessingInstruction*>(node);
            f << XMLFormatter::NoEscapes << chOpenAngle << chQuestion << pi->getTarget();
            if (present(pi->getData())) f << chSpace << pi->getData();
            f << chQuestion << chCloseAngle;
            return false;
        }
        case DOMNode::COMMENT_NODE:
            f << XMLFormatter::NoEscapes << COMMENT_OPEN << node->getNodeValue() << COMMENT_CLOSE;
            return false;
        case DOMNode::DOCUMENT_TYPE_NODE: {
            DOMDocumentType* type = static_cast<DOMDocumentType*>(node);
            f << XMLFormatter::NoEscapes << DOCTYPE_OPEN << type->getName();
            if (present(type->getPublicId())) f << chSpace << PUBLIC_OPEN << type->getPublicId() << chDoubleQuote;
            if (present(type->getSystemId())) f << chSpace << SYSTEM_OPEN << type->getSystemId() << chDoubleQuote;
            if (present(type->getInternalSubset()))
                f << chOpenSquare << type->getInternalSubset() << chCloseSquare;
            f << chCloseAngle;
            return false;
        }
        // A type not listed, such as a document fragment, writes nothing, and its children are not
        // visited.
        default:
            return false;
    }
}

void write_close(XMLFormatter& f, DOMNode* node) {
    // The walk also climbs through documents and entity references, which have nothing to close.
    if (node->getNodeType() != DOMNode::ELEMENT_NODE) return;
    f << XMLFormatter::NoEscapes << chOpenAngle << chForwardSlash << node->getNodeName() << chCloseAngle;
}

}  // namespace

// Walks the tree without recursion, so that no nesting depth can exhaust
// the stack.
int dare_write_node(dare_dom_node* root, norva_string_class& out) {
    static const char name[] = "dare_write_node";
    // A null node counts as an empty one: success, with the text untouched.
    if (!root) return DARE_OK;
    // Declared outside the try block because its failure flag is read after the handlers.
    dare_string_format_target target(out);
    try {
        XMLFormatter f("UTF-8", &target, XMLFormatter::NoEscapes, XMLFormatter::UnRep_CharRef);
        DOMNode* n = root;
        for (;;) {
            // A true result means there is a child, so getFirstChild gives a node here.
            if (write_open(f, n) && target.failed() == false) {
                n = n->getFirstChild();
                continue;
            }
            if (target.failed()) break;
            for (;;) {
                // Tested before the sibling is asked for; otherwise writing a subtree would run on
                // into the nodes after it. For "<a><b>t</b><c/></a>" the walk climbs from t to b
                // and writes "</b>", moves to c, climbs to a, writes "</a>" and stops.
                if (n == root) {
                    n = nullptr;
                    break;
                }
                DOMNode* next = n->getNextSibling();
                if (next) {
                    n = next;
                    break;
                }
                n = n->getParentNode();
                write_close(f, n);
            }
            if (!n) break;
        }
    } catch (const XMLException& e) {
        norva_log_error() << name << ": could not write the xml text  Exception message:"
                          << dare_dom_string_to_text(e.getMessage()) << norva_log_eol;
        // On failure the text keeps what was appended so far, so it is complete only with DARE_OK.
        return DARE_BAD_VALUE;
    } catch (const OutOfMemoryException&) {
        target.fail_growth();
    }
    if (target.failed()) {
        norva_log_error() << name << ": could not grow the xml text beyond " << out.length() << " bytes"
                          << norva_log_eol;
        return DARE_NO_MEMORY;
    }
    return DARE_OK;
}
