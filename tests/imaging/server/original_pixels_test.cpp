// Reading original pixels end to end: files dcmtk and GDCM make at test time
// (native in both byte orders, RLE, lossless and baseline JPEG, with and
// without offset tables, with split fragments, with overlays), read through
// requests as the server reads them, locally (read, or mapped when large) or
// through a file opener over a folder, and checked against dcmdrle, dcmdjpeg,
// gdcmconv --raw and djpeg; fragment decoding and its layout table; the
// read-ahead announced.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/norva_block_pool.h"
#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/pixels/is_log.h"
#include "imaging/server/fragment_decompress.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/is_file_read.h"
#include "imaging/server/original_pixels.h"
#include "port/core/paths.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/imaging/support/codec_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Checks the reading of original pixels byte by byte against outside tools. A test writes a file
// into a temporary folder, request() parses its header, read() passes the request with the still
// open header file, a shared cache and a memory budget to read_dicm_image, and frame_of() cuts one
// frame out of the block that comes back. One member holds the open header file, so a request has
// to be read before the next one is made. Compressed objects are found again in the cache by image
// reference. Some tests go a level down, to get_image_buffer or the fragment decoder.
const int32_t k_local = 0;
// The opener has a folder for this reference, so a path used with it is a bare file name; the
// opener puts the folder in front.
const int32_t k_remote_ae = 7;


// A value as the dump's hexadecimal words or bytes.
std::string hex(int32_t v, int digits) {
    char text[8];
    // Any digits other than 2 gives four. The largest value passed in here is 255 * 257 = 65535,
    // which prints as ffff and fits the buffer.
    std::snprintf(text, sizeof text, digits == 2 ? "%02x" : "%04x", v);
    return text;
}

// Interleaved samples into planes.

class OriginalPixels : public ::testing::Test {
protected:
    // The opener calls 3 its own AE but has a folder for k_remote_ae alone. An open with reference
    // 3 through the opener would give -7, so a read that succeeds with 3 has opened the file by
    // its path.
    OriginalPixels()
        : count_(new is_memory_count_class()),
          memory_(0, count_.get()),
          cache_(new is_encapsulated_frame_cache_class(50)),
          opener_(new local_opener_class(3)) {
        opener_->add_ae(k_remote_ae, dir_.path());
    }
    // One test raises this log level to debug. It is put back after every test, so that the order
    // of the tests does not change what they log.
    ~OriginalPixels() override { norva_log_parse_level("is_log.error"); }

    // A request for the file, its header read and parsed as the server does.
    norva_ref_ptr<ip_image_server_request_class> request(const std::string& path, int32_t data_type,
                                                         int32_t burn_in = 0, int32_t ae_ref = k_local,
                                                         int32_t single_frame_portions = 0) {
        // Each call takes a new image reference, so two requests share cached compressed data only
        // when the caller sets next_ref_ back first, as frames() does.
        norva_ref_ptr<ip_image_server_request_class> r(new ip_image_server_request_class(
            path.c_str(), path.c_str(), ae_ref, next_ref_++, data_type, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY,
            burn_in, nullptr, -1, -1, -1, -1, -1, 2.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, single_frame_portions));
        int32_t local = 0;
        // Lets go of the file of the request before. From here on the member belongs to the new
        // request, and an older request read after this point would be handed the wrong file.
        header_file_ = nullptr;
        EXPECT_EQ(r->read_and_parse_header(opener_.get(), nullptr, 1.02f, 1.02f, 0.85f, 0.85f, &header_file_, &local),
                  0)
            << path;
        return r;
    }

    // The original of one frame; 0 or -1 with the returned data in *out.
    // With a completer, the file is taken as local.
    int read(ip_image_server_request_class& r, int32_t frame, norva_ref_ptr<ip_returned_data_class>* out,
             norva_ref_ptr<is_data_source_class>* transient = nullptr, const char* pixel_path = nullptr,
             is_frame_completer_class* later = nullptr) {
        // The file, the position and the local flag that the call gives back are dropped here;
        // tests that look at them call get_image_buffer themselves.
        norva_ref_ptr<norva_file_class> kept;
        int64_t position = -5;
        int32_t local = later ? 1 : 0;
        // The file the header was read from stands at the pixel data for the
        // first read only.
        norva_ref_ptr<norva_file_class> header = header_file_;
        // The member is emptied before the call, so a second read of the same request passes a
        // null header file and cannot rely on where the first read left it.
        header_file_ = nullptr;
        // Only a null pixel_path falls back to the request's own pixel file name. An empty string
        // is passed on as it is, which is how a test asks for a read without any path to fall back
        // on.
        return read_dicm_image(r.file_name.c_str(), &r.dicom_data, pixel_path ? pixel_path : r.pixel_file_name.c_str(),
                               transient, &header, cache_.get(), r.parsed_header.get(), out, r.data_type,
                               memory_, frame, 2, r.burn_in_overlays, r.ae_ref, opener_.get(), nullptr, &kept,
                               &position, &local, later);
    }

    // The bytes of one frame of returned data.
    static std::string frame_of(const ip_returned_data_class& d, int32_t frame) {
        int32_t size = 0;
        EXPECT_EQ(d.get_expected_frame_buffer_size(size), 0);
        // A single-frame object keeps its pixels here with index 0. For a multi-frame one the call
        // below replaces the memory by the frame's block and sets index to the frame's place in
        // that block.
        norva_ref_ptr<base_memory_class> memory = d.pixel_memory;
        int32_t index = 0, count = 0;
        if (d.multiframe) {
            EXPECT_EQ(d.multiframe->get_multiframe_buffer(frame, index, count, memory), 0);
        }
        // A block too short for the frame gives an empty string, which fails the caller's
        // comparison instead of reading past the end. Index 2 of 960-byte frames, for example,
        // needs a block of at least 2880 bytes.
        if (!memory || memory->size() < static_cast<uint32_t>((index + 1) * size)) return std::string();
        return std::string(static_cast<const char*>(memory->data()) + static_cast<size_t>(index) * size,
                           static_cast<size_t>(size));
    }

    // Every frame read through a new request each (the encapsulated object
    // found again in the cache), in the order given.
    std::vector<std::string> frames(const std::string& path, int32_t data_type, const std::vector<int32_t>& order,
                                    int32_t ae_ref = k_local) {
        // Results are stored by frame number, not by the order of reading, so order has to name
        // each frame from 0 to its size less one exactly once: {1, 2, 0} fills places 1, 2 and 0.
        std::vector<std::string> out(order.size());
        const int32_t ref = next_ref_;
        for (int32_t f : order) {
            // Wound back so that every request of this call has the same image reference and finds
            // the compressed object the first one put in the cache.
            next_ref_ = ref;
            auto r = request(path, data_type, 0, ae_ref);
            norva_ref_ptr<ip_returned_data_class> data;
            EXPECT_EQ(read(*r, f, &data), 0) << path << " frame " << f;
            // A failed read leaves an empty string in its place, so the frame's comparison fails
            // too and the other frames are still read.
            if (data) out[static_cast<size_t>(f)] = frame_of(*data, f);
        }
        // Leaves the shared reference behind. The next file, or the same file read through another
        // AE, must not find this call's cached object.
        next_ref_ = ref + 1;
        return out;
    }

    // The native pixel value of a file a decoder wrote.
    std::string native_value(const std::string& path) {
        std::vector<std::string> items = dicom_pixel_items(dir_, path);
        // A native value comes back as one item. An encapsulated file would give its offset table
        // and its fragments as separate items, so this also catches a decoder that left the data
        // compressed.
        EXPECT_EQ(items.size(), 1u) << path;
        return items.empty() ? std::string() : items[0];
    }

    // djpeg's samples of one fragment's stream.
    std::string djpeg(const std::string& jpeg, const std::string& options = "") {
        // A number for each call keeps the streams decoded within one test in files of their own.
        const std::string n = std::to_string(counter_++);
        rq_write_file(dir_.file(n + ".jpg"), jpeg);
        EXPECT_TRUE(run_tool("djpeg " + options + " -outfile '" + dir_.file(n + ".pnm") + "' '" + dir_.file(n + ".jpg") +
                             "'"));
        return pnm_samples(rq_read_file(dir_.file(n + ".pnm")));
    }

    std::string file(const std::string& name) const { return dir_.file(name); }

    rq_temp_dir dir_;
    // Declared before memory_, whose initialiser takes count_.get(). Members are built in the
    // order of declaration, so moving this below memory_ would hand over a pointer not yet set.
    norva_ref_ptr<is_memory_count_class> count_;
    is_allocation_context memory_;
    norva_ref_ptr<is_encapsulated_frame_cache_class> cache_;
    norva_ref_ptr<local_opener_class> opener_;
    norva_ref_ptr<norva_file_class> header_file_;
    int32_t next_ref_ = 1000;
    int counter_ = 0;
};

