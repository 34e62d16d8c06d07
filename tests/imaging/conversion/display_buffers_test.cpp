// The display widget's collimate and scale-and-rotate buffers: the frames
// they take, their sizes and the output they keep, collimation axis-aligned
// and turned, fill values by the record's flags, the fit and the window, and
// the kernels against numpy (pictures of both side by side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/conversion/zelto_display_buffers.h"
#include "tests/imaging/support/numpy_oracle.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// A grey layout of w x h samples of bytes each (or planes separate colour
// planes of bytes), stored at the identity.
norva_ref_ptr<pixel_info_class> layout(int32_t w, int32_t h, int32_t bytes, int32_t planes = 1) {
    // Only a plane count of 3 selects the colour types, while the byte total is multiplied by
    // whatever count is given.
    const bool colour = planes == 3;
    return new pixel_info_class(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, bytes,
                                colour ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE,
                                colour ? XDISPLAY_RGB_SEPARATE : XDISPLAY_NO_PLANAR_TYPE, w * h * bytes * planes, 0,
                                1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f);
}

template <class T>
norva_ref_ptr<base_memory_class> memory_of(const std::vector<T>& samples) {
    // The samples are copied, so callers may pass a temporary vector.
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(samples.size() * sizeof(T)));
    std::memcpy(m->data(), samples.data(), samples.size() * sizeof(T));
    // The returned handle is made from the raw pointer while m still holds the object, so the
    // memory survives m going out of scope.
    return m.get();
}

template <class T>
std::vector<T> samples_of(const base_memory_class& m) {
    // The division rounds down, so trailing bytes that don't fill a whole sample would be dropped.
    std::vector<T> v(m.size() / sizeof(T));
    std::memcpy(v.data(), m.data(), v.size() * sizeof(T));
    return v;
}

// Samples that are never a fill value: 1 .. max - 1 of the type.
template <class T>
std::vector<T> noise(size_t n, std::mt19937& random) {
    std::vector<T> v(n);
    // The range is worked out in 64 bits so that signed types don't overflow. For uint8_t, low is
    // 1 and span 254, giving 1 to 254; for int8_t it gives -127 to 126. Both ends of the type are
    // left free for fill values.
    const int64_t low = static_cast<int64_t>(std::numeric_limits<T>::min()) + 1;
    const int64_t span = static_cast<int64_t>(std::numeric_limits<T>::max()) - low;
    for (T& s : v) s = static_cast<T>(low + static_cast<int64_t>(random() % static_cast<uint32_t>(span)));
    return v;
}

// Sets the three flags that decide which end of the sample range is used as fill.
presentation_lut_class record(int32_t invert_in, int32_t invert_out, int32_t is_signed) {
    presentation_lut_class lut(12);
    lut.invert_on_input = invert_in;
    lut.invert_on_output = invert_out;
    lut.is_signed = is_signed;
    return lut;
}

template <class T>
const char* type_name() {
    // Any type that isn't one byte wide is named as 16 bits, so only 8 and 16 bit samples may be
    // passed. The name goes into the case text handed to the numpy script.
    return sizeof(T) == 1 ? (std::numeric_limits<T>::is_signed ? "s8" : "u8")
                          : (std::numeric_limits<T>::is_signed ? "s16" : "u16");
}

