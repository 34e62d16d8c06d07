/*
 * Exports a range of a series' images as an AVI film at the zoom of the cell the user clicked. A
 * click picks the cell and its series, fills in the range and a proposed path and shows the
 * dialog; Export then checks the range, the path and an existing file before anything is rendered.
 * Each image is drawn through a temporary cell added to the same widget series, and its bitmap
 * goes to the AVI writer. The selected cell and series are shared by these steps, so a click must
 * come before an export. The free functions for path, folders, rate and frame shape keep no state
 * of their own.
 */
#include "reports/export/avi_export_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"
#include "port/afx/app.h"
#include "port/afx/common_dialogs.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/ui/ui.h"
#include "reports/export/scope_picker.h"
#include "reports/output/avi_file_writer.h"
#include "reports/output/bitmap_utilities.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/shared_info.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {

// Control ids of the dialog, except the last, which is the message number the constructor takes a
// handler for.
enum : int {
    ID_SIZE_256 = 1660,
    ID_FIRST = 1666,
    ID_LAST = 1667,
    ID_IMAGE_LABEL = 1138,
    ID_SAVE_AS = 1675,
    ID_PATH = 1644,
    ID_EXPORT = 1654,
    ID_CLOSE = 10091,
    k_layout_rebuild = 1140,
};

const char k_progress[] = "Saving AVI file:   ";

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A failed load is logged under the caller's name and answered with the built-in text, so callers
// need no error path.
norva_string_class language(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << name << ": Unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

}  // namespace

// Works on a single name part: "A^B C" becomes "A_B_C". Backslashes and dots pass through, so a
// caller that needs them gone must replace them itself. The test for the null character is there
// because strchr also finds the terminator of its list.
std::string make_file_name_safe(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (std::strchr(" \"*/:<>?^|", c) && c != '\0') c = '_';
    return out;
}

// Gives 0, or the string id of the message to show: 6033 for an illegal character, 6034 for a path
// that is not drive, colon, separator. The completed path is written out even when refused.
// "C:\film" passes as "C:\film.avi"; "film" and "C:film" have no separator and give 6034.
int avi_export_check_path(const std::string& typed, std::string& path) {
    path = typed;
    // The size test keeps the substr start from wrapping below zero. The comparison ignores case,
    // so "C:\X.AVI" gets no second ending.
    if (path.size() < 4 || lower(path.substr(path.size() - 4)) != ".avi") path += ".avi";
    // Checked before the drive, so a path with both faults reports 6033. The colon and the
    // separators are not in the list because the drive test needs them.
    if (path.find_first_of("~!@#$%^&*()+`={}|[]\";'<>?,") != std::string::npos) return 6033;
    // A drive is a letter: any other first character would leave the root.
    if (path.find_first_of("\\/") == std::string::npos || path.find(':') != 1 || path.size() < 3 ||
        !std::isalpha(static_cast<unsigned char>(path[0])) || (path[2] != '\\' && path[2] != '/'))
        return 6034;
    // A ".." part would leave the folder the drive maps to.
    size_t start = 3;
    // Compares whole parts, so "a..b" is allowed. In "C:\a\..\b.avi" the first part runs from 3 to
    // 4, the next from 5 to 7 and is "..", which refuses the path. The last part sets end to the
    // size, so start passes it and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return 6034;
        start = end + 1;
    }
    return 0;
}

// Makes the folders one level at a time, so that made lists just those that were not there before.
// For "c:\x\y\f.avi" the prefixes are "c:\", "c:\x\" and "c:\x\y\"; the file name itself is never
// made. On a failure the levels already made stay on disk and in the list, and why gets the
// reason. Both out pointers may be null.
int avi_export_make_folders(const std::string& path, std::vector<std::string>* made, std::string* why) {
    static const char name[] = "avi_export_make_folders";
    size_t last = path.find_last_of('\\');
    if (last == std::string::npos) last = path.find_last_of('/');
    if (last == std::string::npos) return 0;
    const std::string folder = path.substr(0, last + 1);
    for (size_t at = folder.find_first_of("\\/"); at != std::string::npos; at = folder.find_first_of("\\/", at + 1)) {
        const std::string prefix = folder.substr(0, at + 1);
        const std::string local = port::map_path(prefix.c_str());
        // A prefix with no local counterpart is passed over, and the deeper levels are still
        // tried.
        if (local.empty()) continue;
        struct stat st {};
        if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        const int err = port::make_local_folders(local, 0);
        if (err != 0) {
            norva_log_info() << name << ": could not make the folder " << prefix.c_str() << norva_log_eol;
            if (why) *why = "The folder " + prefix + " could not be made: " + std::strerror(err) + ".";
            return -1;
        }
        if (made) made->push_back(prefix);
    }
    return 0;
}

