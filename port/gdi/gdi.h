// The raster calls of the platform: GDI objects (bitmaps, DIB sections,
// palettes, brushes, regions, device contexts), the screen's pixel format,
// blits with every three-operand raster code, fills and single pixels.
//
// All pixels live in memory port/ owns. A colour is a COLORREF (0x00BBGGRR).
// Calls fail as the platform's do (FALSE, 0, null, ERROR or CLR_INVALID) and
// set the last error: 6 for a stale or wrong-kind handle, 87 for a bad
// argument, 8 when memory runs out. GUI thread only.
#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "port/core/win_types.h"

namespace port {
namespace win {

using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct bitmap_handle_tag;
struct palette_handle_tag;
struct brush_handle_tag;
struct region_handle_tag;
struct dc_handle_tag;
struct pen_handle_tag;
struct font_handle_tag;
using HBITMAP = win_handle<bitmap_handle_tag>;
using HPALETTE = win_handle<palette_handle_tag>;
using HBRUSH = win_handle<brush_handle_tag>;
using HRGN = win_handle<region_handle_tag>;
using HDC = win_handle<dc_handle_tag>;
using HPEN = win_handle<pen_handle_tag>;
using HFONT = win_handle<font_handle_tag>;
// Icons and cursors are one kind of object, as on the platform.
struct icon_handle_tag;
using HICON = win_handle<icon_handle_tag>;
using HCURSOR = HICON;

template <class H>
struct is_gdi_object_handle : std::false_type {};
template <>
struct is_gdi_object_handle<HBITMAP> : std::true_type {};
template <>
struct is_gdi_object_handle<HPALETTE> : std::true_type {};
template <>
struct is_gdi_object_handle<HBRUSH> : std::true_type {};
template <>
struct is_gdi_object_handle<HRGN> : std::true_type {};
template <>
struct is_gdi_object_handle<HPEN> : std::true_type {};
template <>
struct is_gdi_object_handle<HFONT> : std::true_type {};

// Any GDI object: made from a bitmap, palette, brush or region handle without
// a cast, and turned back into one with a cast, as on the platform (pens and
// fonts too).
class HGDIOBJ {
public:
    constexpr HGDIOBJ() = default;
    constexpr HGDIOBJ(std::nullptr_t) {}
    constexpr explicit HGDIOBJ(uint32_t id) : id_(id) {}
    template <class H, class = std::enable_if_t<is_gdi_object_handle<H>::value>>
    constexpr HGDIOBJ(H h) : id_(h.id()) {}
    template <class H, class = std::enable_if_t<is_gdi_object_handle<H>::value>>
    constexpr explicit operator H() const { return H(id_); }
    constexpr explicit operator uint32_t() const { return id_; }
    constexpr uint32_t id() const { return id_; }
    constexpr explicit operator bool() const { return id_ != 0; }
    friend constexpr bool operator==(HGDIOBJ a, HGDIOBJ b) { return a.id_ == b.id_; }
    friend constexpr bool operator!=(HGDIOBJ a, HGDIOBJ b) { return a.id_ != b.id_; }

private:
    uint32_t id_ = 0;
};

// Device-independent bitmaps.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header is 40 bytes on every platform");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header is followed by the colour table or, with BI_BITFIELDS, by three
// masks read as red, green and blue in that order.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

enum : DWORD { BI_RGB = 0, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0 };

// Palettes.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

enum : BYTE { PC_RESERVED = 1, PC_EXPLICIT = 2, PC_NOCOLLAPSE = 4 };

// Device capabilities.
enum : int {
    TECHNOLOGY = 2,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
};
enum : int { DT_RASDISPLAY = 1 };
enum : int {
    RC_BITBLT = 1,
    RC_BITMAP64 = 8,
    RC_DI_BITMAP = 0x80,
    RC_PALETTE = 0x100,
    RC_DIBTODEV = 0x200,
    RC_STRETCHBLT = 0x800,
};

// Raster operations of the blits (three operands: pattern, source, destination).
enum : DWORD {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
    DSTINVERT = 0x00550009,
    PATCOPY = 0x00F00021,
    BLACKNESS = 0x00000042,
    WHITENESS = 0x00FF0062,
};

// Modes of a device context.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_COPYPEN = 13, R2_WHITE = 16 };
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { ALTERNATE = 1, WINDING = 2 };

// Regions.
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// Object types of GetCurrentObject.
enum : UINT { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7 };

// Stock objects.
enum : int {
    WHITE_BRUSH = 0,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    DEFAULT_PALETTE = 15,
    DEFAULT_GUI_FONT = 17,
};

// Objects.
HGDIOBJ GetStockObject(int which);
BOOL DeleteObject(HGDIOBJ object);
int GetObject(HGDIOBJ object, int size, void* out);

// Device contexts. CreateDC accepts the driver "DISPLAY" only: a DC for
// queries and compatible objects, not for drawing.
HDC CreateDC(const char* driver, const char* device, const char* output, const void* init);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int GetDeviceCaps(HDC dc, int index);
int ExtEscape(HDC dc, int escape, int in_size, const char* in, int out_size, char* out);
int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF SetTextColor(HDC dc, COLORREF colour);
int SetROP2(HDC dc, int mode);
int SetStretchBltMode(HDC dc, int mode);
int SetPolyFillMode(HDC dc, int mode);
int SelectClipRgn(HDC dc, HRGN region);
int GetClipBox(HDC dc, RECT* out);
BOOL PtVisible(HDC dc, int x, int y);

// Bitmaps.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// The entries from start on (at most count); with out null, how many it has.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out);
COLORREF GetNearestColor(HDC dc, COLORREF colour);

// Blits.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);

// Brushes and fills.
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreatePatternBrush(HBITMAP pattern);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);

// Regions.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* out);
int OffsetRgn(HRGN region, int dx, int dy);

// Rectangles.
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL IsRectEmpty(const RECT* r);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* r, POINT p);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL EqualRect(const RECT* a, const RECT* b);

