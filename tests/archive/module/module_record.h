// The record file of the test modules: each line is appended to the file
// named by the environment variable, in plain C library calls (see the
// extension module).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

inline void rq_module_append(const char* variable, const char* line) {
    const char* record = std::getenv(variable);
    if (!record) return;
    int fd = open(record, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return;
    ssize_t written = write(fd, line, std::strlen(line));
    (void)written;
    close(fd);
}
