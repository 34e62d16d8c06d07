#pragma once
#include <cstdint>

namespace port {

// The granularity at which file views may start. The station's code rounds
// view offsets down to it; 65536 is a multiple of every page size we run on.
uint32_t allocation_granularity();

}  // namespace port
