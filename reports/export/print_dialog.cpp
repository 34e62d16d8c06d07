/*
 * Runs the print tool: the user picks an image, the selected images, a series or a study, and the
 * dialog hands the choice to a COM print component. A click on an image cell sets m_image,
 * m_series, m_study, the cell and its screen, which the scope radios, the read-only boxes and
 * do_print then share. With saved settings do_print sends database references; otherwise it sends
 * one XML element per image. Wizard steps fill the same members through automate_print_setup, then
 * either show the dialog or print at once. make_print_dialog has to run first, because the steps
 * find the dialog by its name in the controller mode map.
 */
#include "reports/export/print_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_series.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/ui/ui.h"
#include "reports/export/print_component.h"
#include "reports/export/print_layout_xml.h"
#include "reports/export/scope_picker.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/button_details.h"
#include "tools/wrappers/station_environment.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_script_details.h"

using namespace port::win;
using port::afx::CWnd;
using port::com::variant;

namespace {

// Mixes three kinds of number: control ids, the shell words and window message the dialog answers
// to, and the mode numbers start_mode checks for access rights. k_multibutton_message is 1024 +
// 500 = 1524.
enum : int {
    ID_PRINT_GROUP = 10074,
    ID_IMAGE = 10075,
    ID_SELECTED = 10078,
    ID_SERIES = 10076,
    ID_STUDY = 10077,
    ID_USE_SAVED = 1113,
    ID_PRINT_SCOUT = 1114,
    ID_STUDY_FRAME = 10083,
    ID_STUDY_TEXT = 10080,
    ID_SERIES_FRAME = 10085,
    ID_SERIES_TEXT = 10079,
    ID_MONO_COUNT = 10157,
    ID_MONO_PRINTER = 10090,
    ID_MONO_LAYOUT = 10152,
    ID_MONO_DESCRIPTION = 10154,
    ID_COLOUR_COUNT = 10092,
    ID_COLOUR_PRINTER = 10094,
    ID_COLOUR_LAYOUT = 10155,
    ID_COLOUR_DESCRIPTION = 10161,
    ID_CLOSE = 10091,
    ID_PRINT = 10082,
    ID_PROPERTIES = 10081,
    k_display_rebuild = 1140,
    k_refresh_printers = 1228,
    k_multibutton_message = WM_USER + 500,
    k_print_config_mode = 100,
    k_print_admin_mode = 101,
    k_print_advanced_mode = 102,
};

// Each group holds the controls of one half of the dialog, and update_read_only_edit_boxes enables
// or greys them together according to whether the job has images of that kind.
const int k_colour_group[] = {1746, 10162, 10092, 10164, 10094, 10163, 10155, 10161};
const int k_monochrome_group[] = {10160, 10158, 10157, 10159, 10090, 10150, 10152, 10154};

// make_print_dialog registers the dialog under this name and find_print_dialog compares against
// it, so both must keep using the same constant.
const char k_dialog_name[] = "print_dialog_class";

// The labels of the three buttons, whose fallbacks the table gives.
norva_string_class button_label(uint32_t id, const char* fallback) {
    norva_string_class text;
    // load_string answers 0 on success; a failed lookup still gives the button a readable English
    // label.
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << "print_dialog_class::OnInitDialog: unable to load Language resource string"
                          << norva_log_eol;
        text = fallback;
    }
    return text;
}

// Puts a string from the table on a control. A failed lookup shows XXXXX so the gap is visible on
// screen, and an id the dialog does not have is passed over.
void set_control_text(CWnd* dialog, int id, uint32_t string_id) {
    norva_string_class text;
    if (get_string_table().load_string(string_id, text) != 0) {
        norva_log_error() << "print_dialog_class::OnInitDialog: unable to load Language resource string"
                          << norva_log_eol;
        text = "XXXXX";
    }
    if (CWnd* control = dialog->GetDlgItem(id)) control->SetWindowText(text.text());
}

// A text the component fills by reference: 80 blanks going in.
struct by_reference_text {
    // The component receives the address of this BSTR and may put another in its place, so the
    // object must outlive the call that fills it.
    BSTR value = port::com::bstr_of(std::string(80, ' '));
    // Frees whatever BSTR is held at the end. Instances are kept local and must not be copied, or
    // two of them would free the same string.
    ~by_reference_text() { SysFreeString(value); }
    std::string text() const {
        // Trailing blanks are padding and are cut off, so a buffer the component left untouched
        // reads as an empty string rather than 80 blanks.
        std::string t = port::com::utf8_of(value);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
};

// The selection boxes of every image and series cell on the screen off.
void clear_all_selection_lines(int32_t screen) {
    // During start or shutdown there may be no controller or widget tree, and then there are no
    // boxes to clear.
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy()) return;
    for (const widget_base_ref& s : controller->get_widget_hierarchy()->get_children()) {
        // The tree runs screen, study, series, image cell. Each level is a generic widget, so the
        // casts pick out the kinds that carry a box and skip others.
        auto* on = dynamic_cast<widget_screen_class*>(s.get());
        if (!on || on->get_screen_number() != screen) continue;
        for (const widget_base_ref& study : on->get_children())
            for (const widget_base_ref& series : study->get_children()) {
                if (auto* box = dynamic_cast<widget_series_class*>(series.get())) box->select_box(box_off);
                for (const widget_base_ref& cell : series->get_children())
                    if (auto* image = dynamic_cast<widget_image_class*>(cell.get())) image->select_box(box_off, 1);
            }
    }
}

}  // namespace

