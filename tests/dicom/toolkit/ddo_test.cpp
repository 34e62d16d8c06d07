/*
 * Exercises dtk_ddo_class, the object that ties a DICOM data set to its file header, and
 * dtk_ddo_iterator_class, which steps through its elements. Most tests build encoded bytes with
 * the dataset_builder helpers or fill a ddo through its setters, pass them through a file or a
 * wrapper, and compare what comes back. Reading is tried both as a full read and as a smart read,
 * which leaves late data in the file, and the two must give the same status and values. Tests that
 * expect a failure check the status code and often the captured log line too. Each test makes its
 * own objects and temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

// Set as the SOP class of a ddo, this makes the iterator enter sequences. The iterator test below
// sets 1.2.3 instead for contrast, and there the same sequence is listed as one closed element.
const char k_sr[] = "1.2.840.10008.5.1.4.1.1.88.1";

TEST(DtkDdo, DefaultsAndWrapping) {
    dtk_ddo_class ddo;
    EXPECT_STREQ(ddo.get_transfer_syntax_uid(), "1.2.840.10008.1.2");
    EXPECT_STREQ(ddo.get_implementation_class_uid(), "1.2.124.806417.1.1");
    EXPECT_STREQ(ddo.get_implementation_version_name(), "NORVA22JAN97");
    EXPECT_STREQ(ddo.get_sop_class_uid(), "");
    EXPECT_STREQ(ddo.get_source_ae_title(), "");
    // The preamble is 128 raw bytes, not a C string. Both sides are built with an explicit length,
    // because a comparison that stopped at the first zero would look at nothing.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ddo.get_preamble()), 128), std::string(128, '\0'));
    // VR type 1 and byte order 2 go with the default syntax 1.2.840.10008.1.2, implicit VR little
    // endian. The wrapped data set below ends with byte order 1 under 1.2.840.10008.1.2.2, which
    // is big endian.
    EXPECT_EQ(ddo.get_data_object()->get_vr_type(), 1);
    EXPECT_EQ(ddo.get_data_object()->get_byte_order(), 2);

    // The test keeps using this pointer after the wrapper has it and does not delete it. The byte
    // order check below therefore also proves that the wrapper converts this very object in place
    // instead of working on a copy.
    auto* data = new dicom_data_class(2, 1);
    // 64 characters is the longest UID that DICOM allows, so the value must survive whole where a
    // buffer without room for the closing zero would lose its last digit.
    const std::string uid64(64, '7');
    data->set_uid(DICOM_tag_sop_instance_uid, uid64.c_str());
    data->set_string(DICOM_tag_modality, "CT");
    dtk_ddo_class wrapped(data, "1.2.840.10008.1.2.2", 1);
    // The header UIDs are taken from the data set. No SOP class element was put into it, so that
    // getter gives an empty string and not a null pointer.
    EXPECT_STREQ(wrapped.get_sop_class_uid(), "");
    EXPECT_EQ(std::string(wrapped.get_sop_instance_uid()), uid64);
    EXPECT_EQ(data->get_byte_order(), 1);  // re-encoded to the syntax
    norva_string_class s;
    EXPECT_EQ(wrapped.get_string(0x00080060, s), DTK_OK);
    EXPECT_EQ(s, "CT");
    // The size passed to get_string counts the closing zero. With 2 bytes, "CT" is cut to "C", and
    // the call still reports DTK_OK, so a caller cannot learn from the status that text was lost.
    char buffer[2] = {'x', 'x'};
    EXPECT_EQ(wrapped.get_string(0x00080060, buffer, 2), DTK_OK);
    EXPECT_STREQ(buffer, "C");
    // A missing element leaves the caller's buffer as it was, which is why the earlier "C" is
    // still there.
    EXPECT_EQ(wrapped.get_string(0x00100010, buffer, 2), DTK_ATTRIBUTE_FAILED);
    EXPECT_STREQ(buffer, "C");
    EXPECT_EQ(dtk_get_string(nullptr, 0x00080060, buffer, 2), DTK_NULL_DDO);
    // The version name is limited to 16 characters, and a longer one is cut without an error. The
    // same limit shows for the AE title in the next test.
    wrapped.set_implementation_version_name("A_VERY_LONG_VERSION_NAME");
    EXPECT_STREQ(wrapped.get_implementation_version_name(), "A_VERY_LONG_VERS");
    // The answer does not follow from the prefix 1.2.840.10008.1.2.4. alone: .57 gives 1, while
    // .80 and .500 under the same prefix give 0.
    EXPECT_EQ(dtk_is_encapsulated_transfer_syntax("1.2.840.10008.1.2.4.57"), 1);
    EXPECT_EQ(dtk_is_encapsulated_transfer_syntax("1.2.840.10008.1.2.4.80"), 0);
    EXPECT_EQ(dtk_is_encapsulated_transfer_syntax("1.2.840.10008.1.2.4.500"), 0);
}

// Builds a ddo through its setters, writes it, writes it again from a smart read, and then reads
// the result back in both modes.
TEST(DtkDdo, WriteThenReadGivesTheHeaderAndDataBack) {
    rq_temp_dir dir;
    const std::string path = dir.file("w.dcm");
    dtk_ddo_class ddo;
    ddo.set_sop_class_uid("1.2.840.10008.5.1.4.1.1.7");
    ddo.set_sop_instance_uid("1.2.3.4");
    // Longer than the 16 characters an AE title may have. The value read back further down is the
    // first 16, "STATION_AE_TITLE".
    ddo.set_source_ae_title("STATION_AE_TITLE_TOO_LONG");
    // get_preamble hands out the ddo's own buffer, so a byte changed here must turn up as the
    // first byte of the written file.
    ddo.get_preamble()[0] = 'P';
    ddo.set_uid(0x00080016, "1.2.840.10008.5.1.4.1.1.7");
    // Tags are given as one number, the group in the high half and the element in the low half:
    // 0x00100010 is (0010,0010).
    ddo.set_string(0x00100010, "DOE^JANE");
    ddo.set_short(0x00280010, 12);
    // Pixel data past the first read window, which a smart read leaves in
    // the file.
    auto* pixels = static_cast<unsigned char*>(std::malloc(200000));
    // Multiplying by 7 and keeping the low byte runs through all 256 values before repeating,
    // since 7 and 256 share no factor. A block shifted by a few bytes would therefore show up in
    // the comparison of the files.
    for (int i = 0; i < 200000; ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    // The buffer goes to the data set here, and the test neither touches nor frees it afterwards.
    ASSERT_EQ(ddo.get_data_object()->set_native_pixel_data(pixels, 200000, 200000), 0);
    ASSERT_EQ(ddo.write(path.c_str()), DTK_OK);
    const std::string bytes = rq_read_file(path);
    EXPECT_EQ(bytes[0], 'P');
    {
        // Written over the file it still reads its pixel data from.
        dtk_ddo_class itself;
        // After the smart read the pixel data still sits in the file at path. A write that emptied
        // this file before fetching the pixels would destroy its own source.
        ASSERT_EQ(itself.read_smart(path.c_str()), DTK_OK);
        ASSERT_EQ(itself.write(path.c_str()), DTK_OK);
        EXPECT_EQ(rq_read_file(path).substr(128), bytes.substr(128));  // the preamble is not read
    }

    // The file read here is the one rewritten above, so the header has been through two writes.
    // Pass 0 uses read and pass 1 read_smart, and a caller must not be able to tell them apart by
    // these values.
    for (int smart = 0; smart < 2; ++smart) {
        dtk_ddo_class back;
        ASSERT_EQ(smart ? back.read_smart(path.c_str()) : back.read(path.c_str()), DTK_OK);
        EXPECT_STREQ(back.get_sop_class_uid(), "1.2.840.10008.5.1.4.1.1.7");
        EXPECT_STREQ(back.get_sop_instance_uid(), "1.2.3.4");
        EXPECT_STREQ(back.get_transfer_syntax_uid(), "1.2.840.10008.1.2");
        EXPECT_STREQ(back.get_implementation_class_uid(), "1.2.124.806417.1.1");
        EXPECT_STREQ(back.get_implementation_version_name(), "NORVA22JAN97");
        EXPECT_STREQ(back.get_source_ae_title(), "STATION_AE_TITLE");
        norva_string_class s;
        EXPECT_EQ(back.get_string(0x00100010, s), DTK_OK);
        EXPECT_EQ(s, "DOE^JANE");
        int16_t rows = 0;
        EXPECT_EQ(back.get_short(0x00280010, rows), DTK_OK);
        EXPECT_EQ(rows, 12);
    }
}

TEST(DtkDdo, MissingFilesAndFilesWithoutPrefix) {
    rq_temp_dir dir;
    rq_log_capture cap(7);
    dtk_ddo_class ddo;
    // Both modes return the same code for a missing file, but only read logs a line under its own
    // name. The log is cleared in between so that the second check sees just what read_smart adds.
    EXPECT_EQ(ddo.read(dir.file("none.dcm").c_str()), DTK_FILE_OPEN_FAILED);
    EXPECT_TRUE(cap.contains("dtk_ddo_class::read: failed to open \"" + dir.file("none.dcm") + "\" for reading"));
    cap.clear();
    EXPECT_EQ(ddo.read_smart(dir.file("none.dcm").c_str()), DTK_FILE_OPEN_FAILED);
    EXPECT_FALSE(cap.contains("dtk_ddo_class::read_smart"));

    // A bare big-endian data set is read in the syntax the ddo already has.
    const std::string raw = dir.file("raw.bin");
    ASSERT_TRUE(rq_write_file(raw, text(0x0008, 0x0060, "CS", "MR", k_ebe) + us(0x0028, 0x0010, 0x0102, k_ebe) +
                                       std::string(150, '\0').substr(0, 0)));
    // This has to come before the read. Without a prefix the file does not tell its own encoding,
    // so the reader depends on the syntax held by the ddo. The file is only 20 bytes long, too
    // short even for the 128 byte preamble and "DICM".
    ASSERT_EQ(ddo.set_transfer_syntax_uid("1.2.840.10008.1.2.2"), 0);
    ASSERT_EQ(ddo.read(raw.c_str()), DTK_OK);
    EXPECT_TRUE(cap.contains("dtk_ddo_class::read: reading of prefix failed for \"" + raw +
                             "\", ignoring and assuming file is little endian implicit"));
    int16_t rows = 0;
    EXPECT_EQ(ddo.get_short(0x00280010, rows), DTK_OK);
    // The two bytes of the value differ on purpose: read in the wrong byte order, 0x0102 (258)
    // would come out as 0x0201 (513).
    EXPECT_EQ(rows, 0x0102);

    // A prefix whose version name is empty keeps the ddo's.
    dicom_file_prefix_class prefix("1.2", "3.4", "1.2.840.10008.1.2", "5.6", "", "");
    const std::string path = dir.file("p.dcm");
    {
        // The block ends the life of the file object before the same path is opened again for
        // reading.
        norva_file_class f;
        ASSERT_EQ(f.open(path.c_str(), 0x0301, 0666), 0);
        ASSERT_EQ(prefix.write(f), 0);
        // The data set must be encoded in the syntax the prefix announces, here implicit VR little
        // endian.
        const std::string ds = us(0x0028, 0x0010, 5, k_ile);
        f.write(ds.data(), static_cast<int32_t>(ds.size()));
    }
    dtk_ddo_class fresh;
    ASSERT_EQ(fresh.read(path.c_str()), DTK_OK);
    // Header fields are taken over one by one. The empty version name leaves the default in place,
    // while the class UID "5.6" from the file replaces the default one.
    EXPECT_STREQ(fresh.get_implementation_version_name(), "NORVA22JAN97");
    EXPECT_STREQ(fresh.get_implementation_class_uid(), "5.6");
}

// Each damaged file must end in DTK_FAILED in both read modes, with a log line that quotes the
// path so that the file can be found.
TEST(DtkDdo, BadFilesGiveAClearFailureNamingTheFile) {
    rq_temp_dir dir;
    const std::string preamble = std::string(128, '\0') + "DICM";
    // The UID has 19 characters and DICOM values have even length, so a zero byte pads it to 20.
    // The explicit length is needed because the string would otherwise end before that zero.
    const std::string meta = element(2, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20), k_ele);
    // Valid elements placed in front of the damage, so that the reader has already accepted part
    // of the data set when it meets the fault.
    const std::string good = text(0x0008, 0x0060, "CS", "CT", k_ele) + us(0x0028, 0x0010, 2, k_ele);
    std::string deep;
    // Opens 2000 sequences, each with one item, all of undefined length and none closed. A reader
    // that called itself for each level without a limit could run out of stack here; the test
    // wants a plain failure status.
    for (int i = 0; i < 2000; ++i) deep += header(0x0008, 0x1140, "SQ", k_undefined, k_ele) + header(0xFFFE, 0xE000, "", k_undefined, k_ele);
    // Several cases promise more bytes than follow: 40 with 3 present, and 100000 with 2 present.
    // In the last one the meta element takes 8 bytes of header and 20 of value, so cutting it at
    // 20 leaves 12 bytes of the UID.
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", preamble + meta + good + header(0x0028, 0x0030, "DS", 40, k_ele) + "0.5"},
        {"garbage after the preamble", preamble + std::string("\x13\x37\xFF\xFF\x01\x02\x03\x04garbage!", 16)},
        {"length past the end", preamble + meta + good + header(0x7FE0, 0x0010, "OW", 100000, k_ele) + "ab"},
        {"sequence never closed", preamble + meta + good + header(0x0040, 0x0275, "SQ", k_undefined, k_ele) +
                                      item(us(0x0028, 0x0010, 1, k_ele), k_ele)},
        {"nested thousands deep", preamble + meta + deep},
        {"meta group cut short", preamble + meta.substr(0, 20)},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.dcm");
        ASSERT_TRUE(rq_write_file(path, c.bytes));
        for (int smart = 0; smart < 2; ++smart) {
            // A new capture and a new ddo for each mode, so that a message or state left by read
            // cannot make the check of read_smart pass.
            rq_log_capture cap(7);
            dtk_ddo_class ddo;
            EXPECT_EQ(smart ? ddo.read_smart(path.c_str()) : ddo.read(path.c_str()), DTK_FAILED) << c.what << smart;
            EXPECT_TRUE(cap.contains("\"" + path + "\"")) << c.what << smart << "\n" << cap.text();
        }
    }
}

TEST(DtkDdo, PrivateBlocks) {
    rq_log_capture cap(7);
    dtk_ddo_class ddo;
    // Group 0008 is even and so not private. The next call has an odd group, but its element
    // 0x0100 is 256, one more than the largest number accepted.
    EXPECT_EQ(ddo.set_private_string(0x00080010, "ABC", "v", "lo"), DTK_PRIVATE_TAG_REFUSED);
    EXPECT_EQ(ddo.set_private_string(0x00290100, "ABC", "v", "lo"), DTK_PRIVATE_TAG_REFUSED);
    EXPECT_TRUE(cap.contains("dtk_ddo_class::set_private_string: the private element number must be less than 256"));
    // Cleared because the call above logged the "less than 256" text. The next tag breaks both
    // rules, and the absence of that text then proves that the group is checked first and ends the
    // call.
    cap.clear();
    EXPECT_EQ(ddo.set_private_string(0x00280100, "ABC", "v", "lo"), DTK_PRIVATE_TAG_REFUSED);
    EXPECT_TRUE(cap.contains("the private group number must be an odd value"));
    EXPECT_FALSE(cap.contains("less than 256"));

    // The element number counts within the creator's block and is not the final address. The
    // creator "ABC" takes slot 0x10, so (0029,0010) holds its name, and element 0x10 of the block
    // lands at 0x10 * 256 + 0x10, which is (0029,1010).
    ASSERT_EQ(ddo.set_private_string(0x00290010, "ABC", "first", "lo"), DTK_OK);
    norva_string_class s;
    EXPECT_EQ(ddo.get_string(0x00290010, s), DTK_OK);
    EXPECT_EQ(s, "ABC");
    EXPECT_EQ(ddo.get_string(0x00291010, s), DTK_OK);
    EXPECT_EQ(s, "first");
    ASSERT_EQ(ddo.set_private_string(0x00290011, "abc", "second", "LO"), DTK_OK);  // upper case: default VR
    EXPECT_TRUE(cap.contains("the requested vr is not a known value, a default vr will be used"));
    // Creator names are compared without regard to case: "Abc" was never stored in that spelling,
    // yet the value is found. VR names are different, as "LO" was not recognised above while "lo"
    // was.
    EXPECT_EQ(ddo.get_private_string(0x00290011, "Abc", s), DTK_OK);
    EXPECT_EQ(s, "second");
    EXPECT_EQ(ddo.get_private_string(0x00290011, "XYZ", s), DTK_ATTRIBUTE_FAILED);

    // The search for a creator stops at the first free slot.
    dtk_ddo_class gap;
    // Slot 0x10 stays empty and the creator sits in 0x11, so a search that starts at 0x10 ends
    // before it gets there. Creators must therefore fill the slots without gaps to be found.
    gap.set_string(0x00290011, "ABC");
    EXPECT_EQ(gap.get_private_string(0x00290001, "ABC", s), DTK_ATTRIBUTE_FAILED);

    // Every slot taken by others: no block.
    dtk_ddo_class full;
    // Takes the 239 slots from 0x10 to 0xFE with names of their own, "C16" to "C254". Slot 0xFF
    // stays free, and the call below must still fail, so the allocation does not hand that one
    // out.
    for (uint32_t n = 0x10; n <= 0xFE; ++n) full.set_string(0x00310000 | n, ("C" + std::to_string(n)).c_str());
    cap.clear();
    // A full group is reported as DTK_ATTRIBUTE_FAILED, unlike a tag that breaks the rules, which
    // is refused. Two lines are logged, one by the allocation and one by its caller.
    EXPECT_EQ(full.set_private_string(0x00310001, "NEW", "v", "lo"), DTK_ATTRIBUTE_FAILED);
    EXPECT_TRUE(cap.contains("allocate_private_blocknumber: there must be 256 tags in this group.  "
                             "Can't find a place to write the markup objects"));
    EXPECT_TRUE(cap.contains("dtk_ddo_class::set_private_string: unable to allocate private element block"));
}

TEST(DtkDdo, SequencesThroughTheWrappers) {
    dtk_ddo_class ddo;
    dtk_seq_class seq;
    for (const char* uid : {"1.1", "1.2"}) {
        // The item is destroyed at the end of each pass, so the sequence has to keep the contents
        // beyond the life of the wrapper that was added.
        dtk_item_class item;
        ASSERT_EQ(item.set_uid(0x00081155, uid), DTK_OK);
        ASSERT_EQ(seq.add_item(item), DTK_OK);
    }
    ASSERT_EQ(ddo.set_sequence(0x00081140, seq), DTK_OK);
    dtk_seq_class read;
    ASSERT_EQ(ddo.get_sequence(0x00081140, read), DTK_OK);
    dtk_item_class item;
    // Joining the UIDs with ";" lets one comparison check the order, the number and the values of
    // the items.
    std::string seen;
    // At the end next_item gives one status other than DTK_OK and goes back to the start. Code
    // that ignored this status would go round the same items again.
    while (read.next_item(item) == DTK_OK) {
        norva_string_class s;
        ASSERT_EQ(item.get_string(0x00081155, s), DTK_OK);
        seen += s.str() + ";";
    }
    EXPECT_EQ(seen, "1.1;1.2;");
    EXPECT_EQ(read.next_item(item), DTK_OK);  // starts again
}

// Writes the iterator's path as text: tag and VR for each element, "(" on going down a level and
// ")" on leaving it. The tests can then compare a whole walk with one string.
std::string walk(dtk_ddo_class& ddo) {
    dtk_ddo_iterator_class it(ddo);
    std::string out;
    int depth = 0;
    // The limit ends the walk even if the iterator never reports the end of the outermost level,
    // so such an error shows as a wrong string and not as a test that hangs.
    for (int guard = 0; guard < 200; ++guard) {
        uint32_t tag = 0;
        char vr[16];
        const int r = it.over(tag, vr, sizeof vr);
        if (r == DTK_END_OF_LEVEL) {
            // A level can end with or without a delimiter element. If there is one, its tag comes
            // along with DTK_END_OF_LEVEL and is listed before the ")"; otherwise tag keeps the
            // zero it was given above.
            if (tag != 0) {
                char line[32];
                std::snprintf(line, sizeof line, "%08X %s ", tag, vr);
                out += line;
            }
            if (depth == 0) break;
            out += ")";
            // Without this the iterator would stay at the end of the inner level. Depth must
            // change together with it, since depth 0 is what ends the loop.
            it.ascend();
            --depth;
            continue;
        }
        char line[32];
        std::snprintf(line, sizeof line, "%08X %s ", tag, vr);
        out += line;
        // Tried after each element. A result of 0 means that the iterator has entered it; for
        // anything else the next call of over goes on at the same level.
        if (it.descend() == 0) {
            out += "(";
            ++depth;
        }
    }
    return out;
}

TEST(DtkDdoIterator, WalksLevelsWithTheirVrTexts) {
    rq_log_capture cap(7);
    dtk_ddo_class empty;
    uint32_t tag = 0;
    char vr[8];
    dtk_ddo_iterator_class it(empty);
    // An empty data set is at its end from the first step.
    EXPECT_EQ(it.over(tag, vr, sizeof vr), DTK_END_OF_LEVEL);
    EXPECT_TRUE(cap.contains("dtk_ddo_iterator_class::over: offset(0) >= length(0),  we are done."));
    EXPECT_EQ(it.ascend(), 0);  // the outermost level stays

    const enc i = k_ile;
    // Puts encoded bytes straight into the first segment of an empty data set, past the setters,
    // so the iterator sees exactly these bytes. The data set is created with the byte order and VR
    // type of the syntax given to the wrapper, so the bytes already fit it. The SOP class decides
    // how sequences are walked.
    auto ddo_of = [&](const std::string& bytes, const char* sop_class) {
        auto* data = new dicom_data_class(2, 1);
        uint32_t p = 0;
        data->get_list(p)->first_segment()->ref->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        auto* ddo = new dtk_ddo_class(data, "1.2.840.10008.1.2", 1);
        ddo->set_sop_class_uid(sop_class);
        return std::unique_ptr<dtk_ddo_class>(ddo);
    };
    const std::string content = text(0x0008, 0x0060, "CS", "SR", i) +
                                sequence(0x0040, 0xA731, item(text(0x0040, 0xA040, "CS", "TEXT", i), i), i);
    // Implicit VR data carries no VR text, so the empty one given here loses nothing. The iterator
    // has to find UL for (0040,DB73) by the tag.
    auto plain = ddo_of(content + element(0x0040, 0xDB73, "", u32(5, i), i) + us(0x0028, 0x0010, 2, i), "1.2.3");
    EXPECT_EQ(walk(*plain), "00080060 CS 0040A731 UN 0040DB73 UL 00280010 US ");
    // The same sequence bytes as above, now under the structured report class. The sequence is
    // reported as SQ and entered, its item is a level of its own, and both delimiters appear with
    // the VR text UNKNOWN.
    auto sr = ddo_of(content + us(0x0028, 0x0010, 2, i), k_sr);
    EXPECT_EQ(walk(*sr), "00080060 CS 0040A731 SQ (FFFEE000 UNKNOWN (0040A040 CS FFFEE00D UNKNOWN )FFFEE0DD UNKNOWN )"
                         "00280010 US ");
}

// The walk keeps its place in the segment chain between steps; an edit
// between steps (elements removed or added, segments with them) must not
// leave it standing on a segment that is gone.
TEST(DtkDdoIterator, EditsBetweenStepsAreWalkedSafely) {
    rq_temp_dir dir;
    const enc& e = k_ele;
    std::string body;
    // The elements run from (0011,1000) to (0011,118F), each with 8 bytes of header and 4 of
    // value, 4800 bytes in all.
    for (uint16_t n = 0; n < 400; ++n) body += element(0x0011, static_cast<uint16_t>(0x1000 + n), "LO", "ABCD", e);
    const std::string meta = text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1", e);
    const std::string path = dir.file("many.dcm");
    ASSERT_TRUE(rq_write_file(path, std::string(128, '\0') + "DICM" +
                                         element(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(meta.size()), e), e) +
                                         meta + body));
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read_smart(path.c_str()), DTK_OK);
    // The test means something only if the data set is spread over several segments, so that the
    // removals below can empty some of them.
    ASSERT_GT(ddo.get_data_object()->get_own_list()->segments()->count(), 3);
    dtk_ddo_iterator_class it(ddo);
    uint32_t tag = 0, last = 0;
    char vr[16];
    int seen = 0;
    // Stops the walk inside the range that is removed next, so that elements vanish both behind
    // and ahead of the iterator, along with the one it has just passed.
    for (; seen < 200; ++seen) ASSERT_EQ(it.over(tag, vr, sizeof vr), DTK_OK);
    last = tag;
    // Every element of the chunks from the second on goes, then a new one comes.
    for (uint16_t n = 90; n < 400; ++n) ASSERT_EQ(ddo.remove_element(0x00111000u + n), DTK_OK);
    // The new tag lies above the highest original one, 0x0011118F, so the rising order checked
    // below holds for it too.
    ASSERT_EQ(ddo.set_string(0x00111200, "NEW"), DTK_OK);
    while (it.over(tag, vr, sizeof vr) == DTK_OK) {
        // Rising tags prove that the walk neither goes back nor repeats itself after the edit.
        // Together with the count below 400 this is all that is asked; the test does not require
        // the walk to meet the new element.
        EXPECT_GT(tag, last);
        last = tag;
        ++seen;
    }
    EXPECT_LT(seen, 400);
}

}  // namespace