TEST(DisplayBuffers, FramesTheyCannotWorkOnAreRefused) {
    const presentation_lut_class lut = record(0, 0, 0);
    // 3072 bytes cover two 3x512 frames, so the narrow case is refused for its width and not for
    // lack of memory. They also hold exactly twelve 16x16 frames, numbered 0 to 11, which makes
    // frame 12 the first one past the end.
    norva_ref_ptr<base_memory_class> frames = memory_of(std::vector<uint8_t>(3 * 512 * 2));
    // A copy of a valid three-plane layout in which only the planar type differs. Its memory has
    // the full 768 bytes, leaving the interleaving as the sole reason for refusal.
    norva_ref_ptr<pixel_info_class> interleaved(new pixel_info_class(*layout(16, 16, 1, 3)));
    interleaved->planar_type = XDISPLAY_RGB_INTERLEAVED;
    norva_ref_ptr<base_memory_class> colour = memory_of(std::vector<uint8_t>(16 * 16 * 3));
    norva_ref_ptr<pixel_info_class> unverified = layout(16, 16, 1);
    // A 16x16 layout of one byte needs 256 bytes, so 7 contradicts the other fields.
    unverified->bytes_per_image = 7;
    struct refusal {
        const char* what;
        norva_ref_ptr<pixel_info_class> info;
        // A plain pointer that owns nothing: frames and colour must outlive the table.
        base_memory_class* memory;
        int32_t frame;
        // The part of the message after the method name. Both classes give the same text, so each
        // check puts its own class name in front.
        const char* line;
    };
    const refusal cases[] = {
        {"narrow", layout(3, 512, 1), frames.get(), 0,
         ": input dimensions of 3x512 not allowed.  Original image must be at least of size 4"},
        {"no memory", layout(16, 16, 1), nullptr, 0, ": input data is NULL"},
        {"inconsistent", unverified, frames.get(), 0, ": pixel_info does not verify.  Can't set up input data"},
        {"frame past the buffer", layout(16, 16, 1), frames.get(), 12,
         ": buffer size of 3072 for frame 12does verify with pixel_info: size 16x16 x 8 bits, 1 planes."},
        {"negative frame", layout(16, 16, 1), frames.get(), -1,
         ": buffer size of 3072 for frame -1does verify with pixel_info: size 16x16 x 8 bits, 1 planes."},
        {"interleaved colour", interleaved, colour.get(), 0,
         ": can only work with separate planes, not interleaved"},
    };
    for (const refusal& c : cases) {
        zelto_collimate_buffer_class collimate;
        zelto_scale_and_rotate_buffer_class scale;
        // A capture for each case, so a line logged for one case can't satisfy the check of the
        // next.
        rq_log_capture cap;
        EXPECT_EQ(collimate.set_original_data(&lut, c.info.get(), c.memory, c.frame), -1) << c.what;
        EXPECT_EQ(scale.set_original_data(&lut, c.info.get(), c.memory, c.frame), -1) << c.what;
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("zelto_collimate_buffer_class::set_original_data") + c.line))
            << c.what << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("zelto_scale_and_rotate_buffer_class::set_original_data") + c.line))
            << c.what;
        // Nothing kept: there is no frame to hand out.
        norva_ref_ptr<presentation_lut_class> l;
        norva_ref_ptr<pixel_info_class> i;
        norva_ref_ptr<base_memory_class> m;
        EXPECT_EQ(collimate.get_buffer(l, i, m), -1) << c.what;
        // get_buffer fails here but still hands back a layout, with a width of 0. The handle is
        // asserted first because the next line reads through it.
        ASSERT_TRUE(i);
        EXPECT_EQ(i->width, 0u);
        EXPECT_EQ(collimate.get_source_addr(), nullptr);
    }
}

