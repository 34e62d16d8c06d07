// What the class library's files share.
#pragma once
#include "port/afx/wnd.h"
#include "port/com/site.h"

namespace port {
namespace afx {

// The next window made on this thread is wnd's (attached before its
// WM_NCCREATE); unhook_next_window takes it back when none was made (false
// when one was).
void hook_next_window(CWnd* wnd);
bool unhook_next_window(CWnd* wnd);

// Runs the handler of a control's event from the event sink tables of
// target's class; the control_event's result says how it went.
void route_control_event(CCmdTarget* target, com::control_event* ev);

void begin_wait_cursor();
void end_wait_cursor();

// Frees the temporary menu objects (the idle turn does it).
void delete_temporary_menus();
// An idle turn: the visible control bars of this thread bring their items
// up to date (WM_IDLEUPDATECMDUI).
void update_bars_at_idle();

}  // namespace afx
}  // namespace port
