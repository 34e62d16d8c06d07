/*
 * Implements the DirectDraw interfaces in memory on top of GDI. DirectDrawCreate reads the
 * configured card profile and returns a ddraw_impl, which makes clippers and, through
 * create_surface, surfaces. A memory surface is a DIB section that Blt and BltFast read and write
 * directly, while the primary surface has no memory of its own: a Blt to it goes through
 * blt_to_primary and a window DC. Objects start with one reference and delete themselves in
 * Release. Surfaces also enter a shared registry, so that ddraw_mark_all_lost can flag them all; a
 * lost surface refuses drawing until its Restore succeeds.
 */
#include "port/ddraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "port/core/config.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/gdi/screen.h"
#include "port/ui/screens.h"

namespace port {

// Clears the whole structure first, so fields not set here read as zero. surface_impl::describe
// builds on this and then replaces the flags, so a caller must not fill in fields before the call.
void primary_surface_desc(win::DDSURFACEDESC* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->dwSize = sizeof *out;
    out->dwFlags = win::DDSD_PIXELFORMAT;
    win::DDPIXELFORMAT& pf = out->ddpfPixelFormat;
    pf.dwSize = sizeof pf;
    switch (screen_current().format) {
    case screen_format::bgrx32:
        pf.dwFlags = win::DDPF_RGB;
        pf.dwRGBBitCount = 32;
        pf.dwRBitMask = 0x00FF0000;
        pf.dwGBitMask = 0x0000FF00;
        pf.dwBBitMask = 0x000000FF;
        break;
    case screen_format::rgb565:
        pf.dwFlags = win::DDPF_RGB;
        pf.dwRGBBitCount = 16;
        pf.dwRBitMask = 0xF800;
        pf.dwGBitMask = 0x07E0;
        pf.dwBBitMask = 0x001F;
        break;
    case screen_format::rgb555:
        pf.dwFlags = win::DDPF_RGB;
        pf.dwRGBBitCount = 16;
        pf.dwRBitMask = 0x7C00;
        pf.dwGBitMask = 0x03E0;
        pf.dwBBitMask = 0x001F;
        break;
    // Indexed screens leave the three colour masks at zero; channel() and pack() test for a zero
    // mask because of that.
    case screen_format::pal8:
    case screen_format::pal8_static_grey:
        pf.dwFlags = win::DDPF_RGB | win::DDPF_PALETTEINDEXED8;
        pf.dwRGBBitCount = 8;
        break;
    }
}

// The names come from the error list macro, so their order must follow the consecutive codes from
// ddraw_error_base. A code outside that range gives nullptr, which the caller must handle.
const char* ddraw_result_name(win::HRESULT code) {
    static const char* const names[] = {
#define PORT_DDRAW_NAME(n) #n,
        PORT_DDRAW_ERRORS(PORT_DDRAW_NAME)
#undef PORT_DDRAW_NAME
    };
    // Widened to 64 bits because the difference of two 32-bit codes of opposite sign could
    // overflow.
    int64_t i = static_cast<int64_t>(code) - win::ddraw_error_base;
    if (i < 0 || i >= win::ddraw_error_count) return nullptr;
    return names[i];
}

namespace {

using namespace win;

// Raised in the constructors and lowered in the destructors of clippers, surfaces and ddraw_impl.
// The temporary surface of blt_to_primary counts as well while it lives.
std::atomic<int> live_objects{0};
// While set, Restore fails with DDERR_WRONGMODE and the surface stays lost.
std::atomic<bool> restore_wrong_mode{false};

// What the pretended card can do. With create false DirectDrawCreate fails. stretch and
// fourcc_blit are merely reported by GetCaps and do not limit Blt, but codes does have an effect:
// a UYVY surface is refused unless UYVY is listed.
struct card_profile {
    bool known = false;
    bool create = false;
    bool stretch = false;
    bool fourcc_blit = false;
    std::vector<DWORD> codes;
};

// Reads four characters of each name, so a shorter string would be read past its end.
std::vector<DWORD> codes_of(std::initializer_list<const char*> names) {
    std::vector<DWORD> out;
    for (const char* n : names) out.push_back(make_fourcc(n[0], n[1], n[2], n[3]));
    return out;
}

// The tests build on one another: "stretch" returns before fourcc_blit is set, and the longer
// names add their code lists. A name that matches nothing ends in the last branch, which resets
// the profile to its defaults, so known is false and create is off.
card_profile profile_named(const std::string& p) {
    card_profile c;
    c.known = true;
    if (p == "none" || p.empty()) return c;
    c.create = c.stretch = true;
    if (p == "stretch") return c;
    c.fourcc_blit = true;
    if (p == "stretch+yuv" || p == "list-b")
        c.codes = codes_of({"UYVY", "YUY2", "YV12", "MTX1"});
    else if (p == "list-a")
        c.codes = codes_of({"UYVY", "YUY2", "YVU9", "IV32", "IV31", "YV12", "IF09"});
    else if (p == "list-c")
        c.codes = codes_of({"IF09", "YVU9", "YV12", "IMC4", "YUY2", "UYVY", "DDES"});
    else if (p == "uyvy")
        c.codes = codes_of({"UYVY"});
    else
        c = card_profile{};
    return c;
}

// Reads the configuration anew on each call, so a changed setting applies to the next
// DirectDrawCreate, while existing objects keep the profile they were made with. An unknown name
// is logged and acts like "none".
card_profile current_profile() {
    static const char name[] = "port::DirectDrawCreate";
    std::string p = config_value("ddraw.profile", "none");
    card_profile c = profile_named(p);
    if (!c.known) log_line(log_level::error, name, "unknown ddraw.profile \"%s\": none", p.c_str());
    return c;
}

bool has_code(const card_profile& c, DWORD code) {
    return std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end();
}

// A pixel in linear RGB (unclamped floats, so interpolation before the
// final rounding adds no error).
struct rgbf {
    // Levels on a scale of 0 to 255 whatever the surface's depth; values from UYVY can lie below
    // or above it until clamp_round.
    float r, g, b;
};

// Halves round up, as lround does for the values that are not negative.
inline uint8_t clamp_round(float v) { return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v)) + 0.5f); }

