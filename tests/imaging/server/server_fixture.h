// Image server tests: files dump2dcm writes from known pixels into a folder
// that a counting opener serves under two AE references, and requests for
// them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/server/ip_image_server.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

const int32_t k_server_ae = 7;
const int32_t k_other_ae = 9;

// make writes a file into the folder, request names it under an AE reference, and once the server
// has filled the request, words reads the frame back. gtest builds a new fixture for each test, so
// the folder, the opener and the file counter start afresh.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        opener_ = new local_opener_class(1);
        // Both references lead to the same folder, so one file can be requested under either of
        // them.
        opener_->add_ae(k_server_ae, dir_.path());
        opener_->add_ae(k_other_ae, dir_.path());
    }
    // Pixel value of a test frame: distinct across rows, columns and frames.
    static uint16_t value(int32_t x, int32_t y, int32_t f) {
        return static_cast<uint16_t>((x * 7 + y * 13 + f * 101) & 0xFFF);
    }
    // A grey 16-bit file of frames (0: a single-frame object), or RGB 8-bit
    // interleaved with spp 3. Returns its name in the folder.
    std::string make(int32_t width, int32_t height, int32_t frames = 0, int32_t spp = 1) {
        const std::string n = "img" + std::to_string(counter_++);
        const int32_t bits = spp == 3 ? 8 : 16;
        // counter_ has already moved on here, so img0 gets the UID 1.2.3.1.
        std::string body = "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3." +
                           std::to_string(counter_) + "\n(0028,0002) US " + std::to_string(spp) +
                           "\n(0028,0004) CS [" + (spp == 3 ? "RGB" : "MONOCHROME2") + "]\n";
        if (spp == 3) body += "(0028,0006) US 0\n";
        if (frames) body += "(0028,0008) IS [" + std::to_string(frames) + "]\n";
        // The high bit is one below the bits stored, 11 for 12 and 7 for 8, so the value sits in
        // the low bits, where the raw bytes below put it.
        body += "(0028,0010) US " + std::to_string(height) + "\n(0028,0011) US " + std::to_string(width) +
                "\n(0028,0100) US " + std::to_string(bits) + "\n(0028,0101) US " + std::to_string(bits == 8 ? 8 : 12) +
                "\n(0028,0102) US " + std::to_string(bits == 8 ? 7 : 11) + "\n(0028,0103) US 0\n";
        std::string raw;
        for (int32_t f = 0; f < (frames ? frames : 1); ++f)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint16_t v = value(x, y, f);
                    if (spp == 3) {
                        // The three samples are 40 apart and wrap at 256: v = 250 gives 250, 34
                        // and 74.
                        for (int s = 0; s < 3; ++s) raw.push_back(static_cast<char>((v + s * 40) & 0xFF));
                    } else {
                        raw.push_back(static_cast<char>(v & 0xFF));
                        raw.push_back(static_cast<char>(v >> 8));
                    }
                }
        // DICOM values have an even length: a 3 x 3 RGB frame of 27 bytes is padded to 28.
        if (raw.size() & 1) raw.push_back('\0');
        rq_write_file(dir_.file(n + ".raw"), raw);
        body += std::string("(7fe0,0010) ") + (bits == 8 ? "OB" : "OW") + " =" + dir_.file(n + ".raw") + "\n";
        rq_write_file(dir_.file(n + ".dump"), body);
        std::string out;
        // +te writes explicit little-endian, which matches the low-byte-first words above. A
        // failed run is recorded and the name still returned, since gtest's fatal assertions work
        // only in functions returning void.
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir_.file(n + ".dump") + "' '" + dir_.file(n) + "' 2>&1", &out), 0) << out;
        return n;
    }
    norva_ref_ptr<ip_image_server_request_class> request(const std::string& name, int32_t image_ref,
                                                         int32_t rotation = 0, int32_t frame = 0,
                                                         int32_t data_type = XDISPLAY_GRAYSCALE,
                                                         int32_t planar = XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY,
                                                         int32_t ae_ref = k_server_ae, int32_t priority = 3,
                                                         int32_t single_frame_portions = 0) {
        return new ip_image_server_request_class(name.c_str(), name.c_str(), ae_ref, image_ref, data_type, planar, 0,
                                                 nullptr, -1, -1, -1, -1, -1, 8.0f, 0, 0, 0, rotation, priority, frame,
                                                 nullptr, "", 0, single_frame_portions);
    }
    // The request's frame as host words.
    static std::vector<uint16_t> words(ip_image_server_request_class& r) {
        norva_ref_ptr<ip_returned_data_class> d;
        norva_ref_ptr<base_memory_class> m;
        int32_t index = -1, error = 0;
        r.get_returned_buffer_frame(&d, &m, &index, &error);
        // A failed or missing frame gives an empty vector, so a comparison with expected words
        // fails instead of reading through null.
        if (error || !m || !d) return {};
        int32_t size = 0;
        d->get_expected_frame_buffer_size(size);
        std::vector<uint16_t> v(static_cast<size_t>(size / 2));
        // The buffer may hold several frames, and index counts whole frames in it. The offset is
        // computed in 64 bits because index * size could exceed int32_t.
        std::memcpy(v.data(), static_cast<const uint8_t*>(m->data()) + static_cast<int64_t>(index) * size,
                    v.size() * 2);
        return v;
    }

    // Declared before opener_ and therefore destroyed after it, so the folder outlasts the
    // fixture's hold on the opener.
    rq_temp_dir dir_;
    norva_ref_ptr<local_opener_class> opener_;
    int counter_ = 0;
};
