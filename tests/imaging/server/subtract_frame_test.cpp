// Mask subtraction: the tables' values and their percentage, the sub-pixel
// shifts of the mask and the subtraction of samples beyond the word table
// against numpy, the mask subtraction module of XA files that dump2dcm and
// dcmodify write, and whole subtracted frames fetched through the server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "imaging/kernels/sharpen_plane.h"
#include "imaging/server/is_subtract_frame.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "tests/imaging/server/helper_fixture.h"
#include "tests/imaging/support/numpy_oracle.h"

namespace {

// A grey layout of one frame of w x h samples of bytes each.
pixel_info_class layout(int32_t w, int32_t h, int32_t bytes) {
    return pixel_info_class(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, bytes, XDISPLAY_GRAYSCALE,
                            XDISPLAY_NO_PLANAR_TYPE, w * h * bytes, 0, 1.0, 1.0, 0, 0, 0, -1, -1, 1.0f, 1.0f);
}

template <class T>
norva_ref_ptr<base_memory_class> frames_of(const std::vector<T>& samples) {
    // The buffer is a copy of the samples, so a vector of two frames gives a buffer of two. The
    // returned pointer takes its own reference before m goes out of scope, which keeps the memory
    // alive.
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(samples.size() * sizeof(T)));
    std::memcpy(m->data(), samples.data(), samples.size() * sizeof(T));
    return m.get();
}

template <class T>
std::vector<T> samples_of(const base_memory_class& m, int32_t index, size_t count) {
    std::vector<T> v(count);
    // index counts frames of count samples, so frame 1 of 8 samples starts at sample 8. Nothing is
    // checked: the buffer has to hold index + 1 such frames.
    std::memcpy(v.data(), static_cast<const T*>(m.data()) + index * count, count * sizeof(T));
    return v;
}

template <class T>
std::vector<T> subtracted(is_subtract_frame_class& dsa, const std::vector<T>& contrast, const std::vector<T>& mask,
                          int32_t bits_stored = 0) {
    norva_ref_ptr<base_memory_class> out;
    const int32_t n = static_cast<int32_t>(contrast.size());
    // The samples are passed as one row of n. subtract_frames takes the mask before the contrast,
    // the reverse of this helper. The temporary buffers live until the call has returned, so raw
    // pointers to them are enough.
    EXPECT_EQ(dsa.subtract_frames(layout(n, 1, sizeof(T)), frames_of(mask).get(), 0, frames_of(contrast).get(), 0,
                                  out, bits_stored),
              0);
    return out ? samples_of<T>(*out, 0, contrast.size()) : std::vector<T>();
}

template <class T>
std::vector<T> shifted(const std::vector<T>& frame, int32_t w, int32_t h, double horizontal, double vertical) {
    // The constructor takes the vertical shift first, this helper the horizontal one. The call can
    // change both mask and index, so the result is read with the index it leaves.
    is_subtract_frame_class dsa(vertical, horizontal);
    norva_ref_ptr<base_memory_class> mask = frames_of(frame);
    int32_t index = 0;
    EXPECT_EQ(dsa.create_pixel_shifted_mask(layout(w, h, sizeof(T)), mask, index), 0);
    return samples_of<T>(*mask, index, frame.size());
}

// The oracle's fields of a frame's size and sample bits.
std::string frame_fields(int bits, int32_t rows, int32_t columns) {
    // The fragment ends with a comma, so the caller has to append at least one more field to keep
    // the JSON valid.
    return "\"bits\": " + std::to_string(bits) + ", \"rows\": " + std::to_string(rows) +
           ", \"columns\": " + std::to_string(columns) + ", ";
}

