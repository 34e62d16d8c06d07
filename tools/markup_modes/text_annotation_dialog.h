// The text annotation tool's panel (template 127): the text the tool pastes
// (typed, or one of the user's canned texts of a modality), its font, size
// and orientation, all handed to the markup engine, whose tool places the
// text where the user clicks; Add and Delete change the canned list in the
// database. The panel draws nothing itself and is no tool mode: its window
// is made once and only shown and hidden afterwards. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "tools/modes/controller_mode.h"

enum {
    TEXT_ANNOTATION_TEMPLATE = 127,
    // The longest text the panel pastes or stores.
    TEXT_ANNOTATION_MAX_CHARS = 16,
    TEXT_ORIENTATION_HORIZONTAL = 0,
    TEXT_ORIENTATION_VERTICAL = 2700,
};

class text_annotation_dialog_class_nt : public controller_mode_dialog_class {
public:
    enum {
        IDD = TEXT_ANNOTATION_TEMPLATE,
        ID_MODALITY = 1054,
        ID_MODALITY_GROUP = 10023,
        ID_TEXT = 10031,
        ID_TEXT_GROUP = 1050,
        ID_ORIENTATION_GROUP = 10028,
        ID_HORIZONTAL = 10029,
        ID_VERTICAL = 10030,
        ID_FONT = 10027,
        ID_DATABASE_GROUP = 1053,
        ID_ADD = 10024,
        ID_DELETE = 10026,
    };
    text_annotation_dialog_class_nt();
    ~text_annotation_dialog_class_nt() override = default;

    // Kept for the window not made yet.
    void set_font_and_scale(const char* font, float factor);
    // The window from template 127 under parent, once: 0, or -1 (logged).
    int create_panel(port::afx::CWnd* parent);
    // Keeps the size, centred on the monitor of its screen number: 0, or -1.
    int centre_on_screen();

    port::win::BOOL OnInitDialog() override;
    // Enter and Esc leave the panel as it is.
    void OnOK() override {}
    void OnCancel() override {}
    void OnShowWindow(port::win::BOOL show, port::win::UINT status);
    void OnClose();
    void OnMarkupFont();
    void OnMarkupAdd();
    void OnButtonDelete();
    void OnTextAnnotationHorizontal();
    void OnTextAnnotationVertical();
    void OnEditchangeCombo1();
    void OnCloseupCombo1();
    void OnSelchangeTextAnnotationModality();

    // The archive's modalities in the list, the present one of the screen
    // selected (else DEFAULT, else the first): 0, or -1.
    int update_modality_combo_box();
    // The canned texts of the user and modality in the text box, the last
    // selected: 0, or -1.
    int update_combo_box();
    // The engine's pasted text, with Arial, 10 points and horizontal where
    // it holds none; a text in progress is abandoned. 0, or -1.
    int set_pasted_string(const norva_string_class& text);

    const norva_string_class& get_modality() const { return modality; }

    norva_string_class modality;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The orientation, with Arial and size tenths where none is held, and
    // the annotation in progress abandoned: 0, or -1 (logged under name).
    int set_orientation(const char* name, int32_t orientation, int32_t size);
    norva_string_class text_box_text();
    norva_string_class font_;
    float factor_ = 1.0f;
};
