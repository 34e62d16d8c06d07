// Dispatch objects made by name, their calls and events, the picture
// object, and control sites holding components in windows.
#include <gtest/gtest.h>

#include <thread>

#include "port/com/picture.h"
#include "port/com/site.h"
#include "port/testkit/image.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/port/ui/ui_fixture.h"

namespace {

using namespace port::win;
using port::com::ref;
using port::com::variant;
using port_test::port_log_capture;

constexpr const char probe_progid[] = "test.probe";
constexpr const char probe_clsid[] = "{43044A01-03B1-475C-821B-60E40E66CB45}";

// A control with events: it remembers its last call, fires on request and
// shows a window of the test class.
class probe : public port::com::dispatch, public port::com::event_source, public port::com::windowed_control {
public:
    // Stays -1 until a call arrives, so a test can tell whether a refused call got through.
    DISPID last = -1;
    HWND window;
    // Turns the rectangle's edges into a width and height, and remembers the window so that tests
    // can look at it from outside.
    HWND create_window(HWND parent, const RECT& r, UINT id) override {
        window = ui_test::make_window(WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                      parent, static_cast<int>(id));
        return window;
    }

protected:
    HRESULT on_invoke(DISPID id, WORD, variant* args, size_t count, variant* result, EXCEPINFO* ex) override {
        last = id;
        // 13 is the one id that fails, and it is recorded in last before it does. The other ids
        // answer with the number of arguments they were given.
        if (id == 13) return port::com::fail(ex, "unlucky", E_FAIL);
        *result = variant::i4(static_cast<LONG>(count));
        return S_OK;
    }
};

// A borrowed pointer, good as long as a reference to the object is held. It is null when d is
// empty or holds another class.
probe* probe_of(const ref<port::com::dispatch>& d) { return dynamic_cast<probe*>(d.get()); }

class com_test : public ui_test::ui_fixture {
protected:
    // Runs before each test, so a test that registers something else under the probe's name does
    // not disturb the next one.
    void SetUp() override {
        port::com::register_factory(probe_progid, probe_clsid, [] { return ref<port::com::dispatch>(new probe); });
        port::com::register_control_site();
    }
};

TEST_F(com_test, objects_are_made_by_progid_or_class_id_and_nothing_else) {
    ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create("TEST.Probe", &d), S_OK) << "ProgIDs ignore case";
    ASSERT_TRUE(probe_of(d));
    ASSERT_EQ(port::com::create("{43044a01-03b1-475c-821b-60e40e66cb45}", &d), S_OK);
    ASSERT_TRUE(probe_of(d));
    // Near misses: a class id cut short, one of zeros, and a ProgID with a trailing space. On the
    // first round d still holds the probe made above, so the check below also shows that a failed
    // create empties it.
    for (const char* unknown : {"no.such", "", "{43044A01-03B1-475C-821B-60E40E66CB4", "{00000000-0000-0000-0000-000000000000}",
                                "test.probe "}) {
        EXPECT_EQ(port::com::create(unknown, &d), REGDB_E_CLASSNOTREG) << unknown;
        EXPECT_FALSE(d);
    }
    EXPECT_EQ(port::com::create(nullptr, &d), REGDB_E_CLASSNOTREG);
    // A later registration of the name replaces the earlier.
    port::com::register_factory(probe_progid, probe_clsid, [] { return ref<port::com::dispatch>(); });
    // The name is known but its factory gives no object, which is told apart from a name that is
    // not registered.
    EXPECT_EQ(port::com::create(probe_progid, &d), E_FAIL);
}

TEST_F(com_test, calls_answer_on_their_own_thread_only) {
    ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(probe_progid, &d), S_OK);
    variant args[2] = {variant::i4(1), variant::text("x")};
    variant r;
    ASSERT_EQ(d->invoke(7, DISPATCH_METHOD, args, 2, &r, nullptr), S_OK);
    EXPECT_EQ(r.lVal, 2);
    EXCEPINFO ex;
    // The failure has two layers: invoke returns DISP_E_EXCEPTION, and the probe's own E_FAIL and
    // text travel in the EXCEPINFO.
    EXPECT_EQ(d->invoke(13, DISPATCH_METHOD, nullptr, 0, &r, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.description, "unlucky");
    EXPECT_EQ(ex.scode, E_FAIL);
    // No arguments but a count of 1: refused before the probe is reached.
    EXPECT_EQ(d->invoke(7, DISPATCH_METHOD, nullptr, 1, &r, nullptr), E_POINTER);
    HRESULT other = S_OK;
    // Joined in the same statement, so the thread is finished before its result is read and before
    // d can go away.
    std::thread([&] { other = d->invoke(7, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr); }).join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
    // Both refused calls used id 7, so a 7 here would mean that one of them got in.
    EXPECT_EQ(probe_of(d)->last, 13) << "the refused calls never reached it";
}

