// Icons and cursors over the raster core.
#include "port/gdi/icon.h"

#include <algorithm>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace {

// Keeps icons and cursors as unpacked pixel pictures behind handles of one kind, and converts
// between those pictures, bitmaps and drawn pixels. Pictures come in from ARGB data or from a mask
// and colour bitmap; both routes check the size against this limit and end in icon_enter, which
// puts the object in the handle table. Drawing, querying and destroying go through icon_get, which
// turns a handle into a shared reference or sets the error its caller chose. The shared flag
// decides whether destroying removes the object or leaves that to icon_release_shared.
constexpr int32_t max_icon_side = 1024;

// The picture is not changed once icon_enter has stored it, so a holder of the shared_ptr can go
// on reading it after the handle is gone.
struct icon_obj {
    icon_picture picture;
    bool shared = false;
};

// The caller passes the error code because icons and cursors share one handle kind, yet a failed
// DestroyCursor must report a different error from a failed DestroyIcon.
std::shared_ptr<icon_obj> icon_get(win::HICON icon, win::DWORD error) {
    static const char name[] = "port::icon_get";
    auto object = handle_get<icon_obj>(icon.id(), handle_kind::icon);
    if (!object) {
        log_line(log_level::error, name, "no such icon or cursor %#x", icon.id());
        win::SetLastError(error);
    }
    return object;
}

win::HICON icon_enter(icon_picture picture, bool shared) {
    static const char name[] = "port::icon_enter";
    auto object = std::make_shared<icon_obj>();
    object->picture = std::move(picture);
    object->shared = shared;
    // Inserted directly and not through gdi::enter, so icons do not take part in the count of live
    // GDI objects; destroy accordingly does not call count_deleted.
    uint32_t id = handle_insert(handle_kind::icon, std::move(object));
    if (!id) log_line(log_level::error, name, "no handle for the new icon");
    return win::HICON(id);
}

// A device bitmap of the given depth (1: black and white; 32: 0x00RRGGBB).
std::shared_ptr<gdi::bitmap_obj> plain_bitmap(int32_t width, int32_t height, int bpp) {
    gdi::bitmap_obj like;
    like.bpp = bpp;
    like.top_down = true;
    // Bit 1 reads as white, so a mask made here for GetIconInfo turns back into mask value 1 when
    // CreateIconIndirect tests its colours against black.
    if (bpp == 1) like.table = {0x000000, 0xFFFFFF};
    return gdi::bitmap_make(width, height, like);
}

// The colours of a bitmap's pixels, rows top first.
std::vector<uint32_t> bitmap_colours(const gdi::bitmap_obj& b) {
    std::vector<uint32_t> out(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
    gdi::pixel_format f = b.format();
    for (int32_t y = 0; y < b.height; ++y) {
        uint32_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(b.width);
        // The native values are read straight into the result and then decoded in place, so no
        // second row buffer is needed.
        gdi::row_read(b, y, 0, b.width, row);
        for (int32_t x = 0; x < b.width; ++x) row[x] = f.decode(row[x]) & 0xFFFFFFu;
    }
    return out;
}

bool destroy(win::HICON icon, win::DWORD error) {
    auto object = icon_get(icon, error);
    if (!object) return win::FALSE;
    // Destroying a shared icon reports success but leaves the handle live for its other users.
    if (object->shared) return win::TRUE;
    handle_remove(icon.id(), handle_kind::icon);
    return win::TRUE;
}

}  // namespace

