// CAsyncSocket on loopback: notifications on the GUI thread, inside a
// message box's loop too; the bind address; when notifications come again;
// the Windows Sockets errors.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "port/afx/afx.h"
#include "port/controls/controls.h"
#include "port/core/last_error.h"
#include "port/core/thread_id.h"
#include "port/testkit/display.h"
#include "tests/support/state_guard.h"

namespace afx_test {
namespace {

using namespace port::afx;
using namespace port::win;
using ::testing::ElementsAre;

// What the sockets of a test saw, in order, and on which thread.
struct journal {
    // The two lists grow together, so the thread at an index is the one that delivered the event
    // at that index.
    std::vector<std::string> events;
    std::vector<int> threads;
    void add(const std::string& e) {
        events.push_back(e);
        threads.push_back(port::thread_id());
    }
};

// Looks at the active window, so a box that is open but not active does not count.
bool box_is_open() { return port::message_box_info(GetActiveWindow(), nullptr, nullptr, nullptr); }

class connection : public CAsyncSocket {
public:
    explicit connection(journal* j) : j_(j) {}
    bool read = true;  // OnReceive calls Receive
    std::string received;
    // Runs after the event is in the journal, and also when nothing was read, so a handler has to
    // check what it needs.
    std::function<void(connection&)> after_receive;
    // Makes one line per notification. With error 0, the bytes "abc" and an open box it is
    // "receive 0 abc in a box"; with read off and no box it is just "receive 0".
    void OnReceive(int error) override {
        std::string what = "receive " + std::to_string(error);
        if (read) {
            char buffer[64];
            int n = Receive(buffer, sizeof buffer);
            // Both 0 and SOCKET_ERROR are left out. Cast to size_t, a -1 would become a huge
            // length for append.
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
                what += " " + std::string(buffer, static_cast<size_t>(n));
            }
        }
        if (box_is_open()) what += " in a box";
        j_->add(what);
        if (after_receive) after_receive(*this);
    }
    void OnClose(int error) override { j_->add("close " + std::to_string(error)); }
    void OnConnect(int error) override { j_->add("connect " + std::to_string(error)); }

private:
    journal* j_;
};

// A connection that deletes itself when the peer goes.
class self_closing : public CAsyncSocket {
public:
    // Must be made with new, since OnClose ends in delete this.
    explicit self_closing(journal* j) : j_(j) {}
    ~self_closing() override { j_->add("deleted"); }
    void OnClose(int error) override {
        j_->add("close " + std::to_string(error));
        // The last statement on purpose: no member may be touched after it, so the journal entry
        // is written first. The destructor then adds "deleted", which lets a test see when the
        // object went.
        delete this;
    }

private:
    journal* j_;
};

class listener : public CAsyncSocket {
public:
    explicit listener(journal* j) : j_(j) {}
    // Holds the latest connection; accepting another one destroys the one before.
    std::unique_ptr<connection> accepted;
    std::function<void(connection&)> configure;
    bool self_closing_connections = false;
    void OnAccept(int error) override {
        j_->add("accept " + std::to_string(error));
        if (self_closing_connections) {
            // The listener keeps no pointer to this object. Once accepted, it frees itself in
            // OnClose; if Accept fails there will be no close notification, so it is deleted here.
            auto* s = new self_closing(j_);
            if (!Accept(*s)) delete s;
            return;
        }
        accepted = std::make_unique<connection>(j_);
        // Called before Accept, so the handlers are in place before the first notification can
        // arrive.
        if (configure) configure(*accepted);
        if (!Accept(*accepted)) j_->add("accept failed " + std::to_string(GetLastError()));
    }

private:
    journal* j_;
};

// A plain blocking client, used from its own thread.
int connect_to(const char* address, UINT port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_text(int fd, const char* text) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the test process. A partial send counts as failure.
    return ::send(fd, text, std::strlen(text), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(text));
}

// The host's IPv4 addresses other than 127.0.0.1, and 127.0.0.2 (loopback
// answers on all of 127/8).
std::vector<std::string> other_addresses() {
    // Put in first, so the caller has an address to try even when getifaddrs fails.
    std::vector<std::string> out{"127.0.0.2"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may come without an address, so the pointer is tested before its family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text) != "127.0.0.1") out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}

