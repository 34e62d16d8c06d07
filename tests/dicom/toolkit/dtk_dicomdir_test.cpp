// DICOMDIR reading against files made by dcmmkdir, checked record by record
// against dcmdump's listing of the same file, and damaged copies of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_dicomdir.h"
#include "dicom/toolkit/dtk_status.h"
#include "tests/dicom/support/dicom_net_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// One record as dcmdump lists it.
struct listed_record {
    // What key holds depends on the type: the patient ID, the study or series UID, or for other
    // records the SOP instance UID from (0004,1511).
    std::string type, key, file_id;
    // File offsets of the following record on the same level and of the first record one level
    // down; 0 means there is none.
    uint32_t next = 0, lower = 0;
    // Stays -1 if the listing shows no flag. Only 0 marks a record as inactive, so -1 is treated
    // like an active one.
    int in_use = -1;
};

struct listing {
    uint32_t first_root = 0;
    std::map<uint32_t, listed_record> records;  // by file offset
};

// Takes the text from the first "[" to the last "]", so a value that itself contains a "]" stays
// whole. A line such as "(0010,0020) LO [PID1]" gives "PID1"; without a pair of brackets the
// result is empty.
std::string bracketed(const std::string& line) {
    size_t a = line.find('['), b = line.rfind(']');
    return a == std::string::npos || b == std::string::npos || b < a ? std::string() : line.substr(a + 1, b - a - 1);
}

// The spaces around the VR belong to the search text, which keeps it from matching inside a word.
// For "(0004,1200) up 372" and " up " the result is 372. Without the VR it is 0; if no digits
// follow, std::stoul throws.
uint32_t number_after(const std::string& line, const char* vr) {
    size_t p = line.find(vr);
    return p == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(p + std::strlen(vr))));
}

// Runs dcmdump and turns its text into records keyed by offset. An offset line opens a record, the
// lines after it fill the record, and the next offset line or the end of the text closes it.
listing read_listing(const std::string& path) {
    std::string out;
    rq_run("dcmdump '" + path + "' 2>/dev/null", &out);
    listing l;
    std::istringstream in(out);
    std::string line;
    listed_record* current = nullptr;
    std::map<std::string, std::string> attrs;
    // Closes the record being read. The key is chosen only now, because it depends on the type and
    // the attributes may come in any order. Clearing attrs keeps a value of one record from
    // turning up in the next one that lacks it. Without an open record it does nothing.
    auto finish = [&]() {
        if (!current) return;
        const std::string& t = current->type;
        current->key = t == "PATIENT" ? attrs["(0010,0020)"]
                       : t == "STUDY" ? attrs["(0020,000d)"]
                       : t == "SERIES" ? attrs["(0020,000e)"]
                                       : attrs["(0004,1511)"];
        current->file_id = attrs["(0004,1500)"];
        attrs.clear();
        current = nullptr;
    };
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        std::string s = line.substr(b);
        // The prefix "#  offset=$" has 11 characters, so the number starts at position 11.
        if (s.rfind("#  offset=$", 0) == 0) {
            finish();
            // The pointer stays valid while more records are inserted, since std::map does not
            // move its entries.
            current = &l.records[static_cast<uint32_t>(std::stoul(s.substr(11)))];
        } else if (s.rfind("(0004,1200) up ", 0) == 0) {
            l.first_root = number_after(s, " up ");
        } else if (current && s.rfind("(0004,1400) up ", 0) == 0) {
            current->next = number_after(s, " up ");
        } else if (current && s.rfind("(0004,1420) up ", 0) == 0) {
            current->lower = number_after(s, " up ");
        } else if (current && s.rfind("(0004,1410) US ", 0) == 0) {
            current->in_use = static_cast<int>(number_after(s, " US "));
        } else if (current && s.rfind("(0004,1430) CS ", 0) == 0) {
            current->type = bracketed(s);
        } else if (current && s.size() > 11 && s[0] == '(') {
            // A tag written as "(gggg,eeee)" takes 11 characters, which serve as the key. If a tag
            // appears twice in a record, the later value wins.
            attrs[s.substr(0, 11)] = bracketed(s);
        }
    }
    // No offset line follows the last record, so it has to be closed here or it would keep an
    // empty key.
    finish();
    return l;
}

