/*
 * Runs the toolbars, info-bar labels and status bar around the image areas of the main window.
 * Button changes from the controller arrive through the slots filled in install_controller_hooks,
 * go to the per-screen setters and fan out over the toolbars through each_toolbar. The toolbar
 * objects exist from construction on, but their windows come later, so much of the code tests
 * m_hWnd first. create_info_bars has to run before create_info_bar_labels, which passes over bars
 * that have no window. layout_screens then trims the shared screen area record by the info bars
 * above and the status bar below.
 */
#include "tools/main_window/main_window_base.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/layout_shell.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "port/controls/controls.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"

using namespace port::win;
using port::afx::CWnd;

namespace {

const COLORREF k_cyan = RGB(0, 255, 255);
// The font quality set_label_text asks for.
const BYTE k_proof_quality = 2;

}  // namespace

// Built on the first call, so it is ready whenever it is first asked for. create_info_bars
// attaches this one list to the info bar of each screen, so a description changed here is changed
// for all of them.
norva_ref_ptr<button_details_list>& global_button_details() {
    static norva_ref_ptr<button_details_list> list(new button_details_list);
    return list;
}

// Null when there is no main window, and also when the main window is of another class. The
// controller's slots test for that null on each call.
main_window_base_class_nt* the_main_window_base() { return dynamic_cast<main_window_base_class_nt*>(the_main_window()); }

// Creates the toolbar objects but none of their windows. Because these slots are filled here and
// emptied only in the destructor, the methods below dereference them without a null test and look
// only at m_hWnd.
main_window_base_class_nt::main_window_base_class_nt(UINT template_id, CWnd* parent)
    : main_window_handler_class(template_id, parent),
      screen_format_keys_(new modality_toolbar_entry[MAIN_WINDOW_TOOLBARS]),
      screen_format_descriptions_(new button_details_list) {
    make_static();
    for (auto& bar : info_bars_) bar = new toolbar_dialog_class;
    for (auto& t : modality_toolbars_) t = new toolbar_dialog_class;
    for (auto& t : screen_format_toolbars_) t = new toolbar_dialog_class;
    combined_ = new toolbar_dialog_class;
    // The pin with its button's frame fits the 30 pixels a pinned toolbar
    // keeps above its grid.
    pin_bitmaps_[0] = get_scaled_mapped_bitmap(PIN_UNPINNED_BITMAP, PIN_SIZE, PIN_SIZE, k_cyan,
                                               GetSysColor(COLOR_BTNFACE));
    pin_bitmaps_[1] = get_scaled_mapped_bitmap(PIN_PINNED_BITMAP, PIN_SIZE, PIN_SIZE, k_cyan,
                                               GetSysColor(COLOR_BTNFACE));
    // Sockets need no start-up here, so nothing can fail where the station
    // once warned that they did.
}

// The map of fitted fonts, the list of screen format descriptions and the pin bitmaps hold raw GDI
// handles that nothing else here frees, so each is released by hand.
main_window_base_class_nt::~main_window_base_class_nt() {
    for (auto& f : fitted_fonts_) DeleteObject(f.second);
    release_screen_format_descriptions();
    if (status_bar_.m_hWnd) status_bar_.DestroyWindow();
    // The toolbars go before the pin faces they show.
    for (auto& bar : info_bars_) bar = nullptr;
    for (auto& t : modality_toolbars_) t = nullptr;
    for (auto& t : screen_format_toolbars_) t = nullptr;
    combined_ = nullptr;
    for (HBITMAP b : pin_bitmaps_)
        if (b) DeleteObject(b);
}

// A modality object set on this window wins over the shared one of the controller's companions.
// The pointer is borrowed: the caller does not own it.
user_modality_class* main_window_base_class_nt::user_modality() const {
    if (user_modality_) return user_modality_;
    return get_controller_companions().user_modality.get();
}

// Clamped to 1..MAIN_WINDOW_MAX_SCREENS, because the result bounds loops that index info_bars_. A
// station reporting 0 screens is treated as having one.
int32_t main_window_base_class_nt::screen_count() const {
    const int32_t n = get_display_station().screen_count();
    return n < 1 ? 1 : (n > MAIN_WINDOW_MAX_SCREENS ? MAIN_WINDOW_MAX_SCREENS : n);
}

