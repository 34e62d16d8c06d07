// The software DirectDraw stand-in: reference-counted objects under the
// platform's names whose surfaces are memory (device-independent bitmaps,
// so they are refused exactly as bitmaps are). The primary surface stands
// for the screen: a blit to it is drawn through a window DC of the
// clipper's window (or the desktop), so it lands in the top-level backing
// stores at screen coordinates, cut to that window's visible region.
// What the "card" can do comes from the port.conf setting ddraw.profile:
//   none         DirectDrawCreate fails (the default: nothing scales here)
//   stretch      stretching blits, no FOURCC codes
//   stretch+yuv  stretching and FOURCC blits, the codes of family list B
//   list-a, list-b, list-c   as stretch+yuv with that family list's codes
//   uyvy         as stretch+yuv with the single code UYVY
// UYVY surfaces hold bytes; blitting them to RGB converts with BT.601
// studio range and stretches bilinearly at pixel centres.
#pragma once
#include <cstdint>

#include "port/com/variant.h"
#include "port/core/win_types.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

enum : DWORD {
    DDPF_FOURCC = 0x00000004,
    DDPF_PALETTEINDEXED8 = 0x00000020,
    DDPF_RGB = 0x00000040,
};

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;  // also the YUV bit count of a FOURCC format
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

enum : DWORD {
    DDSD_CAPS = 0x00000001,
    DDSD_HEIGHT = 0x00000002,
    DDSD_WIDTH = 0x00000004,
    DDSD_PITCH = 0x00000008,
    DDSD_CKSRCBLT = 0x00010000,
    DDSD_PIXELFORMAT = 0x00001000,
    DDSD_LPSURFACE = 0x00000800,
};

enum : DWORD {
    DDSCAPS_OFFSCREENPLAIN = 0x00000040,
    DDSCAPS_PRIMARYSURFACE = 0x00000200,
    DDSCAPS_SYSTEMMEMORY = 0x00000800,
    DDSCAPS_VIDEOMEMORY = 0x00004000,
};

// Blit and lock flags.
enum : DWORD {
    DDBLT_COLORFILL = 0x00000400,
    DDBLT_WAIT = 0x01000000,
    DDLOCK_WAIT = 0x00000001,
    DDBLTFAST_NOCOLORKEY = 0x00000000,
    DDBLTFAST_SRCCOLORKEY = 0x00000001,
    DDBLTFAST_WAIT = 0x00000010,
    DDSCL_NORMAL = 0x00000008,
};

// Capabilities.
enum : DWORD {
    DDCAPS_BLT = 0x00000040,
    DDCAPS_BLTFOURCC = 0x00000100,
    DDCAPS_BLTSTRETCH = 0x00000200,
    DDCAPS_COLORKEY = 0x00400000,
    DDCKEYCAPS_SRCBLT = 0x00000200,
    DDFXCAPS_BLTSTRETCHX = 0x00002000,
    DDFXCAPS_BLTSTRETCHY = 0x00020000,
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    void* lpSurface;  // set by Lock
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwNumFourCCCodes;
};

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;  // a pixel value in the destination's format
};

constexpr DWORD make_fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}
constexpr DWORD FOURCC_UYVY = make_fourcc('U', 'Y', 'V', 'Y');

