/*
 * Drives the panel where the user chooses a text, font and orientation for an annotation and edits
 * the stored list of texts. Handlers read the controls and pass the values to the shared markup
 * engine, which holds them between calls. The member modality ties the two lists together: texts
 * are loaded for whichever modality was read or chosen last. Font and scale must be given before
 * create_panel, because OnInitDialog applies them while the window is being made. Showing the
 * panel reloads both lists; closing it hides the window and restores the previous mode.
 */
#include "tools/markup_modes/text_annotation_dialog.h"

#include <vector>

#include "archive/qsl/qsl_destinations.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/afx/common_dialogs.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/markup/display_markup.h"

using port::win::BOOL;
using port::win::UINT;

namespace {

const char k_default_font[] = "Arial";
// In tenths of a point, so 100 is 10 points.
const int32_t k_default_size = 100;
const int32_t k_modality_list_bytes = 32000;

// Looked up anew on each call and possibly null, so the callers test it before use.
display_markup_class* engine() { return the_display_markup().get(); }

// The first max characters of a UTF-8 text.
norva_string_class first_characters(const char* text, int32_t max) {
    // Counts lead bytes and lets continuation bytes (binary 10xxxxxx) pass uncounted, so the cut
    // does not split a character. With max 2, the bytes 61 C3 A9 62 count 1, 2, none, 3: the loop
    // stops at the last byte and keeps the first three, which are two characters. A null text
    // gives an empty one.
    std::string out;
    int32_t characters = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const bool continuation = (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
        if (!continuation && ++characters > max) break;
        out += *p;
    }
    return norva_string_class(out.c_str());
}

}  // namespace

