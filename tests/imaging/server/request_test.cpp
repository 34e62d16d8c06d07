// Requests over files that dump2dcm writes, opened through a local opener:
// header parse and planning, the matching test, merging and frame access, and
// a colour change made by a converter as the server's worker makes it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/server/ip_image_server_request.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// The tests follow one path: make() writes an image file, request() asks for it, and parse() fills
// the request's parsed_header and its plan in scaled_info. Results built by data_for() or by a
// converter are then matched against the request, merged into it and read back by frame. parse()
// must succeed before data_for() is used, since that copies the parsed header. The requests and
// the opener meet at AE 7, which is mapped to the temporary directory.
class Request : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        opener_ = new local_opener_class(1);
        opener_->add_ae(7, dir_.path());
    }
    // An image file in the AE's folder; returns its name there.
    std::string make(const std::string& photometric, int rows, int columns, int frames = 0, int spp = 1) {
        // Names run f0, f1 and so on, and the number without its letter ends the instance UID, so
        // each file of a test gets its own.
        const std::string n = "f" + std::to_string(counter_++);
        std::string body = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3." + n.substr(1) +
                           "\n(0028,0002) US " + std::to_string(spp) + "\n(0028,0004) CS [" + photometric + "]\n";
        // Planar configuration 0 stores colour pixel by pixel, which the parser reports as
        // interleaved RGB.
        if (spp == 3)
            body += "(0028,0006) US 0\n";
        // With frames at 0 the Number of Frames element is left out, which makes a single-frame
        // object.
        if (frames)
            body += "(0028,0008) IS [" + std::to_string(frames) + "]\n";
        body += "(0028,0010) US " + std::to_string(rows) + "\n(0028,0011) US " + std::to_string(columns) +
                "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
        // Pixel data that holds every frame.
        const size_t bytes = static_cast<size_t>(rows) * columns * spp * (frames ? frames : 1);
        // DICOM values have an even length, so an odd count gets one more byte: 3 x 3 pixels would
        // be written as 10 bytes.
        rq_write_file(dir_.file(n + ".raw"), std::string(bytes + (bytes & 1), '\x01'));
        body += "(7fe0,0010) OB =" + dir_.file(n + ".raw") + "\n";
        rq_write_file(dir_.file(n + ".dump"), body);
        std::string out;
        // The tool's output and errors are collected in out and shown only if it fails.
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir_.file(n + ".dump") + "' '" + dir_.file(n) + "' 2>&1", &out), 0)
            << out;
        return n;
    }
    // Image 100 of AE 7 at priority 3, with the file name passed twice. A width and height of -1
    // ask for no particular size.
    norva_ref_ptr<ip_image_server_request_class> request(const std::string& name, int32_t width, int32_t height,
                                                         int32_t frame = 0, int32_t rotation = 0,
                                                         int32_t data_type = XDISPLAY_GRAYSCALE,
                                                         int32_t planar = XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY) {
        return new ip_image_server_request_class(name.c_str(), name.c_str(), 7, 100, data_type, planar, 0, nullptr,
                                                 width, height, -1, -1, -1, 8.0f, 0, 0, 0, rotation, 3, frame,
                                                 nullptr, "", 0, 0);
    }
    // The opened file is dropped on return, so the tests see only what parsing left in the
    // request.
    int parse(ip_image_server_request_class& r) {
        norva_ref_ptr<norva_file_class> file;
        int32_t local = -1;
        return r.read_and_parse_header(opener_.get(), nullptr, 1.1f, 1.1f, 0.9f, 0.9f, &file, &local);
    }
    // Returned data as the request's planned output would describe it.
    norva_ref_ptr<ip_returned_data_class> data_for(const ip_image_server_request_class& r) {
        // Starts as a copy of the parsed header, so image, type and planar form agree with the
        // request until a test changes them.
        norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class(*r.parsed_header, 1));
        // Sizes and scaling come from the plan, so the data looks as if the planned scaling had
        // been done. The scale factors are not set here, and a test that needs them sets them
        // itself.
        d->unrotated_width = r.scaled_info.output_width;
        d->unrotated_height = r.scaled_info.output_height;
        d->scale_mode = r.scaled_info.mode;
        d->scale_method = r.scaled_info.method;
        // Single-frame data needs a memory object, though it may be empty. Multi-frame data keeps
        // its buffers in the portions of multiframe instead.
        if (!d->multiframe)
            d->pixel_memory = new malloc_memory_class();
        return d;
    }

    rq_temp_dir dir_;
    norva_ref_ptr<local_opener_class> opener_;
    int counter_ = 0;
};

