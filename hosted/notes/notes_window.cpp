/*
 * Small window helpers that both controls use to make their children, read an edit's text and log
 * where a child stands.
 */
#include "hosted/notes/notes_window.h"

#include <vector>

#include "base/norva_log.h"

namespace hosted {

using namespace port::win;

std::string window_text(HWND window) {
    const int length = GetWindowTextLength(window);
    if (length <= 0) return std::string();
    // One byte more than the length, for the closing null that GetWindowText writes.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    GetWindowText(window, text.data(), length + 1);
    return std::string(text.data());
}

void log_place(const char* caller, const char* label, HWND child) {
    RECT at{};
    if (!child || !GetWindowRect(child, &at)) return;
    norva_log_debug() << caller << ": " << label << " at " << at.left << ", " << at.top << " (" << at.right - at.left
                      << " x " << at.bottom - at.top << ")" << norva_log_eol;
}

HWND make_child(HWND parent, const char* kind, const char* text, DWORD style, int id) {
    // For a child window the menu argument carries its id, which WM_COMMAND later reports and
    // GetDlgItem searches for.
    return CreateWindowEx(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                          static_cast<HMENU>(id), HINSTANCE(), nullptr);
}

}  // namespace hosted