win::HICON icon_from_argb(int32_t width, int32_t height, const uint32_t* argb, int32_t hot_x, int32_t hot_y,
                          bool cursor, bool shared) {
    static const char name[] = "port::icon_from_argb";
    if (!argb || width <= 0 || height <= 0 || width > max_icon_side || height > max_icon_side) {
        log_line(log_level::error, name, "icon of %d x %d refused", width, height);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    icon_picture p;
    p.width = width;
    p.height = height;
    // The hot spot is forced inside the picture: with a width of 32, a hot_x of 40 becomes 31 and
    // one of -3 becomes 0.
    p.hot_x = std::clamp(hot_x, 0, width - 1);
    p.hot_y = std::clamp(hot_y, 0, height - 1);
    p.cursor = cursor;
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    p.mask.resize(n);
    p.colour.resize(n);
    for (size_t i = 0; i < n; ++i) {
        bool opaque = (argb[i] >> 24) >= 128;
        p.mask[i] = opaque ? 0 : 1;
        // Transparent pixels must store colour 0, because drawing XORs the colour over the
        // destination the mask keeps; any other value would tint or invert what should show
        // through.
        p.colour[i] = opaque ? (argb[i] & 0xFFFFFFu) : 0;
    }
    return icon_enter(std::move(p), shared);
}

bool icon_release_shared(win::HICON icon) {
    // Looks the handle up without icon_get, so a stale or unshared handle gives a plain false with
    // no log line from here and no last error set here.
    auto object = handle_get<icon_obj>(icon.id(), handle_kind::icon);
    if (!object || !object->shared) return false;
    return handle_remove(icon.id(), handle_kind::icon) != nullptr;
}

bool icon_picture_of(win::HICON icon, icon_picture* out) {
    auto object = icon_get(icon, win::ERROR_INVALID_ICON_HANDLE);
    if (!object || !out) return false;
    *out = object->picture;
    return true;
}

win::HBITMAP bitmap_from_rgb(int32_t width, int32_t height, const uint32_t* rgb) {
    static const char name[] = "port::bitmap_from_rgb";
    if (!rgb) {
        log_line(log_level::error, name, "no pixels");
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    gdi::bitmap_obj like;
    gdi::screen_bitmap_like(&like);
    std::shared_ptr<gdi::bitmap_obj> b = gdi::bitmap_make(width, height, like);
    if (!b) return nullptr;
    gdi::pixel_format bf = b->format();
    // Allocated only after bitmap_make has accepted the size, since a negative width would turn
    // into a huge element count here.
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* in = rgb + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = bf.encode(in[x] & 0xFFFFFFu);
        gdi::row_write(*b, y, 0, width, row.data());
    }
    return win::HBITMAP(gdi::enter(handle_kind::bitmap, std::move(b)));
}

namespace win {

BOOL GetIconInfo(HICON icon, ICONINFO* out) {
    static const char name[] = "port::GetIconInfo";
    auto object = icon_get(icon, ERROR_INVALID_ICON_HANDLE);
    if (!object) return FALSE;
    if (!out) {
        log_line(log_level::error, name, "no place for the answer");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const icon_picture& p = object->picture;
    // Both bitmaps are built and entered before out is written, so a failure on the way leaves the
    // caller's structure as it was.
    auto mask = plain_bitmap(p.width, p.height, 1);
    auto colour = plain_bitmap(p.width, p.height, 32);
    if (!mask || !colour) return FALSE;
    std::vector<uint32_t> row(static_cast<size_t>(p.width));
    for (int32_t y = 0; y < p.height; ++y) {
        size_t at = static_cast<size_t>(y) * static_cast<size_t>(p.width);
        for (int32_t x = 0; x < p.width; ++x) row[static_cast<size_t>(x)] = p.mask[at + static_cast<size_t>(x)];
        gdi::row_write(*mask, y, 0, p.width, row.data());
        // The stored colours already are the native 0x00RRGGBB values of a 32-bit bitmap and need
        // no encoding, while the mask bytes above had to be widened to the 32-bit values row_write
        // takes.
        gdi::row_write(*colour, y, 0, p.width, p.colour.data() + at);
    }
    uint32_t mask_id = gdi::enter(handle_kind::bitmap, std::move(mask));
    uint32_t colour_id = mask_id ? gdi::enter(handle_kind::bitmap, std::move(colour)) : 0;
    if (!colour_id) {
        // The mask now belongs to the handle table and has to be deleted through its handle, which
        // also takes it out of the live count; a colour bitmap that got no handle is freed with
        // its last shared_ptr.
        if (mask_id) DeleteObject(HGDIOBJ(mask_id));
        return FALSE;
    }
    out->fIcon = p.cursor ? FALSE : TRUE;
    out->xHotspot = static_cast<DWORD>(p.hot_x);
    out->yHotspot = static_cast<DWORD>(p.hot_y);
    out->hbmMask = HBITMAP(mask_id);
    out->hbmColor = HBITMAP(colour_id);
    return TRUE;
}

HICON CreateIconIndirect(const ICONINFO* info) {
    static const char name[] = "port::CreateIconIndirect";
    if (!info) {
        log_line(log_level::error, name, "no icon information");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = handle_get<gdi::bitmap_obj>(info->hbmMask.id(), handle_kind::bitmap);
    auto colour = info->hbmColor ? handle_get<gdi::bitmap_obj>(info->hbmColor.id(), handle_kind::bitmap) : nullptr;
    // A null colour handle is allowed and means a mask-only icon; a colour handle that is given
    // but finds no bitmap is an error.
    if (!mask || (info->hbmColor && !colour)) {
        log_line(log_level::error, name, "mask %#x or colour %#x is not a bitmap", info->hbmMask.id(),
                 info->hbmColor.id());
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a colour bitmap the mask holds the AND half over the XOR half.
    int32_t width = mask->width;
    // A 32 x 64 mask without a colour bitmap gives a 32 x 32 icon; a mask one row high gives
    // height 0 and is refused below.
    int32_t height = colour ? mask->height : mask->height / 2;
    if ((colour && (colour->width != width || colour->height != height)) || height <= 0 ||
        width > max_icon_side || height > max_icon_side) {
        log_line(log_level::error, name, "mask of %d x %d does not fit colour of %d x %d", mask->width, mask->height,
                 colour ? colour->width : mask->width, colour ? colour->height : mask->height / 2);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<uint32_t> mask_rgb = bitmap_colours(*mask);
    std::vector<uint32_t> colour_rgb = colour ? bitmap_colours(*colour) : std::vector<uint32_t>();
    icon_picture p;
    p.width = width;
    p.height = height;
    p.cursor = info->fIcon == FALSE;
    // Only cursors use the hot spot passed in; an icon gets its centre, (16, 16) for a 32 x 32
    // picture.
    p.hot_x = p.cursor ? std::min<int32_t>(static_cast<int32_t>(info->xHotspot), width - 1) : width / 2;
    p.hot_y = p.cursor ? std::min<int32_t>(static_cast<int32_t>(info->yHotspot), height - 1) : height / 2;
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    p.mask.resize(n);
    p.colour.resize(n);
    for (size_t i = 0; i < n; ++i) {
        p.mask[i] = mask_rgb[i] != 0 ? 1 : 0;
        // For a mask-only icon the colour comes from the lower half: at 32 x 32, n is 1024, so
        // pixel 0 takes entry 1024, the start of row 32. Colours under mask 1 are kept here, so
        // white there inverts the destination when drawn.
        p.colour[i] = colour ? colour_rgb[i] : mask_rgb[n + i];
    }
    return icon_enter(std::move(p), false);
}

BOOL DestroyIcon(HICON icon) {
    return destroy(icon, ERROR_INVALID_ICON_HANDLE);
}

BOOL DestroyCursor(HCURSOR cursor) {
    return destroy(cursor, ERROR_INVALID_CURSOR_HANDLE);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int w, int h, UINT step, HBRUSH flicker_free, UINT flags) {
    static const char name[] = "port::DrawIconEx";
    auto object = icon_get(icon, ERROR_INVALID_ICON_HANDLE);
    if (!object) return FALSE;
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    const icon_picture& p = object->picture;
    if (w < 0 || h < 0 || (flags & DI_NORMAL) == 0) {
        log_line(log_level::error, name, "size %d x %d or flags %#x refused", w, h, flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each zero is replaced on its own, and before the scaling below divides by w and h.
    if (w == 0) w = p.width;
    if (h == 0) h = p.height;
    // Recorded with the final size and before the check for pixels, so a DC with nothing to draw
    // on still logs the call.
    gdi::record(*d, "DrawIconEx(%d, %d, %#x, %d, %d, %#x)", x, y, icon.id(), w, h, flags);
    gdi::dc_target tg = gdi::dc_pixels(*d);
    if (!tg) return TRUE;  // nothing to draw on
    gdi::bitmap_obj& target = *tg.b;
    gdi::pixel_format f = target.format();
    bool use_mask = (flags & DI_MASK) != 0;
    bool use_image = (flags & DI_IMAGE) != 0;
    std::vector<uint32_t> row;
    // The XOR step relies on these rectangles not overlapping: a pixel visited twice would have
    // the colour XORed in twice.
    for (const RECT& r : gdi::dc_visible(*d)) {
        // Worked out in 64 bits so that x + w cannot overflow for positions near the int limits.
        int64_t left = std::max<int64_t>(r.left, x), right = std::min<int64_t>(r.right, int64_t(x) + w);
        int64_t top = std::max<int64_t>(r.top, y), bottom = std::min<int64_t>(r.bottom, int64_t(y) + h);
        if (left >= right || top >= bottom) continue;
        row.resize(static_cast<size_t>(right - left));
        // Takes logical coordinates, unlike the row calls below, which need the target's offset
        // added.
        tg.touch(left, top, right, bottom);
        for (int64_t py = top; py < bottom; ++py) {
            int32_t n = static_cast<int32_t>(right - left);
            gdi::row_read(target, static_cast<int32_t>(py + tg.oy), static_cast<int32_t>(left + tg.ox), n, row.data());
            // Picks the nearest source row, counted from y and not from the clipped top, so
            // clipping does not shift the picture. With 32 rows drawn 48 high, row 47 reads 47 *
            // 32 / 48 = 31, the last one.
            size_t sy = static_cast<size_t>((py - y) * p.height / h);
            for (int32_t i = 0; i < n; ++i) {
                size_t sx = static_cast<size_t>((left + i - x) * p.width / w);
                size_t at = sy * static_cast<size_t>(p.width) + sx;
                uint32_t dst = f.decode(row[static_cast<size_t>(i)]) & 0xFFFFFFu;
                uint32_t out = dst;
                // Mask 1 keeps the destination and 0 blackens it before the XOR. Over 0x123456,
                // mask 1 with colour 0 changes nothing, mask 1 with 0xFFFFFF gives 0xEDCBA9, and
                // mask 0 gives the icon's colour.
                if (use_mask) out &= p.mask[at] ? 0xFFFFFFu : 0u;
                if (use_image) out = use_mask ? (out ^ p.colour[at]) : p.colour[at];
                // Unchanged pixels keep their native value; encoding them again could pick another
                // index of the same colour and would cost a needless search.
                if (out != dst) row[static_cast<size_t>(i)] = f.encode(out);
            }
            gdi::row_write(target, static_cast<int32_t>(py + tg.oy), static_cast<int32_t>(left + tg.ox), n, row.data());
        }
    }
    return TRUE;
}

}  // namespace win
}  // namespace port