// Pairs an encoder's command with the decoder whose output the reader's frames are compared with.
// IN and OUT are placeholders that fill() replaces by quoted paths.
struct compressed_variant {
    const char* name;
    std::string command;  // with IN and OUT
    std::string oracle;   // decoder command with IN and OUT
};

// Replaces the first IN and then the first OUT, each by its path in single quotes for the shell:
// "dcmcrle -ot IN OUT" becomes dcmcrle -ot 'a.dcm' 'b.dcm'. As OUT is looked for after the input
// path is in place, that path must not contain the capitals OUT itself.
std::string fill(std::string command, const std::string& in, const std::string& out) {
    for (auto key : {std::make_pair(std::string("IN"), in), std::make_pair(std::string("OUT"), out)}) {
        const size_t at = command.find(key.first);
        if (at != std::string::npos) command.replace(at, key.first.size(), "'" + key.second + "'");
    }
    return command;
}

// Encodes each image with each variant, has an outside decoder turn the result back into a native
// file and compares the reader's frames with that file's pixel value. All codecs used are
// lossless, so the bytes have to be equal.
TEST_F(OriginalPixels, LosslessFramesEqualTheOutsideDecodersInAnyOrder) {
    // The option -ot leaves the offset table empty, so frame starts have to be found from the
    // fragments, and +fs 1 limits a fragment to 1 kbyte, so a frame may be spread over several.
    // Together they leave neither a table nor one fragment per frame to go by.
    const std::vector<compressed_variant> variants = {
        {"rle", "dcmcrle IN OUT", "dcmdrle IN OUT"},
        {"rle no table", "dcmcrle -ot IN OUT", "dcmdrle IN OUT"},
        {"rle split", "dcmcrle +fs 1 IN OUT", "dcmdrle IN OUT"},
        {"lossless", "dcmcjpeg +e1 IN OUT", "dcmdjpeg IN OUT"},
        {"lossless no table", "dcmcjpeg +e1 -ot IN OUT", "dcmdjpeg IN OUT"},
        {"lossless split", "dcmcjpeg +e1 +fs 1 IN OUT", "dcmdjpeg IN OUT"},
        {"lossless split no table", "dcmcjpeg +e1 +fs 1 -ot IN OUT", "dcmdjpeg IN OUT"},
        {"gdcm rle", "gdcmconv --rle IN OUT", "gdcmconv --raw IN OUT"},
        {"gdcm jpeg", "gdcmconv --jpeg IN OUT", "gdcmconv --raw IN OUT"},
    };
    // The sizes differ in rows and columns wherever they can, so swapped dimensions would show.
    // The 12-bit image takes two bytes a sample, and the last case is a single-frame object.
    struct image_case {
        const char* name;
        dicom_image image;
        int32_t data_type;
    } images[] = {
        {"grey8", grey(40, 70, 8, 3), XDISPLAY_GRAYSCALE},
        {"grey12", grey(33, 50, 12, 3), XDISPLAY_GRAYSCALE},
        {"rgb", rgb(30, 41, 0, 3), XDISPLAY_RGB},
        {"one frame", grey(64, 64, 16), XDISPLAY_GRAYSCALE},
    };
    for (const image_case& ic : images) {
        const std::string native = write_native_dicom(dir_, ic.name, ic.image);
        for (const compressed_variant& v : variants) {
            SCOPED_TRACE(std::string(ic.name) + " " + v.name);
            const std::string packed = file(std::string(ic.name) + "_" + std::to_string(counter_++) + ".dcm");
            const std::string back = packed + ".native.dcm";
            ASSERT_TRUE(run_tool(fill(v.command, native, packed)));
            ASSERT_TRUE(run_tool(fill(v.oracle, packed, back)));
            const std::string want = native_value(back);
            std::vector<int32_t> order;
            for (int32_t f = ic.image.frames - 1; f >= 0; --f) order.push_back(f);
            // Three frames are read from the middle, then forward, then back to the first. Without
            // an offset table the first read thus asks for a frame whose start the file does not
            // state.
            if (ic.image.frames == 3) order = {1, 2, 0};
            // Read locally; the table-less RLE also through the opener, read ahead.
            const auto got = frames(packed, ic.data_type, order);
            // The opener adds its folder, so the path is cut down to the bare name. For the other
            // variants got stands on both sides and the comparison below is met at once.
            const auto remote = std::string(v.name) == "rle no table"
                                    ? frames(packed.substr(packed.rfind('/') + 1), ic.data_type, order, k_remote_ae)
                                    : got;
            EXPECT_EQ(remote, got);
            // Bytes of one frame in the decoder's native file: 33 * 50 * 1 * 2 = 3300 for the
            // 12-bit image, 30 * 41 * 3 * 1 = 3690 for the colour one.
            const size_t size = static_cast<size_t>(ic.image.rows) * ic.image.columns * ic.image.samples *
                                (ic.image.bits_allocated / 8);
            // The reader gives colour as separate planes, whereas a decoder may write either
            // layout. The expected bytes are rearranged only when its file says the samples lie by
            // pixel.
            const bool by_plane = ic.image.samples == 3 && dicom_value(back, "(0028,0006)") == "1";
            for (int32_t f = 0; f < ic.image.frames; ++f) {
                std::string expected = want.substr(static_cast<size_t>(f) * size, size);
                if (ic.data_type == XDISPLAY_RGB && !by_plane) expected = planes_of(expected, 3);
                EXPECT_TRUE(same_bytes(got[static_cast<size_t>(f)], expected)) << "frame " << f;
            }
        }
    }
}

// Lossy decoders may round differently, so samples are held to a small tolerance instead of
// equality. Both sides start from the same fragment: djpeg gets the bare stream, the reader the
// whole file.
TEST_F(OriginalPixels, BaselineFramesAreWithinTwoOfDjpeg) {
    rq_log_capture log;
    dicom_image g = grey(48, 40, 8, 2);
    dicom_image c = rgb(32, 48, 0, 2);
    const std::string grey_native = write_native_dicom(dir_, "bg", g);
    const std::string rgb_native = write_native_dicom(dir_, "bc", c);
    const std::string grey_jpeg = file("bg_j.dcm"), rgb_jpeg = file("bc_rgb.dcm"), ybr_jpeg = file("bc_ybr.dcm");
    ASSERT_TRUE(run_tool("dcmcjpeg +eb '" + grey_native + "' '" + grey_jpeg + "'"));
    // With +cr the stream keeps RGB. Without it the encoder changes to YBR, and the check of the
    // photometric interpretation below makes sure the last part of the test really works on 4:2:2
    // data.
    ASSERT_TRUE(run_tool("dcmcjpeg +eb +cr '" + rgb_native + "' '" + rgb_jpeg + "'"));
    ASSERT_TRUE(run_tool("dcmcjpeg +eb '" + rgb_native + "' '" + ybr_jpeg + "'"));
    ASSERT_EQ(dicom_value(ybr_jpeg, "(0028,0004)"), "YBR_FULL_422");

    // Item 0 is the offset table, so the stream of frame f is item f + 1. This holds because these
    // files have one fragment for each frame.
    const auto grey_items = dicom_pixel_items(dir_, grey_jpeg);
    const auto grey_frames = frames(grey_jpeg, XDISPLAY_GRAYSCALE, {1, 0});
    for (int32_t f = 0; f < 2; ++f)
        EXPECT_LE(largest_difference(grey_frames[f], djpeg(grey_items[f + 1]), 1), 2) << f;
    // The grey lossy image skips the upper-bits check.
    EXPECT_FALSE(log.contains("Starting upper bits check"));

    // djpeg writes colour by pixel, so its samples are rearranged into planes before they are
    // compared with the reader's.
    const auto rgb_items = dicom_pixel_items(dir_, rgb_jpeg);
    const auto rgb_frames = frames(rgb_jpeg, XDISPLAY_RGB, {0, 1});
    for (int32_t f = 0; f < 2; ++f)
        EXPECT_LE(largest_difference(rgb_frames[f], planes_of(djpeg(rgb_items[f + 1]), 3), 1), 2) << f;

    // YBR_FULL_422 comes out in separate 4:2:2 planes as the stream holds
    // them: Y within 2 of djpeg's, the chroma within 3 of its RGB.
    const auto ybr_items = dicom_pixel_items(dir_, ybr_jpeg);
    // Planes of 48 x 32 pixels give n = 1536. A 4:2:2 frame has n bytes of Y followed by two
    // chroma planes of n / 2 each, 2 * n = 3072 bytes in all.
    const int32_t w = c.columns, h = c.rows, n = w * h;
    for (int32_t f : {1, 0}) {
        auto r = request(ybr_jpeg, XDISPLAY_RGB);
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*r, f, &data), 0);
        EXPECT_EQ(data->planar_type, XDISPLAY_YBR_FULL_422_SEPARATE);
        const std::string planes = frame_of(*data, f);
        ASSERT_EQ(planes.size(), static_cast<size_t>(2 * n));
        EXPECT_LE(largest_difference(planes.substr(0, n), djpeg(ybr_items[f + 1], "-grayscale"), 1), 2);
        // With -nosmooth djpeg repeats a chroma sample over the pixels it covers instead of
        // blending neighbours, which matches the i / 2 lookup below. With smoothing on, colour
        // edges would differ by more than the tolerance.
        const std::string rgb_ref = djpeg(ybr_items[f + 1], "-nosmooth");
        int32_t worst = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double Y = static_cast<uint8_t>(planes[i]);
            // Two neighbouring pixels of a row share a chroma sample. As the width is even, i / 2
            // stays in step from row to row: pixel 49, the second of row 1, uses sample 24, the
            // first of that row's 24 chroma samples.
            const double B = static_cast<uint8_t>(planes[n + i / 2]) - 128.0;
            const double R = static_cast<uint8_t>(planes[n + n / 2 + i / 2]) - 128.0;
            const double want[3] = {Y + 1.402 * R, Y - 0.344136 * B - 0.714136 * R, Y + 1.772 * B};
            for (int32_t k = 0; k < 3; ++k) {
                // Clamped to 0 to 255 before rounding, as a decoder does when it stores a byte;
                // strong colours can otherwise give a value outside the range and a false
                // difference.
                const double v = want[k] < 0 ? 0 : want[k] > 255 ? 255 : want[k];
                worst = std::max(worst, std::abs(static_cast<int32_t>(v + 0.5) - static_cast<uint8_t>(rgb_ref[3 * i + k])));
            }
        }
        EXPECT_LE(worst, 3) << f;
        // Asked for grey, the luminance.
        auto grey_request = request(ybr_jpeg, XDISPLAY_GRAYSCALE);
        ASSERT_EQ(read(*grey_request, f, &data), 0);
        EXPECT_EQ(frame_of(*data, f), planes.substr(0, n));
    }
}

