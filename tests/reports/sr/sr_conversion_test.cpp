// Structured reports to XML and back: an xml2dsr report through identity
// stylesheets and through the station's comes back element for element as
// dcmdump reads it; the raw form follows the data set's order; the
// station's stylesheets give the raw text back byte for byte; the value
// table's conversions; classes other than Basic Text leave the output alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "port/components/components.h"
#include "reports/sr/sr_converter.h"
#include "tests/reports/sr/sr_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

// gtest builds a new fixture for each test, so files with the same name, such as sr.dcm, belong to
// that test's own dir_. The components are registered before the test body makes its first
// converter.
class sr_conversion : public ::testing::Test {
protected:
    void SetUp() override { port::components::register_components(); }
    rq_state_guard guard_;
    rq_temp_dir dir_;
};

TEST_F(sr_conversion, a_report_comes_back_element_for_element_through_either_stylesheets) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "dcmdump", "xmllint");
    ASSERT_TRUE(sr_make_report(dir_, "sr.dcm", sr_report_text()));
    const std::vector<std::string> original = sr_dump(dir_.file("sr.dcm"));
    // A floor on the dump's size: two empty dumps would compare equal at the end, and the round
    // trip would pass without having shown anything.
    ASSERT_GT(original.size(), 60u);
    const std::string r2v = sr_stylesheet("raw_to_viewable.xsl"), v2r = sr_stylesheet("viewable_to_raw.xsl");
    ASSERT_FALSE(r2v.empty());
    // The order of the rows matters. The identity pass stores its output in raw, and the station
    // pass needs that text for its own byte comparison.
    const struct {
        const char* what;
        std::string to_view, to_raw;
    } sheets[] = {{"identity", sr_identity_stylesheet(), sr_identity_stylesheet()}, {"station", r2v, v2r}};
    std::string raw;
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.what);
        // The third argument is the folder that image items get as the start of their thumbnail
        // path; the count below looks for that folder followed by the placeholder's file name.
        dicom_sr_converter_class converter(s.to_view.c_str(), s.to_raw.c_str(), "\\zelto\\dicom-sr\\jpeg\\");
        dtk_ddo_class ddo;
        ASSERT_EQ(ddo.read(dir_.file("sr.dcm").c_str()), 0);
        norva_string_class xml;
        ASSERT_EQ(converter.to_xml(ddo, xml), 0);
        ASSERT_TRUE(rq_write_file(dir_.file("view.xml"), xml.text()));
        std::string images;
        // The C++ literal leaves single backslashes in the command. Inside the shell's double
        // quotes a backslash before a letter stays as it is, so xmllint compares with the same
        // path the converter was given.
        rq_run("xmllint --xpath \"count(//content_item[value_type='IMAGE']/referenced_sop_sequence/"
               "referenced_sop_item/referenced_thumbnail_path[.='\\zelto\\dicom-sr\\jpeg\\image_not_available.jpg'])\" '" +
                   dir_.file("view.xml") + "'",
               &images);
        if (std::string(s.what) == "identity") {
            raw = xml.text();
            // The raw form: the root's class, then the data set's elements in order.
            EXPECT_EQ(raw.rfind("<dicom_sr sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.11\"><dicom_attribute "
                                "group=\"0008\" element=\"0016\" vr=\"UI\">1.2.840.10008.5.1.4.1.1.88.11<",
                                0),
                      0u)
                << raw.substr(0, 200);
            // Counts only the direct children of the root, leaving out the elements nested in
            // sequences.
            std::string top;
            rq_run("xmllint --xpath \"count(/dicom_sr/dicom_attribute)\" '" + dir_.file("view.xml") + "'", &top);
            size_t top_level = 0;
            // In the dump a nested element is indented, so a line that begins with a parenthesis
            // is a top-level element. Their number must match the raw form's direct children.
            for (const std::string& l : original) top_level += l[0] == '(';
            EXPECT_EQ(std::stoul(top), top_level);
            EXPECT_EQ(images, "0\n") << "the raw form has no image items to give paths to";
        } else {
            std::string one;
            rq_run("xmllint --xpath \"count(//structured_report/sop_instance_uid)\" '" + dir_.file("view.xml") + "'",
                   &one);
            EXPECT_EQ(one, "1\n");
            EXPECT_EQ(images, "2\n") << "no image is shown, so both take the placeholder";
            // Raw to viewable to raw gives the raw text back byte for byte.
            norva_string_class view, back;
            // Starts from the raw text of the identity pass, not from the data set, so this checks
            // the two stylesheets as each other's inverse, apart from reading and writing DICOM.
            ASSERT_EQ(converter.xml_transform_raw_format_to_viewable_format(raw.c_str(), view), 0);
            ASSERT_EQ(converter.xml_transform_viewable_format_to_raw_format(view.text(), back), 0);
            EXPECT_EQ(std::string(back.text()), raw);
        }
        // A fresh data set, so that whatever the final dump shows came out of the XML and nothing
        // is left over from the one read from the file.
        dtk_ddo_class again;
        ASSERT_EQ(converter.to_dicom(xml.text(), again), 0);
        again.set_sop_class_uid(k_sr_basic_text_class);
        again.set_sop_instance_uid("1.2.826.0.1.99.1");
        ASSERT_EQ(again.write(dir_.file("again.dcm").c_str()), 0);
        // The whole dump is compared line by line, so an element that was lost, added, moved or
        // changed in value fails the test.
        EXPECT_EQ(sr_dump(dir_.file("again.dcm")), original);
    }
}