// Records the events it gets; its handler may do more.
class sink : public port::com::dispatch {
public:
    std::vector<DISPID> got;
    // Called after the id has been recorded, so an event counts as received whatever the handler
    // then does.
    std::function<void()> then;

protected:
    HRESULT on_invoke(DISPID id, WORD, variant*, size_t, variant*, EXCEPINFO*) override {
        got.push_back(id);
        if (then) then();
        return S_OK;
    }
};

TEST_F(com_test, events_reach_each_sink_connected_when_fired) {
    port::com::event_source source;
    auto a = port::com::make<sink>(), b = port::com::make<sink>();
    DWORD ca = 0, cb = 0;
    // With no sink connected, firing reports that instead of S_OK.
    EXPECT_EQ(source.fire(1, nullptr, 0), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(source.advise(GUID_NULL, ref<port::com::dispatch>(a), &ca), S_OK);
    ASSERT_EQ(source.advise(GUID_NULL, ref<port::com::dispatch>(b), &cb), S_OK);
    GUID other{1, 2, 3, {4}};
    // GUID_NULL is accepted as the event interface, while an arbitrary id is refused, as is a null
    // sink in the next call.
    EXPECT_EQ(source.advise(other, ref<port::com::dispatch>(a), nullptr), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source.advise(GUID_NULL, nullptr, nullptr), E_POINTER);
    // The first disconnects the second, which still gets this event.
    a->then = [&] { source.unadvise(GUID_NULL, cb); };
    // During event 5 the first sink disconnects the second, which gets 5 all the same: a fire
    // works through the sinks connected when it began. Event 6 finds the first one alone.
    EXPECT_EQ(source.fire(5, nullptr, 0), S_OK);
    EXPECT_EQ(source.fire(6, nullptr, 0), S_OK);
    EXPECT_EQ(a->got, (std::vector<DISPID>{5, 6}));
    EXPECT_EQ(b->got, (std::vector<DISPID>{5}));
    EXPECT_EQ(source.unadvise(GUID_NULL, cb), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source.sink_count(), 1u);
}

TEST_F(com_test, the_picture_object_answers_its_properties) {
    // Created ahead of the bitmap and the palette, so both fall within what it watches.
    port::test::gdi_object_guard guard;
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 192, 96, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(HDC(), &bi, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE palette = CreatePalette(&lp);
    ASSERT_TRUE(bitmap && palette);
    {
        // The reference lives in a block of its own, so the picture is gone before the guard is
        // asked below.
        ref<port::com::dispatch> p = port::com::make_picture(bitmap, palette, false);
        HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        DeleteDC(screen);
        // Sizes are in hundredths of a millimetre, 2540 to the inch, rounded to the nearest. At 96
        // dpi the width is (192 * 2540 + 48) / 96 = 5080 and the height 2540.
        const struct {
            DISPID id;
            VARTYPE vt;
            LONG value;
        } props[] = {
            {DISPID_PICT_HANDLE, VT_I4, static_cast<LONG>(bitmap.id())},
            {DISPID_PICT_HPAL, VT_I4, static_cast<LONG>(palette.id())},
            {DISPID_PICT_WIDTH, VT_I4, (192 * 2540 + dpi / 2) / dpi},
            {DISPID_PICT_HEIGHT, VT_I4, (96 * 2540 + dpi / 2) / dpi},
            {DISPID_PICT_TYPE, VT_I2, PICTYPE_BITMAP},
        };
        for (const auto& c : props) {
            variant r;
            ASSERT_EQ(p->invoke(c.id, DISPATCH_PROPERTYGET, nullptr, 0, &r, nullptr), S_OK) << c.id;
            EXPECT_EQ(r.vt, c.vt) << c.id;
            // A VT_I2 value sits in the 16-bit member, the others in the 32-bit one, so the member
            // read has to follow the type.
            EXPECT_EQ(c.vt == VT_I2 ? r.iVal : r.lVal, c.value) << c.id;
        }
        variant one = variant::i4(1);
        // The handle can be read but not put, and an id the picture does not know gets the same
        // error.
        EXPECT_EQ(p->invoke(DISPID_PICT_HANDLE, DISPATCH_PROPERTYPUT, &one, 1, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
        EXPECT_EQ(p->invoke(1, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    }
    EXPECT_NE(guard.leaks(), "") << "a picture that does not own them leaves them";
    // One that owns them deletes them with itself.
    port::com::make_picture(bitmap, palette, true);
    // The returned reference is a temporary that dies at the end of its statement, and the picture
    // takes the bitmap and palette with it.
    EXPECT_EQ(guard.leaks(), "");
}

TEST_F(com_test, a_site_holds_its_component_and_its_window) {
    HWND parent = ui_test::make_window(WS_OVERLAPPED, 0, 0, 300, 200);
    // The window text names the component, here by class id, and the menu argument carries the
    // control id, as for any child window.
    HWND site = CreateWindowEx(0, "activex", probe_clsid, WS_CHILD | WS_VISIBLE, 10, 10, 120, 30, parent,
                               static_cast<HMENU>(1244), HINSTANCE(), nullptr);
    ASSERT_TRUE(site);
    ref<port::com::dispatch> d = port::com::control_dispatch(site);
    probe* p = probe_of(d);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->window);
    EXPECT_EQ(GetParent(p->window), site);
    // The component's window bears the same id as the site around it.
    EXPECT_EQ(GetDlgCtrlID(p->window), 1244);
    MoveWindow(site, 10, 10, 150, 40, TRUE);
    RECT r;
    GetWindowRect(p->window, &r);
    EXPECT_EQ(r.right - r.left, 150) << "the component's window follows its site";
    EXPECT_EQ(r.bottom - r.top, 40);
    // A window that is not a site, and no window at all, give an empty reference rather than an
    // error.
    EXPECT_FALSE(port::com::control_dispatch(parent));
    EXPECT_FALSE(port::com::control_dispatch(HWND()));

    // Events reach the parent with the control's id and the arguments.
    std::vector<std::pair<UINT, DISPID>> events;
    on(parent, [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        // Other messages return nullopt, which marks them as not handled here.
        if (m != port::com::control_event_message()) return std::nullopt;
        auto* ev = reinterpret_cast<port::com::control_event*>(l);
        events.emplace_back(static_cast<UINT>(w), ev->dispid);
        EXPECT_EQ(ev->control, site);
        EXPECT_EQ(ev->count, 1u);
        // The host answers through this field, and fire hands the value back to the component.
        ev->result = DISP_E_TYPEMISMATCH;
        return 0;
    });
    variant arg = variant::i4(3);
    EXPECT_EQ(p->fire(2, &arg, 1), DISP_E_TYPEMISMATCH) << "the host's answer comes back";
    EXPECT_EQ(events, (std::vector<std::pair<UINT, DISPID>>{{1244, 2}}));

    // Gone, the site lets go of the component's events: nothing reaches the host.
    DestroyWindow(site);
    // d still holds a reference, so p stays valid although the site is destroyed.
    EXPECT_EQ(p->sink_count(), 0u);
    EXPECT_EQ(p->fire(2, &arg, 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(events.size(), 1u);
    DestroyWindow(parent);
}

TEST_F(com_test, a_sink_kept_past_its_site_refuses_with_a_line) {
    // A component that keeps the sinks it was given.
    struct keeper : probe {
        ref<port::com::dispatch> kept;
        HRESULT advise(const GUID& e, const ref<port::com::dispatch>& s, DWORD* c) override {
            // Keeps its own reference and still connects the sink through the base class, so the
            // site works as usual while the sink can outlive it.
            kept = s;
            return event_source::advise(e, s, c);
        }
    };
    port::com::register_factory("test.keeper", "{E8AC1592-1F70-4351-B94B-A71E55FD0718}",
                                [] { return ref<port::com::dispatch>(new keeper); });
    HWND parent = ui_test::make_window(WS_OVERLAPPED, 0, 0, 300, 200);
    HWND site = CreateWindowEx(0, "activex", "test.keeper", WS_CHILD, 0, 0, 50, 20, parent, static_cast<HMENU>(7),
                               HINSTANCE(), nullptr);
    ASSERT_TRUE(site);
    ref<port::com::dispatch> d = port::com::control_dispatch(site);
    // The cast needs no check because the factory registered above makes nothing but keepers.
    ref<port::com::dispatch> sink = static_cast<keeper*>(d.get())->kept;
    ASSERT_TRUE(sink);
    // Takes the site with it, since the site is a child window. The log capture starts afterwards,
    // so the line counted below comes from the late call and not from the teardown.
    DestroyWindow(parent);
    port_log_capture log;
    EXPECT_EQ(sink->invoke(2, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr), RPC_E_DISCONNECTED);
    EXPECT_EQ(log.count("whose host is gone"), 1);
}

TEST_F(com_test, an_unknown_class_id_fails_the_site_with_a_line_naming_it) {
    HWND parent = ui_test::make_window(WS_OVERLAPPED, 0, 0, 300, 200);
    port_log_capture log;
    HWND site = CreateWindowEx(0, "activex", "{00000000-1111-2222-3333-444444444444}", WS_CHILD, 0, 0, 50, 20, parent,
                               static_cast<HMENU>(9), HINSTANCE(), nullptr);
    EXPECT_FALSE(site);
    // The creation fails with the HRESULT itself as the last error, hence the cast to DWORD.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(REGDB_E_CLASSNOTREG));
    EXPECT_EQ(log.count("control 9: no component is registered as \"{00000000-1111-2222-3333-444444444444}\""), 1);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), HWND()) << "no window is left";
    DestroyWindow(parent);
}

}  // namespace