// The Print, Properties and Close buttons arrive as k_multibutton_message with the control id in
// WPARAM, not as ordinary button clicks. The saved-settings box shares the radio handler because
// it changes the same dependent controls. The scout box has no entry; its tick is read by
// UpdateData(TRUE) when a job starts.
BEGIN_MESSAGE_MAP(print_dialog_class, port::afx::CDialog)
    ON_WM_HELPINFO()
    ON_MESSAGE(k_multibutton_message, &print_dialog_class::OnMultibutton)
    ON_BN_CLICKED(ID_IMAGE, &print_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_SELECTED, &print_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_SERIES, &print_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_STUDY, &print_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_USE_SAVED, &print_dialog_class::OnRadioButton)
END_MESSAGE_MAP()

print_dialog_class::print_dialog_class() {
    // Both handlers capture this, so they are valid only as long as the dialog object lives.
    add_message_handler(k_display_rebuild,
                        [this](shell_word* words, int count) { return on_display_rebuild(words, count); });
    add_message_handler(k_refresh_printers,
                        [this](shell_word* words, int count) { return OnRefreshPrinters(words, count); });
}

print_dialog_class::~print_dialog_class() = default;

// Single gate to the print component. It answers false only when a present component returns
// something other than S_OK, so callers can chain steps with && and stop at the first refusal. A
// caller that needs a value must check the type of the result too, because without a component it
// comes back true with the result untouched.
bool print_dialog_class::call(DISPID id, WORD kind, variant* args, size_t count, variant* result) {
    static const char name[] = "print_dialog_class::call";
    // Without a component the dialog still works and its calls do nothing.
    if (!m_print_component) return true;
    const HRESULT hr = m_print_component->invoke(id, kind, args, count, result, nullptr);
    if (hr != S_OK) {
        norva_log_error() << name << ": the print component refused member " << static_cast<long>(id)
                          << norva_log_eol;
        return false;
    }
    return true;
}

// Shorthand for methods that take one string; a null pointer is sent as an empty string.
bool print_dialog_class::call_text(DISPID id, const char* text) {
    variant args[] = {variant::text(text ? text : "")};
    return call(id, DISPATCH_METHOD, args, 1);
}

// Drops the box and the cell when the display is rebuilt. The image, series and study references
// stay, so the choice of what to print survives.
LRESULT print_dialog_class::on_display_rebuild(shell_word*, int) {
    release_selection();
    return 1;
}

LRESULT print_dialog_class::OnRefreshPrinters(shell_word*, int) {
    norva_log_info() << "print_dialog_class::OnRefreshPrinters: " << " refreshing printers from database"
                     << norva_log_eol;
    call(PRINT_REFRESH_PRINTERS, DISPATCH_METHOD, nullptr, 0);
    return 1;
}

// Answers TRUE even when help could not be shown, which marks the request as handled.
BOOL print_dialog_class::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "print_dialog_class::OnHelpInfo: Problem displaying context Help " << norva_log_eol;
    return TRUE;
}

// Every UpdateData call of the dialog passes through here: TRUE copies the controls into the
// members, FALSE copies the members out. A member changed in code must therefore be pushed with
// FALSE before the next TRUE, or the old state of the control overwrites it.
void print_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    // The radios run image, selected images, series, study in the group.
    DDX_Radio(dx, ID_IMAGE, m_scope);
    // The index stored by the radio exchange is the position in the group, image 0 to study 3, the
    // same numbers the wizard steps use as their scope. The ids do not run in that order, so the
    // order of the controls in the template decides.
    DDX_Check(dx, ID_USE_SAVED, m_use_saved_settings);
    DDX_Check(dx, ID_PRINT_SCOUT, m_print_scout);
}

BOOL print_dialog_class::OnInitDialog() {
    static const char name[] = "print_dialog_class::OnInitDialog";
    controller_mode_dialog_class::OnInitDialog();
    // The three labels must stay alive until the buttons are made, because the table below keeps
    // pointers to them.
    const norva_string_class properties = button_label(1049, "*Print properties");
    const norva_string_class print = button_label(449, "*Print");
    const norva_string_class close = button_label(97, "*Close");
    rescale_to_station_font();
    RECT client{};
    // Read after the rescale, so that any change of size it makes is counted when the buttons are
    // placed from the lower right corner.
    GetClientRect(&client);
    // Buttons are set 8 pixels apart and 2 from the edge, filling leftwards from Close. With a
    // button size of 40 and a client width of 500, step is 48, so Close starts at 450, Print at
    // 402 and Properties at 354.
    const int32_t side = get_display_station().config().button_size(), step = side + 8;
    const int32_t x = client.right - step - 2, y = client.bottom - step - 2;
    const struct {
        int32_t id, x, face;
        const norva_string_class* label;
    } buttons[] = {{ID_CLOSE, x, 40, &close}, {ID_PRINT, x - step, 74, &print}, {ID_PROPERTIES, x - 2 * step, 359, &properties}};
    for (const auto& b : buttons)
        if (create_multibutton_from_dll_default_size(b.id, b.x, y, 1, b.face, 0, 0, 0, this, b.label->text()) != 0)
            norva_log_error() << name << ": Unable to create multibutton " << b.id << norva_log_eol;
    // The series and study strings are each used twice, once for the radio and once for the frame
    // around the description.
    set_control_text(this, ID_PRINT_GROUP, 449);
    set_control_text(this, ID_IMAGE, 1282);
    set_control_text(this, ID_SERIES, 568);
    set_control_text(this, ID_SERIES_FRAME, 568);
    set_control_text(this, ID_STUDY, 1280);
    set_control_text(this, ID_STUDY_FRAME, 1280);
    set_control_text(this, ID_SELECTED, 1615);
    if (port::com::create(port::components::print_progid, &m_print_component) != S_OK || !m_print_component) {
        norva_log_error() << name << ": Could not initialize norva_print.dll. Is it registered on the system?"
                          << norva_log_eol;
        // The reference is emptied so that call() sees no component and turns later calls into
        // no-ops instead of using a half-made object.
        m_print_component = port::com::ref<port::com::dispatch>();
        return FALSE;
    }
    const ae_config_class& station = get_display_station().config();
    // ae_ref keeps 0 if the site lookup does not fill it, and 0 is then what the component is
    // given.
    int32_t ae_ref = 0;
    get_display_station().site().get_ae_ref(ae_ref);
    // What stays the same for the life of the dialog goes to the component here: connection,
    // logging, monitor size, font and AE reference. User, screen geometry and mode can change
    // between jobs, so do_print sends them each time.
    variant connection[] = {variant::i4(get_station_db_connection())};
    call(PRINT_SET_CONNECTION, DISPATCH_METHOD, connection, 1);
    call_text(PRINT_SET_LOG_FILE, norva_log_get_file_name().text());
    variant level[] = {variant::i4(norva_log_get_level())};
    call(PRINT_SET_LOG_LEVEL, DISPATCH_METHOD, level, 1);
    call_text(PRINT_SET_MONITOR_SIZE, station.high_resolution() ? "LARGE" : "SMALL");
    variant font_name[] = {variant::text(station.font_name.text())};
    // The font values are properties, so they go as a property put rather than a method call.
    call(PRINT_FONT_NAME, DISPATCH_PROPERTYPUT, font_name, 1);
    variant font_size[] = {variant::r4(static_cast<float>(station.font_size))};
    call(PRINT_FONT_SIZE, DISPATCH_PROPERTYPUT, font_size, 1);
    variant flag[] = {variant::boolean(true)};
    call(PRINT_FONT_FLAG, DISPATCH_PROPERTYPUT, flag, 1);
    variant ae[] = {variant::i4(ae_ref)};
    call(PRINT_SET_AE_REF, DISPATCH_METHOD, ae, 1);
    return TRUE;
}

