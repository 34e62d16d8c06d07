// Attribute values and objects: trimming, ordering, copies and mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/archive/archive_fixture.h"

namespace {

// Exercises single attribute values first and then the objects that hold them, once against sqlite
// and once against pg. A value is a text buffer or a long with a length and a size, and reading a
// text can settle its final length. An object finds its values by attribute reference and creates
// one on the first set. The references come from qdz_well_known, which the dictionary load fills,
// so each case reads them inside its own body. Most refusals show in the return code, but a type
// mismatch shows only in the log.
class QdzObjectTest : public rq_archive_db_test {};

TEST_P(QdzObjectTest, TrailingBlanksAreNoPartOfAText) {
    const int32_t uid = qdz_well_known::study.study_uid;
    qdz_object_class o;
    ASSERT_EQ(o.set_attribute(uid, "1.2.3   "), 0);
    // The pointer is kept across the second set_attribute below. It then reads length 3, because a
    // set on a held attribute changes that value in place and does not replace it.
    qdz_object_attribute_instance_class* v = o.find_attribute(uid);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->get_length(), 5);
    EXPECT_STREQ(o.get_string_attribute(uid), "1.2.3");
    // Set on a held value too.
    ASSERT_EQ(o.set_attribute(uid, "4.5   "), 0);
    EXPECT_EQ(v->get_length(), 3);
    // A value built from a text keeps the blanks until its first read.
    qdz_object_attribute_instance_class raw(uid, "1.2.3   ", 0);
    // The size counts the terminator: 8 characters with the blanks plus 1 is 9. It is checked
    // before get_text, since that read is what trims the blanks and brings the length to 5.
    EXPECT_EQ(raw.get_size(), 9);
    EXPECT_STREQ(raw.get_text(), "1.2.3");
    EXPECT_EQ(raw.get_length(), 5);
    norva_string_class text;
    EXPECT_EQ(o.get_attribute_value(uid, text), 0);
    EXPECT_STREQ(text.text(), "4.5");
}

TEST_P(QdzObjectTest, ShorterTextsReuseTheBufferLongerOnesReplaceIt) {
    const int32_t uid = qdz_well_known::study.study_uid;
    qdz_object_attribute_instance_class v(uid, "1.2.3.4.5", 0);
    const char* buffer = v.text_buffer();
    ASSERT_EQ(v.set_value("9.8"), 0);
    EXPECT_EQ(v.text_buffer(), buffer);
    // The size is that of the buffer and not of the text: "9.8" needs 4 bytes but the 10 made for
    // "1.2.3.4.5" stay. The next text has 17 characters, so it gets a new buffer of 18.
    EXPECT_EQ(v.get_size(), 10);
    ASSERT_EQ(v.set_value("1.2.3.4.5.6.7.8.9"), 0);
    EXPECT_EQ(v.get_size(), 18);
    EXPECT_STREQ(v.get_text(), "1.2.3.4.5.6.7.8.9");
    ASSERT_EQ(v.set_value(static_cast<const char*>(nullptr)), 0);
    EXPECT_FALSE(v.is_present());
    EXPECT_EQ(v.get_size(), -1);
    // A text is set from its own buffer safely.
    ASSERT_EQ(v.set_value("abc"), 0);
    // The source lies inside the buffer being written, one character in. The set must neither
    // release that buffer before reading from it nor spoil the overlapping bytes, or "bc" would be
    // lost.
    ASSERT_EQ(v.set_value(v.get_text() + 1), 0);
    EXPECT_STREQ(v.get_text(), "bc");
}

