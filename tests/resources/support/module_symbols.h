// What a station library needs of port/ at run time: it does not link port/
// but resolves it against the program that loads it, so the program (and a
// test program standing in for it) must define every port/ symbol the
// library leaves undefined.
#pragma once
#include <set>
#include <string>

namespace resources_test {

// The dynamic symbols of a binary (nm -D): the defined ones or the undefined
// ones. Empty when nm cannot read the file.
std::set<std::string> dynamic_symbols(const std::string& file, bool defined);

// The port/ symbols (namespace port) that module leaves undefined and
// program does not define, joined by ", " (demangled); empty when none is
// missing.
std::string port_symbols_missing(const std::string& module, const std::string& program);

// The file of the running test program.
std::string own_program();

}  // namespace resources_test
