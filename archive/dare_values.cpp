/*
 * Small stateless helpers for column values: flag letters are read and written, texts cut, trimmed
 * and ordered, and caches cleared after a write.
 */
#include "archive/dare_values.h"

#include <strings.h>

#include <cstdio>

#include "base/norva_log.h"
#include "platform/qeb_cache.h"

int dare_flag_begins_with_t(const char* text) { return text && (text[0] == 't' || text[0] == 'T'); }

// An empty text fails the first test, so text[1] is never read past the terminator; "true" gives 0
// here.
int dare_flag_is_t(const char* text) { return text && (text[0] == 't' || text[0] == 'T') && text[1] == 0; }

const char* dare_flag_letter(int32_t flag) { return flag == 1 ? "T" : "F"; }

void dare_copy_text(const char* text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

void dare_trim_blanks(norva_string_class& text) {
    text.trim_trailing_blanks();
    text.trim_leading_blanks();
}

bool dare_caseless_less::operator()(const norva_string_class& a, const norva_string_class& b) const {
    // Names that differ only in case are equivalent, so an ordered set keeps one.
    return strcasecmp(a.text(), b.text()) < 0;
}

void dare_announce_table_change(norva_database_class* db) {
    static const char name[] = "dare_announce_table_change";
    // A failure is only logged; callers get no code back.
    int rc = qeb_clear_global_domain_cache(db);
    if (rc != 0)
        norva_log_error() << name << ": failed to tell other programs of the change, code is " << rc
                          << ", this program's caches are cleared only" << norva_log_eol;
}
