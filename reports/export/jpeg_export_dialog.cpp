/*
 * Exports the image, series, study or selected images around a clicked cell as JPEG files. A click
 * fixes the cell with its image, series and study and proposes a path; the radio buttons change
 * the scope, and Export checks it all before it writes. The images are not taken from the cell on
 * the screen: do_export adds a temporary cell of the same size to the series, draws one image
 * after another in it and removes it at the end. The selected cell is the key to this state, since
 * a new layout or the mode's end clears it and an export without it is turned down.
 */
#include "reports/export/jpeg_export_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"
#include "port/afx/app.h"
#include "port/afx/picture.h"
#include "port/ui/ui.h"
#include "reports/export/avi_export_dialog.h"
#include "reports/export/scope_picker.h"
#include "reports/output/bitmap_utilities.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {

// The four scope values double as positions of the radio buttons in their group, which is how
// DDX_Radio fills m_scope, so they must follow the order of the buttons in the template. A scope
// of -1 stands for no choice.
enum : int {
    k_scope_image = 0,
    k_scope_series = 1,
    k_scope_study = 2,
    k_scope_selected = 3,
    ID_IMAGE = 1138,
    ID_SERIES = 1136,
    ID_STUDY = 1135,
    ID_SELECTED = 1137,
    ID_STUDY_TEXT = 1134,
    ID_SERIES_TEXT = 1133,
    ID_COUNT = 1132,
    ID_QUALITY = 1141,
    ID_PATH = 1644,
    ID_EXPORT = 1131,
    ID_CLOSE = 10091,
    ID_FRAME = 1130,
    ID_STUDY_FRAME = 10083,
    ID_SERIES_FRAME = 10085,
    ID_COUNT_FRAME = 1011,
    ID_QUALITY_FRAME = 1139,
    k_layout_rebuild = 1140,
};

const char k_progress[] = "Saving JPEG file:   ";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An id of 0 means the dialog's own title. A control that does not exist is skipped without a log
// line.
void set_language_text(CWnd* dialog, int id, uint32_t string_id, const char* fallback) {
    static const char name[] = "jpeg_export_dialog_class::OnInitDialog";
    norva_string_class text;
    if (get_string_table().load_string(string_id, text) != 0) {
        norva_log_error() << name << ": Unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    if (id == 0)
        dialog->SetWindowText(text.text());
    else if (CWnd* control = dialog->GetDlgItem(id))
        control->SetWindowText(text.text());
}

}  // namespace

// Turns typed text into a full path, or into an empty string when it is refused. "C:\out\a"
// becomes "C:\out\a.jpg", while "out\a.jpg" is refused because it names no drive. The result
// always ends in a four-character extension, which jpeg_export_numbered_path depends on.
std::string jpeg_export_path(const std::string& typed) {
    std::string path = typed;
    // The comparison ignores case, so "a.JPG" stays as typed; "a.jpeg" does not match and becomes
    // "a.jpeg.jpg".
    if (path.size() < 4 || lower(path.substr(path.size() - 4)) != ".jpg") path += ".jpg";
    // Only a colon at index 1, straight after the drive letter, is accepted. Text without a colon
    // gives npos, which fails the same test.
    const size_t colon = path.find(':');
    // A drive is a letter: any other first character would leave the root.
    if (path.find_first_of("\\/") == std::string::npos || colon != 1 || path.size() < 3 ||
        !std::isalpha(static_cast<unsigned char>(path[0])) || (path[2] != '\\' && path[2] != '/'))
        return std::string();
    // A ".." part would leave the folder the drive maps to.
    size_t start = 3;
    // Steps through the parts between slashes of either kind, starting behind "C:\". In
    // "C:\a\..\b.jpg" the second part is ".." and the path is refused; "a..b" is an ordinary name,
    // because a whole part is compared. After the last part start becomes size + 1, which ends the
    // loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return std::string();
        start = end + 1;
    }
    return path;
}

