// System and socket errors mapped onto the Windows error numbers that the
// station's logic tests and logs, in one place.
#pragma once
#include <cstdint>

#include "port/core/win_types.h"

namespace port {
namespace win {

// The Windows Sockets numbers (ERROR_ALREADY_EXISTS, 183, is with the
// last-error numbers).
enum : int32_t {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

}  // namespace win

// An errno of a file or other descriptor operation: would-block and
// interrupted become 10035, in-progress 10036, "exists" 183; every other
// number is kept (the C library numbers the station logs for files).
int32_t system_error_of(int posix_errno);

// An errno of a socket operation: the Windows Sockets number of the same
// condition (10035 also for an interrupted call, so it is retried), 183 for
// "exists"; a number without a socket meaning is kept.
int32_t socket_error_of(int posix_errno);

// As socket_error_of, for a connect: a second connect on a socket whose
// connection is still pending reports "already", which means "in progress".
int32_t connect_error_of(int posix_errno);

// A getaddrinfo() failure as the Windows host-lookup number (11001..11004).
int32_t resolver_error_of(int gai_error);

// The errno whose C library text describes a number below 10000 (183 has no
// text of its own here).
int errno_for_text(int32_t code);

}  // namespace port
