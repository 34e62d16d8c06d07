/*
 * Lets the user edit the cine viewer's settings and tool buttons for one modality and body part,
 * with a live sample panel. The page owns two tab dialogs that call back through their viewer
 * pointer. Settings go from the user_modality table into the settings tab's record and controls; a
 * tick or a change of panel type gathers them again and has the page rebuild the sample. Buttons
 * dropped on the sample are captured into pending_. Table and database are written from the
 * OnApply methods, whose failures leave the change flags set for another try.
 */
#include "tools/customise/customize_cine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "platform/qeb_counter.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/customise/customize_context.h"
#include "tools/main_window/access_control_interface.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

const char k_default[] = "DEFAULT";
const COLORREF k_cyan = RGB(0, 255, 255);

norva_database_class* cine_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// An empty id from the controller counts as none, and the current user name is taken instead.
norva_string_class cine_user() {
    norva_string_class user;
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
    return user.length() ? user : current_user_name();
}

bool body_part_disabled() { return customize_body_part_disabled(); }

// Does not fail for the caller: a missing resource is logged and the fallback returned, so there
// is still a text to show.
norva_string_class load_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (display_load_string(id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

// Emptied first, because OnSetActive fills the same combo boxes again on each visit to the page.
void fill_combo(HWND combo, const char* text) {
    port::win::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : customize_split_list(text))
        port::win::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

// GetWindowRect gives screen coordinates, so the window's own corner is subtracted before scaling.
// At scale 1.25 a child 40 right of that corner and 100 wide goes to 50 and becomes 125 wide;
// fractions are cut off. Only direct children are moved, and the window itself keeps its size.
void rescale(CWnd* window, HFONT font, float scale) {
    window->SetFont(font);
    RECT own{};
    window->GetWindowRect(&own);
    for (CWnd* child = window->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        RECT r{};
        child->GetWindowRect(&r);
        child->MoveWindow(static_cast<int>((r.left - own.left) * scale), static_cast<int>((r.top - own.top) * scale),
                          static_cast<int>((r.right - r.left) * scale), static_cast<int>((r.bottom - r.top) * scale),
                          TRUE);
        child->SetFont(font);
    }
}

// The check boxes and radio choices of the settings tab and the value each
// stands for.
struct settings_box {
    // A pointer to member lets update_gui and gather_settings walk one table in opposite
    // directions, so reading and writing cannot drift apart.
    int CCustomizeUserCine::*member;
    int32_t value;
};
// Index 2 is absent because it holds a number, the start field, which update_gui and
// gather_settings carry separately. panel_type is a radio index: 1, vertical, is stored as 1 at
// index 5.
const settings_box k_boxes[] = {{&CCustomizeUserCine::update_while_playing, 0},
                                {&CCustomizeUserCine::dicom_rate, 1},
                                {&CCustomizeUserCine::auto_start, 3},
                                {&CCustomizeUserCine::prefetch, 4},
                                {&CCustomizeUserCine::panel_type, 5},
                                {&CCustomizeUserCine::european_rates, 19}};

}  // namespace

// --- the panel's options --------------------------------------------------------------------------------

const cine_selectable_control cine_selectable_controls[CINE_SELECTABLE_CONTROLS] = {
    {2, 3498, "*Rock/Loop", 251, 12},   {3, 1569, "*Sharpen", 71, 6},        {4, 1514, "*Pin", 253, 11},
    {5, 1568, "*Frame Rate", 542, 7},   {6, 568, "*Series", 503, 8},         {7, 1131, "*Trim", 544, 10},
    {8, 3505, "*Direction", 141, 13},   {9, 3506, "*Continuous", 327, 14},   {14, 882, "*Tools", 49, 16},
    {12, 2672, "*Navigation", 197, 17}, {15, 1265, "*Magnify", 10, 20},      {16, 3592, "*Contrast", 576, 21},
    {11, 3507, "*Panning", 329, 15},    {10, 1290, "*Invert", 17, 9},        {13, 6666, "*Individual Series", 504, 18}};

// Turns the settings record into the bits the sample panel is built from. The panel type gives
// either 0x4 (vertical) or 0x1 (horizontal), and each ticked control adds its own bit: with
// members 5, 12 and 6 at 1 and the rest 0 the result is 0x4 + 0x8 + 0x10 = 0x1C. Only a value of
// exactly 1 counts.
uint32_t cine_panel_flags_of(const cine_settings_record& s) {
    struct row {
        int32_t value;
        uint32_t bit;
    };
    // Pairs an index in members with its bit. The indices are the values used in
    // cine_selectable_controls, so a control added there needs a row here before its tick can
    // affect the sample.
    static const row rows[] = {{12, 0x8},    {6, 0x10},    {11, 0x20},    {7, 0x40},     {8, 0x80},    {10, 0x100},
                               {13, 0x200},  {14, 0x400},  {9, 0x800},    {15, 0x1000},  {17, 0x2000}, {18, 0x4000},
                               {21, 0x8000}, {20, 0x10000}, {16, 0x20000}};
    uint32_t flags = s.members[5] == 1 ? 0x4u : 0x1u;
    for (const row& r : rows)
        if (s.members[r.value] == 1) flags |= r.bit;
    return flags;
}

// True when the button grid lies the wrong way for the panel. Two columns by three rows on a
// horizontal panel flip to three by two; one by two stays, since the longer side must exceed 2. A
// square grid never flips. With both type bits set the panel counts as vertical.
bool cine_tools_flip(uint32_t flags, int32_t columns, int32_t rows) {
    const bool horizontal = (flags & 0x1) && !(flags & 0x4);
    return horizontal ? rows > 2 && rows > columns : columns > 2 && columns > rows;
}

// --- the settings tab ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomizeUserCine, port::afx::CDialog)
    ON_BN_CLICKED(CINE_SET_ROCK, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_LOOP, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_DICOM_RATE, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_UPDATE_WHILE_PLAYING, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_AUTO_START, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_PREFETCH, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_EUROPEAN_RATES, &CCustomizeUserCine::OnSettingChanged)
    ON_CONTROL(EN_CHANGE, CINE_SET_SPEED, &CCustomizeUserCine::OnSettingChanged)
    ON_CONTROL(EN_CHANGE, CINE_SET_MAX_SCALE, &CCustomizeUserCine::OnSettingChanged)
    ON_CONTROL(EN_CHANGE, CINE_SET_START, &CCustomizeUserCine::OnSettingChanged)
    ON_BN_CLICKED(CINE_SET_HORIZONTAL, &CCustomizeUserCine::OnChangePanelType)
    ON_BN_CLICKED(CINE_SET_VERTICAL, &CCustomizeUserCine::OnChangePanelType)
    ON_NOTIFY(LVN_ITEMCHANGED, CINE_SET_CONTROLS, &CCustomizeUserCine::OnItemchangedList)
END_MESSAGE_MAP()

CCustomizeUserCine::CCustomizeUserCine() : CDialog(CINE_SETTINGS_TEMPLATE, nullptr) {
    // -1 means no picture, and it stands for all rows if the image list cannot be made.
    for (int& i : image_index_) i = -1;
    load_cine_bitmaps();
}

CCustomizeUserCine::~CCustomizeUserCine() {
    if (m_hWnd) DestroyWindow();
}

void CCustomizeUserCine::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// Maps a control code to its row in cine_selectable_controls, the index shared by flags and
// image_index_. Code and row differ: code 14 sits in row 8. -1 means unknown, and callers must
// test for it before indexing.
int CCustomizeUserCine::flag_index(int32_t code) const {
    for (int i = 0; i < CINE_SELECTABLE_CONTROLS; ++i)
        if (cine_selectable_controls[i].code == code) return i;
    return -1;
}

int CCustomizeUserCine::image_of(int32_t code) const {
    const int i = flag_index(code);
    return i < 0 ? -1 : image_index_[i];
}

void CCustomizeUserCine::load_cine_bitmaps() {
    static const char name[] = "CCustomizeUserCine::load_cine_bitmaps";
    if (!images_.Create(16, 16, ILC_COLOR16 | ILC_MASK, 0, 1)) {
        norva_log_error() << name << ": could not create CImageList object." << norva_log_eol;
        return;
    }
    // The order here only decides positions in the image list; image_index_ remembers each under
    // its table row, so lookups do not depend on it.
    for (int32_t code : {2, 3, 4, 9, 11, 10, 6, 8, 5, 7, 14, 13, 12, 15, 16}) {
        const int i = flag_index(code);
        if (i >= 0) image_index_[i] = load_cine_bitmap(code, cine_selectable_controls[i].bitmap);
    }
}

int CCustomizeUserCine::load_cine_bitmap(int32_t, int bitmap) {
    static const char name[] = "CCustomizeUserCine::load_cine_bitmap";
    HBITMAP picture = get_scaled_mapped_bitmap(bitmap, 16, 16, k_cyan, GetSysColor(COLOR_BTNFACE));
    if (!picture) {
        norva_log_error() << name << ": failed to load bitmap." << norva_log_eol;
        return -1;
    }
    // Cyan pixels become transparent. The image list holds its own copy, so the bitmap is deleted
    // whether or not the add worked.
    const int index = images_.Add(picture, k_cyan);
    if (!DeleteObject(picture)) norva_log_error() << name << ": failed to delete GDI object for bitmap." << norva_log_eol;
    if (index < 0) {
        norva_log_error() << name << ": failed to add bitmaps to image list." << norva_log_eol;
        return -1;
    }
    return index;
}

user_modality_class* CCustomizeUserCine::user_modality() const {
    return viewer_ ? viewer_->user_modality() : get_controller_companions().user_modality.get();
}

// Null or empty text means DEFAULT. update_gui runs at once, so the record follows the new
// modality even before the window exists; only the controls are then left out.
void CCustomizeUserCine::set_modality(const char* text) {
    modality_ = text && *text ? text : k_default;
    update_gui();
}

void CCustomizeUserCine::set_body_part(const char* text) {
    body_part_ = text && *text ? text : k_default;
    update_gui();
}

// The radio groups are indices from their first button: play_mode 0 is rock and 1 loop, panel_type
// 0 horizontal and 1 vertical.
void CCustomizeUserCine::DoDataExchange(port::afx::CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    port::afx::DDX_Check(dx, CINE_SET_DICOM_RATE, dicom_rate);
    port::afx::DDX_Check(dx, CINE_SET_UPDATE_WHILE_PLAYING, update_while_playing);
    port::afx::DDX_Check(dx, CINE_SET_AUTO_START, auto_start);
    port::afx::DDX_Check(dx, CINE_SET_PREFETCH, prefetch);
    port::afx::DDX_Check(dx, CINE_SET_EUROPEAN_RATES, european_rates);
    port::afx::DDX_Radio(dx, CINE_SET_ROCK, play_mode);
    port::afx::DDX_Radio(dx, CINE_SET_HORIZONTAL, panel_type);
    port::afx::DDX_Control(dx, CINE_SET_CONTROLS, list_);
}

BOOL CCustomizeUserCine::OnInitDialog() {
    static const char name[] = "CCustomizeUserCine::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_) rescale(this, font_, scale_);
    update_gui();
    // update_gui ends in a preview, which sets modified; cleared here, since filling the controls
    // is no change by the user.
    modified = 0;
    SetWindowText(load_text(name, 1543, "*Cine viewer").text());
    struct label {
        int id;
        uint32_t text;
    };
    static const label labels[] = {{CINE_SET_MODE_FRAME, 2831},          {CINE_SET_ROCK, 3498},
                                   {CINE_SET_LOOP, 3499},                {CINE_SET_PANEL_FRAME, 3496},
                                   {CINE_SET_HORIZONTAL, 1588},          {CINE_SET_VERTICAL, 1589},
                                   {CINE_SET_CONTROLS_FRAME, 3501},      {CINE_SET_GENERAL_FRAME, 3490},
                                   {CINE_SET_UPDATE_WHILE_PLAYING, 3491}, {CINE_SET_AUTO_START, 3492},
                                   {CINE_SET_DICOM_RATE, 3493},          {CINE_SET_PREFETCH, 3494},
                                   {CINE_SET_SPEED_LABEL, 3500},         {CINE_SET_START_LABEL, 3495},
                                   {CINE_SET_MAX_SCALE_LABEL, 3643}};
    for (const label& l : labels)
        if (CWnd* control = GetDlgItem(l.id)) control->SetWindowText(load_text(name, l.text, "XXXXX").text());
    return TRUE;
}

// Reads the table for the current pair and fills the controls: 0 when done, -1 when a read fails
// or the window does not exist yet. settings is loaded before the window test, so it is current
// even without a window. The last step, OnChangePanelType, refills the list from flags and
// rebuilds the sample.
int CCustomizeUserCine::update_gui() {
    static const char name[] = "CCustomizeUserCine::update_gui";
    user_modality_class* table = user_modality();
    if (!table || table->get_cine_settings(modality_, body_part_, settings) != 0) {
        norva_log_error() << name << " : fail to get new CINE settings for: modality = " << modality_.text()
                          << ", body part = " << body_part_.text() << norva_log_eol;
        return -1;
    }
    if (!m_hWnd) {
        norva_log_debug() << name << " :  page not created yey" << norva_log_eol;
        return -1;
    }
    for (const settings_box& b : k_boxes) this->*b.member = settings.members[b.value] == 1 ? 1 : 0;
    for (int i = 0; i < CINE_SELECTABLE_CONTROLS; ++i)
        flags[i] = settings.members[cine_selectable_controls[i].value] == 1 ? 1 : 0;
    int32_t type = 0;
    if (table->cine_type(modality_, body_part_, type) != 0) {
        norva_log_error() << name << ": could not get cine type from user_modality" << norva_log_eol;
        return -1;
    }
    play_mode = type == CINE_TYPE_LOOP ? 1 : 0;
    float speed = 0;
    if (table->cine_speed(modality_, body_part_, speed) != 0) {
        norva_log_error() << name << ": could not get cine speed from user_modality" << norva_log_eol;
        return -1;
    }
    norva_string_class max_scale;
    if (table->max_scale_factor(modality_, body_part_, max_scale) != 0) {
        norva_log_error() << name << ": could not get maximum scale factor from user_modality" << norva_log_eol;
        return -1;
    }
    // Setting an edit field's text sends EN_CHANGE, which reaches OnSettingChanged; updating makes
    // that return without marking a change.
    updating = 1;
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(speed));
    port::win::SetDlgItemText(m_hWnd, CINE_SET_SPEED, text);
    port::win::SetDlgItemText(m_hWnd, CINE_SET_MAX_SCALE, max_scale.text());
    std::snprintf(text, sizeof text, "%d", static_cast<int>(settings.members[2]));
    port::win::SetDlgItemText(m_hWnd, CINE_SET_START, text);
    updating = 0;
    // The members must reach the controls first: OnChangePanelType begins by reading the controls
    // back, and the old ticks would otherwise overwrite the new values.
    UpdateData(FALSE);
    OnChangePanelType();
    return 0;
}