// Cuts the last four characters, so the path must come from jpeg_export_path: "C:\out\a.jpg" with
// k = 3 gives "C:\out\a_3.jpg". An extension typed as ".JPG" comes out in lower case.
std::string jpeg_export_numbered_path(const std::string& path, int32_t k) {
    return path.substr(0, path.size() - 4) + "_" + std::to_string(k) + ".jpg";
}

// Every byte other than a letter, a digit, "-" or "_" becomes "_", so "A^B" gives "A_B", and
// neither a slash nor ".." can get into a folder name. The length stays the same, and null gives
// an empty string. Different names can end up alike, as "A B" and "A^B" do.
std::string jpeg_export_name_part(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    }
    return out;
}

// Empty folder names are left out instead of leaving a double backslash. With both of them empty,
// object ref 12 gives 12.jpg directly in the base folder.
std::string jpeg_export_default_path(const std::string& patient_folder, const std::string& study_folder,
                                     long object_ref) {
    std::string out = "C:\\zelto\\jpeg\\";
    if (!patient_folder.empty()) out += patient_folder + "\\";
    if (!study_folder.empty()) out += study_folder + "\\";
    return out + std::to_string(object_ref) + ".jpg";
}

// The four radio buttons share one handler, which finds out from the controls which of them is
// checked. OK and Cancel have no entries because they arrive through the virtual methods.
BEGIN_MESSAGE_MAP(jpeg_export_dialog_class, port::afx::CDialog)
    ON_WM_HELPINFO()
    ON_BN_CLICKED(ID_CLOSE, &jpeg_export_dialog_class::OnClose)
    ON_BN_CLICKED(ID_EXPORT, &jpeg_export_dialog_class::OnExport)
    ON_BN_CLICKED(ID_IMAGE, &jpeg_export_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_SELECTED, &jpeg_export_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_SERIES, &jpeg_export_dialog_class::OnRadioButton)
    ON_BN_CLICKED(ID_STUDY, &jpeg_export_dialog_class::OnRadioButton)
END_MESSAGE_MAP()

jpeg_export_dialog_class::jpeg_export_dialog_class() {
    // Before the image cells are laid out again the boxes go and the
    // selected cell is forgotten.
    add_message_handler(k_layout_rebuild,
                        [this](shell_word* words, int count) { return on_layout_rebuild(words, count); });
}

jpeg_export_dialog_class::~jpeg_export_dialog_class() = default;

// The reference must be dropped before the layout makes the cell invalid. The image, series and
// study stay set, but do_export tests the cell first and asks for a new click.
LRESULT jpeg_export_dialog_class::on_layout_rebuild(shell_word*, int) {
    draw_box_around_image_or_series(m_selected_cell);
    m_selected_cell = widget_image_ref();
    return 1;
}

// The message counts as handled even when the help could not be shown; the failure is only logged.
BOOL jpeg_export_dialog_class::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "jpeg_export_dialog_class::OnHelpInfo: Problem displaying context Help " << norva_log_eol;
    return TRUE;
}

void jpeg_export_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    // With m_scope at -1 no button is checked, and when no button is checked -1 is read back.
    DDX_Radio(dx, ID_IMAGE, m_scope);
    // Kept to 1..100 both ways: what the box shows and what is read from it.
    const auto clamp = [this] { m_quality = std::min(100, std::max(1, m_quality)); };
    clamp();
    // Serves both directions, so the limits are applied before and after it: a typed 250 is read
    // and then cut to 100, and a 0 becomes 1.
    DDX_Text(dx, ID_QUALITY, m_quality);
    clamp();
    DDX_Control(dx, ID_PATH, m_path_edit);
}

