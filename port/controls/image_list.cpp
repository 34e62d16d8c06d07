// Image lists kept as 32-bit DIB sections, one colour and one mask per
// image, so a masked draw is the two blits it stands for (SRCAND, SRCPAINT).
#include "port/controls/image_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "port/controls/controls_internal.h"
#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/screen_under.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Longest side of an image, checked on creation. It bounds one DIB at 4096 * 4096 * 4 = 67108864
// bytes, and an image holds two of them.
constexpr int max_side = 4096;
// Serves twice: as the mask value of a transparent pixel, and as the bit mask that strips the
// unused top byte from a pixel.
constexpr uint32_t white = 0x00FFFFFF;

// A DIB section with its pixels; deleted with the holder.
struct dib {
    HBITMAP bitmap;
    // Points into memory that belongs to bitmap, so it is not freed by itself and must not be used
    // after the holder is gone.
    uint32_t* bits = nullptr;
    dib() = default;
    // A copy would delete the same bitmap a second time, so a dib is handed on by unique_ptr.
    dib(const dib&) = delete;
    dib& operator=(const dib&) = delete;
    ~dib() {
        if (bitmap) DeleteObject(bitmap);
    }
};

// Returns null when the section can't be made. The negative height puts row 0 first, and 32-bit
// rows need no padding, so pixel (x, y) is bits[y * cx + x]; cut and ImageList_BeginDrag index and
// copy the pixels on that basis.
std::unique_ptr<dib> make_dib(int cx, int cy) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = -cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    auto d = std::make_unique<dib>();
    void* bits = nullptr;
    d->bitmap = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    // Leaving here destroys d, which also deletes a bitmap that came without pixels.
    if (!d->bitmap || !bits) return nullptr;
    d->bits = static_cast<uint32_t*>(bits);
    return d;
}

// The two pictures depend on each other: where mask is white, colour must be black. Over a target
// pixel 0x123456, a masked pixel gives (0x123456 AND 0xFFFFFF) OR 0 = 0x123456, unchanged. A drawn
// pixel gives (0x123456 AND 0) OR colour = colour. Any other colour under a white mask would bleed
// into the target.
struct image {
    std::unique_ptr<dib> colour;  // masked pixels black
    std::unique_ptr<dib> mask;    // white where masked, black where drawn
};

// The object behind an HIMAGELIST. cx and cy are fixed at creation and the DIBs of its images have
// that size.
struct image_list {
    int cx = 0, cy = 0;
    UINT flags = 0;
    std::vector<image> images;
    // Image indices by overlay number, -1 for unset. Overlay numbers run from 1 to 3, so slot 0
    // stays unused.
    int overlays[4] = {-1, -1, -1, -1};
    COLORREF background = CLR_NONE;
};

// Turns a handle into its list, or null with a log line. The shared pointer keeps the list alive
// while the caller works on it, even if the handle is removed in the meantime.
std::shared_ptr<image_list> list_of(HIMAGELIST h, const char* name) {
    auto l = handle_get<image_list>(h.id(), handle_kind::image_list);
    if (!l) log_line(log_level::error, name, "image list %#x is not live", h.id());
    return l;
}

// A bitmap's pixels as 0x00RRGGBB, top row first; false when it is not one.
bool read_pixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* out) {
    BITMAP b{};
    // GetObject must fill a whole BITMAP, which also turns away handles of other kinds of object.
    // The height may be negative, so it is tested against zero and made positive below.
    if (!bitmap || GetObject(bitmap, sizeof b, &b) != static_cast<int>(sizeof b) || b.bmWidth <= 0 ||
        b.bmHeight == 0)
        return false;
    *width = static_cast<int>(b.bmWidth);
    *height = static_cast<int>(b.bmHeight < 0 ? -b.bmHeight : b.bmHeight);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = *width;
    // Asks GetDIBits for the top row first, whichever way up the source is stored.
    info.bmiHeader.biHeight = -*height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
    HDC dc = CreateCompatibleDC(HDC());
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(*height), out->data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // A partial read counts as a failure; otherwise the rows not delivered would pass as black.
    if (lines != *height) return false;
    // The top byte carries no colour. Cleared here, it can't spoil the whole-word comparisons with
    // white and with the mask colour in cut.
    for (uint32_t& p : *out) p &= white;
    return true;
}

