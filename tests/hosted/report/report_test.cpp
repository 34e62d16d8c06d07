// The report worksheet: its document written and read back (xmllint the
// outside reader), hostile and malformed documents refused, the templates'
// sections read with the exam's ref bound, and the control on an X server
// of the test's own in a host's site, driven through the server (XTest):
// a template inserted by Insert, text typed, what the host's Save asks for
// (GetDisplayedReport) holding both, and a stored report's file shown again.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "hosted/all/hosted_controls.h"
#include "hosted/report/report_document.h"
#include "hosted/report/report_templates.h"
#include "hosted/report/report_worksheet.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/core/paths.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/hostile_xml.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/port/x11/x11_input.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace port::win;
using namespace std::chrono_literals;
using port::com::variant;
namespace hr = hosted::report;

// Runs the outside reader on a file in a temporary folder and returns its raw output. The XPath
// goes into the shell command between single quotes, so it must hold none itself. A failing
// xmllint is recorded with the document that caused it, and the function still returns, since a
// gtest ASSERT cannot be used in a function that returns a value.
std::string xmllint_output(const std::string& xml, const std::string& xpath) {
    rq_temp_dir dir;
    const std::string file = dir.path() + "/report.xml";
    rq_write_file(file, xml);
    std::string out;
    EXPECT_EQ(rq_run("xmllint --nonet --xpath '" + xpath + "' '" + file + "'", &out), 0) << xml;
    return out;
}

