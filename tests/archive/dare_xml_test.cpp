// XML documents and element handles over the XML library: roots, parsing,
// the one-line writer checked by xmllint, searches and moves between
// documents, and documents that must not be trusted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive/dare_status.h"
#include "archive/dare_xml.h"
#include "tests/support/heap_peak.h"
#include "tests/support/hostile_xml.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

bool xmllint_present() { return rq_run("command -v xmllint >/dev/null 2>&1") == 0; }

// xmllint's verdict on a written text, and its canonical form.
class Xmllint {
public:
    Xmllint() { EXPECT_TRUE(xmllint_present()) << "xmllint (libxml2-utils) is needed"; }
    bool accepts(const std::string& text) {
        std::string file = dir_.file("doc.xml");
        rq_write_file(file, text);
        return rq_run("xmllint --noout '" + file + "' 2>/dev/null") == 0;
    }
    std::string canonical(const std::string& text) {
        std::string file = dir_.file("c14n.xml"), out;
        rq_write_file(file, text);
        EXPECT_EQ(rq_run("xmllint --c14n '" + file + "'", &out), 0) << text;
        return out;
    }

private:
    rq_temp_dir dir_;
};

std::string text_of(dare_xml_base_class& doc) {
    norva_string_class text;
    EXPECT_EQ(doc.write_to_text(text), 0);
    return text.str();
}

std::string text_of(const dare_dom_element& e) {
    norva_string_class text;
    EXPECT_EQ(e.write_to_text(text), 0);
    return text.str();
}

std::string name_of(const dare_dom_element& e) {
    norva_string_class name;
    EXPECT_EQ(e.get_name(name), 0);
    return name.str();
}

TEST(DareXml, a_root_without_children_is_empty_and_a_second_root_is_refused) {
    dare_xml_base_class doc;
    EXPECT_EQ(doc.is_empty(), 1);
    dare_dom_element root, again, child;
    EXPECT_EQ(doc.get_root_element(root), DARE_BAD_VALUE);
    ASSERT_EQ(doc.create_root_element("root", root), 0);
    EXPECT_EQ(doc.is_empty(), 1);
    EXPECT_EQ(doc.create_root_element("other", again), DARE_BAD_VALUE);
    EXPECT_EQ(again.get_node(), root.get_node());
    ASSERT_EQ(child.initialize("image_object", root), 0);
    EXPECT_EQ(doc.is_empty(), 0);
    EXPECT_EQ(text_of(doc), "<root><image_object/></root>");
}

TEST(DareXml, a_failed_parse_keeps_the_old_document_and_logs_the_libraries_message) {
    dare_xml_base_class doc;
    ASSERT_EQ(doc.read_from_text("<root a=\"1\"><markup/></root>"), 0);
    for (const char* bad : {"", "<root>", "<root></toor>", "<a/><b/>", "not xml at all", "<root a=1/>"}) {
        rq_log_capture cap;
        EXPECT_EQ(doc.read_from_text(bad), DARE_BAD_VALUE) << bad;
        EXPECT_TRUE(rq_logged(cap, 'E', "dare_xml_base_class::read_from_text: An error occured during parsing   "
                                        "Message: "))
            << cap.text();
        // The library says what is wrong, and where.
        EXPECT_TRUE(cap.contains("(line ")) << cap.text();
        EXPECT_EQ(text_of(doc), "<root a=\"1\"><markup/></root>") << bad;
    }
}

