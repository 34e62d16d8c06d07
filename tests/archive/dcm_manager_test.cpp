// New image files checked by dcmdump: the attributes, the pixels and their
// VR, sizes by depth and colour, refusals that leave no file; and the public
// DICOM service chosen by priority, on both databases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/dcm_manager.h"
#include "platform/qeb_cache.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// The bytes are copied, so the string may go away after the call. An empty string skips the
// allocation and gives an object without data, which is not the same as the null pointer used by
// the "no pixels" refusal. The local pointer and the returned one share one object for a moment,
// which works because the reference count belongs to the object itself.
norva_ref_ptr<base_memory_class> pixels_of(const std::string& bytes) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    if (!bytes.empty()) std::memcpy(m->malloc(static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
    return norva_ref_ptr<base_memory_class>(m.get());
}

// Each byte depends on its index alone, so a short pattern is a prefix of a longer one; the size
// cases below rely on that. The i / 511 term shifts the sequence, which would otherwise repeat
// every 256 bytes: byte 0 is 0, but byte 512 is (3584 + 1) & 0xff = 1. Rows of 512 bytes that were
// swapped or repeated therefore show up in a comparison.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 511) & 0xff);
    return s;
}

// The image's arguments, changed per case.
struct new_image {
    std::string path;
    norva_ref_ptr<base_memory_class> pixels;
    int16_t instance = 3, series = 9;
    // The defaults describe 512 x 512 pixels of one 8-bit sample, which need exactly 262144 bytes.
    // Cases that change the size, depth or samples must supply pixels to match, unless they expect
    // a refusal.
    uint32_t columns = 512, rows = 512, bits_allocated = 8, bits_stored = 8, high_bit = 7, samples = 1, planar = 0;
    std::string photometric = "MONOCHROME2", sop_instance = "1.2.826.0.1.7410.5.1", sop_class = "1.2.840.10008.5.1.4.1.1.7";

    // Passes the varying members together with fixed study, series and patient texts. The first
    // test's expected listing repeats those fixed texts, so a change here must be made there too.
    int write(dcm_manager& m) const {
        return m.write_new_image(path.c_str(), pixels, instance, series, columns, rows, bits_allocated, bits_stored,
                                 high_bit, samples, planar, photometric.c_str(), "1.2.826.0.1.7410.4",
                                 "SUMMARY", sop_instance.c_str(), sop_class.c_str(), "DERIVED\\SECONDARY", "OT",
                                 "1.2.826.0.1.7410.3", "20240115", "093000", "ACC12", "REF^DOC", "DOE^JOHN",
                                 "DEMO0001", "19600101", "M");
    }
};

class DcmManager : public ::testing::Test {
protected:
    // The path is the same for each image of a test, so a case that writes several must change it
    // or accept that the file is replaced. The byte count is independent of the columns and rows,
    // which lets a test supply too many pixels.
    new_image image(size_t bytes) {
        new_image i;
        i.path = dir_.file("new.dcm");
        i.pixels = pixels_of(pattern(bytes));
        return i;
    }
    std::string dump(const std::string& path) { return dcmtk::joined(dcmtk::dump(path, "")); }
    // The added newline ties the match to the end of a line: "(0028,0010) US 512" does not match a
    // line ending in "US 5120". The start is not tied, so the expected texts begin with the tag.
    bool has(const std::string& listing, const std::string& line) {
        return listing.find(line + "\n") != std::string::npos;
    }
    // Nothing under the folder but what the test put there.
    int files() {
        std::string out;
        // With -A, hidden names count too, so a temporary file left behind under a dotted name
        // would be noticed. wc ends its number with a newline, which stoi ignores.
        rq_run("ls -A " + dcmtk::quote(dir_.path()) + " | wc -l", &out);
        return std::stoi(out);
    }

    rq_temp_dir dir_;
};

