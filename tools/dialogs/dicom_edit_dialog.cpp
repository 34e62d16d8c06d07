/*
 * Lets the user click an image, edit three of its text attributes and one of its study, and store
 * the edits in the database. A click resolves the cell to its image and study, copies the
 * attributes into values and fills the edit controls from there. Typing comes back through the
 * change handlers, which flag the entry in changed and enable Save. Saving reads the controls
 * again, checks the flagged entries and writes them one by one, clearing each flag as its write
 * succeeds. Both image and study must be held for a save to do anything, so a click sets or drops
 * them as a pair.
 */
#include "tools/dialogs/dicom_edit_dialog.h"

#include <cstring>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/zoom_dialog.h"

using namespace port::win;
namespace wk = qdz_well_known;

namespace {

const char DIALOG_NAME[] = "dicom_edit_dialog_class";

// Moves p past a run of digits and tells whether there was at least one. p is taken by reference
// so that the caller goes on where the run ended: on "12.5" it stops at the point and returns
// true, on ".5" it stays put and returns false.
bool digits(const char*& p) {
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != start;
}

// Blanks about the value are allowed, as in the attributes' own form.
const char* trimmed(const char* text, size_t& length) {
    while (*text == ' ') ++text;
    // Measured after the leading blanks are skipped. The result still points into the caller's
    // text, where trailing blanks follow, so it must be used together with length.
    length = std::strlen(text);
    while (length && text[length - 1] == ' ') --length;
    return text;
}

// Indexed by the VALUE_ constants like values and changed, so the order here must follow that
// enum.
const int control_of[dicom_edit_dialog_class::VALUE_COUNT] = {
    dicom_edit_dialog_class::ID_KVP, dicom_edit_dialog_class::ID_MAS, dicom_edit_dialog_class::ID_SID,
    dicom_edit_dialog_class::ID_TECHNICIAN};

}  // namespace

// Walks the text once: optional sign, digits with an optional point, optional exponent. "-1.5e3"
// passes, while "1e" fails because an exponent needs a digit. Null is refused.
bool dicom_edit_decimal_ok(const char* text) {
    if (!text) return false;
    // Tested before trimming, so surrounding blanks count towards the 16 characters.
    if (std::strlen(text) > 16) return false;
    size_t length = 0;
    const char* p = trimmed(text, length);
    if (length == 0) return true;
    // The copy ends where the trimmed text ends, which lets the scan below rely on the terminator
    // instead of checking a length.
    const std::string value(p, length);
    const char* q = value.c_str();
    if (*q == '+' || *q == '-') ++q;
    const bool whole = digits(q);
    bool fraction = false;
    if (*q == '.') {
        ++q;
        fraction = digits(q);
    }
    // One side of the point is enough: "5." and ".5" pass, but "." or a lone sign does not.
    if (!whole && !fraction) return false;
    if (*q == 'e' || *q == 'E') {
        ++q;
        if (*q == '+' || *q == '-') ++q;
        if (!digits(q)) return false;
    }
    // Anything left over refuses the text, such as the inner blank of "1 2" or the unit of "70kV".
    return *q == '\0';
}

// Same trimming and empty rule as the decimal check, but just a sign and digits: " +250 " passes,
// "2.5" stops at the point and fails.
bool dicom_edit_integer_ok(const char* text) {
    if (!text) return false;
    if (std::strlen(text) > 12) return false;
    size_t length = 0;
    const char* p = trimmed(text, length);
    if (length == 0) return true;
    const std::string value(p, length);
    const char* q = value.c_str();
    if (*q == '+' || *q == '-') ++q;
    return digits(q) && *q == '\0';
}

// strlen counts bytes, so a character encoded in several bytes uses up more than one of the 255.
bool dicom_edit_technician_ok(const char* text) { return text && std::strlen(text) <= 255; }

BEGIN_MESSAGE_MAP(dicom_edit_dialog_class, port::afx::CDialog)
    ON_BN_CLICKED(ID_CLOSE, &dicom_edit_dialog_class::OnDicomEditClose)
    ON_CONTROL(EN_CHANGE, ID_TECHNICIAN, &dicom_edit_dialog_class::OnChangeTechnician)
    ON_CONTROL(EN_CHANGE, ID_KVP, &dicom_edit_dialog_class::OnChangeKvp)
    ON_CONTROL(EN_CHANGE, ID_MAS, &dicom_edit_dialog_class::OnChangeMas)
    ON_CONTROL(EN_CHANGE, ID_SID, &dicom_edit_dialog_class::OnChangeSid)
    ON_BN_CLICKED(ID_SAVE, &dicom_edit_dialog_class::OnDicomEditSave)
END_MESSAGE_MAP()

dicom_edit_dialog_class::dicom_edit_dialog_class() { set_dialog_name(DIALOG_NAME); }