// The writer's forms, each checked as xmllint reads it.
TEST(DareXml, the_writer_escapes_by_node_type_on_one_line) {
    Xmllint lint;
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        // Three characters of an attribute as entity references; ">" stays.
        {"<r a=\"&lt;&amp;&quot;&gt;'\"/>", "<r a=\"&lt;&amp;&quot;>'\"/>"},
        // Text escapes "&" and "<" only.
        {"<r>a &gt; b &amp; c &lt; d \"q\"</r>", "<r>a > b &amp; c &lt; d \"q\"</r>"},
        // Line breaks of the source stay text; none are added.
        {"<r>\n  <a/>\n  <b x=\"1\" y=\"2\"><c/></b>\n</r>", "<r>\n  <a/>\n  <b x=\"1\" y=\"2\"><c/></b>\n</r>"},
        {"<r><![CDATA[<&>]]><!--note--><?pi data?><?bare?></r>", "<r><![CDATA[<&>]]><!--note--><?pi data?><?bare?></r>"},
        // "]]>" in text would close a section never opened.
        {"<r>a]]&gt;b]&gt;</r>", "<r>a]]&gt;b]></r>"},
        // A declaration is read but never written.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "<r/>"},
        {"<r>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</r>", "<r>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</r>"},
    };
    for (auto& c : cases) {
        dare_xml_base_class doc;
        ASSERT_EQ(doc.read_from_text(c.in), 0) << c.in;
        std::string out = text_of(doc);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(lint.accepts(out)) << out;
        EXPECT_EQ(lint.canonical(out), lint.canonical(c.in)) << c.in;
    }
}

TEST(DareXml, attributes_set_here_are_written_so_that_they_parse_again) {
    Xmllint lint;
    dare_dom_element e;
    ASSERT_EQ(e.initialize("caliper"), 0);
    const char* values[] = {"<&\"", "it's > 3", "\x01\x1f bad \xff\xfe bytes \xc3", "\xc3\xa9t\xc3\xa9", ""};
    for (const char* v : values) {
        ASSERT_EQ(e.set_attribute("suffix", v), 0);
        std::string out = text_of(e);
        EXPECT_TRUE(lint.accepts(out)) << out;
        dare_xml_base_class again;
        ASSERT_EQ(again.read_from_text(out.c_str()), 0) << out;
    }
    ASSERT_EQ(e.set_attribute("suffix", "<&\""), 0);
    EXPECT_EQ(text_of(e), "<caliper suffix=\"&lt;&amp;&quot;\"/>");
    // Characters a document cannot hold become U+FFFD.
    ASSERT_EQ(e.set_attribute("suffix", "a\x01z"), 0);
    norva_string_class value;
    ASSERT_EQ(e.get_attribute("suffix", value), 0);
    EXPECT_EQ(value.str(), "a\xef\xbf\xbdz");
    // A character past the Basic Multilingual Plane stays four bytes; a
    // surrogate written as three bytes is no UTF-8.
    ASSERT_EQ(e.set_attribute("suffix", "\xf0\x9f\x98\x80\xed\xa0\xbd."), 0);
    ASSERT_EQ(e.get_attribute("suffix", value), 0);
    EXPECT_EQ(value.str(), "\xf0\x9f\x98\x80\xef\xbf\xbd.");
    ASSERT_EQ(e.get_attribute("missing", value), 0);
    EXPECT_EQ(value.str(), "");
    // A name the library refuses is logged and refused.
    rq_log_capture cap;
    EXPECT_EQ(e.set_attribute("no spaces", "1"), DARE_BAD_VALUE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_dom_element::set_attribute: Error setting xml node attribute.  Exception "
                                    "message:"));
}

