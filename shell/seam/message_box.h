// The station's own modal message box (template 232), the error box, the
// progress window (the platform's progress bar), the wait cursor and context help.
#pragma once
#include <cstdint>

#include "port/afx/afx.h"
#include "shell/seam/nt_dialog.h"

enum {
    MESSAGE_BOX_TEMPLATE = 232,
    PROGRESS_TEMPLATE = 7410,
    MESSAGE_BOX_ICON_CONTROL = 1000,
    MESSAGE_BOX_TEXT_CONTROL = 1001,
    PROGRESS_TEXT_CONTROL = 1000,
    PROGRESS_BAR_CONTROL = 1001,
};

// Icon kinds of show: 0 none, 2 information, 4 question, 5 warning, 6 the
// application's; any other the error icon.
enum {
    MESSAGE_ICON_NONE = 0,
    MESSAGE_ICON_ERROR = 1,
    MESSAGE_ICON_INFORMATION = 2,
    MESSAGE_ICON_QUESTION = 4,
    MESSAGE_ICON_WARNING = 5,
    MESSAGE_ICON_APPLICATION = 6,
};

class messagebox_class : public messaging_dialog_class {
public:
    explicit messagebox_class(port::afx::CWnd* parent = nullptr);

    // Shows the box modally, centred on the screen: 1 for the first button,
    // 0 for the second (also Esc, closing, and close_all_modal_dialogs), -1
    // (logged) when the box cannot be made. An empty button text hides that
    // button and one button left is centred; with both empty the first
    // says "OK".
    int show(int32_t screen, int32_t icon_kind, const char* first, const char* second, const char* message,
             const char* title);

    // The system icon (IDI_) shown for a kind; 0 for none.
    static int icon_id(int32_t icon_kind);

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    int32_t screen_ = 0;
    int32_t icon_kind_ = 0;
    norva_string_class first_, second_, message_, title_;
};

class error_message_box_class {
public:
    // Title, the one button's text, the message: as messagebox_class::show.
    int show(const char* title, const char* button, const char* message, int32_t screen = 0);
};

class progress_dialog_class_nt : public CNTDialog {
public:
    explicit progress_dialog_class_nt(port::afx::CWnd* parent = nullptr);

    // Sets the text, the range, the position (first) and the step, centres
    // the window on the screen, shows it and clears the cancelled mark: 0,
    // or -1 (logged) when the window cannot be made.
    int start_progress(int32_t first, int32_t last, int32_t step, int32_t screen, const char* text);
    void set_range(int32_t first, int32_t last);
    void set_text(const char* text);
    // Handles the pending messages of this window only, then advances the
    // bar one step: the position before the step and whether Cancel was
    // pressed. 0, or -1 without a window.
    int step_progress(int32_t* position_before, int32_t* cancelled);
    // Hides the window.
    void end_progress();

    int32_t cancelled() const { return cancelled_; }
    void OnOK() override {}
    // Cancel hides the window and marks it cancelled.
    void OnCancel() override;

private:
    port::afx::CWnd* parent_;
    int32_t cancelled_ = 0;
};

// The program's one progress window for the long steps of start-up and
// loading: a text, shown over a number of steps on a screen, advanced a
// step at a time.
class progress_window {
public:
    void set_text(const char* text);
    // 0, or -1 (logged) when the window cannot be made.
    int show(int32_t screen, int32_t steps);
    // 0, or -1 while it is not shown.
    int step();
    void hide();

private:
    progress_dialog_class_nt dialog_;
    norva_string_class text_;
    bool shown_ = false;
};
progress_window& get_progress_window();

// The application's wait cursor.
using shell_wait_cursor = port::afx::CWaitCursor;

// Shows the help text kept for the control the help is for: 0, or non-zero
// (logged) when none is kept.
int handle_context_help(const port::win::HELPINFO* info);
// Keeps a help text for a control id.
void set_context_help_text(int32_t control_id, const char* text);
