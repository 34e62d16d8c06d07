/*
 * Loads named settings from an XML file into a map and answers typed lookups from it. Both
 * constructors end in read_from_file, which reads the whole file into memory and passes it to
 * read_from_text, which fills values_. The getters fetch the text through find and convert it on
 * each call. A failed load is logged and leaves the map empty, so later lookups simply miss.
 */
#include "display/controller/display_internals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "archive/dare_xml.h"
#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "port/core/paths.h"

const char display_internals_file_name[] = "display_internal_config.xml";

namespace {
// A settings file; anything larger is refused rather than read.
const long k_largest_file = 1 << 20;
}  // namespace

display_internals_loader_class::display_internals_loader_class()
    : display_internals_loader_class(port::root_folder() + "/" + display_internals_file_name) {}

// The result is dropped: after a failed read the object is still usable, with no entries.
display_internals_loader_class::display_internals_loader_class(const std::string& path) { read_from_file(path); }

int display_internals_loader_class::read_from_file(const std::string& path) {
    static const char name[] = "display_internals_loader_class::read_from_file";
    values_.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        norva_log_error() << name << ": could not open " << path.c_str() << norva_log_eol;
        return -1;
    }
    // Stays -1 when the seek to the end fails, so the check below covers that, a failing ftell and
    // a file over 1048576 bytes together. An empty file passes with size 0 and is left to the
    // parser.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || size > k_largest_file || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        norva_log_error() << name << ": unreadable or too large " << path.c_str() << norva_log_eol;
        return -1;
    }
    norva_buffer_ptr<char[]> bytes = norva_alloc_buffer<char>(static_cast<size_t>(size) + 1);
    if (!bytes) {
        std::fclose(f);
        norva_log_error() << name << ": out of memory for " << path.c_str() << norva_log_eol;
        return -1;
    }
    size_t got = std::fread(bytes.get(), 1, static_cast<size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<size_t>(size)) {
        norva_log_error() << name << ": could not read " << path.c_str() << norva_log_eol;
        return -1;
    }
    bytes[got] = 0;
    return read_from_text(bytes.get());
}

int display_internals_loader_class::read_from_text(const char* text) {
    static const char name[] = "display_internals_loader_class::read_from_text";
    values_.clear();
    dare_xml_base_class document;
    dare_dom_element root, entry;
    if (!text || document.read_from_text(text) != 0 || document.get_root_element(root) != 0) {
        norva_log_error() << name << ": could not parse the settings or they have no root element" << norva_log_eol;
        return -1;
    }
    // more is 0 as long as an element was found, so a root without children gives an empty map and
    // still succeeds.
    for (int more = root.get_first_child_element(entry); more == 0; more = entry.get_next_sibling_element(entry)) {
        norva_string_class key, value;
        entry.get_attribute("name", key);
        entry.get_attribute("value", value);
        // emplace leaves an existing key alone, which is what makes the first of a repeated name
        // win.
        if (key.text()[0]) values_.emplace(key.text(), value.text());
    }
    return 0;
}

// A null key is treated as missing before it can reach the map's lookup. The pointer returned
// refers into values_, so it holds only until the next read clears the map.
const std::string* display_internals_loader_class::find(const char* name, const char* key) const {
    auto it = key ? values_.find(key) : values_.end();
    if (it == values_.end()) {
        norva_log_debug() << name << " could not find key " << (key ? key : "") << norva_log_eol;
        return nullptr;
    }
    return &it->second;
}

int display_internals_loader_class::get_integer_value(const char* key, int32_t& value) const {
    static const char name[] = "display_internals_loader_class::get_integer_value";
    const std::string* text = find(name, key);
    if (!text) return -1;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text->c_str(), &end, 10);
    // Rejects text with no digits, trailing characters and overflow. "12px" stops at "p" and
    // fails; "3000000000" fits a 64-bit long without setting errno, so only the comparison with
    // INT32_MAX (2147483647) refuses it.
    if (end == text->c_str() || *end || errno || v < INT32_MIN || v > INT32_MAX) {
        norva_log_error() << name << ": not an integer for key " << key << norva_log_eol;
        return -1;
    }
    value = static_cast<int32_t>(v);
    return 0;
}

int display_internals_loader_class::get_float_value(const char* key, float& value) const {
    static const char name[] = "display_internals_loader_class::get_float_value";
    const std::string* text = find(name, key);
    if (!text) return -1;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(text->c_str(), &end);
    // errno, cleared above, catches values outside the range of float, such as "1e50".
    if (end == text->c_str() || *end || errno) {
        norva_log_error() << name << ": not a number for key " << key << norva_log_eol;
        return -1;
    }
    value = v;
    return 0;
}
