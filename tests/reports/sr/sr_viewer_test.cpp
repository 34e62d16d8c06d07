// The station's report viewer and dialog without a display: images inserted
// into a report reach its data set, a new report of a study is a data set
// dcmdump reads, the read-only page is xsltproc's, picture paths become
// file URLs, the menu labels, and (on both databases) the settings written
// back with their defaults, the stylesheet files, the job states and the
// five-minute end of a wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "port/com/dispatch.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "reports/sr/sr_converter.h"
#include "reports/sr/sr_dialog.h"
#include "reports/sr/sr_image_handler.h"
#include "reports/sr/sr_viewer.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tests/reports/sr/sr_fixture.h"
#include "tests/support/schema_fixture.h"
#include "tests/support/state_guard.h"

namespace {

using port::com::variant;

// Each test has a root folder of its own in a temporary directory, so paths such as
// \zelto\dicom-sr are looked up there and not on the machine. Components are registered before a
// test runs, because the viewer is created by its prog id.
class sr_viewer_test : public ::testing::Test {
protected:
    void SetUp() override {
        port::components::register_components();
        register_sr_viewer();
        port::set_root_folder(root_.path());
    }
    void TearDown() override { port::set_root_folder(""); }
    // Reads a text property. A failed call or an answer that is not a BSTR gives an empty text;
    // the failure is recorded, but the test goes on.
    std::string call_text(port::com::dispatch* d, port::win::DISPID id) {
        variant r;
        EXPECT_EQ(d->invoke(id, port::win::DISPATCH_PROPERTYGET, nullptr, 0, &r, nullptr), port::win::S_OK);
        return r.vt == port::win::VT_BSTR ? port::com::utf8_of(r.bstrVal) : std::string();
    }
    // The data set of a viewable text, dumped by dcmdump.
    std::string dump_of(const std::string& xml) {
        // Both directions' stylesheets go to the converter, although this helper uses just the way
        // from viewable text to data set.
        const std::string to_view = sr_stylesheet("raw_to_viewable.xsl"), to_raw = sr_stylesheet("viewable_to_raw.xsl");
        dicom_sr_converter_class c(to_view.c_str(), to_raw.c_str(), "");
        dtk_ddo_class ddo;
        EXPECT_EQ(c.to_dicom(xml.c_str(), ddo), 0);
        // The UIDs are set after the conversion, so the file carries these two whatever the text
        // held.
        ddo.set_sop_class_uid(k_sr_basic_text_class);
        ddo.set_sop_instance_uid("1.2.3");
        EXPECT_EQ(ddo.write(dir_.file("out.dcm").c_str()), 0);
        std::string out;
        // With stderr joined to the output, a dcmdump that fails shows its reason in the failure
        // message of the search that follows.
        rq_run("dcmdump -q '" + dir_.file("out.dcm") + "' 2>&1", &out);
        return out;
    }
    // Declared first and so destroyed last, after both temporary folders.
    rq_state_guard guard_;
    // root_ stands for the station's root; dir_ holds the test's own files, so a check that the
    // root stayed empty is not disturbed by them.
    rq_temp_dir root_, dir_;
};

// The text makes a full round: data set to viewable text, into the viewer, edited there, read back
// through the same property and converted to a data set again.
TEST_F(sr_viewer_test, an_inserted_image_and_a_new_report_reach_the_data_set) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "dcmdump");
    ASSERT_TRUE(sr_make_report(dir_, "sr.dcm", sr_report_text()));
    const std::string to_view = sr_stylesheet("raw_to_viewable.xsl"), to_raw = sr_stylesheet("viewable_to_raw.xsl");
    dicom_sr_converter_class c(to_view.c_str(), to_raw.c_str(), "");
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read(dir_.file("sr.dcm").c_str()), 0);
    norva_string_class xml;
    ASSERT_EQ(c.to_xml(ddo, xml), 0);

    port::com::ref<port::com::dispatch> viewer;
    ASSERT_EQ(port::com::create(port::components::sr_viewer_progid, &viewer), port::win::S_OK);
    variant doc = variant::text(xml.text());
    ASSERT_EQ(viewer->invoke(0x68030004, port::win::DISPATCH_PROPERTYPUT, &doc, 1, nullptr, nullptr), port::win::S_OK);
    // The class is CT Image Storage. The instance UID must turn up in the dump, the thumbnail path
    // must not.
    variant args[] = {variant::text("1.2.840.10008.5.1.4.1.1.2"), variant::text("1.2.826.0.1.77.3"),
                      variant::text("\\zelto\\dicom-sr\\jpeg\\1.2.826.0.1.77.3.jpeg")};
    variant rc;
    ASSERT_EQ(viewer->invoke(0x60030019, port::win::DISPATCH_METHOD, args, 3, &rc, nullptr), port::win::S_OK);
    // 0 means the image went in. The call itself answers S_OK in the refused case below too, so
    // the result has to be looked at as well.
    EXPECT_EQ(rc.lVal, 0);
    const std::string edited = call_text(viewer.get(), 0x68030004);
    const std::string dump = dump_of(edited);
    EXPECT_NE(dump.find("(0008,1155) UI [1.2.826.0.1.77.3]"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("zelto"), std::string::npos) << "the thumbnail path stays in the view";
    // Counting guards the items that the report had before: the inserted image is one of three,
    // and an insertion that replaced an old item would give fewer.
    size_t images = 0;
    for (size_t at = dump.find("[IMAGE]"); at != std::string::npos; at = dump.find("[IMAGE]", at + 1)) ++images;
    EXPECT_EQ(images, 3u);

    // Clear empties the document; an image then has nothing to go into.
    ASSERT_EQ(viewer->invoke(0x6003001b, port::win::DISPATCH_METHOD, nullptr, 0, nullptr, nullptr), port::win::S_OK);
    EXPECT_EQ(call_text(viewer.get(), 0x68030004), "");
    ASSERT_EQ(viewer->invoke(0x60030019, port::win::DISPATCH_METHOD, args, 3, &rc, nullptr), port::win::S_OK);
    // rc still held 0 from the first insertion, so -1 shows that this call wrote its own answer.
    EXPECT_EQ(rc.lVal, -1);

    // The apostrophe and the angle brackets are chosen because they mean something in XML: the
    // text must escape them for the dump to show O'Brien^Ann and A<1> unchanged.
    const std::string fresh = dump_of(sr_new_report_text("E2E-132", "O'Brien^Ann", "1.2.826.0.1.55", "A<1>", "20240301",
                                                         "101500"));
    for (const char* line : {"(0010,0020) LO [E2E-132]", "(0010,0010) PN [O'Brien^Ann]", "(0020,000d) UI [1.2.826.0.1.55]",
                             "(0008,0050) SH [A<1>]", "(0040,a491) CS [PARTIAL]", "(0040,a040) CS [TEXT]",
                             "(0040,a040) CS [CONTAINER]"})
        EXPECT_NE(fresh.find(line), std::string::npos) << line << "\n" << fresh;
}

