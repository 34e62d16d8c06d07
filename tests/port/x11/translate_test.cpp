// The event translator on its own, with no display: what a window manager,
// a grab or an unknown key sends, against what the window system is told.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "port/x11/translate.h"

// Last: Xlib's macros would clash with gtest.
#include <X11/keysym.h>

namespace {

using port::input_event;

// Feeds hand-built X events through the translator and compares the input events that come out.
// This class stands in for the window system, a fake keyboard gives the keysyms and text, and
// small builders make the events. The test runs a table of event sequences through one translator
// and one window map, so what either remembers carries from case to case and the order of the
// table matters.
class two_windows : public port::x11::window_map {
public:
    // X window 10 is surface 1 and 20 is surface 2; 0 means not ours, which is why the press on
    // window 99 yields nothing.
    port::ui::surface_id surface_of(Window w) override { return w == 10 ? 1 : w == 20 ? 2 : 0; }
    // Only a configure at (5, 5) counts as our own echo, so configure(5, false) is dropped and
    // configure(40, false) is reported.
    bool own_configure(port::ui::surface_id, port::win::RECT r) override { return r.left == 5 && r.top == 5; }
    void set_framed(port::ui::surface_id s, bool f) override { framed_[s] = f; }
    // A surface never marked is inserted as false, so windows start out unframed.
    bool framed(port::ui::surface_id s) override { return framed_[s]; }

private:
    std::map<port::ui::surface_id, bool> framed_;
};

XEvent event(int type, Window w) {
    XEvent e{};
    e.type = type;
    // For ConfigureNotify and ReparentNotify this slot is Xlib's event member; their separate
    // window member is not set here.
    e.xany.window = w;
    return e;
}

XEvent key(int type, unsigned keycode, Time time) {
    XEvent e = event(type, 10);
    e.xkey.keycode = keycode;
    // The time matters for auto-repeat, where a release and the next press carry the same stamp.
    e.xkey.time = time;
    return e;
}

// Key codes of the fake keyboard: 1 'a', 2 Ctrl+a, 3 Delete, 4 a keysym no table has.
port::x11::key_meaning keyboard(const XKeyEvent& k) {
    port::x11::key_meaning m;
    switch (k.keycode) {
    case 1: m = {XK_a, XK_a, "a"}; break;
    case 2: m = {XK_a, XK_a, "\x01"}; break;
    // The text is 0x7f, yet the test expects unit 0 for this key.
    case 3: m = {XK_Delete, XK_Delete, "\x7f"}; break;
    default: m = {0x12345678, 0x12345678, ""}; break;
    }
    return m;
}

struct seen {
    input_event::kind_t kind;
    uint32_t surface;
    // Compared for key_down only; in the other rows 0 is a filler.
    char16_t unit;
};

TEST(x11_translate, events_become_input_or_are_dropped) {
    two_windows windows;
    port::x11::translator t;
    t.windows = &windows;
    t.lookup = keyboard;
    // A reparent to window 1 therefore means the frame is gone, and to 77 that there is one.
    t.root = 1;
    t.wm_protocols = 300;
    t.wm_delete_window = 301;

    auto focus = [](int type, int mode, int detail) {
        XEvent e = event(type, 20);
        e.xfocus.mode = mode;
        e.xfocus.detail = detail;
        return e;
    };
    auto crossing = [](int type, int mode) {
        XEvent e = event(type, 10);
        e.xcrossing.mode = mode;
        // The detail is the same throughout, so the mode alone decides between a leave and
        // nothing.
        e.xcrossing.detail = NotifyAncestor;
        return e;
    };
    auto button = [](int type, unsigned b) {
        XEvent e = event(type, 10);
        e.xbutton.button = b;
        return e;
    };
    auto configure = [](int x, bool synthetic) {
        XEvent e = event(ConfigureNotify, 20);
        e.xconfigure.send_event = synthetic;
        e.xconfigure.x = x;
        // One number serves both coordinates, so 5 matches own_configure's point.
        e.xconfigure.y = x;
        e.xconfigure.width = 100;
        e.xconfigure.height = 50;
        return e;
    };
    auto reparent = [](Window parent) {
        XEvent e = event(ReparentNotify, 20);
        e.xreparent.parent = parent;
        return e;
    };
    XEvent close = event(ClientMessage, 20);
    close.xclient.message_type = 300;
    close.xclient.format = 32;
    // The first data word names the protocol and must equal wm_delete_window for a close.
    close.xclient.data.l[0] = 301;

    const struct {
        const char* name;
        std::vector<XEvent> events;
        std::vector<seen> expected;
    } cases[] = {
        {"a window not ours", {button(ButtonPress, 1), event(ButtonPress, 99)}, {{input_event::press, 1, 0}}},
        {"buttons past the wheel are dropped, the wheel's release too",
         {button(ButtonPress, 8), button(ButtonPress, 5), button(ButtonRelease, 5)}, {{input_event::wheel, 1, 0}}},
        {"focus in a grab stays",
         {focus(FocusOut, NotifyGrab, NotifyNonlinear), focus(FocusIn, NotifyUngrab, NotifyNonlinear)},
         {}},
        {"focus given and taken",
         {focus(FocusIn, NotifyNormal, NotifyNonlinear), focus(FocusOut, NotifyNormal, NotifyNonlinear)},
         {{input_event::focus_in, 2, 0}, {input_event::focus_out, 2, 0}}},
        {"crossings in a grab are no leave",
         {crossing(LeaveNotify, NotifyGrab), crossing(EnterNotify, NotifyUngrab)},
         {}},
        {"a plain leave", {crossing(LeaveNotify, NotifyNormal)}, {{input_event::leave, 1, 0}}},
        {"auto-repeat: one key-up at the end",
         {key(KeyPress, 1, 5), key(KeyRelease, 1, 9), key(KeyPress, 1, 9), key(KeyRelease, 1, 14)},
         {{input_event::key_down, 1, u'a'}, {input_event::key_down, 1, u'a'}, {input_event::key_up, 1, 0}}},
        {"control characters and keys that type none",
         {key(KeyPress, 2, 1), key(KeyPress, 3, 2)}, {{input_event::key_down, 1, 1}, {input_event::key_down, 1, 0}}},
        {"an unknown keysym is dropped", {key(KeyPress, 4, 1), key(KeyRelease, 4, 2)}, {}},
        {"our own configure is no move, a window manager's is",
         {configure(5, false), configure(40, false)}, {{input_event::configure, 2, 0}}},
        {"a framed window's plain notices are relative to the frame",
         {reparent(77), configure(40, false), configure(60, true), reparent(1), configure(80, false)},
         {{input_event::configure, 2, 0}, {input_event::configure, 2, 0}}},
        {"the window manager's close", {close}, {{input_event::close, 2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<input_event> out;
        // Each event is passed with its successor, or null for the last. In the auto-repeat case
        // the release at 9 is followed by a press at 9 and gives no key_up; the release at 14 has
        // no successor and gives the only one.
        for (size_t i = 0; i < c.events.size(); ++i)
            port::x11::translate_event(t, c.events[i], i + 1 < c.events.size() ? &c.events[i + 1] : nullptr, &out);
        // Fatal, because the loop below indexes expected by out's size; a mismatch also ends the
        // remaining cases.
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].kind, c.expected[i].kind) << i;
            EXPECT_EQ(out[i].surface, c.expected[i].surface) << i;
            if (out[i].kind == input_event::key_down) {
                // Holds even for Delete, which types nothing: has_text is set and unit is 0.
                EXPECT_TRUE(out[i].has_text) << i;
                EXPECT_EQ(out[i].unit, c.expected[i].unit) << i;
            }
        }
    }
}

}  // namespace
