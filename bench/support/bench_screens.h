// The setting the controller benchmarks draw their cells in: a headless
// parent window across the station's screens laid side by side, the station's
// database, and study cells built screen by screen.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/controller/interface_controller.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"

namespace bench_screens_detail {
inline port::win::LRESULT plain_proc(port::win::HWND hwnd, port::win::UINT message, port::win::WPARAM w,
                                     port::win::LPARAM l) {
    return port::win::DefWindowProc(hwnd, message, w, l);
}
}  // namespace bench_screens_detail

// The parent window of screens screens of side pixels square, those screens
// and db given to the station, and the patient's id in the image dictionary
// (the pins and bookmarks are keyed by it).
inline port::win::HWND bench_screens_parent(const char* class_name, int32_t screens, int32_t side,
                                            norva_database_class* db) {
    setenv("PORT_DISPLAY", "headless", 1);
    port::win::WNDCLASS wc{};
    wc.lpfnWndProc = bench_screens_detail::plain_proc;
    wc.lpszClassName = class_name;
    port::win::RegisterClass(&wc);
    port::win::HWND parent =
        port::win::CreateWindowEx(0, wc.lpszClassName, "", port::win::WS_POPUP | port::win::WS_VISIBLE, 0, 0,
                                  screens * side, side, port::win::HWND(), 0, port::win::HINSTANCE(), nullptr);
    std::vector<screen_rectangle> rectangles;
    for (int32_t s = 0; s < screens; ++s) rectangles.push_back({s * side, 0, side, side});
    get_display_station().set_screens(rectangles);
    get_display_station().set_database(db);
    const qdz_dictionary_row patient_id =
        rq_fuzz_dictionary_row("patient", "patient_id", "STRING", 64, 0x00100020, "lo", "");
    rq_fuzz_load_image_dictionary(&patient_id, 1);
    return parent;
}

// Screen layout->screen's cells built in parent under layout, the screen's
// format set on the controller and view placed in its first study cell: 0,
// or -1.
inline int bench_show_view_on_screen(interface_controller_class& controller, widget_topnode_class& top,
                                     const screen_layout_ref& layout, const study_view_ref& view, int32_t side,
                                     port::win::HWND parent) {
    const int32_t s = layout->screen;
    controller.set_current_screen_format(s, layout->format_index);
    widget_study_ref cell_study;
    widget_list cells;
    return top.build_tree_for_screen(layout, s * side, 0, side, side, port::afx::CWnd::FromHandle(parent)) != 0 ||
                   top.get_widget_study(s, layout->format_index, 0, cell_study) != 0 ||
                   cell_study->setup_new_study(0, 0, view, 0, cells, 0) != 0
               ? -1
               : 0;
}