// Checks first the table that describes a layout to the decoders, then one-frame RLE and lossless
// JPEG files decoded straight into a buffer, without read_dicm_image. The failing calls between
// them share the RLE file's window and frame object.
TEST_F(OriginalPixels, FragmentDecodingTellsTheDecodersTheLayout) {
    // decoded_photometric_interpretation's table.
    struct form {
        int32_t data_type, planar;
        const char* photometric;
        int32_t configuration;
    } forms[] = {
        {XDISPLAY_PSEUDOCOLOR, 3, "PALETTE COLOR", 5}, {XDISPLAY_GRAYSCALE, 9, "MONOCHROME2", 5},
        {2, 2, "RGB", 0},  {2, 3, "RGB", 0},          {2, 4, "ARGB", 0},          {2, 5, "ARGB", 0},
        {2, 6, "YBR_FULL", 1}, {2, 7, "YBR_FULL_422", 0}, {2, 8, "YBR_PARTIAL_422", 0}, {2, 9, "RGB", 1},
        {2, 10, "YBR_FULL", 0}, {2, 11, "YBR_FULL_422", 1}, {2, 12, "YBR_PARTIAL_422", 1}, {2, 0, "RGB", 1},
        {2, 13, "RGB", 1},
    };
    for (const form& f : forms) {
        ip_returned_data_class d;
        d.data_type = f.data_type;
        d.planar_type = f.planar;
        d.bytes_per_plane_per_pixel = 2;
        d.pixel_representation = 1;
        norva_string_class text;
        // The configuration starts at 5 so that an untouched value can be told from a set one. The
        // two rows for palette and grey expect 5 back: one-plane images have no planar
        // configuration to report.
        int32_t stored = 0, high = 0, is_signed = 0, configuration = 5;
        EXPECT_EQ(decoded_photometric_interpretation(d, &text, &stored, &high, &is_signed, &configuration), 0);
        EXPECT_EQ(std::string(text.c_str()), f.photometric) << f.planar;
        EXPECT_EQ(configuration, f.configuration) << f.planar;
        // Two-byte samples are described as 12 bits stored with high bit 11 in every row, whatever
        // the colour form.
        EXPECT_EQ(stored, 12);
        EXPECT_EQ(high, 11);
        EXPECT_EQ(is_signed, 1);
    }

    // An RLE frame of RGB samples described as YBR_FULL_422, decoded with the
    // planes forced: planar type 11.
    dicom_image c = rgb(8, 12, 0);
    const std::string native = write_native_dicom(dir_, "lay", c);
    const std::string rle = file("lay_rle.dcm");
    ASSERT_TRUE(run_tool("dcmcrle '" + native + "' '" + rle + "'"));
    norva_ref_ptr<dicom_data_class> data;
    norva_ref_ptr<norva_file_class> opened;
    norva_string_class ts;
    int32_t swap = 0, local = 0;
    ASSERT_EQ(read_header(rle.c_str(), 0, nullptr, nullptr, &data, &opened, 0, &ts, &swap, &local), 1);
    // A result of 1 is success here, and the file is left standing at its pixel data. Seeking by 0
    // from the current place moves nothing and returns that position, where the window has to
    // start.
    norva_ref_ptr<is_pixel_data_window_class> window(
        new is_pixel_data_window_class(opened.get(), opened->lseek(0, SEEK_CUR)));
    norva_ref_ptr<encapsulated_multiframe_class> frames(new encapsulated_multiframe_class(1, 1, ts.c_str()));
    // Describes the wanted output by hand, not from the header: the file's samples are RGB, but
    // the decoder is told they are 4:2:2. Three full planes of 12 x 8 bytes still make a buffer of
    // 288.
    ip_returned_data_class d;
    d.width = 12;
    d.height = 8;
    d.num_planes = 3;
    d.data_type = XDISPLAY_RGB;
    d.planar_type = XDISPLAY_YBR_FULL_422_INTERLEAVED;
    std::vector<uint8_t> out(3 * 8 * 12);
    rq_log_capture log;
    // The results start at values other than the expected ones, so the checks below prove that the
    // call wrote them.
    int32_t made = 0, found = 0, data_type = 3, planar = 9;
    EXPECT_EQ(decompress_encapsulated_pixel_data(0, ts.c_str(), d, frames.get(), window.get(), out.data(),
                                                 static_cast<int32_t>(out.size()), &made, 0, 16384, 1, &found,
                                                 &data_type, &planar),
              0);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(data_type, XDISPLAY_RGB);
    EXPECT_EQ(planar, XDISPLAY_YBR_FULL_422_SEPARATE);
    EXPECT_TRUE(rq_logged(log, 'D', "decompress_encapsulated_pixel_data: finished reading frame_from_1 1 of size "));

    // ARGB has no separate-plane layout: the decode succeeds, the frame fails.
    d.planar_type = XDISPLAY_ARGB_INTERLEAVED;
    // The call before left found at 1. It is reset so that the 0 expected below shows that the
    // failed call did not report a frame.
    found = 0;
    EXPECT_EQ(decompress_encapsulated_pixel_data(0, ts.c_str(), d, frames.get(), window.get(), out.data(),
                                                 static_cast<int32_t>(out.size()), &made, 0, 16384, 1, &found,
                                                 &data_type, &planar),
              -1);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "decompress_encapsulated_pixel_data: cannot find planar type match for ARGB, "
                                    "planar configuration 1"));
    // The decoder's own error line has to be absent, which shows that the failure came from
    // matching the layout after the decode and not from the decode itself.
    EXPECT_FALSE(rq_logged(log, 'E', "Cannot expand compressed file"));

    // A native syntax is no compression the decoder knows.
    EXPECT_EQ(decompress_encapsulated_pixel_data(0, "1.2.840.10008.1.2.1", d, frames.get(), window.get(), out.data(),
                                                 static_cast<int32_t>(out.size()), &made, 0, 16384, 1, &found,
                                                 &data_type, &planar),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "decompress_encapsulated_pixel_data: conpression type not supported"));
    // Frames are numbered from 0 in the call and from 1 in the log. Asking for frame 4 of a
    // one-frame object is therefore reported as frame 5.
    EXPECT_EQ(decompress_encapsulated_pixel_data(4, ts.c_str(), d, frames.get(), window.get(), out.data(),
                                                 static_cast<int32_t>(out.size()), &made, 0, 16384, 1, &found,
                                                 &data_type, &planar),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "decompress_encapsulated_pixel_data: can't get frame from 1: 5"));

    // Lossless JPEG streamed through the frame source decodes the same.
    dicom_image g = grey(20, 30, 16);
    const std::string lossless = file("lay_ll.dcm");
    ASSERT_TRUE(run_tool("dcmcjpeg +e1 +fs 1 '" + write_native_dicom(dir_, "lay16", g) + "' '" + lossless + "'"));
    ASSERT_EQ(read_header(lossless.c_str(), 0, nullptr, nullptr, &data, &opened, 0, &ts, &swap, &local), 1);
    window = new is_pixel_data_window_class(opened.get(), opened->lseek(0, SEEK_CUR));
    // A new frame object goes with the new window, since the places the old one has found belong
    // to the RLE file.
    frames = new encapsulated_multiframe_class(1, 2, ts.c_str());
    ip_returned_data_class m;
    m.width = 30;
    m.height = 20;
    m.bytes_per_plane_per_pixel = 2;
    // One frame is 30 * 20 pixels of two bytes, 1200 bytes, the size given to both decodes.
    std::vector<uint8_t> whole(1200), streamed(1200);
    for (int32_t streaming : {0, 1}) {
        // Earlier decodes logged the line looked for below, so the capture is emptied before each
        // way is tried.
        log.clear();
        std::vector<uint8_t>& target = streaming ? streamed : whole;
        EXPECT_EQ(decompress_encapsulated_pixel_data(0, ts.c_str(), m, frames.get(), window.get(), target.data(), 1200,
                                                     &made, streaming, 16384, 1, &found, &data_type, &planar),
                  0);
        // The line about a finished read comes only when the frame is collected first. Its absence
        // shows that the streaming call really took the other way to the same bytes.
        EXPECT_EQ(log.contains("finished reading frame_from_1"), streaming == 0);
    }
    EXPECT_EQ(whole, streamed);
    EXPECT_EQ(std::string(whole.begin(), whole.end()), g.pixels);
}