TEST_F(DcmManager, an_image_is_written_with_its_attributes_and_pixels) {
    RQ_REQUIRE_DCMTK();
    dcm_manager m;
    new_image i = image(262144);
    // A negative instance number shows that the signed 16-bit argument reaches the IS text as "-1"
    // and not as 65535.
    i.instance = -1;
    ASSERT_EQ(i.write(m), 0);
    const std::string listing = dump(i.path);
    // The SOP class and instance are expected twice, in the file meta group 0002 and in the data
    // set group 0008, because both places must name the same object.
    for (const char* line : {
             "(0002,0002) UI =SecondaryCaptureImageStorage", "(0002,0003) UI [1.2.826.0.1.7410.5.1]",
             "(0002,0010) UI =LittleEndianImplicit", "(0008,0008) CS [DERIVED\\SECONDARY]",
             "(0008,0016) UI =SecondaryCaptureImageStorage", "(0008,0018) UI [1.2.826.0.1.7410.5.1]",
             "(0008,0020) DA [20240115]", "(0008,0030) TM [093000]", "(0008,0050) SH [ACC12]",
             "(0008,0060) CS [OT]", "(0008,0090) PN [REF^DOC]", "(0008,103e) LO [SUMMARY]",
             "(0010,0010) PN [DOE^JOHN]", "(0010,0020) LO [DEMO0001]", "(0010,0030) DA [19600101]",
             "(0010,0040) CS [M]", "(0020,000d) UI [1.2.826.0.1.7410.3]", "(0020,000e) UI [1.2.826.0.1.7410.4]",
             "(0020,0011) IS [9]", "(0020,0013) IS [-1]", "(0028,0002) US 1", "(0028,0004) CS [MONOCHROME2]",
             "(0028,0006) US 0", "(0028,0010) US 512", "(0028,0011) US 512", "(0028,0100) US 8",
             "(0028,0101) US 8", "(0028,0102) US 7",
         })
        EXPECT_TRUE(has(listing, line)) << line << "\n" << listing;
    // The listing lines used so far do not check the pixel length, so the raw dump is searched for
    // it. The space before the number keeps a longer number with the same ending from matching.
    std::string raw;
    dcmtk::dump(i.path, "", nullptr, &raw);
    EXPECT_NE(raw.find(" 262144, 1 PixelData"), std::string::npos) << raw;
    // The pixels are the file's last bytes (implicit VR little endian).
    const std::string file = rq_read_file(i.path);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 262144 raw bytes twice. A file
    // shorter than the pixels makes substr throw, which also fails the test.
    EXPECT_TRUE(file.substr(file.size() - 262144) == pattern(262144));
    struct stat st;
    ASSERT_EQ(::stat(i.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the station user's alone: no group is set
    EXPECT_EQ(files(), 1);
}

TEST_F(DcmManager, sizes_and_value_representations_by_depth_and_colour) {
    RQ_REQUIRE_DCMTK();
    struct size_case {
        const char* what;
        const char* photometric;
        uint32_t bits, samples, columns, rows;
        // Bytes and length differ where padding is added: 3 x 3 pixels take 9 bytes, but a DICOM
        // value has an even length, so 10 are written. The other lengths are columns x rows x
        // samples x bytes per sample, such as 512 x 256 x 2 = 262144. The "rgb" case passes one
        // sample and still expects three per pixel, so there the photometric text decides.
        size_t bytes;   // taken from the pixels
        size_t length;  // the Pixel Data's
    } cases[] = {
        {"8 bits", "MONOCHROME2", 8, 1, 512, 512, 262144, 262144},
        {"rgb in any case", "rgb", 8, 1, 512, 512, 786432, 786432},
        {"RGB with three samples", "RGB", 8, 3, 512, 512, 786432, 786432},
        {"three samples counted", "YBR_FULL", 8, 3, 16, 16, 768, 768},
        {"16 bits", "MONOCHROME2", 16, 1, 512, 256, 262144, 262144},
        {"an odd length gets a pad byte", "MONOCHROME2", 8, 1, 3, 3, 9, 10},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        dcm_manager m;
        // 800000 bytes are more than the largest case needs (786432), so each case also checks
        // that surplus input is left out of the file.
        new_image i = image(800000);
        i.photometric = c.photometric;
        i.bits_allocated = c.bits;
        // With 16 bits allocated, 12 are stored and the high bit becomes 11; with 8, all 8 are
        // stored and the high bit is 7.
        i.bits_stored = c.bits == 16 ? 12 : 8;
        i.high_bit = i.bits_stored - 1;
        i.samples = c.samples;
        i.columns = c.columns;
        i.rows = c.rows;
        ASSERT_EQ(i.write(m), 0);
        std::string raw;
        dcmtk::dump(i.path, "", nullptr, &raw);
        EXPECT_NE(raw.find(" " + std::to_string(c.length) + ", 1 PixelData"), std::string::npos) << raw;
        const std::string file = rq_read_file(i.path);
        // Pixel Data ends the file, so its value starts c.length bytes before the end. For the odd
        // case that is 10 bytes back: 9 are compared with the pattern and the last must be the
        // zero pad.
        const size_t at = file.size() - c.length;
        // 16-bit words stay little endian, as the host's.
        EXPECT_TRUE(file.substr(at, c.bytes) == pattern(800000).substr(0, c.bytes));
        if (c.length != c.bytes) EXPECT_EQ(file.back(), '\0');
    }
}

// There is no dcmdump check here because no file is expected. Each case makes one change to an
// image that would otherwise be accepted, so the logged error can be traced to that change.
TEST_F(DcmManager, refusals_leave_no_file) {
    struct refusal {
        const char* what;
        // The change is applied to an image with exactly enough pixels. One byte less, 262143, is
        // already too short, and three samples raise the need to 786432 while the buffer stays at
        // 262144.
        std::function<void(new_image&)> change;
        const char* line;
    } cases[] = {
        {"no pixels", [](new_image& i) { i.pixels = nullptr; },
         "dcm_manager::write_new_image: input pixel data stream is NULL "},
        {"too few pixels", [](new_image& i) { i.pixels = pixels_of(pattern(262143)); },
         "dcm_manager::write_new_image: not enough data in the input pixel stream"},
        {"too few for three samples", [](new_image& i) { i.samples = 3; },
         "dcm_manager::write_new_image: not enough data in the input pixel stream"},
        {"12 bits allocated", [](new_image& i) { i.bits_allocated = 12; },
         "dcm_manager::write_new_image: Bits Allocated of 12 is not supported"},
        {"a SOP class without an image", [](new_image& i) { i.sop_class = "1.2.840.10008.5.1.4.1.1.88.11"; },
         "dcm_manager::write_new_image: Could not make an image of SOP class 1.2.840.10008.5.1.4.1.1.88.11"},
        {"a folder that is not there", [&](new_image& i) { i.path = dir_.file("gone/new.dcm"); },
         "dcm_manager::write_dcm_file: Cannot open output file "},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        dcm_manager m;
        new_image i = image(262144);
        c.change(i);
        // The capture starts after the image is prepared, so the text it holds comes from the
        // write of this case.
        rq_log_capture cap;
        EXPECT_EQ(i.write(m), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << cap.text();
        // The folder starts empty and no case may write, so the count must stay 0 through the
        // whole loop.
        EXPECT_EQ(files(), 0);
    }
}

// Both writes go through one manager, so identifiers kept from the first image would appear in the
// second file. The second image differs in path, SOP instance and instance number, and both places
// that carry the SOP instance are checked.
TEST_F(DcmManager, a_manager_used_again_writes_the_new_values) {
    RQ_REQUIRE_DCMTK();
    dcm_manager m;
    new_image first = image(262144);
    ASSERT_EQ(first.write(m), 0);
    new_image second = image(262144);
    second.path = dir_.file("second.dcm");
    second.sop_instance = "1.2.826.0.1.7410.5.2";
    second.instance = 4;
    ASSERT_EQ(second.write(m), 0);
    const std::string listing = dump(second.path);
    EXPECT_TRUE(has(listing, "(0002,0003) UI [1.2.826.0.1.7410.5.2]")) << listing;
    EXPECT_TRUE(has(listing, "(0008,0018) UI [1.2.826.0.1.7410.5.2]"));
    EXPECT_TRUE(has(listing, "(0020,0013) IS [4]"));
    // The first file is read again after the second write, to show that reusing the manager did
    // not alter it.
    EXPECT_TRUE(has(dump(first.path), "(0002,0003) UI [1.2.826.0.1.7410.5.1]"));
    EXPECT_EQ(files(), 2);
}

class FindAccepterTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base set-up returns from that function alone, so it has
        // to be tested here before any SQL is run.
        if (IsSkipped() || HasFatalFailure()) return;
        // The rows present after set-up are removed, so the services and priorities a test adds
        // are the only ones find_accepter can choose from.
        for (const char* t : {"voz_ae_priority", "qeb_service"}) ASSERT_EQ(run_sql(std::string("delete from ") + t), 0);
        for (int ae : {5, 6, 7}) ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title) values (" + std::to_string(ae) +
                                                   ", 'AE" + std::to_string(ae) + "')"),
                                           0);
        // The rows were changed by direct SQL. Clearing the cache keeps find_accepter from working
        // with rows read earlier, so the tests repeat this after their own changes.
        qeb_clear_domain_local_cache();
    }
    void service(int ref, int ae, const char* type, const char* protocol) {
        ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" +
                          std::to_string(ref) + ", " + std::to_string(ae) + ", '" + type + "', '" + protocol +
                          "', 'h', 104)"),
                  0);
    }
    void priority(int source, int destination, int value) {
        ASSERT_EQ(run_sql("insert into voz_ae_priority (source, destination, priority) values (" +
                          std::to_string(source) + ", " + std::to_string(destination) + ", " + std::to_string(value) +
                          ")"),
                  0);
    }
};

