// The customisation sheet's "Cine viewer" page: for one modality and body
// part at a time the user sets up the cine panel. Two tabs: the cine
// settings (playback options and the controls the panel offers) and the
// cine tools (the 13 button groups to drag onto the panel's tool bar). The
// page shows a live sample panel built from the settings being edited;
// Apply stores the settings row and the panel's tool bar as the user's cine
// toolbar under a new id. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_list.h"
#include "base/norva_string.h"
#include "display/layout/user_modality.h"
#include "port/afx/dialog.h"
#include "port/afx/image_list.h"
#include "port/afx/list_ctrl.h"
#include "port/afx/sheet.h"
#include "port/afx/tab_ctrl.h"
#include "tools/toolbars/button_details.h"

class cine_panel_dialog_class_nt;
class main_window_base_class_nt;
class toolbar_dialog_class;
class CCustomizeCineViewer;

enum {
    CINE_VIEWER_TEMPLATE = 409,
    CINE_SETTINGS_TEMPLATE = 161,
    CINE_TOOLS_TEMPLATE = 408,
    CINE_VIEWER_TABS = 1763,
    CINE_TOOLS_TABS = 10008,
    // The settings tab's controls.
    CINE_SET_UPDATE_WHILE_PLAYING = 1556,
    CINE_SET_AUTO_START = 1559,
    CINE_SET_DICOM_RATE = 1543,
    CINE_SET_PREFETCH = 1562,
    CINE_SET_EUROPEAN_RATES = 1555,
    CINE_SET_ROCK = 1546,
    CINE_SET_LOOP = 1547,
    CINE_SET_HORIZONTAL = 1564,
    CINE_SET_VERTICAL = 1563,
    CINE_SET_CONTROLS = 1769,
    CINE_SET_SPEED = 1098,
    CINE_SET_START = 1553,
    CINE_SET_MAX_SCALE = 1587,
    CINE_SET_GENERAL_FRAME = 10122,
    CINE_SET_MODE_FRAME = 1548,
    CINE_SET_PANEL_FRAME = 1591,
    CINE_SET_CONTROLS_FRAME = 1592,
    CINE_SET_SPEED_LABEL = 1552,
    CINE_SET_START_LABEL = 1554,
    CINE_SET_MAX_SCALE_LABEL = 1589,
    CINE_SELECTABLE_CONTROLS = 15,
    // The user's cine toolbar type.
    CINE_TOOLBAR_TYPE = 4,
};

// A selectable control of the panel: its code, label, fallback, picture
// and the settings value (0-based) its tick stands for.
struct cine_selectable_control {
    int32_t code;
    uint32_t text_id;
    const char* fallback;
    int bitmap;
    int32_t value;
};
// The fifteen in the order the list is filled.
extern const cine_selectable_control cine_selectable_controls[CINE_SELECTABLE_CONTROLS];
// The panel flags a settings record asks for (values 0 to 4 and 19 never
// enter them).
uint32_t cine_panel_flags_of(const cine_settings_record& settings);
// Whether the buttons' grid (columns and rows) is flipped on a panel of
// those flags: a horizontal panel more than 2 and more rows than columns,
// any other more than 2 and more columns than rows.
bool cine_tools_flip(uint32_t flags, int32_t columns, int32_t rows);

// The settings tab (template 161).
class CCustomizeUserCine : public port::afx::CDialog {
public:
    CCustomizeUserCine();
    ~CCustomizeUserCine() override;

    void set_viewer(CCustomizeCineViewer* viewer) { viewer_ = viewer; }
    void set_font_and_scale(port::win::HFONT font, float scale);
    void set_modality(const char* text);
    void set_body_part(const char* text);
    // The pair's settings into the page: 0, else -1 (logged).
    int update_gui();
    void load_cine_bitmaps();

    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The pair's settings into the user's object and its row: TRUE always;
    // modified stays 1 when they could not be kept.
    port::win::BOOL OnApply();
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    void OnSettingChanged();
    void OnChangePanelType();
    void OnItemchangedList(port::win::NMHDR* header, port::win::LRESULT* result);
    void gather_settings();
    void preview_cine_panel();

    port::afx::CListCtrl& controls_list() { return list_; }
    const norva_string_class& modality() const { return modality_; }
    const norva_string_class& body_part() const { return body_part_; }
    // The image index of a control's picture, -1 without one.
    int image_of(int32_t code) const;

    int32_t modified = 0;
    int32_t updating = 0;
    int32_t list_ready = 0;
    int dicom_rate = 0;
    int update_while_playing = 0;
    int auto_start = 0;
    int prefetch = 0;
    int european_rates = 0;
    int play_mode = 0;    // 0 rock, 1 loop
    int panel_type = 0;   // 0 horizontal, 1 vertical
    // The ticks, by the order of cine_selectable_controls.
    int flags[CINE_SELECTABLE_CONTROLS] = {};
    cine_settings_record settings;

protected:
    // The user's settings object, null without one.
    virtual user_modality_class* user_modality() const;
    // The pair's row written: 0, else non-zero (logged by the store).
    virtual int write_row();
    DECLARE_MESSAGE_MAP()

private:
    int load_cine_bitmap(int32_t code, int bitmap);
    void load_listview_item(const cine_selectable_control& c, int flag);
    int flag_index(int32_t code) const;