// Frames per second, from the first of three tags that holds text: the cine rate, the recommended
// display rate, then the frame time. Without a header or any of these tags the rate is 7.
float avi_export_frame_rate(dicom_base_data_class* header) {
    auto number = [header](const dicom_string_tag_class& tag, double& out) {
        norva_string_class text;
        if (!header || header->get_string(tag, text) != 0 || text.length() == 0) return false;
        out = std::atof(text.c_str());
        return true;
    };
    double value = 0.0;
    if (number(DICOM_tag_cine_rate, value)) return static_cast<float>(value);
    if (number(DICOM_tag_recommended_display_frame_rate, value)) return static_cast<float>(value);
    // Frame time is in milliseconds, so 40 gives 25 frames a second; the zero test avoids a
    // division by zero.
    if (number(DICOM_tag_frame_time, value)) return value == 0.0 ? 0.0f : static_cast<float>(1000.0 / value);
    return 7.0f;
}

// Fits the frame into a square of size: the longer side keeps size and the shorter one shrinks to
// the shape of the cell (w, h) or, without a fixed zoom, of the image (iw, ih). Where neither
// shape is known the frame stays square.
void avi_export_frame_shape(int32_t size, float level, int32_t w, int32_t h, int32_t iw, int32_t ih,
                            int32_t& width, int32_t& height, float& magnification) {
    width = height = size;
    magnification = 0.0f;
    // A level below 0.001 counts as no fixed zoom, and magnification then stays 0. Otherwise the
    // level is scaled by the frame's size against the cell's, so the film shows the same part of
    // the image as the screen.
    if (level >= 0.001f && w > 0 && h > 0) {
        if (h < w) {
            // The product is taken in 64 bits so that it cannot overflow. Size 512 with a cell of
            // 800 x 600 at level 2 gives a height of 512 * 600 / 800 = 384 and a magnification of
            // 2 * 512 / 800 = 1.28.
            height = static_cast<int32_t>(static_cast<int64_t>(height) * h / w);
            magnification = level * width / w;
        } else if (w < h) {
            width = static_cast<int32_t>(static_cast<int64_t>(width) * w / h);
            magnification = level * height / h;
        } else {
            magnification = level * width / w;
        }
    } else if (iw > 0 && ih > 0) {
        // No zoom to carry over, just the shape: an image of 1024 x 512 at size 256 gives a frame
        // of 256 x 128.
        if (ih < iw)
            height = static_cast<int32_t>(static_cast<int64_t>(height) * ih / iw);
        else if (iw < ih)
            width = static_cast<int32_t>(static_cast<int64_t>(width) * iw / ih);
    }
}

BEGIN_MESSAGE_MAP(avi_export_dialog_class, port::afx::CDialog)
    ON_WM_HELPINFO()
    ON_BN_CLICKED(ID_CLOSE, &avi_export_dialog_class::OnClose)
    ON_BN_CLICKED(ID_EXPORT, &avi_export_dialog_class::OnExportOk)
    ON_BN_CLICKED(ID_SAVE_AS, &avi_export_dialog_class::OnSaveAs)
END_MESSAGE_MAP()

avi_export_dialog_class::avi_export_dialog_class() {
    add_message_handler(k_layout_rebuild,
                        [this](shell_word* words, int count) { return on_layout_rebuild(words, count); });
}

avi_export_dialog_class::~avi_export_dialog_class() = default;