// The same samples are stored in both byte orders and read both ways, and all four results have to
// equal the little-endian source. A second part calls get_image_buffer itself, to see the pixels
// before their order is put right.
TEST_F(OriginalPixels, NativeSamplesComeOutInTheHostOrder) {
    dicom_image g = grey(16, 24, 16, 3);
    const std::string little = write_native_dicom(dir_, "le", g);
    const std::string big = file("be.dcm");
    ASSERT_TRUE(run_tool("dcmconv +tb '" + little + "' '" + big + "'"));
    for (const std::string& path : {little, big})
        for (int32_t ae : {k_local, k_remote_ae}) {
            SCOPED_TRACE(path + (ae ? " through the opener" : " mapped"));
            const std::string at = ae ? path.substr(path.rfind('/') + 1) : path;
            // Three frames of 16 * 24 samples at two bytes, 768 bytes each, read out of order.
            const auto got = frames(at, XDISPLAY_GRAYSCALE, {2, 0, 1}, ae);
            for (int32_t f = 0; f < 3; ++f)
                EXPECT_TRUE(same_bytes(got[f], g.pixels.substr(static_cast<size_t>(f) * 768, 768))) << f;
        }

    // Mapped big-endian pixels (a value too large to be read) keep their
    // order in the memory, which cannot be swapped in place; read ones are
    // swapped and marked.
    dicom_image large = grey(1025, 4096, 16);
    const std::string large_little = write_native_dicom(dir_, "large_le", large);
    const std::string large_big = file("large_be.dcm");
    ASSERT_TRUE(run_tool("dcmconv +tb '" + large_little + "' '" + large_big + "'"));
    for (const std::string& path : {large_big, big}) {
        SCOPED_TRACE(path);
        const bool mapped = path == large_big;
        const std::string& expected = mapped ? large.pixels : g.pixels;
        auto r = request(path, XDISPLAY_GRAYSCALE);
        norva_ref_ptr<base_memory_class> pixels;
        norva_ref_ptr<norva_file_class> kept;
        int64_t position = 0;
        int32_t odd = 0, swap = 0, decoded = 0, local = 0, override_flag = 0, data_type = 0, planar = 0;
        ASSERT_EQ(get_image_buffer(r->parsed_header.get(), path.c_str(), 1, nullptr, &header_file_, cache_.get(),
                                   memory_, 1, k_local, opener_.get(), nullptr, &pixels, &odd, &swap,
                                   &decoded, &kept, &position, &local, &override_flag, &data_type, &planar),
                  0);
        EXPECT_EQ(pixels->kind(), mapped ? NORVA_MEMORY_KIND_OLD_FILE_VIEW : NORVA_MEMORY_KIND_OLD_COMMITTED);
        // The place of the pixels in the file comes back together with the open file, so both are
        // checked as a pair.
        EXPECT_GT(position, 0);
        EXPECT_TRUE(kept);
        norva_ref_ptr<ip_returned_data_class> copy(new ip_returned_data_class(*r->parsed_header, 1));
        copy->pixel_memory = pixels;
        // The order here is still the header's, 1 for the big-endian file. It must not be marked
        // as the host's until the bytes really have been swapped.
        EXPECT_EQ(copy->byte_order, 1);
        rq_log_capture log;
        EXPECT_EQ(fix_byte_order_to_native(copy.get(), &swap, &odd), mapped ? -1 : 0);
        EXPECT_EQ(rq_logged(log, 'E', "fix_byte_order_to_native: Only allowed to change byte order of memory "
                                      "objects, not file objects"),
                  mapped);
        EXPECT_EQ(copy->byte_order, mapped ? 1 : norva_host_byte_order);
        // Two samples are enough to tell. Left as stored, each pair of bytes is the other way
        // round from the little-endian source; once swapped, the four bytes equal it.
        EXPECT_EQ(std::string(static_cast<const char*>(pixels->data()), 4),
                  (mapped ? std::string{expected[1], expected[0], expected[3], expected[2]} : expected.substr(0, 4)));
    }
}

// Local native values up to 8 MiB are read into a counted block where the
// pool keeps one of their size, else mapped, as larger ones always are;
// either is charged to the originals' budget for exactly its bytes while
// held, and a file cut short ends in the same line on both sides.
TEST_F(OriginalPixels, LocalNativeValuesAreReadIntoAKeptBlockUpToTheirLimitAndMappedElse) {
    // The rows of the table come to 8,384,512 bytes at 2047, 8,388,608 at 2048, which is the limit
    // itself and still read into a block, and 8,392,704 at 2049.
    const int64_t limit = 8 * 1024 * 1024;
    struct row {
        int32_t rows;
        bool kept, mapped;
    };
    // Rows of 4096 bytes: one row under the limit, at it, one row over.
    for (const row& c : {row{2047, true, false}, row{2047, false, true}, row{2048, true, false},
                         row{2049, true, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.kept ? " rows, a block kept" : " rows, none kept"));
        const int64_t bytes = static_cast<int64_t>(c.rows) * 4096;
        // Holds the table to the rule itself: a value is mapped when it is over the limit or when
        // no block is kept for it.
        EXPECT_EQ(bytes > limit || !c.kept, c.mapped);
        dicom_image g = grey(c.rows, 4096, 8);
        const std::string path = write_native_dicom(dir_, "size" + std::to_string(c.rows), g);
        const std::string whole = rq_read_file(path);
        for (bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "cut short" : "whole");
            // Cut once the header is read, as a file may be while it is shown.
            rq_write_file(path, whole);
            // The header is parsed while the file is whole, so the request goes on expecting the
            // full size after the file has been cut.
            auto r = request(path, XDISPLAY_GRAYSCALE);
            if (cut) rq_write_file(path, whole.substr(0, whole.size() - 100));
            // The pool as the row has it: a block of the size given back, or none.
            is_release_kept_blocks();
            if (c.kept) {
                bool reused = true;
                const uint32_t n = static_cast<uint32_t>(bytes);
                // Taking a block and giving it back is what makes the pool keep one of exactly
                // this size. The pool was emptied just before, so the count has to be 1.
                norva_block_pool().give(norva_block_pool().take(n, reused, "test: "), n, "test: ");
                ASSERT_EQ(norva_block_pool().kept_blocks(), 1u);
            }
            rq_log_capture log;
            const int32_t before = count_->get_usage(0);
            {
                // This scope ends the life of the pixels, so that the check after it sees the
                // budget once they have been given back.
                norva_ref_ptr<base_memory_class> pixels;
                norva_ref_ptr<norva_file_class> kept;
                int64_t position = 0;
                int32_t odd = 0, swap = 0, decoded = 0, local = 0, override_flag = 0, data_type = 0, planar = 0;
                const int result = get_image_buffer(r->parsed_header.get(), path.c_str(), 1, nullptr, &header_file_,
                                                    cache_.get(), memory_, 0, k_local, opener_.get(), nullptr,
                                                    &pixels, &odd, &swap, &decoded, &kept, &position, &local,
                                                    &override_flag, &data_type, &planar);
                if (cut) {
                    EXPECT_EQ(result, -1);
                    EXPECT_FALSE(pixels);
                    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: error mapping " + std::to_string(bytes) +
                                                        " bytes in file <" + path + "> for frames 0 to 0.  Only mapped " +
                                                        std::to_string(bytes - 100)));
                } else {
                    ASSERT_EQ(result, 0);
                    EXPECT_EQ(pixels->kind(),
                              c.mapped ? NORVA_MEMORY_KIND_OLD_FILE_VIEW : NORVA_MEMORY_KIND_OLD_COMMITTED);
                    ASSERT_EQ(pixels->size(), static_cast<uint32_t>(bytes));
                    // The charge is the exact number of bytes, whether the value was read or
                    // mapped; rounding up to a block or page size would fail here.
                    EXPECT_EQ(count_->get_usage(0) - before, bytes);
                    EXPECT_TRUE(same_bytes(std::string(static_cast<const char*>(pixels->data()),
                                                       static_cast<size_t>(bytes)),
                                           g.pixels));
                }
            }
            // This covers the cut file as well: a read that fails must not leave its bytes charged
            // to the budget.
            EXPECT_EQ(count_->get_usage(0), before);
        }
    }
}

