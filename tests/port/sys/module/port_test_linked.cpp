// Linked into the test program at build time, as the graphics library is
// into the station's; like it, it records its own handle while it starts.
#include "port/sys/modules.h"

static const uint32_t g_own_handle = port::win::module_of(reinterpret_cast<const void*>(&g_own_handle)).id();

extern "C" int port_test_linked_value() { return 9; }

extern "C" uint32_t port_test_linked_own_handle() { return g_own_handle; }
