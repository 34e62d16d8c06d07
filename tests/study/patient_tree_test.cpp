// Patient nodes: study order, the most recent stay, date differences,
// patient equality and the archive's study count.
#include "tests/study/study_nodes_fixture.h"

using namespace study_nodes;

namespace {
// Builds small patient trees in memory and checks how the patient node orders and merges its
// studies, marks the most recent stay, compares itself with other patients and counts its studies
// in the archive. Most tests make a patient from bare identifiers, push studies through add_study
// and read the result back from the children or through an iterator. Failures are judged twice, by
// the returned status and by the log line captured around the call, so a capture has to be open
// before the call it watches. Only the study count queries the database; the last test climbs from
// an image back to its patient.
class PatientTreeTest : public StudyNodesTest {
protected:
    // An empty text leaves its attribute unset instead of storing an empty value, so the equality
    // rows can stand for patients lacking an identifier or a UID.
    static patient_tree_ref patient(const char* id, const char* uid) {
        qdz_object_class row;
        if (*id) row.set_attribute(wk::patient.patient_id, id);
        if (*uid) row.set_attribute(wk::patient.patient_uid, uid);
        return patient_tree_ref(new patient_tree_class(row));
    }
    static std::vector<std::string> dates(patient_tree_class& p) {
        std::vector<std::string> out;
        // over() moves the iterator as well as testing it, so it has to run before the first
        // current().
        qdz_dicom_tree_study_iterator it(&p);
        while (it.over()) out.push_back(it.current()->get_study_date());
        return out;
    }
};

}  // namespace

