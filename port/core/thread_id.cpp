#include "port/core/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

int port_thread_id() { return static_cast<int>(syscall(SYS_gettid)); }
