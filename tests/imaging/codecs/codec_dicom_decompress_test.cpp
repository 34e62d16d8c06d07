// Whole objects with compressed pixel data made native: the pixel description
// read from the object, the frame walk, and files made and checked by dcmtk.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "tests/imaging/support/codec_fixtures.h"
#include "tests/imaging/support/wavelet_fixtures.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/codecs/dicom_decompress.h"
#include "base/norva_file.h"
#include "tests/dicom/support/dataset_builder.h"
#include "tests/support/require_tool.h"

namespace {

using namespace dsb;

// Implicit VR Little Endian, the syntax reported by both decompress entries once pixel data has
// been made native.
const char k_implicit[] = "1.2.840.10008.1.2";
// JPEG Lossless with selection value 1, the syntax used for the streams made by lossless_frame.
const char k_lossless[] = "1.2.840.10008.1.2.4.70";

// Attributes of an explicit little endian data set by tag, written in tag order.
class object_bytes {
public:
    // Sets an unsigned short in group 0028. Setting the same element again replaces the earlier
    // one, which lets a test start from grey_object and override single values.
    object_bytes& us(uint16_t element, uint16_t v) {
        elements_[0x00280000u | element] = dsb::us(0x0028, element, v, k_ele);
        return *this;
    }
    // The map key is group and element joined, so (0008,0060) becomes 0x00080060. The setters
    // return the object to allow chaining.
    object_bytes& text(uint16_t group, uint16_t element, const std::string& vr, const std::string& v) {
        elements_[(static_cast<uint32_t>(group) << 16) | element] = dsb::text(group, element, vr, v, k_ele);
        return *this;
    }
    // Dropping an element that was never set does nothing, since erasing a missing map key has no
    // effect.
    object_bytes& drop(uint16_t group, uint16_t element) {
        elements_.erase((static_cast<uint32_t>(group) << 16) | element);
        return *this;
    }
    // Encapsulated pixel data: an empty offset table, then the fragments.
    object_bytes& fragments(const std::vector<std::string>& items) {
        // The value has undefined length, so its end is marked by the sequence delimiter appended
        // below. The empty first item must be there even without offsets, because the first item
        // of encapsulated data is by definition the offset table.
        std::string value = header(0x7FE0, 0x0010, "OB", k_undefined, k_ele) + item_defined("", k_ele);
        for (const std::string& f : items) value += item_defined(f, k_ele);
        elements_[0x7FE00010u] = value + header(0xFFFE, 0xE0DD, "", 0, k_ele);
        return *this;
    }
    // Takes the complete element, header included, so that a test can state another VR, a defined
    // length or an item length that is wrong.
    object_bytes& raw_pixel_value(const std::string& value) {
        elements_[0x7FE00010u] = value;
        return *this;
    }
    // The map iterates in ascending key order, so the elements come out in tag order whatever the
    // order of the setter calls.
    std::string bytes() const {
        std::string s;
        for (const auto& e : elements_) s += e.second;
        return s;
    }
    // Each call builds a new object from the same bytes. Tests rely on this to decompress one
    // object and compare it with bytes(), or to run two decompress entries on equal inputs.
    std::unique_ptr<dicom_data_class> object() const {
        std::unique_ptr<dicom_data_class> d(new dicom_data_class(DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR));
        const std::string b = bytes();
        // The encoded bytes go straight into the first segment of the object's own list, in the
        // explicit little endian form that the constructor arguments declare.
        d->get_own_list()->first_segment()->ref->pack_bytes(0, b.data(), static_cast<uint32_t>(b.size()));
        return d;
    }

private:
    std::map<uint32_t, std::string> elements_;
};

// A grey picture's attributes without pixel data.
object_bytes grey_object(uint16_t rows, uint16_t columns, uint16_t bits_allocated, int32_t frames = 1) {
    object_bytes o;
    // Starts as a valid single-sample picture with every allocated bit used, so 16 bits give a
    // high bit of 15. Tests change it from there.
    o.text(0x0008, 0x0060, "CS", "MR")
        .us(0x0002, 1)
        .text(0x0028, 0x0004, "CS", "MONOCHROME2")
        .us(0x0010, rows)
        .us(0x0011, columns)
        .us(0x0100, bits_allocated)
        .us(0x0101, bits_allocated)
        .us(0x0102, static_cast<uint16_t>(bits_allocated - 1))
        .us(0x0103, 0);
    // A single frame leaves Number of Frames out, so the one-frame tests also run with that
    // attribute absent.
    if (frames != 1) o.text(0x0028, 0x0008, "IS", std::to_string(frames));
    return o;
}

// Makes a deterministic picture and encodes it as one lossless JPEG stream. The seed shifts the
// values so that frames can be told apart.
std::string lossless_frame(int32_t width, int32_t height, int32_t precision, uint16_t seed) {
    ljpeg_spec spec;
    spec.width = width;
    spec.height = height;
    spec.precision = precision;
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
    // The mask keeps samples within the precision: at 8 bits with seed 1, sample 7 is 7 * 37 + 1 =
    // 260, which wraps to 4.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 37 + seed) & ((1u << precision) - 1));
    return ljpeg_encode(spec, samples);
}

// A failed read returns a marker text, so a comparison with real pixels fails visibly instead of
// working on an empty value.
std::string pixel_value(dicom_data_class& object) {
    dicom_char_array_class a;
    if (object.get_char_array(DICOM_tag_pixel_data, a) != 0) return "<none>";
    return std::string(reinterpret_cast<const char*>(a.data()), a.length());
}

TEST(DicomDecompress, CompressParmsReadsTheDescriptionWithDefaults) {
    {
        object_bytes o = grey_object(10, 12, 16, 3);
        // The setters replace the defaults of grey_object. The leading spaces and lower case in
        // the photometric interpretation, and in the modality below, must be gone after the read.
        o.us(0x0002, 3).us(0x0006, 1).text(0x0028, 0x0004, "CS", "  rgb").text(0x0028, 0x0034, "IS", "1\\2");
        // Pixel spacing is given next to an aspect ratio to show that the ratio wins: the expected
        // text is 1\2, not 0.5\0.5.
        o.text(0x0028, 0x0030, "DS", "0.5\\0.5").text(0x0008, 0x0060, "CS", " ct").us(0x0103, 1);
        auto object = o.object();
        compress_parms parms;
        // The syntax passed here is the big endian one although the object is little endian. The
        // byte order in the result follows this argument: 1 here, 2 for implicit little endian
        // further down.
        ASSERT_EQ(parms.read(*object, "1.2.840.10008.1.2.2"), 0);
        EXPECT_EQ(parms.rows, 10);
        EXPECT_EQ(parms.columns, 12);
        EXPECT_EQ(parms.samples_per_pixel, 3);
        EXPECT_EQ(parms.bits_allocated, 16);
        EXPECT_EQ(parms.bits_stored, 16);
        EXPECT_EQ(parms.high_bit, 15);
        EXPECT_EQ(parms.pixel_representation, 1);
        EXPECT_EQ(parms.planar_configuration, 1);
        EXPECT_EQ(parms.number_of_frames, 3);
        EXPECT_STREQ(parms.photometric_interpretation.text(), "RGB");
        EXPECT_STREQ(parms.pixel_aspect_ratio.text(), "1\\2");
        EXPECT_STREQ(parms.modality.text(), "CT");
        EXPECT_EQ(parms.byte_order, 1);
        // The size is that of one frame, 720 bytes; the three frames are not multiplied in.
        EXPECT_EQ(parms.get_data_size(), 10 * 12 * 3 * 2);
    }
    // Absent optional values, odd frame counts and the spacing fallback.
    struct optional_case {
        std::string frames;  // empty: absent
        bool spacing;
        int32_t want_frames;
        const char* want_aspect;
    };
    // An absent, zero or negative frame count becomes 1, while 7 is kept. Pixel spacing stands in
    // for a missing aspect ratio, and with neither present the ratio is 1.0\1.0.
    for (const optional_case& c : std::vector<optional_case>{
             {"", false, 1, "1.0\\1.0"}, {"0", true, 1, "0.7\\0.7"}, {"-2", false, 1, "1.0\\1.0"}, {"7", true, 7, "0.7\\0.7"}}) {
        SCOPED_TRACE("frames '" + c.frames + "'");
        object_bytes o = grey_object(4, 4, 8);
        o.drop(0x0028, 0x0002).drop(0x0008, 0x0060);
        if (!c.frames.empty()) o.text(0x0028, 0x0008, "IS", c.frames);
        if (c.spacing) o.text(0x0028, 0x0030, "DS", "0.7\\0.7");
        auto object = o.object();
        // The capture has to exist before read runs, since the log lines checked below are written
        // during that call.
        rq_log_capture log(7);
        compress_parms parms;
        ASSERT_EQ(parms.read(*object, k_implicit), 0);
        EXPECT_EQ(parms.samples_per_pixel, 1);
        EXPECT_EQ(parms.number_of_frames, c.want_frames);
        EXPECT_STREQ(parms.pixel_aspect_ratio.text(), c.want_aspect);
        EXPECT_EQ(parms.planar_configuration, 0);
        EXPECT_STREQ(parms.modality.text(), "TEST");
        EXPECT_EQ(parms.byte_order, 2);
        EXPECT_TRUE(log.contains("compress_parms::read: Could not get samples, assuming 1"));
        // This line is expected in all four cases, also when pixel spacing then supplies the
        // value.
        EXPECT_TRUE(log.contains("compress_parms::read: unable to get pixel aspect ratio"));
        EXPECT_TRUE(log.contains("compress_parms::read: could not get planar_configuration "));
        EXPECT_TRUE(log.contains("compress_parms::read: Could not get modality, set to TEST "));
    }
    // The first missing required value ends the chain; the optional ones are still read.
    const std::vector<std::pair<uint32_t, const char*>> required = {
        {0x00280010, "Could not get rows, not compressing"},
        {0x00280011, "Could not get columns, not compressing"},
        {0x00280100, "Could not get bits allocated, not compressing"},
        {0x00280101, "Could not get bits stored, not compressing"},
        {0x00280102, "Could not get high bits, not compressing"},
        {0x00280103, "Could not get pixel_representation, not compressing"},
        {0x00280004, "Could not get photometric interpretation , not compressing"},
    };
    for (const auto& r : required) {
        SCOPED_TRACE(r.second);
        object_bytes o = grey_object(4, 4, 8);
        // The cast keeps the low half of the tag, so 0x00280010 drops element 0x0010. The aspect
        // ratio is set to an unusual value so that its arrival proves the optional part was read
        // after the failure.
        o.drop(0x0028, static_cast<uint16_t>(r.first)).text(0x0028, 0x0034, "IS", "3\\4");
        auto object = o.object();
        rq_log_capture log(7);
        compress_parms parms;
        EXPECT_EQ(parms.read(*object, k_implicit), -1);
        EXPECT_TRUE(log.contains(std::string("compress_parms::read: ") + r.second)) << log.text();
        EXPECT_TRUE(log.contains("compress_parms::read: cannot read parms"));
        // First and last occurrence at the same position means the text appears once, so a single
        // missing value produces a single complaint.
        EXPECT_EQ(log.text().find("not compressing"), log.text().rfind("not compressing"));
        EXPECT_STREQ(parms.pixel_aspect_ratio.text(), "3\\4");
        EXPECT_STREQ(parms.modality.text(), "MR");
    }
}

TEST(DicomDecompress, NativeAndUnknownSyntaxesLeaveTheObjectAlone) {
    const object_bytes o = grey_object(2, 2, 8).fragments({lossless_frame(2, 2, 8, 1)});
    // Beside the native syntaxes, the list includes JPEG 2000, which is compressed but not handled
    // by these entries. It too is answered with success and no change.
    for (const char* uid : {"", "1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2",
                            "1.2.124.806417.1.2.3", "1.2.840.10008.1.2.4.90"}) {
        SCOPED_TRACE(uid);
        for (bool on_write : {false, true}) {
            auto object = o.object();
            // Success alone does not tell whether anything was decoded. The preset text shows that
            // the output syntax is left as it was, which is how a caller can tell the two outcomes
            // apart.
            norva_string_class syntax("untouched");
            EXPECT_EQ(on_write ? dicom_decompress_on_write(uid, syntax, *object) : dicom_decompress(uid, syntax, *object), 0);
            EXPECT_STREQ(syntax.text(), "untouched");
            // The whole encoded list is compared, so a change to any attribute would show, not
            // just one to the pixels.
            EXPECT_EQ(bytes_of(*object->get_own_list()), o.bytes());
        }
    }
}

// Fragments under a Pixel Data stated as OW decode as under OB; a defined
// length OW is native data and stays refused.
TEST(DicomDecompress, FragmentsStatedAsOwAreEncapsulated) {
    const std::string frame = lossless_frame(4, 4, 8, 3);
    auto reference = grey_object(4, 4, 8).fragments({frame}).object();
    norva_string_class syntax;
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *reference), 0);

    const std::string ob = grey_object(4, 4, 8).fragments({frame}).bytes();
    std::string ow = ob;
    // The tag (7FE0,0010) in little endian order, followed by its VR. The explicit length of 6 is
    // needed because the text contains a zero byte, at which a plain C string would end.
    const size_t at = ow.find(std::string("\xE0\x7F\x10\x00OB", 6));
    ASSERT_NE(at, std::string::npos);
    // Bytes 0 to 3 are the tag and bytes 4 and 5 the VR, so only the stated type changes and the
    // fragments stay identical.
    ow[at + 4] = 'O';
    ow[at + 5] = 'W';
    // Pixel Data has the highest tag in this object, so everything from its position to the end is
    // that one element.
    auto stated_ow = grey_object(4, 4, 8).raw_pixel_value(ow.substr(at)).object();
    dicom_char_array_class fragment;
    ASSERT_EQ(stated_ow->get_encapsulated_pixel_data(fragment, 1), 0);
    // Fragment 1 is the first one after the offset table and must come back byte for byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fragment.data()), fragment.length()), frame);
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *stated_ow), 0);
    EXPECT_EQ(pixel_value(*stated_ow), pixel_value(*reference));

    // A defined length of 16 bytes is exactly one native 4 x 4 frame, so there are no items to
    // find and the request for a fragment has to fail.
    auto native_ow = grey_object(4, 4, 8).raw_pixel_value(element(0x7FE0, 0x0010, "OW", std::string(16, '\1'), k_ele)).object();
    rq_log_capture log(7);
    EXPECT_EQ(native_ow->get_encapsulated_pixel_data(fragment, 1), -1);
    EXPECT_TRUE(log.contains("dicom_value_list_class::get_encapsulated_pixel_data: Element has wrong VR, 13"));
}

