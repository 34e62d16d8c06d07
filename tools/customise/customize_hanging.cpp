/*
 * Runs a property page that edits the numbered series descriptions of a hanging protocol for one
 * modality and body part, in a user's version and a site's version. Two working entries,
 * user_protocol_ and site_protocol_, are loaded for the current pair; a window of rows starting at
 * scroll_ shows one of them, depending on the tab and the use-site box. Edits go from OnCommand
 * into the entries and set modified flags, and save() stores what those flags mark. The pair must
 * not change before save() has run, since it files the entries under the current names. While
 * loading_ is set, control notices are not taken as edits.
 */
#include "tools/customise/customize_hanging.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/layout/layout_columns.h"
#include "display/layout/layout_shell.h"
#include "platform/qeb_parameters.h"
#include "port/controls/std_controls.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"
#include "tools/customise/customize_context.h"
#include "tools/dialogs/select_user_dialog.h"
#include "tools/dialogs/series_description_dialog.h"
#include "tools/main_window/main_window_base.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

const char k_default[] = "DEFAULT";
// The row lists are created without CBS_SORT, so these choices keep this order and stand ahead of
// the descriptions added later from the database.
const char* const k_mr_choices[] = {"PD AXIAL",    "PD CORONAL", "PD SAGITTAL", "T1 AXIAL",
                                    "T1 CORONAL",  "T1 SAGITTAL", "T2 AXIAL",   "T2 CORONAL",
                                    "T2 SAGITTAL", "IR AXIAL",   "IR CORONAL",  "IR SAGITTAL"};
const char* const k_cr_choices[] = {"AP", "PA", "LL", "RL", "RLD", "LLD", "RLO", "LLO"};

// A language resource's number with the text shown when that resource cannot be loaded.
struct page_text {
    uint32_t id;
    const char* fallback;
};

// A failed load is logged under the caller's name and gives the fallback, so a control still gets
// a caption.
norva_string_class text_of(const char* name, const page_text& t) {
    norva_string_class text;
    if (display_load_string(t.id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = t.fallback;
    }
    return text;
}

// The old items go first, so opening the dialog again does not double the list. Nothing is
// selected afterwards; OnSetActive does that.
void fill(HWND combo, const char* text) {
    port::win::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : customize_split_list(text))
        port::win::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

// Both rectangles come in screen coordinates, and taking off the page's corner makes them relative
// to the page. With the page at 100, 50, a control spanning 130 to 230 across gives 30 to 130.
RECT rect_in(CWnd* page, CWnd* control) {
    RECT p{}, r{};
    page->GetWindowRect(&p);
    control->GetWindowRect(&r);
    return RECT{r.left - p.left, r.top - p.top, r.right - p.left, r.bottom - p.top};
}

}  // namespace

// The map routes the tab change alone; commands are sorted in OnCommand and scrolling in
// WindowProc.
BEGIN_MESSAGE_MAP(CCustomizeHanging, port::afx::CPropertyPage)
    ON_NOTIFY(TCN_SELCHANGE, CUSTOMIZE_HP_TABS, &CCustomizeHanging::OnSelchangeTab)
END_MESSAGE_MAP()

CCustomizeHanging::CCustomizeHanging() : CPropertyPage(CUSTOMIZE_HANGING_TEMPLATE_ID) {}

CCustomizeHanging::~CCustomizeHanging() = default;

