/*
 * Shows and stores a user's settings for a modality and body part: two check boxes, plus a
 * presentation curve kept per modality under the body part DEFAULT. The sheet hands in lists, font
 * and pair first; OnInitDialog fills and scales the controls, and OnSetActive selects the pair and
 * loads its values. Values travel from the settings object through read_pair into the members, and
 * UpdateData moves them to the controls and back. OnApply puts them into the settings object and
 * then has that object write itself to the database. While loading_ is set, text the page writes
 * itself does not count as an edit.
 */
#include "tools/customise/customize_modality.h"

#include <strings.h>

#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "platform/qeb_ini.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"
#include "tools/customise/customize_context.h"
#include "tools/main_window/main_window_base.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

const char k_default[] = "DEFAULT";
const char k_maintenance_default[] = "fieldop";
// Shown or hidden as one group by OnInitDialog; a new control of the curve belongs here too, or it
// stays visible to accounts that do not see the rest.
const int k_curve_controls[] = {CUSTOMIZE_UM_CURVE_FRAME, CUSTOMIZE_UM_VIDEO,    CUSTOMIZE_UM_P_VALUE,
                                CUSTOMIZE_UM_DMAX_LABEL,  CUSTOMIZE_UM_ALPHA,    CUSTOMIZE_UM_EXPONENT,
                                CUSTOMIZE_UM_DMAX};

// The controller's database comes first; the station's serves when the controller has none. The
// result can still be null, which maintenance_user checks for.
norva_database_class* modality_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// The controller's user wins; without a controller, or when it gives an empty id, the name from
// current_user_name is used. Both the curve's visibility and the key for storing depend on this
// answer.
norva_string_class current_user() {
    norva_string_class user;
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
    return user.length() ? user : current_user_name();
}

// The site's maintenance account, who alone sees the presentation curve.
norva_string_class maintenance_user() {
    norva_string_class user;
    norva_database_class* db = modality_database();
    // No database, a failed read and an empty entry all lead to the default account name, so the
    // comparison in curve_shown never runs against an empty maintenance name.
    if (!db || qeb_ini_class().get_ini_value(db, "GENERAL", "MAINTENANCE_USER", user) != 0 || user.length() == 0)
        user = k_maintenance_default;
    return user;
}

void fill(HWND combo, const char* text) {
    // Emptying the list first keeps a second fill from doubling its entries.
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : customize_split_list(text))
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

}  // namespace

CCustomizeModality::CCustomizeModality() : CPropertyPage(CUSTOMIZE_MODALITY_TEMPLATE_ID) {}

void CCustomizeModality::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// The text is kept, cut to the maximum, until OnInitDialog fills the list from it, so a call made
// after the page exists does not change what the list offers.
void CCustomizeModality::set_modality_list(const char* text) {
    modality_list_ = customize_cut_list(text, CUSTOMIZE_MODALITY_TEXT_MAX);
}

void CCustomizeModality::set_body_part_list(const char* text) {
    body_part_list_ = customize_cut_list(text, CUSTOMIZE_BODY_PART_TEXT_MAX);
}

user_modality_class* CCustomizeModality::settings() const { return handler_ ? handler_->user_modality() : nullptr; }

// Letter case is ignored. Both names are looked up afresh at each call, but OnInitDialog is the
// one caller, so the answer holds for as long as the page's window does.
bool CCustomizeModality::curve_shown() const {
    return strcasecmp(current_user().text(), maintenance_user().text()) == 0;
}

void CCustomizeModality::DoDataExchange(port::afx::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    port::afx::DDX_Check(dx, CUSTOMIZE_UM_APPLY_PRESETS, apply_presets);
    port::afx::DDX_Check(dx, CUSTOMIZE_UM_DYNAMIC_RANGE, dynamic_range);
    // The radio index is counted from the first button of the group: curve is 0 for the video
    // button and 1 for the P value button. enable_curve_edits and read_pair rely on these two
    // values.
    port::afx::DDX_Radio(dx, CUSTOMIZE_UM_VIDEO, curve);
    port::afx::DDX_Text(dx, CUSTOMIZE_UM_ALPHA, alpha);
    port::afx::DDX_Text(dx, CUSTOMIZE_UM_EXPONENT, exponent);
    port::afx::DDX_Text(dx, CUSTOMIZE_UM_DMAX, dmax);
}