class sockets : public ::testing::Test {
protected:
    sockets() : display_(options()) {}
    static port::test::display_options options() {
        port::test::display_options o;
        // Longer than the 2000 ms that pump_until waits by default.
        o.stall_after = std::chrono::milliseconds(3000);
        return o;
    }
    UINT listen_on(CAsyncSocket& s) {
        EXPECT_TRUE(s.Create(0));
        EXPECT_TRUE(s.Listen(5));
        CString address;
        UINT port = 0;
        EXPECT_TRUE(s.GetSockName(address, port));
        EXPECT_EQ(address, "127.0.0.1");
        return port;
    }
    // Returns as soon as the condition holds. With a condition that is never true it serves to
    // pump for a fixed time, and the result is then ignored.
    bool pump_until(const std::function<bool()>& done, int ms = 2000) {
        return display_.run_until(done, std::chrono::milliseconds(ms));
    }
    bool saw(const std::string& e) { return std::find(j_.events.begin(), j_.events.end(), e) != j_.events.end(); }

    port::test::display display_;
    journal j_;
};

TEST_F(sockets, a_client_is_accepted_and_read_on_the_gui_thread_while_a_message_box_is_open) {
    listener l(&j_);
    UINT port = listen_on(l);
    // The box ends once the three bytes are in.
    l.configure = [](connection& c) {
        // Compares the bytes collected so far rather than those of one call, and insists on an
        // open box because EndDialog is aimed at whatever window is active.
        c.after_receive = [](connection& c) {
            if (c.received == "abc" && box_is_open()) EndDialog(GetActiveWindow(), IDOK);
        };
    };
    // Holds the client's end open until the box is gone, so that the close notification arrives
    // after it and not inside its loop.
    std::atomic<bool> may_close{false};
    std::thread client([&] {
        int fd = connect_to("127.0.0.1", port);
        if (fd < 0) return;
        send_text(fd, "abc");
        while (!may_close) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(fd);
    });
    // The answer 0 names no button, so the box stays up until the connection's handler ends it
    // with IDOK.
    display_.on_message_box([](const std::string&, const std::string&, UINT) { return 0; });
    EXPECT_EQ(MessageBox(HWND(), "Waiting for the peer", "Listener", MB_OK), IDOK);
    may_close = true;
    // The client loops until may_close is set; joining before that would hang the test.
    client.join();
    EXPECT_TRUE(pump_until([&] { return saw("close 0"); }));
    EXPECT_THAT(j_.events, ElementsAre("accept 0", "receive 0 abc in a box", "close 0"));
    for (int t : j_.threads) EXPECT_EQ(t, port::thread_id());
    // Closed once: nothing more comes.
    pump_until([] { return false; }, 100);
    // A further 100 ms of pumping brings no repeated close or receive.
    EXPECT_EQ(j_.events.size(), 3u);
}

TEST_F(sockets, a_socket_bound_to_loopback_refuses_the_hosts_other_addresses) {
    listener l(&j_);
    UINT port = listen_on(l);
    for (const std::string& address : other_addresses()) {
        int fd = connect_to(address.c_str(), port);
        EXPECT_LT(fd, 0) << address;
        if (fd >= 0) ::close(fd);
    }
    // Configured to all interfaces, it takes them.
    rq_state_guard guard({"PORT_SOCKET_BIND"});
    setenv("PORT_SOCKET_BIND", "0.0.0.0", 1);
    listener all(&j_);
    ASSERT_TRUE(all.Create(0));
    ASSERT_TRUE(all.Listen(5));
    CString address;
    UINT all_port = 0;
    all.GetSockName(address, all_port);
    EXPECT_EQ(address, "0.0.0.0");
    // No messages are pumped here: the connection waits in the listen queue, and that is enough to
    // show the address is served.
    int fd = connect_to("127.0.0.2", all_port);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // A setting that is no address binds nothing.
    setenv("PORT_SOCKET_BIND", "everywhere", 1);
    CAsyncSocket bad;
    EXPECT_FALSE(bad.Create(0));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
}

