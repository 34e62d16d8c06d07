// Corner demographics: values by VR with splitting and offsets, private
// blocks, layout lists and their cache, line placement, and the corner text
// of a data set made by dump2dcm.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/demographics.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace caption_test {
namespace {

// Group 0029 has two private blocks: OTHER owns slot 0x10, so its elements are 10xx, and ACME owns
// slot 0x11, so its elements are 11xx. Group 0031 leaves slot 0x10 out on purpose. The patient's
// birth date (0010,0030) is left out too, for the cases that need an absent element.
const char k_dump[] =
    "(0008,0020) DA [20240131]\n"
    "(0008,0030) TM [134502]\n"
    "(0008,0060) CS [ct]\n"
    "(0010,0010) PN [Doe^John^Q]\n"
    "(0010,0020) LO [ID123]\n"
    "(0018,0050) DS [2.50000]\n"
    "(0018,1030) LO [a\\\\b]\n"
    "(0018,0088) DS [1234567]\n"
    "(0020,0013) IS [7]\n"
    "(0028,0010) US 512\n"
    "(0028,0030) DS [0.5\\0.25]\n"
    "(0029,0010) LO [OTHER]\n"
    "(0029,0011) LO [ACME]\n"
    "(0029,1005) DS [111]\n"
    "(0029,1101) SS -3\n"
    "(0029,1102) FD 2.5\n"
    "(0029,1103) SL -70000\n"
    "(0029,1104) CS [abc]\n"
    "(0029,1105) DS [3.5\\4.5]\n"
    "(0029,1106) PN [Roe^Jane]\n"
    "(0029,1107) ST [note]\n"
    "(0029,1108) IS [12]\n"
    "(0031,0011) LO [ACME]\n"
    "(0031,1105) DS [9]\n";

// Every test gets a file of its own, made from k_dump and read back through the toolkit, so the
// values pass through real DICOM encoding. A failed ASSERT in SetUp keeps the test body from
// running, so tests may use data_ without a null check.
class Demographics : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        const std::string dump = dir_.file("in.dump"), file = dir_.file("in.dcm");
        ASSERT_TRUE(rq_write_file(dump, k_dump));
        ASSERT_EQ(rq_run("dump2dcm -q '" + dump + "' '" + file + "'"), 0);
        ASSERT_EQ(ddo_.read(file.c_str()), 0);
        data_ = ddo_.get_data_object();
        ASSERT_NE(data_, nullptr);
    }
    std::string value(int32_t group, int32_t element, const char* vr = "", const char* creator = "",
                      const char* delimiter = "", int32_t offset = 0, int* status = nullptr) {
        // The result starts with text in it, so a call that should give an empty value but leaves
        // the string alone shows up as "stale".
        norva_string_class result("stale");
        const int s =
            get_group_element_text(*data_, group, element, vr, creator, delimiter, offset, result, "%d/%m/%Y");
        if (status) *status = s;
        return result.str();
    }
    rq_temp_dir dir_;
    dtk_ddo_class ddo_;
    dicom_data_class* data_ = nullptr;
};

