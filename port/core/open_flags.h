// The C run-time open flags and permission bits that the station's code
// passes as numbers, translated to this system's open() in one place (the
// bits a new file gets: port/core/file_modes.h).
#pragma once
#include <cstdint>

namespace port {

enum : int32_t {
    crt_o_rdonly = 0x0000,
    crt_o_wronly = 0x0001,
    crt_o_rdwr = 0x0002,
    crt_o_append = 0x0008,
    crt_o_noinherit = 0x0080,
    crt_o_creat = 0x0100,
    crt_o_trunc = 0x0200,
    crt_o_excl = 0x0400,
    crt_o_text = 0x4000,
    crt_o_binary = 0x8000,
};

enum : int32_t {
    crt_s_iwrite = 0x0080,
    crt_s_iread = 0x0100,
};

// open() flags for run-time flags. There is no newline translation here, so
// the text and binary flags have no effect; unknown bits are ignored.
int open_flags(int32_t crt_flags);

}  // namespace port
