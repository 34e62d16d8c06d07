// The graphics library's exports over its own bundle.
#include "resources/zeltog32/zeltog32.h"

#include <algorithm>

#include "port/res/res.h"

using namespace port::win;

namespace {

// Recorded by the library's start-up code, as its bundle registers.
HMODULE g_module = module_of(reinterpret_cast<const void*>(&g_module));

// Toolbar pictures the program asks for as a group; every list ends with 0.
const int k_toolbar_ids[] = {494, 495, 496, 498, 499, 500, 593, 594, 497, 294, 295, 296, 297, 298, 299, 0};
// Holds just the end mark, so callers asking for another kind still get a table they can walk.
const int k_no_ids[] = {0};

// Higher bits are dropped: 0x101F4 names the same picture as 0x1F4 (500).
int low_id(int id) { return id & 0xFFFF; }

// A bitmap deleted when it goes out of scope unless released.
class owned_bitmap {
public:
    explicit owned_bitmap(HBITMAP b = nullptr) : b_(b) {}
    owned_bitmap(const owned_bitmap&) = delete;
    owned_bitmap& operator=(const owned_bitmap&) = delete;
    ~owned_bitmap() {
        if (b_) DeleteObject(b_);
    }
    HBITMAP get() const { return b_; }
    // The old bitmap is deleted first, so b must not be the handle already held.
    void reset(HBITMAP b) {
        if (b_) DeleteObject(b_);
        b_ = b;
    }
    // Ownership passes to the caller, and the destructor then has nothing to delete.
    HBITMAP release() {
        HBITMAP b = b_;
        b_ = nullptr;
        return b;
    }
    explicit operator bool() const { return bool(b_); }

private:
    HBITMAP b_;
};

// The two bitmaps of an icon's information, deleted with it.
struct icon_bitmaps {
    ICONINFO info{};
    owned_bitmap mask, colour;
    bool load(HICON icon) {
        if (!icon || !GetIconInfo(icon, &info)) return false;
        // GetIconInfo makes new bitmaps, which the caller must delete. Drawing into them therefore
        // leaves the shared cursor they came from unchanged.
        mask.reset(info.hbmMask);
        colour.reset(info.hbmColor);
        // A monochrome cursor has no colour bitmap, so it fails here and the composing functions
        // return null for it.
        return mask && colour;
    }
};

// A memory DC with one bitmap selected, deselected and deleted at the end.
class memory_dc {
public:
    explicit memory_dc(HBITMAP b) : dc_(CreateCompatibleDC(nullptr)) {
        // A bitmap can be selected into only one DC at a time; when the selection fails, old_
        // stays null and the object tests false.
        if (dc_) old_ = SelectObject(dc_, b);
    }
    memory_dc(const memory_dc&) = delete;
    memory_dc& operator=(const memory_dc&) = delete;
    ~memory_dc() {
        if (!dc_) return;
        // The old object goes back first, because a bitmap cannot be deleted while it is still
        // selected.
        if (old_) SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ && old_; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

bool size_of(HBITMAP b, int* w, int* h) {
    BITMAP bm{};
    if (!GetObject(b, sizeof bm, &bm)) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return true;
}

// LR_SHARED leaves the cursor with the system, so callers here never destroy the result.
HCURSOR shared_cursor(int id, int width, int height) {
    return HCURSOR(LoadImage(g_module, low_id(id), IMAGE_CURSOR, width, height, LR_SHARED));
}

HCURSOR cursor_from(const ICONINFO& like, HBITMAP mask, HBITMAP colour) {
    // Copying the whole structure keeps the hot spot of the first cursor. CreateIconIndirect
    // copies both bitmaps, so the caller still owns and deletes its own.
    ICONINFO info = like;
    info.fIcon = FALSE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    return CreateIconIndirect(&info);
}

// The cursor made transparent wherever the mask cursor is: the mask's AND
// mask ORed into the cursor's, the colour blacked there so that the screen
// shows through unchanged.
HCURSOR masked_cursor(HCURSOR cursor, HCURSOR mask_cursor) {
    icon_bitmaps c, m;
    if (!c.load(cursor) || !m.load(mask_cursor)) return nullptr;
    int cw, ch, mw, mh;
    if (!size_of(c.mask.get(), &cw, &ch) || !size_of(m.mask.get(), &mw, &mh)) return nullptr;
    owned_bitmap copy(CreateBitmap(cw, ch, 1, 1, nullptr));
    if (!copy) return nullptr;
    {
        // The block ends the DCs before cursor_from runs, as the bitmaps must not be selected when
        // the new cursor is made from them.
        memory_dc copy_dc(copy.get()), mask_dc(m.mask.get()), and_dc(c.mask.get()), colour_dc(c.colour.get());
        if (!copy_dc || !mask_dc || !and_dc || !colour_dc) return nullptr;
        // The mask is brought to the cursor's size, so a 16 x 16 mask also covers a 32 x 32
        // cursor.
        StretchBlt(copy_dc.get(), 0, 0, cw, ch, mask_dc.get(), 0, 0, mw, mh, SRCCOPY);
        BitBlt(and_dc.get(), 0, 0, cw, ch, copy_dc.get(), 0, 0, SRCPAINT);
        // After the inversion 1 marks a pixel whose colour is kept and 0 one to be blacked. It
        // must follow the OR above, which needs the mask as it was.
        PatBlt(copy_dc.get(), 0, 0, cw, ch, DSTINVERT);
        // A monochrome source ANDs as black where it is 0, white where it is 1.
        SetTextColor(colour_dc.get(), RGB(0, 0, 0));
        SetBkColor(colour_dc.get(), RGB(255, 255, 255));
        BitBlt(colour_dc.get(), 0, 0, cw, ch, copy_dc.get(), 0, 0, SRCAND);
    }
    return cursor_from(c.info, c.mask.get(), c.colour.get());
}

// The overlay drawn over the cursor: opaque where either is, colours ORed.
HCURSOR overlaid_cursor(HCURSOR cursor, HCURSOR overlay) {
    icon_bitmaps c, o;
    if (!c.load(cursor) || !o.load(overlay)) return nullptr;
    int cw, ch;
    if (!size_of(c.mask.get(), &cw, &ch)) return nullptr;
    {
        memory_dc and_dc(c.mask.get()), colour_dc(c.colour.get()), o_and_dc(o.mask.get()), o_colour_dc(o.colour.get());
        if (!and_dc || !colour_dc || !o_and_dc || !o_colour_dc) return nullptr;
        // In an AND mask 0 is opaque, so ANDing leaves a pixel transparent only where both masks
        // have 1. Unlike the mask cursor, the overlay is not stretched.
        BitBlt(and_dc.get(), 0, 0, cw, ch, o_and_dc.get(), 0, 0, SRCAND);
        BitBlt(colour_dc.get(), 0, 0, cw, ch, o_colour_dc.get(), 0, 0, SRCPAINT);
    }
    return cursor_from(c.info, c.mask.get(), c.colour.get());
}

// The routine the four get_scaled exports share: mapped, overlaid, then stretched.
HBITMAP scaled_bitmap(int id, int width, int height, COLORREF from, COLORREF to, int overlay_id,
                      COLORREF overlay_transparent) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    // Equal colours make the map change nothing, which is how get_scaled_bitmap uses this routine
    // with 0 and 0.
    COLORMAP map{from, to};
    owned_bitmap mapped(CreateMappedBitmap(g_module, low_id(id), 0, &map, 1));
    if (!mapped) return nullptr;
    if (width == 0 || height == 0) return mapped.release();
    // An overlay that cannot be loaded is passed over, and the picture is returned without it.
    owned_bitmap overlay(overlay_id ? LoadBitmap(g_module, low_id(overlay_id)) : nullptr);
    int bw, bh;
    if (!size_of(mapped.get(), &bw, &bh)) return nullptr;
    memory_dc source(mapped.get());
    if (!source) return nullptr;
    if (overlay) {
        int ow, oh;
        memory_dc over(overlay.get());
        if (!over || !size_of(overlay.get(), &ow, &oh)) return nullptr;
        // GetPixel returns colours as the device holds them, so the transparent colour gets the
        // same rounding before the exact comparison below.
        COLORREF clear = GetNearestColor(source.get(), overlay_transparent);
        // The overlay is drawn before stretching, in the picture's own pixels: an overlay 32 wide,
        // a target of 24 and a picture of 16 give 16 columns.
        int xs = std::min({ow, width, bw}), ys = std::min({oh, height, bh});
        for (int y = 0; y < ys; ++y) {
            for (int x = 0; x < xs; ++x) {
                COLORREF c = GetPixel(over.get(), x, y);
                if (c != clear) SetPixel(source.get(), x, y, c);
            }
        }
    }
    // The format follows the bitmap selected in source; a fresh memory DC would give a monochrome
    // one.
    owned_bitmap out(CreateCompatibleBitmap(source.get(), width, height));
    if (!out) return nullptr;
    {
        memory_dc target(out.get());
        if (!target) return nullptr;
        StretchBlt(target.get(), 0, 0, width, height, source.get(), 0, 0, bw, bh, SRCCOPY);
    }
    return out.release();
}

}  // namespace

namespace zeltog32 {

HMODULE module_handle() { return g_module; }
void set_module_handle(HMODULE module) { g_module = module; }

}  // namespace zeltog32

extern "C" {

HICON get_icon(int id, int width, int height) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    return HICON(LoadImage(g_module, low_id(id), IMAGE_ICON, width, height, LR_SHARED));
}

HCURSOR get_cursor(int id, int width, int height) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    return shared_cursor(id, width, height);
}