// Inserts at position 0, so the list runs opposite to the table, with the table's last row on top.
// A row is therefore identified by the code in its item data, not by its position.
void CCustomizeUserCine::load_listview_item(const cine_selectable_control& c, int flag) {
    const norva_string_class text = load_text("CCustomizeUserCine::load_listview_item", c.text_id, c.fallback);
    const int at = list_.InsertItem(0, text.text(), image_of(c.code));
    if (at < 0) return;
    list_.SetItemData(at, static_cast<DWORD_PTR>(c.code));
    list_.SetCheck(at, flag >= 1 ? TRUE : FALSE);
}

// Rebuilds column, rows and ticks from flags, then the sample. It is both the click handler of the
// two panel-type buttons and the last step of update_gui. flags must already hold the user's
// ticks, which OnItemchangedList sees to by gathering after each one; otherwise refilling the list
// would lose them.
void CCustomizeUserCine::OnChangePanelType() {
    if (!m_hWnd || !list_.m_hWnd) return;
    UpdateData(TRUE);
    // DeleteColumn fails once no column is left, which ends the loop.
    while (list_.DeleteColumn(0)) {
    }
    RECT client{};
    list_.GetClientRect(&client);
    list_.InsertColumn(0, "", LVCFMT_LEFT, client.right - client.left);
    list_.SetImageList(&images_, LVSIL_SMALL);
    list_.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list_.DeleteAllItems();
    // Inserting and ticking rows sends LVN_ITEMCHANGED. While list_ready is 0 OnItemchangedList
    // ignores it; otherwise the sample would be rebuilt, and flags gathered, from a half-filled
    // list.
    list_ready = 0;
    for (int i = 0; i < CINE_SELECTABLE_CONTROLS; ++i) load_listview_item(cine_selectable_controls[i], flags[i]);
    preview_cine_panel();
    list_ready = 1;
}