BOOL jpeg_export_dialog_class::OnInitDialog() {
    norva_log_debug() << "jpeg_export_dialog_class::OnInitDialog: the window is made" << norva_log_eol;
    controller_mode_dialog_class::OnInitDialog();
    UpdateData(FALSE);
    rescale_to_station_font();
    set_language_text(this, 0, 2767, "*Export Image As JPEG");
    set_language_text(this, ID_FRAME, 2767, "*Export Image As JPEG");
    set_language_text(this, ID_EXPORT, 221, "*Export");
    set_language_text(this, ID_CLOSE, 97, "*Close");
    set_language_text(this, ID_IMAGE, 1282, "*Image");
    // The series controls get their texts only when both of the pair exist, and the study controls
    // below are treated alike.
    if (GetDlgItem(ID_SERIES_FRAME) && GetDlgItem(ID_SERIES)) {
        set_language_text(this, ID_SERIES_FRAME, 568, "*Series");
        set_language_text(this, ID_SERIES, 568, "*Series");
    }
    if (GetDlgItem(ID_STUDY_FRAME) && GetDlgItem(ID_STUDY)) {
        set_language_text(this, ID_STUDY_FRAME, 1280, "*Study");
        set_language_text(this, ID_STUDY, 1280, "*Study");
    }
    set_language_text(this, ID_SELECTED, 1615, "*Selected images");
    set_language_text(this, ID_QUALITY_FRAME, 2852, "*Quality ( 1 - 100 )");
    set_language_text(this, ID_COUNT_FRAME, 2796, "*Number of images");
    return TRUE;
}

// The base class starts first, then the JPEG writer is made. This method does not bring the window
// up; image_left_up does that when a cell with an image is clicked.
int jpeg_export_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "jpeg_export_dialog_class::start_mode";
    norva_log_debug() << name << ": starting mode " << mode << norva_log_eol;
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    if (m_jpeg_tools.create() != 0) {
        norva_log_error() << name << ": Could not initialize norva_jpeg_tools. Is it registered on the system?"
                          << norva_log_eol;
        return -1;
    }
    // Used later just to choose the wording when a file cannot be written: a missing writer or a
    // failed write.
    has_jpeg_tools_ = true;
    norva_log_debug() << name << ": started" << norva_log_eol;
    return 0;
}

// Gives back the JPEG writer, removes the box and hides the window, which is kept for the next
// start of the mode.
int jpeg_export_dialog_class::stop_mode() {
    m_jpeg_tools = jpeg_tools_class();
    has_jpeg_tools_ = false;
    // An empty cell means that nothing is to be boxed. This must run before the selected cell is
    // cleared, because the drawing needs it to know which box to take away.
    draw_box_around_image_or_series(widget_image_ref());
    m_selected_cell = widget_image_ref();
    if (m_hWnd) ShowWindow(SW_HIDE);
    return controller_mode_dialog_class::stop_mode();
}

// Collects everything an export needs from the clicked cell. The checks come first, and a click
// that fails them leaves the earlier choice alone, except on an empty image area, which drops the
// image.
int jpeg_export_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "jpeg_export_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (!controller || controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return 1;
    }
    // Each click takes the scope from the controller again and so replaces what the radio buttons
    // said before.
    m_scope = scope;
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": Could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": Widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": Could not get associated image because an empty image area was clicked."
                          << " Disabling the image jpeg export selection." << norva_log_eol;
        // The cell, series and study of an earlier click stay set, but without an image do_export
        // refuses to start.
        m_image = image_tree_ref();
        m_screen = 0;
        return 1;
    }
    m_image = image;
    // The parents are looked up from the image upwards, series and then study. If a step fails,
    // its member is cleared, so that do_export does not find a parent left over from another
    // image.
    if (get_series_parent(m_image, m_series) != 0 || !m_series) {
        norva_log_error() << name << ": could not get parent series" << norva_log_eol;
        m_series = series_tree_ref();
        return -1;
    }
    if (get_study_parent(m_series, m_study) != 0 || !m_study) {
        norva_log_error() << name << ": Could not get parent study" << norva_log_eol;
        m_study = study_tree_ref();
        return -1;
    }
    move_to_screen(screen);
    // Has to run before update_read_only_edit_boxes. It writes m_scope to the radio buttons, and
    // that method reads the scope back from them; the other way round, the scope just taken from
    // the controller would be overwritten by the old button.
    enable_image_selection();
    // Called while m_selected_cell still holds the previous cell, so that the old box can be
    // removed as the new one is drawn. The member is changed further down for that reason.
    draw_box_around_image_or_series(cell);
    update_read_only_edit_boxes();
    ShowWindow(SW_SHOW);
    m_selected_cell = cell;
    m_screen = screen;
    std::string path;
    // Runs after the study has been found, since the study gives the proposal one of its folders.
    generate_path_name(m_image->get_image_object_ref(), path);
    // Replaces whatever the path box held, including a path typed for an earlier click.
    m_path_edit.SetWindowText(path.c_str());
    UpdateData(FALSE);
    ShowWindow(SW_SHOW);
    // Where the dialog's controls lie, for those who drive it.
    static const int controls[] = {ID_PATH, ID_EXPORT, ID_COUNT, ID_SERIES, ID_QUALITY};
    for (int id : controls) {
        RECT r{};
        if (CWnd* control = GetDlgItem(id))
            if (port::win::GetWindowRect(control->m_hWnd, &r))
                norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                                  << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    return 1;
}