// Enters the mode and tells the component how much configuration the user may see. The config
// right comes first: without it the answer is NONE even for a user with admin rights. With it
// alone the answer is SIMPLE, and with admin or advanced rights as well it is ADVANCED.
int print_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "print_dialog_class::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    access_control_class rights;
    const bool config = rights.check_mode_access(k_print_config_mode, RIGHT_ANY) == 1;
    const bool admin = rights.check_mode_access(k_print_admin_mode, RIGHT_ANY) == 1;
    const bool advanced = rights.check_mode_access(k_print_advanced_mode, RIGHT_ANY) == 1;
    call_text(PRINT_SET_CONFIGURATION, !config ? "NONE" : (admin || advanced) ? "ADVANCED" : "SIMPLE");
    return 0;
}

// Clears the boxes on all screens rather than only that of the last cell, since selected images
// may be marked elsewhere.
int print_dialog_class::reset_mode() {
    m_selected_widget = widget_image_ref();
    for (int32_t screen = 0; screen < get_display_station().screen_count(); ++screen)
        clear_all_selection_lines(screen);
    // The mode can be reset before the window exists, hence the check of the handle.
    if (m_hWnd) ShowWindow(SW_HIDE);
    return 0;
}

// The box must go before the reference does: the drawing call passes m_selected_widget as the
// previous cell, and clearing it first would leave nothing to take the box off.
void print_dialog_class::release_selection() {
    draw_box_around_image_or_series(widget_image_ref());
    m_selected_widget = widget_image_ref();
}

// Turns a click on an image cell into the current print choice. The uid leads to the cell and its
// screen, the cell to its image, and the image to its series and study. The members are set in
// that order, and a failed parent lookup empties its own reference and ends the click.
int print_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "print_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name
                          << ": could not get associated image, because an empty image area was clicked.  "
                             "Disabling the print image selection."
                          << norva_log_eol;
        // With m_image empty do_print stops before any object is handed over, whatever the scope,
        // so a click on an empty area disarms printing.
        m_image = image_tree_ref();
        m_selected_screen = 0;
        return 1;
    }
    m_image = image;
    if (get_series_parent(m_image, m_series) != 0 || !m_series) {
        norva_log_error() << name << ": could not get parent series" << norva_log_eol;
        m_series = series_tree_ref();
        return -1;
    }
    if (get_study_parent(m_series, m_study) != 0 || !m_study) {
        norva_log_error() << name << ": could not get parent study" << norva_log_eol;
        m_study = study_tree_ref();
        return -1;
    }
    // The order matters. enable_image_selection settles m_scope and writes it to the radios, the
    // box is drawn for that scope, and update_read_only_edit_boxes then reads the radios back. The
    // window is shown last, when its contents are ready.
    move_to_screen(screen);
    enable_image_selection();
    draw_box_around_image_or_series(cell);
    update_read_only_edit_boxes();
    ShowWindow(SW_SHOW);
    // Stored only after the box is drawn, because until then the member still names the previous
    // cell, which the drawing call needs.
    m_selected_widget = cell;
    m_selected_screen = screen;
    // Where the dialog's controls lie, for those who drive it.
    static const int controls[] = {ID_IMAGE, ID_SELECTED, ID_SERIES, ID_STUDY, ID_USE_SAVED, ID_PRINT_SCOUT,
                                   ID_PRINT, ID_PROPERTIES, ID_CLOSE};
    for (int id : controls) {
        RECT r{};
        if (CWnd* control = GetDlgItem(id))
            if (port::win::GetWindowRect(control->m_hWnd, &r))
                norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                                  << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    return 1;
}

