#include "port/testkit/display.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace port {
namespace test {

display::display(display_options options) : stalls_(std::make_shared<int>(0)) {
    if (!options.monitors.empty()) {
        set_monitors(options.monitors);
        monitors_set_ = true;
    }
    if (options.virtual_clock) {
        clock_ = std::make_unique<port_fake_clock_class>();
        port_set_clock(clock_.get());
    }
    auto settings = std::make_shared<loop_test_settings>();
    settings->virtual_time = options.virtual_clock;
    settings->stall_ms = static_cast<uint32_t>(std::max<long long>(options.stall_after.count(), 1));
    std::weak_ptr<int> count = stalls_;
    settings->on_stall = [count](const std::string& what) {
        if (auto c = count.lock()) ++*c;
        ADD_FAILURE() << "stall guard: the " << what << " waits for input nobody scripted";
    };
    set_loop_test_settings(settings);
    input_reset();
}

display::~display() {
    input_reset();
    set_loop_test_settings(nullptr);
    if (clock_) port_set_clock(nullptr);
    if (monitors_set_) reload_monitors();
}

bool display::run_until(const std::function<bool()>& pred, std::chrono::milliseconds cap) {
    return run_loop_until(pred, static_cast<uint64_t>(std::max<long long>(cap.count(), 0)));
}

int display::stalls() const { return *stalls_; }

struct message_spy::state {
    mutable std::mutex lock;
    win::HWND hwnd;
    std::vector<win::UINT> filter;
    std::function<void(const record&)> on_message;
    std::vector<record> records;
};

message_spy::message_spy(win::HWND hwnd, std::vector<win::UINT> messages,
                         std::function<void(const record&)> on_message)
    : s_(std::make_shared<state>()) {
    s_->hwnd = hwnd;
    s_->filter = std::move(messages);
    s_->on_message = std::move(on_message);
    std::shared_ptr<state> s = s_;
    observer_ = add_message_observer([s](const observed_message& m) {
        if (s->hwnd && m.hwnd != s->hwnd) return;
        if (!s->filter.empty() && std::find(s->filter.begin(), s->filter.end(), m.message) == s->filter.end())
            return;
        record r{m.hwnd, m.message, m.w, m.l, m.thread, m.posted};
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->records.push_back(r);
        }
        if (s->on_message) s->on_message(r);
    });
}

message_spy::~message_spy() { remove_message_observer(observer_); }

std::vector<message_spy::record> message_spy::records() const {
    std::lock_guard<std::mutex> hold(s_->lock);
    return s_->records;
}

std::vector<win::UINT> message_spy::messages() const {
    std::lock_guard<std::mutex> hold(s_->lock);
    std::vector<win::UINT> out;
    for (const record& r : s_->records) out.push_back(r.message);
    return out;
}

void message_spy::clear() {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->records.clear();
}

}  // namespace test
}  // namespace port
