/*
 * Seven property pages are gathered into one sheet, and each value handed over by the main window
 * is passed on to the pages that take it. The constructor fixes the tab order, which the tab
 * captions and plain_page rely on by index. Font, scale and screen have to be set before
 * OnInitDialog, which reads them once to scale, centre and label the sheet. Later changes reach
 * the toolbar page and the wizards' list only while those pages have a window, and a toolbar edit
 * is sent on to the active page.
 */
#include "tools/customise/customize_sheet.h"

#include <strings.h>

#include <string>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/nt_dialog.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

// A string's id in the language resources, with the text shown when it cannot be loaded.
struct sheet_text {
    uint32_t id;
    const char* fallback;
};
const sheet_text k_title = {123, "*Customize"};
const sheet_text k_ok = {402, "*Ok"};
const sheet_text k_cancel = {63, "*Cancel"};
const sheet_text k_apply = {41, "*Apply"};
const sheet_text k_help = {1607, "*Help"};
// Tabs 0 to 5; the cine viewer's keeps its page's title.
const sheet_text k_tabs[] = {{881, "*Toolbar"},      {1574, "*Screen Layout"}, {1611, "*Hanging protocol"},
                             {690, "*User profile"}, {4656, "User modality"},  {891, "*Wizards"}};

// A result other than 0 from display_load_string means failure: the fallback is taken, so a
// caption is never left blank for want of a resource. The log line carries OnInitDialog's name
// because that is the only caller.
norva_string_class text_of(const sheet_text& t) {
    static const char name[] = "CCustomizeSheet::OnInitDialog";
    norva_string_class text;
    if (display_load_string(t.id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = t.fallback;
    }
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCustomizeSheet, port::afx::CPropertySheet)
    ON_WM_HELPINFO()
    ON_WM_SHOWWINDOW()
    ON_MESSAGE(TOOLBAR_EDITED_MESSAGE, &CCustomizeSheet::OnToolbarEdited)
END_MESSAGE_MAP()

CCustomizeSheet::CCustomizeSheet(const char* caption, CWnd* parent, UINT first_page)
    : CPropertySheet(caption, parent, first_page) {
    // The pages are a base class built before the sheet, so they can already be used here.
    wizards_.set_sheet(this);
    // The order of this list is the tab order: k_tabs and plain_page count on it, so a page moved
    // here must be moved there too. The casts give the braced list the single element type it
    // needs.
    for (port::afx::CPropertyPage* page : {static_cast<port::afx::CPropertyPage*>(&context_),
                                           static_cast<port::afx::CPropertyPage*>(&screen_page_),
                                           static_cast<port::afx::CPropertyPage*>(&hanging_),
                                           static_cast<port::afx::CPropertyPage*>(&user_),
                                           static_cast<port::afx::CPropertyPage*>(&modality_), static_cast<port::afx::CPropertyPage*>(&wizards_), static_cast<port::afx::CPropertyPage*>(&cine_viewer_)}) {
        // No page shows a Help button of its own.
        page->m_psp.dwFlags &= ~port::afx::PSP_HASHELP;
        AddPage(page);
    }
}

// The window goes while the object is still a whole CCustomizeSheet and its pages still exist, so
// messages sent during the teardown find live handlers. A sheet that was never shown has no window
// to destroy.
CCustomizeSheet::~CCustomizeSheet() {
    if (m_hWnd) DestroyWindow();
}

// Takes tabs 2 to 5 by number; every other value, 0 and 1 included, gives the cine viewer. The
// toolbar and screen pages are reached through their own accessors.
port::afx::CPropertyPage& CCustomizeSheet::plain_page(int32_t tab) {
    switch (tab) {
        case 2: return hanging_;
        case 3: return user_;
        case 4: return modality_;
        case 5: return wizards_;
        default: return cine_viewer_;
    }
}

// The sheet keeps the handle itself, not a copy, so the font must live as long as the windows
// drawn with it. The sheet's own window is scaled only in OnInitDialog; a call after that does not
// resize it.
void CCustomizeSheet::set_font(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
    context_.set_font_and_scale(font, scale);
    screen_page_.set_font(font, scale);
    user_.set_font_and_scale(font, scale);
    modality_.set_font_and_scale(font, scale);
    hanging_.set_font(font, scale);
    wizards_.set_font_and_scale(font, scale);
    cine_viewer_.set_font_and_scale(font, scale);
}

// Six pages take the list; the user profile page does not depend on a modality.
void CCustomizeSheet::set_modality_list(const char* text) {
    context_.set_modality_list(text);
    screen_page_.set_modality_list(text);
    modality_.set_modality_list(text);
    hanging_.set_modality_list(text);
    wizards_.set_modality_list(text);
    cine_viewer_.set_modality_list(text);
}

void CCustomizeSheet::set_body_part_list(const char* text) {
    context_.set_body_part_list(text);
    screen_page_.set_body_part_list(text);
    modality_.set_body_part_list(text);
    hanging_.set_body_part_list(text);
    wizards_.set_body_part_list(text);
    cine_viewer_.set_body_part_list(text);
}

// The wizards page takes the lists but no current pair, so it is left out here and in
// set_current_body_part.
void CCustomizeSheet::set_current_modality(const char* text) {
    context_.set_current_modality(text);
    screen_page_.set_current_modality(text);
    modality_.set_modality(text);
    hanging_.set_modality(text);
    cine_viewer_.set_modality(text);
}

void CCustomizeSheet::set_current_body_part(const char* text) {
    context_.set_current_body_part(text);
    screen_page_.set_current_body_part(text);
    modality_.set_body_part(text);
    hanging_.set_body_part(text);
    cine_viewer_.set_body_part(text);
}

// The screen page is absent because its pictures are formats, not buttons; they come through
// set_screen_format_details.
void CCustomizeSheet::set_button_details(button_details_list* descriptions, int32_t size) {
    context_.set_button_details(descriptions, size);
    wizards_.set_button_details(descriptions, size);
    cine_viewer_.set_button_details(descriptions, size);
}

void CCustomizeSheet::set_screen_format_details(button_details_list* descriptions, int32_t size) {
    screen_page_.set_screen_format_details(descriptions, size);
}

void CCustomizeSheet::set_handler(main_window_base_class_nt* handler) {
    context_.set_handler(handler);
    screen_page_.set_handler(handler);
    modality_.set_handler(handler);
    hanging_.set_handler(handler);
    cine_viewer_.set_handler(handler);
}

// The number is kept unchecked; OnInitDialog falls back to screen 0 when it is out of range.
void CCustomizeSheet::set_screen(int32_t screen) {
    screen_ = screen;
    context_.set_screen(screen);
    screen_page_.set_screen(screen);
    hanging_.set_screen(screen);
}

// The wizards' list is rebuilt only for CUSTOMIZE_WIZARD_CHANGE and only while that page has a
// window, whereas the cine page is told of every change. The toolbar page comes last because its
// missing window ends the method: with code 4096 and only the wizards page made, the list is still
// refreshed.
void CCustomizeSheet::refresh_pages(int32_t code) {
    if (code == CUSTOMIZE_WIZARD_CHANGE && wizards_.m_hWnd) wizards_.populate_wizard_list(-1);
    cine_viewer_.forward_change();
    if (!context_.m_hWnd) return;
    // Pictures first, then the lists, and the change code only once both are renewed.
    context_.initialize_image_list();
    context_.initialize_button_lists();
    context_.apply_change_code(code);
}

int CCustomizeSheet::enable_button_on_pages(int32_t button_id, int32_t enabled) {
    if (!context_.m_hWnd) return -1;
    return context_.set_button_enabled(button_id, enabled);
}

int CCustomizeSheet::redraw_wizard_buttons(int32_t wizard_id, int32_t erase) {
    if (!context_.m_hWnd) return -1;
    return context_.redraw_wizard_buttons(wizard_id, erase);
}

// The steps build on each other: the base class makes the controls, the font and scale settle the
// size, and only then can the sheet be measured and centred. Captions follow at the end.
BOOL CCustomizeSheet::OnInitDialog() {
    if (CWnd* main = port::afx::AfxGetMainWnd()) {
        if (main->m_hWnd) {
            SetIcon(main->GetIcon(TRUE), TRUE);
            SetIcon(main->GetIcon(FALSE), FALSE);
        }
    }
    const screen_area_record& areas = get_screen_area_record();
    // A screen number outside the table would index past the array, so it becomes 0; a screen_ of
    // -1, for example, uses the first area.
    const int32_t s = screen_ >= 0 && screen_ < STATION_MAX_SCREENS ? screen_ : 0;
    const screen_area area = areas.full[s];
    // The buttons and the tab control exist only after this call, so nothing below may move above
    // it.
    const BOOL result = CPropertySheet::OnInitDialog();
    // Setting a window's font does not reach its children, hence the loop. Without a font the
    // sheet keeps its unscaled size.
    if (font_) {
        SetFont(font_);
        scale_dialog_layout(m_hWnd, scale_, scale_);
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) child->SetFont(font_);
    }
    RECT own{};
    GetWindowRect(&own);
    const int32_t w = own.right - own.left, h = own.bottom - own.top;
    // An area at x 1920, 1920 wide, and a sheet 800 wide give 1920 + 1120 / 2 = 2480. The signed
    // casts matter when the sheet is wider than the area: x 0, width 640 gives -80, which becomes
    // 0 below.
    int32_t left = static_cast<int32_t>(area.x) + (static_cast<int32_t>(area.width) - w) / 2;
    int32_t top = static_cast<int32_t>(area.y) + (static_cast<int32_t>(area.height) - h) / 2;
    POINT at{left < 0 ? 0 : left, top < 0 ? 0 : top};
    // The areas are relative to the parent's client area, while SetWindowPos wants screen
    // coordinates for this window.
    if (areas.parent && areas.parent->m_hWnd) port::win::ClientToScreen(areas.parent->m_hWnd, &at);
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop();
    ShowWindow(SW_SHOW);
    norva_log_info() << "CCustomizeSheet::OnInitDialog" << ": at " << at.x << ", " << at.y << " (" << w << " x " << h
                     << ") on screen " << screen_ << norva_log_eol;
    // Where the buttons lie on the screen, for the user's pointer.
    for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), static_cast<int>(port::afx::ID_APPLY_NOW)})
        if (CWnd* b = GetDlgItem(id)) {
            RECT r{};
            b->GetWindowRect(&r);
            norva_log_debug() << "CCustomizeSheet::OnInitDialog" << ": sheet button " << id << " at " << r.left << ", "
                              << r.top << " (" << (r.right - r.left) << " x " << (r.bottom - r.top) << ")"
                              << norva_log_eol;
        }
    SetWindowText(text_of(k_title).text());
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetWindowText(text_of(k_ok).text());
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->SetWindowText(text_of(k_cancel).text());
    // Apply and Help are recognised by their whole caption, in any case, so this has to run before
    // anything else renames them. Both tests use the caption read beforehand, so the new Apply
    // text cannot match the second one.
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        port::afx::CString text;
        child->GetWindowText(text);
        if (strcasecmp(text, "&APPLY") == 0) child->SetWindowText(text_of(k_apply).text());
        if (strcasecmp(text, "HELP") == 0) child->SetWindowText(text_of(k_help).text());
    }
    if (port::afx::CTabCtrl* tabs = GetTabControl()) {
        // Bounded by the six captions of k_tabs as well as by the tabs present; the seventh tab is
        // not touched.
        for (int i = 0; i < 6 && i < tabs->GetItemCount(); ++i) {
            // This local has to outlive SetItem, since the item only points at its characters. The
            // const_cast serves the structure's type; setting an item does not write to the text.
            norva_string_class text = text_of(k_tabs[i]);
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char*>(text.text());
            tabs->SetItem(i, &item);
        }
        // Where the tabs lie on the screen, for the user's pointer.
        RECT strip{};
        tabs->GetWindowRect(&strip);
        for (int i = 0; i < tabs->GetItemCount(); ++i) {
            RECT r{};
            // The rectangle is relative to the tab control, so the control's screen corner is
            // added for the log.
            tabs->GetItemRect(i, &r);
            norva_log_debug() << "CCustomizeSheet::OnInitDialog" << ": sheet tab " << i << " at " << strip.left + r.left
                              << ", " << strip.top + r.top << " (" << (r.right - r.left) << " x " << (r.bottom - r.top)
                              << ")" << norva_log_eol;
        }
    }
    return result;
}

// TRUE is returned even when the help fails, so the request counts as handled and goes no further.
BOOL CCustomizeSheet::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "CCustomizeSheet::OnHelpInfo" << ": Problem displaying context Help " << norva_log_eol;
    return TRUE;
}

// Sent, not posted: the page has dealt with the edit before the toolbar's call returns. Without an
// active page that has a window the message is dropped.
LRESULT CCustomizeSheet::OnToolbarEdited(WPARAM w, LPARAM l) {
    if (port::afx::CPropertyPage* page = GetActivePage())
        if (page->m_hWnd) page->SendMessage(TOOLBAR_EDITED_MESSAGE, w, l);
    return 0;
}

// The platform's own handling of the show message would undo the placing.
void CCustomizeSheet::OnShowWindow(BOOL, UINT) {}
