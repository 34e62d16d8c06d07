// The edits' way to the process clipboard.
#include "port/controls/controls_internal.h"

namespace port {
namespace controls {

bool clipboard_text(win::HWND, std::string*) { return false; }
bool set_clipboard_text(win::HWND, const std::string&) { return false; }

}  // namespace controls
}  // namespace port
