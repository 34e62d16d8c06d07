// The scope radio buttons the export, print and transmit dialogs share:
// image, series, study and the selected images, each offered only while the
// screen holds it, the scope moved to the next wider one held when its own
// is gone, and the box around the clicked cell or its series.
#pragma once
#include <cstdint>

#include "display/widgets/widget_base.h"
#include "port/afx/wnd.h"

// The selection box's colours a cell or series takes.
enum : int16_t { box_off = 0, box_on = 1 };

struct scope_picker {
    // The dialog's own numbers for each scope (they differ between dialogs).
    int32_t image, series, study, selected, none;
    // Its radio buttons.
    int image_id, series_id, study_id, selected_id;
};

// What the screen holds for the dialog.
struct scope_holdings {
    bool image, series, study, selected;
};

// The scope to keep: the one chosen while it is held, else the next wider
// one held (image, series, study), else none; the selected images fall to
// none when there are none.
int32_t scope_offered(const scope_picker& picker, int32_t scope, const scope_holdings& held);

// The buttons of what is held enabled, the others greyed; scope_offered.
int32_t offer_scopes(port::afx::CWnd& dialog, const scope_picker& picker, int32_t scope, const scope_holdings& held);

// The selection box taken off the cell boxed before (and its series), and
// put round the clicked cell for the image scope or round its series for
// the series scope; a cell the layout let go of has no box left to take off.
void box_scope_cell(const char* name, const widget_image_ref& before, const widget_image_ref& cell,
                    bool image_scope, bool series_scope);