// A report of thousands of text items is refused once it passes the limit,
// before the rest of it is built, the output left as it was.
TEST_F(sr_conversion, a_report_past_the_element_limit_is_refused_with_its_line) {
    RQ_REQUIRE_COMMANDS("xml2dsr");
    std::string items;
    // Each text brings an item, its relationship, value type and text value, a concept sequence,
    // that sequence's item and three code values: nine in all. 7000 of them make about 63000, well
    // past the limit of 50000.
    for (int i = 0; i < 7000; ++i)
        items += "<text><relationship>CONTAINS</relationship><concept><value>121071</value><scheme><designator>DCM"
                 "</designator></scheme><meaning>Finding</meaning></concept><value>Item " + std::to_string(i) +
                 "</value></text>\n";
    std::string text = sr_report_text();
    // Placed before the first closing container tag, so the new items become children of that
    // container and the report remains one that xml2dsr accepts.
    text.insert(text.find("</container>"), items);
    ASSERT_TRUE(sr_make_report(dir_, "long.dcm", text));
    dicom_sr_converter_class converter(sr_identity_stylesheet(), sr_identity_stylesheet(), "");
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read(dir_.file("long.dcm").c_str()), 0);
    rq_log_capture log;
    // A marker value: if to_xml wrote even part of its result before refusing, this text would be
    // gone.
    norva_string_class out("kept");
    // Too large is a failure, -1, unlike an unsupported class, which gives 0 with the output
    // equally untouched.
    EXPECT_EQ(converter.to_xml(ddo, out), -1);
    EXPECT_STREQ(out.text(), "kept");
    EXPECT_TRUE(rq_logged(log, 'E', "the report has more than 50000 elements and items: not converted."))
        << log.text();
}

