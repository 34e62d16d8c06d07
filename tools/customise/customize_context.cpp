/*
 * Lets a user edit the context and main toolbars that belong to a pair of modality and body part,
 * and stores the edits on Apply. Each kind of toolbar has a working set: the first count entries
 * are edited pairs, and the entry at index count is a scratch slot for the pair on screen. A new
 * choice in either combo ends the old edit, promotes the scratch slot if it was changed, then
 * finds or copies the toolbar for the new pair. The order matters, because setting up a pair
 * overwrites the scratch slot. The customize_ functions hold the list, combo and drag work that
 * needs no page state.
 */
#include "tools/customise/customize_context.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "platform/qeb_counter.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/user_profile.h"
#include "tools/main_window/access_control_interface.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/multibutton.h"
#include "tools/toolbars/toolbar_drag_drop.h"

using namespace port::win;
using port::afx::CPoint;
using port::afx::CWnd;

namespace {

// Serves as the fallback key for modality and body part alike. Keys are compared with strcmp, so
// in an entry's key only this exact spelling counts as the default.
const char k_default[] = "DEFAULT";

// Pixels of this colour become transparent when a button face is added to the image list.
const COLORREF k_mask = RGB(0, 255, 255);
// Where a toolbar stands left of the page.
const int32_t k_toolbar_gap = 40;

bool body_part_disabled() { return customize_body_part_disabled(); }

// The controller's database comes first; the display station's is used only when the controller
// has none.
norva_database_class* settings_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// The label text of a control from the language library, else its fallback.
void set_text(CWnd* page, int id, uint32_t text_id, const char* fallback) {
    static const char name[] = "CCustomizeContext::OnInitDialog";
    norva_string_class text;
    // A non-zero result means the text could not be loaded, and the control then shows the
    // fallback instead of staying blank.
    if (display_load_string(text_id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    if (CWnd* control = page->GetDlgItem(id)) control->SetWindowText(text.text());
}

void enable(CWnd* page, int id, bool flag) {
    if (CWnd* control = page->GetDlgItem(id)) control->EnableWindow(flag ? TRUE : FALSE);
}

void show(CWnd* page, int id, bool flag) {
    if (CWnd* control = page->GetDlgItem(id)) control->ShowWindow(flag ? SW_SHOW : SW_HIDE);
}

// The combo is emptied first, so filling it again does not double the items. Each string is copied
// by the combo, so the temporary items may go away afterwards.
void fill_combo(HWND combo, const char* text) {
    port::win::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : customize_split_list(text))
        port::win::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

}  // namespace

// --- lists -------------------------------------------------------------------------------------------

norva_string_class customize_cut_list(const char* text, size_t max) {
    const std::string all = text ? text : "";
    // A text that fits is returned untouched, including any commas at its end.
    if (all.size() <= max) return norva_string_class(all.c_str());
    // A name cut through is left out whole.
    std::string kept = all.substr(0, max);
    // Reading all[max] is in range because the text is longer than max here. With "CT,MR,US" and
    // max 5 the next character is a comma, so "CT,MR" is whole and stays. With max 4 the cut
    // leaves "CT,M", which goes back to "CT". With max 1 no comma is left and the result is empty.
    if (all[max] != ',') {
        const size_t comma = kept.rfind(',');
        kept = comma == std::string::npos ? std::string() : kept.substr(0, comma);
    }
    while (!kept.empty() && kept.back() == ',') kept.pop_back();
    return norva_string_class(kept.c_str());
}

// Empty items are dropped, so "CT,,MR" gives "CT" and "MR", and a null or empty text gives no
// items. Spaces are kept as part of a name.
std::vector<std::string> customize_split_list(const char* text) {
    std::vector<std::string> out;
    const std::string all = text ? text : "";
    size_t start = 0;
    // The bound includes size() so that a comma at the very end still leads to a valid, empty last
    // item. For "CT," the second pass starts at 3, finds no comma, drops the empty rest and stops.
    while (start <= all.size()) {
        const size_t comma = all.find(',', start);
        const std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Returns the index it selected, or -1 for an empty combo. With at least one item something is
// selected: the name if found, else the default entry, else item 0.
int customize_select_name(HWND combo, const char* name) {
    const int count = static_cast<int>(port::win::SendMessage(combo, CB_GETCOUNT, 0, 0));
    if (count <= 0) return -1;
    const auto find = [&](const char* prefix) {
        // Only the length of the wanted name is compared, without regard to case, so "mr" matches
        // the first item that begins with it, be that "MR" or "MRI".
        const size_t n = std::strlen(prefix);
        for (int i = 0; i < count; ++i)
            if (strncasecmp(customize_item_text(combo, i).c_str(), prefix, n) == 0) return i;
        return -1;
    };
    int at = name && *name ? find(name) : -1;
    if (at < 0) at = find(k_default);
    if (at < 0) at = 0;
    // Setting the selection by message raises no CBN_SELCHANGE, so a caller that wants the
    // toolbars to follow must set them up itself.
    port::win::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    return at;
}

std::string customize_item_text(HWND combo, int at) {
    const int length = static_cast<int>(port::win::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0));
    // A bad index yields a negative length, which ends here as an empty string just as an empty
    // item does.
    if (length <= 0) return std::string();
    // The reported length leaves out the terminating zero that CB_GETLBTEXT writes, hence the
    // extra character. Returning through c_str() drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    port::win::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&text[0]));
    return text.c_str();
}

// A missing control and a combo without a selection both give an empty string, so callers cannot
// tell the two apart.
norva_string_class customize_selected_text(const CWnd& page, int id) {
    CWnd* control = page.GetDlgItem(id);
    if (!control) return norva_string_class();
    const int at = static_cast<int>(port::win::SendMessage(control->m_hWnd, CB_GETCURSEL, 0, 0));
    if (at < 0) return norva_string_class();
    return norva_string_class(customize_item_text(control->m_hWnd, at).c_str());
}

// Without a user profile the answer is false and the body part stays available.
bool customize_body_part_disabled() {
    user_display_config_class* profile = current_user_profile().get();
    return profile && profile->modality_only();
}

// Fits the modality chooser to the space it has: across both frames when body parts are off, or up
// to the body part frame when they are on. Only widths and heights change, and the body part
// controls are merely shown or hidden, so a repeated call works from the same edges and gives the
// same sizes.
void customize_lay_out_chooser(CWnd& page, bool body_part_disabled, std::initializer_list<int> also_hidden) {
    CWnd* modality = page.GetDlgItem(CUSTOMIZE_MODALITY_LIST);
    CWnd* body_part = page.GetDlgItem(CUSTOMIZE_BODY_PART_LIST);
    CWnd* modality_frame = page.GetDlgItem(CUSTOMIZE_MODALITY_FRAME);
    CWnd* body_part_frame = page.GetDlgItem(CUSTOMIZE_BODY_PART_FRAME);
    // All four controls are needed for the measurements, so a page that lacks one keeps its
    // layout.
    if (!modality || !body_part || !modality_frame || !body_part_frame) return;
    const auto in_page = [&](CWnd* w, bool dropped) {
        RECT r{};
        // For a combo the rectangle includes the dropped list. Both ways of measuring give screen
        // coordinates, which are turned into page coordinates before they are compared.
        if (dropped)
            port::win::SendMessage(w->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
        else
            w->GetWindowRect(&r);
        page.ScreenToClient(&r);
        return r;
    };
    const RECT list = in_page(modality, true), frame = in_page(modality_frame, false);
    const RECT other_list = in_page(body_part, true), other_frame = in_page(body_part_frame, false);
    for (CWnd* w : {body_part, body_part_frame}) w->ShowWindow(body_part_disabled ? SW_HIDE : SW_SHOW);
    for (int id : also_hidden) show(&page, id, !body_part_disabled);
    // A drop-down list's own height: its list drops below it whatever the
    // window's height, so only the width follows the other list.
    RECT field{};
    modality->GetWindowRect(&field);
    const int32_t height = field.bottom - field.top;
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // The modality frame reaches to the right and bottom edge of the hidden body part frame, and
    // its list to the right edge of the hidden list.
    if (body_part_disabled) {
        modality_frame->SetWindowPos(nullptr, 0, 0, other_frame.right - frame.left, other_frame.bottom - frame.top,
                                     keep);
        modality->SetWindowPos(nullptr, 0, 0, other_list.right - list.left, height, keep);
    } else {
        // The gap between frame and list on the left is repeated on the right and before the next
        // frame. With the frame at 10, the list at 20 and the other frame at 200, inset is 10 and
        // width is 180: the frame ends at 190 and the list, 160 wide, at 180.
        const int32_t inset = list.left - frame.left;
        const int32_t width = other_frame.left - inset - frame.left;
        modality_frame->SetWindowPos(nullptr, 0, 0, width, other_frame.bottom - frame.top, keep);
        modality->SetWindowPos(nullptr, 0, 0, width - 2 * inset, height, keep);
    }
}

// --- working sets ------------------------------------------------------------------------------------

toolbar_key_entry& customize_working_set::slot(int32_t i) {
    // Sets grow as the user edits more pairs before an Apply.
    while (static_cast<int32_t>(entries.size()) <= i) entries.emplace_back();
    // Asking for index count creates the scratch slot on demand and afterwards returns the same
    // one until count moves. Callers use its toolbar straight away, so a fresh entry must come
    // with one.
    return entries[static_cast<size_t>(i)];
}

// Null when nothing is current, which setup_kind marks with -1, or when the index lies past the
// entries. Callers test for it before touching a window.
toolbar_dialog_class* customize_working_set::current_toolbar() {
    if (current < 0 || current >= static_cast<int32_t>(entries.size())) return nullptr;
    return entries[static_cast<size_t>(current)].toolbar.get();
}

// Raising count is all it takes to keep an edit. With count 0 the pair on screen sits in entry 0;
// once changed, count becomes 1 and the next pair is built in entry 1. An unchanged or unusable
// scratch entry stays where it is and is overwritten by the next setup.
void customize_working_set::keep_scratch() {
    toolbar_key_entry& scratch = slot(count);
    if (scratch.toolbar->modified && scratch.usable) ++count;
}

// --- the page ----------------------------------------------------------------------------------------

using port::afx::CPropertyPage;
IMPLEMENT_DYNCREATE(CCustomizeContext, CPropertyPage)

BEGIN_MESSAGE_MAP(CCustomizeContext, port::afx::CPropertyPage)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_MODALITY_LIST, &CCustomizeContext::OnSelchangeCombo)
    ON_CONTROL(CBN_SELCHANGE, CUSTOMIZE_BODY_PART_LIST, &CCustomizeContext::OnSelchangeCombo)
    ON_NOTIFY(TCN_SELCHANGE, CUSTOMIZE_GROUP_TABS, &CCustomizeContext::OnSelchangeTab)
    ON_NOTIFY_RANGE(LVN_BEGINDRAG, 10136, 10148, &CCustomizeContext::OnBegindragButtonList)
    ON_BN_CLICKED(CUSTOMIZE_COPY_MAIN, &CCustomizeContext::OnCopyMainToolbar)
    ON_BN_CLICKED(CUSTOMIZE_PASTE_MAIN, &CCustomizeContext::OnPasteMainToolbar)
    ON_BN_CLICKED(CUSTOMIZE_MAIN_DEFAULT, &CCustomizeContext::OnMainToolbarDefault)
    ON_BN_CLICKED(CUSTOMIZE_COPY_CONTEXT, &CCustomizeContext::OnCopyContextToolbar)
    ON_BN_CLICKED(CUSTOMIZE_PASTE_CONTEXT, &CCustomizeContext::OnPasteContextToolbar)
    ON_BN_CLICKED(CUSTOMIZE_CONTEXT_DEFAULT, &CCustomizeContext::OnContextToolbarDefault)
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(TOOLBAR_EDITED_MESSAGE, &CCustomizeContext::OnToolbarEdited)
END_MESSAGE_MAP()

CCustomizeContext::CCustomizeContext(int) : CPropertyPage(CUSTOMIZE_CONTEXT_TEMPLATE) {}

CCustomizeContext::~CCustomizeContext() {
    for (customize_working_set* set : {&context_, &main_}) {
        // Goes over the entries past count too, since the scratch slot and entries dropped by
        // Cancel can still have windows.
        for (toolbar_key_entry& e : set->entries)
            if (e.toolbar->m_hWnd) e.toolbar->DestroyWindow();
        if (set->clipboard->m_hWnd) set->clipboard->DestroyWindow();
    }
}

// Only stores the values. OnInitDialog applies them, so they have to be set before the page's
// window is created.
void CCustomizeContext::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// The text is read when OnInitDialog fills the combo; a later call does not change a combo that is
// already filled.
void CCustomizeContext::set_modality_list(const char* text) {
    modality_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

void CCustomizeContext::set_body_part_list(const char* text) {
    body_part_list_ = customize_cut_list(text, CUSTOMIZE_BODY_PART_TEXT_MAX);
}

// Rebuilds the images at once but does not refill the group lists. Items refer to images by their
// position in these descriptions, so new descriptions need initialize_button_lists as well before
// the lists match them.
int CCustomizeContext::set_button_details(button_details_list* descriptions, int32_t size) {
    descriptions_ = descriptions;
    button_size_ = size;
    initialize_image_list();
    return 1;
}

// Works on the kept entries and on a clipboard once something was copied to it. Id 0 is refused
// with -1; an id found on no toolbar is not an error.
int CCustomizeContext::set_button_enabled(int32_t button_id, int32_t enabled) {
    if (button_id == 0) return -1;
    for (customize_working_set* set : {&context_, &main_}) {
        for (int32_t i = 0; i < set->count && i < static_cast<int32_t>(set->entries.size()); ++i)
            if (CMultibutton* b = set->entries[static_cast<size_t>(i)].toolbar->find_button(button_id))
                b->set_enabled(enabled);
        if (set->clipboard_valid)
            if (CMultibutton* b = set->clipboard->find_button(button_id)) b->set_enabled(enabled);
    }
    return 0;
}

int CCustomizeContext::redraw_wizard_buttons(int32_t wizard_id, int32_t erase) {
    for (customize_working_set* set : {&context_, &main_}) {
        for (toolbar_key_entry& e : set->entries)
            if (CMultibutton* b = e.toolbar->find_button(wizard_id)) b->InvalidateRect(nullptr, erase);
        if (CMultibutton* b = set->clipboard->find_button(wizard_id)) b->InvalidateRect(nullptr, erase);
    }
    return 0;
}

// Ties the tab control and one list control per button group to their members. Before this has run
// they have no window, which is why several methods test m_hWnd first.
void CCustomizeContext::DoDataExchange(port::afx::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, CUSTOMIZE_GROUP_TABS, tabs_);
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g)
        DDX_Control(dx, button_group_table[g].list_control, lists_[g]);
}

// --- the image list and the group lists ----------------------------------------------------------------

int customize_fill_image_list(port::afx::CImageList& images, button_details_list* descriptions, int32_t size,
                              bool list_face, const char* name) {
    // Builds one image for each description, in list order, so an image's index equals its
    // description's position. customize_fill_group_lists counts positions the same way and depends
    // on this. Returns 1, or 0 if it had to stop early.
    images.DeleteImageList();
    images.Create(size, size, ILC_COLOR16 | ILC_MASK, 40, 10);
    int result = 1;
    if (descriptions) {
        norva_iterator_class it(*descriptions);
        while (it.next()) {
            const button_details& d = *norva_ref_list_element<button_details>(it.node());
            // The special list face is used only when the caller asks for it and the button has
            // one; otherwise the face of the first state serves.
            HBITMAP face(list_face && d.list_face ? d.list_face : d.state_faces[0]);
            bool copy = false;
            if (!face) {
                norva_log_debug() << name << ": Bitmap not available: nID=" << d.button_id << norva_log_eol;
                // A button without a face gets a substitute image instead of being skipped,
                // because a gap would shift the index of each later button.
                face = get_scaled_bitmap(CUSTOMIZE_MISSING_FACE, size, size);
                if (!face) {
                    norva_log_error() << name << ": Could not make a copy of button bitmap for image list"
                                      << norva_log_eol;
                    result = 0;
                    break;
                }
                copy = true;
            }
            const int added = images.Add(face, k_mask);
            // The image list has its own copy after Add. Only the substitute made above is
            // deleted, as the other faces still belong to the descriptions.
            if (copy) DeleteObject(face);
            // Stops at the first failure for the same reason: going on would give later buttons
            // the image of a neighbour.
            if (added < 0) {
                norva_log_error() << name << ": Error getting Object from handle" << norva_log_eol;
                result = 0;
                break;
            }
        }
    }
    return result;
}

void customize_fill_group_lists(port::afx::CListCtrl* lists, button_details_list* descriptions,
                                const std::function<int(int32_t)>& allowed, const char* name) {
    // The lists are emptied even when there are no descriptions, so old items do not remain.
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) lists[g].DeleteAllItems();
    if (!descriptions) return;
    int32_t position = -1;
    norva_iterator_class it(*descriptions);
    while (it.next()) {
        // Counted before the tests that skip a button, so that it stays equal to the image index
        // whichever buttons are left out.
        ++position;
        const button_details& d = *norva_ref_list_element<button_details>(it.node());
        if (d.group_mask == BUTTON_GROUP_NOT_AVAILABLE) continue;
        // Only a result of exactly 1 lets a button in; error codes keep it out like a plain
        // refusal.
        if (allowed(d.button_id) != 1) continue;
        // Appends the button at the end of one group's list. The button id travels in lParam,
        // where the start of a drag and the log of visible buttons read it back.
        const auto add = [&](int32_t group) {
            port::afx::CListCtrl& list = lists[group];
            const char* label = d.state_labels[0].length() ? d.state_labels[0].text() : " ";
            LVITEM item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            item.iItem = list.GetItemCount();
            item.pszText = const_cast<char*>(label);
            item.iImage = position;
            item.lParam = static_cast<LPARAM>(d.button_id);
            if (list.InsertItem(&item) < 0) norva_log_error() << name << ": Unable to insert item" << norva_log_eol;
        };
        // A wizard's own button is listed under Wizards alone.
        if (!(d.group_mask == G_WIZARDS && d.wizard_group != 0)) add(0);
        // Bit 0 is passed over because list 0, the one that gathers all groups, was dealt with
        // above. A mask of 6 has bits 1 and 2 set, so the button goes into lists 1 and 2 as well.
        for (int32_t bit = 1; bit < 32; ++bit) {
            if (!(static_cast<uint32_t>(d.group_mask) & (1u << bit))) continue;
            // A bit without a list is logged and skipped before it can index past the lists; the
            // remaining bits are still handled.
            if (bit >= BUTTON_GROUP_COUNT) {
                norva_log_error() << name << ": Array index " << bit << " for button group is out of boundry."
                                  << norva_log_eol;
                continue;
            }
            add(bit);
        }
    }
}

// Runs a whole drag of one button from start to drop. The id is carried as text in a global memory
// block, and only copying is offered, so the button stays in its list.
void customize_drag_button(int32_t button_id, const char* name) {
    HGLOBAL block = toolbar_drag_payload(button_id);
    if (!block) {
        norva_log_error() << name << ": Unable to get global memory handle: " << button_id << norva_log_eol;
        return;
    }
    port::afx::COleDataSource source;
    // From here the data source owns the block, and Empty() below releases it, so it must not be
    // freed here.
    source.CacheGlobalData(CF_TEXT, block);
    toolbar_drag_source feedback;
    // Does not return until the button is dropped or the drag is cancelled, so the local source
    // and feedback objects live long enough.
    source.DoDragDrop(DROPEFFECT_COPY, nullptr, &feedback);
    source.Empty();
}

int CCustomizeContext::initialize_image_list() {
    const int result =
        customize_fill_image_list(images_, descriptions_.get(), button_size_, true, "CCustomizeContext::initialize_image_list");
    // Rebuilding replaced the underlying image list, so each list that has a window must be
    // pointed at the new one.
    for (port::afx::CListCtrl& list : lists_)
        if (list.m_hWnd) list.SetImageList(&images_, LVSIL_NORMAL);
    return result;
}

// Refills the group lists for the pair chosen in the combos and rebuilds the tabs from the result.
// The combos must have their selection by then, since it decides which buttons are allowed.
void CCustomizeContext::initialize_button_lists() {
    static const char name[] = "CCustomizeContext::initialize_button_lists";
    if (!m_hWnd) return;
    const norva_string_class modality = selected_text(CUSTOMIZE_MODALITY_LIST);
    const norva_string_class body_part = selected_text(CUSTOMIZE_BODY_PART_LIST);
    customize_fill_group_lists(
        lists_, descriptions_.get(),
        [&](int32_t id) { return button_allowed(id, modality.text(), body_part.text()); }, name);
    tabs_.DeleteAllItems();
    int32_t tab = 0;
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) {
        // A group without buttons gets no tab, so tab numbers and group numbers can differ. If
        // only groups 0 and 3 have buttons, tab_groups_ starts with 0, 3 and holds -1 from there
        // on.
        if (lists_[g].GetItemCount() == 0) continue;
        norva_string_class text;
        if (display_load_string(static_cast<uint32_t>(button_group_table[g].text_id), text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = button_group_table[g].fallback[0] ? button_group_table[g].fallback : "XXXXX";
        }
        tabs_.InsertItem(tab, text.text());
        tab_groups_[tab++] = g;
    }
    // The -1 marks tell the other methods where the tabs end and stop a stale group from being
    // used.
    for (int32_t t = tab; t < BUTTON_GROUP_COUNT; ++t) tab_groups_[t] = -1;
}

// Needs the tabs to be in place already, because their number and names decide how many rows they
// take.
void CCustomizeContext::fit_lists_under_tabs() {
    if (!tabs_.m_hWnd) return;
    // The template leaves room for fewer rows of tabs than the groups' names
    // may take: a list over the last row would hide its tabs.
    RECT area{};
    tabs_.GetWindowRect(&area);
    // Turns the control's window rectangle into the area left below the rows of tabs.
    tabs_.AdjustRect(FALSE, &area);
    ScreenToClient(&area);
    for (port::afx::CListCtrl& list : lists_) {
        if (!list.m_hWnd) continue;
        RECT r{};
        list.GetWindowRect(&r);
        ScreenToClient(&r);
        // Only a list that starts above the free area and reaches into it is changed, and its
        // bottom edge stays. With the area at 60, a list from 40 to 200 becomes 60 to 200, 140
        // high.
        if (r.top >= area.top || r.bottom <= area.top) continue;
        list.SetWindowPos(nullptr, r.left, area.top, r.right - r.left, r.bottom - area.top,
                          SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CCustomizeContext::show_current_list() {
    const int32_t tab = tabs_.m_hWnd ? tabs_.GetCurSel() : -1;
    // Without a usable tab the method returns before hiding anything, so the list shown last stays
    // visible.
    if (tab < 0 || tab >= BUTTON_GROUP_COUNT || tab_groups_[tab] < 0) return;
    for (port::afx::CListCtrl& list : lists_) list.ShowWindow(SW_HIDE);
    port::afx::CListCtrl& shown = lists_[tab_groups_[tab]];
    shown.ShowWindow(SW_SHOW);
    // Where it lies in the sheet, which may move after.
    RECT r{}, sheet{};
    shown.GetWindowRect(&r);
    // If there is no parent, sheet stays all zero and the logged positions are screen coordinates.
    if (CWnd* parent = GetParent()) parent->GetWindowRect(&sheet);
    norva_log_debug() << "CCustomizeContext::show_current_list: group " << tab_groups_[tab] << " of "
                      << shown.GetItemCount() << " buttons at " << (r.left - sheet.left) << ", "
                      << (r.top - sheet.top) << " (" << (r.right - r.left) << " x " << (r.bottom - r.top)
                      << ") in the sheet" << norva_log_eol;
    // Where each group's tab and each button the list shows whole lie, for
    // a click or a drag from them.
    for (int32_t t = 0; t < BUTTON_GROUP_COUNT && tab_groups_[t] >= 0; ++t) {
        RECT item{};
        if (!tabs_.GetItemRect(t, &item)) continue;
        POINT at{item.left, item.top};
        port::win::ClientToScreen(tabs_.m_hWnd, &at);
        norva_log_debug() << "CCustomizeContext::show_current_list: tab of group " << tab_groups_[t] << " at "
                          << (at.x - sheet.left) << ", " << (at.y - sheet.top) << " (" << (item.right - item.left)
                          << " x " << (item.bottom - item.top) << ") in the sheet" << norva_log_eol;
    }
    RECT client{};
    shown.GetClientRect(&client);
    for (int item = 0; item < shown.GetItemCount(); ++item) {
        // An icon that is even partly scrolled out of the list's client area is left out of the
        // log.
        RECT icon{};
        if (!shown.GetItemRect(item, &icon, LVIR_ICON) || icon.left < client.left || icon.top < client.top ||
            icon.right > client.right || icon.bottom > client.bottom)
            continue;
        POINT at{icon.left, icon.top};
        port::win::ClientToScreen(shown.m_hWnd, &at);
        norva_log_debug() << "CCustomizeContext::show_current_list: button "
                          << static_cast<int32_t>(shown.GetItemData(item)) << " at " << (at.x - sheet.left) << ", "
                          << (at.y - sheet.top) << " (" << (icon.right - icon.left) << " x "
                          << (icon.bottom - icon.top) << ") in the sheet" << norva_log_eol;
    }
}

void CCustomizeContext::apply_change_code(int32_t code) {
    for (customize_working_set* set : {&context_, &main_}) {
        // The bound is inclusive so that the scratch entry, the toolbar being edited, is updated
        // too. The test for button details passes over an entry that has not been filled yet.
        for (int32_t i = 0; i <= set->count && i < static_cast<int32_t>(set->entries.size()); ++i) {
            toolbar_dialog_class& t = *set->entries[static_cast<size_t>(i)].toolbar;
            if (t.has_button_details()) t.apply_change_code(code);
        }
        if (set->clipboard_valid) set->clipboard->apply_change_code(code);
    }
    show_current_list();
}

void CCustomizeContext::OnSelchangeTab(NMHDR*, LRESULT* result) {
    show_current_list();
    if (result) *result = 0;
}

// --- the toolbars --------------------------------------------------------------------------------------

norva_string_class CCustomizeContext::selected_text(int id) { return customize_selected_text(*this, id); }

int CCustomizeContext::button_allowed(int32_t button_id, const char* modality, const char* body_part) {
    access_control_interface_class access;
    return access.check_button_access(button_id, modality, body_part);
}

// Yields 0 on success. The caller's id must not be used after any other result.
int CCustomizeContext::next_toolbar_id(int32_t& id) {
    return qeb_counter_class(settings_database()).get_next_value("toolbar_id", &id, 1, 1000);
}

// Makes the entry for this pair current, or fills the scratch slot from the best toolbar the
// handler knows. Returns 1 when the toolbar is ready for editing, 0 when there is no toolbar or no
// window for it, and -1 when no new id could be drawn. With renames set, the page's current names
// follow the fallback that was used.
int CCustomizeContext::setup_kind(customize_working_set& set, int32_t type, const char* modality,
                                  const char* body_part, int32_t screen, bool renames) {
    static const char name[] = "CCustomizeContext::SetupModifiedToolbar";
    const int default_button = type == TOOLBAR_TYPE_CONTEXT ? CUSTOMIZE_CONTEXT_DEFAULT : CUSTOMIZE_MAIN_DEFAULT;
    set.current = -1;
    // Looks only at kept entries, so a pair edited earlier comes back with its edits. The scratch
    // slot is not searched; it is filled anew for any other pair.
    for (int32_t i = 0; i < set.count && i < static_cast<int32_t>(set.entries.size()); ++i) {
        const toolbar_key_entry& e = set.entries[static_cast<size_t>(i)];
        if (std::strcmp(e.modality.text(), modality) == 0 && std::strcmp(e.body_part.text(), body_part) == 0)
            set.current = i;
    }
    if (set.current >= 0) {
        enable(this, default_button, true);
    } else {
        if (!handler_) {
            norva_log_error() << name << ":no default toolbar for user!!" << norva_log_eol;
            return 0;
        }
        toolbar_dialog_class* source = handler_->find_modality_toolbar(modality, body_part, screen, type);
        // Going back to the default makes sense only for a pair that has a toolbar of its own, so
        // the button stays off if the exact lookup failed or the body part is already the default.
        enable(this, default_button, source && std::strcmp(body_part, k_default) != 0);
        bool fresh_id = false;
        // The search widens step by step. For "CT" and "HEAD" it tries CT with HEAD, then CT with
        // DEFAULT, then DEFAULT with DEFAULT.
        if (!source) {
            source = handler_->find_modality_toolbar(modality, k_default, screen, type);
            if (renames) current_body_part_ = k_default;
            // Anything found from here on belongs to another pair. It needs an id of its own, or
            // storing the copy would reuse the id of the toolbar it was taken from.
            fresh_id = true;
        }
        if (!source) {
            source = handler_->find_modality_toolbar(k_default, k_default, screen, type);
            if (renames) current_modality_ = k_default;
        }
        if (!source) {
            norva_log_error() << name << ":no default toolbar for user!!" << norva_log_eol;
            return 0;
        }
        set.source = source;
        // The scratch slot becomes current without raising count. It counts as kept only once
        // keep_scratch finds it changed.
        set.current = set.count;
        toolbar_key_entry& scratch = set.slot(set.count);
        // Owned by the sheet, so that they stay above it and the main window.
        scratch.toolbar->parent_window = GetParent();
        *scratch.toolbar = *source;
        int32_t id = source->context_toolbar_id();
        scratch.usable = 1;
        if (fresh_id && next_toolbar_id(id) != 0) {
            norva_log_error() << name << ": get toolbar_id counter failed" << norva_log_eol;
            // Never kept nor stored under the key it held before.
            scratch.usable = 0;
            scratch.toolbar->modified = 0;
            return -1;
        }
        // The entry carries the pair that was asked for, even if the toolbar came from a wider
        // one. An edit of a copy from DEFAULT is therefore stored under CT and HEAD.
        scratch.toolbar_id = id;
        scratch.modality = modality;
        scratch.body_part = body_part;
        // Cleared after the copy, so that only edits made from now on mark the toolbar as changed.
        scratch.toolbar->modified = 0;
        scratch.toolbar->context_toolbar = id;
    }
    toolbar_dialog_class* t = set.current_toolbar();
    // A toolbar without a window is not put into customising mode, and the caller learns this from
    // the 0.
    if (!t || !t->m_hWnd) return 0;
    t->set_scope_state(1);
    t->begin_customising();
    return 1;
}

// Prepares both kinds for the chosen pair, context first; if that fails, the main toolbar is not
// touched and the code is passed on. Context toolbars are looked up for screen 0, main toolbars
// for the page's own screen.
int CCustomizeContext::SetupModifiedToolbar() {
    const norva_string_class modality = selected_text(CUSTOMIZE_MODALITY_LIST);
    // With body parts switched off the hidden combo is ignored and the default key is used
    // whatever it holds.
    const norva_string_class body_part =
        body_part_disabled() ? norva_string_class(k_default) : selected_text(CUSTOMIZE_BODY_PART_LIST);
    const int context = setup_kind(context_, TOOLBAR_TYPE_CONTEXT, modality.text(), body_part.text(), 0, true);
    if (context != 1) return context;
    const int main = setup_kind(main_, TOOLBAR_TYPE_MAIN, modality.text(), body_part.text(), screen_, false);
    if (main != 1) return main;
    access_control_interface_class access;
    access.update_context_toolbar_for_visible_studies();
    return 1;
}

// Shows a toolbar to the left of the page, level with its middle, and creates its window first if
// there is none. It relies on page_rect_, which OnInitDialog works out, and accepts null.
void CCustomizeContext::place_and_show_toolbar(toolbar_dialog_class* toolbar) {
    static const char name[] = "CCustomizeContext::place_and_show_toolbar";
    if (!toolbar) return;
    if (!toolbar->m_hWnd && (toolbar->create_toolbar_from_button_list() != 0 || !toolbar->m_hWnd)) {
        norva_log_error() << name << " : toolbar failed to create " << norva_log_eol;
        return;
    }
    RECT r{};
    toolbar->GetWindowRect(&r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // With the page's left edge at 700 and a toolbar 200 wide, x is 700 - 200 - 40 = 460. A
    // toolbar too wide for the space is held at 0 below.
    int32_t x = page_rect_.left - w - k_toolbar_gap;
    int32_t half = (page_rect_.bottom - page_rect_.top - h) / 2;
    // A toolbar taller than the page would start above it; this lines up the two top edges
    // instead.
    if (half < 0) half = 0;
    int32_t y = page_rect_.top + half;
    toolbar->show(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

// Has to run while current still names the toolbar being left, so before setup_kind or store_kind.
// The scope state set by setup_kind is undone only when unpin is given, which the callers do for
// context toolbars.
void CCustomizeContext::end_editing(customize_working_set& set, bool unpin) {
    toolbar_dialog_class* t = set.current_toolbar();
    if (!t || !t->m_hWnd) return;
    t->end_customising();
    if (unpin) t->set_scope_state(0);
    t->hide();
}

void CCustomizeContext::OnSelchangeCombo() {
    // Both edits are closed and kept before the new pair is set up. Without keep_scratch in
    // between, SetupModifiedToolbar would fill the scratch slot again and the last changes would
    // be lost.
    end_editing(context_, true);
    end_editing(main_, false);
    context_.keep_scratch();
    main_.keep_scratch();
    SetupModifiedToolbar();
    place_and_show_toolbar(context_.current_toolbar());
    if (toolbar_dialog_class* m = main_.current_toolbar())
        if (m->m_hWnd) m->show();
}

void CCustomizeContext::drag_button(int32_t button_id) {
    customize_drag_button(button_id, "CCustomizeContext::OnBegindragButtonList");
}

// Finds the dragged button through the selected tab, since that tab's list is the one on show, and
// starts the drag with its id.
void CCustomizeContext::OnBegindragButtonList(UINT, NMHDR* header, LRESULT* result) {
    static const char name[] = "CCustomizeContext::OnBegindragButtonList";
    if (result) *result = 0;
    const int32_t tab = tabs_.m_hWnd ? tabs_.GetCurSel() : -1;
    if (tab < 0 || tab >= BUTTON_GROUP_COUNT || tab_groups_[tab] < 0) {
        norva_log_debug() << name << " : current_selected_tab = " << tab << ", m_number_of_tabs = "
                          << static_cast<int32_t>(BUTTON_GROUP_COUNT) << norva_log_eol;
        return;
    }
    const int item = header ? reinterpret_cast<NMLISTVIEW*>(header)->iItem : -1;
    const int32_t button_id = static_cast<int32_t>(lists_[tab_groups_[tab]].GetItemData(item));
    norva_log_debug() << name << " : currently selected tab  = " << tab << ",  pNMListView->iItem = " << item
                      << norva_log_eol;
    norva_log_debug() << name << " : button ID to drag = " << button_id << ", index in button list : " << tab
                      << norva_log_eol;
    // An id of 0 or less stands for no button and starts no drag.
    if (button_id <= 0) return;
    drag_button(button_id);
}

// --- copy, paste and the modality's default -------------------------------------------------------------

void CCustomizeContext::OnCopyMainToolbar() {
    // The toolbar is copied by assignment into the set's own clipboard toolbar. Copying again
    // replaces the earlier content.
    if (toolbar_dialog_class* t = main_.current_toolbar()) {
        *main_.clipboard = *t;
        // This flag lets paste() work and lets OnSetActive enable the paste button again.
        main_.clipboard_valid = 1;
        if (main_.clipboard->m_hWnd) main_.clipboard->hide();
        enable(this, CUSTOMIZE_PASTE_MAIN, true);
    }
}

void CCustomizeContext::OnCopyContextToolbar() {
    if (toolbar_dialog_class* t = context_.current_toolbar()) {
        *context_.clipboard = *t;
        context_.clipboard_valid = 1;
        if (context_.clipboard->m_hWnd) context_.clipboard->hide();
        enable(this, CUSTOMIZE_PASTE_CONTEXT, true);
    }
}

// Does nothing without a current toolbar or before a first copy. The context toolbar is placed
// beside the page, the main toolbar is shown where it is.
void CCustomizeContext::paste(customize_working_set& set, bool beside) {
    toolbar_dialog_class* t = set.current_toolbar();
    if (!t || !set.clipboard_valid) return;
    // The target keeps its identity and takes the buttons and layout.
    const int32_t id = t->context_toolbar_id();
    t->parent_window = GetParent();
    *t = *set.clipboard;
    t->context_toolbar = id;
    t->set_scope_state(1);
    t->begin_customising();
    if (beside)
        place_and_show_toolbar(t);
    else
        t->show();
    // Set last, after the copy, so that the pasted toolbar is kept on a change of pair and stored
    // on Apply. The next OnToolbarEdited then reports the page as changed.
    t->modified = 1;
}

void CCustomizeContext::OnPasteMainToolbar() { paste(main_, false); }

void CCustomizeContext::OnPasteContextToolbar() { paste(context_, true); }

// Deletes the pair's stored toolbar and puts the one that applies without it in its place. The
// button is switched off first, even if nothing can be replaced.
void CCustomizeContext::use_default(customize_working_set& set, int32_t type, int32_t button) {
    static const char name[] = "CCustomizeContext::use_default";
    enable(this, button, false);
    if (set.current < 0 || set.current >= static_cast<int32_t>(set.entries.size())) return;
    toolbar_key_entry& e = set.entries[static_cast<size_t>(set.current)];
    // The default modality has no wider default to return to, so its toolbar is left alone.
    if (std::strcmp(e.modality.text(), k_default) == 0) return;
    image_controller_class* controller = the_image_controller();
    const norva_string_class user = controller ? controller->get_user_id() : norva_string_class();
    user_modality_class* settings = handler_ ? handler_->user_modality() : nullptr;
    // At once, whatever Apply or Cancel do later.
    if (!settings || settings->delete_modality_toolbar(settings_database(), user.text(),
                                                       display_station_type().text(), e.modality.text(),
                                                       e.body_part.text(), type, e.toolbar_id) != 1)
        norva_log_debug() << name << ": unable to delete modality toolbar, modality=" << e.modality.text()
                          << ", body part=" << e.body_part.text() << ", username=" << user.text() << norva_log_eol;
    // The settings in memory must forget the toolbar's buttons as well. Records of other toolbars
    // wait in kept while the list is cleared and then return in the same order; those with this id
    // drop out.
    if (settings) {
        norva_list_class kept;
        norva_iterator_class it(settings->button_list);
        while (it.next()) {
            toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
            if (r->toolbar_id != e.toolbar_id) norva_ref_list_push_back(kept, r);
        }
        norva_ref_list_clear<toolbar_button_record>(settings->button_list);
        while (kept.first() && kept.first() != kept.sentinel()) {
            // Holds the record between leaving one list and joining the other.
            norva_ref_ptr<toolbar_button_record> r;
            norva_ref_list_pop_front(kept, r);
            norva_ref_list_push_back(settings->button_list, r.get());
        }
    }
    // Asked only after the deletion, so that the search can settle on the next wider toolbar
    // instead of the one just removed.
    toolbar_dialog_class* fallback =
        handler_ ? handler_->get_available_modality_toolbar(e.modality, e.body_part,
                                                            type == TOOLBAR_TYPE_MAIN ? screen_ : 0, type)
                 : nullptr;
    if (!fallback) {
        norva_log_error() << name
                          << ": trying to set toolbar to modality default but get_available_modality_toolbar "
                             "returned NULL"
                          << norva_log_eol;
        return;
    }
    e.toolbar->parent_window = GetParent();
    *e.toolbar = *fallback;
    // The copy counts as unchanged, so Apply does not store the default as a toolbar of this pair
    // unless the user edits it again.
    e.toolbar->modified = 0;
    // The entry keeps its own id, not the one that came with the copied default.
    e.toolbar->context_toolbar = e.toolbar_id;
    if (type == TOOLBAR_TYPE_CONTEXT) {
        e.toolbar->set_scope_state(1);
        e.toolbar->begin_customising();
        place_and_show_toolbar(e.toolbar.get());
    } else {
        e.toolbar->show();
    }
}

void CCustomizeContext::OnMainToolbarDefault() { use_default(main_, TOOLBAR_TYPE_MAIN, CUSTOMIZE_MAIN_DEFAULT); }

void CCustomizeContext::OnContextToolbarDefault() {
    use_default(context_, TOOLBAR_TYPE_CONTEXT, CUSTOMIZE_CONTEXT_DEFAULT);
}

// --- the page's life -------------------------------------------------------------------------------------

void CCustomizeContext::OnMouseMove(UINT, CPoint) {
    // Any mouse movement over the page checks for edits, so the Apply button also catches changes
    // that sent no message.
    OnToolbarEdited(0, 0);
    Default();
}

// Checks the kept entries and the scratch slot, and only ever marks the page as changed; it does
// not take the mark back.
LRESULT CCustomizeContext::OnToolbarEdited(WPARAM, LPARAM) {
    for (customize_working_set* set : {&context_, &main_})
        for (int32_t i = 0; i <= set->count && i < static_cast<int32_t>(set->entries.size()); ++i)
            if (set->entries[static_cast<size_t>(i)].toolbar->modified) SetModified(TRUE);
    return 0;
}

void CCustomizeContext::report_store_failure(const char* modality, const char* body_part) {
    const std::string text = std::string("The toolbar of ") + modality + ", " + body_part +
                             " could not be stored; it stays edited for the next Apply.";
    messagebox_class box(this);
    box.show(screen_, MESSAGE_ICON_ERROR, "OK", "", text.c_str(), "Customize");
}

// Success is 1. Without a handler the result is -1, which store_kind treats like any other
// failure.
int CCustomizeContext::store_toolbar(const norva_string_class& modality, const norva_string_class& body_part,
                                     int32_t type, toolbar_dialog_class& toolbar) {
    return handler_ ? handler_->update_modality_toolbar(modality, body_part, type, toolbar) : -1;
}

// Stores the changed entries of one set and returns 1 only if each attempt succeeded. Afterwards
// current may name a different entry or none, so SetupModifiedToolbar must run before the set is
// used again.
int CCustomizeContext::store_kind(customize_working_set& set, int32_t type) {
    set.keep_scratch();
    // Stored entries leave the set; failed ones stay for the next Apply.
    std::vector<toolbar_key_entry> failed;
    int stored_all = 1;
    for (int32_t i = 0; i < set.count && i < static_cast<int32_t>(set.entries.size()); ++i) {
        toolbar_key_entry& e = set.entries[static_cast<size_t>(i)];
        // Entries without changes, such as one put back to its default, are not stored but still
        // leave the set below.
        if (!e.toolbar->modified || !e.usable) continue;
        e.toolbar->context_toolbar = e.toolbar_id;
        if (store_toolbar(e.modality, e.body_part, type, *e.toolbar) != 1) {
            // The copy still refers to the same toolbar object; the comparison of pointers below
            // depends on that.
            failed.push_back(e);
            // Only the first failure of a set brings up a message, so the user does not face one
            // box for each pair.
            if (stored_all) report_store_failure(e.modality.text(), e.body_part.text());
            stored_all = 0;
            continue;
        }
        // A lent toolbar took a new id.
        e.toolbar_id = e.toolbar->context_toolbar_id();
    }
    // Toolbars that leave the set lose their place on screen; those waiting for another attempt
    // are left as they are.
    for (toolbar_key_entry& e : set.entries)
        if (e.toolbar->m_hWnd && std::find_if(failed.begin(), failed.end(), [&](const toolbar_key_entry& f) {
                                     return f.toolbar.get() == e.toolbar.get();
                                 }) == failed.end())
            e.toolbar->hide();
    // Removes the kept entries but not a scratch slot behind them. From A, B, C and scratch with
    // count 3 and B failed, the erase leaves scratch, the insert gives B and scratch, and count
    // becomes 1, so the scratch slot is again at index count.
    set.entries.erase(set.entries.begin(), set.entries.begin() + std::min<size_t>(set.entries.size(),
                                                                                  static_cast<size_t>(set.count)));
    set.entries.insert(set.entries.begin(), failed.begin(), failed.end());
    set.count = static_cast<int32_t>(failed.size());
    return stored_all;
}

BOOL CCustomizeContext::OnApply() {
    // A set source shows that a toolbar was found at some time, so there may be an edit to close.
    // It is closed before storing, while current is still right.
    if (context_.source) end_editing(context_, true);
    const int context = store_kind(context_, TOOLBAR_TYPE_CONTEXT);
    if (main_.source) end_editing(main_, false);
    const int main = store_kind(main_, TOOLBAR_TYPE_MAIN);
    // The entries have moved, so the chosen pair is looked up again. Both kinds are stored before
    // this, whether or not the first one failed.
    SetupModifiedToolbar();
    return context && main ? TRUE : FALSE;
}

// Setting count to 0 drops the edits without storing them. The entries and their windows remain
// until they are reused or the page is destroyed.
void CCustomizeContext::OnCancel() {
    if (context_.source) end_editing(context_, true);
    context_.count = 0;
    if (main_.source) end_editing(main_, false);
    main_.count = 0;
    CPropertyPage::OnCancel();
}

// Hides the toolbars but leaves them in customising mode, so OnSetActive only has to show them
// again.
BOOL CCustomizeContext::OnKillActive() {
    for (customize_working_set* set : {&context_, &main_})
        if (toolbar_dialog_class* t = set->current_toolbar())
            if (t->m_hWnd) t->hide();
    return TRUE;
}

void CCustomizeContext::lay_out_lists_for_profile() {
    customize_lay_out_chooser(*this, body_part_disabled(), {CUSTOMIZE_MAIN_DEFAULT, CUSTOMIZE_CONTEXT_DEFAULT});
}

BOOL CCustomizeContext::OnSetActive() {
    place_and_show_toolbar(context_.current_toolbar());
    enable(this, CUSTOMIZE_PASTE_MAIN, main_.clipboard_valid != 0);
    enable(this, CUSTOMIZE_PASTE_CONTEXT, context_.clipboard_valid != 0);
    if (toolbar_dialog_class* m = main_.current_toolbar())
        if (m->m_hWnd) m->show();
    // The selection is set by message, which does not trigger OnSelchangeCombo, so the toolbars
    // already set up are not rebuilt.
    if (CWnd* list = GetDlgItem(CUSTOMIZE_MODALITY_LIST)) customize_select_name(list->m_hWnd, current_modality_.text());
    if (body_part_disabled()) current_body_part_ = k_default;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_BODY_PART_LIST))
        customize_select_name(list->m_hWnd, current_body_part_.text());
    lay_out_lists_for_profile();
    // Again where the sheet has placed the page.
    show_current_list();
    return CPropertyPage::OnSetActive();
}

// The order of steps counts: combos first, as their selection decides toolbars and buttons, then
// images, lists and tabs, and last the position that later placing depends on.
BOOL CCustomizeContext::OnInitDialog() {
    // The base class runs DoDataExchange here, which gives tabs_ and lists_ their windows for the
    // code below.
    CPropertyPage::OnInitDialog();
    port::afx::CWaitCursor wait;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_MODALITY_LIST)) {
        fill_combo(list->m_hWnd, modality_list_.text());
        customize_select_name(list->m_hWnd, current_modality_.text());
    }
    if (body_part_disabled()) current_body_part_ = k_default;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_BODY_PART_LIST)) {
        fill_combo(list->m_hWnd, body_part_list_.text());
        customize_select_name(list->m_hWnd, current_body_part_.text());
    }
    if (font_) {
        SetFont(font_);
        // The layout is enlarged together with the font so that the texts fit their controls. Each
        // child then gets the font as well, since it does not take it from the page.
        scale_dialog_layout(m_hWnd, scale_, scale_);
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) child->SetFont(font_);
    }
    for (port::afx::CListCtrl& list : lists_) {
        list.SetImageList(&images_, LVSIL_NORMAL);
        // The window's colour: a hidden page's pixels never show through.
        list.SetBkColor(GetSysColor(COLOR_WINDOW));
        list.ShowWindow(SW_HIDE);
    }
    // Starts without kept edits, so the setup that follows builds its pair in entry 0.
    context_.count = 0;
    main_.count = 0;
    // Its result is not tested: the page opens even if no toolbar could be found.
    SetupModifiedToolbar();
    initialize_image_list();
    initialize_button_lists();
    // Comes after the tabs were built, since the list to show is found through the selected tab.
    tabs_.SetCurSel(0);
    fit_lists_under_tabs();
    show_current_list();
    RECT own{};
    GetWindowRect(&own);
    // Already scaled with the font.
    const int32_t w = own.right - own.left, h = own.bottom - own.top;
    const screen_area_record& areas = get_screen_area_record();
    // A screen number out of range falls back to screen 0 before it is used as an index.
    const int32_t s = screen_ >= 0 && screen_ < STATION_MAX_SCREENS ? screen_ : 0;
    const screen_area& area = areas.full[s];
    POINT origin{static_cast<LONG>(area.x), static_cast<LONG>(area.y)};
    // The area is given relative to the parent window, while toolbars are placed in screen
    // coordinates.
    if (areas.parent && areas.parent->m_hWnd) port::win::ClientToScreen(areas.parent->m_hWnd, &origin);
    // Centres a rectangle of the page's size on the screen area. With the origin at 0, an area
    // 1920 wide and a page 800 wide, left is 560 and right is 1360. place_and_show_toolbar uses
    // this rectangle, not the page's actual position.
    page_rect_.left = origin.x + (static_cast<int32_t>(area.width) - w) / 2;
    page_rect_.top = origin.y + (static_cast<int32_t>(area.height) - h) / 2;
    page_rect_.right = page_rect_.left + w;
    page_rect_.bottom = page_rect_.top + h;
    set_text(this, CUSTOMIZE_MODALITY_FRAME, 364, "*Modality");
    set_text(this, CUSTOMIZE_BODY_PART_FRAME, 53, "*Body part");
    set_text(this, CUSTOMIZE_MAIN_FRAME, 2706, "*Top Toolbar");
    set_text(this, CUSTOMIZE_COPY_MAIN, 108, "*Copy");
    set_text(this, CUSTOMIZE_COPY_CONTEXT, 108, "*Copy");
    set_text(this, CUSTOMIZE_PASTE_MAIN, 2495, "*Paste");
    set_text(this, CUSTOMIZE_PASTE_CONTEXT, 2495, "*Paste");
    initialize_image_list();
    return TRUE;
}