TEST(DicomDecompress, FramesLieBackToBackAndTheValueIsPaddedToEvenLength) {
    // 3 x 3 bytes per frame: the lossless decoder pads each frame to 10 bytes,
    // which must not shift the frames that follow.
    const std::string f1 = lossless_frame(3, 3, 8, 1), f2 = lossless_frame(3, 3, 8, 2), f3 = lossless_frame(3, 3, 8, 3);
    std::string want;
    for (const std::string& f : {f1, f2, f3}) {
        std::string one;
        // The expected frames come from decoding each stream on its own with 10 bytes of room.
        // Keeping the first 9 drops the pad, so want holds 27 picture bytes.
        ASSERT_EQ(ljpeg_decode(f, 10, &one, 8), 0);
        want += one.substr(0, 9);
    }
    // One pad byte follows the last frame and brings the value from 27 to 28 bytes.
    want += '\0';
    auto object = grey_object(3, 3, 8, 3).fragments({f1, f2, f3}).object();
    norva_string_class syntax;
    rq_log_capture log(7);
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *object), 0);
    EXPECT_STREQ(syntax.text(), k_implicit);
    EXPECT_TRUE(same_bytes(pixel_value(*object), want));
    // Eight allocated bits are stated as OB, whereas the 16-bit object below ends as OW.
    EXPECT_EQ(object->get_element_vr(DICOM_tag_pixel_data), DICOM_VR_OB);
    EXPECT_TRUE(log.contains("dicom_decompress: DONE "));

    // A single frame comes from the whole value, every fragment in order; 16 bits are OW.
    const std::string stream = lossless_frame(5, 3, 12, 9);
    std::string one;
    // 5 columns, 3 rows and two bytes per sample give 30 bytes.
    ASSERT_EQ(ljpeg_decode(stream, 30, &one, 16), 0);
    // The stream is cut at bytes 7 and 27 without regard to its JPEG structure, so it decodes only
    // if the pieces are joined again in order.
    auto words = grey_object(3, 5, 16)
                     .fragments({stream.substr(0, 7), stream.substr(7, 20), stream.substr(27)})
                     .object();
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *words), 0);
    EXPECT_TRUE(same_bytes(pixel_value(*words), one));
    EXPECT_EQ(words->get_element_vr(DICOM_tag_pixel_data), DICOM_VR_OW);
}

