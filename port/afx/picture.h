// CPictureHolder: a picture made from a bitmap and its palette, handed to
// components as its dispatch object (the platform's IPictureDisp), whose
// properties port/com/picture.h names.
#pragma once
#include "port/afx/dispatch.h"
#include "port/com/picture.h"

namespace port {
namespace afx {

class CPictureHolder {
public:
    CPictureHolder() = default;
    ~CPictureHolder();
    CPictureHolder(const CPictureHolder&) = delete;
    CPictureHolder& operator=(const CPictureHolder&) = delete;

    // A new picture in place of the one held; own: the picture deletes the
    // bitmap and the palette when it goes. FALSE (logged) for a handle that
    // is no live bitmap.
    BOOL CreateFromBitmap(win::HBITMAP bitmap, win::HPALETTE palette = win::HPALETTE(), BOOL own = win::FALSE);
    // The picture with a reference for the caller; null when none is held.
    LPDISPATCH GetPictureDispatch();

    LPDISPATCH m_pPict = nullptr;
};

}  // namespace afx
}  // namespace port
