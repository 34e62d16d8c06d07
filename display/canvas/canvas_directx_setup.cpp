// The painter's DirectDraw objects: set-up, what the card can do, the
// offscreen and icons surfaces, their restoration and release.
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_painter.h"
#include "display/canvas/display_depth.h"
#include "display/canvas/display_devices.h"
#include "port/ui/screens.h"

using namespace port::win;

namespace {

// Takes the pointer by reference so that it is null after the release. A second call on the same
// member then does nothing, which lets the release functions run at whatever stage set-up has
// reached.
template <typename T>
void drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// DirectDraw reads dwSize to recognise the structure, so it must be set again after the zeroing.
// With dwFlags at zero no other field counts as given.
void clear_desc(DDSURFACEDESC& d) {
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
}

// W is the rectangle's width plus one with the lowest bit cleared: the
// UYVY form stores pixels in pairs.
void offscreen_desc(DDSURFACEDESC& d, const RECT& r) {
    clear_desc(d);
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    // Asking for video memory explicitly makes CreateSurface fail when there is no room there,
    // instead of falling back to system memory. The callers handle that failure.
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    // A width of 101 becomes 102, while 100 gives 101 and then 100 again once the low bit is
    // cleared.
    d.dwWidth = static_cast<DWORD>((r.right - r.left + 1) & ~1);
    d.dwHeight = static_cast<DWORD>(r.bottom - r.top);
}

// True when each name is among the codes, in whatever order; a single missing one makes it false.
// The first four characters of a name are read without a length check, so names must have at least
// four.
bool all_reported(const std::vector<DWORD>& codes, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const DWORD want = make_fourcc(n[0], n[1], n[2], n[3]);
        bool found = false;
        for (DWORD c : codes) found = found || c == want;
        if (!found) return false;
    }
    return true;
}

}  // namespace

void find_hardware_scale(IDirectDraw2* dd, int32_t& stretch, int32_t& fourcc_blit, int32_t& both) {
    static const char name[] = "find_hardware_scale";
    // Clearing the results first means a null interface or a failed query reads as a card that can
    // do nothing.
    stretch = fourcc_blit = both = 0;
    if (!dd) return;
    DDCAPS driver{}, emulation{};
    driver.dwSize = emulation.dwSize = sizeof driver;
    // Both structures are filled, but the tests below look at the driver's capabilities alone, so
    // stretching done by the emulation layer does not count.
    if (dd->GetCaps(&driver, &emulation) != DD_OK) {
        norva_log_error() << name << ": can't get hardware capabilities!" << norva_log_eol;
        return;
    }
    // A stretching blit is accepted when the card can also stretch freely in both directions,
    // since the image is scaled in x and y.
    stretch = (driver.dwCaps & DDCAPS_BLTSTRETCH) && (driver.dwFXCaps & DDFXCAPS_BLTSTRETCHX) &&
                      (driver.dwFXCaps & DDFXCAPS_BLTSTRETCHY)
                  ? 1
                  : 0;
    fourcc_blit = (driver.dwCaps & DDCAPS_BLTFOURCC) ? 1 : 0;
    both = stretch && fourcc_blit;
}

void find_yuv_formats(IDirectDraw2* dd, int32_t& list_b, int32_t& list_a, int32_t& list_c, int32_t& uyvy) {
    list_b = list_a = list_c = uyvy = 0;
    if (!dd) return;
    DWORD count = 0;
    // The first call, without a buffer, asks how many codes there are. Fewer than two leaves the
    // four results at zero.
    if (dd->GetFourCCCodes(&count, nullptr) != DD_OK || count < 2) return;
    std::vector<DWORD> codes(count);
    if (dd->GetFourCCCodes(&count, codes.data()) != DD_OK) return;
    // The second call writes the count back, so the vector is brought to that length before it is
    // searched.
    codes.resize(count);
    // The three lists are sets of formats reported together. They overlap, so one card can match
    // several: the seven codes of list_c satisfy list_b only if MTX1 is reported too.
    list_a = all_reported(codes, {"UYVY", "YUY2", "YVU9", "IV32", "IV31", "YV12", "IF09"});
    list_b = all_reported(codes, {"UYVY", "YUY2", "YV12", "MTX1"});
    list_c = all_reported(codes, {"IF09", "YVU9", "YV12", "IMC4", "YUY2", "UYVY", "DDES"});
    uyvy = all_reported(codes, {"UYVY"});
}

