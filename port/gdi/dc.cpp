// Device contexts: the display DC for queries, memory DCs with their
// selected objects, modes, clip region, saved states and palettes.
#include <cstring>
#include <utility>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/escape_responder.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {

// Keeps each device context as a shared dc_obj behind an integer handle, holding its selections,
// modes and clip in one copyable state, s. The calls that read or change a DC look it up here
// first and leave with their failure value when the result is null. Drawing code then asks
// dc_visible where it may paint and dc_pixels which bitmap to write and at what offset. make_dc
// builds the DCs, and window_dc_make turns one into a window's DC by setting its use, window, clip
// and store. Such a DC must go back through window_dc_free, since DeleteDC refuses it.
std::shared_ptr<dc_obj> dc_get(win::HDC dc) {
    static const char name[] = "port::gdi::dc_get";
    std::shared_ptr<dc_obj> d = handle_get<dc_obj>(dc.id(), handle_kind::dc);
    if (!d) log_line(log_level::error, name, "no such DC %#x", dc.id());
    return d;
}

// Works in DC coordinates and starts from one of three bases: the bitmap of a memory DC, the
// system clip of a window DC, or the whole screen. The selected clip region is then intersected
// with it. A memory DC without a bitmap keeps the zero bounds and so yields an empty list.
std::vector<RECT> dc_visible(const dc_obj& d) {
    RECT bounds{0, 0, 0, 0};
    if (d.memory && d.s.bitmap) {
        bounds.right = d.s.bitmap->width;
        bounds.bottom = d.s.bitmap->height;
    } else if (d.use != dc_obj::no_window) {
        std::vector<RECT> base = d.system_clip;
        // Never past the store, which may have shrunk since the DC was made.
        std::shared_ptr<surface_obj> sf = d.surface.lock();
        // The store's rectangle is moved by minus the origin to bring it into DC coordinates. With
        // origin (3, 22) and a 200x100 store it is (-3, -22) to (197, 78). If the store is gone
        // the system clip is returned uncut, but dc_pixels then gives no bitmap to draw on.
        if (sf && sf->bitmap) {
            RECT store{-d.origin.x, -d.origin.y, sf->bitmap->width - d.origin.x, sf->bitmap->height - d.origin.y};
            base = region_combine(base, std::vector<RECT>{store}, win::RGN_AND);
        }
        // The clipped flag, not an empty list, decides this: an empty clip region hides
        // everything, while no clip region hides nothing.
        if (!d.s.clipped) return base;
        return region_combine(d.s.clip, base, win::RGN_AND);
    } else if (!d.memory) {
        screen_settings s = screen_current();
        bounds.right = s.width;
        bounds.bottom = s.height;
    }
    std::vector<RECT> whole{bounds};
    // An empty base must return no rectangles at all, or callers would receive one of zero size.
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return {};
    if (!d.s.clipped) return whole;
    return region_combine(d.s.clip, whole, win::RGN_AND);
}

// Takes a rectangle in DC coordinates and adds ox and oy to get store coordinates. The sums are
// made in 64 bits and then narrowed to LONG, so callers clip to the visible box first.
void dc_target::touch(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
    if (!surface && !drawn_log) return;
    const RECT r{static_cast<LONG>(left + ox), static_cast<LONG>(top + oy), static_cast<LONG>(right + ox),
                 static_cast<LONG>(bottom + oy)};
    // Empty rectangles stay out of the log, though surface_touch below is still called with them.
    if (drawn_log && r.left < r.right && r.top < r.bottom) drawn_log->push_back(r);
    if (surface) surface_touch(*surface, r);
}

// Gives the bitmap to draw on and the offset from DC to bitmap coordinates. The result holds
// shared references, so bitmap and store stay alive while the caller draws, even if the window
// drops them meanwhile. A result without a bitmap means there is nothing to draw on, and painters
// must test for that.
dc_target dc_pixels(const dc_obj& d) {
    dc_target t;
    t.drawn_log = d.drawn_log;
    if (d.memory) {
        t.b = d.s.bitmap;
        return t;
    }
    // The display DC (CreateDC("DISPLAY")) answers queries and draws
    // nothing: the screen is composed from the top-level stores only when
    // shown or grabbed, so there is no screen surface to draw into.
    if (d.use == dc_obj::no_window) return t;
    t.surface = d.surface.lock();
    // A fresh target is returned here instead of t, so that the drawn log is dropped as well and
    // nothing is noted for a store that is gone.
    if (!t.surface || !t.surface->bitmap) return dc_target{};
    t.b = t.surface->bitmap;
    t.ox = d.origin.x;
    t.oy = d.origin.y;
    return t;
}

