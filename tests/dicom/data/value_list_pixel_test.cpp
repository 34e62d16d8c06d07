/*
 * Checks what a value list does when its transfer syntax changes and how Pixel Data gets into and
 * out of it. The builder functions render an element in a chosen encoding, so a test feeds one
 * rendering, calls set_transfer_vr with the VR encoding first and the byte order second, and
 * compares with the other rendering. Later tests insert Pixel Data from a buffer or a producer at
 * its place in tag order, and pick fragments out of the encapsulated form.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_file.h"
#include "dicom/data/dicom_produced.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_list.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/dataset_builder.h"

using namespace dsb;

namespace {

// Reversing the bytes of one number turns its little endian form into the big endian one; this
// fits a single value, not a list of them.
std::string rev(std::string s) { return std::string(s.rbegin(), s.rend()); }

TEST(DicomTransferVr, SameSyntaxTouchesNothing) {
    const std::string bytes = us(0x0028, 0x0010, 0x0102, k_ebe);
    auto l = list_of(bytes, k_ebe);
    EXPECT_EQ(l->set_transfer_vr(2, 1), 0);
    EXPECT_EQ(bytes_of(*l), bytes);
}

TEST(DicomTransferVr, HeadersResizeAndEnclosingLengthsFollow) {
    // Explicit to implicit little endian: OB, SQ and UT headers lose 4 bytes
    // each; the defined-length sequence and item shrink by 4 per such header
    // inside them; undefined lengths stay undefined.
    const enc x = k_ele, i = k_ile;
    auto body = [](const enc& e) {
        return element(0x0029, 0x1010, "OB", "ab", e) + sequence(0x0040, 0x0275, item(element(0x0040, 0xA160, "UT", "t!", e), e), e);
    };
    // In explicit VR the body is 64 bytes, in implicit 52, since the OB, SQ and UT headers inside
    // shrink from 12 to 8. The item's length thus goes from 64 to 52 and the sequence's from 72 to
    // 60. CS and US headers take 8 bytes in both.
    auto whole = [&](const enc& e) {
        return text(0x0008, 0x0060, "CS", "OT", e) + sequence_defined(0x0008, 0x1140, item_defined(body(e), e), e) +
               us(0x0028, 0x0010, 7, e);
    };
    auto l = list_of(whole(x), x);
    ASSERT_EQ(l->set_transfer_vr(1, 2), 0);
    EXPECT_EQ(bytes_of(*l), whole(i));
    EXPECT_EQ(l->get_vr_encoding(), 1);
    // And back: the lengths grow again and the VRs come from the dictionary
    // (the private OB as OB, being unknown with a defined length).
    ASSERT_EQ(l->set_transfer_vr(2, 2), 0);
    EXPECT_EQ(bytes_of(*l), whole(x));
}

TEST(DicomTransferVr, ValuesSwapByTheirRepresentation) {
    const enc i = k_ile, b = k_ebe;
    double one = 1.0;
    std::string fd_le(8, '\0');
    std::memcpy(&fd_le[0], &one, 8);  // little endian host
    // One element per kind of swapping: FD reverses all 8 bytes, US its 2, while DS text and OB
    // bytes stay. The input is implicit, so the dictionary decides which applies; the private
    // (0029,1010) is unknown to it and is left alone as OB.
    const std::string in = element(0x0018, 0x6028, "FD", fd_le, i) + element(0x0028, 0x0010, "US", "\x02\x01", i) +
                           text(0x0028, 0x0030, "DS", "0.5\\0.5", i) + element(0x0029, 0x1010, "OB", "\x01\x02", i);
    auto l = list_of(in, i);
    ASSERT_EQ(l->set_transfer_vr(2, 1), 0);
    const std::string want = element(0x0018, 0x6028, "FD", rev(fd_le), b) + element(0x0028, 0x0010, "US", "\x01\x02", b) +
                             text(0x0028, 0x0030, "DS", "0.5\\0.5", b) + element(0x0029, 0x1010, "OB", "\x01\x02", b);
    EXPECT_EQ(bytes_of(*l), want);
    uint16_t rows = 0;
    EXPECT_EQ(l->get_short(DICOM_tag_rows, rows, 0), 0);
    EXPECT_EQ(rows, 0x0102);
}

TEST(DicomTransferVr, UsOrSsFollowsThePixelRepresentation) {
    const enc i = k_ile;
    for (uint16_t representation : {0, 1}) {
        const std::string in = us(0x0028, 0x0100, 16, i) + us(0x0028, 0x0103, representation, i) + us(0x0028, 0x0106, 5, i);
        // The cut at 18 is the 10-byte first element plus the 8-byte header of the second, so
        // header and value lie in different segments and the conversion has to read the value
        // across that border.
        auto l = list_of_pieces({in.substr(0, 18), in.substr(18)}, i);  // the representation starts a segment
        ASSERT_EQ(l->set_transfer_vr(2, 2), 0);
        const std::string out = bytes_of(*l);
        EXPECT_EQ(out.substr(10), element(0x0028, 0x0103, "US", u16(representation, k_ele), k_ele) +
                                      element(0x0028, 0x0106, representation ? "SS" : "US", u16(5, k_ele), k_ele));
    }
}

TEST(DicomTransferVr, EncapsulatedFragmentsPassUnchanged) {
    rq_log_capture cap(7);
    const enc x = k_ele, b = k_ebe;
    const std::string frags = item_defined("", x) + item_defined(std::string("\x01\x02\x03\x04", 4), x);
    // Headers, item lengths and the US element after the delimiter are swapped, but the four
    // fragment bytes stay, as they are a byte stream and not numbers.
    auto pixels = [&](const enc& e) {
        return header(0x7FE0, 0x0010, "OB", k_undefined, e) + item_defined("", e) +
               item_defined(std::string("\x01\x02\x03\x04", 4), e) + header(0xFFFE, 0xE0DD, "", 0, e) +
               us(0x7FE1, 0x0010, 0x0102, e);
    };
    auto l = list_of(pixels(x), x);
    ASSERT_EQ(l->set_transfer_vr(2, 1), 0);
    EXPECT_EQ(bytes_of(*l), pixels(b));

    // The second item has undefined length. Fragments are raw bytes with no structure to search
    // for an end, so such an item cannot be passed over and the conversion fails.
    const std::string bad = header(0x7FE0, 0x0010, "OB", k_undefined, x) + item_defined("", x) + item("", x) +
                            header(0xFFFE, 0xE0DD, "", 0, x);
    auto l2 = list_of(bad, x);
    EXPECT_EQ(l2->set_transfer_vr(1, 2), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::set_transfer_vr: Binary (OB) sequence with undefined length item"));
}

// An element the dictionary does not know, of undefined length in implicit
// VR, is written in explicit VR as SQ or OB by the first header inside it.
TEST(DicomTransferVr, UnknownUndefinedLengthsResolveBySequenceOrFragments) {
    const enc i = k_ile, x = k_ele;
    const std::string fragment = item_defined(std::string("\x01\x02", 2), i);
    // An item of undefined length must contain elements, which means a sequence; a defined length
    // is taken as a fragment, and a delimiter right away as an empty sequence. Explicit VR needs
    // that choice because the header has to name a VR.
    const struct {
        const char* what;
        std::string content;  // the value up to and including its delimiter
        const char* vr;       // nullptr: refused
    } cases[] = {
        {"empty sequence", header(0xFFFE, 0xE0DD, "", 0, i), "SQ"},
        {"item of undefined length", item(us(0x0028, 0x0010, 1, i), i) + header(0xFFFE, 0xE0DD, "", 0, i), "SQ"},
        {"item of defined length", fragment + header(0xFFFE, 0xE0DD, "", 0, i), "OB"},
        {"an element where an item belongs", us(0x0028, 0x0010, 1, i) + header(0xFFFE, 0xE0DD, "", 0, i), nullptr},
    };
    for (const auto& c : cases) {
        rq_log_capture cap(7);
        const std::string in = header(0x0009, 0x1010, "", k_undefined, i) + c.content + us(0x0028, 0x0011, 2, i);
        auto l = list_of(in, i);
        if (!c.vr) {
            EXPECT_EQ(l->set_transfer_vr(2, 2), -1) << c.what;
            EXPECT_TRUE(cap.contains("dicom_value_list_class::set_transfer_vr: Garbled contents of unknown length "
                                     "unknown VR attribute ( 0009,1010)"))
                << c.what << cap.text();
            continue;
        }
        ASSERT_EQ(l->set_transfer_vr(2, 2), 0) << c.what << cap.text();
        const std::string out = bytes_of(*l);
        EXPECT_EQ(out.substr(0, 12), header(0x0009, 0x1010, c.vr, k_undefined, x)) << c.what;
    }
}

TEST(DicomNativePixelData, AdoptsTheBufferOrFreesIt) {
    const enc x = k_ele;
    const std::string head = us(0x0028, 0x0010, 2, x), tail = us(0x7FE1, 0x0010, 1, x);
    auto l = list_of(head + tail, x);
    // Allocated with malloc because the list takes the buffer over and frees it, even when it ends
    // up not using it; the test must not free it after the call.
    auto* pixels = static_cast<unsigned char*>(std::malloc(8));
    std::memcpy(pixels, "\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    ASSERT_EQ(l->set_native_pixel_data(pixels, 8, 8, 0, DICOM_VR_OW), 0);
    EXPECT_EQ(bytes_of(*l), head + element(0x7FE0, 0x0010, "OW", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8), x) + tail);
    EXPECT_EQ(segment_count(*l), 4);  // head, header, pixels, split-off tail
    // Present already: the list keeps what it has and frees the new buffer
    // (a leak here would fail the sanitizer run).
    auto* again = static_cast<unsigned char*>(std::malloc(4));
    // Returns 0 although nothing is added, so a caller cannot tell from the result that its pixels
    // were dropped.
    EXPECT_EQ(l->set_native_pixel_data(again, 4, 4, 0, DICOM_VR_OW), 0);
    EXPECT_EQ(l->get_length(), head.size() + 12 + 8 + tail.size());
}

// Writes count bytes 'a', 'b', ... or fails, counting its calls.
class letters_producer : public dicom_value_producer_class {
public:
    explicit letters_producer(bool fail) : fail_(fail) {}
    // Counts the call before it can fail. A short write is reported as -1, so success means that
    // all length bytes went out.
    int produce(norva_io_class& file, uint32_t length) override {
        ++calls;
        if (fail_) return -1;
        std::string bytes;
        for (uint32_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + i % 26);
        return file.write(bytes.data(), static_cast<int32_t>(length)) == static_cast<int32_t>(length) ? 0 : -1;
    }
    int calls = 0;

private:
    bool fail_;
};

// The file is closed before it is read back, and each open truncates it, so one name serves
// several writes. The outcome of the write goes through result, apart from the bytes.
std::string written(dicom_value_list_class& l, const rq_temp_dir& dir, int* result) {
    norva_file_class file;
    EXPECT_EQ(file.open(dir.file("out").c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, 0666), 0);
    *result = l.write(file, 16384);
    file.close();
    return rq_read_file(dir.file("out"));
}

// A produced value sits where Pixel Data belongs, is written by its producer
// each time the list is, follows a change of encoding, and refuses to be read,
// edited or written in part.
TEST(DicomProducedPixelData, WrittenWholeInPlaceAndNothingElse) {
    const enc x = k_ele, i = k_ile;
    const auto head = [](const enc& e) { return us(0x0028, 0x0010, 2, e); };
    const auto tail = [](const enc& e) { return text(0x7FE1, 0x0010, "LO", "TAIL", e); };
    auto l = list_of(head(x) + tail(x), x);
    norva_ref_ptr<letters_producer> producer(new letters_producer(false));
    ASSERT_EQ(l->set_produced_pixel_data(producer.get(), 6, 0, DICOM_VR_OB), 0);
    // The length includes the 6 bytes promised to the list, though nothing has been produced yet;
    // the producer runs at write time.
    EXPECT_EQ(l->get_length(), head(x).size() + 12 + 6 + tail(x).size());
    rq_temp_dir dir;
    int result = -1;
    EXPECT_EQ(written(*l, dir, &result), head(x) + element(0x7FE0, 0x0010, "OB", "abcdef", x) + tail(x));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(l->set_transfer_vr(1, 2), 0);
    // For the produced value the conversion changes just the header, from 12 bytes to 8. The
    // producer runs again for this second file, which makes the 2 calls.
    EXPECT_EQ(written(*l, dir, &result), head(i) + element(0x7FE0, 0x0010, "OB", "abcdef", i) + tail(i));
    EXPECT_EQ(producer->calls, 2);
    // Present already: the list keeps the value it has.
    ASSERT_EQ(l->set_produced_pixel_data(new letters_producer(false), 2, 0, DICOM_VR_OB), 0);
    EXPECT_EQ(l->get_length(), head(i).size() + 8 + 6 + tail(i).size());

    rq_log_capture cap(7);
    dicom_char_array_class a;
    EXPECT_NE(l->get_char_array(DICOM_tag_pixel_data, a, 0, 0, 0), 0);
    EXPECT_TRUE(cap.contains(": A produced value is only written whole")) << cap.text();
    norva_file_class file;
    ASSERT_EQ(file.open(dir.file("part").c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, 0666), 0);
    // The value occupies offsets 18 to 23 and the range ends at 21, after three of its bytes. The
    // request is refused before the producer is called, as the unchanged count shows.
    EXPECT_EQ(l->write_range(file, 16384, 0, static_cast<uint32_t>(head(i).size()) + 8 + 3), -1);
    EXPECT_TRUE(cap.contains("dicom_produced_class::write(f,l,l,l): A produced value is only written whole"));
    EXPECT_EQ(producer->calls, 2);

    auto failing = list_of(head(x), x);
    ASSERT_EQ(failing->set_produced_pixel_data(new letters_producer(true), 4, 0, DICOM_VR_OB), 0);
    written(*failing, dir, &result);
    EXPECT_EQ(result, -1);
}

TEST(DicomEncapsulatedPixelData, SelectorsPickFragments) {
    rq_log_capture cap(7);
    const enc x = k_ele;
    const std::string bytes = us(0x0028, 0x0010, 2, x) + header(0x7FE0, 0x0010, "OB", k_undefined, x) +
                              item_defined("", x) + item_defined("AA", x) + item_defined("BBBB", x) +
                              item_defined("CC", x) + header(0xFFFE, 0xE0DD, "", 0, x);
    auto l = list_of(bytes, x);
    // Selector 0 is the first item, the offset table, empty here; positive numbers count the
    // fragments after it, and -1 joins them without the table. With three fragments, 4 is out of
    // range.
    auto get = [&](int32_t k, std::string* out) {
        dicom_char_array_class a;
        const int r = l->get_encapsulated_pixel_data(a, k, 0);
        *out = std::string(reinterpret_cast<const char*>(a.data()), a.length());
        return r;
    };
    std::string s;
    EXPECT_EQ(get(2, &s), 0);
    EXPECT_EQ(s, "BBBB");
    EXPECT_EQ(get(-1, &s), 0);
    EXPECT_EQ(s, "AABBBBCC");
    EXPECT_EQ(get(0, &s), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(get(4, &s), -1);
    EXPECT_TRUE(cap.contains("dicom_value_list_class::get_encapsulated_pixel_data: Could not find requested frame"));
    cap.clear();
    // No Pixel Data is needed for this failure: the implicit encoding alone rules the request out.
    auto implicit = list_of(us(0x0028, 0x0010, 2, k_ile), k_ile);
    dicom_char_array_class a;
    EXPECT_EQ(implicit->get_encapsulated_pixel_data(a, 1, 0), -1);
    EXPECT_TRUE(cap.contains(": VR is implicit : DICOM requires that encapsulated pixel data be sent in explicit VR only"));
}

}  // namespace
