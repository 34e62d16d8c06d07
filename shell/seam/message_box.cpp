/*
 * Runs a modal message box with up to two buttons, keeps a reusable progress window and holds help
 * texts by control id. The box's show puts its arguments in members and enters DoModal;
 * OnInitDialog reads them there to lay out the controls, and the value given to EndDialog comes
 * back as the answer. The progress window is made on the first start, hidden between uses and
 * advanced by steps that also handle its waiting messages, which is how a press of Cancel gets
 * noticed.
 */
#include "shell/seam/message_box.h"

#include <map>
#include <string>

#include "base/norva_log.h"
#include "port/gdi/gdi.h"
#include "port/res/res.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"

using namespace port::win;
using port::afx::CWnd;

// --- the message box ---------------------------------------------------------------------

messagebox_class::messagebox_class(CWnd* parent) : messaging_dialog_class(MESSAGE_BOX_TEMPLATE, parent) {
    set_dialog_name("messagebox_class");
    // Reached both by a direct send from the router and, for a posted message, through WindowProc
    // inside the box's modal loop. Ending with 0 gives the same answer as the second button.
    add_message_handler(close_modal_dialogs_message, [this](shell_word*, int) -> LRESULT {
        EndDialog(0);
        return 1;
    });
}

int messagebox_class::icon_id(int32_t icon_kind) {
    switch (icon_kind) {
        case MESSAGE_ICON_NONE: return 0;
        case MESSAGE_ICON_INFORMATION: return IDI_ASTERISK;
        case MESSAGE_ICON_QUESTION: return IDI_QUESTION;
        case MESSAGE_ICON_WARNING: return IDI_EXCLAMATION;
        case MESSAGE_ICON_APPLICATION: return IDI_APPLICATION;
        // MESSAGE_ICON_ERROR has no case of its own: kind 1 ends here just as an unlisted 3 does.
        default: return IDI_HAND;
    }
}

int messagebox_class::show(int32_t screen, int32_t icon_kind, const char* first, const char* second,
                           const char* message, const char* title) {
    static const char name[] = "messagebox_class::show";
    screen_ = screen;
    icon_kind_ = icon_kind;
    // Null texts become empty, so OnInitDialog can decide by length alone which buttons to show.
    // The members must be set before DoModal, which runs OnInitDialog.
    first_ = first ? first : "";
    second_ = second ? second : "";
    message_ = message ? message : "";
    title_ = title ? title : "";
    if (!first_.length() && !second_.length()) {
        // A box the user could not close: the first button says OK.
        if (get_string_table().load_string(402, first_) != 0) first_ = "OK";
    }
    const INT_PTR result = DoModal();
    if (result == -1) {
        norva_log_error() << name << ": could not show the message box \"" << message_ << "\"" << norva_log_eol;
        return -1;
    }
    return result == 1 ? 1 : 0;
}

BOOL messagebox_class::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(title_.text());
    SetDlgItemText(MESSAGE_BOX_TEXT_CONTROL, message_.text());
    // Kind none yields 0, which hides the icon control. The null module handle makes LoadIcon take
    // the icon from the system and not from the program's resources.
    if (const int icon = icon_id(icon_kind_))
        SendDlgItemMessage(MESSAGE_BOX_ICON_CONTROL, STM_SETICON, LoadIcon(HMODULE(), icon).id(), 0);
    else
        GetDlgItem(MESSAGE_BOX_ICON_CONTROL)->ShowWindow(SW_HIDE);
    CWnd* buttons[2] = {GetDlgItem(IDOK), GetDlgItem(IDCANCEL)};
    const norva_string_class* texts[2] = {&first_, &second_};
    int shown = -1, count = 0;
    for (int i = 0; i < 2; ++i) {
        // A button the template lacks is skipped and not counted, so the centring below works with
        // what is really there.
        if (!buttons[i]) continue;
        if (texts[i]->length()) {
            buttons[i]->SetWindowText(texts[i]->text());
            shown = i;
            ++count;
        } else {
            buttons[i]->ShowWindow(SW_HIDE);
            // A disabled window takes no keyboard input, so the hidden button cannot be chosen
            // that way either.
            buttons[i]->EnableWindow(FALSE);
        }
    }
    // A lone button keeps its size and height on the box and moves to the middle: with a client
    // width of 400 and a button 80 wide, its left edge becomes 160. Its rectangle is first turned
    // from screen into client coordinates, which MoveWindow expects for a child.
    if (count == 1) {
        RECT client{}, button{};
        GetClientRect(&client);
        buttons[shown]->GetWindowRect(&button);
        ScreenToClient(&button);
        const int width = button.right - button.left;
        buttons[shown]->MoveWindow((client.right - width) / 2, button.top, width, button.bottom - button.top);
        SetDefID(static_cast<UINT>(shown == 0 ? IDOK : IDCANCEL));
        buttons[shown]->SetFocus();
    }
    move_to_screen(screen_);
    // Must wait until here because the router refuses a dialog without a window. PostNcDestroy
    // takes the box out again.
    register_with_router();
    // FALSE keeps the focus set above; TRUE lets the dialog manager place it.
    return count == 1 ? FALSE : TRUE;
}

void messagebox_class::OnOK() {
    // Enter with the first button hidden answers the second.
    EndDialog(first_.length() ? 1 : 0);
}