HCURSOR get_cursor_with_mask(int id, int width, int height, int mask_id) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    return masked_cursor(shared_cursor(id, width, height), shared_cursor(mask_id, width, height));
}

HCURSOR get_cursor_with_overlay(int id, int width, int height, int overlay_id) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    return overlaid_cursor(shared_cursor(id, width, height), shared_cursor(overlay_id, width, height));
}

HCURSOR get_cursor_with_mask_and_overlay(int id, int width, int height, int overlay_id, int mask_id) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    // Masking comes before the overlay, so the mask cannot cut holes in the overlay.
    HCURSOR masked = masked_cursor(shared_cursor(id, width, height), shared_cursor(mask_id, width, height));
    if (!masked) return nullptr;
    HCURSOR out = overlaid_cursor(masked, shared_cursor(overlay_id, width, height));
    // The intermediate cursor is a new one, not shared, so it is destroyed here whether or not the
    // overlay succeeded.
    DestroyCursor(masked);
    return out;
}

HBITMAP get_scaled_bitmap(int id, int width, int height) { return scaled_bitmap(id, width, height, 0, 0, 0, 0); }

HBITMAP get_scaled_mapped_bitmap(int id, int width, int height, COLORREF from_colour, COLORREF to_colour) {
    return scaled_bitmap(id, width, height, from_colour, to_colour, 0, 0);
}

