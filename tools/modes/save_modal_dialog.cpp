/*
 * Shows the save prompt as nine rows, one per kind of change, each with a picture and a check box.
 * The caller sets which rows are offered and ticked before the dialog opens; the init step then
 * carries that into the controls after fonts, texts and scaling are done. A click on a picture
 * toggles the box beside it. The save button reads the boxes back into the same array that held
 * the offered rows, so that array's meaning changes once the user has saved.
 */
#include "tools/modes/save_modal_dialog.h"

#include "base/norva_log.h"
#include "port/gdi/gdi.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tools/modes/save_dialog.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

// In the order a click tests the pictures.
const save_prompt_row k_rows[SAVE_PROMPT_ROW_COUNT] = {
    {SAVE_KIND_WINDOW_LEVEL, 10054, 10048, 20002},     {SAVE_KIND_GEOMETRY, 10056, 10049, 20006},
    {SAVE_KIND_TABSTOPS, 10058, 10052, 20008},         {SAVE_KIND_IMAGE_ORDER, 10057, 10051, 20007},
    {SAVE_KIND_SUMMARY_SERIES, 10055, 10050, 20004},   {SAVE_KIND_MARKUP, 10059, 10053, 20003},
    {SAVE_KIND_IMPLANTS, 10062, 10063, 20009},         {SAVE_KIND_HIDDEN_IMAGES, 10060, 10061, 20005},
    {SAVE_KIND_USER_CALIBRATION, 10064, 10065, 20033},
};

// A missing or empty string is logged and replaced by the fallback, so a button never ends up
// blank; it would then read *Save, for example.
norva_string_class language(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || !text.length()) {
        norva_log_error() << name << ": unable to load Language resource string " << id << norva_log_eol;
        text = fallback;
    }
    return text;
}

}  // namespace

const save_prompt_row* save_prompt_rows() { return k_rows; }

// The index found here is shared by k_rows, icons_, checks_, offered_ and preset_, so the table
// and these arrays have to keep the same order and length.
int save_prompt_row_of(int32_t kind) {
    for (int i = 0; i < SAVE_PROMPT_ROW_COUNT; ++i)
        if (k_rows[i].kind == kind) return i;
    return -1;
}

// Counts UTF-8 characters, not bytes, and stops in front of a character's first byte, so none is
// split. For the bytes 61 C3 A9 62 and count 2, 61 and C3 are counted, A9 is passed as a
// continuation, and 62 ends the loop: 3 bytes are kept. A shorter text is copied whole and null
// gives an empty string.
norva_string_class save_prompt_cut(const char* text, int32_t count) {
    norva_string_class out;
    if (!text) return out;
    const char* end = text;
    for (int32_t seen = 0; *end; ++end) {
        // A character starts at every byte that is not a continuation.
        if ((static_cast<unsigned char>(*end) & 0xC0) != 0x80 && seen++ == count) break;
    }
    out.assign(text, static_cast<int32_t>(end - text));
    return out;
}

BEGIN_MESSAGE_MAP(save_modal_dialog_class, port::afx::CDialog)
    ON_BN_CLICKED(SAVE_PROMPT_SAVE_BUTTON, &save_modal_dialog_class::OnSaveButton)
    ON_WM_LBUTTONUP()
    ON_WM_HELPINFO()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

save_modal_dialog_class::save_modal_dialog_class() : messaging_dialog_class(SAVE_PROMPT_TEMPLATE, nullptr) {
    set_dialog_name("save_modal_dialog_class");
    for (int i = 0; i < SAVE_PROMPT_ROW_COUNT; ++i) {
        offered_[i] = 1;
        preset_[i] = 0;
    }
}

save_modal_dialog_class::~save_modal_dialog_class() {
    if (font_) DeleteObject(font_);
}

// Changes only the stored values; the controls follow when setup_item_controls runs. Unknown kinds
// are ignored.
void save_modal_dialog_class::set_item(int32_t kind, int32_t offered, int32_t preset) {
    const int row = save_prompt_row_of(kind);
    if (row < 0) return;
    offered_[row] = offered ? 1 : 0;
    preset_[row] = preset ? 1 : 0;
}

// Before the dialog runs this tells whether the row is enabled; after a save it tells whether the
// row was ticked. After a cancel it still holds what was set before, so the dialog's result has to
// be checked first.
int32_t save_modal_dialog_class::offered(int32_t kind) const {
    const int row = save_prompt_row_of(kind);
    return row < 0 ? 0 : offered_[row];
}

int32_t save_modal_dialog_class::preset(int32_t kind) const {
    const int row = save_prompt_row_of(kind);
    return row < 0 ? 0 : preset_[row];
}

void save_modal_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    messaging_dialog_class::DoDataExchange(dx);
    for (int i = 0; i < SAVE_PROMPT_ROW_COUNT; ++i) {
        DDX_Control(dx, k_rows[i].icon_control, icons_[i]);
        DDX_Control(dx, k_rows[i].check_control, checks_[i]);
        // On the way out this ticks every offered row, which setup_item_controls later replaces
        // with the preset ticks. On the way in it stores the tick over offered_.
        DDX_Check(dx, k_rows[i].check_control, offered_[i]);
    }
    DDX_Control(dx, SAVE_PROMPT_SAVE_BUTTON, save_button_);
    DDX_Control(dx, IDCANCEL, cancel_button_);
    // The identity fields are read-only: they are only ever written.
    if (!dx->m_bSaveAndValidate) {
        SetDlgItemText(1416, patient_name.text());
        SetDlgItemText(1417, study_date_time.text());
        SetDlgItemText(1418, accession_number.text());
    }
}

