#include "tools/modes/mode_dialogs.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"

namespace {
const released_button_row k_released[] = {
    {2001, 12},  {2003, 27},  {2004, 1},   {2006, 5},   {2015, 14},  {2016, 15},  {2019, 16},  {2020, 21},
    {2021, 20},  {2022, 28},  {2023, 18},  {2025, 17},  {2026, 38},  {2027, 39},  {2028, 42},  {2029, 40},
    {2030, 41},  {2031, 25},  {2050, 44},  {2051, 45},  {2057, 48},  {2090, 35},  {2095, 34},  {2098, 19},
    {2157, 37},  {2165, 43},  {2166, 22},  {2167, 46},  {2168, 33},  {2184, 53},  {2187, 47},  {2188, 49},
    {2189, 50},  {2190, 56},  {2193, 9},   {2195, 58},  {2196, 73},  {2197, 59},  {2208, 77},  {2209, 76},
    {2211, 80},  {2212, 81},  {2221, 91},  {2222, 92},  {2223, 93},  {2228, 97},  {2229, 103}, {2232, 106},
    {2233, 107}, {2234, 108}, {2261, 126}, {2262, 127}, {2265, 128}, {2266, 129}, {2273, 134}, {2274, 135},
    {2275, 136}, {2276, 137}, {2290, 149}, {2310, 138},
};
}  // namespace

const released_button_row* released_button_rows(size_t& count) {
    count = sizeof k_released / sizeof k_released[0];
    return k_released;
}

int station_mode_dialogs::create(port::afx::CWnd* parent) {
    static const char name[] = "station_mode_dialogs::create";
    norva_ref_ptr<controller_mode_map_class> map(new controller_mode_map_class);
    the_controller_mode_map() = map;
    int failed = 0;

    window_level.set_dialog_name("window_level_dialog_class");
    if (window_level.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) == 0) {
        map->insert_controller_mode(2004, 1, WINDOW_LEVEL_MODE, &window_level);
        if (image_controller_class* controller = the_image_controller())
            controller->set_operating_mode(WINDOW_LEVEL_MODE);
        window_level.start_mode(WINDOW_LEVEL_MODE);
    } else {
        ++failed;
    }

    invert.set_dialog_name("invert_dialog_class");
    if (invert.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 0) == 0)
        map->insert_controller_mode(2006, 1, INVERT_MODE, &invert);
    else
        ++failed;

    size_t count = 0;
    const released_button_row* rows = released_button_rows(count);
    for (size_t i = 0; i < count; ++i) map->insert_controller_mode(rows[i].feature, 0, rows[i].mode, nullptr);

    tracker.reset(new mouse_tracker_class_nt(MODE_CURSOR_ROWS, mode_cursor_table()));
    tracker->set_dialog_name("mouse_tracker_class_nt");
    if (!tracker->Create(MODE_DIALOG_TEMPLATE, parent) || tracker->register_with_router() != 0) {
        norva_log_error() << name << ": could not create the mode cursors' tracker" << norva_log_eol;
        ++failed;
    }
    return failed;
}