// The selection is dropped because the cells belong to the layout being replaced. Until another
// click sets it, do_export finds no cell, hides the dialog and writes nothing.
LRESULT avi_export_dialog_class::on_layout_rebuild(shell_word*, int) {
    draw_box_around_image_or_series(m_selected_cell);
    m_selected_cell = widget_image_ref();
    return 1;
}

BOOL avi_export_dialog_class::OnHelpInfo(HELPINFO* info) {
    if (handle_context_help(info) != 0)
        norva_log_error() << "avi_export_dialog_class::OnHelpInfo: Problem displaying context Help " << norva_log_eol;
    return TRUE;
}

void avi_export_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    // The radio group is stored as an index counted from its first button, ID_SIZE_256; do_export
    // turns that index into pixels.
    DDX_Radio(dx, ID_SIZE_256, m_frame_size);
    DDX_Text(dx, ID_FIRST, m_first_image);
    DDX_Text(dx, ID_LAST, m_last_image);
    DDX_Control(dx, ID_PATH, m_path_edit);
}

BOOL avi_export_dialog_class::OnInitDialog() {
    static const char name[] = "avi_export_dialog_class::OnInitDialog";
    controller_mode_dialog_class::OnInitDialog();
    UpdateData(FALSE);
    rescale_to_station_font();
    SetWindowText(language(4429, "*Export As AVI", name).text());
    struct row {
        int id;
        uint32_t string_id;
        const char* fallback;
    } rows[] = {{ID_IMAGE_LABEL, 1282, "*Image"}, {ID_EXPORT, 221, "*Export"}, {ID_CLOSE, 97, "*Close"},
                {ID_SAVE_AS, 865, "*Save As"}};
    for (const row& r : rows)
        if (CWnd* c = GetDlgItem(r.id)) c->SetWindowText(language(r.string_id, r.fallback, name).text());
    return TRUE;
}

// The box has to be cleared while m_selected_cell still names the cell that carries it; with the
// two lines swapped the old box would not be found.
int avi_export_dialog_class::stop_mode() {
    draw_box_around_image_or_series(widget_image_ref());
    m_selected_cell = widget_image_ref();
    if (m_hWnd) ShowWindow(SW_HIDE);
    return controller_mode_dialog_class::stop_mode();
}

// The cell that has the box now is read from m_selected_cell, so callers draw first and assign the
// new selection afterwards. A null cell takes the box away.
void avi_export_dialog_class::draw_box_around_image_or_series(widget_image_ref cell) {
    // A film is a series' frames: its box goes round the series.
    box_scope_cell("avi_export_dialog_class::draw_box_around_image_or_series", m_selected_cell, cell, false, true);
}

// Picks the series under a click and opens the dialog for it. The answer is 1 on every path,
// failures included; these are just logged. The range starts out as the whole series, 1 to its
// number of children.
int avi_export_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "avi_export_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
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
                          << " Disabling the image avi export selection." << norva_log_eol;
        m_screen = 0;
        return 1;
    }
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get parent series" << norva_log_eol;
        m_series = series_tree_ref();
        return 1;
    }
    // Must be set before generate_path_name below, which reads the study and the series number
    // from it.
    m_series = series;
    m_first_image = 1;
    m_last_image = m_series->get_number_of_children();
    move_to_screen(screen);
    // Box first, selection second: the call needs the old m_selected_cell to clear the previous
    // box.
    draw_box_around_image_or_series(cell);
    m_selected_cell = cell;
    m_screen = screen;
    std::string path;
    // The name passed here is a fallback, used when the patient or study cannot be found. View
    // positions count from 0, so position 2 is named "series_3".
    generate_path_name("series_" + std::to_string(m_series->get_view_position() + 1), path);
    m_path_edit.SetWindowText(path.c_str());
    // Puts the new range into its fields. The path is written straight to its edit control because
    // it is not one of the exchanged values.
    UpdateData(FALSE);
    ShowWindow(SW_SHOW);
    static const int controls[] = {ID_PATH, ID_EXPORT, ID_FIRST, ID_LAST, ID_SAVE_AS, ID_SIZE_256};
    for (int id : controls) {
        RECT r{};
        if (CWnd* control = GetDlgItem(id))
            if (port::win::GetWindowRect(control->m_hWnd, &r))
                norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                                  << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    return 1;
}