// Takes a level in 1/65536 to a byte: adds a half, shifts, then clamps. Luma 235 gives 219 * 76309
// = 16711671, just under 255 * 65536, and the added half makes it 255.
inline uint32_t clamp_fixed(int32_t v) {
    v = (v + 32768) >> 16;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// n 32-bit pixels mixed from two rows of three planes (levels in 1/256) by
// f / 256 of the bottom row. Made for wide vector units too where the
// processor has them.
__attribute__((target_clones("avx2", "default"))) void mix_bgrx_row(uint32_t* at, int32_t n,
                                                                    const std::vector<int32_t> (&top)[3],
                                                                    const std::vector<int32_t> (&bottom)[3],
                                                                    int32_t f) {
    // The weights add up to 256, so a level in 1/256 times a weight is in 1/65536, which level()
    // shifts away. Levels 100 and 200 with f = 64: 25600 * 192 + 51200 * 64 = 8192000, which is
    // 125.
    const int32_t g = 256 - f;
    const int32_t* tr = top[0].data();
    const int32_t* tg = top[1].data();
    const int32_t* tb = top[2].data();
    const int32_t* br = bottom[0].data();
    const int32_t* bg = bottom[1].data();
    const int32_t* bb = bottom[2].data();
    // The same rounding and clamping as clamp_fixed; change both together, or stretched and
    // unscaled pictures will round differently.
    auto level = [](int32_t v) {
        v = (v + 32768) >> 16;
        v = v < 0 ? 0 : v;
        return static_cast<uint32_t>(v > 255 ? 255 : v);
    };
    for (int32_t i = 0; i < n; ++i)
        at[i] = level(tr[i] * g + br[i] * f) << 16 | level(tg[i] * g + bg[i] * f) << 8 | level(tb[i] * g + bb[i] * f);
}

// Whether count UYVY pairs all lack colour (both chroma bytes 128).
__attribute__((target_clones("avx2", "default"))) bool uyvy_pairs_grey(const uint8_t* pairs, int32_t count) {
    // Collects every differing bit and tests once after the loop instead of leaving early, which
    // keeps the loop simple enough for vector units. With count 0 the answer is true.
    uint32_t any = 0;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t pair;
        std::memcpy(&pair, pairs + 4 * k, 4);
        // Loaded little-endian, the bytes U Y V Y put U in bits 0 to 7 and V in bits 16 to 23. The
        // XOR makes both zero when they are 128, and the mask drops the two lumas.
        any |= (pair ^ 0x00800080u) & 0x00FF00FFu;
    }
    return any == 0;
}

// n pixels of colourless UYVY pairs (from an even pixel) as 32-bit greys.
__attribute__((target_clones("avx2", "default"))) void grey_uyvy_to_bgrx(const uint8_t* pairs, uint32_t* at,
                                                                         int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Luma sits in the odd bytes, one for each pixel. 76309 is 1.164383 * 65536, so luma 16
        // becomes 0 and luma 235 becomes 255; values outside that range are clamped next.
        int32_t v = ((static_cast<int32_t>(pairs[2 * i + 1]) - 16) * 76309 + 32768) >> 16;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        // Repeats the level in the blue, green and red bytes and leaves the top byte zero.
        at[i] = static_cast<uint32_t>(v) * 0x010101u;
    }
}

// BT.601 studio range to RGB in 16-bit fixed point, one table per term.
struct uyvy_tables {
    // Signed levels in 1/65536, indexed by the raw byte: y by luma, rv and gv by V, gu and bu by
    // U. The two green terms are stored positive and must be subtracted.
    int32_t y[256], rv[256], gu[256], gv[256], bu[256];
    // A luma without colour as a 32-bit pixel.
    uint32_t grey[256];
    uyvy_tables() {
        for (int i = 0; i < 256; ++i) {
            // The grey rows' factor, so that a grey is one grey either way.
            y[i] = (i - 16) * 76309;
            // Each chroma table is zero at 128, the value for no colour, so such a pixel depends
            // on its luma alone.
            rv[i] = static_cast<int32_t>(std::lround(1.596027 * (i - 128) * 65536.0));
            gu[i] = static_cast<int32_t>(std::lround(0.391762 * (i - 128) * 65536.0));
            gv[i] = static_cast<int32_t>(std::lround(0.812968 * (i - 128) * 65536.0));
            bu[i] = static_cast<int32_t>(std::lround(2.017232 * (i - 128) * 65536.0));
        }
        // Needs a loop of its own: it reads the entries at index 128, which the first loop has not
        // yet set while i is below 128.
        for (int i = 0; i < 256; ++i) {
            const uint32_t r = clamp_fixed(y[i] + rv[128]), g = clamp_fixed(y[i] - gu[128] - gv[128]),
                           b = clamp_fixed(y[i] + bu[128]);
            grey[i] = r << 16 | g << 8 | b;
        }
    }
};

// Built on the first call; C++ makes that initialisation happen once even if several threads
// arrive together.
const uyvy_tables& uyvy_terms() {
    static const uyvy_tables t;
    return t;
}

// The masks are in the order red, green, blue. For a UYVY surface bpp is 16 and the masks are not
// used to read its pixels.
struct format_info {
    bool yuv = false;
    int bpp = 32;
    DWORD masks[3] = {0xFF0000, 0xFF00, 0xFF};
};

// Holds the window that blits to the primary surface are drawn into. The destructor is private, so
// an object goes away through Release when its last reference is dropped.
class clipper_impl final : public IDirectDrawClipper {
public:
    clipper_impl() { ++live_objects; }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        DWORD r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT SetHWnd(DWORD, HWND hwnd) override {
        hwnd_ = hwnd;
        return DD_OK;
    }
    HWND hwnd() const { return hwnd_; }

private:
    ~clipper_impl() override { --live_objects; }
    DWORD refs_ = 1;
    HWND hwnd_{};
};

class surface_impl;
// Guards the registry, which the surface constructor and destructor change and ddraw_mark_all_lost
// walks.
std::mutex registry_mutex;
std::set<surface_impl*>& registry() {
    static std::set<surface_impl*> s;
    return s;
}