TEST(Subtraction, TablesGiveTheLandscapedDifference) {
    is_subtract_frame_class dsa;
    // At 100 % the result is (contrast - mask + largest) / 2 with the fraction cut: (200 - 100 +
    // 255) / 2 = 177.5 gives 177, and equal samples give 127. The words use 1023 as the largest:
    // (600 - 100 + 1023) / 2 = 761.5 gives 761.
    EXPECT_EQ(subtracted<uint8_t>(dsa, {200, 100, 0, 255}, {100, 100, 255, 0}),
              (std::vector<uint8_t>{177, 127, 0, 255}));
    EXPECT_EQ(subtracted<uint16_t>(dsa, {600, 0, 1023}, {100, 1023, 0}), (std::vector<uint16_t>{761, 0, 1023}));
    dsa.set_landscaping(50);
    // At 50 % the mask counts half: (100 - 50 + 127.5) / 1.5 = 118.3, cut to 118.
    EXPECT_EQ(subtracted<uint8_t>(dsa, {100}, {100}), std::vector<uint8_t>{118});
    dsa.set_landscaping(0);
    // At 0 % the mask has no weight and the contrast comes through unchanged, also from 1024 up,
    // where the word table ends.
    const std::vector<uint16_t> contrast{0, 1, 511, 1023, 1024, 4095, 65535};
    EXPECT_EQ(subtracted<uint16_t>(dsa, contrast, {1023, 5, 7, 0, 2000, 0, 65535}, 16), contrast);
}

TEST(Subtraction, LandscapingIsClampedAndEachCellKeepsItsOwn) {
    is_subtract_frame_class first;
    rq_log_capture cap;
    // Counts the builds logged since the capture began, so the expected figures accumulate. The
    // first cell was made earlier, and whatever its construction logged is not counted.
    auto builds = [&cap] {
        int n = 0;
        for (const std::string& line : cap.lines()) n += line.find(": building subtraction tables for") != std::string::npos;
        return n;
    };
    first.set_landscaping(37);
    first.set_landscaping(37);
    EXPECT_EQ(builds(), 1);
    first.set_landscaping(150);
    EXPECT_EQ(first.get_landscaping(), 100);
    first.set_landscaping(-5);
    EXPECT_EQ(first.get_landscaping(), 0);
    // One build each for 37, 100 and 0; the repeated 37 caused none.
    EXPECT_EQ(builds(), 3);
    // A second cell at 100 % builds its tables; the first still subtracts
    // at its own 0 %.
    is_subtract_frame_class second;
    EXPECT_EQ(subtracted<uint8_t>(second, {200}, {100}), std::vector<uint8_t>{177});
    EXPECT_EQ(subtracted<uint8_t>(first, {200}, {100}), std::vector<uint8_t>{200});
    EXPECT_EQ(subtracted<uint8_t>(second, {200}, {100}), std::vector<uint8_t>{177});
}