TEST(DisplayBuffers, CollimationKeepsItsOutputUntilAValueChanges) {
    const int32_t W = 10, H = 10;
    std::vector<uint8_t> frame(W * H);
    // Values run from 1 to 100, so no sample equals the fill of 0 and a copied position can't be
    // mistaken for a blanked one.
    for (int32_t i = 0; i < W * H; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    const presentation_lut_class lut = record(0, 0, 0);
    zelto_collimate_buffer_class buffer;
    norva_ref_ptr<base_memory_class> frames = memory_of(frame);
    ASSERT_EQ(buffer.set_original_data(&lut, layout(W, H, 1).get(), frames.get(), 0), 0);
    // The source address is that of the caller's own memory, so the frame is used in place and not
    // copied.
    EXPECT_EQ(buffer.get_source_addr(), static_cast<uint8_t*>(frames->data()));
    norva_ref_ptr<presentation_lut_class> l;
    norva_ref_ptr<pixel_info_class> i;
    norva_ref_ptr<base_memory_class> m, again;

    // A size out of range becomes 256, which is not the frame's.
    rq_log_capture cap;
    // The call fails yet still stores the replacement width, which is why get_buffer then
    // complains about 256x10.
    EXPECT_EQ(buffer.set_output_dimensions(5000, H, 2, 3, 12, 8, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": window width 5000 is not in the range 0 to 4096.  Setting to default 256"));
    EXPECT_EQ(buffer.get_buffer(l, i, m), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": output of 256x10 is not the frame's size of 10x10"));

    // Reaching past the edge copies up to the last column.
    ASSERT_EQ(buffer.set_output_dimensions(W, H, 2, 3, 12, 8, 0), 0);
    ASSERT_EQ(buffer.get_buffer(l, i, m), 0);
    const std::vector<uint8_t> out = samples_of<uint8_t>(*m);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // The second corner is exclusive: y2 = 8 makes row 7 the last one copied. With x2 = 12
            // beyond column 9, no upper limit on x is needed.
            const bool copied = x >= 2 && y >= 3 && y <= 7;
            EXPECT_EQ(out[static_cast<size_t>(y * W + x)], copied ? frame[static_cast<size_t>(y * W + x)] : 0)
                << x << "," << y;
        }
    EXPECT_EQ(i->width, 10u);
    EXPECT_EQ(i->bytes_per_image, W * H);
    // The record handed out is a separate object from the one passed in.
    EXPECT_NE(l.get(), &lut);

    // The same seven values keep the output; another y2 makes a new one.
    ASSERT_EQ(buffer.set_output_dimensions(W, H, 2, 3, 12, 8, 0), 0);
    ASSERT_EQ(buffer.get_buffer(l, i, again), 0);
    // Comparing addresses, not samples, is what shows that the output was kept and not made again
    // with equal contents.
    EXPECT_EQ(again.get(), m.get());
    ASSERT_EQ(buffer.set_output_dimensions(W, H, 2, 3, 12, 9, 0), 0);
    ASSERT_EQ(buffer.get_buffer(l, i, again), 0);
    EXPECT_NE(again.get(), m.get());
    // Row 8 was fill while y2 was 8 and is copied now that y2 is 9, so the new output really
    // follows the new value.
    EXPECT_EQ(samples_of<uint8_t>(*again)[8 * W + 5], frame[8 * W + 5]);
    // A new frame makes a new output too.
    ASSERT_EQ(buffer.set_original_data(&lut, layout(W, H, 1).get(), frames.get(), 0), 0);
    norva_ref_ptr<base_memory_class> third;
    ASSERT_EQ(buffer.get_buffer(l, i, third), 0);
    EXPECT_NE(third.get(), again.get());
}

TEST(DisplayBuffers, FillValueFollowsTheRecordsFlagsAndSampleKind) {
    struct fill_case {
        int32_t bytes, is_signed, invert_in, invert_out;
        // The two buffers choose differently. Collimation takes the high end when exactly one of
        // the invert flags is set, so both together give 0 for unsigned samples. Scaling looks at
        // invert_in alone, so the same record gives 255 or 65535. Signed samples use their own
        // minimum and maximum in place of 0 and the unsigned maximum.
        int32_t collimate_fill, scale_fill;
    };
    const fill_case cases[] = {
        {1, 0, 0, 0, 0, 0},          {1, 0, 1, 0, 255, 255},      {1, 0, 0, 1, 255, 0},
        {1, 0, 1, 1, 0, 255},        {1, 1, 0, 0, -128, -128},    {1, 1, 1, 0, 127, 127},
        {2, 0, 0, 1, 65535, 0},      {2, 0, 1, 1, 0, 65535},      {2, 1, 0, 0, -32768, -32768},
        {2, 1, 1, 0, 32767, 32767},
    };
    for (const fill_case& c : cases) {
        const presentation_lut_class lut = record(c.invert_in, c.invert_out, c.is_signed);
        // Every byte is 3, so a sample reads 3 or 0x0303 = 771, neither of which is a fill value
        // in the table.
        norva_ref_ptr<base_memory_class> frames = memory_of(std::vector<uint8_t>(static_cast<size_t>(8 * 8 * c.bytes), 3));
        zelto_collimate_buffer_class collimate;
        zelto_scale_and_rotate_buffer_class scale;
        ASSERT_EQ(collimate.set_original_data(&lut, layout(8, 8, c.bytes).get(), frames.get(), 0), 0);
        ASSERT_EQ(scale.set_original_data(&lut, layout(8, 8, c.bytes).get(), frames.get(), 0), 0);
        // The rectangle starts at (2, 2), so the first sample of the output lies outside it and
        // must be fill.
        ASSERT_EQ(collimate.set_output_dimensions(8, 8, 2, 2, 4, 4, 0), 0);
        ASSERT_EQ(scale.set_output_dimensions(1.0f, 45.0f, 16, 16), 0);
        norva_ref_ptr<presentation_lut_class> l;
        norva_ref_ptr<pixel_info_class> i;
        norva_ref_ptr<base_memory_class> m;
        int32_t ox = 0, oy = 0;
        ASSERT_EQ(collimate.get_buffer(l, i, m), 0);
        const uint8_t* first = static_cast<const uint8_t*>(m->data());
        // Widens one sample to 32 bits according to the case's size and sign, so that -128 and 255
        // can sit in the same table. Two-byte samples go through memcpy because the pointer is
        // only known to be a byte pointer.
        auto value = [&c](const uint8_t* p) {
            if (c.bytes == 1) return c.is_signed ? int32_t{static_cast<int8_t>(*p)} : int32_t{*p};
            int16_t s;
            std::memcpy(&s, p, 2);
            return c.is_signed ? int32_t{s} : int32_t{static_cast<uint16_t>(s)};
        };
        EXPECT_EQ(value(first), c.collimate_fill) << c.bytes << c.is_signed << c.invert_in << c.invert_out;
        ASSERT_EQ(scale.get_buffer(4, 4, l, i, m, ox, oy), 0);
        // The corner of a frame turned by 45 degrees lies outside it.
        EXPECT_EQ(value(static_cast<const uint8_t*>(m->data())), c.scale_fill)
            << c.bytes << c.is_signed << c.invert_in << c.invert_out;
    }
}

