/*
 * Lets the user edit, for each pair of modality and body part, a toolbar of screen formats, two
 * startup modes, series regrouping and two scopes, and holds the edits until Apply. The edited
 * pairs fill the first count_ places of entries_, and the place at count_ is a scratch slot for a
 * pair that is shown but not yet edited. A choice in the lists runs SetupModifiedToolbar, which
 * finds the pair or loads it into the slot and sets current_; the handlers then write to that
 * entry and raise its toolbar's modified flag. That flag decides whether the slot joins the edited
 * pairs when the choice changes or Apply comes. The fonts, lists and pictures must be set before
 * OnInitDialog, which uses them to fill the page.
 */
#include "tools/customise/customize_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/user_profile.h"
#include "tools/customise/customize_context.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/bitmap_colour.h"
#include "tools/toolbars/multibutton.h"
#include "tools/toolbars/toolbar_drag_drop.h"

using namespace port::win;
using port::afx::CPoint;
using port::afx::CWnd;

namespace {

const char k_default[] = "DEFAULT";

// Pixels of this colour in a button's face become transparent in the image list.
const COLORREF k_mask = RGB(0, 255, 255);
const int32_t k_toolbar_gap = 40;
// Carries the control id in WPARAM and the new state in LPARAM; OnButtonState receives it.
const UINT k_button_state_message = WM_USER + 500;

// When body parts are off, pairs are filed under the body part "DEFAULT", whatever the second list
// shows.
bool modality_only() { return customize_body_part_disabled(); }

// The fallback is shown when the string can't be loaded, so a missing language resource costs a
// log line and not the label.
void set_text(CWnd* page, int id, uint32_t text_id, const char* fallback) {
    static const char name[] = "CCustomizeScreen::OnInitDialog";
    norva_string_class text;
    if (display_load_string(text_id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    if (CWnd* control = page->GetDlgItem(id)) control->SetWindowText(text.text());
}

// A missing control reads as not checked, so OnScopeClicked would then take the series scope.
bool checked(CWnd* page, int id) {
    CWnd* control = page->GetDlgItem(id);
    return control && port::win::SendMessage(control->m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void check(CWnd* page, int id, bool flag) {
    if (CWnd* control = page->GetDlgItem(id))
        port::win::SendMessage(control->m_hWnd, BM_SETCHECK, flag ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A new size x size copy of a bitmap, stretched; null when none can be made.
HBITMAP scaled_copy(HBITMAP from, int32_t size) {
    // The caller owns the bitmap returned and must delete it.
    BITMAP info{};
    if (!from || !GetObject(from, sizeof info, &info)) return HBITMAP();
    HBITMAP to = screen_compatible_bitmap(size, size);
    if (!to) return HBITMAP();
    HDC source = CreateCompatibleDC(HDC()), target = CreateCompatibleDC(HDC());
    HGDIOBJ old_source = SelectObject(source, from), old_target = SelectObject(target, to);
    StretchBlt(target, 0, 0, size, size, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // Both bitmaps leave their contexts before these are deleted: a bitmap still selected into a
    // context can't be added to an image list.
    SelectObject(source, old_source);
    SelectObject(target, old_target);
    DeleteDC(source);
    DeleteDC(target);
    return to;
}

}  // namespace

using port::afx::CPropertyPage;
IMPLEMENT_DYNCREATE(CCustomizeScreen, CPropertyPage)

BEGIN_MESSAGE_MAP(CCustomizeScreen, port::afx::CPropertyPage)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_MODALITY_LIST, &CCustomizeScreen::OnSelchangeCombo)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_BODY_PART_LIST, &CCustomizeScreen::OnSelchangeCombo)
    ON_NOTIFY(LVN_BEGINDRAG, CUSTOMIZE_FORMAT_PICTURES, &CCustomizeScreen::OnBegindragFormats)
    ON_MESSAGE(k_button_state_message, &CCustomizeScreen::OnButtonState)
    ON_BN_CLICKED(CUSTOMIZE_WINDOW_LEVEL_SERIES, &CCustomizeScreen::OnScopeClicked)
    ON_BN_CLICKED(CUSTOMIZE_WINDOW_LEVEL_IMAGE, &CCustomizeScreen::OnScopeClicked)
    ON_BN_CLICKED(CUSTOMIZE_MAGNIFY_SERIES, &CCustomizeScreen::OnScopeClicked)
    ON_BN_CLICKED(CUSTOMIZE_MAGNIFY_IMAGE, &CCustomizeScreen::OnScopeClicked)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(TOOLBAR_EDITED_MESSAGE, &CCustomizeScreen::OnToolbarEdited)
END_MESSAGE_MAP()

CCustomizeScreen::CCustomizeScreen() : CPropertyPage(CUSTOMIZE_SCREEN_TEMPLATE) {}

// Toolbar windows belong to the entries and not to the page's child windows, so they are destroyed
// here one by one; an entry whose toolbar was never shown may have none.
CCustomizeScreen::~CCustomizeScreen() {
    for (customize_screen_entry& e : entries_)
        if (e.toolbar->m_hWnd) e.toolbar->DestroyWindow();
    norva_ref_list_clear<button_details>(descriptions_);
}

// Only stored here; OnInitDialog applies both, so a call after the page is created changes nothing
// on it.
void CCustomizeScreen::set_font(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// Kept as one text until OnInitDialog splits it into the combo box, so it has to be set before the
// page is created.
void CCustomizeScreen::set_modality_list(const char* text) {
    modality_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

void CCustomizeScreen::set_body_part_list(const char* text) {
    body_part_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

// Rebuilds the descriptions and their pictures together: each description adds exactly one
// picture, so a description's position in the list is also its image index, which OnInitDialog
// relies on. Returns 1 on success, also for a null list, which leaves both empty. Returns 0 at the
// first picture that fails, with the rest not taken over.
int CCustomizeScreen::set_screen_format_details(button_details_list* descriptions, int32_t size) {
    static const char name[] = "CCustomizeScreen::set_screen_format_details";
    norva_ref_list_clear<button_details>(descriptions_);
    picture_size_ = size;
    pictures_.DeleteImageList();
    pictures_.Create(size, size, ILC_COLOR16 | ILC_MASK, 8, 10);
    if (!descriptions) return 1;
    norva_iterator_class it(*descriptions);
    while (it.next()) {
        button_details* d = norva_ref_list_element<button_details>(it.node());
        norva_ref_list_push_back(descriptions_, d);
        HBITMAP copy = scaled_copy(HBITMAP(d->state_faces[0]), size);
        const int added = copy ? pictures_.Add(copy, k_mask) : -1;
        // The image list keeps its own copy of the pixels, so the scaled bitmap is deleted whether
        // or not the add succeeded.
        if (copy) DeleteObject(copy);
        if (added < 0) {
            norva_log_error() << name << ": Error getting Object from handle" << norva_log_eol;
            return 0;
        }
    }
    return 1;
}

// The reference holds only until entries_ next grows or is erased from, since the vector may then
// move its elements.
customize_screen_entry& CCustomizeScreen::slot(int32_t i) {
    // Entries grow as the user edits more pairs before an Apply.
    while (static_cast<int32_t>(entries_.size()) <= i) entries_.emplace_back();
    return entries_[static_cast<size_t>(i)];
}

// Null before the first successful setup and after one that found no toolbar, so callers must test
// it.
customize_screen_entry* CCustomizeScreen::current_entry() {
    return current_ >= 0 && current_ < static_cast<int32_t>(entries_.size()) ? &entries_[static_cast<size_t>(current_)]
                                                                             : nullptr;
}

norva_string_class CCustomizeScreen::selected_text(int id) { return customize_selected_text(*this, id); }

// Makes the pair chosen in the lists the current entry. An edited pair is taken up again with its
// edits; any other is loaded into the slot at count_, over the unedited pair that was there.
// Callers must therefore raise count_ first if the slot holds edits worth keeping. Returns 0 when
// there is no handler, toolbar or toolbar window, otherwise 1.
int CCustomizeScreen::SetupModifiedToolbar() {
    static const char name[] = "CCustomizeScreen::SetupModifiedToolbar";
    norva_log_debug() << name << ": SetupModifiedToolbar - Begin" << norva_log_eol;
    const norva_string_class modality = selected_text(CUSTOMIZE_MODALITY_LIST);
    const norva_string_class body_part =
        modality_only() ? norva_string_class(k_default) : selected_text(CUSTOMIZE_BODY_PART_LIST);
    // Cleared first, so that a lookup that fails below leaves no current entry rather than the
    // previous pair's.
    current_ = -1;
    // Only the edited pairs are searched. The slot at count_ is left out, so an unedited pair is
    // read afresh from the handler each time.
    for (int32_t i = 0; i < count_ && i < static_cast<int32_t>(entries_.size()); ++i) {
        const customize_screen_entry& e = entries_[static_cast<size_t>(i)];
        if (e.modality == modality && e.body_part == body_part) current_ = i;
    }
    if (current_ < 0) {
        if (!handler_) return 0;
        bool local = false;
        toolbar_dialog_class* found = handler_->get_screen_format_toolbar(modality, body_part);
        // The search widens in steps: the pair itself, then the modality's "DEFAULT", then
        // "DEFAULT" for both. For CT and CHEST that is CT/CHEST, CT/DEFAULT, DEFAULT/DEFAULT. The
        // local flag stays set for the last two, as the toolbar is then borrowed from another
        // pair.
        if (!found) {
            found = handler_->get_screen_format_toolbar(modality, k_default);
            local = true;
        }
        if (!found) found = handler_->get_screen_format_toolbar(k_default, k_default);
        if (!found) return 0;
        // Also tells OnApply and OnCancel that a toolbar has been found at least once, so there
        // may be editing to stop.
        found_ = found;
        current_ = count_;
        customize_screen_entry& e = slot(count_);
        // Owned by the sheet, so that it stays above it and the main window.
        e.toolbar->parent_window = GetParent();
        *e.toolbar = *found;
        // A borrowed toolbar gets a new id from the page's own counter, so the pair doesn't share
        // the id of the default it came from; a toolbar found for the pair itself keeps its id.
        e.toolbar_id = local ? next_local_id_++ : found->context_toolbar_id();
        e.modality = modality;
        e.body_part = body_part;
        // The page's toolbar starts as unedited whatever flag came with the source, or merely
        // looking at a pair would get it stored at the next Apply.
        e.toolbar->modified = 0;
        e.toolbar->context_toolbar = e.toolbar_id;
        user_modality_class* settings = handler_->user_modality();
        if (!settings || settings->study_startup_mode(modality, body_part, e.study_startup_mode) != 0)
            norva_log_error() << name << ": No Default study startup mode found" << norva_log_eol;
        if (!settings || settings->series_startup_mode(modality, body_part, e.series_startup_mode) != 0)
            norva_log_error() << name << ": No Default series startup mode found" << norva_log_eol;
        if (!settings || settings->regroup_series(modality, body_part, e.regroup_series) != 0)
            norva_log_error() << name << ": No Default regroup series found" << norva_log_eol;
        if (!settings || settings->magnify_scope(modality, body_part, e.magnify_scope) != 0)
            norva_log_error() << name << ": No Default magnify scope found" << norva_log_eol;
        if (!settings || settings->window_level_scope(modality, body_part, e.window_level_scope) != 0)
            norva_log_error() << name << ": No Default window level scope found" << norva_log_eol;
    }
    customize_screen_entry& e = *current_entry();
    // Scope 0 is the image and 1 the series; another value leaves both radio buttons of a group
    // clear. Setting a check by message sends no click, so filling the page doesn't mark the pair
    // as edited.
    check(this, CUSTOMIZE_WINDOW_LEVEL_IMAGE, e.window_level_scope == 0);
    check(this, CUSTOMIZE_WINDOW_LEVEL_SERIES, e.window_level_scope == 1);
    check(this, CUSTOMIZE_MAGNIFY_IMAGE, e.magnify_scope == 0);
    check(this, CUSTOMIZE_MAGNIFY_SERIES, e.magnify_scope == 1);
    if (!e.toolbar->m_hWnd) return 0;
    e.toolbar->set_scope_state(1);
    e.toolbar->register_drop_target();
    const auto set_state = [&](int id, int32_t state) {
        const HWND h = port::win::GetDlgItem(m_hWnd, id);
        // A button that OnInitDialog could not create is passed over here, so the other buttons
        // still get their states.
        if (CMultibutton* b = h ? dynamic_cast<CMultibutton*>(CWnd::FromHandlePermanent(h)) : nullptr)
            b->set_current_state(state);
    };
    set_state(CUSTOMIZE_STUDY_MODE_BUTTON, e.study_startup_mode);
    set_state(CUSTOMIZE_SERIES_MODE_BUTTON, e.series_startup_mode != 0 ? 1 : 0);
    set_state(CUSTOMIZE_REGROUP_BUTTON, e.regroup_series != 0 ? 1 : 0);
    norva_log_debug() << name << ": SetupModifiedToolbar - Completed" << norva_log_eol;
    return 1;
}

// Creates the toolbar's window if it has none, then shows it to the left of the page. It is
// centred on the page's height, or lined up with the page's bottom edge when it is taller. With a
// page from 100 to 700 and a toolbar 200 high, d is 200 and y is 300; at 800 high, d is 0 and y
// would be -100, which becomes 0. The position comes from page_rect_, which OnInitDialog computes.
void CCustomizeScreen::place_and_show_toolbar(toolbar_dialog_class* toolbar) {
    static const char name[] = "CCustomizeScreen::place_and_show_toolbar";
    if (!toolbar) return;
    if (!toolbar->m_hWnd && (toolbar->create_toolbar_from_button_list() != 0 || !toolbar->m_hWnd)) {
        norva_log_error() << name << " : toolbar failed to create " << norva_log_eol;
        return;
    }
    RECT r{};
    toolbar->GetWindowRect(&r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t x = page_rect_.left - w - k_toolbar_gap;
    int32_t d = (page_rect_.bottom - page_rect_.top - h) / 2;
    if (d < 0) d = 0;
    const int32_t y = page_rect_.bottom - d - h;
    toolbar->show(std::max(x, 0), std::max(y, 0));
}

// Works on the current entry, so it has to run before SetupModifiedToolbar moves current_ to
// another pair; otherwise the old toolbar would stay on the screen and accept drops.
void CCustomizeScreen::stop_editing(bool unpin) {
    customize_screen_entry* e = current_entry();
    if (!e || !e->toolbar->m_hWnd) return;
    e->toolbar->revoke_drop_target();
    if (unpin) e->toolbar->set_scope_state(0);
    e->toolbar->hide();
}

// The order matters: the old toolbar is put away while current_ still points to it, then the slot
// is kept if edited, and only then is the new pair looked up.
void CCustomizeScreen::OnSelchangeCombo() {
    stop_editing(true);
    // Raising count_ moves the edited slot in among the kept pairs. With count_ 1 and entries_[1]
    // edited, count_ becomes 2 and the next new pair goes to entries_[2]; unedited, entries_[1]
    // would be used again.
    if (count_ < static_cast<int32_t>(entries_.size()) && entries_[static_cast<size_t>(count_)].toolbar->modified)
        ++count_;
    SetupModifiedToolbar();
    if (customize_screen_entry* e = current_entry()) place_and_show_toolbar(e->toolbar.get());
}

void CCustomizeScreen::drag_format(int32_t button_id) {
    static const char name[] = "CCustomizeScreen::OnBegindragFormats";
    HGLOBAL block = toolbar_drag_payload(button_id);
    if (!block) {
        norva_log_error() << name << ": Unable to get global memory handle: " << button_id << norva_log_eol;
        return;
    }
    port::afx::COleDataSource source;
    source.CacheGlobalData(CF_TEXT, block);
    toolbar_drag_source feedback;
    // The call returns only when the drag has ended in a drop or been cancelled, so the source and
    // its feedback can live on the stack.
    source.DoDragDrop(DROPEFFECT_COPY, nullptr, &feedback);
    source.Empty();
}

// The item data is the button id that OnInitDialog stored with the picture. A drag that starts on
// no item, or on one whose id is not positive, is ignored.
void CCustomizeScreen::OnBegindragFormats(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    const int item = header ? reinterpret_cast<NMLISTVIEW*>(header)->iItem : -1;
    if (item < 0) return;
    const int32_t id = static_cast<int32_t>(formats_.GetItemData(item));
    if (id > 0) drag_format(id);
}

// Copies a mode button's new state into the current entry. Series mode and regrouping are reduced
// to 0 or 1, while study mode takes 0 to 2 and keeps its old value for anything else. Messages
// from other controls leave the pair unedited.
LRESULT CCustomizeScreen::OnButtonState(WPARAM control, LPARAM state) {
    customize_screen_entry* e = current_entry();
    if (!e) return 0;
    switch (static_cast<int>(control)) {
        case CUSTOMIZE_SERIES_MODE_BUTTON: e->series_startup_mode = state != 0 ? 1 : 0; break;
        case CUSTOMIZE_STUDY_MODE_BUTTON:
            if (state >= 0 && state <= 2) e->study_startup_mode = static_cast<int32_t>(state);
            break;
        case CUSTOMIZE_REGROUP_BUTTON: e->regroup_series = state != 0 ? 1 : 0; break;
        default: return 0;
    }
    // The toolbar's flag stands for the whole entry: without it, a change of mode alone would be
    // lost when another pair is chosen, and Apply would skip it.
    e->toolbar->modified = 1;
    // Apply is offered at once, not at the next move over the page.
    SetModified(TRUE);
    return 0;
}

// Both scopes are read again on a click in either group, since the four radio buttons share this
// handler.
void CCustomizeScreen::OnScopeClicked() {
    customize_screen_entry* e = current_entry();
    if (!e) return;
    e->window_level_scope = checked(this, CUSTOMIZE_WINDOW_LEVEL_IMAGE) ? 0 : 1;
    e->magnify_scope = checked(this, CUSTOMIZE_MAGNIFY_IMAGE) ? 0 : 1;
    e->toolbar->modified = 1;
    SetModified(TRUE);
}

// Looks for edits at each move over the page as well, so Apply becomes available even if a toolbar
// raised its flag without sending the message.
void CCustomizeScreen::OnMouseMove(UINT, CPoint) {
    OnToolbarEdited(0, 0);
    Default();
}

LRESULT CCustomizeScreen::OnToolbarEdited(WPARAM, LPARAM) {
    // The bound includes count_ itself, because the pair being edited for the first time still
    // lies in the slot there.
    for (int32_t i = 0; i <= count_ && i < static_cast<int32_t>(entries_.size()); ++i)
        if (entries_[static_cast<size_t>(i)].toolbar->modified) SetModified(TRUE);
    if (customize_screen_entry* e = current_entry())
        if (e->toolbar->modified) SetModified(TRUE);
    return 0;
}

void CCustomizeScreen::report_store_failure(const char* modality, const char* body_part) {
    const std::string text = std::string("The screen layout of ") + modality + ", " + body_part +
                             " could not be stored; it stays edited for the next Apply.";
    messagebox_class box(this);
    box.show(screen_, MESSAGE_ICON_ERROR, "OK", "", text.c_str(), "Customize");
}

// Stores the edited pairs one by one. A startup mode, regrouping or scope that can't be written is
// only logged; the toolbar's update alone decides whether a pair counts as failed. Without a
// handler every pair fails. Returning FALSE tells the sheet that the changes were not applied.
BOOL CCustomizeScreen::OnApply() {
    static const char name[] = "CCustomizeScreen::OnApply";
    if (found_) stop_editing(true);
    if (customize_screen_entry* e = current_entry())
        if (e->toolbar->modified && current_ == count_) ++count_;
    user_modality_class* settings = handler_ ? handler_->user_modality() : nullptr;
    std::vector<customize_screen_entry> failed;
    for (int32_t i = 0; i < count_ && i < static_cast<int32_t>(entries_.size()); ++i) {
        customize_screen_entry& e = entries_[static_cast<size_t>(i)];
        if (settings) {
            if (settings->set_series_startup_mode(e.modality, e.body_part, e.series_startup_mode) != 0)
                norva_log_error() << name << ": could not update series startup mode in user_modality - continuing"
                                  << norva_log_eol;
            if (settings->set_study_startup_mode(e.modality, e.body_part, e.study_startup_mode) != 0)
                norva_log_error() << name << ": could not update study startup mode in user_modality - continuing"
                                  << norva_log_eol;
            if (settings->set_regroup_series(e.modality, e.body_part, e.regroup_series) != 0)
                norva_log_error() << name << ": could not update regroup series in user_modality - continuing"
                                  << norva_log_eol;
            if (settings->set_window_level_scope(e.modality, e.body_part, e.window_level_scope) != 0)
                norva_log_error() << name << ": could not update window level scope in user_modality - continuing"
                                  << norva_log_eol;
            if (settings->set_magnify_scope(e.modality, e.body_part, e.magnify_scope) != 0)
                norva_log_error() << name << ": could not update magnify scope in user_modality - continuing"
                                  << norva_log_eol;
        }
        if (!handler_ || handler_->update_screen_format_toolbar(e.modality, e.body_part, *e.toolbar) != 1) {
            norva_log_error() << name << ": could not store the screen formats of " << e.modality.text() << ", "
                              << e.body_part.text() << norva_log_eol;
            // Only the first failure opens a box; later ones in the same Apply go to the log
            // alone.
            if (failed.empty()) report_store_failure(e.modality.text(), e.body_part.text());
            failed.push_back(e);
        }
    }
    // Failed pairs stay for the next Apply; stored ones leave.
    entries_.erase(entries_.begin(),
                   entries_.begin() + std::min<size_t>(entries_.size(), static_cast<size_t>(count_)));
    // The failed pairs return to the front, where the edited ones belong. With three pairs and
    // only the second failing, all three are erased, that one becomes entries_[0] and count_ is 1.
    entries_.insert(entries_.begin(), failed.begin(), failed.end());
    count_ = static_cast<int32_t>(failed.size());
    // The indices have shifted, so current_ must be found again for the pair in the lists.
    SetupModifiedToolbar();
    return failed.empty() ? TRUE : FALSE;
}

// With count_ at 0, a later lookup finds none of the edited pairs.
void CCustomizeScreen::OnCancel() {
    if (found_) stop_editing(true);
    count_ = 0;
    CPropertyPage::OnCancel();
}

// The toolbar is a window of its own and would stay visible over the sheet's next page. It is only
// hidden, keeping its drop target and scope state, so that OnSetActive can show it again.
BOOL CCustomizeScreen::OnKillActive() {
    if (customize_screen_entry* e = current_entry())
        if (e->toolbar->m_hWnd) e->toolbar->hide();
    return TRUE;
}

void CCustomizeScreen::lay_out_lists_for_profile() { customize_lay_out_chooser(*this, modality_only(), {}); }

BOOL CCustomizeScreen::OnSetActive() {
    static const char name[] = "CCustomizeScreen::OnSetActive";
    if (customize_screen_entry* e = current_entry()) {
        place_and_show_toolbar(e->toolbar.get());
        RECT r{};
        if (e->toolbar->m_hWnd) e->toolbar->GetWindowRect(&r);
        norva_log_debug() << name << ": toolbar of " << e->modality.text() << ", " << e->body_part.text() << " at "
                          << r.left << ", " << r.top << " (" << (r.right - r.left) << " x " << (r.bottom - r.top)
                          << ")" << norva_log_eol;
    }
    for (int id : {CUSTOMIZE_WINDOW_LEVEL_IMAGE, CUSTOMIZE_MAGNIFY_IMAGE})
        if (CWnd* radio = GetDlgItem(id)) {
            RECT r{};
            radio->GetWindowRect(&r);
            norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                              << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
        }
    // Where the formats' pictures lie on the screen, for the user's pointer.
    for (int i = 0; formats_.m_hWnd && i < formats_.GetItemCount(); ++i) {
        RECT r{};
        if (!formats_.GetItemRect(i, &r, LVIR_ICON)) continue;
        formats_.ClientToScreen(&r);
        norva_log_debug() << name << ": format button " << static_cast<int32_t>(formats_.GetItemData(i)) << " at "
                          << r.left << ", " << r.top << " (" << (r.right - r.left) << " x " << (r.bottom - r.top)
                          << ")" << norva_log_eol;
    }
    if (CWnd* list = GetDlgItem(CUSTOMIZE_MODALITY_LIST)) customize_select_name(list->m_hWnd, start_modality_.text());
    // Matches SetupModifiedToolbar, which files pairs under "DEFAULT" when body parts are off.
    if (modality_only()) start_body_part_ = k_default;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_BODY_PART_LIST))
        customize_select_name(list->m_hWnd, start_body_part_.text());
    lay_out_lists_for_profile();
    return CPropertyPage::OnSetActive();
}

// Binds formats_ to the list control. This happens during the base OnInitDialog, so formats_ can
// be used only after that call.
void CCustomizeScreen::DoDataExchange(port::afx::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, CUSTOMIZE_FORMAT_PICTURES, formats_);
}

BOOL CCustomizeScreen::OnInitDialog() {
    static const char name[] = "CCustomizeScreen::OnInitDialog";
    CPropertyPage::OnInitDialog();
    norva_log_debug() << name << ": Initializing Dialog - Start" << norva_log_eol;
    if (font_) {
        SetFont(font_);
        scale_dialog_layout(m_hWnd, scale_, scale_);
        // A font set on the dialog doesn't reach its controls, so each child is given it in turn.
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) child->SetFont(font_);
    }
    CWnd* frame = GetDlgItem(CUSTOMIZE_UTILIZATION_FRAME);
    if (!frame) {
        norva_log_error() << name << ": could not get the frame to put the button in" << norva_log_eol;
        // The three mode buttons are placed from this frame, so without it the rest of the setup
        // is skipped and the lists stay empty.
        return FALSE;
    }
    RECT group{};
    frame->GetWindowRect(&group);
    // The frame's rectangle comes in screen coordinates, while the buttons are created as children
    // in the page's own.
    ScreenToClient(&group);
    const int32_t size = get_display_station().config().button_size();
    const int32_t y = group.top + 24;
    struct mode_button {
        int id, x, states, f0, f1, f2;
    } buttons[] = {
        {CUSTOMIZE_STUDY_MODE_BUTTON, group.left + 12, 3, 22, 171, 172},
        {CUSTOMIZE_SERIES_MODE_BUTTON, group.left + size + 16, 2, 24, 173, 0},
        {CUSTOMIZE_REGROUP_BUTTON, group.left + 2 * size + 20, 2, 221, 222, 0},
    };
    for (const mode_button& b : buttons) {
        if (create_multibutton_from_dll_default_size(b.id, b.x, y, b.states, b.f0, b.f1, b.f2, 0, this, nullptr) != 0)
            norva_log_error() << name << ": Unable to create multibutton, continuing..." << norva_log_eol;
        // Above their frame, which the template made first.
        if (CWnd* made = GetDlgItem(b.id))
            port::win::SetWindowPos(made->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Both lists must be filled and have their selection before SetupModifiedToolbar below, which
    // reads the pair from them.
    norva_log_debug() << name << ": Filling Modality combo box" << norva_log_eol;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_MODALITY_LIST)) {
        for (const std::string& item : customize_split_list(modality_list_.text()))
            port::win::SendMessage(list->m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        customize_select_name(list->m_hWnd, start_modality_.text());
    }
    norva_log_debug() << name << ": Filling Body Part combo box" << norva_log_eol;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_BODY_PART_LIST)) {
        for (const std::string& item : customize_split_list(body_part_list_.text()))
            port::win::SendMessage(list->m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        customize_select_name(list->m_hWnd, start_body_part_.text());
    }
    norva_log_debug() << name << ": Setting Image List" << norva_log_eol;
    formats_.SetImageList(&pictures_, LVSIL_NORMAL);
    // The window's colour: a hidden page's pixels never show through.
    formats_.SetBkColor(GetSysColor(COLOR_WINDOW));
    int32_t position = -1;
    norva_iterator_class it(descriptions_);
    while (it.next()) {
        // Counted before the check for unavailable buttons, because those have a picture too. If
        // the second of three is unavailable, the items shown use images 0 and 2; counting only
        // the items would give the last one the wrong picture.
        ++position;
        const button_details& d = *norva_ref_list_element<button_details>(it.node());
        if (d.group_mask == BUTTON_GROUP_NOT_AVAILABLE) continue;
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = formats_.GetItemCount();
        item.pszText = const_cast<char*>(d.state_labels[0].text());
        item.iImage = position;
        item.lParam = static_cast<LPARAM>(d.button_id);
        formats_.InsertItem(&item);
    }
    // Starts with no edited pairs, so the first pair is loaded into entries_[0].
    count_ = 0;
    SetupModifiedToolbar();
    norva_log_debug() << name << ": Initializing Dialog - Completed" << norva_log_eol;
    RECT own{};
    GetWindowRect(&own);
    const int32_t w = own.right - own.left, h = own.bottom - own.top;
    screen_rectangle screen;
    get_display_station().get_screen(screen_, screen);
    // The page's place is computed as if it were centred on its screen, not read from the window,
    // and place_and_show_toolbar works from it. On a screen 1600 wide starting at 0, a page 600
    // wide gets left 500, so a toolbar 120 wide is shown at 340.
    page_rect_.left = screen.left + (screen.width - w) / 2;
    page_rect_.top = screen.top + (screen.height - h) / 2;
    page_rect_.right = page_rect_.left + w;
    page_rect_.bottom = page_rect_.top + h;
    set_text(this, CUSTOMIZE_MODALITY_FRAME, 364, "*Modality");
    set_text(this, CUSTOMIZE_BODY_PART_FRAME, 53, "*Body part");
    set_text(this, CUSTOMIZE_UTILIZATION_FRAME, 1574, "*Screen Layout");
    set_text(this, CUSTOMIZE_MAGNIFY_FRAME, 5990, "Magnify scope");
    set_text(this, CUSTOMIZE_WINDOW_LEVEL_FRAME, 5989, "Window level scope");
    set_text(this, CUSTOMIZE_WINDOW_LEVEL_IMAGE, 1282, "*Image");
    set_text(this, CUSTOMIZE_MAGNIFY_IMAGE, 1282, "*Image");
    set_text(this, CUSTOMIZE_WINDOW_LEVEL_SERIES, 568, "*Series");
    set_text(this, CUSTOMIZE_MAGNIFY_SERIES, 568, "*Series");
    return TRUE;
}