void messagebox_class::OnCancel() { EndDialog(0); }

// The empty second text leaves a single centred button. If the button text is empty too, show
// falls back to its own OK text.
int error_message_box_class::show(const char* title, const char* button, const char* message, int32_t screen) {
    messagebox_class box;
    return box.show(screen, MESSAGE_ICON_ERROR, button, "", message, title);
}

// --- the progress window ---------------------------------------------------------------------

progress_dialog_class_nt::progress_dialog_class_nt(CWnd* parent) : CNTDialog(PROGRESS_TEMPLATE, parent), parent_(parent) {
    set_dialog_name("progress_dialog_class_nt");
}

int progress_dialog_class_nt::start_progress(int32_t first, int32_t last, int32_t step, int32_t screen,
                                             const char* text) {
    static const char name[] = "progress_dialog_class_nt::start_progress";
    // The window outlives end_progress, so a later start finds it and only resets it.
    if (!m_hWnd) {
        if (!Create(PROGRESS_TEMPLATE, parent_)) {
            norva_log_error() << name << ": could not create the progress window" << norva_log_eol;
            return -1;
        }
    }
    set_text(text);
    // The range comes before the position because the bar clamps a position to its range: going
    // from 0-10 to 50-100, setting 50 first would leave it at 10.
    set_range(first, last);
    SendDlgItemMessage(PROGRESS_BAR_CONTROL, PBM_SETPOS, static_cast<WPARAM>(first), 0);
    SendDlgItemMessage(PROGRESS_BAR_CONTROL, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    screen_number = screen;
    move_to_screen(screen);
    ShowWindow(SW_SHOW);
    // Clears the mark of an earlier run, which would otherwise show up in the first step of this
    // one.
    cancelled_ = 0;
    return 0;
}

void progress_dialog_class_nt::set_range(int32_t first, int32_t last) {
    if (m_hWnd)
        SendDlgItemMessage(PROGRESS_BAR_CONTROL, PBM_SETRANGE32, static_cast<WPARAM>(first), static_cast<LPARAM>(last));
}

void progress_dialog_class_nt::set_text(const char* text) {
    if (m_hWnd) SetDlgItemText(PROGRESS_TEXT_CONTROL, text ? text : "");
}

int progress_dialog_class_nt::step_progress(int32_t* position_before, int32_t* cancelled) {
    static const char name[] = "progress_dialog_class_nt::step_progress";
    if (!m_hWnd || !port::win::IsWindow(m_hWnd)) {
        norva_log_error() << name << ": no progress window" << norva_log_eol;
        return -1;
    }
    MSG msg;
    // Runs before the mark is read, so a Cancel already waiting in the queue is reported by this
    // same step. The handle is tested each time round because a handled message may destroy the
    // window.
    while (m_hWnd && PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessage(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // PBM_STEPIT answers the position before the step: from 0 with a step of 1, the first call
    // gives 0 and the second 1.
    const int32_t before = static_cast<int32_t>(SendDlgItemMessage(PROGRESS_BAR_CONTROL, PBM_STEPIT, 0, 0));
    if (position_before) *position_before = before;
    if (cancelled) *cancelled = cancelled_;
    return 0;
}

void progress_dialog_class_nt::end_progress() {
    if (m_hWnd) ShowWindow(SW_HIDE);
}

// Neither ends nor destroys the dialog: the window stays for the next start, and the caller learns
// of the press from the mark.
void progress_dialog_class_nt::OnCancel() {
    ShowWindow(SW_HIDE);
    cancelled_ = 1;
}

// The text is kept as well as passed on, so one set before the window exists appears when show
// starts it.
void progress_window::set_text(const char* text) {
    text_ = text ? text : "";
    dialog_.set_text(text_.text());
}

int progress_window::show(int32_t screen, int32_t steps) {
    if (dialog_.start_progress(0, steps, 1, screen, text_.text()) != 0) return -1;
    shown_ = true;
    return 0;
}

int progress_window::step() {
    // Tested here first, so stepping a window that is not shown fails without a log entry.
    if (!shown_) return -1;
    return dialog_.step_progress(nullptr, nullptr);
}

void progress_window::hide() {
    dialog_.end_progress();
    shown_ = false;
}

progress_window& get_progress_window() {
    static progress_window* window = new progress_window;
    return *window;
}

// --- context help ------------------------------------------------------------------------------

namespace {
std::map<int32_t, std::string>& help_texts() {
    static std::map<int32_t, std::string>* texts = new std::map<int32_t, std::string>;
    return *texts;
}
}  // namespace

// A second text for the same id replaces the first. A null text is kept as an empty one and still
// counts as found.
void set_context_help_text(int32_t control_id, const char* text) { help_texts()[control_id] = text ? text : ""; }

int handle_context_help(const HELPINFO* info) {
    static const char name[] = "handle_context_help";
    if (!info) {
        norva_log_error() << name << ": no help information" << norva_log_eol;
        return -1;
    }
    auto it = help_texts().find(info->iCtrlId);
    if (it == help_texts().end()) {
        norva_log_info() << name << ": no help for control " << info->iCtrlId << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": help for control " << info->iCtrlId << ": " << it->second.c_str() << norva_log_eol;
    return 0;
}
