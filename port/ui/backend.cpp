// Choosing the presentation backend.
#include "port/ui/backend.h"

#include <cstdlib>
#include <cstring>

#include "port/core/port_log.h"

namespace port {
namespace ui {
namespace {

std::unique_ptr<backend> choose() {
    static const char name[] = "port::ui::choose_backend";
    const char* asked = std::getenv("PORT_DISPLAY");
    bool under_ctest = std::getenv("DASHBOARD_TEST_FROM_CTEST") != nullptr;
    const char* display = std::getenv("DISPLAY");
    bool want_x11 = asked ? std::strcmp(asked, "x11") == 0 : !under_ctest && display && *display;
    if (asked && std::strcmp(asked, "x11") != 0 && std::strcmp(asked, "headless") != 0)
        log_line(log_level::error, name, "PORT_DISPLAY \"%s\" is neither \"headless\" nor \"x11\"; headless is used", asked);
    if (want_x11) log_line(log_level::info, name, "no x11 backend is built in; headless is used");
    return make_headless_backend();
}

}  // namespace

backend& current_backend() {
    // Never freed while the program runs.
    static backend* const in_force = choose().release();
    return *in_force;
}

}  // namespace ui
}  // namespace port
