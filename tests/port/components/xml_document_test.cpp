// The XML document component: a built tree's markup and its round trip,
// XPath counted against xmllint, transforms against xsltproc, parse errors,
// the hostile documents archive/dare_xml refuses, stylesheets kept from files
// and the network, nodes held after removal, and save under the root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/support/hostile_xml.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

using namespace port::win;
using port::com::dispatch;
using port::com::ref;
using port::com::variant;
namespace pc = port::components;
namespace dom = port::components::xml_dom;

// A dispatch object with the calls the tests make, failing the test on a
// call that does not succeed unless it is asked to answer the failure.
struct obj {
    // Empty when a call answered no object. Tests read the bare ref as a bool to learn whether a
    // node was found, and a call through an empty one would go through a null pointer.
    ref<dispatch> d;

    // Sends the call and judges nothing, so get and run can demand S_OK while fails inspects the
    // error. args is held by value, so the pointer handed to invoke stays valid for the whole
    // call.
    HRESULT call(DISPID id, WORD kind, std::vector<variant> args, variant* result, EXCEPINFO* ex = nullptr) const {
        return d->invoke(id, kind, args.data(), args.size(), result, ex);
    }
    // Passes no EXCEPINFO, so a failing property read reports only its id, where run can also
    // print the description.
    variant get(DISPID id, std::vector<variant> args = {}) const {
        variant r;
        EXPECT_EQ(call(id, DISPATCH_PROPERTYGET, std::move(args), &r), S_OK) << "get " << id;
        return r;
    }
    variant run(DISPID id, std::vector<variant> args = {}) const {
        variant r;
        EXCEPINFO ex;
        EXPECT_EQ(call(id, DISPATCH_METHOD, std::move(args), &r, &ex), S_OK) << "call " << id << ": " << ex.description;
        return r;
    }
    // Reads bstrVal without looking at vt, so it suits only properties that answer a string;
    // number makes the same assumption about lVal.
    std::string text(DISPID id) const { return port::com::utf8_of(get(id).bstrVal); }
    LONG number(DISPID id) const { return get(id).lVal; }
    // method picks the kind of call: true for methods such as selectNodes, false for properties
    // such as documentElement, parentNode, parseError and item. An answer that is no object
    // becomes an empty obj rather than a test failure, which is how "no such node" is tested.
    obj child(DISPID id, std::vector<variant> args = {}, bool method = true) const {
        variant r = method ? run(id, std::move(args)) : get(id, std::move(args));
        return obj{r.vt == VT_DISPATCH ? ref<dispatch>(r.pdispVal) : ref<dispatch>()};
    }
    obj element(const char* name) const { return child(dom::createElement, {variant::text(name)}); }
    void append(const obj& c) const { run(dom::appendChild, {variant::object(c.d.get())}); }
    void attr(const char* n, const char* v) const { run(dom::setAttribute, {variant::text(n), variant::text(v)}); }
    // Malformed text must still answer S_OK, since run expects it; the refusal shows only in the
    // boolean.
    bool load(const std::string& xml) const { return run(dom::loadXML, {variant::text(xml)}).boolVal != 0; }
    // The failure's description, empty when the call succeeded.
    std::string fails(DISPID id, std::vector<variant> args) const {
        // Gives the description back instead of failing the test. A call that fails must do so
        // with DISP_E_EXCEPTION and a non-zero scode, and an empty description is replaced by a
        // fixed text, so an empty result can only mean success.
        variant r;
        EXCEPINFO ex;
        HRESULT hr = call(id, DISPATCH_METHOD, std::move(args), &r, &ex);
        if (hr == S_OK) return std::string();
        EXPECT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_NE(ex.scode, 0);
        return ex.description.empty() ? "(no description)" : ex.description;
    }
};

// Registers the components on each call, so a test may make several documents. It returns a value,
// which rules out ASSERT: a failed create is recorded and the obj comes back empty.
obj new_document() {
    pc::register_components();
    obj o;
    EXPECT_EQ(port::com::create(pc::xml_document_progid, &o.d), S_OK);
    return o;
}

