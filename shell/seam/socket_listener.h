// The station's listener for records other programs send over TCP, on the
// class library's asynchronous socket, so that every record is handled on
// the GUI thread: of kind 1 it listens; each connection it accepts is a
// listener of kind 2 that reads until its peer closes (at most 511 bytes,
// within 5 s, what arrived while the loop was busy counting), then parses
// what it read and handles it, and deletes itself.
// Anything else (a record of 512 bytes or more, a stalled sender, bytes
// that are no record) is refused with ": could not parse signal" and
// closed; nothing is cut.
//
// Peers: bound to a loopback address (socket.bind's default) the listener
// hears this machine only. Bound elsewhere it accepts this machine and the
// hosts of the site's registered services (qeb_service), read when it
// starts and again, at most once a minute, when another peer comes; others
// are closed with a line. A record from a registered host is marked remote.
//
// Descriptors: one peer address holds at most SOCKET_LISTENER_PER_CLIENT
// connections, and no more than an eighth of the descriptors; when an accept fails for lack of descriptors the listener
// closes its oldest idle connections (none read a byte yet) and stops
// watching its socket for SOCKET_LISTENER_PAUSE_MS, with one line until its
// queue has been emptied again.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/afx/socket.h"
#include "port/ui/ui.h"
#include "shell/seam/signal_record.h"

enum socket_listener_kind : int32_t {
    SOCKET_LISTENER_LISTENING = 1,
    SOCKET_LISTENER_CONNECTION = 2,
};

enum socket_peer_rule : int32_t {
    SOCKET_PEER_REFUSED = 0,
    // This machine.
    SOCKET_PEER_LOCAL = 1,
    // A host of the site's registered services.
    SOCKET_PEER_SITE = 2,
};

enum : int32_t {
    STATION_SIGNAL_PORT = 3250,
    SOCKET_LISTENER_READ_TIMEOUT_MS = 5000,
    // Connections taken in one turn of the loop, and the station's backlog:
    // a burst of senders waits there, connected, while the loop is busy
    // handling, not in their connects' retries (a second and more each).
    // The system caps it at its own limit (net.core.somaxconn).
    SOCKET_LISTENER_ACCEPTS_PER_TURN = 64,
    SOCKET_LISTENER_BACKLOG = 4096,
    // Connections one peer address may hold open at once (and at most an
    // eighth of the process's descriptors); past them its new ones are
    // closed at once.
    SOCKET_LISTENER_PER_CLIENT = 256,
    // Out of descriptors, the listener stops accepting this long (the
    // queue waits) and closes its oldest idle connections, a quarter of
    // those it holds, at least one.
    SOCKET_LISTENER_PAUSE_MS = 250,
};

class socket_listener_class : public port::afx::CAsyncSocket {
public:
    explicit socket_listener_class(int32_t kind);
    ~socket_listener_class() override;
    socket_listener_class(const socket_listener_class&) = delete;
    socket_listener_class& operator=(const socket_listener_class&) = delete;

    int32_t kind() const { return kind_; }

    // Kind 1: listens on the port at socket.bind: 0, or -1 (logged).
    int listen_on(port::win::UINT port, int backlog);
    // The port listened on (the one taken for port 0); 0 before.
    port::win::UINT port() const { return port_; }
    // A listener also closes the connections it accepted that are still
    // reading.
    void Close() override;

    // The bytes a connection read: 0 when they are one record, kept in
    // m_record; else -1.
    virtual int parse_buffer(const unsigned char* buffer, int32_t size);
    // The kept record: 0 when it was handled. Here -1: a listener of its
    // own kind handles records.
    virtual int handle_signal();
    // The socket for the next connection, of the listener's own kind.
    virtual socket_listener_class* create_connection_socket();

    // Whether a peer's address is heard by a listener bound to the
    // address, given the addresses of the site's registered hosts.
    static socket_peer_rule peer_rule(const char* peer, const char* bound,
                                      const std::vector<std::string>& site_addresses);
    static bool is_loopback(const char* address);

    // The record the connection read.
    signal_record m_record;

protected:
    void OnAccept(int error) override;
    void OnReceive(int error) override;
    void OnClose(int error) override;

    // The IPv4 addresses of the site's registered services' hosts.
    virtual void read_site_addresses(std::vector<std::string>& out);
    // The time-out: a record the socket holds whole is still handled.
    virtual void time_out();

private:
    // Parses and handles what was read, then goes.
    void finish();
    // Logs the refusal, then goes.
    void refuse(const char* reason);
    void accept_one(socket_listener_class* connection);
    // Out of descriptors: the oldest idle connections go and accepting
    // pauses.
    void shed_connections(int error);
    void resume_accepting();
    // Takes a connection out of its listener's set and counts.
    void leave_listener();
    static void on_timeout(port::win::HWND, port::win::UINT, port::win::UINT_PTR id, port::win::DWORD);

    int32_t kind_;
    port::win::UINT port_ = 0;
    // Of a listener: where it is bound, the site's addresses and when they
    // were read, and the connections still reading.
    std::string bound_;
    std::vector<std::string> site_addresses_;
    uint64_t site_read_ms_ = 0;
    bool site_read_ = false;
    std::set<socket_listener_class*> connections_;
    // Open connections by peer address, the addresses told of their cap,
    // the number of the next connection and the pause's timer.
    std::map<std::string, int32_t> per_client_;
    std::set<std::string> capped_;
    uint64_t accepted_ = 0;
    int32_t client_cap_ = SOCKET_LISTENER_PER_CLIENT;
    bool short_of_descriptors_ = false;
    port::win::UINT_PTR pause_timer_ = 0;
    // Of a connection: its listener, peer, bytes and time-out.
    socket_listener_class* listener_ = nullptr;
    std::string peer_;
    std::string peer_address_;
    uint64_t number_ = 0;
    int32_t remote_ = 0;
    // Why parse_buffer refused the bytes.
    const char* parse_reason_ = "no record";
    unsigned char buffer_[SIGNAL_RECORD_LIMIT] = {};
    int32_t size_ = 0;
    port::win::UINT_PTR timer_ = 0;
};

// The port the station hears its signals on: port.conf's signal.port, else
// 3250; a value that is no port is logged and 3250 taken.
port::win::UINT station_signal_port();