TEST_F(Request, ParsesThroughTheOpenerAndPlans) {
    auto r = request(make("MONOCHROME2", 512, 512), 256, 256);
    ASSERT_EQ(parse(*r), 0);
    EXPECT_EQ(opener_->opens.load(), 1);
    ASSERT_TRUE(r->parsed_header);
    EXPECT_EQ(r->parsed_header->image_ref, 100);
    EXPECT_EQ(r->parsed_header->transfer_syntax, "1.2.840.10008.1.2.1");
    EXPECT_EQ(r->parsed_header->byte_swap_state, 2);
    EXPECT_EQ(r->scaled_info.mode, 3);
    EXPECT_EQ(r->scaled_info.output_width, 256);
    float factor = 0;
    // 256 wanted out of 512 stored gives 0.5.
    EXPECT_EQ(r->get_scale_factor(&factor), 0);
    EXPECT_FLOAT_EQ(factor, 0.5f);

    rq_log_capture cap;
    // No such file was written, so the open fails. The request remembers this in in_error, and the
    // second parse fails as well.
    auto bad = request("missing", 10, 10);
    EXPECT_EQ(parse(*bad), -1);
    EXPECT_EQ(bad->in_error, 1);
    EXPECT_EQ(parse(*bad), -1);  // stays in error
    EXPECT_TRUE(rq_logged(cap, 'E', "read_and_parse_header: could not correctly read DICOM header missing"));
}

TEST_F(Request, FrameOneOfSingleFrameDataIsAnError) {
    rq_log_capture cap;
    // The file has no frame count, so only frame 0 exists. Parsing and merging both accept frame
    // 1, and the refusal comes only when the frame is fetched.
    auto r = request(make("MONOCHROME2", 8, 8), -1, -1, 1);
    ASSERT_EQ(parse(*r), 0);
    auto d = data_for(*r);
    ASSERT_EQ(r->merge_returned_data_into_request(d.get()), 0);
    norva_ref_ptr<ip_returned_data_class> out;
    norva_ref_ptr<base_memory_class> memory;
    int32_t index = -1, error = 0;
    r->get_returned_buffer_frame(&out, &memory, &index, &error);
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(memory);
    EXPECT_TRUE(rq_logged(cap, 'E', "desired frame is 1 instead of 0 for a single-frame object"));
    // The same request recovers once it asks for frame 0, and it returns the very memory object
    // that was merged, not a copy.
    r->frame = 0;
    r->get_returned_buffer_frame(&out, &memory, &index, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(memory.get(), d->pixel_memory.get());
    // An error set on the request outweighs the data it holds: out comes back null, whatever the
    // previous call left in it.
    r->set_request_in_error();
    r->get_returned_buffer_frame(&out, &memory, &index, &error);
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(out);
}

TEST_F(Request, MatchingTestFlagsAndRefusals) {
    rq_log_capture cap(7);
    // The reasons for a refusal are logged at debug level, so it is switched on here and set back
    // to error at the end.
    norva_log_parse_level("is_log.debug");
    auto r = request(make("MONOCHROME2", 512, 512), 256, 256);
    ASSERT_EQ(parse(*r), 0);
    int32_t rot = -1, scale = -1, sharpen = -1, colour = -1;
    // Unscaled data needs scaling.
    ip_returned_data_class original(*r->parsed_header, 1);
    original.pixel_memory = new malloc_memory_class();
    // A result of 1 means the data can be used. The output flags then name the steps still due,
    // here scaling but no rotation.
    EXPECT_EQ(r->data_fulfulls_request(&original, 2, &rot, &scale, &sharpen, &colour), 1);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(rot, 0);
    // Scaled to another size: never scaled again.
    ip_returned_data_class other(*r->parsed_header, 1);
    other.pixel_memory = new malloc_memory_class();
    // A quarter of 512 is 128, while the request wants 256. Data scaled already is refused rather
    // than scaled a second time.
    other.x_scale_factor = other.y_scale_factor = 0.25f;
    other.unrotated_width = other.unrotated_height = 128;
    other.scale_mode = 20;
    EXPECT_EQ(r->data_fulfulls_request(&other, 2, &rot, &scale, &sharpen, &colour), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "No - has been scaled columnwise"));
    // Scaled right: no scaling left; another image is refused silently.
    auto d = data_for(*r);
    // 0.5 is the factor that takes 512 to the planned 256, so these sizes and factors agree.
    d->x_scale_factor = d->y_scale_factor = 0.5f;
    EXPECT_EQ(r->data_fulfulls_request(d.get(), 2, &rot, &scale, &sharpen, &colour), 1);
    EXPECT_EQ(scale, 0);
    // The size is still right, but method 1 falls short of what the plan asks for, and that alone
    // is enough to refuse the data.
    d->scale_method = 1;
    EXPECT_EQ(r->data_fulfulls_request(d.get(), 2, &rot, &scale, &sharpen, &colour), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "No - scaling too poor"));
    d->image_ref = 5;
    EXPECT_EQ(r->data_fulfulls_request(d.get(), 2, &rot, &scale, &sharpen, &colour), 0);
    norva_log_parse_level("is_log.error");
}

