// The serial port with its listener thread and the jog-shuttle device's
// window, against a pseudo-terminal pair playing the device and a real
// owner window recording what reaches it.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "port/serial/comm.h"
#include "port/testkit/display.h"
#include "shell/seam/shell_messages.h"
#include "tests/support/log_capture.h"
#include "tests/support/pty_peer.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/jog_shuttle_interface.h"
#include "tools/cine/serial_communication.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

namespace {

using bytes = std::vector<uint8_t>;

// Tests that wait for bytes from the listener thread pass false and run on real time. The packet
// decoder, missing-device and presence-timeout tests pass true, so their timers follow the
// display's own clock.
port::test::display_options one_monitor(bool virtual_clock) {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = virtual_clock;
    o.stall_after = std::chrono::milliseconds(200);
    return o;
}

// Both values are signed 32-bit, so a shuttle position of -4 or a wheel direction of -1 compares
// and prints as such, not as a large unsigned number.
struct message {
    UINT id;
    int32_t first, second;
    bool operator==(const message& m) const { return id == m.id && first == m.first && second == m.second; }
};
std::ostream& operator<<(std::ostream& os, const message& m) {
    return os << m.id << "(" << m.first << ", " << m.second << ")";
}

// The owner: records the device's messages and the port's blocks (checking
// each is NUL-terminated).
class recording_owner : public CNTDialog {
public:
    // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function and a
    // constructor cannot do that. A failed Create therefore lets the test run on with no window.
    recording_owner() { EXPECT_TRUE(Create(MODE_DIALOG_TEMPLATE, nullptr)); }
    // Each test declares the owner before its port or device, so those are destroyed first and the
    // window they send to is still there while they shut down.
    ~recording_owner() override {
        if (m_hWnd) DestroyWindow();
    }
    // The device's messages are taken as one unbroken range from CINE_JS_KEY_UP to
    // CINE_JS_SHUTTLE, so an id added outside that range would not be recorded. A block carries
    // its address in w and its length in l, and its bytes are copied before the call returns. Both
    // kinds answer 1 and go no further.
    LRESULT WindowProc(UINT id, WPARAM w, LPARAM l) override {
        if (id >= CINE_JS_KEY_UP && id <= CINE_JS_SHUTTLE) {
            // The cast goes through intptr_t so that a negative value sent in the unsigned WPARAM
            // comes back with its sign.
            messages.push_back({id, static_cast<int32_t>(static_cast<intptr_t>(w)), static_cast<int32_t>(l)});
            return 1;
        }
        if (id == serial_data_message) {
            const auto* p = reinterpret_cast<const uint8_t*>(w);
            blocks.emplace_back(p, p + l);
            // Reads the byte just past the block, so a sender must supply l + 1 readable bytes.
            // The flag is sticky: one block without its NUL keeps it false for the rest of the
            // test.
            terminated = terminated && p[l] == 0;
            return 1;
        }
        return CNTDialog::WindowProc(id, w, l);
    }
    // Adds up the sizes over all blocks, because how a burst is cut into blocks depends on timing
    // and only the total is predictable.
    size_t received() const {
        size_t n = 0;
        for (const bytes& b : blocks) n += b.size();
        return n;
    }
    std::vector<message> messages;
    std::vector<bytes> blocks;
    bool terminated = true;
};

// Served sends do not end a run of the loop: look again every few
// milliseconds (real clock).
bool pump_until(port::test::display& d, const std::function<bool()>& pred) {
    // The limit is on the steady clock and makes a condition that never comes true a test failure
    // instead of a hang. The condition is tried before the first run of the loop, so one that
    // already holds returns without pumping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        d.run_until(pred, std::chrono::milliseconds(10));
    }
    return true;
}

bytes counting(size_t n) {
    bytes b(n);
    // 13 shares no factor with 256, so the values 5, 18, 31 and so on do not repeat within 256
    // bytes. A lost, doubled or swapped byte in a 200-byte burst then shows in a plain comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
    return b;
}

}  // namespace