// A copy in one block with its text reads as the plain copy does, from
// whatever a fetch left (NULL, empty, blanks, a cut or unknown length), and
// takes new texts of any length afterwards.
TEST_P(QdzObjectTest, CopiesInOneBlockReadAsPlainCopies) {
    const int32_t uid = qdz_well_known::study.study_uid;
    // The expected size follows from the fetched length before trimming: "abc" with two blanks has
    // length 5, so size 6, and stays at 6 when the read cuts the length to 3. A length of -4 is
    // measured from the text, giving 10 and 11. A length of 50 is cut to the 20 characters that
    // the buffer holds. NULL keeps length -1 but still reads as an empty text, with one byte for
    // the terminator.
    struct fetched {
        const char* text;
        odbc_len length;  // as the driver wrote it
        const char* expect;
        odbc_len expect_length;
        int32_t expect_size;
    } const cases[] = {
        {"1.2.3", 5, "1.2.3", 5, 6},
        {"abc  ", 5, "abc", 3, 6},
        {"", 0, "", 0, 1},
        {"", -1, "", -1, 1},                                           // NULL
        {"1234567890", -4, "1234567890", 10, 11},                      // length unknown
        {"abcdefghijklmnopqrst", 50, "abcdefghijklmnopqrst", 20, 21},  // cut to the buffer
    };
    for (const fetched& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.length));
        // A null text with a size of 21 gives an empty buffer to fill from outside, as a fetch
        // would. The longest case has 20 characters, which with the terminator just fits the
        // strcpy below.
        qdz_object_attribute_instance_class row(uid, nullptr, 21);
        ASSERT_NE(row.text_buffer(), nullptr);
        std::strcpy(row.text_buffer(), c.text);
        *row.length_field() = c.length;
        // Both copies are taken before anything reads the row as text, so each starts from the raw
        // length the driver left.
        qdz_object_attribute_instance_class plain(row);
        norva_ref_ptr<qdz_object_attribute_instance_class> block(qdz_object_attribute_instance_class::copy_of(row));
        for (qdz_object_attribute_instance_class* v : {&plain, block.get()}) {
            EXPECT_STREQ(v->get_text(), c.expect);
            EXPECT_EQ(v->get_length(), c.expect_length);
            EXPECT_EQ(v->get_size(), c.expect_size);
        }
        // Shorter texts stay in the block, longer ones leave it.
        ASSERT_EQ(block->set_value(""), 0);
        EXPECT_STREQ(block->get_text(), "");
        // 300 characters are more than any block here can take, as the largest has 21 bytes. The
        // null set after it then checks that a value that has left its block can still be emptied.
        ASSERT_EQ(block->set_value(std::string(300, 'x').c_str()), 0);
        EXPECT_EQ(block->get_length(), 300);
        ASSERT_EQ(block->set_value(static_cast<const char*>(nullptr)), 0);
        EXPECT_FALSE(block->is_present());
    }
    qdz_object_attribute_instance_class number(qdz_well_known::study.study_ref, 77L);
    norva_ref_ptr<qdz_object_attribute_instance_class> copy(qdz_object_attribute_instance_class::copy_of(number));
    EXPECT_EQ(copy->get_long(), 77);
    qdz_object_attribute_instance_class absent(uid);
    copy = qdz_object_attribute_instance_class::copy_of(absent);
    EXPECT_FALSE(copy->is_present());
}

TEST_P(QdzObjectTest, TypeMismatchesAreLoggedAndLeaveTheValue) {
    const int32_t uid = qdz_well_known::study.study_uid, ref = qdz_well_known::study.study_ref;
    qdz_object_class o;
    rq_log_capture log;
    // A number for a STRING the object does not hold: a value without content.
    EXPECT_EQ(o.set_attribute(uid, 5L), 0);
    EXPECT_EQ(o.has_attribute(uid), 0);
    EXPECT_STREQ(o.get_string_attribute(uid), "");
    EXPECT_TRUE(rq_logged(log, 'E', ": cannot initialize a string attribute to a long value, attribute_ref " +
                                        std::to_string(uid)));
    ASSERT_EQ(o.set_attribute(ref, 12L), 0);
    EXPECT_EQ(o.set_attribute(ref, "13"), 0);
    EXPECT_EQ(o.get_long_attribute(ref), 12);
    EXPECT_TRUE(rq_logged(log, 'E', ": cannot set a long attribute type to a string value"));
    long n = 0;
    EXPECT_EQ(o.get_attribute_value(uid, &n), QDZ_NOT_FOUND);
    norva_string_class s;
    // The long 12 is held at this point, so QDZ_NOT_FOUND here means the wrong type and not a
    // missing value.
    EXPECT_EQ(o.get_attribute_value(ref, s), QDZ_NOT_FOUND);
}

