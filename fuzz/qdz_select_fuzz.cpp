// Selects built from outside values: pairs of (attribute, text) set on a
// query object over attributes of every separator kind. No value text may
// reach the statement, and its markers must equal its bound parameters.
#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "platform/qeb_dialect.h"

namespace {

// The column takes the attribute's own name and the table is t, so an attribute n appears in the
// statement as t.n, the form k_tokens lists.
qdz_dictionary_row row(const char* name, const char* type, const char* separator) {
    qdz_dictionary_row r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.attribute_class, sizeof r.attribute_class, "t");
    std::snprintf(r.attribute_name, sizeof r.attribute_name, "%s", name);
    std::snprintf(r.attribute_type, sizeof r.attribute_type, "%s", type);
    r.attribute_length = 64;
    std::snprintf(r.database_table, sizeof r.database_table, "t");
    std::snprintf(r.database_column, sizeof r.database_column, "%s", name);
    std::snprintf(r.query_constraint, sizeof r.query_constraint, "T");
    std::snprintf(r.constraint_separator, sizeof r.constraint_separator, "%s", separator);
    return r;
}

// One string attribute for each separator, none, dash, backslash and comma, and one number; the
// names must stay in step with k_tokens, the head in check() and the names array below.
bool load() {
    const qdz_dictionary_row rows[] = {row("plain", "STRING", ""), row("range", "STRING", "-"),
                                       row("list", "STRING", "\\"), row("comma", "STRING", ","),
                                       row("n", "LONG", "")};
    return qdz_object_attribute_class::load_attribute_rows(rows, 5, QEB_DATABASE_TYPE_ACCESS) == 0;
}

// The statement must be made of these pieces alone.
const char* const k_tokens[] = {"t.plain", "t.range", "t.list", "t.comma", "t.n", " = ?", " like ?",
                                " escape '\\'", " >= ?", " <= ?", "(", " or ", " ) ", " and ", ", "};

// The head must match exactly, with its columns in alphabetical order and not in the order of the
// rows. A statement may end there; anything more must open with where.
void check(const std::string& text, size_t parameters) {
    const std::string head = "select t.comma, t.list, t.n, t.plain, t.range from t";
    if (text.compare(0, head.size(), head) != 0) std::abort();
    size_t at = head.size(), markers = 0;
    if (at < text.size()) {
        if (text.compare(at, 7, " where ") != 0) std::abort();
        at += 7;
    }
    // Each pass must consume a whole piece or abort, so the loop ends. For " where t.n = ?" the 7
    // characters of where are already passed, then t.n takes 3 and " = ?" takes 4, which reaches
    // the end.
    while (at < text.size()) {
        size_t matched = 0;
        for (const char* token : k_tokens)
            if (text.compare(at, std::strlen(token), token) == 0) matched = std::max(matched, std::strlen(token));
        if (matched == 0) std::abort();
        at += matched;
    }
    // The count covers the whole text: two markers with one bound parameter abort.
    for (char c : text) markers += c == '?';
    if (markers != parameters) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = load();
    (void)quiet;
    if (!loaded || size > 4096) return 0;
    qdz_object_class query(nullptr), target;
    const int32_t n_ref = qdz_find_attribute_ref("t", "n");
    const char* const names[] = {"comma", "list", "plain", "range"};
    // Pairs: one byte picks the attribute, the text runs to the next NUL.
    size_t at = 0;
    // The bytes 4, '1', '2', 0 pick n and give the text 12, and the next pair starts at offset 4.
    // A last text without a NUL runs to the end of the input, and a pick byte alone gives an empty
    // text.
    while (at < size) {
        const uint8_t pick = data[at++];
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        std::string text(reinterpret_cast<const char*>(data) + at, end - at);
        at = end + 1;
        if (pick % 5 == 4)
            query.set_attribute(n_ref, std::strtol(text.c_str(), nullptr, 10));
        else
            query.set_attribute(qdz_find_attribute_ref("t", names[pick % 5]), text.c_str());
    }
    // check() wants all five columns in the select list whichever ones the input picked, so
    // attributes for which has_attribute answers nonzero get a null text here, and n a 0 below.
    for (const char* name : names)
        if (query.has_attribute(qdz_find_attribute_ref("t", name)) != 0)
            query.set_attribute(qdz_find_attribute_ref("t", name), static_cast<const char*>(nullptr));
    if (query.has_attribute(n_ref) != 0) query.set_attribute(n_ref, 0L);
    qdz_select_statement select;
    if (target.build_select(query, nullptr, nullptr, select) != 0) std::abort();
    check(select.text.str(), select.parameters.size());
    // A bound string must hold at least one character; parameters of other types are not measured.
    for (auto& p : select.parameters)
        if (p->get_type() == QDZ_STRING && p->get_length() < 1) std::abort();
    return 0;
}
