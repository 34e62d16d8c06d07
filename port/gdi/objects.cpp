// GDI objects through any handle: stock objects, and DeleteObject,
// GetObject and SelectObject through one table of each kind's operations;
// brushes and palettes.
#include <algorithm>
#include <cstring>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {

// Makes the stock objects and serves the calls that accept a handle of any GDI kind, along with
// creating brushes and palettes. DeleteObject, GetObject and SelectObject take the kind from the
// handle, find its row in k_object_ops through ops_of and call the row's function, so the rules of
// each kind sit in the small functions above the table. Created objects go through gdi::enter,
// which counts them, and DeleteObject counts them out again; the stock ones bypass both. The stock
// set is built on first use, and is_stock keeps its handles from being deleted.
const stock_set& stock() {
    // Initialising a function-local static runs the lambda once, even if several threads arrive
    // together. The set is held by a plain pointer, so no destructor takes it away at exit while
    // other code still uses it.
    static const stock_set* s = [] {
        static const char name[] = "port::GetStockObject";
        stock_set* out = new stock_set;
        auto brush = [&](brush_obj::kind_t kind, uint32_t rgb) {
            auto b = std::make_shared<brush_obj>();
            b->kind = kind;
            b->colour = rgb;
            b->stock = true;
            return b;
        };
        // Kept as a pointer as well as a handle, so that code needing the object itself can share
        // it without a lookup; the black brush below is reachable through its handle alone.
        out->white = brush(brush_obj::solid, 0xFFFFFF);
        out->white_brush = handle_insert(handle_kind::brush, out->white);
        out->black_brush = handle_insert(handle_kind::brush, brush(brush_obj::solid, 0));
        out->null_brush = handle_insert(handle_kind::brush, brush(brush_obj::null, 0));
        auto pen = [&](uint32_t rgb, win::UINT style) {
            auto p = std::make_shared<pen_obj>();
            p->colour = rgb;
            p->style = style;
            p->stock = true;
            return p;
        };
        out->black = pen(0, win::PS_SOLID);
        out->black_pen = handle_insert(handle_kind::pen, out->black);
        out->white_pen = handle_insert(handle_kind::pen, pen(0xFFFFFF, win::PS_SOLID));
        out->null_pen = handle_insert(handle_kind::pen, pen(0, win::PS_NULL));
        out->palette = std::make_shared<palette_obj>();
        out->palette->stock = true;
        const uint32_t* t = halftone_table();
        // Takes ten entries from each end of the table, which makes a 20-entry palette: table
        // index 246 becomes palette entry 10. Each 0x00RRGGBB value is split into bytes, so
        // 0x112233 gives red 0x11, green 0x22 and blue 0x33.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
            out->palette->entries.push_back(win::PALETTEENTRY{static_cast<win::BYTE>(t[i] >> 16),
                                                              static_cast<win::BYTE>(t[i] >> 8),
                                                              static_cast<win::BYTE>(t[i]), 0});
        out->default_palette = handle_insert(handle_kind::palette, out->palette);
        out->bitmap = std::make_shared<bitmap_obj>();
        out->bitmap->width = out->bitmap->height = 1;
        out->bitmap->bpp = 1;
        out->bitmap->stride = 2;
        out->bitmap->stock = true;
        out->bitmap->top_down = true;
        out->bitmap->table = {0x000000, 0xFFFFFF};
        // One row of stride 2 is the whole bitmap. The memory has to come from the malloc family
        // because free_deleter, with no release call set, hands it to std::free.
        out->bitmap->pixels.reset(static_cast<uint8_t*>(std::calloc(2, 1)));
        out->default_bitmap = handle_insert(handle_kind::bitmap, out->bitmap);
        if (!out->white_brush || !out->black_brush || !out->null_brush || !out->default_palette ||
            !out->default_bitmap || !out->bitmap->pixels || !out->black_pen || !out->white_pen || !out->null_pen)
            log_line(log_level::error, name, "the stock objects could not all be made");
        return out;
    }();
    return *s;
}

}  // namespace gdi

