/*
 * Holds one counted reference to a picture object: making a new picture or destroying the holder
 * releases it, and a bitmap that GetObject refuses leaves the old picture in place.
 */
#include "port/afx/picture.h"

#include "port/gdi/gdi.h"

namespace port {
namespace afx {

using namespace win;

CPictureHolder::~CPictureHolder() {
    if (m_pPict) m_pPict->release();
}

BOOL CPictureHolder::CreateFromBitmap(HBITMAP bitmap, HPALETTE palette, BOOL own) {
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) return FALSE;  // logged there
    if (m_pPict) m_pPict->release();
    m_pPict = com::make_picture(bitmap, palette, own != FALSE).detach();
    return TRUE;
}

LPDISPATCH CPictureHolder::GetPictureDispatch() {
    if (m_pPict) m_pPict->add_ref();
    return m_pPict;
}

}  // namespace afx
}  // namespace port
