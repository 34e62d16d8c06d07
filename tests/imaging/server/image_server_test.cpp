// The synchronous fetch end to end over files dump2dcm writes: every
// orientation against the turn of the stored frame, the caches serving later
// requests without opening a file, the colour steps of the converter chain,
// the budgets and the failures that put a request in error.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/planes/orientation_codes.h"
#include "tests/imaging/server/server_fixture.h"
#include "tests/imaging/support/codec_fixtures.h"

namespace {

// The stored frame turned by an orientation code: the source pixel at (x, y)
// of a W x H frame goes to the column and row the code's table names.
std::vector<uint16_t> turned(const std::vector<uint16_t>& frame, int32_t W, int32_t H, int32_t code) {
    const bool odd = code & 1;
    const int32_t OW = odd ? H : W;
    std::vector<uint16_t> out(frame.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            int32_t c = x, r = y;
            switch (code) {
                case 1: c = H - 1 - y, r = x; break;
                case 2: c = W - 1 - x, r = H - 1 - y; break;
                case 3: c = y, r = W - 1 - x; break;
                case 4: c = W - 1 - x, r = y; break;
                case 5: c = H - 1 - y, r = W - 1 - x; break;
                case 6: c = x, r = H - 1 - y; break;
                case 7: c = y, r = x; break;
                default: break;
            }
            out[static_cast<size_t>(r * OW + c)] = frame[static_cast<size_t>(y * W + x)];
        }
    return out;
}

struct ImageServer : ServerFixture {
    void SetUp() override {
        ServerFixture::SetUp();
        server_ = new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2);
        server_->set_kavro_client(opener_.get());
    }
    void TearDown() override { server_ = nullptr; }
    std::vector<uint16_t> stored(int32_t W, int32_t H, int32_t f = 0) {
        std::vector<uint16_t> v;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) v.push_back(value(x, y, f));
        return v;
    }
    norva_ref_ptr<ip_image_server_class> server_;
};

TEST_F(ImageServer, EveryOrientationIsTheTurnOfTheStoredFrameAndLaterOnesOpenNoFile) {
    const int32_t W = 512, H = 512;
    const std::string name = make(W, H);
    const std::vector<uint16_t> frame = stored(W, H);
    for (int32_t ae : {k_server_ae, k_other_ae}) {
        server_->clear_caches();
        auto first = request(name, 100 + ae, 0, 0, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, ae);
        const int32_t opens = opener_->opens.load();
        ASSERT_EQ(server_->fetch_now(first.get()), 0);
        EXPECT_GE(opener_->opens.load(), opens + 1);
        EXPECT_EQ(words(*first), frame);
        EXPECT_EQ(server_->originals()->count(), 1);
        const int32_t after_first = opener_->opens.load();
        for (int32_t code = 1; code < 8; ++code) {
            // A new request of the same image, sharing the header read.
            norva_ref_ptr<ip_image_server_request_class> r(new ip_image_server_request_class(*first, 1));
            r->set_requested_final_rotation(code, opener_.get());
            ASSERT_EQ(server_->fetch_now(r.get()), 0) << code;
            EXPECT_EQ(r->returned_data->rotation, code);
            EXPECT_EQ(r->returned_data->width, W);
            EXPECT_EQ(words(*r), turned(frame, W, H, code)) << "orientation " << code << " ae " << ae;
            server_->forget_request(r.get());
        }
        EXPECT_EQ(opener_->opens.load(), after_first) << ae;
        EXPECT_EQ(server_->originals()->count(), 1);
        server_->forget_request(first.get());
    }
}

TEST_F(ImageServer, RotatedDataIsTurnedBackToTheWantedCode) {
    // A 3 x 2 frame: the axes of the odd codes show.
    const std::string name = make(3, 2);
    auto at1 = request(name, 5, 1);
    ASSERT_EQ(server_->fetch_now(at1.get()), 0);
    EXPECT_EQ(at1->returned_data->width, 2);
    EXPECT_EQ(words(*at1), turned(stored(3, 2), 3, 2, 1));
    // Its data, held on the lists, is the best candidate for the same frame at
    // code 0: turned by 3.
    norva_ref_ptr<ip_image_server_request_class> at0(new ip_image_server_request_class(*at1, 1));
    at0->set_requested_final_rotation(0, opener_.get());
    ASSERT_EQ(server_->fetch_now(at0.get()), 0);
    EXPECT_EQ(at0->returned_data->rotation, 0);
    EXPECT_EQ(words(*at0), stored(3, 2));
}