// What xmllint makes of a document: the XPath's string value, without the
// line end that some of its versions add.
std::string xmllint(const std::string& xml, const std::string& xpath) {
    // The probe runs once per process on a document whose value is known to be "x". Only if this
    // xmllint adds a line end is one taken off; otherwise a report text such as "end\n" would lose
    // a line end of its own.
    static const bool ends_line = xmllint_output("<a>x</a>", "string(/a)") == "x\n";
    std::string out = xmllint_output(xml, xpath);
    if (ends_line && !out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Each case goes through document_xml once and is then read by two independent readers, which must
// both give the stored form. An escaping mistake that the worksheet's own reader would happen to
// undo still shows up in xmllint.
TEST(ReportDocument, WrittenTextsAreReadBackAlikeByXmllintAndTheWorksheet) {
    RQ_REQUIRE_COMMANDS("xmllint");
    // The stored column gives the rules for text: CR LF and a lone CR both become LF, and tabs
    // stay. Control characters such as 0x07 are dropped because XML 1.0 cannot carry them even as
    // references, and "]]>" may not stand literally in XML text. The byte 0xff never occurs in
    // UTF-8 and turns into U+FFFD, the bytes ef bf bd. The blank after \xff also ends the hex
    // escape, which would otherwise swallow the e of "end".
    const struct {
        const char* what;
        std::string typed;
        std::string stored;
    } cases[] = {
        {"markup characters", "a < b & c > d \"quoted\" 'single' ]]>", "a < b & c > d \"quoted\" 'single' ]]>"},
        {"the editor's lines", "Findings:\r\nnone\r\n\r\nend", "Findings:\nnone\n\nend"},
        {"a carriage return alone and tabs", "one\rtwo\tthree", "one\ntwo\tthree"},
        {"control characters dropped", std::string("bell\x07 null\x01 escape\x1b."), "bell null escape."},
        {"non-ASCII kept, a broken byte replaced", "\xc3\xa9\xe2\x86\x92 \xff end", "\xc3\xa9\xe2\x86\x92 \xef\xbf\xbd end"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hr::report_document d;
        d.study_ref = 42;
        // The names hold & and < so that template names are checked for escaping as well as the
        // text.
        d.templates = {{1, "CT head & neck"}, {7, "MR <knee>"}};
        d.text = c.typed;
        const std::string xml = hr::document_xml(d);
        EXPECT_EQ(xmllint(xml, "string(/report/text)"), c.stored);
        EXPECT_EQ(xmllint(xml, "string(/report/@study_ref)"), "42");
        // XPath counts from 1, so template[2] is the entry with exam ref 7; this also pins the
        // order of the templates.
        EXPECT_EQ(xmllint(xml, "string(/report/template[2])"), "MR <knee>");
        hr::report_document back;
        ASSERT_EQ(hr::parse_document("test", xml, back), 0);
        EXPECT_EQ(back.study_ref, 42);
        EXPECT_EQ(back.text, c.stored);
        EXPECT_EQ(back.templates, d.templates);
    }
    // A text past the limit is cut at a character's edge.
    hr::report_document d;
    d.study_ref = 1;
    // The text is one byte over the limit: a single x followed by k_text_max filler bytes, which
    // the next line turns into characters.
    d.text = "x" + std::string(hr::k_text_max, '\xe2');
    // Overwrites the filler in place with three-byte arrows at offsets 1, 4, 7 and so on, so the
    // length does not change. The condition i + 2 < size keeps a replacement from running past the
    // end.
    for (size_t i = 1; i + 2 < d.text.size(); i += 3) d.text.replace(i, 3, "\xe2\x86\x92");
    hr::report_document back;
    ASSERT_EQ(hr::parse_document("test", hr::document_xml(d), back), 0);
    EXPECT_LE(back.text.size(), hr::k_text_max);
    // After the one-byte x, whole arrows end at lengths 1, 4, 7 and so on, so a remainder of 1
    // shows that no arrow was split. A cut one byte into an arrow would leave a remainder of 2.
    EXPECT_EQ(back.text.size() % 3, 1u);
}

// A refusal has three parts, checked for each document: a result other than 0, an error in the log
// that begins with the caller's name, and an output document that keeps its earlier contents.
TEST(ReportDocument, HostileAndMalformedDocumentsAreRefusedAndLeaveTheDocumentAlone) {
    const std::string head = "<?xml version=\"1.0\"?>";
    // Entities nested three deep: a is 10 characters, b is 8 of a (80), c is 8 of b (640), and the
    // text uses c twice. Expanded, it would be 1280 characters.
    std::string laughs = "<!DOCTYPE report [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">";
    laughs += "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><report study_ref=\"1\"><text>&c;&c;</text></report>";
    std::string many = head + "<report study_ref=\"1\">";
    // The <= makes k_templates_max + 1 templates, the smallest number over the limit.
    for (size_t i = 0; i <= hr::k_templates_max; ++i) many += "<template exam_ref=\"1\">t</template>";
    many += "<text/></report>";
    // Most cases differ from an acceptable report in one respect. 4294967296 is 2^32, which would
    // turn into 0 if it were cut to 32 bits. In the last case the text is exactly k_text_max long,
    // so it is the added blanks that take the document over its own limit.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"entities of a document type", laughs},
        {"an external entity",
         "<!DOCTYPE report [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><report study_ref=\"1\"><text>&e;</text>"
         "</report>"},
        {"an external document type", "<!DOCTYPE report SYSTEM \"file:///etc/passwd\"><report study_ref=\"1\">"
                                      "<text/></report>"},
        {"XML 1.1", "<?xml version=\"1.1\"?><report study_ref=\"1\"><text/></report>"},
        {"not well formed", head + "<report study_ref=\"1\"><text>open</report>"},
        {"another top element", head + "<worksheet study_ref=\"1\"><text/></worksheet>"},
        {"a study ref that is no number", head + "<report study_ref=\"1; drop\"><text/></report>"},
        {"a study ref past 32 bits", head + "<report study_ref=\"4294967296\"><text/></report>"},
        {"an exam ref that is no number",
         head + "<report study_ref=\"1\"><template exam_ref=\"x\">t</template><text/></report>"},
        {"too many templates", many},
        {"no text", head + "<report study_ref=\"1\"/>"},
        {"a text past the limit",
         head + "<report study_ref=\"1\"><text>" + std::string(hr::k_text_max + 1, 'x') + "</text></report>"},
        {"a document past the limit", head + "<report study_ref=\"1\"><text>" + std::string(hr::k_text_max, 'x') +
                                          "</text>" + std::string(hr::k_document_max, ' ') + "</report>"},
    };
    // Adds the shared hostile documents to the cases above. Entries without a name are passed
    // over, as a std::string cannot be made from a null pointer.
    for (const rq_hostile_xml& h : rq_hostile_xml_documents())
        if (h.what) cases.emplace_back(h.what, h.text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The document is filled beforehand so that a parser storing fields before it finds the
        // fault would be noticed: 9 or "kept" would be gone.
        hr::report_document d;
        d.study_ref = 9;
        d.text = "kept";
        // A new capture for each case, so that an error logged for an earlier document cannot
        // satisfy this one's check.
        rq_log_capture cap;
        EXPECT_NE(hr::parse_document("test", c.second, d), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', "test: the report"));
        EXPECT_EQ(d.study_ref, 9);
        EXPECT_EQ(d.text, "kept");
    }
}

class ReportData : public rq_schema_db_test {};

TEST_P(ReportData, AnExamsSectionsAreItsDescriptionAndItsDocumentsHeadings) {
    if (IsSkipped()) return;
    // The doubled quotes are SQL's escape for one quote; the description read back holds 'two
    // views' in single ones.
    ASSERT_EQ(run_sql("insert into norva_sr_exam (exam_ref, active, modality, exam_description) "
                      "values (5, 'T', 'CR', 'Chest ''two views''')"),
              0);
    // A heading comes from the document's name: the folders before the last backslash and the
    // extension, in either case, are dropped, _ and - become blanks and the first letter is a
    // capital. Document 9 is inserted before 8, yet 8's heading is expected first, so the order is
    // neither that of insertion nor the alphabet.
    ASSERT_EQ(run_sql("insert into norva_sr_document (document_ref, exam_ref, document_name) values "
                      "(9, 5, 'ct\\chest\\clinical_history.xml'), (8, 5, 'comparison-prior.XML')"),
              0);
    hr::exam_sections e;
    ASSERT_EQ(hr::read_exam_sections(&db_, 1, e), 0);
    EXPECT_EQ(e.description, "CT head");
    EXPECT_EQ(e.headings, (std::vector<std::string>{"Findings", "Impression"}));
    // The form the sections take in a report: the description on a line, then each heading with a
    // colon and an empty line under it for the findings.
    EXPECT_EQ(hr::sections_text(e), "CT head\nFindings:\n\nImpression:\n\n");
    // The same object is used again on purpose of the check: exam 1's headings must be replaced,
    // not added to.
    ASSERT_EQ(hr::read_exam_sections(&db_, 5, e), 0);
    EXPECT_EQ(e.description, "Chest 'two views'");
    EXPECT_EQ(e.headings, (std::vector<std::string>{"Comparison prior", "Clinical history"}));
    rq_log_capture cap;
    EXPECT_NE(hr::read_exam_sections(&db_, 99, e), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "hosted::report::read_exam_sections: there is no exam 99"));
    // The failed read of exam 99 leaves the sections of exam 5 in place.
    EXPECT_EQ(e.exam_ref, 5);
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportData, ::testing::Values("sqlite", "pg"));

// Holds everything a test needs to act as both the host and the user: the X server, the toolkit's
// backend on it, a second X connection for the user's input, and the worksheet in a site. SetUp
// builds these in order of dependence, and TearDown takes them down from the control back to the
// server.
class ReportX11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb", "xmllint");
        rq_schema_db_test::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be looked for here before anything is built on the database.
        if (IsSkipped() || HasFatalFailure()) return;
        // Paths the host gives as c:\... are found under this folder, in its subfolder c; the
        // stored report test puts its files there.
        port::set_root_folder(root_.path());
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        display_ = std::make_unique<port::test::display>();
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        // A null name makes Xlib take the display from the environment, so the test's server must
        // be running by now. This connection is separate from the backend's and plays the user.
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        // Windows are created by class name and the control by ProgID, so all these registrations
        // must be done before make_worksheet.
        port::register_control_classes();
        port::com::register_control_site();
        port::components::register_components();
        WNDCLASS wc{};
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "report_test_host";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClass(&wc);
        norva_database_class* db = &db_;
        // The callback keeps a plain pointer to this fixture's database, so it is good only while
        // the fixture lives; each SetUp registers a new one.
        hosted::register_hosted_controls([db] { return db; });
    }
    void TearDown() override {
        // The control is released first, while its window, the display and the database are still
        // there. Both X connections must go before the server, because Xlib ends the process by
        // default when it loses its connection. The null checks matter when SetUp stopped early.
        d_ = nullptr;
        if (host_) DestroyWindow(host_);
        if (display_) display_->settle();
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        display_.reset();
        server_.reset();
        port::set_root_folder("");
        rq_schema_db_test::TearDown();
    }

    // The worksheet in a site of the host's window, set up in the report
    // dialog's order for study 12.
    hr::report_worksheet* make_worksheet() {
        host_ = CreateWindowEx(0, "report_test_host", "Report", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 640, 460,
                               HWND(), 0, HINSTANCE(), nullptr);
        if (!host_) return nullptr;
        // The site learns which control to make from its window text, which is the ProgID.
        const HWND site = CreateWindowEx(0, port::com::control_site_class,
                                         port::components::report_sb_template_progid, WS_CHILD | WS_VISIBLE, 2, 60,
                                         620, 360, host_, static_cast<HMENU>(1067), HINSTANCE(), nullptr);
        if (!site) return nullptr;
        d_ = port::com::control_dispatch(site);
        // The cast gives null if the ProgID was answered by some other control. The pointer
        // returned is borrowed: d_ holds the reference, so it is good only until TearDown clears
        // d_.
        auto* w = dynamic_cast<hr::report_worksheet*>(d_.get());
        if (!w) return nullptr;
        call(0x6003000a, {variant::text("/tmp/none.log"), variant::i4(3)});
        call(0x60030004, {variant::i4(0), variant::text("jones")});
        for (DISPID id : {0x60030006, 0x60030005, 0x60030007, 0x60030008, 0x60030009})
            EXPECT_EQ(call(id, {variant::text("srv\\sr\\report.xsl")}).lVal, 0);
        for (DISPID id : {0x68030002, 0x68030001, 0x68030000}) {
            variant v = variant::text("srv\\sr\\");
            variant r;
            EXPECT_EQ(d_->invoke(id, DISPATCH_PROPERTYPUT, &v, 1, &r, nullptr), S_OK);
        }
        EXPECT_EQ(call(0x6003000d, {variant::i4(12)}).lVal, 0);
        settle();
        return w;
    }
    // Calls a method by its id as a host would. A failed call is recorded with the id in hex, and
    // the result is then whatever the variant holds, so callers also check the value.
    variant call(DISPID id, std::vector<variant> args = {}) {
        variant result;
        EXPECT_EQ(d_->invoke(id, DISPATCH_METHOD, args.data(), args.size(), &result, nullptr), S_OK) << std::hex << id;
        return result;
    }
    std::string text_call(DISPID id, std::vector<variant> args = {}) {
        const variant v = call(id, std::move(args));
        // The marker makes a reply of the wrong type differ visibly from an empty text, and
        // xmllint will not accept it as a document either.
        return v.vt == VT_BSTR ? port::com::utf8_of(v.bstrVal) : std::string("<not a text>");
    }
    std::string edit_text(hr::report_worksheet* w) {
        const HWND edit = GetDlgItem(w->window(), hr::report_worksheet::edit_id);
        // One more than the length leaves room for the closing null, so an empty editor still
        // gives a valid buffer of one byte. Lines come back with CR LF, unlike the LF of the
        // stored document.
        std::vector<char> text(static_cast<size_t>(GetWindowTextLength(edit)) + 1);
        GetWindowText(edit, text.data(), static_cast<int>(text.size()));
        return text.data();
    }

    void settle() { settle_x11(*display_); }
    void click(HWND window, int x, int y) {
        x11_click_at(peer_, x11_point_of(window, POINT{x, y}));
        settle();
    }
    void click_centre(HWND window) {
        // A client rectangle starts at 0, 0, so half of right and bottom is its middle.
        RECT r{};
        GetClientRect(window, &r);
        click(window, r.right / 2, r.bottom / 2);
    }
    void key(unsigned long sym) {
        // Only the key itself is pressed and released, with no Shift, so a capital would arrive as
        // the small letter. Texts given to type must do without shifted characters.
        const KeyCode code = XKeysymToKeycode(peer_, sym);
        XTestFakeKeyEvent(peer_, code, 1, 0);
        XTestFakeKeyEvent(peer_, code, 0, 0);
    }
    void type(const std::string& text) {
        // A line end is sent as the Return key, 0xff0d; for other Latin-1 characters the keysym
        // equals the character code. The step through unsigned char keeps a byte above 0x7f from
        // being sign-extended into a huge value.
        for (char c : text) key(c == '\n' ? 0xff0d : static_cast<unsigned long>(static_cast<unsigned char>(c)));
        // The fake key events may still wait in this connection's buffer; XSync sends them and
        // waits until the server has handled them, so that settle has something to process.
        XSync(peer_, 0);
        settle();
    }
    void shoot(const char* name) {
        const char* pictures = std::getenv("RQ_TEST_PICTURES");
        shoot_x11_window(host_, std::string(pictures ? pictures : "/tmp") + "/" + name);
    }

    rq_temp_dir root_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND host_{};
    port::com::ref<port::com::dispatch> d_;
};

