// The print tool, operating mode 9: a click on an image cell shows the
// dialog on that cell's screen with the scope (the image, the study's
// selected images, the series, the study), saved settings and scouts, and
// the printers and layouts the print component answers for the job's
// monochrome and colour images; Print hands the component the job (layout
// XML per image, or archive references with saved settings) and prints it.
// The two wizard steps "print" and "print_no_prompt" drive the same dialog.
// GUI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "port/afx/afx.h"
#include "port/com/dispatch.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { PRINT_MODE = 9, PRINT_TEMPLATE = 135 };
enum print_scope : int { PRINT_SCOPE_NONE = -1, PRINT_SCOPE_IMAGE = 0, PRINT_SCOPE_SELECTED = 1, PRINT_SCOPE_SERIES = 2,
                         PRINT_SCOPE_STUDY = 3 };

class print_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = PRINT_TEMPLATE };
    print_dialog_class();
    ~print_dialog_class() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int register_wizard_actions() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    int do_print();
    int process_series_xml_printing(const series_tree_ref& series);
    int print_series_scout(const series_tree_ref& series);
    int update_read_only_edit_boxes();
    void enable_image_selection();
    void draw_box_around_image_or_series(widget_image_ref cell);

    int automate_print_setup(int32_t scope, int32_t use_saved, const image_tree_ref& image,
                             const widget_image_ref& cell);
    int automate_print(int32_t scope, int32_t use_saved, const image_tree_ref& image, const widget_image_ref& cell);
    int automate_print_no_prompt(int32_t scope, int32_t use_saved, const image_tree_ref& image,
                                 const widget_image_ref& cell);

    // Lets the component go and the controller back to its base mode.
    port::win::BOOL DestroyWindow() override;
    // The buttons' clicks, as the multibuttons post them (control id).
    void on_multibutton_click(int32_t control);

    int m_scope = PRINT_SCOPE_SERIES;
    char m_mode[32] = "SIMPLE";
    int m_use_saved_settings = 0;
    int m_print_scout = 1;
    int m_scout_default_series = 1;
    int m_scout_default_image = 0;
    port::com::ref<port::com::dispatch> m_print_component;
    widget_image_ref m_selected_widget;
    int32_t m_selected_screen = 0;
    study_tree_ref m_study;
    series_tree_ref m_series;
    image_tree_ref m_image;
    norva_string_class m_xml_text;
    // The monochrome and colour counts the boxes show.
    int32_t m_monochrome_count = 0, m_colour_count = 0;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose();
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    void OnRadioButton();
    port::win::LRESULT OnMultibutton(port::win::WPARAM control, port::win::LPARAM state);
    port::win::LRESULT on_display_rebuild(shell_word* words, int count);
    port::win::LRESULT OnRefreshPrinters(shell_word* words, int count);
    DECLARE_MESSAGE_MAP()

private:
    // One call on the component; false (logged) when it fails. Without a
    // component nothing happens and the answer is true.
    bool call(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
              port::com::variant* result = nullptr);
    bool call_text(port::win::DISPID id, const char* text);
    // The element of one image handed over; false when it cannot be made.
    bool hand_over_element(const image_tree_ref& image, int32_t localizer);
    void record_print_step();
    void leave_mode(const char* name);
    void release_selection();
};

class print_wizard_class : public wizard_step<print_wizard_class, wizard_change_enumerated_class> {
public:
    print_wizard_class(int32_t scope = 0, int32_t use_saved = 0);
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
    // The class-wide step type id: -1 until the action is registered.
    static int32_t get_step_type_id() { return action_id; }
    static void set_step_type_id(int32_t id) { action_id = id; }
};

class print_no_prompt_wizard_class
    : public wizard_step<print_no_prompt_wizard_class, wizard_change_enumerated_class> {
public:
    print_no_prompt_wizard_class(int32_t scope = 0, int32_t use_saved = 0);
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
    // The class-wide step type id: -1 until the action is registered.
    static int32_t get_step_type_id() { return action_id; }
    static void set_step_type_id(int32_t id) { action_id = id; }
};

// The two actions with the wizard master: 0 or -1.
int register_print_wizard_actions();

// Makes the tool at start-up, a window of the main window, and enters its
// keys into the controller-mode map: 0 or -1.
int make_print_dialog(port::afx::CWnd* parent);