TEST(DicomDecompress, BadInputFailsAndLeavesTheObjectAlone) {
    const std::string good = lossless_frame(4, 4, 8, 5);
    const std::string big = lossless_frame(8, 8, 8, 5);
    std::string corrupt_rle(64, '\0');
    corrupt_rle[0] = 15;  // fifteen segments, all at offset 0
    wavelet_spec spec;
    // A 40 x 40 picture at 8 bits decodes to 1600 bytes, far more than the 16-byte slot of the 4 x
    // 4 object it is put into below.
    spec.rows = spec.columns = 40;
    std::string wavelet = wavelet_encode(spec, {wavelet_picture(40, 40, 8, 1)});
    // Items in DICOM have even length, so an odd stream gets a trailing zero.
    if (wavelet.size() & 1) wavelet += '\0';
    struct bad_case {
        std::string name;
        const char* syntax;
        object_bytes object;
        // A piece of the log text expected for the case. It tells which check refused the input,
        // which the common result of -1 does not.
        std::string line;
    };
    // The cases cover three stages: a description that cannot be read, pixel items that are
    // missing or malformed, and frames that fail while decoding. The two absurd ones state totals
    // of 65535 * 65535 * 3 * 2, about 25.8 billion bytes, and of about 10^15 bytes, so the size
    // must be computed without wrapping at 32 bits.
    const std::vector<bad_case> cases = {
        {"rows missing", k_lossless, grey_object(4, 4, 8).drop(0x0028, 0x0010).fragments({good}),
         "dicom_decompress: Data cannot be compressed"},
        {"fewer fragments than frames", k_lossless, grey_object(4, 4, 8, 3).fragments({good, good}),
         "dicom_decompress: No pixel data, not decompressing"},
        {"no pixel data", k_lossless, grey_object(4, 4, 8), "dicom_decompress: No pixel data, not decompressing"},
        {"native pixel data", k_lossless, grey_object(2, 2, 8).raw_pixel_value(element(0x7FE0, 0x0010, "OB", "abcd", k_ele)),
         "dicom_decompress: No pixel data, not decompressing"},
        {"item runs past the end", k_lossless,
         grey_object(4, 4, 8).raw_pixel_value(header(0x7FE0, 0x0010, "OB", k_undefined, k_ele) + item_defined("", k_ele) +
                                               header(0xFFFE, 0xE000, "", 5000, k_ele) + good),
         "dicom_decompress: No pixel data, not decompressing"},
        {"frame larger than the attributes say", k_lossless, grey_object(2, 2, 8).fragments({big}),
         "dicom_decompress: error in decompression"},
        {"a fragment that is not a frame", k_lossless, grey_object(4, 4, 8, 2).fragments({good, good.substr(9)}),
         "dicom_decompress: error in decompression"},
        {"corrupt RLE header", "1.2.840.10008.1.2.5", grey_object(4, 4, 8).fragments({corrupt_rle}),
         "dicom_decompress: error in decompression"},
        {"JPEG that is not JPEG", "1.2.840.10008.1.2.4.50", grey_object(4, 4, 8).fragments({std::string(40, 'x')}),
         "dicom_decompress: error in decompression"},
        {"wavelet syntax over a JPEG stream", "1.2.840.806417.3500.30.2", grey_object(4, 4, 8).fragments({good}),
         "dicom_decompress: error in decompression"},
        {"wavelet frame larger than its slot", "1.2.840.806417.3500.30.2", grey_object(4, 4, 8).fragments({wavelet}),
         "wavelet_compress::wavelet_to_raw: Could not write 1600 bytes of pixel data"},
        {"absurd size", k_lossless, grey_object(65535, 65535, 16).us(0x0002, 3).fragments({good}),
         "dicom_decompress: Insufficient space for output buffer"},
        {"absurd frame count", k_lossless, grey_object(512, 512, 16, 2000000000).fragments({good}),
         "dicom_decompress: Insufficient space for output buffer"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = c.object.object();
        rq_log_capture log(7);
        norva_string_class syntax;
        EXPECT_EQ(dicom_decompress(c.syntax, syntax, *object), -1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // The object must be unchanged even where an earlier frame decoded well, as with the good
        // first fragment in "a fragment that is not a frame". The native value may therefore
        // replace the old one only after every frame has succeeded.
        EXPECT_EQ(bytes_of(*object->get_own_list()), c.object.bytes());
    }
}

TEST(DicomDecompress, TruncatedLosslessFrameDecodesWithItsScanFilledIn) {
    const std::string stream = lossless_frame(16, 16, 8, 3);
    // Half of the stream is missing, yet the call succeeds and the value has the full 16 * 16 =
    // 256 bytes.
    auto object = grey_object(16, 16, 8).fragments({stream.substr(0, stream.size() / 2)}).object();
    norva_string_class syntax;
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *object), 0);
    std::string whole;
    ASSERT_EQ(ljpeg_decode(stream, 256, &whole, 8), 0);
    const std::string value = pixel_value(*object);
    ASSERT_EQ(value.size(), 256u);
    // Only the first two rows of 16 samples are compared with the full decode. They lie before the
    // cut; what the rest is filled with is not fixed by this test.
    EXPECT_EQ(value.substr(0, 32), whole.substr(0, 32));
}

