// The display's internal settings: one XML file under the root folder,
// "display_internal_config.xml", of entries each with a name and a value
// attribute, read once. A missing file, a malformed one or a missing key
// leaves every caller with its own built-in value.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "base/norva_refable.h"

class display_internals_loader_class : public norva_refable_class {
public:
    // Reads the file from the root folder.
    display_internals_loader_class();
    // Reads the file at that path (tests, tools).
    explicit display_internals_loader_class(const std::string& path);
    virtual ~display_internals_loader_class() = default;

    // 0 with the value; -1 with the value untouched when the key is missing
    // or its value is not a number.
    int get_integer_value(const char* key, int32_t& value) const;
    int get_float_value(const char* key, float& value) const;

    // The entries of XML text; 0, or -1 (logged) with no entries when the text
    // does not parse or has no root element. Entries without a name are
    // skipped; the first of a repeated name counts.
    int read_from_text(const char* text);
    int read_from_file(const std::string& path);
    size_t size() const { return values_.size(); }

private:
    // The value text of the key, or null (debug line under the caller's name).
    const std::string* find(const char* name, const char* key) const;

    std::map<std::string, std::string> values_;
};

// The file's name under the root folder.
extern const char display_internals_file_name[];
