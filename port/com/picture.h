// The picture object: a dispatch object over a bitmap and its palette, as
// the class library's picture holder hands it to components. It answers
// the property gets Handle, hPal (the handles' ids), Width and Height (in
// hundredths of a millimetre at the screen's resolution) and Type.
#pragma once
#include "port/com/dispatch.h"
#include "port/gdi/gdi.h"

namespace port {
namespace win {

enum : DISPID {
    DISPID_PICT_HANDLE = 0,
    DISPID_PICT_HPAL = 2,
    DISPID_PICT_WIDTH = 3,
    DISPID_PICT_HEIGHT = 4,
    DISPID_PICT_TYPE = 5,
};
enum : int16_t { PICTYPE_BITMAP = 1 };

}  // namespace win

namespace com {

// own: the picture deletes the bitmap and the palette when it goes.
ref<dispatch> make_picture(win::HBITMAP bitmap, win::HPALETTE palette, bool own);

}  // namespace com
}  // namespace port
