// The top node: patients and studies read by refs in the request's order
// with one select, single studies, series and images, lookups, linked
// patient identifiers, study status; and the tree built from a DICOMDIR
// that dcmmkdir wrote.
#include "dicom/toolkit/dtk_dicomdir.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/study/study_rows.h"
#include "tests/support/require_tool.h"
#include "tests/support/statement_log.h"

using namespace study_nodes;

namespace {
// Each patient's identifier with its studies as text, in tree order.
template <class StudyText>
std::vector<std::string> patients_of(topnode_tree_class& top, StudyText text) {
    std::vector<std::string> out;
    qdz_dicom_tree_patient_iterator patients(&top);
    while (patients.over()) {
        std::string line = patients.current()->get_patient_id();
        qdz_dicom_tree_study_iterator studies(patients.current().get());
        while (studies.over()) line += " " + text(*studies.current());
        out.push_back(line);
    }
    return out;
}

class TopnodeTreeTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Patients 2 and 3; studies 9 and 3 of patient 3, 7 of patient 2,
        // inserted against the request's order.
        rows.patient(2, "P2");
        rows.patient(3, "P3");
        rows.study(9, 3, "1.2.7410.9", "20240109");
        rows.study(3, 3, "1.2.7410.3", "20240103");
        rows.study(7, 2, "1.2.7410.7", "20240107");
    }
    static std::vector<std::string> tree(topnode_tree_class& top) {
        return patients_of(top, [](study_tree_class& st) { return std::to_string(st.get_study_ref()); });
    }
    rq_study_rows rows{[this](const std::string& s) { return run_sql(s); }};
};

// A DICOMDIR written by dcmmkdir from one image per study, records in the
// order given: patient identifier, study UID.
class DicomdirTopnodeTest : public StudyNodesTest {
protected:
    void make(const std::vector<std::pair<std::string, std::string>>& studies) {
        ASSERT_EQ(rq_run("mkdir -p '" + dir.file("IMAGES") + "'"), 0);
        std::string files;
        for (size_t i = 0; i < studies.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const std::string dump =
                "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.826.0.1.99." + n + "]\n(0008,0020) DA [2024010" +
                n + "]\n(0008,0030) TM [093000]\n(0008,0050) SH [ACC" + n + "]\n(0008,0060) CS [CT]\n(0010,0010) PN "
                "[NAME^" + studies[i].first + "]\n(0010,0020) LO [" + studies[i].first + "]\n(0020,000d) UI [" +
                studies[i].second + "]\n(0020,000e) UI [1.2.826.0.1.98." + n + "]\n(0020,0010) SH [S" + n +
                "]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                "(0028,0010) US 2\n(0028,0011) US 2\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                "(0028,0103) US 0\n(7fe0,0010) OB 00\\00\\00\\00\n";
            ASSERT_TRUE(rq_write_file(dir.file("x.dump"), dump));
            ASSERT_EQ(rq_run("dump2dcm +te '" + dir.file("x.dump") + "' '" + dir.file("IMAGES/IM" + n) +
                             "' >/dev/null 2>&1"),
                      0);
            files += " IMAGES/IM" + n;
        }
        ASSERT_EQ(rq_run("cd '" + dir.path() + "' && dcmmkdir -q +I" + files + " >/dev/null 2>&1"), 0);
    }
    static std::vector<std::string> tree(topnode_tree_class& top) {
        return patients_of(top, [](study_tree_class& st) { return std::string(st.get_study_uid()); });
    }
    int build(topnode_tree_class& top, const std::vector<const char*>& uids) {
        std::vector<norva_string_class> wanted;
        for (const char* u : uids) wanted.emplace_back(u);
        return top.retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir(&db_, dir.path().c_str(), 0,
                                                                                    wanted);
    }
    rq_temp_dir dir;
};
}  // namespace

