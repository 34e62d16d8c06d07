// The edits' way to the process clipboard: CF_TEXT, UTF-8 up to its first
// zero byte.
#include <cstring>

#include "port/controls/controls_internal.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ole/clipboard.h"

namespace port {
namespace controls {

using namespace win;

// Returns false, with out untouched, when the clipboard can't be opened or holds no text; true
// with an empty string is possible. The block stays the clipboard's, so it is unlocked but not
// freed.
bool clipboard_text(HWND owner, size_t max, std::string* out) {
    if (!OpenClipboard(owner)) return false;
    bool got = false;
    HGLOBAL block = GetClipboardData(CF_TEXT);
    if (const auto* bytes = block ? static_cast<const char*>(GlobalLock(block)) : nullptr) {
        size_t size = GlobalSize(block);
        // The search stops at the block's size, so text without a zero byte is taken whole.
        const void* zero = std::memchr(bytes, '\0', size);
        size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
        out->assign(bytes, std::min(n, max));
        GlobalUnlock(block);
        got = true;
    }
    CloseClipboard();
    return got;
}

bool set_clipboard_text(HWND owner, const std::string& text) {
    static const char name[] = "port::set_clipboard_text";
    if (!OpenClipboard(owner)) {
        log_line(log_level::error, name, "the clipboard could not be opened (error %u)", GetLastError());
        return false;
    }
    // Emptying also makes owner the clipboard's owner, and has to come before SetClipboardData.
    EmptyClipboard();
    bool set = false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (void* bytes = block ? GlobalLock(block) : nullptr) {
        std::memcpy(bytes, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        set = SetClipboardData(CF_TEXT, block) != HGLOBAL();
        // Once SetClipboardData succeeds the block belongs to the system; only a refused one is
        // freed here.
        if (!set) GlobalFree(block);
    }
    if (!set) log_line(log_level::error, name, "%zu bytes could not be put on the clipboard (error %u)", text.size(), GetLastError());
    CloseClipboard();
    return set;
}

}  // namespace controls
}  // namespace port
