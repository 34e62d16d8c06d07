// Storing structured reports, on both databases: the edits (new UIDs, the
// finalised test, reopening, the predecessor from the study's latest
// report), the choice of the receiving service, and C-STORE to a dcmtk
// storescp on loopback, read back by dcmdump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_cache.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "reports/sr/sr_converter.h"
#include "reports/sr/sr_image_handler.h"
#include "reports/sr/sr_storage.h"
#include "tests/support/dicom_peer.h"
#include "tests/reports/sr/sr_fixture.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/state_guard.h"

namespace {

namespace wk = qdz_well_known;

class sr_storage_test : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::components::register_components();
        port::set_root_folder(root_.path());
        qeb_clear_domain_local_cache();
    }
    void TearDown() override {
        storage_.release();
        port::set_root_folder("");
        qeb_clear_domain_local_cache();
        rq_archive_db_test::TearDown();
    }
    void sql(const std::string& text) { ASSERT_EQ(run_sql(text), 0) << text; }
    // A PUBLIC DICOM service (or of another type) of a new AE.
    void service(int ref, const char* title, const char* alias, int port, const char* type = "PUBLIC") {
        sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + std::to_string(ref) + ", '" + title +
            "', 0)");
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, alias, port, connect_timeout, "
            "read_timeout, status, enabled) values (" +
            std::to_string(ref * 10) + ", " + std::to_string(ref) + ", '" + type + "', 'DICOM', '127.0.0.1', '" +
            alias + "', " + std::to_string(port) + ", 10, 10, 'A', 'T')");
    }
    void priority(int destination, int value) {
        sql("insert into voz_ae_priority (source, destination, priority) values (1, " + std::to_string(destination) +
            ", " + std::to_string(value) + ")");
    }
    dicom_sr_storage_class* storage() {
        if (!storage_) {
            const std::string to_view = sr_stylesheet("raw_to_viewable.xsl"), to_raw = sr_stylesheet("viewable_to_raw.xsl");
            storage_ = norva_ref_ptr<dicom_sr_storage_class>(
                new dicom_sr_storage_class("\\zelto\\dicom-sr\\jpeg\\", to_view.c_str(), to_raw.c_str()));
            storage_->set_station(&db_, 1, "DEMO_STATION");
        }
        return storage_.get();
    }
    // The viewable text of a report file.
    std::string viewable(const std::string& path) {
        dtk_ddo_class ddo;
        EXPECT_EQ(ddo.read(path.c_str()), 0);
        norva_string_class xml;
        EXPECT_EQ(storage()->converter().to_xml(ddo, xml), 0);
        return xml.text();
    }
    // A study whose series carry these numbers, with report data sets of
    // these SOP instance UIDs in its list.
    study_tree_ref study(const std::vector<const char*>& numbers, const std::vector<std::string>& reports) {
        qdz_object_class row;
        row.set_attribute(wk::study.study_ref, 1L);
        study_tree_ref s(new study_tree_class(row));
        for (const char* n : numbers) {
            qdz_object_class series_row;
            series_row.set_attribute(wk::series.series_number, n);
            series_tree_ref series(new series_tree_class(series_row));
            s->add_series_to_tail(series);
        }
        for (const std::string& uid : reports) {
            auto* data = new dicom_data_class(2, 1);
            dtk_ddo_class ddo(data, "1.2.840.10008.1.2", 0);
            ddo.set_uid(0x00080016, k_sr_basic_text_class);
            ddo.set_uid(0x00080018, uid.c_str());
            ddo.set_uid(0x0020000D, "1.2.826.0.1.99");
            ddo.set_uid(0x0020000E, (uid + ".9").c_str());
            s->sr_documents.push_back(norva_ref_ptr<dicom_base_data_class>(data));
        }
        return s;
    }

    rq_state_guard guard_;
    rq_temp_dir root_, dir_;
    norva_ref_ptr<dicom_sr_storage_class> storage_;
};

const char k_flags[] =
    "<structured_report><sop_class_uid>1.2</sop_class_uid><completion_flag>%s</completion_flag>"
    "<verification_flag>%s</verification_flag></structured_report>";

std::string flags(const char* completion, const char* verification) {
    char text[512];
    std::snprintf(text, sizeof text, k_flags, completion, verification);
    return text;
}

