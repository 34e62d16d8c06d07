// The machine's identity as the station reports it: its host name and its
// first IPv4 address. Both go through one seam so tests can fix them.
#pragma once
#include <string>

namespace port {

// The host name (gethostname). 0, else -1.
int get_host_name(std::string& out);

// Test seam: a fixed host name (nullptr restores the system's).
void set_host_name_for_test(const char* name);

}  // namespace port