void display_2d_image_class::find_hardware_support() {
    // Starting from zero makes the early return below mean that no hardware stretching is used.
    hardware_stretch_usable = yuv_usable = yuv_stretch_usable = 0;
    int32_t stretch = 0, fourcc_blit = 0, both = 0, list_a = 0, list_b = 0, list_c = 0, uyvy = 0;
    find_hardware_scale(directdraw, stretch, fourcc_blit, both);
    find_yuv_formats(directdraw, list_b, list_a, list_c, uyvy);
    // Either of list_b and list_c gives family 1, even when list_a matches too. Family 2 needs
    // list_a alone, and 0 means no list matched.
    yuv_family = (list_b || list_c) ? 1 : list_a ? 2 : 0;
    yuv_usable = uyvy && fourcc_blit;
    // yuv_usable is set before this return and so keeps its value for mode 2 or a primary that is
    // not 32 bits deep; the two stretch flags stay 0.
    if (hardware_scale_mode == 2 || primary_desc.ddpfPixelFormat.dwRGBBitCount != 32) return;
    // Mode 0 goes by the reported capabilities alone. Mode 1 also wants a known set of formats,
    // and other modes leave both stretch flags at 0.
    if (hardware_scale_mode == 0) {
        yuv_stretch_usable = yuv_usable && both;
        hardware_stretch_usable = stretch;
    } else if (hardware_scale_mode == 1) {
        OSVERSIONINFO version{};
        version.dwOSVersionInfoSize = sizeof version;
        // A failed version query counts as older than major version 5.
        const bool major5 = GetVersionEx(&version) && version.dwMajorVersion >= 5;
        yuv_stretch_usable = yuv_usable && both && (list_a || list_b || list_c);
        // A card that matches list_b alone needs major version 5 or later here. On version 4 it
        // can still have yuv_stretch_usable set, because that test does not look at the version.
        hardware_stretch_usable = stretch && (list_a || list_c || (list_b && major5));
    }
}

// Resets the content and failure flags along with the surfaces, so that later paints do not rely
// on pictures that are gone and a creation that failed before may be tried again.
void display_2d_image_class::release_offscreen_surfaces() {
    drop(icons_surface);
    clear_desc(icons_desc);
    icons_failed = 0;
    drop(second_surface);
    clear_desc(second_desc);
    second_content = yuv_second_failed = rgb_second_failed = 0;
    second_format = DISPLAY_DEPTH_UNSUPPORTED;
    drop(first_surface);
    clear_desc(first_desc);
    first_content = 0;
}

// The surfaces and the clipper go before the DirectDraw object that made them. It can be called
// with nothing set up, because drop accepts null pointers.
void display_2d_image_class::release_directx() {
    release_offscreen_surfaces();
    // Held only after a set-up that failed before the primary took it.
    drop(clipper);
    drop(primary_surface);
    drop(directdraw);
    clear_desc(primary_desc);
}