// Collects the controls into settings, the reverse of update_gui: boxes through UpdateData, ticks
// by the code in each row's item data, then the start number. Speed, maximum scale and play mode
// are not part of this record; OnApply stores them separately.
void CCustomizeUserCine::gather_settings() {
    if (m_hWnd) UpdateData(TRUE);
    if (list_.m_hWnd)
        for (int i = 0; i < list_.GetItemCount(); ++i) {
            const int f = flag_index(static_cast<int32_t>(list_.GetItemData(i)));
            if (f >= 0) flags[f] = list_.GetCheck(i) ? 1 : 0;
        }
    for (const settings_box& b : k_boxes) settings.members[b.value] = this->*b.member ? 1 : 0;
    for (int i = 0; i < CINE_SELECTABLE_CONTROLS; ++i)
        settings.members[cine_selectable_controls[i].value] = flags[i] ? 1 : 0;
    char text[64] = "";
    if (m_hWnd) port::win::GetDlgItemText(m_hWnd, CINE_SET_START, text, sizeof text);
    // strtol reads the leading digits and gives 0 when there are none: "12x" becomes 12, "abc"
    // becomes 0.
    settings.members[2] = static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Marks the page, gathers the controls and has the page rebuild its sample. While the page is
// initialising it is not marked, but the sample is still built. modified is set even without a
// parent window.
void CCustomizeUserCine::preview_cine_panel() {
    if (updating) return;
    if (GetParent()) {
        if (viewer_ && viewer_->m_hWnd && !viewer_->initialising()) viewer_->SetModified(TRUE);
        gather_settings();
        if (viewer_) viewer_->rebuild_cine_panel_from_current_settings_and_show(settings);
    }
    modified = 1;
}

// Acts on ticks only. The check box is the state image in bits 12 to 15, 1 for clear and 2 for
// ticked; tick maps these to 0 and 1, and a missing image to 0. A change from 0x1000 to 0x2000
// compares 0 with 1 and is taken; a selection change with no image in either state compares 0 with
// 0 and is dropped, so moving through the list does not rebuild the sample.
void CCustomizeUserCine::OnItemchangedList(NMHDR* header, LRESULT* result) {
    if (!list_ready) return;
    if (result) *result = 0;
    const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (!change) return;
    const auto tick = [](UINT state) {
        const UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
        return image ? image - 1 : 0;
    };
    if ((change->uOldState == 0 && change->uNewState == 0) || tick(change->uOldState) == tick(change->uNewState))
        return;
    if (GetParent()) {
        if (viewer_ && viewer_->m_hWnd && !viewer_->initialising()) viewer_->SetModified(TRUE);
        gather_settings();
        if (viewer_) viewer_->rebuild_cine_panel_from_current_settings_and_show(settings);
    }
    OnSettingChanged();
}

// Marks the change without rebuilding the sample: the boxes, play mode and edit fields wired to it
// feed no bit of cine_panel_flags_of.
void CCustomizeUserCine::OnSettingChanged() {
    if (updating) return;
    if (viewer_ && viewer_->m_hWnd && !viewer_->initialising()) viewer_->SetModified(TRUE);
    modified = 1;
}

// Saves the pair through the in-memory table, so OnApply must update that table first; -1 without
// a table.
int CCustomizeUserCine::write_row() {
    user_modality_class* table = user_modality();
    return table ? table->save_user_info_from_database(cine_database(), cine_user().text(), modality_, body_part_)
                 : -1;
}

// Stores in two steps, table first and database row second. TRUE is returned on failure as well;
// the sign of success is modified going to 0, and until then the next Apply tries again.
BOOL CCustomizeUserCine::OnApply() {
    static const char name[] = "CCustomizeUserCine::OnApply";
    if (!modified) return TRUE;
    user_modality_class* table = user_modality();
    gather_settings();
    // What the table held before, so that memory and row agree when the
    // row cannot be written.
    user_modality_container_class before;
    // The copy has to be taken before the first setter runs. A negative index or an empty slot
    // leaves it as constructed.
    int32_t index = -1;
    if (table && table->get_attribute_index_from_modality_and_body_part(modality_, body_part_, index) == 0 &&
        index >= 0 && table->attributes[index])
        before = *table->attributes[index];
    if (!table || table->set_cine_settings(modality_, body_part_, settings) != 0) {
        norva_log_error() << name
                          << " : failed to update user modality with cine settings, database will not be updated"
                          << norva_log_eol;
        return TRUE;
    }
    table->set_cine_type(modality_, body_part_, play_mode == 1 ? CINE_TYPE_LOOP : CINE_TYPE_ROCK);
    char text[64] = "";
    if (m_hWnd) port::win::GetDlgItemText(m_hWnd, CINE_SET_SPEED, text, sizeof text);
    // Empty or non-numeric text gives 0 here. strtod also accepts "nan", which the comparison of
    // speed with itself then rejects.
    const double speed = std::strtod(text, nullptr);
    // A speed of 0 (or none) keeps the stored one.
    if (speed != 0 && speed == speed) table->set_cine_speed(modality_, body_part_, static_cast<float>(speed));
    char scale[64] = "";
    if (m_hWnd) port::win::GetDlgItemText(m_hWnd, CINE_SET_MAX_SCALE, scale, sizeof scale);
    table->set_max_scale_factor(modality_, body_part_, norva_string_class(scale));
    if (write_row() != 0) {
        norva_log_error() << name << ": Could not write user modality to database " << norva_log_eol;
        // Looked up again rather than reusing the index from before the setters ran. Only the four
        // fields written above are put back; the rest of the group is left alone.
        if (table->find_attribute_for_modality_and_body_part(modality_, body_part_, index) && table->attributes[index]) {
            user_modality_container_class& group = *table->attributes[index];
            group.cine = before.cine;
            group.cine_type = before.cine_type;
            group.cine_speed = before.cine_speed;
            group.max_scale_factor = before.max_scale_factor;
        }
        return TRUE;
    }
    norva_log_info() << name << ": the cine settings of " << modality_.text() << ", " << body_part_.text()
                     << " stored: " << settings.flags_text().text() << norva_log_eol;
    modified = 0;
    return TRUE;
}

// --- the tools tab ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomizeCineTools, port::afx::CDialog)
    ON_NOTIFY(TCN_SELCHANGE, CINE_TOOLS_TABS, &CCustomizeCineTools::OnSelchangeTab)
    ON_NOTIFY_RANGE(LVN_BEGINDRAG, 10136, 10148, &CCustomizeCineTools::OnBegindragButtonList)
END_MESSAGE_MAP()

CCustomizeCineTools::CCustomizeCineTools() : CDialog(CINE_TOOLS_TEMPLATE, nullptr) {}

void CCustomizeCineTools::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// May run before the window exists: the image list is filled at once, and OnInitDialog attaches it
// to the lists later.
int CCustomizeCineTools::set_button_details(button_details_list* descriptions, int32_t size) {
    descriptions_ = descriptions;
    button_size_ = size;
    initialize_image_list();
    return 1;
}

// One number g ties together a tab, a row of button_group_table and an entry of lists_.
// OnInitDialog and both notification handlers rely on this, so the three must keep the same order.
void CCustomizeCineTools::DoDataExchange(port::afx::CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    port::afx::DDX_Control(dx, CINE_TOOLS_TABS, tabs_);
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g)
        port::afx::DDX_Control(dx, button_group_table[g].list_control, lists_[g]);
}