TEST_P(QdzObjectTest, AbsentValuesReadAsMinusOneOrEmpty) {
    qdz_object_class o;
    const int32_t ref = qdz_well_known::series.series_ref;
    // A stored -1 would read the same as an absent value here. get_attribute_value tells the two
    // apart by its return code and leaves n at 7 when it finds nothing.
    EXPECT_EQ(o.get_long_attribute(ref), -1);
    long n = 7;
    EXPECT_EQ(o.get_attribute_value(ref, &n), QDZ_NOT_FOUND);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(o.has_attribute(ref), QDZ_NOT_FOUND);
    EXPECT_EQ(o.remove_attribute(ref), QDZ_NOT_FOUND);
    EXPECT_STREQ(o.get_string_attribute_by_name("series", "series_uid"), "");
    EXPECT_EQ(o.set_attribute_by_name("series", "series_uid", "1.2"), 0);
    EXPECT_STREQ(o.get_string_attribute_by_name("SERIES", "Series_UID"), "1.2");
    EXPECT_EQ(o.set_attribute_by_name("series", "no_such", "x"), QDZ_NOT_FOUND);
    EXPECT_EQ(o.set_attribute(-1, 3L), QDZ_NOT_FOUND);
    EXPECT_EQ(o.attribute_count(), 1);
}

TEST_P(QdzObjectTest, ValuesStayInReferenceOrder) {
    qdz_object_class o;
    const int32_t refs[] = {qdz_well_known::study.study_uid, qdz_well_known::patient.patient_ref,
                            qdz_well_known::series.series_ref, qdz_well_known::ae.ae_ref,
                            qdz_well_known::object.object_ref};
    for (int32_t r : refs) {
        // The type decides which overload is called, because a set of the wrong type would leave
        // the new value without content.
        const qdz_object_attribute_class* d = qdz_attribute_definition(r);
        if (d->get_attribute_type() == QDZ_LONG)
            o.set_attribute(r, 1L);
        else
            o.set_attribute(r, "x");
    }
    EXPECT_EQ(o.remove_attribute(qdz_well_known::series.series_ref), 0);
    qdz_object_class copy;
    copy.copy(o);
    EXPECT_EQ(copy.attribute_count(), 4);
    int32_t last = -1, seen = 0;
    for (int32_t r = 0; r <= qdz_max_attribute_ref(); ++r)
        if (copy.has_attribute(r) == 0) {
            EXPECT_GT(r, last);
            last = r;
            ++seen;
        }
    EXPECT_EQ(seen, 4);
}

TEST_P(QdzObjectTest, ClearAndCopySelectClasses) {
    qdz_object_class none(nullptr);
    EXPECT_EQ(none.attribute_count(), 0);
    const char* const empty[] = {nullptr};
    qdz_object_class none2(empty);
    EXPECT_EQ(none2.attribute_count(), 0);

    qdz_object_class both(qdz_classes_patient_study);
    // Building from a class list creates a value for every attribute of those classes, 69 in all,
    // each held but without content until it is set.
    EXPECT_EQ(both.attribute_count(), 10 + 59);
    EXPECT_EQ(both.has_attribute(qdz_find_attribute_ref("study", "num_conflicts")), 0);
    EXPECT_STREQ(both.get_string_attribute(qdz_well_known::study.study_uid), "");
    both.set_attribute(qdz_well_known::study.study_uid, "1.2");
    both.set_attribute(qdz_well_known::patient.patient_name, "DOE^JANE");
    both.set_attribute(qdz_well_known::study.accession_number, "");

    rq_log_capture log;
    qdz_object_class all;
    // A null list selects every class. Of the 69 values, the uid, the name and the empty accession
    // number have content, so 3 are copied. The study list below leaves out the name and copies 2.
    ASSERT_EQ(all.copy_object_attribute_classes(both, nullptr), 0);
    // Values without content are not copied; a present empty text is.
    EXPECT_EQ(all.attribute_count(), 3);
    qdz_object_class studies;
    ASSERT_EQ(studies.copy_object_attribute_classes(both, qdz_classes_study), 0);
    EXPECT_EQ(studies.attribute_count(), 2);
    EXPECT_STREQ(studies.get_string_attribute(qdz_well_known::study.study_uid), "1.2");
    EXPECT_EQ(studies.has_attribute(qdz_well_known::patient.patient_name), QDZ_NOT_FOUND);
    EXPECT_EQ(rq_logged(log, 'D', ": skipping attribute_class patient"), true);
    // Copies are values of their own.
    studies.set_attribute(qdz_well_known::study.study_uid, "9.9");
    EXPECT_STREQ(both.get_string_attribute(qdz_well_known::study.study_uid), "1.2");
}

