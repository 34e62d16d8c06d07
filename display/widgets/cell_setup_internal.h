// What the files of an image cell's set-up share, for display/widgets
// alone: the hooks, the timing lines, the station's AE and the layout's
// fitting rule.
#pragma once
#include <cstdint>

#include "base/norva_elapsed.h"
#include "display/layout/screen_format.h"
#include "display/widgets/display_image_widget.h"

// Null until start-up installs them.
display_image_widget_hooks* cell_setup_hooks();
// Stops the timer and logs "name step milliseconds" on the audit stream
// while the statistics are on, else on the service stream; the timer starts
// again and the milliseconds come back.
int64_t cell_setup_timing(const char* name, const char* step, norva_timer& timer);
// The station's AE reference: 0, or -1 with "Unable to get global ae_ref".
int cell_station_ae_ref(int32_t& ae_ref);
// A cell of an "F" layout fits its image into itself.
inline bool cell_layout_fits_image(const screen_format_record_class& layout) {
    return layout.special_kind == SCREEN_FORMAT_KIND_F;
}

// Starts a timer: norva_timer t = cell_timer();
inline norva_timer cell_timer() {
    norva_timer t;
    norva_timer_start(&t);
    return t;
}
