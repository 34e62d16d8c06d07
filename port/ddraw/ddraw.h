// The software DirectDraw stand-in. For now only the pixel format of a
// surface description: what the canvas reads of the primary surface (bits
// per pixel and the channel masks), filled from the screen format. Surfaces,
// clippers and blits join it later under the same names.
#pragma once
#include <cstdint>

#include "port/core/win_types.h"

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
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

enum : DWORD { DDSD_PIXELFORMAT = 0x00001000 };

// Blit and lock flags the canvas passes to surfaces.
enum : DWORD {
    DDBLT_COLORFILL = 0x00000400,
    DDBLT_WAIT = 0x01000000,
    DDLOCK_WAIT = 0x00000001,
};

// The members of the platform's description that no caller reads yet (sizes,
// pitch, capabilities) come with the surfaces.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DDPIXELFORMAT ddpfPixelFormat;
};

}  // namespace win

// The primary surface's description as the screen format in force gives it:
// 32 bits with 8-bit masks, 16 bits with 5-6-5 or 5-5-5 masks, or 8 bits
// indexed through the system palette. Every member is written.
void primary_surface_desc(win::DDSURFACEDESC* out);

}  // namespace port
