/*
 * Tests the file prefix that precedes a DICOM data set (preamble, DICM mark and group 2 elements),
 * the building of empty images and the positioning of raw pixel files. Prefixes are written to a
 * temporary directory, reopened and parsed back, and DCMTK serves as an independent reader and
 * writer. Where the file stands after a read matters as much as the result, because the data set
 * is read from that point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_tags.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"
#include "tests/dicom/support/dcmtk_support.h"

using namespace dsb;

namespace {

// The SOP class UID of CT Image Storage.
const char k_ct[] = "1.2.840.10008.5.1.4.1.1.2";

// Walks the elements by byte offset: the length of an element covers its header too, so adding it
// lands on the next header. A zero length would keep the loop on the same spot for good, so it
// ends the walk with -1, as an unreadable header does.
int count_elements(dicom_base_data_class& d) {
    int n = 0;
    uint32_t position = 0;
    while (position < d.get_length()) {
        dicom_element_cursor_class c;
        if (d.get_element_header(c, position) != 0) return -1;
        const uint32_t length = d.get_element_length(position);
        if (length == 0) return -1;
        position += length;
        ++n;
    }
    return n;
}

// Fetches a group 2 element as text. The return code is dropped; the seed is a text no test
// expects, so a fetch that fails without touching it cannot pass for a match.
norva_string_class text_of(dicom_base_data_class& d, uint16_t element) {
    norva_string_class s("<absent>");
    d.get_string(dicom_string_tag_class(2, element), s);
    return s;
}

class DicomFilePrefix : public ::testing::Test {
protected:
    // Writes the prefix and then the data set through the same open file, so the data set starts
    // right where the prefix ends. EXPECT is used because the ASSERT macros cannot be used in a
    // function that returns a value.
    std::string write_file(dicom_file_prefix_class& prefix, const std::string& data_set) {
        const std::string path = dir_.file("out.dcm");
        norva_file_class f;
        EXPECT_EQ(f.open(path.c_str(), 0x0301, 0666), 0);
        EXPECT_EQ(prefix.write(f), 0);
        EXPECT_EQ(f.write(data_set.data(), static_cast<int32_t>(data_set.size())), static_cast<int32_t>(data_set.size()));
        return path;
    }
    // Closes the previous file first, so that looping tests can reuse file_. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void open(const std::string& path) {
        file_.close();
        ASSERT_EQ(file_.open(path.c_str(), 0, 0), 0);
    }
    rq_temp_dir dir_;
    norva_file_class file_;
};

TEST_F(DicomFilePrefix, StandardPrefixRoundTripsAndDcmtkAgrees) {
    dicom_data_class d(2, 2);
    d.set_uid(DICOM_tag_sop_class_uid, k_ct);
    d.set_uid(DICOM_tag_sop_instance_uid, "1.2.3.4.5");
    d.set_string(DICOM_tag_modality, "CT");
    // The SOP class and instance UIDs in d come back below as (0002,0002) and (0002,0003); the
    // second argument becomes the transfer syntax (0002,0010), here explicit little endian.
    dicom_file_prefix_class prefix(d, "1.2.840.10008.1.2.1");
    const std::string data_set = text(0x0008, 0x0060, "CS", "CT", k_ele);
    const std::string path = write_file(prefix, data_set);
    const std::string bytes = rq_read_file(path);
    // 144 is 128 bytes of preamble, 4 of DICM and 12 for the group length element: tag 4, value
    // type 2, length 2, value 4.
    ASSERT_GE(bytes.size(), 144u);
    EXPECT_EQ(bytes.substr(0, 128), std::string(128, '\0'));
    EXPECT_EQ(bytes.substr(128, 4), "DICM");
    // "DUREZ30" padded with one blank.
    EXPECT_NE(bytes.find(std::string("\x02\x00\x16\x00" "AE\x08\x00" "DUREZ30 ", 16)), std::string::npos);

    open(path);
    dicom_file_prefix_class back;
    ASSERT_EQ(back.read(file_), 0);
    EXPECT_EQ(back.get_prefix_style(), DICOM_PREFIX_STANDARD);
    // The group length counts as one of the eight, since it is kept in the meta group when a
    // standard prefix is read.
    EXPECT_EQ(count_elements(back.meta_group), 8);
    EXPECT_EQ(text_of(back.meta_group, 0x0002), k_ct);
    EXPECT_EQ(text_of(back.meta_group, 0x0003), "1.2.3.4.5");
    EXPECT_EQ(text_of(back.meta_group, 0x0010), "1.2.840.10008.1.2.1");
    EXPECT_EQ(text_of(back.meta_group, 0x0012), "1.2.124.806417.1.1");
    EXPECT_EQ(text_of(back.meta_group, 0x0013), "NORVA22JAN97");
    EXPECT_EQ(text_of(back.meta_group, 0x0016), "DUREZ30");
    uint32_t group_length = 0;
    ASSERT_EQ(back.meta_group.get_long(DICOM_tag_file_group_length, group_length), 0);
    // The group length counts the bytes after its own 12-byte element, so those 12 are added back.
    // With the 132 bytes of preamble and DICM this gives the first byte of the data set, which is
    // where read must stop.
    EXPECT_EQ(file_.lseek(0, SEEK_CUR), static_cast<int64_t>(132 + group_length + 12));
    EXPECT_EQ(group_length + 12, back.meta_group.get_length());

    // The requirement stands below the round trip, so the checks above do not depend on DCMTK
    // being there.
    RQ_REQUIRE_DCMTK();
    int status = 0;
    std::string raw;
    // With +fo dcmdump accepts only files with a meta header and does not fall back to a bare data
    // set, so status 0 means that it took the prefix.
    dcmtk::dump(path, "+fo -M", &status, &raw);
    EXPECT_EQ(status, 0) << raw;
    EXPECT_NE(raw.find("(0002,0013) SH [NORVA22JAN97]"), std::string::npos) << raw;
    EXPECT_NE(raw.find("(0008,0060) CS [CT]"), std::string::npos) << raw;
}

TEST_F(DicomFilePrefix, ReadsWhatDcmtkWrites) {
    RQ_REQUIRE_DCMTK();
    const std::string dump = dir_.file("in.dump");
    ASSERT_TRUE(rq_write_file(dump, "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [9.8.7]\n"
                                    "(0010,0010) PN [X^Y]\n"));
    const std::string path = dir_.file("tk.dcm");
    // The +tb option asks for explicit big endian. The meta group stays little endian whatever the
    // transfer syntax, so read must parse it in that order although the data set behind it uses
    // the other.
    ASSERT_EQ(rq_run("dump2dcm -q +tb " + dcmtk::quote(dump) + " " + dcmtk::quote(path)), 0);
    open(path);
    dicom_file_prefix_class prefix;
    ASSERT_EQ(prefix.read(file_), 0);
    EXPECT_EQ(text_of(prefix.meta_group, 0x0010), "1.2.840.10008.1.2.2");
    EXPECT_EQ(text_of(prefix.meta_group, 0x0003), "9.8.7");
    dicom_char_array_class version;
    ASSERT_EQ(prefix.meta_group.get_char_array(DICOM_tag_file_meta_information_version, version), 0);
    // The version is a binary value of two bytes, 0 and 1, so it is fetched as an array and not as
    // text.
    ASSERT_EQ(version.length(), 2u);
    EXPECT_EQ(version[1], 1);
    // The data set follows: big endian (0008,0016).
    char first[4];
    ASSERT_EQ(file_.read(first, 4), 4);
    EXPECT_EQ(std::string(first, 4), std::string("\x00\x08\x00\x16", 4));
}

TEST_F(DicomFilePrefix, OldStyleHasNoPreambleAndAnImplicitMetaGroup) {
    dicom_file_prefix_class prefix("1.2.3", "4.5.6", "1.2.840.10008.1.2", "7.8", "V1", "AE1");
    // Taking the preamble away is what switches the prefix to the old style; the constructor's
    // arguments stay the same.
    ASSERT_EQ(prefix.set_preamble(nullptr, 0), 0);
    EXPECT_EQ(prefix.get_prefix_style(), DICOM_PREFIX_OLD_STYLE);
    const std::string path = write_file(prefix, "");
    const std::string bytes = rq_read_file(path);
    EXPECT_EQ(bytes.substr(0, 4), "DICM");
    // The group length element is in implicit form: the tag, a four-byte length of 4 and no value
    // type. Its value is the file size less 16, which is 4 bytes of DICM and the 12 of this
    // element.
    EXPECT_EQ(bytes.substr(4, 12), std::string("\x02\x00\x00\x00\x04\x00\x00\x00", 8) + u32(static_cast<uint32_t>(bytes.size() - 16), k_ile));

    rq_log_capture cap(7);
    open(path);
    dicom_file_prefix_class back;
    ASSERT_EQ(back.read(file_), 0);
    EXPECT_TRUE(cap.contains("dicom_file_prefix_class::read: DICM prefix before preamble, assuming old style prefix"));
    EXPECT_EQ(back.get_prefix_style(), DICOM_PREFIX_OLD_STYLE);
    EXPECT_EQ(count_elements(back.meta_group), 7);  // the group length is skipped
    EXPECT_EQ(text_of(back.meta_group, 0x0013), "V1");
    EXPECT_EQ(text_of(back.meta_group, 0x0016), "AE1");
}

TEST_F(DicomFilePrefix, FilesWithoutPrefixLeaveThePositionAlone) {
    // The smallest complete prefix is 132 bytes, so 131 is one short. Exactly 132 bytes is a
    // success with an empty meta group, although the log notes that no further group number could
    // be read.
    struct {
        std::string bytes;
        int result;
        const char* log;
    } cases[] = {
        {std::string(131, 'x'), -1, "File is not big enough to have a preamble"},
        {us(0x0028, 0x0010, 1, k_ile) + std::string(200, '\0'), -1, "No DICM sequence before or after preamble."},
        {std::string(128, '\0') + "DICM", 0, "could not retreive next group number"},
        {"DI", -1, "Could not read first four bytes of file."},
    };
    for (const auto& c : cases) {
        rq_log_capture cap(7);
        const std::string path = dir_.file("p.bin");
        ASSERT_TRUE(rq_write_file(path, c.bytes));
        open(path);
        dicom_file_prefix_class prefix;
        EXPECT_EQ(prefix.read(file_), c.result);
        EXPECT_TRUE(cap.contains(c.log)) << c.log;
        // When no prefix is found the file must be back at its start, so that the caller can still
        // read it as a bare data set.
        if (c.result == -1) { EXPECT_EQ(file_.lseek(0, SEEK_CUR), 0); }
        if (c.result == 0) { EXPECT_EQ(prefix.meta_group.get_length(), 0u); }
    }
}

TEST_F(DicomFilePrefix, OddMetaGroupsAreReadAsFarAsTheyMakeSense) {
    const enc x = k_ele;
    const std::string head = std::string(128, '\0') + "DICM";
    // A result of -2 means that DICM was found but the meta group is broken, as opposed to -1 for
    // no prefix at all. The stop of 26 is an 8-byte header plus a 17-character UID padded to 18.
    // The stop of 28 is 8 + 8 for the FD element and 8 + 4 for the padded "1.2". For failures stop
    // is not checked.
    struct {
        std::string meta;
        int result;
        const char* log;
        uint32_t stop;  // where the file stands afterwards, after the head
    } cases[] = {
        // Not ascending: the second element starts the data set.
        {text(2, 0x0010, "UI", "1.2.840.10008.1.2", x) + text(2, 0x0002, "UI", "1.2", x), 0,
         "Group 2 element but not ascending, treating as part of file body", 26},
        // An FD value is named and skipped; reading goes on.
        {element(2, 0x0005, "FD", std::string(8, '\0'), x) + text(2, 0x0010, "UI", "1.2", x) + us(8, 0, 0, x), 0,
         "Unhandled value type in header, VR is FD", 28},
        // A length past the end of the file.
        {header(2, 0x0001, "OB", 0x10000000, x) + "ab", -2, "runs past the end of the file", 0},
        // Cut inside a header.
        {text(2, 0x0010, "UI", "1.2", x) + std::string("\x02\x00", 2), -2, "Could not find element for a group 2 item", 0},
    };
    for (const auto& c : cases) {
        rq_log_capture cap(7);
        const std::string path = dir_.file("m.dcm");
        ASSERT_TRUE(rq_write_file(path, head + c.meta));
        open(path);
        dicom_file_prefix_class prefix;
        EXPECT_EQ(prefix.read(file_), c.result) << c.log;
        EXPECT_TRUE(cap.contains(c.log)) << c.log << "\n" << cap.text();
        if (c.result == 0) { EXPECT_EQ(file_.lseek(0, SEEK_CUR), static_cast<int64_t>(head.size() + c.stop)) << c.log; }
    }
}

TEST_F(DicomFilePrefix, PreambleAndRefusedWrites) {
    dicom_file_prefix_class prefix("1.2", "3.4", "1.2.840.10008.1.2", "5.6", "V", "A");
    const std::string bytes(129, 'p');
    // One byte over the limit of 128 is refused outright, not cut, and the preamble keeps its
    // zeros.
    EXPECT_EQ(prefix.set_preamble(bytes.data(), 129), -1);
    EXPECT_EQ(prefix.get_preamble()[0], 0);
    // A shorter preamble is filled up with zeros to 128 bytes.
    ASSERT_EQ(prefix.set_preamble("0123456789", 10), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefix.get_preamble()), 128), "0123456789" + std::string(118, '\0'));

    // A meta group holding a stranger is not written, and that is a failure.
    prefix.meta_group.set_string(DICOM_tag_modality, "CT");
    norva_file_class f;
    const std::string path = dir_.file("bad.dcm");
    ASSERT_EQ(f.open(path.c_str(), 0x0301, 0666), 0);
    EXPECT_EQ(prefix.write(f), -1);
}

TEST(DicomImage, MakeImageFillsTheClassesAttributes) {
    dicom_image_class cr(2, 1);
    ASSERT_EQ(cr.make_image("1.2.840.10008.5.1.4.1.1.1", "1.2.3"), 0);
    EXPECT_EQ(count_elements(cr), 27);
    // Starts at 9 so that the 0 below has to come from the element. Attributes without a known
    // value are still present, which is why fetching them returns 0.
    uint16_t rows = 9;
    EXPECT_EQ(cr.get_short(DICOM_tag_rows, rows), 0);
    EXPECT_EQ(rows, 0);
    norva_string_class s;
    EXPECT_EQ(cr.get_string(DICOM_tag_sop_instance_uid, s), 0);
    EXPECT_EQ(s, "1.2.3");
    EXPECT_EQ(cr.get_string(DICOM_tag_view_position, s), 0);
    EXPECT_EQ(s, "");

    dicom_image_class nm(2, 1);
    ASSERT_EQ(nm.make_image("1.2.840.10008.5.1.4.1.1.5", "1.2.4"), 0);
    // A value that points to a tag is held as pairs of 16-bit numbers, group first, so the single
    // tag (0018,1063) gives a count of 2.
    dicom_short_array_class at;
    ASSERT_EQ(nm.get_short_array(DICOM_tag_frame_increment_pointer, at), 0);
    ASSERT_EQ(at.count(), 2u);
    EXPECT_EQ(at[0], 0x0018);
    EXPECT_EQ(at[1], 0x1063);
    EXPECT_EQ(nm.get_string(DICOM_tag_number_of_frames, s), 0);
    EXPECT_EQ(s, "1");

    rq_log_capture cap(7);
    dicom_image_class other(2, 1);
    EXPECT_EQ(other.make_image("1.2.840.10008.5.1.4.1.1.12", "1.2.5"), -1);
    EXPECT_TRUE(cap.contains("dicom_image_class::make_image: SOP class 1.2.840.10008.5.1.4.1.1.12 not supported."));
    // An unsupported SOP class must leave no half-built image behind.
    EXPECT_EQ(other.get_length(), 0u);
}

TEST(DicomImage, PixelFilesArePositionedAtTheFirstPixel) {
    rq_temp_dir dir;
    // A file with the PIXL mark at byte 128 is left at 256, and others at 0. The first case is too
    // short to hold the mark, the last is long enough but lacks it. The return value is 0 in each
    // case, so the position alone tells them apart.
    struct {
        std::string bytes;
        int64_t position;
    } cases[] = {
        {std::string(100, 'x'), 0},
        {std::string(128, 'x') + "PIXL" + std::string(200, 'y'), 256},
        {std::string(400, 'x'), 0},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("pix.raw");
        ASSERT_TRUE(rq_write_file(path, c.bytes));
        norva_file_class f;
        ASSERT_EQ(f.open(path.c_str(), 0, 0), 0);
        EXPECT_EQ(durez30_identify_pixel_file(f), 0);
        EXPECT_EQ(f.lseek(0, SEEK_CUR), c.position);
    }
}

}  // namespace
