// The image pasting: composites of every pixel type checked against numpy,
// the painted height and its limit with the box that tells the user, and
// the parameters it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "tests/imaging/support/numpy_oracle.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tools/modes/image_pasting.h"

namespace {

using namespace port::win;

// Pastes small made-up images into composites and checks the result twice, by samples read
// directly and by a numpy script that gets the same inputs. A test builds its parameters with
// image_of and stacked, runs pasting_image once on each object, then reads the composite and its
// counters, which fields turns into text for the oracle. The fixture needs the simulated screen of
// one_screen and a message router in place first, because pasting can show a box. Refused
// parameters are checked by return value, log line and a composite that stays null.
port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(2000);
    return o;
}

class image_pasting_test : public ::testing::Test {
protected:
    image_pasting_test() : display_(one_screen()) {}
    void SetUp() override {
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}}), 0);
    }
    void TearDown() override { release_message_router(); }

    // The box's text when one shows; it is answered with OK.
    void answer_boxes() {
        // This handler must be set before pasting_image runs. It reads the text while the dialog
        // still exists, then clicks OK to end it; box_text_ stays empty if no box showed.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this](HWND dlg) {
            char text[160] = "";
            GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            box_text_ = text;
            port::test::click(dlg, IDOK);
        });
    }

    port::test::display display_;
    std::string box_text_;
};

// Types 0 and 1 take two bytes a sample, the others one. Buffer and composite sizes here depend on
// it.
size_t sample_size(uint8_t type) { return type < 2 ? 2 : 1; }

// An image of one value, with another value over its right half.
norva_ref_ptr<base_memory_class> image_of(uint8_t type, int32_t rows, int32_t columns, int32_t left, int32_t right) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    uint8_t* p = static_cast<uint8_t*>(m->malloc(static_cast<uint32_t>(rows * columns * sample_size(type))));
    for (int32_t i = 0; i < rows * columns; ++i) {
        const int32_t v = i % columns < columns / 2 ? left : right;
        if (sample_size(type) == 2) {
            // The cast keeps the low bits, so a negative value is stored as its two's complement
            // pattern: -10 becomes 0xFFF6, or 0xF6 in a one-byte sample.
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(p + 2 * i, &w, 2);
        } else {
            p[i] = static_cast<uint8_t>(v);
        }
    }
    return m;
}

// Images placed by row offsets (in rows), spacing 0.5 mm by 0.25 mm.
image_pasting_parameters stacked(uint8_t type, int32_t rows, int32_t columns, const std::vector<int32_t>& row_steps,
                                 const std::vector<norva_ref_ptr<base_memory_class>>& images) {
    image_pasting_parameters p;
    p.pixel_type = type;
    p.rows = rows;
    p.columns = columns;
    p.row_spacing = 0.5;
    p.column_spacing = 0.25;
    for (size_t k = 0; k < images.size(); ++k) {
        // A step counts rows from the previous image, not from the first: steps 0, 20 and -8 put
        // the images at rows 0, 20 and 12. The shift itself is in mm.
        p.row_shifts.push_back(0.5 * row_steps[k]);
        p.column_shifts.push_back(k % 2 ? 0.75 : 0);  // three columns right, then back
        p.shift_index.push_back(static_cast<int32_t>(k));
    }
    p.image_count = static_cast<int16_t>(images.size());
    p.shift_count = p.image_count;
    p.pixel_buffers = images;
    return p;
}