TEST_P(TopnodeTreeTest, refs_give_patients_in_request_order_with_one_select) {
    struct row {
        const char* what;
        std::vector<long> refs;
        std::vector<std::string> expected;
    } cases[] = {
        {"7, 3, 9", {7, 3, 9}, {"P2 7", "P3 3 9"}},
        {"9, 7", {9, 7}, {"P3 9", "P2 7"}},
        {"a missing ref adds nothing", {3, 55}, {"P3 3"}},
        {"no rows", {55}, {}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        topnode_tree_ref top(new topnode_tree_class("R"));
        rq_statement_log log(GetParam(), db_);
        // The service stream too.
        rq_log_capture cap(199);
        ASSERT_EQ(top->retrieve_patient_and_study_from_multiple_study_refs(log.database(), c.refs), 0);
        EXPECT_EQ(tree(*top), c.expected);
        size_t selects = 0;
        for (const std::string& s : log.statements()) selects += s.find("study_ref in (") != std::string::npos;
        EXPECT_EQ(selects, 1u);
        EXPECT_TRUE(rq_logged(cap, 'S',
                              "topnode_tree_class::retrieve_patient_and_study_from_multiple_study_refs:(patient_study_"
                              "object_joined_execute_and_bind_of_" +
                                  std::to_string(c.refs.size()) + "_studies): TIME "));
        EXPECT_FALSE(cap.contains("internal logic error"));
        // Read again, nothing is duplicated.
        ASSERT_EQ(top->retrieve_patient_and_study_from_multiple_study_refs(&db_, c.refs), 0);
        EXPECT_EQ(tree(*top), c.expected);
    }
    // The user's order "L" puts the newest study first.
    topnode_tree_ref newest(new topnode_tree_class("L"));
    ASSERT_EQ(newest->retrieve_patient_and_study_from_multiple_study_refs(&db_, {3, 9}), 0);
    EXPECT_EQ(tree(*newest), std::vector<std::string>{"P3 9 3"});
    // No refs: no statement.
    topnode_tree_ref none(new topnode_tree_class("R"));
    rq_statement_log log(GetParam(), db_);
    ASSERT_EQ(none->retrieve_patient_and_study_from_multiple_study_refs(log.database(), {}), 0);
    EXPECT_TRUE(log.statements().empty());
    EXPECT_EQ(none->get_number_of_children(), 0);
    // A failing select gives the store's code and its line.
    sql("drop table patient");
    rq_log_capture cap;
    EXPECT_NE(none->retrieve_patient_and_study_from_multiple_study_refs(&db_, {7}), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "retrieve_patient_and_study_from_multiple_study_refs: failed to execute and bind "
                                    "query to load study, code is "));
}

