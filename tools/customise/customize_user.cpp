/*
 * Four tables of check boxes edit the user's display profile, each table shown as one tab of the
 * page. A row ties a control to a setting through a small pointer function, so one tab class
 * loads, labels and stores them all. A click marks the tab and, through current_user_page(), the
 * page, which enables Apply. The page's OnApply has the changed tabs copy their boxes into the
 * profile in memory, writes it to the database, and then renews the measurement flags on each
 * screen. The font and scale have to be set before the page is made.
 */
#include "tools/customise/customize_user.h"

#include <algorithm>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"

using namespace port::win;
using port::afx::CWnd;
using profile_t = user_display_config_class;

namespace {

// The member is a template argument, so each instantiation is an ordinary function of the same
// signature and its address fits in a constant table. For example,
// plain<&profile_t::clinical_info> gives the address of that field in whichever profile it is
// handed.
template <int32_t profile_t::*field>
int32_t* plain(profile_t& p) {
    return &(p.*field);
}
// Like plain, but for an element of an array; the position is fixed when compiled and not checked
// at run time, so it must lie within the array. The three templates below work the same way.
template <int position>
int32_t* user_flag(profile_t& p) {
    return &p.user_flags[position];
}
template <int position>
int32_t* stat(profile_t& p) {
    return &p.markup_stats[position];
}
template <int position>
int32_t* snapshot(profile_t& p) {
    return &p.snapshot_flags[position];
}
// Position 0 belongs to the start-up tab's prompt; the save tab holds positions 1 to 9.
template <int position>
int32_t* save(profile_t& p) {
    return &p.save_auto_prompt[position];
}

// Each row gives the control, the text's id, its fallback, a prefix put before the text, and the
// setting. A null setting marks the study order, which is kept as a side letter and not as an
// integer; the load and store loops treat it apart.
const customize_user_row k_startup_rows[] = {
    {1018, 2556, "*Display demographics", "", &plain<&profile_t::show_demographic_info>},
    {1019, 2395, "*Display summary series", "", &plain<&profile_t::show_summary>},
    {1021, 2396, "*Show clinical information", "", &plain<&profile_t::clinical_info>},
    {1024, 2397, "*Show previous HIS report", "", &plain<&profile_t::prev_report>},
    {1025, 2398, "*Dock scout window", "", &plain<&profile_t::scout_docked>},
    {1038, 2399, "*Prompt to save study", "", &save<0>},
    {1044, 2557, "*Single click to dictate", "", &plain<&profile_t::single_click_to_dictate>},
    {1045, 2558, "*Active worklist", "", &plain<&profile_t::worklist_active_flag>},
    {1049, 2763, "Disable body part customization", "", &plain<&profile_t::body_part_disabled>},
    // An id the language library does not hold: the fallback shows.
    {1048, 9999, "*Show remaining series", "", &plain<&profile_t::show_remaining_series>},
    {1052, 2709, "*Auto hide status bar", "", &plain<&profile_t::auto_hide_status_bar>},
    {CUSTOMIZE_USER_STUDY_ORDER, 4756, "Display studies right to left", "", nullptr},
    {10131, 6049, "Use generated series descriptions ", "MR:  ", &user_flag<USER_FLAG_MR_SERIES_DESCRIPTIONS>},
    {10133, 6037, "*Invert mouse wheel", "", &user_flag<USER_FLAG_INVERT_MOUSE_WHEEL>},
    {10132, 5986, "*Embed windows", "", &user_flag<USER_FLAG_EMBED_WINDOWS>},
};

// The first nine rows set save prompts, the last four snapshot flags, which is why some texts
// appear twice. Control ids need to be unique only within one tab's dialog: 1018 also stands in
// the start-up table for another box.
const customize_user_row k_save_rows[] = {
    {1017, 1856, "*Markup", "", &save<1>},
    {1035, 2561, "*Image Rearrange", "", &save<5>},
    {1027, 2560, "*Tab stops", "", &save<4>},
    {1031, 1108, "*Summary series", "", &save<6>},
    {1029, 1857, "*Geometry", "", &save<2>},
    {1016, 1590, "*Window level", "", &save<3>},
    {10129, 2559, "*Hidden Images", "", &save<7>},
    {1037, 3629, "*Ortho Implants", "", &save<8>},
    {1038, 5544, "*User image calibration", "", &save<9>},
    {1018, 1590, "*Window level", "", &snapshot<0>},
    {1632, 1857, "*Geometry", "", &snapshot<1>},
    {1019, 1856, "*Markup", "", &snapshot<2>},
    {1668, 2560, "*Tabstop", "", &snapshot<3>},
};

// The positions do not follow the row order: the first row, the perimeter, is position 2. Rows may
// be rearranged freely, but a changed position would attach a box to a different stored setting.
const customize_user_row k_markup_rows[] = {
    {1012, 2564, "*Perimeter", "", &stat<2>},
    {1014, 2565, "*Average", "", &stat<1>},
    {1015, 2563, "*Number of Pixels", "", &stat<4>},
    {1009, 2566, "*Area", "", &stat<0>},
    {1010, 2567, "*Standard Deviation", "", &stat<3>},
    {1011, 5247, "*Volume", "", &stat<5>},
};

// The ECG curve has to stay the first row, because CCustomizeUserXA::store reads it as values[0].
const customize_user_row k_xa_rows[] = {
    {1753, 6346, "*Display ECG Curve", "", &user_flag<USER_FLAG_DISPLAY_ECG_CURVE>},
    {1754, 6347, "*Display Image Shutter", "", &user_flag<USER_FLAG_DISPLAY_IMAGE_SHUTTER>},
};

// Taking the array by reference lets the compiler supply the length, so a row added to a table is
// counted by itself; a bare pointer would not compile.
template <size_t n>
constexpr size_t count_of(const customize_user_row (&)[n]) {
    return n;
}

// The two zeros and the null pointer say that this tab has no second frame to label.
const customize_user_tab_kind k_startup = {"CCustomizeUserStartup", CUSTOMIZE_USER_STARTUP_TEMPLATE, 2394,
                                           "*Startup defaults", 1001, 0, 0, nullptr, k_startup_rows,
                                           count_of(k_startup_rows)};
// The only kind with a second frame, 1622, whose title is loaded beside the tab's own.
const customize_user_tab_kind k_save = {"CCustomizeUserSave", CUSTOMIZE_USER_SAVE_TEMPLATE, 2393,
                                        "*Configurable study save", 1008, 1622, 3766, "*Snapshot Save Defaults",
                                        k_save_rows, count_of(k_save_rows)};
const customize_user_tab_kind k_markup = {"CCustomizeUserMarkup", CUSTOMIZE_USER_MARKUP_TEMPLATE, 2562,
                                          "*Markup Statistics", 1003, 0, 0, nullptr, k_markup_rows,
                                          count_of(k_markup_rows)};
const customize_user_tab_kind k_xa = {"CCustomizeUserXA", CUSTOMIZE_USER_XA_TEMPLATE, 6353, "*XA Defaults", 1755,
                                      0, 0, nullptr, k_xa_rows, count_of(k_xa_rows)};

// Any result but 0 is a failed load and gives the fallback. The caller passes its own name so that
// the log tells which tab asked.
norva_string_class label_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (display_load_string(id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

// A control the dialog lacks is passed over in silence.
void set_label(CWnd* dialog, int id, const norva_string_class& text) {
    if (CWnd* control = dialog->GetDlgItem(id)) control->SetWindowText(text.text());
}

// The controller's database is preferred, with the station's as the substitute when the controller
// has none.
norva_database_class* profile_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// The user the profile is written for: the controller's, else the profile's own.
norva_string_class profile_user(const profile_t& profile) {
    norva_string_class user;
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
    return user.length() ? user : profile.user_id;
}

}  // namespace

// Scales the direct children about the window's corner and leaves the window's own size alone.
// With a scale of 1.5, a child 40 from the left and 80 wide moves to 60 and becomes 120 wide;
// fractions are cut off. The present sizes are multiplied, so a second call would scale again.
void rescale_children(CWnd* window, HFONT font, float scale) {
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

// Returns a reference to the pointer, so the page can enter itself here and the tabs can find it
// without holding a link. It is null until a page has begun its OnInitDialog, hence the tests at
// the callers.
CCustomizeUser*& current_user_page() {
    static CCustomizeUser* page = nullptr;
    return page;
}

// --- the tabs ----------------------------------------------------------------------------------------

CCustomizeUserTab::CCustomizeUserTab(const customize_user_tab_kind& kind)
    : CDialog(kind.template_id, nullptr), values(kind.count, 0), kind_(kind) {}

// Only stored here; OnInitDialog applies them, so this has to come before make.
void CCustomizeUserTab::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// Creating the dialog runs OnInitDialog before this returns, so the profile, the font and the
// page's entry in current_user_page() have to be in place already.
BOOL CCustomizeUserTab::make(CWnd* parent) { return CDialog::Create(kind_.template_id, parent); }

// Copies between the boxes and values in whichever direction dx asks for. The constructor gave
// values one element per row, so the same index fits both.
void CCustomizeUserTab::DoDataExchange(port::afx::CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (size_t i = 0; i < kind_.count; ++i) port::afx::DDX_Check(dx, kind_.rows[i].control, values[i]);
}

// Fills the boxes from the profile, then the texts. Without a profile it stops early: the boxes
// stay clear and the texts are those of the dialog template.
BOOL CCustomizeUserTab::OnInitDialog() {
    const std::string name = std::string(kind_.name) + "::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_) rescale_children(this, font_, scale_);
    profile_t* profile = current_user_profile().get();
    if (!profile) {
        norva_log_error() << name << ": user_profile is NULL, was user initialized correctly?" << norva_log_eol;
        return TRUE;
    }
    for (size_t i = 0; i < kind_.count; ++i) {
        const customize_user_row& row = kind_.rows[i];
        if (row.setting) {
            // Any nonzero setting counts as checked, since a check box would take 2 for its third
            // state. A setting of 2 therefore shows as checked and is written back as 1 when the
            // tab is applied.
            values[i] = *row.setting(*profile) ? 1 : 0;
        } else {
            norva_string_class order;
            profile->get_side_setting(order);
            // Only the single letter R checks the box; an empty or longer setting shows as
            // unchecked, like L.
            values[i] = order.length() == 1 && order.text()[0] == 'R' ? 1 : 0;
        }
    }
    // The base class already exchanged data once, while values was still all zeros; this second
    // pass shows the profile's settings.
    UpdateData(FALSE);
    modified = 0;
    // Used twice: for the frame in the dialog and as the window's text, which the page reads back
    // to caption the tab.
    const norva_string_class title = label_text(name.c_str(), kind_.title_id, kind_.title_fallback);
    SetWindowText(title.text());
    set_label(this, kind_.title_frame, title);
    if (kind_.other_frame)
        set_label(this, kind_.other_frame, label_text(name.c_str(), kind_.other_id, kind_.other_fallback));
    for (size_t i = 0; i < kind_.count; ++i) {
        const customize_user_row& row = kind_.rows[i];
        norva_string_class text(row.prefix);
        text += label_text(name.c_str(), row.text_id, row.fallback);
        set_label(this, row.control, text);
    }
    // Filling the boxes is no edit, so both flags end at 0. The page is still initialising at this
    // point and does not pass the change on to the sheet.
    if (CCustomizeUser* page = current_user_page()) page->set_profile_modified(0);
    modified = 0;
    return TRUE;
}

// One test against the table replaces a message map entry for each box. BN_CLICKED is 0, a code
// that other commands carry as well, so the control's id is what decides. The base class sees the
// command in either case.
BOOL CCustomizeUserTab::OnCommand(WPARAM w, LPARAM l) {
    if (HIWORD(w) == BN_CLICKED)
        for (size_t i = 0; i < kind_.count; ++i)
            if (kind_.rows[i].control == static_cast<int>(LOWORD(w))) {
                OnSettingClicked();
                break;
            }
    return CDialog::OnCommand(w, l);
}

// Both flags are needed: the page's enables Apply and lets its OnApply run, the tab's lets this
// tab store. Clicking a box back to its old state still counts as a change.
void CCustomizeUserTab::OnSettingClicked() {
    if (CCustomizeUser* page = current_user_page()) page->set_profile_modified(1);
    modified = 1;
}

// The reverse of the loading in OnInitDialog: 1 or 0 for an integer setting, R or L for the study
// order. Only the profile in memory changes here; the database is written by the callers further
// up.
void CCustomizeUserTab::store(profile_t& profile) {
    for (size_t i = 0; i < kind_.count; ++i) {
        const customize_user_row& row = kind_.rows[i];
        if (row.setting)
            *row.setting(profile) = values[i] ? 1 : 0;
        else
            profile.set_side_setting(values[i] ? "R" : "L");
    }
}

// Does nothing for a tab without a click, so untouched tabs leave the profile as it is. Without a
// profile, modified stays set and the boxes keep the user's choice.
BOOL CCustomizeUserTab::OnApply() {
    const std::string name = std::string(kind_.name) + "::OnApply";
    if (!modified) return TRUE;
    profile_t* profile = current_user_profile().get();
    if (!profile) {
        // A click without a profile: nothing to store into.
        norva_log_error() << name << ": no user profile to store into" << norva_log_eol;
        return TRUE;
    }
    // Reads the boxes into values first; without this, store would write back what was loaded when
    // the tab was made.
    UpdateData(TRUE);
    store(*profile);
    modified = 0;
    return TRUE;
}

CCustomizeUserStartup::CCustomizeUserStartup() : CCustomizeUserTab(k_startup) {}

CCustomizeUserSave::CCustomizeUserSave() : CCustomizeUserTab(k_save) {}

// This tab also writes the profile to the database itself, ahead of the write the page makes after
// all its tabs.
BOOL CCustomizeUserSave::OnApply() {
    static const char name[] = "CCustomizeUserSave::OnApply";
    // Tested here as well as in the base method, which clears the flag: asked afterwards, it could
    // no longer tell whether there had been a change.
    if (!modified) return TRUE;
    profile_t* profile = current_user_profile().get();
    CCustomizeUserTab::OnApply();
    if (!profile) return TRUE;
    if (profile->save_user_info_to_database(profile_database(), profile_user(*profile).text()) != 0) {
        norva_log_error() << name << ": Could not write user profile to database " << norva_log_eol;
        // Set again so that the next Apply repeats the write. TRUE is still returned, because the
        // page's own write decides whether the sheet may close.
        modified = 1;
    }
    return TRUE;
}

CCustomizeUserMarkup::CCustomizeUserMarkup() : CCustomizeUserTab(k_markup) {}

CCustomizeUserXA::CCustomizeUserXA() : CCustomizeUserTab(k_xa) {}

// The base method stores both flags; the setter then takes the curve's state again, from the first
// row of k_xa_rows.
void CCustomizeUserXA::store(profile_t& profile) {
    CCustomizeUserTab::store(profile);
    // Shown or taken off the screens at once, changed or not.
    profile.set_display_ecg_curve(values[0] ? 1 : 0);
}

// --- the page ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomizeUser, port::afx::CPropertyPage)
    ON_NOTIFY(TCN_SELCHANGE, CUSTOMIZE_USER_TABS, &CCustomizeUser::OnSelchangeTab)
END_MESSAGE_MAP()

CCustomizeUser::CCustomizeUser() : CPropertyPage(141) {}

// Passed on to the tabs too, which scale their own contents when they are made.
void CCustomizeUser::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
    for (CCustomizeUserTab* t : tabs_) t->set_font_and_scale(font, scale);
}

void CCustomizeUser::set_profile_modified(int32_t flag) {
    // While the page is made the sheet does not know it yet, and a new
    // page is unmodified anyway.
    if (!initialising_) SetModified(flag ? TRUE : FALSE);
    // Kept even while initialising; OnApply returns at once when this is 0.
    profile_modified_ = flag;
}

void CCustomizeUser::OnSelchangeTab(NMHDR*, LRESULT* result) {
    show_selected_tab();
    if (result) *result = 0;
}

// The tab control's index is also the index in tabs_. Without a control or a selection the index
// is -1 and nothing changes; a tab whose window could not be made is skipped.
void CCustomizeUser::show_selected_tab() {
    const int selected = tab_control_.m_hWnd ? tab_control_.GetCurSel() : -1;
    if (selected < 0 || selected >= 4) return;
    for (int i = 0; i < 4; ++i)
        if (tabs_[i]->m_hWnd) tabs_[i]->ShowWindow(i == selected ? SW_SHOW : SW_HIDE);
}

void CCustomizeUser::add_tab(const char* text) { tab_control_.InsertItem(tab_control_.GetItemCount(), text); }

// Moves all the tabs below the captions when these take more than one row. If the area starts at
// 52 and the tabs at 30, they go down by 22; a bottom edge of 400 becomes 422, and a control
// ending at 410 is lengthened to 426. The start-up tab's rectangle serves for all four.
void CCustomizeUser::fit_tabs_under_rows() {
    if (!tab_control_.m_hWnd || !tabs_[0]->m_hWnd) return;
    RECT outer{}, area{}, first{};
    // Window rectangles are in screen coordinates, but MoveWindow wants them relative to the page,
    // so both are converted before they are compared.
    tab_control_.GetWindowRect(&outer);
    ScreenToClient(&outer);
    tabs_[0]->GetWindowRect(&first);
    ScreenToClient(&first);
    area = outer;
    tab_control_.AdjustRect(FALSE, &area);
    // The tabs keep their size, below the last row of tabs.
    const LONG down = std::max<LONG>(0, area.top - first.top);
    OffsetRect(&first, 0, down);
    if (first.bottom > outer.bottom) {
        outer.bottom = first.bottom + 4;
        tab_control_.MoveWindow(&outer, FALSE);
    }
    for (CCustomizeUserTab* tab : tabs_)
        if (tab->m_hWnd) tab->MoveWindow(&first, TRUE);
    norva_log_debug() << "CCustomizeUser::fit_tabs_under_rows: " << tab_control_.GetRowCount()
                      << " rows of tabs, the tabs at " << first.left << ", " << first.top << " ("
                      << (first.right - first.left) << " x " << (first.bottom - first.top) << ") in the page"
                      << norva_log_eol;
}

BOOL CCustomizeUser::OnInitDialog() {
    static const char name[] = "CCustomizeUser::OnInitDialog";
    // Both lines have to come before the tabs are made: each tab's OnInitDialog calls back into
    // this page, and the flag keeps that call from reaching the sheet.
    current_user_page() = this;
    initialising_ = true;
    CPropertyPage::OnInitDialog();
    RECT page{};
    GetWindowRect(&page);
    // A tab that cannot be made is logged and the others go on, which is why the later steps test
    // m_hWnd.
    for (CCustomizeUserTab* t : tabs_)
        if (!t->make(this)) norva_log_error() << name << ": could not make the tab " << t->kind().name << norva_log_eol;
    RECT first{};
    // The start-up tab's size stands for all four when the control is laid out.
    startup_.GetClientRect(&first);
    const LONG w = first.right - first.left, h = first.bottom - first.top;
    RECT r{};
    if (CWnd* sheet = GetParent()) {
        // Only the corner of the sheet's client area is used; the extent comes from the tab. With
        // w 400 and h 300 the rectangle becomes 5, 5 to 410, 310.
        sheet->GetClientRect(&r);
        r.left += 5;
        r.top += 5;
        r.right = r.left + w + 5;
        r.bottom = r.top + h + 5;
    }
    // Tabs that pass the edge take another row, never cut off.
    tab_control_.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, r, this, CUSTOMIZE_USER_TABS);
    // The row of tabs is as high as the empty control's first item.
    RECT row{};
    tab_control_.GetItemRect(0, &row);
    const LONG t = row.bottom - row.top;
    // The tabs lie 5 inside the control and below its captions. With the rectangle 5, 5 to 410,
    // 310 and t at 20, they start at 10, 30 and are 395 wide and 275 high.
    const LONG x = r.left + 5, y = r.top + t + 5;
    for (CCustomizeUserTab* tab : tabs_)
        if (tab->m_hWnd) tab->MoveWindow(x, y, r.right - 5 - x, r.bottom - 5 - y, FALSE);
    // An item is added even for a tab without a window, with an empty caption, so that item
    // numbers and indices in tabs_ stay in step.
    for (CCustomizeUserTab* tab : tabs_) {
        char title[256] = "";
        if (tab->m_hWnd) tab->GetWindowText(title, sizeof title);
        add_tab(title);
    }
    // Selecting by code sends no TCN_SELCHANGE, so the chosen tab has to be shown by hand.
    tab_control_.SetCurSel(0);
    show_selected_tab();
    // Scales the page's direct children, the tab windows and the tab control among them. The
    // controls inside the tabs were already scaled when each tab was made, so each window is
    // scaled once.
    if (font_) {
        SetFont(font_);
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
            RECT c{};
            child->GetWindowRect(&c);
            child->MoveWindow(static_cast<int>((c.left - page.left) * scale_),
                              static_cast<int>((c.top - page.top) * scale_),
                              static_cast<int>((c.right - c.left) * scale_),
                              static_cast<int>((c.bottom - c.top) * scale_), TRUE);
            child->SetFont(font_);
        }
    }
    // Comes after the scaling, because the font and the control's width decide how many rows the
    // captions need.
    fit_tabs_under_rows();
    // From here on a click in a tab enables the sheet's Apply button.
    initialising_ = false;
    profile_modified_ = 0;
    return TRUE;
}