TEST_F(Request, BestPlanarTypeAsksNoChangeOfSeparateColour) {
    auto r = request(make("RGB", 16, 16, 0, 3), -1, -1, 0, 0, XDISPLAY_RGB);
    ASSERT_EQ(parse(*r), 0);
    // The expected change is the colour flag. Both separate forms pass unchanged, even YBR for an
    // RGB request, while the interleaved ones need converting.
    struct {
        int32_t planar;
        int32_t change;
    } cases[] = {{XDISPLAY_RGB_SEPARATE, 0}, {XDISPLAY_YBR_FULL_SEPARATE, 0}, {XDISPLAY_RGB_INTERLEAVED, 1},
                 {XDISPLAY_YBR_FULL_422_INTERLEAVED, 1}};
    for (const auto& c : cases) {
        // Fresh data for each case, with only the planar form changed, so colour is the one thing
        // that can differ.
        auto d = data_for(*r);
        d->planar_type = c.planar;
        int32_t rot, scale, sharpen, colour = -1;
        ASSERT_EQ(r->data_fulfulls_request(d.get(), 2, &rot, &scale, &sharpen, &colour), 1) << c.planar;
        EXPECT_EQ(colour, c.change) << c.planar;
    }
    // Grey asked of colour data: the colour data does not match.
    auto grey = request(make("RGB", 16, 16, 0, 3), -1, -1);
    ASSERT_EQ(parse(*grey), 0);
    // Left unset, because only the return value is checked for data that does not match.
    int32_t rot, scale, sharpen, colour;
    EXPECT_EQ(grey->data_fulfulls_request(data_for(*grey).get(), 2, &rot, &scale, &sharpen, &colour), 0);
}

TEST_F(Request, QuarterTurnComparesUnrotatedWidthWithAskedHeight) {
    // 400 columns x 200 rows asked 100 wide and 200 high after a quarter turn.
    auto r = request(make("MONOCHROME2", 200, 400), 100, 200, 0, 1);
    ASSERT_EQ(parse(*r), 0);
    // The plan is made before rotation, so the asked 100 x 200 is swapped to 200 x 100, half of
    // the stored 400 x 200.
    EXPECT_EQ(r->scaled_info.output_width, 200);
    EXPECT_EQ(r->scaled_info.output_height, 100);
    ip_returned_data_class d(*r->parsed_header, 1);
    d.pixel_memory = new malloc_memory_class();
    // The data has already had the one quarter turn asked for, so neither rotation nor scaling is
    // left to do.
    d.rotation = 1;
    d.unrotated_width = 100;  // rotated data: its unrotated width is the wanted height
    d.unrotated_height = 200;
    d.scale_mode = r->scaled_info.mode;
    d.scale_method = r->scaled_info.method;
    d.x_scale_factor = d.y_scale_factor = 0.5f;
    int32_t rot = -1, scale = -1, sharpen, colour;
    EXPECT_EQ(r->data_fulfulls_request(&d, 0, &rot, &scale, &sharpen, &colour), 1);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(rot, 0);
    // With no rotation the same sizes describe an unturned 100 x 200 image, not the planned 200 x
    // 100. It has been scaled already, so it is refused.
    d.rotation = 0;
    EXPECT_EQ(r->data_fulfulls_request(&d, 0, &rot, &scale, &sharpen, &colour), 0);
}

