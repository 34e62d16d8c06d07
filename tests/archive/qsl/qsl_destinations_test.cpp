// Enumerated values and transmit destinations on both databases.
#include <gtest/gtest.h>

#include <string>

#include "archive/qsl/qsl_destinations.h"
#include "archive/qsl/qsl_objects.h"
#include "platform/qsl_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

// Covers the value lists offered for an attribute and the destinations a user may send to. The
// tests insert configuration rows with sql() and the fixture's helpers, call the qsl functions
// through handle_, and compare flat texts. entries() turns a destination list into such a text and
// empties it on the way, so one list object can serve several calls in a row. The
// qsl_offered_values test needs no database and runs once.
class QslDestinationsTest : public SiteRecordsTest {
protected:
    // Holds the address of the fixture's db_, so the handle must not be used beyond the life of
    // the test object.
    qsl_database_handle_class handle_{&db_, 0};

    // "ae_title/alias/service_ref/user_id" per entry, the list emptied.
    static std::string entries(norva_list_class& list) {
        std::string out;
        qdz_object_class e;
        // Ends at the first nonzero result, which is what an empty list returns. The same e is
        // refilled for each entry.
        while (qsl_remove_first_object_from_object_list(&list, &e) == 0) {
            out += std::string(e.get_string_attribute_by_name("qsl_source_destination", "ae_title")) + "/" +
                   e.get_string_attribute_by_name("qsl_source_destination", "alias") + "/" +
                   n(e.get_long_attribute_by_name("qsl_source_destination", "service_ref")) + "/" +
                   e.get_string_attribute_by_name("qsl_source_destination", "user_id") + ";";
        }
        return out;
    }
};

TEST_P(QslDestinationsTest, enumerated_values_come_sorted_and_cut) {
    // Inserted out of order, and one value with blanks around it, so sorting and trimming both
    // show in the result.
    for (const char* v : {"MR", " CT ", "CR"})
        sql(std::string("insert into qsl_enumerated_attributes (attribute_class, attribute_name, attribute_value, "
                        "attribute_message_index) values ('series', 'modality', '") +
            v + "', 0)");
    // A row for another class and attribute, which must not turn up in the modality list.
    sql("insert into qsl_enumerated_attributes (attribute_class, attribute_name, attribute_value) values ('study', "
        "'status', 'N')");
    char buffer[16];
    ASSERT_EQ(qsl_get_enumerated_value_list(&handle_, "SERIES", "Modality", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "CR,CT,MR");
    // Six bytes hold five characters and the terminator, exactly CR,CT. Losing MR is no error: the
    // call still returns 0.
    char small[6];
    ASSERT_EQ(qsl_get_enumerated_value_list(&handle_, "series", "modality", small, sizeof small), 0);
    EXPECT_STREQ(small, "CR,CT");
    // An attribute without values is a success with an empty text, unlike the missing table at the
    // end of this test.
    ASSERT_EQ(qsl_get_enumerated_value_list(&handle_, "series", "laterality", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Read again once the domain moves.
    sql("insert into qsl_enumerated_attributes (attribute_class, attribute_name, attribute_value) values ('series', "
        "'modality', 'CA')");
    ASSERT_EQ(qsl_get_enumerated_value_list(&handle_, "series", "modality", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "CA,CR,CT,MR");
    sql("drop table qsl_enumerated_attributes");
    EXPECT_EQ(qsl_get_enumerated_value_list(&handle_, "series", "modality", buffer, sizeof buffer),
              QSL_DATABASE_FAILURE);
}

TEST(qsl_offered_values, default_and_the_own_value_come_first_when_the_site_lacks_them) {
    // Entries are compared whole: CTA does not count as CT, so CT and DEFAULT are both put in
    // front. With CR,DEFAULT and XA only XA is missing. A null pointer acts like an empty text.
    const struct {
        const char* site;
        const char* own;
        const char* offered;
    } cases[] = {{"", "CT", "CT,DEFAULT"},        {"", "", "DEFAULT"},
                 {"CR,CT,MR", "CT", "DEFAULT,CR,CT,MR"}, {"CR,DEFAULT", "XA", "XA,CR,DEFAULT"},
                 {"CTA,MR", "CT", "CT,DEFAULT,CTA,MR"},  {nullptr, nullptr, "DEFAULT"}};
    for (const auto& c : cases)
        EXPECT_EQ(qsl_offered_values(c.site, c.own), c.offered) << (c.site ? c.site : "null") << " + "
                                                                << (c.own ? c.own : "null");
}

TEST_P(QslDestinationsTest, each_transmittable_ae_is_a_destination_once) {
    // AE 2 has two QDZ_SCU services; AE 5 is a DICOM peer that may be sent
    // to, AE 6 one that may not.
    process_service(21, 2, "PUBLIC", "QUEUE", "QDZ_SCU");
    process_service(22, 2, "PUBLIC", "QUEUE", "QDZ_SCU");
    // The PRIVATE service must keep AE 3 out of the list of available destinations.
    process_service(23, 3, "PRIVATE", "QUEUE", "QDZ_SCU");
    destination(5, "PEER");
    destination(6, "SILENT");
    // AE 6 gets no such row, and that alone makes it one that may not be sent to.
    sql("insert into dare_ae (ae_ref, can_transmit) values (5, 'T')");
    norva_list_class list;
    ASSERT_EQ(qsl_get_available_destinations(&handle_, &list), 0);
    // AE 2 once, with either service (the registry orders by title only).
    const std::string available = entries(list);
    EXPECT_TRUE(available == "DEMO_ARCHIVE//21/;PEER//51/;" || available == "DEMO_ARCHIVE//22/;PEER//51/;")
        << available;
    EXPECT_EQ(qsl_get_available_destinations(&handle_, nullptr), QSL_STEP_FAILED);

    // Service 51 belongs to PEER and 61 to SILENT. The two spellings of nurse check that users are
    // told apart without regard to letter case.
    for (const char* row : {"('doctor', 51)", "('doctor', 61)", "('nurse', 21)", "('NURSE', 51)"})
        sql(std::string("insert into qsl_user_destination (user_id, service_ref) values ") + row);
    rq_log_capture cap;
    ASSERT_EQ(qsl_get_user_destinations(&handle_, "Doctor", &list), 0);
    // Doctor matches the stored doctor, and the entry for 61 drops out because its AE may not
    // transmit.
    EXPECT_EQ(entries(list), "PEER//51/doctor;");
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_get_user_destinations: This ae SILENT(6) is not transmitable, ignore"));
    // Everybody's: each AE once, by user and then alias.
    ASSERT_EQ(qsl_get_user_destinations(&handle_, nullptr, &list), 0);
    // PEER is listed by doctor and by NURSE but appears once, under doctor, who sorts first.
    EXPECT_EQ(entries(list), "PEER//51/doctor;DEMO_ARCHIVE//21/nurse;");
}

INSTANTIATE_TEST_SUITE_P(Databases, QslDestinationsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