BOOL CCustomizeUser::OnSetActive() {
    // Where each box lies in the sheet, for the user's pointer.
    RECT sheet{};
    if (CWnd* parent = GetParent()) parent->GetWindowRect(&sheet);
    for (CCustomizeUserTab* tab : tabs_)
        for (size_t i = 0; tab->m_hWnd && i < tab->kind().count; ++i)
            if (CWnd* box = tab->GetDlgItem(tab->kind().rows[i].control)) {
                RECT b{};
                box->GetWindowRect(&b);
                norva_log_debug() << "CCustomizeUser::OnSetActive: " << tab->kind().name << " box "
                                  << tab->kind().rows[i].control << " at " << b.left - sheet.left << ", " << b.top - sheet.top << " ("
                                  << (b.right - b.left) << " x " << (b.bottom - b.top) << ") in the sheet"
                                  << norva_log_eol;
            }
    for (int i = 0; tab_control_.m_hWnd && i < tab_control_.GetItemCount(); ++i) {
        RECT item{};
        if (!tab_control_.GetItemRect(i, &item)) continue;
        // Converts the rectangle as two points from the control to the screen; the sheet's corner
        // is then taken off to give a place within the sheet.
        port::win::MapWindowPoints(tab_control_.m_hWnd, HWND(), reinterpret_cast<POINT*>(&item), 2);
        norva_log_debug() << "CCustomizeUser::OnSetActive: tab " << i << " at " << item.left - sheet.left << ", "
                          << item.top - sheet.top << " (" << (item.right - item.left) << " x "
                          << (item.bottom - item.top) << ") in the sheet" << norva_log_eol;
    }
    return CPropertyPage::OnSetActive();
}