int CCustomizeCineTools::initialize_image_list() {
    // Only the state-0 face: the lists show what the panel's bar will.
    const int result = customize_fill_image_list(images_, descriptions_.get(), button_size_, false,
                                                 "CCustomizeCineTools::initialize_image_list");
    for (port::afx::CListCtrl& list : lists_)
        if (list.m_hWnd) list.SetImageList(&images_, LVSIL_NORMAL);
    return result;
}

// The filter reads modality and body part at the time of the call, so the lists show the rights of
// a new pair only after they are filled again. Without a window nothing is done; OnInitDialog
// fills them.
void CCustomizeCineTools::initialize_button_lists() {
    if (!m_hWnd) return;
    customize_fill_group_lists(
        lists_, descriptions_.get(),
        [&](int32_t id) { return button_allowed(id, modality_.text(), body_part_.text()); },
        "CCustomizeCineTools::initialize_button_lists");
}

int CCustomizeCineTools::button_allowed(int32_t button_id, const char* modality, const char* body_part) {
    if (viewer_) return viewer_->tool_allowed(button_id, modality, body_part);
    access_control_interface_class access;
    return access.check_button_access(button_id, modality, body_part);
}

BOOL CCustomizeCineTools::OnInitDialog() {
    static const char name[] = "CCustomizeCineTools::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_) rescale(this, font_, scale_);
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) {
        norva_string_class text = load_text(name, static_cast<uint32_t>(button_group_table[g].text_id), "XXXXX");
        tabs_.InsertItem(g, text.text());
    }
    tabs_.SetCurSel(0);
    for (port::afx::CListCtrl& list : lists_) {
        list.SetImageList(&images_, LVSIL_NORMAL);
        list.SetBkColor(GetSysColor(COLOR_WINDOW));
        list.ShowWindow(SW_HIDE);
    }
    lists_[0].ShowWindow(SW_SHOW);
    initialize_button_lists();
    initialize_image_list();
    return TRUE;
}

