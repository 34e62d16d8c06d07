/*
 * Runs the modal window that turns a drawn caliper into a stored scale. Font, mode and cell are
 * given first; OnInitDialog then sets the texts and lays out the window for the mode, and
 * OnShowWindow fills in length, unit and scope from the calibration already stored. Typing passes
 * through OnUpdateValue, which keeps the last good text for every instance. Until OnOK the user's
 * choices live in the controls alone; OnOK reads them back and hands unit and length to the markup
 * engine, for the station or, through store_image_calibration, for an image, series or study.
 */
#include "tools/markup_modes/calibration_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_study.h"
#include "markup/captions/length_units.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/calibrate_image_scale.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/markup/display_markup.h"

using port::win::BOOL;
using port::win::RECT;
using port::win::UINT;

namespace {

// Set while the filter writes the last accepted text back.
int32_t g_reentry = 0;

// The markup engine, or null while there is none; each caller here tests the pointer before using
// it.
display_markup_class* engine() { return the_display_markup().get(); }

// Appends the window's screen position and size to a log line that is still open. A null window is
// logged as 0,0 (0 x 0), because the rectangle starts zeroed.
void log_rect(norva_log_stream_class& line, const char* what, port::afx::CWnd* w) {
    RECT r{};
    if (w) w->GetWindowRect(&r);
    line << ", " << what << " " << static_cast<int32_t>(r.left) << "," << static_cast<int32_t>(r.top) << " ("
         << static_cast<int32_t>(r.right - r.left) << " x " << static_cast<int32_t>(r.bottom - r.top) << ")";
}

}  // namespace