TEST_F(Request, RotationReplansOnlyOnAParityChange) {
    auto r = request(make("MONOCHROME2", 200, 400), 100, 200, 0, 1);
    ASSERT_EQ(parse(*r), 0);
    r->returned_data = data_for(*r);
    const ::scaled_info before = r->scaled_info;
    // From one quarter turn to three, width and height stay swapped, so the plan is kept.
    r->set_requested_final_rotation(3, opener_.get());
    EXPECT_EQ(r->requested_final_rotation, 3);
    EXPECT_EQ(r->scaled_info.output_width, before.output_width);
    EXPECT_EQ(r->scaled_info.mode, before.mode);
    // From three to none the swap ends, and 400 x 200 must fit into 100 x 200. The width decides
    // with 100 / 400 = 0.25, which gives 100 x 50.
    r->set_requested_final_rotation(0, opener_.get());
    EXPECT_EQ(r->scaled_info.output_width, 100);
    EXPECT_EQ(r->scaled_info.output_height, 50);
    // Now the asked size is the stored size, so the plan's output equals the source and its mode
    // becomes 9.
    r->change_width_and_height(400, 200, opener_.get());
    EXPECT_EQ(r->scaled_info.mode, 9);
    EXPECT_EQ(r->scaled_info.output_width, 400);
    r->set_no_scale_ever(1, opener_.get());
    EXPECT_EQ(r->scaled_info.output_width, 400);
    EXPECT_TRUE(r->scaled_info.mode == 9 && r->scaled_info.method == 3);
}

// The worker's copy holds no data set; it opens the file at the pixel data
// the first read found, and reads no header again.
TEST_F(Request, WorkerCopyOpensItsFileAtThePixelsAndKeepsItsPlan) {
    auto r = request(make("MONOCHROME2", 512, 512), 256, 256);
    ASSERT_EQ(parse(*r), 0);
    // A DICOM file starts with a 128-byte preamble and the four letters DICM, so pixel data can
    // only lie beyond byte 132.
    ASSERT_GT(r->pixel_data_position, 132);
    const int32_t opens = opener_->opens.load();
    // A copy made with 2 gets a parsed header of its own, so the worker thread does not share that
    // object with the original request.
    norva_ref_ptr<ip_image_server_request_class> copy(new ip_image_server_request_class(*r, 2));
    EXPECT_FALSE(copy->dicom_data);
    ASSERT_TRUE(copy->parsed_header);
    EXPECT_NE(copy->parsed_header.get(), r->parsed_header.get());
    int result = -1;
    norva_ref_ptr<norva_file_class> file;
    // The lambda writes result and file by reference. They are read only after join(), so no lock
    // is needed.
    std::thread worker([&] {
        int32_t local = 0;
        result = copy->read_and_parse_header(opener_.get(), nullptr, 1.1f, 1.1f, 0.9f, 0.9f, &file, &local);
    });
    worker.join();
    EXPECT_EQ(result, 0);
    // Exactly one more open, which is the worker's own.
    EXPECT_EQ(opener_->opens.load(), opens + 1);
    EXPECT_FALSE(copy->dicom_data);
    ASSERT_TRUE(file);
    // A seek of 0 from the current position moves nothing and returns where the file stands.
    EXPECT_EQ(file->lseek(0, SEEK_CUR), r->pixel_data_position);
    EXPECT_EQ(copy->scaled_info.mode, 3);
    EXPECT_EQ(copy->parsed_header->width, 512);

    // A copy made with 1 shares the header object instead and starts with an empty plan, yet still
    // counts as the same image.
    norva_ref_ptr<ip_image_server_request_class> same(new ip_image_server_request_class(*r, 1));
    EXPECT_EQ(same->parsed_header.get(), r->parsed_header.get());
    EXPECT_TRUE(same->scaled_info.is_reset());
    EXPECT_EQ(same->is_same_image(*r), 1);
}

