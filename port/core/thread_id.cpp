/*
 * Asks the kernel anew on each call and caches nothing.
 */
#include "port/core/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace port {

int thread_id() { return static_cast<int>(syscall(SYS_gettid)); }

}  // namespace port
