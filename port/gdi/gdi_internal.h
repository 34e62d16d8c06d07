// The objects behind the GDI handles, shared by the files of port/gdi only;
// the window system reaches them through port/gdi/surface.h.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "port/core/handles.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/gdi/screen.h"
#include "port/gdi/surface.h"

namespace port {
namespace gdi {

using win::COLORREF;
using win::RECT;
using win::LONG;

// Frees with free, or with the call that gave the pixels (a store's).
struct free_deleter {
    void (*release)(void*) = nullptr;
    void operator()(void* p) const {
        if (release)
            release(p);
        else
            std::free(p);
    }
};

// One colour channel of a 16-bit pixel.
struct channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// How the stored value of a pixel ("native": an index, a 16-bit word, or
// 0x00RRGGBB for 24 and 32 bits) reads as a colour and back.
struct pixel_format {
    int bpp = 32;
    channel ch[3];                      // red, green, blue (16 bits)
    const uint32_t* table = nullptr;    // 1 and 8 bits
    int table_size = 0;

    uint32_t decode(uint32_t v) const;
    // The nearest value: the nearest table entry, or the channels cut down.
    uint32_t encode(uint32_t rgb) const;
    uint32_t value_mask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }
    bool same_as(const pixel_format& o) const;
};

// Index of the table entry nearest to rgb; in a 256-entry table the static
// entries (0-9, 246-255) win ties, so a static colour maps to its own index.
int nearest_index(const uint32_t* table, int size, uint32_t rgb);

// Channel of a mask; false when the mask is empty or not one run of bits.
bool channel_of(uint32_t mask, channel* out);

// Maps native values of one format onto the nearest values of another. A
// source with a table may have its colours replaced (monochrome blits).
class converter {
public:
    converter(const pixel_format& from, const pixel_format& to, const uint32_t* source_colours = nullptr);
    uint32_t one(uint32_t v);
    void run(const uint32_t* in, uint32_t* out, int32_t n);
    bool identity() const { return kind_ == identity_kind; }
    // The value of each source index, for a source with a table; else null.
    const uint32_t* table_map() const { return kind_ == table_kind ? map_ : nullptr; }

private:
    enum kind_t { identity_kind, table_kind, direct_kind, nearest_kind } kind_;
    pixel_format from_, to_;
    uint32_t map_[256];
    // Remembered nearest answers (keys of 0x01000000 and up mark empty slots).
    uint32_t cache_key_[1024];
    uint32_t cache_value_[1024];
};

// Native values of n pixels of a row of bpp bits from x on, and back.
void raw_read(const uint8_t* row, int bpp, int32_t x, int32_t n, uint32_t* out);
void raw_write(uint8_t* row, int bpp, int32_t x, int32_t n, const uint32_t* in);

struct bitmap_obj {
    int32_t width = 0;
    int32_t height = 0;
    int bpp = 1;
    bool top_down = false;  // device bitmaps are top-down
    bool dib = false;
    bool system_palette = false;  // 8-bit device bitmap: indices of the system palette
    bool stock = false;
    int64_t stride = 0;
    std::unique_ptr<uint8_t, free_deleter> pixels;
    std::vector<uint32_t> table;  // 1 and 8 bits (not with system_palette)
    uint32_t masks[3] = {0, 0, 0};
    channel ch[3];
    win::BITMAPINFOHEADER header{};  // as GetObject(DIBSECTION) reports it
    uint32_t selected_dc = 0;        // the memory DC it is selected into

