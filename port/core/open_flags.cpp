/*
 * Rebuilds the flags one by one, because the run-time's numbers need not match this system's.
 */
#include "port/core/open_flags.h"

#include <fcntl.h>

namespace port {

int open_flags(int32_t crt_flags) {
    int flags;
    // The access mode is a two-bit number, not separate flags; 3 falls to read-only as well.
    switch (crt_flags & 3) {
        case crt_o_wronly: flags = O_WRONLY; break;
        case crt_o_rdwr: flags = O_RDWR; break;
        default: flags = O_RDONLY; break;
    }
    if (crt_flags & crt_o_append) flags |= O_APPEND;
    if (crt_flags & crt_o_creat) flags |= O_CREAT;
    if (crt_flags & crt_o_trunc) flags |= O_TRUNC;
    if (crt_flags & crt_o_excl) flags |= O_EXCL;
    if (crt_flags & crt_o_noinherit) flags |= O_CLOEXEC;
    return flags;
}

}  // namespace port