// Typing (CBN_EDITCHANGE) and picking from the list (CBN_CLOSEUP) have separate handlers because
// each reads the new text from a different place.
BEGIN_MESSAGE_MAP(text_annotation_dialog_class_nt, port::afx::CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_CLOSE()
    ON_BN_CLICKED(ID_FONT, &text_annotation_dialog_class_nt::OnMarkupFont)
    ON_BN_CLICKED(ID_ADD, &text_annotation_dialog_class_nt::OnMarkupAdd)
    ON_BN_CLICKED(ID_DELETE, &text_annotation_dialog_class_nt::OnButtonDelete)
    ON_BN_CLICKED(ID_HORIZONTAL, &text_annotation_dialog_class_nt::OnTextAnnotationHorizontal)
    ON_BN_CLICKED(ID_VERTICAL, &text_annotation_dialog_class_nt::OnTextAnnotationVertical)
    ON_CONTROL(port::win::CBN_EDITCHANGE, ID_TEXT, &text_annotation_dialog_class_nt::OnEditchangeCombo1)
    ON_CONTROL(port::win::CBN_CLOSEUP, ID_TEXT, &text_annotation_dialog_class_nt::OnCloseupCombo1)
    ON_CONTROL(port::win::CBN_SELCHANGE, ID_MODALITY, &text_annotation_dialog_class_nt::OnSelchangeTextAnnotationModality)
END_MESSAGE_MAP()

text_annotation_dialog_class_nt::text_annotation_dialog_class_nt() {
    set_dialog_name("text_annotation_dialog_class_nt");
}

void text_annotation_dialog_class_nt::set_font_and_scale(const char* font, float factor) {
    // A null font becomes empty, and an empty font makes OnInitDialog skip the scale along with
    // the font, so factor has no effect without a font name.
    font_ = font ? font : "";
    factor_ = factor;
}

int text_annotation_dialog_class_nt::create_panel(port::afx::CWnd* parent) {
    // A window already made counts as success and is left alone, so the call can be repeated.
    if (m_hWnd) return 0;
    if (!Create(TEXT_ANNOTATION_TEMPLATE, parent)) {
        norva_log_error() << "text_annotation_dialog_class_nt::create_panel" << ": could not create the panel"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

BOOL text_annotation_dialog_class_nt::OnInitDialog() {
    static const char name[] = "text_annotation_dialog_class_nt::OnInitDialog";
    CDialog::OnInitDialog();
    if (font_.length()) {
        // The lists' dropped height is part of the combo boxes' size, so it
        // scales with them.
        set_dialog_font(font_.text());
        set_dialog_scale(factor_);
        apply_dialog_font();
    }
    // Control 0 stands for the window's own title. A label that cannot be loaded shows its
    // fallback, marked by the leading asterisk, and the panel still opens.
    static const struct {
        int control;
        uint32_t text;
        const char* fallback;
    } texts[] = {{0, 1532, "*Display annotation"},   {ID_ORIENTATION_GROUP, 407, "*Orientation"},
                 {ID_HORIZONTAL, 1588, "*Horizontal"}, {ID_VERTICAL, 1589, "*Vertical"},
                 {ID_FONT, 251, "*Font"},             {ID_ADD, 12, "*Add"},
                 {ID_DELETE, 135, "*Delete"},          {ID_MODALITY_GROUP, 364, "*Modality"},
                 {ID_TEXT_GROUP, 5279, "*Text  (Up to 16 characters)"},
                 {ID_DATABASE_GROUP, 2402, "*Database"}};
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
    if (auto* box = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_TEXT))) box->LimitText(TEXT_ANNOTATION_MAX_CHARS);
    return port::win::TRUE;
}

int text_annotation_dialog_class_nt::centre_on_screen() {
    if (!m_hWnd) return -1;
    // Kept and returned after the log line, so the positions are logged even when the move failed.
    const int rc = move_to_screen(screen_number);
    // Where the panel and its text box and Add button lie, for whoever
    // drives the window.
    norva_log_stream_class& line = norva_log_info();
    line << "text_annotation_dialog_class_nt::centre_on_screen" << ": panel on screen " << screen_number;
    const struct {
        const char* what;
        port::afx::CWnd* window;
    } places[] = {{" at", this},
                  {", modality", GetDlgItem(ID_MODALITY)},
                  {", text", GetDlgItem(ID_TEXT)},
                  {", add", GetDlgItem(ID_ADD)}};
    for (const auto& p : places) {
        // Zeroed for each entry, so an absent control is logged as 0,0 (0 x 0) and not with the
        // previous rectangle. Left 100, top 50, right 400, bottom 80 gives 100,50 (300 x 30).
        port::win::RECT r{};
        if (p.window) p.window->GetWindowRect(&r);
        line << p.what << " " << static_cast<int32_t>(r.left) << "," << static_cast<int32_t>(r.top) << " ("
             << static_cast<int32_t>(r.right - r.left) << " x " << static_cast<int32_t>(r.bottom - r.top) << ")";
    }
    line << norva_log_eol;
    return rc;
}

void text_annotation_dialog_class_nt::OnShowWindow(BOOL show, UINT status) {
    static const char name[] = "text_annotation_dialog_class_nt::OnShowWindow";
    CDialog::OnShowWindow(show, status);
    // The modality list goes first because it reads the screen's modality into the member for
    // which update_combo_box then loads the texts. If it fails, the short circuit leaves the text
    // list untouched.
    if (show && (update_modality_combo_box() == -1 || update_combo_box() == -1))
        norva_log_error() << name << ": could not update combo box" << norva_log_eol;
    if (set_pasted_string(text_box_text()) == -1)
        norva_log_error() << name << ": could not set pasted string" << norva_log_eol;
    // The buttons go back to horizontal, so the engine must be told too: set_pasted_string fills
    // in an orientation only where none is held and would leave an earlier vertical one in force.
    CheckDlgButton(ID_HORIZONTAL, 1);
    CheckDlgButton(ID_VERTICAL, 0);
    display_markup_class* e = engine();
    if (!e || e->set_pasted_font_orientation(TEXT_ORIENTATION_HORIZONTAL) != 0)
        norva_log_error() << name << ": could not set pasted font orientation" << norva_log_eol;
}

int text_annotation_dialog_class_nt::update_modality_combo_box() {
    static const char name[] = "text_annotation_dialog_class_nt::update_modality_combo_box";
    auto* list = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_MODALITY));
    if (!list) return -1;
    list->ResetContent();
    std::vector<char> buffer(k_modality_list_bytes, 0);
    norva_database_class* db = get_display_station().database();
    qsl_database_handle_class handle(db, 0);
    // Without a database, or after a failed query, the buffer is emptied so that nothing partly
    // written passes for the site's own list and the fallback below applies.
    if (!db || qsl_get_enumerated_value_list(&handle, "series", "modality", buffer.data(), k_modality_list_bytes) != 0)
        buffer[0] = 0;
    image_controller_class* controller = the_image_controller();
    // Must come before the fallback list and the selection, which both use the modality written
    // here. The list is already emptied, so a failure leaves it empty.
    if (!controller || controller->get_present_modality(screen_number, 0, modality) != 0) {
        norva_log_error() << name << ": could not get present modality for screen " << screen_number
                          << norva_log_eol;
        return -1;
    }
    // A site without rows of its modalities still offers the study's own and
    // DEFAULT; a site's own list stands as it is (DEFAULT is chosen for a
    // modality it lacks).
    const std::string offered = buffer[0] ? std::string(buffer.data()) : qsl_offered_values("", modality.c_str());
    std::string value;
    // The terminating null is handled like a comma so that the last value is added too, hence the
    // loop without an end condition. Empty values are dropped: CT,,MR adds CT and MR.
    for (const char* p = offered.c_str();; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!value.empty()) list->AddString(value.c_str());
            value.clear();
            if (*p == '\0') break;
        } else {
            value += *p;
        }
    }
    // Falling back to DEFAULT or to the first entry changes only the selection; the member
    // modality keeps the value read for the screen.
    int index = modality.length() ? list->FindString(-1, modality.c_str()) : -1;
    if (index < 0) index = list->FindString(-1, "DEFAULT");
    if (index < 0) index = 0;
    list->SetCurSel(index);
    return 0;
}