// Hides every list before showing the chosen one, so two groups cannot overlap. No selection
// leaves the lists as they are.
void CCustomizeCineTools::OnSelchangeTab(NMHDR*, LRESULT* result) {
    if (result) *result = 0;
    const int tab = tabs_.m_hWnd ? tabs_.GetCurSel() : -1;
    if (tab < 0 || tab >= BUTTON_GROUP_COUNT) return;
    for (port::afx::CListCtrl& list : lists_) list.ShowWindow(SW_HIDE);
    lists_[tab].ShowWindow(SW_SHOW);
}

void CCustomizeCineTools::drag_button(int32_t button_id) {
    customize_drag_button(button_id, "CCustomizeCineTools::OnBegindragButtonList");
}

// Starts a drag from the list of the selected tab. A row's item data is its button id; no row, or
// an id of 0 or less, starts nothing. The sample's bar is looked at straight after drag_button
// returns: if its modified flag is set, the page is marked and copies the sample's tools and
// cells.
void CCustomizeCineTools::OnBegindragButtonList(UINT, NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    const int tab = tabs_.m_hWnd ? tabs_.GetCurSel() : -1;
    if (tab < 0 || tab >= BUTTON_GROUP_COUNT) return;
    const int item = header ? reinterpret_cast<NMLISTVIEW*>(header)->iItem : -1;
    const int32_t button_id = item < 0 ? 0 : static_cast<int32_t>(lists_[tab].GetItemData(item));
    if (button_id <= 0) return;
    drag_button(button_id);
    if (!viewer_) return;
    toolbar_dialog_class* bar = viewer_->get_panel_tools_toolbar();
    if (bar && bar->modified) {
        if (viewer_->m_hWnd) viewer_->SetModified(TRUE);
        viewer_->capture_panel_tools();
    }
}

// --- the page -------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomizeCineViewer, port::afx::CPropertyPage)
    ON_NOTIFY(TCN_SELCHANGE, CINE_VIEWER_TABS, &CCustomizeCineViewer::OnSelchangeTab)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_MODALITY_LIST, &CCustomizeCineViewer::OnSelchangeModality)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_BODY_PART_LIST, &CCustomizeCineViewer::OnSelchangeBodyPart)
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CCustomizeCineViewer::CCustomizeCineViewer() : CPropertyPage(CINE_VIEWER_TEMPLATE) {
    // Both tabs call back through this pointer. They are members of the page, so it outlives them.
    settings_.set_viewer(this);
    tools_.set_viewer(this);
}

// The sample has no parent window and would outlast the page. The tab windows go while the page's
// members still exist, and pending_ must have its records released by hand.
CCustomizeCineViewer::~CCustomizeCineViewer() {
    destroy_preview_panel();
    if (settings_.m_hWnd) settings_.DestroyWindow();
    if (tools_.m_hWnd) tools_.DestroyWindow();
    norva_ref_list_clear<toolbar_button_record>(pending_);
}

// The page and its settings tab both get their table here, so the sample and the controls show the
// same data.
user_modality_class* CCustomizeCineViewer::user_modality() const {
    return handler_ ? handler_->user_modality() : get_controller_companions().user_modality.get();
}

// Has to come before the windows are made, because each OnInitDialog applies font and scale just
// once.
void CCustomizeCineViewer::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
    settings_.set_font_and_scale(font, scale);
    tools_.set_font_and_scale(font, scale);
}

void CCustomizeCineViewer::set_button_details(button_details_list* descriptions, int32_t size) {
    tools_.set_button_details(descriptions, size);
}