TEST_F(ImageServer, ColourStepsOfTheChain) {
    const std::string name = make(4, 2, 0, 3);
    // Interleaved colour handed to the chain as the request's header describes it.
    auto interleaved = [&](ip_image_server_request_class& r) {
        norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class(*r.parsed_header, 1));
        d->planar_type = XDISPLAY_RGB_INTERLEAVED;
        d->num_planes = 3;
        auto* m = new malloc_memory_class();
        std::memset(m->malloc(4 * 2 * 3), 9, 4 * 2 * 3);
        d->pixel_memory = m;
        return d;
    };
    struct colour_case {
        int32_t rotation, out_planar, out_width;
    };
    // Best planar type: interleaved passes through unturned, and is made
    // separate before it is turned.
    const colour_case cases[] = {{0, XDISPLAY_RGB_INTERLEAVED, 4}, {1, XDISPLAY_RGB_SEPARATE, 2}};
    int32_t ref = 300;
    for (const auto& c : cases) {
        auto r = request(name, ref++, c.rotation, 0, XDISPLAY_RGB);
        norva_ref_ptr<norva_file_class> file;
        int32_t local = 0;
        ASSERT_EQ(r->read_and_parse_header(opener_.get(), nullptr, 1.01f, 1.01f, 0.98f, 0.98f, &file, &local), 0);
        ASSERT_EQ(server_->process_compatable_data(r.get(), interleaved(*r).get(), c.rotation != 0, 0, 0), 0);
        EXPECT_EQ(r->returned_data->data_type, XDISPLAY_RGB);
        EXPECT_EQ(r->returned_data->planar_type, c.out_planar) << c.rotation;
        EXPECT_EQ(r->returned_data->rotation, c.rotation);
        EXPECT_EQ(r->returned_data->width, c.out_width);
        EXPECT_EQ(r->list_kind, IS_LIST_WITH_DATA);
    }
    // Grey asked of colour: converted, nothing else.
    auto grey = request(name, ref++);
    ASSERT_EQ(server_->fetch_now(grey.get()), 0);
    EXPECT_EQ(grey->returned_data->data_type, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(grey->returned_data->rotation, 0);
    EXPECT_EQ(grey->returned_data->width, 4);
}

TEST_F(ImageServer, CacheSizesAndTolerances) {
    struct size_case {
        int32_t size, mode, answer, originals, returned;
    };
    const size_case cases[] = {
        {45000000, 2, 45000000, 22500000, 22500000},
        {3, 2, 3, 2, 2},
        {-1, 1, -1, 536870912, 536870912},
        {2000000000, 2, 2000000000, 536870912, 536870912},
        {100, 7, 100, 536870912, 536870912},  // unknown: nothing changes
    };
    for (const auto& c : cases) {
        rq_log_capture log;
        EXPECT_EQ(server_->modify_image_cache_size(c.size, c.mode), c.answer) << c.size;
        EXPECT_EQ(server_->memory_count()->get_limit(0), c.originals) << c.size;
        EXPECT_EQ(server_->memory_count()->get_limit(1), c.returned) << c.size;
        if (c.mode == 7)
            EXPECT_TRUE(rq_logged(log, 'E', "ip_image_server_class::modify_image_cache_size: cache_size_enum of 7 not known"));
    }
    server_->modify_image_cache_size(3, 2);
    EXPECT_EQ(server_->modify_image_cache_size(0, 0), 4);

    struct tolerance_case {
        float p[4];
        float t[4];
    };
    const tolerance_case tolerances[] = {
        {{1, 1, 2, 2}, {1.01f, 1.01f, 0.98f, 0.98f}},
        {{0, 20, -5, 60}, {1.0001f, 1.1f, 0.9999f, 0.5f}},
    };
    for (const auto& c : tolerances) {
        norva_ref_ptr<ip_image_server_class> s(new ip_image_server_class(-5, 150, 1, c.p[0], c.p[1], c.p[2], c.p[3]));
        float t[4];
        s->get_tolerances(&t[0], &t[1], &t[2], &t[3]);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(t[k], c.t[k]) << k;
        EXPECT_EQ(s->modify_image_cache_size(0, 0), 0);
        s->modify_image_cache_size(1000, 2);
        EXPECT_EQ(s->memory_count()->get_limit(0), 1000);  // the share clamped to 100
    }
}