TEST_P(sr_storage_test, the_edits_work_on_the_viewable_text_in_place) {
    dicom_sr_converter_class& c = storage()->converter();
    const struct {
        std::string xml;
        int finalized;
    } finalised[] = {
        {flags("COMPLETE", "VERIFIED"), 1},
        {flags("complete", "VERIFIED"), 0},
        {flags("COMPLETE", "UNVERIFIED"), 0},
        {"<structured_report><completion_flag>COMPLETE</completion_flag><completion_flag>COMPLETE</completion_flag>"
         "<verification_flag>VERIFIED</verification_flag></structured_report>",
         0},
        {"<structured_report><completion_flag>COMPLETE</completion_flag></structured_report>", 0},
        {"<structured_report><completion_flag>", -1},
    };
    for (const auto& f : finalised) EXPECT_EQ(c.get_is_finalized(f.xml.c_str()), f.finalized) << f.xml;

    // New UIDs: one node takes a plain new UID; two nodes leave the text.
    norva_string_class one("<structured_report><sop_instance_uid>1.2.3</sop_instance_uid><series_instance_uid>"
                           "1.2.4</series_instance_uid><sop_class_uid>1.2</sop_class_uid></structured_report>");
    ASSERT_EQ(c.generate_new_sop_instance_uid(one), 0);
    ASSERT_EQ(c.generate_new_series_instance_uid(one), 0);
    ASSERT_EQ(c.update_sop_class_uid_to_basic_text(one), 0);
    const std::string edited = one.text();
    const size_t at = edited.find("<sop_instance_uid>") + 18;
    const std::string uid = edited.substr(at, edited.find('<', at) - at);
    EXPECT_TRUE(sr_uid_is_plain(uid.c_str())) << uid;
    EXPECT_NE(uid, "1.2.3");
    EXPECT_EQ(edited.find("1.2.4<"), std::string::npos);
    EXPECT_NE(edited.find("<sop_class_uid>1.2.840.10008.5.1.4.1.1.88.11</sop_class_uid>"), std::string::npos);
    {
        rq_log_capture log;
        const char twice[] = "<structured_report><sop_instance_uid>1</sop_instance_uid><sop_instance_uid>2"
                             "</sop_instance_uid></structured_report>";
        norva_string_class two(twice);
        EXPECT_EQ(c.generate_new_sop_instance_uid(two), -1);
        EXPECT_STREQ(two.text(), twice);
        EXPECT_TRUE(rq_logged(log, 'E', "instance uid number of elements=2, but should be 1 for xpath string "
                                        "'//structured_report/sop_instance_uid'."));
    }

    // Reopening: the observers go, the flags become partial and unverified.
    norva_string_class report(
        "<structured_report><completion_flag>COMPLETE</completion_flag><verification_flag>VERIFIED"
        "</verification_flag><verifying_observer_sequence><verifying_observer_item/></verifying_observer_sequence>"
        "</structured_report>");
    ASSERT_EQ(storage()->edit_report(report), 0);
    EXPECT_STREQ(report.text(), "<structured_report><completion_flag>PARTIAL</completion_flag><verification_flag>"
                                "UNVERIFIED</verification_flag></structured_report>");

    // The predecessor: one sequence, from the study's latest report; none
    // without reports.
    norva_string_class with_old("<structured_report><predecessor_documents_sequence/></structured_report>");
    const std::string before = with_old.text();
    ASSERT_EQ(c.update_predecessor_documents_sequence(study({"1"}, {}), with_old), 0);
    EXPECT_EQ(std::string(with_old.text()), before);
    ASSERT_EQ(c.update_predecessor_documents_sequence(study({"1"}, {"1.2.826.0.1.99.7", "1.2.826.0.1.99.8"}), with_old),
              0);
    EXPECT_STREQ(with_old.text(),
                 "<structured_report><predecessor_documents_sequence><predecessor_document_item><study_instance_uid>"
                 "1.2.826.0.1.99</study_instance_uid><referenced_study_sequence><referenced_study_item>"
                 "<referenced_sop_class_uid>1.2.840.10008.5.1.4.1.1.88.11</referenced_sop_class_uid>"
                 "<referenced_sop_instance_uid>1.2.826.0.1.99.8</referenced_sop_instance_uid></referenced_study_item>"
                 "</referenced_study_sequence><referenced_series_sequence><referenced_series_item>"
                 "<series_instance_uid>1.2.826.0.1.99.8.9</series_instance_uid></referenced_series_item>"
                 "</referenced_series_sequence></predecessor_document_item></predecessor_documents_sequence>"
                 "</structured_report>");
}