// Builds the chain in the order its parts depend on each other: DirectDraw object, primary
// surface, its description, clipper, capabilities, then the first offscreen surface. A failure up
// to the clipper step returns -1. The result of the offscreen step is not passed on, so 0 does not
// promise that first_surface exists.
int display_2d_image_class::setup_directx(HWND window, HDC dc) {
    static const char name[] = "display_2d_image_class::setup_directx()";
    // Letting go of an earlier set-up first allows this to be called again, as
    // restore_directx_surfaces does.
    release_directx();
    // The first two failures pass false because no member holds an object yet; the later ones
    // release what was made so far.
    auto fail = [&](const char* message, HRESULT hr, bool release_all) {
        norva_log_error() << name << message << ", error is " << directdraw_error_name(hr) << norva_log_eol;
        if (release_all) release_directx();
        return -1;
    };
    IDirectDraw* first = nullptr;
    HRESULT hr = DirectDrawCreate(nullptr, &first, nullptr);
    if (hr != DD_OK) return fail(": failed to find primary DirectDraw device", hr, false);
    hr = first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&directdraw));
    // The query hands out a reference of its own, so the first interface is released whether or
    // not it succeeded.
    first->Release();
    if (hr != DD_OK) {
        directdraw = nullptr;
        return fail(": couldn't query for the DirectDraw2 interface", hr, false);
    }
    // Normal cooperation shares the display with other programs and needs no window, hence the
    // null handle.
    hr = directdraw->SetCooperativeLevel(HWND(), DDSCL_NORMAL);
    if (hr != DD_OK) return fail(": could not set normal cooperation level on window", hr, true);
    DDSURFACEDESC d;
    clear_desc(d);
    d.dwFlags = DDSD_CAPS;
    // The primary is the visible screen, so its size and format are those of the current display
    // mode and must not be given here.
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = directdraw->CreateSurface(&d, &primary_surface, nullptr);
    if (hr != DD_OK) return fail(": couldn't create primary surface", hr, true);
    clear_desc(primary_desc);
    hr = primary_surface->GetSurfaceDesc(&primary_desc);
    if (hr != DD_OK) return fail(": failed to get surface description", hr, true);
    // Needs primary_desc from the call just before, as the format is worked out from it and the
    // DC.
    primary_format = find_display_depth(dc, primary_desc);
    hr = directdraw->CreateClipper(0, &clipper, nullptr);
    if (hr != DD_OK) return fail(": couldn't create clipper", hr, true);
    // The clipper follows the window's visible region, which keeps blits to the primary off other
    // windows.
    hr = clipper->SetHWnd(0, window);
    if (hr != DD_OK) return fail(": couldn't associate window with clipper", hr, true);
    hr = primary_surface->SetClipper(clipper);
    if (hr != DD_OK) return fail(": couldn't set clipper into primary surface", hr, true);
    // The primary keeps the clipper from here on.
    drop(clipper);
    // Reads the bit count in primary_desc, so it cannot run before the description was fetched.
    find_hardware_support();
    if (use_directx) {
        RECT client{};
        GetClientRect(window, &client);
        recreate_offscreen_surfaces(client);
    }
    // The new surfaces hold no picture, so the next paint has to draw everything.
    full_repaint = 1;
    return 0;
}

// The old surface is dropped before the new one is asked for, which frees its video memory for the
// request. On failure first_surface is null and the result is -1.
int display_2d_image_class::create_first_offscreen_surface(const RECT& r) {
    static const char name[] = "display_2d_image_class::create_first_offscreen_surface";
    drop(first_surface);
    first_content = 0;
    if (!directdraw) return -1;
    // No pixel format is flagged, so the surface takes the format of the primary.
    offscreen_desc(first_desc, r);
    const HRESULT hr = directdraw->CreateSurface(&first_desc, &first_surface, nullptr);
    if (hr != DD_OK) {
        first_surface = nullptr;
        if (norva_log_debug().live())
            norva_log_debug() << name << ": failed to create local video memory surface of size " << r.right - r.left
                              << "x" << r.bottom - r.top << ", error is " << directdraw_error_name(hr) << norva_log_eol;
        return -1;
    }
    return 0;
}