TEST(DisplayBuffers, TurnedCollimationStaysWithinNumpysRectangle) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/imaging/conversion/data/display_buffer_oracle.py");
    // A fixed seed makes the pictures repeatable. The runs draw from it in turn, so reordering
    // them changes the samples each type gets.
    std::mt19937 random(7410);
    struct turn_case {
        int32_t x1, y1, x2, y2;
        float angle;
    };
    // Besides plain turns, the table has corners given in reverse (60,60 to 20,20), rectangles
    // reaching past the frame on either side, a quarter turn, a very small angle and no turn at
    // all.
    const turn_case turns[] = {{20, 15, 70, 45, 15}, {30, 30, 60, 50, -30}, {50, 10, 90, 50, 45},
                               {10, 40, 80, 55, 90},  {60, 60, 20, 20, 200}, {5, 5, 95, 75, 7.5f},
                               {-20, -10, 40, 30, 30}, {40, 20, 140, 90, -60}, {0, 0, 100, 80, 0.5f},
                               {25, 20, 75, 60, 0}};
    const int32_t W = 100, H = 80;
    int n = 0;
    // The argument serves only to name the sample type. A failed ASSERT inside leaves just this
    // lambda, so the remaining types and the final check still run.
    auto run = [&](auto sample, int32_t fill_high) {
        using T = decltype(sample);
        // The noise holds neither end of the type's range, so whichever fill is used, a blanked
        // sample differs from every copied one.
        const std::vector<T> frame = noise<T>(W * H, random);
        for (const turn_case& t : turns) {
            std::vector<T> out(frame.size());
            ASSERT_EQ(integral_collimate(frame.data(), out.data(), H, W, t.x1, t.y1, t.x2, t.y2, t.angle,
                                         8 * sizeof(T), std::numeric_limits<T>::is_signed, fill_high),
                      0);
            // Held as a 64 bit integer so that the stream writes a number; an 8 bit type would be
            // written as a character.
            const int64_t fill = fill_high ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
            std::ostringstream f;
            f << "\"kind\": \"collimate\", \"type\": \"" << type_name<T>() << "\", \"fill\": " << fill
              << ", \"rows\": " << H << ", \"columns\": " << W << ", \"x1\": " << t.x1 << ", \"y1\": " << t.y1
              << ", \"x2\": " << t.x2 << ", \"y2\": " << t.y2 << ", \"angle\": " << t.angle << ", \"input\": \""
              << oracle.raw(frame) << "\", \"output\": \"" << oracle.raw(out) << "\"";
            // The counter lives outside the lambda, so names go on rising across the sample types
            // and don't collide.
            oracle.add("collimated_" + std::to_string(n++), f.str());
        }
    };
    run(uint8_t{}, 0);
    run(int8_t{}, 1);
    run(uint16_t{}, 1);
    run(int16_t{}, 0);
    EXPECT_EQ(oracle.check(), "");
}