// One class for both kinds of surface. A primary surface has no bits_, so Lock and GetDC refuse
// it; a memory surface must pass allocate() before it is used. The lock, the DC and the lost flag
// are separate states, each tested by the calls that depend on it.
class surface_impl final : public IDirectDrawSurface2 {
public:
    surface_impl(bool primary, const format_info& f, int32_t w, int32_t h, DWORD caps)
        : primary_(primary), format_(f), width_(w), height_(h), caps_(caps) {
        ++live_objects;
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry().insert(this);
    }

    // The memory: a DIB section of the surface's bytes (UYVY: 16 bits a pixel).
    HRESULT allocate() {
        static const char name[] = "port::IDirectDraw2::CreateSurface";
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } info{};
        info.h.biSize = sizeof info.h;
        info.h.biWidth = width_;
        // A negative height asks for a top-down bitmap, so row 0 comes first and every row is
        // found at bits_ + y * pitch_.
        info.h.biHeight = -height_;
        info.h.biPlanes = 1;
        info.h.biBitCount = static_cast<WORD>(format_.bpp);
        // With BI_BITFIELDS GDI reads three masks straight after the header, which is why the
        // structure places them there. At 32 bits BI_RGB already means the blue, green, red order.
        info.h.biCompression = format_.bpp == 16 ? BI_BITFIELDS : BI_RGB;
        // UYVY bytes have no colour masks. An ordinary 16-bit layout is given just to obtain two
        // bytes a pixel, and GetDC refuses such surfaces, so callers do not draw through it.
        info.masks[0] = format_.yuv ? 0xF800 : format_.masks[0];
        info.masks[1] = format_.yuv ? 0x07E0 : format_.masks[1];
        info.masks[2] = format_.yuv ? 0x001F : format_.masks[2];
        void* bits = nullptr;
        bitmap_ =
            CreateDIBSection(HDC{}, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, HANDLE{}, 0);
        // The caller must Release the surface on failure; the destructor then deletes a bitmap
        // that was made without bits.
        if (!bitmap_ || !bits) {
            log_line(log_level::error, name, "no memory for a surface of %d x %d at %d bits", width_, height_,
                     format_.bpp);
            return DDERR_OUTOFMEMORY;
        }
        bits_ = static_cast<uint8_t*>(bits);
        // Rows are padded to whole 32-bit words, as a DIB's are: 3 pixels of 16 bits are 48 bits,
        // (48 + 31) / 32 = 2 words, so 8 bytes.
        pitch_ = ((static_cast<int64_t>(width_) * format_.bpp + 31) / 32) * 4;
        return DD_OK;
    }

    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        // The count is copied because refs_ no longer exists after the delete.
        DWORD r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT GetSurfaceDesc(DDSURFACEDESC* out) override {
        // The caller sets dwSize beforehand; describe() overwrites the whole structure, so a
        // different size could mean writing past its end.
        if (!out || out->dwSize != sizeof *out) return DDERR_INVALIDPARAMS;
        describe(out);
        return DD_OK;
    }

    // One lock at a time for the whole surface, even if rect names a part of it. The flags and the
    // last argument are ignored, and a busy surface gives an error at once instead of waiting.
    HRESULT Lock(RECT* rect, DDSURFACEDESC* out, DWORD, void*) override {
        if (!out || out->dwSize != sizeof *out) return DDERR_INVALIDPARAMS;
        if (lost_) return DDERR_SURFACELOST;
        if (primary_ || !bits_) return DDERR_CANTLOCKSURFACE;
        if (locked_) return DDERR_SURFACEBUSY;
        // Filled before the rectangle is tested, so a refused rectangle still leaves a description
        // in out, but without a pointer and without the lock.
        describe(out);
        uint8_t* at = bits_;
        if (rect) {
            if (!inside(*rect)) return DDERR_INVALIDRECT;
            // Points at the rectangle's top left pixel, while the pitch remains that of the whole
            // surface. Left 3 at 16 bits adds 6 bytes.
            at += rect->top * pitch_ + static_cast<int64_t>(rect->left) * format_.bpp / 8;
        }
        out->lpSurface = at;
        out->dwFlags |= DDSD_LPSURFACE;
        locked_ = true;
        return DD_OK;
    }

    HRESULT Unlock(void*) override {
        // Does not test lost_, so a surface that was lost while locked can still be unlocked.
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        return DD_OK;
    }

    HRESULT Blt(RECT* dst, IDirectDrawSurface2* src_if, RECT* src_rect, DWORD flags, DDBLTFX* fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface2* src_if, RECT* src_rect, DWORD flags) override;

    HRESULT GetDC(HDC* out) override {
        if (!out) return DDERR_INVALIDPARAMS;
        // Comes before *out is cleared, so asking for a second DC leaves the caller's variable as
        // it was.
        if (dc_) return DDERR_DCALREADYCREATED;
        *out = HDC{};
        if (lost_) return DDERR_SURFACELOST;
        if (primary_ || format_.yuv || !bitmap_) return DDERR_CANTCREATEDC;
        dc_ = CreateCompatibleDC(HDC{});
        if (!dc_) return DDERR_CANTCREATEDC;
        // The previous bitmap is kept because ours has to be selected out again before it can be
        // deleted.
        old_bitmap_ = SelectObject(dc_, bitmap_);
        *out = dc_;
        return DD_OK;
    }

    HRESULT ReleaseDC(HDC dc) override {
        // Accepts just the DC that GetDC handed out, and fails when none is open.
        if (!dc_ || dc != dc_) return DDERR_NODC;
        SelectObject(dc_, old_bitmap_);
        DeleteDC(dc_);
        dc_ = HDC{};
        return DD_OK;
    }

    HRESULT IsLost() override { return lost_ ? DDERR_SURFACELOST : DD_OK; }

    HRESULT Restore() override {
        if (restore_wrong_mode) return DDERR_WRONGMODE;
        // Losing a surface changes a flag and leaves its bytes alone, so the old picture is still
        // there after Restore.
        lost_ = false;
        return DD_OK;
    }

    HRESULT SetClipper(IDirectDrawClipper* clipper) override {
        // The new clipper gains its reference before the old one loses its own; otherwise setting
        // the same clipper again could delete it. A null clipper just removes the current one.
        if (clipper) clipper->AddRef();
        if (clipper_) clipper_->Release();
        // The cast is unchecked, so the clipper must be one that CreateClipper made.
        clipper_ = static_cast<clipper_impl*>(clipper);
        return DD_OK;
    }

    void mark_lost() { lost_ = true; }