// Proposes a path built from the patient, the study and the image's object ref. A name "A^B" with
// id "17" gives the folder "A_B_17". Without a current patient both folders are left out, the
// study's as well, and the proposal is still usable.
void jpeg_export_dialog_class::generate_path_name(long object_ref, std::string& out) {
    static const char name[] = "jpeg_export_dialog_class::generate_path_name";
    std::string patient_folder, study_folder;
    patient_tree_ref patient;
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_current_patient(patient) == 0 && patient) {
        // Name parts from outside keep only what is safe in a file name.
        patient_folder = jpeg_export_name_part(patient->get_patient_name()) + "_" +
                         jpeg_export_name_part(patient->get_patient_id());
        if (m_study)
            study_folder = jpeg_export_name_part(m_study->get_study_accession_number()) + "_" +
                           jpeg_export_name_part(m_study->get_study_date());
    } else {
        norva_log_error() << name << ": Could not get current patient. " << norva_log_eol;
    }
    // A drive first, so that the proposal is one the export takes.
    out = jpeg_export_default_path(patient_folder, study_folder, object_ref);
}

// Fills in the texts that belong to the scope and decides whether the number of images may be
// edited. It returns 0 in every case; problems are logged.
int jpeg_export_dialog_class::update_read_only_edit_boxes() {
    static const char name[] = "jpeg_export_dialog_class::update_read_only_edit_boxes";
    if (m_study) SetDlgItemText(ID_STUDY_TEXT, m_study->get_study_description());
    // Takes the scope from the radio buttons, so the buttons must already be right when this is
    // called.
    UpdateData(TRUE);
    CWnd* count = GetDlgItem(ID_COUNT);
    auto read_only = [count](bool flag) {
        if (count) port::win::SendMessage(count->m_hWnd, EM_SETREADONLY, flag ? TRUE : FALSE, 0);
    };
    series_image_list images;
    switch (m_scope) {
    // A single image has a fixed count, and so do the selected images below. For a series or a
    // study the box stays open, because the user may ask for fewer than all of them.
    case k_scope_image:
        if (m_series) SetDlgItemText(ID_SERIES_TEXT, m_series->get_series_description());
        SetDlgItemText(ID_COUNT, "1");
        read_only(true);
        break;
    case k_scope_series:
        if (m_series) {
            SetDlgItemText(ID_SERIES_TEXT, m_series->get_series_description());
            SetDlgItemText(ID_COUNT, std::to_string(m_series->get_number_of_children()).c_str());
        }
        read_only(false);
        break;
    case k_scope_study:
        SetDlgItemText(ID_SERIES_TEXT, "");
        if (m_study && m_study->gather_all_images(images) == 0)
            SetDlgItemText(ID_COUNT, std::to_string(images.size()).c_str());
        else
            norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
        read_only(false);
        break;
    case k_scope_selected:
        SetDlgItemText(ID_SERIES_TEXT, "");
        // Counts the selected images of this study only, which is the same list that do_export
        // gathers for this scope.
        if (m_study && m_study->gather_all_selected_images(images) == 0)
            SetDlgItemText(ID_COUNT, std::to_string(images.size()).c_str());
        else
            norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
        read_only(true);
        break;
    default:
        break;
    }
    return 0;
}