TEST(xml_document, a_built_raw_report_serialises_exactly_and_round_trips) {
    obj doc = new_document();
    obj root = doc.element("dicom_sr");
    root.attr("sop_class_uid", "1.2.840.10008.5.1.4.1.1.88.11");
    doc.append(root);
    obj a = doc.element("dicom_attribute");
    a.attr("group", "0008");
    a.attr("element", "0018");
    a.attr("vr", "UI");
    // A property put, which none of the helpers makes. The temporary vector lives until the end of
    // the full expression, so its data outlasts the call. The result is not checked here; a failed
    // put would show in the markup compared below.
    a.d->invoke(dom::text, DISPATCH_PROPERTYPUT, std::vector<variant>{variant::text("1.2.3 <&> \xc3\xa9")}.data(), 1,
                nullptr, nullptr);
    root.append(a);
    obj sq = doc.element("dicom_attribute");
    sq.attr("group", "0040");
    sq.attr("element", "A730");
    sq.attr("vr", "SQ");
    sq.append(doc.element("sequence_item"));
    root.append(sq);
    // The xml property gives no XML declaration, keeps attributes in the order they were set,
    // escapes the markup characters, leaves the two UTF-8 bytes of the accented letter as they
    // are, and closes an empty element in its own tag.
    const std::string expected =
        "<dicom_sr sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.11\">"
        "<dicom_attribute group=\"0008\" element=\"0018\" vr=\"UI\">1.2.3 &lt;&amp;&gt; \xc3\xa9</dicom_attribute>"
        "<dicom_attribute group=\"0040\" element=\"A730\" vr=\"SQ\"><sequence_item/></dicom_attribute></dicom_sr>";
    EXPECT_EQ(doc.text(dom::xml), expected);
    // With one top element and no declaration, the document's markup and its root's are the same
    // string.
    EXPECT_EQ(root.text(dom::xml), expected);

    obj again = new_document();
    ASSERT_TRUE(again.load(expected));
    EXPECT_EQ(again.text(dom::xml), expected) << "loadXML then xml is byte-identical";
    obj top = again.child(dom::documentElement, {}, false);
    EXPECT_EQ(top.text(dom::tagName), "dicom_sr");
    // DOM node type numbers: 1 is an element, 9 a document; a text node, met in a later test, is
    // 3.
    EXPECT_EQ(top.number(dom::nodeType), 1);
    EXPECT_EQ(again.number(dom::nodeType), 9);
    EXPECT_EQ(top.run(dom::getAttribute, {variant::text("missing")}).vt, VT_NULL) << "a missing attribute is NULL";
    // Two children match; the single-node query must give the first in document order, the one
    // with text.
    obj first = top.child(dom::selectSingleNode, {variant::text("dicom_attribute")});
    EXPECT_EQ(first.text(dom::text), "1.2.3 <&> \xc3\xa9");
    EXPECT_EQ(first.child(dom::parentNode, {}, false).text(dom::tagName), "dicom_sr");
    EXPECT_EQ(port::com::utf8_of(first.run(dom::getAttribute, {variant::text("vr")}).bstrVal), "UI");
    EXPECT_TRUE(top.run(dom::hasChildNodes).boolVal);
    // The path goes through whichever child holds a sequence_item; that element was built with
    // nothing inside.
    EXPECT_FALSE(top.child(dom::selectSingleNode, {variant::text("*/sequence_item")}).run(dom::hasChildNodes).boolVal);
    EXPECT_EQ(top.text(dom::text), "1.2.3 <&> \xc3\xa9") << "the text of the node and its descendants";
}

// Five content_item elements, four of them directly under the root and one nested in the TEXT
// item; three are of type IMAGE. The line breaks and indents are text nodes, so a query that
// counted those too would give a different number.
const char three_images[] =
    "<dicom_sr>\n"
    "  <content_item><value_type>IMAGE</value_type></content_item>\n"
    "  <content_item><value_type>TEXT</value_type><content_item><value_type>IMAGE</value_type></content_item>"
    "</content_item>\n"
    "  <content_item><value_type>IMAGE</value_type></content_item>\n"
    "  <content_item><value_type>CODE</value_type></content_item>\n"
    "</dicom_sr>\n";