private:
    ~surface_impl() override {
        // The order matters: ReleaseDC takes the bitmap out of the DC, and DeleteObject can then
        // free it together with bits_.
        if (dc_) ReleaseDC(dc_);
        if (bitmap_) DeleteObject(bitmap_);
        if (clipper_) clipper_->Release();
        --live_objects;
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry().erase(this);
    }

    void describe(DDSURFACEDESC* out) const {
        // Must come first because it clears out. It supplies the screen's pixel format, which a
        // UYVY surface replaces below.
        primary_surface_desc(out);
        out->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
        out->dwWidth = static_cast<DWORD>(width_);
        out->dwHeight = static_cast<DWORD>(height_);
        out->lPitch = static_cast<LONG>(pitch_);
        out->ddsCaps.dwCaps = caps_;
        if (key_set_) {
            out->dwFlags |= DDSD_CKSRCBLT;
            out->ddckCKSrcBlt = key_;
        }
        if (format_.yuv) {
            DDPIXELFORMAT& pf = out->ddpfPixelFormat;
            pf.dwFlags = DDPF_FOURCC;
            pf.dwFourCC = FOURCC_UYVY;
            pf.dwRGBBitCount = 16;
            pf.dwRBitMask = pf.dwGBitMask = pf.dwBBitMask = 0;
        }
    }

    // Right and bottom are exclusive, and empty or reversed rectangles are refused. The drawing
    // loops do no bounds checks of their own and depend on this.
    bool inside(const RECT& r) const {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width_ &&
               r.bottom <= height_;
    }

    // The pixel at (x, y) as RGB.
    rgbf read(int32_t x, int32_t y) const {
        const uint8_t* row = bits_ + y * pitch_;
        if (format_.yuv) {
            // Two neighbouring pixels share four bytes, U Y V Y. For x = 5 the group starts at
            // byte 8 of the row and the luma is its byte 3.
            const uint8_t* pair = row + (x / 2) * 4;
            float yy = 1.164383f * (static_cast<float>(pair[x % 2 ? 3 : 1]) - 16.0f);
            float u = static_cast<float>(pair[0]) - 128.0f;
            float v = static_cast<float>(pair[2]) - 128.0f;
            return {yy + 1.596027f * v, yy - 0.391762f * u - 0.812968f * v, yy + 2.017232f * u};
        }
        uint32_t p = read_raw(x, y);
        return {channel(p, format_.masks[0]), channel(p, format_.masks[1]), channel(p, format_.masks[2])};
    }

    static float channel(uint32_t p, DWORD mask) {
        // Without this test a zero mask would keep the shift search below from ending.
        if (!mask) return 0.0f;
        int shift = 0;
        while (!((mask >> shift) & 1u)) ++shift;
        // The largest value the field can hold, used to stretch it to 0..255. Green in 0x07E0 has
        // shift 5 and maximum 63, so 63 becomes 255.
        uint32_t max = mask >> shift;
        return static_cast<float>((p & mask) >> shift) * 255.0f / static_cast<float>(max);
    }

    static uint32_t pack(uint8_t v, DWORD mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1u)) ++shift;
        uint32_t max = mask >> shift;
        // The reverse of channel(), rounded to the nearest step. Level 128 in a 5-bit field: (128
        // * 31 + 127) / 255 = 16, then shifted into place.
        return ((static_cast<uint32_t>(v) * max + 127u) / 255u) << shift;
    }

    uint32_t read_raw(int32_t x, int32_t y) const {
        const uint8_t* row = bits_ + y * pitch_;
        switch (format_.bpp) {
        case 32: {
            uint32_t p;
            // memcpy reads the pixel without alignment or aliasing trouble.
            std::memcpy(&p, row + x * 4, 4);
            return p;
        }
        case 16: {
            uint16_t p;
            std::memcpy(&p, row + x * 2, 2);
            return p;
        }
        default: return row[x];
        }
    }

    // Stores the value as the surface's own pixel format without conversion; bits above the
    // pixel's depth are cut off.
    void write_raw(int32_t x, int32_t y, uint32_t p) {
        uint8_t* row = bits_ + y * pitch_;
        switch (format_.bpp) {
        case 32: std::memcpy(row + x * 4, &p, 4); break;
        case 16: {
            uint16_t q = static_cast<uint16_t>(p);
            std::memcpy(row + x * 2, &q, 2);
            break;
        }
        default: row[x] = static_cast<uint8_t>(p);
        }
    }

    void write(int32_t x, int32_t y, const rgbf& c) {
        write_raw(x, y, pack(clamp_round(c.r), format_.masks[0]) | pack(clamp_round(c.g), format_.masks[1]) |
                            pack(clamp_round(c.b), format_.masks[2]));
    }

    // n pixels of row y from column left, as RGB.
    void convert_row(int32_t left, int32_t y, int32_t n, rgbf* out) const {
        const uint8_t* row = bits_ + y * pitch_;
        // The same formula as read(), with the row address worked out once for the row; keep the
        // two alike.
        if (format_.yuv) {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = left + i;
                const uint8_t* pair = row + (x / 2) * 4;
                const float yy = 1.164383f * (static_cast<float>(pair[x % 2 ? 3 : 1]) - 16.0f);
                const float u = static_cast<float>(pair[0]) - 128.0f;
                const float v = static_cast<float>(pair[2]) - 128.0f;
                out[i] = {yy + 1.596027f * v, yy - 0.391762f * u - 0.812968f * v, yy + 2.017232f * u};
            }
            return;
        }
        for (int32_t i = 0; i < n; ++i) out[i] = read(left + i, y);
    }

    // n pixels into row y from column left.
    void write_row(int32_t left, int32_t y, int32_t n, const rgbf* in) {
        // A shortcut for the usual layout. It gives the same pixels as write(), since pack() with
        // an 8-bit mask returns the level unchanged.
        if (bgrx()) {
            uint8_t* at = bits_ + y * pitch_ + static_cast<int64_t>(left) * 4;
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t p = static_cast<uint32_t>(clamp_round(in[i].r)) << 16 |
                                   static_cast<uint32_t>(clamp_round(in[i].g)) << 8 | clamp_round(in[i].b);
                std::memcpy(at + i * 4, &p, 4);
            }
            return;
        }
        for (int32_t i = 0; i < n; ++i) write(left + i, y, in[i]);
    }

    // n pixels into row y from column left: the rows top and bottom (three
    // planes each, levels in 1/256) mixed by fy.
    void write_planes(int32_t left, int32_t y, int32_t n, const std::vector<int32_t> (&top)[3],
                      const std::vector<int32_t> (&bottom)[3], float fy) {
        // fy from 0 to 1 becomes a weight from 0 to 256, so 0.25 is 64. A value close to 1 can
        // round to 256, which takes the bottom row alone.
        const int32_t f = static_cast<int32_t>(fy * 256.0f + 0.5f), g = 256 - f;
        const int32_t* tr = top[0].data();
        const int32_t* tg = top[1].data();
        const int32_t* tb = top[2].data();
        const int32_t* br = bottom[0].data();
        const int32_t* bg = bottom[1].data();
        const int32_t* bb = bottom[2].data();
        if (bgrx()) {
            mix_bgrx_row(reinterpret_cast<uint32_t*>(bits_ + y * pitch_) + left, n, top, bottom, f);
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            auto mix = [&](const int32_t* t, const int32_t* b) {
                // Level in 1/256 times weight in 1/256: dividing by 65536 returns to the 0..255
                // scale that write() expects.
                return static_cast<float>(t[i] * g + b[i] * f) / 65536.0f;
            };
            write(left + i, y, rgbf{mix(tr, br), mix(tg, bg), mix(tb, bb)});
        }
    }

    // Compares the masks as well as the depth, because the fast paths write red, green and blue to
    // fixed bit positions.
    bool bgrx() const {
        return !format_.yuv && format_.bpp == 32 && format_.masks[0] == 0xFF0000 && format_.masks[1] == 0xFF00 &&
               format_.masks[2] == 0xFF;
    }

    // Copies or stretches the rectangle s of src into the rectangle d of this
    // (an RGB memory surface, or same-format bytes): bilinear at pixel
    // centres, which is an exact copy when the sizes agree.
    void compose(const RECT& d, const surface_impl& src, const RECT& s);

    HRESULT blt_to_primary(const RECT& d, surface_impl& src, const RECT& s);

    // create_surface stores the colour key in private fields.
    friend HRESULT create_surface(DDSURFACEDESC*, IDirectDrawSurface2**, const card_profile&);

    bool primary_;
    format_info format_;
    int32_t width_;
    int32_t height_;
    DWORD caps_;
    DWORD refs_ = 1;
    HBITMAP bitmap_{};
    // Points into bitmap_ and is freed with it; null for a primary surface.
    uint8_t* bits_ = nullptr;
    // Bytes from one row to the next, in 64 bits so that y * pitch_ does not overflow an int.
    int64_t pitch_ = 0;
    bool locked_ = false;
    bool lost_ = false;
    // Says whether key_ holds a key; BltFast refuses a keyed copy from a surface without one.
    bool key_set_ = false;
    DDCOLORKEY key_{};
    HDC dc_{};
    HGDIOBJ old_bitmap_{};
    // This surface holds a reference to it, given back by SetClipper or the destructor.
    clipper_impl* clipper_ = nullptr;
};

