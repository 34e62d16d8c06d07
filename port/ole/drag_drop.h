// Drag and drop inside the program, at the level of windows: drop targets
// registered per window and the one modal drag loop. The class library's
// data sources, data objects, drop sources and drop targets sit on these.
//
// The loop waits for the begin threshold, then holds the capture on a
// hidden window of its own and takes every mouse and key message itself:
// no window sees the mouse while a drag runs, while timers, posts, sends and
// watched descriptors carry on. The target is the registered target of the
// window under the pointer or of its nearest parent that has one; a target
// whose window went, or that was revoked, is never called again.
#pragma once
#include <map>
#include <vector>

#include "port/ole/global.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

using CLIPFORMAT = WORD;
using DROPEFFECT = DWORD;
enum : DROPEFFECT { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4 };
enum : SCODE {
    DRAGDROP_S_DROP = 0x00040100,
    DRAGDROP_S_CANCEL = 0x00040101,
    DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102,
};

}  // namespace win

// The formats a drag carries: blocks its source holds, never copied.
using drag_formats = std::map<win::UINT, win::HGLOBAL>;

// What a target sees of a drag's data. Each block asked for is a copy the
// view owns (with a zero byte past its size), freed when the view goes at
// the end of the drag, or earlier by the receiver's GlobalFree.
class drag_data {
public:
    explicit drag_data(const drag_formats& formats) : formats_(formats) {}
    ~drag_data();
    drag_data(const drag_data&) = delete;
    drag_data& operator=(const drag_data&) = delete;

    bool available(win::UINT format) const { return formats_.count(format) != 0; }
    // A copy of the block under the format; null when the drag has none.
    win::HGLOBAL copy(win::UINT format);

private:
    const drag_formats& formats_;
    std::vector<win::HGLOBAL> copies_;
};

// A window's drop target as the loop calls it; points are in the client
// coordinates of the window the target is registered for.
class drop_target_calls {
public:
    virtual ~drop_target_calls() = default;
    virtual win::DROPEFFECT drag_enter(win::HWND hwnd, drag_data& data, win::DWORD keys, win::POINT at) = 0;
    virtual win::DROPEFFECT drag_over(win::HWND hwnd, drag_data& data, win::DWORD keys, win::POINT at) = 0;
    virtual void drag_leave(win::HWND hwnd) = 0;
    virtual win::BOOL drop(win::HWND hwnd, drag_data& data, win::DROPEFFECT effect, win::POINT at) = 0;
};

// The source's side of the loop.
class drop_source_calls {
public:
    virtual ~drop_source_calls() = default;
    // Before the drag proper: true when it is to begin (drag_threshold).
    virtual bool begin() = 0;
    // After every input: S_OK goes on, DRAGDROP_S_DROP drops,
    // DRAGDROP_S_CANCEL cancels.
    virtual win::SCODE query_continue(win::BOOL escape, win::DWORD keys) = 0;
    // After every enter or over, and over no target (NONE):
    // DRAGDROP_S_USEDEFAULTCURSORS shows the loop's cursor for the effect.
    virtual win::SCODE give_feedback(win::DROPEFFECT effect) = 0;
};

// The target of a live window of the calling thread; FALSE (logged) for a
// window that is not live or has a target, or a target that serves a live
// window already. A registration goes with its window.
win::BOOL register_drop_target(win::HWND hwnd, drop_target_calls* target);
// Takes the target's registration away; FALSE when it has none.
win::BOOL revoke_drop_target(drop_target_calls* target);

// The begin threshold of the running drag (a source's begin() calls it):
// waits until the pointer leaves start (screen coordinates; null:
// SM_CXDRAG by SM_CYDRAG pixels either side of where the pointer was for
// the mouse message handled when the drag was asked for) or 200 ms pass on
// the clock seam with the left button held. false when the button came up
// first, Esc was pressed, the wait was ended otherwise, or no drag runs.
bool drag_threshold(const win::RECT* start);

// Runs a drag of formats: begin, then the loop. Returns the effect the
// target answered last, masked by allowed, when it dropped (a target's drop
// is called whenever its last answer was not NONE); NONE when no drag began,
// it was cancelled or nothing was dropped. A drag while one runs gives NONE
// (logged).
win::DROPEFFECT drag_and_drop(const drag_formats& formats, drop_source_calls& source, win::DROPEFFECT allowed);

}  // namespace port