// Result codes: our own values (nothing outside the program sees them)
// under the platform's names, in the order of this list.
#define PORT_DDRAW_ERRORS(X)                                                                                       \
    X(DDERR_ALREADYINITIALIZED) X(DDERR_BLTFASTCANTCLIP) X(DDERR_CANNOTATTACHSURFACE) X(DDERR_CANNOTDETACHSURFACE) \
    X(DDERR_CANTCREATEDC) X(DDERR_CANTDUPLICATE) X(DDERR_CANTLOCKSURFACE) X(DDERR_CANTPAGELOCK)                   \
    X(DDERR_CANTPAGEUNLOCK) X(DDERR_CLIPPERISUSINGHWND) X(DDERR_COLORKEYNOTSET) X(DDERR_CURRENTLYNOTAVAIL)        \
    X(DDERR_DCALREADYCREATED) X(DDERR_DIRECTDRAWALREADYCREATED) X(DDERR_EXCEPTION)                                \
    X(DDERR_EXCLUSIVEMODEALREADYSET) X(DDERR_GENERIC) X(DDERR_HEIGHTALIGN) X(DDERR_HWNDALREADYSET)                 \
    X(DDERR_HWNDSUBCLASSED) X(DDERR_IMPLICITLYCREATED) X(DDERR_INCOMPATIBLEPRIMARY) X(DDERR_INVALIDCAPS)          \
    X(DDERR_INVALIDCLIPLIST) X(DDERR_INVALIDDIRECTDRAWGUID) X(DDERR_INVALIDMODE) X(DDERR_INVALIDOBJECT)           \
    X(DDERR_INVALIDPARAMS) X(DDERR_INVALIDPIXELFORMAT) X(DDERR_INVALIDPOSITION) X(DDERR_INVALIDRECT)              \
    X(DDERR_INVALIDSURFACETYPE) X(DDERR_LOCKEDSURFACES) X(DDERR_NO3D) X(DDERR_NOALPHAHW) X(DDERR_NOBLTHW)         \
    X(DDERR_NOCLIPLIST) X(DDERR_NOCLIPPERATTACHED) X(DDERR_NOCOLORCONVHW) X(DDERR_NOCOLORKEY)                     \
    X(DDERR_NOCOLORKEYHW) X(DDERR_NOCOOPERATIVELEVELSET) X(DDERR_NODC) X(DDERR_NODDROPSHW)                        \
    X(DDERR_NODIRECTDRAWHW) X(DDERR_NODIRECTDRAWSUPPORT) X(DDERR_NOEMULATION) X(DDERR_NOEXCLUSIVEMODE)            \
    X(DDERR_NOFLIPHW) X(DDERR_NOGDI) X(DDERR_NOHWND) X(DDERR_NOMIPMAPHW) X(DDERR_NOMIRRORHW)                      \
    X(DDERR_NOOVERLAYDEST) X(DDERR_NOOVERLAYHW) X(DDERR_NOPALETTEATTACHED) X(DDERR_NOPALETTEHW)                   \
    X(DDERR_NORASTEROPHW) X(DDERR_NOROTATIONHW) X(DDERR_NOSTRETCHHW) X(DDERR_NOT4BITCOLOR)                        \
    X(DDERR_NOT4BITCOLORINDEX) X(DDERR_NOT8BITCOLOR) X(DDERR_NOTAOVERLAYSURFACE) X(DDERR_NOTEXTUREHW)             \
    X(DDERR_NOTFLIPPABLE) X(DDERR_NOTFOUND) X(DDERR_NOTINITIALIZED) X(DDERR_NOTLOCKED) X(DDERR_NOTPAGELOCKED)     \
    X(DDERR_NOTPALETTIZED) X(DDERR_NOVSYNCHW) X(DDERR_NOZBUFFERHW) X(DDERR_NOZOVERLAYHW) X(DDERR_OUTOFCAPS)       \
    X(DDERR_OUTOFMEMORY) X(DDERR_OUTOFVIDEOMEMORY) X(DDERR_OVERLAYCANTCLIP)                                       \
    X(DDERR_OVERLAYCOLORKEYONLYONEACTIVE) X(DDERR_OVERLAYNOTVISIBLE) X(DDERR_PALETTEBUSY)                         \
    X(DDERR_PRIMARYSURFACEALREADYEXISTS) X(DDERR_REGIONTOOSMALL) X(DDERR_SURFACEALREADYATTACHED)                  \
    X(DDERR_SURFACEALREADYDEPENDENT) X(DDERR_SURFACEBUSY) X(DDERR_SURFACEISOBSCURED) X(DDERR_SURFACELOST)         \
    X(DDERR_SURFACENOTATTACHED) X(DDERR_TOOBIGHEIGHT) X(DDERR_TOOBIGSIZE) X(DDERR_TOOBIGWIDTH)                    \
    X(DDERR_UNSUPPORTED) X(DDERR_UNSUPPORTEDFORMAT) X(DDERR_UNSUPPORTEDMASK) X(DDERR_UNSUPPORTEDMODE)             \
    X(DDERR_VERTICALBLANKINPROGRESS) X(DDERR_WASSTILLDRAWING) X(DDERR_WRONGMODE) X(DDERR_XALIGN)