BOOL dicom_edit_dialog_class::OnInitDialog() {
    static const char name[] = "dicom_edit_dialog_class::OnInitDialog";
    CDialog::OnInitDialog();
    // Control 0 stands for the window itself, whose title is set in place of a control's text. The
    // fallback is shown when the string table cannot supply the text.
    const struct {
        int control;
        uint32_t text;
        const char* fallback;
    } texts[] = {{0, 2576, "*DICOM Edit"},         {ID_ELEMENT_GROUP, 2577, "*DICOM Element"},
                 {ID_KVP_GROUP, 2578, "*kVp"},      {ID_MAS_GROUP, 2579, "*mAs"},
                 {ID_SID_GROUP, 2580, "*SID"},      {ID_TECHNICIAN_GROUP, 2581, "*Technician Code"},
                 {ID_SAVE, 515, "*Save"},           {ID_CLOSE, 97, "*Close"}};
    for (const auto& t : texts) {
        norva_string_class text;
        if (get_string_table().load_string(t.text, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = t.fallback;
        }
        if (t.control)
            SetDlgItemText(t.control, text.c_str());
        else
            SetWindowText(text.c_str());
    }
    if (dialog_font().length()) rescale_to_station_font();
    enable_save(false);
    return TRUE;
}

// The base class must start first; if it fails, the values and flags of the last session are left
// untouched. Afterwards the edits are blanked and nothing counts as changed.
int dicom_edit_dialog_class::start_mode(int32_t mode) {
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << "dicom_edit_dialog_class::start_mode"
                          << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    for (norva_string_class& v : values) v = "";
    give_values();
    for (int32_t& c : changed) c = 0;
    return 0;
}

// If the selection box cannot be cleared, this returns 1 early: the cell stays held, the window is
// not hidden and the base class is not stopped.
int dicom_edit_dialog_class::stop_mode() {
    static const char name[] = "dicom_edit_dialog_class::stop_mode";
    if (selected_cell) {
        if (selected_cell->select_box(0, 1) != 0) {
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
            return 1;
        }
        // Forgotten, so that the next start's first click draws its box.
        selected_cell.release();
    }
    if (m_hWnd) ShowWindow(SW_HIDE);
    return controller_mode_dialog_class::stop_mode();
}

// Dropping both makes OnDicomEditSave return without writing. The text in the edits is left as it
// is.
void dicom_edit_dialog_class::drop_image() {
    image.release();
    study.release();
}

// The cell is found by uid alone; the coordinates are not used. Returns 1 when the click is dealt
// with, even if there was nothing to edit, and -1 when the study behind the cell cannot be
// reached.
int dicom_edit_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "dicom_edit_dialog_class::image_left_up";
    // Off before any step can fail; typing turns it on again.
    enable_save(false);
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    image_tree_ref clicked;
    // A cell without an image also drops the image clicked before, so that a later save cannot
    // write to it.
    if (cell->get_associated_image(clicked) != 0 || !clicked) {
        drop_image();
        norva_log_debug() << name << ": no image to edit" << norva_log_eol;
        return 1;
    }
    widget_study_ref study_cell;
    if (get_widget_study_grandparent(cell, study_cell) != 0 || !study_cell) {
        drop_image();
        norva_log_error() << name << ": could not get study grandparent" << norva_log_eol;
        return -1;
    }
    study_tree_ref owner;
    if (study_cell->get_associated_study(owner) != 0 || !owner) {
        drop_image();
        norva_log_error() << name << ": could not get associated study" << norva_log_eol;
        return -1;
    }
    // Assigned once both are known, so an image is not paired with the study of an earlier click.
    image = clicked;
    study = owner;
    // A second click on the same cell leaves its box alone. Otherwise the old box is cleared
    // before the new one is drawn; with no cell selected yet, the first test is skipped and just
    // the new box is drawn.
    if (selected_cell.get() != cell.get()) {
        if ((selected_cell && selected_cell->select_box(0, 1) != 0) || cell->select_box(1, 1) != 0) {
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
            return 1;
        }
        selected_cell = cell;
    }
    // A null attribute becomes an empty string and so an empty edit.
    auto text = [](qdz_object_class& object, int32_t attribute) {
        const char* v = object.get_string_attribute(attribute);
        return norva_string_class(v ? v : "");
    };
    values[VALUE_KVP] = text(*image, wk::object.kvp);
    values[VALUE_MAS] = text(*image, wk::object.exposure);
    values[VALUE_SID] = text(*image, wk::object.distance_source_to_patient);
    // Read from the study, so an edit of it is stored for the study and not for the clicked image.
    values[VALUE_TECHNICIAN] = text(*study, wk::study.operator_name);
    give_values();
    for (int32_t& c : changed) c = 0;
    if (m_hWnd) {
        // Moved before it is shown, so that it does not appear on another screen first.
        move_to_screen(screen);
        ShowWindow(SW_SHOW);
    }
    // Where the technician's edit and Save lie, for whoever drives the window.
    RECT edit{}, save{};
    // Without a window both rectangles stay zero and the log line prints zeros.
    if (m_hWnd) {
        if (port::afx::CWnd* w = GetDlgItem(ID_TECHNICIAN)) w->GetWindowRect(&edit);
        if (port::afx::CWnd* w = GetDlgItem(ID_SAVE)) w->GetWindowRect(&save);
    }
    norva_log_info() << name << ": editing image " << static_cast<int32_t>(image->get_image_object_ref())
                     << " of study " << static_cast<int32_t>(study->get_study_ref()) << ", technician at "
                     << static_cast<int32_t>(edit.left) << "," << static_cast<int32_t>(edit.top) << " ("
                     << static_cast<int32_t>(edit.right - edit.left) << " x "
                     << static_cast<int32_t>(edit.bottom - edit.top) << "), save at "
                     << static_cast<int32_t>(save.left) << "," << static_cast<int32_t>(save.top) << " ("
                     << static_cast<int32_t>(save.right - save.left) << " x "
                     << static_cast<int32_t>(save.bottom - save.top) << ")" << norva_log_eol;
    return 1;
}