TEST(DisplayBuffers, CollimationBufferTurnsTheCornersWithTheFrameAndDoesEachPlane) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/imaging/conversion/data/display_buffer_oracle.py");
    std::mt19937 random(12);
    // Colour in three planes, shown turned a quarter and magnified twice: the
    // stored corners become the frame's.
    const int32_t W = 64, H = 48;
    // Two frames of three planes, of which the second is used. A buffer that ignored the frame
    // number would read different noise.
    std::vector<uint8_t> frames = noise<uint8_t>(2 * W * H * 3, random);
    norva_ref_ptr<pixel_info_class> shown = layout(W, H, 1, 3);
    shown->rotation = 1;
    shown->x_scale_factor = shown->y_scale_factor = 2.0;
    // The stored picture is 24 wide and 32 high. A quarter turn and doubling give 64 x 48, which
    // matches the layout.
    shown->set_unrotated_unscaled_size(H / 2, W / 2);
    const presentation_lut_class lut = record(0, 0, 0);
    zelto_collimate_buffer_class buffer;
    // The temporary handle to the memory ends with this statement, so the later get_buffer depends
    // on the buffer keeping its own hold on the frame.
    ASSERT_EQ(buffer.set_original_data(&lut, shown.get(), memory_of(frames).get(), 1), 0);
    // The corners are given in the stored 24 x 32 picture, not in the 64 x 48 frame that is being
    // blanked.
    ASSERT_EQ(buffer.set_output_dimensions(W, H, 3, 5, 20, 25, 20.0f), 0);
    norva_ref_ptr<presentation_lut_class> l;
    norva_ref_ptr<pixel_info_class> i;
    norva_ref_ptr<base_memory_class> m;
    ASSERT_EQ(buffer.get_buffer(l, i, m), 0);
    EXPECT_EQ(i->bytes_per_image, W * H * 3);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The script knows nothing of the layout's turn or scale, so it is given the corners already
    // moved into the frame. The angle of 20 is passed on unchanged.
    ASSERT_EQ(shown->unrotated_to_output_position(3, 5, x1, y1), 0);
    ASSERT_EQ(shown->unrotated_to_output_position(20, 25, x2, y2), 0);
    const std::vector<uint8_t> out = samples_of<uint8_t>(*m);
    for (int32_t p = 0; p < 3; ++p) {
        const size_t plane = static_cast<size_t>(W * H);
        // Skips the three planes of frame 0: plane p of frame 1 starts at (3 + p) * 3072, so the
        // first one begins at byte 9216. The output holds one frame only and is therefore indexed
        // from p.
        const std::vector<uint8_t> in(frames.begin() + static_cast<long>((3 + p) * plane),
                                      frames.begin() + static_cast<long>((4 + p) * plane));
        const std::vector<uint8_t> collimated(out.begin() + static_cast<long>(p * plane),
                                              out.begin() + static_cast<long>((p + 1) * plane));
        std::ostringstream f;
        f << "\"kind\": \"collimate\", \"type\": \"u8\", \"fill\": 0, \"rows\": " << H << ", \"columns\": " << W
          << ", \"x1\": " << x1 << ", \"y1\": " << y1 << ", \"x2\": " << x2 << ", \"y2\": " << y2
          << ", \"angle\": 20, \"input\": \"" << oracle.raw(in) << "\", \"output\": \"" << oracle.raw(collimated)
          << "\"";
        oracle.add("collimated_plane_" + std::to_string(p), f.str());
    }
    EXPECT_EQ(oracle.check(), "");
}