TEST(DareXml, children_are_found_without_regard_to_case_and_by_attribute) {
    dare_xml_base_class doc;
    ASSERT_EQ(doc.read_from_text("<root>text<!--c--><image_object frame_number=\"0\"><markup/></image_object>"
                                 "<IMAGE_OBJECT frame_number=\"3\" kind=\"Abc\"/><markup/></root>"),
              0);
    dare_dom_element root, found;
    ASSERT_EQ(doc.get_root_element(root), 0);
    ASSERT_EQ(root.find_child("Markup", found), 0);
    EXPECT_EQ(name_of(found), "markup");
    ASSERT_EQ(root.find_child("image_object", "frame_number", "3", found), 0);
    EXPECT_EQ(name_of(found), "IMAGE_OBJECT");
    ASSERT_EQ(root.find_child("image_object", "kind", "aBC", found), 0);
    EXPECT_EQ(root.find_child("image_object", "frame_number", "4", found), DARE_BAD_VALUE);
    EXPECT_TRUE(found.is_null());
    // The walks pass over text and comments.
    dare_dom_element first, next, none;
    ASSERT_EQ(root.get_first_child_element(first), 0);
    EXPECT_EQ(name_of(first), "image_object");
    ASSERT_EQ(first.get_next_sibling_element(next), 0);
    EXPECT_EQ(name_of(next), "IMAGE_OBJECT");
    ASSERT_EQ(next.get_next_sibling_element(next), 0);
    EXPECT_EQ(name_of(next), "markup");
    EXPECT_EQ(next.get_next_sibling_element(next), DARE_BAD_VALUE);
    EXPECT_TRUE(next.is_null());
    // An empty handle leaves its result as it was.
    EXPECT_EQ(none.get_first_child_element(first), DARE_BAD_VALUE);
    EXPECT_FALSE(first.is_null());
    EXPECT_EQ(none.find_child("markup", first), DARE_BAD_VALUE);
    EXPECT_TRUE(first.is_null());
    EXPECT_EQ(root.has_child_elements(), 1);
    ASSERT_EQ(root.find_child("markup", found), 0);
    EXPECT_EQ(found.has_child_elements(), 0);
    EXPECT_EQ(found.find_child("markup", found), DARE_BAD_VALUE);
}

TEST(DareXml, handles_share_their_node_and_keep_its_document) {
    dare_dom_element kept;
    {
        dare_xml_base_class doc;
        dare_dom_element root, child;
        ASSERT_EQ(doc.create_root_element("root", root), 0);
        ASSERT_EQ(child.initialize("text", root), 0);
        dare_dom_element copy(child);
        ASSERT_EQ(copy.set_attribute("text", "shared"), 0);
        norva_string_class value;
        ASSERT_EQ(child.get_attribute("text", value), 0);
        EXPECT_EQ(value.str(), "shared");
        // Detached, the element lives on in its document's ownership.
        ASSERT_EQ(child.detach_from_tree(), 0);
        EXPECT_EQ(text_of(doc), "<root/>");
        EXPECT_EQ(child.detach_from_tree(), 0);
        kept = child;
        // A handle made from the bare node finds the same owner.
        dare_dom_element from_node(root.get_node());
        EXPECT_EQ(from_node.get_document(), root.get_document());
    }
    // The document outlives its object while a handle holds it.
    EXPECT_EQ(text_of(kept), "<text text=\"shared\"/>");
    EXPECT_EQ(dare_dom_element().detach_from_tree(), 0);
}

TEST(DareXml, appending_moves_within_a_document_and_copies_from_another) {
    dare_xml_base_class a, b;
    dare_dom_element root_a, root_b, one, two, loose;
    ASSERT_EQ(a.create_root_element("a", root_a), 0);
    ASSERT_EQ(b.create_root_element("b", root_b), 0);
    ASSERT_EQ(one.initialize("one", root_a), 0);
    ASSERT_EQ(two.initialize("two", root_a), 0);
    ASSERT_EQ(one.set_attribute("n", "1"), 0);
    // From another document: a copy, the child stays.
    ASSERT_EQ(root_b.append_child(one), 0);
    EXPECT_EQ(text_of(a), "<a><one n=\"1\"/><two/></a>");
    EXPECT_EQ(text_of(b), "<b><one n=\"1\"/></b>");
    // Within the document: moved to the end.
    ASSERT_EQ(root_a.append_child(one), 0);
    EXPECT_EQ(text_of(a), "<a><two/><one n=\"1\"/></a>");
    // An element of a document of its own, then put in a tree.
    ASSERT_EQ(loose.initialize("loose"), 0);
    EXPECT_EQ(text_of(loose), "<loose/>");
    ASSERT_EQ(two.append_child(loose), 0);
    EXPECT_EQ(text_of(a), "<a><two><loose/></two><one n=\"1\"/></a>");
    EXPECT_EQ(root_a.append_child(dare_dom_element()), DARE_BAD_VALUE);
    EXPECT_EQ(dare_dom_element().append_child(root_a), DARE_BAD_VALUE);
    // An element under itself is the library's refusal.
    rq_log_capture cap;
    EXPECT_EQ(two.append_child(root_a), DARE_BAD_VALUE);
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_dom_element::append_child: Error appending xml child node.  Exception "
                                    "message:"));
}

