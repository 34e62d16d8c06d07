// The input queue.
#include "port/ui/input.h"

#include "port/ui/ui_internal.h"

namespace port {

void input_feed(const input_event&) {}

}  // namespace port