TEST(SerialCommunication, OpenWriteBurstAndClose) {
    port::test::display d(one_monitor(false));
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    recording_owner owner;
    rq_log_capture log;
    serial_communication_class port(1, 1200, 8, 0, 0, owner.m_hWnd);
    ASSERT_EQ(port.open_connection(), 0);
    EXPECT_TRUE(port.listener_running());
    // A second open is refused without harming the first: the burst and the write below still go
    // through the same connection.
    EXPECT_EQ(port.open_connection(), -1);
    EXPECT_TRUE(log.contains(" : already connect to COM port ")) << log.text();
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(port.port_handle(), &t));
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 16u) << "16 ms a byte at 1200 baud";
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 1000u);
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);

    const bytes burst = counting(200);
    ASSERT_TRUE(peer.send(burst));
    // The blocks reach the owner on this thread, so it has to pump while the listener reads. With
    // at most 80 bytes to a block, 200 bytes need three or more, and the loop below joins them in
    // order before comparing.
    EXPECT_TRUE(pump_until(d, [&] { return owner.received() >= burst.size(); }));
    bytes joined;
    for (const bytes& b : owner.blocks) {
        EXPECT_GE(b.size(), 1u);
        EXPECT_LE(b.size(), 80u);
        joined.insert(joined.end(), b.begin(), b.end());
    }
    EXPECT_EQ(joined, burst);
    EXPECT_TRUE(owner.terminated);

    const uint8_t out[] = {0x4C, 0x68};
    EXPECT_EQ(port.write_date(out, 2), 0);
    EXPECT_EQ(peer.receive(2), bytes(out, out + 2));

    EXPECT_EQ(port.close_connection(), 0);
    EXPECT_FALSE(port.listener_running());
    // Closing twice is allowed: the second call returns 0 and only logs a line, whereas a write to
    // the closed port fails with -1.
    EXPECT_EQ(port.close_connection(), 0);
    EXPECT_TRUE(log.contains(" : connection already closed, doing nothing")) << log.text();
    EXPECT_EQ(port.write_date(out, 2), -1);
    // Open again after a close.
    ASSERT_EQ(port.open_connection(), 0);
    EXPECT_EQ(port.close_connection(), 0);
}

TEST(SerialCommunication, PortsThatCannotBeOpened) {
    port::test::display d(one_monitor(false));
    recording_owner owner;
    // /dev/null can be opened but is not a terminal, so it covers a path that exists and still
    // cannot serve as a serial line. It is reported as a failed open, like a path that does not
    // exist.
    const char* const devices[] = {"/nonexistent/ttyX", "", "/dev/null"};
    for (const char* device : devices) {
        setenv("PORT_SERIAL_COM1", device, 1);
        // A fresh capture for each device, so a line logged for an earlier one cannot satisfy the
        // checks.
        rq_log_capture log;
        serial_communication_class port(1, 1200, 8, 0, 0, owner.m_hWnd);
        EXPECT_EQ(port.open_connection(), -1) << device;
        EXPECT_TRUE(log.contains(" : failed to open COM1")) << device << log.text();
        const uint8_t out[] = {0x50, 0xE0};
        EXPECT_EQ(port.write_date(out, 2), -1);
        EXPECT_TRUE(log.contains(" : failed to write_data, connection not open")) << log.text();
        EXPECT_FALSE(port.listener_running());
    }
    // The environment belongs to the whole process, so the loop's last device is taken out before
    // the peer is made.
    setenv("PORT_SERIAL_COM1", "", 1);
    // A line the port cannot take fails the setup and leaves the port closed.
    rq_pty_peer peer;
    rq_log_capture log;
    // 1234 is not a standard baud rate. Here the device itself opens and the step after it fails,
    // which is why the expected line speaks of setup and not of opening.
    serial_communication_class odd(1, 1234, 8, 0, 0, owner.m_hWnd);
    EXPECT_EQ(odd.open_connection(), -1);
    EXPECT_TRUE(log.contains(" : failed to setup COM1")) << log.text();
    EXPECT_FALSE(odd.is_open());
    // The failed port object is still alive at this point, so the device must have been released
    // by the failed open itself and not by a destructor.
    serial_communication_class good(1, 1200, 8, 0, 0, owner.m_hWnd);
    EXPECT_EQ(good.open_connection(), 0) << "the failed open let the device go";
}