// A COLORREF holds red in its low byte, a DIB pixel holds blue there, so the two swap: 0x00FF8040
// becomes 0x004080FF. The top byte is dropped.
uint32_t dib_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// 5 bits a channel, widened back as a 5-5-5 surface reads.
uint32_t five_bits(uint32_t p) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        // The top three of the five bits are repeated in the low places, so that 0 stays 0 and
        // 0xFF stays 0xFF. For 0x47: 0x47 >> 3 = 8, then (8 << 3) | (8 >> 2) = 66 = 0x42.
        const uint32_t v = ((p >> shift) & 0xFF) >> 3;
        out |= ((v << 3) | (v >> 2)) << shift;
    }
    return out;
}

// Image k of a strip of pictures; mask_colour only without a mask strip.
bool cut(const image_list& l, const std::vector<uint32_t>& pixels, int width, int height,
         const std::vector<uint32_t>* mask, bool use_colour, uint32_t mask_colour, int k, image* out) {
    // On failure out may hold one DIB without the other, so the callers must drop it, as they do.
    out->colour = make_dib(l.cx, l.cy);
    out->mask = make_dib(l.cx, l.cy);
    if (!out->colour || !out->mask) return false;
    const bool masked = (l.flags & ILC_MASK) != 0;
    for (int y = 0; y < l.cy; ++y) {
        for (int x = 0; x < l.cx; ++x) {
            const int sx = k * l.cx + x;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(l.cx) + static_cast<size_t>(x);
            // The source may be smaller than an image. What lies beyond it is transparent in a
            // list with masks and opaque black in one without.
            if (sx >= width || y >= height) {
                out->colour->bits[at] = 0;
                out->mask->bits[at] = masked ? white : 0;
                continue;
            }
            const size_t from = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(sx);
            uint32_t p = pixels[from];
            bool clear = false;
            // A mask strip takes precedence over the colour, and in it just pure white means
            // transparent. The colour is compared before the reduction to five bits below, since
            // near shades could fall together after it.
            if (masked) clear = mask ? (*mask)[from] == white : use_colour && p == mask_colour;
            // Dropping bit 0 removes ILC_MASK and leaves the depth: 0x0011 & 0xFE = 0x0010, which
            // is ILC_COLOR16.
            if ((l.flags & 0xFE) == ILC_COLOR16) p = five_bits(p);
            out->colour->bits[at] = clear ? 0 : p;
            out->mask->bits[at] = clear ? white : 0;
        }
    }
    return true;
}

