// What the resource tests share: the test module loaded for each test, the
// port/ log lines written meanwhile, and the raster helpers of the GDI tests.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "port/core/last_error.h"
#include "port/res/res.h"
#include "port/sys/modules.h"
#include "tests/port/gdi/gdi_fixture.h"
#include "tests/port/support/port_log_capture.h"

namespace res_test {

using namespace port::win;

using port_test::port_log_capture;

class res_fixture : public gdi_test::gdi_fixture {
protected:
    void SetUp() override {
        module_ = LoadLibrary("port_res_test_module");
        ASSERT_TRUE(module_) << "the test module is not beside the test program";
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        gdi_test::gdi_fixture::TearDown();
    }
    HMODULE module_;
};

// A bundle laid out as the generator lays it out.
struct bundle_part {
    uint32_t kind;  // port::res::entry_kind
    uint32_t id;
    std::string name;
    std::string data;
    uint16_t w = 0, h = 0, hot_x = 0, hot_y = 0;
};

inline std::vector<unsigned char> bundle_bytes(const std::vector<bundle_part>& parts, uint32_t version = 1) {
    std::vector<unsigned char> head, blob;
    auto put = [](std::vector<unsigned char>& to, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    head.insert(head.end(), {'R', 'Q', 'R', 'B'});
    put(head, version, 4);
    put(head, static_cast<uint32_t>(parts.size()), 4);
    put(head, 0, 4);
    uint32_t start = static_cast<uint32_t>(16 + 32 * parts.size());
    for (const bundle_part& p : parts) {
        put(head, p.kind, 4);
        put(head, p.id, 4);
        put(head, start + static_cast<uint32_t>(blob.size()), 4);
        put(head, static_cast<uint32_t>(p.name.size()), 4);
        blob.insert(blob.end(), p.name.begin(), p.name.end());
        put(head, start + static_cast<uint32_t>(blob.size()), 4);
        put(head, static_cast<uint32_t>(p.data.size()), 4);
        blob.insert(blob.end(), p.data.begin(), p.data.end());
        put(head, p.w, 2);
        put(head, p.h, 2);
        put(head, p.hot_x, 2);
        put(head, p.hot_y, 2);
    }
    head.insert(head.end(), blob.begin(), blob.end());
    return head;
}

// The colours a memory DC's bitmap shows.
inline port::test::image grab(HDC dc) { return port::test::image::from_dc(dc); }

}  // namespace res_test