TEST_P(ReportX11, AnInsertedTemplateAndTypedTextAreWhatTheHostIsHandedForItsSave) {
    if (IsSkipped()) return;
    hr::report_worksheet* w = make_worksheet();
    ASSERT_TRUE(w) << "the stand-in, not the station's own worksheet";
    const HWND insert = GetDlgItem(w->window(), hr::report_worksheet::insert_id);
    const HWND list = GetDlgItem(w->window(), hr::report_worksheet::templates_id);
    // Before the host offers a template there is none to insert.
    EXPECT_FALSE(IsWindowEnabled(insert));
    // 0x6003001d only puts exam 1 in the list for the user to choose, whereas 0x6003001e further
    // down puts an exam's sections straight into the text.
    call(0x6003001d, {variant::i4(1)});
    EXPECT_EQ(call(0x60030015).lVal, 0);
    settle();
    ASSERT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(edit_text(w), "") << "an exam only offered puts nothing in the report";

    click_centre(insert);
    EXPECT_EQ(edit_text(w), "CT head\r\nFindings:\r\n\r\nImpression:\r\n\r\n");
    // The caret stays in the editor after the sections: typing goes on there.
    type("no bleed\nno mass");
    // The sections end in a line end, so the typed words start on a line of their own. The Return
    // typed between them is stored as LF.
    const std::string typed = "CT head\nFindings:\n\nImpression:\n\nno bleed\nno mass";
    const std::string saved = text_call(0x60030012);
    EXPECT_EQ(xmllint(saved, "string(/report/text)"), typed);
    EXPECT_EQ(xmllint(saved, "string(/report/@study_ref)"), "12");
    EXPECT_EQ(xmllint(saved, "string(/report/template/@exam_ref)"), "1");
    EXPECT_EQ(call(0x6003000e, {variant::text("name_doesnt_matter")}).lVal, 0);
    // After 0x6003000e the document can be had again by study: for 12 it is byte for byte what the
    // Save was handed, and for 13 the reply carries 13 as its ref.
    EXPECT_EQ(text_call(0x60030010, {variant::i4(12)}), saved);
    EXPECT_EQ(xmllint(text_call(0x60030010, {variant::i4(13)}), "string(/report/@study_ref)"), "13");

    // An exam the host associates puts its sections after the text, once.
    call(0x6003001e, {variant::i4(2)});
    // The repeated call must change nothing: the text gets one MR knee section and the count of
    // templates is 2, for exams 1 and 2. As the typed text has no line end, one is put before the
    // new sections.
    call(0x6003001e, {variant::i4(2)});
    const std::string both = text_call(0x60030012);
    EXPECT_EQ(xmllint(both, "string(/report/text)"), typed + "\nMR knee\nFindings:\n\n");
    EXPECT_EQ(xmllint(both, "count(/report/template)"), "2");
    settle();
    shoot("report_worksheet_typed.png");

    // The read-only view takes no keys and offers no insert.
    EXPECT_EQ(call(0x60030017).lVal, 0);
    settle();
    // The click is a real attempt to put the caret in the editor, so that the keys are aimed at
    // it. Comparing the whole document then shows that neither text nor templates changed.
    click_centre(GetDlgItem(w->window(), hr::report_worksheet::edit_id));
    type("zz");
    EXPECT_FALSE(IsWindowEnabled(insert));
    EXPECT_EQ(text_call(0x60030012), both);
    // A new study starts an empty report.
    EXPECT_EQ(call(0x6003000d, {variant::i4(14)}).lVal, 0);
    EXPECT_EQ(edit_text(w), "");
    EXPECT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 0);
}

