#include "port/core/open_flags.h"

#include <fcntl.h>
#include <sys/stat.h>

int port_open_flags(int32_t crt_flags) {
    int flags;
    switch (crt_flags & 3) {
        case PORT_O_WRONLY: flags = O_WRONLY; break;
        case PORT_O_RDWR: flags = O_RDWR; break;
        default: flags = O_RDONLY; break;
    }
    if (crt_flags & PORT_O_APPEND) flags |= O_APPEND;
    if (crt_flags & PORT_O_CREAT) flags |= O_CREAT;
    if (crt_flags & PORT_O_TRUNC) flags |= O_TRUNC;
    if (crt_flags & PORT_O_EXCL) flags |= O_EXCL;
    if (crt_flags & PORT_O_NOINHERIT) flags |= O_CLOEXEC;
    return flags;
}

unsigned port_open_mode(int32_t crt_mode) {
    unsigned mode = S_IRUSR;
    if (crt_mode & PORT_S_IWRITE) mode |= S_IWUSR;
    mode |= static_cast<unsigned>(crt_mode) & (S_IRWXG | S_IRWXO);
    return mode;
}