TEST_F(sr_viewer_test, the_read_only_page_is_xsltprocs_and_pictures_become_file_urls) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "xsltproc");
    ASSERT_TRUE(sr_make_report(dir_, "sr.dcm", sr_report_text()));
    const std::string to_view = sr_stylesheet("raw_to_viewable.xsl"), to_raw = sr_stylesheet("viewable_to_raw.xsl");
    dicom_sr_converter_class c(to_view.c_str(), to_raw.c_str(), "\\zelto\\dicom-sr\\jpeg\\");
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read(dir_.file("sr.dcm").c_str()), 0);
    norva_string_class xml, page;
    ASSERT_EQ(c.to_xml(ddo, xml), 0);
    // The very text given to transform is written out, so both processors work on the same input.
    ASSERT_TRUE(rq_write_file(dir_.file("view.xml"), xml.text()));
    ASSERT_EQ(c.transform(xml.text(), sr_stylesheet("sr_readonly.xsl").c_str(), page), 0);
    std::string oracle;
    rq_run("xsltproc '" + sr_source_file("resources/root/c/zelto/dicom-sr/xsl/sr_readonly.xsl") + "' '" +
               dir_.file("view.xml") + "'",
           &oracle);
    while (!oracle.empty() && oracle.back() == '\n') oracle.pop_back();
    // Line ends at the very end are dropped on both sides, so the comparison does not hang on how
    // each one finishes its output.
    std::string ours = page.text();
    while (!ours.empty() && ours.back() == '\n') ours.pop_back();
    EXPECT_EQ(ours, oracle);
    // The ampersand must still be escaped in the page; a bare one would mean that the
    // transformation lost the escaping.
    EXPECT_NE(ours.find("Second &amp; more"), std::string::npos);

    const std::string local = port::map_path("\\zelto\\dicom-sr\\jpeg\\1.2.jpeg");
    // Backslash and slash spellings of a picture path give the same file URL under the root. A web
    // address and an empty source stay as they are, a network path with .. in it is emptied, and a
    // src without its closing quote is copied through unchanged.
    const struct {
        std::string in, out;
    } pictures[] = {
        {"<img src=\"\\zelto\\dicom-sr\\jpeg\\1.2.jpeg\">", "<img src=\"file://" + local + "\">"},
        {"<img src=\"http://host/a.png\"><img src=\"\">", "<img src=\"http://host/a.png\"><img src=\"\">"},
        {"<img src=\"/zelto/dicom-sr/jpeg/1.2.jpeg\">", "<img src=\"file://" + local + "\">"},
        {"<img src=\"\\\\evil\\..\\x\">", "<img src=\"\">"},
        {"<p>src=\"unterminated", "<p>src=\"unterminated"},
    };
    for (const auto& p : pictures) EXPECT_EQ(sr_page_with_local_pictures(p.in), p.out) << p.in;
}