// Writes the inside of a JSON object, without its braces. Buffers and the first row pointer are
// read with no null check, so call it only after pasting_image gave 0 for at least one image.
std::string fields(rq_numpy_oracle& oracle, const image_pasting_parameters& p, const image_pasting_class& paste) {
    std::ostringstream f;
    auto list = [&](const auto& v) {
        f << "[";
        for (size_t i = 0; i < v.size(); ++i) f << (i ? ", " : "") << v[i];
        f << "]";
    };
    // Seventeen significant digits bring a double back exactly, so the oracle works with the same
    // shifts and spacings.
    f.precision(17);
    f << "\"type\": " << int(p.pixel_type) << ", \"rows\": " << p.rows << ", \"columns\": " << p.columns
      << ", \"row_spacing\": " << p.row_spacing << ", \"column_spacing\": " << p.column_spacing
      << ", \"limit\": 1024, \"row_shifts\": ";
    list(p.row_shifts);
    f << ", \"column_shifts\": ";
    list(p.column_shifts);
    f << ", \"shift_index\": ";
    list(p.shift_index);
    f << ", \"images\": [";
    for (size_t k = 0; k < p.pixel_buffers.size(); ++k) {
        const uint8_t* b = static_cast<const uint8_t*>(p.pixel_buffers[k]->data());
        f << (k ? ", " : "") << "\"" << oracle.raw(std::vector<uint8_t>(b, b + p.pixel_buffers[k]->size())) << "\"";
    }
    const size_t bytes = static_cast<size_t>(paste.composite_width()) * paste.composite_height() * sample_size(p.pixel_type);
    // composite() points at an array of row pointers. Reading all the bytes from the first row on
    // relies on the rows lying one after another in a single block.
    const uint8_t* c = *static_cast<uint8_t* const*>(paste.composite());
    f << "], \"composite\": \"" << oracle.raw(std::vector<uint8_t>(c, c + bytes)) << "\", \"width\": "
      << paste.composite_width() << ", \"height\": " << paste.composite_height()
      << ", \"pasted\": " << paste.images_pasted();
    return f.str();
}

// Reads through the row pointers with the type's own width and sign, so 0xFFF6 gives -10 for type
// 0 and 65526 for type 1. Row and column are not range checked.
int32_t sample_at(const image_pasting_class& paste, uint8_t type, int32_t row, int32_t column) {
    switch (type) {
        case 0: return static_cast<int16_t* const*>(paste.composite())[row][column];
        case 1: return static_cast<uint16_t* const*>(paste.composite())[row][column];
        case 2: return static_cast<int8_t* const*>(paste.composite())[row][column];
        default: return static_cast<uint8_t* const*>(paste.composite())[row][column];
    }
}

// Two 512-row images 100 rows apart, the second over the first: per type,
// the samples of the first image (left half, right half), of the second,
// and the background.
TEST_F(image_pasting_test, TwoImagesHundredRowsApartPasteAtHalfResolutionAndTheLargerSampleStays) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    // The second image's value lies between the first one's two halves, as in -10 < -5 < -3, so
    // each half has a different winner. The background is the least value of the type, so no
    // sample can lose to it.
    struct row {
        uint8_t type;
        int32_t first_left, first_right, second, background;
    } rows[] = {
        {0, -10, -3, -5, -32768},
        {1, 100, 300, 200, 0},
        {2, -10, -3, -5, -128},
        {3, 100, 300 - 100, 150, 0},
    };
    rq_numpy_oracle oracle("tests/tools/modes/data/pasting_oracle.py");
    for (const row& r : rows) {
        const int32_t rows_n = 512, columns = 16;
        image_pasting_parameters p =
            stacked(r.type, rows_n, columns, {0, 100},
                    {image_of(r.type, rows_n, columns, r.first_left, r.first_right),
                     image_of(r.type, rows_n, columns, r.second, r.second)});
        image_pasting_class paste(p);
        ASSERT_EQ(paste.pasting_image(), 0);
        // The composite is sized at full resolution, 100 + 512 rows, although the images are
        // painted into it at half that.
        EXPECT_EQ(paste.composite_height(), 612);
        EXPECT_EQ(paste.composite_width(), 3 + 16);
        EXPECT_EQ(paste.images_pasted(), 2);
        EXPECT_EQ(paste.painted_height(), 256 + 50);
        // Image 1 starts at composite row 50 and column 1; the first image's
        // left half is smaller than it, its right half larger.
        EXPECT_EQ(sample_at(paste, r.type, 60, 1), std::max(r.first_left, r.second)) << int(r.type);
        // Composite column 7 is column 14 of the first image, in its right half, and also lies
        // under the second image, so type 0 expects max(-3, -5) = -3.
        EXPECT_EQ(sample_at(paste, r.type, 60, 7), std::max(r.first_right, r.second)) << int(r.type);
        // Below the first image (composite rows 256 on) only unsigned 16-bit
        // samples paste the second image's rows 256 on.
        EXPECT_EQ(sample_at(paste, r.type, 260, 1), r.type == 1 ? r.second : r.background) << int(r.type);
        // Row 177 is painted row 127 of the second image, the last that types other than 1 paste.
        // From row 178 on the first image shows alone for them, -10 for type 0.
        EXPECT_EQ(sample_at(paste, r.type, 177, 1), std::max(r.first_left, r.second)) << int(r.type);
        EXPECT_EQ(sample_at(paste, r.type, 178, 1), r.type == 1 ? r.second : r.first_left) << int(r.type);
        // Column 18 is the last of 19, but the second image at half size covers columns 1 to 8, so
        // nothing is painted here.
        EXPECT_EQ(sample_at(paste, r.type, 0, 18), r.background);
        oracle.add("pasting_pair_type" + std::to_string(r.type), fields(oracle, p, paste));
    }
    EXPECT_EQ(oracle.check(), "");
}

