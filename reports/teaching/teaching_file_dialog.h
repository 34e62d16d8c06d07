// The teaching-file tool (mode 158, button 2313, template 213): the outside
// teaching-file control in a window of its own, onto which the user drags
// from an image cell what the radio buttons choose: the image, its series,
// its study, or every selected image of the screen, named by their UIDs
// ("Display+Image~Finder~" + the UIDs joined by "\" ...). Made once by the
// main window's table.
#pragma once
#include <string>

#include "base/norva_string.h"
#include "port/afx/ctrls.h"
#include "reports/teaching/teaching_drag.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/teaching_file_control.h"

enum : int32_t {
    TEACHING_FILE_TEMPLATE = 213,
    TEACHING_FILE_MODE = 158,
    TEACHING_FILE_BUTTON = 2313,
};

class teaching_file_dialog_class_nt : public base_controller_mode_dialog_class {
public:
    enum {
        IDD = TEACHING_FILE_TEMPLATE,
        IDC_IMAGE = 1787,
        IDC_SERIES = 1788,
        IDC_STUDY = 1789,
        IDC_CONTROL = 1791,
        IDC_SELECTED = 1792,
    };
    teaching_file_dialog_class_nt();
    ~teaching_file_dialog_class_nt() override;

    port::win::BOOL OnInitDialog() override;
    // The object goes with its window (the main window's makers).
    void set_owned_by_window() { owned_by_window_ = true; }
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int image_left_up(int32_t, int32_t, int32_t) override { return 1; }
    // A press on a cell drags what the buttons choose: 1, 0 (nothing to
    // drag) or -1.
    int image_left_down(int32_t x, int32_t y, int32_t cell) override;
    int image_middle_up(int32_t, int32_t, int32_t) override { return 1; }
    int image_mouse_move(int32_t, int32_t, int32_t) override { return 1; }

    void close_teaching_file();
    void resize_control(int width, int height);

    // The cell's drag text by the checked button: 0 (with the text), 1 when
    // nothing is to be dragged, or -1 (logged).
    int drag_text(const widget_image_ref& cell, int32_t screen, std::string& out);

    C_teaching_file_ctl m_control;
    port::afx::CButton m_image, m_series, m_study, m_selected;

protected:
    // The drag itself; tests keep the text instead.
    virtual int run_drag(const std::u16string& text);
    // The screen under the pointer, as the main window last saw it.
    virtual int32_t pointer_screen();

    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override { close_teaching_file(); }
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    bool owned_by_window_ = false;
    int OnUpdateForm(int32_t code);

    widget_image_ref drag_source_;
    study_tree_ref study_;
    series_tree_ref series_;
    image_tree_ref image_;
    norva_string_class user_id_;
    drag_payload_log_target drop_target_{"teaching_file_dialog_class_nt::placeholder"};
};

// The window made under parent and its keys entered: 0 or -1 (logged).
int make_teaching_file_dialog(port::afx::CWnd* parent);
