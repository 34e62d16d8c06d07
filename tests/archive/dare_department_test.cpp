// Departments on both databases with the test extension library recording
// the two events of a save; body parts and specialties matched by pattern;
// the reduction of a study's modalities to one.
#include <gtest/gtest.h>

#include <string>

#include "archive/dare_body_part.h"
#include "archive/dare_department.h"
#include "archive/dare_status.h"
#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "platform/qeb_cache.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/extension_env.h"

namespace {

// Checks department records, the matching of body parts and specialties, and the reduction of
// modality texts. Loading a department by its name pair creates a row when the pair is unknown,
// while loading by ref only reads; a save stores the row and then raises two events. SetUp
// registers an extension function for each event before any load, so that begins() can list the
// calls, while row() shows what reached the table. The body part tests use a plain archive
// database and change its patterns and site setting between lookups, and the modality test needs
// no database.
class DareDepartmentTest : public rq_cached_tables_test<rq_extension_db_test> {
protected:
    void SetUp() override {
        rq_cached_tables_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The two events are told apart by the function they call: this one receives a text and a
        // number, as in "DEPARTMENT 1000", the next one just the department name.
        add("EventNorvaSystemTableUpdated", DLL_NAME, "ext_text_number", "T", "T");
        add("EventNorvaDepartmentRecordUpdated", DLL_NAME, "ext_text", "T", "T");
    }
    // The columns come in the order of the table, joined by "|", so an expected line can be read
    // against the insert statements below. It shows the stored texts, such as T and F, not the
    // values held by the record.
    std::string row(const std::string& where) {
        return outside_query("select department_ref, department_name, institution_name, archive_multiframe, "
                             "read_lock_flag, max_num_prefetch_studies, max_age_prefetch_studies, prefetch_specialty, "
                             "prefetch_same_dept_only, routing_name, study_status_staging_amber, "
                             "study_status_staging_red, disable_prefetch_offline from dare_department where " +
                             where);
    }
    // Keeps the "begin" lines in call order and cuts off their last word, which the tests do not
    // compare. The matched prefix contains a space, so rfind always finds one.
    std::vector<std::string> begins() {
        std::vector<std::string> out;
        for (auto& l : env_->lines())
            if (l.compare(0, 6, "begin ") == 0) out.push_back(l.substr(0, l.rfind(' ')));
        return out;
    }
};

TEST_P(DareDepartmentTest, TheDefaultPairIsNeverCreated) {
    sql("delete from dare_department");
    rq_log_capture log;
    dare_department_record_class d;
    // Spaces are trimmed, case is ignored, and an empty or null name stands for DEFAULT, so both
    // calls ask for the pair DEFAULT, DEFAULT. Its row was deleted above, and the load must report
    // that instead of adding one as it does for other pairs.
    EXPECT_EQ(d.load(&db_, " DEFAULT ", ""), DARE_NOT_FOUND);
    EXPECT_EQ(d.load(&db_, nullptr, "default"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_department_record_class::load: failed to find parameters for "
                                    "institution_name \"DEFAULT\", department_name \"DEFAULT\""));
    EXPECT_EQ(outside_query("select count(*) from dare_department"), "0\n");
    EXPECT_TRUE(begins().empty());
}

TEST_P(DareDepartmentTest, ANewPairGetsTheDefaultSettingsARowAndBothEvents) {
    // These values differ from the built-in defaults (7 against 1, R1 against NONE, A against X),
    // so the new row shows whether it was copied from the DEFAULT row.
    sql("update dare_department set read_lock_flag = 'true', max_num_prefetch_studies = 7, routing_name = 'R1', "
        "study_status_staging_amber = 'A' where department_name = 'DEFAULT'");
    rq_log_capture log;
    dare_department_record_class d;
    ASSERT_EQ(d.load(&db_, "  General ", "Radiology"), 0);
    // Numbering of new departments starts at 1000, even though the existing row has another ref.
    // The failed insert test below depends on this number.
    EXPECT_EQ(d.department_ref, 1000);
    EXPECT_STREQ(d.institution_name.text(), "General");
    EXPECT_STREQ(d.department_name.text(), "Radiology");
    EXPECT_EQ(d.read_lock_flag, 1);
    EXPECT_EQ(d.max_num_prefetch_studies, 7);
    EXPECT_STREQ(d.routing_name.text(), "R1");
    // The 'true' of the DEFAULT row arrives as T, because a save writes flags as one letter.
    // Columns not changed above, such as the 365 and the red X, come over as they were.
    EXPECT_EQ(row("department_ref = 1000"), "1000|Radiology|General|T|T|7|365|F|F|R1|A|X|F\n");
    // The order is part of the check: first the event with the table and the ref, then the one
    // with the name.
    EXPECT_EQ(begins(), (std::vector<std::string>{"begin ext_text_number DEPARTMENT 1000",
                                                  "begin ext_text Radiology"}));
    EXPECT_TRUE(rq_logged(log, 'A', "dare_department_record_class::load: \"General\", \"Radiology\" configured with "
                                    "default parameters"));
    EXPECT_TRUE(rq_logged(log, 'D', "dare_department_record_class::save: Department record is updated, event "
                                    "EventNorvaDepartmentRecordUpdated is sent with department name = Radiology"));

    // Found again, by any case and from a fresh record: no second row.
    dare_department_record_class again;
    ASSERT_EQ(again.load(&db_, "GENERAL", "radiology"), 0);
    EXPECT_EQ(again.department_ref, 1000);
    ASSERT_EQ(again.load(&db_, 1000), 0);
    EXPECT_STREQ(again.department_name.text(), "Radiology");
    EXPECT_EQ(outside_query("select count(*) from dare_department"), "2\n");
    // Still two calls: finding an existing department raises no event.
    EXPECT_EQ(begins().size(), 2u);
}

TEST_P(DareDepartmentTest, WithoutADefaultRowANewPairGetsTheBuiltInDefaults) {
    sql("delete from dare_department");
    dare_department_record_class d;
    ASSERT_EQ(d.load(&db_, "North", "CT"), 0);
    // With no DEFAULT row to copy, the settings come from the code: one study, 365, routing name
    // NONE and X for both staging texts.
    EXPECT_EQ(row("department_ref = 1000"), "1000|CT|North|T|F|1|365|F|F|NONE|X|X|F\n");
}

TEST_P(DareDepartmentTest, StagingTextsKeepTheirFirstCharacterAndFlagsTheirFirstLetter) {
    // The insert names no columns, so the values follow the table order used in row(). The 'yes'
    // belongs to archive_multiframe and reads as 0, since only a first letter T in either case
    // turns a flag on.
    sql("insert into dare_department values (5, 'Cardio', 'Main', 'yes', 'TRUE', 2, 30, 't', '', 'NONE', 'XYZ', "
        "'', 'false')");
    dare_department_record_class d;
    ASSERT_EQ(d.load(&db_, 5), 0);
    EXPECT_STREQ(d.study_status_staging_amber.text(), "X");
    EXPECT_STREQ(d.study_status_staging_red.text(), "");
    EXPECT_EQ(d.archive_multiframe, 0);
    EXPECT_EQ(d.read_lock_flag, 1);
    EXPECT_EQ(d.prefetch_specialty, 1);
    EXPECT_EQ(d.prefetch_same_dept_only, 0);
    EXPECT_EQ(d.disable_prefetch_offline, 0);
    // The longer text is set on the record directly and is cut to R by the save. The apostrophe in
    // the routing name has to reach the table unchanged.
    d.study_status_staging_red = "RED";
    d.routing_name = "o'route";
    ASSERT_EQ(d.save(&db_), 0);
    // Saving also tidies flags nobody touched: 'yes' became F, 'TRUE' became T and the empty text
    // F.
    EXPECT_EQ(row("department_ref = 5"), "5|Cardio|Main|F|T|2|30|T|F|o'route|X|R|F\n");
}

TEST_P(DareDepartmentTest, UnknownRefsAndFailedStatementsHaveTheirCodes) {
    rq_log_capture log;
    dare_department_record_class d;
    EXPECT_EQ(d.load(&db_, 4242), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_department_record_class::load: failed to find parameters for "
                                    "department_ref 4242"));
    sql("drop table dare_department");
    EXPECT_EQ(d.load(&db_, 1), DARE_DATABASE_FAILURE);
    // A failed read must not pass for an unknown pair, or the load would go on to create a
    // department. The empty begins() below confirms that no event was raised.
    EXPECT_EQ(d.load(&db_, "General", "Radiology"), DARE_DATABASE_FAILURE);
    EXPECT_EQ(freshen_departments(&db_), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(begins().empty());
}

TEST_P(DareDepartmentTest, AFailedInsertLeavesTheRecordWithoutARef) {
    sql("drop table dare_department");
    // The table is rebuilt with a check that refuses refs from 1000 up. Reads still work and find
    // nothing, so the load gets as far as inserting ref 1000, and only that step fails.
    ASSERT_EQ(run_sql("create table dare_department (department_ref integer not null, department_name varchar(64), "
                      "institution_name varchar(64), archive_multiframe varchar(8), read_lock_flag varchar(8), "
                      "max_num_prefetch_studies integer, max_age_prefetch_studies integer, prefetch_specialty "
                      "varchar(8), prefetch_same_dept_only varchar(8), routing_name varchar(64), "
                      "study_status_staging_amber varchar(8), study_status_staging_red varchar(8), "
                      "disable_prefetch_offline varchar(8), check (department_ref < 1000))"),
              0);
    // Drops rows cached from the old table, so the load sees the empty one.
    qeb_clear_domain_local_cache();
    rq_log_capture log;
    dare_department_record_class d;
    EXPECT_EQ(d.load(&db_, "General", "Radiology"), DARE_DATABASE_FAILURE);
    // The ref taken for the new row is given back as 0, so the record cannot be mistaken for a
    // stored department. The events are left out too, since there is no row to announce.
    EXPECT_EQ(d.department_ref, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_department_record_class::load: failed to add new institution/department "
                                    "configuration for \"General\", \"Radiology\", code is 22004"));
    EXPECT_TRUE(begins().empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, DareDepartmentTest, ::testing::Values("sqlite", "pg"));

class DareBodyPartTest : public rq_cached_tables_test<rq_archive_db_test> {};

TEST_P(DareBodyPartTest, PatternsMatchTheUpperCasedDescriptionLowestOrdinalFirst) {
    qdz_object_class study(qdz_classes_study);
    ASSERT_EQ(study.set_attribute(qdz_well_known::study.study_description, "ct head w/o"), 0);
    norva_string_class body_part, pattern;
    int32_t ordinal = -1;
    rq_log_capture log;
    // The description is matched as "CT HEAD W/O", so the lower case input meets the upper case
    // pattern %HEAD%.
    ASSERT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part, &ordinal, pattern), 0);
    EXPECT_STREQ(body_part.text(), "HEAD");
    EXPECT_EQ(ordinal, 10);
    EXPECT_STREQ(pattern.text(), "%HEAD%");
    EXPECT_TRUE(rq_logged(log, 'D', "dare_body_part_class::get_body_part: found body_part of \"HEAD\" ( 10 ) for "
                                    "procedure_description_or_code \"CT HEAD W/O\""));

    // Now three patterns match: ordinal 5, where "_" stands for the H, the existing 10, and 30.
    // The lowest wins, so the answer changes from HEAD to SKULL whatever the order of insertion.
    sql("insert into dare_body_part values ('SKULL', 5, 'CT _EAD%')");
    sql("insert into dare_body_part values ('BRAIN', 30, '%HEAD W/O')");
    ASSERT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part), 0);
    EXPECT_STREQ(body_part.text(), "SKULL");

    norva_string_class specialty;
    ASSERT_EQ(dare_specialty_class::get_specialty(&db_, &study, specialty, &ordinal, pattern), 0);
    EXPECT_STREQ(specialty.text(), "NEURO");
    EXPECT_EQ(ordinal, 10);

    ASSERT_EQ(study.set_attribute(qdz_well_known::study.study_description, "knee, left's"), 0);
    // Filled beforehand to show that a miss empties the text rather than leaving an earlier answer
    // in it.
    body_part = "stale";
    EXPECT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part, &ordinal, pattern), DARE_NOT_FOUND);
    EXPECT_STREQ(body_part.text(), "");
    EXPECT_EQ(ordinal, 0);
    // A description without a match is logged as information, not as an error: the caller gets
    // DARE_NOT_FOUND and empty results.
    EXPECT_TRUE(rq_logged(log, 'I', "dare_body_part_class::get_body_part: failed to find a body part for "
                                    "procedure_description_or_code \"KNEE, LEFT'S\""));
    EXPECT_EQ(dare_specialty_class::get_specialty(&db_, &study, specialty), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'I', "dare_specialty_class::get_specialty: failed to find a speciality for "
                                    "procedure_description_or_code \"KNEE, LEFT'S\""));
}