// Twenty images of 512 rows lie 100 rows apart. The painted height reaches 256 + 15 * 50 = 1006
// after 16 images, still under 1024; the 17th brings it to 1056, is kept, and ends the pasting.
TEST_F(image_pasting_test, TheHeightLimitStopsAtImage17AndTheBoxNamesIt) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/tools/modes/data/pasting_oracle.py");
    answer_boxes();
    std::vector<norva_ref_ptr<base_memory_class>> images;
    for (int32_t k = 0; k < 20; ++k) images.push_back(image_of(1, 512, 4, 1000 + k, 2000 + k));
    image_pasting_parameters p = stacked(1, 512, 4, std::vector<int32_t>(20, 100), images);
    // The first step adds to the offset like the others, so without this line image 0 would start
    // 100 rows down.
    p.row_shifts[0] = 0;
    image_pasting_class paste(p);
    ASSERT_EQ(paste.pasting_image(), 0);
    EXPECT_EQ(paste.images_pasted(), 17);
    EXPECT_EQ(paste.painted_height(), 256 + 16 * 50);
    EXPECT_EQ(box_text_, " Too many images selected. Only 17 first images can be displayed.");
    // The height allows for all 20 images, 2412 rows, not just for the 17 pasted.
    EXPECT_EQ(paste.composite_height(), 19 * 100 + 512);
    oracle.add("pasting_limit", fields(oracle, p, paste));
    EXPECT_EQ(oracle.check(), "");
}

TEST_F(image_pasting_test, AnImageAboveThePreviousAddsNoHeightAndNegativeShiftsKeepTheMaximumAtZero) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    rq_numpy_oracle oracle("tests/tools/modes/data/pasting_oracle.py");
    std::vector<norva_ref_ptr<base_memory_class>> images;
    for (int32_t k = 0; k < 3; ++k) images.push_back(image_of(3, 64, 8, 10 + 40 * k, 20 + 40 * k));
    {
        image_pasting_class paste(stacked(3, 64, 8, {0, 20, -8}, images));
        ASSERT_EQ(paste.pasting_image(), 0);
        EXPECT_EQ(paste.painted_height(), 32 + 10);
        oracle.add("pasting_back_up", fields(oracle, stacked(3, 64, 8, {0, 20, -8}, images), paste));
    }
    image_pasting_parameters p = stacked(0, 64, 8, {-10, -30, 5}, {image_of(0, 64, 8, -7, 7), image_of(0, 64, 8, 3, 3),
                                                                    image_of(0, 64, 8, 9, -9)});
    image_pasting_class paste(p);
    ASSERT_EQ(paste.pasting_image(), 0);
    // The offsets run -10, -40, -35. The maximum stays at 0 though no image lies there, so the
    // height is 64 rows from zero plus 40 above it, 104. Of the steps only the 5 goes down, and
    // adds 2 painted rows.
    EXPECT_EQ(paste.min_row_offset(), -40);
    EXPECT_EQ(paste.max_row_offset(), 0);
    EXPECT_EQ(paste.composite_height(), 0 + 64 + 40);
    EXPECT_EQ(paste.painted_height(), 32 + 2);
    oracle.add("pasting_negative", fields(oracle, p, paste));
    EXPECT_EQ(oracle.check(), "");
}