TEST(xml_document, queries_count_as_xmllint_counts_them_and_are_relative_to_the_node) {
    RQ_REQUIRE_TOOL(rq_missing_commands({"xmllint"}).empty(), "xmllint");
    rq_temp_dir dir;
    ASSERT_TRUE(rq_write_file(dir.file("sr.xml"), three_images));
    obj doc = new_document();
    ASSERT_TRUE(doc.load(three_images));
    // Each query is put between double quotes in a shell command, so a query added here must use
    // single quotes for its own strings.
    for (const char* query : {"//content_item[value_type='IMAGE']", "//content_item", "/dicom_sr/content_item",
                              "//value_type[.='CODE']", "//nothing"}) {
        SCOPED_TRACE(query);
        std::string out;
        ASSERT_EQ(rq_run("xmllint --xpath \"count(" + std::string(query) + ")\" " + dir.file("sr.xml"), &out), 0);
        // The list's length is compared with the number xmllint prints for count() of the same
        // query on the same text; std::stol stops at the newline.
        EXPECT_EQ(doc.child(dom::selectNodes, {variant::text(query)}).number(dom::length), std::stol(out));
    }
    obj root = doc.child(dom::documentElement, {}, false);
    obj children = root.child(dom::selectNodes, {variant::text("./*")});
    EXPECT_EQ(children.number(dom::length), 4) << "./* skips the text between the elements";
    // item counts from 0, so index 1 is the TEXT item. Its subtree holds two value_type elements,
    // its own and the nested item's; a query run from the document instead of this node would find
    // five.
    obj second = children.child(dom::item, {variant::i4(1)}, false);
    EXPECT_EQ(second.child(dom::selectNodes, {variant::text(".//value_type")}).number(dom::length), 2);
    // Four children means indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(children.child(dom::item, {variant::i4(4)}, false).d) << "past the end is no node";
    EXPECT_FALSE(root.child(dom::selectSingleNode, {variant::text("nothing")}).d);

    // An unfinished predicate, an expression that is valid XPath but gives a number instead of
    // nodes, and an empty query. Only part of the description is matched, so its wording may grow
    // around these words.
    const struct {
        const char* query;
        const char* says;
    } bad[] = {{"//content_item[", "no query"}, {"count(//content_item)", "does not select nodes"}, {"", "no query"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.query);
        EXPECT_NE(doc.fails(dom::selectNodes, {variant::text(b.query)}).find(b.says), std::string::npos);
    }
}

TEST(xml_document, a_text_not_well_formed_answers_false_with_where_and_why) {
    obj doc = new_document();
    // Lines and columns count from 1. In the first case the third line has 15 characters and the
    // error is noticed after its closing tag, at 16. In the second, three characters of tag and
    // four of the entity name put the missing semicolon at column 8. src_text is the whole
    // offending line without its line break.
    const struct {
        std::string text;
        LONG line, linepos;
        const char* src_text;
    } cases[] = {
        {"<r>\n  <a/>\n  <b x='1'></r>\n", 3, 16, "  <b x='1'></r>"},
        {"<r>\n<a>\n<b>&bad</b></a></r>", 3, 8, "<b>&bad</b></a></r>"},
        {"", 1, 1, ""},
    };
    // One document takes all the loads in turn, so each case also shows that an earlier failure
    // does not stop the next load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(doc.load(c.text));
        obj error = doc.child(dom::parseError, {}, false);
        EXPECT_EQ(error.number(dom::line), c.line);
        EXPECT_EQ(error.number(dom::linepos), c.linepos);
        EXPECT_FALSE(error.text(dom::reason).empty());
        EXPECT_EQ(error.text(dom::srcText), c.src_text);
        EXPECT_FALSE(doc.child(dom::documentElement, {}, false).d) << "a failed load leaves an empty document";
    }
    EXPECT_TRUE(doc.load("<r/>"));
    // A good load clears the reason the failed ones left.
    EXPECT_EQ(doc.child(dom::parseError, {}, false).text(dom::reason), "");
}