// Works out which scopes can be offered and enables the radios and buttons to match. The four
// flags given to offer_scopes stand for image, series, study and selected images, and the scope it
// returns replaces m_scope.
void print_dialog_class::enable_image_selection() {
    static const char name[] = "print_dialog_class::enable_image_selection";
    static const scope_picker picker{PRINT_SCOPE_IMAGE, PRINT_SCOPE_SERIES, PRINT_SCOPE_STUDY, PRINT_SCOPE_SELECTED,
                                     PRINT_SCOPE_NONE,  ID_IMAGE,           ID_SERIES,         ID_STUDY,
                                     ID_SELECTED};
    series_image_list selected;
    if (m_study && m_study->gather_all_selected_images(selected) != 0)
        norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
    m_scope = offer_scopes(*this, picker, m_scope, {bool(m_image), bool(m_series), bool(m_study), !selected.empty()});
    // With no scope there is nothing to print, so Print and Properties are greyed; do_print itself
    // would hand over no objects in that case.
    for (int id : {int(ID_PRINT), int(ID_PROPERTIES)})
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(m_scope != PRINT_SCOPE_NONE ? TRUE : FALSE);
    // Writes the settled scope to the radios, so that the next UpdateData(TRUE) reads back the
    // same value.
    UpdateData(FALSE);
}

// The box follows the scope: one flag asks for the image box, the other for the series box. With
// selected images or a whole study both are false. An empty cell is what release_selection passes
// to remove the box.
void print_dialog_class::draw_box_around_image_or_series(widget_image_ref cell) {
    box_scope_cell("print_dialog_class::draw_box_around_image_or_series", m_selected_widget, cell,
                   m_scope == PRINT_SCOPE_IMAGE, m_scope == PRINT_SCOPE_SERIES);
}

// Refreshes everything that depends on the scope: the scout tick, descriptions, printer and layout
// texts, and the image counts. It collects the images the scope would print, counts them by colour
// and asks the component which printer and layout each kind gets. Each exit after the first read
// ends with UpdateData(FALSE), so the recomputed scout tick reaches the screen.
int print_dialog_class::update_read_only_edit_boxes() {
    static const char name[] = "print_dialog_class::update_read_only_edit_boxes";
    UpdateData(TRUE);
    // The scout tick goes back to the default for the scope on every refresh, so a tick set by
    // hand does not outlast a change of scope, of the saved-settings box or of the clicked image.
    m_print_scout = m_scope == PRINT_SCOPE_SERIES || m_scope == PRINT_SCOPE_STUDY ? m_scout_default_series
                                                                                   : m_scout_default_image;
    // Jobs with saved settings send references only and do not look at the scout flag, so the box
    // is greyed for them.
    if (CWnd* scout = GetDlgItem(ID_PRINT_SCOUT)) scout->EnableWindow(m_use_saved_settings ? FALSE : TRUE);
    series_image_list images;
    switch (m_scope) {
    case PRINT_SCOPE_IMAGE:
        if (m_image) images.push_back(m_image);
        if (m_series) SetDlgItemText(ID_SERIES_TEXT, m_series->get_series_description());
        break;
    case PRINT_SCOPE_SELECTED:
        // A selection may span several series, so no single series description would fit.
        SetDlgItemText(ID_SERIES_TEXT, "");
        if (!m_study || m_study->gather_all_selected_images(images) != 0) {
            norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
            UpdateData(FALSE);
            return 0;
        }
        break;
    case PRINT_SCOPE_SERIES:
        if (m_series) {
            m_series->gather_all_images(images);
            SetDlgItemText(ID_SERIES_TEXT, m_series->get_series_description());
        }
        break;
    case PRINT_SCOPE_STUDY:
        SetDlgItemText(ID_SERIES_TEXT, "");
        if (!m_study || m_study->gather_all_images(images) != 0) {
            norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
            UpdateData(FALSE);
            return 0;
        }
        break;
    default: break;
    }
    int32_t monochrome = 0, colour = 0;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        // Only the first four letters count, in either case, so MONOCHROME1 and MONOCHROME2 are
        // monochrome. Anything else, such as RGB or an empty value, is colour.
        if (strncasecmp(image->get_image_photometric_interpretation(), "MONO", 4) == 0)
            ++monochrome;
        else
            ++colour;
    }
    if (m_study) {
        SetDlgItemText(ID_STUDY_TEXT, m_study->get_study_description());
        norva_string_class user;
        if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
        const std::string station = m_study->get_study_station_name(), modality = m_study->get_modality();
        // These three objects own the strings the component writes through the ref_bstr arguments,
        // so they have to be declared before the array and live past the call.
        by_reference_text layout, printer, description;
        variant mono[] = {variant::text(user.text()),          variant::text(station),
                          variant::text(modality),             variant::ref_bstr(&layout.value),
                          variant::ref_bstr(&printer.value),   variant::ref_bstr(&description.value)};
        variant ignored;
        call(PRINT_GET_MONOCHROME_LAYOUT, DISPATCH_METHOD, mono, 6, &ignored);
        SetDlgItemText(ID_MONO_LAYOUT, layout.text().c_str());
        SetDlgItemText(ID_MONO_PRINTER, printer.text().c_str());
        SetDlgItemText(ID_MONO_DESCRIPTION, description.text().c_str());
        variant separate;
        // When the component does not separate colour, one colour image sends the whole job to the
        // colour printer. With 5 monochrome and 2 colour images the counts become 0 and 7; with 5
        // and 0 they stay as they are. The type check keeps an unanswered property from being read
        // as false.
        if (call(PRINT_SEPARATE_COLOUR, DISPATCH_PROPERTYGET, nullptr, 0, &separate) && separate.vt == VT_BOOL &&
            separate.boolVal == 0 && colour != 0) {
            colour += monochrome;
            monochrome = 0;
        }
        SetDlgItemText(ID_MONO_COUNT, std::to_string(monochrome).c_str());
        by_reference_text c_layout, c_printer, c_description;
        variant col[] = {variant::text(user.text()),          variant::text(station),
                         variant::text(modality),             variant::ref_bstr(&c_layout.value),
                         variant::ref_bstr(&c_printer.value), variant::ref_bstr(&c_description.value)};
        call(PRINT_GET_COLOUR_LAYOUT, DISPATCH_METHOD, col, 6, &ignored);
        SetDlgItemText(ID_COLOUR_LAYOUT, c_layout.text().c_str());
        SetDlgItemText(ID_COLOUR_PRINTER, c_printer.text().c_str());
        SetDlgItemText(ID_COLOUR_DESCRIPTION, c_description.text().c_str());
        SetDlgItemText(ID_COLOUR_COUNT, std::to_string(colour).c_str());
        // Runs after the counts are merged, so the monochrome half is greyed too when its images
        // have moved to the colour printer.
        for (int id : k_colour_group)
            if (CWnd* c = GetDlgItem(id)) c->EnableWindow(colour != 0 ? TRUE : FALSE);
        for (int id : k_monochrome_group)
            if (CWnd* c = GetDlgItem(id)) c->EnableWindow(monochrome != 0 ? TRUE : FALSE);
    }
    m_monochrome_count = monochrome;
    m_colour_count = colour;
    UpdateData(FALSE);
    return 0;
}