TEST(DisplayBuffers, ScaleAndRotateSettings) {
    const presentation_lut_class lut = record(0, 0, 0);
    zelto_scale_and_rotate_buffer_class buffer;
    std::mt19937 random(5);
    const std::vector<uint8_t> frame = noise<uint8_t>(20000, random);
    ASSERT_EQ(buffer.set_original_data(&lut, layout(200, 100, 1).get(), memory_of(frame).get(), 0), 0);
    rq_log_capture cap;
    // Fit: the smaller of the two ratios.
    EXPECT_EQ(buffer.set_output_dimensions(0.0f, 30.0f, 300, 120), 0);
    EXPECT_FLOAT_EQ(buffer.get_scale_factor(), 1.2f);
    EXPECT_EQ(buffer.set_output_dimensions(0.0f, 30.0f, 80, 120), 0);
    EXPECT_FLOAT_EQ(buffer.get_scale_factor(), 0.4f);
    // Below a half the whole frame is replicated into the turned box.
    norva_ref_ptr<presentation_lut_class> l;
    norva_ref_ptr<pixel_info_class> i;
    norva_ref_ptr<base_memory_class> m;
    int32_t ox = 0, oy = 0;
    ASSERT_EQ(buffer.get_buffer(100, 50, l, i, m, ox, oy), 0);
    // At 0.4 the frame is 80 x 40, and turned by 30 degrees its box is about 89 x 74.6. The width
    // is cut to the window's 80, while the height of 74 is the box's own, below the window's 120.
    EXPECT_EQ(i->width, 80u);
    EXPECT_EQ(i->height, 74u);
    std::vector<uint8_t> replicated(80 * 74);
    // The same kernel is run directly on the whole frame with scale type 0, which replicates
    // samples, so the buffer's choice of size, source and method is checked in one comparison.
    ASSERT_EQ(integral_scale_and_rotate(frame.data(), 100, 200, 200, replicated.data(), 74, 80, 80, 0.4f, 30.0f, 8, 0,
                                        0, 0),
              0);
    EXPECT_EQ(samples_of<uint8_t>(*m), replicated);
    EXPECT_EQ(buffer.set_output_dimensions(-2.0f, 30.0f, 80, 120), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": scaling factor '-2' is not greater than 0."));
    // A refused scale doesn't leave the earlier 0.4 in place; the factor reads 0 afterwards.
    EXPECT_EQ(buffer.get_scale_factor(), 0.0f);
    EXPECT_EQ(buffer.set_output_dimensions(1.5f, 0.0f, 80, 120), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": no rotation necessary since rotation is zero"));
    EXPECT_EQ(buffer.set_output_dimensions(1.5f, 10.0f, 80, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": window height 0 is not in the range 0 to 4096.  Setting to default 256"));

    struct dimensions {
        int32_t w, h;
        float scale, rotation;
        int32_t out_w, out_h;
    };
    // Fractions are cut off, not rounded: a 10 x 10 square at 45 degrees measures 14.14 and gives
    // 14. For the last case, 60 x 30 turned by 30 degrees is 66.96 x 55.98 and gives 66 x 55. The
    // sign of the angle makes no difference to the size.
    const dimensions cases[] = {{100, 50, 1.0f, 90, 50, 100}, {100, 50, 2.0f, 180, 200, 100},
                                {10, 10, 1.0f, 45, 14, 14},   {40, 20, 1.5f, -30, 66, 55}};
    for (const dimensions& c : cases) {
        int32_t w = 0, h = 0;
        calculate_rotated_buffer_dimensions(c.w, c.h, c.scale, c.rotation, w, h);
        EXPECT_EQ(w, c.out_w) << c.rotation;
        EXPECT_EQ(h, c.out_h) << c.rotation;
    }
}

