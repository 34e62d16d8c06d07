// The seeded data dictionary as the object store loads it.
#include <gtest/gtest.h>

#include <strings.h>

#include "platform/qeb_dialect.h"
#include "tests/archive/archive_fixture.h"

namespace {

// Adds nothing to the base fixture; the tests read the dictionary that its set-up has loaded, and
// the name gives them their own suite for the two databases.
class QdzDictionaryTest : public rq_archive_db_test {};

TEST_P(QdzDictionaryTest, TheListIsSortedAndReferencesAreItsPositions) {
    const int32_t max_ref = qdz_max_attribute_ref();
    // References run from 0 without gaps, so the highest one plus 1 must equal the number of rows
    // in the table.
    EXPECT_EQ(max_ref + 1, std::stoi(outside_query("select count(*) from qdz_data_dictionary")));
    for (int32_t ref = 0; ref <= max_ref; ++ref) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(ref);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->get_attribute_ref(), ref);
        if (ref == 0) continue;
        const qdz_object_attribute_class* p = qdz_attribute_definition(ref - 1);
        // The order is by class and then by name, ignoring case. The comparison of names is
        // strict, so two rows that differ only in case, or not at all, would fail here too.
        int c = strcasecmp(p->get_attribute_class(), d->get_attribute_class());
        EXPECT_TRUE(c < 0 || (c == 0 && strcasecmp(p->get_attribute_name(), d->get_attribute_name()) < 0))
            << p->get_attribute_name() << " " << d->get_attribute_name();
    }
    // One step outside either end of the list gives null, so callers can test the result instead
    // of checking the range first.
    EXPECT_EQ(qdz_attribute_definition(-1), nullptr);
    EXPECT_EQ(qdz_attribute_definition(max_ref + 1), nullptr);
    // The expected type is the same for both databases the suite runs on, so it does not follow
    // the connection in use.
    EXPECT_EQ(qdz_object_database_type(), QEB_DATABASE_TYPE_ACCESS);
}

TEST_P(QdzDictionaryTest, EveryWellKnownReferenceNamesItsOwnRow) {
    size_t count = 0;
    const qdz_well_known_attribute* rows = qdz_well_known_attributes(&count);
    // A fixed count makes the test fail when the table of well-known attributes grows or shrinks;
    // the number must then be updated together with the table.
    ASSERT_EQ(count, 154u);
    for (size_t i = 0; i < count; ++i) {
        // Each row points to the variable that holds its reference, so this checks the value
        // loaded into that variable. The texts are compared with case, which the lookup itself
        // ignores.
        const qdz_object_attribute_class* d = qdz_attribute_definition(*rows[i].reference);
        ASSERT_NE(d, nullptr) << rows[i].attribute_class << "." << rows[i].attribute_name;
        EXPECT_STREQ(d->get_attribute_class(), rows[i].attribute_class);
        EXPECT_STREQ(d->get_attribute_name(), rows[i].attribute_name);
    }
    EXPECT_EQ(qdz_well_known::study.study_ref, qdz_find_attribute_ref("study", "study_ref"));
    // The member ends in an underscore because protected is a C++ keyword; the dictionary name has
    // none.
    EXPECT_EQ(qdz_well_known::study_location.protected_, qdz_find_attribute_ref("study_location", "protected"));
}