TEST_F(sr_conversion, other_classes_succeed_and_leave_the_output_alone) {
    // An enhanced report is logged at debug level, the others as errors. The logged line is the
    // only difference between the rows, since the return value and the output are the same for all
    // four.
    const struct {
        const char* uid;  // null: no class at all
        char level;
        const char* line;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.88.22", 'D', "dicom sr is 'ENHANCED'."},
        {"1.2.840.10008.5.1.4.1.1.88.33", 'E', "dicom sr is 'COMPREHENSIVE', can't continue with conversion."},
        {"1.2.840.10008.5.1.4.1.1.2", 'E', "dicom sr is unknown '1.2.840.10008.5.1.4.1.1.2'"},
        {nullptr, 'E', "dicom sr is unknown ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid ? c.uid : "(none)");
        rq_log_capture log;
        dicom_sr_converter_class converter(sr_identity_stylesheet(), sr_identity_stylesheet(), "");
        dtk_ddo_class ddo;
        // With no uid the class element is left out altogether, and the converter must then report
        // an empty class between the quotes.
        if (c.uid) ddo.set_uid(0x00080016, c.uid);
        ddo.set_string(0x00100020, "P1");
        norva_string_class out("kept");
        // A return of 0 does not mean that a text was written. A caller that needs to know must
        // look at the output it passed in.
        EXPECT_EQ(converter.to_xml(ddo, out), 0);
        EXPECT_STREQ(out.text(), "kept");
        EXPECT_TRUE(rq_logged(log, c.level, std::string("dicom_sr_converter_class::to_xml: unsupported sop class, ") +
                                                c.line))
            << log.text();
    }
}

// One raw element through to_dicom and back through to_xml (identity
// stylesheets): the text it reads back as.
TEST_F(sr_conversion, the_value_table_reads_and_writes_each_representation) {
    // The opening that each text in this test shares. The class has to be Basic Text, as to_xml
    // converts no other and the read-back would leave the output empty.
    const std::string head =
        "<dicom_sr sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.11\"><dicom_attribute group=\"0008\" element=\"0016\" "
        "vr=\"UI\">1.2.840.10008.5.1.4.1.1.88.11</dicom_attribute>";
    // Besides empty, out can be a single dash, which means that the element is not stored and only
    // the head comes back. Numbers show the table's rules: -2 is written as 65536 - 2 = 65534, and
    // 1234.5678 keeps six significant digits as 1234.57. Hexadecimal and vr are accepted in any
    // case but written in capitals.
    const struct {
        const char* what;
        std::string in, out;  // out empty: the same as in
        const char* line;     // a line the reading logs, or null
    } cases[] = {
        {"SS -2 as its 16-bit pattern", "<dicom_attribute group=\"0028\" element=\"1041\" vr=\"SS\">65534</dicom_attribute>",
         "", nullptr},
        {"FD to six digits", "<dicom_attribute group=\"0018\" element=\"6028\" vr=\"FD\">1234.5678</dicom_attribute>",
         "<dicom_attribute group=\"0018\" element=\"6028\" vr=\"FD\">1234.57</dicom_attribute>", nullptr},
        {"UL unsigned", "<dicom_attribute group=\"0040\" element=\"DB73\" vr=\"UL\">4294967295</dicom_attribute>", "",
         nullptr},
        {"hexadecimal and vr in any case",
         "<dicom_attribute group=\"0040\" element=\"a730\" vr=\"sq\"><sequence_item><dicom_attribute group=\"0040\" "
         "element=\"a040\" vr=\"CS\">TEXT</dicom_attribute></sequence_item></dicom_attribute>",
         "<dicom_attribute group=\"0040\" element=\"A730\" vr=\"SQ\"><sequence_item><dicom_attribute group=\"0040\" "
         "element=\"A040\" vr=\"CS\">TEXT</dicom_attribute></sequence_item></dicom_attribute>",
         nullptr},
        {"an empty sequence", "<dicom_attribute group=\"0008\" element=\"1111\" vr=\"SQ\"/>", "", nullptr},
        {"UNKNOWN stores nothing", "<dicom_attribute group=\"0009\" element=\"0010\" vr=\"UNKNOWN\">x</dicom_attribute>",
         "-", "unknown vr, can't set value, tag is (0009,0010)."},
        {"no vr: skipped", "<dicom_attribute group=\"0010\" element=\"0020\">P1</dicom_attribute>", "-",
         "without group, element or vr is skipped"},
        {"a group that is not four hexadecimal digits",
         "<dicom_attribute group=\"002(\" element=\"1041\" vr=\"SS\">1</dicom_attribute>", "-",
         "whose group or element names no data set element is skipped"},
        {"a file-meta element", "<dicom_attribute group=\"0002\" element=\"0010\" vr=\"UI\">1.2</dicom_attribute>",
         "-", "whose group or element names no data set element is skipped"},
        {"a sequence_item outside a sequence merges",
         "<sequence_item><dicom_attribute group=\"0010\" element=\"0020\" vr=\"LO\">P7</dicom_attribute></sequence_item>",
         "<dicom_attribute group=\"0010\" element=\"0020\" vr=\"LO\">P7</dicom_attribute>", nullptr},
    };
    // One converter serves all the rows, so nothing from one conversion may carry over into the
    // next; only the data set is new each time.
    dicom_sr_converter_class converter(sr_identity_stylesheet(), sr_identity_stylesheet(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rq_log_capture log;
        dtk_ddo_class ddo;
        // Also 0 for the rows whose element is skipped: an element that can't be used costs a log
        // line, not the whole report.
        ASSERT_EQ(converter.to_dicom((head + c.in + "</dicom_sr>").c_str(), ddo), 0) << log.text();
        if (c.line) EXPECT_TRUE(log.contains(c.line)) << log.text();
        norva_string_class xml;
        ASSERT_EQ(converter.to_xml(ddo, xml), 0);
        // The dash is tested first, then empty, then the row's own text. The result is what must
        // stand between the head and the closing tag.
        const std::string expected = c.out == "-" ? "" : c.out.empty() ? c.in : c.out;
        EXPECT_EQ(std::string(xml.text()), head + expected + "</dicom_sr>");
    }
    // Reads the first row, so SS has to stay at the top of the table. The text alone would not
    // show a sign error, so the stored value is read as a signed short: 65534 - 65536 = -2.
    dtk_ddo_class ss;
    ASSERT_EQ(converter.to_dicom((head + cases[0].in + "</dicom_sr>").c_str(), ss), 0);
    int16_t v = 0;
    EXPECT_EQ(ss.get_short(0x00281041, v), 0);
    EXPECT_EQ(v, -2);
}

// The texts stored reports and users' files have always had: each report
// of the table through the station's stylesheets gives the viewable text
// kept under golden/, and that text (or an edited one) the data set
// dcmdump shows there. Values the parser refuses fail alike. The
// converter writes and reads the station's own stylesheets' results
// itself; the same stylesheets with a line added run through libxslt and
// must give the same.
TEST_F(sr_conversion, the_conversions_give_the_kept_texts) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "dcmdump");
    // Gathers what a hand edit may bring in: comments, a CDATA section, a carriage return given as
    // a reference, line breaks inside a value, an element the table doesn't know, an attribute on
    // a thumbnail path, and a sequence_item where a content_item is usual. The study id holds
    // single E9 bytes, which are not valid UTF-8, while the patient id holds the same letter
    // properly encoded.
    const std::string edited =
        "<?xml version=\"1.0\"?>\n<!-- edited by hand -->\n<structured_report sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.11\">\n"
        "  <sop_class_uid>1.2.840.10008.5.1.4.1.1.88.11</sop_class_uid>\n"
        "  <sop_instance_uid group=\"0008\" element=\"0018\" vr=\"UI\">1.2.826.0.1.7</sop_instance_uid>\n"
        "  <patient_name><![CDATA[Smith^J<o>&amp;]]></patient_name><!-- a note -->\n"
        "  <patient_id>P\xC3\xA9&#13;1</patient_id>\n  <study_id>\xE9t\xE9</study_id>\n"
        "  <not_in_the_table>dropped</not_in_the_table>\n"
        "  <content_sequence><content_item><value_type>TEXT</value_type><text_value>A &lt; B\n and\tC</text_value>"
        "<referenced_thumbnail_path id=\"x\">x</referenced_thumbnail_path></content_item>\n"
        "  <sequence_item><value_type>TEXT</value_type></sequence_item></content_sequence>\n"
        "  <dicom_attribute group=\"0009\" element=\"0010\" vr=\"LO\">private</dicom_attribute>\n"
        "</structured_report>\n";
    // Each row's name is also the stem of its kept files, so a new or renamed row needs files to
    // match. A row without a report needs no view file, since its viewable text is given here.
    const struct {
        const char* name;
        std::string report;  // xml2dsr's input; empty: viewable is to_dicom's input
        std::string jpeg_folder;
        std::vector<std::pair<uint32_t, std::string>> values;  // put before to_xml
        std::string viewable;
    } cases[] = {
        {"verified", sr_report_text(), "\\zelto\\dicom-sr\\jpeg\\", {}, ""},
        {"partial", sr_report_text("PARTIAL", "UNVERIFIED"), "\\zelto\\dicom-sr\\j\xC3\xA9pg \"&<\\", {}, ""},
        {"values",
         sr_report_text(),
         "",
         {{0x00100010, "O'Brien^\"Pat\" <&> \r\n\tx"},
          {0x00100020, "\xE9t\xE9"},
          {0x00081030, "CT \xC3\xA9tude \xE2\x82\xAC \xF0\x9F\x98\x80"},
          {0x00200010, ""},
          {0x00081090, "]]> &amp;"}},
         ""},
        {"control_character", sr_report_text(), "", {{0x00100020, "P\x01"}}, ""},
        {"edited", "", "", {}, edited},
    };
    const std::string golden = sr_source_file("tests/reports/sr/golden/");
    const std::string r2v = sr_stylesheet("raw_to_viewable.xsl"), v2r = sr_stylesheet("viewable_to_raw.xsl");
    ASSERT_TRUE(sr_is_station_viewable_sheet(r2v.c_str()));
    ASSERT_TRUE(sr_is_station_raw_sheet(v2r.c_str()));
    // One added line break changes nothing in what a stylesheet does, but it is enough for the
    // station check to stop recognising it. The assertions around this make sure that the two
    // passes really take different ways; otherwise the second would only repeat the first.
    const std::string r2v_run = r2v + "\n", v2r_run = v2r + "\n";
    ASSERT_FALSE(sr_is_station_viewable_sheet(r2v_run.c_str()));
    ASSERT_FALSE(sr_is_station_raw_sheet(v2r_run.c_str()));
    // The two sheet members are references, so the four strings above must outlive the loops.
    const struct {
        const char* what;
        const std::string &to_view, &to_raw;
    } sheets[] = {{"written", r2v, v2r}, {"run", r2v_run, v2r_run}};
    // Both passes are compared with the same kept files, which also proves them equal to each
    // other.
    for (const auto& sheet : sheets) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sheet.what) + " " + c.name);
            dicom_sr_converter_class converter(sheet.to_view.c_str(), sheet.to_raw.c_str(), c.jpeg_folder.c_str());
            std::string view = c.viewable;
            if (!c.report.empty()) {
                ASSERT_TRUE(sr_make_report(dir_, "sr.dcm", c.report));
                dtk_ddo_class ddo;
                ASSERT_EQ(ddo.read(dir_.file("sr.dcm").c_str()), 0);
                // Changes only the data set in memory, after the read. This gets quotes, markup
                // characters, control characters and stray bytes into the values without xml2dsr
                // having to accept them.
                for (const auto& v : c.values) ddo.set_string(v.first, v.second.c_str());
                norva_string_class xml("kept");
                const int rc = converter.to_xml(ddo, xml);
                // A failure is turned into text as well, so a refused value is compared with its
                // kept file like any other result, the return code included.
                view = rc == 0 ? xml.text() : "to_xml: " + std::to_string(rc) + "\n";
                EXPECT_EQ(view, rq_read_file(golden + c.name + ".view.xml"));
                // Without a viewable text there is nothing to read back, so such a row ends here
                // and its dump file is never opened.
                if (rc != 0) continue;
            }
            dtk_ddo_class again;
            std::string dump;
            if (converter.to_dicom(view.c_str(), again) == 0) {
                // The same instance uid is set before each write, so that this uid can't make the
                // dump differ from one run to the next.
                again.set_sop_class_uid(k_sr_basic_text_class);
                again.set_sop_instance_uid("1.2.826.0.1.99.1");
                ASSERT_EQ(again.write(dir_.file("again.dcm").c_str()), 0);
                rq_run("dcmdump -q '" + dir_.file("again.dcm") + "'", &dump);
            } else {
                // Stands in for the dump when the text is refused, so that the failure too has to
                // match what was kept.
                dump = "to_dicom: -1\n";
            }
            EXPECT_EQ(dump, rq_read_file(golden + c.name + ".dump.txt"));
        }
    }
}

