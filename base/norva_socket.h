// TCP sockets on the shared I/O interface: a time-out per wait, accept with a
// back-off, connect by name or dotted address, and half-close.
#pragma once
#include <sys/socket.h>

#include <cstdint>

#include "base/norva_io.h"

// A connected or listening socket descriptor. Each transfer waits for
// readiness with the object's time-out per wait (0: without limit).
class norva_ip_class : public norva_io_class {
public:
    norva_ip_class();
    ~norva_ip_class() override;

    // n, fewer when the peer ended the stream or a wait failed after some
    // bytes; else -2 (time-out), -19 (the wait failed), -3 or -4.
    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* data, int32_t n) override;
    // 7760 send buffer, 7761 receive buffer, 7762 no-delay: 0, -1 on failure;
    // 7763 cork and 7764 quick ACK: 0, or -1 (logged at debug level only) on
    // a socket that is not TCP; 5546 for any other option.
    int32_t tickle(int32_t option, int32_t value) override;
    int32_t read_bytes(void* buffer, int32_t n) override;
    int32_t write_bytes(const void* data, int32_t n) override;
    int32_t actual_close() override;
    int32_t save_last_error() override;
    int32_t check_and_reset_alarm(int32_t timeout_seconds, int32_t direction) override;
    // Only with a time-out: non-blocking mode on or off; 0 or -15.
    int32_t enable_nbio() override;
    int32_t disable_nbio() override;

private:
    bool tcp_hints_refused_ = false;
};

// Cancels pending I/O on a socket. Transfers here wait with poll() and leave
// nothing pending, so there is nothing to cancel: always 1 (cancelled).
int32_t io_CancelIo(int32_t descriptor);

class norva_socket_class : public norva_ip_class {
public:
    // type 1 (SOCK_STREAM) with protocol 0 is what every caller passes; a
    // stream socket reuses addresses and sends keep-alives.
    norva_socket_class(int32_t type, int32_t protocol);
    ~norva_socket_class() override;

    // Binds to every local address on the port (0: any free port). 0, -1
    // without a descriptor, -8 when binding failed.
    int32_t bind(int32_t port);
    // The bound local port (host order), 0 when unknown.
    int32_t local_port();
};

class norva_tcp_server_class : public norva_socket_class {
public:
    norva_tcp_server_class(int32_t type, int32_t protocol);

    // bind and listen: 0, or -1 when either failed.
    virtual int32_t bind_and_listen(int32_t port, int32_t backlog, const char* user);
    virtual int32_t listen(int32_t backlog);
    // The new connection's descriptor, -1 on failure, -2 on time-out. address
    // and address_length may be null.
    virtual int32_t accept(struct sockaddr* address, socklen_t* address_length);
};

class norva_tcp_client_class : public norva_socket_class {
public:
    norva_tcp_client_class(int32_t type, int32_t protocol);

    // 0 when connected, -1 without a descriptor, -20 when the host cannot be
    // resolved, -7 when the connection failed, -2 when it was still pending
    // at the time-out.
    virtual int32_t connect(int32_t port, const char* host);
    // Ends the sending direction; replies can still be read. 0 or -10.
    virtual int32_t half_close();

protected:
    // The connect of this client and of quieter ones, its lines written
    // under the caller's name. quiet: a failed connection is logged at
    // debug level only, and a host not found names the resolver's error.
    int32_t connect_as(const char* name, int32_t port, const char* host, bool quiet);
};
