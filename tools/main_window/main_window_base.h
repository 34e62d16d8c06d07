// The toolbar layer of the main window: every toolbar of the station's
// screens (a patient info bar per screen, the user's modality toolbars with
// one main toolbar copy per screen, the screen-format toolbars and the
// combined context toolbar of a study of several modalities), the shared
// button descriptions, button states kept alike on every toolbar, the
// labels of the info bars, and the status bar along the bottom. The
// program's main window derives from it. GUI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_string.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/main_window/status_bar.h"
#include "tools/toolbars/toolbar_dialog.h"

class study_tree_class;
class user_modality_class;
struct modality_toolbar_entry;

enum {
    MAIN_WINDOW_TOOLBARS = 80,
    MAIN_WINDOW_MAX_SCREENS = 5,
    // The screen-format buttons' ids are the format numbers above this.
    SCREEN_FORMAT_BUTTON_BASE = 2800,
    SCREEN_FORMAT_TOOLBAR_ID = 9001,
    SCREEN_FORMAT_MAX_BUTTONS = 10,
    COMBINED_CONTEXT_TOOLBAR_ID = 99999,
    PIN_UNPINNED_BITMAP = 248,
    PIN_PINNED_BITMAP = 247,
    PIN_SIZE = 20,
    // The feature menu's mode.
    FEATURE_MENU_MODE = 13,
};

class screen_format_entry;
// A new size x size picture of a screen format for its button: the face the
// program installs (the layouts drawn by the output library, above this
// one), else the description as text.
port::win::HBITMAP draw_screen_format_bitmap(const screen_format_entry& format, int32_t size,
                                             const norva_string_class& description);
typedef port::win::HBITMAP (*screen_format_face_maker)(int32_t screens, int32_t format, int32_t width,
                                                       int32_t height);
void set_screen_format_face_maker(screen_format_face_maker maker);

// The program's one list of feature-button descriptions.
norva_ref_ptr<button_details_list>& global_button_details();

// Its owner deletes it: the toolbars' counted references to their handler
// never do.
class main_window_base_class_nt : public main_window_handler_class {
public:
    main_window_base_class_nt(port::win::UINT template_id, port::afx::CWnd* parent);
    ~main_window_base_class_nt() override;

    // --- button states (feature 0: -1, else 0) ---
    virtual int set_button_state_everywhere(int32_t id, int32_t state);
    virtual int set_button_state_on_screen(int32_t screen, int32_t id, int32_t state);
    // The first record of the screen's info bar, else of its modality
    // toolbars; no toolbar with the button: the image controller's state.
    virtual int get_button_state_on_screen(int32_t screen, int32_t id, int32_t& state);
    virtual int set_button_visible_on_screen(int32_t screen, int32_t id, int32_t flag);
    virtual int set_button_visible_everywhere(int32_t id, int32_t flag);
    virtual int set_button_enabled_everywhere(int32_t id, int32_t flag);
    virtual int set_button_enabled_on_screen(int32_t screen, int32_t id, int32_t flag);
    // On the main toolbar of the screen's selected study: 0, or -1 without
    // a study or a main toolbar.
    virtual int set_main_toolbar_button_state(int32_t screen, int32_t id, int32_t state);
    virtual int get_main_toolbar_button_state(int32_t screen, int32_t id, int32_t& state);
    virtual int set_main_toolbar_button_enabled(int32_t screen, int32_t id, int32_t flag);
    virtual int get_main_toolbar_button_enabled(int32_t screen, int32_t id, int32_t& flag);
    // --- showing ---
    // 0, or -1 when no toolbar is available.
    virtual int show_main_toolbar(int32_t screen, int32_t flag);
    virtual int show_context_toolbar();
    virtual int show_info_bar(int32_t screen, int32_t flag);
    virtual int show_screen_format_toolbar(int32_t screen, int32_t flag);
    virtual int show_indicator(int32_t kind, const char* text);
    virtual int hide_indicator(int32_t kind);
    virtual int reserved_slot_1() { return 0; }
    // The button window of the screen's info bar, else of the first modality
    // toolbar of that screen that has one; null when none.
    virtual port::afx::CWnd* get_toolbar_control(int32_t screen, int32_t control_id);
    virtual int reserved_slot_2() { return 0; }
    virtual int refresh_all_button_faces(int32_t group);

    // The same under the names other subsystems use.
    int set_toolbar_button_state(int32_t id, int32_t state) { return set_button_state_everywhere(id, state); }
    int enable_button_on_all_toolbars(int32_t id, int32_t flag) { return set_button_enabled_everywhere(id, flag); }
    int enable_feature_button(int32_t id, int32_t flag) { return set_button_enabled_everywhere(id, flag); }
    int enable_button_on_screen(int32_t screen, int32_t id, int32_t flag) {
        return set_button_enabled_on_screen(screen, id, flag);
    }
    int show_patient_infobar(int32_t screen, int32_t flag) { return show_info_bar(screen, flag); }
    // The context toolbars after a change of the user's settings.
    int update_toolbars() { return show_context_toolbar(); }

