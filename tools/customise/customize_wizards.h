// The customisation sheet's "Wizards" page: the wizards the user sees at
// this station in seven columns, sorted by a clicked column with ties by
// name; buttons offered by the wizard's level, id and script flags and the
// user's rights on the selected study; New and Edit through the wizard
// editor; Delete, Disable or Enable, Copy; Import and Export of ".tcl"
// files. Every change is stored at once. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/image_list.h"
#include "port/afx/list_ctrl.h"
#include "port/afx/sheet.h"
#include "tools/wizards/user_wizard.h"

class button_details_list;
class button_face_text;

enum {
    CUSTOMIZE_WIZARDS_PAGE_TEMPLATE = 109,
    CUSTOMIZE_WIZARDS_LIST = 1124,
    CUSTOMIZE_WIZARDS_ADD = 1125,
    CUSTOMIZE_WIZARDS_EDIT = 1127,
    CUSTOMIZE_WIZARDS_DELETE = 1128,
    CUSTOMIZE_WIZARDS_DISABLE = 1129,
    CUSTOMIZE_WIZARDS_EXPORT = 1130,
    CUSTOMIZE_WIZARDS_IMPORT = 1131,
    CUSTOMIZE_WIZARDS_COPY = 4003,
    CUSTOMIZE_WIZARDS_FRAME = 1683,
    // Larger files are refused on import.
    CUSTOMIZE_WIZARDS_IMPORT_LIMIT = 1 << 20,
    // The rows' pictures.
    CUSTOMIZE_WIZARDS_ROW_IMAGE = 20,
};

// What a wizard's row offers, by the user's rights.
struct wizard_row_rights {
    bool edit = false, remove = false, copy = false, disable = false, export_ = false;
    bool operator==(const wizard_row_rights& o) const {
        return edit == o.edit && remove == o.remove && copy == o.copy && disable == o.disable && export_ == o.export_;
    }
};
wizard_row_rights wizard_rights_for(const wizard_definition& w, int32_t privilege_right, int32_t system_right);

// Row order for a column: negative, 0 or positive; ties by name.
int compare_wizards_by_column(const wizard_definition& a, const wizard_definition& b, int32_t column);

// The script of an imported file's bytes: a CR before an LF dropped.
std::string wizard_script_from_file_bytes(const std::string& bytes);
// The whole file: 0, or -1 (logged) for a file that cannot be read or is
// larger than the limit.
int read_wizard_file(const char* path, std::string& out);
// The script written beside the path and renamed into place: 0, or -1
// (logged) with no file left behind.
int write_wizard_file(const char* path, const std::string& script);

class CCustomizeWizards : public port::afx::CPropertyPage {
public:
    CCustomizeWizards();
    ~CCustomizeWizards() override;
    // The sheet's font (may be null) and scale; the page is laid out in them.
    void set_font_and_scale(port::win::HFONT font, float scale);
    // The shared descriptions of the toolbars' buttons and their size.
    void set_button_details(button_details_list* list, int32_t size);
    void set_modality_list(const char* text) { modalities_ = text ? text : ""; }
    void set_body_part_list(const char* text) { body_parts_ = text ? text : ""; }

    void set_sheet(port::afx::CPropertySheet* sheet) { sheet_ = sheet; }

    port::win::BOOL OnInitDialog() override;
    // The seven columns and full-row selection.
    void initialize_wizard_list();
    int populate_wizard_list(int32_t select_id);
    // From the store, the shared button list and the toolbars: 0, or -1
    // (logged) with nothing removed.
    int delete_wizard(int32_t id);
    void OnNewWizard();
    void OnEditWizard();
    void OnDeleteWizard();
    void OnDisableWizard();
    void OnCopyWizard();
    void OnImportWizard();
    void OnExportWizard();
    void OnItemchangedListWizards(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnColumnclickListWizards(port::win::NMHDR* header, port::win::LRESULT* result);
    // The selected row's index, or -1.
    int get_selected_index() const;
    int find_wizard_row(int32_t id) const;
    int select_wizard_row(int32_t id);
    void sort_by(int32_t column);
    void update_buttons_for_wizard(const wizard_definition* wizard);

    port::afx::CListCtrl& list() { return list_; }
    port::afx::CImageList& row_images() { return images_; }
    int32_t privilege_right = 0;
    int32_t system_right = 0;
    int32_t sort_column = 0;
    // 1 only while the page announces its own change.
    int32_t busy = 0;
    // Chooses the file of an import (open 1) or export (0): true with the
    // path. Default: the station's file dialog.
    std::function<bool(int open, std::string& path)> choose_file;
    // Runs the wizard editor with a title (default: modal over the page).
    std::function<void(const char* title)> run_editor;

private:
    void add_wizard_to_list(const wizard_definition& w);
    // The selected row's wizard, or none.
    wizard_definition_ref selected_wizard(const char* name) const;
    // The main window's wizard buttons made again from the store and redrawn.
    void announce_wizard_change();
    void open_editor(uint32_t title_id, const char* fallback);

    port::afx::CListCtrl list_;
    port::afx::CImageList images_;
    norva_ref_ptr<button_face_text> faces_;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    button_details_list* buttons_ = nullptr;
    int32_t button_size_ = 40;
    std::string modalities_, body_parts_;
    port::afx::CPropertySheet* sheet_ = nullptr;
    std::map<uint32_t, std::string> fill_texts_;
    // Each picture's place in the row images: "#" and a library id, or "T"
    // and the name written on it.
    std::map<std::string, int> row_image_index_;

    DECLARE_MESSAGE_MAP()
};
