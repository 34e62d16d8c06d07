// The C run-time open flags and permission bits that the station's code
// passes as numbers, translated to this system's open() in one place.
#pragma once
#include <cstdint>

enum : int32_t {
    PORT_O_RDONLY = 0x0000,
    PORT_O_WRONLY = 0x0001,
    PORT_O_RDWR = 0x0002,
    PORT_O_APPEND = 0x0008,
    PORT_O_NOINHERIT = 0x0080,
    PORT_O_CREAT = 0x0100,
    PORT_O_TRUNC = 0x0200,
    PORT_O_EXCL = 0x0400,
    PORT_O_TEXT = 0x4000,
    PORT_O_BINARY = 0x8000,
};

enum : int32_t {
    PORT_S_IWRITE = 0x0080,
    PORT_S_IREAD = 0x0100,
};

// open() flags for run-time flags. There is no newline translation here, so
// the text and binary flags have no effect; unknown bits are ignored.
int port_open_flags(int32_t crt_flags);

// Permission bits for a run-time permission mode. The run-time write bit
// decides whether the owner may write (a file without it is read-only, as
// there); the owner may always read; group and other bits given in POSIX form
// are kept, so a plain 0644 also works.
unsigned port_open_mode(int32_t crt_mode);