    // --- building ---
    // Faces scaled to size (cyan to the button face, a failing face from the
    // last that loaded in light grey) and labels from the language texts. 0.
    int load_button_details(int32_t size, button_details_list& descriptions);
    // One description per screen format (id format + 2800): 1, or 0.
    int create_button_details_from_screen_format_details(int32_t size);
    int create_modality_toolbars();
    // 0, or -1 (80 groups or more, a group that cannot be read).
    int create_screen_format_toolbars();
    // The user's toolbars once he is set up (1167, a login or a display
    // without one): his toolbar store, with "system"'s lent for every key
    // he has none of, then the screen-format descriptions, the modality and
    // the screen-format toolbars. 0, or -1 without settings or a store.
    int load_user_toolbars();
    // A description (group 4096) for each of the user's wizards outside the
    // study set-up and unlisted groups, replacing the last user's: the
    // number described.
    int32_t add_wizard_button_details();

    // --- lookups ---
    toolbar_dialog_class* find_modality_toolbar(const norva_string_class& modality,
                                                const norva_string_class& body_part, int32_t screen, int32_t type);
    // The pair's, else (modality, DEFAULT), else (DEFAULT, DEFAULT).
    toolbar_dialog_class* get_available_modality_toolbar(const norva_string_class& modality,
                                                         const norva_string_class& body_part, int32_t screen,
                                                         int32_t type);
    toolbar_dialog_class* get_modality_toolbar(int32_t screen, int32_t study_selector, int32_t type);
    toolbar_dialog_class* get_screen_format_toolbar(const norva_string_class& modality,
                                                    const norva_string_class& body_part);
    modality_toolbar_entry* get_screen_format_toolbar_key(const norva_string_class& modality,
                                                          const norva_string_class& body_part);

    // --- showing at the mouse, enabling ---
    int display_context_toolbar(int32_t screen, int32_t study_selector);
    // The combined context toolbar for a study-modality text of several
    // two-letter codes: each code's context toolbar in turn, later buttons
    // moved to free cells, duplicates refused. 1 when built, 0 when the
    // text is the one it was built for.
    int build_combined_context_toolbar(const char* text, const norva_string_class& body_part);
    int enable_toolbars(int32_t flag);

    // --- customising ---
    // 1; -1 when it cannot be stored (nothing of it kept in memory then)
    // or when 80 toolbars are made already. A toolbar lent by "system" is
    // stored as the user's own under a new "toolbar_id" (given to the
    // caller's toolbar too).
    int update_modality_toolbar(const norva_string_class& modality, const norva_string_class& body_part,
                                int32_t type, toolbar_dialog_class& toolbar);
    // 1, or -1 (no key, a format or the group that cannot be stored).
    int update_screen_format_toolbar(const norva_string_class& modality, const norva_string_class& body_part,
                                     toolbar_dialog_class& toolbar);

    // --- texts ---
    // The text into the control of the screen's info bar (fit 1: the
    // largest bold font, from 60 points down, in which the text as the
    // control draws it fits the control across and down) and of every
    // modality toolbar. 0, or -1 for control id 0.
    int set_label_text(int32_t screen, int32_t control_id, const char* text, int32_t fit);

    // --- the status bar ---
    int clear_image_panes();
    int set_auto_hide(int32_t flag);
    int clear_pixel_value_pane();
    CDlgStatusBar& status_bar() { return status_bar_; }
    // The status bar's window along the bottom, laid out for the screens,
    // and the display's messages it follows handed on to it (the window
    // joins the router for them): 0, or -1.
    int create_status_bar();
    // The patient info bars' windows: a child toolbar along the top of each
    // screen, its labels and buttons the screen updater's. 0, or -1.
    int create_info_bars();
    // The patient and study labels (3001 to 3006) of each screen's info bar
    // where info_bar_label_rect puts them, owned by this window; they tell
    // it of clicks. 0, or -1.
    int create_info_bar_labels();
    // An info bar's width on a screen that wide: a third of it, at least
    // 360 pixels (never more than the screen).
    static int32_t info_bar_width_for(int32_t screen_width);
    // Where label id (3001 to 3006) lies in an info bar's client area of
    // that size: two rows, the patient's (name 3006, ID 3001, counter 3004)
    // over the study's (date and time 3003, accession 3002, counter 3005),
    // the counters in a narrow column on the right. Empty for other ids.
    static port::win::RECT info_bar_label_rect(int32_t id, int32_t width, int32_t height);
    // The screens' image areas below their info bars (shown or hidden: a
    // bar shown later never covers an image) and above the status bar.
    int layout_screens() override;
    // A change of the user's settings reaches the toolbars.
    int announce_change(int32_t change_code) override;

    // The controller's button slots reach this window (until it goes).
    void install_controller_hooks();

