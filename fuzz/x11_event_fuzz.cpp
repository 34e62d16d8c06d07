// Arbitrary bytes as a run of X events into the event translator, against a
// fake map of three windows and a fake keyboard: no display is opened, and
// nothing the translator reads may lead it outside the event or crash it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "port/core/port_log.h"
#include "port/x11/translate.h"

namespace {

void no_log(port::log_level, const char*) {}

class fake_windows : public port::x11::window_map {
public:
    port::ui::surface_id surface_of(Window w) override { return w >= 1 && w <= 3 ? static_cast<uint32_t>(w) : 0; }
    bool own_configure(port::ui::surface_id s, port::win::RECT r) override {
        std::deque<port::win::RECT>& q = sent_[s];
        bool mine = !q.empty() && q.front().left == r.left && q.front().top == r.top;
        if (mine) q.pop_front();
        q.push_back(r);
        if (q.size() > 4) q.pop_front();
        return mine;
    }
    void set_framed(port::ui::surface_id s, bool framed) override { framed_[s] = framed; }
    bool framed(port::ui::surface_id s) override { return framed_[s]; }

private:
    std::map<port::ui::surface_id, std::deque<port::win::RECT>> sent_;
    std::map<port::ui::surface_id, bool> framed_;
};

// A keyboard whose key codes give keysyms across the tables and beyond.
port::x11::key_meaning fake_keys(const XKeyEvent& k) {
    static const KeySym syms[] = {0x61, 0x41, 0x31, 0x21, 0xFFBE, 0xFFD5, 0xFF51, 0xFF08, 0xFF0D, 0xFFE1,
                                  0xFFEA, 0xFFB5, 0xFFAB, 0x20AC, 0x010020AC, 0x0100FFFF, 0x01010000, 0x7F, 0};
    port::x11::key_meaning m;
    m.key = syms[k.keycode % (sizeof syms / sizeof syms[0])];
    m.typed = (k.state & 1) ? static_cast<KeySym>(k.state) : m.key;
    m.bytes.assign(reinterpret_cast<const char*>(&k.state), (k.state >> 8) % 3);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), true);
    (void)quiet;
    fake_windows windows;
    port::x11::translator t;
    t.windows = &windows;
    t.lookup = fake_keys;
    t.root = 99;
    t.wm_protocols = 300;
    t.wm_delete_window = 301;
    std::vector<XEvent> events((size + sizeof(XEvent) - 1) / sizeof(XEvent));
    for (size_t i = 0; i < events.size(); ++i) {
        std::memset(&events[i], 0, sizeof(XEvent));
        std::memcpy(&events[i], data + i * sizeof(XEvent), std::min(sizeof(XEvent), size - i * sizeof(XEvent)));
        // The display pointer is never read; make sure of it.
        events[i].xany.display = nullptr;
    }
    std::vector<port::input_event> out;
    for (size_t i = 0; i < events.size(); ++i)
        port::x11::translate_event(t, events[i], i + 1 < events.size() ? &events[i + 1] : nullptr, &out);
    for (const port::input_event& e : out)
        if (e.surface < 1 || e.surface > 3) __builtin_trap();
    return 0;
}
