// A seam for the test kit's recording DC: every drawing call on the DC, and
// every change of pen, font, colour or mode, is passed as one line of text
// with its arguments before it draws as usual.
#pragma once
#include <functional>
#include <string>

#include "port/gdi/gdi.h"

namespace port {

// Sets (or, with an empty function, removes) the DC's recorder; false when
// the DC is not live.
bool dc_set_recorder(win::HDC dc, std::function<void(const std::string&)> recorder);

}  // namespace port