// Common part of ImageList_Add and ImageList_AddMasked: read the strip, cut it into images, append
// them, and answer the first new index. The list is not touched until all pieces are made, so a
// failure leaves it as it was.
int add(HIMAGELIST h, HBITMAP bitmap, HBITMAP mask_bitmap, bool use_colour, COLORREF colour, const char* name) {
    auto l = list_of(h, name);
    if (!l) return -1;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels, mask;
    if (!read_pixels(bitmap, &width, &height, &pixels)) {
        log_line(log_level::error, name, "bitmap %#x is not a bitmap", bitmap.id());
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    int mw = 0, mh = 0;
    // cut looks up the mask with the same index as the picture, so both must have exactly the same
    // size.
    if (mask_bitmap && (!read_pixels(mask_bitmap, &mw, &mh, &mask) || mw != width || mh != height)) {
        log_line(log_level::error, name, "mask %#x does not fit bitmap %#x", mask_bitmap.id(), bitmap.id());
        return -1;
    }
    // Columns left over are ignored and a narrow bitmap still gives one image. With cx 32, a width
    // of 70 gives 2 images and drops 6 columns; a width of 20 gives 1, filled up by cut.
    const int n = std::max(1, width / l->cx);
    std::vector<image> made(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        if (!cut(*l, pixels, width, height, mask_bitmap ? &mask : nullptr, use_colour, dib_of(colour), k,
                 &made[static_cast<size_t>(k)]))
            return -1;
    const int first = static_cast<int>(l->images.size());
    for (image& i : made) l->images.push_back(std::move(i));
    return first;
}

// Draws one image: the two blits, or the mask alone.
void blit(const image_list& l, const image& im, HDC dc, int x, int y, UINT style, HDC work) {
    // work is a memory DC lent by the caller. Its former bitmap is kept, because an image's bitmap
    // must not stay selected when the image is later deleted.
    HGDIOBJ old = SelectObject(work, im.mask->bitmap);
    if (style & ILD_MASK) {
        BitBlt(dc, x, y, l.cx, l.cy, work, 0, 0, SRCCOPY);
    } else if (!(l.flags & ILC_MASK)) {
        // Without ILC_MASK the images are opaque, so a plain copy replaces the two blits and the
        // background colour plays no part.
        SelectObject(work, im.colour->bitmap);
        BitBlt(dc, x, y, l.cx, l.cy, work, 0, 0, SRCCOPY);
    } else {
        // The background goes down first: the masked pixels then keep it through both blits, while
        // the drawn ones are overwritten.
        if (!(style & ILD_TRANSPARENT) && l.background != CLR_NONE) {
            HBRUSH b = CreateSolidBrush(l.background);
            RECT r{x, y, x + l.cx, y + l.cy};
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        // The order matters. The AND blackens the places to be drawn, and the OR then puts the
        // colours into the black.
        BitBlt(dc, x, y, l.cx, l.cy, work, 0, 0, SRCAND);
        SelectObject(work, im.colour->bitmap);
        BitBlt(dc, x, y, l.cx, l.cy, work, 0, 0, SRCPAINT);
    }
    SelectObject(work, old);
}

// ---- the drag image ----

struct drag_state {
    std::shared_ptr<image_list> picture;  // the one image, copied
    int hot_x = 0, hot_y = 0;
    HWND window;
    // The window whose top-left corner the drag points are measured from; null means the screen's
    // corner.
    HWND lock;
    // entered tells whether the image is over a target, shown whether the program wants it
    // visible. It is on screen when both hold, and they change independently.
    bool entered = false;
    bool shown = true;
};
// One drag per thread. The window procedure finds its picture here, and it runs on the thread that
// made the window.
thread_local std::unique_ptr<drag_state> t_drag;

LRESULT drag_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    // Makes hit tests pass through to the window below, so that the drag image never gets in
    // between the pointer and its target.
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    // Nothing to erase, as WM_PAINT covers the whole client area itself; erasing first would
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (!dc) return 0;
        RECT c;
        GetClientRect(h, &c);
        // The masked pixels show what is under the window.
        RECT screen;
        GetWindowRect(h, &screen);
        std::vector<uint32_t> under;
        read_screen_under(screen, h, GetSysColor(COLOR_WINDOW), &under);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = c.right;
        bi.bmiHeader.biHeight = -c.bottom;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        const size_t pixels = static_cast<size_t>(c.right) * static_cast<size_t>(c.bottom);
        void* bits = nullptr;
        // The pixels from below are used when there is exactly one for each client pixel, since
        // the copy below relies on that length. Otherwise the window colour is painted instead.
        HBITMAP back = pixels > 0 && under.size() == pixels
                           ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, HANDLE(), 0)
                           : HBITMAP();
        if (back && bits) {
            std::memcpy(bits, under.data(), pixels * sizeof(uint32_t));
            HDC from = CreateCompatibleDC(dc);
            HGDIOBJ before = SelectObject(from, back);
            BitBlt(dc, 0, 0, c.right, c.bottom, from, 0, 0, SRCCOPY);
            SelectObject(from, before);
            DeleteDC(from);
        } else {
            FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
        }
        if (back) DeleteObject(back);
        // The window can be asked to paint while there is no drag, for it is created before t_drag
        // is set and destroyed after t_drag is emptied.
        if (t_drag && t_drag->picture && !t_drag->picture->images.empty()) {
            HDC work = CreateCompatibleDC(dc);
            blit(*t_drag->picture, t_drag->picture->images[0], dc, 0, 0, ILD_TRANSPARENT, work);
            DeleteDC(work);
        }
        EndPaint(h, &ps);
        return 0;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

POINT lock_origin(HWND lock) {
    // The corner is read anew for each move, so a target that moves takes the image along; one
    // that has been destroyed counts as the screen.
    if (!lock || !IsWindow(lock)) return POINT{0, 0};
    RECT r;
    GetWindowRect(lock, &r);
    return POINT{r.left, r.top};
}

// Needs t_drag. For a lock window at left 100, x 30 and hot_x 8, the image's left edge lands at
// 100 + 30 - 8 = 122.
void place(int x, int y) {
    const POINT o = lock_origin(t_drag->lock);
    SetWindowPos(t_drag->window, HWND_TOPMOST, o.x + x - t_drag->hot_x, o.y + y - t_drag->hot_y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    // What shows through it changed with the place.
    if (IsWindowVisible(t_drag->window)) {
        InvalidateRect(t_drag->window, nullptr, FALSE);
        // Paints at once instead of waiting for the message queue, so the picture does not trail
        // behind with the old surroundings in it.
        UpdateWindow(t_drag->window);
    }
}

void show(bool on) {
    ShowWindow(t_drag->window, on ? SW_SHOWNOACTIVATE : SW_HIDE);
    // A target repaints under a hidden image; a shown one is up to date now.
    if (on) UpdateWindow(t_drag->window);
}

}  // namespace

WNDPROC drag_image_proc() { return drag_proc; }

}  // namespace controls

namespace win {

using controls::image_list;

// initial merely reserves room, for at most 1024 images, so a large number costs little; grow is
// checked but has no further effect.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    static const char name[] = "ImageList_Create";
    if (cx < 1 || cy < 1 || cx > controls::max_side || cy > controls::max_side || initial < 0 || grow < 0) {
        log_line(log_level::error, name, "refused: %d x %d, initial %d, grow %d", cx, cy, initial, grow);
        SetLastError(ERROR_INVALID_PARAMETER);
        return HIMAGELIST();
    }
    auto l = std::make_shared<image_list>();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    l->images.reserve(static_cast<size_t>(std::min(initial, 1024)));
    return HIMAGELIST(handle_insert(handle_kind::image_list, l));
}

// Ends the handle. A call still holding the shared pointer can finish its work on the list.
BOOL ImageList_Destroy(HIMAGELIST list) {
    if (!handle_remove(list.id(), handle_kind::image_list)) {
        log_line(log_level::error, "ImageList_Destroy", "image list %#x is not live", list.id());
        return FALSE;
    }
    return TRUE;
}

// With a null mask and no mask colour, the pixels taken from the bitmap are opaque even in a list
// with ILC_MASK.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return controls::add(list, image, mask, false, 0, "ImageList_Add");
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_colour) {
    return controls::add(list, image, HBITMAP(), true, mask_colour, "ImageList_AddMasked");
}

