// The rounds schedule window (template 147): the outside schedule control,
// handed the station's values, onto which the user drags images. Mode 80
// (button 2211) drags the image's study ("WORKLIST~DISPLAY~" + its UID),
// mode 126 (button 2261) a snapshot of its patient ("SNAPSHOT~" + the
// snapshot's document), what the snapshot holds asked when the mode starts.
// Made once by the main window's table, not in the Vantrel edition.
#pragma once
#include <memory>
#include <string>

#include "reports/teaching/teaching_drag.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/rond_control.h"

enum : int32_t {
    ROND_TEMPLATE = 147,
    ROND_STUDY_MODE = 80,
    ROND_SNAPSHOT_MODE = 126,
    ROND_SNAPSHOT_BUTTON = 2261,
};

class rond_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = ROND_TEMPLATE, IDC_ROND = 1074 };
    rond_dialog_class();
    ~rond_dialog_class() override;

    port::win::BOOL OnInitDialog() override;
    // The object goes with its window (the main window's makers).
    void set_owned_by_window() { owned_by_window_ = true; }
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    // A press on a cell drags its text: 1.
    int image_left_down(int32_t x, int32_t y, int32_t cell) override;

    // The cell's drag text: 0, or -1 (logged).
    int get_drag_bstr(std::u16string& out, const widget_image_ref& cell);
    // The drag of the cell's text until it ends: 0, or -1.
    int start_drag_drop(const widget_image_ref& cell);

    // What a snapshot drag holds (SNAPSHOT_CONTENT_ flags).
    int32_t content_flags() const { return content_flags_; }
    void set_content_flags(int32_t flags) { content_flags_ = flags; }

    void OnRondUnloadRondControl();
    void OnIgnoredRondEvent(port::win::LONG, port::win::LONG, port::win::LONG, port::win::LONG) {}

    C_rond m_rond;

protected:
    // The snapshot options, as the user answers them: 1 OK, 0 Cancel.
    virtual int ask_options(int32_t& flags);
    // The drag itself; tests keep the text instead.
    virtual int run_drag(const std::u16string& text);

    void DoDataExchange(port::afx::CDataExchange* dx) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    DECLARE_EVENTSINK_MAP()

private:
    bool owned_by_window_ = false;
    void place_control(int width, int height);
    // Update form 6: the window made again from its template.
    void recreate_window();

    int32_t content_flags_ = 0;
    drag_payload_log_target drop_target_{"rond_dialog_class::placeholder"};
};

// The window made under parent and its keys entered: 0 or -1 (logged).
int make_rond_dialog(port::afx::CWnd* parent);