namespace ddraw_detail {
enum ddraw_error_index : int {
#define PORT_DDRAW_INDEX(n) n##_index,
    PORT_DDRAW_ERRORS(PORT_DDRAW_INDEX)
#undef PORT_DDRAW_INDEX
    ddraw_error_count
};
}  // namespace ddraw_detail

constexpr HRESULT DD_OK = 0;
// Failures: negative, one apart, starting at our own base.
constexpr HRESULT ddraw_error_base = static_cast<HRESULT>(0x88767000u);
#define PORT_DDRAW_CODE(n) constexpr HRESULT n = ddraw_error_base + ddraw_detail::n##_index;
PORT_DDRAW_ERRORS(PORT_DDRAW_CODE)
#undef PORT_DDRAW_CODE
constexpr int ddraw_error_count = ddraw_detail::ddraw_error_count;

constexpr GUID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

struct IDirectDrawClipper {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    // The window whose visible region cuts blits to the primary surface.
    virtual HRESULT SetHWnd(DWORD flags, HWND hwnd) = 0;

protected:
    virtual ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface2 {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* out) = 0;
    // The surface's memory: lpSurface and lPitch in out, until Unlock.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* out, DWORD flags, void* event) = 0;
    virtual HRESULT Unlock(void* bits) = 0;
    // Null rectangles mean whole surfaces. Rectangles of different sizes
    // stretch. src may be this surface (scrolling).
    virtual HRESULT Blt(RECT* dst, IDirectDrawSurface2* src, RECT* src_rect, DWORD flags, DDBLTFX* fx) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface2* src, RECT* src_rect, DWORD flags) = 0;
    virtual HRESULT GetDC(HDC* out) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;

protected:
    virtual ~IDirectDrawSurface2() = default;
};

struct IDirectDraw {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

protected:
    virtual ~IDirectDraw() = default;
};

struct IDirectDraw2 : IDirectDraw {
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface2** out, void* outer) = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer) = 0;
    virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
    // codes null: *count is set to how many there are; else up to *count
    // codes are written and *count is how many were.
    virtual HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) = 0;
};

// Fails with DDERR_NODIRECTDRAWHW under the "none" profile; guid must be null
// (the primary display driver).
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, void* outer);

}  // namespace win

// The primary surface's description as the screen format in force gives it:
// 32 bits with 8-bit masks, 16 bits with 5-6-5 or 5-5-5 masks, or 8 bits
// indexed through the system palette. Every member is written; sizes are 0.
void primary_surface_desc(win::DDSURFACEDESC* out);

// Whether the ddraw.profile in force names a card (anything but "none";
// an unknown name, logged, counts as none).
bool ddraw_card_present();

// The platform's name of a result code; null for one that is not a
// DirectDraw failure (success included).
const char* ddraw_result_name(win::HRESULT code);

// For the test kit: DirectDraw objects, surfaces and clippers alive now;
// marking every live surface lost (IsLost answers DDERR_SURFACELOST until
// Restore); making Restore answer DDERR_WRONGMODE (and keep the loss) while
// on is set.
int ddraw_live_objects();
void ddraw_mark_all_lost();
void ddraw_set_restore_wrong_mode(bool on);

}  // namespace port
