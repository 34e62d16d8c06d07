/*
 * Collects presentation contexts as four texts each and keeps the list free of exact repeats. The
 * add method compares the new texts with the entries already held, and only when no entry matches
 * in all four does it append a new reference-counted entry at the end. Order of insertion is
 * therefore kept, and the destructor empties the list.
 */
#include "dicom/toolkit/dtk_context_list.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_status.h"

namespace {
// The four texts are compared exactly, case included.
bool same(const norva_string_class& a, const char* b) { return std::strcmp(a.c_str(), b ? b : "") == 0; }
}  // namespace

// Inside the initialisers the names mean the parameters, not the members. A null text is stored as
// an empty one, which same() relies on when it treats null as "".
dtk_presentation_context_class::dtk_presentation_context_class(const char* abstract_syntax,
                                                               const char* transfer_syntax, const char* relational,
                                                               const char* role)
    : abstract_syntax(abstract_syntax ? abstract_syntax : ""),
      transfer_syntax(transfer_syntax ? transfer_syntax : ""),
      relational(relational ? relational : ""),
      role(role ? role : "") {}

dtk_presentation_context_list_class::~dtk_presentation_context_list_class() {
    norva_ref_list_clear<dtk_presentation_context_class>(*this);
}

int dtk_presentation_context_list_class::add_presentation_context(const char* abstract_syntax,
                                                                  const char* transfer_syntax,
                                                                  const char* relational, const char* role) {
    static const char name[] = "dtk_presentation_context_list_class::add_presentation_context";
    for (norva_listable_class* n = first(); n && n != sentinel(); n = n->next()) {
        auto* e = norva_ref_list_element<dtk_presentation_context_class>(n);
        // One differing text is enough to make a new entry: the same syntaxes with role "SCU" and
        // with role "SCP" are both kept.
        if (same(e->abstract_syntax, abstract_syntax) && same(e->transfer_syntax, transfer_syntax) &&
            same(e->relational, relational) && same(e->role, role)) {
            norva_log_debug() << name
                              << ": ignoring duplicate ( " << e->abstract_syntax << ", " << e->transfer_syntax << ", "
                              << e->relational << ", " << e->role << " ) " << norva_log_eol;
            return 0;
        }
    }
    auto* entry = new dtk_presentation_context_class(abstract_syntax, transfer_syntax, relational, role);
    push_back(new norva_ref_node<dtk_presentation_context_class>(entry));
    return 0;
}
