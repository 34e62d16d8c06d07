// CAsyncSocket over the loops' watched descriptors.
#include "port/afx/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "port/core/config.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/ui.h"

namespace port {
namespace afx {

using namespace win;

namespace {

// What attach falls back on when the event mask is 0.
constexpr long all_events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

void set_error(int code) { SetLastError(static_cast<DWORD>(code)); }

// Takes errno as a value, since a call made in between could change it. The error code is set
// after the log line, so logging cannot overwrite what the caller is to find.
int fail_errno(const char* name, const char* what, int e) {
    int code = port::socket_error_of(e);
    log_line(log_level::error, name, "%s failed (error %d)", what, code);
    set_error(code);
    return code;
}

bool parse_address(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

std::string address_text(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

// What the watch callback and the object share: the callback holds it, so a
// socket deleted in its own notification is seen gone, not touched.
struct CAsyncSocket::state {
    CAsyncSocket* owner = nullptr;
    long events = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool read_armed = true;    // FD_READ (FD_ACCEPT for a listener) may come
    bool write_armed = false;  // FD_WRITE may come
    bool hangup = false;       // the peer closed while data is still unread
    bool close_reported = false;
    // Set while on_ready runs; update_watch then polls for nothing, so a handler that runs a
    // message loop is not entered again.
    bool in_callback = false;
    bool watched = false;
};

CAsyncSocket::CAsyncSocket() : s_(std::make_shared<state>()) { s_->owner = this; }

// The owner is cleared first, so an on_ready still running for this socket sees the object gone
// when its handler returns.
CAsyncSocket::~CAsyncSocket() {
    s_->owner = nullptr;
    Close();
}

int CAsyncSocket::GetLastError() { return static_cast<int>(win::GetLastError()); }
int WSAGetLastError() { return static_cast<int>(win::GetLastError()); }

BOOL CAsyncSocket::Create(UINT port, int type, long events, LPCTSTR address) {
    static const char name[] = "CAsyncSocket::Create";
    if (m_hSocket != INVALID_SOCKET) {
        log_line(log_level::error, name, "the socket exists already");
        set_error(WSAEINVAL);
        return FALSE;
    }
    if (type != SOCK_STREAM) {
        log_line(log_level::error, name, "only stream sockets are made (type %d)", type);
        set_error(WSAESOCKTNOSUPPORT);
        return FALSE;
    }
    std::string where = address ? address : port::config_value("socket.bind", "127.0.0.1");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (!parse_address(where, &a.sin_addr)) {
        log_line(log_level::error, name, "the bind address \"%s\" is not an IPv4 address", where.c_str());
        set_error(WSAEINVAL);
        return FALSE;
    }
    // Non-blocking from the start: the other calls count on EAGAIN and EINPROGRESS coming back
    // instead of a wait.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno(name, "socket()", errno);
        return FALSE;
    }
    int one = 1;
    // A listener may come back to its port while old connections linger; a
    // port another socket listens on is still refused.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Kept before close, which may change errno.
        int e = errno;
        ::close(fd);
        fail_errno(name, ("bind to " + where + ":" + std::to_string(port)).c_str(), e);
        return FALSE;
    }
    // The state is overwritten in place, which clears the flags an earlier, closed socket left
    // while the shared object stays the same.
    m_hSocket = fd;
    *s_ = state{this, events};
    return AsyncSelect(events);
}

BOOL CAsyncSocket::Listen(int backlog) {
    static const char name[] = "CAsyncSocket::Listen";
    if (m_hSocket == INVALID_SOCKET) {
        set_error(WSAENOTSOCK);
        return FALSE;
    }
    if (::listen(m_hSocket, backlog) != 0) {
        fail_errno(name, "listen()", errno);
        return FALSE;
    }
    s_->listening = true;
    s_->read_armed = true;
    update_watch();
    return TRUE;
}

// Gives an open descriptor to this object and starts its flags afresh. write_armed follows
// connected, so an accepted socket whose mask has FD_WRITE gets an OnSend as soon as poll reports
// room.
void CAsyncSocket::attach(SOCKET fd, bool connected) {
    m_hSocket = fd;
    long events = s_->events ? s_->events : all_events;
    *s_ = state{this, events};
    s_->connected = connected;
    s_->write_armed = connected;
    update_watch();
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected) {
    static const char name[] = "CAsyncSocket::Accept";
    if (m_hSocket == INVALID_SOCKET || connected.m_hSocket != INVALID_SOCKET) {
        log_line(log_level::error, name, "no listening socket, or the connection's socket exists already");
        set_error(WSAEINVAL);
        return FALSE;
    }
    // The next connection to come is told about again.
    s_->read_armed = true;
    update_watch();
    // Takes one connection a call. With two waiting, OnAccept runs for the first; as the listener
    // was armed again above, poll still reports POLLIN on a later turn and OnAccept runs for the
    // second.
    int fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            set_error(WSAEWOULDBLOCK);
            return FALSE;
        }
        fail_errno(name, "accept()", e);
        return FALSE;
    }
    // Set before attach, which reads it: the connection starts with the listener's event mask, and
    // a mask of 0 becomes all_events there.
    connected.s_->events = s_->events;
    connected.attach(fd, true);
    return TRUE;
}

// FALSE with WSAEWOULDBLOCK means the attempt is under way, and OnConnect brings the outcome if
// FD_CONNECT is asked for; other codes are failures. A dotted address skips the resolver, while a
// host name goes to getaddrinfo, which blocks the calling thread.
BOOL CAsyncSocket::Connect(LPCTSTR host, UINT port) {
    static const char name[] = "CAsyncSocket::Connect";
    if (m_hSocket == INVALID_SOCKET || !host) {
        set_error(m_hSocket == INVALID_SOCKET ? WSAENOTSOCK : WSAEINVAL);
        return FALSE;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (!parse_address(host, &a.sin_addr)) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int r = ::getaddrinfo(host, nullptr, &hints, &found);
        if (r != 0 || !found) {
            int code = port::resolver_error_of(r);
            log_line(log_level::error, name, "host \"%s\" not found (error %d)", host, code);
            set_error(code);
            return FALSE;
        }
        a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    if (::connect(m_hSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        s_->connected = true;
        s_->write_armed = true;
        update_watch();
        return TRUE;
    }
    int e = errno;
    if (e == EINPROGRESS) {
        s_->connecting = true;
        update_watch();
        set_error(WSAEWOULDBLOCK);
        return FALSE;
    }
    set_error(port::connect_error_of(e));
    return FALSE;
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) {
    static const char name[] = "CAsyncSocket::Receive";
    if (m_hSocket == INVALID_SOCKET) {
        set_error(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (length < 0 || (!buffer && length > 0)) {
        log_line(log_level::error, name, "a bad buffer (length %d)", length);
        set_error(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // Reading asks for the next FD_READ.
    s_->read_armed = true;
    ssize_t n = ::recv(m_hSocket, buffer, static_cast<size_t>(length), flags);
    // Read at once, as update_watch may change errno.
    int e = errno;
    update_watch();
    if (n < 0) {
        set_error(port::socket_error_of(e));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

// May take fewer bytes than given, and the caller has to send the rest. A full buffer arms
// FD_WRITE here, so OnSend comes once after such a stall, not whenever there is room.
int CAsyncSocket::Send(const void* buffer, int length, int flags) {
    static const char name[] = "CAsyncSocket::Send";
    if (m_hSocket == INVALID_SOCKET) {
        set_error(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (length < 0 || (!buffer && length > 0)) {
        log_line(log_level::error, name, "a bad buffer (length %d)", length);
        set_error(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it SIGPIPE
    // would by default end the process.
    ssize_t n = ::send(m_hSocket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        int code = port::socket_error_of(errno);
        // FD_WRITE tells when there is room again.
        if (code == WSAEWOULDBLOCK) {
            s_->write_armed = true;
            update_watch();
        }
        set_error(code);
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

// A mask of 0 stops polling for connections to accept, reads, writes and the close. A connection
// being made is still polled, since its state must move on.
BOOL CAsyncSocket::AsyncSelect(long events) {
    if (m_hSocket == INVALID_SOCKET) {
        set_error(WSAENOTSOCK);
        return FALSE;
    }
    s_->events = events;
    update_watch();
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int how) {
    if (m_hSocket == INVALID_SOCKET) {
        set_error(WSAENOTSOCK);
        return FALSE;
    }
    int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(m_hSocket, h) != 0) {
        set_error(port::socket_error_of(errno));
        return FALSE;
    }
    return TRUE;
}

void CAsyncSocket::Close() {
    if (m_hSocket == INVALID_SOCKET) return;
    // Unwatch before close: the system may give the same number to the next descriptor opened, and
    // a watch left behind would report on that one.
    if (s_->watched) port::unwatch_fd(m_hSocket);
    s_->watched = false;
    ::close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

namespace {

// The address and port getpeername or getsockname gives a socket.
BOOL address_of(SOCKET fd, int (*ask)(int, sockaddr*, socklen_t*), CString& address, UINT& port) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (fd == INVALID_SOCKET || ask(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        set_error(fd == INVALID_SOCKET ? WSAENOTSOCK : port::socket_error_of(errno));
        return FALSE;
    }
    address = CString(address_text(a));
    port = ntohs(a.sin_port);
    return TRUE;
}

}  // namespace

BOOL CAsyncSocket::GetPeerName(CString& address, UINT& port) {
    return address_of(m_hSocket, &::getpeername, address, port);
}

BOOL CAsyncSocket::GetSockName(CString& address, UINT& port) {
    return address_of(m_hSocket, &::getsockname, address, port);
}

// These defaults do nothing. A derived OnAccept or OnReceive has to lead to an Accept or Receive
// call, there or later, or the next notification of that kind does not come.
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}

// What poll() waits for now: nothing while a notification of this socket
// runs, or while the peer has closed and data waits for a Receive.
void CAsyncSocket::update_watch() {
    state& s = *s_;
    if (m_hSocket == INVALID_SOCKET) return;
    short events = 0;
    if (!s.in_callback && !s.close_reported) {
        if (s.listening) {
            if (s.read_armed && (s.events & FD_ACCEPT)) events |= POLLIN;
        } else if (s.connecting) {
            // POLLOUT comes when the attempt has ended, well or badly. It is watched even without
            // FD_CONNECT, or connected would never be set.
            events |= POLLOUT;
        } else if (s.connected && !(s.hangup && !s.read_armed)) {
            // After a hangup this is reached only once a Receive has armed reading again.
            // POLLRDHUP stays up once raised, so polling sooner would return at once, over and
            // over.
            if (s.read_armed && (s.events & FD_READ)) events |= POLLIN;
            if (s.write_armed && (s.events & FD_WRITE)) events |= POLLOUT;
            if (s.events & FD_CLOSE) events |= POLLRDHUP;
        }
    }
    if (!events) {
        if (s.watched) port::unwatch_fd(m_hSocket);
        s.watched = false;
        return;
    }
    // The callback holds the state weakly, so a watch does not keep it alive, and it reaches the
    // object through owner, not a captured this.
    std::weak_ptr<state> weak = s_;
    port::watch_fd(m_hSocket, events, [weak](int, short revents) {
        auto live = weak.lock();
        if (live && live->owner) live->owner->on_ready(revents);
    });
    s.watched = true;
}

// Turns one poll result into the virtual calls. Example, with all events asked for: the peer sends
// 10 bytes and closes. pending is 10, so hangup is set and OnReceive runs; a Receive of 4 arms
// reading again, the next turn finds 6 and OnReceive runs again; once those are read, pending is 0
// and OnClose(0) follows.
void CAsyncSocket::on_ready(short revents) {
    // Keeps the state alive through a handler that deletes the socket; s would dangle otherwise.
    std::shared_ptr<state> keep = s_;
    state& s = *keep;
    // One notification at a time for a socket: what comes meanwhile waits
    // for the next turn.
    s.in_callback = true;
    update_watch();
    auto gone = [&] { return s.owner == nullptr; };
    // Reading SO_ERROR also clears it, so a branch asks once and keeps the answer.
    auto error_of = [&]() {
        int e = 0;
        socklen_t n = sizeof e;
        ::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &e, &n);
        return e ? port::socket_error_of(e) : 0;
    };
    if (s.listening) {
        if ((revents & POLLIN) && s.read_armed) {
            // Disarmed before the call, so that an Accept inside the handler can arm it again; the
            // other order would wipe that out. OnReceive and OnSend follow the same rule.
            s.read_armed = false;
            OnAccept(0);
        }
    } else if (s.connecting) {
        int e = error_of();
        s.connecting = false;
        if (e == 0) {
            s.connected = true;
            s.write_armed = true;
        } else {
            // A connection never made ends here: no FD_CLOSE.
            s.close_reported = true;
        }
        if (s.events & FD_CONNECT) OnConnect(e);
    } else if (s.connected) {
        bool closed = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        int pending = 0;
        // The byte count tells data from the end of the stream, since both can raise POLLIN.
        // Unread data goes first; the close waits until the count is 0.
        if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) ioctl(m_hSocket, FIONREAD, &pending);
        if (closed) s.hangup = true;
        if (pending > 0) {
            if (s.read_armed && (s.events & FD_READ)) {
                s.read_armed = false;
                OnReceive(0);
            }
        } else if (closed && !s.close_reported) {
            s.close_reported = true;
            int e = (revents & POLLERR) ? error_of() : 0;
            if (s.events & FD_CLOSE) OnClose(e);
        } else if ((revents & POLLIN) && s.read_armed && (s.events & FD_READ)) {
            s.read_armed = false;
            OnReceive(0);
        }
        // OnReceive or OnClose may have deleted the object, so gone() is tested before OnSend is
        // called on it.
        if (!gone() && (revents & POLLOUT) && s.write_armed && (s.events & FD_WRITE) && !s.close_reported) {
            s.write_armed = false;
            OnSend(0);
        }
    }
    // The state is still held here but the object may not exist, and update_watch would touch its
    // members. Otherwise polling resumes with whatever the handlers armed.
    if (gone()) return;
    s.in_callback = false;
    update_watch();
}

}  // namespace afx
}  // namespace port
