// The English language library: the station's user-interface texts by id,
// loaded by name at run time ("qm58_english") and asked through the one
// export below, found with GetProcAddress. Libraries of other languages
// (qm58_<language>) have the same form and the same ids.
#pragma once

extern "C" {

// Writes the text of id into buffer: at most max bytes of UTF-8, never cut
// inside a character, then a 0 byte, so the buffer holds max + 1 bytes.
// Returns 1; 0 without writing for a null buffer, a negative max, an id
// without a text or an empty text.
int LRLoadString(int id, char* buffer, int max);

// Its type, for the caller that looks it up by name.
typedef int (*LRLoadString_function)(int id, char* buffer, int max);
}