// Each case must fail with -1, leave the path alone and log its reason. The first four stop at the
// UID: a path, a shell character, 65 characters where DICOM allows 64, and none at all. The last
// UID is plain, so it gets as far as asking screen 3 for an image, which this fixture does not
// show.
TEST_F(sr_viewer_test, an_image_file_needs_a_plain_uid_and_a_shown_cell_before_anything_is_written) {
    // This folder does not exist yet, so a handler that made it too early would be found by the
    // listing at the end.
    const std::string folder = root_.path() + "/jpeg/";
    const struct {
        std::string uid;
        const char* line;
    } cases[] = {
        {"../../etc/passwd", "refused a sop_instance_uid that is not a plain UID"},
        {"1.2.3;rm", "refused a sop_instance_uid that is not a plain UID"},
        {std::string(65, '1'), "refused a sop_instance_uid that is not a plain UID"},
        {"", "refused a sop_instance_uid that is not a plain UID"},
        {"1.2.826.0.1.99.5.1", "could not get first widget image for screen_number 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        rq_log_capture log;
        dicom_sr_image_handler_class handler(folder.c_str(), 3);
        // A value the handler would not produce, to show that a failure does not touch the
        // caller's path.
        norva_string_class path("unchanged");
        EXPECT_EQ(handler.write_jpeg_file_for_uid(c.uid.c_str(), path), -1);
        EXPECT_STREQ(path.text(), "unchanged");
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << log.text();
    }
    std::string listing;
    // The -A switch lists dot files as well, so an empty answer covers hidden files too. It is
    // taken once, after all the cases.
    rq_run("ls -A '" + root_.path() + "'", &listing);
    EXPECT_EQ(listing, "") << "no file and no folder";
}

std::string day_month_year() { return "dd/MM/yyyy"; }

TEST_F(sr_viewer_test, menu_labels_give_dates_and_times_or_their_stand_ins) {
    // The source is a global setting that would outlast this test, so it is taken back at the end.
    set_date_pattern_source(&day_month_year);
    // With dd/MM/yyyy, 20240115 becomes 15/01/2024 and 093000 becomes 09:30:00. An empty date or
    // time gives N/A, but a malformed date such as 2024x leaves its place blank, so that label
    // starts with the two separating blanks.
    const struct {
        const char* date;
        const char* time;
        int n;
        const char* label;
    } cases[] = {
        {"20240115", "093000", 1, "15/01/2024  09:30:00 Report 1"},
        {"20240115", "", 2, "15/01/2024     N/A Report 2"},
        {"", "", 3, "N/A     N/A Report 3"},
        {"2024x", "093000", 4, "  09:30:00 Report 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(sr_menu_label(c.date, c.time, c.n), c.label);
    set_date_pattern_source(nullptr);
}

class sr_dialog_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // Returning from the base's SetUp does not end this one, so a skip or failure there has to
        // be asked for before db_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
        get_display_station().set_database(&db_);
    }
    // In reverse order of SetUp: the station lets go of db_ before the base fixture takes the
    // database down. GoogleTest also calls this after a SetUp left early.
    void TearDown() override {
        get_display_station().set_database(nullptr);
        port::set_root_folder("");
        rq_schema_db_test::TearDown();
    }
    rq_state_guard guard_;
    rq_temp_dir root_;
};

TEST_P(sr_dialog_test, settings_stylesheets_jobs_and_the_end_of_a_wait) {
    // Two stylesheets installed, two missing.
    const std::string xsl = port::map_path("\\zelto\\dicom-sr\\xsl");
    ASSERT_EQ(rq_run("mkdir -p '" + xsl + "' && cp '" + sr_source_file("resources/root/c/zelto/dicom-sr/xsl/") +
                     "sr_readonly.xsl' '" + sr_source_file("resources/root/c/zelto/dicom-sr/xsl/") +
                     "raw_to_viewable.xsl' '" + xsl + "/'"),
              0);
    // The capture starts before the dialog is made, because the constructor already reads the
    // stylesheets and logs the missing ones.
    rq_log_capture log;
    auto* dialog = new dicom_sr_dialog_class_nt;
    EXPECT_STREQ(dialog->report_repository_ae_title.text(), "OS1");
    // The constructor alone must have stored these: nothing else runs between it and the reads
    // below.
    const struct {
        const char* value;
        const char* fallback;
    } written[] = {{"report repository ae title", "OS1"},
                   {"report manager ae title", "OS1"},
                   {"vbj ae title", "OS1"},
                   {"jpeg path", "\\zelto\\dicom-sr\\jpeg\\"},
                   {"xsl sr editable filename", "\\zelto\\dicom-sr\\xsl\\sr_editable.xsl"}};
    for (const auto& w : written) {
        std::string stored;
        EXPECT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", w.value, &stored), 0) << w.value;
        EXPECT_EQ(stored, w.fallback);
    }
    // A length above 100 shows that the members hold the stylesheets' contents. A missing file
    // leaves an empty text and a log line, and the dialog is still built.
    EXPECT_GT(dialog->readonly_xsl.length(), 100);
    EXPECT_GT(dialog->raw_to_viewable_xsl.length(), 100);
    EXPECT_EQ(dialog->editable_xsl.length(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', ": could not read in editable xsl file \\zelto\\dicom-sr\\xsl\\sr_editable.xsl"));
    EXPECT_TRUE(rq_logged(log, 'E', "read_xsl_file : could not open file : \\zelto\\dicom-sr\\xsl\\viewable_to_raw.xsl"));

    // The jobs' states: bound references, none, waiting, ended.
    ASSERT_EQ(run_sql("insert into qeb_job (job_ref, status) values (71, 'PROGRESS')"), 0);
    ASSERT_EQ(run_sql("insert into qeb_job (job_ref, status) values (72, 'COMPLETE')"), 0);
    // No jobs, or a reference without a row such as 99, answers 1. One job in progress outweighs
    // an ended one, so 71 with 72 gives 3; 72 alone gives 2.
    const struct {
        std::vector<int32_t> jobs;
        int answer;
    } states[] = {{{}, 1}, {{99}, 1}, {{71, 72}, 3}, {{72}, 2}};
    for (const auto& s : states) {
        dialog->jobs = s.jobs;
        int answer = 0;
        ASSERT_EQ(dialog->check_current_jobs(answer), 0);
        EXPECT_EQ(answer, s.answer) << s.jobs.size();
    }

    // A job that stays in progress: the wait ends once 300 s have passed.
    dialog->jobs = {71};
    // Earlier lines are dropped, so that the loop stops on an abort from this wait.
    log.clear();
    int polls = 0;
    // The cap of 400 ends the loop if the abort does not come. A poll is counted before the log is
    // looked at again, so 302 means that the 302nd call logged it.
    for (; polls < 400 && !log.contains("abort_sr_retrieve"); ++polls) dialog->on_poll();
    EXPECT_EQ(polls, 302);
    // The abort also sets the counter back, so a next wait starts from zero.
    EXPECT_EQ(dialog->elapsed, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "dicom_sr_dialog_class_nt::abort_sr_retrieve: could not reset to base operating mode"));
    delete dialog;
}

INSTANTIATE_TEST_SUITE_P(Databases, sr_dialog_test, ::testing::Values("sqlite", "pg"));

}  // namespace
