// The X events of our windows as the window system's input: pure, with no
// display, so that it can be tried with any bytes. The backend looks keys
// up on its display and knows its windows; the translator only reads what
// it is given.
#pragma once
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "port/ui/backend.h"
#include "port/ui/input.h"

namespace port {
namespace x11 {

// What the translator asks of the backend's windows.
class window_map {
public:
    virtual ~window_map() = default;
    // The surface of one of our X windows (0: not ours, or destroyed).
    virtual ui::surface_id surface_of(Window w) = 0;
    // A ConfigureNotify put the surface at rect (root coordinates): true
    // when that only answers a configure of ours still on its way (it is
    // then taken off), false for a window manager's own move.
    virtual bool own_configure(ui::surface_id s, win::RECT rect) = 0;
    // A window manager took the window into a frame of its own (or gave it
    // back to the root): its plain ConfigureNotify no longer tell root
    // coordinates.
    virtual void set_framed(ui::surface_id s, bool framed) = 0;
    virtual bool framed(ui::surface_id s) = 0;
};

// What a key means on the display: the keysym of the key itself (the
// unshifted level, which picks the virtual key) and what XLookupString
// typed with the modifiers held (its keysym and bytes).
struct key_meaning {
    KeySym key = NoSymbol;
    KeySym typed = NoSymbol;
    std::string bytes;
};
using key_lookup = std::function<key_meaning(const XKeyEvent&)>;

struct translator {
    window_map* windows = nullptr;
    key_lookup lookup;
    Window root = None;
    Atom wm_protocols = None;
    Atom wm_delete_window = None;
};

// Appends what ev means to out. next is the event queued after it (null:
// none): a key release followed by a press of the same key at the same
// time is auto-repeat, and a motion followed by a motion is passed over.
void translate_event(const translator& t, const XEvent& ev, const XEvent* next, std::vector<input_event>* out);

// A keysym's virtual key (US layout); false for one the table lacks.
bool virtual_key_of(KeySym keysym, win::UINT* vk, bool* extended);
// The character a keysym types (0: none).
char16_t unicode_of(KeySym keysym);

}  // namespace x11
}  // namespace port