BOOL ImageList_Replace(HIMAGELIST list, int i, HBITMAP image, HBITMAP mask) {
    static const char name[] = "ImageList_Replace";
    auto l = controls::list_of(list, name);
    if (!l) return FALSE;
    if (i < 0 || i >= static_cast<int>(l->images.size())) {
        log_line(log_level::error, name, "no image %d of %zu", i, l->images.size());
        return FALSE;
    }
    int width = 0, height = 0, mw = 0, mh = 0;
    std::vector<uint32_t> pixels, mask_pixels;
    if (!controls::read_pixels(image, &width, &height, &pixels) ||
        (mask && (!controls::read_pixels(mask, &mw, &mh, &mask_pixels) || mw != width || mh != height))) {
        log_line(log_level::error, name, "bitmap %#x or mask %#x is not usable", image.id(), mask.id());
        return FALSE;
    }
    // Built apart and moved in when complete, so a failure keeps the old image.
    controls::image made;
    if (!controls::cut(*l, pixels, width, height, mask ? &mask_pixels : nullptr, false, 0, 0, &made)) return FALSE;
    l->images[static_cast<size_t>(i)] = std::move(made);
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int i) {
    static const char name[] = "ImageList_Remove";
    auto l = controls::list_of(list, name);
    if (!l) return FALSE;
    if (i == -1) {
        l->images.clear();
    } else if (i < 0 || i >= static_cast<int>(l->images.size())) {
        log_line(log_level::error, name, "no image %d of %zu", i, l->images.size());
        return FALSE;
    } else {
        // The images behind i move down by one, so indices a caller kept for them are out of date.
        l->images.erase(l->images.begin() + i);
    }
    // Overlays name images by index: those gone or moved are dropped.
    for (int& o : l->overlays)
        if (o >= static_cast<int>(l->images.size()) || o == i || i == -1) o = -1;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    auto l = controls::list_of(list, "ImageList_GetImageCount");
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    auto l = controls::list_of(list, "ImageList_GetIconSize");
    // Nothing is written on failure. picture_size in the list view relies on that to keep its
    // default sizes.
    if (!l || !cx || !cy) return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay) {
    static const char name[] = "ImageList_SetOverlayImage";
    auto l = controls::list_of(list, name);
    if (!l) return FALSE;
    if (overlay < 1 || overlay > 3 || image < 0 || image >= static_cast<int>(l->images.size())) {
        log_line(log_level::error, name, "refused: image %d as overlay %d", image, overlay);
        return FALSE;
    }
    // The index was checked against the present count; ImageList_Remove resets entries that would
    // point past the end.
    l->overlays[overlay] = image;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    auto l = controls::list_of(list, "ImageList_SetBkColor");
    if (!l) return CLR_NONE;
    const COLORREF before = l->background;
    l->background = colour;
    return before;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
    auto l = controls::list_of(list, "ImageList_GetBkColor");
    return l ? l->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style) {
    static const char name[] = "ImageList_Draw";
    auto l = controls::list_of(list, name);
    if (!l) return FALSE;
    if (i < 0 || i >= static_cast<int>(l->images.size()) || !dc) {
        log_line(log_level::error, name, "no image %d of %zu, or no DC", i, l->images.size());
        return FALSE;
    }
    HDC work = CreateCompatibleDC(dc);
    if (!work) return FALSE;
    controls::blit(*l, l->images[static_cast<size_t>(i)], dc, x, y, style, work);
    // The overlay number sits in bits 8 to 11: a style of 0x0201 gives 2. Those bits can hold up
    // to 15, so the range is checked before overlays is indexed. The overlay is drawn
    // transparently, or a background colour would cover the image beneath it.
    const UINT overlay = (style & ILD_OVERLAYMASK) >> 8;
    if (overlay >= 1 && overlay <= 3 && l->overlays[overlay] >= 0)
        controls::blit(*l, l->images[static_cast<size_t>(l->overlays[overlay])], dc, x, y,
                       (style & ILD_MASK) | ILD_TRANSPARENT, work);
    DeleteDC(work);
    return TRUE;
}