    uint8_t* row(int32_t y) const {
        int64_t line = top_down ? y : (height - 1 - static_cast<int64_t>(y));
        return pixels.get() + line * stride;
    }
    pixel_format format() const;
};

// Makes a bitmap with zeroed pixels; null (logged, last error set) when the
// size is out of range or memory runs out. The format fields are copied from
// like (bpp, masks, table, system palette).
// Device bitmaps have rows aligned to 2 bytes, DIBs to 4.
// Pixels come from memory's calls when it has them.
std::shared_ptr<bitmap_obj> bitmap_make(int32_t width, int32_t height, const bitmap_obj& like,
                                        const surface_memory* memory = nullptr);

// Sets the format fields of like to the screen's (a top-down device bitmap).
void screen_bitmap_like(bitmap_obj* like);

// Reads the format part of a BITMAPINFO (bit count, compression, masks,
// colour table) into b, checking every field; false (logged, last error 87)
// when a field is out of range. Sets b.width, b.height, b.top_down too.
bool bitmap_info_read(const win::BITMAPINFO* info, bitmap_obj* b);

inline void row_read(const bitmap_obj& b, int32_t y, int32_t x, int32_t n, uint32_t* out) {
    raw_read(b.row(y), b.bpp, x, n, out);
}
inline void row_write(bitmap_obj& b, int32_t y, int32_t x, int32_t n, const uint32_t* in) {
    raw_write(b.row(y), b.bpp, x, n, in);
}

struct palette_obj {
    std::vector<win::PALETTEENTRY> entries;
    bool stock = false;
};

struct brush_obj {
    enum kind_t { solid, pattern, null } kind = solid;
    uint32_t colour = 0;       // solid: rgb
    bool mono = false;         // pattern from a monochrome device bitmap: bits, 0 text, 1 background
    uint32_t cells[64] = {};   // pattern: rgb, or 0/1 when mono; row-major 8 x 8
    bool stock = false;
};

// A region: disjoint rectangles in bands (equal top and bottom within a band,
// bands top to bottom, rectangles left to right, touching ones merged).
struct region_obj {
    std::vector<RECT> rects;
};

int region_type(const std::vector<RECT>& rects);

struct pen_obj {
    win::UINT style = win::PS_SOLID;
    int32_t width = 1;
    uint32_t colour = 0;  // rgb
    bool stock = false;
};

struct font_obj;  // port/gdi/text.cpp

// Receives one line per drawing call of a DC that records (the test kit's
// recording DC).
using dc_recorder = std::function<void(const std::string&)>;

struct dc_state {
    std::shared_ptr<bitmap_obj> bitmap;
    uint32_t bitmap_id = 0;
    std::shared_ptr<brush_obj> brush;
    uint32_t brush_id = 0;
    std::shared_ptr<palette_obj> palette;
    uint32_t palette_id = 0;
    bool clipped = false;
    std::vector<RECT> clip;
    COLORREF bk_colour = win::RGB(255, 255, 255);
    COLORREF text_colour = win::RGB(0, 0, 0);
    int bk_mode = win::OPAQUE;
    int rop2 = win::R2_COPYPEN;
    int stretch_mode = win::BLACKONWHITE;
    int fill_mode = win::ALTERNATE;
    std::shared_ptr<pen_obj> pen;
    uint32_t pen_id = 0;
    std::shared_ptr<font_obj> font;
    uint32_t font_id = 0;
    win::UINT text_align = 0;
    win::POINT position{0, 0};
};

// The pixels of a top-level window (its backing store), shared by the
// window system, which owns it, and the DCs drawing into it, which hold it
// weakly: a DC outliving its window draws nothing.
struct surface_obj {
    std::shared_ptr<bitmap_obj> bitmap;  // the whole window, top-down, the screen's format
    screen_format format = screen_format::bgrx32;  // the screen's when the pixels were made
    std::vector<RECT> dirty;             // drawn since the last present (store coordinates)
    bool drawn = false;                  // false: still the zeros it was made with
};

struct dc_obj {
    bool memory = false;  // false: the display DC of CreateDC, for queries
    dc_state s;
    std::vector<dc_state> saved;
    std::shared_ptr<dc_recorder> recorder;
    // A DC on a window (GetDC, BeginPaint; window 0 is the desktop): it may
    // draw only inside system_clip, the visible region the window system
    // gave it, whatever clip region is selected.
    enum use_t { no_window, get_dc, paint_dc } use = no_window;
    uint32_t window = 0;
    std::vector<RECT> system_clip;
    // Where a window DC's pixels go: logical (0, 0) is pixel origin of the
    // surface. Every logical point becomes a bitmap point through this
    // offset; memory DCs keep it at (0, 0).
    std::weak_ptr<surface_obj> surface;
    win::POINT origin{0, 0};
    // Set by collect_drawn_rects: where drawing calls may have written.
    std::vector<RECT>* drawn_log = nullptr;
};

// What a drawing call writes into: the bitmap and the offset from logical
// to bitmap coordinates; empty (b null) when the DC has no pixels.
struct dc_target {
    std::shared_ptr<bitmap_obj> b;
    std::shared_ptr<surface_obj> surface;  // window DCs: the store being drawn
    std::vector<RECT>* drawn_log = nullptr;  // the DC's, when one collects
    int32_t ox = 0, oy = 0;
    explicit operator bool() const { return b != nullptr; }
    // Whether a drawing call must work out where it writes.
    bool noting() const { return surface || drawn_log; }
    // Notes that the logical rectangle was drawn (window DCs and DCs that
    // collect what they draw).
    void touch(int64_t left, int64_t top, int64_t right, int64_t bottom) const;
};
dc_target dc_pixels(const dc_obj& d);

// Live objects, stock objects not counted.
void count_created();
void count_deleted();

// Enters a new object; its id, or 0 (logged) when the table refuses it.
template <class T>
uint32_t enter(handle_kind kind, std::shared_ptr<T> object) {
    static const char name[] = "port::gdi::enter";
    uint32_t id = handle_insert(kind, std::move(object));
    if (id == 0) {
        log_line(log_level::error, name, "no handle for the new object");
        return 0;
    }
    count_created();
    return id;
}

// The stock objects, made on first use and never freed.
struct stock_set {
    uint32_t white_brush, black_brush, null_brush, default_palette, default_bitmap;
    uint32_t white_pen, black_pen, null_pen;
    std::shared_ptr<pen_obj> black;
    std::shared_ptr<brush_obj> white;
    std::shared_ptr<palette_obj> palette;
    std::shared_ptr<bitmap_obj> bitmap;  // the 1 x 1 monochrome bitmap of a new memory DC
};
const stock_set& stock();

// The screen's format and its 256-entry system palette (8-bit formats).
pixel_format screen_pixel_format();
// The pixel format of a screen format (8 bits: the system palette).
pixel_format screen_pixel_format_of(screen_format format);
const uint32_t* system_palette();
void system_palette_write(int index, uint32_t rgb);
bool screen_is_palette();

// The fixed table GetDIBits gives 8-bit results from colour bitmaps.
const uint32_t* halftone_table();

// Looks up a live DC of the handle; logs and sets last error 6 otherwise.
std::shared_ptr<dc_obj> dc_get(win::HDC dc);
// Moves the DC's bitmap selection from one bitmap to another (either null).
void dc_reselect(uint32_t dc_id, bitmap_obj* old_bitmap, bitmap_obj* new_bitmap);
// Puts the object of a handle of that kind into a DC's slot (the object and
// its id); the handle it replaces, or null when id is no live object.
template <class T>
win::HGDIOBJ dc_select_into(uint32_t id, handle_kind kind, std::shared_ptr<T>* slot, uint32_t* slot_id) {
    std::shared_ptr<T> object = handle_get<T>(id, kind);
    if (!object) return nullptr;
    win::HGDIOBJ old(*slot_id);
    *slot = std::move(object);
    *slot_id = id;
    return old;
}

// Where a DC may draw: its bitmap's bounds cut by its clip region (the
// screen's bounds for the display DC).
std::vector<RECT> dc_visible(const dc_obj& d);

// The format a DC's colours are matched against.
pixel_format dc_format(const dc_obj& d);

// A line to the DC's recorder, if it has one (printf form).
void record(const dc_obj& d, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Pixels a drawing call covers, as spans of rows; each pixel is painted once
// however many spans cover it.
struct span {
    int64_t y, x0, x1;  // x0 <= x < x1
};

// Paints the spans with one colour (rgb) through the line raster mode rop2,
// clipped to where the DC may draw.
void paint_spans(dc_obj& d, std::vector<span>& spans, uint32_t rgb, int rop2);
// The same with a brush's colour or pattern (a monochrome pattern in the
// DC's text and background colours).
void paint_spans_brush(dc_obj& d, std::vector<span>& spans, const brush_obj& brush, int rop2);

// Spans of a polygon's interior: left and top boundaries in, right and
// bottom out; fill_mode ALTERNATE or WINDING.
void polygon_spans(const win::POINT* points, int count, int fill_mode, const RECT& clip, std::vector<span>* out);

// Fonts (port/gdi/text.cpp): the stock GUI font's id, whether an id is a
// stock font, and a font's rows of the object table: GetObject (LOGFONT)
// and SelectObject.
uint32_t text_stock_font();
bool text_is_stock_font(uint32_t id);
int text_font_object(uint32_t id, int size, void* out);
win::HGDIOBJ text_select_font(win::HDC dc, dc_obj& d, uint32_t id);
// The font a new DC starts with (the stock GUI font).
std::shared_ptr<font_obj> text_default_font();

// The pixels of a 1-pixel solid line without its last point, inside clip.
void line_spans(win::POINT from, win::POINT to, const RECT& clip, std::vector<span>* out);

// The bounds the DC's visible region fits in.
RECT dc_bounds(const dc_obj& d);

}  // namespace gdi
}  // namespace port
