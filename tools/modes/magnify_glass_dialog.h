// A magnifying glass: a modeless pop-up (template 126) whose canvas shows,
// magnified, the image under its centre. The logic half follows the
// display's internal messages (closes, restores the image's window or
// rebuilds the picture); the window half moves by its frame or a middle
// drag, rebuilds 500 ms after the last size change, steps its level by the
// wheel and Page Up/Down/Home, and hands the canvas's clicks on to the
// tools as the cell under the glass. The window object deletes itself
// after its window's last message. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "port/controls/menu.h"
#include "port/res/res.h"
#include "shell/seam/nt_dialog.h"
#include "tools/modes/magnify_glass_controller.h"

enum {
    MAGNIFY_GLASS_TEMPLATE = 126,
    MAGNIFY_GLASS_ACCELERATORS = 136,
    MAGNIFY_GLASS_CAPTION_STRING = 1541,
    MAGNIFY_GLASS_RESIZE_TIMER = 126,
    MAGNIFY_GLASS_RESIZE_DELAY_MS = 500,
    MAGNIFY_GLASS_STEP_OUT = 33804,
    MAGNIFY_GLASS_STEP_IN = 33805,
    MAGNIFY_GLASS_HOME = 33806,
};
// The record under which the last glass's place and level are kept.
extern const char MAGNIFY_GLASS_POSITION_NAME[];

class magnify_glass_dialog_class : public messaging_dialog_class {
public:
    // The process's glass count goes up by one for the controller's number.
    magnify_glass_dialog_class();
    ~magnify_glass_dialog_class() override;

    virtual int setup_magnify_glass(int32_t x, int32_t y, float level, const widget_image_ref& cell) = 0;
    virtual int OnCloseMagnifyGlass();
    virtual int set_window_caption() = 0;
    // Window left and top, picture centre, picture width and height (screen
    // coordinates).
    virtual int get_glass_geometry(int32_t& left, int32_t& top, int32_t& centre_x, int32_t& centre_y, int32_t& w,
                                   int32_t& h) = 0;

    magnify_glass_controller_class& controller() { return *controller_; }
    static int32_t glass_count();

    // The internal messages' handlers.
    int OnZeltoExit();
    int OnRestoreWL();
    int OnUpdate();
    int OnCloseIfSameSeries(int32_t cell);
    // step 1 for each paging step, 0 at its end.
    int OnUpdateIfSameSeriesOrLinked(int32_t cell, int32_t step);

protected:
    // The glass centre into the controller in main-window coordinates.
    int store_centre();
    std::unique_ptr<magnify_glass_controller_class> controller_;
};

class magnify_glass_dialog_class_nt : public magnify_glass_dialog_class {
public:
    magnify_glass_dialog_class_nt();
    ~magnify_glass_dialog_class_nt() override;

    int setup_magnify_glass(int32_t x, int32_t y, float level, const widget_image_ref& cell) override;
    int OnCloseMagnifyGlass() override;
    int set_window_caption() override;
    int get_glass_geometry(int32_t& left, int32_t& top, int32_t& centre_x, int32_t& centre_y, int32_t& w,
                           int32_t& h) override;

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL DestroyWindow() override;
    port::win::BOOL PreTranslateMessage(port::win::MSG* msg) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    int OnMouseWheelImage(int32_t delta);
    int resize_magnify_glass();
    int32_t is_dragging() const { return dragging; }

protected:
    void PostNcDestroy() override;

private:
    // The window moved to (left, top) without other change, the glass
    // following.
    void move_glass_to(int32_t left, int32_t top);
    int map_magnify_glass_coordinates(int32_t x, int32_t y, int32_t& sx, int32_t& sy);
    void canvas_message(port::win::UINT message, const shell_word* words, int count);
    void forward_move(const char* name, const shell_word* words);

    port::win::HACCEL accelerators = {};
    int32_t dragging = 0;
    int32_t last_drag_x = 0, last_drag_y = 0;
};

// A point of the cell's canvas into screen coordinates (left as it is, with
// a line, when the cell has no canvas window).
void MapImageWndCoordinates(const widget_image_ref& cell, port::win::POINT& point);

// A glass made under parent from template 126 at its stored place, set up
// at the canvas point (x, y) of cell with the stored level: the window
// object (it deletes itself with its window), or null (logged).
magnify_glass_dialog_class_nt* open_magnify_glass(port::afx::CWnd* parent, int32_t x, int32_t y,
                                                  const widget_image_ref& cell);