// Prepares the drag without showing it. The picture is copied, so the source list may be changed
// or destroyed while the drag runs.
BOOL ImageList_BeginDrag(HIMAGELIST list, int i, int hot_x, int hot_y) {
    static const char name[] = "ImageList_BeginDrag";
    if (controls::t_drag) {
        log_line(log_level::error, name, "a drag image is already in use");
        return FALSE;
    }
    auto l = controls::list_of(list, name);
    if (!l) return FALSE;
    if (i < 0 || i >= static_cast<int>(l->images.size())) {
        log_line(log_level::error, name, "no image %d of %zu", i, l->images.size());
        return FALSE;
    }
    controls::register_classes();
    auto picture = std::make_shared<image_list>();
    picture->cx = l->cx;
    picture->cy = l->cy;
    // Forces the masked path in blit. An image from a list without masks has an all-black mask, so
    // it still comes out fully opaque.
    picture->flags = l->flags | ILC_MASK;
    controls::image copy;
    copy.colour = controls::make_dib(l->cx, l->cy);
    copy.mask = controls::make_dib(l->cx, l->cy);
    if (!copy.colour || !copy.mask) return FALSE;
    const size_t n = static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy);
    const controls::image& from = l->images[static_cast<size_t>(i)];
    memcpy(copy.colour->bits, from.colour->bits, n * sizeof(uint32_t));
    memcpy(copy.mask->bits, from.mask->bits, n * sizeof(uint32_t));
    picture->images.push_back(std::move(copy));
    HWND window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, "port_drag_image", "",
                                 WS_POPUP, 0, 0, l->cx, l->cy, HWND(), 0, HINSTANCE(), nullptr);
    if (!window) {
        log_line(log_level::error, name, "the drag image's window could not be made");
        return FALSE;
    }
    // Set last, after all that can fail, so a failed call leaves no half-made drag to block the
    // next one.
    controls::t_drag = std::make_unique<controls::drag_state>();
    controls::t_drag->picture = picture;
    controls::t_drag->hot_x = hot_x;
    controls::t_drag->hot_y = hot_y;
    controls::t_drag->window = window;
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    static const char name[] = "ImageList_DragEnter";
    if (!controls::t_drag) {
        log_line(log_level::error, name, "no drag image");
        return FALSE;
    }
    if (lock && !IsWindow(lock)) {
        log_line(log_level::error, name, "window %#x is not live", lock.id());
        return FALSE;
    }
    controls::t_drag->lock = lock;
    controls::t_drag->entered = true;
    // Moved first and shown afterwards, so that it does not flash up at its former place.
    controls::place(x, y);
    if (controls::t_drag->shown) controls::show(true);
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    if (!controls::t_drag || !controls::t_drag->entered) return FALSE;
    controls::place(x, y);
    if (controls::t_drag->shown) controls::show(true);
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL on) {
    if (!controls::t_drag) return FALSE;
    // Remembered even before DragEnter, which then shows the image or leaves it hidden
    // accordingly.
    controls::t_drag->shown = on != FALSE;
    if (controls::t_drag->entered) controls::show(controls::t_drag->shown);
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    if (!controls::t_drag) return FALSE;
    // shown is left alone, so a later DragEnter follows the last DragShowNolock.
    controls::t_drag->entered = false;
    controls::show(false);
    return TRUE;
}

void ImageList_EndDrag() {
    // t_drag is emptied before the window goes, so messages sent during its destruction find no
    // drag.
    std::unique_ptr<controls::drag_state> d = std::move(controls::t_drag);
    if (d && IsWindow(d->window)) DestroyWindow(d->window);
}

HWND ImageList_DragWindow() { return controls::t_drag ? controls::t_drag->window : HWND(); }

}  // namespace win
}  // namespace port
