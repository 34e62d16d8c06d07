// X events to input events, and the keysym tables of a US keyboard.
#include "port/x11/translate.h"

#include <X11/keysym.h>

#include <cstdint>

#include "port/core/port_log.h"

namespace port {
namespace x11 {

namespace {

using win::UINT;

struct key_entry {
    KeySym sym;
    UINT vk;
    bool extended;
};

// Keys whose virtual key is no range of keysyms.
const key_entry named_keys[] = {
    {XK_BackSpace, 0x08, false}, {XK_Tab, 0x09, false}, {XK_ISO_Left_Tab, 0x09, false},
    {XK_Return, 0x0D, false}, {XK_Escape, 0x1B, false}, {XK_space, 0x20, false},
    {XK_Pause, 0x13, false}, {XK_Caps_Lock, 0x14, false}, {XK_Print, 0x2C, true},
    {XK_Scroll_Lock, 0x91, false}, {XK_Num_Lock, 0x90, true}, {XK_Menu, 0x5D, true},
    {XK_Super_L, 0x5B, true}, {XK_Super_R, 0x5C, true},
    // Arrows and editing keys.
    {XK_Left, 0x25, true}, {XK_Up, 0x26, true}, {XK_Right, 0x27, true}, {XK_Down, 0x28, true},
    {XK_Home, 0x24, true}, {XK_End, 0x23, true}, {XK_Prior, 0x21, true}, {XK_Next, 0x22, true},
    {XK_Insert, 0x2D, true}, {XK_Delete, 0x2E, true},
    // The keypad: with Num Lock off its keys are the editing keys, not extended.
    {XK_KP_Multiply, 0x6A, false}, {XK_KP_Add, 0x6B, false}, {XK_KP_Separator, 0x6C, false},
    {XK_KP_Subtract, 0x6D, false}, {XK_KP_Decimal, 0x6E, false}, {XK_KP_Divide, 0x6F, true},
    {XK_KP_Enter, 0x0D, true}, {XK_KP_Home, 0x24, false}, {XK_KP_End, 0x23, false},
    {XK_KP_Prior, 0x21, false}, {XK_KP_Next, 0x22, false}, {XK_KP_Left, 0x25, false},
    {XK_KP_Up, 0x26, false}, {XK_KP_Right, 0x27, false}, {XK_KP_Down, 0x28, false},
    {XK_KP_Insert, 0x2D, false}, {XK_KP_Delete, 0x2E, false}, {XK_KP_Begin, 0x0C, false},
    // Left and right modifiers.
    {XK_Shift_L, 0xA0, false}, {XK_Shift_R, 0xA1, false}, {XK_Control_L, 0xA2, false},
    {XK_Control_R, 0xA3, true}, {XK_Alt_L, 0xA4, false}, {XK_Alt_R, 0xA5, true},
    {XK_Meta_L, 0xA4, false}, {XK_Meta_R, 0xA5, true}, {XK_ISO_Level3_Shift, 0xA5, true},
    // US punctuation, either level.
    {XK_semicolon, 0xBA, false}, {XK_colon, 0xBA, false}, {XK_equal, 0xBB, false}, {XK_plus, 0xBB, false},
    {XK_comma, 0xBC, false}, {XK_less, 0xBC, false}, {XK_minus, 0xBD, false}, {XK_underscore, 0xBD, false},
    {XK_period, 0xBE, false}, {XK_greater, 0xBE, false}, {XK_slash, 0xBF, false}, {XK_question, 0xBF, false},
    {XK_grave, 0xC0, false}, {XK_asciitilde, 0xC0, false}, {XK_bracketleft, 0xDB, false},
    {XK_braceleft, 0xDB, false}, {XK_backslash, 0xDC, false}, {XK_bar, 0xDC, false},
    {XK_bracketright, 0xDD, false}, {XK_braceright, 0xDD, false}, {XK_apostrophe, 0xDE, false},
    {XK_quotedbl, 0xDE, false},
    // The digits' shifted level.
    {XK_parenright, '0', false}, {XK_exclam, '1', false}, {XK_at, '2', false}, {XK_numbersign, '3', false},
    {XK_dollar, '4', false}, {XK_percent, '5', false}, {XK_asciicircum, '6', false},
    {XK_ampersand, '7', false}, {XK_asterisk, '8', false}, {XK_parenleft, '9', false},
};

// Keysyms outside Latin-1 and the Unicode range that type a character.
const struct {
    KeySym sym;
    char16_t unit;
} typed_keys[] = {
    {XK_BackSpace, 8}, {XK_Tab, 9}, {XK_ISO_Left_Tab, 9}, {XK_Return, 13}, {XK_KP_Enter, 13},
    {XK_Escape, 27}, {XK_KP_Space, u' '}, {XK_KP_Equal, u'='}, {XK_KP_Multiply, u'*'},
    {XK_KP_Add, u'+'}, {XK_KP_Separator, u','}, {XK_KP_Subtract, u'-'}, {XK_KP_Decimal, u'.'},
    {XK_KP_Divide, u'/'}, {XK_EuroSign, 0x20AC},
};

// The rectangle at (x, y) of that size; false for none, or one whose far
// edges lie past what coordinates hold.
bool rect_of(int x, int y, int width, int height, win::RECT* out) {
    if (width <= 0 || height <= 0) return false;
    int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
    if (right > INT32_MAX || bottom > INT32_MAX) return false;
    *out = win::RECT{x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return true;
}

bool grab_mode(int mode) { return mode == NotifyGrab || mode == NotifyUngrab; }

}  // namespace

bool virtual_key_of(KeySym keysym, UINT* vk, bool* extended) {
    *extended = false;
    if (keysym >= XK_a && keysym <= XK_z) {
        *vk = static_cast<UINT>('A' + (keysym - XK_a));
        return true;
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        *vk = static_cast<UINT>(keysym);
        return true;
    }
    if (keysym >= XK_0 && keysym <= XK_9) {
        *vk = static_cast<UINT>(keysym);
        return true;
    }
    if (keysym >= XK_F1 && keysym <= XK_F24) {
        *vk = static_cast<UINT>(0x70 + (keysym - XK_F1));
        return true;
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        *vk = static_cast<UINT>(0x60 + (keysym - XK_KP_0));
        return true;
    }
    for (const key_entry& k : named_keys) {
        if (k.sym == keysym) {
            *vk = k.vk;
            *extended = k.extended;
            return true;
        }
    }
    return false;
}

char16_t unicode_of(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char16_t>(keysym);
    // Keysyms of the form 0x01000000 + code point (the BMP only: a unit each).
    if (keysym >= 0x010000A0 && keysym <= 0x0100FFFF) return static_cast<char16_t>(keysym - 0x01000000);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<char16_t>(u'0' + (keysym - XK_KP_0));
    for (const auto& k : typed_keys)
        if (k.sym == keysym) return k.unit;
    return 0;
}

void translate_event(const translator& t, const XEvent& ev, const XEvent* next, std::vector<input_event>* out) {
    static const char name[] = "port::x11::translate_event";
    ui::surface_id s = t.windows->surface_of(ev.xany.window);
    // Events of windows not ours, or destroyed meanwhile, are dropped.
    if (!s) return;
    input_event e;
    e.surface = s;
    switch (ev.type) {
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = ev.xbutton;
        e.screen = win::POINT{b.x_root, b.y_root};
        bool press = ev.type == ButtonPress;
        if (b.button == Button4 || b.button == Button5) {
            // The wheel: one notch a press; the release says nothing more.
            if (!press) return;
            e.kind = input_event::wheel;
            e.wheel_delta = b.button == Button4 ? 120 : -120;
            out->push_back(e);
            return;
        }
        if (b.button == Button1) {
            e.button = mouse_button::left;
        } else if (b.button == Button2) {
            e.button = mouse_button::middle;
        } else if (b.button == Button3) {
            e.button = mouse_button::right;
        } else {
            return;
        }
        e.kind = press ? input_event::press : input_event::release;
        out->push_back(e);
        return;
    }
    case MotionNotify:
        // Only the latest of a run of motions counts.
        if (next && next->type == MotionNotify && next->xany.window == ev.xany.window) return;
        e.kind = input_event::move;
        e.screen = win::POINT{ev.xmotion.x_root, ev.xmotion.y_root};
        out->push_back(e);
        return;
    case KeyPress:
    case KeyRelease: {
        const XKeyEvent& k = ev.xkey;
        // Auto-repeat comes as a release and a press at one time: the key
        // stays down, and the press reports a repeat.
        if (ev.type == KeyRelease && next && next->type == KeyPress && next->xkey.keycode == k.keycode &&
            next->xkey.time == k.time)
            return;
        key_meaning m = t.lookup ? t.lookup(k) : key_meaning{};
        UINT vk = 0;
        bool extended = false;
        if (!virtual_key_of(m.key, &vk, &extended) && !virtual_key_of(m.typed, &vk, &extended)) {
            log_line(log_level::debug, name, "keysym %#lx (key code %u) has no virtual key; dropped",
                     static_cast<unsigned long>(m.key), k.keycode);
            return;
        }
        e.kind = ev.type == KeyPress ? input_event::key_down : input_event::key_up;
        e.vk = vk;
        e.extended = extended;
        if (e.kind == input_event::key_down) {
            e.has_text = true;
            if (m.bytes.size() == 1 && static_cast<unsigned char>(m.bytes[0]) < 0x20)
                e.unit = static_cast<char16_t>(m.bytes[0]);  // control characters: Ctrl+letter, Enter, Esc
            else if (!m.bytes.empty())
                e.unit = unicode_of(m.typed);
        }
        out->push_back(e);
        return;
    }
    case FocusIn:
    case FocusOut:
        // A grab moves the focus for a while only; the window stays active.
        if (grab_mode(ev.xfocus.mode) || ev.xfocus.detail == NotifyPointer) return;
        e.kind = ev.type == FocusIn ? input_event::focus_in : input_event::focus_out;
        out->push_back(e);
        return;
    case EnterNotify:
    case LeaveNotify:
        if (grab_mode(ev.xcrossing.mode) || ev.xcrossing.detail == NotifyInferior) return;
        e.kind = ev.type == EnterNotify ? input_event::enter : input_event::leave;
        e.screen = win::POINT{ev.xcrossing.x_root, ev.xcrossing.y_root};
        out->push_back(e);
        return;
    case Expose: {
        const XExposeEvent& x = ev.xexpose;
        if (!rect_of(x.x, x.y, x.width, x.height, &e.rect)) return;
        e.kind = input_event::expose;
        out->push_back(e);
        return;
    }
    case ConfigureNotify: {
        const XConfigureEvent& c = ev.xconfigure;
        // A framed window's plain notices are relative to its frame; the
        // window manager's synthetic ones tell root coordinates.
        if (!c.send_event && t.windows->framed(s)) return;
        win::RECT r{};
        if (!rect_of(c.x, c.y, c.width, c.height, &r)) return;
        if (t.windows->own_configure(s, r)) return;
        e.kind = input_event::configure;
        e.rect = r;
        out->push_back(e);
        return;
    }
    case ReparentNotify:
        t.windows->set_framed(s, ev.xreparent.parent != t.root);
        return;
    case ClientMessage: {
        const XClientMessageEvent& c = ev.xclient;
        if (c.message_type == t.wm_protocols && t.wm_protocols != None && c.format == 32 &&
            static_cast<Atom>(c.data.l[0]) == t.wm_delete_window) {
            e.kind = input_event::close;
            out->push_back(e);
        }
        return;
    }
    default:
        return;
    }
}

}  // namespace x11
}  // namespace port
