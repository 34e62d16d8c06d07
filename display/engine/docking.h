// A tool window moved between lying docked over the first image cell of a
// study slot (a child of the main window without a frame) and lying free
// (a top-level window with the frame port/ draws). The first undocking
// centres the window on its screen; later ones restore where it was last
// freed. One per dockable window, held by its owner. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "port/ui/ui.h"

class screen_format_engine_controller_class;
class widget_study_class;

class docking_class_nt : public norva_refable_class {
public:
    // Without an engine the program's is asked at each call.
    explicit docking_class_nt(port::win::HWND tool_window, screen_format_engine_controller_class* engine = nullptr);
    virtual ~docking_class_nt() = default;
    docking_class_nt(const docking_class_nt&) = delete;
    docking_class_nt& operator=(const docking_class_nt&) = delete;

    // Docks or frees the window by docked; the study of that widget value is
    // redisplayed when its first image cell's layout area differs from
    // docked. 0 or -1.
    int position_dockable_window(int32_t screen, int32_t study);
    int dock_window(int32_t screen, int32_t study);
    int undock_window(int32_t screen);
    // 0 when the study widget was found, whatever its redisplay gave.
    int redisplay_study(int32_t screen, int32_t study);
    // 1 with the first image cell of the study widget's first series slot
    // (main window client coordinates), or -1.
    int get_docked_dimensions(int32_t screen, int32_t study, int32_t& x, int32_t& y, int32_t& width,
                              int32_t& height);
    // undocked_rect from a rectangle, or from where the window is now.
    void set_undocked_rect(const port::win::RECT& rect) { undocked_rect = rect; }
    void store_undocked_rect();

    port::win::HWND window;
    port::win::RECT undocked_rect{0, 0, 0, 0};
    int32_t docked = 0;
    int32_t positioned = 0;

private:
    // The study widget of that value on the screen's current tree, and the
    // screen's current format: 0, or -1 after a line under name.
    int find_study_widget(const char* name, int32_t screen, int32_t study, norva_ref_ptr<widget_study_class>& out,
                          int32_t& format);
    screen_format_engine_controller_class* engine() const;

    screen_format_engine_controller_class* engine_;
};
typedef norva_ref_ptr<docking_class_nt> docking_ref;
