// For the test kit: a stand-in display driver's answer to ExtEscape (its
// arguments as given); null puts the plain answer (0) back.
#pragma once
#include <functional>

#include "port/gdi/gdi.h"

namespace port {

using escape_responder =
    std::function<int(win::HDC dc, int escape, int in_size, const char* in, int out_size, char* out)>;
void escape_responder_set(escape_responder responder);
const escape_responder* escape_responder_in_force();

}  // namespace port
