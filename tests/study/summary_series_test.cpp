// The summary series: made from the last series, found while unsaved, and
// saved as archive rows with the copied frames of a multi-frame object sent
// as Secondary Capture objects to a storescp standing for the archive's
// public DICOM service; later saves reconcile the stored series.
#include <sys/stat.h>

#include "imaging/server/ip_image_server.h"
#include "port/core/paths.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/study/study_rows.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/require_tool.h"
#include "tests/support/statement_log.h"

using namespace study_nodes;

namespace {
// A progress dialog that cancels at the step given (0: never).
struct recording_progress : study_progress {
    std::vector<std::string> calls;
    int cancel_at = 0;
    void open(int32_t steps, const char* caption) override {
        calls.push_back("open " + std::to_string(steps) + " " + caption);
    }
    void show_text(const char* text) override { calls.push_back(text); }
    int step() override {
        calls.push_back("step");
        return ++steps == cancel_at ? 1 : 0;
    }
    void close() override { calls.push_back("close"); }
    int steps = 0;
};

class SummarySeriesTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A root of its own: the tests on the other database write their
        // captures at the same time.
        port::set_root_folder(root_.path());
        rows.study(40, 1, "1.2.7410.40", "20240101", " A40 ");
        rows.series(401, 40, "CT", "7");
        rows.series(402, 40, "XA", "3");
        rows.image(4011, 401, 40, "1");
        rows.image(4012, 401, 40, "2");
        rows.image(4021, 402, 40, "1", "1.2.840.10008.5.1.4.1.1.12.1", "ORIGINAL\\PRIMARY", "3");
        // The images' cached copies, which a stored copy takes over.
        for (int ref : {4011, 4012})
            sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (" +
                std::to_string(ref) + ", " + std::to_string(ref) + ", 101, 1, 'T')");
        study_get_services().progress = &progress;
        study_get_services().current_user = "RADIOLOGIST";
        context.db = &db_;
        context.ae_ref = 1;
        context.ae_title = "DEMO_STATION";
        context.server = &server;
        context.caption = "Saving ";
    }
    void TearDown() override {
        norva_ref_list_clear<norva_string_class>(regroup);
        port::set_root_folder("");
        StudyNodesTest::TearDown();
    }
    // Study 40 read and completed under its patient.
    study_tree_ref loaded() {
        study_tree_ref st;
        EXPECT_EQ(top->retrieve_patient_and_study_for_study_ref(&db_, st, 40), 0);
        EXPECT_EQ(st->get_ready(&db_, 1, regroup), 0);
        return st;
    }
    image_tree_ref image_of(study_tree_class& st, long object_ref, int frame = -1) {
        qdz_dicom_tree_series_iterator series(&st);
        while (series.over()) {
            qdz_dicom_tree_image_iterator images(series.current().get());
            while (images.over())
                if (images.current()->get_image_object_ref() == object_ref &&
                    (frame < 0 || (images.current()->get_is_frame() == 1 &&
                                   images.current()->get_frame_number() == frame)))
                    return images.current();
        }
        return image_tree_ref();
    }
    // The multi-frame object's file: three frames of 4 x 4, frame k holding 16 k + i.
    std::string write_source() {
        std::string pixels;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) pixels += (pixels.empty() ? "" : "\\") + std::to_string(16 * k + i);
        EXPECT_TRUE(rq_write_file(
            dir.file("xa.dump"),
            "(0008,0016) UI =XRayAngiographicImageStorage\n(0008,0018) UI [1.2.7410.402.4021]\n(0008,0060) CS [XA]\n"
            "(0020,000d) UI [1.2.7410.40]\n(0020,000e) UI [1.2.7410.402]\n(0028,0002) US 1\n"
            "(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [3]\n(0028,0010) US 4\n(0028,0011) US 4\n"
            "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB " +
                pixels + "\n"));
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir.file("xa.dump") + "' '" + dir.file("xa.dcm") + "' >/dev/null 2>&1"), 0);
        return dir.file("xa.dcm");
    }
    rq_temp_dir root_;
    // Files in the station's own folder of Secondary Capture files.
    static std::string capture_files() {
        std::string left;
        rq_run("ls -A '" + port::root_folder() + "/summary' 2>/dev/null", &left);
        return left;
    }
    std::string events() {
        return outside_query("select identifier from qeb_event where event_type = 'SUMMARY_SAVED' and object_type = "
                             "'STUDY' and event_class = 'AUDIT' and object_ref = 40");
    }
    rq_study_rows rows{[this](const std::string& s) { return run_sql(s); }};
    topnode_tree_ref top{new topnode_tree_class("R")};
    norva_list_class regroup;
    recording_progress progress;
    ip_image_server_class server{45000000, 50, 0, 1, 1, 2, 2};
    summary_save_context context;
    rq_temp_dir dir;
};
}  // namespace

