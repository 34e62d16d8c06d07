/*
 * Carries a text between windows by OLE drag and drop, as one global memory block under CF_TEXT.
 * The sending side copies the UTF-16 text into the block and runs the drag to its end; the
 * receiving target accepts that same format and logs the bytes it was given in hex.
 */
#include "reports/teaching/teaching_drag.h"

#include <cstring>

#include "base/norva_log.h"
#include "port/ole/global.h"

using namespace port::win;

int drag_utf16_text(const char* name, const std::u16string& text) {
    const size_t bytes = text.size() * 2;
    // Two bytes for each 16-bit unit plus two for the closing zero: "AB" takes 4 + 2 = 6 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + 2);
    if (!block) {
        norva_log_error() << name << ": Unable to get global memory handle: " << static_cast<int64_t>(bytes + 2)
                          << norva_log_eol;
        return -1;
    }
    if (void* p = GlobalLock(block)) {
        if (bytes) std::memcpy(p, text.data(), bytes);
        std::memset(static_cast<char*>(p) + bytes, 0, 2);
        if (GlobalUnlock(block))
            norva_log_debug() << name << ": Globally locked memory could not be unlocked! " << norva_log_eol;
    }
    // The source owns the block from here and frees it when emptied.
    port::afx::COleDataSource source;
    source.CacheGlobalData(CF_TEXT, block);
    // Returns only when the drag has ended. Its effect is not looked at, so a refused drop also
    // answers 0.
    source.DoDragDrop(DROPEFFECT_COPY);
    source.Empty();
    return 0;
}

DROPEFFECT drag_payload_log_target::OnDragEnter(port::afx::CWnd*, port::afx::COleDataObject* data, DWORD,
                                                port::afx::CPoint) {
    return data && data->IsDataAvailable(CF_TEXT) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DROPEFFECT drag_payload_log_target::OnDragOver(port::afx::CWnd* wnd, port::afx::COleDataObject* data, DWORD keys,
                                               port::afx::CPoint point) {
    return OnDragEnter(wnd, data, keys, point);
}

BOOL drag_payload_log_target::OnDrop(port::afx::CWnd*, port::afx::COleDataObject* data, DROPEFFECT,
                                     port::afx::CPoint) {
    HGLOBAL block = data ? data->GetGlobalData(CF_TEXT) : HGLOBAL();
    if (!block) return FALSE;
    const SIZE_T size = GlobalSize(block);
    const void* p = GlobalLock(block);
    // GlobalSize can exceed what was asked for, so the payload may include bytes past the text's
    // zero. A failed lock stores an empty payload.
    last_.assign(static_cast<const char*>(p), p ? size : 0);
    GlobalUnlock(block);
    static const char hex[] = "0123456789abcdef";
    std::string line;
    for (unsigned char c : last_) {
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    norva_log_info() << name_ << ": dropped " << static_cast<int64_t>(last_.size()) << " bytes: " << line.c_str()
                     << norva_log_eol;
    return TRUE;
}
