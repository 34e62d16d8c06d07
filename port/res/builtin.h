// port/'s own pictures, given for a null module.
#pragma once
#include <cstdint>
#include <vector>

#include "port/res/res.h"

namespace port {
namespace res {

// The shared system cursor of an IDC_ id (never freed); null for another id.
win::HCURSOR builtin_cursor(uint32_t id);
// The pixels of an OBM_ bitmap (0xAARRGGBB); false for another id.
bool builtin_bitmap(uint32_t id, int* w, int* h, std::vector<uint32_t>* argb);

}  // namespace res
}  // namespace port