// Both walks make their lines with this function, so they can be compared as plain strings. An
// image sits at depth 3 and gets six spaces: "      IMAGE 1.2.826.1.1.1.2 IMAGES\I2".
std::string describe(const std::string& type, const std::string& key, const std::string& file_id, int in_use,
                     int depth) {
    return std::string(2 * depth, ' ') + type + " " + key + (file_id.empty() ? "" : " " + file_id) +
           (in_use == 0 ? " inactive" : "");
}

// The tree dcmdump's listing describes, by its offsets.
void expected_walk(const listing& l, uint32_t offset, int depth, std::set<uint32_t>& seen,
                   std::vector<std::string>& out) {
    // Siblings are followed by the loop and lower levels by recursion, so a record's children come
    // before its next sibling. The set holds the offsets already visited and ends the walk on
    // damaged files whose offsets lead back.
    while (offset != 0 && seen.insert(offset).second) {
        auto it = l.records.find(offset);
        if (it == l.records.end()) return;
        const listed_record& r = it->second;
        out.push_back(describe(r.type, r.key, r.file_id, r.in_use, depth));
        // A record whose lower offset is its own has no children. This is the case that the test
        // of inactive records sets up.
        if (r.lower != 0 && r.lower != offset) expected_walk(l, r.lower, depth + 1, seen, out);
        offset = r.next;
    }
}

std::vector<std::string> expected_walk(const listing& l) {
    std::set<uint32_t> seen;
    std::vector<std::string> out;
    expected_walk(l, l.first_root, 0, seen, out);
    return out;
}

