// The floating control panel of cine playback. Its controls come from a
// word of panel flags (cine_panel_layout.h), built when its window is made
// from the empty template 137, in rows (horizontal) or four columns
// (vertical), scaled to the configured button size. It floats over the
// images or is embedded at an edge of a screen's image area.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_refable.h"
#include "display/controller/display_internals.h"
#include "tools/cine/cine_panel_component.h"
#include "tools/cine/cine_panel_layout.h"
#include "tools/modes/embedded_dialog.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"

class cine_controller_dialog_class_nt;
class toolbar_dialog_class;

enum : int {
    CINE_PANEL_TEMPLATE = 137,
    CINE_PANEL_LABEL_ID = 100,
    CINE_PANEL_PREVIOUS_ID = 500,
    CINE_PANEL_NEXT_ID = 501,
    CINE_PANEL_HIDE_TIMER = 10127,
    CINE_PANEL_HIDE_MS = 400,
    CINE_PANEL_KEY_COLOUR = 0xFFFF00,
    CINE_PAN_REPEAT_TIMER = 11045,
    CINE_PREVIOUS_REPEAT_TIMER = 11046,
    CINE_NEXT_REPEAT_TIMER = 11047,
    CINE_PAN_REPEAT_MS = 100,
    CINE_FRAME_REPEAT_MS = 300,
    // A pan step in percent of the cell.
    CINE_PAN_STEP = 10,
};

class cine_panel_dialog_class_nt : public embedded_dialog_class_nt {
public:
    // No controller: a preview that ignores input.
    explicit cine_panel_dialog_class_nt(cine_controller_dialog_class_nt* controller);
    ~cine_panel_dialog_class_nt() override;

    // The font the panel's 8-point font is derived from.
    void set_dialog_font(port::win::HFONT font) { dialog_font_ = font; }
    // The settings the button size is read from (the controller's when unset).
    void set_internals(display_internals_loader_class* internals) { internals_ = internals; }

    void set_tools_list(button_details_list* list);
    // 0 with the tool bar's buttons appended; -1 without a tool bar.
    int get_tools_list(button_details_list* out);
    toolbar_dialog_class* get_tool_bar();
    void place_on_screen();
    void position_panel() { place_on_screen(); }
    void set_customize_mode(int flag);
    void set_tools_customising(int flag) { set_customize_mode(flag); }

    void set_play_state(bool playing) { set_state(CINE_TOOL_PLAY, playing ? 1 : 0); }
    void set_loop_state(bool loop) { set_state(CINE_TOOL_LOOP, loop ? 1 : 0); }
    void set_individual_state(bool individual) { set_state(CINE_TOOL_INDIVIDUAL, individual ? 1 : 0); }
    void set_direction_state(int state) { set_state(CINE_TOOL_DIRECTION, state); }
    void set_all_series_state(int state) { set_state(CINE_TOOL_ALL_SERIES, state); }
    int get_speed_minimum();
    int get_speed_maximum();
    void set_speed_minimum(int m);
    void set_speed_maximum(int m);
    float get_speed();
    void set_speed(float rate);
    void set_speed_marker(float rate);
    int get_frame_minimum();
    int get_frame_maximum();
    void set_frame_minimum(int m);
    void set_frame_maximum(int m);
    int get_frame_position();
    void set_frame_position(int p);
    int get_low_limit();
    int get_high_limit();
    void set_frame_page_size(int size);
    void set_series_minimum(int m);
    void set_series_maximum(int m);
    int get_series_position();
    void set_series_position(int n);
    void set_zoom_minimum(float z) { set_scaled_end(CINE_TOOL_ZOOM, z, true, false); }
    void set_zoom_maximum(float z) { set_scaled_end(CINE_TOOL_ZOOM, z, false, false); }
    void set_zoom(float z) { set_scaled(CINE_TOOL_ZOOM, z, false); }
    void set_brightness_minimum(float x) { set_scaled_end(CINE_TOOL_BRIGHTNESS, x, true, true); }
    void set_brightness_maximum(float x) { set_scaled_end(CINE_TOOL_BRIGHTNESS, x, false, true); }
    void set_brightness(float x) { set_scaled(CINE_TOOL_BRIGHTNESS, x, true); }
    void set_contrast_minimum(float x) { set_scaled_end(CINE_TOOL_CONTRAST, x, true, true); }
    void set_contrast_maximum(float x) { set_scaled_end(CINE_TOOL_CONTRAST, x, false, true); }
    void set_contrast(float x) { set_scaled(CINE_TOOL_CONTRAST, x, true); }
    void set_sharpen_level(int level);