int text_annotation_dialog_class_nt::update_combo_box() {
    static const char name[] = "text_annotation_dialog_class_nt::update_combo_box";
    auto* box = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_TEXT));
    if (!box) return -1;
    box->ResetContent();
    image_controller_class* controller = the_image_controller();
    // The controller is given the screen and modality before the list is fetched, since the fetch
    // from the engine names neither.
    if (!controller || controller->set_annotate_list(screen_number, modality) == -1) {
        norva_log_error() << name << ": could not set annotated list" << norva_log_eol;
        return -1;
    }
    display_markup_class* e = engine();
    norva_ref_ptr<markup_text_list_class> texts;
    if (!e || e->get_markup_text_list(texts) == -1 || !texts) {
        norva_log_error() << name << ": could not get markup text list" << norva_log_eol;
        return -1;
    }
    int32_t size = 0;
    // A list that has no size yet is no failure: the box stays empty and the caller gets 0.
    if (texts->get_textlist_size(size) != 0) {
        norva_log_debug() << name << ": textlist not set yet " << norva_log_eol;
        return 0;
    }
    for (int32_t i = 1; i <= size; ++i) {
        norva_string_class text;
        if (texts->get_textlist_item(text, i) != 0) {
            norva_log_error() << name << ": could not get testlist item " << i << norva_log_eol;
            return -1;
        }
        // Items count from 1, but AddString returns the row where the text landed, which in a
        // sorted box need not be the end. That row is the one to select.
        const int at = box->AddString(text.c_str());
        if (at < 0) {
            norva_log_error() << name << ": could not add string to combo box" << norva_log_eol;
            return -1;
        }
        box->SetCurSel(at);
    }
    return 0;
}

int text_annotation_dialog_class_nt::set_pasted_string(const norva_string_class& text) {
    static const char name[] = "text_annotation_dialog_class_nt::set_pasted_string";
    display_markup_class* e = engine();
    if (!e || e->set_pasted_string(text) == -1) {
        norva_log_error() << name << ": could not set pasted string" << norva_log_eol;
        return -1;
    }
    // The text is always replaced, the rest only filled in: a getter answers non-zero when no
    // value is held, and only then does the && reach the setter. A font, size or orientation
    // chosen earlier survives a change of text.
    norva_string_class font;
    if (e->get_pasted_font(font) != 0 && e->set_pasted_font(k_default_font) != 0) {
        norva_log_error() << name << ": could not set pasted font" << norva_log_eol;
        return -1;
    }
    if (e->get_pasted_font_size(nullptr) != 0 && e->set_pasted_font_size(k_default_size) != 0) {
        norva_log_error() << name << ": could not set pasted font size" << norva_log_eol;
        return -1;
    }
    if (e->get_pasted_font_orientation(nullptr) != 0 &&
        e->set_pasted_font_orientation(TEXT_ORIENTATION_HORIZONTAL) != 0) {
        norva_log_error() << name << ": could not set pasted font orientation" << norva_log_eol;
        return -1;
    }
    e->cancel_markup();
    return 0;
}

