// Backing stores of top-level windows.
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

void store_relink(thread_state&, window_rec*, uint32_t, win::RECT) {}

}  // namespace ui
}  // namespace port