void CCustomizeCineViewer::set_modality_list(const char* text) {
    modality_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

void CCustomizeCineViewer::set_body_part_list(const char* text) {
    body_part_list_ = customize_cut_list(text, CUSTOMIZE_BODY_PART_TEXT_MAX);
}

// modality_ is set first because the settings tab's update can rebuild the sample straight away,
// and without an existing sample that reads the page's own pair.
void CCustomizeCineViewer::set_modality(const char* text) {
    modality_ = text && *text ? text : k_default;
    tools_.set_modality(modality_.text());
    settings_.set_modality(modality_.text());
    if (CWnd* list = m_hWnd ? GetDlgItem(CUSTOMIZE_MODALITY_LIST) : nullptr)
        customize_select_name(list->m_hWnd, modality_.text());
}

void CCustomizeCineViewer::set_body_part(const char* text) {
    body_part_ = text && *text ? text : k_default;
    tools_.set_body_part(body_part_.text());
    settings_.set_body_part(body_part_.text());
    if (CWnd* list = m_hWnd ? GetDlgItem(CUSTOMIZE_BODY_PART_LIST) : nullptr)
        customize_select_name(list->m_hWnd, body_part_.text());
}

void CCustomizeCineViewer::forward_change() {
    tools_.initialize_image_list();
    tools_.initialize_button_lists();
}

// Creates both dialogs before the tab control, because the settings dialog's client size decides
// how large the control around them must be. Font and scale come last, once every child exists.
BOOL CCustomizeCineViewer::OnInitDialog() {
    static const char name[] = "CCustomizeCineViewer::OnInitDialog";
    CPropertyPage::OnInitDialog();
    initialising_ = true;
    RECT page{};
    GetWindowRect(&page);
    if (!settings_.Create(CINE_SETTINGS_TEMPLATE, this))
        norva_log_error() << name << ": could not make the cine settings tab" << norva_log_eol;
    if (!tools_.Create(CINE_TOOLS_TEMPLATE, this))
        norva_log_error() << name << ": could not make the cine tools tab" << norva_log_eol;
    RECT inner{}, frame{};
    settings_.GetClientRect(&inner);
    if (CWnd* box = GetDlgItem(CUSTOMIZE_MODALITY_FRAME)) box->GetClientRect(&frame);
    // With an inner size of 400 by 300 and a frame bottom of 40 the tab control spans (5, 45) to
    // (410, 365). A tab row 20 high then puts both dialogs at (10, 65) with a size of 395 by 290.
    RECT r{5, frame.bottom + 5, 5 + inner.right + 5, 0};
    r.bottom = r.top + inner.bottom + 20;
    tabs_.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r, this, CINE_VIEWER_TABS);
    // Below the tabs' dialogs, which it frames.
    port::win::SetWindowPos(tabs_.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    tabs_.InsertItem(tabs_.GetItemCount(), load_text(name, 6619, "Cine settings").text());
    tabs_.InsertItem(tabs_.GetItemCount(), load_text(name, 6620, "Cine tools").text());
    RECT row{};
    tabs_.GetItemRect(0, &row);
    const RECT place{r.left + 5, r.top + (row.bottom - row.top), r.right - 5, r.bottom - 10};
    for (CWnd* tab : {static_cast<CWnd*>(&settings_), static_cast<CWnd*>(&tools_)})
        if (tab->m_hWnd)
            tab->MoveWindow(place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
    tabs_.SetCurSel(0);
    show_selected_tab();
    if (font_) {
        SetFont(font_);
        // The tab control and the two dialogs are children too and are scaled here as whole
        // windows; the dialogs' own contents were scaled in their OnInitDialog.
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
            RECT c{};
            const int id = child->GetDlgCtrlID();
            // The height given to a combo box includes its drop-down list. Scaling the closed
            // rectangle would leave the list almost no room, so the dropped one is used.
            if (id == CUSTOMIZE_MODALITY_LIST || id == CUSTOMIZE_BODY_PART_LIST)
                port::win::SendMessage(child->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&c));
            else
                child->GetWindowRect(&c);
            child->MoveWindow(static_cast<int>((c.left - page.left) * scale_),
                              static_cast<int>((c.top - page.top) * scale_),
                              static_cast<int>((c.right - c.left) * scale_),
                              static_cast<int>((c.bottom - c.top) * scale_), TRUE);
            child->SetFont(font_);
        }
    }
    // The settings tab previews while it sets itself up; the sheet does
    // not know the page yet, so nothing is marked.
    initialising_ = false;
    return TRUE;
}

// Tab 0 is the settings and tab 1 the tools, the order in which OnInitDialog inserts them.
void CCustomizeCineViewer::show_selected_tab() {
    const int selected = tabs_.m_hWnd ? tabs_.GetCurSel() : -1;
    if (selected < 0 || selected >= tabs_.GetItemCount()) return;
    if (settings_.m_hWnd) settings_.ShowWindow(selected == 0 ? SW_SHOW : SW_HIDE);
    if (tools_.m_hWnd) tools_.ShowWindow(selected == 1 ? SW_SHOW : SW_HIDE);
}

void CCustomizeCineViewer::OnSelchangeTab(NMHDR*, LRESULT* result) {
    show_selected_tab();
    if (result) *result = 0;
}

// Brings the combo boxes in line with the stored pair. With body parts disabled the body part is
// forced to DEFAULT before it is selected, and both its box and its frame are hidden.
void CCustomizeCineViewer::select_pair() {
    CWnd* modality = GetDlgItem(CUSTOMIZE_MODALITY_LIST);
    CWnd* body_part = GetDlgItem(CUSTOMIZE_BODY_PART_LIST);
    if (modality) customize_select_name(modality->m_hWnd, modality_.text());
    const bool disabled = body_part_disabled();
    if (disabled) body_part_ = k_default;
    if (body_part) customize_select_name(body_part->m_hWnd, body_part_.text());
    for (int id : {static_cast<int>(CUSTOMIZE_BODY_PART_LIST), static_cast<int>(CUSTOMIZE_BODY_PART_FRAME)})
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(disabled ? SW_HIDE : SW_SHOW);
}

norva_string_class CCustomizeCineViewer::selected(int id) const { return customize_selected_text(*this, id); }

