#include "port/core/win_errors.h"

#include <netdb.h>

#include <cerrno>

int32_t port_win_system_error(int e) {
    switch (e) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR: return PORT_WSAEWOULDBLOCK;
        case EINPROGRESS: return PORT_WSAEINPROGRESS;
        case EEXIST: return PORT_ERROR_ALREADY_EXISTS;
        default: return e;
    }
}

int32_t port_win_socket_error(int e) {
    switch (e) {
        case EALREADY: return PORT_WSAEALREADY;
        case EBADF: return PORT_WSAEBADF;
        case EACCES: return PORT_WSAEACCES;
        case EFAULT: return PORT_WSAEFAULT;
        case EINVAL: return PORT_WSAEINVAL;
        case EMFILE: return PORT_WSAEMFILE;
        case ENOTSOCK: return PORT_WSAENOTSOCK;
        case EDESTADDRREQ: return PORT_WSAEDESTADDRREQ;
        case EMSGSIZE: return PORT_WSAEMSGSIZE;
        case EPROTOTYPE: return PORT_WSAEPROTOTYPE;
        case ENOPROTOOPT: return PORT_WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return PORT_WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return PORT_WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP: return PORT_WSAEOPNOTSUPP;
        case EPFNOSUPPORT: return PORT_WSAEPFNOSUPPORT;
        case EAFNOSUPPORT: return PORT_WSAEAFNOSUPPORT;
        case EADDRINUSE: return PORT_WSAEADDRINUSE;
        case EADDRNOTAVAIL: return PORT_WSAEADDRNOTAVAIL;
        case ENETDOWN: return PORT_WSAENETDOWN;
        case ENETUNREACH: return PORT_WSAENETUNREACH;
        case ENETRESET: return PORT_WSAENETRESET;
        case ECONNABORTED: return PORT_WSAECONNABORTED;
        case ECONNRESET: return PORT_WSAECONNRESET;
        case ENOBUFS: return PORT_WSAENOBUFS;
        case EISCONN: return PORT_WSAEISCONN;
        case ENOTCONN: return PORT_WSAENOTCONN;
        // Sending on a connection that is shut down (ours or the peer's).
        case ESHUTDOWN:
        case EPIPE: return PORT_WSAESHUTDOWN;
        case ETOOMANYREFS: return PORT_WSAETOOMANYREFS;
        case ETIMEDOUT: return PORT_WSAETIMEDOUT;
        case ECONNREFUSED: return PORT_WSAECONNREFUSED;
        case ELOOP: return PORT_WSAELOOP;
        case ENAMETOOLONG: return PORT_WSAENAMETOOLONG;
        case EHOSTDOWN: return PORT_WSAEHOSTDOWN;
        case EHOSTUNREACH: return PORT_WSAEHOSTUNREACH;
        case ENOTEMPTY: return PORT_WSAENOTEMPTY;
        case EUSERS: return PORT_WSAEUSERS;
        case EDQUOT: return PORT_WSAEDQUOT;
        case ESTALE: return PORT_WSAESTALE;
        case EREMOTE: return PORT_WSAEREMOTE;
        // The would-block, in-progress and already-exists codes, else e.
        default: return port_win_system_error(e);
    }
}

int32_t port_win_connect_error(int e) {
    if (e == EALREADY) return PORT_WSAEINPROGRESS;
    return port_win_socket_error(e);
}

int32_t port_win_resolver_error(int gai_error) {
    switch (gai_error) {
        case EAI_AGAIN: return PORT_WSATRY_AGAIN;
        case EAI_FAIL: return PORT_WSANO_RECOVERY;
#ifdef EAI_NODATA
        case EAI_NODATA: return PORT_WSANO_DATA;
#endif
        case EAI_SYSTEM: return port_win_socket_error(errno);
        default: return PORT_WSAHOST_NOT_FOUND;
    }
}

int port_errno_for_text(int32_t code) {
    if (code == PORT_ERROR_ALREADY_EXISTS) return EEXIST;
    return code;
}
