// The page composer tool, operating mode 87 (feature 2218; variant 0 gives
// mode 1 at once): its dialog holds the template chooser. While it is
// active a left press on an image cell boxes the cell and drags that
// image (its print element as CF_TEXT, a 512 x 512 picture with the shown
// annotations drawn in as CF_DIB) to the chooser; the images the chooser's
// page holds carry canvas marker 8 on the screens. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/norva_database.h"
#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "port/ole/global.h"
#include "study/image_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/template_chooser.h"

enum { WYSIWYG_PRINT_MODE = 87, WYSIWYG_PRINT_TEMPLATE = 151, WYSIWYG_CHOOSER_ID = 1059 };

// What a drag offers: the element text and the picture as packed DIB, both
// in global memory. Blocks still here when it goes are freed; those taken
// out belong to whoever took them.
struct wysiwyg_drag_payload {
    wysiwyg_drag_payload() = default;
    ~wysiwyg_drag_payload();
    wysiwyg_drag_payload(const wysiwyg_drag_payload&) = delete;
    wysiwyg_drag_payload& operator=(const wysiwyg_drag_payload&) = delete;
    port::win::HGLOBAL take_text();
    port::win::HGLOBAL take_dib();

    norva_string_class text;
    port::win::HGLOBAL text_block{}, dib_block{};
};

// The payload of one image shown in cell (may be null) on screen: 0, or -1
// after a line under name with nothing offered.
int wysiwyg_build_drag_payload(const char* name, int32_t screen, const image_tree_ref& image,
                               widget_image_class* cell, wysiwyg_drag_payload& out);

// The case-blind map of the page's UIDs.
struct wysiwyg_uid_less {
    bool operator()(const std::string& a, const std::string& b) const;
};
using wysiwyg_image_map = std::map<std::string, int32_t, wysiwyg_uid_less>;
// The "~" list's pieces as keys (empty ones too, none after a final "~").
void wysiwyg_parse_image_map(const std::string& text, wysiwyg_image_map& out);

class wysiwyg_print_dialog_class : public base_controller_mode_dialog_class {
public:
    enum { IDD = WYSIWYG_PRINT_TEMPLATE };
    wysiwyg_print_dialog_class();
    ~wysiwyg_print_dialog_class() override;

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }
    int update_widget_before_display(widget_image_ref cell, image_tree_ref image) override;
    int image_left_down(int32_t x, int32_t y, int32_t cell) override { return OnImageLeftDown(cell, x, y); }
    int image_left_up(int32_t, int32_t, int32_t) override { return 1; }
    int image_middle_up(int32_t, int32_t, int32_t) override { return 1; }
    int image_mouse_move(int32_t, int32_t, int32_t) override { return 1; }

    int OnImageLeftDown(int32_t uid, int32_t x, int32_t y);
    int read_image_map();
    // The station's language; the second form names one.
    int add_predefined_text_types(norva_database_class* db);
    int add_predefined_text_types(norva_database_class* db, const char* language);
    int wysiwyg_image_map_updated();

    void OnResizeTemplatechooser();
    void OnDataDropSuccessTemplatechooser();
    void OnCloseTemplatechooser();
    void OnImageAddedTemplatechooser(const char* uid);
    void OnImageRemovedTemplatechooser(const char* uid);
    port::win::LRESULT OnUpdateForm(shell_word* words, int count);

    const wysiwyg_image_map& image_map() const { return m_image_map; }
    const widget_image_ref& selected_cell() const { return m_selected_cell; }
    C_TemplateChooser& chooser() { return m_chooser; }
    // The drag itself, replaceable by tests: the blocks go to a data source.
    std::function<port::win::DROPEFFECT(wysiwyg_drag_payload&)> run_drag;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    DECLARE_EVENTSINK_MAP()

private:
    int set_selection_box(const widget_image_ref& cell, int16_t on);
    void user_to_chooser();

    wysiwyg_image_map m_image_map;
    C_TemplateChooser m_chooser;
    widget_image_ref m_selected_cell;
    image_tree_ref m_dragged_image;
    norva_string_class m_user;
    int32_t m_last_screen = 0;
};

// Makes the tool at start-up, hidden, and enters its keys into the
// controller-mode map: 0 or -1.
int make_wysiwyg_print_dialog(port::afx::CWnd* parent);