TEST_F(Demographics, StandardValuesByVr) {
    struct Case {
        int32_t group, element;
        const char* delimiter;
        int32_t offset;
        const char* text;
    };
    // Offsets count from 1, and 0 asks for all values, each followed by a space: "0.5 0.25 ". An
    // offset past the last value gives an empty text. Without a delimiter a DS shows its first
    // value only, while an LO keeps its backslashes. Decimals come out with four significant
    // digits, so 1234567 becomes 1.235e+06 and 2.50000 becomes 2.5.
    const Case cases[] = {
        {0x0008, 0x0020, "", 0, "31/01/2024"},  {0x0008, 0x0030, "", 0, "13:45:02"},
        {0x0008, 0x0060, "", 0, "CT"},          {0x0010, 0x0010, "", 0, "Doe,John Q"},
        {0x0010, 0x0020, "", 0, "ID123"},       {0x0018, 0x0050, "", 0, "2.5"},
        {0x0018, 0x0088, "", 0, "1.235e+06"},   {0x0028, 0x0030, "\\", 2, "0.25"},
        {0x0028, 0x0030, "\\", 0, "0.5 0.25 "}, {0x0028, 0x0030, "\\", 3, ""},
        {0x0028, 0x0030, "", 0, "0.5"},         {0x0018, 0x1030, "\\", 0, "a b "},
        {0x0018, 0x1030, "\\", 2, "b"},         {0x0018, 0x1030, "", 0, "a\\\\b"},
        {0x0020, 0x0013, "", 0, "7"},           {0x0028, 0x0010, "", 0, "512"},
        {0x0010, 0x0030, "", 0, ""},  // absent
    };
    for (const Case& c : cases) {
        // Starts at 1, which is neither result, so the 0 below must come from the call. An absent
        // element is also a success with empty text.
        int status = 1;
        EXPECT_EQ(value(c.group, c.element, "", "", c.delimiter, c.offset, &status), c.text)
            << std::hex << c.group << "," << c.element << " offset " << c.offset;
        EXPECT_EQ(status, 0);
    }
    rq_log_capture cap;
    int status = 0;
    // (0008,1140) is a sequence and has no text form. This is the failure that differs from an
    // absent element: the status is -1 and a debug line is logged.
    EXPECT_EQ(value(0x0008, 0x1140, "", "", "", 0, &status), "");
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_group_element_textvr not found or supported for (0008),(1140)"));
}

TEST_F(Demographics, PrivateBlocksAreFoundByTheirCreator) {
    struct Case {
        int32_t group, element;
        const char* vr;
        const char* creator;
        const char* text;
    };
    // The element is only the low byte; the creator's slot supplies the high one. Element 0x05 is
    // therefore (0029,1005) for OTHER, which holds 111, and (0029,1105) for ACME. The creator is
    // matched without regard to case, as "acme" shows, and the VR comes from the caller.
    const Case cases[] = {
        {0x0029, 0x01, "SS", "ACME", "-3"},     {0x0029, 0x02, "FD", "ACME", "2.5"},
        {0x0029, 0x03, "SL", "acme", "-70000"}, {0x0029, 0x04, "CS", "ACME", "ABC"},
        {0x0029, 0x07, "ST", "ACME", "note"},   {0x0029, 0x08, "IS", "ACME", "12"},
        {0x0029, 0x06, "PN", "ACME", "Roe,Jane"}, {0x0029, 0x05, "DS", "OTHER", "111"},
        {0x0029, 0x09, "DS", "ACME", ""},        {0x0029, 0x05, "DS", "NOBODY", ""},
        // The creator sits in slot 0x11 of group 0x0031, but slot 0x10 is
        // absent: the scan stops at once.
        {0x0031, 0x05, "DS", "ACME", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.group, c.element, c.vr, c.creator), c.text) << c.vr << " " << c.element;
    // Splitting works on private values as well: the second value of 3.5\4.5.
    EXPECT_EQ(value(0x0029, 0x05, "DS", "ACME", "\\", 2), "4.5");
    rq_log_capture cap;
    // An unknown VR and a missing private element both give empty text, so only the log line tells
    // them apart.
    EXPECT_EQ(value(0x0029, 0x01, "XX", "ACME"), "");
    EXPECT_TRUE(rq_logged(cap, 'I', "get_group_element_text: unknown VR"));
    EXPECT_EQ(value(0x0029, 0x09, "LO", "ACME"), "");
    EXPECT_TRUE(rq_logged(cap, 'I', "get_group_element_text: could not get private element"));
}