// Picks the cheapest of four ways: raw bytes for equal formats and sizes, fixed point for unscaled
// UYVY to 32 bits, row conversion for other unscaled pairs, and bilinear stretching. Callers must
// have checked that both rectangles are non-empty and lie inside their surfaces.
void surface_impl::compose(const RECT& d, const surface_impl& src, const RECT& s) {
    int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    bool same_size = dw == sw && dh == sh;
    if (same_size && src.format_.yuv == format_.yuv && src.format_.bpp == format_.bpp) {
        // Raw rows; memmove so that a surface scrolls into itself.
        int64_t bytes = static_cast<int64_t>(dw) * format_.bpp / 8;
        int64_t sx = static_cast<int64_t>(s.left) * format_.bpp / 8;
        int64_t dx = static_cast<int64_t>(d.left) * format_.bpp / 8;
        // When a surface is copied down within itself, the rows go from the bottom up. Moving row
        // 0 to row 2 first would destroy row 2 before it was copied to row 4. Overlap within a row
        // is memmove's part.
        if (d.top <= s.top || &src != this) {
            for (int32_t y = 0; y < dh; ++y)
                std::memmove(bits_ + (d.top + y) * pitch_ + dx, src.bits_ + (s.top + y) * src.pitch_ + sx, bytes);
        } else {
            for (int32_t y = dh - 1; y >= 0; --y)
                std::memmove(bits_ + (d.top + y) * pitch_ + dx, src.bits_ + (s.top + y) * src.pitch_ + sx, bytes);
        }
        return;
    }
    if (same_size && src.format_.yuv && bgrx()) {
        // The common unscaled case, in fixed point.
        // Pairs without colour (both chroma bytes 128) take their two
        // pixels from the grey table.
        const uyvy_tables& t = uyvy_terms();
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t* row = src.bits_ + (s.top + y) * src.pitch_;
            auto* at = reinterpret_cast<uint32_t*>(bits_ + (d.top + y) * pitch_) + d.left;
            // Converts one pixel at any column, for edges where half of a pair is outside the
            // rectangle and for pairs with colour.
            auto one = [&](int32_t i) {
                const int32_t x = s.left + i;
                const uint8_t* pair = row + (x / 2) * 4;
                const int32_t yy = t.y[pair[x % 2 ? 3 : 1]];
                const uint8_t u = pair[0], v = pair[2];
                at[i] = clamp_fixed(yy + t.rv[v]) << 16 | clamp_fixed(yy - t.gu[u] - t.gv[v]) << 8 |
                        clamp_fixed(yy + t.bu[u]);
            };
            int32_t i = 0;
            // An odd left edge starts on the second pixel of a pair. Taking it alone makes s.left
            // + i even, as the pair code below needs.
            if (s.left & 1) one(i++);
            // Whole rows without colour (a grey image's) in one sweep.
            const int32_t pairs = (dw - i) / 2;
            // From source column 3 with width 6, pixel 0 is done alone, two pairs cover pixels 1
            // to 4, and pixel 5 is left for the last line. After this sweep the pair loop has
            // nothing to do.
            if (pairs > 0 && uyvy_pairs_grey(row + ((s.left + i) / 2) * 4, pairs)) {
                grey_uyvy_to_bgrx(row + ((s.left + i) / 2) * 4, at + i, 2 * pairs);
                i += 2 * pairs;
            }
            for (; i + 1 < dw; i += 2) {
                uint32_t pair;
                std::memcpy(&pair, row + ((s.left + i) / 2) * 4, 4);
                if ((pair & 0x00FF00FFu) == 0x00800080u) {
                    // In the little-endian word the left pixel's luma is in bits 8 to 15 and the
                    // right one's in bits 24 to 31.
                    at[i] = t.grey[pair >> 8 & 0xFF];
                    at[i + 1] = t.grey[pair >> 24];
                } else {
                    one(i);
                    one(i + 1);
                }
            }
            // The first half of a pair that the right edge cuts through.
            if (i < dw) one(i);
        }
        return;
    }
    // Long enough for a source row or a destination row, whichever is wider.
    std::vector<rgbf> converted(static_cast<size_t>(std::max(sw, dw)));
    // Equal sizes but different formats, such as UYVY into a 16-bit surface: rows are converted
    // without interpolation.
    if (same_size) {
        for (int32_t y = 0; y < dh; ++y) {
            src.convert_row(s.left, s.top + y, sw, converted.data());
            write_row(d.left, d.top + y, dw, converted.data());
        }
        return;
    }
    // Source positions of the destination's pixel centres, clamped to the
    // outer centres.
    std::vector<int32_t> x0(static_cast<size_t>(dw)), x1(static_cast<size_t>(dw));
    std::vector<float> fx(static_cast<size_t>(dw));
    for (int32_t x = 0; x < dw; ++x) {
        // Pixel centres lie at half positions. Two source pixels stretched to four give -0.25,
        // 0.25, 0.75 and 1.25, and the clamp makes the outer two 0 and 1.
        float p = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
        p = std::min(static_cast<float>(sw - 1), std::max(0.0f, p));
        x0[x] = std::min(static_cast<int32_t>(p), sw - 1);
        // At the last source column both neighbours are the same pixel, so nothing past the
        // rectangle is read.
        x1[x] = std::min(x0[x] + 1, sw - 1);
        fx[x] = p - static_cast<float>(x0[x]);
    }
    // Each source row the destination needs is converted and stretched
    // across once, into planes; the two in use are kept while the
    // destination rows walk down (they only ever walk down).
    const size_t n = static_cast<size_t>(dw);
    // Two row slots with three colour planes each, already stretched across to the destination
    // width, in 1/256 levels.
    std::vector<int32_t> planes[2][3];
    for (auto& row : planes)
        for (auto& plane : row) plane.resize(n);
    // The source row in each slot, counted from s.top; -1 marks an empty slot.
    int32_t held[2] = {-1, -1};
    auto row_of = [&](int32_t sy) -> int {
        for (int i = 0; i < 2; ++i)
            if (held[i] == sy) return i;
        // Overwrites the slot with the lower row, since later destination rows do not go back.
        // With rows 4 and 5 held, a request for row 6 replaces row 4.
        const int i = held[0] < held[1] ? 0 : 1;
        src.convert_row(s.left, s.top + sy, sw, converted.data());
        int32_t* r = planes[i][0].data();
        int32_t* g = planes[i][1].data();
        int32_t* b = planes[i][2].data();
        // Rounded through a bias that keeps every level a conversion can
        // give (above -1024) positive, so that truncation rounds.
        auto fixed = [](float v) { return static_cast<int32_t>(v * 256.0f + 262144.5f) - 262144; };
        for (size_t x = 0; x < n; ++x) {
            const rgbf& u = converted[static_cast<size_t>(x0[x])];
            const rgbf& v = converted[static_cast<size_t>(x1[x])];
            const float f = fx[x];
            r[x] = fixed(u.r + (v.r - u.r) * f);
            g[x] = fixed(u.g + (v.g - u.g) * f);
            b[x] = fixed(u.b + (v.b - u.b) * f);
        }
        held[i] = sy;
        return i;
    };
    std::vector<rgbf> out(n);
    for (int32_t y = 0; y < dh; ++y) {
        float p = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
        p = std::min(static_cast<float>(sh - 1), std::max(0.0f, p));
        int32_t y0 = std::min(static_cast<int32_t>(p), sh - 1);
        int32_t y1 = std::min(y0 + 1, sh - 1);
        const float fy = p - static_cast<float>(y0);
        // The upper row is fetched first. The second call cannot evict it, because by then the
        // other slot holds the row below it or an earlier one.
        const int top = row_of(y0);
        const int bottom = row_of(y1);
        write_planes(d.left, d.top + y, dw, planes[top], planes[bottom], fy);
    }
}