// The listener blocks in its send of a block while the GUI thread closes:
// the close serves that send and returns.
TEST(SerialCommunication, ACloseDuringABurstServesThePendingBlock) {
    port::test::display d(one_monitor(false));
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    recording_owner owner;
    serial_communication_class port(1, 1200, 8, 0, 0, owner.m_hWnd);
    ASSERT_EQ(port.open_connection(), 0);
    ASSERT_TRUE(peer.send(counting(200)));
    // The listener took a block off the line and now waits for this thread,
    // which does not pump.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port.blocks_handed() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // Exactly one: the send does not return until this thread serves it, so the listener cannot
    // hand over a second block. The owner has recorded nothing yet because nothing has pumped.
    ASSERT_EQ(port.blocks_handed(), 1);
    EXPECT_TRUE(owner.blocks.empty());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.close_connection(), 0);
    // The bound equals the 1000 ms read timeout checked in the first test, so a close that sits
    // out a whole timeout fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(port.listener_running());
    EXPECT_GE(owner.blocks.size(), 1u) << "the pending block was served";
    const size_t after = owner.blocks.size();
    // The condition is never true, so the loop runs its full 50 ms and gives a late block the
    // chance to arrive and be counted.
    d.run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(owner.blocks.size(), after) << "nothing after the close";
}