// Proposes folder and file name: the folder from patient name and id, the file from accession
// number and series number. Name "A^B", id "17", accession "X9" and view position 2 give
// "c:\zelto\avi\A_B_17\X9_3.avi". Without a patient the fallback name goes directly into the avi
// folder; without a study it goes into the patient's folder. No folder is made here.
void avi_export_dialog_class::generate_path_name(const std::string& name_part, std::string& out) {
    static const char name[] = "avi_export_dialog_class::generate_path_name";
    out = "c:\\zelto\\avi\\";
    norva_log_debug() << name << ":  Could not find avi path, using default c:\\zelto\\avi " << norva_log_eol;
    patient_tree_ref patient;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": Could not get current patient. " << norva_log_eol;
        out += name_part + ".avi";
        return;
    }
    // Parts from outside keep no separator, no "." run and nothing a
    // file name cannot hold.
    auto safe = [](const char* text) {
        // A null text becomes an empty part. Replacing backslashes and dots on top of the safe
        // name turns an id such as "..\x" into "___x", so it cannot add a level to the path or
        // climb out of it.
        std::string s = make_file_name_safe(text ? text : "");
        for (char& c : s)
            if (c == '\\' || c == '.') c = '_';
        return s;
    };
    out += safe(patient->get_patient_name()) + "_" + safe(patient->get_patient_id()) + "\\";
    study_tree_ref study;
    if (!m_series || get_study_parent(m_series, study) != 0 || !study) {
        norva_log_error() << name << ": Could not get parent study" << norva_log_eol;
        out += name_part + ".avi";
        return;
    }
    out += safe(study->get_study_accession_number()) + "_" + std::to_string(m_series->get_view_position() + 1) +
           ".avi";
}

// Just fills in the path field; on Cancel the field keeps its text. The chosen path still goes
// through the checks in do_export, which also asks about an existing file.
void avi_export_dialog_class::OnSaveAs() {
    CString current;
    m_path_edit.GetWindowText(current);
    port::afx::CFileDialog dialog(FALSE, "avi", current.GetString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                  "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*||", this);
    if (dialog.DoModal() == IDOK) m_path_edit.SetWindowText(dialog.GetPathName());
}

void avi_export_dialog_class::OnExportOk() {
    static const char name[] = "avi_export_dialog_class::OnExportOk";
    // Fails when a range field does not hold a number; the exchange has then already told the
    // user, so nothing more is shown.
    if (!UpdateData(TRUE)) return;
    if (!m_series) {
        norva_log_error() << name << ": cannot export series as AVI" << norva_log_eol;
        return;
    }
    // The range counts from 1 and includes both ends: with 20 images, 5 to 5 is a film of one
    // frame, while 0 to 5, 6 to 5 and 1 to 21 are refused. write_to_avi_file relies on this check
    // when it indexes its list with the first image less 1.
    if (1 <= m_first_image && m_first_image <= m_last_image && m_last_image <= m_series->get_number_of_children()) {
        do_export();
        draw_box_around_image_or_series(widget_image_ref());
    } else {
        norva_log_info() << name << ": Invalid image range " << m_first_image << " - " << m_last_image
                         << norva_log_eol;
        port::win::MessageBox(m_hWnd, "Invalid image range", "", MB_OK);
    }
}

// The Enter key lands here; exporting instead of calling the base keeps the dialog from being
// ended by it.
void avi_export_dialog_class::OnOK() { OnExportOk(); }

// Leaving goes through the controller, which restores the mode that was active before, instead of
// closing the window here.
void avi_export_dialog_class::leave_mode(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}

void avi_export_dialog_class::OnClose() { leave_mode("avi_export_dialog_class::OnClose"); }
// Escape takes the same way out as the Close button, so the base class does not end the dialog.
void avi_export_dialog_class::OnCancel() { leave_mode("avi_export_dialog_class::OnCancel"); }