TEST_P(TopnodeTreeTest, single_studies_series_and_images_and_the_lookups) {
    rows.series(71, 7, "CT", "1");
    rows.image(711, 71, 7, "2");
    rows.image(712, 71, 7, "1");
    rows.series(31, 3, "MR", "1");
    rows.image(311, 31, 3, "1");
    topnode_tree_ref top(new topnode_tree_class("R"));
    study_tree_ref st;
    EXPECT_EQ(top->retrieve_patient_and_study_for_study_ref(&db_, st, 55), 30503);
    EXPECT_EQ(top->get_number_of_children(), 0);
    ASSERT_EQ(top->retrieve_patient_and_study_for_study_ref(&db_, st, 9), 0);
    study_tree_ref again;
    ASSERT_EQ(top->retrieve_patient_and_study_for_study_ref(&db_, again, 9), 0);
    EXPECT_EQ(again.get(), st.get());

    // A series with its images, set up: the study counts as fetched.
    ASSERT_EQ(top->retrieve_all_for_series_ref(&db_, 71), 0);
    EXPECT_EQ(tree(*top), (std::vector<std::string>{"P3 9", "P2 7"}));
    int found = 0;
    patient_tree_ref patient;
    study_tree_ref study_found;
    series_tree_ref series_found;
    ASSERT_EQ(top->get_patient_and_study_and_series_by_series_ref(71, found, patient, study_found, series_found), 0);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(walk(*series_found), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(study_found->get_fetch_state(), 1);
    EXPECT_EQ(study_found->get_series_retrieved(), 1);
    EXPECT_EQ(top->retrieve_all_for_series_ref(&db_, 99), -1);

    // One image, its series set up; its study is not fetched.
    ASSERT_EQ(top->retrieve_all_for_image_ref(&db_, 311), 0);
    ASSERT_EQ(top->get_patient_and_study_by_study_ref(3, found, patient, study_found), 0);
    ASSERT_EQ(found, 1);
    EXPECT_STREQ(patient->get_patient_id(), "P3");
    EXPECT_EQ(study_found->get_fetch_state(), 0);
    EXPECT_EQ(study_found->get_series_retrieved(), 1);
    series_tree_ref out;
    EXPECT_EQ(top->retrieve_patient_and_study_and_series_and_image_from_image_ref(&db_, out, 999), 30503);
    ASSERT_EQ(top->get_patient_and_study_by_study_uid("1.2.7410.9", found, patient, study_found), 0);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(top->get_patient_and_study_by_study_uid("1.2.7410.55", found, patient, study_found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(top->get_patient_by_position(1, patient), 0);
    EXPECT_STREQ(patient->get_patient_id(), "P2");
    rq_log_capture cap;
    EXPECT_EQ(top->get_patient_by_position(2, patient), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "topnode_tree_class::get_patient_by_position: failed to find patient position 2"));
    topnode_tree_ref empty(new topnode_tree_class("R"));
    EXPECT_EQ(empty->get_patient_and_study_by_study_ref(7, found, patient, study_found), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', ": could not get first patient"));

    // The status of a loaded study read again.
    sql("update dare_study set status = 'dictated' where study_ref = 9");
    ASSERT_EQ(top->update_study_status(&db_, 9, study_found), 0);
    ASSERT_TRUE(study_found);
    EXPECT_STREQ(study_found->get_string_attribute(wk::study.status), "dictated");
    ASSERT_EQ(top->update_study_status(&db_, 55, study_found), 0);
    EXPECT_FALSE(study_found);
    EXPECT_EQ(empty->update_study_status(&db_, 9, study_found), -1);
}

TEST_P(TopnodeTreeTest, linked_identifiers_make_one_patient) {
    topnode_tree_class top;
    EXPECT_FALSE(top.has_patient_links());
    EXPECT_EQ(top.are_patients_linked("A1", "a1"), 1);
    top.add_patient_link(-1, "A1");
    EXPECT_FALSE(top.has_patient_links());
    top.add_patient_link(4, "A1");
    top.add_patient_link(4, "a1");
    top.add_patient_link(4, "B7");
    top.add_patient_link(5, "C9");
    EXPECT_TRUE(top.has_patient_links());
    std::vector<norva_string_class> ids;
    top.gather_linked_patient_ids("b7", ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "A1");
    EXPECT_EQ(ids[1], "B7");
    EXPECT_EQ(top.are_patients_linked("A1", "B7"), 1);
    EXPECT_EQ(top.are_patients_linked("A1", "C9"), 0);
    // Linked identifiers are one patient: the second node is not added.
    topnode_tree_ref tree(new topnode_tree_class("R"));
    tree->set_patient_link_table(top.get_patient_link_table());
    qdz_object_class a, b;
    a.set_attribute(wk::patient.patient_id, "A1");
    b.set_attribute(wk::patient.patient_id, "B7");
    patient_tree_ref first(new patient_tree_class(a)), second(new patient_tree_class(b));
    tree->add_patient(first);
    patient_tree_ref kept = second;
    ASSERT_EQ(tree->add_patient(kept), 0);
    EXPECT_EQ(kept.get(), first.get());
    EXPECT_EQ(tree->get_number_of_children(), 1);
}

TEST_P(DicomdirTopnodeTest, requested_studies_in_requested_order) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmmkdir");
    // Patient PA with studies A, B, C; the same patient again as "pa" with
    // D; patient PB with E.
    make({{"PA", "1.2.826.0.1.77.A"},
          {"PA", "1.2.826.0.1.77.B"},
          {"PA", "1.2.826.0.1.77.C"},
          {"pa", "1.2.826.0.1.77.D"},
          {"PB", "1.2.826.0.1.77.E"}});
    struct row {
        const char* what;
        std::vector<const char*> uids;
        std::vector<std::string> expected;
    } cases[] = {
        {"record order reversed within a patient", {"1.2.826.0.1.77.A", "1.2.826.0.1.77.B", "1.2.826.0.1.77.C"},
         {"PA 1.2.826.0.1.77.C 1.2.826.0.1.77.B 1.2.826.0.1.77.A"}},
        {"requested order", {"1.2.826.0.1.77.E", "1.2.826.0.1.77.B"}, {"PB 1.2.826.0.1.77.E", "PA 1.2.826.0.1.77.B"}},
        {"one of three, case ignored", {"1.2.826.0.1.77.b"}, {"PA 1.2.826.0.1.77.B"}},
        {"the second record of a patient", {"1.2.826.0.1.77.D", "1.2.826.0.1.77.E"},
         {"PA 1.2.826.0.1.77.D", "PB 1.2.826.0.1.77.E"}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        topnode_tree_ref top(new topnode_tree_class("R"));
        ASSERT_EQ(build(*top, c.uids), 0);
        EXPECT_EQ(tree(*top), c.expected);
    }
    // Studies on media start fetched, their images' files under the folder.
    topnode_tree_ref top(new topnode_tree_class("R"));
    ASSERT_EQ(build(*top, {"1.2.826.0.1.77.E"}), 0);
    study_tree_class* st = dynamic_cast<study_tree_class*>(top->child_at(0)->child_at(0));
    EXPECT_EQ(st->get_fetch_state(), 1);
    image_tree_class* image = dynamic_cast<image_tree_class*>(st->child_at(0)->child_at(0));
    norva_string_class path;
    ASSERT_EQ(image->get_shared_info()->get_header_path(&db_, 1, path), 0);
    EXPECT_EQ(std::string(path.c_str()), dir.file("IMAGES/IM5"));

    rq_log_capture cap;
    topnode_tree_ref nothing(new topnode_tree_class("R"));
    EXPECT_EQ(build(*nothing, {"1.2.826.0.1.77.Z"}), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get first patient"));
}

TEST_P(DicomdirTopnodeTest, no_dicomdir_and_bad_records) {
    rq_log_capture cap;
    topnode_tree_ref top(new topnode_tree_class("R"));
    EXPECT_EQ(build(*top, {"1.2.3"}), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "topnode_tree_class::retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir: could "
                          "not read dicomdir file. "));
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get first patient"));
    ASSERT_TRUE(rq_write_file(dir.file("DICOMDIR"), "not a DICOMDIR"));
    EXPECT_EQ(build(*top, {"1.2.3"}), -1);

    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmmkdir");
    make({{"PA", "1.2.826.0.1.77.A"}});
    dtk_dicomdir_class dicomdir;
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    dtk_directory_record_class patient, study_record;
    ASSERT_EQ(dicomdir.next_root_record(patient), 0);
    patient_tree_ref right(new patient_tree_class(patient, dir.path().c_str(), 0));
    ASSERT_EQ(patient.rewind(), 0);
    ASSERT_EQ(dtk_directory_record_class::over(patient, study_record), 0);
    cap.clear();
    patient_tree_ref wrong(new patient_tree_class(study_record, dir.path().c_str(), 0));
    EXPECT_EQ(wrong->get_number_of_children(), 0);
    EXPECT_TRUE(cap.contains("record type: STUDY Only PATIENT record types should be provided to the patient tree "
                             "constructor.  Cannot build tree."));
    EXPECT_STREQ(right->get_patient_id(), "PA");
    EXPECT_EQ(right->get_number_of_children(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, TopnodeTreeTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, DicomdirTopnodeTest, ::testing::Values("sqlite", "pg"));