TEST_P(sr_storage_test, the_acceptor_is_the_matching_public_dicom_service_of_highest_priority) {
    service(20, "TWIN", "T20", 104);
    service(21, "OTHER21", "TWIN", 104);
    service(22, "OTHER22", "ALIASONLY", 104);
    service(23, "EVEN", "E23", 104);
    service(24, "OTHER24", "EVEN", 104);
    service(25, "SIGNALONLY", "S25", 104, "SIGNAL");
    priority(20, 3);
    priority(21, 5);
    priority(23, 4);
    priority(24, 4);
    qeb_clear_domain_local_cache();
    const struct {
        const char* title;
        int ae_ref;  // -1: none
    } cases[] = {{"TWIN", 21}, {"twin", 21}, {"ALIASONLY", 22}, {"EVEN", 23}, {"SIGNALONLY", -1}, {"NOBODY", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        rq_log_capture log;
        qeb_service_configuration_record found;
        const int rc = storage()->find_acceptor(c.title, found);
        if (c.ae_ref < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(rq_logged(log, 'E', "find_acceptor: Failed to find a suitable public DICOM service"));
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(found.ae_ref, c.ae_ref);
        }
    }
}

TEST_P(sr_storage_test, a_report_is_stored_by_c_store_as_a_new_instance_of_the_study) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "dcmdump", "storescp");
    ASSERT_TRUE(sr_make_report(dir_, "sr.dcm", sr_report_text()));
    rq_run("mkdir -p '" + dir_.file("in") + "'");
    const int port = rq_free_port();
    rq_process scp;
    ASSERT_TRUE(scp.start({"storescp", "-aet", "SRFINAL", "-od", dir_.file("in"), std::to_string(port)}, dir_.path(),
                          dir_.file("scp.log")));
    ASSERT_TRUE(rq_wait_for_port(port));
    service(30, "SRFINAL", "F30", port);
    service(31, "SRPRELIM", "P31", rq_free_port());  // nobody listens there
    qeb_clear_domain_local_cache();

    norva_string_class xml(viewable(dir_.file("sr.dcm")).c_str());
    study_tree_ref s = study({"1", "2", "10"}, {"1.2.826.0.1.99.1"});
    ASSERT_EQ(storage()->store(s, "SRPRELIM", "SRFINAL", xml, k_sr_basic_text_class), 0);
    scp.stop();
    std::string listing;
    rq_run("ls '" + dir_.file("in") + "'", &listing);
    ASSERT_FALSE(listing.empty());
    const std::string received = dir_.file("in/" + listing.substr(0, listing.find('\n')));
    std::string dump;
    rq_run("dcmdump -q +P 0002,0002 +P 0002,0003 +P 0008,0016 +P 0008,0018 +P 0020,000e +P 0020,0011 +P 0020,0013 "
           "+P 0008,1155 '" + received + "'",
           &dump);
    auto value = [&](const std::string& tag) {
        const size_t at = dump.find(tag);
        if (at == std::string::npos) return std::string("(absent)");
        const size_t open = dump.find_first_of("[=", at);
        const size_t close = dump[open] == '[' ? dump.find(']', open) : dump.find(' ', open);
        return dump.substr(open + 1, close - open - 1);
    };
    EXPECT_EQ(value("(0020,0011)"), "11");
    EXPECT_EQ(value("(0020,0013)"), "1");
    EXPECT_EQ(value("(0008,0016)"), "BasicTextSRStorage");
    EXPECT_EQ(value("(0002,0002)"), "BasicTextSRStorage");
    EXPECT_EQ(value("(0002,0003)"), value("(0008,0018)"));
    EXPECT_NE(value("(0008,0018)"), "1.2.826.0.1.99.1");
    EXPECT_NE(value("(0020,000e)"), "1.2.826.0.1.99.0");
    EXPECT_NE(std::string(xml.text()).find("<sop_instance_uid group=\"0008\" element=\"0018\" vr=\"UI\">" +
                                           value("(0008,0018)") + "<"),
              std::string::npos)
        << "the text keeps the new UIDs";
    std::string predecessor;
    rq_run("dcmdump -q +P 0040,a360 '" + received + "'", &predecessor);
    EXPECT_NE(predecessor.find("PredecessorDocumentsSequence"), std::string::npos);
    EXPECT_NE(dump.find("[1.2.826.0.1.99.1]"), std::string::npos) << "the study's report is the predecessor";

    // Reopened, the report goes to the preliminary service, which refuses;
    // an AE no service has fails before any association.
    const struct {
        bool reopen;
        const char* final_ae;
        const char* line;
    } failures[] = {{true, "SRFINAL", "store: could not request association."},
                    {false, "NOBODY", "store: could not find acceptor config for ae_title 'NOBODY'."}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.line);
        rq_log_capture log;
        norva_string_class again(viewable(dir_.file("sr.dcm")).c_str());
        if (f.reopen) ASSERT_EQ(storage()->edit_report(again), 0);
        EXPECT_EQ(storage()->store(s, "SRPRELIM", f.final_ae, again, k_sr_basic_text_class), -1);
        EXPECT_TRUE(rq_logged(log, 'E', f.line)) << log.text();
        EXPECT_FALSE(log.contains("First finding")) << "no report body in the log";
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, sr_storage_test, ::testing::Values("sqlite", "pg"));

}  // namespace