TEST_F(image_pasting_test, BadParametersAreRefusedWithALineAndNothingPasted) {
    const auto good = [] {
        return stacked(0, 8, 8, {0, 4}, {image_of(0, 8, 8, 1, 2), image_of(0, 8, 8, 3, 4)});
    };
    // Each case spoils a good parameter set through change and names a piece of the log line
    // expected. The far shift of 2e9 mm is 4e9 rows at 0.5 mm, too many for 32 signed bits; the
    // short buffer holds 8 x 7 x 2 = 112 bytes instead of 128.
    struct row {
        const char* what;
        void (*change)(image_pasting_parameters&);
        const char* line;
    } rows[] = {
        {"pixel type", [](image_pasting_parameters& p) { p.pixel_type = 4; }, "samples of type 4"},
        {"no rows", [](image_pasting_parameters& p) { p.rows = 0; }, "cannot paste images of 0 x 8"},
        {"shift index", [](image_pasting_parameters& p) { p.shift_index[1] = 2; }, "image 1 has shift index 2 of 2"},
        {"negative index", [](image_pasting_parameters& p) { p.shift_index[0] = -1; }, "shift index -1"},
        {"zero spacing", [](image_pasting_parameters& p) { p.row_spacing = 0; }, "no pasting with row spacing"},
        {"spacing NaN", [](image_pasting_parameters& p) { p.column_spacing = std::nan(""); }, "no pasting with row spacing"},
        {"negative spacing", [](image_pasting_parameters& p) { p.column_spacing = -1; }, "no pasting with row spacing"},
        {"spacing infinite", [](image_pasting_parameters& p) { p.row_spacing = HUGE_VAL; }, "no pasting with row spacing"},
        {"far shift", [](image_pasting_parameters& p) { p.row_shifts[1] = 2e9; }, "past what an offset holds"},
        {"shift NaN", [](image_pasting_parameters& p) { p.column_shifts[0] = std::nan(""); }, "past what an offset holds"},
        {"wide composite",
         [](image_pasting_parameters& p) {
             // The two column offsets become -100000 and 2147483000, which both fit in 32 signed
             // bits. The width between them, 2147483000 + 100000 + 8, does not, so the width check
             // is reached rather than the one for offsets.
             p.column_shifts[0] = -0.25 * 100000;
             p.column_shifts[1] = 0.25 * (2147483000.0 + 100000);
         },
         "is past 32 bits"},
        {"large composite", [](image_pasting_parameters& p) { p.row_shifts[1] = 0.5 * 70000; p.column_shifts[1] = 0.25 * 70000; },
         "a composite of 70008 x 70008 is more than one pasting shows"},
        {"short buffer", [](image_pasting_parameters& p) { p.pixel_buffers[1] = image_of(0, 8, 7, 1, 1); },
         "image 1 holds 112 bytes, not the 128"},
        {"no buffer", [](image_pasting_parameters& p) { p.pixel_buffers[0] = nullptr; }, "image 0 holds 0 bytes"},
        {"counts", [](image_pasting_parameters& p) { p.shift_count = 3; }, "fewer shifts or images than their counts"},
        {"images", [](image_pasting_parameters& p) { p.image_count = 3; }, "fewer shifts or images than their counts"},
    };
    for (const row& r : rows) {
        image_pasting_parameters p = good();
        r.change(p);
        image_pasting_class paste(p);
        // The capture starts after the object is built, so the line has to come from pasting_image
        // itself.
        rq_log_capture log;
        EXPECT_EQ(paste.pasting_image(), -1) << r.what;
        EXPECT_TRUE(log.contains(r.line)) << r.what << ": " << log.text();
        EXPECT_EQ(paste.composite(), nullptr) << r.what;
        EXPECT_EQ(paste.images_pasted(), 0) << r.what;
    }
    // No images is not an error: the call gives 0 and there is simply no composite.
    image_pasting_parameters none = good();
    none.image_count = 0;
    image_pasting_class empty(none);
    EXPECT_EQ(empty.pasting_image(), 0);
    EXPECT_EQ(empty.composite(), nullptr);
}

}  // namespace