// Offers only the scopes that have something to export and lets offer_scopes settle which one
// holds. If the result is -1, Export is disabled. The final UpdateData(FALSE) shows the settled
// scope on the buttons.
void jpeg_export_dialog_class::enable_image_selection() {
    static const char name[] = "jpeg_export_dialog_class::enable_image_selection";
    static const scope_picker picker{k_scope_image, k_scope_series, k_scope_study, k_scope_selected, -1,
                                     ID_IMAGE,      ID_SERIES,      ID_STUDY,      ID_SELECTED};
    series_image_list selected;
    if (m_study && m_study->gather_all_selected_images(selected) != 0)
        norva_log_error() << name << ": couldn't gather selected images" << norva_log_eol;
    m_scope = offer_scopes(*this, picker, m_scope, {bool(m_image), bool(m_series), bool(m_study), !selected.empty()});
    if (CWnd* c = GetDlgItem(ID_EXPORT)) c->EnableWindow(m_scope != -1 ? TRUE : FALSE);
    UpdateData(FALSE);
}

// The selected cell goes in as the one boxed so far and cell as the one to box now, so callers
// change m_selected_cell only after this call. The two flags tell from the scope whether the image
// or the series is meant.
void jpeg_export_dialog_class::draw_box_around_image_or_series(widget_image_ref cell) {
    box_scope_cell("jpeg_export_dialog_class::draw_box_around_image_or_series", m_selected_cell, cell,
                   m_scope == k_scope_image, m_scope == k_scope_series);
}

// The order is the reverse of image_left_up, because here the new choice is in the buttons: the
// first call reads it into m_scope, the second checks it against what can be offered, and the box
// is then drawn for the scope that resulted.
void jpeg_export_dialog_class::OnRadioButton() {
    update_read_only_edit_boxes();
    enable_image_selection();
    draw_box_around_image_or_series(m_selected_cell);
}

// Tells the outcome by the window and not by do_export's return value: do_export hides the dialog
// only when it has got as far as the writing. A cancelled export counts as one that ran.
void jpeg_export_dialog_class::OnExport() {
    UpdateData(TRUE);
    do_export();
    // A refusal leaves the dialog and its cell for another try; an export
    // that ran hides the dialog and lets the cell go.
    if (m_hWnd && port::win::IsWindowVisible(m_hWnd)) return;
    draw_box_around_image_or_series(widget_image_ref());
    m_selected_cell = widget_image_ref();
}

// Asks the controller for the mode that was active before. The OK, Cancel and Close handlers all
// come here and do not call the base class's versions, so Enter leaves the mode as well and does
// not export.
void jpeg_export_dialog_class::leave_mode(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}

void jpeg_export_dialog_class::OnClose() { leave_mode("jpeg_export_dialog_class::OnClose"); }
void jpeg_export_dialog_class::OnOK() { leave_mode("jpeg_export_dialog_class::OnOK"); }
void jpeg_export_dialog_class::OnCancel() { leave_mode("jpeg_export_dialog_class::OnCancel"); }

