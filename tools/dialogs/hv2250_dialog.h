// The quality-control tool: modes 130 "Split Study" and 131 "Segment
// Study" (buttons 2269 and 2270; Segment only for a verified study). The
// outside quality-control control is docked a quarter monitor high across
// the top of the working screen, the image area laid out below it; the user
// marks images for the operation the control has selected (a click
// toggles, Shift marks the range from the last click, the series scope the
// whole series). Each image keeps one mark slot per operation (code less
// 407) in the study model and shows its set slots on its cell; the control
// hears of every mark. When the control is done with the study it leaves
// the display and the worklist and the next study or patient follows. The
// stop gives back the format and the area and drops every mark. GUI thread
// only.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "display/controller/image_controller.h"
#include "study/study_tree.h"
#include "tools/modes/embedded_dialog.h"
#include "tools/wrappers/qc_control.h"

enum : int32_t {
    QC_DIALOG_TEMPLATE = 167,
    QC_CONTROL_ID = 1669,
    QC_SPLIT_MODE = 130,
    QC_SEGMENT_MODE = 131,
    QC_SPLIT_FEATURE = 2269,
    QC_SEGMENT_FEATURE = 2270,
    QC_MARK_SLOTS = 14,
    QC_MARK_BASE = 407,
    QC_SPLIT_FORMAT = 8,
    QC_SEGMENT_FORMAT = 19,
    QC_SCREENS = 7,
};

class hv2250_dialog_class : public embedded_dialog_class_nt {
public:
    hv2250_dialog_class();
    ~hv2250_dialog_class() override;

    port::win::BOOL OnInitDialog() override;
    // 0 started (or a Segment start on an unverified study, which does
    // nothing), -1 when the display could not be set up (given back).
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }
    // The cell's marks from its image's slots: 0, -1 without a canvas.
    int update_widget_before_display(widget_image_ref cell, image_tree_ref image) override;
    // A right click does not end the mode.
    int image_right_up(int32_t x, int32_t y, int32_t cell) override { return 1; }
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // Every cell of every screen redrawn with its marks: 0.
    int redisplay_screen();
    // The study under the pointer's screen taken and loaded: 0 or -1.
    int reset_qc_with_new_study();
    // The control's events.
    void OnEvent1Qccontrol();
    void OnAllDoneQccontrol();
    void OnClearAllQccontrol(port::win::LONG* code);
    void OnMarkAllQccontrol(port::win::LONG* code);

    // The image's slot for the code: 1 marked, 0 not (also without slots
    // or outside them).
    static int32_t mark_of(image_tree_class& image, int32_t code);

    const study_tree_ref& qc_study() const { return study; }
    int32_t get_anchor() const { return anchor; }
    int32_t get_working_screen() const { return working_screen; }

    // Whether Shift is held at a click; the station's message box (strings,
    // one button). Replaceable by tests.
    std::function<bool()> shift_held;
    std::function<void(const char* text, const char* title)> show_box;

    C_QCControl m_qc;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void OnOK() override {}
    void OnCancel() override;
    DECLARE_EVENTSINK_MAP()

private:
    // The slot written (14 made first), and the control told.
    void apply_mark(const image_tree_ref& image, int32_t code);
    // SetStudyRef and LoadStudy; a failed load says so, hides the control
    // and returns to the base mode: 0, or -1 after that.
    int load_study(const char* name);
    // The controller's cells destroyed and a new top node given it (at the
    // start): 0, or -1 when the old tree could not be destroyed (replaced all
    // the same).
    int renew_cells(image_controller_class* c);
    // The image area given back, tracking and pop-ups resumed.
    void give_back_area();

    study_tree_ref study;
    int32_t study_ref = 0;
    int32_t anchor = -1;
    int32_t mark_value = 1;
    int32_t working_screen = 0;
    std::array<int32_t, QC_SCREENS> saved_format{};
    int32_t saved_study_mode = -1;
    int32_t saved_toggle = 0;
    int32_t saved_area_y = 0;
    int32_t saved_area_height = 0;
    bool area_taken = false;
};

// Makes the window's object at start-up (its window at the first start)
// and enters its keys: 0 or -1.
int make_hv2250_dialog(port::afx::CWnd* parent);