TEST_P(DareBodyPartTest, TheSiteChoosesTheKeyAndAMissingKeyFindsNothing) {
    qdz_object_class study(qdz_classes_study);
    ASSERT_EQ(study.set_attribute(qdz_well_known::study.study_description, "chest pa"), 0);
    // From here on the body part is looked up by the requested procedure code. The study has only
    // a description, so there is no key, and the lookup does not fall back to the description.
    sql("update dare_site set procedure_code_to_body_part = 'T'");
    norva_string_class body_part = "stale", pattern = "stale";
    int32_t ordinal = -1;
    rq_log_capture log;
    EXPECT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part, &ordinal, pattern), DARE_NOT_FOUND);
    EXPECT_STREQ(body_part.text(), "");
    EXPECT_STREQ(pattern.text(), "");
    EXPECT_EQ(ordinal, 0);
    EXPECT_TRUE(rq_logged(log, 'D', "dare_body_part_class::get_body_part: null study description and/or procedure "
                                    "code"));
    // With the code present, "XR HEAD 2" matches the HEAD pattern although the description still
    // says chest.
    ASSERT_EQ(study.set_attribute(qdz_well_known::study.requested_procedure_code, "xr head 2"), 0);
    ASSERT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part), 0);
    EXPECT_STREQ(body_part.text(), "HEAD");
    // The specialty still goes by the description.
    norva_string_class specialty;
    ASSERT_EQ(dare_specialty_class::get_specialty(&db_, &study, specialty), 0);
    EXPECT_STREQ(specialty.text(), "BODY");

    qdz_object_class empty(qdz_classes_study);
    EXPECT_EQ(dare_specialty_class::get_specialty(&db_, &empty, specialty), DARE_NOT_FOUND);
    // A null study is answered like one without a description.
    EXPECT_EQ(dare_specialty_class::get_specialty(&db_, nullptr, specialty), DARE_NOT_FOUND);

    // A table that cannot be read gives its own code, so it is not confused with a study that
    // matches nothing.
    sql("drop table dare_body_part");
    EXPECT_EQ(dare_body_part_class::get_body_part(&db_, &study, body_part), DARE_DATABASE_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Databases, DareBodyPartTest, ::testing::Values("sqlite", "pg"));

TEST(DareSingleModality, OnePairOtherThanSrAndMxIsKept) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"CTSR", "CT"}, {"CTS", "CT"}, {"SRMR", "MR"}, {"srSRus", "us"}, {"SR", ""},   {"CTMR", ""},
        {"CTCT", ""},   {"MX", ""},    {"mxSR", ""},   {"", ""},         {"C", ""},    {"SRSRC", ""},
    };
    // The text is read as pairs of characters and changed in place. SR and MX are dropped in
    // either case, as is a single character left at the end, and the result is kept only if
    // exactly one pair remains. "srSRus" leaves "us" in its own case, while "CTCT" leaves two
    // pairs, though equal, and becomes empty. An empty result still returns 0, so callers must
    // look at the text.
    for (auto& c : cases) {
        norva_string_class text = c.in;
        EXPECT_EQ(dare_single_modality(text), 0) << c.in;
        EXPECT_STREQ(text.text(), c.out) << c.in;
    }
}

}  // namespace