// Checks, prepares, writes and clears up, in that order. Up to the temporary cell, a problem
// returns at once with the dialog still open; once that cell exists, later problems are only noted
// in status or failed, so that the code removing the cell is always reached.
int jpeg_export_dialog_class::do_export() {
    static const char name[] = "jpeg_export_dialog_class::do_export";
    port::afx::CWaitCursor wait;
    // Reads the controls and writes them back, so that a quality outside 1 to 100 is shown
    // corrected before it is used.
    UpdateData(TRUE);
    UpdateData(FALSE);
    m_written = 0;
    auto hide = [this]() {
        if (m_hWnd) ShowWindow(SW_HIDE);
    };
    const auto tell = [this](const std::string& text) {
        port::win::MessageBox(m_hWnd, text.c_str(), "", MB_OK | MB_ICONEXCLAMATION);
    };
    if (!m_selected_cell) {
        // The cells were laid out again since the click: said, and the
        // dialog stays for the next one.
        norva_log_error() << name << ": Widget image is null, nothing to print" << norva_log_eol;
        tell("No image is chosen for export: click an image, then Export.");
        return 0;
    }
    // Each refusal below is told, and the dialog stays.
    const auto refuse = [&](const char* line, const char* why) {
        // Logs one text, shows another to the user and returns -1, so that each check can return
        // its result directly.
        norva_log_error() << name << line << norva_log_eol;
        tell(std::string("The export could not start: ") + why + ".");
        return -1;
    };
    if (!m_study) return refuse(": Study NULL, really shouldn't be", "the image's study is not known");
    if (!m_series) return refuse(": Series NULL, really shouldn't be", "the image's series is not known");
    if (!m_image) return refuse(": Image NULL, really shouldn't be", "no image is chosen");
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (m_selected_cell->get_image_display_widget(canvas) != 0 || !canvas)
        return refuse(": Could not get image_control", "the chosen cell shows no image");
    int32_t width = 0, height = 0;
    // The size of the picked cell's canvas becomes the size of the temporary cell, in which every
    // image of the export is drawn.
    canvas->widget_canvas_get_client_size(width, height);
    norva_log_debug() << name << ": Using width of: " << width << " and height of: " << height << norva_log_eol;
    CString typed;
    m_path_edit.GetWindowText(typed);
    const std::string path = jpeg_export_path(typed.GetString());
    if (path.empty()) {
        norva_string_class text;
        if (get_string_table().load_string(6034, text) != 0) {
            norva_log_error() << name << ": Unable to load Language resource string" << norva_log_eol;
            text = "*Please click on Close and try D:\\, C:\\, D:/, C:/";
        }
        norva_log_info() << name << ": refused the path " << typed.GetString() << norva_log_eol;
        port::win::MessageBox(m_hWnd, text.text(), "", MB_OK);
        return -1;
    }
    std::string why;
    // The folders are made before any drawing starts, so a path that cannot be created is reported
    // at once, with the reason the helper gives.
    if (avi_export_make_folders(path, nullptr, &why) != 0) {
        tell(why);
        return -1;
    }
    norva_log_debug() << name << ": exporting to " << path << norva_log_eol;
    widget_series_ref series;
    if (m_selected_cell->get_widget_series_parent(series) != 0 || !series)
        return refuse(": could not create image widget", "the chosen cell's series is not laid out");
    // A cell of its own, so that the one on the screen keeps its image while others are drawn. It
    // belongs to the picked cell's series and has to be taken out again on every way out after
    // this.
    widget_image_ref cell(new widget_image_class(m_selected_cell->get_screen_layout(), 0, 0, width, height));
    if (series->add_image_widget(cell) != 0)
        return refuse(": could not add image widget at ", "no cell could be made to draw the images in");
    // Shown, so that it paints; it lies under the dialog for the export's
    // length and goes with it.
    port::afx::CWnd* parent = get_screen_area_record().parent;
    // The cell is already in the series at this point, so a failure has to remove it before
    // returning.
    if (cell->create_image_widget(parent ? parent : GetParent(), 1) != 0) {
        series->remove_image_widget(cell);
        return refuse(": could not create image widget", "no cell could be made to draw the images in");
    }
    if (image_controller_class* controller = the_image_controller())
        controller->set_widget_roi_show_measurement_flags(cell);
    series_image_list images;
    int status = 0;
    int32_t failed = 0;
    m_failure.clear();
    if (m_scope == k_scope_image) {
        images.push_back(m_image);
    } else if (m_scope == k_scope_series || m_scope == k_scope_study) {
        const int gathered =
            m_scope == k_scope_series ? m_series->gather_all_images(images) : m_study->gather_all_images(images);
        if (gathered != 0) {
            norva_log_error() << name
                              << (m_scope == k_scope_series ? ": Could not gather series images"
                                                            : ": Could not gather study images")
                              << norva_log_eol;
            status = -1;
        }
        // The number box divides: kept to 1..the images gathered; a text
        // that is no number means all of them.
        CString count_text;
        // Only the series and study scopes read the box; for a single image and for the selected
        // images its text plays no part.
        if (CWnd* count = GetDlgItem(ID_COUNT)) count->GetWindowText(count_text);
        char* end = nullptr;
        const long typed_count = std::strtol(count_text.GetString(), &end, 10);
        // The whole text has to be a number: "12" is taken as 12, while "12a" and an empty box
        // mean all images.
        long count = (end && *end == '\0' && end != count_text.GetString()) ? typed_count
                                                                             : static_cast<long>(images.size());
        // With 40 images a typed 999 becomes 40 and a typed 0 becomes 1. An empty list would give
        // 1 as well, which is why the next line tests for images before the list is resized.
        count = std::max(1L, std::min(count, static_cast<long>(images.size())));
        if (status == 0 && !images.empty()) {
            images.resize(static_cast<size_t>(count));
            progress_dialog_class_nt progress(this);
            progress.start_progress(1, static_cast<int32_t>(count) + 1, 1, 0, k_progress);
            progress.set_range(1, static_cast<int32_t>(count) + 1);
            for (size_t k = 1; k <= images.size(); ++k) {
                // Numbers are added only when there are several files, so a single image keeps
                // exactly the name that was typed.
                const std::string target = images.size() > 1 ? jpeg_export_numbered_path(path, static_cast<int32_t>(k))
                                                             : path;
                // Counts the image about to be written as done: the first of three shows 33, the
                // last 100.
                const std::string text = std::string(k_progress) + std::to_string(k * 100 / count) +
                                         "% complete. \n" + target;
                progress.set_text(text.c_str());
                norva_log_debug() << name << ": " << text << norva_log_eol;
                int32_t before = 0, cancelled = 0;
                progress.step_progress(&before, &cancelled);
                // Asked before each image, so a cancel never breaks off a file halfway. Files
                // written up to then stay.
                if (cancelled) {
                    norva_log_info() << name << ": user cancelled progress bar" << norva_log_eol;
                    break;
                }
                // A failure does not stop the loop; the image is counted and the next one is
                // tried. The numbering follows the position in the list, so a failed image leaves
                // a gap in the file names.
                if (write_jpeg_file_from_this_image(images[k - 1], cell, width, height, target) != 0)
                    ++failed;
                else
                    ++m_written;
            }
            progress.end_progress();
            // The loop after the branches writes whatever the list still holds, so without this
            // the images would be written a second time.
            images.clear();
        }
    } else if (m_scope == k_scope_selected) {
        if (m_study->gather_all_selected_images(images) != 0) {
            norva_log_error() << name << ": Could not gather selected images" << norva_log_eol;
            status = -1;
            images.clear();
        }
    }
    // The image and selected scopes: no progress, each in turn.
    for (size_t k = 1; k <= images.size(); ++k) {
        const std::string target =
            images.size() > 1 ? jpeg_export_numbered_path(path, static_cast<int32_t>(k)) : path;
        if (write_jpeg_file_from_this_image(images[k - 1], cell, width, height, target) != 0)
            ++failed;
        else
            ++m_written;
    }
    // The cell's window goes first, then its place in the series, the reverse of how it was set
    // up.
    cell->destroy_image_widget();
    if (series->remove_image_widget(cell) != 0) {
        norva_log_error() << name << ": could not add image widget at " << norva_log_eol;
        status = -1;
    }
    // From here on the dialog is hidden, which OnExport takes as the sign that the export ran. The
    // message below is therefore shown over the parent window.
    hide();
    // A failed image is told, not passed over as a success.
    if (failed > 0) {
        // Gives the number of failures but only the first reason, for example "2 of the images
        // could not be written as JPEG files: the image could not be drawn", followed by that
        // file's path.
        const std::string text = std::to_string(failed) + " of the images could not be written as JPEG files: " +
                                 m_failure;
        norva_log_error() << name << ": " << text << norva_log_eol;
        port::win::MessageBox(GetParent() ? GetParent()->m_hWnd : HWND(), text.c_str(), "", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    norva_log_debug() << name << ": wrote " << m_written << " JPEG files" << norva_log_eol;
    // Still -1 when the images could not be gathered or the temporary cell could not be removed,
    // even if no single image failed.
    return status;
}

// Draws the image in the temporary cell, wraps the bitmap as a picture object and hands that to
// the JPEG writer. The two sizes are not used here, since the cell already has them. It shows no
// message itself; do_export does that once at the end.
int jpeg_export_dialog_class::write_jpeg_file_from_this_image(const image_tree_ref& image,
                                                             const widget_image_ref& cell, int32_t, int32_t,
                                                             const std::string& path) {
    static const char name[] = "jpeg_export_dialog_class::write_jpeg_file_from_this_image";
    image_controller_class* controller = the_image_controller();
    // Starts as zeros, so the drawing gets defined values even when there is no controller to ask.
    int32_t formats[CONTROLLER_SCREENS] = {};
    for (int32_t s = 0; controller && s < CONTROLLER_SCREENS; ++s) controller->get_current_screen_format(s, formats[s]);
    HBITMAP bitmap;
    HPALETTE palette;
    // Keeps only the first reason, together with its path; do_export clears the text before the
    // first image, so it belongs to the current export.
    const auto failed = [this, &path](const char* why) {
        if (m_failure.empty()) m_failure = std::string(why) + " (" + path + ").";
        return -1;
    };
    if (bitmap_from_widget_image(cell, image, bitmap, palette, formats) != 0) {
        norva_log_error() << name << ": Error occured creating bitmap from image tree" << norva_log_eol;
        return failed("the image could not be drawn");
    }
    port::afx::CPictureHolder picture;
    if (!picture.CreateFromBitmap(bitmap, palette, FALSE)) {
        norva_log_error() << name << ": Could not create CPictureHolder object" << norva_log_eol;
        return failed("the image's picture could not be made");
    }
    // The holder keeps its own reference; the one handed out goes back here.
    port::com::dispatch* dispatch = picture.GetPictureDispatch();
    const bool written = m_jpeg_tools.write_jpeg(path.c_str(), dispatch, m_quality);
    // Released before the result is looked at, so that a failed write gives the reference back
    // too.
    if (dispatch) dispatch->release();
    if (!written) {
        norva_log_error() << name << ": Could not create jpeg image" << norva_log_eol;
        return failed(has_jpeg_tools_ ? "the file could not be written" : "the JPEG writer is not there");
    }
    norva_log_debug() << name << ": wrote " << path << norva_log_eol;
    return 0;
}

namespace {
// Owned by its window: it is made with new and deletes itself in PostNcDestroy, the last call it
// gets, so the code that makes it must not delete it after the window exists.
class station_jpeg_export_dialog final : public jpeg_export_dialog_class {
protected:
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_jpeg_export_dialog(port::afx::CWnd* parent) {
    // The window is made now (hidden), so that it goes with the main window;
    // the mode's start registers it with the router.
    return make_tool_dialog("make_jpeg_export_dialog", "could not prepare the JPEG export",
                            new station_jpeg_export_dialog, "jpeg_export_dialog_class", JPEG_EXPORT_TEMPLATE, parent);
}