TEST_P(ReportX11, AStoredReportsFileIsShownAgainAndFilesItMustNotReadLeaveTheReportAlone) {
    if (IsSkipped()) return;
    hr::report_worksheet* w = make_worksheet();
    ASSERT_TRUE(w);
    hr::report_document stored;
    stored.study_ref = 12;
    stored.templates = {{1, "CT head"}};
    stored.text = "CT head\nFindings:\nsmall old infarct\n";
    const std::string cache = root_.path() + "/c/sr/cache";
    // The folder named like a report serves a refusal further down; -p creates the cache folder
    // along with it.
    ASSERT_EQ(rq_run("mkdir -p '" + cache + "/folder.XML'"), 0);
    ASSERT_TRUE(rq_write_file(cache + "/00000001.XML", hr::document_xml(stored)));
    rq_log_capture cap;
    EXPECT_EQ(call(0x6003001b, {variant::text("c:\\sr\\cache\\00000001.XML")}).lVal, 0);
    settle();
    EXPECT_EQ(edit_text(w), "CT head\r\nFindings:\r\nsmall old infarct\r\n");
    // The 36 bytes are those of the stored text with LF line ends: 8 + 10 + 18. The log line
    // carries only the length and a digest, not the words of the report.
    EXPECT_TRUE(rq_logged(cap, 'I', "report_worksheet::run_command: shows the report c:\\sr\\cache\\00000001.XML of "
                                    "study 12: 1 templates, 36 bytes of text, digest " +
                                        hr::text_digest(stored.text)));
    EXPECT_EQ(SendMessage(GetDlgItem(w->window(), hr::report_worksheet::templates_id), CB_GETCOUNT, 0, 0), 1);
    // The host associates the report's exam again: its sections are there.
    call(0x6003001e, {variant::i4(1)});
    // Exam 1 is already among the templates read from the file, so associating it adds nothing.
    EXPECT_EQ(xmllint(text_call(0x60030012), "string(/report/text)"), stored.text);
    settle();
    shoot("report_worksheet_opened.png");

    // A valid report with a different text, so that reading it by mistake would show in the
    // editor.
    hr::report_document other = stored;
    other.text = "another report";
    ASSERT_TRUE(rq_write_file(root_.path() + "/c/other.XML", hr::document_xml(other)));
    // The link's target lies under the root folder and is a valid report, so the refusal is for
    // the link alone.
    ASSERT_EQ(::symlink((root_.path() + "/c/other.XML").c_str(), (cache + "/00000002.XML").c_str()), 0);
    // One byte over the limit for a whole document.
    ASSERT_TRUE(rq_write_file(cache + "/00000003.XML", std::string(hr::k_document_max + 1, ' ')));
    ASSERT_TRUE(rq_write_file(cache + "/00000004.XML", "<report study_ref=\"12\"><text>cut"));
    rq_temp_dir outside;
    ASSERT_TRUE(rq_write_file(outside.path() + "/report.XML", hr::document_xml(other)));
    // The reason is null for the one file that is read and then fails in the parser, which logs
    // another message. In the path with three steps up, two lead from c:\sr\cache to the top of
    // the drive and the third goes beyond it.
    const struct {
        std::string location;
        const char* reason;
    } refused[] = {
        {outside.path() + "/report.XML", "it is not under the station's root folder"},
        {"c:\\sr\\cache\\00000002.XML", "it cannot be opened (or is a link)"},
        {"c:\\sr\\cache\\folder.XML", "it is not a plain file"},
        {"c:\\sr\\cache\\00000003.XML", "it is longer than a report may be"},
        {"c:\\sr\\cache\\..\\..\\..\\report.XML", "it is not under the station's root folder"},
        {"c:\\sr\\cache\\00000004.XML", nullptr},
        {"c:\\sr\\cache\\none.XML", "it cannot be opened (or is a link)"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.location);
        rq_log_capture seen;
        EXPECT_NE(call(0x6003001b, {variant::text(r.location.c_str())}).lVal, 0);
        EXPECT_TRUE(rq_logged(seen, 'E', r.reason ? std::string(" is not read: ") + r.reason : "is not well-formed"));
        EXPECT_FALSE(w->problem().empty());
        // The report shown before is still there, with its line ends, after each refusal.
        EXPECT_EQ(edit_text(w), "CT head\r\nFindings:\r\nsmall old infarct\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportX11, ::testing::Values("sqlite"));

}  // namespace