    // Input: each answers 1 (the sliders -1 for a control they do not
    // know) and, without a controller or in customize mode, only logs.
    int OnMultibuttonDown(int tool, int state);
    int OnMultibuttonClick(int tool, int state);
    int on_slider(int id, int position, int code);
    // Enter in a value edit: the edit with the focus is committed.
    void OnOK() override;
    void OnCancel() override {}
    int commit_edit(int id);
    void update_frame_rate();
    int OnPreviousSeriesButtonClicked();
    int OnNextSeriesButtonClicked();
    int OnMultislideChangePosition(int value);
    int OnMultislideChangeLowTrim(int value);
    int OnMultislideChangeHighTrim(int value);
    void on_timer(uintptr_t id);
    int next_frame_step();
    int previous_frame_step();
    // Docked at the bottom on a high-resolution station or in the
    // horizontal layout, else at the right; never on a multiple-study
    // format; pinned while docked.
    void embed_window_now() override;
    void unembed_window_now() override;
    void hide_and_unembed() override { OnClose(); }
    void OnClose();

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    // What was built, for the panel's own handlers and its tests.
    CMultibutton* button(int tool) const;
    cine_panel_component_class* component(int tool) const;
    int get_button_size() const { return button_size_; }
    int get_panel_width() const { return panel_width_; }
    int get_panel_height() const { return panel_height_; }

    cine_controller_dialog_class_nt* controller;
    uint32_t panel_flags = CINE_PANEL_HORIZONTAL;
    int hidden = 0;
    int pinned = 1;
    int customize_mode = 0;
    int series_minimum = 0;
    int series_maximum = 0;
    int individual_series = 0;

private:
    // Logs for the handler and answers false when input must be ignored.
    bool accepts_input(const char* handler) const;
    int frame_step(bool forward);
    // The series number typed or stepped to, the one playing alone first
    // taken off the screen.
    void leave_individual_series();
    // Brightness, Contrast and Zoom as the slider moved (strictly inside
    // for the first two) and as typed.
    void scaled_slider(int tool, int position);
    void scaled_edit(int tool, double value);
    void apply_scaled(int tool, float v);
    void show_value(int tool, const char* text);
    void set_pin_highlight(bool on);

    int repeat_tool_ = 0;
    int repeat_fired_ = 0;

    void set_state(int tool, int state);
    void set_scaled_end(int tool, float value, bool minimum, bool inverted);
    void set_scaled(int tool, float value, bool inverted);
    int read_button_size();
    void load_text(const char* name, uint32_t id, const char* fallback, norva_string_class& out);
    CMultibutton* initialize_button(int tool, int face0, int face1, uint32_t string0, uint32_t string1,
                                    const char* fixed0 = nullptr, const char* fixed1 = nullptr);
    int make_button(int tool);
    int place_button(int tool, int slot, int offset);
    cine_panel_component_class* initialize_component(int tool, int kind, int options, const char* label,
                                                     int label_bitmap);
    void initialize_edit(cine_panel_component_class* c, const char* label);
    int place_component(cine_panel_component_class* c, int offset, int slot, int extra);
    cine_panel_component_class*& component_slot(int tool);

    port::win::HFONT dialog_font_{};
    port::win::HFONT panel_font_{};
    norva_ref_ptr<display_internals_loader_class> internals_;
    button_details_list tools_list_;
    bool vertical_ = false;
    bool wide_ = false;
    int button_size_ = 0;
    int slider_length_ = 0;
    int panel_width_ = 0;
    int panel_height_ = 0;
    // Children that delete themselves with their windows.
    CMultibutton* buttons_[CINE_TOOL_INDIVIDUAL + 1] = {};
    cine_panel_component_class* components_[8] = {};
    std::unique_ptr<port::afx::CButton> previous_;
    std::unique_ptr<port::afx::CButton> next_;
    std::unique_ptr<port::afx::CStatic> panning_;
    norva_ref_ptr<toolbar_dialog_class> tool_bar_;
    // The tool bar component in slot 0 at offset: its extent.
    int place_tool_bar(int offset);
    void destroy_tool_bar();
};