// Checks the target and writes the film: 0 or -1. A refused path or a declined overwrite returns
// with the dialog still open, so the user can correct the name; once writing has been tried the
// dialog is hidden, whatever the result.
int avi_export_dialog_class::do_export() {
    static const char name[] = "avi_export_dialog_class::do_export";
    port::afx::CWaitCursor wait;
    UpdateData(TRUE);
    // Writing the values straight back shows them as they were understood, so a typed "007" reads
    // 7.
    UpdateData(FALSE);
    m_frames_written = 0;
    if (!m_selected_cell) {
        norva_log_error() << name << ": Widget image is null, nothing to print" << norva_log_eol;
        ShowWindow(SW_HIDE);
        return 0;
    }
    if (!m_series) {
        norva_log_error() << name << ": Series NULL, really shouldn't be" << norva_log_eol;
        ShowWindow(SW_HIDE);
        return -1;
    }
    // Index 0 is 256 pixels and 2 is 1024; anything else, including no button chosen, is 512.
    const int32_t size = m_frame_size == 0 ? 256 : m_frame_size == 2 ? 1024 : 512;
    CString typed;
    m_path_edit.GetWindowText(typed);
    std::string path;
    // Comes before the path is mapped or any folder made, so a refused path leaves the disk
    // untouched.
    const int refused = avi_export_check_path(typed.GetString(), path);
    if (refused != 0) {
        const norva_string_class text =
            refused == 6033 ? language(6033,
                                       "*There is an illegal character in the directory or file name.  Please enter "
                                       "a new directory or file name.",
                                       name)
                            : language(6034, "*Please try D:\\, C:\\, D:/, C:/", name);
        norva_log_info() << name << ": refused the path " << typed.GetString() << norva_log_eol;
        port::win::MessageBox(m_hWnd, text.text(), "", MB_OK);
        return -1;
    }
    norva_log_debug() << name << ": exporting to " << path << norva_log_eol;
    avi_export_make_folders(path);
    const std::string local = port::map_path(path.c_str());
    struct stat st {};
    // The question is asked just when the mapped file exists. Any answer other than 1 keeps that
    // file and goes back to the dialog.
    if (!local.empty() && ::stat(local.c_str(), &st) == 0) {
        messagebox_class box(this);
        const int answer = box.show(
            m_screen, 2, language(402, "OK", name).text(), language(63, "Cancel", name).text(),
            language(6047,
                     "*Duplicate file name.  Please press cancel to enter a new file name or OK to overwrite the "
                     "existing file.",
                     name)
                .text(),
            language(288, "Information", name).text());
        if (answer != 1) return -1;
    }
    // The size is passed as a square; write_to_avi_file shortens one side to fit the shape of the
    // view.
    const int written = write_to_avi_file(m_series, size, size, path);
    ShowWindow(SW_HIDE);
    // A film that could not be written is no success.
    return written == 0 ? 0 : -1;
}