// Has to come before OnInitDialog, which applies both once. Without a font the page keeps its
// template size, whatever the scale.
void CCustomizeHanging::set_font(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

void CCustomizeHanging::set_modality_list(const char* text) {
    modality_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

void CCustomizeHanging::set_body_part_list(const char* text) {
    body_part_list_ = customize_cut_list(text, CUSTOMIZE_BODY_PART_TEXT_MAX);
}

// The controller's companion database is preferred and the display station's is the fallback. The
// answer may still be null, so callers that use it directly test it first.
norva_database_class* CCustomizeHanging::database() const {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// Points into the controller's own table, so updates made through it change what the station
// holds. Null without a controller.
Hanging_protocol* CCustomizeHanging::protocols() const {
    image_controller_class* controller = the_image_controller();
    return controller ? &controller->get_hanging_protocol_table() : nullptr;
}

int CCustomizeHanging::may_edit_site() {
    // Only a clear yes: rights that cannot be read keep the site read-only.
    access_control_base_class rights;
    return rights.check_mode_access(CUSTOMIZE_HP_SITE_MODE, CUSTOMIZE_HP_SITE_MASK) == 1 ? 1 : 0;
}

// The right is judged for the study selected on this page's screen. With no controller or no such
// study there is nothing to judge it by, and the answer is 0.
int CCustomizeHanging::may_edit_descriptions() {
    static const char name[] = "CCustomizeHanging::OnInitDialog";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen_, study) != 0 || !study) {
        norva_log_info() << name
                         << ": could not get any studies for access control check. User cannot edit series "
                            "descriptions."
                         << norva_log_eol;
        return 0;
    }
    const study_access_view_class view(*study);
    access_control_base_class rights;
    return rights.check_mode_access_for_study(CUSTOMIZE_HP_DESCRIPTIONS_MODE, &view) == 1 ? 1 : 0;
}

// The first exchange, made inside the base OnInitDialog, attaches tabs_; before that its m_hWnd
// cannot be used. Later exchanges move the three check boxes together, so reading one back reads
// the others too.
void CCustomizeHanging::DoDataExchange(port::afx::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    port::afx::DDX_Control(dx, CUSTOMIZE_HP_TABS, tabs_);
    port::afx::DDX_Check(dx, CUSTOMIZE_HP_STRICT_CR, strict_cr);
    port::afx::DDX_Check(dx, CUSTOMIZE_HP_LOCATION_PINNED, last_study_location_pinned);
    port::afx::DDX_Check(dx, CUSTOMIZE_HP_USE_SITE, use_site_protocol);
}

// Builds the rows below and beside the template's first label, which serves as row 0's label;
// labels_[0] is therefore never created. Without that label no rows exist, which is why other
// methods test m_hWnd before touching a row. site_editable_ must be settled beforehand, because it
// decides whether the read-only fields are made.
void CCustomizeHanging::make_rows() {
    CWnd* first = GetDlgItem(CUSTOMIZE_HP_FIRST_LABEL);
    if (!first) return;
    const RECT label = rect_in(this, first);
    const LONG label_height = label.bottom - label.top;
    HDC dc = GetDC(m_hWnd);
    int dpi_x = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96, dpi_y = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    TEXTMETRIC metrics{};
    HGDIOBJ before = nullptr;
    if (dc && GetFont()) before = SelectObject(dc, GetFont());
    // The tests run left to right, so the metrics are not asked for without a device context. A
    // failed or zero answer falls back to 6 pixels per character.
    if (!dc || !GetTextMetrics(dc, &metrics) || metrics.tmAveCharWidth <= 0) metrics.tmAveCharWidth = 6;
    if (dc) {
        // The earlier font goes back in before the context is released, so the page's font is not
        // left selected in it.
        if (before) SelectObject(dc, before);
        ReleaseDC(m_hWnd, dc);
    }
    if (dpi_x <= 0) dpi_x = 96;
    if (dpi_y <= 0) dpi_y = 96;
    // Sizes follow the screen's resolution: at 96 dpi the width is 96 * 8 / 3 = 256 and the height
    // 110. For a combo box this height includes the opened drop-down, not just the field.
    const LONG width = dpi_x * 8 / 3, dropped = static_cast<LONG>(dpi_y * 1.15f);
    const LONG left = label.right + 4;
    for (int r = 0; r < CUSTOMIZE_HP_ROWS; ++r) {
        // Rows stand one pixel apart. With a label 20 high at top 30, row 2 starts at 30 + 2 * 21
        // = 72.
        const LONG top = label.top + r * (label_height + 1);
        if (r > 0) {
            const RECT at{label.left, top, label.right, top + label_height};
            labels_[r].Create("", WS_CHILD | WS_VISIBLE | SS_RIGHT, at, this, CUSTOMIZE_HP_ROW_LABEL + r);
            labels_[r].SetFont(GetFont());
        }
        const RECT list{left, top, left + width, top + dropped};
        lists_[r].Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, list, this,
                         CUSTOMIZE_HP_ROW_LIST + r);
        lists_[r].SetFont(GetFont());
        // One less than the description's size, leaving room for the terminating zero.
        lists_[r].LimitText(HANGING_DESCRIPTION_SIZE - 1);
        lists_[r].SetHorizontalExtent(static_cast<UINT>(metrics.tmAveCharWidth * (HANGING_DESCRIPTION_SIZE - 1)));
        // A read-only site gets a second, hidden edit field over each list, which refresh_tab
        // swaps in on the site tab. Its height is measured from the list just made, because a
        // combo box's closed height comes from its font and not from the height asked for.
        if (!site_editable_) {
            RECT field{};
            lists_[r].GetWindowRect(&field);
            const RECT at{left, top, left + width, top + (field.bottom - field.top)};
            fields_[r].CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | ES_READONLY | ES_AUTOHSCROLL, at, this,
                                CUSTOMIZE_HP_ROW_FIELD + r);
            fields_[r].SetFont(GetFont());
        }
    }
    // The tab's body lies below the rows it holds.
    if (CWnd* tabs = GetDlgItem(CUSTOMIZE_HP_TABS))
        port::win::SetWindowPos(tabs->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The order matters: the base call creates the controls, the site right is known before make_rows,
// and the rows exist before the rescaling so that they are scaled with the rest. The tabs are
// sized last, from their scaled width. No protocol is loaded here; OnSetActive does that.
BOOL CCustomizeHanging::OnInitDialog() {
    static const char name[] = "CCustomizeHanging::OnInitDialog";
    // Filling and moving controls can send change notices; OnCommand passes them by while this is
    // set.
    loading_ = true;
    // What a cancelled opening left is dropped.
    descriptions_modified_ = options_modified_ = site_modified_ = 0;
    changed_since_open_ = false;
    scroll_ = 0;
    CPropertyPage::OnInitDialog();
    if (CWnd* list = GetDlgItem(CUSTOMIZE_HP_MODALITY_LIST)) fill(list->m_hWnd, modality_list_.text());
    if (CWnd* list = GetDlgItem(CUSTOMIZE_HP_BODY_PART_LIST)) fill(list->m_hWnd, body_part_list_.text());
    site_editable_ = may_edit_site();
    make_rows();
    norva_log_debug() << name << ": Rescaling Dialog" << norva_log_eol;
    if (font_) {
        RECT page{};
        GetWindowRect(&page);
        // Walks the page's direct children, which include the rows made above.
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
            child->SetFont(font_);
            RECT r{};
            child->GetWindowRect(&r);
            char kind[32] = "";
            GetClassName(child->m_hWnd, kind, sizeof kind);
            // A list's field keeps the height its font gave it; its drop-down
            // keeps its own.
            const bool list = strcasecmp(kind, "ComboBox") == 0;
            // The rectangle is read after SetFont, so a list's height already fits the new font
            // and scaling it again would make it too tall. Other controls scale in full: at 1.5,
            // one at 40 from the page's left and 100 wide moves to 60 and becomes 150 wide.
            const LONG height = list ? r.bottom - r.top : static_cast<LONG>((r.bottom - r.top) * scale_);
            child->MoveWindow(static_cast<int>((r.left - page.left) * scale_),
                              static_cast<int>((r.top - page.top) * scale_),
                              static_cast<int>((r.right - r.left) * scale_), static_cast<int>(height), TRUE);
        }
    }
    const struct {
        int id;
        page_text text;
    } labels[] = {{CUSTOMIZE_HP_MODALITY_FRAME, {364, "*Modality"}},
                  {CUSTOMIZE_HP_BODY_PART_FRAME, {53, "*Body part"}},
                  {CUSTOMIZE_HP_UTILIZATION_FRAME, {1610, "*Screen Utilization"}},
                  {CUSTOMIZE_HP_EDIT_DESCRIPTIONS, {3057, "*New series description"}}};
    for (const auto& l : labels)
        if (CWnd* control = GetDlgItem(l.id)) control->SetWindowText(text_of(name, l.text).text());
    // Anything but a clear 1 leaves the button disabled.
    if (CWnd* edit = GetDlgItem(CUSTOMIZE_HP_EDIT_DESCRIPTIONS)) edit->EnableWindow(may_edit_descriptions() == 1);
    if (tabs_.m_hWnd) {
        tabs_.InsertItem(0, text_of(name, {684, "*User"}).text());
        tabs_.InsertItem(1, text_of(name, {3191, "*Site"}).text());
        RECT r{};
        tabs_.GetClientRect(&r);
        RECT item{};
        tabs_.GetItemRect(0, &item);
        // Two equal tabs fill the control, each 3 pixels short of half: a client width of 300
        // gives 147.
        tabs_.SetItemSize(port::afx::CSize((r.right - r.left) / 2 - 3, item.bottom - item.top));
        tabs_.SetCurSel(0);
    }
    if (CWnd* bar = GetDlgItem(CUSTOMIZE_HP_SCROLL)) {
        // The bar's position is the protocol position shown in row 0, so it starts at 0 together
        // with scroll_.
        port::win::SetScrollRange(bar->m_hWnd, SB_CTL, 0, CUSTOMIZE_HP_SCROLL_MAX, FALSE);
        port::win::SetScrollPos(bar->m_hWnd, SB_CTL, 0, TRUE);
    }
    user_id_ = norva_string_class();
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user_id_);
    // The controller's user id comes first; the current user name stands in when there is no
    // controller or it gives an empty id. Loading and saving both use this id.
    if (user_id_.length() == 0) user_id_ = current_user_name();
    loading_ = false;
    return TRUE;
}

