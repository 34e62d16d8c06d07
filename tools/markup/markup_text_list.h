// The user's canned annotation texts, in their order: what the engine keeps
// across its resets for the annotation tool.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"

class markup_text_list_class : public norva_refable_class {
public:
    virtual ~markup_text_list_class() = default;
    // The number of texts; 0.
    int get_textlist_size(int32_t& out) const {
        out = static_cast<int32_t>(texts.size());
        return 0;
    }
    // Text i counted from 1: 0, or -1 outside the list.
    int get_textlist_item(norva_string_class& out, int32_t i) const {
        if (i < 1 || i > static_cast<int32_t>(texts.size())) return -1;
        out = texts[static_cast<size_t>(i - 1)];
        return 0;
    }
    std::vector<norva_string_class> texts;
};
