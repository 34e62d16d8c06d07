// Fonts as GDI objects and text drawing over port/text.
#include <cstring>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {

struct font_obj {
    win::LOGFONT lf{};
    bool stock = false;
};

namespace {

struct stock_font {
    std::shared_ptr<font_obj> font;
    uint32_t id = 0;
};

const stock_font& gui_font() {
    static const stock_font* s = [] {
        auto* out = new stock_font;
        out->font = std::make_shared<font_obj>();
        out->font->stock = true;
        // "MS Sans Serif" at 8 points.
        out->font->lf.lfHeight = -11;
        out->font->lf.lfWeight = win::FW_NORMAL;
        out->font->lf.lfCharSet = win::DEFAULT_CHARSET;
        std::strcpy(out->font->lf.lfFaceName, "MS Sans Serif");
        out->id = handle_insert(handle_kind::font, out->font);
        return out;
    }();
    return *s;
}

}  // namespace

uint32_t text_stock_font() { return gui_font().id; }
bool text_is_stock_font(uint32_t id) { return id == gui_font().id; }
std::shared_ptr<font_obj> text_default_font() { return gui_font().font; }

int text_font_object(uint32_t id, int size, void* out) {
    static const char name[] = "port::GetObject";
    auto f = handle_get<font_obj>(id, handle_kind::font);
    if (!f) return 0;
    if (!out) return static_cast<int>(sizeof(win::LOGFONT));
    if (size < static_cast<int>(sizeof(win::LOGFONT))) {
        log_line(log_level::error, name, "%d bytes are too few for a font", size);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(out, &f->lf, sizeof(win::LOGFONT));
    return static_cast<int>(sizeof(win::LOGFONT));
}

void text_record_font(const dc_obj& d) {
    const win::LOGFONT& lf = d.s.font->lf;
    record(d, "SelectObject font \"%s\" %ldx%ld weight=%ld escapement=%ld", lf.lfFaceName, static_cast<long>(lf.lfHeight),
           static_cast<long>(lf.lfWidth), static_cast<long>(lf.lfWeight), static_cast<long>(lf.lfEscapement));
}

}  // namespace gdi

namespace win {

int point_font_height(int tenths, int dpi) { return -static_cast<int>(static_cast<int64_t>(tenths) * dpi / 720); }

HFONT CreateFontIndirect(const LOGFONT* font) {
    static const char name[] = "port::CreateFontIndirect";
    if (!font) {
        log_line(log_level::error, name, "no LOGFONT");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (font->lfHeight > 2048 || font->lfHeight < -2048 || font->lfWidth < 0 || font->lfWidth > 2048) {
        log_line(log_level::error, name, "size %ld x %ld refused", static_cast<long>(font->lfHeight),
                 static_cast<long>(font->lfWidth));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<gdi::font_obj>();
    f->lf = *font;
    f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return HFONT(gdi::enter(handle_kind::font, std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                 DWORD pitch_and_family, const char* face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strike_out);
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(out_precision);
    lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

}  // namespace win
}  // namespace port