TEST_F(ImageServer, OnlyTheFirstClientIsKept) {
    norva_ref_ptr<ip_image_server_class> s(new ip_image_server_class(1000, 50, 1, 1, 1, 2, 2));
    rq_log_capture log;
    EXPECT_EQ(s->set_kavro_client(nullptr), 0);
    EXPECT_TRUE(log.contains("ip_image_server_class::set_kavro_client: the set kavro client is NULL. "));
    norva_ref_ptr<local_opener_class> other(new local_opener_class(1));
    EXPECT_EQ(s->set_kavro_client(opener_.get()), 0);
    EXPECT_EQ(s->set_kavro_client(other.get()), 0);
    // The first real client serves the read.
    auto r = request(make(2, 2), 1);
    ASSERT_EQ(s->fetch_now(r.get()), 0);
    EXPECT_GE(opener_->opens.load(), 1);
    EXPECT_EQ(other->opens.load(), 0);
}

TEST_F(ImageServer, FailuresEndInTheErrorList) {
    rq_log_capture log;
    EXPECT_EQ(server_->fetch_now(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_image_server_class::fetch_now: request was NULL"));

    auto missing = request("no-such-file", 1);
    EXPECT_EQ(server_->fetch_now(missing.get()), -1);
    EXPECT_EQ(missing->list_kind, IS_LIST_ERROR);
    EXPECT_EQ(missing->in_error, 1);

    // The header was read; then the pixel data is cut short.
    const std::string name = make(64, 64);
    auto whole = request(name, 2);
    ASSERT_EQ(server_->fetch_now(whole.get()), 0);
    server_->clear_caches();
    std::string bytes = rq_read_file(dir_.file(name));
    rq_write_file(dir_.file(name), bytes.substr(0, bytes.size() - 4000));
    norva_ref_ptr<ip_image_server_request_class> cut(new ip_image_server_request_class(*whole, 1));
    EXPECT_EQ(server_->fetch_now(cut.get()), -1);
    EXPECT_EQ(cut->list_kind, IS_LIST_ERROR);
    EXPECT_TRUE(log.contains("ip_image_server_class::fetch_now: Error reading or doing initial processing of image"));

    // Nothing handed to the chain.
    auto ok = request(make(4, 4), 3);
    ASSERT_EQ(server_->fetch_now(ok.get()), 0);
    EXPECT_EQ(server_->process_compatable_data(ok.get(), nullptr, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("ip_image_server_class::process_compatable_data: internal error.  returned request is NULL"));
    EXPECT_EQ(ok->list_kind, IS_LIST_ERROR);

    // Converters that fail put the request in error instead of handing on an
    // unwritten frame: sharpening two grey planes, scaling three-byte samples.
    struct chain_failure {
        int32_t planes, bytes, sharpen, scale;
        const char* line;
    };
    const chain_failure failures[] = {
        {2, 1, 1, 0, "ip_image_server_class::process_compatable_data: error sharpening image "},
        {1, 3, 0, 1, "ip_image_server_class::process_compatable_data: error scaling image "},
    };
    for (const auto& f : failures) {
        auto r = request(make(4, 4), 40 + f.planes);
        ASSERT_EQ(server_->fetch_now(r.get()), 0);
        r->sharpen_strength = f.sharpen;
        r->scaled_info.mode = 9;
        r->scaled_info.output_width = r->scaled_info.output_height = 4;
        norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class(*r->returned_data, 1));
        d->num_planes = f.planes;
        d->bytes_per_plane_per_pixel = f.bytes;
        auto* m = new malloc_memory_class();
        std::memset(m->malloc(static_cast<uint32_t>(4 * 4 * f.planes * f.bytes)), 3, 4 * 4 * f.planes * f.bytes);
        d->pixel_memory = m;
        EXPECT_EQ(server_->process_compatable_data(r.get(), d.get(), 0, f.scale, f.sharpen), -1) << f.line;
        EXPECT_TRUE(log.contains(f.line)) << f.line;
        EXPECT_EQ(r->list_kind, IS_LIST_ERROR);
    }

    server_->forget_request(nullptr);
    EXPECT_EQ(server_->put_request_in_error_state(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'I', "ip_image_server_class::forget_request: error: asked to forget a NULL request"));
}

TEST_F(ImageServer, ClearingTheCachesReturnsEveryByte) {
    const std::string name = make(64, 64);
    std::vector<norva_ref_ptr<ip_image_server_request_class>> held;
    for (int32_t code = 0; code < 4; ++code) {
        held.push_back(request(name, 9, code));
        ASSERT_EQ(server_->fetch_now(held.back().get()), 0);
    }
    EXPECT_GT(server_->memory_count()->get_usage(0) + server_->memory_count()->get_usage(1), 0);
    server_->clear_caches();
    for (auto& r : held) {
        EXPECT_EQ(r->list_kind, IS_LIST_NEW);
        EXPECT_FALSE(r->returned_data);
    }
    EXPECT_EQ(server_->originals()->count(), 0);
    EXPECT_EQ(server_->memory_count()->get_usage(0), 0);
    EXPECT_EQ(server_->memory_count()->get_usage(1), 0);
}

TEST_F(ImageServer, ASmallCacheKeepsWithinItsBudgetsAcrossFetches) {
    const std::string name = make(64, 64);
    server_->modify_image_cache_size(3 * 64 * 64 * 2, 1);
    std::vector<norva_ref_ptr<ip_image_server_request_class>> held;
    for (int32_t i = 0; i < 8; ++i) {
        held.push_back(request(name, 50 + i, i % 8));
        ASSERT_EQ(server_->fetch_now(held.back().get()), 0) << i;
    }
    // Each fetch frees down to the budgets before it reads: at most the
    // frame just read and the one just converted are over.
    EXPECT_LE(server_->memory_count()->get_usage(1), server_->memory_count()->get_limit(1) + 64 * 64 * 2);
    EXPECT_LE(server_->memory_count()->get_usage(0), server_->memory_count()->get_limit(0) + 64 * 64 * 2);
    // The latest request keeps its frame.
    EXPECT_EQ(words(*held.back()), turned(stored(64, 64), 64, 64, 7));
}

// Stepping through a local multi-frame image, native or compressed, keeps
// only the newest portion among the originals (a read from the system's
// file cache is as cheap as a copy, a decode far below a frame's showing),
// and a step back reads the portion before again; through the file opener
// every portion stays. The first portion
// of a local native image hands its asked frame on before the rest are
// read; those read while it is stepped through come whole.
TEST_F(ImageServer, SteppingALocalImageKeepsItsNewestPortions) {
    const std::string name = make(64, 48, 40);
    const std::string rle = dir_.file(name + ".rle");
    ASSERT_TRUE(run_tool("dcmcrle '" + dir_.file(name) + "' '" + rle + "'"));
    const struct {
        std::string path;
        int32_t ae_ref;
        int32_t kept;
    } cases[] = {{dir_.file(name), 0, 1}, {name, k_server_ae, 5}, {rle, 0, 1}};
    int32_t image_ref = 70;
    for (const auto& c : cases) {
        server_->clear_caches();
        for (int32_t f = 0; f < 40; ++f) {
            auto r = request(c.path, image_ref, 0, f, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY,
                             c.ae_ref);
            ASSERT_EQ(server_->fetch_now(r.get()), 0) << c.ae_ref << " frame " << f;
            EXPECT_EQ(words(*r), stored(64, 48, f)) << c.ae_ref << " frame " << f;
            if (c.path == dir_.file(name) && f % 8 == 0) {
                // The newest original holds the portion just read.
                const ip_returned_data_class* held = server_->originals()->get(0);
                ASSERT_TRUE(held && held->multiframe);
                EXPECT_EQ(held->multiframe->get_buffer_portion(f)->pending != nullptr, f == 0) << "frame " << f;
            }
            server_->forget_request(r.get());
        }
        auto back = request(c.path, image_ref, 0, 31, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY,
                            c.ae_ref);
        ASSERT_EQ(server_->fetch_now(back.get()), 0) << c.ae_ref << " back to frame 31";
        EXPECT_EQ(words(*back), stored(64, 48, 31)) << c.ae_ref << " back to frame 31";
        server_->forget_request(back.get());
        // Portions of eight frames: five in all.
        EXPECT_EQ(server_->originals()->count(), c.kept) << c.ae_ref;
        ++image_ref;
    }
}

}  // namespace
