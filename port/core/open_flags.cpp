#include "port/core/open_flags.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace port {

int open_flags(int32_t crt_flags) {
    int flags;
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

unsigned open_mode(int32_t crt_mode) {
    unsigned mode = S_IRUSR;
    if (crt_mode & crt_s_iwrite) mode |= S_IWUSR;
    mode |= static_cast<unsigned>(crt_mode) & (S_IRWXG | S_IRWXO);
    return mode;
}

}  // namespace port