// Changes widths alone and never moves the body part's list or frame, from which the widths are
// reckoned. Repeated calls on each activation therefore give the same layout. All four controls
// must exist, else nothing changes.
void CCustomizeHanging::lay_out_lists() {
    CWnd* modality = GetDlgItem(CUSTOMIZE_HP_MODALITY_LIST);
    CWnd* body_part = GetDlgItem(CUSTOMIZE_HP_BODY_PART_LIST);
    CWnd* modality_frame = GetDlgItem(CUSTOMIZE_HP_MODALITY_FRAME);
    CWnd* body_part_frame = GetDlgItem(CUSTOMIZE_HP_BODY_PART_FRAME);
    if (!modality || !body_part || !modality_frame || !body_part_frame) return;
    const RECT list = rect_in(this, modality), frame = rect_in(this, modality_frame);
    const RECT other_list = rect_in(this, body_part), other_frame = rect_in(this, body_part_frame);
    const bool disabled = current_user_profile() && current_user_profile()->modality_only();
    body_part->ShowWindow(disabled ? SW_HIDE : SW_SHOW);
    body_part_frame->ShowWindow(disabled ? SW_HIDE : SW_SHOW);
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    const LONG field = list.bottom - list.top;
    if (disabled) {
        // The hidden body part controls leave their space to the modality's, which now reach to
        // the same right edges.
        modality_frame->SetWindowPos(nullptr, 0, 0, other_frame.right - frame.left, frame.bottom - frame.top, keep);
        modality->SetWindowPos(nullptr, 0, 0, other_list.right - list.left, field, keep);
        return;
    }
    // The list's inset in its frame serves as the gap everywhere. With the frame at 10, the list
    // at 18 and the other frame at 210, the margin is 8: the frame ends at 202 and the list at
    // 194.
    const LONG margin = list.left - frame.left;
    modality_frame->SetWindowPos(nullptr, 0, 0, other_frame.left - margin - frame.left, frame.bottom - frame.top,
                                 keep);
    modality->SetWindowPos(nullptr, 0, 0, other_frame.left - 2 * margin - list.left, field, keep);
}

// Just the value 1 in the profile counts as ticked, and without a profile both are 0. This sets
// the members; the boxes follow at the next UpdateData(FALSE).
void CCustomizeHanging::load_check_boxes() {
    user_display_config_class* profile = current_user_profile().get();
    strict_cr = profile && profile->strict_cr_hanging_protocols == 1 ? 1 : 0;
    last_study_location_pinned = profile && profile->last_study_location_pinned == 1 ? 1 : 0;
}