// Only a memory DC answers with its bitmap's own format; window and display DCs report the
// screen's.
pixel_format dc_format(const dc_obj& d) {
    if (d.memory && d.s.bitmap) return d.s.bitmap->format();
    return screen_pixel_format();
}

}  // namespace gdi

namespace win {
namespace {

using gdi::dc_obj;

// Each default is set as a pair: the shared object that drawing uses and the handle id that
// GetCurrentObject or SelectPalette gives back. Code that changes one must change the other. Only
// a memory DC starts with a bitmap, the stock one, which dc_reselect ignores so that many DCs can
// hold it at once.
HDC make_dc(bool memory) {
    const gdi::stock_set& st = gdi::stock();
    auto d = std::make_shared<dc_obj>();
    d->memory = memory;
    d->s.brush = st.white;
    d->s.brush_id = st.white_brush;
    d->s.palette = st.palette;
    d->s.palette_id = st.default_palette;
    d->s.pen = st.black;
    d->s.pen_id = st.black_pen;
    d->s.font = gdi::text_default_font();
    d->s.font_id = gdi::text_stock_font();
    if (memory) {
        d->s.bitmap = st.bitmap;
        d->s.bitmap_id = st.default_bitmap;
    }
    return HDC(gdi::enter(handle_kind::dc, std::move(d)));
}

// Classifies what can really be painted, after cutting to the bounds, so a clip region wholly
// outside the bitmap counts as empty.
int visible_type(const dc_obj& d) { return gdi::region_type(gdi::dc_visible(d)); }

}  // namespace

}  // namespace win