// A file of the station's own archive (its own AE, the file opened here by
// its path) is mapped as a local one is; only one read through the opener
// is copied into a block.
TEST_F(OriginalPixels, TheStationsOwnArchiveIsMappedAsALocalFileIs) {
    dicom_image g = grey(64, 64, 16);
    const std::string path = write_native_dicom(dir_, "own", g);
    // Has to equal the reference the fixture gives its opener, or this row would turn into one
    // more remote case.
    const int32_t own_ae = 3;  // the opener's local AE
    struct row {
        int32_t ae;
        bool mapped;
    };
    for (const row& c : {row{k_local, true}, row{own_ae, true}, row{k_remote_ae, false}}) {
        SCOPED_TRACE("ae " + std::to_string(c.ae));
        // With no block kept, a local value as small as these 8192 bytes is mapped. A block left
        // by an earlier test could have it read instead and change the kind expected below.
        is_release_kept_blocks();
        // Local and own-archive requests carry the full path, which is opened as it stands, while
        // the opener needs the bare name.
        const std::string at = c.ae == k_remote_ae ? path.substr(path.rfind('/') + 1) : path;
        auto r = request(at, XDISPLAY_GRAYSCALE, 0, c.ae);
        norva_ref_ptr<base_memory_class> pixels;
        norva_ref_ptr<norva_file_class> kept;
        int64_t position = 0;
        int32_t odd = 0, swap = 0, decoded = 0, local = 0, override_flag = 0, data_type = 0, planar = 0;
        ASSERT_EQ(get_image_buffer(r->parsed_header.get(), at.c_str(), 1, nullptr, &header_file_, cache_.get(),
                                   memory_, 0, c.ae, opener_.get(), nullptr, &pixels, &odd, &swap, &decoded, &kept,
                                   &position, &local, &override_flag, &data_type, &planar),
                  0);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->kind(), c.mapped ? NORVA_MEMORY_KIND_OLD_FILE_VIEW : NORVA_MEMORY_KIND_OLD_COMMITTED);
        EXPECT_TRUE(same_bytes(std::string(static_cast<const char*>(pixels->data()), g.pixels.size()), g.pixels));
    }
}

TEST_F(OriginalPixels, EightBitBigEndianWordsFromAnOddPixelComeOutInOrder) {
    // Four frames of 3 x 3 bytes stored as big-endian words: frame 1 starts
    // at the odd pixel 9.
    std::vector<uint16_t> stored;
    std::string pixels;
    // Values 10 to 45, all different, so a pixel that is out of place or swapped with its
    // neighbour shows.
    for (int32_t i = 0; i < 36; ++i) pixels.push_back(static_cast<char>(10 + i));
    // The first pixel of a pair goes into the low byte: 10 and 11 make the word 0x0b0a. Written
    // big-endian, the file holds 0b before 0a, so the neighbours are swapped on disk.
    for (int32_t i = 0; i < 36; i += 2)
        stored.push_back(static_cast<uint16_t>(static_cast<uint8_t>(pixels[i]) | static_cast<uint8_t>(pixels[i + 1]) << 8));
    std::string dump = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3.9\n(0028,0002) US 1\n"
                       "(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [4]\n(0028,0010) US 3\n(0028,0011) US 3\n"
                       "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OW ";
    for (size_t i = 0; i < stored.size(); ++i) {
        char word[8];
        // At most a backslash, four digits and the closing zero, six of the eight bytes. The
        // backslash separates the values of an element in the dump.
        std::snprintf(word, sizeof word, "%s%04x", i ? "\\" : "", stored[i]);
        dump += word;
    }
    rq_write_file(file("ow.dump"), dump + "\n");
    ASSERT_TRUE(run_tool("dump2dcm +tb '" + file("ow.dump") + "' '" + file("ow.dcm") + "'"));

    for (int32_t ae : {k_remote_ae, k_local}) {
        SCOPED_TRACE(ae ? "through the opener" : "mapped");
        // The last argument asks for portions of one frame. In a larger block frame 1 would not be
        // the start of a read, and the odd start would not be met.
        auto r = request(ae ? "ow.dcm" : file("ow.dcm"), XDISPLAY_GRAYSCALE, 0, ae, 1);
        ASSERT_EQ(r->parsed_header->byte_swap_state, 1);
        // Frame 1 comes first and frame 3 last, both with an odd start (pixels 9 and 27); frames 0
        // and 2 start at the even pixels 0 and 18.
        for (int32_t f : {1, 2, 0, 3}) {
            norva_ref_ptr<ip_returned_data_class> data;
            ASSERT_EQ(read(*r, f, &data), 0) << f;
            EXPECT_EQ(frame_of(*data, f), pixels.substr(static_cast<size_t>(f) * 9, 9)) << f;
            if (ae && f == 1) {
                // Read from one byte early: pixels in order, then a zero byte.
                norva_ref_ptr<base_memory_class> block;
                int32_t index = 0, count = 0;
                ASSERT_EQ(data->multiframe->get_multiframe_buffer(1, index, count, block), 0);
                // Pixel 9 shares its word with pixel 8, so the read begins at byte 8 and takes
                // five whole words, pixels 8 to 17. Once they are swapped, the extra pixel 8 is
                // dropped and the nine wanted ones move to the front, which leaves the tenth byte
                // over.
                EXPECT_EQ(block->size(), 10u);
                EXPECT_EQ(std::string(static_cast<const char*>(block->data()), 10), pixels.substr(9, 9) + '\0');
            }
        }
    }
}

// Hands read() pixels held in memory next to a file with other pixels, so that the bytes that come
// back tell which of the two was used. Then the source is released and the fallback is tried with
// a path and without one.
TEST_F(OriginalPixels, TransientSourcesAndTheirFallBack) {
    dicom_image g = grey(10, 12, 8);
    const std::string path = write_native_dicom(dir_, "tr", g);
    // A constant value unlike the file's pattern: if the file were read by mistake, the comparison
    // would fail.
    const std::string other(g.pixels.size(), '\x42');
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    // The marker and 252 zero bytes make a lead of 256 bytes, which has to be skipped before the
    // pixels begin.
    const std::string marked = "PIXL" + std::string(252, '\0') + other;
    memory->malloc(static_cast<uint32_t>(marked.size()));
    std::memcpy(memory->data(), marked.data(), marked.size());
    norva_ref_ptr<is_data_source_class> source(new is_memory_data_source_class(memory.get()));

    auto r = request(path, XDISPLAY_GRAYSCALE);
    norva_ref_ptr<ip_returned_data_class> data;
    ASSERT_EQ(read(*r, 0, &data, &source), 0);
    EXPECT_EQ(frame_of(*data, 0), other);

    // Without "PIXL" the pixels start at once.
    norva_ref_ptr<malloc_memory_class> plain(new malloc_memory_class());
    plain->malloc(static_cast<uint32_t>(g.pixels.size()));
    std::memcpy(plain->data(), g.pixels.data(), g.pixels.size());
    norva_ref_ptr<is_data_source_class> bare(new is_memory_data_source_class(plain.get()));
    ASSERT_EQ(read(*r, 0, &data, &bare), 0);
    EXPECT_EQ(frame_of(*data, 0), g.pixels);

    // A source gone: the file, or nothing when there is no path.
    rq_log_capture log;
    // The source object still exists but has nothing left to give, which differs from passing no
    // source at all: the read logs it and goes on to the file.
    source->release_source();
    ASSERT_EQ(read(*r, 0, &data, &source), 0);
    EXPECT_EQ(frame_of(*data, 0), g.pixels);
    EXPECT_TRUE(rq_logged(log, 'I', "read_dicm_image: transient data not available.  This could be a bug!"));
    EXPECT_EQ(read(*r, 0, &data, &source, ""), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: transient pixel data not available, and no pixel data path to "
                                    "fall back on"));
    EXPECT_TRUE(rq_logged(log, 'E', "read_dicm_image: no pixel data for header "));
    // The pointer still held the frame of the read before, so a failed read has to clear it and
    // not leave old pixels with the caller.
    EXPECT_FALSE(data);
}

// The fragment of frame k (from 0) of a file whose pixel data holds one
// fragment per frame after its offset table: its place in bytes.
size_t fragment_at(const std::string& bytes, int32_t k) {
    // The pixel data element with an undefined length, as the bytes lie in a little-endian file.
    // The length 12 is given because the text contains zero bytes, at the first of which a plain
    // string would end.
    const std::string tag("\xe0\x7f\x10\x00OB\0\0\xff\xff\xff\xff", 12);
    size_t at = bytes.rfind(tag) + tag.size();
    // Item 0 is the offset table, so k + 1 items are stepped over, each with 8 bytes of tag and
    // length. For 12 frames with a table of 48 bytes, frame 0's item starts 56 bytes after the
    // tag, and its content, past its own 8 bytes, at 64.
    for (int32_t item = 0; item <= k; ++item) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        at += 8 + length;
    }
    return at + 8;
}

