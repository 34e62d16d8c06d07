// The customisation sheet's "Hanging protocol" page: for a modality and
// body part chosen in its lists, the 20 series descriptions of the user's
// protocol (tab User) and of the site's (tab Site), eight rows at a time
// under a scroll bar. Each row's list offers the modality's usual
// descriptions and the site's own. "Use Site Protocol" stores the site's
// rows as the user's; "Copy From User ..." loads another user's protocol as
// an edit. Two options of the profile ride along. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "display/layout/hanging_protocol.h"
#include "port/afx/ctrls.h"
#include "port/afx/sheet.h"
#include "port/afx/tab_ctrl.h"

class main_window_base_class_nt;
class norva_database_class;

enum {
    CUSTOMIZE_HANGING_TEMPLATE_ID = 124,
    CUSTOMIZE_HP_MODALITY_LIST = 10013,
    CUSTOMIZE_HP_BODY_PART_LIST = 10006,
    CUSTOMIZE_HP_MODALITY_FRAME = 10021,
    CUSTOMIZE_HP_BODY_PART_FRAME = 10020,
    CUSTOMIZE_HP_TABS = 1691,
    CUSTOMIZE_HP_FIRST_LABEL = 1170,
    CUSTOMIZE_HP_SCROLL = 1196,
    CUSTOMIZE_HP_COPY_FROM_USER = 1689,
    CUSTOMIZE_HP_UTILIZATION_FRAME = 1682,
    CUSTOMIZE_HP_STRICT_CR = 1094,
    CUSTOMIZE_HP_LOCATION_PINNED = 1091,
    CUSTOMIZE_HP_USE_SITE = 1690,
    CUSTOMIZE_HP_EDIT_DESCRIPTIONS = 1621,
    // Row r's list, read-only field and (r above 0) label.
    CUSTOMIZE_HP_ROW_LIST = 3700,
    CUSTOMIZE_HP_ROW_FIELD = 3708,
    CUSTOMIZE_HP_ROW_LABEL = 3717,
    CUSTOMIZE_HP_ROWS = 8,
    CUSTOMIZE_HP_SCROLL_MAX = HANGING_PROTOCOL_POSITIONS - CUSTOMIZE_HP_ROWS,
    // The right that makes the site's protocols editable, and the one that
    // lets a study's series descriptions be edited.
    CUSTOMIZE_HP_SITE_MODE = 133,
    CUSTOMIZE_HP_SITE_MASK = 32,
    CUSTOMIZE_HP_DESCRIPTIONS_MODE = 125,
};

class CCustomizeHanging : public port::afx::CPropertyPage {
public:
    CCustomizeHanging();
    ~CCustomizeHanging() override;

    void set_font(port::win::HFONT font, float scale);
    void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    // A study without one shows "DEFAULT".
    void set_modality(const char* text) { modality_ = text && *text ? text : "DEFAULT"; }
    void set_body_part(const char* text) { body_part_ = text && *text ? text : "DEFAULT"; }
    void set_handler(main_window_base_class_nt* handler) { handler_ = handler; }
    void set_screen(int32_t screen) { screen_ = screen; }
    // Whether descriptions or options changed since the sheet opened.
    bool is_modified() const { return changed_since_open_; }

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnSetActive() override;
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;
    // Both store what is pending; Apply keeps the sheet open when it failed.
    port::win::BOOL OnApply() override;
    void OnOK() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    void on_option_clicked();
    void on_use_site_protocol_clicked();
    void on_edit_series_descriptions_clicked();
    // 0, or -1 (logged, with the box) when the users could not be read.
    int OnCopyFromUserClicked();
    void OnSelchangeTab(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnVScroll(port::win::UINT code, port::win::UINT position);
    void on_modality_changed();
    void on_body_part_changed();
    // A row's text, as the user typed or chose it.
    void on_row_changed(int32_t row, const char* text);

    // Stores the pending edits for the page's pair and clears the marks
    // that made it store: 0, or -1 (logged) with them kept.
    int save();

    const norva_string_class& modality() const { return modality_; }
    const norva_string_class& body_part() const { return body_part_; }
    const hanging_protocol_entry& user_protocol() const { return user_protocol_; }
    const hanging_protocol_entry& site_protocol() const { return site_protocol_; }
    int32_t scroll_position() const { return scroll_; }
    int32_t has_protocol() const { return has_protocol_; }
    int32_t site_editable() const { return site_editable_; }
    port::afx::CTabCtrl& tab_control() { return tabs_; }
    // The text row r shows now (list or read-only field, whichever shows).
    std::string row_text(int32_t row);
    // The first of the rows shown whose position is empty, else -1.
    int32_t first_empty_row() const;

    int strict_cr = 0;
    int last_study_location_pinned = 0;
    int use_site_protocol = 0;

protected:
    DECLARE_MESSAGE_MAP()
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    // The rights; tests answer for the account.
    virtual int may_edit_site();
    virtual int may_edit_descriptions();
    // The users the copy offers, chosen in the dialog: 0 with a choice (or
    // an empty one), -1 after the box.
    virtual int choose_user(const std::vector<std::string>& users, std::string& chosen);
    virtual void run_series_description_dialog();
    virtual void report_failure(const char* text);
    virtual norva_database_class* database() const;
    // The station's tables (the controller's); null without one.
    virtual Hanging_protocol* protocols() const;

private:
    void initialize_controls_to_current_modality(const char* user_id);
    void load_site_protocol();
    void load_combos();
    void load_combos_from_database(norva_database_class* db, const char* modality);
    void load_mr_series_descriptions();
    void load_cr_views();
    void clear_series_combos();
    void load_check_boxes();
    void show_user_rows();
    void show_site_rows(bool site_tab);
    void refresh_tab();
    void lay_out_lists();
    void make_rows();
    void set_row_text(port::win::HWND control, const char* text);
    norva_string_class selected(int id) const;
    // Pending edits go to the pair they were made for before another loads.
    void leave_pair();

    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    norva_string_class modality_ = "DEFAULT";
    norva_string_class body_part_ = "DEFAULT";
    norva_string_class user_id_;
    main_window_base_class_nt* handler_ = nullptr;
    int32_t screen_ = 0;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    hanging_protocol_entry user_protocol_;
    hanging_protocol_entry site_protocol_;
    int32_t descriptions_modified_ = 0;
    int32_t options_modified_ = 0;
    int32_t site_modified_ = 0;
    int32_t has_protocol_ = 0;
    int32_t site_editable_ = 0;
    int32_t scroll_ = 0;
    bool changed_since_open_ = false;
    // Texts written by the page itself change nothing.
    bool loading_ = false;
    port::afx::CTabCtrl tabs_;
    port::afx::CComboBox lists_[CUSTOMIZE_HP_ROWS];
    port::afx::CEdit fields_[CUSTOMIZE_HP_ROWS];
    port::afx::CStatic labels_[CUSTOMIZE_HP_ROWS];
};