TEST(xml_document, hostile_documents_are_refused_as_the_archive_parser_refuses_them) {
    rq_state_guard state({"PORT_XML_MAX_BYTES"});
    setenv("PORT_XML_MAX_BYTES", rq_hostile_xml_limit, 1);
    obj doc = new_document();
    // An entry whose what is null is the one that must still load, which keeps the limits from
    // being tightened until ordinary nesting fails.
    for (const auto& h : rq_hostile_xml_documents()) {
        SCOPED_TRACE(h.what ? h.what : "the deepest nesting read");
        EXPECT_EQ(doc.load(h.text), h.what == nullptr)
            << doc.child(dom::parseError, {}, false).text(dom::reason);
        if (h.what) {
            EXPECT_FALSE(doc.child(dom::parseError, {}, false).text(dom::reason).empty());
            // A refusal may come after part of the text has been read; the part already built must
            // not remain in the document.
            EXPECT_EQ(doc.text(dom::xml), "") << "nothing of it kept";
        }
    }
}

// Copies each node and attribute as it stands. With no xsl:output and a root that is not html, the
// result is XML with a declaration.
const char identity[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates select='@*|node()'/></xsl:copy></xsl:template>"
    "</xsl:stylesheet>";
// Selects all content_item elements from the top and does not descend from within one, so the
// nested item appears once: five paragraphs, IMAGE, TEXT, IMAGE, IMAGE, CODE. The braces in class
// are filled in from value_type.
const char renaming[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='html'/>"
    "<xsl:template match='/'><html><body><xsl:apply-templates select='//content_item'/></body></html></xsl:template>"
    "<xsl:template match='content_item'><p class='{value_type}'><xsl:value-of select='value_type'/></p>"
    "</xsl:template></xsl:stylesheet>";

TEST(xml_document, transforms_equal_xsltproc_byte_for_byte) {
    RQ_REQUIRE_TOOL(rq_missing_commands({"xsltproc"}).empty(), "xsltproc");
    rq_temp_dir dir;
    ASSERT_TRUE(rq_write_file(dir.file("sr.xml"), three_images));
    obj doc = new_document();
    ASSERT_TRUE(doc.load(three_images));
    for (const char* sheet : {identity, renaming}) {
        ASSERT_TRUE(rq_write_file(dir.file("t.xsl"), sheet));
        std::string expected;
        ASSERT_EQ(rq_run("xsltproc " + dir.file("t.xsl") + " " + dir.file("sr.xml"), &expected), 0);
        obj style = new_document();
        ASSERT_TRUE(style.load(sheet));
        variant out = doc.run(dom::transformNode, {variant::object(style.d.get())});
        // The type is asserted before bstrVal is read, since another kind of answer would leave
        // that member meaningless.
        ASSERT_EQ(out.vt, VT_BSTR);
        // Whole outputs are compared, so the declaration, the indentation and the last newline
        // count too.
        EXPECT_EQ(port::com::utf8_of(out.bstrVal), expected);
    }
}

TEST(xml_document, stylesheets_read_and_write_no_files_and_bad_ones_raise) {
    rq_temp_dir dir;
    const std::string written = dir.file("written.xml");
    // extension-element-prefixes makes exsl:document an instruction; without it the element would
    // merely be copied to the output and the writing case would prove nothing.
    const std::string head =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
        "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>";
    // Reading through document() and writing through exsl:document fail while the transform runs;
    // the import, the plain element and the unfinished expression fail earlier, at compiling. The
    // last case ends itself through xsl:message, which must also reach the caller as an exception.
    const struct {
        std::string sheet;
        const char* says;
    } cases[] = {
        {head + "<xsl:template match='/'><xsl:copy-of select=\"document('/etc/passwd')\"/></xsl:template>"
                "</xsl:stylesheet>",
         "outside its own folder"},
        {head + "<xsl:template match='/'><exsl:document href='" + written +
             "'><x/></exsl:document></xsl:template></xsl:stylesheet>",
         "transform failed"},
        {head + "<xsl:template match='/'><xsl:copy-of select=\"document('http://127.0.0.1:9/x')\"/>"
                "</xsl:template></xsl:stylesheet>",
         "outside its own folder"},
        {head + "<xsl:import href='/etc/x.xsl'/></xsl:stylesheet>", "cannot be compiled"},
        {"<r/>", "cannot be compiled"},
        {head + "<xsl:template match='/'><xsl:value-of select='1 +'/></xsl:template></xsl:stylesheet>",
         "cannot be compiled"},
        {head + "<xsl:template match='/'><xsl:message terminate='yes'>stop</xsl:message></xsl:template>"
                "</xsl:stylesheet>",
         "transform failed"},
    };
    obj doc = new_document();
    ASSERT_TRUE(doc.load("<r/>"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        obj style = new_document();
        // Each sheet is well-formed XML and must load; the failure belongs to transformNode.
        ASSERT_TRUE(style.load(c.sheet));
        std::string why = doc.fails(dom::transformNode, {variant::object(style.d.get())});
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    struct stat st;
    EXPECT_NE(stat(written.c_str(), &st), 0) << "nothing written";
    // A number in place of a stylesheet node raises as well.
    EXPECT_NE(doc.fails(dom::transformNode, {variant::i4(3)}), "");
}

TEST(xml_document, queries_and_transforms_past_the_operation_limit_stop_with_the_exception) {
    rq_state_guard state({"PORT_XML_OPERATION_LIMIT"});
    setenv("PORT_XML_OPERATION_LIMIT", "1000000", 1);
    std::string items = "<r>";
    for (int i = 0; i < 300; ++i) items += "<i/>";
    obj doc = new_document();
    ASSERT_TRUE(doc.load(items + "</r>"));
    EXPECT_EQ(doc.child(dom::selectNodes, {variant::text("//i")}).number(dom::length), 300) << "within the limit";
    // Nested three deep over 300 elements, the query means about 300 x 300 x 300 = 27 million
    // visits against a limit of 1,000,000, while the plain query above stays below it.
    EXPECT_NE(doc.fails(dom::selectNodes, {variant::text("//i[count(//i[count(//i) > 0]) > 0]")}), "");
    obj style = new_document();
    // The same 27 million steps made by nested loops, so the transform is stopped by the limit as
    // the query was.
    ASSERT_TRUE(style.load(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'>"
        "<xsl:for-each select='//i'><xsl:for-each select='//i'><xsl:for-each select='//i'><x/></xsl:for-each>"
        "</xsl:for-each></xsl:for-each></xsl:template></xsl:stylesheet>"));
    EXPECT_NE(doc.fails(dom::transformNode, {variant::object(style.d.get())}), "");
}

// Stylesheets that build without end: each stops at the memory cap with
// the exception (not a wrong answer), and the next transform runs as before.
TEST(xml_document, transforms_past_the_memory_cap_stop_with_the_exception) {
    // Template d calls itself with n one lower and s replaced by whatever the case puts between
    // head and tail, until n is 0 and the length of s is printed. Starting from the two characters
    // 'ab', 34 doublings would give 2^35 characters; 27 already reach 2^28, or 268435456.
    const std::string head =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><xsl:call-template name='d'><xsl:with-param name='s' select=\"'ab'\"/>"
        "<xsl:with-param name='n' select='34'/></xsl:call-template></xsl:template><xsl:template name='d'>"
        "<xsl:param name='s'/><xsl:param name='n'/><xsl:choose><xsl:when test='$n &gt; 0'>"
        "<xsl:call-template name='d'><xsl:with-param name='n' select='$n - 1'/><xsl:with-param name='s'>";
    const std::string tail =
        "</xsl:with-param></xsl:call-template></xsl:when><xsl:otherwise><xsl:value-of select='string-length($s)'/>"
        "</xsl:otherwise></xsl:choose></xsl:template></xsl:stylesheet>";
    const struct {
        const char* what;
        std::string sheet;
    } cases[] = {
        {"a string doubled 34 times", head + "<xsl:value-of select='concat($s, $s)'/>" + tail},
        {"a tree doubled 34 times", head + "<xsl:copy-of select='$s'/><xsl:copy-of select='$s'/>" + tail},
    };
    obj doc = new_document();
    ASSERT_TRUE(doc.load("<r/>"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so the count below sees one transform's lines: the same
        // description the caller gets, logged exactly once.
        port_test::port_log_capture log;
        obj style = new_document();
        ASSERT_TRUE(style.load(c.sheet));
        const std::string why = doc.fails(dom::transformNode, {variant::object(style.d.get())});
        EXPECT_NE(why.find("needs more than 268435456 bytes: refused"), std::string::npos) << why;
        EXPECT_EQ(log.count("xml_document::transformNode: " + why), 1);
    }
    obj style = new_document();
    // The same sheet with its count of 34 cut to 4, by replacing the first "34" in head, so that
    // text must not appear earlier in it. Four doublings of two characters give 2 x 16 = 32.
    ASSERT_TRUE(style.load(head.substr(0, head.find("34")) + "4" + head.substr(head.find("34") + 2) +
                           "<xsl:value-of select='concat($s, $s)'/>" + tail));
    EXPECT_EQ(port::com::utf8_of(doc.run(dom::transformNode, {variant::object(style.d.get())}).bstrVal),
              "<?xml version=\"1.0\"?>\n32\n");
}

TEST(xml_document, a_node_held_by_a_wrapper_outlives_its_removal_and_its_document) {
    // Declared outside the block, so these two wrappers live on after the document and its other
    // wrappers are gone.
    obj held, text_child;
    {
        obj doc = new_document();
        ASSERT_TRUE(doc.load("<r><a x='1'>one</a><b>two</b></r>"));
        obj root = doc.child(dom::documentElement, {}, false);
        held = root.child(dom::selectSingleNode, {variant::text("a")});
        obj removed = root.child(dom::removeChild, {variant::object(held.d.get())});
        EXPECT_EQ(root.text(dom::xml), "<r><b>two</b></r>");
        EXPECT_FALSE(held.child(dom::parentNode, {}, false).d);
        obj b = root.child(dom::selectSingleNode, {variant::text("b")});
        text_child = b.child(dom::selectSingleNode, {variant::text("text()")});
        // Setting an element's text replaces its children. The old text node leaves the tree while
        // text_child still holds it, and must go on reading "two".
        b.d->invoke(dom::text, DISPATCH_PROPERTYPUT, std::vector<variant>{variant::text("new")}.data(), 1, nullptr,
                    nullptr);
        EXPECT_EQ(root.text(dom::xml), "<r><b>new</b></r>");
        EXPECT_TRUE(doc.load("<other/>")) << "a new load while wrappers hold the old tree";
        // root still belongs to the tree from before the new load and must stay usable enough to
        // refuse this.
        EXPECT_NE(root.fails(dom::appendChild, {variant::object(root.d.get())}), "") << "not inside itself";
        EXPECT_NE(doc.fails(dom::appendChild, {variant::object(doc.element("second").d.get())}), "")
            << "one top element";
    }
    // Read after the document has been destroyed; the attribute comes back in double quotes,
    // whatever the source used.
    EXPECT_EQ(held.text(dom::xml), "<a x=\"1\">one</a>");
    EXPECT_EQ(text_child.text(dom::text), "two");
    EXPECT_EQ(text_child.number(dom::nodeType), 3);
}

TEST(xml_document, save_writes_under_the_root_folder_only) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    // The drive C: maps to the folder c under the root. It has to exist first, since save makes no
    // folders, as the last bad path below shows.
    mkdir((root.path() + "/c").c_str(), 0700);
    obj doc = new_document();
    ASSERT_TRUE(doc.load("<r a='1'>x</r>"));
    EXPECT_EQ(doc.fails(dom::save, {variant::text("C:\\report.xml")}), "");
    // Unlike the xml property, a saved file starts with a declaration and ends with a newline.
    EXPECT_EQ(rq_read_file(root.path() + "/c/report.xml"), "<?xml version=\"1.0\"?>\n<r a=\"1\">x</r>\n");
    // In turn: a path climbing out of the root, one without a drive, a folder instead of a file,
    // and a file in a folder that does not exist.
    for (const char* bad : {"C:\\..\\..\\escape.xml", "/tmp/outside.xml", "C:\\", "C:\\no_folder\\x.xml"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(doc.fails(dom::save, {variant::text(bad)}), "");
    }
    struct stat st;
    // From the folder c, two steps up lead to the root's parent, so that is where an escaped file
    // would have landed.
    EXPECT_NE(stat((root.path() + "/../escape.xml").c_str(), &st), 0);
    EXPECT_NE(stat("/tmp/outside.xml", &st), 0);
    // The root folder was set through a free function and outlasts this test, so it must not go on
    // naming the temporary folder.
    port::set_root_folder("");
}

}  // namespace
