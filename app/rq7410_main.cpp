// The display station's program.
#include <cstdio>

#include "app/app_base.h"
#include "app/station_signals.h"
#include "app/station_startup.h"
#include "app/station_tools.h"
#include "base/norva_log.h"
#include "hosted/all/hosted_controls.h"
#include "port/afx/app.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/x11/x11.h"
#include "shell/seam/display_station.h"

int main(int argc, char** argv) {
    norva_log_set_app_name("rq7410");
    // Windows go to the X display when there is one (PORT_DISPLAY chooses).
    port::x11::install();
    port::components::register_components();
    port::components::keep_call_records(false);
    // The station's own controls take the stand-ins' names.
    hosted::register_hosted_controls([] { return get_display_station().database(); });
    for (int i = 1; i < argc; ++i) {
        if (station_apply_log_level(argv[i]) != 0) {
            std::fprintf(stderr, "rq7410: unknown log level \"%s\"\n", argv[i]);
            return 2;
        }
    }
    install_station_signals();
    install_station_tools();
    app_base app(argv[0]);
    return port::afx::AfxWinMain();
}
