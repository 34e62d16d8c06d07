// The move and size loop.
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

void move_size_loop(thread_state&, window_rec*, int, win::POINT) {}

}  // namespace ui
}  // namespace port
