// The customisation sheet: seven pages in a fixed order (toolbars, screen
// layout, hanging protocols, user profile, user modality, wizards, cine
// viewer), sized to the station's font, centred on the screen it was opened
// from, its buttons and tabs in the user's language. The main window makes
// it once and shows it from its customise button. GUI thread only.
#pragma once
#include <cstdint>

#include "port/afx/sheet.h"
#include "tools/customise/customize_cine.h"
#include "tools/customise/customize_context.h"
#include "tools/customise/customize_hanging.h"
#include "tools/customise/customize_modality.h"
#include "tools/customise/customize_screen.h"
#include "tools/customise/customize_user.h"
#include "tools/customise/customize_wizards.h"

enum {
    // The pages later work fills.
    CUSTOMIZE_HANGING_TEMPLATE = 124,
    CUSTOMIZE_USER_TEMPLATE = 141,
    CUSTOMIZE_MODALITY_TEMPLATE = 178,
    CUSTOMIZE_WIZARDS_TEMPLATE = 109,
    CUSTOMIZE_CINE_VIEWER_TEMPLATE = 409,
    CUSTOMIZE_PAGE_COUNT = 7,
    // The feature button that opens the sheet.
    CUSTOMIZE_FEATURE = 2069,
    // The change code of the wizards' buttons.
    CUSTOMIZE_WIZARD_CHANGE = 4096,
};

// The seven pages, in tab order. A base before the sheet's own, so that
// they outlive the class library's sheet, which lets go of its pages as it
// goes.
struct customize_sheet_pages {
    CCustomizeContext context_;
    CCustomizeScreen screen_page_;
    CCustomizeHanging hanging_;
    CCustomizeUser user_;
    CCustomizeModality modality_;
    CCustomizeWizards wizards_;
    CCustomizeCineViewer cine_viewer_;
};

class CCustomizeSheet : private customize_sheet_pages, public port::afx::CPropertySheet {
public:
    CCustomizeSheet(const char* caption, port::afx::CWnd* parent, port::win::UINT first_page);
    ~CCustomizeSheet() override;

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    void OnShowWindow(port::win::BOOL show, port::win::UINT status);
    // A working toolbar the user edited, whose parent the sheet is: the active page told.
    port::win::LRESULT OnToolbarEdited(port::win::WPARAM w, port::win::LPARAM l);

    // What the main window hands over.
    void set_font(port::win::HFONT font, float scale);
    void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    void set_current_modality(const char* text);
    void set_current_body_part(const char* text);
    void set_button_details(button_details_list* descriptions, int32_t size);
    void set_screen_format_details(button_details_list* descriptions, int32_t size);
    void set_handler(main_window_base_class_nt* handler);
    void set_screen(int32_t screen);
    int32_t screen() const { return screen_; }

    // After the main window refreshed its faces: the open pages' lists and
    // toolbars follow the change code (the wizards' code also their list).
    void refresh_pages(int32_t code);
    void forward_change(int32_t code) { refresh_pages(code); }
    // The button's enabled flag on the toolbar page: 0, or -1 without its window.
    int enable_button_on_pages(int32_t button_id, int32_t enabled);
    // 0 when the toolbar page redrew the wizard's buttons, -1 without its window.
    int redraw_wizard_buttons(int32_t wizard_id, int32_t erase);

    CCustomizeContext& toolbar_page() { return context_; }
    CCustomizeScreen& screen_page() { return screen_page_; }
    CCustomizeUser& user_page() { return user_; }
    CCustomizeModality& modality_page() { return modality_; }
    CCustomizeHanging& hanging_page() { return hanging_; }
    CCustomizeCineViewer& cine_viewer_page() { return cine_viewer_; }
    port::afx::CPropertyPage& plain_page(int32_t tab);

protected:
    DECLARE_MESSAGE_MAP()

private:
    int32_t screen_ = 0;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
};