// Fills the members from the settings object and touches no control; callers follow it with
// enable_curve_edits and UpdateData(FALSE). Without a settings object the members stay as they
// are.
void CCustomizeModality::read_pair() {
    static const char name[] = "CCustomizeModality::read_pair";
    user_modality_class* s = settings();
    if (!s) return;
    // Any answer other than 1 counts as off, so the check box gets a plain 0 or 1.
    apply_presets = s->apply_presets(modality_, body_part_) == 1 ? 1 : 0;
    dynamic_range = s->window_level_with_dynamic_range(modality_, body_part_) == 1 ? 1 : 0;
    // The call works on copies, so a failure leaves the curve members as they were instead of half
    // replaced. The check box members above have already taken the pair's values by then.
    float e = exponent, a = alpha, d = dmax;
    int32_t use_exponent = curve;
    // The curve is read under DEFAULT whatever body part is chosen, matching where OnApply stores
    // it: changing the body part alone brings up the same curve.
    if (s->presentation_lut(modality_, norva_string_class(k_default), e, a, use_exponent, d) != 0) {
        norva_log_error() << name << " : problem getting presentation LUT defaults" << norva_log_eol;
        return;
    }
    exponent = e;
    alpha = a;
    dmax = d;
    curve = use_exponent ? 1 : 0;
}

// Alpha belongs to curve 0 and the exponent to curve 1, so one of the two fields is open at a
// time. It reads the member, not the buttons, so curve must be current before the call.
void CCustomizeModality::enable_curve_edits() {
    if (CWnd* a = GetDlgItem(CUSTOMIZE_UM_ALPHA)) a->EnableWindow(curve == 0);
    if (CWnd* e = GetDlgItem(CUSTOMIZE_UM_EXPONENT)) e->EnableWindow(curve == 1);
}

norva_string_class CCustomizeModality::selected(int id) const { return customize_selected_text(*this, id); }