// Settles the pair first, then the layout, then loads the entries unless edits are pending, and
// finally shows them. The rows must be written last, because loading the lists empties them.
BOOL CCustomizeHanging::OnSetActive() {
    static const char name[] = "CCustomizeHanging::OnSetActive";
    loading_ = true;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_HP_MODALITY_LIST))
        if (customize_select_name(list->m_hWnd, modality_.text()) < 0) {
            // By its declared contract the selection fails for an empty list alone; the pair then
            // still gets a usable name to load by.
            modality_ = k_default;
            customize_select_name(list->m_hWnd, k_default);
        }
    // A profile that keeps modalities alone has its protocols under the DEFAULT body part, so
    // another body part kept from before must not be used.
    if (current_user_profile() && current_user_profile()->modality_only()) body_part_ = k_default;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_HP_BODY_PART_LIST))
        if (customize_select_name(list->m_hWnd, body_part_.text()) < 0) {
            body_part_ = k_default;
            customize_select_name(list->m_hWnd, k_default);
        }
    lay_out_lists();
    // Coming back to the page keeps what was edited on it.
    if (!descriptions_modified_ && !options_modified_) {
        load_check_boxes();
        initialize_controls_to_current_modality(user_id_.text());
        load_site_protocol();
    }
    UpdateData(FALSE);
    refresh_tab();
    loading_ = false;
    // Where the rows and the tabs lie in the sheet, for the user's pointer.
    RECT sheet{}, row{}, next{}, tab{};
    if (CWnd* parent = GetParent()) parent->GetWindowRect(&sheet);
    if (lists_[0].m_hWnd) lists_[0].GetWindowRect(&row);
    if (lists_[1].m_hWnd) lists_[1].GetWindowRect(&next);
    if (tabs_.m_hWnd) tabs_.GetItemRect(1, &tab);
    // GetItemRect answers in the tab control's own coordinates, so the control's corner is added
    // to reach the sheet's.
    RECT tabs_at{};
    if (tabs_.m_hWnd) tabs_.GetWindowRect(&tabs_at);
    norva_log_debug() << name << ": " << modality_.text() << ", " << body_part_.text() << " row 0 at "
                      << row.left - sheet.left << ", " << row.top - sheet.top << " (" << (row.right - row.left)
                      << " x " << (row.bottom - row.top) << ") every " << next.top - row.top << ", site tab at " << tabs_at.left + tab.left - sheet.left
                      << ", " << tabs_at.top + tab.top - sheet.top << " in the sheet, first empty row "
                      << first_empty_row() << norva_log_eol;
    return CPropertyPage::OnSetActive();
}

// Tries the user's own protocol, then the site's, then blanks. The site's is also read into
// user_protocol_, so the user's working entry starts from it. has_protocol_ becomes 1 when either
// was found, and use_site_protocol is set whenever the user's own was not.
void CCustomizeHanging::initialize_controls_to_current_modality(const char* user_id) {
    static const char name[] = "CCustomizeHanging::initialize_controls_to_current_modality";
    Hanging_protocol* hp = protocols();
    norva_database_class* db = database();
    if (hp && hp->get_modality_hanging_protocol(modality_.text(), body_part_.text(), db, user_id, user_protocol_) ==
                  0) {
        has_protocol_ = 1;
        use_site_protocol = 0;
    } else {
        norva_log_info() << name << ": Couldn't get user's HP, go to find site's HP" << norva_log_eol;
        use_site_protocol = 1;
        if (hp && hp->get_site_hanging_protocol(modality_.text(), body_part_.text(), db, user_protocol_) == 0) {
            has_protocol_ = 1;
        } else {
            has_protocol_ = 0;
            norva_log_info() << name << ": Couldn't get site's HP" << norva_log_eol;
            // Clears each position, so that the pair shown before leaves no descriptions behind in
            // this one.
            for (int32_t p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p) user_protocol_.set_description(p, "");
        }
    }
    // Loading a pair stores nothing: only edits do.
    if (m_hWnd) CheckDlgButton(CUSTOMIZE_HP_USE_SITE, use_site_protocol ? BST_CHECKED : BST_UNCHECKED);
    // The choices depend on the modality. Resetting the lists also wipes the text in their fields,
    // so callers run refresh_tab afterwards.
    load_combos();
}

// Keeps the site's protocol in its own entry, apart from the user's, for the site tab and for the
// use-site box. Without a table or a stored protocol it is blanked, so no other pair's texts stay
// in it.
void CCustomizeHanging::load_site_protocol() {
    Hanging_protocol* hp = protocols();
    if (!hp || hp->get_site_hanging_protocol(modality_.text(), body_part_.text(), database(), site_protocol_) != 0)
        for (int32_t p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p) site_protocol_.set_description(p, "");
    load_combos();
}

// Fixed choices exist for MR and CR, compared without regard to case; other modalities offer what
// the database holds and nothing more.
void CCustomizeHanging::load_combos() {
    clear_series_combos();
    if (strcasecmp(modality_.text(), "MR") == 0)
        load_mr_series_descriptions();
    else if (strcasecmp(modality_.text(), "CR") == 0)
        load_cr_views();
    load_combos_from_database(database(), modality_.text());
}

void CCustomizeHanging::clear_series_combos() {
    for (auto& list : lists_)
        if (list.m_hWnd) port::win::SendMessage(list.m_hWnd, CB_RESETCONTENT, 0, 0);
}

void CCustomizeHanging::load_mr_series_descriptions() {
    for (auto& list : lists_)
        if (list.m_hWnd)
            for (const char* choice : k_mr_choices) list.AddString(choice);
}

void CCustomizeHanging::load_cr_views() {
    for (auto& list : lists_)
        if (list.m_hWnd)
            for (const char* choice : k_cr_choices) list.AddString(choice);
}

