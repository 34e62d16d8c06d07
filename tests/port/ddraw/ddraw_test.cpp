// The primary surface's pixel format follows the screen format in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "port/ddraw/ddraw.h"
#include "port/gdi/screen.h"
#include "port/testkit/display.h"
#include "port/testkit/image.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace port::win;
using port::screen_format;

// Exercises the DirectDraw layer through its interfaces: the pixel format reported for the primary
// surface, the abilities each card profile announces, surface memory and blits, loss and restore,
// and a clipped UYVY stretch onto the screen. Settings reach the tested code through environment
// variables: PORT_SCREEN_FORMAT takes a reload to apply, and PORT_DDRAW_PROFILE is set before a
// DirectDraw object is created. Small helpers build that object and its surfaces, and the tests
// release what they receive, which the second fixture checks by comparing live object counts. The
// first fixture puts default screen settings back after its test.
class ddraw_test : public ::testing::Test {
protected:
    void TearDown() override { port::screen_set(port::screen_settings{}); }
};

TEST_F(ddraw_test, primary_pixel_format_of_each_screen_format) {
    const struct {
        const char* conf;
        // For the palettised formats the masks are zero, since a pixel there is a table index and
        // has no colour bits of its own.
        DWORD flags, bits, r, g, b;
    } cases[] = {
        {"bgrx32", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF},
        {"rgb565", DDPF_RGB, 16, 0xF800, 0x07E0, 0x1F},
        {"rgb555", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x1F},
        {"pal8", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
        {"pal8-static-grey", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Through the setting, as a station configures its screen.
        setenv("PORT_SCREEN_FORMAT", c.conf, 1);
        // The variable alone changes nothing that is already loaded; the reload has to come after
        // setenv and before the description is asked for.
        port::screen_reload();
        DDSURFACEDESC d;
        // A non-zero fill makes a field that the call forgets to write show up as 0xABABABAB, so
        // the checks for zero below mean something.
        std::memset(&d, 0xAB, sizeof d);
        port::primary_surface_desc(&d);
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(d.dwSize, sizeof d);
        // Exactly one flag: size, pitch and caps must not be announced as valid here.
        EXPECT_EQ(d.dwFlags, static_cast<DWORD>(DDSD_PIXELFORMAT));
        EXPECT_EQ(d.ddpfPixelFormat.dwSize, sizeof(DDPIXELFORMAT));
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, c.flags);
        EXPECT_EQ(d.ddpfPixelFormat.dwFourCC, 0u);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r);
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, c.g);
        EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, c.b);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);
    }
    // TearDown resets the settings in memory but not the environment, so a later reload would
    // otherwise still pick up the last case.
    unsetenv("PORT_SCREEN_FORMAT");
}

}  // namespace

namespace {

using port::test::image;

// Sets the profile for a scope, as a station's port.conf would.
struct profile_scope {
    // Must be alive before DirectDrawCreate is called, because the outcome of that call already
    // depends on the profile.
    explicit profile_scope(const char* p) { setenv("PORT_DDRAW_PROFILE", p, 1); }
    // Removes the variable instead of putting back an earlier value, so two of these scopes must
    // not be nested.
    ~profile_scope() { unsetenv("PORT_DDRAW_PROFILE"); }
};

// Gets the newer interface the way a client does: create the first one, query it for IDirectDraw2,
// then drop the first reference. The caller owns the returned pointer and must release it; null
// means that creation or the query failed.
IDirectDraw2* make_ddraw2() {
    IDirectDraw* first = nullptr;
    if (DirectDrawCreate(nullptr, &first, nullptr) != DD_OK) return nullptr;
    IDirectDraw2* dd = nullptr;
    HRESULT hr = first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd));
    // Released whether or not the query succeeded; on success the reference from QueryInterface
    // keeps the object alive.
    first->Release();
    return hr == DD_OK ? dd : nullptr;
}