TEST_P(PatientTreeTest, studies_follow_the_study_order_without_duplicates) {
    struct row {
        const char* order;
        std::vector<std::string> expected;
    } rows[] = {
        {"L", {"20030110", "20030105", "20030101"}},
        {"l", {"20030110", "20030105", "20030101"}},
        {"R", {"20030101", "20030105", "20030110"}},
    };
    for (const row& r : rows) {
        patient_tree_ref p = patient("P1", "");
        long ref = 1;
        // The middle date goes in first, then the newest, then the oldest, so a study must be
        // placed both before and behind the ones already there. With "L", 20030110 lands ahead of
        // 20030105 and 20030101 goes last.
        for (const char* date : {"20030105", "20030110", "20030101"}) {
            study_tree_ref s = study(ref++, date);
            ASSERT_EQ(p->add_study(r.order, s), 0);
        }
        EXPECT_EQ(dates(*p), r.expected) << r.order;
    }
    // Same date: the time decides; with "L" a tie follows the ones there.
    patient_tree_ref p = patient("P1", "");
    study_tree_ref a = study(1, "20030105", "080000"), b = study(2, "20030105", "090000"),
                   c = study(3, "20030105", "090000");
    // The loop works on copies of the references because add_study may repoint the one it is
    // given. b (09:00) goes ahead of a (08:00), and c ties with b and lands behind it, giving b,
    // c, a.
    for (study_tree_ref s : {a, b, c}) p->add_study("L", s);
    EXPECT_EQ(p->child_at(0), b.get());
    EXPECT_EQ(p->child_at(1), c.get());
    EXPECT_EQ(p->child_at(2), a.get());
    // A known reference, or a known UID for a study without one.
    study_tree_ref again = study(2, "20990101");
    // Reference 2 already belongs to b, so the different date counts for nothing: the call
    // succeeds, adds no child and turns the caller's reference to b.
    ASSERT_EQ(p->add_study("L", again), 0);
    EXPECT_EQ(again.get(), b.get());
    // The two UIDs differ only in case and still name one study, unlike patient UIDs in the
    // equality test further down.
    study_tree_ref u1 = study(0, "20030101", "", "1.2.UID"), u2 = study(-3, "20030102", "", "1.2.uid");
    p->add_study("L", u1);
    ASSERT_EQ(p->add_study("L", u2), 0);
    EXPECT_EQ(u2.get(), u1.get());
    // Four children are a, b, c and u1; both repeated studies were merged into existing ones.
    EXPECT_EQ(p->get_number_of_children(), 4);
    series_tree_ref se = series("1", 77);
    b->add_series(se);
    study_tree_ref found_study;
    series_tree_ref found_series;
    int found = 0;
    // The status is 0 whether or not the series is there. Only found tells a hit (77) from a miss
    // (78), so callers must test it before using the two references.
    ASSERT_EQ(p->get_study_and_series_by_series_ref(found_study, found_series, 77, found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(found_study.get(), b.get());
    ASSERT_EQ(p->get_study_and_series_by_series_ref(found_study, found_series, 78, found), 0);
    EXPECT_EQ(found, 0);
}

// Each study is measured against its newer neighbour and not against the newest one. In the first
// row the gaps are 2, 3 and 4 days, so 20030105 stays in although it lies five days before
// 20030110, and 20030101 drops out.
TEST_P(PatientTreeTest, the_most_recent_stay_runs_until_a_gap_of_four_days) {
    struct row {
        std::vector<const char*> dates;
        std::vector<int> stay;
    } rows[] = {
        {{"20030110", "20030108", "20030105", "20030101"}, {1, 1, 1, 0}},
        {{"20030115", "20021214", "20021213"}, {1, 0, 0}},
        {{"20030301", "20030228"}, {1, 1}},
    };
    for (const row& r : rows) {
        patient_tree_ref p = patient("P1", "");
        std::vector<study_tree_ref> studies;
        long ref = 1;
        for (const char* d : r.dates) {
            studies.push_back(study(ref++, d));
            p->add_study("L", studies.back());
        }
        // The marks are read after the last add_study, since each added study can change where the
        // stay ends.
        std::vector<int> stay;
        for (auto& s : studies) stay.push_back(s->get_in_most_recent_stay());
        EXPECT_EQ(stay, r.stay) << r.dates[0];
    }
    // A study without a usable date stops the marks.
    patient_tree_ref p = patient("P1", "");
    // The second date has seven characters, one short of a full date.
    study_tree_ref good = study(1, "20030110"), bad = study(2, "2003011");
    p->add_study("L", good);
    rq_log_capture cap;
    // The bad date costs only the marks: add_study still returns 0 and keeps the study as a child,
    // with the trouble going to the log.
    ASSERT_EQ(p->add_study("L", bad), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not determine studies in most recent stay")) << cap.text();
    EXPECT_EQ(p->get_number_of_children(), 2);
}

TEST_P(PatientTreeTest, date_differences_borrow_months_and_years) {
    struct row {
        const char* recent;
        const char* older;
        int status;
        int32_t years, months, days;
    } rows[] = {
        {"20030301", "20030228", 0, 0, 0, 1},
        {"20000301", "20000228", 0, 0, 0, 2},
        {"19000301", "19000228", 0, 0, 0, 1},
        {"20030115", "20021214", 0, 0, 1, 1},
        {"20040110", "20030110", 0, 1, 0, 0},
        {"2003011", "20030101", -1, 0, 0, 0},
        {"20031301", "20030101", -1, 0, 0, 0},
        {"20030100", "20030101", -1, 0, 0, 0},
        {"18991231", "18991230", -1, 0, 0, 0},
        {"2003x101", "20030101", -1, 0, 0, 0},
    };
    for (const row& r : rows) {
        int32_t y = 0, m = 0, d = 0;
        EXPECT_EQ(get_date_difference(r.recent, r.older, y, m, d), r.status) << r.recent;
        // The differences are compared only on success; a failed call is held to its status alone.
        if (r.status == 0) {
            EXPECT_EQ(y, r.years) << r.recent;
            EXPECT_EQ(m, r.months) << r.recent;
            EXPECT_EQ(d, r.days) << r.recent;
        }
    }
    rq_log_capture cap;
    int32_t day, month, year;
    EXPECT_EQ(convert_dicom_date_to_dmy("2003011", day, month, year), -1);
    EXPECT_EQ(convert_dicom_date_to_dmy("20031301", day, month, year), -1);
    // A wrong length is logged at level 'I', while a month out of range is an 'E'.
    EXPECT_TRUE(rq_logged(cap, 'I', "convert_dicom_date_to_dmy: incorrect date size"));
    EXPECT_TRUE(rq_logged(cap, 'E', "convert_dicom_date_to_dmyIncorrect month specified in DICOM date.")) << cap.text();
}

TEST_P(PatientTreeTest, patients_are_equal_by_uid_identifier_or_link) {
    topnode_tree_class top;
    // Both identifiers are added under the same number, 3, which is what makes A1 and B7 the same
    // patient.
    top.add_patient_link(3, "A1");
    top.add_patient_link(3, "B7");
    struct row {
        const char *id_1, *uid_1, *id_2, *uid_2;
        int equal;
    } rows[] = {
        {"A1", "1.2.3", "ZZ", "1.2.3", 1},
        {"A1", "1.2.3", "a1", "1.2.4", 1},
        {"A1", "1.2.3", "B7", "1.2.4", 1},
        {"A1", "1.2.3", "C9", "1.2.4", 0},
        {"A1", "1.2.X", "C9", "1.2.x", 0},
        {"", "", "", "", 0},
        {"", "1.2", "A1", "", 0},
    };
    for (const row& r : rows) {
        patient_tree_ref p1 = patient(r.id_1, r.uid_1), p2 = patient(r.id_2, r.uid_2);
        // Only p1 gets a parent, so the links are looked up through the node whose method is
        // called. top is declared outside the loop and outlives the patients pointing to it.
        p1->set_parent(&top);
        EXPECT_EQ(p1->patient_equality(p2.get()), r.equal) << r.id_1 << " " << r.id_2;
    }
    patient_tree_ref orphan = patient("A1", ""), other = patient("B7", "");
    rq_log_capture cap;
    // Without a top node the links cannot be reached, so even the linked pair A1 and B7 counts as
    // different and an error is logged.
    EXPECT_EQ(orphan->patient_equality(other.get()), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Could not get topnode parent"));
    EXPECT_EQ(orphan->patient_equality(nullptr), 0);
}

TEST_P(PatientTreeTest, the_study_count_is_read_once_with_the_identifier_bound) {
    // The doubled quote is SQL's way to write a single one, so the stored identifier is O'Hara. A
    // count query that pasted this text in unescaped would break on the quote.
    sql("update patient set patient_id = 'O''Hara' where patient_ref = 1");
    sql("insert into dare_study (study_ref, patient_ref, study_uid) values (13, 1, '1.2.13')");
    patient_tree_ref p = patient("O'Hara", "");
    int32_t count = 0;
    ASSERT_EQ(p->get_number_of_studies_for_patient(&db_, count), 0);
    EXPECT_EQ(count, 2);
    sql("delete from dare_study where study_ref = 13");
    // The row is gone but the answer stays 2, because the node keeps its first count. Code that
    // needs a fresh count cannot get it by asking the same node again.
    ASSERT_EQ(p->get_number_of_studies_for_patient(&db_, count), 0);
    EXPECT_EQ(count, 2);
    patient_tree_ref nobody = patient("nobody", "");
    rq_log_capture cap;
    // An unknown patient is no failure: the status is 0 and the 2 left in count is overwritten
    // with 0.
    ASSERT_EQ(nobody->get_number_of_studies_for_patient(&db_, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(rq_logged(cap, 'A', ": 0 studies for patient??? ")) << cap.text();
    // Study states.
    study_tree_ref s1 = study(1, "20030101"), s2 = study(2, "20030102");
    s1->set_attribute(wk::study.status, "READ");
    s2->set_attribute(wk::study.status, "dictated");
    s2->set_series_retrieved(1);
    int flag = 0;
    // A patient without studies gives -1, so flag means something only when the status is 0.
    EXPECT_EQ(p->check_for_nondictated_studies(flag), -1);
    p->add_study("L", s1);
    ASSERT_EQ(p->check_for_nondictated_studies(flag), 0);
    EXPECT_EQ(flag, 0);
    p->add_study("L", s2);
    ASSERT_EQ(p->check_for_nondictated_studies(flag), 0);
    EXPECT_EQ(flag, 1);
    study_tree_ref empty;
    // s2 stands first under "L" because it is newer, but its series are marked as retrieved, so
    // the search goes on to s1.
    ASSERT_EQ(p->retrieve_empty_study(empty), 0);
    EXPECT_EQ(empty.get(), s1.get());
    std::vector<study_tree_ref> all;
    ASSERT_EQ(p->gather_all_studies(all), 0);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(p->get_specific_character_set(), std::string(""));
    p->set_patient_birth_date("19700101");
    EXPECT_EQ(p->get_changed(), 1);
}


// The top node hands out its patients in order, the iterator walks them, and
// every parent getter climbs one level or says why it cannot.
TEST_P(PatientTreeTest, the_top_node_walks_its_patients_and_parents_climb_one_level) {
    topnode_tree_ref top(new topnode_tree_class());
    EXPECT_STREQ(top->get_study_order(), "R");
    std::vector<patient_tree_ref> pts;
    for (const char* id : {"P1", "P2", "P3"}) {
        pts.push_back(patient(id, ""));
        ASSERT_EQ(top->add_patient_to_tail(pts.back()), 0);
    }
    // Moves P1 behind P3, turning P1, P2, P3 into P2, P3, P1. Positions count from 0, so P1 is
    // then at 2, and asking for the patient after it fails.
    ASSERT_EQ(top->move_append_patient(pts[0], pts[2]), 0);
    std::vector<std::string> ids;
    qdz_dicom_tree_patient_iterator it(top.get());
    while (it.over()) ids.push_back(it.current()->get_patient_id());
    EXPECT_EQ(ids, (std::vector<std::string>{"P2", "P3", "P1"}));
    patient_tree_ref p;
    int32_t at = -1;
    ASSERT_EQ(top->get_previous_patient(pts[0], p), 0);
    EXPECT_STREQ(p->get_patient_id(), "P3");
    EXPECT_EQ(top->get_patient_position(pts[0], at), 0);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(top->get_next_patient(pts[0], p), -1);

    // An empty row is enough for these nodes, as only the parent links matter here.
    qdz_object_class row;
    study_tree_ref st(new study_tree_class(row));
    series_tree_ref se(new series_tree_class(row));
    image_tree_ref im(new image_tree_class(row));
    ASSERT_EQ(pts[1]->add_study_to_tail(st), 0);
    ASSERT_EQ(st->add_child_to_tail(se), 0);
    ASSERT_EQ(se->add_child_to_tail(im), 0);
    series_tree_ref se2;
    study_tree_ref st2;
    patient_tree_ref p2;
    // Each getter takes the node the one before it delivered, so a break at any level stops the
    // climb there.
    ASSERT_EQ(get_series_parent(im, se2), 0);
    ASSERT_EQ(get_study_parent(se2, st2), 0);
    ASSERT_EQ(get_patient_parent(st2, p2), 0);
    EXPECT_EQ(p2.get(), pts[1].get());

    rq_log_capture cap;
    series_tree_ref orphan_parent;
    EXPECT_EQ(get_series_parent(image_tree_ref(new image_tree_class(row)), orphan_parent), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "get_series_parent: could not get parent"));
    ASSERT_EQ(top->remove_patient(pts[1]), 0);
    EXPECT_EQ(top->get_number_of_children(), 2);
}

INSTANTIATE_TEST_SUITE_P(Databases, PatientTreeTest, ::testing::Values("sqlite", "pg"));
