/*
 * Maps POSIX error numbers onto the Windows numbers through a chain of fallbacks. connect_error_of
 * settles one code and hands the rest to socket_error_of, whose default goes to system_error_of,
 * which returns an unmatched number as it came. resolver_error_of joins the same chain when the
 * resolver reports a system error, and errno_for_text goes the other way for one code.
 */
#include "port/core/win_errors.h"

#include <netdb.h>

#include <cerrno>

namespace port {

int32_t system_error_of(int e) {
    switch (e) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names have one value, a second label would be a duplicate case and not
        // compile, hence the preprocessor test.
        case EWOULDBLOCK:
#endif
        case EINTR: return win::WSAEWOULDBLOCK;
        case EINPROGRESS: return win::WSAEINPROGRESS;
        case EEXIST: return win::ERROR_ALREADY_EXISTS;
        default: return e;
    }
}

int32_t socket_error_of(int e) {
    switch (e) {
        case EALREADY: return win::WSAEALREADY;
        case EBADF: return win::WSAEBADF;
        case EACCES: return win::WSAEACCES;
        case EFAULT: return win::WSAEFAULT;
        case EINVAL: return win::WSAEINVAL;
        case EMFILE: return win::WSAEMFILE;
        case ENOTSOCK: return win::WSAENOTSOCK;
        case EDESTADDRREQ: return win::WSAEDESTADDRREQ;
        case EMSGSIZE: return win::WSAEMSGSIZE;
        case EPROTOTYPE: return win::WSAEPROTOTYPE;
        case ENOPROTOOPT: return win::WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return win::WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return win::WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP: return win::WSAEOPNOTSUPP;
        case EPFNOSUPPORT: return win::WSAEPFNOSUPPORT;
        case EAFNOSUPPORT: return win::WSAEAFNOSUPPORT;
        case EADDRINUSE: return win::WSAEADDRINUSE;
        case EADDRNOTAVAIL: return win::WSAEADDRNOTAVAIL;
        case ENETDOWN: return win::WSAENETDOWN;
        case ENETUNREACH: return win::WSAENETUNREACH;
        case ENETRESET: return win::WSAENETRESET;
        case ECONNABORTED: return win::WSAECONNABORTED;
        case ECONNRESET: return win::WSAECONNRESET;
        case ENOBUFS: return win::WSAENOBUFS;
        case EISCONN: return win::WSAEISCONN;
        case ENOTCONN: return win::WSAENOTCONN;
        // Sending on a connection that is shut down (ours or the peer's).
        case ESHUTDOWN:
        case EPIPE: return win::WSAESHUTDOWN;
        case ETOOMANYREFS: return win::WSAETOOMANYREFS;
        case ETIMEDOUT: return win::WSAETIMEDOUT;
        case ECONNREFUSED: return win::WSAECONNREFUSED;
        case ELOOP: return win::WSAELOOP;
        case ENAMETOOLONG: return win::WSAENAMETOOLONG;
        case EHOSTDOWN: return win::WSAEHOSTDOWN;
        case EHOSTUNREACH: return win::WSAEHOSTUNREACH;
        case ENOTEMPTY: return win::WSAENOTEMPTY;
        case EUSERS: return win::WSAEUSERS;
        case EDQUOT: return win::WSAEDQUOT;
        case ESTALE: return win::WSAESTALE;
        case EREMOTE: return win::WSAEREMOTE;
        // The would-block, in-progress and already-exists codes, else e.
        default: return system_error_of(e);
    }
}

int32_t connect_error_of(int e) {
    // Tested before the general mapping, which would turn EALREADY into WSAEALREADY (10037)
    // instead of 10036.
    if (e == EALREADY) return win::WSAEINPROGRESS;
    return socket_error_of(e);
}

int32_t resolver_error_of(int gai_error) {
    switch (gai_error) {
        case EAI_AGAIN: return win::WSATRY_AGAIN;
        case EAI_FAIL: return win::WSANO_RECOVERY;
#ifdef EAI_NODATA
        // Some C libraries do not define this code, so it is compiled in conditionally.
        case EAI_NODATA: return win::WSANO_DATA;
#endif
        // EAI_SYSTEM means the reason is in errno, so call this before anything else can overwrite
        // errno. The result is then a socket number: ECONNREFUSED gives 10061.
        case EAI_SYSTEM: return socket_error_of(errno);
        // Everything else lands here, even 0, so call this after a failure and not to test for
        // one.
        default: return win::WSAHOST_NOT_FOUND;
    }
}

int errno_for_text(int32_t code) {
    if (code == win::ERROR_ALREADY_EXISTS) return EEXIST;
    return code;
}

}  // namespace port