// Creates an off-screen surface in video memory, either UYVY or, with no format given, in the
// screen's own format. The caller releases the result. A refused request comes back as null, and
// the optional result pointer then carries the code that tells one refusal from another.
IDirectDrawSurface2* make_surface(IDirectDraw2* dd, DWORD w, DWORD h, bool uyvy, HRESULT* result = nullptr) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // The flags tell CreateSurface which fields to read, so the pixel format is flagged only when
    // the block below fills it in.
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (uyvy ? DDSD_PIXELFORMAT : 0);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    d.dwWidth = w;
    d.dwHeight = h;
    if (uyvy) {
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = FOURCC_UYVY;
        d.ddpfPixelFormat.dwRGBBitCount = 16;
    }
    IDirectDrawSurface2* s = nullptr;
    HRESULT hr = dd->CreateSurface(&d, &s, nullptr);
    if (result) *result = hr;
    return s;
}

// A horizontal grey ramp in a UYVY surface: luma 16 + 3x, chroma neutral.
void fill_uyvy_ramp(IDirectDrawSurface2* s, int w, int h) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // An ASSERT in a helper leaves only the helper. If the lock fails, the calling test carries on
    // with an unfilled surface and fails later at its pixel comparison.
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by the pitch that Lock reported, which may be larger than the 2 * w
        // bytes of pixels.
        auto* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
        for (int x = 0; x < w; ++x) {
            // In UYVY the even bytes hold chroma and the odd bytes luma; 128 is the chroma value
            // without colour.
            row[x * 2] = 128;
            // Luma also rises by 2 per row, so a vertical mistake shows as well. For 32 x 12 the
            // largest value is 16 + 93 + 22 = 131, well inside the studio range and the byte.
            row[x * 2 + 1] = static_cast<uint8_t>(16 + 3 * x + 2 * y);
        }
    }
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

// The reference, worked apart from the stand-in in doubles: BT.601 studio
// range grey, then bilinear at pixel centres with the edges held.
double ramp_reference(int dx, int dy, int sw, int sh, int dw, int dh) {
    // Maps a target pixel centre to a source position and clamps it to the first and last pixel.
    // With s = 32 and n = 64, d = 0 gives -0.25 and is held at 0, d = 1 gives 0.25, and d = 63
    // gives 31.25 and is held at 31.
    auto pos = [](int d, int s, int n) {
        double p = (d + 0.5) * s / n - 0.5;
        return std::min<double>(s - 1, std::max(0.0, p));
    };
    double px = pos(dx, sw, dw), py = pos(dy, sh, dh);
    int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
    // At the last column or row the neighbour is the pixel itself, so the blend never reads past
    // the edge.
    int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
    // Studio luma 16 to 235 is spread over 0 to 255, hence 255 / 219. Source pixel (1, 0) has luma
    // 19 and gives 3 * 255 / 219, about 3.49.
    auto grey = [](int x, int y) { return (16 + 3 * x + 2 * y - 16) * 255.0 / 219.0; };
    double fx = px - x0, fy = py - y0;
    double top = grey(x0, y0) * (1 - fx) + grey(x1, y0) * fx;
    double bot = grey(x0, y1) * (1 - fx) + grey(x1, y1) * fx;
    return top * (1 - fy) + bot * fy;
}

// Fixture for tests that create DirectDraw objects. It compares the live count before and after
// the body, so a test has to release each interface it obtained, and an early exit through ASSERT
// may report a leak on top of the real failure.
class ddraw_objects : public ::testing::Test {
protected:
    void SetUp() override { live_ = port::ddraw_live_objects(); }
    void TearDown() override {
        // The switch is global to the process; clearing it here keeps a test that stopped halfway
        // from breaking Restore in the next one.
        port::ddraw_set_restore_wrong_mode(false);
        EXPECT_EQ(port::ddraw_live_objects(), live_) << "DirectDraw objects leaked";
        EXPECT_EQ(guard_.leaks(), "");
    }
    int live_ = 0;
    // Constructed with the fixture, so it is in place before SetUp and the test body run.
    port::test::gdi_object_guard guard_;
};

