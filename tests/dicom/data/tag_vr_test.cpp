/*
 * Pins down the tag and VR basics of the DICOM code: how a tag packs group and element into one
 * number, how repeating groups are computed, and which class each tag constant has. VR texts are
 * mapped to numbers and back, and transfer syntax UIDs to a byte order and a VR type. The class
 * checks run in the compiler, so a constant that changes its class stops the build instead of
 * failing a test. The rest compares against literal numbers, which makes renumbering visible.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "dicom/data/dicom_tag.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_vr.h"
#include "tests/support/log_capture.h"

namespace {

TEST(DicomTag, ConstructionAndTagNumbers) {
    dicom_tag_class t;
    EXPECT_EQ(t.get_group(), 0);
    EXPECT_EQ(t.get_element(), 0);
    EXPECT_EQ(t.get_value(), 0u);

    // The group is the high 16 bits of the number and the element the low 16, so 0x00280010 splits
    // into 0x0028 and 0x0010.
    dicom_tag_class rows(0x00280010u);
    EXPECT_EQ(rows.get_group(), 0x0028);
    EXPECT_EQ(rows.get_element(), 0x0010);
    EXPECT_TRUE(rows == 0x00280010u);
    EXPECT_FALSE(rows != 0x00280010u);
    EXPECT_TRUE(rows == dicom_tag_class(0x0028, 0x0010));
    EXPECT_FALSE(rows == dicom_tag_class(0x0028, 0x0011));

    // Neither half is sign-extended.
    EXPECT_EQ(dicom_tag_class(0xFFFE, 0xE0DD).get_value(), 0xFFFEE0DDu);
    EXPECT_EQ(dicom_tag_class(0xFFFEE000u).get_element(), 0xE000);

    t.set(0x7FE00010u);
    EXPECT_EQ(t, DICOM_tag_pixel_data);
    t.set(0x0010, 0x0010);
    EXPECT_EQ(t.get_value(), 0x00100010u);
    dicom_tag_class copy = DICOM_tag_patient_name;  // any kind copies to the root
    EXPECT_EQ(copy.get_value(), 0x00100010u);
}

TEST(DicomTag, RepeatingGroups) {
    // Only groups 0x50xx and 0x60xx move; 0x5400 and 0x0028 come back as given. Twice n replaces
    // the low byte except for its last bit: 0x6004 with n=1 gives 0x6002, not 0x6006, and 0x6001
    // stays odd as 0x6003. The result wraps after 128 groups, so 128 gives 0x6000 again, -1 gives
    // 0x60FE, and INT32_MIN, whose double is 0 in the low byte, gives 0x6000.
    struct {
        uint16_t group;
        int32_t n;
        uint16_t want;
    } cases[] = {
        {0x6000, 0, 0x6000}, {0x6000, 1, 0x6002},   {0x6000, 127, 0x60FE}, {0x6000, 128, 0x6000},
        {0x6000, -1, 0x60FE}, {0x5000, 3, 0x5006},  {0x6001, 1, 0x6003},   {0x6004, 1, 0x6002},
        {0x5400, 1, 0x5400}, {0x5400, 77, 0x5400}, {0x0028, 5, 0x0028},   {0x6000, INT32_MIN, 0x6000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dicom_repeating_group(c.group, c.n), c.want) << std::hex << c.group << " n=" << std::dec << c.n;

    dicom_binary_tag_class ovl(0x6000, 0x3000);
    EXPECT_EQ(ovl.for_repeating_group(1).get_value(), 0x60023000u);
    EXPECT_EQ(ovl.get_value(), 0x60003000u);  // unchanged

    // The result keeps the kind, except that text tags come back as string tags.
    static_assert(std::is_same<decltype(DICOM_tag_60xx_rows.for_repeating_group(1)), dicom_integer_tag_class>::value,
                  "integer kind");
    static_assert(std::is_same<decltype(DICOM_tag_60xx_overlay_data.for_repeating_group(1)),
                               dicom_binary_tag_class>::value,
                  "binary kind");
    static_assert(std::is_same<decltype(DICOM_tag_60xx_overlay_type.for_repeating_group(1)),
                               dicom_string_tag_class>::value,
                  "string kind");
    static_assert(std::is_same<decltype(DICOM_tag_60xx_overlay_description.for_repeating_group(1)),
                               dicom_string_tag_class>::value,
                  "text kind yields string kind");
    EXPECT_EQ(DICOM_tag_60xx_rows.for_repeating_group(1).get_value(), 0x60020010u);
    EXPECT_EQ(DICOM_tag_50xx_curve_dimensions.for_repeating_group(3).get_value(), 0x50060005u);
    // This tag lies in group 0x5400, outside the repeating ranges, so even n=9 leaves it alone.
    EXPECT_EQ(DICOM_tag_waveform_bits_allocated.for_repeating_group(9), DICOM_tag_waveform_bits_allocated);
}

TEST(DicomTag, ConstantsHaveTheirKindsAndTags) {
    // decltype keeps the const of the constant's declaration, so const has to be part of each
    // expected type.
    static_assert(std::is_same<decltype(DICOM_tag_rows), const dicom_integer_tag_class>::value, "US");
    static_assert(std::is_same<decltype(DICOM_tag_patient_name), const dicom_text_tag_class>::value, "PN");
    static_assert(std::is_same<decltype(DICOM_tag_file_transfer_syntax_uid), const dicom_string_tag_class>::value,
                  "UI");
    static_assert(std::is_same<decltype(DICOM_tag_pixel_data), const dicom_binary_tag_class>::value, "OW_OR_OB");
    static_assert(std::is_same<decltype(DICOM_tag_anonymous_sequence_norva), const dicom_tag_class>::value, "SQ");
    static_assert(std::is_same<decltype(DICOM_tag_path), const dicom_text_tag_class>::value, "SH");
    // The dictionary's own VR decides where it differs from later editions.
    static_assert(std::is_same<decltype(DICOM_tag_red_palette_color_lookup_table_descriptor),
                               const dicom_integer_tag_class>::value,
                  "US here");
    static_assert(std::is_same<decltype(DICOM_tag_histogram_first_bin_value_us_or),
                               const dicom_integer_tag_class>::value,
                  "SS here");
    // Text tags are also string tags and integer tags also binary tags, so a function taking the
    // base accepts both.
    static_assert(std::is_base_of<dicom_string_tag_class, dicom_text_tag_class>::value, "tree");
    static_assert(std::is_base_of<dicom_binary_tag_class, dicom_integer_tag_class>::value, "tree");

    EXPECT_EQ(DICOM_tag_rows.get_value(), 0x00280010u);
    EXPECT_EQ(DICOM_tag_columns.get_value(), 0x00280011u);
    EXPECT_EQ(DICOM_tag_bits_allocated.get_value(), 0x00280100u);
    EXPECT_EQ(DICOM_tag_photometric_interpretation.get_value(), 0x00280004u);
    EXPECT_EQ(DICOM_tag_pixel_representation.get_value(), 0x00280103u);
    EXPECT_EQ(DICOM_tag_file_group_length.get_value(), 0x00020000u);
    EXPECT_EQ(DICOM_tag_group_length_0028.get_value(), 0x00280000u);
    EXPECT_EQ(DICOM_tag_60xx_rows.get_value(), 0x60000010u);
    EXPECT_EQ(DICOM_tag_patient_instance_uid.get_value(), 0x00033000u);
    EXPECT_EQ(DICOM_tag_attending_physician_name, DICOM_tag_performing_physicians_name);
    EXPECT_EQ(DICOM_tag_attending_physicians_name.get_value(), 0x00081050u);
}

TEST(DicomVr, TextsAndNumbers) {
    rq_log_capture cap(7);
    // Set to a valid code that the first lookup does not return, so a call that leaves vr
    // untouched would be noticed.
    dicom_vr_code vr = DICOM_VR_AE;
    EXPECT_EQ(dicom_get_vr("OB", vr), 0);
    EXPECT_EQ(vr, DICOM_VR_OB);
    EXPECT_EQ(dicom_get_vr("OW_OR_OB", vr), 0);
    EXPECT_EQ(vr, 27u);
    EXPECT_EQ(dicom_get_vr("RET", vr), 0);
    EXPECT_EQ(vr, 30u);
    EXPECT_EQ(dicom_get_vr("??", vr), 0);
    EXPECT_EQ(vr, 28u);
    EXPECT_TRUE(cap.text().empty());

    // Matching is case-sensitive. A failure also overwrites vr with the unknown code, so no
    // earlier value survives.
    EXPECT_EQ(dicom_get_vr("ob", vr), -1);
    EXPECT_EQ(vr, DICOM_VR_UNKNOWN);
    // Fetched before the further bad lookups below, which could add lines of their own to the
    // capture.
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("E "), std::string::npos);
    EXPECT_NE(lines[0].find("dicom_get_vr: Unknown VR code ob"), std::string::npos);
    vr = DICOM_VR_AE;
    EXPECT_EQ(dicom_get_vr("", vr), -1);
    EXPECT_EQ(vr, DICOM_VR_UNKNOWN);
    // The whole text has to match; a valid code at its start is not enough.
    EXPECT_EQ(dicom_get_vr("OBX", vr), -1);
    EXPECT_EQ(dicom_get_vr(nullptr, vr), -1);

    // Every accepted text maps to its number and back (except OW_OR_OB).
    const char* names[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                           "LT", "OB", "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI",
                           "UL", "UN", "US", "UT", "US_OR_SS"};
    // The position in names is the expected number, so the order of the array is part of the test.
    // Number 26, US_OR_SS, still gives its text but returns -1, because it is a choice between two
    // VRs and not one VR.
    for (uint32_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        ASSERT_EQ(dicom_get_vr(names[i], vr), 0) << names[i];
        EXPECT_EQ(vr, i) << names[i];
        norva_string_class s;
        EXPECT_EQ(dicom_get_vr_name(static_cast<dicom_vr_code>(i), s), i == 26 ? -1 : 0);
        EXPECT_EQ(s.str(), names[i]);
    }
    // A result of -1 does not mean an empty text: the number is still given a printable name. 27
    // is accepted but comes back as OW, so OW_OR_OB does not survive the round trip.
    struct {
        uint32_t vr;
        const char* text;
        int result;
    } names_out[] = {{27, "OW", 0},      {26, "US_OR_SS", -1}, {28, "??", -1},
                     {29, "Unknown", -1}, {30, "RET", -1},     {31, "Unimplemented Type", -1},
                     {0xFFFFFFFFu, "Unimplemented Type", -1}};
    // The refused lookups above have logged, and the last check wants silence from the name
    // lookups alone.
    cap.clear();
    for (const auto& c : names_out) {
        // Starts with other text to show that it is replaced even when the result is -1.
        norva_string_class s("x");
        EXPECT_EQ(dicom_get_vr_name(static_cast<dicom_vr_code>(c.vr), s), c.result) << c.vr;
        EXPECT_EQ(s.str(), c.text);
    }
    EXPECT_TRUE(cap.text().empty());
}

TEST(DicomVr, TransferSyntaxes) {
    // Order 2 is little endian and 1 big endian; VR type 1 is implicit and 2 explicit. A UID that
    // is not specially known gets 2 and 2, and the match is exact: a trailing blank turns the
    // implicit UID into an unknown one, and a longer UID does not match by its beginning. The
    // written \0 changes nothing, since a C string ends there anyway.
    struct {
        const char* uid;
        int32_t order;
        int32_t vr;
    } cases[] = {
        {"1.2.840.10008.1.2", 2, 1},
        {"1.2.840.10008.1.2.1", 2, 2},
        {"1.2.840.10008.1.2.2", 1, 2},
        {"1.2.124.806417.1.2.3", 1, 1},
        {"1.2.840.10008.1.2.4.50", 2, 2},
        {"1.2.840.10008.1.2.5", 2, 2},
        {"1.2.840.806417.3500.30.12", 2, 2},
        {"1.2.3.4", 2, 2},
        {"1.2.840.10008.1.2 ", 2, 2},
        {"1.2.840.10008.1.2.1.99", 2, 2},
        {"1.2.840.10008.1.2.2\0", 1, 2},
        {"", 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dicom_byte_order_of_transfer_syntax(c.uid), c.order) << c.uid;
        EXPECT_EQ(dicom_vr_type_of_transfer_syntax(c.uid), c.vr) << c.uid;
    }
    // A null pointer is answered like an unknown UID, with little endian and explicit VR.
    EXPECT_EQ(dicom_byte_order_of_transfer_syntax(nullptr), 2);
    EXPECT_EQ(dicom_vr_type_of_transfer_syntax(nullptr), 2);
}

}  // namespace