// Adds the site's stored descriptions for the modality to every row's list. Without a database, or
// when the query fails, the lists keep the fixed choices they already have.
void CCustomizeHanging::load_combos_from_database(norva_database_class* db, const char* modality) {
    static const char name[] = "CCustomizeHanging::load_combos_from_database";
    if (!db) return;
    odbc_stmt_class stmt(db->get_dbc());
    // The modality is a bound value, whatever it holds.
    if (qeb_execute(db, stmt, "select series_description from norva_site_series_description where modality = ? "
                    "order by series_description",
                    {qeb_text_value(modality)}) != 0) {
        norva_log_error() << name << ": error executing SQL for hanging protocol series descriptions"
                          << norva_log_eol;
        return;
    }
    layout_text_column<HANGING_DESCRIPTION_SIZE> description;
    if (description.bind(stmt, 1) != 0) {
        norva_log_error() << name << ": could not bind series description" << norva_log_eol;
    } else {
        for (;;) {
            // Cleared before each fetch, so a row that leaves the buffer unwritten reads as empty
            // and is skipped instead of repeating the last description.
            description.clear();
            // The end of the rows and a failed fetch both stop the loop; descriptions added so far
            // stay.
            if (qeb_fetch_row(name, stmt) <= 0) break;
            if (!*description.value()) continue;
            for (auto& list : lists_)
                if (list.m_hWnd) list.AddString(description.value());
        }
    }
    if (stmt.close() != 0) norva_log_error() << name << ": could not close stmt" << norva_log_eol;
}

// Writes a row's text without its being taken for an edit. The earlier flag is put back instead of
// false, because this also runs inside longer loads that must stay guarded.
void CCustomizeHanging::set_row_text(HWND control, const char* text) {
    const bool was = loading_;
    loading_ = true;
    port::win::SetWindowText(control, text);
    loading_ = was;
}

// Row r shows position scroll_ + r, labelled from one: with scroll_ at 3, row 0 shows position 3
// as "4". There is no bound check here, so the largest scroll plus the rows must not exceed
// HANGING_PROTOCOL_POSITIONS.
void CCustomizeHanging::show_user_rows() {
    for (int32_t r = 0; r < CUSTOMIZE_HP_ROWS; ++r) {
        const int32_t p = scroll_ + r;
        const int id = r == 0 ? CUSTOMIZE_HP_FIRST_LABEL : CUSTOMIZE_HP_ROW_LABEL + r;
        if (CWnd* label = GetDlgItem(id)) label->SetWindowText(std::to_string(p + 1).c_str());
        if (lists_[r].m_hWnd) set_row_text(lists_[r].m_hWnd, user_protocol_.series_description[p]);
    }
}

// Shows the site's entry on either tab. The read-only fields are used on the site tab alone; on
// the user tab the site's rows go into the editable lists even for a read-only site, since an edit
// there makes a protocol of the user's own.
void CCustomizeHanging::show_site_rows(bool site_tab) {
    for (int32_t r = 0; r < CUSTOMIZE_HP_ROWS; ++r) {
        const int32_t p = scroll_ + r;
        const int id = r == 0 ? CUSTOMIZE_HP_FIRST_LABEL : CUSTOMIZE_HP_ROW_LABEL + r;
        if (CWnd* label = GetDlgItem(id)) label->SetWindowText(std::to_string(p + 1).c_str());
        HWND into = site_tab && !site_editable_ ? fields_[r].m_hWnd : lists_[r].m_hWnd;
        if (into) set_row_text(into, site_protocol_.series_description[p]);
    }
}

// Rewrites the visible rows from the working entries, so those entries must hold the latest edits
// before this is called. With no tab selected nothing changes; with no tab control the user's tab
// is assumed.
void CCustomizeHanging::refresh_tab() {
    const int tab = tabs_.m_hWnd ? tabs_.GetCurSel() : 0;
    if (tab != 0 && tab != 1) return;
    if (CWnd* copy = GetDlgItem(CUSTOMIZE_HP_COPY_FROM_USER)) copy->EnableWindow(tab == 0);
    // The fields exist just for a read-only site; with an editable one the lists serve both tabs
    // and stay visible.
    if (!site_editable_)
        for (int r = 0; r < CUSTOMIZE_HP_ROWS; ++r) {
            if (fields_[r].m_hWnd) fields_[r].ShowWindow(tab == 1 ? SW_SHOW : SW_HIDE);
            if (lists_[r].m_hWnd) lists_[r].ShowWindow(tab == 1 ? SW_HIDE : SW_SHOW);
        }
    if (tab == 1)
        show_site_rows(true);
    else if (use_site_protocol)
        show_site_rows(false);
    else
        show_user_rows();
}

void CCustomizeHanging::OnSelchangeTab(NMHDR*, LRESULT* result) {
    refresh_tab();
    if (result) *result = 0;
}

// Works out the new first position from the scroll code and redraws the rows. Codes not listed,
// such as the end of scrolling, change nothing.
void CCustomizeHanging::OnVScroll(UINT code, UINT position) {
    int32_t at = scroll_;
    switch (code) {
        case SB_LINEUP: at -= 1; break;
        case SB_LINEDOWN: at += 1; break;
        case SB_PAGEUP: at -= CUSTOMIZE_HP_ROWS; break;
        case SB_PAGEDOWN: at += CUSTOMIZE_HP_ROWS; break;
        case SB_TOP: at = 0; break;
        case SB_BOTTOM: at = CUSTOMIZE_HP_SCROLL_MAX; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: at = static_cast<int32_t>(position); break;
        default: return;
    }
    // Keeps the position in range whatever the step: a line up from 0 gives -1 and becomes 0.
    scroll_ = at < 0 ? 0 : at > CUSTOMIZE_HP_SCROLL_MAX ? CUSTOMIZE_HP_SCROLL_MAX : at;
    // A scroll bar control does not keep its thumb where it was dragged; its owner has to set the
    // position.
    if (CWnd* bar = GetDlgItem(CUSTOMIZE_HP_SCROLL)) port::win::SetScrollPos(bar->m_hWnd, SB_CTL, scroll_, TRUE);
    refresh_tab();
}

// The low word carries the scroll code and the high word the thumb's position. The bar's handle is
// not looked at, so a vertical scroll message from another control would move the rows too.
LRESULT CCustomizeHanging::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_VSCROLL) {
        OnVScroll(static_cast<UINT>(w & 0xFFFF), static_cast<UINT>((w >> 16) & 0xFFFF));
        return 0;
    }
    return CPropertyPage::WindowProc(message, w, l);
}