// Stores all changed tabs with one write. FALSE is returned only when that write fails; an
// unmodified page or a missing profile gives TRUE.
BOOL CCustomizeUser::OnApply() {
    static const char name[] = "CCustomizeUser::OnApply";
    if (!profile_modified_) return TRUE;
    SetModified(FALSE);
    // Each tab checks its own flag, so only those clicked in copy their boxes into the profile.
    for (CCustomizeUserTab* t : tabs_)
        if (t->m_hWnd) t->OnApply();
    profile_t* profile = current_user_profile().get();
    if (!profile) {
        norva_log_error() << name << ": no user profile to write" << norva_log_eol;
        return TRUE;
    }
    // After a failure the new settings are already in the profile in memory and the tabs may count
    // as stored, but profile_modified_ is still set. That flag alone makes the next Apply come
    // back to this write.
    if (profile->save_user_info_to_database(profile_database(), profile_user(*profile).text()) != 0) {
        norva_log_error() << name << ": Could not write user profile to database " << norva_log_eol;
        // Still modified: the sheet stays open and the next Apply writes again.
        SetModified(TRUE);
        messagebox_class box(this);
        box.show(0, MESSAGE_ICON_ERROR, "OK", "", "The user profile could not be stored; Apply tries again.",
                 "Customize");
        return FALSE;
    }
    image_controller_class* controller = the_image_controller();
    const int32_t screens = get_display_station().screen_count();
    // Without a controller the loop does not run. A screen that refuses the flags is logged and
    // the rest still get theirs; the profile is stored by now, so Apply succeeds all the same.
    for (int32_t s = 0; controller && s < screens; ++s)
        if (controller->set_roi_show_measurement_flags(s) != 0)
            norva_log_error() << name << ": Could not set roi show measurement flags " << norva_log_eol;
    norva_log_info() << name << ": the profile of " << profile_user(*profile).text() << " stored" << norva_log_eol;
    // Cleared only after the write has succeeded, which the retry after a failure depends on.
    profile_modified_ = 0;
    return TRUE;
}
