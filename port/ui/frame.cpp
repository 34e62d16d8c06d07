// Window frames.
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

void draw_frame(thread_state&, window_rec*, win::HDC) {}

}  // namespace ui
}  // namespace port