norva_string_class CCustomizeHanging::selected(int id) const { return customize_selected_text(*this, id); }

// Stores pending description edits before another pair is loaded over them. It must run while
// modality_ and body_part_ still name the old pair, because save() takes its keys from them.
void CCustomizeHanging::leave_pair() {
    static const char name[] = "CCustomizeHanging::leave_pair";
    if (descriptions_modified_ && save() != 0)
        norva_log_error() << name << ": the edits of " << modality_.text() << ", " << body_part_.text()
                          << " could not be stored" << norva_log_eol;
}

// The new choice is read, the old pair is stored, and only then do the names change. A new
// modality starts again at the DEFAULT body part, and no selection counts as DEFAULT.
void CCustomizeHanging::on_modality_changed() {
    const norva_string_class chosen = selected(CUSTOMIZE_HP_MODALITY_LIST);
    leave_pair();
    modality_ = chosen.length() ? chosen : norva_string_class(k_default);
    body_part_ = k_default;
    // Reselecting the body part and refilling the rows must not come back through OnCommand as the
    // user's doing.
    loading_ = true;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_HP_BODY_PART_LIST)) customize_select_name(list->m_hWnd, k_default);
    initialize_controls_to_current_modality(user_id_.text());
    load_site_protocol();
    refresh_tab();
    loading_ = false;
}

// The same order as for the modality: the old pair is stored under its own names before body_part_
// changes.
void CCustomizeHanging::on_body_part_changed() {
    const norva_string_class chosen = selected(CUSTOMIZE_HP_BODY_PART_LIST);
    leave_pair();
    body_part_ = chosen.length() ? chosen : norva_string_class(k_default);
    loading_ = true;
    initialize_controls_to_current_modality(user_id_.text());
    load_site_protocol();
    refresh_tab();
    loading_ = false;
}

// Takes an edit of a visible row into the entry shown. With scroll_ at 2, row 1 is position 3,
// labelled 4. Text equal to what the entry holds returns early, so a notice without a change
// neither marks the page modified nor makes a user's copy of the site's protocol.
void CCustomizeHanging::on_row_changed(int32_t row, const char* text) {
    if (row < 0 || row >= CUSTOMIZE_HP_ROWS || !text) return;
    const int32_t p = scroll_ + row;
    const int tab = tabs_.m_hWnd ? tabs_.GetCurSel() : 0;
    if (tab == 1) {
        // A read-only site takes no edits, whatever reaches its hidden rows.
        if (!site_editable_) return;
        if (norva_string_class(text) == norva_string_class(site_protocol_.series_description[p])) return;
        // Both flags are needed: save() enters its protocol part on descriptions_modified_ and
        // writes the site's entry there on site_modified_.
        descriptions_modified_ = site_modified_ = 1;
        site_protocol_.set_description(p, text);
    } else {
        // Shown the site's rows, the user edits those.
        const hanging_protocol_entry& shown = use_site_protocol ? site_protocol_ : user_protocol_;
        if (norva_string_class(text) == norva_string_class(shown.series_description[p])) return;
        // The whole site protocol is copied before the one change, so the user keeps the other
        // rows he was looking at. With A, B, C shown and the second changed to X, his own becomes
        // A, X, C.
        if (use_site_protocol)
            for (int32_t q = 0; q < HANGING_PROTOCOL_POSITIONS; ++q)
                user_protocol_.set_description(q, site_protocol_.series_description[q]);
        descriptions_modified_ = 1;
        use_site_protocol = 0;
        // The box must agree with the member, because a later UpdateData(TRUE) reads the member
        // back from it.
        CheckDlgButton(CUSTOMIZE_HP_USE_SITE, BST_UNCHECKED);
        user_protocol_.set_description(p, text);
    }
    changed_since_open_ = true;
    SetModified(TRUE);
}

// The boxes are read into the members at once, so a later UpdateData(FALSE) writes back the user's
// choice and not the old one.
void CCustomizeHanging::on_option_clicked() {
    SetModified(TRUE);
    UpdateData(TRUE);
    options_modified_ = 1;
    changed_since_open_ = true;
}

// The box decides which entry save() stores for the user, so a click counts as a change of
// descriptions even when no text was edited. The rows are switched to the other entry straight
// away.
void CCustomizeHanging::on_use_site_protocol_clicked() {
    SetModified(TRUE);
    UpdateData(TRUE);
    refresh_tab();
    descriptions_modified_ = 1;
    changed_since_open_ = true;
}

void CCustomizeHanging::run_series_description_dialog() {
    series_description_dialog_class_nt dialog(this);
    dialog.DoModal();
}

// Reloading happens however the dialog was closed. It wipes the row fields, and refresh_tab writes
// them again from the working entries.
void CCustomizeHanging::on_edit_series_descriptions_clicked() {
    run_series_description_dialog();
    // The new descriptions join the lists; the rows keep their edits.
    loading_ = true;
    load_combos();
    refresh_tab();
    loading_ = false;
}

void CCustomizeHanging::report_failure(const char* text) {
    static const char name[] = "CCustomizeHanging::OnCopyFromUserClicked";
    const norva_string_class title = text_of(name, {3044, "Error"});
    const norva_string_class button = text_of(name, {402, "Ok"});
    messagebox_class box(this);
    box.show(0, MESSAGE_ICON_ERROR, button.text(), "", text, title.text());
}