// The first UpdateData brings the click into m_scope. Without it enable_image_selection would
// write the old scope back to the radios and undo the click.
void print_dialog_class::OnRadioButton() {
    UpdateData(TRUE);
    enable_image_selection();
    draw_box_around_image_or_series(m_selected_widget);
    update_read_only_edit_boxes();
    UpdateData(FALSE);
}

// Adds the current choice to a wizard script while one is being recorded. The controls are read
// first so that the step holds what the user sees, and the prompting kind of step is recorded,
// which shows the dialog again when replayed.
void print_dialog_class::record_print_step() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->recording_flag != 1) return;
    UpdateData(TRUE);
    master->record_action(new print_wizard_class(m_scope, m_use_saved_settings), 0);
}

LRESULT print_dialog_class::OnMultibutton(WPARAM control, LPARAM) {
    on_multibutton_click(static_cast<int32_t>(control));
    return 0;
}

// Print and Properties run the same do_print; m_mode alone tells the component which was pressed.
// m_mode needs room for ADVANCED and its terminator, nine bytes.
void print_dialog_class::on_multibutton_click(int32_t control) {
    switch (control) {
    case ID_PRINT:
        record_print_step();
        std::strcpy(m_mode, "SIMPLE");
        do_print();
        break;
    case ID_PROPERTIES:
        std::strcpy(m_mode, "ADVANCED");
        do_print();
        break;
    case ID_CLOSE:
        // The box is removed and the window hidden before OnClose gives up the mode, while the
        // cell reference is still held.
        release_selection();
        ShowWindow(SW_HIDE);
        OnClose();
        break;
    default: break;
    }
}

// Shared way out for OnClose, OnOK and OnCancel. None of them destroys the window: they record the
// step and return to the previous mode, so the same dialog serves the next use.
void print_dialog_class::leave_mode(const char* name) {
    record_print_step();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}

void print_dialog_class::OnClose() { leave_mode("print_dialog_class::OnClose"); }
void print_dialog_class::OnOK() { leave_mode("print_dialog_class::OnOK"); }
void print_dialog_class::OnCancel() { leave_mode("print_dialog_class::OnCancel"); }

BOOL print_dialog_class::DestroyWindow() {
    // The component is let go before the window is, and any call made afterwards finds an empty
    // reference and does nothing.
    m_print_component = port::com::ref<port::com::dispatch>();
    image_controller_class* controller = the_image_controller();
    // The mode is given back only if printing is the current one; otherwise another tool's mode
    // would be ended.
    if (controller && controller->get_current_operating_mode() == PRINT_MODE && controller->restore_previous_mode() != 0)
        norva_log_error() << "print_dialog_class::DestroyWindow: Unable to switch to reset to base operating mode"
                          << norva_log_eol;
    return controller_mode_dialog_class::DestroyWindow();
}

// Builds the XML for one image and queues it in the component. localizer is 1 for scout images and
// 0 for the images being printed. The selected cell is lent to the element, so release_selection
// must wait until the last one is handed over. A missing image or a refusal gives false and stops
// the job.
bool print_dialog_class::hand_over_element(const image_tree_ref& image, int32_t localizer) {
    static const char name[] = "print_dialog_class::do_print";
    if (!image) {
        norva_log_error() << name << " could not create XML string for image" << norva_log_eol;
        return false;
    }
    xml_print_image_element_class element(m_selected_screen, image, localizer, m_selected_widget.get(), 0);
    m_xml_text = element.get_root_text();
    norva_log_debug() << name << ": " << m_xml_text << norva_log_eol;
    return call_text(PRINT_ADD_XML, m_xml_text.text());
}