    CCustomizeCineViewer* viewer_ = nullptr;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class modality_{"DEFAULT"};
    norva_string_class body_part_{"DEFAULT"};
    port::afx::CListCtrl list_;
    port::afx::CImageList images_;
    // Per selectable control, its picture's index (-1: none).
    int image_index_[CINE_SELECTABLE_CONTROLS];
};

// The tools tab (template 408): the 13 button groups, filtered by the
// viewer page's pair, dragged onto the sample panel's tool bar.
class CCustomizeCineTools : public port::afx::CDialog {
public:
    CCustomizeCineTools();

    void set_viewer(CCustomizeCineViewer* viewer) { viewer_ = viewer; }
    void set_font_and_scale(port::win::HFONT font, float scale);
    void set_modality(const char* text) { modality_ = text ? text : ""; }
    void set_body_part(const char* text) { body_part_ = text ? text : ""; }
    // Stores both and rebuilds the image list: 1.
    int set_button_details(button_details_list* descriptions, int32_t size);
    int initialize_image_list();
    void initialize_button_lists();

    port::win::BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    int OnApply() { return 1; }
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void OnSelchangeTab(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnBegindragButtonList(port::win::UINT id, port::win::NMHDR* header, port::win::LRESULT* result);

    port::afx::CListCtrl& group_list(int32_t group) { return lists_[group]; }
    port::afx::CTabCtrl& group_tabs() { return tabs_; }

protected:
    virtual int button_allowed(int32_t button_id, const char* modality, const char* body_part);
    virtual void drag_button(int32_t button_id);
    DECLARE_MESSAGE_MAP()

private:
    CCustomizeCineViewer* viewer_ = nullptr;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class modality_;
    norva_string_class body_part_;
    norva_ref_ptr<button_details_list> descriptions_;
    int32_t button_size_ = 40;
    port::afx::CImageList images_;
    port::afx::CListCtrl lists_[13];
    port::afx::CTabCtrl tabs_;
};

// The page (template 409).
class CCustomizeCineViewer : public port::afx::CPropertyPage {
public:
    CCustomizeCineViewer();
    ~CCustomizeCineViewer() override;

    void set_font_and_scale(port::win::HFONT font, float scale);
    void set_button_details(button_details_list* descriptions, int32_t size);
    void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    void set_modality(const char* text);
    void set_body_part(const char* text);
    void set_handler(main_window_base_class_nt* handler) { handler_ = handler; }
    // The sheet's change announcement: the tools' faces and lists again.
    void forward_change();

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnSetActive() override;
    port::win::BOOL OnKillActive() override;
    port::win::BOOL OnApply() override;
    void OnCancel() override;

    void show_selected_tab();
    void OnSelchangeTab(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnSelchangeModality();
    void OnSelchangeBodyPart();
    void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    // The pair's settings and cine toolbar, then the sample: 0, or -1 when
    // either cannot be read (no sample is built).
    int load_settings_and_rebuild(const norva_string_class& modality, const norva_string_class& body_part);
    void rebuild_cine_panel_from_current_settings_and_show(cine_settings_record settings);
    toolbar_dialog_class* get_panel_tools_toolbar();
    void capture_panel_tools();
    void destroy_preview_panel();

    // The user's settings object, null without one.
    virtual user_modality_class* user_modality() const;
    // 1 when the user may have the button for the pair (the rights).
    virtual int tool_allowed(int32_t button_id, const char* modality, const char* body_part);

    CCustomizeUserCine& settings_page() { return settings_; }
    CCustomizeCineTools& tools_page() { return tools_; }
    cine_panel_dialog_class_nt* sample() const { return sample_.get(); }
    norva_list_class& pending_tools() { return pending_; }
    int32_t tools_changed = 0;
    bool initialising() const { return initialising_; }
    const norva_string_class& modality() const { return modality_; }
    const norva_string_class& body_part() const { return body_part_; }

protected:
    // The next "toolbar_id": 0 with it, non-zero when the counter failed.
    virtual int next_toolbar_id(int32_t& id);
    DECLARE_MESSAGE_MAP()

private:
    void rebuild(const cine_settings_record& settings, norva_list_class& buttons);
    void select_pair();
    norva_string_class selected(int id) const;

    CCustomizeUserCine settings_;
    CCustomizeCineTools tools_;
    port::afx::CTabCtrl tabs_;
    std::unique_ptr<cine_panel_dialog_class_nt> sample_;
    main_window_base_class_nt* handler_ = nullptr;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    norva_string_class modality_{"DEFAULT"};
    norva_string_class body_part_{"DEFAULT"};
    // toolbar_button_record references: what Apply stores.
    norva_list_class pending_;
    // The cell size the pending buttons are stored at.
    int32_t pending_cell_ = 50;
    bool initialising_ = false;
};