// Declared ahead of its definition further down because the wavelet test below already needs it.
bool decompress_file(const std::string& in, const std::string& out, bool smart, dicom_vr_code want_vr);

// A wavelet object of three frames, one stream per fragment, made native in
// memory and through a file that dcmdump reads back.
TEST(DicomDecompress, WaveletFramesBecomeNativePixels) {
    const char k_wavelet[] = "1.2.840.806417.3500.30.2";
    wavelet_spec spec;
    spec.rows = 70;
    spec.columns = 90;
    spec.bits_stored = 12;
    spec.bits_allocated = 16;
    spec.tile_rows = spec.tile_columns = 16;
    std::vector<std::string> streams;
    std::string want;
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<int32_t> picture = wavelet_picture(70, 90, 12, seed, 30);
        // Each frame is a stream of its own and becomes one fragment, so three frames give three
        // fragments after the offset table.
        streams.push_back(wavelet_encode(spec, {picture}));
        if (streams.back().size() & 1) streams.back() += '\0';
        // The expected value is built from the source pictures and not from a decoder, which makes
        // this a check of a lossless round trip.
        want += wavelet_native(picture, 16);
    }
    object_bytes o = grey_object(70, 90, 16, 3);
    // Stored bits and high bit are overridden to 12 and 11, since grey_object sets them to 16 and
    // 15. The SOP class and instance must equal those in the meta header built below.
    o.us(0x0101, 12).us(0x0102, 11).text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4");
    o.text(0x0008, 0x0018, "UI", "1.2.3.4.5.6").fragments(streams);
    auto object = o.object();
    norva_string_class syntax;
    ASSERT_EQ(dicom_decompress(k_wavelet, syntax, *object), 0);
    EXPECT_STREQ(syntax.text(), k_implicit);
    EXPECT_TRUE(same_bytes(pixel_value(*object), want));

    rq_temp_dir dir;
    const enc& e = k_ele;
    // The file meta group is explicit little endian whatever the syntax of the data set, so it is
    // built with k_ele. Element (0002,0010) names the wavelet syntax, and that is what the reader
    // passes on to the decoder.
    const std::string meta_body = element(0x0002, 0x0001, "OB", std::string("\0\1", 2), e) +
                                  text(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.4", e) +
                                  text(0x0002, 0x0003, "UI", "1.2.3.4.5.6", e) + text(0x0002, 0x0010, "UI", k_wavelet, e) +
                                  text(0x0002, 0x0012, "UI", "1.2.3.4", e);
    // A DICOM file starts with 128 preamble bytes and the letters DICM. The group length element
    // counts the bytes that follow it in the group, which is why meta_body is built first and then
    // measured.
    const std::string file = std::string(128, '\0') + "DICM" +
                             element(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(meta_body.size()), e), e) +
                             meta_body + o.bytes();
    rq_write_file(dir.file("wavelet.dcm"), file);
    ASSERT_TRUE(decompress_file(dir.file("wavelet.dcm"), dir.file("native.dcm"), false, DICOM_VR_OW));
    const std::vector<std::string> items = dicom_pixel_items(dir, dir.file("native.dcm"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(same_bytes(items[0], want));
    EXPECT_EQ(dicom_value(dir.file("native.dcm"), "(0002,0010)"), k_implicit);
    EXPECT_EQ(dicom_value(dir.file("native.dcm"), "(0028,0008)"), "3");
}

// ---------------------------------------------------------------- against dcmtk

struct whole_case {
    std::string name;
    dicom_image image;
    std::string compress;   // the compressing command and its options
    std::string reference;  // the decompressing command and its options
    int32_t planar_stated;  // written into the compressed file when not -1
    // Zero asks for identical bytes; otherwise it is the largest difference allowed per sample.
    int32_t tolerance;
    bool smart;  // read with the pixel data left in the file
};

// What the teaching-file sender does: read, decompress, take the new syntax, write.
bool decompress_file(const std::string& in, const std::string& out, bool smart, dicom_vr_code want_vr) {
    dtk_ddo_class ddo;
    // The two reads differ in where the pixel data is during the decode: in memory after read,
    // still in the file after read_smart.
    EXPECT_EQ(smart ? ddo.read_smart(in.c_str()) : ddo.read(in.c_str()), DTK_OK);
    norva_string_class syntax;
    const int32_t result = dicom_decompress(ddo.get_transfer_syntax_uid(), syntax, *ddo.get_data_object());
    EXPECT_EQ(result, 0);
    // A failed decode returns before anything is written, so the ASSERT_TRUE of the caller stops
    // there. The other checks record a failure but let the function go on and return true.
    if (result != 0) return false;
    EXPECT_STREQ(syntax.text(), k_implicit);
    EXPECT_EQ(ddo.get_data_object()->get_element_vr(DICOM_tag_pixel_data), want_vr);
    // The syntax has to be set before the write, because the file must state the encoding its
    // pixels have now.
    EXPECT_EQ(ddo.set_transfer_syntax_uid(syntax.text()), 0);
    EXPECT_EQ(ddo.write(out.c_str()), DTK_OK);
    return true;
}

// Each case goes from native to compressed by dcmtk, then once through dcmtk's decoder and once
// through decompress_file, and the two results are compared. A fatal assertion leaves this
// function, so the cases after it are not run.
void check_against_dcmtk(const std::vector<whole_case>& cases) {
    rq_temp_dir dir;
    for (const whole_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string native = write_native_dicom(dir, c.name, c.image);
        const std::string compressed = dir.file(c.name + "_c.dcm");
        const std::string reference = dir.file(c.name + "_ref.dcm");
        const std::string ours = dir.file(c.name + "_ours.dcm");
        ASSERT_TRUE(run_tool(c.compress + " '" + native + "' '" + compressed + "'"));
        // The layout is changed in the compressed file before either decoder sees it, so the
        // reference and our result start from the same statement. The option -nb keeps dcmodify
        // from leaving a backup file.
        if (c.planar_stated >= 0) {
            ASSERT_TRUE(run_tool("dcmodify -nb -m '(0028,0006)=" + std::to_string(c.planar_stated) + "' '" + compressed + "'"));
        }
        ASSERT_TRUE(run_tool(c.reference + " '" + compressed + "' '" + reference + "'"));
        // The expected VR follows the allocated bits: OB for 8 and OW for more.
        ASSERT_TRUE(decompress_file(compressed, ours, c.smart, c.image.bits_allocated == 8 ? DICOM_VR_OB : DICOM_VR_OW));

        const std::vector<std::string> expected = dicom_pixel_items(dir, reference);
        const std::vector<std::string> actual = dicom_pixel_items(dir, ours);
        ASSERT_EQ(expected.size(), 1u);
        ASSERT_EQ(actual.size(), 1u);
        if (c.tolerance == 0)
            EXPECT_TRUE(same_bytes(actual[0], expected[0]));
        else
            EXPECT_LE(largest_difference(actual[0], expected[0], c.image.bits_allocated / 8), c.tolerance);

        EXPECT_EQ(dicom_value(ours, "(0002,0010)"), k_implicit);
        // The description must agree with dcmtk's as well, because pixels that match are still
        // misread under a wrong sample count, depth or planar configuration.
        for (const char* tag : {"(0028,0002)", "(0028,0004)", "(0028,0006)", "(0028,0008)", "(0028,0010)", "(0028,0011)",
                                "(0028,0100)", "(0028,0101)", "(0028,0102)", "(0028,0103)"})
            EXPECT_EQ(dicom_value(ours, tag), dicom_value(reference, tag)) << tag;
    }
}

TEST(DicomDecompressDcmtk, RleFilesMatchDcmdrle) {
    // The 19 x 31 picture has 589 bytes, so its value needs a pad byte. One case is read with the
    // pixels left in the file.
    check_against_dcmtk({
        {"grey8_odd", grey(19, 31, 8), "dcmcrle", "dcmdrle", -1, 0, false},
        {"grey12_frames", grey(9, 14, 12, 3), "dcmcrle", "dcmdrle", -1, 0, true},
        {"rgb_pixel_frames", rgb(7, 9, 0, 3), "dcmcrle", "dcmdrle", -1, 0, false},
        {"rgb_plane", rgb(17, 23, 1), "dcmcrle", "dcmdrle", -1, 0, false},
    });
}

TEST(DicomDecompressDcmtk, LosslessFilesMatchDcmdjpeg) {
    // The option +fs 1 limits fragments to one kilobyte, so the single frame of grey16_fragments
    // is spread over several and must be joined before decoding.
    check_against_dcmtk({
        {"grey8_odd_frames", grey(7, 9, 8, 3), "dcmcjpeg +e1", "dcmdjpeg", -1, 0, true},
        {"grey16_fragments", grey(37, 53, 16), "dcmcjpeg +el +sv 7 +fs 1", "dcmdjpeg", -1, 0, false},
        {"grey12_frames", grey(9, 14, 12, 2), "dcmcjpeg +el +sv 4", "dcmdjpeg", -1, 0, false},
        {"rgb", rgb(21, 34, 0), "dcmcjpeg +e1", "dcmdjpeg +px", -1, 0, false},
        {"rgb_frames", rgb(7, 9, 0, 2), "dcmcjpeg +el +sv 7", "dcmdjpeg +px", -1, 0, true},
        // A file that states colour-by-plane gets three planes.
        {"rgb_stated_planes", rgb(11, 13, 0), "dcmcjpeg +e1", "dcmdjpeg +pl", 1, 0, false},
    });
}

// RGB of more than 8 bits: 16 bits allocated, bits_stored of them used.
dicom_image rgb16(int32_t rows, int32_t columns, int32_t bits_stored, int32_t frames = 1) {
    // The 8-bit colour picture supplies the attributes. Depth and pixels are then replaced
    // together, since the pixel bytes must match the allocated size.
    dicom_image image = rgb(rows, columns, 0, frames);
    image.bits_allocated = 16;
    image.bits_stored = bits_stored;
    image.pixels = make_pixels(rows, columns, frames, 3, 16, bits_stored, 11);
    return image;
}

TEST(DicomDecompressDcmtk, WideColourLosslessFilesMatchDcmdjpeg) {
    // Two of the cases store 16 bits, so differences can span the full range, and one stores 12 in
    // 16. The last states planes, so whole 16-bit samples have to be separated by colour, not
    // single bytes.
    check_against_dcmtk({
        {"rgb16", rgb16(24, 40, 16), "dcmcjpeg +e1", "dcmdjpeg +px", -1, 0, false},
        {"rgb12_frames", rgb16(9, 14, 12, 2), "dcmcjpeg +el +sv 7", "dcmdjpeg +px", -1, 0, true},
        {"rgb16_stated_planes", rgb16(11, 13, 16), "dcmcjpeg +el +sv 4", "dcmdjpeg +pl", 1, 0, false},
    });
}

TEST(DicomDecompressDcmtk, WideColourLosslessMatchesGdcmconv) {
    // Here the reference comes from gdcmconv, a decoder independent of dcmtk, so an error shared
    // with dcmdjpeg would still show.
    RQ_REQUIRE_COMMANDS("gdcmconv");
    rq_temp_dir dir;
    const std::string native = write_native_dicom(dir, "rgb16", rgb16(24, 40, 16));
    ASSERT_TRUE(run_tool("dcmcjpeg +e1 '" + native + "' '" + dir.file("c.dcm") + "'"));
    ASSERT_TRUE(run_tool("gdcmconv --raw '" + dir.file("c.dcm") + "' '" + dir.file("ref.dcm") + "'"));
    ASSERT_TRUE(decompress_file(dir.file("c.dcm"), dir.file("ours.dcm"), true, DICOM_VR_OW));
    const std::vector<std::string> expected = dicom_pixel_items(dir, dir.file("ref.dcm"));
    const std::vector<std::string> actual = dicom_pixel_items(dir, dir.file("ours.dcm"));
    ASSERT_EQ(actual.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    // 24 rows, 40 columns, 3 samples and 2 bytes make 5760 bytes. The length is checked by itself
    // so that two equally wrong results do not pass.
    EXPECT_EQ(actual[0].size(), 24u * 40 * 3 * 2);
    EXPECT_TRUE(same_bytes(actual[0], expected[0]));
}

// Frames that do not decode to the size the attributes give: the call fails,
// naming the frame and both sizes, and the object stays compressed.
TEST(DicomDecompressDcmtk, FramesOfTheWrongSizeLeaveTheObjectCompressed) {
    rq_temp_dir dir;
    const std::string native = write_native_dicom(dir, "grey", grey(9, 14, 12, 3));
    const std::string compressed = dir.file("c.dcm");
    ASSERT_TRUE(run_tool("dcmcjpeg +e1 '" + native + "' '" + compressed + "'"));
    // The compressed frames still hold 9 rows while the attribute now says 10. With 14 columns of
    // two bytes, each frame decodes to 252 bytes where 280 are expected.
    ASSERT_TRUE(run_tool("dcmodify -nb -m '(0028,0010)=10' '" + compressed + "'"));
    for (bool smart : {false, true}) {
        SCOPED_TRACE(smart);
        dtk_ddo_class ddo;
        ASSERT_EQ(smart ? ddo.read_smart(compressed.c_str()) : ddo.read(compressed.c_str()), DTK_OK);
        dicom_data_class& data = *ddo.get_data_object();
        dicom_char_array_class before, after;
        // Taken before the failing call, to be compared with the value read in the same way
        // afterwards.
        ASSERT_EQ(data.get_encapsulated_pixel_data(before, -1), 0);
        rq_log_capture cap(7);
        norva_string_class syntax;
        EXPECT_EQ(dicom_decompress(ddo.get_transfer_syntax_uid(), syntax, data), -1);
        EXPECT_TRUE(cap.contains("dicom_decompress: Frame 1 decoded to 252 bytes where the native frame size is "
                                 "280 bytes"))
            << cap.text();
        ASSERT_EQ(data.get_encapsulated_pixel_data(after, -1), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()), after.length()),
                  std::string(reinterpret_cast<const char*>(before.data()), before.length()));
    }
}