namespace win {
namespace {

using gdi::dc_obj;

// Compares handles and not the objects' stock flags, so one test serves each kind without a typed
// lookup.
bool is_stock(uint32_t id) {
    const gdi::stock_set& s = gdi::stock();
    return id == s.white_brush || id == s.black_brush || id == s.null_brush || id == s.default_palette ||
           id == s.default_bitmap || id == s.black_pen || id == s.white_pen || id == s.null_pen ||
           gdi::text_is_stock_font(id);
}

// Copies what GetObject answers into out; its size, or 0 (logged, last
// error 87) when size is too small for it.
template <class T>
int answer(const T& value, int size, void* out, const char* noun) {
    static const char name[] = "port::GetObject";
    // A larger buffer is accepted and only the first sizeof(T) bytes are written. Callers deal
    // with a null out themselves before coming here.
    if (size < static_cast<int>(sizeof(T))) {
        log_line(log_level::error, name, "%d bytes are too few for a %s", size, noun);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(out, &value, sizeof(T));
    return static_cast<int>(sizeof(T));
}

// Bitmaps.

bool bitmap_may_delete(uint32_t id) {
    static const char name[] = "port::DeleteObject";
    auto b = handle_get<gdi::bitmap_obj>(id, handle_kind::bitmap);
    // The DC id is checked against the handle table because it may be left over from a DC that is
    // gone; such an id must not block the deletion.
    if (b && b->selected_dc && handle_kind_of(b->selected_dc) == handle_kind::dc) {
        log_line(log_level::error, name, "bitmap %#x is still selected into DC %#x", id, b->selected_dc);
        return false;
    }
    return true;
}

int bitmap_object(uint32_t id, int size, void* out) {
    auto b = handle_get<gdi::bitmap_obj>(id, handle_kind::bitmap);
    if (!b) return 0;
    // With no buffer the answer is the largest structure this bitmap can fill, so a caller can ask
    // for the size first and then call again.
    if (!out) return b->dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    BITMAP bm{};
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = static_cast<LONG>(b->stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bpp);
    // For a DIB this points at the live pixels, not a copy, so it is valid only as long as the
    // bitmap object exists.
    bm.bmBits = b->dib ? b->pixels.get() : nullptr;
    // A DIB asked for with a buffer too small for a DIBSECTION falls through to the plain BITMAP
    // answer, so callers that only know BITMAP work with both sorts.
    if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b->header;
        for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = b->masks[i];
        return answer(ds, size, out, "DIB section");
    }
    return answer(bm, size, out, "bitmap");
}

HGDIOBJ select_bitmap(HDC dc, dc_obj& d, uint32_t id) {
    static const char name[] = "port::SelectObject";
    auto b = handle_get<gdi::bitmap_obj>(id, handle_kind::bitmap);
    if (!b) return nullptr;
    if (!d.memory) {
        log_line(log_level::error, name, "bitmap %#x into DC %#x, which is no memory DC", id, dc.id());
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A bitmap can be in one memory DC at a time, though selecting it again into the same DC is
    // fine. The stock bitmap is exempt, since any number of DCs may hold it at once.
    if (!b->stock && b->selected_dc && b->selected_dc != dc.id() && handle_kind_of(b->selected_dc) == handle_kind::dc) {
        log_line(log_level::error, name, "bitmap %#x is already selected into DC %#x", id, b->selected_dc);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The old id is saved and dc_reselect is called while the DC still holds the old bitmap; after
    // the assignments below, the old handle would be lost and the old object possibly freed.
    HGDIOBJ old(d.s.bitmap_id);
    gdi::dc_reselect(dc.id(), d.s.bitmap.get(), b.get());
    d.s.bitmap = std::move(b);
    d.s.bitmap_id = id;
    return old;
}

// Palettes: the entry count.

int palette_object(uint32_t id, int size, void* out) {
    auto p = handle_get<gdi::palette_obj>(id, handle_kind::palette);
    if (!p) return 0;
    if (!out) return static_cast<int>(sizeof(WORD));
    return answer(static_cast<WORD>(p->entries.size()), size, out, "palette");
}

// Passes the handles on to SelectPalette, so both ways of selecting a palette share one
// implementation; only the result changes its handle type.
HGDIOBJ select_palette(HDC dc, dc_obj&, uint32_t id) { return HGDIOBJ(SelectPalette(dc, HPALETTE(id), FALSE).id()); }

// Brushes.

HGDIOBJ select_brush(HDC, dc_obj& d, uint32_t id) {
    return gdi::dc_select_into(id, handle_kind::brush, &d.s.brush, &d.s.brush_id);
}

// Regions: selecting one sets the clip region and, as on the platform,
// answers the type of the new clip region.

HGDIOBJ select_region(HDC dc, dc_obj&, uint32_t id) {
    // The result is a region type number dressed as a handle, so callers must not select it back
    // as they would the old object of another kind.
    return HGDIOBJ(static_cast<uint32_t>(SelectClipRgn(dc, HRGN(id))));
}

// Pens.

int pen_object(uint32_t id, int size, void* out) {
    auto p = handle_get<gdi::pen_obj>(id, handle_kind::pen);
    if (!p) return 0;
    if (!out) return static_cast<int>(sizeof(LOGPEN));
    // LOGPEN holds its width as a POINT of which only x counts, so y is given as 0.
    return answer(LOGPEN{p->style, POINT{p->width, 0}, gdi::colorref_of(p->colour)}, size, out, "pen");
}

HGDIOBJ select_pen(HDC, dc_obj& d, uint32_t id) {
    HGDIOBJ old = gdi::dc_select_into(id, handle_kind::pen, &d.s.pen, &d.s.pen_id);
    if (!old) return nullptr;
    // By now the slot holds the new pen, so the line describes what was just selected and not what
    // it replaced.
    gdi::record(d, "SelectObject pen %s/%d/#%06x", d.s.pen->style == PS_DOT ? "dot" : "solid", d.s.pen->width,
                d.s.pen->colour);
    return old;
}

// What DeleteObject, GetObject and SelectObject do with each kind of
// object. A kind without a row is no GDI object; a null entry means the
// call has nothing to do (deleting) or refuses the kind.
struct object_ops {
    handle_kind kind;
    // Whether the object may leave the table now (false: logged).
    bool (*may_delete)(uint32_t id);
    // The bytes written to out, or wanted when out is null; 0 on failure.
    int (*get_object)(uint32_t id, int size, void* out);
    // The object the DC had of that kind (what the kind answers); null on failure.
    HGDIOBJ (*select)(HDC dc, dc_obj& d, uint32_t id);
};

// Rows are found by kind, so their order does not matter, but each kind may have only one: ops_of
// stops at the first match. Icons have no row, which is why DeleteObject refuses an icon handle.
const object_ops k_object_ops[] = {
    {handle_kind::bitmap, bitmap_may_delete, bitmap_object, select_bitmap},
    {handle_kind::palette, nullptr, palette_object, select_palette},
    {handle_kind::brush, nullptr, nullptr, select_brush},
    {handle_kind::region, nullptr, nullptr, select_region},
    {handle_kind::pen, nullptr, pen_object, select_pen},
    {handle_kind::font, nullptr, gdi::text_font_object, gdi::text_select_font},
};

// Null covers both a dead handle and a live one of a kind without a row; callers report the two
// alike.
const object_ops* ops_of(uint32_t id) {
    handle_kind kind = handle_kind_of(id);
    for (const object_ops& o : k_object_ops)
        if (o.kind == kind) return &o;
    return nullptr;
}

}  // namespace

HGDIOBJ GetStockObject(int which) {
    static const char name[] = "port::GetStockObject";
    const gdi::stock_set& s = gdi::stock();
    switch (which) {
    case WHITE_BRUSH:
        return HGDIOBJ(s.white_brush);
    case BLACK_BRUSH:
        return HGDIOBJ(s.black_brush);
    case NULL_BRUSH:
        return HGDIOBJ(s.null_brush);
    case DEFAULT_PALETTE:
        return HGDIOBJ(s.default_palette);
    case WHITE_PEN:
        return HGDIOBJ(s.white_pen);
    case BLACK_PEN:
        return HGDIOBJ(s.black_pen);
    case NULL_PEN:
        return HGDIOBJ(s.null_pen);
    case DEFAULT_GUI_FONT:
        return HGDIOBJ(gdi::text_stock_font());
    default:
        log_line(log_level::error, name, "no stock object %d", which);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    static const char name[] = "port::DeleteObject";
    uint32_t id = object.id();
    const object_ops* ops = ops_of(id);
    if (!ops) {
        log_line(log_level::error, name, "no such object %#x", id);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Tested before may_delete, so deleting a stock object succeeds without effect even while it
    // is selected into a DC.
    if (is_stock(id)) return TRUE;
    if (ops->may_delete && !ops->may_delete(id)) return FALSE;
    // A brush or palette still selected somewhere lives on in its DC until deselected.
    if (!handle_remove(id, ops->kind)) {
        log_line(log_level::error, name, "no such object %#x", id);
        return FALSE;
    }
    // Reached only after the handle has really left the table, so each gdi::enter is matched by at
    // most one count here.
    gdi::count_deleted();
    return TRUE;
}

int GetObject(HGDIOBJ object, int size, void* out) {
    static const char name[] = "port::GetObject";
    uint32_t id = object.id();
    const object_ops* ops = ops_of(id);
    if (!ops || !ops->get_object) {
        log_line(log_level::error, name, "no bitmap, palette, pen or font %#x", id);
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return ops->get_object(id, size, out);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    static const char name[] = "port::SelectObject";
    // The reference is held until the row's function returns, which keeps the dc_obj alive through
    // the selection.
    std::shared_ptr<dc_obj> d = gdi::dc_get(dc);
    if (!d) return nullptr;
    uint32_t id = object.id();
    const object_ops* ops = ops_of(id);
    if (!ops || !ops->select) {
        log_line(log_level::error, name, "no such object %#x", id);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Both the handle and the state are passed because the rows differ: palettes and regions go
    // through calls that take the HDC, while brushes and pens change the state directly.
    return ops->select(dc, *d, id);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto b = std::make_shared<gdi::brush_obj>();
    b->kind = gdi::brush_obj::solid;
    // COLORREF has red in its low byte while brush_obj stores rgb with red on top, so the colour
    // is converted on the way in.
    b->colour = gdi::rgb_of(colour);
    return HBRUSH(gdi::enter(handle_kind::brush, std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP pattern) {
    static const char name[] = "port::CreatePatternBrush";
    auto src = handle_get<gdi::bitmap_obj>(pattern.id(), handle_kind::bitmap);
    if (!src) {
        log_line(log_level::error, name, "no such bitmap %#x", pattern.id());
        return nullptr;
    }
    // The brush keeps its own copy of the top-left 8 x 8 pixels, repeated
    // where the bitmap is smaller.
    auto b = std::make_shared<gdi::brush_obj>();
    b->kind = gdi::brush_obj::pattern;
    // Only a 1-bit device bitmap makes a mono brush. Its cells stay raw bits, so the DC's text and
    // background colours can be applied at painting time; a 1-bit DIB has colours of its own and
    // is decoded now.
    b->mono = src->bpp == 1 && !src->dib;
    gdi::pixel_format f = src->format();
    uint32_t row[8];
    for (int y = 0; y < 8; ++y) {
        int32_t n = std::min<int32_t>(8, src->width);
        // The modulo repeats short bitmaps: one 3 wide and 5 high fills columns 0 to 7 from pixels
        // 0, 1, 2, 0, 1, 2, 0, 1 and takes rows 5 to 7 from rows 0 to 2.
        gdi::row_read(*src, y % src->height, 0, n, row);
        for (int x = 0; x < 8; ++x) {
            uint32_t v = row[x % n];
            b->cells[y * 8 + x] = b->mono ? v : f.decode(v);
        }
    }
    return HBRUSH(gdi::enter(handle_kind::brush, std::move(b)));
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    static const char name[] = "port::CreatePalette";
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 || palette->palNumEntries > 256) {
        log_line(log_level::error, name, "palette refused: %s", !palette ? "none given" : "version or entry count");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<gdi::palette_obj>();
    // LOGPALETTE ends in a variable-length array, so the caller's memory must really hold
    // palNumEntries entries; they are copied, and the caller may free its structure afterwards.
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return HPALETTE(gdi::enter(handle_kind::palette, std::move(p)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    auto p = handle_get<gdi::palette_obj>(palette.id(), handle_kind::palette);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    UINT size = static_cast<UINT>(p->entries.size());
    // Without a buffer the call answers the palette's full entry count, whatever start and count
    // say.
    if (!out) return size;
    // Cuts the request to what the palette has left: with 20 entries, start 15 and count 10 copy
    // 5.
    UINT n = start < size ? std::min(count, size - start) : 0;
    std::copy(p->entries.begin() + start, p->entries.begin() + start + n, out);
    return n;
}

}  // namespace win
}  // namespace port
