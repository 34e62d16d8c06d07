// The language library's export over its own bundle.
#include "resources/qm58_english/qm58_english.h"

#include <cstring>

#include "port/core/unicode.h"
#include "port/res/res.h"
#include "port/sys/modules.h"

namespace {

// Recorded by the library's start-up code, as its bundle registers.
const port::win::HMODULE g_module = port::win::module_of(reinterpret_cast<const void*>(&g_module));

}  // namespace

extern "C" int LRLoadString(int id, char* buffer, int max) {
    // String ids are 16-bit: a wider id names no string rather than another.
    if (!buffer || max < 0 || id < 0 || id > 0xFFFF || !g_module) return 0;
    std::optional<std::string> text = port::res::string(g_module, static_cast<port::win::UINT>(id));
    if (!text || text->empty()) return 0;
    size_t n = port::utf8_cut(*text, static_cast<size_t>(max));
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return 1;
}
