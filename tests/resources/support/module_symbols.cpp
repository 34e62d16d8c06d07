/*
 * Runs nm on binaries and compares what one leaves undefined with what another defines.
 * port_symbols_missing calls dynamic_symbols once for each side and matches the raw, mangled
 * names; the demangled form serves only to recognise the namespace and to build the message.
 * own_program supplies the path when the running test is itself the program to check.
 */
#include "tests/resources/support/module_symbols.h"

#include <cxxabi.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace resources_test {
namespace {

// __cxa_demangle allocates its result with malloc, hence std::free as the deleter. A name it
// rejects, such as a plain C one, comes back unchanged.
std::string demangled(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : symbol;
}

}  // namespace

std::set<std::string> dynamic_symbols(const std::string& file, bool defined) {
    std::set<std::string> out;
    std::string command = std::string("nm -D ") + (defined ? "--defined-only" : "--undefined-only") + " '" + file +
                          "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "<address> <type> <name>" or, undefined, "<spaces> U <name>".
        std::istringstream words(line);
        std::string a, b, c;
        words >> a >> b >> c;
        std::string name = c.empty() ? b : c;
        // A version suffix ("@GLIBC_2.2.5") does not take part in the match.
        name = name.substr(0, name.find('@'));
        if (!name.empty()) out.insert(name);
    }
    return out;
}

std::string port_symbols_missing(const std::string& module, const std::string& program) {
    std::set<std::string> defined = dynamic_symbols(program, true);
    std::string missing;
    for (const std::string& s : dynamic_symbols(module, false)) {
        std::string plain = demangled(s);
        // rfind with position 0 tests the start of the name only, so a std:: template that merely
        // mentions a port:: type is not counted.
        if (plain.rfind("port::", 0) != 0 || defined.count(s)) continue;
        missing += (missing.empty() ? "" : ", ") + plain;
    }
    return missing;
}

std::string own_program() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace resources_test