// Here d is in screen coordinates and may reach past the screen, since Blt tests it just for being
// non-empty.
HRESULT surface_impl::blt_to_primary(const RECT& d, surface_impl& src, const RECT& s) {
    static const char name[] = "port::IDirectDrawSurface2::Blt";
    int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    // Composed in a surface of the screen's format, then drawn through a
    // window DC, which cuts it to the window's visible region.
    surface_impl* tmp = nullptr;
    // An RGB source of the same depth and size can be drawn from its own bitmap, without a
    // temporary surface.
    bool direct =
        !src.format_.yuv && src.format_.bpp == format_.bpp && dw == s.right - s.left && dh == s.bottom - s.top;
    surface_impl* from = &src;
    RECT from_rect = s;
    if (!direct) {
        tmp = new surface_impl(false, format_, dw, dh, DDSCAPS_OFFSCREENPLAIN);
        HRESULT hr = tmp->allocate();
        if (hr != DD_OK) {
            // Drops the one reference the temporary surface started with, which deletes it.
            tmp->Release();
            return hr;
        }
        tmp->compose(RECT{0, 0, dw, dh}, src, s);
        from = tmp;
        from_rect = RECT{0, 0, dw, dh};
    }
    // Without a clipper the window handle is null and the position stays in screen coordinates;
    // with one it is converted to the window's client area.
    HWND hwnd = clipper_ ? clipper_->hwnd() : HWND{};
    POINT at{d.left, d.top};
    if (hwnd) ScreenToClient(hwnd, &at);
    HRESULT result = DD_OK;
    // Qualified because the member GetDC would otherwise hide the GDI function; the same goes for
    // ReleaseDC below.
    HDC window_dc = win::GetDC(hwnd);
    HDC mem = CreateCompatibleDC(HDC{});
    // Carries on to the common cleanup below, which frees whichever DC was obtained as well as the
    // temporary surface.
    if (!window_dc || !mem) {
        log_line(log_level::error, name, "no device context for the primary surface");
        result = DDERR_GENERIC;
    } else {
        HGDIOBJ old = SelectObject(mem, from->bitmap_);
        BitBlt(window_dc, at.x, at.y, dw, dh, mem, from_rect.left, from_rect.top, SRCCOPY);
        // Puts the DC's first bitmap back so that ours is free to be deleted or selected
        // elsewhere.
        SelectObject(mem, old);
    }
    if (mem) DeleteDC(mem);
    if (window_dc) win::ReleaseDC(hwnd, window_dc);
    if (tmp) tmp->Release();
    return result;
}

