/*
 * Turns a received block of bytes into a signal record and tells by name which signals are local
 * only. A record is four 32-bit integers followed by four NUL-ended texts, the name first. Parsing
 * checks the whole layout before it copies a byte, so a refused block leaves the caller's record
 * untouched.
 */
#include "shell/seam/signal_record.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

namespace {

const int32_t k_integer_bytes = 16;

// Reads the lowest byte first, whatever the host's byte order or the pointer's alignment. The
// casts to unsigned keep a top byte of 0x80 or more from overflowing a signed shift.
int32_t get_le32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The reason is optional; a null pointer drops the text.
int refuse(const char** reason, const char* text) {
    if (reason) *reason = text;
    return -1;
}

}  // namespace

int parse_signal_record(const unsigned char* bytes, int32_t size, signal_record& out, const char** reason) {
    // 20 is the 16 integer bytes plus the NULs of four empty texts.
    if (!bytes || size < k_integer_bytes + 4) return refuse(reason, "fewer than 20 bytes");
    if (size >= SIGNAL_RECORD_LIMIT) return refuse(reason, "512 bytes or more");
    if (bytes[size - 1] != 0) return refuse(reason, "no NUL at its end");
    // The four texts' lengths, each up to its NUL.
    int32_t lengths[4] = {};
    int32_t texts = 0, start = k_integer_bytes;
    for (int32_t i = k_integer_bytes; i < size; ++i) {
        if (bytes[i] != 0) continue;
        if (texts == 4) return refuse(reason, "more than four NULs after the integers");
        // After the integers, the bytes A, NUL, NUL, B, NUL, NUL give the lengths 1, 0, 1 and 0.
        lengths[texts++] = i - start;
        start = i + 1;
    }
    if (texts != 4) return refuse(reason, "fewer than four NULs after the integers");
    if (lengths[0] >= SIGNAL_NAME_SIZE) return refuse(reason, "a name of more than 127 characters");
    for (int32_t t = 1; t < 4; ++t)
        if (lengths[t] >= SIGNAL_TEXT_SIZE) return refuse(reason, "a text of more than 255 characters");
    signal_record r;
    r.signal_ref = get_le32(bytes);
    r.long_arg1 = get_le32(bytes + 4);
    r.long_arg2 = get_le32(bytes + 8);
    r.long_arg3 = get_le32(bytes + 12);
    char* fields[4] = {r.signal_name, r.string_arg1, r.string_arg2, r.string_arg3};
    const unsigned char* at = bytes + k_integer_bytes;
    for (int32_t t = 0; t < 4; ++t) {
        std::memcpy(fields[t], at, static_cast<size_t>(lengths[t]));
        at += lengths[t] + 1;
    }
    out = r;
    return 0;
}

// Case is ignored; the first three match as prefixes, the last two as whole names.
bool signal_is_local_only(const char* signal_name) {
    if (!signal_name) return false;
    for (const char* prefix : {"SET_LOG_LEVEL_", "SET_DEBUG_DICOM_", "CLEAR_DEBUG_DICOM_"})
        if (strncasecmp(signal_name, prefix, std::strlen(prefix)) == 0) return true;
    return strcasecmp(signal_name, "PARSE_LOG_LEVEL") == 0 || strcasecmp(signal_name, "DATABASE_UPDATED") == 0;
}