// The combo boxes are filled before select_pair, which needs the names to be there. The sample is
// then built from the stored data, since OnKillActive destroyed the last one.
BOOL CCustomizeCineViewer::OnSetActive() {
    if (CWnd* list = GetDlgItem(CUSTOMIZE_MODALITY_LIST)) fill_combo(list->m_hWnd, modality_list_.text());
    if (CWnd* list = GetDlgItem(CUSTOMIZE_BODY_PART_LIST)) fill_combo(list->m_hWnd, body_part_list_.text());
    select_pair();
    load_settings_and_rebuild(modality_, body_part_);
    const BOOL result = CPropertyPage::OnSetActive();
    // Where the tabs and the settings' items lie on the screen, for the user's pointer.
    RECT r{};
    for (int i = 0; tabs_.m_hWnd && i < tabs_.GetItemCount(); ++i) {
        tabs_.GetItemRect(i, &r);
        POINT at{r.left, r.top};
        port::win::ClientToScreen(tabs_.m_hWnd, &at);
        norva_log_debug() << "CCustomizeCineViewer::OnSetActive: " << modality_.text() << ", " << body_part_.text()
                          << " tab " << i << " at " << at.x << ", " << at.y << " (" << (r.right - r.left) << " x "
                          << (r.bottom - r.top) << ")" << norva_log_eol;
    }
    port::afx::CListCtrl& list = settings_.controls_list();
    for (int i = 0; list.m_hWnd && i < list.GetItemCount(); ++i) {
        list.GetItemRect(i, &r, LVIR_BOUNDS);
        POINT at{r.left, r.top};
        port::win::ClientToScreen(list.m_hWnd, &at);
        norva_log_debug() << "CCustomizeCineViewer::OnSetActive: " << modality_.text() << ", " << body_part_.text()
                          << " control " << list.GetItemData(i) << " " << (list.GetCheck(i) ? "ticked" : "clear")
                          << " at " << at.x << ", " << at.y << " (" << (r.right - r.left) << " x "
                          << (r.bottom - r.top) << ")" << norva_log_eol;
    }
    return result;
}

// settings_.set_modality already previews, but with the buttons of the sample then standing.
// load_settings_and_rebuild must come last: it fetches the stored buttons of the new pair and
// replaces that sample.
void CCustomizeCineViewer::OnSelchangeModality() {
    modality_ = selected(CUSTOMIZE_MODALITY_LIST);
    if (!modality_.length()) modality_ = k_default;
    tools_.set_modality(modality_.text());
    settings_.set_modality(modality_.text());
    load_settings_and_rebuild(modality_, body_part_);
}

void CCustomizeCineViewer::OnSelchangeBodyPart() {
    // With body parts disabled the hidden combo box is not read.
    body_part_ = body_part_disabled() ? norva_string_class(k_default) : selected(CUSTOMIZE_BODY_PART_LIST);
    if (!body_part_.length()) body_part_ = k_default;
    tools_.set_body_part(body_part_.text());
    settings_.set_body_part(body_part_.text());
    load_settings_and_rebuild(modality_, body_part_);
}

// Builds the sample from the table alone, without tools the user has moved on the sample. On -1
// the former sample stays up, because nothing is destroyed until both reads have worked. The
// button list is emptied on both ways out.
int CCustomizeCineViewer::load_settings_and_rebuild(const norva_string_class& modality,
                                                    const norva_string_class& body_part) {
    user_modality_class* table = user_modality();
    cine_settings_record settings;
    norva_list_class buttons;
    if (!table || table->get_cine_settings(modality, body_part, settings) != 0 ||
        table->get_modality_toolbar_buttons(modality, body_part, CINE_TOOLBAR_TYPE, buttons) != 0) {
        norva_ref_list_clear<toolbar_button_record>(buttons);
        return -1;
    }
    rebuild(settings, buttons);
    norva_ref_list_clear<toolbar_button_record>(buttons);
    return 0;
}

// Keeps the tools as the user has arranged them: an existing sample supplies its own buttons and
// cells, read before rebuild destroys it. Only without one does the table supply the stored
// buttons. A failed read is just logged, and the panel is still built.
void CCustomizeCineViewer::rebuild_cine_panel_from_current_settings_and_show(cine_settings_record settings) {
    static const char name[] = "CCustomizeCineViewer::rebuild_cine_panel_from_current_settings_and_show";
    norva_list_class buttons;
    if (sample_ && sample_->m_hWnd) {
        // The sample's bar as it is now, in its cells.
        if (toolbar_dialog_class* bar = sample_->get_tool_bar())
            for (int32_t id = bar->get_first_button_id(); id > 0; id = bar->get_next_button_id(id)) {
                int32_t column = 0, row = 0;
                bar->get_button_location(id, column, row);
                norva_ref_ptr<toolbar_button_record> r(new toolbar_button_record(0, id, column, row));
                norva_ref_list_push_back(buttons, r.get());
            }
    } else {
        user_modality_class* table = user_modality();
        if (!table || table->get_modality_toolbar_buttons(modality_, body_part_, CINE_TOOLBAR_TYPE, buttons) != 0)
            norva_log_debug() << name << " : no tools button list for CINE toolbar" << norva_log_eol;
    }
    rebuild(settings, buttons);
    norva_ref_list_clear<toolbar_button_record>(buttons);
}