TEST_P(QdzDictionaryTest, DefinitionsHoldTheExpectedValues) {
    struct {
        const char* cls;
        const char* name;
        int32_t type, length;
        // Private tags are held without the creator's block: norva_window_width is 0x00290001 here
        // and (0029,1001) in a file that reserves block 10. A tag of 0 means the attribute has no
        // DICOM element, though it may still have a VR, as original_sop_instance_uid does.
        uint32_t tag;
        const char* vr;
        const char* creator;
        const char* table;
        int32_t constrain;
        // 0 stands for no separator. The study's modality uses a backslash, which also separates
        // multiple values in DICOM, and its date uses a hyphen.
        char separator;
    } cases[] = {
        {"object", "norva_rotation", QDZ_LONG, 1, 0x00290000, "cs", "NORVA PRESENTATION 1.0", "dare_object", 0, 0},
        {"object", "norva_window_width", QDZ_STRING, 16, 0x00290001, "lo", "NORVA PRESENTATION 1.0", "dare_object", 0, 0},
        {"object", "norva_smooth_rotation", QDZ_LONG, 1, 0x00290005, "cs", "NORVA PRESENTATION 1.0", "dare_object", 0, 0},
        {"study", "is_summary_study", QDZ_STRING, 1, 0x00330001, "sh", "NORVA OBJECT ATTRIBUTES 1.0", "dare_study", 0, 0},
        {"object_detail", "elscint_interleaved_tag", QDZ_STRING, 16, 0x00E10040, "lo", "ELSCINT1", "dare_object_detail", 0, 0},
        {"object_detail", "rows", QDZ_LONG, 1, 0x00280010, "us", "", "dare_object_detail", 0, 0},
        {"object", "image_document", QDZ_STRING, 20000, 0, "", "", "dare_object", 0, 0},
        {"study", "study_comments", QDZ_STRING, 2000, 0x00324000, "lt", "", "dare_study", 0, 0},
        {"study", "operator_name", QDZ_STRING, 255, 0x00081070, "pn", "", "dare_study", 0, 0},
        {"study", "study_uid", QDZ_STRING, 64, 0x0020000D, "ui", "", "dare_study", 1, 0},
        {"study", "modality", QDZ_STRING, 64, 0x00080061, "cs", "", "dare_study", 1, '\\'},
        {"study", "study_date", QDZ_STRING, 8, 0x00080020, "da", "", "dare_study", 1, '-'},
        // A blank separator is none.
        {"study", "status", QDZ_STRING, 16, 0, "", "", "dare_study", 1, 0},
        {"patient", "patient_uid", QDZ_STRING, 64, 0x00033000, "lo", "", "patient", 0, 0},
        {"object", "original_sop_instance_uid", QDZ_STRING, 64, 0, "ui", "", "dare_object", 0, 0},
        {"qsl_display_workitem", "rank", QDZ_LONG, 1, 0, "", "", "norva_display_worklist", 0, 0},
        {"qsl_source_destination", "alias", QDZ_STRING, 64, 0, "", "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "." + c.name);
        qdz_object_attribute_class d(c.cls, c.name);
        // A failed lookup gives -1 and empty fields. Stopping here reports the miss once, not as a
        // series of wrong values.
        ASSERT_GE(d.get_attribute_ref(), 0);
        EXPECT_EQ(d.get_attribute_type(), c.type);
        EXPECT_EQ(d.get_attribute_length(), c.length);
        EXPECT_EQ(d.get_dicom_tag(), c.tag);
        EXPECT_STREQ(d.get_dicom_vr(), c.vr);
        EXPECT_STREQ(d.get_dicom_creator(), c.creator);
        EXPECT_STREQ(d.get_database_table(), c.table);
        EXPECT_EQ(d.get_can_constrain(), c.constrain);
        EXPECT_EQ(d.get_separator(), c.separator);
    }
}

TEST_P(QdzDictionaryTest, RolesTakeTheSeededTables) {
    // The position in the array is the role number, so the order matters. The fourth role has no
    // table and gives an empty text. If QDZ_ROLE_COUNT grew, the added entries would be null and
    // fail the comparison until they were filled in.
    const char* expected[QDZ_ROLE_COUNT] = {"patient",    "dare_study",  "dare_study_location", "",
                                            "qeb_ae",     "dare_series", "dare_object",         "dare_object_detail"};
    for (int r = 0; r < QDZ_ROLE_COUNT; ++r) EXPECT_STREQ(qdz_table_role_name(r), expected[r]) << r;
    // The count itself is one past the last role and gives an empty text, not null.
    EXPECT_STREQ(qdz_table_role_name(QDZ_ROLE_COUNT), "");
}

TEST_P(QdzDictionaryTest, LookupsIgnoreCaseAndMissesGiveMinusOne) {
    rq_log_capture log;
    // The "found" and "guess(es)" lines are debug output, so the level has to be raised before the
    // lookup that is to log them.
    norva_log_parse_level("qdzobject.debug");
    qdz_object_attribute_class found("STUDY", "Study_Uid");
    EXPECT_EQ(found.get_attribute_ref(), qdz_well_known::study.study_uid);
    // The object takes the dictionary's spelling, not the one passed in.
    EXPECT_STREQ(found.get_attribute_name(), "study_uid");
    EXPECT_TRUE(log.contains(": found attribute_class of STUDY, attribute_name Study_Uid in "));
    EXPECT_TRUE(log.contains(" guess(es)"));

    qdz_object_attribute_class missing("study", "no_such_name");
    // A miss still yields a usable object, with a reference of -1 and empty texts, so callers must
    // check the reference.
    EXPECT_EQ(missing.get_attribute_ref(), -1);
    EXPECT_STREQ(missing.get_database_table(), "");
    EXPECT_TRUE(rq_logged(log, 'E',
                          "qdz_object_attribute_class::qdz_object_attribute_class: invalid attribute_class of study, "
                          "attribute_name no_such_name"));
    qdz_object_attribute_class bad(qdz_max_attribute_ref() + 1);
    EXPECT_EQ(bad.get_attribute_ref(), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": invalid attribute_ref of " + std::to_string(qdz_max_attribute_ref() + 1)));
    // Null, unknown and empty names all end in -1; this function needs no check of its arguments
    // beforehand.
    EXPECT_EQ(qdz_find_attribute_ref(nullptr, "x"), -1);
    EXPECT_EQ(qdz_find_attribute_ref("zzz", "zzz"), -1);
    EXPECT_EQ(qdz_find_attribute_ref("", ""), -1);
}

