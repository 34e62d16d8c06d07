#include "port/afx/picture.h"

#include "port/com/picture.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

CPictureHolder::~CPictureHolder() {
    if (m_pPict) m_pPict->release();
}

BOOL CPictureHolder::CreateFromBitmap(HBITMAP bitmap, HPALETTE palette, BOOL own) {
    static const char name[] = "CPictureHolder::CreateFromBitmap";
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) {
        log_line(log_level::error, name, "%#x is no bitmap", bitmap.id());
        return FALSE;
    }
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
