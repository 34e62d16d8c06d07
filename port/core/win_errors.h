// System and socket errors mapped onto the Windows error numbers that the
// station's logic tests and logs, in one place.
#pragma once
#include <cstdint>

enum : int32_t {
    PORT_ERROR_ALREADY_EXISTS = 183,
    PORT_WSAEINTR = 10004,
    PORT_WSAEBADF = 10009,
    PORT_WSAEACCES = 10013,
    PORT_WSAEFAULT = 10014,
    PORT_WSAEINVAL = 10022,
    PORT_WSAEMFILE = 10024,
    PORT_WSAEWOULDBLOCK = 10035,
    PORT_WSAEINPROGRESS = 10036,
    PORT_WSAEALREADY = 10037,
    PORT_WSAENOTSOCK = 10038,
    PORT_WSAEDESTADDRREQ = 10039,
    PORT_WSAEMSGSIZE = 10040,
    PORT_WSAEPROTOTYPE = 10041,
    PORT_WSAENOPROTOOPT = 10042,
    PORT_WSAEPROTONOSUPPORT = 10043,
    PORT_WSAESOCKTNOSUPPORT = 10044,
    PORT_WSAEOPNOTSUPP = 10045,
    PORT_WSAEPFNOSUPPORT = 10046,
    PORT_WSAEAFNOSUPPORT = 10047,
    PORT_WSAEADDRINUSE = 10048,
    PORT_WSAEADDRNOTAVAIL = 10049,
    PORT_WSAENETDOWN = 10050,
    PORT_WSAENETUNREACH = 10051,
    PORT_WSAENETRESET = 10052,
    PORT_WSAECONNABORTED = 10053,
    PORT_WSAECONNRESET = 10054,
    PORT_WSAENOBUFS = 10055,
    PORT_WSAEISCONN = 10056,
    PORT_WSAENOTCONN = 10057,
    PORT_WSAESHUTDOWN = 10058,
    PORT_WSAETOOMANYREFS = 10059,
    PORT_WSAETIMEDOUT = 10060,
    PORT_WSAECONNREFUSED = 10061,
    PORT_WSAELOOP = 10062,
    PORT_WSAENAMETOOLONG = 10063,
    PORT_WSAEHOSTDOWN = 10064,
    PORT_WSAEHOSTUNREACH = 10065,
    PORT_WSAENOTEMPTY = 10066,
    PORT_WSAEUSERS = 10068,
    PORT_WSAEDQUOT = 10069,
    PORT_WSAESTALE = 10070,
    PORT_WSAEREMOTE = 10071,
    PORT_WSAHOST_NOT_FOUND = 11001,
    PORT_WSATRY_AGAIN = 11002,
    PORT_WSANO_RECOVERY = 11003,
    PORT_WSANO_DATA = 11004,
};

// An errno of a file or other descriptor operation: would-block and
// interrupted become 10035, in-progress 10036, "exists" 183; every other
// number is kept (the C library numbers the station logs for files).
int32_t port_win_system_error(int posix_errno);

// An errno of a socket operation: the Windows Sockets number of the same
// condition (10035 also for an interrupted call, so it is retried), 183 for
// "exists"; a number without a socket meaning is kept.
int32_t port_win_socket_error(int posix_errno);

// As port_win_socket_error, for a connect: a second connect on a socket whose
// connection is still pending reports "already", which means "in progress".
int32_t port_win_connect_error(int posix_errno);

// A getaddrinfo() failure as the Windows host-lookup number (11001..11004).
int32_t port_win_resolver_error(int gai_error);

// The errno whose C library text describes a number below 10000 (183 has no
// text of its own here).
int port_errno_for_text(int32_t code);