namespace gdi {

// Keeps selected_dc of a bitmap equal to the id of the DC that holds it, and 0 when none does. The
// old bitmap is released before the new one is claimed: if both are the same bitmap, as when
// RestoreDC brings back an unchanged selection, it ends up claimed. The reverse order would leave
// it marked free. Either pointer may be null.
void dc_reselect(uint32_t dc_id, bitmap_obj* old_bitmap, bitmap_obj* new_bitmap) {
    if (old_bitmap && !old_bitmap->stock && old_bitmap->selected_dc == dc_id) old_bitmap->selected_dc = 0;
    if (new_bitmap && !new_bitmap->stock) new_bitmap->selected_dc = dc_id;
}

namespace {

dc_obj::use_t use_of(window_dc_use use) { return use == window_dc_use::paint_dc ? dc_obj::paint_dc : dc_obj::get_dc; }

}  // namespace

// Builds a plain display DC and then binds it to the window. The DC refers to the store weakly, so
// it does not keep the store alive; dc_visible and dc_pixels look it up again at each use. The
// origin is the place of DC point (0, 0) inside the store.
win::HDC window_dc_make(window_dc_use use, uint32_t window, std::vector<RECT> system_clip,
                        std::shared_ptr<surface_obj> surface, win::POINT origin) {
    static const char name[] = "port::gdi::window_dc_make";
    win::HDC dc = win::make_dc(false);
    std::shared_ptr<dc_obj> d = dc ? dc_get(dc) : nullptr;
    if (!d) {
        log_line(log_level::error, name, "no DC for window %#x", window);
        return nullptr;
    }
    d->use = use_of(use);
    d->window = window;
    d->system_clip = std::move(system_clip);
    d->surface = surface;
    d->origin = origin;
    return dc;
}

bool window_dc_free(win::HDC dc, window_dc_use use, uint32_t window) {
    static const char name[] = "port::gdi::window_dc_free";
    std::shared_ptr<dc_obj> d = dc_get(dc);
    if (!d) return false;
    // Both the kind and the window must match, so a DC from BeginPaint cannot be given back as a
    // GetDC one, nor through another window. On a mismatch the DC stays alive and usable.
    if (d->use != use_of(use) || d->window != window) {
        log_line(log_level::error, name, "DC %#x is not the %s DC of window %#x", dc.id(),
                 use == window_dc_use::paint_dc ? "paint" : "GetDC", window);
        SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    // The deletion is counted only once the handle has really been removed.
    if (!handle_remove(dc.id(), handle_kind::dc)) return false;
    count_deleted();
    return true;
}

}  // namespace gdi

namespace win {

// The driver name must match exactly, including case; the other three arguments are ignored. The
// result has no window, so it answers queries and DeleteDC may free it.
HDC CreateDC(const char* driver, const char* device, const char* output, const void* init) {
    static const char name[] = "port::CreateDC";
    if (!driver || std::strcmp(driver, "DISPLAY") != 0) {
        log_line(log_level::error, name, "only the \"DISPLAY\" driver (\"%s\" asked)", driver ? driver : "");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return make_dc(false);
}

// A null handle is accepted and stands for the screen, while any other must name a live DC.
// Nothing is copied from that DC: the new one starts with the defaults and the stock bitmap.
HDC CreateCompatibleDC(HDC dc) {
    if (dc && !gdi::dc_get(dc)) return nullptr;
    return make_dc(true);
}

BOOL DeleteDC(HDC dc) {
    static const char name[] = "port::DeleteDC";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (d->use != dc_obj::no_window) {
        // Its window gives it back (ReleaseDC, EndPaint).
        log_line(log_level::error, name, "DC %#x belongs to window %#x", dc.id(), d->window);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The bitmap is released before the handle goes, or its selected_dc would keep naming a DC
    // that no longer exists.
    gdi::dc_reselect(dc.id(), d->s.bitmap.get(), nullptr);
    if (!handle_remove(dc.id(), handle_kind::dc)) return FALSE;
    gdi::count_deleted();
    return TRUE;
}

// Hands back the stored ids without looking them up or taking a reference.
HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    static const char name[] = "port::GetCurrentObject";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return nullptr;
    switch (type) {
    case OBJ_BITMAP:
        return HGDIOBJ(d->s.bitmap_id);
    case OBJ_BRUSH:
        return HGDIOBJ(d->s.brush_id);
    case OBJ_PAL:
        return HGDIOBJ(d->s.palette_id);
    case OBJ_PEN:
        return HGDIOBJ(d->s.pen_id);
    case OBJ_FONT:
        return HGDIOBJ(d->s.font_id);
    default:
        log_line(log_level::error, name, "no object type %u", type);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Pushes a copy of the whole state and returns the new depth, counted from 1, so 0 is left to mean
// failure. The copy shares the selected objects and keeps them alive until it is restored or
// dropped.
int SaveDC(HDC dc) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    d->saved.push_back(d->s);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    static const char name[] = "port::RestoreDC";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    int levels = static_cast<int>(d->saved.size());
    // A positive number names a level from the bottom, a negative one counts back from the newest.
    // With three saved, -1 gives 3 + 1 - 1 = 3 and -3 gives 1, while 0 and -4 fall outside 1 to 3
    // and are refused.
    int level = saved < 0 ? levels + 1 + saved : saved;
    if (level < 1 || level > levels) {
        log_line(log_level::error, name, "no saved state %d (%d saved)", saved, levels);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The state is moved out first because the resize destroys it along with the newer ones.
    // Restoring level 2 of 3 leaves one saved state.
    gdi::dc_state back = std::move(d->saved[static_cast<size_t>(level - 1)]);
    d->saved.resize(static_cast<size_t>(level - 1));
    // This must come before s is overwritten, while the outgoing bitmap can still be reached.
    gdi::dc_reselect(dc.id(), d->s.bitmap.get(), back.bitmap.get());
    d->s = std::move(back);
    return TRUE;
}

// The answers describe the screen whichever DC is passed, so a memory DC gets the same values
// whatever bitmap it holds.
int GetDeviceCaps(HDC dc, int index) {
    static const char name[] = "port::GetDeviceCaps";
    if (!gdi::dc_get(dc)) return 0;
    screen_settings s = screen_current();
    bool palette = gdi::screen_is_palette();
    // A nonzero reported_bits overrides the real depth for BITSPIXEL alone; the palette answers
    // still follow the actual screen.
    int bits = s.reported_bits ? s.reported_bits : gdi::screen_pixel_format().bpp;
    switch (index) {
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZRES:
        return s.width;
    case VERTRES:
        return s.height;
    case BITSPIXEL:
        return bits;
    case PLANES:
        return 1;
    case NUMCOLORS:
        // The 20 are the static entries 0 to 9 and 246 to 255, which RealizePalette leaves
        // untouched.
        return palette ? 20 : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return s.dpi;
    case SIZEPALETTE:
        return palette ? 256 : 0;
    default:
        log_line(log_level::debug, name, "index %d not answered", index);
        return 0;
    }
}

int ExtEscape(HDC dc, int escape, int in_size, const char* in, int out_size, char* out) {
    static const char name[] = "port::ExtEscape";
    // An installed responder receives the arguments unchanged and its answer is final. The DC
    // handle is not looked up first, so checking it is left to the responder.
    if (const escape_responder* r = escape_responder_in_force()) return (*r)(dc, escape, in_size, in, out_size, out);
    // No escape is supported: the technology query (20) and the direct-blit
    // escape (317) answer 0, so callers take their plain GDI paths.
    log_line(log_level::debug, name, "escape %d not supported", escape);
    return 0;
}

// Returns the previous mode; 0 is free to mean failure because neither valid mode is 0.
int SetBkMode(HDC dc, int mode) {
    static const char name[] = "port::SetBkMode";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    if (mode != TRANSPARENT && mode != OPAQUE) {
        log_line(log_level::error, name, "no mode %d", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = d->s.bk_mode;
    d->s.bk_mode = mode;
    gdi::record(*d, "SetBkMode %s", mode == TRANSPARENT ? "transparent" : "opaque");
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->s.bk_colour;
    // Stored in COLORREF order with the top byte cut off, so 0x020000FF becomes 0x0000FF. The
    // painter converts it with rgb_of when drawing. Cells of value 1 in a monochrome brush take
    // this colour.
    d->s.bk_colour = colour & 0xFFFFFF;
    gdi::record(*d, "SetBkColor #%06x", gdi::rgb_of(colour));
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->s.text_colour;
    // Besides text, this colour fills the cells of value 0 in a monochrome brush.
    d->s.text_colour = colour & 0xFFFFFF;
    gdi::record(*d, "SetTextColor #%06x", gdi::rgb_of(colour));
    return old;
}

int SetROP2(HDC dc, int mode) {
    static const char name[] = "port::SetROP2";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    // The range matters beyond this call: rop3_of reads mode - 1 as a four-bit truth table, so 1
    // to 16 are the values that have a meaning.
    if (mode < R2_BLACK || mode > R2_WHITE) {
        log_line(log_level::error, name, "no mode %d", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = d->s.rop2;
    d->s.rop2 = mode;
    gdi::record(*d, "SetROP2 %d", mode);
    return old;
}

int SetStretchBltMode(HDC dc, int mode) {
    static const char name[] = "port::SetStretchBltMode";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    if (mode < BLACKONWHITE || mode > HALFTONE) {
        log_line(log_level::error, name, "no mode %d", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = d->s.stretch_mode;
    d->s.stretch_mode = mode;
    return old;
}

// Polygon reads this mode each time it fills, so a change affects later calls and not what is
// already drawn.
int SetPolyFillMode(HDC dc, int mode) {
    static const char name[] = "port::SetPolyFillMode";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    if (mode != ALTERNATE && mode != WINDING) {
        log_line(log_level::error, name, "no mode %d", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = d->s.fill_mode;
    d->s.fill_mode = mode;
    gdi::record(*d, "SetPolyFillMode %s", mode == WINDING ? "winding" : "alternate");
    return old;
}

int SelectClipRgn(HDC dc, HRGN region) {
    static const char name[] = "port::SelectClipRgn";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return ERROR;
    // A null region removes the clip altogether, which differs from selecting an empty region. An
    // unknown handle, by contrast, leaves the present clip as it was.
    if (!region) {
        d->s.clipped = false;
        d->s.clip.clear();
        return visible_type(*d);
    }
    auto r = handle_get<gdi::region_obj>(region.id(), handle_kind::region);
    if (!r) {
        log_line(log_level::error, name, "no such region %#x", region.id());
        return ERROR;
    }
    // The DC keeps a copy: the caller may change or delete its region.
    d->s.clipped = true;
    d->s.clip = r->rects;
    return visible_type(*d);
}

int GetClipBox(HDC dc, RECT* out) {
    static const char name[] = "port::GetClipBox";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return ERROR;
    if (!out) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // Box and type are taken from the same list, so they describe the same moment.
    std::vector<RECT> v = gdi::dc_visible(*d);
    *out = gdi::region_box(v);
    return gdi::region_type(v);
}

BOOL PtVisible(HDC dc, int x, int y) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    // Right and bottom edges are outside: on an unclipped bitmap 10 pixels wide, x = 9 is visible
    // and x = 10 is not. The loop keeps the returned list alive until it ends.
    for (const RECT& r : gdi::dc_visible(*d))
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
    return FALSE;
}

// Changes the selection only; screen colours stay as they are until RealizePalette. The background
// flag is ignored. An unknown palette leaves the old one selected.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background) {
    static const char name[] = "port::SelectPalette";
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return nullptr;
    auto p = handle_get<gdi::palette_obj>(palette.id(), handle_kind::palette);
    if (!p) {
        log_line(log_level::error, name, "no such palette %#x", palette.id());
        return nullptr;
    }
    HPALETTE old(d->s.palette_id);
    d->s.palette = std::move(p);
    d->s.palette_id = palette.id();
    return old;
}

UINT RealizePalette(HDC dc) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return GDI_ERROR;
    // Only the variable 8-bit screen has entries to give: 10 to 245.
    if (!gdi::screen_is_palette() || screen_current().format != screen_format::pal8 || d->s.palette->stock) return 0;
    const std::vector<PALETTEENTRY>& e = d->s.palette->entries;
    const uint32_t* sys = gdi::system_palette();
    // Packs a colour as 0xRRGGBB, the layout of the system palette, so red 255, green 128, blue 0
    // gives 0xFF8000 and can be compared directly.
    auto rgb = [](const PALETTEENTRY& p) {
        return (static_cast<uint32_t>(p.peRed) << 16) | (static_cast<uint32_t>(p.peGreen) << 8) | p.peBlue;
    };
    UINT written = 0;
    // This path returns 236, the number of entries from 10 to 245; the palette's first and last
    // ten are skipped.
    if (e.size() == 256) {
        // A full palette keeps its indices: entry i of 10-245 goes to system entry i.
        for (int i = 10; i <= 245; ++i, ++written) gdi::system_palette_write(i, rgb(e[static_cast<size_t>(i)]));
        return written;
    }
    // A shorter palette is packed from entry 10 upwards, skipping colours the static entries
    // already show. If the second of three colours is a static one, the others land in 10 and 11
    // and the result is 2. Colours left over after entry 245 are dropped.
    int next = 10;
    for (const PALETTEENTRY& p : e) {
        if (next > 245) break;
        bool matches_static = false;
        // PC_NOCOLLAPSE asks for an entry of its own, so such a colour is written even when a
        // static one equals it.
        if (!(p.peFlags & PC_NOCOLLAPSE)) {
            for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
                matches_static = matches_static || sys[i] == rgb(p);
        }
        if (matches_static) continue;
        gdi::system_palette_write(next++, rgb(p));
        ++written;
    }
    return written;
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out) {
    if (!gdi::dc_get(dc)) return 0;
    if (!gdi::screen_is_palette()) return 0;
    // Without a buffer the call reports the palette's size.
    if (!out) return 256;
    const uint32_t* sys = gdi::system_palette();
    UINT done = 0;
    // Stops at the end of the palette or of the request, whichever comes first: start 250 with
    // count 10 fills 6 entries. A start of 256 or more fills none.
    for (UINT i = start; i < 256 && done < count; ++i, ++done)
        out[done] = PALETTEENTRY{static_cast<BYTE>(sys[i] >> 16), static_cast<BYTE>(sys[i] >> 8), static_cast<BYTE>(sys[i]), 0};
    return done;
}

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return CLR_INVALID;
    gdi::pixel_format f = gdi::dc_format(*d);
    // Encoding and decoding again yields the colour that survives storage in the DC's format. The
    // byte order is swapped on the way in and back on the way out.
    return gdi::colorref_of(f.decode(f.encode(gdi::rgb_of(colour))));
}

}  // namespace win
namespace {
// A local static is built on first use, so a responder can be set even while other globals are
// still being initialised.
escape_responder& escape_responder_slot() {
    static escape_responder r;
    return r;
}
}  // namespace

void escape_responder_set(escape_responder responder) { escape_responder_slot() = std::move(responder); }

// Points into the slot, not at a copy, so a later escape_responder_set changes what the pointer
// shows. An empty responder counts as none, which puts ExtEscape back to answering 0.
const escape_responder* escape_responder_in_force() {
    const escape_responder& r = escape_responder_slot();
    return r ? &r : nullptr;
}

}  // namespace port
