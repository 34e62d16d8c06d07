// The control site: windows of class "activex" (what a dialog template's
// `activex {class id}` control becomes) hold the component their text names,
// by class id or ProgID. A windowed component puts its own window inside the
// site, sized with it. A name nobody registered fails the window (and so the
// dialog that makes it) with a line naming it.
//
// The component's events reach the site's parent as the registered message
// control_event_message(): wParam the site's control id, lParam the
// control_event, whose result the parent sets (S_OK when it leaves it).
#pragma once
#include "port/com/dispatch.h"

namespace port {
namespace com {

constexpr const char* control_site_class = "activex";

// Registers the class (once).
void register_control_site();

// The component of a site; null for a window that is none.
ref<dispatch> control_dispatch(win::HWND site);

struct control_event {
    win::HWND control;  // the site
    win::UINT id;       // its control id
    win::DISPID dispid;
    variant* args;  // natural order
    size_t count;
    win::HRESULT result;
};
win::UINT control_event_message();

}  // namespace com
}  // namespace port