// Queues the scouts of a series ahead of its images. A series without scouts, or no series at all,
// is no failure and answers 0; only an element that cannot be handed over gives -1.
int print_dialog_class::print_series_scout(const series_tree_ref& series) {
    static const char name[] = "print_dialog_class::print_series_scout";
    series_image_list scouts;
    if (series) series->gather_all_scout_images(scouts);
    if (scouts.empty()) {
        norva_log_debug() << name << " : No scout images found in series" << norva_log_eol;
        return 0;
    }
    // The list is known not to be empty here, and series not to be null, since a null series
    // leaves no scouts. For MR the list is cut to one, so 3 scouts become 1.
    if (strcasecmp(series->get_series_modality(), "MR") == 0) {
        norva_log_debug() << name << " : MR scout only printing the first" << norva_log_eol;
        scouts.resize(1);
    }
    for (const image_tree_ref& scout : scouts)
        if (!hand_over_element(scout, 1)) {
            norva_log_error() << name << " : could not create XML string for image" << norva_log_eol;
            return -1;
        }
    return 0;
}

// Queues one whole series as XML: scouts first if wanted, then each image. The study scope calls
// it once per series, so each series is preceded by its own scouts. It answers -1 as soon as one
// element fails.
int print_dialog_class::process_series_xml_printing(const series_tree_ref& series) {
    static const char name[] = "print_dialog_class::process_series_xml_printing";
    call_text(PRINT_SET_SOURCE, "XML");
    UpdateData(TRUE);
    if (m_print_scout && print_series_scout(series) != 0) return -1;
    series_image_list images;
    if (!series || series->gather_all_images(images) != 0) {
        norva_log_error() << name << ": couldn't gather series images" << norva_log_eol;
        // A partly filled list is dropped, so a series that cannot be gathered adds no images, and
        // a study goes on with the next one.
        images.clear();
    }
    for (const image_tree_ref& image : images)
        if (!hand_over_element(image, 0)) return -1;
    return 0;
}

// Sends one job to the component in a fixed sequence: user, screen geometry and mode, then the
// source kind, the objects or XML elements, for XML the job kind, and last the print call. Nothing
// is printed until that final call.
int print_dialog_class::do_print() {
    static const char name[] = "print_dialog_class::do_print";
    port::afx::CWaitCursor wait;
    UpdateData(TRUE);
    image_controller_class* controller = the_image_controller();
    norva_string_class user;
    if (controller) controller->get_user_id(user);
    call_text(PRINT_SET_USER, user.text());
    const ae_config_class& station = get_display_station().config();
    // Screens are counted from 0 here and from 1 in the component, so screen 0 is sent as 1.
    variant geometry[] = {variant::i4(station.num_x_monitors), variant::i4(station.num_y_monitors),
                          variant::i4(m_selected_screen + 1)};
    call(PRINT_SET_SCREEN_GEOMETRY, DISPATCH_METHOD, geometry, 3);
    call_text(PRINT_SET_MODE, m_mode);
    // All three are required whatever the scope, even for a whole study, because a click or a
    // wizard step sets them together.
    if (!m_study) {
        norva_log_error() << name << ": Study NULL, really shouldn't be" << norva_log_eol;
        return -1;
    }
    if (!m_series) {
        norva_log_error() << name << ": Series NULL, really shouldn't be" << norva_log_eol;
        return -1;
    }
    if (!m_image) {
        norva_log_error() << name << ": Image NULL, really shouldn't be" << norva_log_eol;
        return -1;
    }
    const long study_ref = m_study->get_study_ref();
    const std::string modality = m_study->get_modality();
    // Queues one database reference with the modality of the study. Its meaning depends on the
    // source kind sent just before: an image object, a series or a study.
    auto add_object = [this, &modality](long ref) {
        variant args[] = {variant::i4(static_cast<LONG>(ref)), variant::text(modality)};
        return call(PRINT_ADD_OBJECT, DISPATCH_METHOD, args, 2);
    };
    // The selection is released only after the component has printed, since the XML elements refer
    // to the selected cell.
    auto finish = [this]() {
        release_selection();
        if (m_hWnd) ShowWindow(SW_HIDE);
    };
    // A failure of the component or of an element abandons the job: told,
    // and answered -1, not passed over as a success.
    bool ok = true;
    // With saved settings the component gets references only, and one is enough for a whole series
    // or study. Without them each image is sent as its own XML element, as it looks on the
    // display.
    if (m_use_saved_settings) {
        switch (m_scope) {
        case PRINT_SCOPE_IMAGE:
            ok = call_text(PRINT_SET_SOURCE, "OBJECT") && add_object(m_image->get_image_object_ref());
            break;
        case PRINT_SCOPE_SELECTED: {
            ok = call_text(PRINT_SET_SOURCE, "OBJECT");
            series_image_list selected;
            if (m_study->gather_all_selected_images(selected) != 0) {
                norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
                return 0;
            }
            // The && skips the rest after the first refusal: if the second of five images is
            // refused, the last three are not sent.
            for (const image_tree_ref& image : selected) ok = ok && add_object(image->get_image_object_ref());
            break;
        }
        case PRINT_SCOPE_SERIES:
            ok = call_text(PRINT_SET_SOURCE, "SERIES") && add_object(m_series->get_series_ref());
            break;
        case PRINT_SCOPE_STUDY: ok = call_text(PRINT_SET_SOURCE, "STUDY") && add_object(study_ref); break;
        default: break;
        }
    } else {
        switch (m_scope) {
        case PRINT_SCOPE_IMAGE:
            ok = call_text(PRINT_SET_SOURCE, "XML");
            if (ok && m_print_scout) {
                series_tree_ref parent;
                if (get_series_parent(m_image, parent) != 0 || !parent) {
                    norva_log_error() << name << " : could not get series parent" << norva_log_eol;
                    return -1;
                }
                // Scouts go in ahead of the image, so they come first in the queue.
                ok = print_series_scout(parent) == 0;
            }
            ok = ok && hand_over_element(m_image, 0);
            if (ok) {
                // The job kind is set only when all elements were accepted.
                variant kind[] = {variant::text("IMAGE")};
                ok = call(PRINT_JOB_KIND, DISPATCH_PROPERTYPUT, kind, 1);
            }
            break;
        case PRINT_SCOPE_SELECTED: {
            ok = call_text(PRINT_SET_SOURCE, "XML");
            series_image_list selected;
            if (m_study->gather_all_selected_images(selected) != 0) {
                norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
                return 0;
            }
            for (const image_tree_ref& image : selected) ok = ok && hand_over_element(image, 0);
            if (ok) {
                variant kind[] = {variant::text("IMAGES")};
                ok = call(PRINT_JOB_KIND, DISPATCH_PROPERTYPUT, kind, 1);
            }
            break;
        }
        case PRINT_SCOPE_SERIES: {
            ok = process_series_xml_printing(m_series) == 0;
            variant kind[] = {variant::text("SERIES")};
            ok = ok && call(PRINT_JOB_KIND, DISPATCH_PROPERTYPUT, kind, 1);
            break;
        }
        case PRINT_SCOPE_STUDY: {
            ok = call_text(PRINT_SET_SOURCE, "XML");
            series_tree_ref series;
            if (m_study->get_first_series(series) != 0 || !series) {
                norva_log_error() << name << ": could not get first series" << norva_log_eol;
                return -1;
            }
            // Walks the study series by series. It ends at the first failure, when there is no
            // next series, or when the lookup returns an empty one.
            while (ok && series) {
                ok = process_series_xml_printing(series) == 0;
                series_tree_ref next;
                if (m_study->get_next_series(series, next) != 0) break;
                series = next;
            }
            variant kind[] = {variant::text("STUDY")};
            ok = ok && call(PRINT_JOB_KIND, DISPATCH_PROPERTYPUT, kind, 1);
            break;
        }
        default: break;
        }
    }
    if (!ok) {
        norva_log_error() << name << " Caught Error in Print Dialog" << norva_log_eol;
        if (m_hWnd) ShowWindow(SW_HIDE);
        return -1;
    }
    variant printed;
    call(PRINT_PRINT, DISPATCH_METHOD, nullptr, 0, &printed);
    // The answer is judged only if there is a component; without one the result was not filled in
    // and would look like a failed print.
    if (m_print_component && (printed.vt != VT_BOOL || printed.boolVal == 0))
        norva_log_error() << name << ": the print component printed nothing" << norva_log_eol;
    finish();
    return 0;
}

