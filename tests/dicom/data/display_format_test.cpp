/*
 * Checks the converters that turn DICOM person names, dates and times into display text.
 * Table-driven cases feed one input at a time and compare both the return code and the output
 * string. Failure cases follow with a log capture in place, since the message is part of what is
 * checked. The outputs start with a known seed, which shows whether a failing call left them alone
 * or overwrote them.
 */
#include <gtest/gtest.h>

#include <string>

#include "dicom/data/dicom_display_format.h"
#include "tests/support/log_capture.h"

namespace {

TEST(DisplayFormat, PersonNames) {
    struct {
        const char* in;
        int type, upper, normalise;
        const char* out;
    } cases[] = {
        {"Doe^John^A", 1, 0, 1, "Doe,John,A"},  {"Doe^John^A", 2, 0, 1, "Doe,John A"},
        {"Doe^John^A", 1, 1, 1, "DOE,JOHN,A"},  {"Doe^^^Dr", 1, 0, 0, "Doe,,Dr"},
        {"A^B^^C", 1, 0, 0, "A,B,,C"},          {"Doe^^^Dr", 2, 0, 0, "Doe,,Dr"},
        {"doe^john", 1, 1, 0, "DOE,JOHN"},      {"Smith  ^ Ann", 1, 0, 1, "Smith,Ann"},
        {"", 1, 0, 1, ""},
    };
    // Each case converts its own writable copy, so the string literals in the table are never
    // handed to the converter.
    for (const auto& c : cases) {
        std::string buf = c.in;
        norva_string_class out;
        ASSERT_EQ(convert_dicom_name_to_format(buf.data(), out, c.type, c.upper, c.normalise), 0) << c.in;
        EXPECT_STREQ(out.c_str(), c.out) << c.in << " type " << c.type;
    }
    rq_log_capture cap(3);
    std::string buf = "Doe^John";
    // A failed name conversion must leave the output as it was, so "keep" has to survive both the
    // unknown type 3 and the null name.
    norva_string_class out("keep");
    EXPECT_EQ(convert_dicom_name_to_format(buf.data(), out, 3, 0), -1);
    EXPECT_EQ(convert_dicom_name_to_format(nullptr, out, 1, 0), -1);
    EXPECT_STREQ(out.c_str(), "keep");
    EXPECT_TRUE(cap.contains("convert_dicom_name_to_format: Unknown format type. "));
    EXPECT_TRUE(cap.contains("convert_dicom_name_to_format: NULL name passed."));
}

TEST(DisplayFormat, DatesAndTimes) {
    struct {
        const char* in;
        int rc;
        const char* out;
    } dates[] = {{"20031224", 0, "2003.12.24"}, {"2003122", -1, ""},   {"20031324", -1, ""},
                 {"20030024", -1, ""},          {"20031232", -1, ""},  {"18991224", -1, ""},
                 {"20030231", 0, "2003.02.31"}, {"2003a224", -1, ""},  {"20031224xyz", 0, "2003.12.24"}};
    for (const auto& d : dates) {
        // Unlike names, a refused date must not leave the old output standing: the seed "x" has to
        // be gone after a failure too.
        norva_string_class out("x");
        EXPECT_EQ(convert_dicom_date_to_format(d.in, out, "%Y.%m.%d"), d.rc) << d.in;
        EXPECT_STREQ(out.c_str(), d.out) << d.in;
    }
    // Missing minutes and seconds count as zero and a fraction is dropped, but a half-given pair
    // such as "123" is refused.
    struct {
        const char* in;
        int rc;
        const char* out;
    } times[] = {{"1230", 0, "12:30:00"}, {"123456.789", 0, "12:34:56"}, {"24", -1, ""},
                 {"12:30", -1, ""},       {"123", -1, ""},              {"1", -1, ""},
                 {"07", 0, "07:00:00"},   {"125960", -1, ""}};
    for (const auto& t : times) {
        norva_string_class out("x");
        EXPECT_EQ(convert_dicom_time_to_format(t.in, out, "%H:%M:%S"), t.rc) << t.in;
        EXPECT_STREQ(out.c_str(), t.out) << t.in;
    }
    rq_log_capture cap(7);
    norva_string_class out;
    EXPECT_EQ(convert_dicom_date_to_format(nullptr, out, "%Y"), -1);
    EXPECT_EQ(convert_dicom_time_to_format("12", out, ""), -1);
    EXPECT_TRUE(cap.contains("convert_dicom_date_to_format: NULL date passed."));
    EXPECT_TRUE(cap.contains("convert_dicom_time_to_format: Error calculating time."));
}

}  // namespace
