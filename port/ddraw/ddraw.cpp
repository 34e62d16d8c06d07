#include "port/ddraw/ddraw.h"

#include <cstring>

#include "port/gdi/screen.h"

namespace port {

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
    case screen_format::pal8:
    case screen_format::pal8_static_grey:
        pf.dwFlags = win::DDPF_RGB | win::DDPF_PALETTEINDEXED8;
        pf.dwRGBBitCount = 8;
        break;
    }
}

}  // namespace port