int32_t main_window_base_class_nt::standard_size() const { return get_display_station().config().button_size(); }

// Measured from the live window, so it is 0 until the bar is created. The index is not checked
// here: the caller passes a valid screen.
int32_t main_window_base_class_nt::info_bar_width(int32_t screen) const {
    const toolbar_dialog_class& bar = *info_bars_[screen];
    if (!bar.m_hWnd) return 0;
    RECT r{};
    bar.GetWindowRect(&r);
    return r.right - r.left;
}

// Calls f on the info bars, then the combined and cine toolbars if asked, then the modality
// toolbars. A negative screen means all screens; otherwise info bars are matched by index and
// modality toolbars by context_screen, while the combined and cine toolbars are visited whatever
// the screen. With modality toolbars on screens 0, 1 and 1, a call for screen 1 reaches info bar 1
// and the last two. Apart from the cine toolbar, a toolbar is passed to f even if it has no window
// yet.
template <class F>
void main_window_base_class_nt::each_toolbar(int32_t screen, bool combined, F f) {
    const int32_t screens = screen_count();
    for (int32_t s = 0; s < screens; ++s)
        if (screen < 0 || s == screen) f(*info_bars_[s]);
    if (combined) f(*combined_);
    // The setters reach the cine panel's tool bar too.
    if (combined && current_cine_toolbar() && current_cine_toolbar()->m_hWnd) f(*current_cine_toolbar());
    for (int32_t i = 0; i < modality_toolbar_count_; ++i) {
        toolbar_dialog_class& t = *modality_toolbars_[i];
        if (screen < 0 || t.context_screen == screen) f(t);
    }
}

// --- button states -----------------------------------------------------------------------------------------

int main_window_base_class_nt::set_button_state_everywhere(int32_t id, int32_t state) {
    // Id 0 ends the catalogue's rows, so it cannot name a button. The toolbars' own results are
    // dropped: 0 from here does not say that some toolbar had the button.
    if (id == 0) return -1;
    each_toolbar(-1, true, [&](toolbar_dialog_class& t) { t.set_button_state(id, state); });
    return 0;
}

// The combined and cine toolbars belong to no single screen and take the state whichever screen is
// given.
int main_window_base_class_nt::set_button_state_on_screen(int32_t screen, int32_t id, int32_t state) {
    if (id == 0) return -1;
    each_toolbar(screen, true, [&](toolbar_dialog_class& t) { t.set_button_state(id, state); });
    return 0;
}

// The first toolbar that knows the button answers, info bar before modality toolbars; the
// controller is asked only when none does. A button nobody knows still gives 0 with state 0, so -1
// means only that the id was 0.
int main_window_base_class_nt::get_button_state_on_screen(int32_t screen, int32_t id, int32_t& state) {
    state = 0;
    if (id == 0) return -1;
    bool found = false;
    each_toolbar(screen, false, [&](toolbar_dialog_class& t) {
        int32_t s = 0;
        // each_toolbar cannot be stopped early, so found keeps later toolbars from overwriting the
        // first answer.
        if (!found && t.get_button_state(id, s) == 0) {
            state = s;
            found = true;
        }
    });
    if (found) return 0;
    image_controller_class* controller = the_image_controller();
    if (!controller) return 0;
    int32_t value = 0;
    switch (id) {
        // These states are kept for each screen, so the screen goes along with the request; the
        // group after it is asked without one. In both, a failed read leaves state at 0.
        case STATE_DEMOGRAPHICS_SHOWN:
        case STATE_MARKUP_SHOWN:
        case STATE_VIRTUAL_SCREEN:
            if (controller->get_state(id, screen, &value) == 0) state = value;
            break;
        case 2164:
        case 2226:
        case STATE_IMPLANTS_SHOWN:
        case STATE_GLOBAL_SCOPE:
            if (controller->get_state(id, &value) == 0) state = value;
            break;
        // Reads as 0 only when the controller answers with exactly 6. A value of 5 gives 1, and so
        // does a failed read, unlike the cases above, where failure gives 0.
        case 2194:
            state = controller->get_state(id, &value) == 0 && value == 6 ? 0 : 1;
            break;
        case STATE_STUDY_MODE_BUTTON: state = controller->get_study_mode(); break;
        case STATE_SERIES_MODE_BUTTON: state = controller->get_series_mode_of_screen(screen); break;
        default: break;
    }
    return 0;
}