TEST(DicomDecompressDcmtk, LossyFilesWithinOneOfDcmdjpeg) {
    // The option +cr keeps the colour files in RGB. By default dcmcjpeg stores lossy colour as
    // YCbCr, a case that has its own test below.
    check_against_dcmtk({
        {"grey8_frames", grey(40, 56, 8, 2), "dcmcjpeg +eb", "dcmdjpeg", -1, 1, false},
        {"grey12", grey(40, 56, 12), "dcmcjpeg +ee", "dcmdjpeg", -1, 1, true},
        {"rgb", rgb(32, 48, 0), "dcmcjpeg +eb +cr", "dcmdjpeg +px", -1, 1, false},
        {"rgb_stated_planes", rgb(16, 24, 0, 2), "dcmcjpeg +eb +cr", "dcmdjpeg +pl", 1, 1, false},
    });
}

TEST(DicomDecompressDcmtk, Ycbcr422StaysPackedAndFramesFollowEachOther) {
    // dcmdjpeg +cn keeps YCbCr but spreads the chroma to every pixel; the
    // native 4:2:2 value holds Y Y Cb Cr per pixel pair, so compare luminance.
    rq_temp_dir dir;
    const dicom_image image = rgb(16, 24, 0, 2);
    const std::string native = write_native_dicom(dir, "ybr", image);
    ASSERT_TRUE(run_tool("dcmcjpeg +eb '" + native + "' '" + dir.file("ybr_c.dcm") + "'"));
    // The rest of the test makes sense only if dcmcjpeg really chose 4:2:2, so this is checked
    // first and stops the test otherwise.
    ASSERT_EQ(dicom_value(dir.file("ybr_c.dcm"), "(0028,0004)"), "YBR_FULL_422");
    ASSERT_TRUE(run_tool("dcmdjpeg +cn '" + dir.file("ybr_c.dcm") + "' '" + dir.file("ybr_ref.dcm") + "'"));
    ASSERT_TRUE(decompress_file(dir.file("ybr_c.dcm"), dir.file("ybr_ours.dcm"), false, DICOM_VR_OB));
    EXPECT_EQ(dicom_value(dir.file("ybr_ours.dcm"), "(0028,0004)"), "YBR_FULL_422");
    const std::string ours = dicom_pixel_items(dir, dir.file("ybr_ours.dcm")).at(0);
    const std::string full = dicom_pixel_items(dir, dir.file("ybr_ref.dcm")).at(0);
    // 16 * 24 * 2 = 768 pixels over both frames. Packed 4:2:2 takes two bytes per pixel, 1536 in
    // total, and the full form three, 2304.
    const size_t pixels = 16 * 24 * 2;
    ASSERT_EQ(ours.size(), pixels * 2);
    ASSERT_EQ(full.size(), pixels * 3);
    std::string ours_y, full_y;
    for (size_t p = 0; p < pixels; ++p) {
        // A pixel pair takes four bytes with the two luminance values first. For p = 5 the index
        // is 2 * 4 + 1 = 9, the second luminance of the third pair. The formula also holds across
        // rows because 24 columns make whole pairs.
        ours_y += ours[(p / 2) * 4 + p % 2];
        full_y += full[p * 3];
    }
    EXPECT_LE(largest_difference(ours_y, full_y, 1), 1);
}

