// The common conversion procedure: refusals, the frames converted for single-
// and multi-frame inputs, the memory charged, and the failures it reports.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/conversion/ip_base_image_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Adds 1 to every byte; records the frames it was handed.
class probe_converter : public ip_base_image_convert_class {
public:
    explicit probe_converter(const is_allocation_context& c) : ip_base_image_convert_class(c) {}
    // Only the width is set here, so a test that puts 0 in out_width gives convert an output whose
    // frame size can't be worked out.
    void update_output_image_info(ip_returned_data_class& output) override { output.width = out_width; }
    int input_type_okay(const ip_returned_data_class& input) override { return input.data_type == accepted; }
    int missing_input_allowed() override { return allow_missing; }
    void post_conversion(ip_returned_data_class& output) override {
        ++posts;
        output.byte_order = 7;
    }
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override {
        // The call is recorded before the failure check, so a failing frame still appears in
        // inputs. A missing input is stored as -1, which no byte value can equal.
        inputs.push_back(in ? in[0] : -1);
        // fail_at is a zero-based index over the probe's whole life, since inputs is never
        // cleared: 1 fails the second call ever made, and -1 fails none.
        if (static_cast<int>(inputs.size()) - 1 == fail_at) return -1;
        int32_t size = 0;
        // The byte count comes from the input, so the loop below fits the output only while both
        // frames have the same size, as with the default out_width of 4.
        input.get_expected_frame_buffer_size(size);
        for (int32_t k = 0; k < size; ++k) out[k] = in ? static_cast<uint8_t>(in[k] + 1) : 0xEE;
        return 0;
    }

    int32_t out_width = 4;
    int32_t accepted = XDISPLAY_GRAYSCALE;
    int allow_missing = 0;
    int fail_at = -1;
    int posts = 0;
    std::vector<int> inputs;  // first byte of each input frame, -1 for none
};

struct Framework : ::testing::Test {
    // Members are built in declaration order, so count must stay declared above context, which
    // takes its raw pointer. The 1 is the same number the tests pass to get_usage.
    Framework() : count(new is_memory_count_class()), context(1, count.get()) {}
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
    rq_image_form grey4x2{4, 2, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE};
};

