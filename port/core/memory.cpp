#include "port/core/memory.h"

uint32_t port_allocation_granularity() { return 65536u; }