TEST(DicomDecompressDcmtk, BrokenFilesFail) {
    rq_temp_dir dir;
    const std::string native = write_native_dicom(dir, "grey", grey(37, 53, 16, 2));
    // A file cut inside its pixel data.
    ASSERT_TRUE(run_tool("dcmcjpeg +e1 '" + native + "' '" + dir.file("whole.dcm") + "'"));
    const std::string whole = rq_read_file(dir.file("whole.dcm"));
    // Removing the last 700 bytes cuts into the pixel items near the end of the file, while the
    // attributes and the first fragment stay complete.
    rq_write_file(dir.file("cut.dcm"), whole.substr(0, whole.size() - 700));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut.dcm", "dicom_decompress: No pixel data, not decompressing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        dtk_ddo_class ddo;
        // The read itself succeeds on the cut file, since the pixel data is left in place; the
        // damage is reported once decompression asks for the fragments.
        ASSERT_EQ(ddo.read_smart(dir.file(c.first).c_str()), DTK_OK);
        rq_log_capture log(7);
        norva_string_class syntax;
        EXPECT_EQ(dicom_decompress(ddo.get_transfer_syntax_uid(), syntax, *ddo.get_data_object()), -1);
        EXPECT_TRUE(log.contains(c.second)) << log.text();
        // The compressed value is still there.
        dicom_char_array_class frame;
        // Fragment 1 lies before the cut, so it can still be read after the failed call.
        EXPECT_EQ(ddo.get_data_object()->get_encapsulated_pixel_data(frame, 1), 0);
    }
}