std::vector<uint8_t> frame_of(uint8_t first, int n = 8) {
    std::vector<uint8_t> v(n);
    for (int k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(first + k);
    return v;
}

// The output starts out holding an object, so finding it empty afterwards shows that convert
// cleared it and did not merely leave it alone.
TEST_F(Framework, RefusalsLeaveTheOutputEmpty) {
    rq_log_capture log;
    probe_converter c(context);
    norva_ref_ptr<ip_returned_data_class> out(new ip_returned_data_class());
    EXPECT_EQ(c.convert(norva_ref_ptr<ip_returned_data_class>(), out, 0, 3), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_base_image_convert_class::convert: input image was NULL"));

    auto colour = rq_returned_data({4, 2, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE}, frame_of(0, 24), context);
    // The first refusal emptied the output, so it is filled again to make the second check mean
    // something.
    out = new ip_returned_data_class();
    EXPECT_EQ(c.convert(colour, out, 0, 3), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(log, 'E', ": input image information not correct for this conversion method"));
    EXPECT_TRUE(c.inputs.empty());
}

TEST_F(Framework, SingleFrameConvertsOnceIntoChargedMemory) {
    probe_converter c(context);
    auto in = rq_returned_data(grey4x2, frame_of(10), context);
    // Usage is read once the input exists, so the later difference of 8 is the output's 4 x 2
    // frame alone.
    const int32_t before = count->get_usage(1);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(c.convert(in, out, 0, 3), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(c.inputs, std::vector<int>({10}));
    EXPECT_EQ(c.posts, 1);
    EXPECT_EQ(out->byte_order, 7);
    EXPECT_EQ(rq_bytes_of(*out), frame_of(11));
    EXPECT_NE(out->pixel_memory.get(), in->pixel_memory.get());
    EXPECT_EQ(count->get_usage(1) - before, 8);
    EXPECT_EQ(rq_bytes_of(*in), frame_of(10)) << "the input is left as it was";
    EXPECT_EQ(in->pixel_memory->size(), 8u);
}

TEST_F(Framework, MultiFrameConvertsTheOutputPortionHoldingTheFrame) {
    // Ten 8-byte frames in input portions of 3 frames (24-byte limit); the
    // output keeps that division, so frame 7 lies in the portion of frames 6..8.
    auto in = rq_returned_data(grey4x2, {}, context);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 10; ++f) frames.push_back(frame_of(static_cast<uint8_t>(f * 20)));
    // The {2} names the portion that gets pixel data: 24 / 8 = 3 frames each, so portion 2 holds
    // frames 6 to 8, starting with bytes 120, 140 and 160.
    rq_make_multiframe(*in, frames, 24, {2}, context);
    probe_converter c(context);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(c.convert(in, out, 7, 3), 0);
    EXPECT_EQ(c.inputs, std::vector<int>({120, 140, 160}));
    ASSERT_TRUE(out->multiframe);
    EXPECT_EQ(out->multiframe->get_buffer_exists_for_frame(6), 1);
    EXPECT_EQ(out->multiframe->get_buffer_exists_for_frame(5), 0);
    std::vector<uint8_t> want;
    for (int f = 6; f <= 8; ++f) {
        auto v = frame_of(static_cast<uint8_t>(f * 20 + 1));
        want.insert(want.end(), v.begin(), v.end());
    }
    EXPECT_EQ(rq_bytes_of(*out), want);

    rq_log_capture log;
    // Frame 1 lies in portion 0 (1 / 3), which was given no data.
    EXPECT_EQ(c.convert(in, out, 1, 3), -1) << "frame 1's portion is empty";
    EXPECT_TRUE(rq_logged(log, 'E', ": input pixel data does not exist in multiframe object"));
}

TEST_F(Framework, MissingInputFailsUnlessAllowed) {
    auto in = rq_returned_data(grey4x2, {}, context);
    probe_converter c(context);
    norva_ref_ptr<ip_returned_data_class> out;
    rq_log_capture log;
    EXPECT_EQ(c.convert(in, out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": the input_buffer_pointer is NULL."));
    EXPECT_FALSE(out);
    c.allow_missing = 1;
    ASSERT_EQ(c.convert(in, out, 0, 3), 0);
    // A single -1 also shows that the refused first call never reached convert_frame, because the
    // same probe served both.
    EXPECT_EQ(c.inputs, std::vector<int>({-1}));
    EXPECT_EQ(rq_bytes_of(*out), std::vector<uint8_t>(8, 0xEE));
}

TEST_F(Framework, FailuresBeforeAndDuringTheFrameLoop) {
    rq_log_capture log;
    probe_converter c(context);
    norva_ref_ptr<ip_returned_data_class> out;
    // Taken before the input is made, unlike in the single-frame test, so the 8 bytes expected
    // later are the input's and none are the output's.
    const int32_t before = count->get_usage(1);
    c.out_width = 0;
    auto held = rq_returned_data(grey4x2, frame_of(0), context);
    EXPECT_EQ(c.convert(held, out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": couldn't calculate output frame buffer size for image"));
    EXPECT_EQ(count->get_usage(1), before + 8) << "only the input was allocated";
    EXPECT_TRUE(c.inputs.empty());

    // An input whose memory is shorter than its frames is refused before any frame is read.
    c.out_width = 4;
    auto short_input = rq_returned_data(grey4x2, frame_of(0, 7), context);
    EXPECT_EQ(c.convert(short_input, out, 0, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "fewer than the 8 its frames need"));
    EXPECT_TRUE(c.inputs.empty());

    auto in = rq_returned_data(grey4x2, {}, context);
    std::vector<std::vector<uint8_t>> frames(6, frame_of(1));
    // Six frames at three to a portion make two portions, and {1} fills frames 3 to 5. Frame 4 is
    // therefore index 1 inside the buffer, which is the number the error reports.
    rq_make_multiframe(*in, frames, 24, {1}, context);
    // The probe has converted nothing so far, so index 1 is the second frame of this conversion.
    // The first one succeeds, yet no output is kept and post_conversion is not run.
    c.fail_at = 1;
    EXPECT_EQ(c.convert(in, out, 4, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": error converting frame 1 from current buffer"));
    EXPECT_FALSE(out);
    EXPECT_EQ(c.posts, 0);
}

}  // namespace