TEST(Subtraction, ShiftsMoveTheMaskWithTwelveBitWeights) {
    const std::vector<uint8_t> row{10, 20, 30, 40, 50, 60, 70, 80};
    // Whole columns: the content moves right, the first three stay.
    EXPECT_EQ(shifted(row, 8, 1, 2.0, 0), (std::vector<uint8_t>{10, 20, 30, 20, 30, 40, 50, 60}));
    // Half a column left: neighbours averaged, the last column stays.
    EXPECT_EQ(shifted(row, 8, 1, -0.5, 0), (std::vector<uint8_t>{15, 25, 35, 45, 55, 65, 75, 80}));
    // 1.25 rows up: 3072 of the nearer row and 1024 of the farther.
    const std::vector<uint16_t> column{1000, 2000, 3000, 4000, 5000};
    // The first row becomes (3072 * 2000 + 1024 * 3000) / 4096 = 2250. The fourth would need a
    // sixth row, so it and the fifth keep their values.
    EXPECT_EQ(shifted(column, 1, 5, 0, 1.25), (std::vector<uint16_t>{2250, 3250, 4250, 4000, 5000}));
    // A shift reaching the last column leaves the frame as it was.
    rq_log_capture cap;
    // A shift of 7 would leave 7 + 1 = 8 samples in place, which is the whole row. It is logged as
    // an error, yet create_pixel_shifted_mask still returns 0, as shifted expects.
    EXPECT_EQ(shifted(row, 8, 1, 7.0, 0), row);
    EXPECT_TRUE(rq_logged(cap, 'E', "horizontal_shift: shift of 7 reaches past the frame's 8 samples; not shifted"));
    // The copy is of the frame asked for; the mask itself stays.
    is_subtract_frame_class dsa(0, 1.0);
    const std::vector<uint8_t> two{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    // Both pointers start on the same buffer; original keeps it alive once mask points at the
    // shifted copy, so the source can be compared afterwards.
    norva_ref_ptr<base_memory_class> mask = frames_of(two), original = mask;
    int32_t index = 1;
    ASSERT_EQ(dsa.create_pixel_shifted_mask(layout(8, 1, 1), mask, index), 0);
    // The copy holds a single frame, so the index drops from 1 to 0. A caller that went on with
    // its old index would read past the copy.
    EXPECT_EQ(index, 0);
    EXPECT_NE(mask.get(), original.get());
    EXPECT_EQ(samples_of<uint8_t>(*mask, 0, 8), (std::vector<uint8_t>{11, 12, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(samples_of<uint8_t>(*original, 1, 8), (std::vector<uint8_t>(two.begin() + 8, two.end())));
}

TEST(Subtraction, ShiftsAndSubtractionEqualNumpys) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/imaging/server/data/dsa_oracle.py");
    // A fixed seed gives the same frames in each run, so a difference from numpy can be
    // reproduced.
    std::mt19937 random(7410);
    const int32_t rows = 37, columns = 53;
    // Each pair is horizontal, then vertical. The 60 of the last pair is more than the 53 columns,
    // so that horizontal shift reaches past the frame.
    const double shifts[][2] = {{2.0, 0}, {-0.5, 0}, {0, 1.25}, {0, -3.75}, {1.4, 2.6}, {-2.3, 0.7},
                                {3.5, -1.1}, {-0.2, -0.9}, {60, 0.5}};
    int n = 0;
    for (int bits : {8, 16}) {
        for (const auto& s : shifts) {
            std::vector<uint16_t> words(static_cast<size_t>(rows * columns));
            for (uint16_t& w : words) w = static_cast<uint16_t>(random() % (bits == 8 ? 256 : 65536));
            const std::string name = "shift" + std::to_string(n++);
            std::ostringstream f;
            f << "\"kind\": \"shift\", \"h\": " << s[0] << ", \"v\": " << s[1];
            if (bits == 8) {
                const std::vector<uint8_t> bytes(words.begin(), words.end());
                f << ", \"input\": \"" << oracle.raw(bytes) << "\", \"output\": \""
                  << oracle.raw(shifted(bytes, columns, rows, s[0], s[1])) << "\"";
            } else {
                f << ", \"input\": \"" << oracle.raw(words) << "\", \"output\": \""
                  << oracle.raw(shifted(words, columns, rows, s[0], s[1])) << "\"";
            }
            oracle.add(name, frame_fields(bits, rows, columns) + f.str());
        }
    }
    // Ten-bit frames through the table (a few samples beyond it), and twelve
    // bits computed with their own largest value.
    for (int32_t stored : {10, 12}) {
        for (int32_t percentage : {100, 65, 0}) {
            std::vector<uint16_t> contrast(static_cast<size_t>(rows * columns)), mask(contrast.size());
            for (size_t i = 0; i < contrast.size(); ++i) {
                contrast[i] = static_cast<uint16_t>(random() % (1u << stored));
                mask[i] = static_cast<uint16_t>(random() % (1u << stored));
            }
            // 1500 lies above 1023, the largest ten-bit value, so in the ten-bit rounds this pixel
            // cannot come from the table. In the twelve-bit rounds it is an ordinary value.
            contrast[5] = 1500;
            // The vertical shift comes first: these are the v of 0.5 and h of -1.5 written into
            // the oracle's fields below, and the two places have to agree.
            is_subtract_frame_class dsa(0.5, -1.5);
            dsa.set_landscaping(percentage);
            norva_ref_ptr<base_memory_class> masks = frames_of(mask), out;
            int32_t index = 0;
            const pixel_info_class frame = layout(columns, rows, 2);
            // This points masks and index at the shifted copy, and the subtraction has to use
            // both. The vector mask stays unshifted and goes to the oracle together with the
            // shifts.
            ASSERT_EQ(dsa.create_pixel_shifted_mask(frame, masks, index), 0);
            ASSERT_EQ(dsa.subtract_frames(frame, masks.get(), index, frames_of(contrast).get(), 0, out, stored), 0);
            std::ostringstream f;
            f << "\"kind\": \"subtract\", \"h\": -1.5, \"v\": 0.5, \"percentage\": " << percentage
              << ", \"bits_stored\": " << stored << ", \"contrast\": \"" << oracle.raw(contrast) << "\", \"mask\": \""
              << oracle.raw(mask) << "\", \"output\": \""
              << oracle.raw(samples_of<uint16_t>(*out, 0, contrast.size())) << "\"";
            oracle.add("subtract" + std::to_string(stored) + "_" + std::to_string(percentage),
                       frame_fields(16, rows, columns) + f.str());
        }
    }
    // A run's picture: a vessel darkens the contrast frame of a background
    // that moved one and a half columns since the mask.
    const int32_t side = 128;
    std::vector<uint16_t> contrast, mask;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // The background runs from 400 to 1000, so even with 250 taken off for the vessel the
            // values stay between 150 and 1000 and fit ten bits.
            const double background = 700 + 300 * std::sin(x / 9.0) * std::cos(y / 13.0);
            const bool vessel = std::abs(y - 40 - x / 3 - 8 * std::sin(x / 11.0)) < 3 || std::abs(x - 90) < 2;
            contrast.push_back(static_cast<uint16_t>(background - (vessel ? 250 : 0)));
            // The mask at x shows the background of x + 1.5, so its content lies 1.5 columns too
            // far left. The shift of +1.5 below moves it right, back onto the contrast frame.
            mask.push_back(static_cast<uint16_t>(700 + 300 * std::sin((x + 1.5) / 9.0) * std::cos(y / 13.0)));
        }
    is_subtract_frame_class dsa(0, 1.5);
    norva_ref_ptr<base_memory_class> masks = frames_of(mask), out;
    int32_t index = 0;
    const pixel_info_class frame = layout(side, side, 2);
    ASSERT_EQ(dsa.create_pixel_shifted_mask(frame, masks, index), 0);
    ASSERT_EQ(dsa.subtract_frames(frame, masks.get(), index, frames_of(contrast).get(), 0, out, 10), 0);
    std::ostringstream f;
    f << "\"kind\": \"subtract\", \"h\": 1.5, \"v\": 0, \"percentage\": 100, \"bits_stored\": 10, \"contrast\": \""
      << oracle.raw(contrast) << "\", \"mask\": \"" << oracle.raw(mask) << "\", \"output\": \""
      << oracle.raw(samples_of<uint16_t>(*out, 0, contrast.size())) << "\"";
    oracle.add("subtracted_vessels", frame_fields(16, side, side) + f.str());
    EXPECT_EQ(oracle.check(), "");
}

TEST(Subtraction, BadBuffersAndSampleSizesAreRefused) {
    is_subtract_frame_class dsa(1.0, 1.0);
    // Sixteen bytes are exactly one 4 x 4 frame of single bytes, and the cases are measured
    // against that: frame 1 would begin at byte 16, and an 8 x 4 frame needs 32.
    norva_ref_ptr<base_memory_class> one = frames_of(std::vector<uint8_t>(16)), out;
    struct bad_case {
        const char* what;
        pixel_info_class frame;
        const base_memory_class* mask;
        int32_t mask_index, contrast_index;
        const char* line;
    };
    // The three-byte layout takes only 4 * 1 * 3 = 12 bytes and would fit the buffer, so that case
    // is refused for its sample size alone.
    const bad_case cases[] = {
        {"no mask", layout(4, 4, 1), nullptr, 0, 0, ": reference buffer or mask buffer is empty"},
        {"three bytes", layout(4, 1, 3), one.get(), 0, 0, ": unsupported bytes per plane."},
        {"mask frame past the buffer", layout(4, 4, 1), one.get(), 1, 0, "does not hold frame 1"},
        {"negative contrast frame", layout(4, 4, 1), one.get(), 0, -1, "does not hold frame -1"},
        {"frame larger than the buffer", layout(8, 4, 1), one.get(), 0, 0, "does not hold frame 0"},
    };
    for (const bad_case& c : cases) {
        rq_log_capture cap;
        EXPECT_EQ(dsa.subtract_frames(c.frame, c.mask, c.mask_index, one.get(), c.contrast_index, out), -1) << c.what;
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << c.what << cap.text();
        EXPECT_FALSE(out) << c.what;
    }
    norva_ref_ptr<base_memory_class> mask = one;
    // The buffer holds only frame 0, so frame 3 is refused. A failed call must leave both the mask
    // pointer and the index as they were.
    int32_t index = 3;
    EXPECT_EQ(dsa.create_pixel_shifted_mask(layout(4, 4, 1), mask, index), -1);
    EXPECT_EQ(mask.get(), one.get());
    EXPECT_EQ(index, 3);
}

struct MaskModule : HelperFixture {
    // The parsed module of a fetched XA's header.
    int parse(const std::string& name) {
        norva_ref_ptr<ip_image_server_request_class> r = fetched(name);
        EXPECT_TRUE(r);
        // -2 marks a failed fetch, so it cannot be taken for the parser's own -1.
        if (!r) return -2;
        return parse_mask_subtraction_module_from_header(r->dicom_data.get(), operation, ranges, masks, averaging,
                                                         shifts);
    }
    static std::vector<double> values(const dicom_float_array_class& a) {
        return std::vector<double>(a.data(), a.data() + a.count());
    }
    static std::vector<int32_t> values(const dicom_short_array_class& a) {
        return std::vector<int32_t>(a.data(), a.data() + a.count());
    }
    static uint16_t gradient(int32_t x, int32_t y, int32_t f) { return static_cast<uint16_t>((x + y + f) & 0xFF); }

    norva_string_class operation;
    // Entry i of ranges, masks, averaging and shifts belongs to item i of the sequence, while
    // operation is one value that a later item overwrites.
    std::vector<norva_ref_ptr<dicom_short_array_class>> ranges, masks;
    std::vector<uint16_t> averaging;
    std::vector<norva_ref_ptr<dicom_float_array_class>> shifts;
};

TEST_F(MaskModule, WithoutTheSequenceTheFirstFrameMasksTheRest) {
    rq_log_capture cap;
    ASSERT_EQ(parse(make_image("XA", 16, 16, 12, 8, 8, gradient)), 0);
    EXPECT_EQ(operation, "AVG_SUB");
    ASSERT_EQ(ranges.size(), 1u);
    // The module numbers frames from 1, unlike the requests, whose first frame is 0: the default
    // mask is frame 1 and the range covers all 12.
    EXPECT_EQ(values(*ranges[0]), (std::vector<int32_t>{1, 12}));
    EXPECT_EQ(values(*masks[0]), std::vector<int32_t>{1});
    EXPECT_EQ(values(*shifts[0]), (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(averaging.empty());
    EXPECT_TRUE(rq_logged(cap, 'E', "parse_mask_subtraction_module_from_header: could not find mask subtraction sequence."));

    struct refusal {
        int32_t frames;
        const char* line;
    };
    for (const refusal& c : {refusal{1, ": need more than one frame in the multiframe to do DSA"},
                             refusal{0, ": could not get number of frames from header."}}) {
        EXPECT_EQ(parse(make_image("XA", 16, 16, c.frames, 8, 8, gradient)), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << c.frames;
    }
    EXPECT_EQ(parse_mask_subtraction_module_from_header(nullptr, operation, ranges, masks, averaging, shifts), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": header is null....cannot parse."));
}

TEST_F(MaskModule, EachItemAddsItsArraysAndTheLastOperationStays) {
    // In the command each double backslash is a single one, DICOM's separator between values, so
    // the range is 1 and 2. The operation is written in small letters with a trailing space, but
    // is logged as AVG_SUB further down.
    const std::string xa = make_image("XA", 16, 16, 2, 8, 8, gradient,
                                      "-i '(0028,6100)[0].(0028,6101)=avg_sub ' -i '(0028,6100)[0].(0028,6102)=1\\2' "
                                      "-i '(0028,6100)[0].(0028,6110)=1' -i '(0028,6100)[0].(0028,6112)=3' "
                                      "-i '(0028,6100)[0].(0028,6114)=0.5\\-1.25' -i '(0028,6100)[1].(0028,6101)=TID'");
    rq_log_capture cap;
    ASSERT_EQ(parse(xa), 0);
    EXPECT_STREQ(operation.c_str(), "TID");
    // An item adds its entry even where it lacks the element: an empty array for the range and the
    // shift, 1 for the averaging. Otherwise the entries of later items would slide to the wrong
    // index.
    ASSERT_EQ(ranges.size(), 2u);
    ASSERT_EQ(masks.size(), 2u);
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_EQ(values(*ranges[0]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(values(*masks[0]), std::vector<int32_t>{1});
    EXPECT_EQ(values(*shifts[0]), (std::vector<double>{0.5, -1.25}));
    EXPECT_EQ(averaging, (std::vector<uint16_t>{3, 1}));
    // The second item names only its operation.
    EXPECT_EQ(ranges[1]->count(), 0u);
    EXPECT_EQ(shifts[1]->count(), 0u);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get applicable_frame_range"));
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get contrast frame averaging.  No averaging of contrast frames to be done"));
    EXPECT_TRUE(rq_logged(cap, 'D', ": mask_operation = 'AVG_SUB'"));
}

TEST_F(MaskModule, AValueRunningIntoThePixelDataReadsNothingOnceTheFileIsClosed) {
    const std::string xa = make_image("XA", 16, 16, 2, 8, 8, gradient,
                                      "-i '(0028,6100)[0].(0028,6110)=1' -i '(0028,6100)[0].(0028,6101)=SUB'");
    // Mask Frame Numbers claims far more bytes than its item holds.
    std::string bytes = rq_read_file(dir_.file(xa));
    // The element in explicit little-endian form: tag (0028,6110), VR US and a length of 2. The
    // string is given its size of 8 because the text contains zero bytes, at the first of which it
    // would otherwise end.
    const std::string element("\x28\x00\x10\x61US\x02\x00", 8);
    const size_t at = bytes.find(element);
    ASSERT_NE(at, std::string::npos);
    // The length is stored low byte first, so these two bytes make it 0x0FF0 = 4080, more than
    // even the 16 * 16 * 2 = 512 bytes of pixels.
    bytes[at + 6] = '\xf0';
    bytes[at + 7] = '\x0f';
    ASSERT_TRUE(rq_write_file(dir_.file(xa), bytes));
    rq_log_capture cap;
    ASSERT_EQ(parse(xa), 0);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0]->count(), 0u);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get mask_frame_number"));
}

struct DsaFrame : HelperFixture {
    // Frame 0 is the mask, the others contrast; twelve bits stored.
    static uint16_t sample(int32_t x, int32_t y, int32_t f) {
        // The mask reaches 1000 + 20 * 39 + 7 * 29 = 1983, and frame 11 at most 1200 + 975 + 957 +
        // 16 = 3148, so both stay below the twelve-bit limit of 4095.
        return static_cast<uint16_t>(f == 0 ? 1000 + 20 * x + 7 * y : 1200 + 25 * x + 3 * y * f + ((x * y) % 17));
    }
    std::vector<uint16_t> frame(int32_t f) {
        std::vector<uint16_t> v;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) v.push_back(sample(x, y, f));
        return v;
    }
    // The contrast frame as the cell holds it and its layout.
    void show(const std::string& name, int32_t frame_number, int32_t strength) {
        // The strength is set before the fetch so that the fetched frame carries it. The buffer,
        // index and layout stored here are what create_dsa_frame works on.
        shown_ = request(name, image_ref(name), 0, frame_number);
        shown_->sharpen_strength = strength;
        ASSERT_EQ(server_->fetch_now(shown_.get()), 0);
        int32_t error = 0;
        shown_->get_returned_buffer_frame(&data_, &buffer_, &index_, &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(returned_data_to_pixel_info(shown_.get(), data_.get(), info_), 0);
    }
    const int32_t W = 40, H = 30;
    norva_ref_ptr<ip_image_server_request_class> shown_;
    norva_ref_ptr<ip_returned_data_class> data_;
    norva_ref_ptr<base_memory_class> buffer_;
    int32_t index_ = 0;
    norva_ref_ptr<pixel_info_class> info_;
};

TEST_F(DsaFrame, TheShownFrameBecomesTheSubtractedOne) {
    const std::string xa = make_image("XA", W, H, 12, 16, 12, sample);
    show(xa, 5, 0);
    is_subtract_frame_class dsa(0.75, -1.5);
    dsa.set_landscaping(80);
    ASSERT_EQ(dsa.create_dsa_frame(0, server_.get(), shown_.get(), *info_, buffer_, index_), 0);
    // buffer_ and index_ now refer to the single subtracted frame of 40 * 30 * 2 = 2400 bytes, no
    // longer to the fetched data.
    EXPECT_EQ(index_, 0);
    ASSERT_EQ(buffer_->size(), static_cast<uint32_t>(W * H * 2));

    // The same steps by hand over the stored frames: shifted mask, then the
    // subtraction with the frame's own largest value.
    norva_ref_ptr<base_memory_class> mask = frames_of(frame(0)), expected;
    int32_t mask_index = 0;
    ASSERT_EQ(dsa.create_pixel_shifted_mask(*info_, mask, mask_index), 0);
    ASSERT_EQ(dsa.subtract_frames(*info_, mask.get(), 0, frames_of(frame(5)).get(), 0, expected, 12), 0);
    EXPECT_EQ(samples_of<uint16_t>(*buffer_, 0, W * H), samples_of<uint16_t>(*expected, 0, W * H));
    // Equal samples give the middle of twelve bits.
    std::vector<uint16_t> same = frame(0);
    norva_ref_ptr<base_memory_class> middle;
    is_subtract_frame_class plain;
    ASSERT_EQ(plain.subtract_frames(*info_, frames_of(same).get(), 0, frames_of(same).get(), 0, middle, 12), 0);
    // (0 + 4095) / 2 = 2047.5 is cut to 2047; a largest value of 1023 would give 511.
    EXPECT_EQ(samples_of<uint16_t>(*middle, 0, 1), std::vector<uint16_t>{2047});
}

TEST_F(DsaFrame, SharpeningComesLastAndTheStrengthIsRestored) {
    const std::string xa = make_image("XA", W, H, 2, 16, 12, sample);
    show(xa, 1, 3);
    is_subtract_frame_class dsa;
    ASSERT_EQ(dsa.create_dsa_frame(0, server_.get(), shown_.get(), *info_, buffer_, index_), 0);
    EXPECT_EQ(shown_->sharpen_strength, 3);
    // Unsharpened contrast minus mask, sharpened once.
    norva_ref_ptr<base_memory_class> difference;
    // show fetched the contrast frame with strength 3, but the expected result starts from the
    // stored, unsharpened frames. Sharpening before the subtraction as well would give other
    // values.
    ASSERT_EQ(dsa.subtract_frames(*info_, frames_of(frame(0)).get(), 0, frames_of(frame(1)).get(), 0, difference, 12),
              0);
    std::vector<uint16_t> sharpened(static_cast<size_t>(W * H));
    ASSERT_EQ(sharpen_plane(difference->data(), sharpened.data(), H, W, 16, 0, 3), 0);
    EXPECT_EQ(samples_of<uint16_t>(*buffer_, 0, W * H), sharpened);

    // A mask that cannot be fetched, and a layout of another frame size:
    // the cell holds the unsharpened contrast frame, the strength comes back.
    struct failure {
        int32_t mask_frame, width;
        const char* line;
    };
    // The file has only frames 0 and 1, so mask frame 40 cannot be fetched. In the second case the
    // layout claims 42 columns where the frames have 40.
    for (const failure& c : {failure{40, W, ": could not fetch mask image"},
                             failure{0, W + 2, ": pixel infos were not equivalent"}}) {
        // The call before this one changed buffer_ and index_, so each round fetches and shows the
        // frame again.
        show(xa, 1, 3);
        norva_ref_ptr<pixel_info_class> other(new pixel_info_class(*info_));
        other->width = static_cast<uint32_t>(c.width);
        rq_log_capture cap;
        EXPECT_EQ(dsa.create_dsa_frame(c.mask_frame, server_.get(), shown_.get(), *other, buffer_, index_), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("is_subtract_frame_class::create_dsa_frame") + c.line))
            << cap.text();
        EXPECT_EQ(shown_->sharpen_strength, 3);
        EXPECT_EQ(samples_of<uint16_t>(*buffer_, index_, W * H), frame(1));
    }
    rq_log_capture cap;
    EXPECT_EQ(dsa.create_dsa_frame(0, nullptr, shown_.get(), *info_, buffer_, index_), -1);
}

}  // namespace