// Any typing sets the flag, even if the old text is typed back, as no comparison with the loaded
// value is made.
void dicom_edit_dialog_class::mark_changed(int which) {
    if (filling_) return;
    changed[which] = 1;
    enable_save(true);
}

void dicom_edit_dialog_class::enable_save(bool on) {
    if (m_hWnd)
        if (port::afx::CWnd* save = GetDlgItem(ID_SAVE)) save->EnableWindow(on ? TRUE : FALSE);
}

void dicom_edit_dialog_class::give_values() {
    if (!m_hWnd) return;
    // Setting an edit's text raises its change message while the loop is still running. The flag
    // makes mark_changed return at once, so loaded values are not taken for typed ones.
    filling_ = true;
    for (int i = 0; i < VALUE_COUNT; ++i) SetDlgItemText(control_of[i], values[i].c_str());
    filling_ = false;
}

// Without a window the values stay as they are.
void dicom_edit_dialog_class::take_values() {
    if (!m_hWnd) return;
    for (int i = 0; i < VALUE_COUNT; ++i) {
        port::afx::CString text;
        GetDlgItemText(control_of[i], text);
        values[i] = text.GetString();
    }
}

void dicom_edit_dialog_class::OnDicomEditSave() {
    static const char name[] = "dicom_edit_dialog_class::OnDicomEditSave";
    if (!image || !study) {
        norva_log_debug() << name << " no image to save to, just returning" << norva_log_eol;
        return;
    }
    take_values();
    // Every changed value checked before any is written.
    static const struct {
        // Rows are indexed by the VALUE_ constants and must keep their order.
        bool (*ok)(const char*);
        const char* what;
    } forms[VALUE_COUNT] = {{dicom_edit_decimal_ok, "kVp"},
                            {dicom_edit_integer_ok, "mAs"},
                            {dicom_edit_decimal_ok, "SID"},
                            {dicom_edit_technician_ok, "technician"}};
    // The loop runs to the end so that each bad value gets its own log line. Values not typed in
    // are skipped, so an odd one already stored does not block saving the others.
    bool refused = false;
    for (int i = 0; i < VALUE_COUNT; ++i)
        if (changed[i] && !forms[i].ok(values[i].c_str())) {
            norva_log_error() << name << ": the " << forms[i].what << " value is not of its form; nothing saved"
                              << norva_log_eol;
            refused = true;
        }
    if (refused) return;
    norva_database_class* db = get_display_station().database();
    for (int i = 0; i < VALUE_COUNT; ++i) {
        if (!changed[i]) continue;
        const char* v = values[i].c_str();
        int result = -1;
        const char* column = "";
        switch (i) {
            case VALUE_KVP: result = image->modify_kvp(db, v), column = "kvp"; break;
            case VALUE_MAS: result = image->modify_exposure(db, v), column = "exposure"; break;
            case VALUE_SID: result = image->modify_distance(db, v), column = "SID"; break;
            default: result = study->modify_operator_name(db, norva_string_class(v)), column = "operator_name";
        }
        // Flags already cleared stay cleared. If kVp is written and mAs fails, mAs and later
        // changed values keep their flags and Save stays enabled, so the next press tries just
        // those.
        if (result != 0) {
            norva_log_error() << name << ": could not save  " << column << norva_log_eol;
            return;
        }
        changed[i] = 0;
        norva_log_info() << name << ": saved " << column << norva_log_eol;
    }
    enable_save(false);
}

// The button, Enter and Esc all end here and leave by the inherited right-button handler.
void dicom_edit_dialog_class::OnDicomEditClose() { image_right_up(0, 0, 0); }

namespace {
class station_dicom_edit_dialog final : public dicom_edit_dialog_class {
protected:
    // The object deletes itself once its window is gone, so it must be created with new and
    // nothing may touch it after this call.
    void PostNcDestroy() override {
        dicom_edit_dialog_class::PostNcDestroy();
        delete this;
    }
};
}  // namespace

int make_dicom_edit_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_dicom_edit_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_dicom_edit_dialog;
    if (dialog->create_and_register_dialog_on_demand(DICOM_EDIT_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the DICOM edit dialog" << norva_log_eol;
        // With creation failed the object is still this function's to delete; after success its
        // window's destruction does that.
        delete dialog;
        return -1;
    }
    if (dialog->m_hWnd) dialog->ShowWindow(SW_HIDE);
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, DIALOG_NAME);
    return 0;
}