TEST(DareXml, attribute_pairs_go_in_and_come_out_in_order) {
    dare_dom_element e;
    ASSERT_EQ(e.initialize("text"), 0);
    norva_list_class in, out;
    norva_ref_list_push_back(in, new norva_string_pair_class("start", "1,2"));
    norva_ref_list_push_back(in, new norva_string_pair_class("font_name", "Arial"));
    ASSERT_EQ(e.set_attributes(in), 0);
    ASSERT_EQ(e.get_attributes(out), 0);
    std::vector<std::string> got;
    norva_iterator_class it(out);
    while (it.next()) {
        norva_string_pair_class* p = norva_ref_list_element<norva_string_pair_class>(it.node());
        got.push_back(p->first.str() + "=" + p->second.str());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"font_name=Arial", "start=1,2"}));
    norva_ref_list_push_back(in, new norva_string_pair_class("bad name", "x"));
    norva_ref_list_push_back(in, new norva_string_pair_class("after", "y"));
    EXPECT_EQ(e.set_attributes(in), DARE_BAD_VALUE);
    norva_string_class value;
    ASSERT_EQ(e.get_attribute("after", value), 0);
    EXPECT_EQ(value.str(), "");
    norva_ref_list_clear<norva_string_pair_class>(in);
    norva_ref_list_clear<norva_string_pair_class>(out);
}

// Stored documents come from a table any program of the site writes.
// The station writes no document type declaration: one in a stored
// document is refused where it stands, before its entities expand or an
// outside file is read, whatever it declares.
TEST(DareXml, documents_with_a_type_declaration_are_refused) {
    rq_temp_dir dir;
    std::string secret = dir.file("secret.txt");
    rq_write_file(secret, "SECRET");
    std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string prev(1, static_cast<char>(c - 1)), ten;
        for (int i = 0; i < 10; ++i) ten += "&" + prev + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + ten + "\">";
    }
    laughs += "]><r>&j;</r>";
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"file://" + secret + "\"><r/>",
        laughs,
        "<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;&a;</r>",
        "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<!DOCTYPE r><r/>",
    };
    dare_xml_base_class doc;
    ASSERT_EQ(doc.read_from_text("<kept/>"), 0);
    for (const std::string& text : documents) {
        rq_log_capture cap;
        EXPECT_EQ(doc.read_from_text(text.c_str()), DARE_BAD_VALUE) << text;
        EXPECT_TRUE(rq_logged(cap, 'E',
                              "dare_xml_base_class::read_from_text: An error occured during parsing   Message: a "
                              "document type declaration is not read (line "))
            << cap.text();
        EXPECT_EQ(text_of(doc), "<kept/>");
    }
    // Written text is XML 1.0, so 1.1 with what only it can hold is refused.
    EXPECT_EQ(doc.read_from_text("<?xml version=\"1.1\"?><r>&#x1;</r>"), DARE_BAD_VALUE);
    // The predefined entities and character references are no declaration.
    ASSERT_EQ(doc.read_from_text("<r a=\"&lt;&#65;\">&amp;&#x42;</r>"), 0);
    EXPECT_EQ(text_of(doc), "<r a=\"&lt;A\">&amp;B</r>");
}

