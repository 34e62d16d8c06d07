// The presentation contexts that a toolkit requester proposes besides those of
// its device: abstract syntax, transfer syntax, relational flag and role.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dtk_presentation_context_class : public norva_refable_class {
public:
    dtk_presentation_context_class(const char* abstract_syntax, const char* transfer_syntax, const char* relational,
                                   const char* role);
    norva_string_class abstract_syntax;
    norva_string_class transfer_syntax;
    norva_string_class relational;  // "T" proposes relational queries
    norva_string_class role;        // "SCU", "SCP" or empty
};

class dtk_presentation_context_list_class : public norva_list_class {
public:
    dtk_presentation_context_list_class() = default;
    ~dtk_presentation_context_list_class() override;

    // 0, or 7 when no memory; an entry equal in all four texts to one already
    // in the list is not added again.
    int add_presentation_context(const char* abstract_syntax, const char* transfer_syntax, const char* relational,
                                 const char* role);
};
