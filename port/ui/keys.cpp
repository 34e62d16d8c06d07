// Key state, the station's own key events, and scan codes.
#include <atomic>

#include "port/ui/input.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

namespace {

// Bit 0x80 down, bit 0x01 toggled.
std::atomic<uint8_t> g_async[256];

// The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
// From 0x00, a press gives 0x81, its release 0x01, the next press 0x80 and its release 0x00.
void press(uint8_t* state, int vk, bool down) {
    uint8_t v = state[vk & 0xFF];
    if (down && !(v & 0x80)) v ^= 0x01;
    state[vk & 0xFF] = static_cast<uint8_t>(down ? (v | 0x80) : (v & 0x7F));
}

}  // namespace

// The shared codes themselves give 0, which ends the recursion in set_async_key after one step.
int shared_of(int vk) {
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
    return 0;
}

void set_async_key(int vk, bool down) {
    std::atomic<uint8_t>& slot = g_async[vk & 0xFF];
    uint8_t v = slot.load();
    uint8_t next;
    // A failed exchange reloads v, so the next byte is worked out again from what another thread
    // stored meanwhile and no change is lost. press sees next as a one-byte table, hence index 0.
    do {
        next = v;
        press(&next, 0, down);
    } while (!slot.compare_exchange_weak(v, next));
    if (int s = shared_of(vk)) set_async_key(s, down);
}

void note_key_message(thread_state& t, const MSG& m) {
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) t.message_pos = m.pt;
    // The buttons too: GetKeyState(VK_LBUTTON) follows the mouse messages.
    if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONDBLCLK) {
        static const int buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        // Each button has three messages in a row: down, up, double click. WM_RBUTTONUP gives i =
        // 4, so 4 / 3 picks VK_RBUTTON and 4 % 3 == 1 means up; a double click counts as down.
        UINT i = m.message - WM_LBUTTONDOWN;
        press(t.key_state, buttons[i / 3], i % 3 != 1);
        return;
    }
    bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
    if (!down && !up) return;
    int vk = static_cast<int>(m.wParam & 0xFF);
    press(t.key_state, vk, down);
    if (int s = shared_of(vk)) press(t.key_state, s, down);
}

}  // namespace ui

namespace win {

using namespace ui;

DWORD GetMessagePos() {
    POINT p = current().message_pos;
    return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}

// The down bit becomes the sign bit, so a held key reads as negative; a state byte of 0x81 gives
// 0x8001.
SHORT GetKeyState(int vk) {
    uint8_t v = current().key_state[vk & 0xFF];
    return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 0x01));
}

// Only the down bit is passed on; the toggle bit kept in g_async is not reported.
SHORT GetAsyncKeyState(int vk) {
    uint8_t v = g_async[vk & 0xFF].load();
    return static_cast<SHORT>((v & 0x80) ? 0x8000 : 0);
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t) {
    // Into the calling thread's own input queue, as if typed.
    input_event e;
    e.kind = (flags & KEYEVENTF_KEYUP) ? input_event::key_up : input_event::key_down;
    e.vk = vk;
    e.scan = scan;
    e.extended = (flags & KEYEVENTF_EXTENDEDKEY) != 0;
    input_feed(e);
}

UINT MapVirtualKey(UINT code, UINT map_type) {
    // Other map types give 0, the same answer as a key without a scan code.
    if (map_type != MAPVK_VK_TO_VSC) return 0;
    static const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
    static const BYTE letter_scan[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                       0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    // The two tables run in parallel, in keyboard row order: 'A' is at index 10 and gives 0x1E.
    // Only capital letters match, as virtual-key codes use them.
    for (int i = 0; letters[i]; ++i)
        if (code == static_cast<UINT>(letters[i])) return letter_scan[i];
    if (code >= '1' && code <= '9') return code - '1' + 0x02;
    // 0 sits to the right of 9 on the keyboard, so it follows 9's 0x0A instead of preceding 1.
    if (code == '0') return 0x0B;
    if (code >= VK_F1 && code <= VK_F1 + 9) return code - VK_F1 + 0x3B;
    // F11 and F12 do not continue the run of F1 to F10, which ends at 0x44.
    if (code == VK_F1 + 10) return 0x57;
    if (code == VK_F12) return 0x58;
    // Indexed by the digit. The codes are shared with the navigation keys: VK_NUMPAD7 and VK_HOME
    // both give 0x47, so a scan code alone does not tell them apart.
    static const BYTE pad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return pad[code - VK_NUMPAD0];
    switch (code) {
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return 0x1D;
    case VK_SHIFT: case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_MENU: case VK_LMENU: case VK_RMENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    default: return 0;
    }
}

}  // namespace win
}  // namespace port