// Pens and lines. 1-pixel lines leave out their last point; wider pens draw
// one round-capped, round-joined stroke that touches each pixel once.
enum : UINT { PS_SOLID = 0, PS_DOT = 2, PS_NULL = 5 };
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;  // x is the width
    COLORREF lopnColor;
};
HPEN CreatePen(int style, int width, COLORREF colour);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);

// Three-dimensional edges and the system colours they use.
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_3DFACE = COLOR_BTNFACE,
    COLOR_3DSHADOW = COLOR_BTNSHADOW,
    COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
};
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

enum : UINT {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
    EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
    EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
    EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
};
enum : UINT {
    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_TOPLEFT = BF_TOP | BF_LEFT,
    BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
    BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM,
    BF_DIAGONAL = 0x10,
    BF_DIAGONAL_ENDTOPRIGHT = BF_DIAGONAL | BF_TOP | BF_RIGHT,
    BF_DIAGONAL_ENDTOPLEFT = BF_DIAGONAL | BF_TOP | BF_LEFT,
    BF_DIAGONAL_ENDBOTTOMLEFT = BF_DIAGONAL | BF_BOTTOM | BF_LEFT,
    BF_DIAGONAL_ENDBOTTOMRIGHT = BF_DIAGONAL | BF_BOTTOM | BF_RIGHT,
    BF_MIDDLE = 0x800,
    BF_ADJUST = 0x2000,
};
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

enum : UINT { DST_BITMAP = 0x4, DSS_NORMAL = 0x0, DSS_DISABLED = 0x20 };
BOOL DrawState(HDC dc, HBRUSH brush, void* callback, HBITMAP bitmap, uintptr_t extra, int x, int y, int w, int h,
               UINT flags);

// Fonts. Heights: negative the em in pixels, positive the cell height.
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
enum : int { FW_NORMAL = 400, FW_SEMIBOLD = 600, FW_BOLD = 700 };
enum : BYTE { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };
enum : BYTE { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2 };

HFONT CreateFontIndirect(const LOGFONT* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                 DWORD pitch_and_family, const char* face);
// The height of a point font: -(tenths * dpi / 720), truncated.
int point_font_height(int tenths, int dpi);

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char tmFirstChar;
    char tmLastChar;
    char tmDefaultChar;
    char tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* out);
// The 8-bit entry under its own name; texts are UTF-8 either way.
inline BOOL GetTextMetricsA(HDC dc, TEXTMETRIC* out) { return GetTextMetrics(dc, out); }
// Texts are UTF-8; n is their length in bytes.
BOOL GetTextExtentPoint32(HDC dc, const char* text, int n, SIZE* out);
BOOL GetCharABCWidths(HDC dc, UINT first, UINT last, ABC* out);

enum : UINT {
    TA_LEFT = 0,
    TA_TOP = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};
UINT SetTextAlign(HDC dc, UINT align);
BOOL TextOut(HDC dc, int x, int y, const char* text, int n);
enum : UINT { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT n, const int* dx);
enum : UINT {
    DT_LEFT = 0x0,
    DT_TOP = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};
// n -1: the text runs to its terminating zero. Answers the height drawn.
int DrawText(HDC dc, const char* text, int n, RECT* rect, UINT format);

// Pixels.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);

}  // namespace win

namespace gdi {
// Pixels handed across port/ as numbers (icons, bitmaps from colours,
// stores read for a display) are 0x00RRGGBB, the order of a bgrx32 pixel.
inline uint32_t rgb_of(win::COLORREF c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
inline win::COLORREF colorref_of(uint32_t rgb) { return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu); }
}  // namespace gdi

// The extents of codes 0-255 in a font for layout without a DC: {lbearing,
// rbearing, width, ascent, descent}; zero records for codes without a glyph.
struct glyph_extent {
    int lbearing, rbearing, width, ascent, descent;
};
bool glyph_extents(win::HFONT font, glyph_extent out[256]);

// For a caller that makes an 8-bit picture's rows itself and would copy them
// with a SRCCOPY BitBlt from source onto dst at rect (the same place on
// both): where dst's 32-bit pixels of rect lie and what each index becomes
// there, so that the caller writes the very pixels the copy would. Only when
// dst has 32-bit pixels, all of rect is visible on it, and source holds an
// 8-bit bitmap with a colour table of its own; rect then counts as drawn.
// false otherwise, with nothing noted.
struct direct_rows {
    uint8_t* bits = nullptr;  // rect's top-left pixel
    int64_t stride = 0;       // bytes from one row to the next, maybe negative
    uint32_t colours[256] = {};
};
bool direct_rows_for_copy(win::HDC dst, const win::RECT& rect, win::HDC source, direct_rows* out);

// Until called again with null, every drawing call on dc adds to out the
// rectangles it may have written (pixel coordinates of what dc draws on, cut
// to where it draws). false for a handle that is no DC.
bool collect_drawn_rects(win::HDC dc, std::vector<win::RECT>* out);

}  // namespace port