norva_string_class text_annotation_dialog_class_nt::text_box_text() {
    port::afx::CString text;
    if (m_hWnd) GetDlgItemText(ID_TEXT, text);
    return norva_string_class(text.GetString());
}

void text_annotation_dialog_class_nt::OnEditchangeCombo1() {
    if (set_pasted_string(text_box_text()) == -1)
        norva_log_error() << "text_annotation_dialog_class_nt::OnEditchangeCombo1" << ": could not set pasted string"
                          << norva_log_eol;
}

// Takes the text from the chosen entry and not from the edit field, which need not show the new
// choice yet when the list closes. Closing without a selection leaves the engine as it was.
void text_annotation_dialog_class_nt::OnCloseupCombo1() {
    auto* box = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_TEXT));
    const int at = box ? box->GetCurSel() : -1;
    if (at < 0) return;
    port::afx::CString text;
    box->GetLBText(at, text);
    if (set_pasted_string(norva_string_class(text.GetString())) == -1)
        norva_log_error() << "text_annotation_dialog_class_nt::OnCloseupCombo1" << ": could not set pasted string"
                          << norva_log_eol;
}

void text_annotation_dialog_class_nt::OnMarkupFont() {
    static const char name[] = "text_annotation_dialog_class_nt::OnMarkupFont";
    port::afx::CFontDialog chooser(nullptr, port::win::CF_SCREENFONTS | port::win::CF_TTONLY, port::win::HDC(), this);
    if (chooser.DoModal() != port::win::IDOK) return;
    display_markup_class* e = engine();
    if (!e) return;
    norva_string_class face(chooser.GetFaceName().GetString());
    if (face.empty()) face = k_default_font;
    // The three settings are made one after another; a failure midway keeps the earlier ones and
    // does not cancel the annotation in progress.
    if (e->set_pasted_font(face) != 0) {
        norva_log_error() << name << ": could not set pasted font" << norva_log_eol;
        return;
    }
    // The chooser answers in tenths of a point, as the engine expects: 12 points arrive as 120.
    if (e->set_pasted_font_size(chooser.GetSize()) != 0) {
        norva_log_error() << name << ": could not set pasted font size" << norva_log_eol;
        return;
    }
    const int32_t orientation =
        IsDlgButtonChecked(ID_VERTICAL) ? TEXT_ORIENTATION_VERTICAL : TEXT_ORIENTATION_HORIZONTAL;
    if (e->set_pasted_font_orientation(orientation) != 0) {
        norva_log_error() << name << ": could not set pasted font orientation" << norva_log_eol;
        return;
    }
    e->cancel_markup();
}

// The counterpart of set_pasted_string: the orientation is always replaced, while font and size
// are filled in only where missing. Once a size of 120 has been chosen, a caller's 140 has no
// effect.
int text_annotation_dialog_class_nt::set_orientation(const char* name, int32_t orientation, int32_t size) {
    display_markup_class* e = engine();
    if (!e || e->set_pasted_font_orientation(orientation) != 0) {
        norva_log_error() << name << ": could not set pasted font orientation" << norva_log_eol;
        return -1;
    }
    norva_string_class font;
    if (e->get_pasted_font(font) != 0 && e->set_pasted_font(k_default_font) != 0) {
        norva_log_error() << name << ": could not set pasted font" << norva_log_eol;
        return -1;
    }
    if (e->get_pasted_font_size(nullptr) != 0 && e->set_pasted_font_size(size) != 0) {
        norva_log_error() << name << ": could not set pasted font size" << norva_log_eol;
        return -1;
    }
    e->cancel_markup();
    return 0;
}

void text_annotation_dialog_class_nt::OnTextAnnotationHorizontal() {
    // 14 points either way: a size of 14 tenths would paste a text no one
    // can read.
    set_orientation("text_annotation_dialog_class_nt::OnTextAnnotationHorizontal", TEXT_ORIENTATION_HORIZONTAL, 140);
}