HBITMAP get_scaled_mapped_bitmap_ex(int id, int width, int height, COLORREF from_colour, COLORREF to_colour) {
    return scaled_bitmap(id, width, height, from_colour, to_colour, 0, 0);
}

HBITMAP get_scaled_bitmap_with_overlay(int id, int width, int height, COLORREF from_colour, COLORREF to_colour,
                                       int overlay_id, COLORREF overlay_transparent) {
    return scaled_bitmap(id, width, height, from_colour, to_colour, overlay_id, overlay_transparent);
}

HBITMAP get_filled_bitmap(int id, int width, int height, COLORREF fill_colour) {
    if (!g_module || width < 0 || height < 0) return nullptr;
    // Black mapped to black changes no colour; passing no map at all would apply the default
    // system-colour mapping.
    COLORMAP identity{0, 0};
    owned_bitmap picture(CreateMappedBitmap(g_module, low_id(id), 0, &identity, 1));
    if (!picture) return nullptr;
    if (width == 0 || height == 0) return picture.release();
    int bw, bh;
    if (!size_of(picture.get(), &bw, &bh)) return nullptr;
    memory_dc source(picture.get());
    if (!source) return nullptr;
    owned_bitmap out(CreateCompatibleBitmap(source.get(), width, height));
    if (!out) return nullptr;
    // Declared after out, so it is destroyed first and the bitmap is deselected before the caller
    // receives it.
    memory_dc target(out.get());
    if (!target) return nullptr;
    HBRUSH fill = CreateSolidBrush(fill_colour);
    RECT all{0, 0, width, height};
    FillRect(target.get(), &all, fill);
    DeleteObject(fill);
    // Halved differences, cut toward zero: a smaller picture sits centred, a
    // larger one gives its centre.
    int dx = std::max(0, (width - bw) / 2), dy = std::max(0, (height - bh) / 2);
    // A picture 24 wide in a width of 40 lands at dx 8 with sx 0. One 40 wide in a width of 24 is
    // read from sx 8 with dx 0, and 24 columns are copied.
    int sx = std::max(0, (bw - width) / 2), sy = std::max(0, (bh - height) / 2);
    BitBlt(target.get(), dx, dy, std::min(width, bw - sx), std::min(height, bh - sy), source.get(), sx, sy, SRCCOPY);
    return out.release();
}

int get_graphics_id_list(int kind, const int** table, int* count) {
    bool toolbar = g_module && kind == 1;
    const int* ids = toolbar ? k_toolbar_ids : k_no_ids;
    // The tables are static: the caller may keep the pointer and must not free it. Either output
    // may be null.
    if (table) *table = ids;
    if (count) *count = static_cast<int>(std::find(ids, ids + 64, 0) - ids);
    return toolbar ? 1 : 0;
}
}
