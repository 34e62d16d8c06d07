// CAsyncSocket: a non-blocking TCP socket whose notifications (OnAccept,
// OnReceive, OnSend, OnConnect, OnClose) run on the thread that made it,
// from its loops' poll() (modal loops too), one at a time for a socket.
// OnReceive comes again only after a Receive (OnAccept after an Accept,
// OnSend after a Send that would block); OnClose comes once. A socket may
// delete itself in any of them.
//
// Without an address a socket binds to port.conf's socket.bind (by default
// 127.0.0.1), so nothing listens on the other interfaces unless configured.
// Errors are the Windows Sockets numbers (GetLastError): 10035 would block,
// 10048 address in use, 10054 reset, 10061 refused, 10014 a bad buffer.
#pragma once
#include <sys/socket.h>

#include <memory>

#include "port/afx/cstring.h"
#include "port/core/win_errors.h"

namespace port {
namespace afx {

using win::BOOL;
using win::UINT;
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
enum : long { FD_READ = 0x01, FD_WRITE = 0x02, FD_OOB = 0x04, FD_ACCEPT = 0x08, FD_CONNECT = 0x10, FD_CLOSE = 0x20 };

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // A stream socket bound to port (0: any free one) on address, or on
    // socket.bind when address is null; FALSE with the error when it cannot
    // be (10048 for a port in use).
    BOOL Create(UINT port = 0, int type = SOCK_STREAM,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR address = nullptr);
    BOOL Listen(int backlog = 5);
    // Takes a waiting connection into connected (which gets this socket's
    // events); FALSE with 10035 when none waits.
    virtual BOOL Accept(CAsyncSocket& connected);
    // FALSE with 10035 while the connection is being made; OnConnect tells.
    BOOL Connect(LPCTSTR host, UINT port);
    // Bytes read, 0 once the peer has closed, SOCKET_ERROR with the error.
    virtual int Receive(void* buffer, int length, int flags = 0);
    virtual int Send(const void* buffer, int length, int flags = 0);
    BOOL AsyncSelect(long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    BOOL ShutDown(int how = 1);
    virtual void Close();
    BOOL GetPeerName(CString& address, UINT& port);
    BOOL GetSockName(CString& address, UINT& port);
    static int GetLastError();

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual void OnAccept(int error);
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);
    virtual void OnOutOfBandData(int error);

private:
    struct state;
    void attach(SOCKET fd, bool connected);
    void update_watch();
    void on_ready(short revents);
    std::shared_ptr<state> s_;
};

// The Windows Sockets last error of the calling thread.
int WSAGetLastError();

}  // namespace afx
}  // namespace port