// Does for a wizard step what a click does for a user: enters print mode, sets cell, image, series
// and study, and brings the controls into line. It neither shows the window nor prints; its two
// callers do that. Anything but 0 means the choice is incomplete and must not be printed.
int print_dialog_class::automate_print_setup(int32_t scope, int32_t use_saved, const image_tree_ref& image,
                                             const widget_image_ref& cell) {
    static const char name[] = "print_dialog_class::automate_print_setup";
    if (start_mode(PRINT_MODE) != 0) {
        norva_log_error() << name << ": Error starting print mode" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // The cell is optional. With one, its screen is looked up by uid and the cell verified;
    // without one, the job counts as coming from screen 0 and has no box.
    if (cell) {
        int32_t screen = -1, index = -1;
        widget_image_ref found;
        if (!controller || controller->get_widget_image_by_uid(cell->get_uid(), &screen, &index, found) != 0 ||
            !found) {
            norva_log_error() << name << ": could not get widget image by uid " << cell->get_uid() << norva_log_eol;
            return -1;
        }
        m_selected_screen = screen;
        if (controller->verify_widget_image(screen, cell) != 0) {
            norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
            return -1;
        }
    } else {
        m_selected_screen = 0;
    }
    m_selected_widget = cell;
    m_image = image;
    // A step without an image has no series or study to print.
    if (!m_image || get_series_parent(m_image, m_series) != 0 || !m_series) {
        norva_log_error() << name << ": could not get parent series" << norva_log_eol;
        m_series = series_tree_ref();
        return -1;
    }
    if (get_study_parent(m_series, m_study) != 0 || !m_study) {
        norva_log_error() << name << ": could not get parent study" << norva_log_eol;
        m_study = study_tree_ref();
        return -1;
    }
    m_scope = scope;
    m_use_saved_settings = use_saved;
    std::strcpy(m_mode, "SIMPLE");
    // The scope and saved flag from the step must be in the controls before
    // update_read_only_edit_boxes reads them back, or the earlier state of the controls would win.
    UpdateData(FALSE);
    move_to_screen(m_selected_screen);
    enable_image_selection();
    draw_box_around_image_or_series(cell);
    update_read_only_edit_boxes();
    return 0;
}

// The prompting form: everything is filled in and the window shown, and the user decides whether
// to print.
int print_dialog_class::automate_print(int32_t scope, int32_t use_saved, const image_tree_ref& image,
                                       const widget_image_ref& cell) {
    if (automate_print_setup(scope, use_saved, image, cell) != 0) {
        norva_log_error() << "print_dialog_class::automate_print : Error setting up for print automation."
                          << norva_log_eol;
        return -1;
    }
    ShowWindow(SW_SHOW);
    return 0;
}

int print_dialog_class::automate_print_no_prompt(int32_t scope, int32_t use_saved, const image_tree_ref& image,
                                                 const widget_image_ref& cell) {
    static const char name[] = "print_dialog_class::automate_print_no_prompt";
    if (automate_print_setup(scope, use_saved, image, cell) != 0) {
        norva_log_error() << name << " : Error setting up for print automation." << norva_log_eol;
        return -1;
    }
    do_print();
    // The window was not opened for the user, so no Close click will follow to leave the mode; it
    // is left here.
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    return 0;
}

int print_dialog_class::register_wizard_actions() { return register_print_wizard_actions(); }

namespace {

// Lists the values a wizard step may take: parameter 0 is the scope, parameter 1 the choice of
// settings. The scope numbers match the order of the radios. Any other index gives -1 and leaves
// the list alone.
int print_parameter_values(int32_t index, wizard_parameter_value_list& out) {
    if (index == 0) {
        wizard_change_base_class::internal_add(1282, "image", 0, out);
        wizard_change_base_class::internal_add(560, "selected", 1, out);
        wizard_change_base_class::internal_add(568, "series", 2, out);
        wizard_change_base_class::internal_add(1280, "study", 3, out);
        return 0;
    }
    if (index == 1) {
        wizard_change_base_class::internal_add(383, "use_current", 0, out);
        wizard_change_base_class::internal_add(707, "use_saved", 1, out);
        return 0;
    }
    return -1;
}

// Looks up the dialog registered for print mode. The map answers 1 on success, unlike the calls
// that answer 0. The name and the cast are both checked, so another dialog registered for this
// mode gives null. The caller does not own the result.
print_dialog_class* find_print_dialog(const char* name) {
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* found = nullptr;
    if (map && map->get_controller_mode_dialog(PRINT_MODE, found) == 1 && found &&
        std::strcmp(found->dialog_name().c_str(), k_dialog_name) == 0)
        if (auto* dialog = dynamic_cast<print_dialog_class*>(found)) return dialog;
    norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
    return nullptr;
}

// Shared body of both wizard steps; prompt decides between showing the dialog and printing at
// once.
template <class Step>
int apply_print_step(const char* name, Step& step, wizard_object_lists_ref context, bool prompt) {
    // Script values are forced into range: a scope of 7 becomes 3, study, and -2 becomes 0, image.
    const int32_t scope = std::min(3, std::max(0, step.parameters[0].integer_value));
    const int32_t saved = std::min(1, std::max(0, step.parameters[1].integer_value));
    print_dialog_class* dialog = find_print_dialog(name);
    if (!dialog) return -1;
    image_tree_ref image;
    widget_image_ref cell;
    // Only the first image and first cell of the context are used; the series and study follow
    // from that image. With an empty context the image stays null, and the setup reports the
    // failure.
    if (context && !context->images.empty()) image = context->images.front();
    if (context && !context->widget_images.empty()) cell = context->widget_images.front();
    const int rc = prompt ? dialog->automate_print(scope, saved, image, cell)
                          : dialog->automate_print_no_prompt(scope, saved, image, cell);
    if (rc != 0) {
        norva_log_error() << name << ": error doing automate." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Describes one action to the wizard master. The first two entries of each table belong to scope
// and saved settings, in the order print_parameter_values uses, and the unused ones are 0. The
// factory makes a fresh step each time it is called.
int register_one(wizard_master_base_class& master, const char* action, int32_t text,
                 std::function<wizard_change_ref()> factory) {
    wizard_script_details_ref details(new wizard_script_details_class(action, text, 2, 1, PRINT_MODE, 3, 0, 0, 1));
    const int32_t names[WIZARD_PARAMETERS] = {3564, 2708, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {1, 1, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    // All contexts are allowed except numbers 2 and 3, so the table begins 1, 1, 0, 0 and goes on
    // with 1.
    for (int32_t i = 0; i < WIZARD_CONTEXTS; ++i) contexts[i] = i == 2 || i == 3 ? 0 : 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    return master.register_wizard_action(std::move(factory), details) != 0 ? -1 : 0;
}

}  // namespace

// Parameter 0 is the scope and 1 the saved flag; apply_print_step reads them by the same
// positions.
print_wizard_class::print_wizard_class(int32_t scope, int32_t use_saved) {
    parameters[0].set_integer(scope);
    parameters[1].set_integer(use_saved);
}

int print_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    return print_parameter_values(index, out);
}

int print_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_print_step("print_wizard_class::specific_apply", *this, context, true);
}

print_no_prompt_wizard_class::print_no_prompt_wizard_class(int32_t scope, int32_t use_saved) {
    parameters[0].set_integer(scope);
    parameters[1].set_integer(use_saved);
}

int print_no_prompt_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    return print_parameter_values(index, out);
}

int print_no_prompt_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_print_step("print_no_prompt_wizard_class::specific_apply", *this, context, false);
}

// Offers both print actions to the wizard. Without a wizard master there is nothing to register,
// which counts as success. The second action is registered even if the first fails, and either
// failure gives -1.
int register_print_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    const int a = register_one(*master, "print", 449, [] { return wizard_change_ref(new print_wizard_class); });
    const int b = register_one(*master, "print_no_prompt", 3533,
                               [] { return wizard_change_ref(new print_no_prompt_wizard_class); });
    return a == 0 && b == 0 ? 0 : -1;
}

namespace {
class station_print_dialog final : public print_dialog_class {
protected:
    // Last call a window gets, so the object, made with new and kept by no owner here, frees
    // itself. Nothing may touch the dialog afterwards.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

// Makes the print dialog and enters it in the controller mode map, from which wizard steps fetch
// it later. It answers -1 if there is no map or the dialog cannot be prepared.
int make_print_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_print_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_print_dialog;
    // The name is set before registration, so the dialog is already known by it when it is
    // entered.
    dialog->set_dialog_name(k_dialog_name);
    if (dialog->create_and_register_dialog_on_demand(PRINT_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not prepare the print tool" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    // Enters the dialog under the name that find_print_dialog compares.
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