// Renders the images through a temporary cell of the wanted size, so the cells on screen are not
// resized or repainted for the film. It needs a selected cell and a range already checked against
// the series. A cancel by the user is not an error and leaves the status at 0; a frame that fails
// to render or to be written gives -1.
int avi_export_dialog_class::write_to_avi_file(const series_tree_ref& series, int32_t width, int32_t height,
                                               const std::string& path) {
    static const char name[] = "avi_export_dialog_class::write_to_avi_file";
    if (!series) {
        norva_log_error() << name << ": series is empty.  Cannot export" << norva_log_eol;
        ShowWindow(SW_HIDE);
        return -1;
    }
    series_image_list images;
    if (series->gather_all_images(images) != 0) {
        norva_log_error() << name << ": Could not gather series images" << norva_log_eol;
        ShowWindow(SW_HIDE);
        return 0;
    }
    widget_series_ref series_cell;
    if (m_selected_cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get widget series" << norva_log_eol;
        return -1;
    }
    image_tree_ref shown;
    if (m_selected_cell->get_associated_image(shown) != 0 || !shown) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    m_selected_cell->get_image_widget_screen_format(format);
    norva_ref_ptr<displayable_image_class> displayable;
    // The displayable behind the selected cell holds the zoom and centre the user sees; they are
    // read once here and used for each frame of the film.
    if (shown->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
        norva_log_error() << name << ": could not get displayable by screen format " << format << norva_log_eol;
        return -1;
    }
    float level = 0.0f;
    // An unreadable level is treated as no fixed zoom, which leads to the image's own shape below.
    if (displayable->get_magnification_level(level) != 0) level = 0.0f;
    const float centre_x = displayable->get_view_center_x(), centre_y = displayable->get_view_center_y();
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (m_selected_cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": Could not get image_control" << norva_log_eol;
        ShowWindow(SW_HIDE);
        return -1;
    }
    int32_t cell_width = 0, cell_height = 0, image_width = 0, image_height = 0;
    canvas->widget_canvas_get_client_size(cell_width, cell_height);
    // The image size matters just when there is no fixed zoom to work from.
    if (level < 0.001f) {
        pixel_info_class layout;
        if (canvas->canvas_get_pixel_info(layout) != 0) {
            norva_log_error() << name << ":couldn't get pixel info class (image blank?)" << norva_log_eol;
            return -1;
        }
        layout.get_unrotated_unscaled_size(image_width, image_height);
        // An odd rotation puts the image on its side, so width and height change places: 512 x 256
        // at rotation 1 or 3 counts as 256 x 512.
        if (layout.rotation % 2 == 1) std::swap(image_width, image_height);
    }
    float magnification = 0.0f;
    // Width serves as both the size passed in and an output. That works because size is taken by
    // value before the outputs are written.
    avi_export_frame_shape(width, level, cell_width, cell_height, image_width, image_height, width, height,
                           magnification);
    norva_log_debug() << name << ": frames of " << width << " x " << height << " at magnification " << magnification
                      << norva_log_eol;
    // From here on the series holds an extra cell, so each way out has to take it away again, as
    // the failed creation below does.
    widget_image_ref cell(new widget_image_class(m_selected_cell->get_screen_layout(), 0, 0, width, height));
    if (series_cell->add_image_widget(cell) != 0) {
        norva_log_error() << name << ": could not add image widget at " << norva_log_eol;
        return -1;
    }
    CWnd* parent = get_screen_area_record().parent;
    if (cell->create_image_widget(parent ? parent : GetParent(), 1) != 0) {
        norva_log_error() << name << ": could not create image widget" << norva_log_eol;
        series_cell->remove_image_widget(cell);
        return -1;
    }
    if (image_controller_class* controller = the_image_controller())
        controller->set_widget_roi_show_measurement_flags(cell);
    int status = 0;
    {
        // The enclosing block ends the writer's life before the temporary cell is taken down.
        avi_file_writer_class writer(path.c_str(), -1, -1);
        // Both ends count, so images 5 to 14 make 10 frames.
        const int32_t count = m_last_image - m_first_image + 1;
        const image_tree_ref& first = images[static_cast<size_t>(m_first_image - 1)];
        // One rate serves the whole film, taken from the header of the first exported image; an
        // image without shared info falls back to the default rate.
        const float rate = avi_export_frame_rate(first->get_shared_info() ? first->get_shared_info()->get_header()
                                                                          : nullptr);
        norva_log_debug() << name << ": " << rate << " frames a second" << norva_log_eol;
        int32_t keys[CONTROLLER_SCREENS];
        // Each screen gets the same key that the temporary displayables below are made with; the
        // two must stay equal for the render to use them.
        for (int32_t& k : keys) k = AVI_EXPORT_KEY;
        std::unique_ptr<progress_dialog_class_nt> progress;
        int32_t k = 0;
        // Also bounded by the gathered list, which may be shorter than the child count the range
        // was checked against.
        for (int32_t position = m_first_image; position <= m_last_image && position <= static_cast<int32_t>(images.size());
             ++position) {
            const image_tree_ref& image = images[static_cast<size_t>(position - 1)];
            // Each image gets its own short-lived displayable, so the zoom set for the film does
            // not touch the one shown on screen.
            norva_ref_ptr<displayable_image_class> frame(new displayable_image_class(AVI_EXPORT_KEY));
            if (level > 0.001f) {
                // The scaled magnification is used, not the screen's level, because the frame
                // differs in size from the cell. The centre carries over unchanged. Without a
                // fixed zoom the new displayable keeps its defaults.
                frame->set_magnification_level(magnification);
                frame->set_view_center_x(centre_x);
                frame->set_view_center_y(centre_y);
            }
            if (image->add_displayable(frame) != 0) {
                norva_log_error() << name << ": could not add displayable to tail" << norva_log_eol;
                status = -1;
                break;
            }
            HBITMAP bitmap;
            HPALETTE palette;
            const int rendered = bitmap_from_widget_image(cell, image, bitmap, palette, keys);
            // Taken off before the render result is looked at, so a failed render does not leave
            // an export displayable on the image.
            if (image->remove_displayable(frame) != 0)
                norva_log_error() << name << ": could not remove displayable" << norva_log_eol;
            if (rendered != 0) {
                norva_log_error() << name << ": Error occured creating bitmap from image tree" << norva_log_eol;
                ShowWindow(SW_HIDE);
                status = -1;
                break;
            }
            if (!writer.add_frame(bitmap, &rate)) {
                norva_log_error() << name << ": could not Add bitmap to avi frame " << norva_log_eol;
                // A frame is also refused when the user cancelled in the writer; that ends the
                // film quietly with the status still 0. Any other refusal is shown to the user and
                // gives -1.
                if (!(writer.is_cancelled())) {
                    port::win::MessageBox(m_hWnd,
                                          "Error creating avi.\nTry using a different compression method\nand make "
                                          "sure there is enough free disk space.",
                                          "", MB_OK);
                    norva_log_error() << name << ": Could not save AVI file. Is it a problem with the file name?"
                                      << norva_log_eol;
                    norva_log_error() << name << ": The file name is '" << path << "'" << norva_log_eol;
                    norva_log_error() << name << ": If that looks valid, try using a different compression method"
                                      << norva_log_eol;
                    norva_log_error() << name << ": and make sure there is enough free disk space." << norva_log_eol;
                    status = -1;
                }
                break;
            }
            ++k;
            ++m_frames_written;
            // Made after the first frame has been accepted, so a film that fails at once shows no
            // progress window. The range from 1 to count + 1 leaves one step for each frame: 10
            // frames run from 1 to 11.
            if (!progress) {
                progress.reset(new progress_dialog_class_nt(this));
                progress->start_progress(1, count + 1, 1, 0, k_progress);
                progress->set_range(1, count + 1);
            }
            const std::string text =
                std::string(k_progress) + std::to_string(k * 100 / count) + "% complete. \n" + path;
            progress->set_text(text.c_str());
            int32_t before = 0, cancelled = 0;
            progress->step_progress(&before, &cancelled);
            // Stops after the current frame. Frames already handed to the writer stay there, and
            // the status remains 0.
            if (cancelled) {
                norva_log_info() << name << ": user cancelled progress bar" << norva_log_eol;
                break;
            }
        }
        if (progress) progress->end_progress();
    }
    // The errors in the loop break instead of returning so that they reach this point, where the
    // temporary cell loses its window and then leaves the series.
    cell->destroy_image_widget();
    if (series_cell->remove_image_widget(cell) != 0) {
        norva_log_error() << name << ": could not add image widget at " << norva_log_eol;
        status = -1;
    }
    norva_log_debug() << name << ": wrote " << m_frames_written << " frames to " << path << norva_log_eol;
    return status;
}

namespace {
class station_avi_export_dialog final : public avi_export_dialog_class {
protected:
    // The object deletes itself once its window is gone, so it must be created with new, and
    // nobody else may delete it or use it after that.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_avi_export_dialog(port::afx::CWnd* parent) {
    // The window is made now (hidden), so that it goes with the main window;
    // the mode's start registers it with the router.
    return make_tool_dialog("make_avi_export_dialog", "could not prepare the AVI export", new station_avi_export_dialog,
                            "avi_export_dialog_class", AVI_EXPORT_TEMPLATE, parent);
}