TEST(DemographicText, SplittingAndOffsets) {
    std::vector<norva_string_class> tokens;
    int32_t count = 0;
    // The text is a, an empty part, b and an empty part after the last backslash. Empty parts are
    // dropped, which leaves two tokens with b as the second.
    split_text_by_delimiter("a\\\\b\\", "\\", tokens, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(tokens[1].str(), "b");
    tokens.clear();
    count = 0;
    // Each character of the delimiter separates on its own; the two need not appear together.
    split_text_by_delimiter("x,y;z", ",;", tokens, count);
    EXPECT_EQ(count, 3);
    struct Case {
        const char* delimiter;
        int32_t offset;
        const char* text;
        const char* result;
    };
    // With no delimiter the offset is ignored and the text passes unchanged, even for offset 3.
    // Text made of delimiters alone has no tokens, so it gives an empty result for an offset of -4
    // too.
    const Case cases[] = {{"", 3, "a\\b", "a\\b"}, {"\\", 1, "a\\b", "a"}, {"\\", 3, "a\\b", ""},
                          {"\\", 0, "a\\b", "a b "}, {"\\", -4, "\\\\", ""}};
    for (const Case& c : cases) {
        norva_string_class result("stale");
        EXPECT_EQ(process_result_text(c.delimiter, c.offset, c.text, result), 0);
        EXPECT_EQ(result.str(), c.result) << c.text << " " << c.offset;
    }
}

// Layout items number their quadrants from 0 to 3, whereas caption_layout_class::place_row takes 1
// to 4.
norva_ref_ptr<demographic_layout_item_class> item(int32_t quadrant, int32_t group, int32_t element, int32_t row,
                                                  int32_t column, const char* prefix = "", const char* suffix = "",
                                                  const char* vr = "", const char* creator = "",
                                                  const char* delimiter = "", int32_t offset = 0) {
    return new demographic_layout_item_class(quadrant, group, element, row, column, prefix, suffix, vr, creator,
                                             delimiter, offset);
}

// Writes the list in its stored order as quadrant/row/column plus prefix, for example
// "0/5/1first". The prefix is what tells apart two items with the same ranks.
std::vector<std::string> keys(const demographic_layout_list_class& list) {
    std::vector<std::string> out;
    // The walk ends at the sentinel, which is a list node but not a layout item, so it must not be
    // cast to one.
    for (norva_listable_class* n = list.items.first(); n && n != list.items.sentinel(); n = n->next()) {
        const demographic_layout_item_class* i = norva_ref_list_element<demographic_layout_item_class>(n);
        out.push_back(std::to_string(i->quadrant) + "/" + std::to_string(i->rowrank) + "/" +
                      std::to_string(i->columnrank) + i->prefix.str());
    }
    return out;
}

TEST(DemographicLayout, ListsStaySortedAndKeepDuplicates) {
    demographic_layout_list_class list;
    rq_log_capture cap;
    EXPECT_EQ(list.add_item(item(2, 0x10, 0x10, 1, 1)), 0);
    EXPECT_EQ(list.add_item(item(0, 0x10, 0x10, 5, 2)), 0);
    EXPECT_EQ(list.add_item(item(0, 0x10, 0x10, 5, 1, "first")), 0);
    // Same quadrant, row and column as the item before: it is reported as an error but still
    // added, after the earlier one.
    EXPECT_EQ(list.add_item(item(0, 0x10, 0x10, 5, 1, "second")), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "demographic_layout_list_class::add_item: found more than one item with rowrank of 5, column rank of 1 in quadrant 0"));
    EXPECT_EQ(list.add_item(item(0, 0x10, 0x10, 2, 9)), 0);
    // The nearest values outside 0 to 3. These items are refused, so they do not appear in the
    // expected keys.
    for (int32_t bad : {-1, 4}) {
        EXPECT_EQ(list.add_item(item(bad, 0x10, 0x10, 1, 1)), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "demographic_layout_list_class::add_item: ignoring item in quadrant " + std::to_string(bad)));
    }
    const std::vector<std::string> expected = {"0/2/9", "0/5/1first", "0/5/1second", "0/5/2", "2/1/1"};
    EXPECT_EQ(keys(list), expected);
    // Rows are counted by distinct rank, not by the highest one: ranks 2 and 5 make two rows.
    EXPECT_EQ(list.get_number_of_rows(0), 2);
    EXPECT_EQ(list.get_number_of_rows(1), 0);
    // The row is an index from 0 into the sorted ranks. Index 1 means rank 5, with its three
    // items, and index 2 is past the end and gives 0.
    EXPECT_EQ(list.get_number_of_items_in_row(0, 1), 3);
    EXPECT_EQ(list.get_number_of_items_in_row(0, 2), 0);
    list.print();
    EXPECT_TRUE(rq_logged(cap, 'D', "demographic_layout_list_class::print: quadrant = 0, dicom_group = 0010, dicom_element = 0010, rowrank = 5"));
}