TEST_P(FindAccepterTest, the_public_dicom_service_with_the_highest_priority) {
    struct accepter_case {
        const char* what;
        // Index i stands for AE 5 + i. A -1 inserts no row, which is different from a stored
        // priority of 0.
        std::vector<int> priorities;  // toward AEs 5, 6, 7 from AE 1 (-1: no row)
        // 0 is the ae_ref of none of the services, so it means that no AE is preferred.
        int preferred;
        int chosen;  // ae_ref
    } cases[] = {
        {"the highest priority", {1, 5, 3}, 0, 6},
        {"equal priorities keep the first", {2, 2, 2}, 0, 5},
        {"unless a later one is preferred", {2, 2, 2}, 7, 7},
        {"the preferred AE does not beat a higher priority", {4, 2, 2}, 6, 5},
        {"missing pairs count as 0", {-1, -1, 1}, 0, 7},
    };
    // Services 1 to 3 qualify, and the lower-case texts of the second show that type and protocol
    // are compared without regard to case. Services 4 and 5 each fail one condition, the protocol
    // or the type, and must not be chosen.
    service(1, 5, "PUBLIC", "DICOM");
    service(2, 6, "public", "dicom");
    service(3, 7, "PUBLIC", "DICOM");
    service(4, 1, "PUBLIC", "VEZIRA");
    service(5, 1, "PRIVATE", "DICOM");
    for (const accepter_case& c : cases) {
        SCOPED_TRACE(c.what);
        // find_accepter adds rows for missing pairs, so each case starts from an empty table.
        // Otherwise rows from one case would be counted in the next.
        ASSERT_EQ(run_sql("delete from voz_ae_priority"), 0);
        for (int i = 0; i < 3; ++i)
            if (c.priorities[i] >= 0) priority(1, 5 + i, c.priorities[i]);
        qeb_clear_domain_local_cache();
        qeb_service_configuration_record r;
        ASSERT_EQ(find_accepter(&db_, r, c.preferred, 1), 0);
        EXPECT_EQ(r.ae_ref, c.chosen);
        // The record holds the protocol as it is stored, so choosing AE 6 gives the lower-case
        // text.
        EXPECT_STREQ(r.protocol.c_str(), c.chosen == 6 ? "dicom" : "DICOM");
    }
    // The missing pairs were added once, with 0.
    EXPECT_EQ(outside_query("select destination, priority from voz_ae_priority order by destination"),
              "5|0\n6|0\n7|1\n");
}

// Covers two ways to fail with -1: services exist but none is both public and DICOM, and the
// services cannot be read at all. The log text tells them apart.
TEST_P(FindAccepterTest, without_a_public_dicom_service_nothing_is_chosen) {
    service(4, 1, "PUBLIC", "VEZIRA");
    service(5, 5, "PRIVATE", "DICOM");
    qeb_clear_domain_local_cache();
    qeb_service_configuration_record r;
    rq_log_capture cap;
    EXPECT_EQ(find_accepter(&db_, r, 0, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "find_accepter: Failed to find a suitable public DICOM service"));
    ASSERT_EQ(run_sql("drop table qeb_service"), 0);
    // Without this the service set could still come from memory, and the dropped table would go
    // unnoticed.
    qeb_clear_domain_local_cache();
    cap.clear();
    EXPECT_EQ(find_accepter(&db_, r, 0, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "find_accepter: Failed to get service set, code is 20004")) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Databases, FindAccepterTest, ::testing::Values("sqlite", "pg"));

}  // namespace