// Answers 0 with the choice, or 1 when the dialog was not ended with OK. The choice comes back
// through set_chosen_user and get_chosen_user, so it is emptied first to keep an earlier one from
// being taken for this one.
int CCustomizeHanging::choose_user(const std::vector<std::string>& users, std::string& chosen) {
    select_user_dialog_class_nt dialog(this);
    dialog.set_font(font_, scale_);
    set_chosen_user("");
    for (const std::string& user : users) dialog.add_user(user.c_str());
    chosen.clear();
    if (dialog.DoModal() != IDOK) return 1;
    chosen = get_chosen_user();
    return 0;
}

// Lists the other users with a protocol for the modality and copies the chosen one's rows into the
// user's working entry; nothing is stored yet. Returns 0 when done or cancelled and -1 when the
// database part fails.
int CCustomizeHanging::OnCopyFromUserClicked() {
    static const char name[] = "CCustomizeHanging::OnCopyFromUserClicked";
    const char statement[] = "select distinct user_id from norva_display_hanging_protocol where modality = ?";
    const page_text failure{5402,
                            "An error occurred searching user hanging protocol or database schema is incompatible"};
    norva_database_class* db = database();
    std::vector<std::string> users;
    {
        if (!db) {
            norva_log_error() << name << ": could not execute statement: " << statement << norva_log_eol;
            report_failure(text_of(name, failure).text());
            return -1;
        }
        odbc_stmt_class stmt(db->get_dbc());
        if (qeb_execute(db, stmt, statement, {qeb_text_value(modality_.text())}) != 0) {
            norva_log_error() << name << ": could not execute statement: " << statement << norva_log_eol;
            report_failure(text_of(name, failure).text());
            return -1;
        }
        layout_text_column<HANGING_DESCRIPTION_SIZE> user;
        if (user.bind(stmt, 1) != 0) {
            norva_log_error() << name << ": could not bind statement" << norva_log_eol;
            stmt.close();
            report_failure(text_of(name, failure).text());
            return -1;
        }
        for (;;) {
            user.clear();
            if (qeb_fetch_row(name, stmt) <= 0) break;
            // Blank ids and the user's own, compared without regard to case, are left out.
            if (*user.value() && strcasecmp(user.value(), user_id_.text()) != 0) users.push_back(user.value());
        }
        if (stmt.close() != 0) {
            norva_log_error() << name << ": could not close stmt" << norva_log_eol;
            return -1;
        }
    }
    std::string chosen;
    // The statement's block has ended by now, so no query stays open while the dialog waits for
    // the user.
    if (choose_user(users, chosen) != 0) return 0;
    if (!chosen.empty()) {
        // Read aside: the station's table stays its own user's.
        std::unique_ptr<Hanging_protocol> other(new Hanging_protocol);
        // Read into an entry of its own, so a failed read leaves the user's rows as they were.
        std::unique_ptr<hanging_protocol_entry> entry(new hanging_protocol_entry);
        if (other->get_modality_hanging_protocol(modality_.text(), body_part_.text(), db, chosen.c_str(), *entry) ==
            0) {
            for (int32_t p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p)
                user_protocol_.set_description(p, entry->series_description[p]);
            // A copy is an edit: OK stores it.
            descriptions_modified_ = 1;
            changed_since_open_ = true;
            SetModified(TRUE);
            norva_log_info() << name << ": the protocol of " << chosen << " for " << modality_.text() << ", "
                             << body_part_.text() << " copied" << norva_log_eol;
        } else {
            // Possible because the list was made by modality alone: a user on it may have
            // protocols for other body parts and none for this one.
            norva_log_info() << name << ": " << chosen << " has no protocol for " << modality_.text() << ", "
                             << body_part_.text() << norva_log_eol;
        }
    }
    // The page turns to the user's own rows, also when the chosen user had no protocol for the
    // pair. The exchange unticks the box to match.
    use_site_protocol = 0;
    UpdateData(FALSE);
    loading_ = true;
    refresh_tab();
    loading_ = false;
    return 0;
}

// Stores descriptions and options as two separate parts, each behind its own flag, and returns 0
// also when there is nothing to do. The first failure returns -1 with that part's flag still set,
// so the next call tries it again.
int CCustomizeHanging::save() {
    static const char name[] = "CCustomizeHanging::save";
    if (descriptions_modified_) {
        Hanging_protocol* hp = protocols();
        norva_database_class* db = database();
        if (!hp) {
            norva_log_error() << name << ": Unable to update hanging protocol" << norva_log_eol;
            return -1;
        }
        // The pair the rows were loaded for, whatever the lists show now.
        const char* modality = modality_.text();
        const char* body_part = body_part_.text();
        user_protocol_.set_key(modality, body_part);
        if (site_modified_) {
            site_protocol_.set_key(modality, body_part);
            // The entry goes into the table before the write, because the write is given the
            // pair's names and not the entry itself.
            if (hp->update_site_hanging_protocol(site_protocol_) != 0) {
                norva_log_error() << name << ": Unable to update hanging protocol" << norva_log_eol;
                return -1;
            }
            if (hp->write_site_hanging_protocol(db, modality, body_part) != 0) {
                norva_log_error() << name << ": Unable to write hanging protocol" << norva_log_eol;
                return -1;
            }
            // Cleared as soon as the site's part is written, so a failure in the user's part below
            // does not make the next try write the site again.
            site_modified_ = 0;
        }
        // With the use-site box ticked, the site's rows are what gets stored under the user's id.
        hanging_protocol_entry& stored = use_site_protocol ? site_protocol_ : user_protocol_;
        if (hp->update_modality_hanging_protocol(stored) != 0) {
            norva_log_error() << name << ": Unable to update hanging protocol" << norva_log_eol;
            return -1;
        }
        int rc = 0;
        if (stored.is_empty()) {
            // Emptied: a protocol keeps a row of its own; none had nothing to clear.
            if (has_protocol_) rc = hp->write_empty_modality_hanging_protocol(db, user_id_.text(), modality, body_part);
        } else {
            rc = hp->write_modality_hanging_protocol(db, user_id_.text(), modality, body_part);
        }
        if (rc != 0) {
            norva_log_error() << name << ": Unable to write hanging protocol" << norva_log_eol;
            return -1;
        }
        descriptions_modified_ = 0;
        // From now on there is something to clear: if the user later empties these rows, the empty
        // protocol is written instead of being passed over.
        if (!stored.is_empty()) has_protocol_ = 1;
        norva_log_info() << name << ": the protocol of " << user_id_.text() << " for " << modality << ", "
                         << body_part << " stored" << norva_log_eol;
    }
    if (options_modified_) {
        user_display_config_class* profile = current_user_profile().get();
        if (!profile) {
            norva_log_error() << name << ": no user profile, the options are not stored" << norva_log_eol;
            return -1;
        }
        // Without a window there are no boxes to read, and the members stand as they are.
        if (m_hWnd) UpdateData(TRUE);
        // Any non-zero state is stored as 1, the one value load_check_boxes takes as ticked.
        profile->strict_cr_hanging_protocols = strict_cr ? 1 : 0;
        profile->last_study_location_pinned = last_study_location_pinned ? 1 : 0;
        if (profile->save_user_info_to_database(database(), user_id_.text()) != 0) {
            norva_log_error() << name << ": Unable to write the profile's options" << norva_log_eol;
            return -1;
        }
        options_modified_ = 0;
    }
    return 0;
}