// The XML document component refuses the same table (its own test).
TEST(DareXml, the_hostile_documents_every_parser_refuses) {
    rq_state_guard state({"PORT_XML_MAX_BYTES"});
    setenv("PORT_XML_MAX_BYTES", rq_hostile_xml_limit, 1);
    for (const auto& h : rq_hostile_xml_documents()) {
        SCOPED_TRACE(h.what ? h.what : "the deepest nesting read");
        dare_xml_base_class doc;
        ASSERT_EQ(doc.read_from_text("<kept/>"), 0);
        EXPECT_EQ(doc.read_from_text(h.text.c_str()), h.what ? DARE_BAD_VALUE : 0);
        if (h.what) EXPECT_EQ(text_of(doc), "<kept/>");
    }
}

// Hostile stored documents are refused within a second, holding little more
// than their own size: one entity of 100 KB referenced 999 times, and
// elements nested a million deep.
TEST(DareXml, blow_ups_are_refused_early_and_small) {
    std::string expanding = "<!DOCTYPE r [<!ENTITY big \"" + std::string(100 * 1024, 'b') + "\">]><r>";
    for (int i = 0; i < 999; ++i) expanding += "&big;";
    expanding += "</r>";
    std::string nested;
    nested.reserve(7000000);
    for (int i = 0; i < 1000000; ++i) nested += "<a>";
    for (int i = 0; i < 1000000; ++i) nested += "</a>";
    for (const std::string* text : {&expanding, &nested}) {
        dare_xml_base_class doc;
        rq_log_capture cap;
        const auto start = std::chrono::steady_clock::now();
        size_t peak = 0;
        {
            rq_heap_peak heap;
            EXPECT_EQ(doc.read_from_text(text->c_str()), DARE_BAD_VALUE);
            peak = heap.peak();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        if (rq_heap_peak::available()) EXPECT_LT(peak, 10 * text->size()) << peak;
        EXPECT_TRUE(cap.contains(text == &nested ? "elements nest deeper than 1000 levels"
                                                 : "a document type declaration is not read"))
            << cap.text();
    }
}

TEST(DareXml, threads_parse_and_write_side_by_side) {
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures]() {
            for (int i = 0; i < 200; ++i) {
                std::string n = std::to_string(t * 1000 + i);
                std::string in = "<root><markup n=\"" + n + "\">" + n + "</markup></root>";
                dare_xml_base_class doc;
                norva_string_class out;
                if (doc.read_from_text(in.c_str()) != 0 || doc.write_to_text(out) != 0 || out.str() != in)
                    ++failures[t];
                dare_dom_element root;
                doc.get_root_element(root);
                norva_string_class name;
                root.get_name(name);
                if (dare_dom_string_to_text(u"x").str() != "x" || name.str() != "root") ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(6, 0));
}

// The library copies and releases trees by recursion: stored documents
// nest a bounded depth, and the writer walks them without recursion.
TEST(DareXml, nesting_is_bounded_and_written_without_recursion) {
    auto nested = [](int depth) {
        std::string in;
        for (int i = 0; i < depth; ++i) in += "<a>";
        for (int i = 0; i < depth; ++i) in += "</a>";
        return in;
    };
    std::string written;
    for (int i = 1; i < 1000; ++i) written += "<a>";
    written += "<a/>";
    for (int i = 1; i < 1000; ++i) written += "</a>";
    dare_xml_base_class doc;
    ASSERT_EQ(doc.read_from_text(nested(1000).c_str()), 0);
    EXPECT_TRUE(text_of(doc) == written);
    rq_log_capture cap;
    EXPECT_EQ(doc.read_from_text(nested(1001).c_str()), DARE_BAD_VALUE);
    EXPECT_TRUE(cap.contains("elements nest deeper than 1000 levels"));
    EXPECT_EQ(doc.read_from_text(nested(300000).c_str()), DARE_BAD_VALUE);
    EXPECT_TRUE(text_of(doc) == written);
}

}  // namespace