BOOL save_modal_dialog_class::OnInitDialog() {
    static const char name[] = "save_modal_dialog_class::OnInitDialog";
    messaging_dialog_class::OnInitDialog();
    const ae_config_class& config = get_display_station().config();
    if (font_) DeleteObject(font_);
    // Integer arithmetic gives 10 * 96 / 72 = 13, so the height is -13: 10 points at 96 dots per
    // inch. The negative sign asks for character height instead of cell height.
    font_ = CreateFont(-(10 * 96 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, config.font_name.text());
    if (font_) {
        port::win::SendMessage(m_hWnd, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
        // Child windows do not take over the dialog's font by themselves, so each direct child is
        // sent it.
        for (HWND c = port::win::GetWindow(m_hWnd, GW_CHILD); c; c = port::win::GetWindow(c, GW_HWNDNEXT))
            port::win::SendMessage(c, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
    }
    const norva_string_class save = language(515, "*Save", name);
    SetWindowText(save.text());
    save_button_.SetWindowText(save.text());
    cancel_button_.SetWindowText(language(63, "*Cancel", name).text());
    const float scale = config.font_scale();
    if (scale != 1.0f) scale_dialog_layout(m_hWnd, scale, scale);
    move_to_screen(screen_number);
    // Has to follow the base class's init, whose data exchange binds the controls and sets the
    // ticks that are replaced here.
    setup_item_controls();
    register_with_router();
    // Where the prompt's controls lie, for those who drive it.
    for (int id : {1416, static_cast<int>(SAVE_PROMPT_SAVE_BUTTON), static_cast<int>(IDCANCEL)})
        log_control(name, id);
    for (const save_prompt_row& row : k_rows) {
        log_control(name, row.icon_control);
        log_control(name, row.check_control);
    }
    // TRUE lets the system give the focus to the first control.
    return TRUE;
}

// Logs screen coordinates, and the init step calls it after scaling and moving, so they match what
// is on screen. An id without a control is passed over.
void save_modal_dialog_class::log_control(const char* name, int id) {
    RECT r{};
    if (CWnd* control = GetDlgItem(id))
        if (port::win::GetWindowRect(control->m_hWnd, &r))
            norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                              << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
}

void save_modal_dialog_class::setup_item_controls() {
    for (int i = 0; i < SAVE_PROMPT_ROW_COUNT; ++i) {
        const BOOL on = offered_[i] ? TRUE : FALSE;
        // A row whose control is not bound to a window is skipped.
        if (checks_[i].m_hWnd) {
            checks_[i].EnableWindow(on);
            checks_[i].SetCheck(preset_[i] ? BST_CHECKED : BST_UNCHECKED);
        }
        if (icons_[i].m_hWnd) icons_[i].EnableWindow(on);
        set_item_icon(i, k_rows[i].icon);
    }
}

void save_modal_dialog_class::set_item_icon(int row, int32_t icon) {
    if (row < 0 || row >= SAVE_PROMPT_ROW_COUNT || !icons_[row].m_hWnd) return;
    // The library's icons are shared: the one replaced is not destroyed.
    icons_[row].SetIcon(get_icon(icon, 0, 0));
}

// The point arrives in the dialog's client coordinates, while GetWindowRect gives screen
// coordinates, so it is converted first. Right and bottom edges lie outside: with left 100 and
// right 132, x 131 hits and 132 misses. Disabled pictures are skipped, so a row that is not
// offered cannot be ticked this way.
bool save_modal_dialog_class::OnItemIconClick(POINT point) {
    ClientToScreen(&point);
    for (int i = 0; i < SAVE_PROMPT_ROW_COUNT; ++i) {
        if (!icons_[i].m_hWnd || !icons_[i].IsWindowEnabled()) continue;
        RECT r{};
        icons_[i].GetWindowRect(&r);
        if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom) continue;
        checks_[i].SetCheck(checks_[i].GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        return true;
    }
    return false;
}

void save_modal_dialog_class::OnLButtonUp(UINT flags, port::afx::CPoint point) {
    POINT p{point.x, point.y};
    if (!OnItemIconClick(p)) CWnd::OnLButtonUp(flags, point);
}

void save_modal_dialog_class::OnSaveButton() {
    // Has to run before the dialog ends, while the check boxes can still be read.
    UpdateData(TRUE);
    EndDialog(SAVE_PROMPT_SAVE_BUTTON);
}

// No data exchange takes place, so offered_ and preset_ keep the caller's values.
void save_modal_dialog_class::OnCancel() { EndDialog(IDCANCEL); }

BOOL save_modal_dialog_class::OnHelpInfo(HELPINFO* info) {
    static const char name[] = "save_dialog_class_rq7410::OnHelpInfo";
    if (handle_context_help(info) != 0) norva_log_error() << name << ": Problem displaying context Help " << norva_log_eol;
    return TRUE;
}

void save_modal_dialog_class::OnDestroy() {
    // Undoes the registration made in OnInitDialog before the window goes.
    unregister_from_router();
    CWnd::OnDestroy();
    // The prompt's own font goes with its window.
    if (font_) {
        DeleteObject(font_);
        // Emptied so that the destructor does not delete the same font again.
        font_ = HFONT();
    }
}