// FALSE tells the sheet that the page did not accept the changes. The flags save() left set and
// the re-enabled Apply button let the user try again.
BOOL CCustomizeHanging::OnApply() {
    if (save() != 0) {
        report_failure("The hanging protocol could not be stored; Apply tries again.");
        SetModified(TRUE);
        return FALSE;
    }
    SetModified(FALSE);
    return TRUE;
}

// After a successful OnApply the flags are clear and save() has nothing to do. On a failure here
// the page stays marked as modified.
void CCustomizeHanging::OnOK() {
    if (save() != 0) return;
    SetModified(FALSE);
}

// The low word holds the control's id and the high word its notice. During a load everything goes
// straight to the base class. The pair, box and button notices end here, while row notices are
// taken and then passed on as well.
BOOL CCustomizeHanging::OnCommand(WPARAM w, LPARAM l) {
    const int id = LOWORD(w), code = HIWORD(w);
    if (!loading_) {
        if (code == CBN_SELCHANGE && id == CUSTOMIZE_HP_MODALITY_LIST) {
            on_modality_changed();
            return TRUE;
        }
        if (code == CBN_SELCHANGE && id == CUSTOMIZE_HP_BODY_PART_LIST) {
            on_body_part_changed();
            return TRUE;
        }
        if (id >= CUSTOMIZE_HP_ROW_LIST && id < CUSTOMIZE_HP_ROW_LIST + CUSTOMIZE_HP_ROWS &&
            (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
            const int row = id - CUSTOMIZE_HP_ROW_LIST;
            if (code == CBN_EDITCHANGE) {
                // Matches the limit set in make_rows: at most one character less than the size,
                // plus the terminating zero.
                char text[HANGING_DESCRIPTION_SIZE] = "";
                lists_[row].GetWindowText(text, sizeof text);
                on_row_changed(row, text);
            } else {
                // When CBN_SELCHANGE arrives, the edit field still shows the old text, so the new
                // one is taken from the list's selected item. A negative index means no selection
                // and is ignored.
                const int at = static_cast<int>(port::win::SendMessage(lists_[row].m_hWnd, CB_GETCURSEL, 0, 0));
                if (at >= 0) on_row_changed(row, customize_item_text(lists_[row].m_hWnd, at).c_str());
            }
        }
        if (code == BN_CLICKED && (id == CUSTOMIZE_HP_STRICT_CR || id == CUSTOMIZE_HP_LOCATION_PINNED)) {
            on_option_clicked();
            return TRUE;
        }
        if (code == BN_CLICKED && id == CUSTOMIZE_HP_USE_SITE) {
            on_use_site_protocol_clicked();
            return TRUE;
        }
        if (code == BN_CLICKED && id == CUSTOMIZE_HP_EDIT_DESCRIPTIONS) {
            on_edit_series_descriptions_clicked();
            return TRUE;
        }
        if (code == BN_CLICKED && id == CUSTOMIZE_HP_COPY_FROM_USER) {
            OnCopyFromUserClicked();
            return TRUE;
        }
    }
    return CPropertyPage::OnCommand(w, l);
}

// Looks at the visible rows alone and answers with a row, not a position: with scroll_ at 4 and
// position 5 the first empty one, the answer is 1. The use-site box picks the entry, not the tab.
// Returns -1 when the visible rows are all filled.
int32_t CCustomizeHanging::first_empty_row() const {
    const hanging_protocol_entry& shown = use_site_protocol ? site_protocol_ : user_protocol_;
    for (int32_t r = 0; r < CUSTOMIZE_HP_ROWS; ++r)
        if (!shown.series_description[scroll_ + r][0]) return r;
    return -1;
}

// Reads the text on the screen, not the working entry: from the read-only field when it exists and
// is visible, else from the list. A row out of range or without a window gives an empty text.
std::string CCustomizeHanging::row_text(int32_t row) {
    if (row < 0 || row >= CUSTOMIZE_HP_ROWS) return std::string();
    CWnd& shown = fields_[row].m_hWnd && fields_[row].IsWindowVisible() ? static_cast<CWnd&>(fields_[row])
                                                                        : static_cast<CWnd&>(lists_[row]);
    char text[HANGING_DESCRIPTION_SIZE + 1] = "";
    if (shown.m_hWnd) shown.GetWindowText(text, sizeof text);
    return text;
}
