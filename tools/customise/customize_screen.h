// The customisation sheet's screen-format page: for one modality and body
// part at a time the user arranges the formats offered (dragged from the
// formats' pictures onto a working copy of the screen-format toolbar), the
// start-up modes, regrouping and the default scopes; Apply stores every
// pair changed into the user's settings and the main window's toolbars.
// GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/image_list.h"
#include "port/afx/list_ctrl.h"
#include "port/afx/sheet.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/toolbar_dialog.h"

class main_window_base_class_nt;

enum {
    CUSTOMIZE_SCREEN_TEMPLATE = 122,
    CUSTOMIZE_FORMAT_PICTURES = 10014,
    CUSTOMIZE_UTILIZATION_FRAME = 10022,
    CUSTOMIZE_WINDOW_LEVEL_FRAME = 1484,
    CUSTOMIZE_MAGNIFY_FRAME = 1485,
    CUSTOMIZE_WINDOW_LEVEL_SERIES = 1480,
    CUSTOMIZE_WINDOW_LEVEL_IMAGE = 1481,
    CUSTOMIZE_MAGNIFY_SERIES = 1482,
    CUSTOMIZE_MAGNIFY_IMAGE = 1483,
    CUSTOMIZE_STUDY_MODE_BUTTON = 10018,
    CUSTOMIZE_SERIES_MODE_BUTTON = 10016,
    CUSTOMIZE_REGROUP_BUTTON = 10025,
    // Ids of working toolbars copied from a "DEFAULT" key start here.
    CUSTOMIZE_FIRST_LOCAL_ID = 500,
};

// One pair the page edits: its settings and the working toolbar whose
// modified flag says it changed.
struct customize_screen_entry {
    norva_string_class modality;
    norva_string_class body_part;
    int32_t toolbar_id = 0;
    int32_t study_startup_mode = 0;
    int32_t series_startup_mode = 0;
    int32_t regroup_series = 0;
    int32_t window_level_scope = 0;
    int32_t magnify_scope = 0;
    norva_ref_ptr<toolbar_dialog_class> toolbar{new toolbar_dialog_class};
};

class CCustomizeScreen : public port::afx::CPropertyPage {
    DECLARE_DYNCREATE(CCustomizeScreen)
public:
    CCustomizeScreen();
    ~CCustomizeScreen() override;

    void set_font(port::win::HFONT font, float scale);
    void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    void set_current_modality(const char* text) { start_modality_ = text ? text : ""; }
    void set_current_body_part(const char* text) { start_body_part_ = text ? text : ""; }
    void set_handler(main_window_base_class_nt* handler) { handler_ = handler; }
    void set_screen(int32_t screen) { screen_ = screen; }
    // The formats' descriptions (references taken) and their pictures at
    // size: 1, or 0 when a picture cannot be added.
    int set_screen_format_details(button_details_list* descriptions, int32_t size);

    // 1 when the chosen pair's working toolbar has a window (and takes drops).
    int SetupModifiedToolbar();
    void place_and_show_toolbar(toolbar_dialog_class* toolbar);

    void OnSelchangeCombo();
    void OnBegindragFormats(port::win::NMHDR* header, port::win::LRESULT* result);
    port::win::LRESULT OnButtonState(port::win::WPARAM control, port::win::LPARAM state);
    void OnScopeClicked();
    void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    // A working toolbar the user edited (the sheet hands its word on): Apply enabled.
    port::win::LRESULT OnToolbarEdited(port::win::WPARAM w, port::win::LPARAM l);

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnSetActive() override;
    port::win::BOOL OnKillActive() override;
    port::win::BOOL OnApply() override;
    void OnCancel() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    // For the sheet and the tests.
    std::vector<customize_screen_entry>& entries() { return entries_; }
    int32_t entry_count() const { return count_; }
    customize_screen_entry* current_entry();
    port::afx::CListCtrl& format_list() { return formats_; }
    const port::win::RECT& page_rect() const { return page_rect_; }

protected:
    virtual void drag_format(int32_t button_id);
    // Tells the user a pair could not be stored.
    virtual void report_store_failure(const char* modality, const char* body_part);
    DECLARE_MESSAGE_MAP()

private:
    customize_screen_entry& slot(int32_t i);
    void stop_editing(bool unpin);
    norva_string_class selected_text(int id);
    void lay_out_lists_for_profile();

    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    norva_string_class start_modality_;
    norva_string_class start_body_part_;
    main_window_base_class_nt* handler_ = nullptr;
    int32_t screen_ = 0;
    port::win::RECT page_rect_{};
    norva_list_class descriptions_;
    int32_t picture_size_ = 60;
    port::afx::CImageList pictures_;
    port::afx::CListCtrl formats_;
    std::vector<customize_screen_entry> entries_;
    int32_t count_ = 0;
    int32_t current_ = -1;
    toolbar_dialog_class* found_ = nullptr;
    int32_t next_local_id_ = CUSTOMIZE_FIRST_LOCAL_ID;
};