TEST(DisplayBuffers, ScaleAndRotateResamplesTheWindowTheViewShows) {
    const int32_t W = 64, H = 48;
    // Each position gets its own value, because 7 times a row difference below 48 is never a
    // multiple of 100. A window taken one sample off would therefore show. The largest value,
    // 6629, fits in 16 bits.
    std::vector<uint16_t> frame(W * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) frame[static_cast<size_t>(y * W + x)] = static_cast<uint16_t>(x * 100 + y * 7);
    const presentation_lut_class lut = record(0, 0, 0);
    zelto_scale_and_rotate_buffer_class buffer;
    norva_ref_ptr<pixel_info_class> info = layout(W, H, 2);
    ASSERT_EQ(buffer.set_original_data(&lut, info.get(), memory_of(frame).get(), 0), 0);
    ASSERT_EQ(buffer.set_output_dimensions(1.5f, 30.0f, 80, 60), 0);
    norva_ref_ptr<presentation_lut_class> l;
    norva_ref_ptr<pixel_info_class> i;
    norva_ref_ptr<base_memory_class> m;
    int32_t ox = 0, oy = 0;
    ASSERT_EQ(buffer.get_buffer(32, 24, l, i, m, ox, oy), 0);
    // The view starts at (5, 4) of the frame; the window of 57 x 44 at
    // (3, 2) keeps two samples before it.
    EXPECT_EQ(ox, -7);
    EXPECT_EQ(oy, -6);
    EXPECT_EQ(i->width, 80u);
    EXPECT_EQ(i->height, 60u);
    EXPECT_EQ(i->x_scale_factor, 1.5);
    // The window's own start scaled in the same way: 3 x 1.5 = 4.5 gives -4, and 2 x 1.5 gives -3.
    EXPECT_EQ(i->actual_x_origin, -4);
    EXPECT_EQ(i->actual_y_origin, -3);
    EXPECT_EQ(i->bytes_per_image, 80 * 60 * 2);
    std::vector<uint16_t> expected(80 * 60);
    // The pointer is moved to column 3 of row 2, while the row length stays W because the window's
    // rows still lie inside the full frame. Columns 3 to 59 and rows 2 to 45 are all within 64 x
    // 48. Scale type 1 blends, unlike the replication used for scales below a half.
    ASSERT_EQ(integral_scale_and_rotate(frame.data() + 2 * W + 3, 44, 57, W, expected.data(), 60, 80, 80, 1.5f, 30.0f,
                                        16, 0, 1, 0),
              0);
    EXPECT_EQ(samples_of<uint16_t>(*m), expected);
}