// With want_uyvy set, only a UYVY surface is tried. Otherwise one in the primary's format is tried
// first, and UYVY follows if that failed and uyvy_allowed is set. second_format tells the caller
// which one it got.
int display_2d_image_class::create_second_offscreen_surface(const RECT& r, int32_t want_uyvy, int32_t uyvy_allowed) {
    static const char name[] = "display_2d_image_class::create_second_offscreen_surface";
    drop(second_surface);
    second_format = DISPLAY_DEPTH_UNSUPPORTED;
    second_content = yuv_second_failed = rgb_second_failed = 0;
    if (!directdraw) return -1;
    if (!want_uyvy) {
        offscreen_desc(second_desc, r);
        const HRESULT hr = directdraw->CreateSurface(&second_desc, &second_surface, nullptr);
        if (hr == DD_OK) {
            second_format = primary_format;
        } else {
            second_surface = nullptr;
            // Stays set even when the UYVY attempt below succeeds, until the surface is next
            // created or released.
            rgb_second_failed = 1;
            if (norva_log_debug().live())
                norva_log_debug() << name << ": failed to create system memory surface of size " << r.right - r.left
                                  << "x" << r.bottom - r.top << ", error is " << directdraw_error_name(hr)
                                  << norva_log_eol;
        }
    }
    if ((!second_surface && uyvy_allowed) || want_uyvy) {
        // The description is built afresh because a failed attempt above has already used it, and
        // this one adds an explicit pixel format.
        offscreen_desc(second_desc, r);
        second_desc.dwFlags |= DDSD_PIXELFORMAT;
        second_desc.ddpfPixelFormat.dwSize = sizeof second_desc.ddpfPixelFormat;
        second_desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        second_desc.ddpfPixelFormat.dwFourCC = FOURCC_UYVY;
        // UYVY packs two pixels into four bytes, which makes 16 bits per pixel.
        second_desc.ddpfPixelFormat.dwRGBBitCount = 16;
        const HRESULT hr = directdraw->CreateSurface(&second_desc, &second_surface, nullptr);
        if (hr == DD_OK) {
            second_format = DISPLAY_DEPTH_UYVY;
            if (norva_log_debug().live())
                norva_log_debug() << name << ": succeeded in creating UYVY surface with size " << second_desc.dwWidth
                                  << " x " << second_desc.dwHeight << norva_log_eol;
        } else {
            second_surface = nullptr;
            yuv_second_failed = 1;
            second_format = DISPLAY_DEPTH_UNSUPPORTED;
            norva_log_error() << name << ": failed to create UYVY local video memory surface of size "
                              << second_desc.dwWidth << " x " << second_desc.dwHeight << ", error is "
                              << directdraw_error_name(hr) << norva_log_eol;
        }
    }
    return second_surface ? 0 : -1;
}

// Releases the three offscreen surfaces but makes only the first again; the second and the icons
// surface are left to their own create functions.
int display_2d_image_class::recreate_offscreen_surfaces(const RECT& r) {
    release_offscreen_surfaces();
    return create_first_offscreen_surface(r);
}