// ---------------------------------------------------------------- decoded as written

// The file written after a decode held whole, and after a decode done as the
// file is written; empty when a step failed.
std::string written_after(const std::string& in, bool smart, bool on_write, const std::string& out) {
    dtk_ddo_class ddo;
    // The object is read anew on each call, because decompression changes it and a second decode
    // needs the compressed form again.
    if ((smart ? ddo.read_smart(in.c_str()) : ddo.read(in.c_str())) != DTK_OK) return "";
    norva_string_class syntax;
    const char* uid = ddo.get_transfer_syntax_uid();
    dicom_data_class& data = *ddo.get_data_object();
    if ((on_write ? dicom_decompress_on_write(uid, syntax, data) : dicom_decompress(uid, syntax, data)) != 0) return "";
    // After dicom_decompress_on_write the frames are decoded during this write, so a frame that
    // cannot be decoded makes the write fail, not the call above.
    if (ddo.set_transfer_syntax_uid(syntax.text()) != 0 || ddo.write(out.c_str()) != DTK_OK) return "";
    return rq_read_file(out);
}

// Frames decoded straight into the file give the very bytes of the file
// written from frames held whole: odd frame sizes and counts, blocks of
// several frames with a short last one, frames larger than a block, a frame
// over several fragments, and each decoder.
TEST(DicomDecompressOnWrite, FilesEqualThoseOfTheWholeDecode) {
    struct on_write_case {
        std::string name;
        dicom_image image;
        std::string compress;
    };
    // Frames range from 63 bytes (7 x 9) to 266240 bytes (520 x 512). Three frames of 63 bytes
    // total 189, so the streamed value also has to end with a pad byte.
    const std::vector<on_write_case> cases = {
        {"baseline_odd_frames", grey(7, 9, 8, 3), "dcmcjpeg +eb"},
        {"baseline_blocks_of_two", grey(300, 300, 8, 5), "dcmcjpeg +eb"},
        {"baseline_frame_over_a_block", grey(520, 512, 8, 2), "dcmcjpeg +eb"},
        {"baseline_one_frame", grey(33, 17, 8), "dcmcjpeg +eb"},
        {"baseline_422_frames", rgb(16, 24, 0, 3), "dcmcjpeg +eb"},
        {"extended_12_bits", grey(40, 56, 12, 2), "dcmcjpeg +ee"},
        {"lossless_odd_frames", grey(7, 9, 8, 3), "dcmcjpeg +e1"},
        {"lossless_fragments", grey(37, 53, 16), "dcmcjpeg +el +sv 7 +fs 1"},
        {"rle_colour_frames", rgb(7, 9, 0, 3), "dcmcrle"},
        {"rle_words", grey(9, 14, 12, 4), "dcmcrle"},
    };
    rq_temp_dir dir;
    for (const on_write_case& c : cases) {
        const std::string native = write_native_dicom(dir, c.name, c.image);
        const std::string compressed = dir.file(c.name + "_c.dcm");
        ASSERT_TRUE(run_tool(c.compress + " '" + native + "' '" + compressed + "'")) << c.name;
        for (bool smart : {false, true}) {
            SCOPED_TRACE(c.name + (smart ? " read smart" : " read whole"));
            const std::string whole = written_after(compressed, smart, false, dir.file(c.name + "_whole.dcm"));
            const std::string streamed = written_after(compressed, smart, true, dir.file(c.name + "_streamed.dcm"));
            // An empty string stands for a failed step. Without this check, two failures would
            // compare as equal files.
            ASSERT_FALSE(whole.empty());
            EXPECT_TRUE(same_bytes(streamed, whole));
        }
    }
}