// The device goes away (its line hangs up), idle or with bytes on the way:
// the listener stops with one line, the device's window closes the port,
// and nothing spins or logs on.
TEST(JogShuttle, ALineThatHangsUpClosesThePortWithOneLine) {
    struct hang_case {
        const char* what;
        bytes before;
    } const cases[] = {
        {"an idle line", {}},
        {"a key, then the line gone", {0x40, 0x07}},
        {"a burst, then the line gone", counting(300)},
    };
    for (const hang_case& c : cases) {
        port::test::display d(one_monitor(false));
        rq_pty_peer peer;
        ASSERT_TRUE(peer.ok());
        recording_owner owner;
        jog_shuttle_interface_class js;
        ASSERT_EQ(js.create_for(&owner), 0);
        EXPECT_EQ(peer.receive(4), (bytes{0x50, 0xE0, 0x4C, 0x6F})) << c.what;
        // The device answers first, so the presence check keeps the port.
        ASSERT_TRUE(peer.send({0x40, 0x10}));
        // Presence is asserted before the hang-up because an unanswered device has its port closed
        // as well. Without it, the wait for a closed port could succeed for the wrong reason.
        ASSERT_TRUE(pump_until(d, [&] { return js.present == 1; })) << c.what;
        EXPECT_EQ(peer.receive(2), (bytes{0x58, 0x6F})) << c.what;
        ASSERT_NE(js.serial_port(), nullptr);
        // The pointer is used after the port has closed, so a lost line must leave the port object
        // in place. This differs from a device that never answers, where serial_port() becomes
        // null.
        serial_communication_class* port = js.serial_port();
        // Capturing starts after the start-up exchange, so the counts below cover only what the
        // hang-up causes.
        rq_log_capture log;
        if (!c.before.empty()) ASSERT_TRUE(peer.send(c.before)) << c.what;
        peer.hang_up();
        // The listener notices the lost line but the device's window closes the port, so this
        // thread must pump for the close to happen.
        EXPECT_TRUE(pump_until(d, [&] { return !port->is_open(); })) << c.what;
        EXPECT_TRUE(port->line_lost()) << c.what;
        EXPECT_FALSE(port->listener_running()) << c.what;
        const std::string text = log.text();
        size_t lines = 0;
        for (size_t at = text.find("hung up or failed"); at != std::string::npos;
             at = text.find("hung up or failed", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << c.what << text;
        // A read the hang-up cut short may say why, once.
        const size_t said = text.find("FIONREAD");
        EXPECT_TRUE(said == std::string::npos || text.find("FIONREAD", said + 1) == std::string::npos)
            << c.what << text;
        // Closing a line that is gone neither drops DTR nor purges it.
        EXPECT_EQ(text.find("EscapeCommFunction"), std::string::npos) << c.what << text;
        EXPECT_EQ(text.find("PurgeComm"), std::string::npos) << c.what << text;
        EXPECT_EQ(js.present, 0) << c.what;
        // A bound on the whole text catches repeated logging of any wording, which the searches
        // for particular phrases would miss.
        EXPECT_LT(text.size(), 4000u) << c.what;
    }
}

TEST(JogShuttle, PacketsBecomeTheControllersMessages) {
    port::test::display d(one_monitor(true));
    recording_owner owner;
    jog_shuttle_interface_class js;
    ASSERT_EQ(js.create_for(&owner), 0);
    // The table fixes the format. After 0x40, a low byte is a key down and 0x10 to 0x18 a shuttle
    // position: 0x13 gives 3, while 0x15 gives 0x14 - 0x15 = -1. 0x5C starts a key up. 0x43 starts
    // a three-byte packet whose second byte picks the wheel or ring and whose third holds the
    // direction in its top bit and the amount in the other seven: 0x83 is -1 and 3. Unknown bytes
    // are skipped and a packet cut off at the end of a block is dropped.
    struct packet_case {
        bytes block;
        std::vector<message> sent;
    } const cases[] = {
        {{0x40, 0x13}, {{CINE_JS_SHUTTLE, 3, 0}}},
        {{0x40, 0x15}, {{CINE_JS_SHUTTLE, -1, 0}}},
        {{0x40, 0x18}, {{CINE_JS_SHUTTLE, -4, 0}}},
        {{0x40, 0x10}, {{CINE_JS_SHUTTLE, 0, 0}}},
        {{0x5C, 0x13}, {}},
        {{0x5C, 0x05}, {{CINE_JS_KEY_UP, 5, 0}}},
        {{0x43, 0x19, 0x83}, {{CINE_JS_JOG_WHEEL, -1, 3}}},
        {{0x43, 0x1A, 0x05}, {{CINE_JS_INNER_RING, 1, 5}}},
        {{0x43, 0x1B, 0xFF}, {{CINE_JS_OUTER_RING, -1, 127}}},
        {{0x43, 0x1C, 0x05}, {}},
        {{0x01, 0x02, 0x40, 0x07}, {{CINE_JS_KEY_DOWN, 7, 0}}},
        {{0x43, 0x19}, {}},
        {{0x01, 0x3F}, {}},
        {{0x41, 0x07}, {}},
        {{0x40, 0x07, 0x5C, 0x08}, {{CINE_JS_KEY_DOWN, 7, 0}, {CINE_JS_KEY_UP, 8, 0}}},
        {{0x40, 0x07, 0x43, 0x19}, {{CINE_JS_KEY_DOWN, 7, 0}}},
    };
    for (const packet_case& c : cases) {
        owner.messages.clear();
        // Blocks go straight to the decoder of one shared object, so state left over would show.
        // The cut-off 0x43, 0x19 is followed by 0x01, 0x3F, which must give nothing; had the half
        // packet been kept, 0x01 would have completed a jog wheel message.
        js.OnDataReceived(c.block.data(), static_cast<int32_t>(c.block.size()));
        EXPECT_EQ(owner.messages, c.sent) << "block of " << c.block.size() << " from " << int(c.block[0]);
    }
    // Still 1 after sixteen blocks, so this is a flag and not a count.
    EXPECT_EQ(js.data_received, 1);
    // Without an owner nothing is sent.
    js.set_owner_window(nullptr);
    owner.messages.clear();
    const uint8_t key[] = {0x40, 0x07};
    js.OnDataReceived(key, 2);
    EXPECT_TRUE(owner.messages.empty());
}

TEST(JogShuttle, NoDeviceSetMeansNoPortAndOneLine) {
    port::test::display d(one_monitor(true));
    recording_owner owner;
    rq_log_capture log;
    jog_shuttle_interface_class js;
    // A missing device is not an error: the window is still created and returns 0, and only
    // sending to the device fails.
    ASSERT_EQ(js.create_for(&owner), 0);
    EXPECT_EQ(js.serial_port(), nullptr);
    EXPECT_TRUE(log.contains(" : no jog shuttle device set for COM1")) << log.text();
    EXPECT_FALSE(rq_logged(log, 'E', "")) << log.text();
    EXPECT_EQ(js.send_message_to_js(0x4C, 0x68), -1);
}

TEST(JogShuttle, NoAnswerWithinASecondClosesThePortForGood) {
    port::test::display d(one_monitor(true));
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    recording_owner owner;
    jog_shuttle_interface_class js;
    ASSERT_EQ(js.create_for(&owner), 0);
    EXPECT_EQ(peer.receive(4), (bytes{0x50, 0xE0, 0x4C, 0x6F})) << "RESET, then ALL_LEDS_ON";
    ASSERT_NE(js.serial_port(), nullptr);
    EXPECT_TRUE(js.serial_port()->is_open());
    rq_log_capture log;
    // An unanswered device ends with the port object gone, not just closed, so later sends must
    // cope with a null port. They return -1 and log a line, as checked below.
    EXPECT_TRUE(d.run_until([&] { return js.serial_port() == nullptr; }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(js.present, 0);
    EXPECT_TRUE(log.contains(" : Jog Shuttle not found, checked port 1")) << log.text();
    EXPECT_EQ(js.send_message_to_js(0x4C, 0x68), -1);
    EXPECT_TRUE(log.contains(" : port 1 not open, cannot send bytes")) << log.text();
    EXPECT_TRUE(peer.receive(1, 50).empty()) << "nothing written after the port closed";
}

TEST(JogShuttle, AnAnsweringDeviceIsPresentAndDrivesTheOwner) {
    port::test::display d(one_monitor(false));
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    recording_owner owner;
    jog_shuttle_interface_class js;
    ASSERT_EQ(js.create_for(&owner), 0);
    EXPECT_EQ(peer.receive(4), (bytes{0x50, 0xE0, 0x4C, 0x6F}));
    ASSERT_TRUE(peer.send({0x40, 0x13}));
    // One packet does two jobs: it is forwarded to the owner as shuttle position 3 and counts as
    // the answer that makes the device present. The two are waited for separately, since the
    // message may come before present is set.
    EXPECT_TRUE(pump_until(d, [&] { return !owner.messages.empty(); }));
    EXPECT_EQ(owner.messages, (std::vector<message>{{CINE_JS_SHUTTLE, 3, 0}}));
    EXPECT_TRUE(pump_until(d, [&] { return js.present == 1; }));
    EXPECT_EQ(peer.receive(2), (bytes{0x58, 0x6F})) << "the lamps off once the device is known";
    EXPECT_EQ(js.send_message_to_js(0x4C, 0x68), 0);
    EXPECT_EQ(peer.receive(2), (bytes{0x4C, 0x68}));
}

// The cine controller's window makes the device's window, and its key 8
// reaches the device through it.
TEST(JogShuttle, TheCineControllerWindowMakesTheDevicesWindow) {
    port::test::display d(one_monitor(false));
    rq_pty_peer peer;
    ASSERT_TRUE(peer.ok());
    cine_controller_dialog_class_nt controller;
    ASSERT_TRUE(controller.Create(MODE_DIALOG_TEMPLATE, nullptr));
    ASSERT_NE(controller.jog_shuttle(), nullptr);
    EXPECT_FALSE(controller.jog_shuttle()->IsWindowVisible());
    EXPECT_EQ(peer.receive(4), (bytes{0x50, 0xE0, 0x4C, 0x6F}));
    // The member is tested before it is called, as it must have been set while the controller's
    // window was created. 'L' and 'h' are 0x4C and 0x68 on the wire.
    ASSERT_TRUE(controller.send_message_to_js);
    EXPECT_EQ(controller.send_message_to_js('L', 'h'), 0);
    EXPECT_EQ(peer.receive(2), (bytes{0x4C, 0x68}));
    controller.DestroyWindow();
}
