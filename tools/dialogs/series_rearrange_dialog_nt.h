// The series rearrangement mode (operating mode 34): a series is dragged by
// one of its images onto another series cell of the same study and goes in
// front of it, takes its place or goes after it, by the third of the cell
// the drop falls in; both study cells are shown again. While the drag is
// over a cell, the cell shows where the series will go.
#pragma once
#include <cstdint>

#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "tools/modes/controller_mode.h"

enum { SERIES_REARRANGE_MODE = 34, SERIES_DROP_NONE = -5 };

// The drag text "screen,study cell,series cell" read within its first 64
// bytes: three decimal fields, each at least 0 and below the limit given
// (the screens, study cells and series cells there are). True with them.
bool parse_series_drop_text(const char* text, const int32_t limits[3], int32_t fields[3]);

class series_rearrange_dialog_class_nt : public controller_mode_dialog_class {
public:
    series_rearrange_dialog_class_nt();

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int reset_mode() override;
    int register_wizard_actions() override { return 0; }
    int image_left_down(int32_t x, int32_t y, int32_t cell) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;

    // The drag-over and drop of a text over an image cell: 1.
    int OnImageDragOver(int32_t x, int32_t y, int32_t cell, const char* text);
    int OnImageDrop(int32_t x, int32_t y, int32_t cell, const char* text);
    int OnChangeStudyStart();
    int OnChangeFormatEnd();

    int32_t drop_position() const { return drop_position_; }
    const widget_series_ref& highlighted() const { return highlighted_series_; }

private:
    // The mark of the highlighted cell taken away: 0, or -1 (logged).
    int clear_highlight(const char* name);

    widget_series_ref highlighted_series_;
    widget_study_ref highlighted_study_;
    int32_t drop_position_ = SERIES_DROP_NONE;
    int32_t highlighted_screen_ = -1;
    int32_t dragging_ = 0;
};

// The mode's window made under parent, its keys entered into the program's
// controller-mode map and the object left to its window. 0 or -1 (logged).
int make_series_rearrange_dialog(port::afx::CWnd* parent);