// Frames over several fragments: with an offset table that names where each
// starts, and without one (JPEG frames found by their start markers). Every
// frame, decoded whole and as the file is written, is dcmdjpeg's.
TEST(DicomDecompressOnWrite, FramesOverSeveralFragmentsMatchDcmdjpeg) {
    struct split_case {
        std::string name;
        dicom_image image;
        std::string compress;
        // The dcmtk command that makes the expected pixels; colour uses +px to get them
        // interleaved.
        std::string reference;
        int32_t tolerance;
        bool table;
    };
    // With +fs 1 each frame is split into fragments of at most one kilobyte, and -ot leaves the
    // offset table empty. Without a table, the fragment count no longer tells where a frame
    // begins.
    const std::vector<split_case> cases = {
        {"lossless_table", grey(37, 53, 16, 3), "dcmcjpeg +e1 +fs 1", "dcmdjpeg", 0, true},
        {"lossless_no_table", grey(37, 53, 16, 3), "dcmcjpeg +e1 +fs 1 -ot", "dcmdjpeg", 0, false},
        {"colour_no_table", rgb(30, 44, 0, 2), "dcmcjpeg +e1 +fs 1 -ot", "dcmdjpeg +px", 0, false},
        {"baseline_no_table", grey(96, 128, 8, 3), "dcmcjpeg +eb +fs 1 -ot", "dcmdjpeg", 1, false},
    };
    rq_temp_dir dir;
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string native = write_native_dicom(dir, c.name, c.image);
        const std::string compressed = dir.file(c.name + "_c.dcm");
        const std::string reference = dir.file(c.name + "_ref.dcm");
        ASSERT_TRUE(run_tool(c.compress + " '" + native + "' '" + compressed + "'"));
        ASSERT_TRUE(run_tool(c.reference + " '" + compressed + "' '" + reference + "'"));
        const std::vector<std::string> items = dicom_pixel_items(dir, compressed);
        const size_t frames = static_cast<size_t>(c.image.frames);
        // One table item plus one fragment per frame would be frames + 1 items. More than that
        // proves that at least one frame is split, without which the test would show nothing.
        ASSERT_GT(items.size(), frames + 1) << "every frame in one fragment: nothing is split";
        EXPECT_EQ(items[0].empty(), !c.table);
        const std::string want = dicom_pixel_items(dir, reference).at(0);
        // The total is even in each case, so there is no pad byte and the division is exact: 3
        // frames of 37 * 53 * 2 bytes are 11766, or 3922 each.
        const size_t frame_size = want.size() / frames;
        const int32_t sample_bytes = c.image.bits_allocated / 8;
        for (bool on_write : {false, true}) {
            for (bool smart : {false, true}) {
                SCOPED_TRACE(std::string(on_write ? "as written" : "whole") + (smart ? ", read smart" : ""));
                const std::string out = dir.file(c.name + "_ours.dcm");
                // The same output name is used for all four combinations, so each result is read
                // back before the next one overwrites it.
                ASSERT_FALSE(written_after(compressed, smart, on_write, out).empty());
                const std::string got = dicom_pixel_items(dir, out).at(0);
                ASSERT_EQ(got.size(), want.size());
                // Comparing frame by frame lets a failure name the frame, which helps to tell a
                // wrong split from a decoding error.
                for (size_t f = 0; f < frames; ++f) {
                    const std::string ours = got.substr(f * frame_size, frame_size);
                    const std::string theirs = want.substr(f * frame_size, frame_size);
                    if (c.tolerance == 0)
                        EXPECT_TRUE(same_bytes(ours, theirs)) << "frame " << f + 1;
                    else
                        EXPECT_LE(largest_difference(ours, theirs, sample_bytes), c.tolerance) << "frame " << f + 1;
                }
            }
        }
    }
}

// In memory: elements after Pixel Data follow the produced value, the value
// can be written again, and it refuses to be read.
TEST(DicomDecompressOnWrite, ElementsAfterThePixelsAndRepeatedWrites) {
    const std::string f1 = lossless_frame(3, 3, 8, 1), f2 = lossless_frame(3, 3, 8, 2), f3 = lossless_frame(3, 3, 8, 3);
    object_bytes o = grey_object(3, 3, 8, 3).fragments({f1, f2, f3});
    // Group 7FE1 sorts after 7FE0, so this element is written behind the pixel value and would be
    // misplaced if the produced length were wrong.
    o.text(0x7FE1, 0x0010, "LO", "AFTER");
    auto whole = o.object();
    auto streamed = o.object();
    norva_string_class syntax;
    ASSERT_EQ(dicom_decompress(k_lossless, syntax, *whole), 0);
    ASSERT_EQ(dicom_decompress_on_write(k_lossless, syntax, *streamed), 0);
    EXPECT_STREQ(syntax.text(), k_implicit);
    // The VR is already the native one here, before a write has produced any frame.
    EXPECT_EQ(streamed->get_element_vr(DICOM_tag_pixel_data), DICOM_VR_OB);
    rq_temp_dir dir;
    // The file is closed before it is read back, so that the comparison sees the complete output.
    const auto write = [&](dicom_data_class& object, const std::string& name) {
        norva_file_class file;
        EXPECT_EQ(file.open(dir.file(name).c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, 0666), 0);
        EXPECT_EQ(object.write(file, 16384), 0);
        file.close();
        return rq_read_file(dir.file(name));
    };
    const std::string want = write(*whole, "whole");
    // This shows that the trailing element is in the whole decode; the equality checks below then
    // carry it over to the streamed files.
    EXPECT_NE(want.find("AFTER"), std::string::npos);
    EXPECT_TRUE(same_bytes(write(*streamed, "first"), want));
    // The second write must give the same bytes, so producing the frames may not use up the
    // compressed fragments.
    EXPECT_TRUE(same_bytes(write(*streamed, "second"), want));
    norva_string_class after;
    EXPECT_EQ(streamed->get_string(dicom_string_tag_class(0x7FE1, 0x0010), after), 0);
    EXPECT_STREQ(after.text(), "AFTER");

    rq_log_capture log(7);
    dicom_char_array_class pixels;
    // The streamed value exists only while it is being written, so a plain read has to fail and
    // log it instead of returning compressed or partial data.
    EXPECT_NE(streamed->get_char_array(DICOM_tag_pixel_data, pixels), 0);
    EXPECT_TRUE(log.contains("dicom_produced_class::")) << log.text();
}

// A missing frame fails the call with the object untouched; a frame that
// does not decode fails the write, naming the frame.
TEST(DicomDecompressOnWrite, BadFramesFailTheCallOrTheWrite) {
    const std::string good = lossless_frame(4, 4, 8, 5);
    {
        // Two fragments cannot supply three frames. That can be seen without decoding, so this
        // entry reports it at once.
        const object_bytes o = grey_object(4, 4, 8, 3).fragments({good, good});
        auto object = o.object();
        rq_log_capture log(7);
        norva_string_class syntax;
        EXPECT_EQ(dicom_decompress_on_write(k_lossless, syntax, *object), -1);
        EXPECT_TRUE(log.contains("dicom_decompress_on_write: No pixel data, not decompressing")) << log.text();
        EXPECT_EQ(bytes_of(*object->get_own_list()), o.bytes());
    }
    struct write_case {
        std::string name;
        object_bytes object;
        std::string line;
    };
    // Both objects have enough fragments to pass the call. The second states 5 rows of 4 bytes, 20
    // in all, while its streams decode to 4 x 4 = 16.
    const std::vector<write_case> cases = {
        {"a fragment that is not a frame", grey_object(4, 4, 8, 2).fragments({good, good.substr(9)}),
         "frame_producer::produce: error in decompression"},
        {"a frame of the wrong size", grey_object(5, 4, 8, 2).fragments({good, good}),
         "frame_producer::produce: Frame 1 decoded to 16 bytes where the native frame size is 20 bytes"},
    };
    rq_temp_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = c.object.object();
        norva_string_class syntax;
        // Success here says only that the fragments were found; their content is first decoded by
        // the write below.
        ASSERT_EQ(dicom_decompress_on_write(k_lossless, syntax, *object), 0);
        // The capture starts after the call has returned, so the expected line can only come from
        // the write.
        rq_log_capture log(7);
        norva_file_class file;
        ASSERT_EQ(file.open(dir.file("bad").c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, 0666), 0);
        EXPECT_EQ(object->write(file, 16384), -1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

}  // namespace