TEST(DisplayBuffers, KernelsSampleTheEdgesAsDesigned) {
    // Scale 1 unturned over an odd result: positions lie half a sample
    // before each sample.
    const std::vector<uint8_t> window{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    std::vector<uint8_t> replicated(25), blended(25);
    // The arguments after the bit depth are signedness, scale type and high fill. With high fill
    // on, positions that can't be sampled become 255, a value the window doesn't contain.
    ASSERT_EQ(integral_scale_and_rotate(window.data(), 4, 4, 4, replicated.data(), 5, 5, 5, 1.0f, 0.0f, 8, 0, 0, 1),
              0);
    ASSERT_EQ(integral_scale_and_rotate(window.data(), 4, 4, 4, blended.data(), 5, 5, 5, 1.0f, 0.0f, 8, 0, 1, 1), 0);
    // Position -0.5 truncates to sample 0 when replicating.
    EXPECT_EQ(replicated[0], 10);
    // Output row 1, column 1 lies at position 0.5 both ways, which also truncates to sample 0. The
    // last output lies at 3.5 and takes sample 3, the final 160.
    EXPECT_EQ(replicated[6], 10);
    EXPECT_EQ(replicated[24], 160);
    // Blending: row and column 0 have no neighbour before them; the half
    // way points between rows 0 and 1 are blended.
    EXPECT_EQ(blended[0], 255);
    EXPECT_EQ(blended[5], 255);
    // The mean of the four samples around (0.5, 0.5): (10 + 20 + 50 + 60) / 4 = 35. The next one
    // moves a column to the right: (20 + 30 + 60 + 70) / 4 = 45.
    EXPECT_EQ(blended[6], 35);
    EXPECT_EQ(blended[7], 45);
    EXPECT_EQ(blended[18], 135);
    // Column 4 lies at 3.5, past the last sample, so there is nothing on the far side to blend
    // with and the fill is used. Index 23 is the same case for the last row.
    EXPECT_EQ(blended[19], 255);
    EXPECT_EQ(blended[23], 255);

    rq_log_capture cap;
    EXPECT_EQ(integral_scale_and_rotate(window.data(), 4, 4, 4, blended.data(), 5, 5, 5, 1.0f, 0.0f, 12, 0, 1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "integral_scale_and_rotate: bits_per_pixel 12 should be 8 or 16"));
    // The bit depth is valid here, so the call passes that check and the refusal comes from the
    // dispatcher, under its own name.
    EXPECT_EQ(integral_scale_and_rotate(window.data(), 4, 4, 4, blended.data(), 5, 5, 5, 1.0f, 0.0f, 8, 0, 2, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "integral_scale_and_rotate_dispatcher: unknown integer scale type 2"));
    EXPECT_EQ(integral_collimate(window.data(), blended.data(), 4, 4, 0, 0, 2, 2, 0, 32, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "integral_collimate: bits_per_pixel 32 should be 8 or 16"));
}

TEST(DisplayBuffers, ResampledPlanesAreWithinOneOfNumpys) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/imaging/conversion/data/display_buffer_oracle.py");
    struct resample_case {
        float scale, rotation;
        int32_t type;
    };
    // The last field is the scale type, 1 for blending and 0 for replication. The scales lie on
    // both sides of 1 and the angles include a negative one and three quarter turns.
    const resample_case cases[] = {{1.5f, 30, 1}, {1.5f, 30, 0}, {0.7f, -45, 1}, {3.0f, 100, 1},
                                   {0.4f, 15, 0}, {2.25f, 270, 1}, {1.0f, 5, 0}};
    // Rows are stored 130 samples apart but only 120 belong to the picture, so a kernel that
    // stepped by the column count would drift by 10 samples a row.
    const int32_t R = 90, C = 120, L = 130;
    int n = 0;
    auto run = [&](auto sample) {
        using T = decltype(sample);
        // A smooth picture with an edge: a disc on a ramp.
        std::vector<T> window(static_cast<size_t>(R * L));
        const double top = std::numeric_limits<T>::max(), low = std::numeric_limits<T>::min();
        for (int32_t y = 0; y < R; ++y)
            for (int32_t x = 0; x < C; ++x) {
                const bool disc = (x - 70) * (x - 70) + (y - 40) * (y - 40) < 400;
                // The disc sits at 0.9 of the range and the ramp climbs from 0.1 to just under
                // 0.6, so no picture sample equals the low fill. For uint8_t that means 229 for
                // the disc and 25 to 151 for the ramp.
                const double v = low + (top - low) * (disc ? 0.9 : 0.1 + 0.5 * x / C);
                window[static_cast<size_t>(y * L + x)] = static_cast<T>(v);
            }
        for (const resample_case& c : cases) {
            int32_t w = 0, h = 0;
            calculate_rotated_buffer_dimensions(C, R, c.scale, c.rotation, w, h);
            // Limits the size of the output. Of these cases only the scale of 3 at 100 degrees is
            // cut, from about 328 x 401 to 300 x 300.
            w = std::min(w, 300);
            h = std::min(h, 300);
            std::vector<T> out(static_cast<size_t>(w * h));
            ASSERT_EQ(integral_scale_and_rotate(window.data(), R, C, L, out.data(), h, w, w, c.scale, c.rotation,
                                                8 * sizeof(T), std::numeric_limits<T>::is_signed, c.type, 0),
                      0);
            // Matches the 0 passed as the kernel's last argument, which selects the low end of the
            // type.
            const int64_t fill = std::numeric_limits<T>::min();
            std::ostringstream f;
            f << "\"kind\": \"resample\", \"type\": \"" << type_name<T>() << "\", \"fill\": " << fill
              << ", \"rows\": " << R << ", \"columns\": " << C << ", \"row_length\": " << L << ", \"out_rows\": " << h
              << ", \"out_columns\": " << w << ", \"scale\": " << c.scale << ", \"rotation\": " << c.rotation
              << ", \"scale_type\": " << c.type << ", \"input\": \"" << oracle.raw(window) << "\", \"output\": \""
              << oracle.raw(out) << "\"";
            // The prefix tells the two methods apart, and the counter runs on across the sample
            // types so that a case name isn't used twice.
            oracle.add(std::string(c.type ? "bilinear_" : "replicated_") + std::to_string(n++), f.str());
        }
    };
    run(uint8_t{});
    run(int8_t{});
    run(uint16_t{});
    run(int16_t{});
    EXPECT_EQ(oracle.check(), "");
}

}  // namespace
