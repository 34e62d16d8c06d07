/*
 * Keeps each text as UTF-8 and builds its 16-bit form on demand; a change of the text drops that
 * cached form, so get_wide converts again.
 */
#include "base/norva_wide_string.h"

#include "port/core/unicode.h"

norva_wide_string_class::norva_wide_string_class(const char16_t* w) { assign_wide(w); }

norva_wide_string_class::~norva_wide_string_class() = default;

void norva_wide_string_class::drop_wide() {
    // Clearing invalidates any pointer an earlier get_wide returned, so callers must not hold one
    // across a change.
    wide_.clear();
    wide_made_ = false;
}

norva_wide_string_class& norva_wide_string_class::operator=(const norva_wide_string_class& o) {
    if (this != &o) {
        text_ = o.text_;
        drop_wide();
    }
    return *this;
}

norva_wide_string_class norva_wide_string_class::operator=(const char16_t* w) {
    assign_wide(w);
    return *this;
}

void norva_wide_string_class::assign_wide(const char16_t* w) {
    if (!w) return;
    drop_wide();
    const std::string utf8 = port::utf8_of(std::u16string_view(w));
    text_.assign(utf8.data(), static_cast<int32_t>(utf8.size()));
}

norva_wide_string_class& norva_wide_string_class::operator+=(const norva_wide_string_class& o) {
    text_ += o.text_;
    drop_wide();
    return *this;
}

void norva_wide_string_class::truncate(int32_t n) {
    text_.truncate(n);
    drop_wide();
}

const char16_t* norva_wide_string_class::get_wide() {
    // A flag rather than an emptiness test, since an empty text has an empty 16-bit form and would
    // be converted at every call.
    if (!wide_made_) {
        wide_ = port::utf16_of(std::string_view(text_.c_str(), static_cast<size_t>(text_.length())));
        wide_made_ = true;
    }
    return wide_.c_str();
}