// Checks run from state to arguments to formats, before any pixel is touched. DDBLT_COLORFILL is
// the one flag looked at, so a source colour key has no effect here; BltFast applies keys.
HRESULT surface_impl::Blt(RECT* dst, IDirectDrawSurface2* src_if, RECT* src_rect, DWORD flags, DDBLTFX* fx) {
    static const char name[] = "port::IDirectDrawSurface2::Blt";
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    RECT d = dst ? *dst : RECT{0, 0, width_, height_};
    if (flags & DDBLT_COLORFILL) {
        // The fill value is written raw in the surface's pixel format, which needs RGB memory:
        // neither the primary surface nor UYVY qualifies.
        if (!fx || primary_ || format_.yuv) return DDERR_INVALIDPARAMS;
        if (!inside(d)) return DDERR_INVALIDRECT;
        for (int32_t y = d.top; y < d.bottom; ++y)
            for (int32_t x = d.left; x < d.right; ++x) write_raw(x, y, fx->dwFillColor);
        return DD_OK;
    }
    auto* src = static_cast<surface_impl*>(src_if);
    if (!src) return DDERR_INVALIDPARAMS;
    if (src->lost_) return DDERR_SURFACELOST;
    // A primary surface has no bytes to read, so it cannot be a source and is reported as busy.
    if (src->locked_ || src->primary_) return DDERR_SURFACEBUSY;
    RECT s = src_rect ? *src_rect : RECT{0, 0, src->width_, src->height_};
    // The source must lie fully inside its surface, but the destination is just tested for being
    // non-empty: for a primary surface the window DC does the clipping.
    if (!src->inside(s) || d.left >= d.right || d.top >= d.bottom) return DDERR_INVALIDRECT;
    bool stretch = d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top;
    if (format_.yuv && (stretch || !src->format_.yuv)) {
        log_line(log_level::error, name, "a UYVY surface only takes UYVY copies of its size");
        return DDERR_UNSUPPORTED;
    }
    // RGB surfaces of different depths are not converted into each other. A UYVY source passes and
    // is converted by compose().
    if (!format_.yuv && !src->format_.yuv && src->format_.bpp != format_.bpp) return DDERR_INVALIDPIXELFORMAT;
    if (primary_) return blt_to_primary(d, *src, s);
    // Memory destinations are not clipped, so a rectangle that sticks out is refused whole.
    if (!inside(d)) return DDERR_INVALIDRECT;
    compose(d, *src, s);
    return DD_OK;
}

// An unscaled copy between RGB memory surfaces of one depth, with an optional source colour key.
// Unlike Blt it takes a position instead of a destination rectangle, so it cannot stretch.
HRESULT surface_impl::BltFast(DWORD x, DWORD y, IDirectDrawSurface2* src_if, RECT* src_rect, DWORD flags) {
    if (lost_) return DDERR_SURFACELOST;
    auto* src = static_cast<surface_impl*>(src_if);
    if (!src) return DDERR_INVALIDPARAMS;
    if (src->lost_) return DDERR_SURFACELOST;
    if (primary_ || src->primary_ || format_.yuv || src->format_.yuv || src->format_.bpp != format_.bpp)
        return DDERR_UNSUPPORTED;
    if (locked_ || src->locked_) return DDERR_SURFACEBUSY;
    RECT s = src_rect ? *src_rect : RECT{0, 0, src->width_, src->height_};
    if (!src->inside(s)) return DDERR_INVALIDRECT;
    RECT d{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + (s.right - s.left),
           static_cast<LONG>(y) + (s.bottom - s.top)};
    // x and y are unsigned: 0xFFFFFFFF would be -1 in d, and is refused.
    if (x > static_cast<DWORD>(width_) || y > static_cast<DWORD>(height_) || !inside(d)) return DDERR_INVALIDRECT;
    bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0;
    // The key belongs to the source surface and is the one given when that surface was created.
    if (keyed && !src->key_set_) return DDERR_NOCOLORKEY;
    if (!keyed) {
        compose(d, *src, s);
        return DD_OK;
    }
    for (int32_t j = 0; j < s.bottom - s.top; ++j)
        for (int32_t i = 0; i < s.right - s.left; ++i) {
            uint32_t p = src->read_raw(s.left + i, s.top + j);
            // Both ends of the range count as transparent. The raw pixel is compared as one
            // number, so at 32 bits the top byte takes part too: with the key 0x00FF00FF, a pixel
            // 0xFFFF00FF is copied.
            if (p >= src->key_.dwColorSpaceLowValue && p <= src->key_.dwColorSpaceHighValue) continue;
            write_raw(d.left + i, d.top + j, p);
        }
    return DD_OK;
}

// Reads the format of the screen as it is now; a surface keeps what it got at its creation.
format_info screen_format_info() {
    DDSURFACEDESC p;
    primary_surface_desc(&p);
    format_info f;
    f.bpp = static_cast<int>(p.ddpfPixelFormat.dwRGBBitCount);
    f.masks[0] = p.ddpfPixelFormat.dwRBitMask;
    f.masks[1] = p.ddpfPixelFormat.dwGBitMask;
    f.masks[2] = p.ddpfPixelFormat.dwBBitMask;
    return f;
}

