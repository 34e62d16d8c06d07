// The picture object over a bitmap and a palette.
#include "port/com/picture.h"

#include <algorithm>

namespace port {
namespace com {

using namespace win;

namespace {

class picture : public dispatch {
public:
    picture(HBITMAP bitmap, HPALETTE palette, bool own) : bitmap_(bitmap), palette_(palette), own_(own) {}
    ~picture() override {
        // Without own the handles stay the caller's and must outlive the picture, or Width and
        // Height fail with DISP_E_EXCEPTION.
        if (!own_) return;
        if (bitmap_) DeleteObject(bitmap_);
        if (palette_) DeleteObject(palette_);
    }

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant*, size_t count, variant* result, EXCEPINFO* ex) override {
        // kind is a mask: a get combined with a method call passes, a put alone does not.
        if (!(kind & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (count) return DISP_E_BADPARAMCOUNT;
        switch (id) {
        case DISPID_PICT_HANDLE: *result = variant::i4(static_cast<LONG>(bitmap_.id())); return S_OK;
        case DISPID_PICT_HPAL: *result = variant::i4(static_cast<LONG>(palette_.id())); return S_OK;
        case DISPID_PICT_TYPE: *result = variant::i2(PICTYPE_BITMAP); return S_OK;
        case DISPID_PICT_WIDTH:
        case DISPID_PICT_HEIGHT: {
            BITMAP bm{};
            if (!GetObject(bitmap_, sizeof bm, &bm)) return fail(ex, "the picture's bitmap is gone", E_FAIL);
            HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
            // Without a screen DC, 96 dots an inch is assumed.
            int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
            if (screen) DeleteDC(screen);
            // An inch is 2540 hundredths of a millimetre, and half of dpi is added to round to the
            // nearest: 100 pixels at 96 dpi give (254000 + 48) / 96 = 2646. The product is 64-bit
            // because it passes a signed 32-bit value beyond some 845,000 pixels.
            int pixels = id == DISPID_PICT_WIDTH ? bm.bmWidth : bm.bmHeight;
            *result = variant::i4(static_cast<LONG>((static_cast<int64_t>(pixels) * 2540 + dpi / 2) / std::max(dpi, 1)));
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    HBITMAP bitmap_;
    HPALETTE palette_;
    bool own_;
};

}  // namespace

ref<dispatch> make_picture(HBITMAP bitmap, HPALETTE palette, bool own) {
    return make<picture>(bitmap, palette, own);
}

}  // namespace com
}  // namespace port