TEST_P(SummarySeriesTest, made_from_the_last_series_and_found_while_unsaved) {
    study_tree_ref st = loaded();
    series_tree_ref summary, found;
    rq_log_capture cap;
    EXPECT_EQ(st->get_summary_series(found), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "study_tree_class::get_summary_series: could not find a summary series"));
    ASSERT_EQ(st->create_summary_series(summary), 0);
    EXPECT_STREQ(summary->get_series_number(), "8");
    EXPECT_STREQ(summary->get_series_uid(), "1.2.7410.401.zux");
    EXPECT_STREQ(summary->get_series_description(), "Summary Series");
    EXPECT_STREQ(summary->get_series_modality(), "CT");
    EXPECT_EQ(summary->get_series_ref(), -1);
    EXPECT_EQ(st->child_at(st->get_number_of_children() - 1), summary.get());
    series_tree_ref second;
    EXPECT_EQ(st->create_summary_series(second), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::create_summary_series: there is already a summary series"));
    st->set_summary_series_modified(1);
    ASSERT_EQ(st->get_summary_series(found), 0);
    EXPECT_EQ(found.get(), summary.get());
    EXPECT_TRUE(rq_logged(cap, 'I', "study_tree_class::get_summary_series: summary series not complete on cache"));
    study_tree_ref bare = study(41);
    EXPECT_EQ(bare->create_summary_series(second), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::create_summary_series: unable to get last series"));
}

TEST_P(SummarySeriesTest, saved_as_rows_and_secondary_captures_then_reconciled) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmdump", "dcm2pnm", "storescp");
    const std::string source = write_source();
    const std::string received = dir.file("in");
    rq_run("mkdir -p '" + received + "'");
    const int port = rq_free_port();
    rq_process scp;
    ASSERT_TRUE(scp.start({"storescp", "-od", received, std::to_string(port)}, dir.path(), dir.file("scp.log")));
    ASSERT_TRUE(rq_wait_for_port(port));
    sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (9, 'STORESCP', 0)");
    sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, read_timeout) "
        "values (9, 9, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(port) + ", 5, 5)");
    qeb_clear_domain_local_cache();

    study_tree_ref st = loaded();
    series_tree_ref summary;
    ASSERT_EQ(st->create_summary_series(summary), 0);
    image_tree_ref copy, kept, frame_copy;
    ASSERT_EQ(summary->copy_image_into_series(image_of(*st, 4011), copy), 0);
    ASSERT_EQ(summary->copy_image_into_series(image_of(*st, 4012), kept), 0);
    image_tree_ref frame = image_of(*st, 4021, 1);
    ASSERT_TRUE(frame);
    ASSERT_EQ(summary->copy_image_into_series(frame, frame_copy), 0);
    frame_copy->get_shared_info()->set_paths(source.c_str(), source.c_str(), 0);

    rq_statement_log log(GetParam(), db_);
    context.db = log.database();
    rq_log_capture cap;
    ASSERT_EQ(st->save_summary_series(context), 0) << cap.text();
    EXPECT_EQ(log.beginning("insert into dare_series").size(), 1u);
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"open 4 Saving ", "Saving 33%", "step", "Saving 66%", "step",
                                                        "Saving 100%", "step", "close"}));
    const std::string series_ref = std::to_string(summary->get_series_ref());
    EXPECT_EQ(outside_query("select series_description, study_ref, series_uid = '1.2.7410.401.zux' from dare_series "
                            "where series_ref = " + series_ref),
              std::string(GetParam()) == "pg" ? "Summary Series|40|f\n" : "Summary Series|40|0\n");
    EXPECT_EQ(outside_query("select summary_series_ref from dare_study where study_ref = 40"), series_ref + "\n");
    EXPECT_EQ(outside_query("select count(*) from dare_object where series_ref = " + series_ref), "2\n");
    EXPECT_EQ(events(), "A40\n");

    // The frame reached the archive's service as a Secondary Capture image of
    // the summary series, its pixels those of the source frame; the file
    // written for the send is gone from the station's own folder.
    std::string listing;
    ASSERT_EQ(rq_run("ls '" + received + "'", &listing), 0);
    ASSERT_EQ(listing.substr(0, 3), "SC.") << listing;
    const std::string sc = received + "/" + listing.substr(0, listing.find('\n'));
    std::string dump;
    rq_run("dcmdump '" + sc + "'", &dump);
    for (const std::string& wanted :
         {std::string("(0008,0016) UI =SecondaryCaptureImageStorage"), std::string("(0008,0008) CS [DERIVED\\SECONDARY]"),
          "(0020,000e) UI [" + std::string(summary->get_series_uid()) + "]", std::string("(0020,000d) UI [1.2.7410.40]"),
          std::string("(0010,0020) LO [DEMO0001]"), std::string("(0020,0011) IS [8]")})
        EXPECT_NE(dump.find(wanted), std::string::npos) << wanted << "\n" << dump;
    ASSERT_EQ(rq_run("dcm2pnm +F 2 '" + source + "' '" + dir.file("source.pgm") + "'"), 0);
    ASSERT_EQ(rq_run("dcm2pnm '" + sc + "' '" + dir.file("sent.pgm") + "'"), 0);
    const std::string source_frame = rq_read_file(dir.file("source.pgm"));
    ASSERT_FALSE(source_frame.empty());
    EXPECT_EQ(rq_read_file(dir.file("sent.pgm")), source_frame);
    // And not the first frame's.
    ASSERT_EQ(rq_run("dcm2pnm +F 1 '" + source + "' '" + dir.file("first.pgm") + "'"), 0);
    EXPECT_NE(rq_read_file(dir.file("first.pgm")), source_frame);
    const std::string folder = port::root_folder() + "/summary";
    struct stat st_folder {};
    ASSERT_EQ(::stat(folder.c_str(), &st_folder), 0);
    EXPECT_EQ(st_folder.st_mode & 0777, 0700u);
    EXPECT_EQ(capture_files(), "");

    // Saved again without the frame: everything is stored, nothing written.
    summary->remove_image(frame_copy);
    cap.clear();
    ASSERT_EQ(st->save_summary_series(context), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "study_tree_class::save_summary_series: summary series is empty. "));
    EXPECT_EQ(events(), "A40\n");
    // A copy taken out of the series: its stored object goes.
    const std::string stored = std::to_string(copy->get_image_object_ref());
    summary->remove_image(copy);
    ASSERT_EQ(st->save_summary_series(context), 0);
    EXPECT_EQ(outside_query("select visible from voz_location where object_ref = " + stored), "F\n");
    EXPECT_EQ(outside_query("select visible from voz_location where object_ref = " +
                            std::to_string(kept->get_image_object_ref())),
              "T\n");
    EXPECT_EQ(outside_query("select count(*) from qeb_event where event_type = 'OBJECT_DELETED' and object_ref = " +
                            stored),
              "1\n");
}

