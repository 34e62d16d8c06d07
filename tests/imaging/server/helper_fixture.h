// The display-side helpers' tests: CT and XA files that dump2dcm writes from
// known samples (dcmodify adding what a test names), served through an image
// server from the fixture's folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/imaging/server/server_fixture.h"

struct HelperFixture : ServerFixture {
    void SetUp() override {
        ServerFixture::SetUp();
        server_ = new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2);
        server_->set_kavro_client(opener_.get());
    }
    void TearDown() override { server_ = nullptr; }

    // Sample (x, y) of frame f.
    typedef std::function<uint16_t(int32_t x, int32_t y, int32_t f)> samples;

    // A grey file of frames (0: single-frame object) of bits allocated and
    // stored, modality and then dcmodify's arguments applied; its name.
    std::string make_image(const std::string& modality, int32_t width, int32_t height, int32_t frames, int32_t bits,
                           int32_t stored, const samples& sample, const std::string& modify = "") {
        const std::string n = modality + std::to_string(counter_++);
        std::string body = "(0008,0016) UI " +
                           std::string(modality == "CT" ? "1.2.840.10008.5.1.4.1.1.2" : "1.2.840.10008.5.1.4.1.1.12.1") +
                           "\n(0008,0018) UI 1.2.3.9." + std::to_string(counter_) + "\n(0008,0060) CS [" + modality +
                           "]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n";
        if (frames) body += "(0028,0008) IS [" + std::to_string(frames) + "]\n";
        body += "(0028,0010) US " + std::to_string(height) + "\n(0028,0011) US " + std::to_string(width) +
                "\n(0028,0100) US " + std::to_string(bits) + "\n(0028,0101) US " + std::to_string(stored) +
                "\n(0028,0102) US " + std::to_string(stored - 1) + "\n(0028,0103) US 0\n";
        std::string raw;
        for (int32_t f = 0; f < (frames ? frames : 1); ++f)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint16_t v = sample(x, y, f);
                    raw.push_back(static_cast<char>(v & 0xFF));
                    if (bits == 16) raw.push_back(static_cast<char>(v >> 8));
                }
        if (raw.size() & 1) raw.push_back('\0');
        rq_write_file(dir_.file(n + ".raw"), raw);
        body += std::string("(7fe0,0010) ") + (bits == 8 ? "OB" : "OW") + " =" + dir_.file(n + ".raw") + "\n";
        rq_write_file(dir_.file(n + ".dump"), body);
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir_.file(n + ".dump") + "' '" + dir_.file(n) + "' 2>&1", &out), 0)
            << out;
        if (!modify.empty())
            EXPECT_EQ(rq_run("dcmodify -nb " + modify + " '" + dir_.file(n) + "' 2>&1", &out), 0) << out;
        return n;
    }

    // A request of the file's frame, fetched; null when the fetch failed.
    norva_ref_ptr<ip_image_server_request_class> fetched(const std::string& name, int32_t frame = 0,
                                                         int32_t rotation = 0) {
        norva_ref_ptr<ip_image_server_request_class> r = request(name, image_ref(name), rotation, frame);
        if (server_->fetch_now(r.get()) != 0) return nullptr;
        return r;
    }

    // One reference per file, so that its requests share cached data.
    static int32_t image_ref(const std::string& name) {
        return static_cast<int32_t>(std::hash<std::string>()(name) % 100000) + 1;
    }

    norva_ref_ptr<ip_image_server_class> server_;
};
