// The sort order of query rows by one column, per VR.
#include <gtest/gtest.h>

#include <cstdint>

#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_query.h"
#include "tests/support/log_capture.h"

namespace {

// One row with the column's value, or without it when absent.
struct row_value {
    // When false, make_row leaves the element out of the row altogether, which is not the same as
    // an empty value.
    bool present;
    const char* text;  // text VRs
    int32_t number;    // US and SS
};

// The row carries at most the one element under test. An absent value returns before any setter
// runs, so compare meets a row without the tag and has to apply its own default.
norva_ref_ptr<dicom_data_class> make_row(const char* vr, uint32_t tag, const row_value& v) {
    norva_ref_ptr<dicom_data_class> row(new dicom_data_class(2, 1));
    if (!v.present) return row;
    // The tag packs group and element into 32 bits: 0x00180050 splits into group 0x0018 and
    // element 0x0050.
    const uint16_t group = static_cast<uint16_t>(tag >> 16), element = static_cast<uint16_t>(tag & 0xFFFF);
    const std::string code = vr;
    // US and SS are stored as binary numbers, each cast to its own signedness, while the other VRs
    // go in as text. The cast matters at the edges: 65535 stays 65535 as uint16_t but would become
    // -1 as int16_t and sort below 1.
    if (code == "US")
        row->set_short(dicom_integer_tag_class(group, element), static_cast<uint16_t>(v.number), DICOM_VR_US);
    else if (code == "SS")
        row->set_short(dicom_integer_tag_class(group, element), static_cast<int16_t>(v.number), DICOM_VR_SS);
    else
        row->set_string(dicom_string_tag_class(group, element), v.text);
    return row;
}

TEST(DtkQueryCompare, EachVrSortsByItsOwnRule) {
    // Shared by the text and number cases. Text columns sort it before "1.2", while numeric
    // columns read it as zero, so it sorts after -1.5, -3 and -1.
    const row_value absent{false, "", 0};
    const struct {
        const char* what;
        const char* vr;
        uint32_t tag;
        row_value a, b;
        int expected;
    } cases[] = {
        {"CS drops leading blanks", "CS", 0x00080060, {true, "  MR", 0}, {true, "CT", 0}, 1},
        {"AE drops leading blanks", "AE", 0x00080054, {true, " B", 0}, {true, " B", 0}, 0},
        {"LO keeps leading blanks", "LO", 0x00081030, {true, "  MR", 0}, {true, "CT", 0}, -1},
        {"PN by bytes", "PN", 0x00100010, {true, "ALPHA^ANN", 0}, {true, "BETA^BOB", 0}, -1},
        {"DA by text", "DA", 0x00080020, {true, "20240102", 0}, {true, "20231231", 0}, 1},
        {"absent text first", "UI", 0x0020000D, absent, {true, "1.2", 0}, -1},
        {"DS by number, not text", "DS", 0x00180050, {true, "10.5", 0}, {true, "9", 0}, 1},
        {"DS absent is zero", "DS", 0x00180050, absent, {true, "-1.5", 0}, 1},
        {"DS equal values", "DS", 0x00180050, {true, "2.50", 0}, {true, "2.5", 0}, 0},
        {"IS by number, not text", "IS", 0x00200013, {true, "9", 0}, {true, "10", 0}, -1},
        {"IS absent is zero", "IS", 0x00200013, absent, {true, "-3", 0}, 1},
        {"US unsigned", "US", 0x00280010, {true, "", 300}, {true, "", 20}, 1},
        {"US large values", "US", 0x00280010, {true, "", 65535}, {true, "", 1}, 1},
        {"SS signed", "SS", 0x00289503, {true, "", -5}, {true, "", 3}, -1},
        {"SS absent is zero", "SS", 0x00289503, absent, {true, "", -1}, 1},
    };
    for (const auto& c : cases) {
        norva_ref_ptr<dtk_column_class> column(new dtk_column_class("c", "t", c.vr, 16, static_cast<int32_t>(c.tag)));
        auto a = make_row(c.vr, c.tag, c.a), b = make_row(c.vr, c.tag, c.b);
        EXPECT_EQ(compare(column.get(), a.get(), b.get()), c.expected) << c.what;
        // Swapping the rows must flip the sign, so a result that depends on argument order cannot
        // pass. Equal rows expect 0 both ways, since -0 is 0.
        EXPECT_EQ(compare(column.get(), b.get(), a.get()), -c.expected) << c.what << " (reversed)";
    }
}

TEST(DtkQueryCompare, UnknownVrIsLoggedAndSortsEqual) {
    rq_log_capture cap(7);
    // The VR under test is the column's own. The rows hold ordinary text under the same tag, so
    // only "XX" can lead to the unknown VR branch.
    norva_ref_ptr<dtk_column_class> column(new dtk_column_class("c", "t", "XX", 16, 0x00081030));
    norva_ref_ptr<dicom_data_class> a(new dicom_data_class(2, 1)), b(new dicom_data_class(2, 1));
    // The two values differ on purpose: the 0 expected below then comes from the unknown VR and
    // not from equal rows.
    a->set_string(dicom_string_tag_class(0x0008, 0x1030), "A");
    b->set_string(dicom_string_tag_class(0x0008, 0x1030), "B");
    EXPECT_EQ(compare(column.get(), a.get(), b.get()), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "compare: unknown vr = XX")) << cap.text();
}

}  // namespace
