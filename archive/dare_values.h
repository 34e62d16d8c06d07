// What the archive records share about their column values: the two ways a
// one-letter yes/no column is read and the one way it is written, texts
// handed out in caller buffers, blanks around names and keys, names that
// compare without case, and what every write of a cached table does last.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"

// 1 when the text begins with "t" or "T".
int dare_flag_begins_with_t(const char* text);
inline int dare_flag_begins_with_t(const norva_string_class& text) { return dare_flag_begins_with_t(text.text()); }
// 1 when the text begins with "f" or "F".
inline int dare_flag_begins_with_f(const norva_string_class& text) {
    return text.text()[0] == 'f' || text.text()[0] == 'F';
}
// 1 when the whole text is "t" or "T".
int dare_flag_is_t(const char* text);
inline int dare_flag_is_t(const norva_string_class& text) { return dare_flag_is_t(text.text()); }
// "T" for exactly 1, "F" for anything else.
const char* dare_flag_letter(int32_t flag);

// The text in the caller's buffer, cut to fit with its terminator; a
// missing buffer or a size of 0 or less copies nothing.
void dare_copy_text(const char* text, char* buffer, int32_t size);
inline void dare_copy_text(const norva_string_class& text, char* buffer, int32_t size) {
    dare_copy_text(text.text(), buffer, size);
}

// Leading and trailing blanks removed.
void dare_trim_blanks(norva_string_class& text);

// An ordering of names that ignores letter case, as their comparison does.
struct dare_caseless_less {
    bool operator()(const norva_string_class& a, const norva_string_class& b) const;
};

// After a write of a cached table: this process forgets its caches and the
// "DATABASE_UPDATE_REF" counter moves so that every program re-reads. When
// the counter cannot be moved, an error line says so (the others then see
// the write only after their next change).
void dare_announce_table_change(norva_database_class* db);