void text_annotation_dialog_class_nt::OnTextAnnotationVertical() {
    // Nothing is changed while the horizontal button is still checked, so the engine does not turn
    // vertical against what the panel shows.
    if (IsDlgButtonChecked(ID_HORIZONTAL)) return;
    set_orientation("text_annotation_dialog_class_nt::OnTextAnnotationVertical", TEXT_ORIENTATION_VERTICAL, 140);
}

void text_annotation_dialog_class_nt::OnMarkupAdd() {
    static const char name[] = "text_annotation_dialog_class_nt::OnMarkupAdd";
    const norva_string_class text = first_characters(text_box_text().c_str(), TEXT_ANNOTATION_MAX_CHARS);
    display_markup_class* e = engine();
    norva_ref_ptr<markup_text_list_class> texts;
    if (!e || e->get_markup_text_list(texts) == -1 || !texts) {
        norva_log_error() << name << ": could not get markup text list" << norva_log_eol;
        return;
    }
    // The stored list takes the text before the box does, so a refusal leaves the box unchanged.
    if (texts->add_to_markup_text_list(text) == -1) {
        norva_log_error() << name << ": could not add to markup text list" << norva_log_eol;
        return;
    }
    auto* box = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_TEXT));
    if (!box) return;
    if (box->FindString(-1, text.c_str()) >= 0) {
        norva_log_debug() << name << ": item already exists in combo box.  Return gracefully" << norva_log_eol;
        return;
    }
    if (box->AddString(text.c_str()) < 0)
        norva_log_error() << name << ": could not add string to combo box" << norva_log_eol;
    else
        norva_log_info() << name << ": \"" << text << "\" added for modality " << texts->get_modality()
                         << norva_log_eol;
}

void text_annotation_dialog_class_nt::OnButtonDelete() {
    static const char name[] = "text_annotation_dialog_class_nt::OnButtonDelete";
    const norva_string_class text = text_box_text();
    display_markup_class* e = engine();
    norva_ref_ptr<markup_text_list_class> texts;
    if (!e || e->get_markup_text_list(texts) == -1 || !texts) {
        norva_log_error() << name << ": could not get markup text list" << norva_log_eol;
        return;
    }
    if (texts->delete_from_markup_text_list(text) == -1) {
        norva_log_error() << name << ": could not delete from markup text list" << norva_log_eol;
        return;
    }
    auto* box = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_TEXT));
    const int at = box ? box->FindString(-1, text.c_str()) : -1;
    if (at < 0) {
        norva_log_error() << name << ": could not find item in combo box" << norva_log_eol;
        return;
    }
    if (box->DeleteString(static_cast<UINT>(at)) < 0) {
        norva_log_error() << name << ": could not delete item from combo box" << norva_log_eol;
        return;
    }
    // The selected part of the typed text goes with the entry.
    const port::win::DWORD selection = box->GetEditSel();
    // The low 16 bits hold the start and the high 16 the end. A selection of 0x00050002 is start
    // 2, end 5, and turns abcdefg into abfg. With nothing selected, start equals end and the typed
    // text stays.
    const size_t start = selection & 0xFFFF, end = (selection >> 16) & 0xFFFF;
    const std::string typed = text_box_text().c_str();
    if (start < end && end <= typed.size())
        box->SetWindowText((typed.substr(0, start) + typed.substr(end)).c_str());
}

void text_annotation_dialog_class_nt::OnSelchangeTextAnnotationModality() {
    auto* list = static_cast<port::afx::CComboBox*>(GetDlgItem(ID_MODALITY));
    const int at = list ? list->GetCurSel() : -1;
    if (at >= 0) {
        port::afx::CString text;
        list->GetLBText(at, text);
        modality = text.GetString();
    }
    // Runs even when no entry is selected; the texts are then reloaded for the modality already
    // held.
    if (update_combo_box() == -1)
        norva_log_error() << "text_annotation_dialog_class_nt::OnSelchangeTextAnnotationModality"
                          << ": could not update combo box" << norva_log_eol;
}

void text_annotation_dialog_class_nt::OnClose() {
    // The window is hidden and not destroyed, so its controls can be shown again without another
    // create_panel.
    ShowWindow(port::win::SW_HIDE);
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_previous_mode() == -1)
        norva_log_error() << "text_annotation_dialog_class_nt::OnClose" << ": could not reset to base operating mode"
                          << norva_log_eol;
}
