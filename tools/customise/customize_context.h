// The customisation sheet's toolbar page: for one modality and body part at
// a time the user edits copies of his context and top toolbars, shown
// beside the page in customisation mode, dragging buttons onto them from
// the 13 group lists; Apply stores the edited copies through the main
// window. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/image_list.h"
#include "port/afx/list_ctrl.h"
#include "port/afx/app.h"
#include "port/afx/sheet.h"
#include "port/afx/tab_ctrl.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/toolbar_dialog.h"

class main_window_base_class_nt;

enum {
    CUSTOMIZE_CONTEXT_TEMPLATE = 121,
    CUSTOMIZE_MODALITY_LIST = 10013,
    CUSTOMIZE_BODY_PART_LIST = 10006,
    CUSTOMIZE_MODALITY_FRAME = 10021,
    CUSTOMIZE_BODY_PART_FRAME = 10020,
    CUSTOMIZE_GROUP_TABS = 10008,
    CUSTOMIZE_MAIN_FRAME = 1032,
    CUSTOMIZE_COPY_MAIN = 1023,
    CUSTOMIZE_PASTE_MAIN = 1026,
    CUSTOMIZE_MAIN_DEFAULT = 1028,
    CUSTOMIZE_CONTEXT_FRAME = 1040,
    CUSTOMIZE_COPY_CONTEXT = 1034,
    CUSTOMIZE_PASTE_CONTEXT = 1039,
    CUSTOMIZE_CONTEXT_DEFAULT = 1030,
    // The longest list texts kept.
    CUSTOMIZE_MODALITY_TEXT_MAX = 255,
    CUSTOMIZE_BODY_PART_TEXT_MAX = 31999,
    // The face of a button without one, from the graphics library.
    CUSTOMIZE_MISSING_FACE = 249,
};

// Cuts a comma-separated list text to at most max characters, ending on a
// whole name (the comma before a cut name goes too).
norva_string_class customize_cut_list(const char* text, size_t max);
// The names of a comma-separated list text, in order (empty names kept out).
std::vector<std::string> customize_split_list(const char* text);
// Selects in a drop-down list the first item beginning with the name (any
// case), else the first beginning with "DEFAULT", else the first: the index
// or -1 for an empty list.
int customize_select_name(port::win::HWND combo, const char* name);
// The text of a drop-down list's item at; empty past its items.
std::string customize_item_text(port::win::HWND combo, int at);
// The text of the selected item of the page's drop-down list id; empty
// with none selected or no such list.
norva_string_class customize_selected_text(const port::afx::CWnd& page, int id);

// The modality and body part chooser of the profile pages: body parts are
// disabled when the user's profile keeps modalities alone (DEFAULT taken).
bool customize_body_part_disabled();
// Lays the chooser out: with body parts disabled, the body part's list and
// frame (and the also_hidden controls) hidden and the modality's frame and
// list stretched to where the body part's ended; else all shown and the
// modality's ending before the body part's frame.
void customize_lay_out_chooser(port::afx::CWnd& page, bool body_part_disabled, std::initializer_list<int> also_hidden);

// The image list of the descriptions' faces at the size (the list face
// before the state-0 face when list_face), bitmap 249 for a button without
// one: 1, or 0 when a face failed (logged under name; the later buttons get
// none).
int customize_fill_image_list(port::afx::CImageList& images, button_details_list* descriptions, int32_t size,
                              bool list_face, const char* name);
// The 13 group lists (BUTTON_GROUP_COUNT of them) emptied and filled with
// the described buttons for which allowed answers 1.
void customize_fill_group_lists(port::afx::CListCtrl* lists, button_details_list* descriptions,
                                const std::function<int(int32_t)>& allowed, const char* name);
// Drags a button id with the toolbars' payload, copy alone.
void customize_drag_button(int32_t button_id, const char* name);

// The toolbars of one kind (context or top) the page is editing: kept
// entries 0 to count - 1 and the scratch slot count, which becomes kept
// once its toolbar is modified. The set grows as needed.
struct toolbar_key_entry {
    norva_ref_ptr<toolbar_dialog_class> toolbar{new toolbar_dialog_class};
    int32_t toolbar_id = 0;
    norva_string_class modality;
    norva_string_class body_part;
    // 0 after the counter failed to give the slot a new id: such a slot is
    // never kept or stored.
    int32_t usable = 1;
};
struct customize_working_set {
    std::vector<toolbar_key_entry> entries;
    int32_t count = 0;
    int32_t current = 0;
    // The main window's toolbar the scratch slot was last copied from.
    toolbar_dialog_class* source = nullptr;
    norva_ref_ptr<toolbar_dialog_class> clipboard{new toolbar_dialog_class};
    int32_t clipboard_valid = 0;

    toolbar_key_entry& slot(int32_t i);
    toolbar_dialog_class* current_toolbar();
    // The scratch slot kept when its toolbar was modified.
    void keep_scratch();
};