TEST_P(QdzDictionaryTest, ASecondLoadChangesNothing) {
    const int32_t max_ref = qdz_max_attribute_ref();
    const int32_t uid = qdz_well_known::study.study_uid;
    // With the study rows gone, a real reload would shorten the list and shift the references. The
    // unchanged values afterwards therefore prove that the list was not read again.
    ASSERT_EQ(run_sql("delete from qdz_data_dictionary where attribute_class = 'study'"), 0);
    rq_log_capture log;
    // A repeated load counts as success: it returns 0 and logs an information line.
    EXPECT_EQ(qdz_initialize_attribute_list(&db_), 0);
    EXPECT_TRUE(rq_logged(log, 'I',
                          "qdz_object_attribute_class::initialize_attribute_list: attribute list has already been "
                          "initialized"));
    EXPECT_EQ(qdz_max_attribute_ref(), max_ref);
    EXPECT_EQ(qdz_well_known::study.study_uid, uid);
}

TEST_P(QdzDictionaryTest, DumpLinesShowTagsCreatorsAndConstraints) {
    rq_log_capture log;
    norva_log_parse_level("qdzobject.debug");
    qdz_object_attribute_class("object", "norva_window_width").dump();
    qdz_object_attribute_class("study", "study_uid").dump();
    qdz_object_attribute_class("study", "modality").dump();
    qdz_object_attribute_class("qsl_source_destination", "alias").dump();
    char line[512];
    // A private tag is shown as group, creator and the last two digits of the element, so
    // 0x00290001 becomes 0029, the creator, 01. The widths in the format pad short names with
    // blanks and must match the dump exactly, as must the spelling "canNOT".
    std::snprintf(line, sizeof line,
                  ": attribute_ref %3d belongs to ( %-16s, %-24s )   [ 0029, 'NORVA PRESENTATION 1.0', 01 ] ( lo )"
                  "   mapped from ( %-16s, %-24s ) canNOT constrain query",
                  qdz_well_known::object.norva_window_width, "object", "norva_window_width", "dare_object",
                  "norva_window_width");
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    std::snprintf(line, sizeof line,
                  ": attribute_ref %3d belongs to ( %-16s, %-24s )   [ 0020, 000d ] ( ui )"
                  "   mapped from ( %-16s, %-24s ) can constrain query",
                  qdz_well_known::study.study_uid, "study", "study_uid", "dare_study", "study_uid");
    // The newline shows that the line ends after the constraint: study_uid has no separator, so no
    // such part may follow.
    EXPECT_TRUE(log.contains(std::string(line) + "\n")) << line;
    // The blanks are the padding to 16 and 24 characters. The spelling "seperator" is that of the
    // log text and must stay as it is for the match.
    EXPECT_TRUE(log.contains("   mapped from ( dare_study      , modality                 ) can constrain query, "
                             "seperator is '\\'"));
    // This attribute has neither a tag nor a table, so both parts are missing and the newline
    // comes straight after the names.
    std::snprintf(line, sizeof line, ": attribute_ref %3d belongs to ( %-16s, %-24s )\n",
                  qdz_find_attribute_ref("qsl_source_destination", "alias"), "qsl_source_destination", "alias");
    EXPECT_TRUE(log.contains(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Databases, QdzDictionaryTest, ::testing::Values("sqlite", "pg"));

}  // namespace