TEST_F(Request, FramesOfAMultiFrameRequestAccumulate) {
    // Twenty frames of 16 x 16 fall into portions of 8, 8 and 4, and frame f lies in portion f /
    // 8.
    auto r = request(make("MONOCHROME2", 16, 16, 20), -1, -1, 0);
    ASSERT_EQ(parse(*r), 0);
    ASSERT_TRUE(r->parsed_header->multiframe);
    EXPECT_EQ(r->parsed_header->multiframe->portion_count(), 3);  // 8 frames a portion
    auto source = data_for(*r);
    for (int32_t portion = 0; portion < 3; ++portion) {
        norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
        // 8 frames of 256 bytes. The last portion gets a full-size buffer too, although it holds
        // only 4 frames.
        m->malloc(8 * 256);
        ASSERT_EQ(source->multiframe->set_buffer_data(portion, m.get(), 1), 0);
    }
    // Frames 0, 9 and 17 lie in portions 0, 1 and 2. Each merge must add its portion and keep
    // those merged before, or the count of 3 below would fail.
    for (int32_t frame : {0, 9, 17}) {
        r->frame = frame;
        ASSERT_EQ(r->merge_returned_data_into_request(source.get()), 0) << frame;
    }
    int64_t bytes = 0;
    int32_t filled = 0;
    r->returned_data->multiframe->get_filled_buffer_stats(bytes, filled);
    EXPECT_EQ(filled, 3);
    r->frame = 9;
    norva_ref_ptr<ip_returned_data_class> out;
    norva_ref_ptr<base_memory_class> memory;
    int32_t index = -1, error = 1;
    r->get_returned_buffer_frame(&out, &memory, &index, &error);
    EXPECT_EQ(error, 0);
    // The index counts within the portion: frame 9 is the second frame of portion 1, which holds
    // frames 8 to 15.
    EXPECT_EQ(index, 1);
    // The portion's buffer is shared with the source, not copied.
    EXPECT_EQ(memory.get(), source->multiframe->get_buffer_portion(9)->buffer.get());
    auto other = request("x", -1, -1, 12);
    other->image_ref = 100;
    EXPECT_EQ(r->is_same_image(*other), 1);  // frames 9 and 12 share a portion
    // Frame 16 is the first of portion 2, while r still asks for frame 9 in portion 1, so a
    // different buffer is needed.
    other->frame = 16;
    EXPECT_EQ(r->is_same_image(*other), 0);
    // Without an excess the filled portions stay.
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    count->set_budgets(1 << 30, 1 << 30);
    EXPECT_EQ(r->release_returned_memory(count.get(), 1), 0);
    // The portions were allocated without this counter, so ten bytes are added by hand to put
    // budget 1 over its limit. The release then drops all the returned data.
    count->set_budgets(0, -1);
    count->add_bytes(1, 10);
    EXPECT_EQ(r->release_returned_memory(count.get(), 1), 1);
    EXPECT_FALSE(r->returned_data);
}

// Interleaved colour asked for in separate planes: the request finds the
// change due, the colour converter built from the request's form makes it,
// and the converted data merged back fulfils the request.
TEST_F(Request, ColourChangeDueIsMadeByAConverterAndMergedBack) {
    // Two rows of four pixels make 8 pixels, or 24 bytes with three samples each.
    auto r = request(make("RGB", 2, 4, 0, 3), -1, -1, 0, 0, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE);
    ASSERT_EQ(parse(*r), 0);
    ASSERT_EQ(r->parsed_header->planar_type, XDISPLAY_RGB_INTERLEAVED);
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(1, count.get());
    // Pixel p is (p, 100 + p, 200 + p), as read from the file.
    std::vector<uint8_t> interleaved;
    for (uint8_t p = 0; p < 8; ++p) interleaved.insert(interleaved.end(), {p, uint8_t(100 + p), uint8_t(200 + p)});
    auto read = data_for(*r);
    // Replaces the empty memory object from data_for() with the pixels, charged to budget 1.
    read->pixel_memory = rq_counted_bytes(interleaved, context);
    int32_t rot = -1, scale = -1, sharpen = -1, colour = -1;
    ASSERT_EQ(r->data_fulfulls_request(read.get(), 2, &rot, &scale, &sharpen, &colour), 1);
    // The request names separate planes and the data is interleaved, so a colour change is due.
    EXPECT_EQ(colour, 1);

    // Built from the request's own data type and planar form, so the output is what the matching
    // test looks for.
    ip_convert_any_rgb_format_class converter(context, r->data_type, r->planar_type);
    ip_returned_data_ref converted;
    ASSERT_EQ(converter.convert(read, converted, r->frame, 3), 0);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->planar_type, XDISPLAY_RGB_SEPARATE);
    // Checked again before merging: the converted data still matches, and no colour change is
    // left.
    ASSERT_EQ(r->data_fulfulls_request(converted.get(), 2, &rot, &scale, &sharpen, &colour), 1);
    EXPECT_EQ(colour, 0);

    ASSERT_EQ(r->merge_returned_data_into_request(converted.get()), 0);
    norva_ref_ptr<ip_returned_data_class> out;
    norva_ref_ptr<base_memory_class> memory;
    int32_t index = -1, error = 1;
    r->get_returned_buffer_frame(&out, &memory, &index, &error);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(memory);
    std::vector<uint8_t> want;
    // One plane after another: 0 to 7, 100 to 107, then 200 to 207. Pixel 3, read as 3, 103, 203,
    // ends up at bytes 3, 11 and 19.
    for (uint8_t plane : {0, 100, 200})
        for (uint8_t p = 0; p < 8; ++p) want.push_back(uint8_t(plane + p));
    const auto* bytes = static_cast<const uint8_t*>(memory->data());
    // The vector spans the whole of the memory, so a buffer longer or shorter than 24 bytes fails
    // too.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + memory->size()), want);
}

}  // namespace