HRESULT create_surface(DDSURFACEDESC* desc, IDirectDrawSurface2** out, const card_profile& card) {
    static const char name[] = "port::IDirectDraw2::CreateSurface";
    // The caller must set dwSize and DDSD_CAPS. From the next line on, out is null unless creation
    // succeeds.
    if (!out || !desc || desc->dwSize != sizeof *desc || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    format_info f = screen_format_info();
    // Takes its size and format from the screen and ignores the caller's. allocate() is not
    // called, which leaves bits_ null.
    if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
        screen_settings sc = screen_current();
        *out = new surface_impl(true, f, sc.width, sc.height, desc->ddsCaps.dwCaps);
        return DD_OK;
    }
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 32768 || desc->dwHeight > 32768) {
        log_line(log_level::error, name, "surface size %u x %u refused", desc->dwWidth, desc->dwHeight);
        // Zero is an invalid argument, and a side above 32768 is too big.
        return desc->dwWidth == 0 || desc->dwHeight == 0 ? DDERR_INVALIDPARAMS : DDERR_TOOBIGSIZE;
    }
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
        // An explicit format must be UYVY, listed by the card and of even width, because two
        // pixels share four bytes. For an RGB surface the caller leaves the format out and gets
        // the screen's.
        if (!(pf.dwFlags & DDPF_FOURCC) || pf.dwFourCC != FOURCC_UYVY || !has_code(card, FOURCC_UYVY) ||
            (desc->dwWidth & 1u)) {
            log_line(log_level::error, name, "pixel format refused: flags %#x, code %#x, width %u", pf.dwFlags,
                     pf.dwFourCC, desc->dwWidth);
            return DDERR_INVALIDPIXELFORMAT;
        }
        f.yuv = true;
        f.bpp = 16;
    } else if (f.bpp == 8) {
        // Memory surfaces hold RGB; indexed screens paint through GDI.
        return DDERR_INVALIDPIXELFORMAT;
    }
    auto* s = new surface_impl(false, f, static_cast<int32_t>(desc->dwWidth), static_cast<int32_t>(desc->dwHeight),
                               desc->ddsCaps.dwCaps);
    // The key has to be in the description, as it is stored here at creation.
    if (desc->dwFlags & DDSD_CKSRCBLT) {
        s->key_set_ = true;
        s->key_ = desc->ddckCKSrcBlt;
    }
    HRESULT hr = s->allocate();
    if (hr != DD_OK) {
        // The sole reference goes, which deletes the surface.
        s->Release();
        return hr;
    }
    *out = s;
    return DD_OK;
}

// Keeps its own copy of the card profile. Surfaces and clippers hold no reference to it, so they
// may outlive it.
class ddraw_impl final : public IDirectDraw2 {
public:
    explicit ddraw_impl(card_profile card) : card_(std::move(card)) { ++live_objects; }
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (std::memcmp(&iid, &IID_IDirectDraw2, sizeof iid) != 0) return DDERR_UNSUPPORTED;
        // The new pointer is the same object under the same count, so the caller must release both
        // pointers.
        AddRef();
        *out = static_cast<IDirectDraw2*>(this);
        return DD_OK;
    }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        DWORD r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        // The flags must equal DDSCL_NORMAL exactly; normal mode combined with another flag is
        // refused too.
        return flags == DDSCL_NORMAL ? DD_OK : DDERR_EXCLUSIVEMODEALREADYSET;
    }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface2** out, void* outer) override {
        if (outer) return DDERR_INVALIDPARAMS;
        return create_surface(desc, out, card_);
    }
    HRESULT CreateClipper(DWORD, IDirectDrawClipper** out, void* outer) override {
        if (!out || outer) return DDERR_INVALIDPARAMS;
        *out = new clipper_impl;
        return DD_OK;
    }
    HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
        // Both structures receive the same values and either may be null. If the second has a
        // wrong size, the first has already been filled.
        for (DDCAPS* c : {driver, emulation}) {
            if (!c) continue;
            if (c->dwSize != sizeof *c) return DDERR_INVALIDPARAMS;
            std::memset(c, 0, sizeof *c);
            c->dwSize = sizeof *c;
            c->dwCaps = DDCAPS_BLT | DDCAPS_COLORKEY | (card_.stretch ? DWORD{DDCAPS_BLTSTRETCH} : DWORD{0}) |
                        (card_.fourcc_blit ? DWORD{DDCAPS_BLTFOURCC} : DWORD{0});
            c->dwCKeyCaps = DDCKEYCAPS_SRCBLT;
            c->dwFXCaps = card_.stretch ? DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY : 0;
            c->dwNumFourCCCodes = static_cast<DWORD>(card_.codes.size());
        }
        return DD_OK;
    }
    HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) override {
        if (!count) return DDERR_INVALIDPARAMS;
        DWORD n = static_cast<DWORD>(card_.codes.size());
        if (codes) {
            // On entry *count is the room in codes, on return the number copied: a list of four
            // with room for two gives two. With codes null the full length is returned, so a
            // caller can ask for it first.
            n = std::min(n, *count);
            std::copy(card_.codes.begin(), card_.codes.begin() + n, codes);
        }
        *count = n;
        return DD_OK;
    }

private:
    ~ddraw_impl() override { --live_objects; }
    card_profile card_;
    DWORD refs_ = 1;
};

}  // namespace

namespace win {

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, void* outer) {
    // Just the default device is supported, so guid must be null, and so must outer.
    if (!out || guid || outer) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    card_profile card = current_profile();
    // Reached for the profile "none", for an empty name and for an unknown one.
    if (!card.create) return DDERR_NODIRECTDRAWHW;
    *out = new ddraw_impl(std::move(card));
    return DD_OK;
}

}  // namespace win

// Asks the configuration without creating an object, so an unknown profile name is logged here as
// well.
bool ddraw_card_present() { return current_profile().create; }

// Returns to zero once all clippers, surfaces and DirectDraw objects have been released.
int ddraw_live_objects() { return live_objects; }

void ddraw_mark_all_lost() {
    // Held during the whole walk, so a surface being destroyed on another thread cannot leave the
    // set meanwhile. Primary surfaces are marked too, and each surface needs its own Restore.
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (surface_impl* s : registry()) s->mark_lost();
}

void ddraw_set_restore_wrong_mode(bool on) { restore_wrong_mode = on; }

}  // namespace port
