/*
 * Holds the DICOM dictionary table against the tag constants made from the tag list, against the
 * lookup functions, and against the dictionary file of dcmtk. The first tests check the table
 * itself, including the sort order that a range search needs; the later ones compare other sources
 * with it. Many totals are pinned, so adding or removing a row means changing the counts here
 * along with the tag list. The dcmtk comparison works with lists of tags that are allowed to
 * differ.
 */
#include <gtest/gtest.h>

#include <glob.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_tags.h"
#include "tests/support/require_tool.h"

namespace {

// The tag kind that a VR calls for: 0 root, 1 binary, 2 integer, 3 string, 4 text.
int kind_of_vr(dicom_vr_code vr) {
    // A VR outside these groups gives -1, which matches no result of kind_of_class, so a constant
    // with such a VR fails the comparison.
    switch (vr) {
    case DICOM_VR_SQ: case DICOM_VR_OB: case DICOM_VR_OW: return 0;
    case DICOM_VR_AT: case DICOM_VR_FD: case DICOM_VR_FL: case DICOM_VR_US_OR_SS: case DICOM_VR_OW_OR_OB: return 1;
    case DICOM_VR_US: case DICOM_VR_UL: case DICOM_VR_SS: case DICOM_VR_SL: return 2;
    case DICOM_VR_AE: case DICOM_VR_AS: case DICOM_VR_CS: case DICOM_VR_DA: case DICOM_VR_DS:
    case DICOM_VR_DT: case DICOM_VR_IS: case DICOM_VR_TM: case DICOM_VR_UI: return 3;
    case DICOM_VR_LO: case DICOM_VR_LT: case DICOM_VR_PN: case DICOM_VR_SH: case DICOM_VR_ST: case DICOM_VR_UT: return 4;
    default: return -1;
    }
}

template <class T>
constexpr int kind_of_class() {
    // is_same needs the exact type, so inheritance between the tag classes and the order of these
    // tests do not matter. Any type not named here counts as kind 0.
    return std::is_same<T, dicom_text_tag_class>::value      ? 4
           : std::is_same<T, dicom_string_tag_class>::value  ? 3
           : std::is_same<T, dicom_integer_tag_class>::value ? 2
           : std::is_same<T, dicom_binary_tag_class>::value  ? 1
                                                              : 0;
}

// The pointer is to the common base class, which no longer tells which class the constant was
// declared with, so kind records that separately.
struct constant_info {
    const char* name;
    const dicom_tag_class* tag;
    int kind;
};

// The tag list is included with DICOM_TAG defined to produce one initialiser per entry: the name
// as text, the constant's address and its kind. A constant added to the list therefore shows up
// here by itself. The vector is built on the first call and then shared.
const std::vector<constant_info>& all_constants() {
    static const std::vector<constant_info> list = {
#define DICOM_TAG(kind, name, group, element) {#name, &DICOM_tag_##name, kind_of_class<kind>()},
#include "dicom/data/dicom_tag_list.inc"
#undef DICOM_TAG
    };
    return list;
}

TEST(DicomDict, TableShape) {
    const auto* t = dicom_dictionary_table;
    EXPECT_EQ(t[0].group, 0);
    EXPECT_EQ(t[0].element, 0);
    EXPECT_STREQ(t[0].name, "group length 0000");
    EXPECT_EQ(t[DICOM_DICTIONARY_SIZE - 1].group, 0xFFFE);
    EXPECT_STREQ(t[DICOM_DICTIONARY_SIZE - 1].name, "anonymous_sequence_norva");

    std::map<uint32_t, int> per_tag;
    int command = 0, group3 = 0, curve = 0, overlay = 0, retired = 0, retired_overlay = 0;
    for (int i = 0; i < DICOM_DICTIONARY_SIZE; ++i) {
        const auto& e = t[i];
        if (i > 0) {
            const auto& p = t[i - 1];
            // Neighbours must be in ascending order by group, then element. Equal tags are
            // allowed, because some tags have more than one row.
            ASSERT_TRUE(p.group < e.group || (p.group == e.group && p.element <= e.element)) << "index " << i;
        }
        // Group and element form one 32-bit key, so (0008,1050) is 0x00081050, and the map counts
        // the rows for each tag.
        ++per_tag[(uint32_t(e.group) << 16) | e.element];
        command += e.group == 0x0000;
        group3 += e.group == 0x0003;
        curve += e.group == 0x5000;
        overlay += e.group == 0x6000;
        retired += e.vr == DICOM_VR_RET;
        retired_overlay += e.group == 0x6000 && e.vr == DICOM_VR_RET;
        EXPECT_TRUE(e.vr != DICOM_VR_UN && e.vr != DICOM_VR_UNDETERMINED && e.vr != DICOM_VR_UNKNOWN) << e.name;
        EXPECT_LE(e.vm_min, e.vm_max) << e.name;
        // Only group 0003 is odd.
        EXPECT_TRUE(e.group % 2 == 0 || e.group == 0x0003) << e.name;
    }
    EXPECT_EQ(command, 25);
    EXPECT_EQ(group3, 3);
    EXPECT_EQ(curve, 27);
    EXPECT_EQ(overlay, 30);
    EXPECT_EQ(retired, 36);
    EXPECT_EQ(retired_overlay, 3);
    std::map<uint32_t, int> multi;
    for (const auto& p : per_tag)
        if (p.second > 1) multi[p.first] = p.second;
    // One tag has three rows and six have two, which makes 2 + 6 = 8 surplus rows. That is the 8
    // taken off the table size below.
    std::map<uint32_t, int> want = {{0x00081050u, 3}, {0x00180029u, 2}, {0x00181070u, 2}, {0x00181071u, 2},
                                    {0x00181072u, 2}, {0x00181073u, 2}, {0x20000062u, 2}};
    EXPECT_EQ(multi, want);
    EXPECT_EQ(per_tag.size(), size_t(DICOM_DICTIONARY_SIZE - 8));
}

TEST(DicomDict, VmFieldsFollowTheText) {
    for (const auto& e : dicom_dictionary_table) {
        std::string t = e.vm_text;
        unsigned lo, hi;
        // "2-2n" needs its own branch: it does not end in "-n", so the range branch would read
        // "2n" as 2 and give 2 to 2. "1-n" gives 1 to 9999, since stoul stops at the dash, and a
        // plain "3" gives 3 for both.
        if (t == "M") lo = 1, hi = 9999;
        else if (t == "2-2n") lo = 2, hi = 9999;
        else if (t.size() > 2 && t.compare(t.size() - 2, 2, "-n") == 0) lo = hi = std::stoul(t), hi = 9999;
        else if (t.find('-') != std::string::npos) lo = std::stoul(t), hi = std::stoul(t.substr(t.find('-') + 1));
        else lo = hi = std::stoul(t);
        EXPECT_EQ(e.vm_min, lo) << e.name;
        EXPECT_EQ(e.vm_max, hi) << e.name;
    }
}

TEST(DicomDict, ConstantsMatchTheTable) {
    const auto& consts = all_constants();
    // Group 0000 and retired rows have no constants, so they are left out. A name used twice would
    // collapse into one map entry and lower the size checked below.
    std::map<std::string, const dicom_dictionary_entry*> by_name;
    for (const auto& e : dicom_dictionary_table)
        if (e.group != 0 && e.vr != DICOM_VR_RET) by_name[e.name] = &e;
    EXPECT_EQ(by_name.size(), 1546u);
    ASSERT_EQ(consts.size(), 1546u);

    int per_kind[5] = {};
    std::map<uint16_t, std::vector<int>> per_group;
    std::set<uint32_t> tags;
    for (const auto& c : consts) {
        // Looking up by name and then comparing the tag catches a constant with the right name but
        // the wrong number. With equal totals on both sides, a table row without a constant shows
        // up as well.
        auto it = by_name.find(c.name);
        ASSERT_NE(it, by_name.end()) << c.name;
        EXPECT_EQ(c.tag->get_group(), it->second->group) << c.name;
        EXPECT_EQ(c.tag->get_element(), it->second->element) << c.name;
        EXPECT_EQ(c.kind, kind_of_vr(it->second->vr)) << c.name;
        ++per_kind[c.kind];
        auto& g = per_group[c.tag->get_group()];
        // The first visit to a group makes five zero counters, and later visits change nothing.
        // Without it the index below would run past an empty vector.
        g.resize(5);
        ++g[c.kind];
        tags.insert(c.tag->get_value());
    }
    // The 1546 constants cover 8 fewer distinct tags, because rows that repeat a tag each have a
    // constant of their own. The five kinds below add up to 1546 again.
    EXPECT_EQ(tags.size(), 1538u);
    EXPECT_EQ(per_kind[0], 228);
    EXPECT_EQ(per_kind[1], 33);
    EXPECT_EQ(per_kind[2], 179);
    EXPECT_EQ(per_kind[3], 823);
    EXPECT_EQ(per_kind[4], 283);

    // Per group: root, binary, integer, string, text.
    const std::map<uint16_t, std::vector<int>> want = {
        {0x0002, {2, 0, 1, 6, 1}},   {0x0003, {0, 0, 0, 2, 1}},    {0x0004, {1, 0, 8, 9, 0}},
        {0x0008, {23, 0, 3, 53, 26}}, {0x0010, {1, 0, 2, 8, 22}},   {0x0018, {9, 8, 37, 212, 48}},
        {0x0020, {0, 0, 4, 32, 3}},   {0x0028, {11, 11, 23, 20, 6}}, {0x0032, {1, 0, 1, 16, 8}},
        {0x0038, {2, 0, 1, 9, 10}},   {0x003A, {5, 0, 3, 14, 3}},   {0x0040, {34, 0, 8, 44, 41}},
        {0x0050, {2, 0, 0, 7, 1}},    {0x0054, {18, 0, 22, 31, 6}}, {0x0060, {1, 0, 5, 0, 1}},
        {0x0070, {5, 5, 7, 16, 4}},   {0x0088, {1, 0, 1, 1, 5}},    {0x0100, {0, 0, 0, 2, 2}},
        {0x2000, {6, 0, 3, 14, 1}},   {0x2010, {3, 0, 5, 16, 3}},   {0x2020, {4, 0, 2, 6, 0}},
        {0x2030, {0, 0, 2, 0, 1}},    {0x2040, {3, 0, 3, 7, 0}},    {0x2050, {2, 0, 0, 1, 0}},
        {0x2100, {1, 0, 1, 5, 0}},    {0x2110, {0, 0, 1, 2, 2}},    {0x2130, {9, 0, 0, 0, 0}},
        {0x3002, {1, 0, 0, 12, 4}},   {0x3004, {3, 0, 0, 18, 1}},   {0x3006, {13, 0, 0, 21, 10}},
        {0x3008, {23, 1, 0, 47, 6}},  {0x300A, {25, 0, 0, 157, 44}}, {0x300C, {11, 0, 0, 14, 0}},
        {0x300E, {0, 0, 0, 3, 1}},    {0x4008, {4, 0, 1, 8, 14}},   {0x5000, {1, 2, 16, 2, 6}},
        {0x5400, {1, 4, 1, 1, 0}},    {0x6000, {0, 1, 17, 7, 2}},   {0x7FE0, {0, 1, 1, 0, 0}},
        {0xFFFC, {1, 0, 0, 0, 0}},    {0xFFFE, {1, 0, 0, 0, 0}},
    };
    // Map equality works both ways, so a group missing from the expected list fails just like a
    // wrong count.
    EXPECT_EQ(per_group, want);
}

TEST(DicomDict, LookupsAndFallbacks) {
    dicom_dict_class d;
    dicom_vr_code vr = DICOM_VR_AE;
    // Even overlay groups are folded onto 6000 and even curve groups onto 5000 before the search,
    // so 6002 finds the row of 6000.
    EXPECT_EQ(d.get_vr(0x6002, 0x0010, vr), 0);
    EXPECT_EQ(vr, DICOM_VR_US);
    EXPECT_STREQ(d.get_name(0x6004, 0x3000), "60xx_overlay_data");
    EXPECT_STREQ(d.get_name(0x50FE, 0x3000), "50xx_curve_data");
    // An odd group is not folded. It counts as private, and element 0010 is a private creator with
    // VR LO.
    EXPECT_EQ(d.get_vr(0x6001, 0x0010, vr), 0);
    EXPECT_EQ(vr, DICOM_VR_LO);
    vr = DICOM_VR_DS;
    EXPECT_EQ(d.get_vr(0x6001, 0x1000, vr), -1);
    EXPECT_EQ(vr, DICOM_VR_DS);  // untouched
    EXPECT_EQ(d.get_vr(0x6101, 0x0010, vr), 0);  // 61xx is not folded: a private creator

    // Expected output of get_element_info. Rows with result -1 show the fallback: unknown VR, 1 to
    // 9999 values, " ? " as text. Group (0029,0000) gets a generic name, while group 0008 has a
    // row of its own. Private creators cover 0010 to 00FF, so (0009,0100) is unknown. For a tag
    // with several rows, the entry shows which one the lookup must return.
    struct info_case {
        uint16_t group, element;
        int result;
        dicom_vr_code vr;
        uint16_t vm_min, vm_max;
        const char* vm_text;
        const char* name;
    } cases[] = {
        {0x0029, 0x0000, 0, DICOM_VR_UL, 1, 1, "1", "group_length"},
        {0x0008, 0x0000, 0, DICOM_VR_UL, 1, 1, "1", "group_length_0008"},
        {0x0009, 0x0010, 0, DICOM_VR_LO, 1, 1, "1", "private_creator"},
        {0x0009, 0x00FF, 0, DICOM_VR_LO, 1, 1, "1", "private_creator"},
        {0x0009, 0x1010, -1, DICOM_VR_UNKNOWN, 1, 9999, " ? ", "unknown element"},
        {0x0009, 0x0100, -1, DICOM_VR_UNKNOWN, 1, 9999, " ? ", "unknown element"},
        {0x0008, 0x0010, 0, DICOM_VR_RET, 1, 1, "1", "recognition_code"},
        {0x0028, 0x0005, 0, DICOM_VR_RET, 1, 1, "1", "image_dimensions"},
        {0x0000, 0x0002, 0, DICOM_VR_UI, 1, 1, "1", "affected sop class uid"},
        {0x0000, 0x0901, 0, DICOM_VR_AT, 1, 9999, "M", "offending element(s)"},
        {0x0008, 0x1050, 0, DICOM_VR_PN, 1, 9999, "1-n", "performing_physicians_name"},
        {0x0018, 0x0029, 0, DICOM_VR_SQ, 1, 1, "1", "intervention_drug_code_sequence"},
        {0x0018, 0x1070, 0, DICOM_VR_LO, 1, 1, "1", "radiopharmaceutical_route"},
        {0x0018, 0x1071, 0, DICOM_VR_DS, 1, 1, "1", "radiopharmaceutical_volume"},
        {0x0018, 0x1072, 0, DICOM_VR_TM, 1, 9999, "1-n", "radionuclide_start_time"},
        {0x0018, 0x1073, 0, DICOM_VR_TM, 1, 1, "1", "radiopharmaceutical_stop_time"},
        {0x2000, 0x0062, 0, DICOM_VR_IS, 1, 1, "1", "maximum_memory_allocation"},
        {0xFFFE, 0x0000, 0, DICOM_VR_SQ, 1, 1, "1", "anonymous_sequence_norva"},
        {0xFFFE, 0xE000, -1, DICOM_VR_UNKNOWN, 1, 9999, " ? ", "unknown element"},
        {0xFFFF, 0xFFFF, -1, DICOM_VR_UNKNOWN, 1, 9999, " ? ", "unknown element"},
    };
    for (const auto& c : cases) {
        // The starting values differ from what is expected, so an output that was not written
        // shows up as a mismatch.
        dicom_vr_code v = DICOM_VR_AE;
        uint16_t lo = 0, hi = 0;
        norva_string_class vm, name;
        EXPECT_EQ(d.get_element_info(c.group, c.element, v, lo, hi, vm, name), c.result) << c.name;
        EXPECT_EQ(v, c.vr) << c.name;
        EXPECT_EQ(lo, c.vm_min) << c.name;
        EXPECT_EQ(hi, c.vm_max) << c.name;
        EXPECT_EQ(vm.str(), c.vm_text) << c.name;
        EXPECT_EQ(name.str(), c.name);
        EXPECT_STREQ(d.get_name(c.group, c.element), c.name);
        dicom_vr_code g = DICOM_VR_AE;
        EXPECT_EQ(d.get_vr(c.group, c.element, g), c.result) << c.name;
        // On failure get_vr leaves its argument alone, unlike get_element_info, which stores
        // DICOM_VR_UNKNOWN.
        EXPECT_EQ(g, c.result == 0 ? c.vr : DICOM_VR_AE) << c.name;
    }

    // The result is a status, not a truth value: 0 means known and -1 means unknown.
    EXPECT_EQ(d.is_known(0x0011, 0x0000), 0);
    EXPECT_EQ(d.is_known(0x0009, 0x00FF), 0);
    EXPECT_EQ(d.is_known(0x0009, 0x1000), -1);
    EXPECT_EQ(d.is_known(0x6002, 0x0010), 0);
    EXPECT_EQ(d.is_known(0x6003, 0x0010), 0);  // private creator before folding
    EXPECT_EQ(d.is_known(0x6003, 0x3000), -1);
    EXPECT_EQ(d.is_known(0x0010, 0x0010), 0);

    // find_entry does not fold and accepts any range without leaving the table.
    EXPECT_EQ(dicom_dict_class::find_entry(0, 1606, 0x6002, 0x0010), nullptr);
    // The first two arguments are inclusive row indices. Limits outside the table, like -50 and
    // 100000 below, are tolerated, and a reversed range finds nothing.
    ASSERT_NE(dicom_dict_class::find_entry(0, 1606, 0x6000, 0x0010), nullptr);
    EXPECT_EQ(dicom_dict_class::find_entry(-50, 100000, 0x7FE0, 0x0010)->vr, DICOM_VR_OW_OR_OB);
    EXPECT_EQ(dicom_dict_class::find_entry(10, 5, 0x0010, 0x0010), nullptr);

    // Every tag of the table is found by the search.
    for (const auto& e : dicom_dictionary_table) {
        const auto* f = dicom_dict_class::find_entry(0, DICOM_DICTIONARY_SIZE - 1, e.group, e.element);
        // Only group and element are compared, not the row itself, because for a repeated tag the
        // search may return another of its rows.
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(f->group, e.group);
        EXPECT_EQ(f->element, e.element);
    }
}

// Cross-check against the data dictionary that Debian's dcmtk ships. Where
// this table deliberately differs (its own era's VRs, retired attributes,
// its own names) the differences are listed here.
std::string dcmtk_dictionary_path() {
    // Zeroing g first lets globfree run on every path, including when nothing matched. The version
    // in the directory name is left to the wildcard, and the first match is used; an empty path
    // means no dictionary was found.
    glob_t g{};
    std::string path;
    if (glob("/usr/share/libdcmtk*/dicom.dic", 0, nullptr, &g) == 0 && g.gl_pathc > 0) path = g.gl_pathv[0];
    globfree(&g);
    return path;
}

std::string normalise(std::string s) {
    std::string out;
    // The RETIRED_ prefix goes first because the group prefix can follow it. After that only
    // letters and digits count, in lower case: "60xx_overlay_data" and "OverlayData" both become
    // "overlaydata".
    if (s.rfind("RETIRED_", 0) == 0) s = s.substr(8);
    if (s.rfind("50xx_", 0) == 0 || s.rfind("60xx_", 0) == 0) s = s.substr(5);
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(DicomDict, AgreesWithDcmtkWhereNotDeliberatelyDifferent) {
    const std::string path = dcmtk_dictionary_path();
    RQ_REQUIRE_TOOL(!path.empty(), "dcmtk's data dictionary (/usr/share/libdcmtk*/dicom.dic)");
    struct dcm_entry {
        std::string vr, name;
    };
    std::map<uint32_t, dcm_entry> dcm;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned g = 0, e = 0, g2 = 0;
        char vr[16], name[128];
        if (line.empty() || line[0] == '#') continue;
        // The form with a group range is tried first, then the one with a single group; lines that
        // fit neither are skipped. Only the lower group of a range is kept, so a range from 6000
        // is stored under 6000, as in this table. The widths 15 and 127 leave room for the
        // terminator.
        if (std::sscanf(line.c_str(), "(%4x-%4x,%4x)\t%15s\t%127s", &g, &g2, &e, vr, name) != 5 &&
            std::sscanf(line.c_str(), "(%4x,%4x)\t%15s\t%127s", &g, &e, vr, name) != 4)
            continue;
        dcm[(g << 16) | e] = {vr, name};
    }
    // Without this, a file that could not be parsed would leave the map nearly empty and almost
    // nothing would be compared below.
    ASSERT_GT(dcm.size(), 1000u);

    // Tags whose VR here is this table's own choice.
    const std::set<uint32_t> vr_differs = {
        0x00080056, 0x00080058, 0x00181450, 0x0018605A, 0x00187050, 0x00200022, 0x00200024,
        0x00200026, 0x00200080, 0x00281101, 0x00281102, 0x00281103, 0x00400253, 0x00402016,
        0x00402017, 0x00500012, 0x00603004, 0x00603006, 0x20000062, 0x60000045,
    };
    // Tags named differently here.
    const std::set<uint32_t> name_differs = {
        0x00020000, 0x00020002, 0x00020003, 0x00020010, 0x00020012, 0x00020013, 0x00020016, 0x00020100,
        0x00020102, 0x00041142, 0x00041200, 0x00041202, 0x00041400, 0x00041420, 0x00041504, 0x00080023,
        0x00080033, 0x00080056, 0x0008010B, 0x0008010C, 0x0008010D, 0x00081048, 0x00081050, 0x00081070,
        0x00081080, 0x00081084, 0x00081111, 0x00082110, 0x00084000, 0x00101005, 0x00101060, 0x00102110,
        0x00180029, 0x00180036, 0x00180038, 0x00180072, 0x0018101B, 0x00181064, 0x00181070, 0x00181071,
        0x00181072, 0x00181073, 0x0018115E, 0x00181250, 0x00181251, 0x00181260, 0x00181312, 0x00184000,
        0x00185020, 0x00185024, 0x00186036, 0x00186038, 0x0018603A, 0x0018603C, 0x0018603E, 0x00186040,
        0x00186042, 0x00200013, 0x00200026, 0x00200080, 0x00201004, 0x00201204, 0x00201208, 0x00281055,
        0x00281300, 0x00284000, 0x00286030, 0x00286190, 0x00321021, 0x00400008, 0x00400220, 0x00400260,
        0x00400280, 0x00402004, 0x00402005, 0x00402009, 0x00403001, 0x0040A195, 0x0040B020, 0x00500004,
        0x00500012, 0x00540038, 0x00540222, 0x00541310, 0x00603004, 0x00603006, 0x00700080, 0x00700081,
        0x00700084, 0x00880200, 0x01000420, 0x20000062, 0x20100510, 0x20200010, 0x20200110, 0x20200111,
        0x20200140, 0x20400500, 0x21000500, 0x30080220, 0x300A000A, 0x300A0079, 0x300A022C, 0x300A022E,
        0x40080117, 0x40084000, 0x50002600, 0x50002610, 0x60000010, 0x60000011, 0x60000050, 0x60000100,
        0x60000102, 0x60004000, 0xFFFCFFFC,
    };
    // dcmtk's context-dependent VR codes and the two-way codes of this table.
    const std::map<std::string, std::string> dcm_vr = {
        {"xs", "US_OR_SS"}, {"lt", "US_OR_SS"}, {"ox", "OW_OR_OB"}, {"px", "OW_OR_OB"}, {"up", "UL"}};

    int vr_checked = 0, names_checked = 0;
    for (const auto& e : dicom_dictionary_table) {
        if (e.group == 0x0000) continue;  // command group names are phrases
        const uint32_t tag = (uint32_t(e.group) << 16) | e.element;
        auto it = dcm.find(tag);
        // A tag that dcmtk does not have is skipped without a failure; the counters at the end
        // keep such gaps from hiding too much.
        if (it == dcm.end()) continue;
        // DICOM_VR_RET only marks a row as retired and is not a real VR, so there is nothing to
        // compare.
        if (e.vr != DICOM_VR_RET && !vr_differs.count(tag)) {
            auto m = dcm_vr.find(it->second.vr);
            norva_string_class ours;
            dicom_get_vr_name(e.vr, ours);
            // Set by hand so that this code is spelled the way dcm_vr spells it, where dcmtk's
            // "ox" and "px" both map to "OW_OR_OB".
            if (e.vr == DICOM_VR_OW_OR_OB) ours = "OW_OR_OB";
            EXPECT_EQ(ours.str(), m != dcm_vr.end() ? m->second : it->second.vr) << e.name;
            ++vr_checked;
        }
        // The exemption is by tag, so it covers every row of a repeated tag. All seven such tags
        // are in the list, since dcm holds a single name for each.
        if (!name_differs.count(tag)) {
            EXPECT_EQ(normalise(e.name), normalise(it->second.name)) << std::hex << tag;
            ++names_checked;
        }
    }
    // Lower bounds rather than exact counts, because the number of shared tags depends on the
    // installed dcmtk. They fail if the skips above ever leave too little compared.
    EXPECT_GT(vr_checked, 1400);
    EXPECT_GT(names_checked, 1300);
}

}  // namespace