// Gives read() a completer, so that it may return with the asked frame while the rest of the block
// is still to come. The cases are three encodings, a file replaced in between, a file cut short, a
// frame that does not decode and frames of an odd size.
TEST_F(OriginalPixels, TheAskedFrameComesFirstAndTheRestOfItsBlockFollows) {
    dicom_image g = grey(20, 24, 12, 12);
    const std::string native = write_native_dicom(dir_, "first_n", g);
    const int32_t size = 960;
    norva_ref_ptr<is_frame_completer_class> completer(new is_frame_completer_class());
    const struct {
        const char* name;
        const char* encode;
    } kinds[] = {{"native", nullptr}, {"rle", "dcmcrle"}, {"lossless", "dcmcjpeg +e1"}};
    for (const auto& k : kinds) {
        const std::string path = k.encode ? file(std::string("first_") + k.name + ".dcm") : native;
        if (k.encode) ASSERT_TRUE(run_tool(std::string(k.encode) + " '" + native + "' '" + path + "'"));
        const std::string want = native_value(native);
        // The whole image in one block; frame 5 asked.
        auto r = request(path, XDISPLAY_GRAYSCALE);
        // Replaces the header's own division into portions: 12 frames of 960 bytes in a block of
        // 11,520, so one read is answerable for the whole image.
        r->parsed_header->multiframe = new multiframe_pixel_data_class(12, size, 12 * size);
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*r, 5, &data, nullptr, nullptr, completer.get()), 0) << k.name;
        // Shows that the read came back before the block was complete. Without this check a read
        // that fetched all twelve frames at once would pass as well.
        EXPECT_TRUE(data->multiframe->get_buffer_portion(5)->pending) << k.name;
        for (int32_t f = 0; f < 12; ++f)
            EXPECT_EQ(frame_of(*data, f), want.substr(static_cast<size_t>(f) * size, size)) << k.name << " " << f;
    }

    // A native file of the station's own archive named by a station path,
    // its name given to other pixels while the completer is held back: the
    // rest still comes from the file whose frame was read.
    {
        // The station path C:\cache\own.dcm is looked up below this root as c/cache/own.dcm, the
        // file created here.
        port::set_root_folder(dir_.path());
        const std::string own = dir_.path() + "/c/cache/own.dcm";
        std::filesystem::create_directories(dir_.path() + "/c/cache");
        ASSERT_TRUE(rq_write_file(own, rq_read_file(native)));
        auto o = request("C:\\cache\\own.dcm", XDISPLAY_GRAYSCALE, 0, 3);
        o->parsed_header->multiframe = new multiframe_pixel_data_class(12, size, 12 * size);
        rq_log_capture log;
        std::promise<void> go;
        std::shared_future<void> held = go.get_future().share();
        // Blocks the completer until the promise is set, so the new file is in place before the
        // rest of the frames is read. If an assertion leaves the scope early, destroying the
        // promise makes the future ready as well and ends the wait.
        completer->post([held] { held.wait(); });
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*o, 5, &data, nullptr, nullptr, completer.get()), 0);
        EXPECT_TRUE(data->multiframe->get_buffer_portion(5)->pending);
        std::string other = rq_read_file(own);
        // Turns over every bit of the last 11,520 bytes, the pixel data at the end of the file.
        // The header stays valid, so a read from the wrong file would succeed and show in the
        // comparison.
        for (size_t b = other.size() - 12 * size; b < other.size(); ++b) other[b] = static_cast<char>(~other[b]);
        // Written under another name and renamed over the old one. A file already open goes on
        // referring to the old contents, while overwriting in place would change the pixels under
        // the open file too.
        ASSERT_TRUE(rq_write_file(own + ".new", other));
        ASSERT_EQ(std::rename((own + ".new").c_str(), own.c_str()), 0);
        go.set_value();
        const std::string want = native_value(native);
        for (int32_t f = 0; f < 12; ++f)
            EXPECT_EQ(frame_of(*data, f), want.substr(static_cast<size_t>(f) * size, size)) << f;
        EXPECT_FALSE(rq_logged(log, 'E', "get_image_buffer: unable to read frame"));
        // The root folder applies to the whole process and would otherwise redirect the paths of
        // later tests into this test's temporary folder.
        port::set_root_folder("");
    }

    // A native file cut short once its header is read is read as before,
    // all at once, for the size check to report.
    {
        const std::string whole = rq_read_file(native);
        ASSERT_TRUE(rq_write_file(file("cut.dcm"), whole));
        auto c = request(file("cut.dcm"), XDISPLAY_GRAYSCALE);
        c->parsed_header->multiframe = new multiframe_pixel_data_class(12, size, 12 * size);
        // Only half of the last frame is missing. Frame 5 ends at byte 5760 of the 11,040 that
        // remain, so it could be read by itself; the read still has to fail, because the block as
        // a whole is short.
        ASSERT_TRUE(rq_write_file(file("cut.dcm"), whole.substr(0, whole.size() - size / 2)));
        norva_ref_ptr<ip_returned_data_class> data;
        EXPECT_NE(read(*c, 5, &data, nullptr, nullptr, completer.get()), 0);
    }

    // A frame of the rest that does not decode: the asked frame and the
    // others stay, the broken one is not there, and a reader of the whole
    // block finds it empty.
    std::string broken = rq_read_file(file("first_rle.dcm"));
    const uint32_t segments = 99;
    // The first four bytes of an RLE frame count its segments, of which the format allows 15 at
    // most. The fragment keeps its length, so the frames after it are still found.
    std::memcpy(&broken[fragment_at(broken, 9)], &segments, 4);
    ASSERT_TRUE(rq_write_file(file("broken.dcm"), broken));
    auto r = request(file("broken.dcm"), XDISPLAY_GRAYSCALE);
    r->parsed_header->multiframe = new multiframe_pixel_data_class(12, size, 12 * size);
    norva_ref_ptr<ip_returned_data_class> data;
    ASSERT_EQ(read(*r, 5, &data, nullptr, nullptr, completer.get()), 0);
    const std::string want = native_value(native);
    EXPECT_EQ(data->multiframe->get_buffer_exists_for_frame(9), 0);
    int32_t index = 0, count = 0;
    norva_ref_ptr<base_memory_class> block;
    // The whole block is refused even though frame 5, the one named, is good: a caller of this
    // method may go on to use the neighbours in the block.
    EXPECT_EQ(data->multiframe->get_multiframe_buffer(5, index, count, block), -1);
    for (int32_t f : {0, 5, 8, 11}) {
        // Asked for one at a time, good frames are still served, those before the broken frame 9
        // as well as frame 11 after it.
        ASSERT_EQ(data->multiframe->get_frame_buffer(f, index, count, block), 0) << f;
        EXPECT_EQ(std::string(static_cast<const char*>(block->data()) + static_cast<size_t>(index) * size, size),
                  want.substr(static_cast<size_t>(f) * size, size))
            << f;
    }

    // Frames of an odd size (a spare byte each, which the next frame
    // overwrites) are decoded in order, all before the block is handed on.
    dicom_image odd = grey(21, 25, 8, 3);
    const std::string odd_native = write_native_dicom(dir_, "odd_n", odd);
    ASSERT_TRUE(run_tool("dcmcrle '" + odd_native + "' '" + file("odd.dcm") + "'"));
    auto o = request(file("odd.dcm"), XDISPLAY_GRAYSCALE);
    o->parsed_header->multiframe = new multiframe_pixel_data_class(3, 525, 3 * 525);
    ASSERT_EQ(read(*o, 1, &data, nullptr, nullptr, completer.get()), 0);
    // Nothing is left pending. A frame of 21 * 25 = 525 bytes is decoded with one byte to spare,
    // so frame 0 also writes offset 525, the first byte of frame 1; decoded after frame 1, it
    // would damage it.
    EXPECT_FALSE(data->multiframe->get_buffer_portion(1)->pending);
    EXPECT_EQ(frame_of(*data, 2), native_value(odd_native).substr(2 * 525, 525));
}