TEST_P(SummarySeriesTest, cancel_identifiers_a_study_without_one_and_failures) {
    study_tree_ref st = loaded();
    st->set_attribute(wk::study.accession_number, "  ");
    series_tree_ref summary;
    ASSERT_EQ(st->create_summary_series(summary), 0);
    image_tree_ref a, b;
    ASSERT_EQ(summary->copy_image_into_series(image_of(*st, 4011), a), 0);
    ASSERT_EQ(summary->copy_image_into_series(image_of(*st, 4012), b), 0);
    // Cancelled at the first step: nothing stored, the event written all the same.
    progress.cancel_at = 1;
    rq_log_capture cap;
    ASSERT_EQ(st->save_summary_series(context), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "study_tree_class::save_summary_series: user cancelled progress bar"));
    EXPECT_EQ(a->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(events(), "SR#40\n");
    const std::string series_ref = std::to_string(summary->get_series_ref());
    EXPECT_EQ(outside_query("select count(*) from dare_object where series_ref = " + series_ref), "0\n");
    progress.cancel_at = 0;
    ASSERT_EQ(st->save_summary_series(context), 0);
    EXPECT_EQ(outside_query("select count(*) from dare_object where series_ref = " + series_ref), "2\n");

    // Without a summary series in memory the stored one's objects go; its row stays.
    ASSERT_EQ(st->remove_series(summary), 0);
    ASSERT_EQ(st->save_summary_series(context), 0);
    EXPECT_EQ(outside_query("select count(*) from voz_location, dare_object where voz_location.object_ref = "
                            "dare_object.object_ref and visible = 'T' and series_ref = " + series_ref),
              "0\n");
    EXPECT_EQ(outside_query("select count(*) from dare_series where series_ref = " + series_ref), "1\n");

    // An unreachable archive service: the frame's save fails with the
    // association's line and leaves no file behind.
    RQ_REQUIRE_COMMANDS("dump2dcm");
    const std::string source = write_source();
    sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (9, 'NOBODY', 0)");
    sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, read_timeout) "
        "values (9, 9, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(rq_free_port()) + ", 2, 2)");
    qeb_clear_domain_local_cache();
    series_tree_ref again;
    ASSERT_EQ(st->create_summary_series(again), 0);
    image_tree_ref frame_copy;
    ASSERT_EQ(again->copy_image_into_series(image_of(*st, 4021, 0), frame_copy), 0);
    frame_copy->get_shared_info()->set_paths(source.c_str(), source.c_str(), 0);
    cap.clear();
    EXPECT_EQ(st->save_summary_series_image(*a, context), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::save_summary_series: This is not multiframe image "));
    EXPECT_NE(st->save_summary_series_image(*frame_copy, context), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::save_summary_series: failed to request association with "
                                    "public DICOM service, code is "));
    EXPECT_EQ(capture_files(), "");
    EXPECT_EQ(st->save_summary_series(context), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::save_summary_series: This is not multiframe image "));
    // No file at the path: the image server cannot fetch the frame.
    frame_copy->get_shared_info()->set_paths("/nonexistent/xa.dcm", "/nonexistent/xa.dcm", 0);
    cap.clear();
    EXPECT_EQ(st->save_summary_series_image(*frame_copy, context), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::save_summary_series: Couldn't fetch data"));
}

INSTANTIATE_TEST_SUITE_P(Databases, SummarySeriesTest, ::testing::Values("sqlite", "pg"));