int main_window_base_class_nt::set_button_visible_on_screen(int32_t screen, int32_t id, int32_t flag) {
    if (id == 0) return -1;
    each_toolbar(screen, true, [&](toolbar_dialog_class& t) { t.set_button_visible(id, flag); });
    return 0;
}

// Passes false for the combined group, so the combined and cine toolbars keep their visibility;
// the per-screen version above does reach them.
int main_window_base_class_nt::set_button_visible_everywhere(int32_t id, int32_t flag) {
    if (id == 0) return -1;
    each_toolbar(-1, false, [&](toolbar_dialog_class& t) { t.set_button_visible(id, flag); });
    return 0;
}

int main_window_base_class_nt::set_button_enabled_everywhere(int32_t id, int32_t flag) {
    if (id == 0) return -1;
    each_toolbar(-1, true, [&](toolbar_dialog_class& t) { t.set_button_enabled(id, flag); });
    return 0;
}

int main_window_base_class_nt::set_button_enabled_on_screen(int32_t screen, int32_t id, int32_t flag) {
    if (id == 0) return -1;
    each_toolbar(screen, true, [&](toolbar_dialog_class& t) { t.set_button_enabled(id, flag); });
    return 0;
}

namespace {

// The main toolbar of the screen's selected study, logged under name.
toolbar_dialog_class* main_toolbar_of(main_window_base_class_nt& w, const char* name, int32_t screen) {
    // Goes from the screen to its selected study, and from the study's modality and body part to
    // the toolbar. Either step can fail; both failures are logged under the caller's name and give
    // null, which the callers turn into -1.
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return nullptr;
    }
    toolbar_dialog_class* t =
        w.get_available_modality_toolbar(study->get_modality(), study->get_study_body_part(), screen,
                                         TOOLBAR_TYPE_MAIN);
    if (!t) norva_log_error() << name << ": main toolbar NULL for screen number: " << screen << norva_log_eol;
    return t;
}

}  // namespace

// Touches only the main toolbar of the study selected on that screen, not every toolbar showing
// the button. A toolbar without the button still counts as success; -1 means there was no study or
// no toolbar.
int main_window_base_class_nt::set_main_toolbar_button_state(int32_t screen, int32_t id, int32_t state) {
    static const char name[] = "main_window_base_class_nt::set_main_toolbar_button_state";
    toolbar_dialog_class* t = main_toolbar_of(*this, name, screen);
    if (!t) return -1;
    if (CMultibutton* b = t->find_button(id)) b->set_current_state(state);
    return 0;
}

// When the toolbar lacks the button, the result is 0 and state keeps the value the caller put in,
// so the caller should set it beforehand.
int main_window_base_class_nt::get_main_toolbar_button_state(int32_t screen, int32_t id, int32_t& state) {
    static const char name[] = "main_window_base_class_nt::get_main_toolbar_button_state";
    toolbar_dialog_class* t = main_toolbar_of(*this, name, screen);
    if (!t) return -1;
    if (CMultibutton* b = t->find_button(id)) state = b->get_current_state();
    return 0;
}

int main_window_base_class_nt::set_main_toolbar_button_enabled(int32_t screen, int32_t id, int32_t flag) {
    static const char name[] = "main_window_base_class_nt::set_main_toolbar_button_enabled";
    toolbar_dialog_class* t = main_toolbar_of(*this, name, screen);
    if (!t) return -1;
    t->set_button_enabled(id, flag);
    return 0;
}