// Checks the announcements twice: through the log of a real read, then by calling
// is_read_ahead_groups with the frame starts that the read left in the cache.
TEST_F(OriginalPixels, BlocksOfCompressedFramesAreReadAhead) {
    dicom_image g = grey(20, 24, 8, 12);
    const std::string rle = file("ahead.dcm");
    ASSERT_TRUE(run_tool("dcmcrle '" + write_native_dicom(dir_, "ahead_n", g) + "' '" + rle + "'"));
    ASSERT_TRUE(run_tool("dcmdrle '" + rle + "' '" + rle + ".n.dcm'"));
    const std::string want = native_value(rle + ".n.dcm");
    const int32_t size = 480;

    // The whole image in one block: six groups of two frames.
    rq_log_capture log;
    // The announcements counted below are logged at debug level. The fixture's destructor sets the
    // level back.
    norva_log_parse_level("is_log.debug");
    auto r = request(rle, XDISPLAY_GRAYSCALE);
    r->parsed_header->multiframe = new multiframe_pixel_data_class(12, size, 12 * size);
    norva_ref_ptr<ip_returned_data_class> data;
    ASSERT_EQ(read(*r, 5, &data), 0);
    for (int32_t f = 0; f < 12; ++f) EXPECT_EQ(frame_of(*data, f), want.substr(static_cast<size_t>(f) * size, size));
    int32_t announced = 0;
    for (const auto& line : log.lines())
        if (line.find("get_image_buffer: reading ahead ") != std::string::npos) ++announced;
    EXPECT_EQ(announced, 6);

    norva_ref_ptr<encapsulated_multiframe_class> frames;
    // The read has put its frame object in the cache under the request's image reference, with the
    // frame starts already known.
    ASSERT_EQ(cache_->find(r->image_ref, frames), 0);
    int32_t p[13];
    // The frame object counts from 1 and the array from 0, so p[k - 1] is the start of frame k.
    // Twelve places are filled.
    for (int32_t k = 1; k <= 12; ++k) ASSERT_EQ(frames->get_frame_offset(k, &p[k - 1]), 0);
    auto groups = is_read_ahead_groups(frames.get(), 0, 12, 12);
    ASSERT_EQ(groups.size(), 6u);
    // Group j holds frames 2j and 2j + 1 and runs up to the start of frame 2j + 2. The sixth group
    // is left out of the loop because no frame follows it to mark its end.
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_EQ(groups[j].first, p[2 * j]);
        EXPECT_EQ(groups[j].second, p[2 * j + 2] - p[2 * j] + 12);
    }
    // The image's last frame is taken to run 524,288 bytes.
    EXPECT_EQ(groups[5].second, p[11] + 524288 - p[10] + 12);
    // A block of 5 frames: five groups of one; a block ending before the
    // last frame ends where the next frame starts.
    groups = is_read_ahead_groups(frames.get(), 7, 5, 12);
    ASSERT_EQ(groups.size(), 5u);
    // Frames 7 to 11, one to a group: the fifth group is the image's last frame, so the assumed
    // length is used.
    EXPECT_EQ(groups[4].second, 524288 + 12);
    groups = is_read_ahead_groups(frames.get(), 2, 5, 12);
    ASSERT_EQ(groups.size(), 5u);
    // Frames 2 to 6: the fifth group is frame 6, and although it closes the block, its end is
    // known from the start of frame 7.
    EXPECT_EQ(groups[4].second, p[7] - p[6] + 12);
    // Frame starts not yet known: nothing announced.
    norva_ref_ptr<encapsulated_multiframe_class> unknown(new encapsulated_multiframe_class(12, 5, "1.2.840.10008.1.2.5"));
    EXPECT_TRUE(is_read_ahead_groups(unknown.get(), 0, 12, 12).empty());
}

// Overlay planes added with dcmodify, burnt in through the reading chain.
class OriginalOverlays : public OriginalPixels {
protected:
    // Adds overlay group 6000 to the file: rows x columns bits by the rule.
    void add_overlay(const std::string& path, int32_t rows, int32_t columns, const std::string& origin,
                     const char* type, const std::function<bool(int32_t, int32_t)>& set) {
        // One bit a pixel, rounded up to whole 16-bit words: 6 rows of 10 are 60 bits, which take
        // 4 words or 8 bytes. Rows follow one another without padding, lowest bit first, so column
        // 0 of row 1 is bit 10, found in byte 1 at bit 2.
        std::string bits(static_cast<size_t>((rows * columns + 15) / 16 * 2), '\0');
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                if (set(c, r)) bits[(r * columns + c) / 8] |= static_cast<char>(1 << ((r * columns + c) % 8));
        rq_write_file(path + ".bits", bits);
        // A failed assertion here returns from this helper only; the test goes on with a file that
        // lacks its overlay. The single quotes keep the backslash in origin from the shell.
        ASSERT_TRUE(run_tool("dcmodify -nb -i '(6000,0010)=" + std::to_string(rows) + "' -i '(6000,0011)=" +
                             std::to_string(columns) + "' -i '(6000,0040)=" + type + "' -i '(6000,0050)=" + origin +
                             "' -i '(6000,0100)=1' -i '(6000,0102)=0' -if '(6000,3000)=" + path + ".bits' '" + path +
                             "'"));
    }
};

// Clears one pixel in three, along diagonals: (0,0) and (1,1) are clear, (1,0) and (0,1) are set.
// Moving the overlay by a single row or a single column changes which pixels are clear.
bool pattern(int32_t c, int32_t r) { return (c + 2 * r) % 3 != 0; }

// Works out the burnt frame pixel by pixel and compares the whole image, so a write outside the
// intersection fails as surely as a missing one. With burn-in off, the frame has to equal the
// source.
TEST_F(OriginalOverlays, GraphicsAtANegativeOriginWriteExactlyTheIntersection) {
    dicom_image g = grey(32, 32, 8);
    const std::string path = write_native_dicom(dir_, "ov", g);
    add_overlay(path, 16, 16, "-9\\-9", "G", pattern);
    for (int32_t burn : {1, 0}) {
        auto r = request(path, XDISPLAY_GRAYSCALE, burn);
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*r, 0, &data), 0);
        const std::string got = frame_of(*data, 0);
        std::string want = g.pixels;
        // Origin -9 is the overlay's first pixel at -10: its rows and columns
        // 10 to 15 cover the image's 0 to 5.
        if (burn)
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 6; ++x)
                    if (pattern(x + 10, y + 10)) want[static_cast<size_t>(y * 32 + x)] = '\xFF';
        EXPECT_TRUE(same_bytes(got, want)) << burn;
        EXPECT_EQ(data->get_overlay_count(), 0);
        EXPECT_EQ(data->overlay_burn_state, burn ? 0 : 2);
    }

    // A region of interest at 1\1 on signed 16-bit samples, big-endian and
    // mapped: outside the region -32,768, in the host's order.
    dicom_image s = grey(8, 8, 16);
    // All 16 bits are in use, so that with the sign set below a sample can take -32,768, the value
    // expected outside the region.
    s.bits_stored = 16;
    const std::string signed_path = write_native_dicom(dir_, "roi", s);
    ASSERT_TRUE(run_tool("dcmodify -nb -m '(0028,0103)=1' '" + signed_path + "'"));
    add_overlay(signed_path, 4, 4, "1\\1", "R", [](int32_t c, int32_t r) { return c < 2 && r < 2; });
    const std::string big = file("roi_be.dcm");
    // Converted after the overlay is in place, so that the pixels and the overlay's words change
    // byte order together.
    ASSERT_TRUE(run_tool("dcmconv +tb '" + signed_path + "' '" + big + "'"));
    auto r = request(big, XDISPLAY_GRAYSCALE, 1);
    norva_ref_ptr<ip_returned_data_class> data;
    ASSERT_EQ(read(*r, 0, &data), 0);
    EXPECT_EQ(data->byte_order, norva_host_byte_order);
    const std::string got = frame_of(*data, 0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            int16_t v;
            std::memcpy(&v, got.data() + 2 * (y * 8 + x), 2);
            int16_t stored;
            const size_t i = static_cast<size_t>(2 * (y * 8 + x));
            // Put together from the source's little-endian bytes, and so independent of the order
            // the big-endian file is stored in.
            stored = static_cast<int16_t>(static_cast<uint8_t>(s.pixels[i]) | static_cast<uint8_t>(s.pixels[i + 1]) << 8);
            // Only the overlay's rectangle is looked at.
            const bool outside = x < 4 && y < 4 && !(x < 2 && y < 2);
            ASSERT_EQ(v, outside ? -32768 : stored) << x << "," << y;
        }
}