TEST_P(QdzObjectTest, MappingsAreSharedByCopyOnlyWhereARecordIsReplaced) {
    qdz_object_class a, b;
    ASSERT_EQ(a.set_database_table_name_mapping("dare_study", "dare_study_copy"), 0);
    b.copy(a);
    norva_string_class name;
    ASSERT_EQ(b.get_database_table_name("DARE_STUDY", name), 0);
    EXPECT_STREQ(name.text(), "dare_study_copy");
    // The name matches without regard to case, so this replaces the record that b shares since the
    // copy, and b sees the new target.
    ASSERT_EQ(a.set_database_table_name_mapping("Dare_Study", "dare_study_other"), 0);
    ASSERT_EQ(b.get_database_table_name("dare_study", name), 0);
    EXPECT_STREQ(name.text(), "dare_study_other");
    ASSERT_EQ(a.set_database_table_name_mapping("dare_series", "dare_series_copy"), 0);
    // This record was added to a after the copy, so b does not have it. The output is still filled
    // with the name asked for, so callers can use it despite QDZ_NOT_FOUND.
    EXPECT_EQ(b.get_database_table_name("dare_series", name), QDZ_NOT_FOUND);
    EXPECT_STREQ(name.text(), "dare_series");
    ASSERT_EQ(a.get_database_table_name("dare_series", name), 0);
    EXPECT_STREQ(name.text(), "dare_series_copy");
    // Only plain names: they are written into statements.
    rq_log_capture log;
    EXPECT_EQ(a.set_database_table_name_mapping("dare_study", "x; drop table qeb_ini"), QDZ_NOT_FOUND);
    EXPECT_EQ(a.set_database_table_name_mapping("dare study", "x"), QDZ_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "refusing mapping from \"dare_study\" to \"x; drop table qeb_ini\""));
    ASSERT_EQ(a.get_database_table_name("dare_study", name), 0);
    EXPECT_STREQ(name.text(), "dare_study_other");
}

TEST_P(QdzObjectTest, DumpLines) {
    qdz_object_class o;
    o.set_attribute(qdz_well_known::study.study_uid, "1.2");
    o.set_attribute(qdz_well_known::study.study_ref, 12L);
    o.clear(nullptr);
    o.set_attribute(qdz_well_known::study.study_ref, 12L);
    o.set_attribute(qdz_well_known::study.study_uid, "1.2");
    qdz_object_class with_empty(qdz_classes_study);
    rq_log_capture log;
    o.dump();
    EXPECT_TRUE(log.contains("<<<<<<<<<<<<<<<<<< Start of Object >>>>>>>>>>>>>>>>>>>>>>"));
    // The numbers in brackets are length and size: 3 characters and 4 bytes with the terminator.
    // The long shows 4 and 4, and a value without content shows -1 for both.
    EXPECT_TRUE(log.contains(" [ study, study_uid ] = \"1.2\" ( 3, 4 )"));
    EXPECT_TRUE(log.contains(" [ study, study_ref ] = 12 ( 4, 4 )"));
    EXPECT_TRUE(log.contains("<<<<<<<<<<<<<<<<<<< End of Object >>>>>>>>>>>>>>>>>>>>>>>"));
    with_empty.find_attribute(qdz_well_known::study.study_uid)->dump();
    EXPECT_TRUE(log.contains(" [ study, study_uid ] = <NULL> ( -1, -1 )"));
}

INSTANTIATE_TEST_SUITE_P(Databases, QdzObjectTest, ::testing::Values("sqlite", "pg"));

}  // namespace
