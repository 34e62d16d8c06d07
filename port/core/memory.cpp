/*
 * Returns a fixed constant without asking the system for its page size.
 */
#include "port/core/memory.h"

namespace port {

uint32_t allocation_granularity() { return 65536u; }

}  // namespace port