// The station's viewable text is read straight into the data set's bytes;
// the same stylesheet with a line added runs through the parser and
// libxslt. Both give the same bytes, or both fail, for every text of the
// table: those the straight reading takes (no line of the raw form's
// walk in the log) and those it leaves to the general way.
TEST_F(sr_conversion, the_station_reading_gives_the_stylesheets_bytes) {
    rq_state_guard limit({"PORT_XML_MAX_BYTES"});
    // The pair under test: the first text is recognised as the station's own, the second, with its
    // extra line break, is not.
    const std::string v2r = sr_stylesheet("viewable_to_raw.xsl"), v2r_run = v2r + "\n";
    const std::string uid = "<sop_class_uid>1.2.840.10008.5.1.4.1.1.88.11</sop_class_uid>";
    auto report = [](const std::string& body) { return "<structured_report>" + body + "</structured_report>"; };
    // 1001 opening tags, each inside the one before and all of them inside structured_report, for
    // the row that tests the nesting limit.
    std::string deep;
    for (int i = 0; i < 1001; ++i) deep += "<x>";
    // A false in straight covers two kinds of row: texts that the general way still converts, and
    // texts that fail both ways. The flag says only which way is taken, and the return codes are
    // compared separately.
    const struct {
        const char* what;
        std::string xml;
        bool straight;  // read without the general walk
    } cases[] = {
        {"elements out of order, odd texts padded",
         report("<patient_id>P1</patient_id>" + uid + "<study_id>ODD</study_id><modality>SR</modality>"), true},
        {"declaration, quotes, blanks in tags, references",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<structured_report a='1' b = \"x&#10;y\tz\">\n" + uid +
             "<dicom_attribute\n group='0010' element=\"0010\" vr='PN' >A&lt;B&amp;&#x43;&#68; \xC3\xA9\xF0\x9F\x98\x80 "
             "&quot;&apos;&gt;]]</dicom_attribute >\n</structured_report>\n",
         true},
        {"hexadecimal in any case, representations in any case, numbers",
         report(uid + "<dicom_attribute group=\"8\" element=\"60\" vr=\"cs\">SR</dicom_attribute>"
                      "<dicom_attribute group=\"0018\" element=\"6028\" vr=\"FD\">1234.5678</dicom_attribute>"
                      "<dicom_attribute group=\"0018\" element=\"1041\" vr=\"fl\">-2.5e3</dicom_attribute>"
                      "<dicom_attribute group=\"0040\" element=\"db73\" vr=\"UL\">4294967295</dicom_attribute>"
                      "<dicom_attribute group=\"0028\" element=\"1041\" vr=\"SS\">-2</dicom_attribute>"
                      "<dicom_attribute group=\"0028\" element=\"0010\" vr=\"US_OR_SS\">x</dicom_attribute>"
                      "<dicom_attribute group=\"0028\" element=\"0008\" vr=\"OF\">stored as nothing</dicom_attribute>"
                      "<dicom_attribute group=\"0020\" element=\"000D\" vr=\"UI\">1.2.3</dicom_attribute>"),
         true},
        {"sequences, items, names the tables skip",
         report(uid + "<content_sequence>\n <content_item><value_type>TEXT</value_type><not_named>x<y/></not_named>"
                      "<text_value>t</text_value><concept_name_code_sequence><concept_name_code_item><code_value>1"
                      "</code_value></concept_name_code_item><sequence_item/></concept_name_code_sequence>"
                      "</content_item>\n <content_item><referenced_sop_sequence><referenced_sop_item>"
                      "<referenced_sop_instance_uid>1.2</referenced_sop_instance_uid><referenced_thumbnail_path id=\"a\">"
                      "a</referenced_thumbnail_path></referenced_sop_item></referenced_sop_sequence><value_type>IMAGE"
                      "</value_type></content_item>\n <dropped/></content_sequence><referenced_series_sequence/>"
                      "<dicom_attribute>no group</dicom_attribute>"),
         true},
        {"an empty report", "<structured_report/>", true},
        {"a comment and a section", report(uid + "<!-- c --><patient_id><![CDATA[<P>]]></patient_id>"), false},
        {"carriage returns", report(uid + "\r\n<patient_id>P\r\n1</patient_id>"), false},
        {"an element named twice", report(uid + "<patient_id>P1</patient_id><patient_id>P2</patient_id>"), false},
        {"a sequence named twice", report(uid + "<content_sequence/><content_sequence/>"), false},
        {"an item outside a sequence", report(uid + "<content_item><patient_id>P7</patient_id></content_item>"), false},
        {"an element inside a value",
         report(uid + "<patient_name>A<patient_id>P1</patient_id>B</patient_name>"), false},
        {"an attribute inside a sequence",
         report(uid + "<content_sequence><patient_id>P1</patient_id></content_sequence>"), false},
        {"UNKNOWN, no vr, a file-meta group",
         report(uid + "<dicom_attribute group=\"0009\" element=\"0010\" vr=\"UNKNOWN\">x</dicom_attribute>"
                      "<dicom_attribute group=\"0010\" element=\"0020\">P</dicom_attribute>"
                      "<dicom_attribute group=\"0002\" element=\"0010\" vr=\"UI\">1.2</dicom_attribute>"),
         false},
        {"a namespace", report(uid + "<a:patient_id xmlns:a=\"urn:a\">P1</a:patient_id>"), false},
        {"another top element", "<report>" + uid + "</report>", false},
        {"not closed", report(uid + "<patient_id>P1"), false},
        {"ended by another name", report(uid + "<patient_id>P1</patient_name>"), false},
        {"an attribute given twice", report("<patient_id a=\"1\" a=\"2\">P1</patient_id>"), false},
        {"attributes without a blank between", report("<patient_id a=\"1\"b=\"2\">P1</patient_id>"), false},
        {"a reference to no character", report(uid + "<patient_id>P&#1;</patient_id>"), false},
        {"an entity never declared", report(uid + "<patient_id>P&nbsp;</patient_id>"), false},
        {"a bare ampersand", report(uid + "<patient_id>P & Q</patient_id>"), false},
        {"a less-than in an attribute", report("<patient_id a=\"<\">P1</patient_id>"), false},
        {"a section's end in text", report(uid + "<patient_id>P]]>1</patient_id>"), false},
        {"a control character", report(uid + "<patient_id>P\x01</patient_id>"), false},
        {"bytes that are no UTF-8, crossed once", report(uid + "<patient_id>P\xC3(</patient_id>"), true},
        {"text after the report", report(uid) + "x", false},
        {"a document type", "<!DOCTYPE structured_report>" + report(uid), false},
        {"nesting past the limit", report(deep), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In all three arrays index 0 is the station's stylesheet and index 1 the one with the
        // added line.
        std::string bytes[2];
        int rc[2] = {0, 0};
        bool walked[2] = {false, false};
        const std::string* sheets[] = {&v2r, &v2r_run};
        for (int i = 0; i < 2; ++i) {
            rq_log_capture log;
            dicom_sr_converter_class converter(sr_identity_stylesheet(), sheets[i]->c_str(), "");
            dtk_ddo_class ddo;
            rc[i] = converter.to_dicom(c.xml.c_str(), ddo);
            // The walk over the raw form is recognised by this log line alone. If its wording or
            // level of detail changes in the converter, the test must change with it.
            walked[i] = log.contains("dicom_sr_converter_class::iterate_xml: current tag name is");
            // The bytes stay empty after a failure, so two failures compare equal below, while one
            // failure against one success does not.
            if (rc[i] != 0) continue;
            ddo.set_sop_class_uid(k_sr_basic_text_class);
            // Both data sets get the same uids before the write, because the files are compared as
            // whole byte strings.
            ddo.set_sop_instance_uid("1.2.826.0.1.99.1");
            const std::string file = dir_.file("sr" + std::to_string(i) + ".dcm");
            ASSERT_EQ(ddo.write(file.c_str()), 0);
            bytes[i] = rq_read_file(file);
        }
        EXPECT_EQ(rc[0], rc[1]);
        EXPECT_EQ(bytes[0], bytes[1]);
        // A straight text must leave no trace of the walk. Any other text is walked only if it
        // converts, since a refused one fails before the walk starts.
        EXPECT_EQ(walked[0], !c.straight && rc[0] == 0);
        // The stylesheet with the added line has no short way, so each success there must have
        // gone through the walk.
        EXPECT_EQ(walked[1], rc[1] == 0);
    }
    // A text past xml.max_bytes is refused as the parser refuses it, and
    // a data set that holds elements already takes the text's beside them.
    setenv("PORT_XML_MAX_BYTES", "64", 1);
    // Made while the limit is 64 and used again after it is lifted. The later success shows that
    // the limit is not fixed when the converter is constructed.
    dicom_sr_converter_class converter(sr_identity_stylesheet(), v2r.c_str(), "");
    {
        rq_log_capture log;
        dtk_ddo_class ddo;
        // The class element alone takes 60 bytes, the report's own tags 39 and the patient id 27,
        // so the text has 126 bytes against a limit of 64.
        EXPECT_EQ(converter.to_dicom(report(uid + "<patient_id>P1</patient_id>").c_str(), ddo), -1);
        EXPECT_TRUE(log.contains("the text is larger than 64 bytes")) << log.text();
    }
    unsetenv("PORT_XML_MAX_BYTES");
    dtk_ddo_class ddo;
    // The text below doesn't name this element. It must still be there afterwards, so to_dicom
    // adds to the data set it is given and does not clear it first.
    ASSERT_EQ(ddo.set_string(0x00100010, "KEPT"), 0);
    ASSERT_EQ(converter.to_dicom(report(uid + "<patient_id>P1</patient_id>").c_str(), ddo), 0);
    norva_string_class name, id;
    EXPECT_EQ(ddo.get_string(0x00100010, name), 0);
    EXPECT_EQ(ddo.get_string(0x00100020, id), 0);
    EXPECT_EQ(name.str() + id.str(), "KEPTP1");
}

TEST_F(sr_conversion, broken_text_and_failing_stylesheets_fail_with_their_lines) {
    // The rows fail at three successive points: loading the text, loading the stylesheet, and
    // running a stylesheet that is well-formed XML but holds no XSLT. Each has its own log line,
    // so a maintainer can tell from the log which input was at fault.
    const struct {
        const char* what;
        std::string to_raw, xml;
        const char* line;
    } cases[] = {
        {"text not well-formed", sr_identity_stylesheet(), "<dicom_sr><dicom_attribute",
         "dicom_sr_converter_class::transform: could not load xml document from string: ("},
        {"stylesheet not well-formed", "<xsl:stylesheet", "<dicom_sr/>",
         "dicom_sr_converter_class::transform: could not load xsl document from string:"},
        {"stylesheet that is no stylesheet", "<nothing/>", "<dicom_sr/>",
         "dicom_sr_converter_class::transform: dispatch exception occured."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rq_log_capture log;
        dicom_sr_converter_class converter(sr_identity_stylesheet(), c.to_raw.c_str(), "");
        dtk_ddo_class ddo;
        EXPECT_EQ(converter.to_dicom(c.xml.c_str(), ddo), -1);
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << log.text();
        // The second error comes from the caller of the transform and names the direction. It must
        // follow whichever of the three lines was logged first.
        EXPECT_TRUE(rq_logged(log, 'E', "could not transform xml from viewable format to raw (gr,el) format."));
        // Report texts hold patient data, so an error may describe the problem but not quote the
        // input. The first row is the one that would show it, as its broken text contains this
        // tag.
        EXPECT_FALSE(log.contains("<dicom_attribute")) << "no report text in the log";
    }
}

}  // namespace