BOOL CCustomizeModality::OnInitDialog() {
    static const char name[] = "CCustomizeModality::OnInitDialog";
    loading_ = true;
    CPropertyPage::OnInitDialog();
    if (CWnd* list = GetDlgItem(CUSTOMIZE_UM_MODALITY_LIST)) fill(list->m_hWnd, modality_list_.text());
    if (CWnd* list = GetDlgItem(CUSTOMIZE_UM_BODY_PART_LIST)) fill(list->m_hWnd, body_part_list_.text());
    norva_log_debug() << name << ": Rescaling Dialog" << norva_log_eol;
    // Without a font the template's own sizes stay and the scale is not used, so
    // set_font_and_scale has to come before the page is created.
    if (font_) {
        RECT page{};
        GetWindowRect(&page);
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
            child->SetFont(font_);
            RECT r{};
            const int id = child->GetDlgCtrlID();
            // For a drop-down list the window rectangle covers just the closed field. The dropped
            // rectangle includes the open list, so that height is scaled as well.
            if (id == CUSTOMIZE_UM_MODALITY_LIST || id == CUSTOMIZE_UM_BODY_PART_LIST)
                port::win::SendMessage(child->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
            else
                child->GetWindowRect(&r);
            // Rectangles are in screen coordinates while MoveWindow wants them relative to the
            // page, hence the subtraction before scaling. With the page at 100, a control at 130
            // that is 80 wide, and a scale of 1.5, the control moves to 45 and becomes 120 wide.
            child->MoveWindow(static_cast<int>((r.left - page.left) * scale_),
                              static_cast<int>((r.top - page.top) * scale_),
                              static_cast<int>((r.right - r.left) * scale_),
                              static_cast<int>((r.bottom - r.top) * scale_), TRUE);
        }
    }
    struct label {
        int id;
        uint32_t text;
        const char* fallback;
    };
    // Each control is paired with its language string and the text used when that string cannot be
    // loaded, so a missing resource is logged but leaves no label blank.
    const label labels[] = {{CUSTOMIZE_UM_STARTUP_FRAME, 2394, "*Startup defaults"},
                            {CUSTOMIZE_UM_MODALITY_FRAME, 364, "*Modality"},
                            {CUSTOMIZE_UM_BODY_PART_FRAME, 53, "*Body part"},
                            {CUSTOMIZE_UM_APPLY_PRESETS, 4655, "Apply wl presets"},
                            {CUSTOMIZE_UM_DYNAMIC_RANGE, 6806, "Window level with a dynamic range"}};
    for (const label& l : labels) {
        norva_string_class text;
        if (display_load_string(l.text, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = l.fallback;
        }
        if (CWnd* control = GetDlgItem(l.id)) control->SetWindowText(text.text());
    }
    // Hiding affects the display alone: the curve's values are still loaded, exchanged and written
    // by OnApply for accounts that do not see them.
    const bool shown = curve_shown();
    for (int id : k_curve_controls)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    loading_ = false;
    return TRUE;
}

// Fits the modality frame and list to the space beside the body part, or over it when the profile
// works by modality only. Left edges never move and the body part's controls are not resized, so
// running it at every activation gives the same result.
void CCustomizeModality::lay_out_lists() {
    CWnd* modality = GetDlgItem(CUSTOMIZE_UM_MODALITY_LIST);
    CWnd* body_part = GetDlgItem(CUSTOMIZE_UM_BODY_PART_LIST);
    CWnd* modality_frame = GetDlgItem(CUSTOMIZE_UM_MODALITY_FRAME);
    CWnd* body_part_frame = GetDlgItem(CUSTOMIZE_UM_BODY_PART_FRAME);
    if (!modality || !body_part || !modality_frame || !body_part_frame) return;
    const auto dropped = [](CWnd* w) {
        RECT r{};
        port::win::SendMessage(w->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    const auto window = [](CWnd* w) {
        RECT r{};
        w->GetWindowRect(&r);
        return r;
    };
    const RECT list = dropped(modality), frame = window(modality_frame);
    const RECT other_list = dropped(body_part), other_frame = window(body_part_frame);
    const bool disabled = current_user_profile() && current_user_profile()->modality_only();
    body_part->ShowWindow(disabled ? SW_HIDE : SW_SHOW);
    body_part_frame->ShowWindow(disabled ? SW_HIDE : SW_SHOW);
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // A drop-down list's list drops below it whatever its window's height:
    // only the width follows the other list.
    const LONG field = window(modality).bottom - window(modality).top;
    // With the body part hidden, the modality's frame and list stretch to the right edges of the
    // hidden ones.
    if (disabled) {
        modality_frame->SetWindowPos(nullptr, 0, 0, other_frame.right - frame.left, other_frame.bottom - frame.top,
                                     keep);
        modality->SetWindowPos(nullptr, 0, 0, other_list.right - list.left, field, keep);
        return;
    }
    // The gap between frame and list is reused on the right and between the frames. With the frame
    // at 10, its list at 18 and the other frame at 120, the margin is 8: the frame becomes 102
    // wide and ends at 112, the list becomes 86 wide and ends at 104.
    const LONG margin = list.left - frame.left;
    modality_frame->SetWindowPos(nullptr, 0, 0, other_frame.left - margin - frame.left,
                                 other_frame.bottom - frame.top, keep);
    modality->SetWindowPos(nullptr, 0, 0, other_frame.left - 2 * margin - list.left, field, keep);
}

BOOL CCustomizeModality::OnSetActive() {
    static const char name[] = "CCustomizeModality::OnSetActive";
    loading_ = true;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_UM_MODALITY_LIST)) customize_select_name(list->m_hWnd, modality_.text());
    // Must precede the selection below, so that the list, read_pair and OnApply all work with
    // DEFAULT when the body part cannot be chosen.
    if (current_user_profile() && current_user_profile()->modality_only()) body_part_ = k_default;
    if (CWnd* list = GetDlgItem(CUSTOMIZE_UM_BODY_PART_LIST)) customize_select_name(list->m_hWnd, body_part_.text());
    lay_out_lists();
    if (!settings()) {
        norva_log_error() << name << ": user_modality is NULL, was user initialized correctly?" << norva_log_eol;
        loading_ = false;
        return CPropertyPage::OnSetActive();
    }
    // The order matters: the members are loaded first, then the fields are opened according to
    // curve, then the values are shown, all while loading_ holds back the edit notices.
    read_pair();
    enable_curve_edits();
    UpdateData(FALSE);
    loading_ = false;
    // Where the presets' box lies in the sheet, for the user's pointer.
    RECT sheet{}, box{};
    if (CWnd* parent = GetParent()) parent->GetWindowRect(&sheet);
    if (CWnd* presets = GetDlgItem(CUSTOMIZE_UM_APPLY_PRESETS)) presets->GetWindowRect(&box);
    norva_log_debug() << name << ": " << modality_.text() << ", " << body_part_.text() << " box "
                      << CUSTOMIZE_UM_APPLY_PRESETS << " at " << box.left - sheet.left << ", " << box.top - sheet.top
                      << " (" << (box.right - box.left) << " x " << (box.bottom - box.top) << ") in the sheet"
                      << norva_log_eol;
    return CPropertyPage::OnSetActive();
}

// Takes the new modality from the list and keeps the body part. The members are overwritten from
// the settings object, so the mark is cleared last, when page and settings agree again.
void CCustomizeModality::change_modality() {
    modality_ = selected(CUSTOMIZE_UM_MODALITY_LIST);
    loading_ = true;
    read_pair();
    enable_curve_edits();
    UpdateData(FALSE);
    loading_ = false;
    // Edits not applied are dropped.
    SetModified(FALSE);
}

void CCustomizeModality::change_body_part() {
    body_part_ = selected(CUSTOMIZE_UM_BODY_PART_LIST);
    loading_ = true;
    read_pair();
    enable_curve_edits();
    UpdateData(FALSE);
    loading_ = false;
    SetModified(FALSE);
}

void CCustomizeModality::OnSettingClicked() {
    SetModified(TRUE);
    // Brings the clicked button's state into curve, which enable_curve_edits reads next; the other
    // way round, the fields would follow the previous choice.
    UpdateData(TRUE);
    enable_curve_edits();
}

void CCustomizeModality::OnValueChanged() {
    // Windows reports EN_CHANGE for text set by the program too, so without this test merely
    // showing a pair would enable Apply.
    if (!loading_) SetModified(TRUE);
}

BOOL CCustomizeModality::OnCommand(WPARAM w, LPARAM l) {
    const int id = LOWORD(w), code = HIWORD(w);
    if (code == CBN_SELCHANGE && id == CUSTOMIZE_UM_MODALITY_LIST) {
        change_modality();
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == CUSTOMIZE_UM_BODY_PART_LIST) {
        change_body_part();
        return TRUE;
    }
    if (code == BN_CLICKED && (id == CUSTOMIZE_UM_APPLY_PRESETS || id == CUSTOMIZE_UM_DYNAMIC_RANGE ||
                               id == CUSTOMIZE_UM_VIDEO || id == CUSTOMIZE_UM_P_VALUE)) {
        OnSettingClicked();
        return TRUE;
    }
    if (code == EN_CHANGE && (id == CUSTOMIZE_UM_ALPHA || id == CUSTOMIZE_UM_EXPONENT || id == CUSTOMIZE_UM_DMAX)) {
        OnValueChanged();
        return TRUE;
    }
    return CPropertyPage::OnCommand(w, l);
}

// Passes just the user and the pair; the values must already have been set in the settings object.
// Without one it reports failure with -1.
int CCustomizeModality::store(const norva_string_class& modality, const norva_string_class& body_part) {
    user_modality_class* s = settings();
    return s ? s->save_user_info_from_database(modality_database(), current_user().text(), modality, body_part) : -1;
}

void CCustomizeModality::report_store_failure() {
    const std::string text = std::string("The settings of ") + modality_.text() + ", " + body_part_.text() +
                             " could not be stored; Apply tries again.";
    messagebox_class box(this);
    box.show(0, MESSAGE_ICON_ERROR, "OK", "", text.c_str(), "Customize");
}

BOOL CCustomizeModality::OnApply() {
    static const char name[] = "CCustomizeModality::OnApply";
    user_modality_class* s = settings();
    if (!s) return TRUE;
    SetModified(FALSE);
    // A number the exchange refuses is its own message; the rest goes on.
    UpdateData(TRUE);
    // Both setters run before store, which writes what the settings object holds.
    s->set_apply_presets(modality_, body_part_, apply_presets != 0);
    s->set_window_level_with_dynamic_range(modality_, body_part_, dynamic_range != 0);
    // Two writes are needed because the check boxes belong to the chosen pair and the curve to the
    // modality's DEFAULT entry. If the first fails, the curve is neither set nor written, and the
    // shared failure branch below handles both cases.
    int failed = store(modality_, body_part_);
    if (failed == 0) {
        const norva_string_class fallback(k_default);
        if (s->set_presentation_lut(modality_, fallback, exponent, alpha, curve, dmax) != 0)
            norva_log_error() << name << " : problem getting presentation LUT defaults" << norva_log_eol;
        failed = store(modality_, fallback);
    }
    if (failed != 0) {
        norva_log_error() << name << ": Could not write user modality to database " << norva_log_eol;
        // Still offered: the next Apply writes again.
        SetModified(TRUE);
        report_store_failure();
        // FALSE tells the sheet that the page did not apply, which keeps it open with the user's
        // entries still in the controls.
        return FALSE;
    }
    norva_log_info() << name << ": the settings of " << modality_.text() << ", " << body_part_.text() << " stored"
                     << norva_log_eol;
    return TRUE;
}