// Burns overlays into images whose pixels change form on the way, from palette indices to grey or
// colour, and from samples by pixel to separate planes. The overlay has to come out as 255 in the
// final form.
TEST_F(OriginalOverlays, PaletteColourAndColourImagesAreBurntAfterTheirChange) {
    // Palette colour: index i shows as grey i.
    std::string dump = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3.77\n(0028,0002) US 1\n"
                       "(0028,0004) CS [PALETTE COLOR]\n(0028,0010) US 4\n(0028,0011) US 8\n(0028,0100) US 8\n"
                       "(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    // Each table has 256 entries, starts at index 0 and holds 16-bit values.
    for (int c = 1; c <= 3; ++c) dump += "(0028,110" + std::to_string(c) + ") US 256\\0\\16\n";
    std::string table;
    // Multiplying by 257 puts the same byte in both halves: index 3 gives 0x0303. Whichever byte
    // of the entry is taken for display, index i comes out as i.
    for (int i = 0; i < 256; ++i) table += (i ? "\\" : "") + hex(i * 257, 4);
    for (int c = 1; c <= 3; ++c) dump += "(0028,120" + std::to_string(c) + ") OW " + table + "\n";
    std::string pixels;
    for (int i = 0; i < 32; ++i) pixels += (i ? "\\" : "") + hex(i * 3, 2);
    dump += "(7fe0,0010) OB " + pixels + "\n";
    rq_write_file(file("pal.dump"), dump);
    ASSERT_TRUE(run_tool("dump2dcm +te '" + file("pal.dump") + "' '" + file("pal.dcm") + "'"));
    add_overlay(file("pal.dcm"), 4, 8, "1\\1", "G", [](int32_t c, int32_t) { return c == 2; });
    for (int32_t type : {XDISPLAY_GRAYSCALE, XDISPLAY_RGB}) {
        auto r = request(file("pal.dcm"), type, 1);
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*r, 0, &data), 0);
        const std::string got = frame_of(*data, 0);
        const int32_t planes = type == XDISPLAY_RGB ? 3 : 1;
        ASSERT_EQ(got.size(), static_cast<size_t>(32 * planes));
        for (int32_t p = 0; p < planes; ++p)
            for (int32_t i = 0; i < 32; ++i)
                ASSERT_EQ(static_cast<uint8_t>(got[p * 32 + i]), i % 8 == 2 ? 255 : i * 3) << p << " " << i;
    }

    // RGB by pixel, RLE-compressed: separate planes with the overlay in each.
    dicom_image c = rgb(6, 10, 0);
    const std::string native = write_native_dicom(dir_, "crgb", c);
    add_overlay(native, 6, 10, "1\\1", "G", [](int32_t x, int32_t y) { return x == y; });
    ASSERT_TRUE(run_tool("dcmcrle '" + native + "' '" + file("crgb_rle.dcm") + "'"));
    for (int32_t type : {XDISPLAY_RGB, XDISPLAY_GRAYSCALE}) {
        auto r = request(file("crgb_rle.dcm"), type, 1);
        norva_ref_ptr<ip_returned_data_class> data;
        ASSERT_EQ(read(*r, 0, &data), 0);
        const std::string got = frame_of(*data, 0);
        const std::string planes = planes_of(c.pixels, 3);
        for (int32_t p = 0; p < (type == XDISPLAY_RGB ? 3 : 1); ++p)
            for (int32_t i = 0; i < 60; ++i) {
                // The overlay is the diagonal. In rows of 10 it falls on pixels 0, 11, 22, 33, 44
                // and 55 of each plane.
                if (i % 10 == i / 10) {
                    ASSERT_EQ(static_cast<uint8_t>(got[p * 60 + i]), 255) << p << " " << i;
                } else if (type == XDISPLAY_RGB) {
                    ASSERT_EQ(got[p * 60 + i], planes[p * 60 + i]) << p << " " << i;
                }
            }
    }
}

// A file with an overlay but no pixel data still has to give a frame: all zero, with the overlay's
// pixels at 255 when burn-in is asked for.
TEST_F(OriginalOverlays, AStandaloneOverlayIsABlankFrameWithoutTheFile) {
    std::string bits;
    for (int i = 0; i < 4; ++i) bits += (i ? "\\" : "") + hex(0x8421, 4);
    const std::string dump = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.8\n(0008,0018) UI 1.2.3.88\n"
                             "(6000,0010) US 8\n(6000,0011) US 8\n(6000,0040) CS [G]\n(6000,0050) SS 1\\1\n"
                             "(6000,0100) US 1\n(6000,0102) US 0\n(6000,3000) OW " + bits + "\n";
    rq_write_file(file("so.dump"), dump);
    ASSERT_TRUE(run_tool("dump2dcm +te '" + file("so.dump") + "' '" + file("so.dcm") + "'"));
    for (int32_t burn : {0, 1}) {
        auto r = request(file("so.dcm"), XDISPLAY_GRAYSCALE, burn);
        EXPECT_EQ(r->parsed_header->has_pixel_data, 0);
        norva_ref_ptr<ip_returned_data_class> data;
        const int32_t opens = opener_->opens.load();
        // The path leads nowhere, so the read can succeed only if it makes the frame without
        // opening a pixel file. The opener's count must not move either.
        ASSERT_EQ(read(*r, 0, &data, nullptr, "/nowhere/so.pix"), 0);
        EXPECT_EQ(opener_->opens.load(), opens);
        const std::string got = frame_of(*data, 0);
        ASSERT_EQ(got.size(), 64u);
        for (int32_t i = 0; i < 64; ++i) {
            // In 0x8421 the bits 0, 5, 10 and 15 are set. The word repeats every 16 pixels, which
            // is two rows of 8: columns 0 and 5 in the first row, 2 and 7 in the second.
            const bool set = ((0x8421 >> (i % 16)) & 1) != 0;
            ASSERT_EQ(static_cast<uint8_t>(got[i]), burn && set ? 255 : 0) << i;
        }
    }
}

// Each failure is brought about after, or apart from, a good header, and is checked by its result
// and by its log line, so that a read failing for another reason does not pass.
TEST_F(OriginalPixels, BadFilesFailWithTheirLines) {
    rq_log_capture log;
    // Truncated native pixels mapped: the view is short, never touched past the end.
    dicom_image g = grey(64, 64, 8, 2);
    const std::string path = write_native_dicom(dir_, "cut", g);
    // Portions of one frame make the failing request exactly frame 1, 64 * 64 = 4096 bytes. The
    // 100 bytes cut off below come from this last frame and leave 3996, the number in the log
    // line.
    auto r = request(path, XDISPLAY_GRAYSCALE, 0, k_local, 1);
    const std::string whole = rq_read_file(path);
    rq_write_file(path, whole.substr(0, whole.size() - 100));
    norva_ref_ptr<ip_returned_data_class> data;
    EXPECT_EQ(read(*r, 1, &data), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: error mapping 4096 bytes in file <" + path +
                                        "> for frames 1 to 1.  Only mapped 3996"));
    EXPECT_FALSE(data);

    // A compressed frame cut short, and a syntax nothing decodes.
    const std::string rle = file("cut_rle.dcm");
    const std::string whole_native = write_native_dicom(dir_, "cut2", grey(64, 64, 8, 2));
    ASSERT_TRUE(run_tool("dcmcrle '" + whole_native + "' '" + rle + "'"));
    const std::string packed = rq_read_file(rle);
    // The missing 300 bytes are taken from the end of the last frame's data. The header comes
    // before them, so the request still parses and the error comes from the decoding.
    rq_write_file(rle, packed.substr(0, packed.size() - 300));
    auto rr = request(rle, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(read(*rr, 1, &data), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: error decompressing DICOM file" + rle));
    rr->parsed_header->transfer_syntax = "1.2.3.4";
    EXPECT_EQ(read(*rr, 0, &data), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: can't support decompression of transfer syntax: 1.2.3.4"));

    // Frames the header counts but the block cannot hold, and no header.
    auto many = request(whole_native, XDISPLAY_GRAYSCALE);
    // A block limit of 2,147,483,647 over the stated 1024 bytes a frame allows 2,097,151 frames.
    // The frames really take 4096 bytes, which comes to more than 8 * 10^9 bytes and has to be
    // refused before anything is allocated.
    many->parsed_header->multiframe = new multiframe_pixel_data_class(3000000, 1024, 0x7FFFFFFF);
    EXPECT_EQ(read(*many, 0, &data), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "get_image_buffer: 2097151 frames of 4096 bytes for image " + whole_native +
                                        " are more than a block can hold"));
    // A header whose colour form is not known is refused at the conversion.
    auto unknown = request(whole_native, XDISPLAY_GRAYSCALE);
    // The header is changed after parsing, so the pixels are read as usual and the unknown form is
    // met later, at the conversion. The constant appears as 3 in the log line.
    unknown->parsed_header->data_type = XDISPLAY_NO_CONFIG;
    EXPECT_EQ(read(*unknown, 0, &data), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_dicm_image: unsupported data type: 3"));
    EXPECT_EQ(read_dicm_image("h", nullptr, "p", nullptr, nullptr, nullptr, nullptr, &data, 0, memory_, 0, 2, 0, 0,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "read_dicm_image: last_loaded header information is NULL"));
    // The two syntaxes ending in 50 and 51 are lossy JPEG and the one ending in 57 is lossless. A
    // null syntax counts as not lossy and must not be followed.
    EXPECT_EQ(is_lossy_jpeg_transfer_syntax("1.2.840.10008.1.2.4.50"), 1);
    EXPECT_EQ(is_lossy_jpeg_transfer_syntax("1.2.840.10008.1.2.4.51"), 1);
    EXPECT_EQ(is_lossy_jpeg_transfer_syntax("1.2.840.10008.1.2.4.57"), 0);
    EXPECT_EQ(is_lossy_jpeg_transfer_syntax(nullptr), 0);
}

}  // namespace