// The two buttons have ids of their own (10095 and 10093) instead of the standard IDOK and
// IDCANCEL, so their clicks reach OnOK and OnCancel only through these entries. EN_UPDATE arrives
// before the edit paints its new text, so a refused character is taken out before it shows.
BEGIN_MESSAGE_MAP(calibration_dialog, port::afx::CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_CLOSE()
    ON_CONTROL(port::win::EN_UPDATE, ID_VALUE, &calibration_dialog::OnUpdateValue)
    ON_BN_CLICKED(ID_SAVE, &calibration_dialog::OnOK)
    ON_BN_CLICKED(ID_CANCEL, &calibration_dialog::OnCancel)
END_MESSAGE_MAP()

calibration_dialog::calibration_dialog() : CNTDialog(CALIBRATION_DIALOG_TEMPLATE, nullptr) {
    set_dialog_name("calibration_dialog");
}

// A function-local static, built at the first call, so the text outlives each modal run.
norva_string_class& calibration_dialog::last_accepted_text() {
    static norva_string_class text;
    return text;
}

// Only stores the values; OnInitDialog applies them. A null font becomes empty text, and then the
// factor is not applied either.
void calibration_dialog::set_font_and_scale(const char* font, float factor) {
    font_ = font ? font : "";
    factor_ = factor;
}

// Must come before the window is made: OnInitDialog picks the layout by the mode, and OnShowWindow
// finds the image through the cell.
void calibration_dialog::set_mode_and_image(int32_t mode, const widget_image_ref& cell) {
    mode_ = mode;
    cell_ = cell;
}

// Null and empty text pass, so the field can be cleared. Dots are not counted, so "1.2.3" passes
// as well; a sign, a comma or an exponent letter does not.
bool calibration_dialog::acceptable_text(const char* text) {
    for (const char* p = text; p && *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    return true;
}

// strtod reads up to the first character that does not fit, which is why a second dot ends the
// number and a lone "." gives 0. The output is zeroed first, so a refused text leaves 0 in it.
bool calibration_dialog::value_of_text(const char* text, float& out) {
    out = 0.0f;
    if (!text || !*text) return true;
    const double value = std::strtod(text, nullptr);
    // Narrowed before the test below: a 1 followed by 40 zeros is finite as a double but infinite
    // as a float.
    const float length = static_cast<float>(value);
    // Hundreds of digits overflow a float: no length anyone measured.
    if (!std::isfinite(length) || length < 0.0f) return false;
    out = length;
    return true;
}

// Scales by the stored ratio: a caliper of 50 under a calibration of 20 over 100 pixels gives 50 *
// 20 / 100, the text "10". The negated comparison also turns away a NaN, which a plain "pixels <=
// 0" would let through.
norva_string_class calibration_dialog::proposed_text(float caliper, float pixels, float measurement) {
    // A stored calibration of no pixels is none: no division by zero.
    if (!(pixels > 0.0f) || !std::isfinite(pixels)) return norva_string_class("");
    // Worked out in double, so that the product of two large floats does not overflow before the
    // division.
    const double proposal = static_cast<double>(caliper) * measurement / pixels;
    if (!std::isfinite(proposal)) return norva_string_class("");
    char text[64];
    // "%g" keeps six significant digits: 12.3456789 is proposed as "12.3457".
    std::snprintf(text, sizeof text, "%g", proposal);
    return norva_string_class(text);
}

// The base call comes first, as the controls must be there before font and texts can be set.
// Returning TRUE leaves the initial focus to Windows.
BOOL calibration_dialog::OnInitDialog() {
    static const char name[] = "calibration_dialog::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_.length()) {
        set_dialog_font(font_.text());
        set_dialog_scale(factor_);
        apply_dialog_font();
    }
    // Control 0 stands for the window itself, whose text is its title.
    struct text_row {
        int control;
        uint32_t text;
        const char* fallback;
    };
    auto give = [&](const text_row& t) {
        norva_string_class text;
        // A missing string is logged but does not stop the window: the English fallback is shown,
        // recognisable by its leading asterisk.
        if (get_string_table().load_string(t.text, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = t.fallback;
        }
        if (t.control)
            SetDlgItemText(t.control, text.c_str());
        else
            SetWindowText(text.c_str());
    };
    static const text_row texts[] = {{0, 1551, "*Calibrate image"}, {ID_UNITS_GROUP, 1566, "*Units"},
                                     {ID_VALUES_GROUP, 1445, "*Values"}, {ID_SCOPE_GROUP, 3564, "*Scope"},
                                     {ID_SAVE, 515, "*Save"},         {ID_CANCEL, 63, "*Cancel"}};
    for (const text_row& t : texts) give(t);
    // The image calibration keeps the scope buttons, so they get their texts and the layout stays
    // as the template has it.
    if (mode_ == CALIBRATION_IMAGE_MODE) {
        static const text_row scopes[] = {
            {ID_IMAGE, 1282, "*Image"}, {ID_SERIES, 568, "*Series"}, {ID_STUDY, 1280, "*Study"}};
        for (const text_row& t : scopes) give(t);
        return port::win::TRUE;
    }
    // The station calibration has no scope: the units fill its place.
    port::afx::CWnd* units = GetDlgItem(ID_UNITS_GROUP);
    port::afx::CWnd* scope = GetDlgItem(ID_SCOPE_GROUP);
    // GetDlgItem gives null for a control the template does not have, which is then passed over.
    for (int id : {ID_SCOPE_GROUP, ID_IMAGE, ID_SERIES, ID_STUDY})
        if (port::afx::CWnd* w = GetDlgItem(id)) w->ShowWindow(port::win::SW_HIDE);
    if (units && scope) {
        RECT a{}, b{};
        units->GetWindowRect(&a);
        scope->GetWindowRect(&b);
        // The smallest rectangle around both groups: units from 10 to 110 and scope from 120 to
        // 220 give a width from 10 to 220. Hiding the scope group does not change its rectangle,
        // so it can still be read here.
        RECT both{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
        // GetWindowRect answers in screen coordinates, while MoveWindow places a child in its
        // parent's client area; without this step the group would be off by the window's own
        // position.
        ScreenToClient(&both);
        units->MoveWindow(both.left, both.top, both.right - both.left, both.bottom - both.top, port::win::TRUE);
        units->ShowWindow(port::win::SW_SHOW);
    }
    return port::win::TRUE;
}

// On false the three outputs may be untouched, so the caller must start them with its own
// defaults. The image calibration is asked of the image itself; the station's is looked up by
// user, modality and station, the last two read from the image.
bool calibration_dialog::known_calibration(const image_tree_ref& image, float& pixels, float& measurement,
                                           int32_t& units) {
    image_controller_class* controller = the_image_controller();
    const norva_string_class user = controller ? controller->get_user_id() : norva_string_class("");
    if (mode_ == CALIBRATION_IMAGE_MODE) {
        norva_ref_ptr<image_user_calibration_class> calibration;
        if (image->get_user_calibration(user.c_str(), calibration) != 0 || !calibration) return false;
        pixels = calibration->calib_pixels;
        measurement = calibration->user_measurement;
        units = calibration->calib_units;
        return true;
    }
    norva_string_class modality, station;
    display_markup_class::modality_and_station(image, modality, station);
    norva_ref_ptr<calibrate_image_scale_class> store;
    if (calibrate_image_scale_class::get_instance(store) != 0 || !store) return false;
    return store->get_user_equivalence(user.c_str(), modality.c_str(), station.c_str(), pixels, measurement,
                                       units) == 0;
}

// Fills the controls on each show. The hide that OnOK and OnCancel cause also comes through here
// and goes straight to the base.
void calibration_dialog::OnShowWindow(BOOL show, UINT status) {
    static const char name[] = "calibration_dialog::OnShowWindow";
    if (!show) {
        CDialog::OnShowWindow(show, status);
        return;
    }
    move_to_screen(screen_number);
    // Only the stacking order changes: SWP_NOMOVE and SWP_NOSIZE make the zeros count for nothing,
    // so the window stays where move_to_screen has just put it.
    port::win::SetWindowPos(m_hWnd, port::win::HWND_TOPMOST, 0, 0, 0, 0,
                            port::win::SWP_NOMOVE | port::win::SWP_NOSIZE | port::win::SWP_NOACTIVATE);
    int32_t units = LENGTH_UNITS_CM;
    image_tree_ref image;
    if (!cell_ || cell_->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": error getting associated image, cannot set default calibration measurement"
                          << norva_log_eol;
        return;
    }
    float pixels = 0, measurement = 0;
    // Kept apart from units, so that a lookup that fails or finds no pixels leaves the default of
    // centimetres.
    int32_t known_units = LENGTH_UNITS_CM;
    // A stored calibration of no pixels counts as none.
    const bool known = known_calibration(image, pixels, measurement, known_units) && pixels > 0.0f;
    if (known) units = known_units;
    display_markup_class* e = engine();
    const norva_string_class text =
        known && e ? proposed_text(e->get_calibration_distance(), pixels, measurement) : norva_string_class("");
    SetDlgItemText(ID_VALUE, text.c_str());
    // A stored unit outside 1 to 3 matches no button, so all three stay clear, and OnOK stores
    // nothing until the user picks one.
    check_units(units);
    if (units < LENGTH_UNITS_MM || units > LENGTH_UNITS_INCH)
        norva_log_error() << name << ": invalid calibration preference units " << units << norva_log_eol;
    if (mode_ == CALIBRATION_IMAGE_MODE) {
        // Stays -1 when there is no controller to ask, and check_scope turns that into the series.
        int32_t scope = -1;
        if (image_controller_class* controller = the_image_controller()) controller->get_global_scope(&scope);
        check_scope(scope);
    }
    norva_log_stream_class& line = norva_log_info();
    line << name << ": mode " << mode_ << " on screen " << screen_number << " proposes \"" << text << "\" in unit "
         << units;
    log_rect(line, "window", this);
    log_rect(line, "value", GetDlgItem(ID_VALUE));
    log_rect(line, "mm", GetDlgItem(ID_MM));
    log_rect(line, "save", GetDlgItem(ID_SAVE));
    line << norva_log_eol;
    CDialog::OnShowWindow(show, status);
}

// Each button is set or cleared by itself, because CheckDlgButton does not clear the others of a
// group.
void calibration_dialog::check_units(int32_t units) {
    CheckDlgButton(ID_MM, units == LENGTH_UNITS_MM ? 1 : 0);
    CheckDlgButton(ID_CM, units == LENGTH_UNITS_CM ? 1 : 0);
    CheckDlgButton(ID_INCH, units == LENGTH_UNITS_INCH ? 1 : 0);
}

// Scope 0 checks the image and 2 the study; any other value, 1 and -1 included, checks the series,
// so exactly one button ends up checked.
void calibration_dialog::check_scope(int32_t global_scope) {
    const int checked = global_scope == 0 ? ID_IMAGE : global_scope == 2 ? ID_STUDY : ID_SERIES;
    for (int id : {ID_IMAGE, ID_SERIES, ID_STUDY}) CheckDlgButton(id, id == checked ? 1 : 0);
}

int32_t calibration_dialog::checked_units() const {
    if (IsDlgButtonChecked(ID_CM)) return LENGTH_UNITS_CM;
    if (IsDlgButtonChecked(ID_MM)) return LENGTH_UNITS_MM;
    if (IsDlgButtonChecked(ID_INCH)) return LENGTH_UNITS_INCH;
    return LENGTH_UNITS_NONE;
}

// With "12" accepted, typing "a" gives "12a", which is refused, and the field goes back to "12".
void calibration_dialog::OnUpdateValue() {
    if (g_reentry) return;
    port::afx::CString text;
    GetDlgItemText(ID_VALUE, text);
    if (!acceptable_text(text.GetString())) {
        // Writing the edit's text raises EN_UPDATE again from inside SetDlgItemText; the flag
        // makes that nested call return at once.
        g_reentry = 1;
        SetDlgItemText(ID_VALUE, last_accepted_text().c_str());
        g_reentry = 0;
        // Read again, so that the text remembered below is the restored one and not the refused
        // one.
        GetDlgItemText(ID_VALUE, text);
    }
    last_accepted_text() = text.GetString();
}

// Stores on the checked scope, climbing from the image to its series and from there to the study
// as needed. With neither image nor series checked, the study is taken.
int calibration_dialog::store_image_calibration(int32_t units, float value) {
    static const char name[] = "calibration_dialog::OnOK";
    display_markup_class* e = engine();
    image_tree_ref image;
    if (!e || !cell_ || cell_->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image " << norva_log_eol;
        return -1;
    }
    if (IsDlgButtonChecked(ID_IMAGE)) {
        if (e->accept_user_image_calibrate_text(image, units, value) != 0) {
            norva_log_error() << name << ": error accepting calibration text for image" << norva_log_eol;
            return -1;
        }
    } else {
        series_tree_ref series;
        if (get_series_parent(image, series) != 0 || !series) {
            norva_log_error() << name << ": error getting image tree parent" << norva_log_eol;
            return -1;
        }
        if (IsDlgButtonChecked(ID_SERIES)) {
            if (e->accept_user_image_calibrate_text(series, units, value) != 0) {
                norva_log_error() << name << ": error accepting calibration text for series" << norva_log_eol;
                return -1;
            }
        } else {
            study_tree_ref study;
            if (get_study_parent(series, study) != 0 || !study) {
                norva_log_error() << name << ": error getting series tree parent" << norva_log_eol;
                return -1;
            }
            if (e->accept_user_image_calibrate_text(study, units, value) != 0) {
                norva_log_error() << name << ": error accepting calibration text for study" << norva_log_eol;
                return -1;
            }
        }
    }
    // The engine has accepted the calibration by now. A failure from here on means that no save
    // notice goes out and OnOK does not log the success.
    widget_study_ref study_cell;
    if (get_widget_study_grandparent(cell_, study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": error getting widget study grandparent" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (study_cell->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": error getting associated study" << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message,
                       {static_cast<int32_t>(study->get_study_ref()), CALIBRATION_SAVE_CHANGE_KIND});
    return 0;
}

// Without a checked unit the window stays open for another try. In every other case it closes with
// result 1, and a refused value or a failed store shows in the log only.
void calibration_dialog::OnOK() {
    static const char name[] = "calibration_dialog::OnOK";
    const int32_t units = checked_units();
    if (units == LENGTH_UNITS_NONE) {
        norva_log_error() << name << ": invalid preference units " << norva_log_eol;
        return;
    }
    port::afx::CString text;
    GetDlgItemText(ID_VALUE, text);
    float value = 0;
    if (!value_of_text(text.GetString(), value)) {
        norva_log_error() << name << ": value \"" << text.GetString() << "\" is no length, nothing stored"
                          << norva_log_eol;
    } else if (mode_ != CALIBRATION_IMAGE_MODE) {
        display_markup_class* e = engine();
        if (!e || e->accept_calibrate_text(screen_number, units, value) == -1)
            norva_log_error() << name << ": could not accept calibrate text " << norva_log_eol;
        else
            norva_log_info() << name << ": station calibration " << value << " in unit " << units << norva_log_eol;
    } else if (store_image_calibration(units, value) == 0) {
        norva_log_info() << name << ": image calibration " << value << " in unit " << units << norva_log_eol;
    }
    ShowWindow(port::win::SW_HIDE);
    EndDialog(1);
}

// Ends the modal run with 0 where OnOK gives 1; nothing is stored, but the last accepted text
// stays for the next window.
void calibration_dialog::OnCancel() {
    ShowWindow(port::win::SW_HIDE);
    EndDialog(0);
}

// Closing the window also leaves the calibrate tool: the previous mode must be restored first, and
// if that fails the window stays open.
void calibration_dialog::OnClose() {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0) {
        norva_log_error() << "calibration_dialog::OnClose" << ": could not reset to base mode" << norva_log_eol;
        return;
    }
    CDialog::OnClose();
}
