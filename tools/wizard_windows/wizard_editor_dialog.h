// The wizard editor ("Edit Wizard Actions"): the name, description, button
// image, type, trigger, modality and body part of the wizard being
// recorded, its steps through the step panel (a recorded wizard) or its
// script as text (any other). Save ends the recording and stores the
// wizard; Continue goes back to recording; Cancel abandons it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/bars.h"
#include "port/afx/ctrls.h"
#include "shell/seam/nt_dialog.h"
#include "tools/wizard_windows/record_wizard_child.h"
#include "tools/wizards/user_wizard.h"

enum {
    WIZARD_EDITOR_TEMPLATE = 111,
    WIZARD_EDITOR_NAME_CHARS = 32,
    WIZARD_EDITOR_DESCRIPTION_CHARS = 63,
    WIZARD_EDITOR_TEXT_FACE = 6,
};

class button_details_list;
class button_face_text;

class wizard_editor_dialog_class_nt : public messaging_dialog_class {
public:
    enum {
        IDD = WIZARD_EDITOR_TEMPLATE,
        ID_NAME = 1144,
        ID_DESCRIPTION = 1143,
        ID_PICTURE = 1145,
        ID_IMAGE_SPIN = 1601,
        ID_TYPE = 1186,
        ID_TRIGGER = 1188,
        ID_MODALITY = 1191,
        ID_BODY_PART = 1193,
        ID_SAVE = 10116,
        ID_CANCEL = 10115,
        ID_CONTINUE = 10117,
        ID_COMMANDS = 10120,
        ID_PANEL_PLACE = 10114,
        ID_SCRIPT = 1685,
        ID_RECORDABLE = 1686,
    };

    explicit wizard_editor_dialog_class_nt(port::afx::CWnd* parent = nullptr);
    ~wizard_editor_dialog_class_nt() override;

    void set_texts(const char* title, const char* modality_list, const char* body_part_list);
    void set_button_list(button_details_list* list, int32_t size);
    // The dialog and its controls in the font (may be null), scaled.
    void set_font_and_scale(port::win::HFONT font, float scale);

    port::win::BOOL OnInitDialog() override;
    // Enter in a field saves, as Save is the default button.
    void OnOK() override { OnSave(); }
    void OnCancel() override { OnCancelWizard(); }
    void OnSave();
    void OnContinue();
    void OnCancelWizard();
    void OnCommandSelect();
    void OnTriggerChange();
    // The text face follows the name while it is shown.
    void OnNameChange();
    // The up-down chose a position: 6 the text face, else its bitmap.
    void show_image(int32_t position);
    // A new button-sized picture of the position (the caller owns it).
    port::win::HBITMAP draw_face(int32_t position);
    // The picture control shows b, which the editor owns from now on.
    void set_picture(port::win::HBITMAP b);
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    // Fills the command list with the line selected.
    void fill_command_list(int32_t position);
    // The bitmap of an image position: 294 to 299, 0 for the text face.
    static int32_t image_bitmap(int32_t position);

    record_wizard_child_class_nt& panel() { return *panel_; }
    port::afx::CComboBox& type_list() { return type_; }
    port::afx::CComboBox& trigger_list() { return trigger_; }
    port::afx::CComboBox& modality_list() { return modality_; }
    port::afx::CComboBox& body_part_list() { return body_part_; }
    port::afx::CListBox& command_list() { return commands_; }
    port::afx::CSpinButtonCtrl& image_spin() { return spin_; }
    // The picture control's image (the editor owns it).
    port::win::HBITMAP picture() const { return picture_; }
    int32_t text_face_shown = 1;
    int32_t image_position = WIZARD_EDITOR_TEXT_FACE;
    // Set by a store that failed: the editor stays open.
    int32_t store_failed = 0;

private:
    // The dialog's values into the definition.
    void copy_values(wizard_definition& definition);
    void close_editor(int result);
    // The group-4096 description of the stored wizard replaced by one with
    // the face shown.
    void replace_button_description(const wizard_definition& definition);

    std::unique_ptr<record_wizard_child_class_nt> panel_;
    port::afx::CComboBox type_, trigger_, modality_, body_part_;
    port::afx::CListBox commands_;
    port::afx::CSpinButtonCtrl spin_;
    port::win::HBITMAP picture_{};
    norva_ref_ptr<button_face_text> face_;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class title_;
    std::string modalities_, body_parts_;
    button_details_list* buttons_ = nullptr;
    int32_t button_size_ = 40;
    int32_t selecting_ = 0;
    bool registered_ = false;

    DECLARE_MESSAGE_MAP()
};