    // The study-modality text of the combined context toolbar; the bars.
    const norva_string_class& combined_modalities() const { return combined_modalities_; }
    toolbar_dialog_class& combined_context_toolbar() { return *combined_; }
    toolbar_dialog_class& info_bar(int32_t screen) { return *info_bars_[screen]; }
    toolbar_dialog_class& modality_toolbar(int32_t i) { return *modality_toolbars_[i]; }
    int32_t modality_toolbar_count() const { return modality_toolbar_count_; }
    toolbar_dialog_class& screen_format_toolbar(int32_t i) { return *screen_format_toolbars_[i]; }
    int32_t screen_format_toolbar_count() const { return screen_format_toolbar_count_; }
    button_details_list& screen_format_descriptions() { return *screen_format_descriptions_; }
    toolbar_dialog_class* current_main_toolbar(int32_t screen) const { return current_main_[screen]; }
    toolbar_dialog_class* current_context_toolbar(int32_t screen) const { return current_context_[screen]; }
    // The font set_label_text made for a control; null when none.
    port::win::HFONT fitted_font(port::afx::CWnd* control) const;

    // The settings the toolbars come from (the controller's when not set;
    // the caller keeps them).
    void set_user_modality(user_modality_class* settings) { user_modality_ = settings; }
    user_modality_class* user_modality() const;
    // The screens the toolbars serve (the station's when not set).
    int32_t screen_count() const;

    // --- feature buttons ---
    // A display-state button's click sets the controller's state, else the
    // handler's road (a tool's mode).
    int handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t feature,
                                       int32_t state) override;
    // The display states of the state buttons: 2011 (corner texts), 2024
    // (markup) and 2097 (remaining series, which also announces 1195) on
    // the screen, 2164, 2194, 2226 and 2251 for the station; the screens
    // shown again and the button alike on every toolbar. 1, or 0 for
    // another feature.
    int set_display_state_for_button(int32_t screen, int32_t feature, int32_t state);
    // Select screen format (2060) shows the screen's format toolbar at the
    // mouse; one of its formats (2800 + format) shows on the toolbar's
    // screen, and the toolbar goes. 1, or 0 for another feature.
    int handle_screen_format_button(int32_t screen, int32_t feature);
    // A right click on an image cell in the base mode (no tool ends) brings
    // the context toolbar of the cell's screen to the mouse; then the
    // tools hear of the click.
    int handle_right_up_image(int32_t unused, int32_t x, int32_t y, int32_t cell) override;
    // A pop-up of every feature of the shared descriptions, one sub-menu per
    // button group holding any (All tools: all but wizard-only buttons;
    // never a group mask of -1), items in description order under their
    // labels, commands their ids; the caller destroys it. Null when no
    // feature is described.
    port::win::HMENU build_feature_menu();
    // The feature menu at the mouse; a choice acts as a click on its button
    // on the screen (its next state): 1 when a feature was chosen, else 0.
    virtual int show_feature_menu(int32_t screen);

protected:
    // Whether Ctrl without Shift is held (a seam for the tests).
    virtual bool feature_menu_keys() const;
    // Runs the menu at the mouse: the command chosen, 0 for none (a seam
    // for the tests).
    virtual int32_t track_feature_menu(port::win::HMENU menu);
    // The user may use the mode on the study (the program's rights).
    virtual int may_use_mode(int32_t mode, study_tree_class* study);

private:
    // The toolbars on a screen (or all, screen -1), optionally with the
    // combined one: each visited once.
    template <class F>
    void each_toolbar(int32_t screen, bool combined, F f);
    void apply_toolbar_settings(toolbar_dialog_class& t, int32_t type);
    void apply_combined_settings();
    void place_main_copy(toolbar_dialog_class& t, int32_t screen);
    int32_t info_bar_width(int32_t screen) const;
    int32_t standard_size() const;
    void release_screen_format_descriptions();
    // The status bar along the bottom of the client area, its panes laid
    // out for the screens: the bar's top.
    int32_t place_status_bar();

    norva_ref_ptr<toolbar_dialog_class> info_bars_[MAIN_WINDOW_MAX_SCREENS];
    toolbar_dialog_class* current_main_[MAIN_WINDOW_MAX_SCREENS] = {};
    toolbar_dialog_class* current_context_[MAIN_WINDOW_MAX_SCREENS] = {};
    norva_ref_ptr<toolbar_dialog_class> combined_;
    norva_string_class combined_modalities_;
    norva_ref_ptr<toolbar_dialog_class> modality_toolbars_[MAIN_WINDOW_TOOLBARS];
    int32_t modality_toolbar_count_ = 0;
    norva_ref_ptr<toolbar_dialog_class> screen_format_toolbars_[MAIN_WINDOW_TOOLBARS];
    int32_t screen_format_toolbar_count_ = 0;
    std::unique_ptr<modality_toolbar_entry[]> screen_format_keys_;
    norva_ref_ptr<button_details_list> screen_format_descriptions_;
    port::win::HBITMAP pin_bitmaps_[2];
    std::map<uint32_t, port::win::HFONT> fitted_fonts_;
    std::vector<std::unique_ptr<port::afx::CWnd>> info_bar_labels_;
    // Not owned.
    user_modality_class* user_modality_ = nullptr;
    CDlgStatusBar status_bar_;
};

// The program's main window as the toolbar layer; null when none.
main_window_base_class_nt* the_main_window_base();