// Covers three cases: a surface whose geometry icon changed has that one cell redrawn, an existing
// one is kept as it is, and a missing one is created, filled with the key colour and drawn cell by
// cell.
int display_2d_image_class::create_icons_surface(HDC dc) {
    static const char name[] = "display_2d_image_class::create_icons_surface";
    if (!primary_surface || !first_surface) return -1;
    if (!dc) {
        norva_log_info() << name << ": pointer to DC passed in NULL" << norva_log_eol;
        return -1;
    }
    // A failed fill or DC gives up the surface until the offscreen surfaces
    // are next released.
    auto give_up = [&](const char* message, HRESULT hr) {
        norva_log_info() << name << message << ", error is " << directdraw_error_name(hr) << norva_log_eol;
        drop(icons_surface);
        icons_failed = 1;
        return -1;
    };
    auto draw = [&](HDC surface_dc, int32_t i) {
        // Index 10 prefers the separate geometry icon and falls back to the list's entry 10 when
        // there is none. Without an icon the cell keeps the key colour and so shows nothing when
        // blitted with the key.
        HICON icon = i == 10 && geometry_icon ? geometry_icon : icons_list ? icons_list->get_icon_by_index(i) : HICON();
        if (!icon) {
            if (norva_log_debug().live())
                norva_log_debug() << name << (i == 10 ? ": No geometry icon for index " : ": No icon for index ") << i
                                  << norva_log_eol;
            return;
        }
        if (draw_icon_with_mask(surface_dc, icon_cells[i].x, icon_cells[i].y, icon) != 0)
            norva_log_info() << name << ": error drawing icon " << i << " on DirectX surface." << norva_log_eol;
    };
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour_key;
    if (icons_surface && geometry_icon_changed) {
        geometry_icon_changed = 0;
        RECT cell{icon_cells[10].x, icon_cells[10].y, icon_cells[10].x + icon_cells[10].width,
                  icon_cells[10].y + icon_cells[10].height};
        // The cell is filled with the key first, or the old icon would show through where the new
        // one is transparent.
        HRESULT hr = icons_surface->Blt(&cell, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        if (hr != DD_OK) return give_up(": failed to fill icons surface with magenta", hr);
        HDC surface_dc{};
        hr = icons_surface->GetDC(&surface_dc);
        if (hr != DD_OK) return give_up(": failed to get icons surface DC for drawing ICONS", hr);
        draw(surface_dc, 10);
        // The surface is locked while its DC is out, so it has to be given back before a blit can
        // use the surface.
        icons_surface->ReleaseDC(surface_dc);
        return 0;
    }
    if (icons_surface) return 0;
    if (icons_failed) return -1;
    switch (primary_desc.ddpfPixelFormat.dwRGBBitCount) {
    case 8: colour_key = 253; break;
    // A green mask of 0x3E0 means 5-5-5, where full red and blue make 0x7C1F; with 5-6-5 the same
    // magenta is 0xF81F. Depths other than 8 and 16 keep the colour_key already held.
    case 16: colour_key = primary_desc.ddpfPixelFormat.dwGBitMask == 0x3E0 ? 0x7C1F : 0xF81F; break;
    default: break;
    }
    // The fill is the key of this depth, not the one set before.
    fx.dwFillColor = colour_key;
    int32_t w = 0, h = 0;
    if (icons_list) icons_list->get_marker_icon_size(&w, &h);
    // Cells run three to a row. With 32 x 32 icons, index 10 lands in column 1 of row 3, at x 32
    // and y 96.
    for (int32_t i = 0; i < canvas_marker_count; ++i) icon_cells[i] = region_rect(w, h, (i % 3) * w, (i / 3) * h);
    clear_desc(icons_desc);
    icons_desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_CKSRCBLT;
    icons_desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    icons_desc.dwWidth = static_cast<DWORD>(3 * w);
    // Five rows of three give 15 cells, so canvas_marker_count must not go beyond that without a
    // taller surface.
    icons_desc.dwHeight = static_cast<DWORD>(5 * h);
    // Equal low and high values make the key a single colour.
    icons_desc.ddckCKSrcBlt = DDCOLORKEY{colour_key, colour_key};
    HRESULT hr = directdraw->CreateSurface(&icons_desc, &icons_surface, nullptr);
    if (hr != DD_OK) {
        icons_surface = nullptr;
        norva_log_info() << name << ": failed to create local video memory surface of size " << 3 * w << "x" << 5 * h
                         << ", error is " << directdraw_error_name(hr) << norva_log_eol;
        // Unlike give_up, this leaves icons_failed clear, so the next call tries the creation
        // again.
        return -1;
    }
    RECT all{0, 0, 3 * w, 5 * h};
    hr = icons_surface->Blt(&all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    if (hr != DD_OK) return give_up(": failed to fill icons surface with magenta", hr);
    HDC surface_dc{};
    hr = icons_surface->GetDC(&surface_dc);
    if (hr != DD_OK) return give_up(": failed to get icons surface DC for drawing ICONS", hr);
    for (int32_t i = 0; i < canvas_marker_count; ++i) draw(surface_dc, i);
    icons_surface->ReleaseDC(surface_dc);
    return 0;
}

int display_2d_image_class::restore_directx_surfaces(HWND window, HDC dc) {
    static const char name[] = "display_2d_image_class::restore_directx_surfaces()";
    if (!primary_surface) {
        norva_log_error() << name << ": Can't restore NULL surface" << norva_log_eol;
        return -1;
    }
    // The primary is restored first. If that fails for whatever reason, the whole chain is
    // released and set up anew; a changed display mode differs only in what is logged.
    const HRESULT hr = primary_surface->Restore();
    if (hr != DD_OK) {
        if (hr == DDERR_WRONGMODE) {
            if (norva_log_debug().live())
                norva_log_debug() << name << ": display mode changed.  Recreating direct draw surfaces"
                                  << norva_log_eol;
        } else {
            norva_log_error() << name << ": random failure to restore directx surfaces" << norva_log_eol;
        }
        release_directx();
        return setup_directx(window, dc);
    }
    // A lost surface has lost its picture too, so the offscreen surfaces are made again at the
    // window's present size instead of being restored.
    if ((first_surface && first_surface->IsLost() != DD_OK) || (second_surface && second_surface->IsLost() != DD_OK)) {
        RECT client{};
        GetClientRect(window, &client);
        recreate_offscreen_surfaces(client);
    }
    return 0;
}