TEST_F(sockets, receive_notifications_come_again_only_after_a_receive_and_never_nested) {
    listener l(&j_);
    UINT port = listen_on(l);
    // The handler leaves the bytes unread, which is the state that must hold back further
    // notifications.
    l.configure = [](connection& c) { c.read = false; };
    int fd = -1;
    std::thread client([&] { fd = connect_to("127.0.0.1", port); });
    // Joined before fd is read, so the plain int needs no further protection.
    client.join();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "a"));
    EXPECT_TRUE(pump_until([&] { return saw("receive 0"); }));
    ASSERT_TRUE(send_text(fd, "b"));
    // The second byte arrives while the first is still unread. 150 ms of pumping gives a wrong
    // second notification time to show itself.
    pump_until([] { return false; }, 150);
    EXPECT_EQ(std::count(j_.events.begin(), j_.events.end(), "receive 0"), 1);
    char buffer[8];
    // One call takes both bytes, and it is this Receive that lets notifications start again.
    EXPECT_EQ(l.accepted->Receive(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // Nothing waits now: "would block".
    EXPECT_EQ(l.accepted->Receive(buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);

    // A handler that runs a loop of its own is not entered again for its
    // socket meanwhile; what came is told after it returns.
    j_.events.clear();
    l.accepted->read = true;
    int depth = 0, deepest = 0;
    bool first = true;
    l.accepted->after_receive = [&](connection&) {
        // Only the first run opens a box; the run for "d" returns here.
        if (!first) return;
        first = false;
        ++depth;
        deepest = std::max(deepest, depth);
        // Sent before the box opens, so the byte is waiting during the whole 200 ms that the box
        // runs its loop.
        ASSERT_TRUE(send_text(fd, "d"));
        display_.on_message_box([](const std::string&, const std::string&, UINT) { return 0; });
        SetTimer(HWND(), 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
            // Windows timers repeat until killed, so this one is stopped before it ends the box.
            KillTimer(HWND(), id);
            EndDialog(GetActiveWindow(), IDOK);
        });
        MessageBox(HWND(), "Busy", "Reader", MB_OK);
        --depth;
    };
    ASSERT_TRUE(send_text(fd, "c"));
    EXPECT_TRUE(pump_until([&] { return j_.events.size() >= 2; }));
    // The second event lacks " in a box", which OnReceive would have added had it been entered
    // from the box's loop. That is what shows "d" was told after the first handler returned.
    EXPECT_THAT(j_.events, ElementsAre("receive 0 c", "receive 0 d"));
    EXPECT_EQ(deepest, 1);
    ::close(fd);
}

TEST_F(sockets, errors_are_the_windows_sockets_numbers) {
    listener l(&j_);
    UINT port = listen_on(l);
    // A port in use.
    CAsyncSocket second;
    // The listener above still holds the port.
    EXPECT_FALSE(second.Create(port));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);
    // Bad buffers.
    connection c(&j_);
    ASSERT_TRUE(c.Create(0));
    char buffer[4];
    // A negative length and a null pointer with a length of 3 get the same error, even though this
    // socket is not connected.
    EXPECT_EQ(c.Receive(buffer, -1), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEFAULT);
    EXPECT_EQ(c.Send(nullptr, 3), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEFAULT);
    // A port nobody listens on refuses: at once, or through OnConnect.
    CAsyncSocket probe;
    // Has the system pick a free port and gives it up again, which yields a port with no listener
    // behind it.
    ASSERT_TRUE(probe.Create(0));
    CString ignored;
    UINT closed_port = 0;
    probe.GetSockName(ignored, closed_port);
    probe.Close();
    if (c.Connect("127.0.0.1", closed_port)) {
        ADD_FAILURE() << "a closed port took a connection";
    } else if (CAsyncSocket::GetLastError() == WSAEWOULDBLOCK) {
        // 10061 is the value of WSAECONNREFUSED. A connect that is still under way reports "would
        // block" first, so the refusal then comes as a notification.
        EXPECT_TRUE(pump_until([&] { return saw("connect 10061"); }));
    } else {
        EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNREFUSED);
    }
    // A peer that resets the connection.
    int fd = connect_to("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    // Waits until the connection object exists, since that is what must receive the close
    // notification.
    ASSERT_TRUE(pump_until([&] { return l.accepted != nullptr && saw("accept 0"); }));
    // Linger on with a timeout of zero makes close send a reset instead of an orderly end. The
    // peer then sees 10054, WSAECONNRESET, where a normal close gives 0.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    EXPECT_TRUE(pump_until([&] { return saw("close 10054"); }));
}

TEST_F(sockets, a_socket_may_delete_itself_in_its_own_close_notification) {
    listener l(&j_);
    l.self_closing_connections = true;
    UINT port = listen_on(l);
    int fd = connect_to("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pump_until([&] { return saw("accept 0"); }));
    ::close(fd);
    EXPECT_TRUE(pump_until([&] { return saw("deleted"); }));
    // Waiting for "deleted" and then comparing the whole list shows that the object was destroyed
    // once, and after its close was reported.
    EXPECT_THAT(j_.events, ElementsAre("accept 0", "close 0", "deleted"));
}

}  // namespace
}  // namespace afx_test