TEST(DemographicLayout, CacheRules) {
    caption_quadrant_cache_class cache;
    demographic_layout_list_class layout;
    // Adding an empty layout succeeds but stores nothing.
    EXPECT_EQ(cache.add_to_cache("EMPTY", layout), 0);
    EXPECT_EQ(cache.is_in_cache("EMPTY"), 0);
    layout.add_item(item(1, 0x10, 0x20, 1, 1, "ID "));
    EXPECT_EQ(cache.add_to_cache("GENERIC_LAYOUT", layout), 0);
    EXPECT_EQ(cache.is_in_cache("generic_layout"), 1);
    // Names ignore case, so this is the same key again; a name already cached is refused, not
    // replaced.
    EXPECT_EQ(cache.add_to_cache("Generic_Layout", layout), -1);
    rq_log_capture cap;
    demographic_layout_list_class out;
    // A miss is an ordinary answer: it returns -1 and logs nothing.
    EXPECT_EQ(cache.retrieve_from_cache("DEFAULT_CT_LAYOUT", out), -1);
    EXPECT_TRUE(cap.lines().empty());
    ASSERT_EQ(cache.retrieve_from_cache("generic_LAYOUT", out), 0);
    ASSERT_EQ(out.get_number_of_items(), 1);
    // The cache holds copies: the caller's list may change or go.
    const demographic_layout_item_class* got = norva_ref_list_element<demographic_layout_item_class>(out.items.first());
    const demographic_layout_item_class* original =
        norva_ref_list_element<demographic_layout_item_class>(layout.items.first());
    EXPECT_NE(got, original);
    EXPECT_EQ(got->prefix.str(), "ID ");

    norva_string_class name;
    EXPECT_EQ(cache.find_in_memo("I", "D", "S", name), -1);
    cache.store_in_memo("I", "D", "S1", "L1");
    cache.store_in_memo("I", "D", "S2", "L2");
    cache.store_in_memo("I", "D", "S3", "L3");
    // The third entry pushed out the first, while the second can still be found.
    EXPECT_EQ(cache.find_in_memo("I", "D", "S1", name), -1);
    ASSERT_EQ(cache.find_in_memo("I", "D", "S2", name), 0);
    EXPECT_EQ(name.str(), "L2");
}