std::string text_of(dtk_directory_record_class& r, uint32_t tag) {
    // 65 bytes hold the longest UID, 64 characters, and a closing zero. The buffer starts zeroed
    // and the status of get_string is not looked at, so the caller cannot tell a missing attribute
    // from an empty one.
    char buf[65] = {0};
    r.get_string(tag, buf, sizeof buf);
    std::string s = buf;
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

// Each call of over moves the position kept in parent and fills child with the next record. Going
// down uses child as the parent of the next level, and this has to finish before the loop fills
// child again.
void walk_children(dtk_directory_record_class& parent, int depth, std::vector<std::string>& out) {
    dtk_directory_record_class child;
    while (dtk_directory_record_class::over(parent, child) == 0) {
        // One byte more than the length passed on, and zeroed first, because get_record_type adds
        // no closing zero when the type fills the whole length.
        char type[17] = {0};
        child.get_record_type(type, 16);
        std::string t = type;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        // The same choice of key by type as in read_listing. The two must stay in step, or equal
        // trees would compare as different.
        uint32_t key_tag = t == "PATIENT" ? 0x00100020 : t == "STUDY" ? 0x0020000D : t == "SERIES" ? 0x0020000E
                                                                                                      : 0x00041511;
        // The flag is reduced to 0 or 1, as describe cares only about whether it is 0.
        out.push_back(describe(t, text_of(child, key_tag), text_of(child, 0x00041500),
                               child.get_record_in_use_flag() == 0 ? 0 : 1, depth));
        walk_children(child, depth + 1, out);
    }
}

std::vector<std::string> our_walk(dtk_dicomdir_class& dir) {
    std::vector<std::string> out;
    dtk_directory_record_class patient;
    // The root position may be anywhere after earlier calls, so the walk starts by setting it
    // back.
    dir.rewind();
    while (dir.next_root_record(patient) == 0) {
        // Root records are written down as PATIENT without reading their type, and without a file
        // ID. This fits the files made in SetUp, which have patients at the root.
        out.push_back(describe("PATIENT", text_of(patient, 0x00100020), "", patient.get_record_in_use_flag() ? 1 : 0,
                               0));
        walk_children(patient, 1, out);
    }
    return out;
}

// Writes bytes into a copy of a file at an offset.
void patch(const std::string& path, uint32_t at, const std::vector<uint8_t>& bytes) {
    // The file keeps its length and only the given bytes change, so offsets found before a patch
    // still hold after it. A failed ASSERT leaves just this function, and the calling test goes
    // on.
    std::string data = rq_read_file(path);
    ASSERT_LE(at + bytes.size(), data.size());
    for (size_t i = 0; i < bytes.size(); ++i) data[at + i] = static_cast<char>(bytes[i]);
    ASSERT_TRUE(rq_write_file(path, data));
}

// Low byte first: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Makes a new DICOMDIR for each test from six small images and keeps dcmdump's listing of it, from
// which the tests take record offsets to check or patch.
class DtkDicomdirTest : public ::testing::Test {
protected:
    void SetUp() override {
        rq_run("mkdir -p '" + dir_.file("IMAGES") + "'");
        struct spec {
            const char *pid, *name, *study, *date, *series, *modality, *sop, *file;
        };
        // The rows share identifiers so that the levels branch: PID1 has two studies, the first of
        // them has two series, and the first of those has two images.
        const spec images[] = {
            {"PID1", "DOE^JOHN", "1.2.826.1.1", "20240115", "1.2.826.1.1.1", "CT", "1.2.826.1.1.1.1", "I1"},
            {"PID1", "DOE^JOHN", "1.2.826.1.1", "20240115", "1.2.826.1.1.1", "CT", "1.2.826.1.1.1.2", "I2"},
            {"PID1", "DOE^JOHN", "1.2.826.1.1", "20240115", "1.2.826.1.1.2", "MR", "1.2.826.1.1.2.1", "I3"},
            {"PID1", "DOE^JOHN", "1.2.826.1.2", "20240301", "1.2.826.1.2.1", "OT", "1.2.826.1.2.1.1", "I4"},
            {"PID2", "ROE^JANE", "1.2.826.2.1", "20230701", "1.2.826.2.1.1", "CT", "1.2.826.2.1.1.1", "I5"},
            {"PID3", "QUILL^IDA", "1.2.826.3.1", "20220101", "1.2.826.3.1.1", "OT", "1.2.826.3.1.1.1", "I6"},
        };
        for (const spec& s : images) {
            rq_image_fields m;
            m.patient_id = s.pid;
            m.patient_name = s.name;
            m.study_uid = s.study;
            m.study_date = s.date;
            m.series_uid = s.series;
            m.modality = s.modality;
            m.sop_uid = s.sop;
            ASSERT_TRUE(rq_write_image(dir_.file(std::string("IMAGES/") + s.file), m));
        }
        // Run inside the directory so that the DICOMDIR is created there and the file IDs are
        // relative to it, such as IMAGES\I2.
        ASSERT_EQ(rq_run("cd '" + dir_.path() + "' && dcmmkdir -q --recurse IMAGES"), 0);
        path_ = dir_.file("DICOMDIR");
        listing_ = read_listing(path_);
        // 3 patients, 4 studies, 5 series and 6 images, 18 records in all. If the tools produced
        // anything else, stopping here is clearer than a wrong offset in a later test.
        ASSERT_EQ(listing_.records.size(), 3u + 4u + 5u + 6u);
    }

    // Returns 0 if no record fits. That cannot be mistaken for a record, since a file of this kind
    // begins with its preamble.
    uint32_t offset_of(const std::string& type, const std::string& key) const {
        for (const auto& r : listing_.records)
            if (r.second.type == type && r.second.key == key) return r.first;
        return 0;
    }
    // The record's first three elements are (0004,1400), (0004,1410) and
    // (0004,1420), each in explicit VR little endian after the item header.
    void patch_next(uint32_t record, uint32_t value) { patch(path_, record + 16, le32(value)); }
    // The item header takes 8 bytes. The first element has 8 of header and 4 of value, so its
    // value is at 16 and the second element starts at 20. That one's value is at 28 and takes 2
    // bytes, which puts the third element at 30 and its value at 38.
    void patch_in_use(uint32_t record, uint16_t value) {
        patch(path_, record + 28, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    void patch_lower(uint32_t record, uint32_t value) { patch(path_, record + 38, le32(value)); }
    // Confirms the three tags at the places the patch functions count on, so that a different
    // layout stops the check before bytes are overwritten. Tags are little endian, so (0004,1400)
    // reads 04 00 00 14; the explicit length keeps the zero bytes.
    void check_layout(uint32_t record) {
        std::string data = rq_read_file(path_);
        ASSERT_EQ(data.substr(record + 8, 4), std::string("\x04\x00\x00\x14", 4));
        ASSERT_EQ(data.substr(record + 20, 4), std::string("\x04\x00\x10\x14", 4));
        ASSERT_EQ(data.substr(record + 30, 4), std::string("\x04\x00\x20\x14", 4));
    }

    rq_temp_dir dir_;
    std::string path_;
    // Describes the file as SetUp made it. A test that patches the file and wants to compare walks
    // has to read the listing again.
    listing listing_;
};

TEST_F(DtkDicomdirTest, WalkYieldsTheRecordsDcmdumpShows) {
    dtk_dicomdir_class dir;
    ASSERT_EQ(dir.read(path_.c_str()), 0);
    EXPECT_EQ(dir.has_file_set_id(), 1);
    // SetUp passes no file-set ID, so this is the default that dcmmkdir writes.
    EXPECT_STREQ(dir.get_file_set_id(), "DCMTK_MEDIA_DEMO");
    EXPECT_EQ(dir.has_file_set_descriptor_file_id(), 0);
    EXPECT_EQ(dir.get_consistency_flag(), 0);
    std::vector<std::string> expected = expected_walk(listing_);
    // Makes sure that the expected walk reaches each listed record. Otherwise two walks that both
    // stopped early could agree.
    ASSERT_EQ(expected.size(), listing_.records.size());
    EXPECT_EQ(our_walk(dir), expected);
    EXPECT_EQ(expected[0], "PATIENT PID1");
    EXPECT_NE(std::find(expected.begin(), expected.end(), "      IMAGE 1.2.826.1.1.1.2 IMAGES\\I2"), expected.end());

    // After the last root record, rewind starts the root level again; records
    // keep their nodes when the DICOMDIR object is gone.
    dtk_directory_record_class patient, study;
    // The walk above has used up the root level, and the position is still at its end.
    EXPECT_EQ(dir.next_root_record(patient), DTK_NO_MORE);
    EXPECT_EQ(dir.rewind(), 0);
    {
        // The directory object ends with this block while patient lives on. The calls after it
        // must still find the record's text and its children.
        dtk_dicomdir_class other;
        ASSERT_EQ(other.read(path_.c_str()), 0);
        ASSERT_EQ(other.next_root_record(patient), 0);
    }
    EXPECT_EQ(text_of(patient, 0x00100020), "PID1");
    ASSERT_EQ(dtk_directory_record_class::over(patient, study), 0);
    char type[8];
    // Filling the array first makes visible which bytes the call writes: with a length of 5, the
    // five letters of STUDY and nothing behind them.
    std::memset(type, 'x', sizeof type);
    study.get_record_type(type, 5);
    EXPECT_EQ(std::string(type, 8), "STUDYxxx");  // strncpy: no zero when the type fills the length
    // Each record keeps its own position among its children. After the rewind, over must give the
    // first study again.
    patient.rewind();
    dtk_directory_record_class study_again;
    ASSERT_EQ(dtk_directory_record_class::over(patient, study_again), 0);
    EXPECT_EQ(text_of(study_again, 0x0020000D), text_of(study, 0x0020000D));
}

TEST_F(DtkDicomdirTest, InactiveRecordsStayInTheWalk) {
    const uint32_t second = offset_of("PATIENT", "PID2");
    const uint32_t study = offset_of("STUDY", "1.2.826.1.2");
    const uint32_t image = offset_of("IMAGE", "1.2.826.1.1.2.1");
    // The offsets were taken from the listing of the unpatched file; the layout is checked for all
    // three before any byte is changed.
    for (uint32_t r : {second, study, image}) check_layout(r);
    patch_in_use(second, 0);
    // A study without lower level, and an inactive image pointing at itself.
    patch_lower(study, 0);
    patch_in_use(image, 0);
    // In an inactive record an offset to itself must not count as a loop. The next test puts the
    // same offset into an active image and expects the read to fail.
    patch_lower(image, image);
    // The expected walk has to come from the patched file. With its lower offset at 0, the study
    // 1.2.826.1.2 stays in the list, but its series and image are no longer reached.
    listing_ = read_listing(path_);
    ASSERT_EQ(listing_.records[second].in_use, 0);

    dtk_dicomdir_class dir;
    rq_log_capture log;
    ASSERT_EQ(dir.read(path_.c_str()), 0);
    std::vector<std::string> walk = our_walk(dir);
    EXPECT_EQ(walk, expected_walk(listing_));
    EXPECT_NE(std::find(walk.begin(), walk.end(), "PATIENT PID2 inactive"), walk.end());
    EXPECT_NE(std::find(walk.begin(), walk.end(), "      IMAGE 1.2.826.1.1.2.1 IMAGES\\I3 inactive"), walk.end());
    EXPECT_FALSE(log.contains("form a loop"));
}

TEST_F(DtkDicomdirTest, OffsetLoopsStopTheReadWithAReport) {
    const uint32_t i1 = offset_of("IMAGE", "1.2.826.1.1.1.1");
    const uint32_t i2 = offset_of("IMAGE", "1.2.826.1.1.1.2");
    const uint32_t series = offset_of("SERIES", "1.2.826.1.1.1");
    const uint32_t study = offset_of("STUDY", "1.2.826.1.1");
    const uint32_t patient = offset_of("PATIENT", "PID3");
    struct loop_case {
        const char* name;
        uint32_t record;
        // Chooses which offset of the record is overwritten with target.
        int field;  // 0 next, 1 lower
        uint32_t target;
    };
    // Kept so that each case starts from the intact file; otherwise the loops of earlier cases
    // would still be in it.
    const std::string original = rq_read_file(path_);
    // The order in which dcmmkdir lists the two images is not assumed. Whichever is followed by
    // the other is taken as the start, and the first case then makes the second image point back
    // to it.
    const uint32_t sibling = listing_.records[i1].next == i2 ? i1 : i2;
    const loop_case cases[] = {
        {"sibling chain back to its start", listing_.records[sibling].next, 0, sibling},
        {"series referring to its study", series, 1, study},
        {"root record followed by itself", patient, 0, patient},
        {"image referring to itself", i1, 1, i1},
    };
    for (const loop_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rq_write_file(path_, original));
        check_layout(c.record);
        if (c.field == 0) {
            patch_next(c.record, c.target);
        } else {
            patch_lower(c.record, c.target);
        }
        rq_log_capture log;
        dtk_dicomdir_class dir;
        // The read must come to an end and fail as a whole, with one line that names the loop and
        // one that says which step gave up.
        EXPECT_EQ(dir.read(path_.c_str()), DTK_FAILED);
        EXPECT_TRUE(log.contains("the offsets of the dicomdir form a loop")) << log.text();
        EXPECT_TRUE(log.contains("dtk_dicomdir_class::read: cannot rebuild directory record heirarchy, code is: 1"));
    }
}

TEST_F(DtkDicomdirTest, MalformedFilesGiveStatusCodesAndLogLines) {
    struct bad_case {
        const char* name;
        std::string bytes;  // empty: no file at all
        int result;
        const char* log;
    };
    std::string whole = rq_read_file(path_);
    // A directory with its header and offsets but without the record sequence. dump2dcm turns this
    // text into a real file, so the read gets past the opening and fails at the missing sequence.
    const std::string no_sequence_dump =
        "(0002,0001) OB 00\\01\n(0002,0002) UI =MediaStorageDirectoryStorage\n(0002,0003) UI [1.2.3]\n"
        "(0002,0010) UI =LittleEndianExplicit\n(0004,1200) UL 0\n(0004,1202) UL 0\n(0004,1212) US 0\n";
    ASSERT_TRUE(rq_write_file(dir_.file("nosq.dump"), no_sequence_dump));
    ASSERT_EQ(rq_run("dump2dcm '" + dir_.file("nosq.dump") + "' '" + dir_.file("nosq") + "' 2>/dev/null"), 0);
    const bad_case cases[] = {
        {"missing file", "", DTK_FILE_OPEN_FAILED, "error reading dicomdir file from disk"},
        {"no record sequence", rq_read_file(dir_.file("nosq")), DTK_FAILED,
         "cannot get directory_record_sequence from dicomdir, code is: 113"},
        {"cut in the middle of the records", whole.substr(0, whole.size() / 2), DTK_FAILED, "dtk_dicomdir_class::read"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file("BAD");
        // The cases share one path, so the file of the case before must be gone for an empty bytes
        // to mean a missing file.
        unlink(path.c_str());
        if (!c.bytes.empty()) { ASSERT_TRUE(rq_write_file(path, c.bytes)); }
        rq_log_capture log;
        dtk_dicomdir_class dir;
        EXPECT_EQ(dir.read(path.c_str()), c.result);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        dtk_directory_record_class r;
        // After a failed read the object can still be asked for records and reports that there are
        // none.
        EXPECT_EQ(dir.next_root_record(r), DTK_NO_MORE);
    }
    // Without a file-set ID the read goes on.
    rq_log_capture log;
    dtk_dicomdir_class dir;
    // The same file as in the second case above, now checked for the file-set ID. Its absence is
    // logged without ending the read, which fails later for want of the record sequence. The
    // getter then gives an empty string.
    EXPECT_EQ(dir.read(dir_.file("nosq").c_str()), DTK_FAILED);
    EXPECT_TRUE(log.contains("dtk_dicomdir_class::read: cannot get file_set_id from dicomdir, code is: 113"));
    EXPECT_EQ(dir.has_file_set_id(), 0);
    EXPECT_STREQ(dir.get_file_set_id(), "");
}

}  // namespace
