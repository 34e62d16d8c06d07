// Accelerator tables turned into commands.
#include <vector>

#include "port/controls/menu.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace win {

// Matches one keyboard message against a copy of the table's entries and sends the first match to
// hwnd as WM_COMMAND. Returns 1 once a command was sent, whatever its handler answered, so the
// caller should not also translate or dispatch that message.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
    static const char name[] = "port::TranslateAccelerator";
    if (!msg) return 0;
    UINT m = msg->message;
    bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    if (!key && m != WM_CHAR && m != WM_SYSCHAR) return 0;
    int count = CopyAcceleratorTable(table, nullptr, 0);
    if (count <= 0) {
        // CopyAcceleratorTable has logged it.
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    if (!IsWindow(hwnd)) {
        log_line(log_level::error, name, "no window %#x for table %#x", hwnd.id(), table.id());
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::vector<ACCEL> entries(static_cast<size_t>(count));
    CopyAcceleratorTable(table, entries.data(), count);
    BYTE held = 0;
    if (GetKeyState(VK_SHIFT) < 0) held |= FSHIFT;
    if (GetKeyState(VK_CONTROL) < 0) held |= FCONTROL;
    // The SYS messages count as Alt held even when GetKeyState does not report it.
    if (GetKeyState(VK_MENU) < 0 || m == WM_SYSKEYDOWN || m == WM_SYSCHAR) held |= FALT;
    for (const ACCEL& a : entries) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        // Virtual-key entries match only key-down messages, character entries only character
        // messages.
        if (virt != key || a.key != msg->wParam) continue;
        // A key's modifiers must be exactly those held; a character's only Alt.
        BYTE wanted = virt ? (a.fVirt & (FSHIFT | FCONTROL | FALT)) : (a.fVirt & FALT);
        // Ctrl+Shift+S holds FSHIFT | FCONTROL, so an entry wanting FCONTROL alone is passed over.
        BYTE have = virt ? held : (held & FALT);
        if (wanted != have) continue;
        // The high word 1 marks the command as coming from an accelerator.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

}  // namespace win
}  // namespace port
