// The graphical lookup-table tool, operating mode 137: a click on an image
// hands the outside curve control (control 1684 of template 171) the
// image's stored curve and its stored and current windows, and shows the
// window on the clicked screen; each change the user makes in the graph
// comes back as event 2 and is applied to that one image (its curve and,
// where it holds a curve, its window). Event 1 ends the tool. Replayed as the
// "DR_window_level_tool" step, which opens the window on the first image of
// each series.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/presentation/presentation_record.h"
#include "port/afx/afx.h"
#include "port/afx/dispatch.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"
#include "tools/wrappers/lut_control.h"

enum {
    LUT_DIALOG_MODE = 137,
    LUT_DIALOG_FEATURE = 2276,
    LUT_DIALOG_TEMPLATE = 171,
    LUT_CONTROL_ID = 1684,
    // The longest curve name kept, in bytes.
    LUT_NAME_BYTES = 99,
};

extern const char LUT_DIALOG_NAME[];

// The curve as the control takes it: "%f,%f," per point, the last comma cut.
std::string lut_points_text(const float* x, const float* y, uint32_t count);
// The points of a text of comma-separated numbers, x and y alternating (an
// odd last token dropped): 0, or -1 when the buffers cannot be had.
int lut_parse_points(const std::string& text, std::vector<float>& x, std::vector<float>& y);
// The low byte of each of the first length characters (fewer when the text
// is shorter; none for null).
std::string lut_low_bytes(const char16_t* text, long length);
// A graph change's curve into the current record: a table without a curve
// is replaced by a new empty one first, and one shared with the stored
// record is replaced only by an accepted curve. point_count is the points
// read. 0, or -1 when the curve is refused (the table as said).
int lut_store_curve(presentation_lut_class& record, const presentation_lut_class* stored, const std::string& name,
                    const std::string& points, int32_t& point_count);
// A window (centre and width as fractions) as the control's (high, low).
void lut_window_texts(float centre, float width, std::string& high, std::string& low);

class lut_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = LUT_DIALOG_TEMPLATE };
    lut_dialog_class();
    ~lut_dialog_class() override;

    port::win::BOOL OnInitDialog() override;
    int register_wizard_actions() override;
    // The window hidden and the clicked cell let go.
    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The clicked image into the control, the window shown: 0 or -1 (logged).
    int shared_step(int32_t uid);
    int automate_DR_window_level_tool(widget_series_ref series);

    void OnAllDone();
    void OnGraphChange(port::win::BSTR* name, port::win::LONG* name_length, port::win::BSTR* high,
                       port::win::LONG* high_length, port::win::BSTR* low, port::win::LONG* low_length,
                       port::win::LONG* curve_flag, port::win::BSTR* points, port::win::LONG* points_length);
    // The same with the texts as 8-bit strings.
    void apply_graph_change(const std::string& name, const std::string& high, const std::string& low,
                            int32_t curve_flag, const std::string& points);
    void OnClose();

    C_LutControl& graph_control() { return graph_; }
    const image_tree_ref& image() const { return image_; }
    const widget_image_ref& widget_image() const { return widget_image_; }
    int32_t point_count = 0;
    int32_t clicked_screen = -1;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // The control over the client area less twice its offset.
    void fit_control();
    DECLARE_EVENTSINK_MAP()

private:
    C_LutControl graph_;
    image_tree_ref image_;
    widget_image_ref widget_image_;
};

// "DR_window_level_tool": the window opened on each series' first image.
class DR_window_level_tool_wizard_class : public wizard_step<DR_window_level_tool_wizard_class> {
public:
    int get_parameter_count() override { return 0; }
    int specific_apply(wizard_object_lists_ref context) override;
};

// The dialog made under parent (its window on first use) and its key
// entered into the program's controller-mode map: 0 or -1 (logged).
int make_lut_dialog(port::afx::CWnd* parent);