class CCustomizeContext : public port::afx::CPropertyPage {
    DECLARE_DYNCREATE(CCustomizeContext)
public:
    explicit CCustomizeContext(int unused = 0);
    ~CCustomizeContext() override;

    // --- what the sheet hands over before the window exists ---
    void set_font_and_scale(port::win::HFONT font, float scale);
    virtual void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    // Stores both and rebuilds the image list: 1.
    int set_button_details(button_details_list* descriptions, int32_t size);
    void set_current_modality(const char* text) { current_modality_ = text ? text : ""; }
    void set_current_body_part(const char* text) { current_body_part_ = text ? text : ""; }
    void set_handler(main_window_base_class_nt* handler) { handler_ = handler; }
    void set_screen(int32_t screen) { screen_ = screen; }
    // The button's enabled flag on every kept working toolbar and valid
    // clipboard toolbar: 0, or -1 for id 0.
    int set_button_enabled(int32_t button_id, int32_t enabled);
    // Redraws every button of the working and clipboard toolbars showing
    // the wizard (its id): 0.
    int redraw_wizard_buttons(int32_t wizard_id, int32_t erase);

    // --- the page's work ---
    // 1 with both toolbars of the chosen pair in place and editable; 0 when
    // none is found or a copy has no window; -1 when no new id was had.
    int SetupModifiedToolbar();
    // 1, or 0 when a face failed (the buttons after it get none).
    int initialize_image_list();
    void initialize_button_lists();
    void place_and_show_toolbar(toolbar_dialog_class* toolbar);
    void apply_change_code(int32_t code);

    // --- events ---
    void OnSelchangeCombo();
    void OnSelchangeTab(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnBegindragButtonList(port::win::UINT id, port::win::NMHDR* header, port::win::LRESULT* result);
    void OnCopyMainToolbar();
    void OnPasteMainToolbar();
    void OnMainToolbarDefault();
    void OnCopyContextToolbar();
    void OnPasteContextToolbar();
    void OnContextToolbarDefault();
    void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    // A working toolbar the user edited (the sheet hands its word on): Apply enabled.
    port::win::LRESULT OnToolbarEdited(port::win::WPARAM w, port::win::LPARAM l);

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnApply() override;
    void OnCancel() override;
    port::win::BOOL OnSetActive() override;
    port::win::BOOL OnKillActive() override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    // For the sheet and the tests.
    customize_working_set& context_set() { return context_; }
    customize_working_set& main_set() { return main_; }
    port::afx::CListCtrl& group_list(int32_t group) { return lists_[group]; }
    port::afx::CTabCtrl& group_tabs() { return tabs_; }
    int32_t tab_group(int32_t tab) const { return tab >= 0 && tab < BUTTON_GROUP_COUNT ? tab_groups_[tab] : -1; }
    port::afx::CImageList& image_list() { return images_; }
    const norva_string_class& modality_list_text() const { return modality_list_; }
    const norva_string_class& body_part_list_text() const { return body_part_list_; }
    const norva_string_class& current_modality() const { return current_modality_; }
    const norva_string_class& current_body_part() const { return current_body_part_; }
    const port::win::RECT& page_rect() const { return page_rect_; }

protected:
    // 1 when the user may have the button for the pair (the rights).
    virtual int button_allowed(int32_t button_id, const char* modality, const char* body_part);
    // The next "toolbar_id": 0 with it, non-zero when the counter failed.
    virtual int next_toolbar_id(int32_t& id);
    // Tells the user his toolbar of the pair could not be stored.
    virtual void report_store_failure(const char* modality, const char* body_part);
    // Starts the drag of a button id from the lists (copy alone).
    virtual void drag_button(int32_t button_id);
    // Stores an edited toolbar through the main window: 1, else a failure.
    virtual int store_toolbar(const norva_string_class& modality, const norva_string_class& body_part, int32_t type,
                              toolbar_dialog_class& toolbar);
    DECLARE_MESSAGE_MAP()

private:
    int setup_kind(customize_working_set& set, int32_t type, const char* modality, const char* body_part,
                   int32_t screen, bool renames);
    void end_editing(customize_working_set& set, bool unpin);
    int store_kind(customize_working_set& set, int32_t type);
    void paste(customize_working_set& set, bool beside);
    void use_default(customize_working_set& set, int32_t type, int32_t button);
    void show_current_list();
    void fit_lists_under_tabs();
    void lay_out_lists_for_profile();
    norva_string_class selected_text(int id);

    port::win::HFONT font_{};
    float scale_ = 1.0f;
    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    norva_string_class current_modality_;
    norva_string_class current_body_part_;
    norva_ref_ptr<button_details_list> descriptions_;
    int32_t button_size_ = 40;
    main_window_base_class_nt* handler_ = nullptr;
    int32_t screen_ = 0;
    port::win::RECT page_rect_{};
    int32_t tab_groups_[BUTTON_GROUP_COUNT] = {};
    customize_working_set context_;
    customize_working_set main_;
    port::afx::CImageList images_;
    port::afx::CListCtrl lists_[BUTTON_GROUP_COUNT];
    port::afx::CTabCtrl tabs_;
};