// Stricter than the state getter above: a non-zero result of get_button_enabled is logged and
// returned as -1.
int main_window_base_class_nt::get_main_toolbar_button_enabled(int32_t screen, int32_t id, int32_t& flag) {
    static const char name[] = "main_window_base_class_nt::get_main_toolbar_button_enabled";
    toolbar_dialog_class* t = main_toolbar_of(*this, name, screen);
    if (!t) return -1;
    if (t->get_button_enabled(id, flag) != 0) {
        norva_log_error() << name << " : could not get button enabled state" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- texts and faces ---------------------------------------------------------------------------------------

HFONT main_window_base_class_nt::fitted_font(CWnd* control) const {
    // Fonts are kept by window handle, and a null font means set_label_text has not fitted this
    // control. The map stays the owner: the next fit of the same control deletes the font returned
    // here, so it must not be kept or deleted by the caller.
    if (!control) return HFONT();
    auto it = fitted_fonts_.find(control->m_hWnd.id());
    return it == fitted_fonts_.end() ? HFONT() : it->second;
}

// Writes the text to the screen's info bar label and to the control of that id on every modality
// toolbar, whatever its screen. Only the info bar label is fitted, and only when fit is 1. A null
// text is written as an empty one, and a control found nowhere is no error.
int main_window_base_class_nt::set_label_text(int32_t screen, int32_t control_id, const char* text, int32_t fit) {
    if (control_id == 0) return -1;
    if (!text) text = "";
    CWnd* control = screen >= 0 && screen < MAIN_WINDOW_MAX_SCREENS ? info_bars_[screen]->get_control(control_id)
                                                                     : nullptr;
    if (control && fit == 1) {
        LOGFONT lf{};
        HFONT base = GetFont();
        // The window may have no font of its own, or one that cannot be read; the stock GUI font
        // then supplies the face and the other attributes.
        if (!base || !GetObject(base, sizeof lf, &lf)) GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfWeight = FW_BOLD;
        lf.lfQuality = k_proof_quality;
        RECT client{};
        control->GetClientRect(&client);
        const int width = client.right - client.left, height = client.bottom - client.top;
        // Measured as the control draws it: on one line or wrapped at its
        // width, with or without prefixes.
        const DWORD style = control->GetStyle();
        // The type lies in a masked field of the style and is compared as a whole value, while
        // SS_CENTERIMAGE and SS_NOPREFIX are separate bits. The labels made in
        // create_info_bar_labels have both bits, so they are measured on one line and without
        // prefixes.
        const DWORD kind = style & SS_TYPEMASK;
        const bool one_line = kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP || (style & SS_CENTERIMAGE);
        const UINT format = ((style & SS_NOPREFIX) ? UINT{DT_NOPREFIX} : 0u) |
                            (one_line ? UINT{DT_SINGLELINE} : UINT{DT_WORDBREAK});
        HDC dc = CreateCompatibleDC(HDC());
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        HFONT chosen{};
        // Tenths of a point, from 60 points down; 1 point when nothing fits.
        // The text shows whole: its lines no wider than the control, their
        // height no more than the control's. A font whose em is taller than
        // the control never fits: the search starts below those.
        const int tallest = dpi > 0 ? (height * 720 / dpi) / 10 * 10 : 600;
        // A control 20 pixels high at 96 dpi gives 20 * 720 / 96 = 150, so the search starts at 15
        // points and goes down a point at a time. The lower bound of 10 guarantees one pass even
        // for a control of no height, so chosen is always assigned.
        for (int tenths = std::max(10, std::min(600, tallest)); tenths >= 10; tenths -= 10) {
            // Negative, so GDI takes it as the em height and not the cell height. Adding 360, half
            // of 720, rounds to the nearest pixel: 11 points at 96 dpi is 14.67 and becomes -15.
            lf.lfHeight = -(tenths * dpi + 360) / 720;
            HFONT font = CreateFontIndirect(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            RECT box{0, 0, width, 0};
            DrawText(dc, text, -1, &box, DT_CALCRECT | format);
            // GDI does not delete a font that is still selected into a device context, so the old
            // one goes back before the candidate is kept or dropped.
            SelectObject(dc, old);
            if ((box.bottom - box.top <= height && box.right - box.left <= width) || tenths == 10) {
                chosen = font;
                break;
            }
            DeleteObject(font);
        }
        DeleteDC(dc);
        // The entry is created as null on the first fit. The control is given the new font before
        // the previous one is deleted, so it is never left holding a deleted font.
        HFONT& kept = fitted_fonts_[control->m_hWnd.id()];
        control->SetFont(chosen, TRUE);
        if (kept) DeleteObject(kept);
        kept = chosen;
    }
    if (control) {
        // Set after the font, so the new text is drawn at the size chosen for it. UpdateWindow
        // paints at once instead of waiting for the message loop.
        control->SetWindowText(text);
        control->UpdateWindow();
    }
    for (int32_t i = 0; i < modality_toolbar_count_; ++i)
        if (CWnd* c = modality_toolbars_[i]->get_control(control_id)) {
            c->SetWindowText(text);
            c->UpdateWindow();
        }
    return 0;
}

int main_window_base_class_nt::refresh_all_button_faces(int32_t group) {
    // Toolbars without a window are passed over. The combined and cine toolbars are not part of
    // this round.
    each_toolbar(-1, false, [&](toolbar_dialog_class& t) {
        if (t.m_hWnd) t.refresh_button_faces(group);
    });
    return 0;
}

// Looks in the info bar first, then in the modality toolbars of that screen in their order. Null
// covers both a screen out of range and a control not found.
CWnd* main_window_base_class_nt::get_toolbar_control(int32_t screen, int32_t control_id) {
    if (screen < 0 || screen >= MAIN_WINDOW_MAX_SCREENS) return nullptr;
    if (CWnd* c = info_bars_[screen]->get_control(control_id)) return c;
    for (int32_t i = 0; i < modality_toolbar_count_; ++i) {
        toolbar_dialog_class& t = *modality_toolbars_[i];
        if (t.context_screen != screen) continue;
        if (CWnd* c = t.get_control(control_id)) return c;
    }
    return nullptr;
}

// --- the status bar ----------------------------------------------------------------------------------------

int main_window_base_class_nt::show_indicator(int32_t kind, const char* text) {
    return status_bar_.show_indicator(kind, text);
}

int main_window_base_class_nt::hide_indicator(int32_t kind) { return status_bar_.hide_indicator(kind); }

// Before the status bar has a window this does nothing and still returns 0; set_auto_hide and
// clear_pixel_value_pane keep the same rule.
int main_window_base_class_nt::clear_image_panes() {
    if (status_bar_.m_hWnd) status_bar_.clear_image_panes();
    return 0;
}

int main_window_base_class_nt::set_auto_hide(int32_t flag) {
    if (status_bar_.m_hWnd) status_bar_.set_auto_hide(flag);
    return 0;
}

int main_window_base_class_nt::clear_pixel_value_pane() {
    if (status_bar_.m_hWnd) status_bar_.clear_pixel_value_pane();
    return 0;
}

int main_window_base_class_nt::create_status_bar() {
    static const char name[] = "main_window_base_class_nt::create_status_bar";
    // A window that already exists is kept. Only a failed creation returns -1, before any handler
    // is added.
    if (!status_bar_.m_hWnd &&
        !status_bar_.Create(this, WS_CHILD | WS_VISIBLE | port::afx::CBRS_BOTTOM, port::afx::AFX_IDW_STATUS_BAR)) {
        norva_log_error() << name << ": could not create the status bar" << norva_log_eol;
        return -1;
    }
    // One handler is added for each message the status bar follows. The lambda copies message,
    // because it runs long after the loop variable has gone.
    for (uint32_t message : {image_mouse_move_message, image_mouse_wheel_message, navigation_end_message,
                             wheel_navigation_on_message, wheel_navigation_off_message, image_tracking_resume_message,
                             image_tracking_suspend_message, cleanup_for_exit_message, patient_change_end_message,
                             image_panes_clear_message, mode_refused_message, operating_mode_changed_message,
                             format_change_end_message, auto_format_change_end_message,
                             study_positions_changed_message, series_rearrange_end_message,
                             window_level_ended_message})
        add_message_handler(message, [this, message](shell_word* words, int count) -> LRESULT {
            // A negative result from the status bar is answered as 0, so it never reaches the
            // sender.
            const LRESULT r = status_bar_.take_display_message(message, words, count);
            return r < 0 ? 0 : r;
        });
    register_with_router();
    const int32_t top = place_status_bar();
    norva_log_info() << name << ": status bar at 0, " << top << " of " << status_bar_.screens() << " screens"
                     << norva_log_eol;
    return 0;
}

// Keeps the bar's own height and stretches it over the client width at the bottom edge. The result
// is its top in client coordinates, the limit layout_screens sets for the images: a client 1080
// high with a bar of 24 gives 1056. The bar must have its window by now.
int32_t main_window_base_class_nt::place_status_bar() {
    RECT client{}, bar{};
    GetClientRect(&client);
    status_bar_.GetWindowRect(&bar);
    const int height = bar.bottom - bar.top;
    status_bar_.MoveWindow(0, client.bottom - height, client.right, height, TRUE);
    status_bar_.layout_panes(screen_count());
    return client.bottom - height;
}

int main_window_base_class_nt::layout_screens() {
    // If the base layout fails, its code is passed on and the area record is not trimmed.
    const int rc = main_window_handler_class::layout_screens();
    if (rc != 0) return rc;
    // The bars first, then the image areas between them.
    const int32_t bottom_limit = status_bar_.m_hWnd ? place_status_bar() : INT32_MAX;
    screen_area_record& areas = get_screen_area_record();
    for (int32_t i = 0; i < areas.count && i < MAIN_WINDOW_MAX_SCREENS; ++i) {
        // A reference, so the trimmed rectangle lands in full as well as in current. An area from
        // 0 to 1080, with an info bar ending at 42 and a status bar at 1056, becomes y 42 and
        // height 1014. Without a status bar the limit is INT32_MAX and cuts nothing.
        screen_area& a = areas.full[i];
        int32_t top = static_cast<int32_t>(a.y), bottom = top + static_cast<int32_t>(a.height);
        // Shown or hidden: the screen updater shows a hidden bar again
        // without laying the screens out anew, and it must not cover an image.
        if (info_bars_[i]->m_hWnd) {
            // GetWindowRect answers in screen coordinates while the areas are in the window's
            // client coordinates, hence the conversion before comparing. A bar ending above the
            // area leaves its top alone.
            RECT r{};
            info_bars_[i]->GetWindowRect(&r);
            POINT below{r.left, r.bottom};
            port::win::ScreenToClient(m_hWnd, &below);
            if (below.y > top) top = below.y;
        }
        if (bottom > bottom_limit) bottom = bottom_limit;
        a.y = static_cast<uint32_t>(top);
        // The height is unsigned: without the test, bars that meet or overlap would wrap it to a
        // huge number.
        a.height = bottom > top ? static_cast<uint32_t>(bottom - top) : 0u;
        areas.current[i] = a;
    }
    return 0;
}

// A third of the screen, at least 360 pixels, but no wider than the screen: 1920 gives 640, 1024
// gives 360 instead of 341, and 300 gives 300.
int32_t main_window_base_class_nt::info_bar_width_for(int32_t screen_width) {
    return std::max(screen_width / 3, std::min<int32_t>(screen_width, 360));
}

// Places the six labels in two rows of three columns, in the bar's client coordinates. A bar of
// 640 by 42 gives rows 17 high at y 2 and 23, and columns 348, 232 and 48 wide at x 2, 354 and
// 590, ending at 638 with the margin left over. An id outside 3001..3006 gets an empty rectangle.
RECT main_window_base_class_nt::info_bar_label_rect(int32_t id, int32_t width, int32_t height) {
    // Room around the labels and between them; the counters' column holds
    // "999/999" in the dialog font.
    const int32_t margin = 2, gap = 4, counter = 48;
    const int32_t row = std::max<int32_t>((height - 2 * margin - gap) / 2, 1);
    // The floor of 2 still leaves 1 pixel for each text column, since 2 * 3 / 5 is 1, so no label
    // gets a zero or negative width on a very narrow bar.
    const int32_t texts = std::max<int32_t>(width - 2 * margin - 2 * gap - counter, 2);
    // The name and the date take the wider column.
    const int32_t first = texts * 3 / 5, second = texts - first;
    const int32_t x0 = margin, x1 = x0 + first + gap, x2 = x1 + second + gap;
    const int32_t y0 = margin, y1 = margin + row + gap;
    switch (id) {
        case 3006: return RECT{x0, y0, x0 + first, y0 + row};
        case 3001: return RECT{x1, y0, x1 + second, y0 + row};
        case 3004: return RECT{x2, y0, x2 + counter, y0 + row};
        case 3003: return RECT{x0, y1, x0 + first, y1 + row};
        case 3002: return RECT{x1, y1, x1 + second, y1 + row};
        case 3005: return RECT{x2, y1, x2 + counter, y1 + row};
        default: return RECT{};
    }
}

// Screens whose bar already has a window are skipped, so a repeated call adds only what is
// lacking. A failure stops at that screen and leaves the earlier bars in place.
int main_window_base_class_nt::create_info_bars() {
    const int32_t height = standard_size() + 10;
    for (int32_t s = 0; s < screen_count(); ++s) {
        toolbar_dialog_class& bar = *info_bars_[s];
        if (bar.m_hWnd) continue;
        screen_rectangle r;
        get_display_station().get_screen(s, r);
        POINT origin{r.left, r.top};
        // The station gives the screen's corner in screen coordinates, but the bar is a child
        // window and is placed in its parent's client coordinates.
        port::win::ScreenToClient(m_hWnd, &origin);
        // The descriptions, context, handler and window settings are all given before
        // create_toolbar_from_button_list, which builds the window from them.
        bar.set_attached_object(global_button_details().get());
        bar.set_context(s, 0, 0);
        bar.set_handler(this);
        bar.parent_window = this;
        bar.child = 1;
        bar.caption = 0;
        bar.fixed_size = 1;
        bar.set_base_offset(0);
        bar.cell_size = height;
        if (bar.create_toolbar_from_button_list() != 0) return -1;
        const int32_t width = info_bar_width_for(r.width);
        bar.MoveWindow(origin.x, origin.y, width, height, TRUE);
        bar.set_toolbar_rect(RECT{origin.x, origin.y, origin.x + width, origin.y + height});
        bar.ShowWindow(SW_SHOW);
    }
    return 0;
}

// Bars without a window are skipped and labels already there are kept, so this can be called again
// once more bars exist. The sizes come from each bar's present client area, so the bars must have
// their final size first.
int main_window_base_class_nt::create_info_bar_labels() {
    static const char name[] = "main_window_base_class_nt::create_info_bar_labels";
    for (int32_t s = 0; s < screen_count(); ++s) {
        toolbar_dialog_class& bar = *info_bars_[s];
        if (!bar.m_hWnd) continue;
        RECT client{};
        bar.GetClientRect(&client);
        for (int32_t id = 3001; id <= 3006; ++id) {
            if (bar.get_control(id)) continue;
            const RECT r = info_bar_label_rect(id, client.right - client.left, client.bottom - client.top);
            // One line each, in the middle of its row; names and numbers
            // show as they are ("&" included); the counters (3004, 3005)
            // centred in their column.
            const bool counter = id == 3004 || id == 3005;
            // Owned here until it is handed to info_bar_labels_, so a label whose window cannot be
            // created is freed on the early return.
            std::unique_ptr<CWnd> label(new CWnd);
            if (!label->CreateEx(0, "STATIC", "",
                                 WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_NOPREFIX | SS_CENTERIMAGE |
                                     (counter ? SS_CENTER : SS_LEFTNOWORDWRAP),
                                 r.left, r.top, r.right - r.left, r.bottom - r.top, bar.m_hWnd,
                                 HMENU(static_cast<uintptr_t>(id)))) {
                norva_log_error() << name << ": could not create label " << id << " of screen " << s << norva_log_eol;
                return -1;
            }
            // The list keeps the label object alive as long as its window is needed; without it
            // the object would be destroyed at the end of this pass.
            info_bar_labels_.push_back(std::move(label));
        }
    }
    return 0;
}

// The base class's announcement comes first; the code returned is that of the toolbar update
// alone.
int main_window_base_class_nt::announce_change(int32_t change_code) {
    main_window_handler_class::announce_change(change_code);
    return update_toolbars();
}

// --- the controller's button slots -------------------------------------------------------------------------

void main_window_base_class_nt::install_controller_hooks() {
    // Each slot looks the window up when it is called and does not hold a pointer, so a call made
    // while there is no main window does nothing and returns 0.
    controller_hooks& h = get_controller_hooks();
    h.set_button_state = [](int32_t button, int32_t screen, int32_t state) {
        main_window_base_class_nt* w = the_main_window_base();
        // The slot takes the button before the screen, the method the screen before the button.
        // Both are int32_t, so the compiler would not notice them swapped.
        return w ? w->set_button_state_on_screen(screen, button, state) : 0;
    };
    h.get_button_state = [](int32_t button, int32_t screen, int32_t* state) {
        main_window_base_class_nt* w = the_main_window_base();
        int32_t value = 0;
        const int rc = w ? w->get_button_state_on_screen(screen, button, value) : 0;
        // The caller may pass a null state. Otherwise the value is written even without a window
        // or on failure, and is then 0.
        if (state) *state = value;
        return rc;
    };
    h.set_button_enabled_state = [](int32_t button, int32_t screen, int32_t enabled) {
        main_window_base_class_nt* w = the_main_window_base();
        return w ? w->set_button_enabled_on_screen(screen, button, enabled) : 0;
    };
    h.set_button_show_state = [](int32_t button, int32_t screen, int32_t shown) {
        main_window_base_class_nt* w = the_main_window_base();
        return w ? w->set_button_visible_on_screen(screen, button, shown) : 0;
    };
    h.enable_feature_button = [](int32_t feature, int32_t enabled) {
        main_window_base_class_nt* w = the_main_window_base();
        return w ? w->enable_feature_button(feature, enabled) : 0;
    };
    // This slot already has the screen first, unlike the button slots above, so its arguments pass
    // straight through.
    h.set_main_toolbar_button_state = [](int32_t screen, int32_t feature, int32_t state) {
        main_window_base_class_nt* w = the_main_window_base();
        return w ? w->set_main_toolbar_button_state(screen, feature, state) : 0;
    };
    h.enable_toolbars = [](int32_t enable) {
        main_window_base_class_nt* w = the_main_window_base();
        return w ? w->enable_toolbars(enable) : 0;
    };
    // A profile setting the cells read as they are drawn (the ECG curves).
    profile_redisplay_hook() = [] {
        screen_format_engine_controller_class* engine = the_screen_format_engine();
        return engine ? engine->refresh_all_screens() : 0;
    };
}

// Reaches the modality toolbars in use and the info bars; the combined and cine toolbars are not
// switched here.
int main_window_base_class_nt::enable_toolbars(int32_t flag) {
    for (int32_t i = 0; i < modality_toolbar_count_; ++i) modality_toolbars_[i]->enable(flag);
    for (int32_t s = 0; s < screen_count(); ++s) info_bars_[s]->enable(flag);
    return 0;
}

// The first face of each description is a bitmap this window owns, and the list knows nothing of
// that. The bitmaps therefore go before the list is cleared, since afterwards their handles could
// no longer be reached.
void main_window_base_class_nt::release_screen_format_descriptions() {
    if (!screen_format_descriptions_) return;
    norva_iterator_class it(*screen_format_descriptions_);
    while (it.next()) {
        button_details* d = norva_ref_list_element<button_details>(it.node());
        if (d->state_faces[0]) DeleteObject(HBITMAP(d->state_faces[0]));
        // A description may still be referenced elsewhere after the list lets go of it; zeroing
        // the face keeps such a holder from using a deleted bitmap.
        d->state_faces[0] = 0;
    }
    norva_ref_list_clear<button_details>(*screen_format_descriptions_);
}
