// port/'s own pictures, given for a null module.
#pragma once
#include <cstdint>
#include <vector>

#include "port/res/res.h"

namespace port {
namespace res {

// port/'s own drag cursors, which have no IDC_ name: over a drop that
// copies, and over one that moves.
enum : uint32_t { drag_copy_cursor = 32760, drag_move_cursor = 32761 };

// The shared system cursor of an IDC_ id or of a drag cursor (never freed);
// null for another id.
win::HCURSOR builtin_cursor(uint32_t id);
// The shared system icon of an IDI_ id (never freed); null for another id.
win::HICON builtin_icon(uint32_t id);
// The pixels of an OBM_ bitmap (0xAARRGGBB); false for another id.
bool builtin_bitmap(uint32_t id, int* w, int* h, std::vector<uint32_t>* argb);

}  // namespace res
}  // namespace port