// Replaces the sample with one made from settings and buttons. The list is not read-only: a flip
// swaps columns and rows in the caller's records. If the new window cannot be made, no sample is
// left.
void CCustomizeCineViewer::rebuild(const cine_settings_record& settings, norva_list_class& buttons) {
    static const char name[] = "CCustomizeCineViewer::rebuild_cine_panel_from_current_settings_and_show";
    // The control the user works in keeps the keys while the sample changes.
    const HWND focus = port::win::GetFocus();
    destroy_preview_panel();
    const uint32_t flags = cine_panel_flags_of(settings);
    int32_t columns = 0, rows = 0;
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        // The grid size is the highest cell plus 1: buttons in columns 0 and 2 make three columns.
        // An empty list gives 0 by 0 and does not flip.
        columns = std::max(columns, r->column + 1);
        rows = std::max(rows, r->row + 1);
    }
    if (cine_tools_flip(flags, columns, rows)) {
        norva_log_debug() << name << " : flip x,y of buttons" << norva_log_eol;
        norva_ref_list_clear<toolbar_button_record>(pending_);
        for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
            toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
            // Swapped in the record itself, so that the sort below sees the new cells. pending_
            // gets its own copies because the caller clears buttons afterwards, and tools_changed
            // makes the next Apply store the flipped arrangement.
            std::swap(r->column, r->row);
            norva_ref_ptr<toolbar_button_record> copy(new toolbar_button_record(0, r->button_id, r->column, r->row));
            norva_ref_list_push_back(pending_, copy.get());
        }
        tools_changed = 1;
    }
    // The panel lays its bar out in its own order: row by row.
    std::vector<toolbar_button_record*> order;
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next())
        order.push_back(norva_ref_list_element<toolbar_button_record>(n));
    // Cells given as (column, row) in the order (1,0), (0,1), (0,0) come out as (0,0), (1,0),
    // (0,1).
    std::stable_sort(order.begin(), order.end(), [](const toolbar_button_record* a, const toolbar_button_record* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    button_details_list tools;
    for (const toolbar_button_record* r : order) {
        norva_ref_ptr<button_details> d(new button_details);
        d->button_id = r->button_id;
        tools.append(d.get());
    }
    sample_.reset(new cine_panel_dialog_class_nt(nullptr));
    sample_->set_dialog_font(font_);
    sample_->set_tools_list(&tools);
    sample_->panel_flags = flags;
    // Customising before the window: its bar is made accepting drops.
    sample_->set_tools_customising(1);
    // No parent window is given, so the sample does not go with the page; destroy_preview_panel
    // has to end it when the page is left, cancelled or deleted.
    if (!sample_->Create(CINE_PANEL_TEMPLATE, nullptr)) {
        norva_log_error() << name << ": could not create the sample cine panel" << norva_log_eol;
        sample_.reset();
        return;
    }
    sample_->position_panel();
    sample_->ShowWindow(SW_SHOWNOACTIVATE);
    // The focused window may have gone with the old sample, hence the IsWindow test.
    if (focus && port::win::IsWindow(focus) && !port::win::IsChild(sample_->m_hWnd, focus)) port::win::SetFocus(focus);
    // Over the sheet, which the focus may have raised: the user drops on it.
    sample_->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    sample_->BringWindowToTop();
    RECT r{};
    sample_->GetWindowRect(&r);
    norva_log_info() << name << ": sample panel with flags " << flags << " at " << r.left << ", " << r.top << " ("
                     << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
}

// Null unless the sample was built with a tool bar whose window exists, so callers can read
// modified after one null test.
toolbar_dialog_class* CCustomizeCineViewer::get_panel_tools_toolbar() {
    if (!sample_ || !(sample_->panel_flags & CINE_PANEL_TOOL_BAR)) return nullptr;
    toolbar_dialog_class* bar = sample_->get_tool_bar();
    return bar && bar->m_hWnd ? bar : nullptr;
}

// Call it only after get_panel_tools_toolbar has given a bar, as its callers do: pending_ is
// emptied first and then filled from the sample. The records are new ones holding each button's
// present cell, so they outlast the sample.
void CCustomizeCineViewer::capture_panel_tools() {
    tools_changed = 1;
    norva_ref_list_clear<toolbar_button_record>(pending_);
    button_details_list listed;
    if (!sample_ || sample_->get_tools_list(&listed) != 0) return;
    toolbar_dialog_class* bar = sample_->get_tool_bar();
    if (bar) pending_cell_ = bar->cell_size;
    for (norva_listable_class* n = listed.first(); n && n != listed.sentinel(); n = n->next()) {
        const button_details* d = norva_ref_list_element<button_details>(n);
        int32_t column = 0, row = 0;
        if (bar) bar->get_button_location(d->button_id, column, row);
        norva_ref_ptr<toolbar_button_record> r(new toolbar_button_record(0, d->button_id, column, row));
        norva_ref_list_push_back(pending_, r.get());
    }
}

// Picks up changes made within the sample itself: when the pointer moves over the page and the bar
// is modified, the tools are captured and the flag is cleared, so further moves do not repeat the
// work.
void CCustomizeCineViewer::OnMouseMove(UINT, port::afx::CPoint) {
    toolbar_dialog_class* bar = get_panel_tools_toolbar();
    if (bar && bar->modified) {
        SetModified(TRUE);
        capture_panel_tools();
        bar->modified = 0;
    }
}

// Capture comes before destruction, because the bar and its cells go with the sample.
BOOL CCustomizeCineViewer::OnKillActive() {
    toolbar_dialog_class* bar = get_panel_tools_toolbar();
    if (bar && bar->modified) capture_panel_tools();
    destroy_preview_panel();
    return CPropertyPage::OnKillActive();
}

void CCustomizeCineViewer::OnCancel() {
    destroy_preview_panel();
    CPropertyPage::OnCancel();
}

// Does nothing without a sample, so repeated calls are harmless. Customising is ended on the bar
// and then on the panel while their windows still exist; the object goes last.
void CCustomizeCineViewer::destroy_preview_panel() {
    if (!sample_) return;
    if (sample_->m_hWnd) {
        if (toolbar_dialog_class* bar = sample_->get_tool_bar()) bar->end_customising();
        sample_->set_tools_customising(0);
        sample_->DestroyWindow();
    }
    sample_.reset();
}

int CCustomizeCineViewer::tool_allowed(int32_t button_id, const char* modality, const char* body_part) {
    access_control_interface_class access;
    return access.check_button_access(button_id, modality, body_part);
}

int CCustomizeCineViewer::next_toolbar_id(int32_t& id) {
    return qeb_counter_class(cine_database()).get_next_value("toolbar_id", &id, 1, 1000);
}

// Settings and tools are stored separately, so one can succeed without the other. The tools are
// written only when tools_changed is 1, and it returns to 0 only after the save has worked. A
// retry draws a new toolbar id. TRUE comes back on failure too.
BOOL CCustomizeCineViewer::OnApply() {
    static const char name[] = "CCustomizeCineViewer::OnApply";
    SetModified(FALSE);
    settings_.OnApply();
    tools_.OnApply();
    if (tools_changed != 1) return TRUE;
    user_modality_class* table = user_modality();
    if (!table) return TRUE;
    int32_t id = 0;
    if (next_toolbar_id(id) != 0) {
        norva_log_error() << name << ": get toolbar_id counter failed" << norva_log_eol;
        return TRUE;
    }
    // The row and its buttons together: a failure keeps both as they were
    // and the tools pending for the next Apply.
    if (table->save_modality_toolbar_with_buttons(cine_database(), cine_user().text(), modality_.text(),
                                                  body_part_.text(), CINE_TOOLBAR_TYPE, id, pending_, pending_cell_) != 0) {
        norva_log_error() << name << " : failed to save modality info for CINE tools" << norva_log_eol;
        return TRUE;
    }
    norva_log_info() << name << ": the cine tools of " << modality_.text() << ", " << body_part_.text()
                     << " stored as toolbar " << id << norva_log_eol;
    tools_changed = 0;
    return TRUE;
}
