#include "port/core/last_error.h"
#include "port/sys/modules.h"

// The handle the module found for itself while it was being loaded.
static const uint32_t g_own_handle = port::win::module_of(reinterpret_cast<const void*>(&g_own_handle)).id();

extern "C" int port_test_module_answer() {
    port::win::SetLastError(7);
    return 42;
}

extern "C" uint32_t port_test_module_own_handle() { return g_own_handle; }
