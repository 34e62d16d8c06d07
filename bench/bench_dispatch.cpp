// The dispatch layer: a property put through the class library's
// InvokeHelper next to the component's own invoke with its argument ready;
// the JPEG tools writing a 1920 x 1080 24-bit bitmap next to libjpeg-turbo
// compressing the same rows at the same quality into a file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "port/afx/afx.h"
#include "port/com/picture.h"
#include "port/components/components.h"
#include "port/core/paths.h"

// Last: libjpeg's TRUE and FALSE macros would hide the platform's names.
#include <jpeglib.h>
#undef TRUE
#undef FALSE

namespace {

using namespace port::win;
using port::com::variant;
namespace pc = port::components;

constexpr int width = 1920, height = 1080;

// Registers the components on the first call only, through the static's initialiser. The result of
// create is not looked at: a failure shows as an empty reference, which the callers test.
port::com::ref<port::com::dispatch> make(const char* name) {
    static const bool registered = (pc::register_components(), true);
    (void)registered;
    port::com::ref<port::com::dispatch> d;
    port::com::create(name, &d);
    return d;
}

void BM_put_through_invoke_helper(benchmark::State& state) {
    port::afx::COleDispatchDriver driver;
    // detach gives up the reference without releasing it, so the driver takes over the one that
    // make obtained.
    driver.AttachDispatch(make(pc::scroll_control_progid).detach());
    if (!driver.m_lpDispatch) {
        state.SkipWithError("no scroll control");
        return;
    }
    // Describes the variable arguments to InvokeHelper, here a single 32-bit integer. The type of
    // v has to match it, since nothing checks variable arguments at compile time.
    static const BYTE params[] = VTS_I4;
    LONG v = 0;
    for (auto _ : state) {
        HRESULT hr = driver.InvokeHelper(pc::scroll_value, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, v);
        benchmark::DoNotOptimize(hr);
        // Keeps the value in 0 to 63 and changes it on each pass; after 63 comes 64 & 63 = 0.
        v = (v + 1) & 63;
    }
}
BENCHMARK(BM_put_through_invoke_helper);

void BM_put_through_invoke(benchmark::State& state) {
    port::com::ref<port::com::dispatch> d = make(pc::scroll_control_progid);
    if (!d) {
        state.SkipWithError("no scroll control");
        return;
    }
    // Built once outside the loop, and only its number changes afterwards, so this run leaves out
    // the packing of arguments that InvokeHelper does.
    variant arg = variant::i4(0);
    for (auto _ : state) {
        HRESULT hr = d->invoke(pc::scroll_value, DISPATCH_PROPERTYPUT, &arg, 1, nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
        arg.lVal = (arg.lVal + 1) & 63;
    }
}
BENCHMARK(BM_put_through_invoke);

// A 24-bit DIB section with an image-like picture: smooth with some grain.
struct picture_source {
    HBITMAP bitmap;
    uint8_t* bits = nullptr;
    size_t stride = 0;
    std::string root;
    picture_source() {
        BITMAPINFO bi{};
        // A positive height means the rows are stored from the bottom up, which the libjpeg run
        // has to undo.
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        // If this fails, p stays null and so does bits; the fill loop is then skipped and the
        // benchmarks report the missing bitmap.
        bitmap = CreateDIBSection(HDC(), &bi, DIB_RGB_COLORS, &p, HANDLE(), 0);
        bits = static_cast<uint8_t*>(p);
        // Rows of a DIB are padded to a multiple of 4 bytes. Here 1920 * 3 = 5760 is one already;
        // a width of 1921 would turn 5763 into 5764.
        stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        uint32_t seed = 1;
        for (int y = 0; y < height && bits; ++y)
            for (int x = 0; x < width; ++x) {
                // A fixed seed and unsigned wraparound give the same grain each time, so both JPEG
                // runs compress the same picture. Three bits of the state make a grain of 0 to 7.
                seed = seed * 1103515245u + 12345u;
                uint8_t grain = static_cast<uint8_t>((seed >> 16) & 7);
                uint8_t* q = bits + y * stride + x * 3;
                // The bytes of a pixel lie in the order blue, green, red, hence JCS_EXT_BGR in the
                // libjpeg run.
                q[0] = static_cast<uint8_t>((x + y) / 12 + grain);
                q[1] = static_cast<uint8_t>(y * 255 / height + grain);
                q[2] = static_cast<uint8_t>(x * 255 / width + grain);
            }
        char folder[] = "/tmp/rq_bench_jpeg.XXXXXX";
        if (mkdtemp(folder)) root = folder;
        // The folder c under the root takes the place of drive C:, where the tools are told to
        // write.
        std::filesystem::create_directories(root + "/c");
        port::set_root_folder(root);
    }
    ~picture_source() {
        DeleteObject(bitmap);
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        port::set_root_folder("");
    }
};

void BM_write_jpeg_tools(benchmark::State& state) {
    picture_source src;
    port::com::ref<port::com::dispatch> tools = make(pc::jpeg_tools_progid);
    // Declared after src, so the picture is released before src deletes the bitmap it was made
    // from.
    port::com::ref<port::com::dispatch> picture = port::com::make_picture(src.bitmap, HPALETTE(), false);
    if (!src.bits || !tools) {
        state.SkipWithError("no bitmap or no JPEG tools");
        return;
    }
    for (auto _ : state) {
        // Quality 90, as in the libjpeg run. The arguments are built anew on each pass and count
        // in the time.
        variant args[] = {variant::text("C:\\bench.jpg"), variant::object(picture.get()), variant::i4(90)};
        variant r;
        tools->invoke(pc::jpeg_tools_write_jpeg, DISPATCH_METHOD, args, 3, &r, nullptr);
        // Success is read from the returned value: anything but a boolean true ends the run.
        if (r.vt != VT_BOOL || !r.boolVal) {
            state.SkipWithError("write_jpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_write_jpeg_tools)->Unit(benchmark::kMillisecond);

void BM_write_jpeg_libjpeg(benchmark::State& state) {
    picture_source src;
    if (!src.bits) {
        state.SkipWithError("no bitmap");
        return;
    }
    std::string path = src.root + "/c/plain.jpg";
    std::vector<JSAMPROW> rows(height);
    // Points row 0 at the last one stored, 1079 * 5760 = 6215040 bytes in, so the picture is
    // compressed from the top down without being copied.
    for (int y = 0; y < height; ++y) rows[y] = src.bits + (height - 1 - y) * src.stride;  // bottom-up
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error handler has to be in place before jpeg_create_compress, which may already
        // report through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, out);
        c.image_width = width;
        c.image_height = height;
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        // The defaults depend on the input colour space, so they come after it, and the quality
        // comes after the defaults, which would otherwise overwrite it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        // All 1080 rows go in one call; a stdio destination does not suspend, so the call takes
        // them all.
        jpeg_write_scanlines(&c, rows.data(), height);
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(out);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_write_jpeg_libjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