TEST(DemographicLayout, PlacementAfterAReset) {
    caption_layout_class layout;
    layout.set_layout_sizes(8, 14, 400, 300);
    struct Step {
        int32_t quadrant, rank;
        int32_t x, y;
    };
    // Rows are placed in the order of the calls, not by rank: in quadrant 3, rank 2 comes first
    // and gets 276, then rank 1 goes one 14 pixel line up to 262. The upper corners start at 24
    // and grow downwards. The right-hand corners use x = 400 - 3 = 397.
    const Step steps[] = {{1, 1, 3, 24},   {1, 2, 3, 38},   {2, 1, 397, 24},  {3, 2, 3, 276},
                          {3, 1, 3, 262},  {4, 2, 397, 290}, {4, 1, 397, 276}};
    for (const Step& s : steps) {
        int32_t x = 0, y = 0;
        ASSERT_EQ(layout.place_row(s.quadrant, 5, s.rank, 1, x, y), 0);
        EXPECT_EQ(x, s.x) << s.quadrant << "/" << s.rank;
        EXPECT_EQ(y, s.y) << s.quadrant << "/" << s.rank;
    }
    // Clears the running row positions, so the next first row is back at 24. The sizes set before
    // it stay, as the area of 400 by 300 below shows.
    layout.reset();
    int32_t x = 0, y = 0;
    layout.place_row(1, 5, 1, 1, x, y);
    EXPECT_EQ(y, 24);
    EXPECT_EQ(layout.place_row(5, 5, 1, 1, x, y), -1);
    int32_t w = 0, h = 0;
    layout.get_area_size(w, h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
}

TEST_F(Demographics, FourCornerAnnotation) {
    demographic_layout_list_class list;
    // Upper left: the name, then identifier and image number on one line.
    list.add_item(item(0, 0x0010, 0x0010, 1, 1, "Name: "));
    // Added before its left neighbour on purpose; the column ranks decide the order, giving "ID123
    // Im: 7".
    list.add_item(item(0, 0x0020, 0x0013, 2, 2, "Im: "));
    list.add_item(item(0, 0x0010, 0x0020, 2, 1));
    // Upper right: date and time.
    list.add_item(item(1, 0x0008, 0x0020, 1, 1));
    // The gap between ranks 1 and 5 takes no space: the time lands at y = 38, directly below the
    // date at 24.
    list.add_item(item(1, 0x0008, 0x0030, 5, 1));
    // Lower left: slice thickness at the bottom, an empty line, then spacing.
    list.add_item(item(2, 0x0018, 0x0050, 1, 1, "ST: ", " mm"));
    // The birth date is absent, so this row makes no caption and uses no line. The spacing in row
    // 3 lands at 262, just above the thickness at 276.
    list.add_item(item(2, 0x0010, 0x0030, 2, 1));
    list.add_item(item(2, 0x0028, 0x0030, 3, 1, "", "", "", "", "\\", 2));
    // Lower right: a private value and the rows; a sequence shows a blank.
    list.add_item(item(3, 0x0029, 0x05, 1, 1, "P: ", "", "DS", "ACME", "\\", 1));
    list.add_item(item(3, 0x0028, 0x0010, 2, 1, "", " px"));
    // Unlike an absent value, an unsupported one keeps its row, with a space between prefix and
    // suffix.
    list.add_item(item(3, 0x0008, 0x1140, 3, 1, "<", ">"));

    caption_layout_class placement;
    placement.set_layout_sizes(8, 14, 400, 300);
    caption_class captions;
    // A caption is already present before the build. The count of nine below includes only the
    // built lines, so build_caption has to empty the list first.
    captions.add_a_caption(new caption_text_class(), -1);
    ASSERT_EQ(build_caption(*data_, captions, placement, list, "%d/%m/%Y"), 0);
    struct Line {
        const char* text;
        float x, y;
        int32_t justification;
    };
    // Captions are expected by quadrant, then by row. Left-hand lines have x = 3 with
    // justification 0, right-hand ones x = 397 with justification 6.
    const Line lines[] = {
        {"Name: Doe,John Q", 3, 24, 0}, {"ID123 Im: 7", 3, 38, 0},  {"31/01/2024", 397, 24, 6},
        {"13:45:02", 397, 38, 6},        {"ST: 2.5 mm", 3, 276, 0},  {"0.25", 3, 262, 0},
        {"P: 3.5", 397, 290, 6},         {"512 px", 397, 276, 6},    {"< >", 397, 262, 6},
    };
    ASSERT_EQ(captions.get_number_of_captions(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        norva_ref_ptr<base_caption_item_class> got;
        ASSERT_EQ(captions.get_caption(i, got), 0);
        // Must come before the static_cast below, which does no check of its own.
        ASSERT_EQ(got->get_caption_type(), CAPTION_TYPE_TEXT);
        norva_string_class text;
        float x = 0, y = 0;
        int32_t pos = -1, justification = -1;
        static_cast<caption_text_class*>(got.get())->get_text_and_position(text, x, y, pos, justification);
        EXPECT_EQ(text.str(), lines[i].text);
        EXPECT_EQ(x, lines[i].x) << lines[i].text;
        EXPECT_EQ(y, lines[i].y) << lines[i].text;
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(justification, lines[i].justification) << lines[i].text;
    }
}

}  // namespace
}  // namespace caption_test