// Walks the profiles and checks what a client would probe at start-up: whether creation works, the
// capability bits, the FOURCC list in its order, and whether a UYVY surface can be made.
TEST_F(ddraw_objects, each_profile_gives_its_capabilities_and_codes) {
    const struct {
        const char* profile;
        bool created;
        DWORD caps;
        DWORD fx;
        std::vector<const char*> codes;
    } cases[] = {
        {"none", false, 0, 0, {}},
        {"", false, 0, 0, {}},  // set but empty: none, without a line
        {"no-such-card", false, 0, 0, {}},
        {"stretch", true, DDCAPS_BLT | DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH,
         DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY, {}},
        {"stretch+yuv", true, DDCAPS_BLT | DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH | DDCAPS_BLTFOURCC,
         DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY, {"UYVY", "YUY2", "YV12", "MTX1"}},
        {"list-a", true, DDCAPS_BLT | DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH | DDCAPS_BLTFOURCC,
         DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY, {"UYVY", "YUY2", "YVU9", "IV32", "IV31", "YV12", "IF09"}},
        {"list-c", true, DDCAPS_BLT | DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH | DDCAPS_BLTFOURCC,
         DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY, {"IF09", "YVU9", "YV12", "IMC4", "YUY2", "UYVY", "DDES"}},
        {"uyvy", true, DDCAPS_BLT | DDCAPS_COLORKEY | DDCAPS_BLTSTRETCH | DDCAPS_BLTFOURCC,
         DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY, {"UYVY"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        // Lives for one pass of the loop, so the variable is also removed when the pass ends early
        // through continue.
        profile_scope p(c.profile);
        // A non-null start value proves that a failed creation itself clears the pointer.
        IDirectDraw* first = reinterpret_cast<IDirectDraw*>(1);
        HRESULT hr = DirectDrawCreate(nullptr, &first, nullptr);
        if (!c.created) {
            EXPECT_EQ(hr, DDERR_NODIRECTDRAWHW);
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_EQ(hr, DD_OK);
        first->Release();
        IDirectDraw2* dd = make_ddraw2();
        ASSERT_NE(dd, nullptr);
        EXPECT_EQ(dd->SetCooperativeLevel(HWND(), DDSCL_NORMAL), DD_OK);
        DDCAPS driver{}, emulation{};
        // Both structures carry their size on entry, as DirectDraw expects of its callers.
        driver.dwSize = emulation.dwSize = sizeof driver;
        ASSERT_EQ(dd->GetCaps(&driver, &emulation), DD_OK);
        EXPECT_EQ(driver.dwCaps, c.caps);
        EXPECT_EQ(driver.dwFXCaps, c.fx);
        DWORD n = 0;
        // With a null buffer the call reports just the number of codes.
        ASSERT_EQ(dd->GetFourCCCodes(&n, nullptr), DD_OK);
        // Has to be an ASSERT, because the loop below indexes the returned codes by the expected
        // list.
        ASSERT_EQ(n, c.codes.size());
        // One spare element keeps data() non-null when the profile lists no codes; a null pointer
        // would turn the second call into another count query.
        std::vector<DWORD> codes(n + 1);
        ASSERT_EQ(dd->GetFourCCCodes(&n, codes.data()), DD_OK);
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(codes[i], make_fourcc(c.codes[i][0], c.codes[i][1], c.codes[i][2], c.codes[i][3]));
        // A UYVY surface only where the card lists the code.
        HRESULT made = DD_OK;
        IDirectDrawSurface2* s = make_surface(dd, 8, 2, true, &made);
        // Looking at whether the list is empty is enough, since each non-empty list in the table
        // contains UYVY.
        EXPECT_EQ(made, c.codes.empty() ? DDERR_INVALIDPIXELFORMAT : DD_OK);
        if (s) s->Release();
        dd->Release();
    }
}

// Expands the error list into pairs of code and spelled name, so the expected text comes from the
// same identifiers as the codes.
TEST_F(ddraw_objects, every_code_has_its_name_and_nothing_else_has_one) {
    const struct {
        HRESULT code;
        const char* name;
    } named[] = {
#define ROW(n) {n, #n},
        PORT_DDRAW_ERRORS(ROW)
#undef ROW
    };
    // Fixes the size of the list; a code added to the macro needs this number, and the upper bound
    // tested below, to be looked at again.
    ASSERT_EQ(sizeof named / sizeof named[0], 100u);
    for (const auto& n : named) {
        // An HRESULT signals failure by its sign bit, so each error must be negative.
        EXPECT_LT(n.code, 0);
        ASSERT_NE(port::ddraw_result_name(n.code), nullptr);
        EXPECT_STREQ(port::ddraw_result_name(n.code), n.name);
    }
    // Two success values and the neighbours on both sides of the code range must yield null, not a
    // nearby name.
    for (HRESULT other : {DD_OK, HRESULT(1), HRESULT(ddraw_error_base - 1), HRESULT(ddraw_error_base + 100)})
        EXPECT_EQ(port::ddraw_result_name(other), nullptr);
}

// Follows one 16 x 8 surface through fill, overlapping copy, locking, keyed copy and device
// context. The steps build on each other: later checks read pixels that earlier ones left behind.
TEST_F(ddraw_objects, surfaces_lock_fill_scroll_and_key) {
    profile_scope p("stretch+yuv");
    IDirectDraw2* dd = make_ddraw2();
    ASSERT_NE(dd, nullptr);
    IDirectDrawSurface2* a = make_surface(dd, 16, 8, false);
    ASSERT_NE(a, nullptr);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(a->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 16u);
    EXPECT_EQ(d.dwHeight, 8u);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 32u);
    // 16 pixels of 4 bytes each make 64 bytes per row.
    EXPECT_EQ(d.lPitch, 64);
    // Colour fill, then a scroll down by 2 inside the surface.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00112233;
    // Right and bottom are exclusive, so this covers rows 0 and 1.
    RECT top{0, 0, 16, 2};
    ASSERT_EQ(a->Blt(&top, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // Source rows 0 to 5 overlap target rows 2 to 7. Rows 2 and 3 receive the fill, while row 4
    // must receive the old, empty row 2. A plain top-down copy would read row 2 after overwriting
    // it and smear the colour down the surface.
    RECT from{0, 0, 16, 6}, to{0, 2, 16, 8};
    ASSERT_EQ(a->Blt(&to, a, &from, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Captures the description by reference, so it follows the address from the latest Lock. Use
    // it only between Lock and Unlock.
    auto px = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(px(3, 0), 0x00112233u);
    EXPECT_EQ(px(3, 3), 0x00112233u);
    EXPECT_EQ(px(3, 4), 0u);
    // A second lock is refused while the first is held, even with the wait flag.
    EXPECT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(a->Unlock(nullptr), DD_OK);
    EXPECT_EQ(a->Unlock(nullptr), DDERR_NOTLOCKED);

    // BltFast with the source key leaves the keyed pixels alone.
    DDSURFACEDESC k{};
    k.dwSize = sizeof k;
    k.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_CKSRCBLT;
    k.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    k.dwWidth = 2;
    k.dwHeight = 1;
    // Low and high value are equal, so exactly one colour is transparent.
    k.ddckCKSrcBlt = {0x00FF00FF, 0x00FF00FF};
    IDirectDrawSurface2* icons = nullptr;
    ASSERT_EQ(dd->CreateSurface(&k, &icons, nullptr), DD_OK);
    RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
    // The left pixel takes the key colour and the right one a visible colour, which lets one copy
    // test both outcomes.
    fx.dwFillColor = 0x00FF00FF;
    ASSERT_EQ(icons->Blt(&left, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    fx.dwFillColor = 0x00ABCDEF;
    ASSERT_EQ(icons->Blt(&right, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // The 2 x 1 source lands on pixels 5 and 6 of row 0: pixel 5 meets the key and keeps the
    // earlier fill, pixel 6 takes the new colour.
    ASSERT_EQ(a->BltFast(5, 0, icons, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(px(5, 0), 0x00112233u);
    EXPECT_EQ(px(6, 0), 0x00ABCDEFu);
    ASSERT_EQ(a->Unlock(nullptr), DD_OK);
    // Out of the surface: refused, nothing written.
    EXPECT_EQ(a->BltFast(15, 0, icons, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDRECT);

    // A DC on the surface draws into its memory.
    HDC dc{};
    ASSERT_EQ(a->GetDC(&dc), DD_OK);
    // The surface stores 0x00RRGGBB while a COLORREF has red in its low byte, so the expected
    // value is built with RGB.
    EXPECT_EQ(GetPixel(dc, 6, 0), RGB(0xAB, 0xCD, 0xEF));
    // The refused call is handed the same variable that ReleaseDC needs next, so a failure must
    // leave the handle in it usable.
    EXPECT_EQ(a->GetDC(&dc), DDERR_DCALREADYCREATED);
    ASSERT_EQ(a->ReleaseDC(dc), DD_OK);

    // Refused sizes and formats.
    HRESULT hr = DD_OK;
    // Each request trips a different check: a zero side, a side that is too long, 30000 x 30000 x
    // 4 = 3.6 billion bytes although both sides pass, and an odd UYVY width, where two
    // neighbouring pixels share one chroma pair.
    EXPECT_EQ(make_surface(dd, 0, 4, false, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_INVALIDPARAMS);
    EXPECT_EQ(make_surface(dd, 40000, 4, false, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_TOOBIGSIZE);
    EXPECT_EQ(make_surface(dd, 30000, 30000, false, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_OUTOFMEMORY);
    EXPECT_EQ(make_surface(dd, 7, 2, true, &hr), nullptr);
    EXPECT_EQ(hr, DDERR_INVALIDPIXELFORMAT);
    icons->Release();
    a->Release();
    dd->Release();
}

// Loss is tracked per surface: the global call marks both, but Restore brings back only the one it
// is called on.
TEST_F(ddraw_objects, a_lost_surface_refuses_until_restored_and_wrong_mode_keeps_it_lost) {
    profile_scope p("stretch");
    IDirectDraw2* dd = make_ddraw2();
    ASSERT_NE(dd, nullptr);
    IDirectDrawSurface2* a = make_surface(dd, 4, 4, false);
    IDirectDrawSurface2* b = make_surface(dd, 4, 4, false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->IsLost(), DD_OK);
    port::ddraw_mark_all_lost();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // A blit needs both of its surfaces, and here source and target are both lost.
    EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    // Simulates a display mode that no longer matches: Restore fails with its own code and the
    // surface has to stay lost.
    port::ddraw_set_restore_wrong_mode(true);
    EXPECT_EQ(a->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
    port::ddraw_set_restore_wrong_mode(false);
    EXPECT_EQ(a->Restore(), DD_OK);
    EXPECT_EQ(a->IsLost(), DD_OK);
    // The source is back but the target is not, so the blit must still fail.
    EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(b->Restore(), DD_OK);
    EXPECT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    a->Release();
    b->Release();
    dd->Release();
}

// A UYVY grey ramp stretched x2 onto the primary lands in the window under
// the clipper, at screen coordinates, equal to the reference within 1, and
// only inside that window's visible region.
TEST_F(ddraw_objects, a_uyvy_ramp_stretched_to_the_primary_lands_in_the_clipper_window) {
    profile_scope p("stretch+yuv");
    port::test::display_options o;
    // A 32-bit screen keeps grey levels unrounded; a 16-bit format could not meet the tolerance of
    // 1.
    o.format = port::screen_format::bgrx32;
    port::test::display disp(o);
    static const char cls[] = "rq ddraw target";
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = cls;
    // Blue cannot be mistaken for the ramp, whose three channels are equal.
    wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
    RegisterClass(&wc);
    const int sw = 32, sh = 12, dw = 64, dh = 24;
    HWND target =
        CreateWindowEx(0, cls, "", WS_POPUP | WS_VISIBLE, 100, 50, 80, 40, HWND(), HMENU(), HINSTANCE(), nullptr);
    // A window above it covers its right-hand part from x = 150 on.
    HWND cover =
        CreateWindowEx(0, cls, "", WS_POPUP | WS_VISIBLE, 150, 0, 100, 200, HWND(), HMENU(), HINSTANCE(), nullptr);
    ASSERT_TRUE(target && cover);
    // Both windows must be shown and painted before the reference picture is taken, or the
    // comparison under the cover would be against a half-drawn screen.
    ASSERT_TRUE(disp.settle());
    image before = disp.grab_client(target);
    {
        IDirectDraw2* dd = make_ddraw2();
        ASSERT_NE(dd, nullptr);
        DDSURFACEDESC pd{};
        pd.dwSize = sizeof pd;
        // Only the caps are given; the primary takes its size and format from the screen.
        pd.dwFlags = DDSD_CAPS;
        pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface2* primary = nullptr;
        ASSERT_EQ(dd->CreateSurface(&pd, &primary, nullptr), DD_OK);
        IDirectDrawClipper* clipper = nullptr;
        ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        // Ties the clip region to the window, so the blit follows what is visible of it without
        // the test listing rectangles.
        ASSERT_EQ(clipper->SetHWnd(0, target), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
        clipper->Release();  // the primary keeps it
        IDirectDrawSurface2* yuv = make_surface(dd, sw, sh, true);
        ASSERT_NE(yuv, nullptr);
        fill_uyvy_ramp(yuv, sw, sh);
        // Starts 4 pixels inside the window at (100, 50) and doubles 32 x 12 to 64 x 24. Its right
        // edge, 168, runs past the cover at 150, so clipping really matters.
        RECT to{104, 54, 104 + dw, 54 + dh};
        ASSERT_EQ(primary->Blt(&to, yuv, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        yuv->Release();
        primary->Release();
        dd->Release();
    }
    image got = disp.grab_client(target);
    ASSERT_EQ(got.width(), 80);
    // Optional aid for looking at a failure: the picture is written only when the variable names a
    // directory.
    if (const char* keep = std::getenv("RQ_KEEP_PICTURES"))
        got.write_png(std::string(keep) + "/ddraw_uyvy_stretch.png");
    int worst = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // The target starts at client position (4, 4), so the loop's ramp coordinates are
            // shifted by that much.
            int cx = x + 4, cy = y + 4;
            COLORREF c = got.at(cx, cy);
            // Back to screen coordinates: from client x = 50 the cover lies on top, and these
            // pixels must be unchanged.
            if (100 + cx >= 150) {
                EXPECT_EQ(c, before.at(cx, cy)) << "under the cover at " << cx << "," << cy;
                continue;
            }
            double ref = ramp_reference(x, y, sw, sh, dw, dh);
            // Adding 0.49 before rounding makes this nearly a round-up: a difference of 0.4 counts
            // as 1, and 1.2 gives 1.69 and counts as 2. A limit of 1 thus really means about one
            // level, not one and a half.
            for (int v : {int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))})
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(v - ref) + 0.49)));
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(got.at(2, 2), RGB(0, 0, 255)) << "outside the blit";
    // The windows go before the brush, because their class paints the background with it.
    DestroyWindow(cover);
    DestroyWindow(target);
    DeleteObject(wc.hbrBackground);
}

}  // namespace
