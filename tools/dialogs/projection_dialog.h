// The projection tools (operating modes 94 and 157, buttons 2224 and 2312):
// a click on an image shows its series in a window of its own on the next
// screen, and every cell of the main screens that shows the window's image
// carries canvas marker 9. The logic half holds the source, the markers and
// the paging through the study's series; the window half owns the window,
// its screen widget, its mouse and keys; the projection window shows one
// series slot, the compare window two (the series and a copy of it, kept at
// the same image). GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/widgets/widget_screen.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

class patient_view_controller_class;
class CMultibutton;

enum {
    PROJECTION_MODE = 94,
    PROJECTION_COMPARE_MODE = 157,
    PROJECTION_FEATURE = 2224,
    PROJECTION_COMPARE_FEATURE = 2312,
    PROJECTION_MARKER = 9,
    PROJECTION_TEMPLATE = 141,
    PROJECTION_ACCELERATORS = 172,
    PROJECTION_NEXT_BUTTON = 12012,
    PROJECTION_PREVIOUS_BUTTON = 12013,
    // The longest dropped text read.
    PROJECTION_DROP_TEXT = 254,
};

class projection_mode_base_dialog_class : public base_controller_mode_dialog_class {
public:
    projection_mode_base_dialog_class();
    ~projection_mode_base_dialog_class() override;

    int reset_mode() override { return 0; }
    // A clean-up that fails keeps the mode (1).
    int stop_mode() override;
    // 1 when the window shows the clicked image's series, else 0.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    virtual int setup_projection(const series_tree_ref& series, int32_t position) = 0;
    virtual int place_window_on_screen(int32_t screen) = 0;
    virtual int show_window(int32_t flag) = 0;
    virtual int cleanup_projection();
    virtual int get_screen_format(screen_layout_ref& out) = 0;

    // 1 when the click is a projection mode's on a cell of the station's
    // screens (not a tool window's), with its screen and cell.
    int check_for_projection_mode(int32_t uid, int32_t& screen, int32_t& extra, widget_image_ref& cell);
    int project_image(int32_t screen, const widget_image_ref& cell);
    int draw_projection_mark();
    int clear_projection_marker();
    int update_projection_markers();
    int get_projection_dicom_image();
    // The series at index of the source study's view (held to the view).
    int projection_series_navigation_absolute(int32_t index);
    // Step 0 the next series, any other the previous.
    int projection_series_navigation_relative(int32_t step);
    int refresh_all_screens();
    // 1169, 1143, 1145: 1 when the projection could not be closed.
    int OnZeltoExit(int32_t wparam, int32_t lparam);
    // 1254: the source widgets found again in the rebuilt tree.
    int OnResizedImageArea(int32_t wparam, int32_t lparam);

    // The screen the window goes to for a click on screen of count:
    // the one before, else the one after, else the same.
    static int32_t target_screen(int32_t screen, int32_t count);

    const widget_image_ref& source_cell() const { return source_cell_; }
    const image_tree_ref& projection_image() const { return projection_image_; }
    const series_tree_ref& projected_series() const { return projected_series_; }
    const widget_screen_ref& projection_screen() const { return projection_screen_; }
    int32_t projection_cell_uid() const { return projection_cell_uid_; }
    int32_t window_width() const { return window_width_; }
    int32_t window_height() const { return window_height_; }

protected:
    // The source study widget's view: 0, or -1 after a line under name.
    int source_study_view(const char* name, study_view_ref& view);
    // Marker 9 shown (1) or hidden (0) on every cell showing the image.
    int mark_projection_image(const char* name, int32_t show);
    // Marker 9 put in the state given on the cell, which is remembered while
    // it carries the window's marker.
    void set_cell_marker(widget_image_class* cell, int32_t show);

    widget_image_ref source_cell_;
    widget_series_ref source_series_;
    widget_study_ref source_study_;
    image_tree_ref projection_image_;
    series_tree_ref projected_series_;
    widget_screen_ref projection_screen_;
    // The uids of the cells this window marked: a cell paged to another
    // image while the window was not told keeps the marker, and clearing
    // finds it here (by uid: a cell the station has let go is none to keep).
    std::vector<int32_t> marked_cells_;
    int32_t window_width_ = 512;
    int32_t window_height_ = 512;
    int32_t screen_number_ = 0;
    int32_t projection_cell_uid_ = -1;
    // The widget values of the source, to find it again after a resize.
    int32_t source_format_ = 0, source_study_value_ = 0, source_series_value_ = 0, source_cell_value_ = 0;
};

class projection_mode_base_dialog_class_nt : public projection_mode_base_dialog_class {
public:
    projection_mode_base_dialog_class_nt();
    ~projection_mode_base_dialog_class_nt() override;

    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int setup_projection(const series_tree_ref& series, int32_t position) override;
    int place_window_on_screen(int32_t screen) override { return place_on_screen(screen); }
    int show_window(int32_t flag) override { return show_projection_window(flag); }
    int get_screen_format(screen_layout_ref& out) override { return get_projection_screen_format(out); }

    int place_on_screen(int32_t screen);
    int show_projection_window(int32_t flag);
    int get_projection_screen_format(screen_layout_ref& out);
    virtual void set_caption_text(const study_tree_ref& study) = 0;
    // The window for the cell's image at width x height on the next screen
    // (else the previous, else the same); register 1 keeps it with the
    // router whatever the modes do.
    virtual int do_wizard_triggered_projection(const widget_image_ref& cell, int32_t width, int32_t height,
                                               int32_t register_flag);
    // A dropped "study ref,series view" text on a cell: 0 when shown, -1
    // when refused.
    int drop_series(int32_t uid, const char* text);
    // The window's own record (counted) in place of the last one.
    void set_screen_format_record(const screen_layout_ref& record) { format_record_ = record; }
    // The key of the window's own screen format.
    int32_t screen_identifier() const { return screen_identifier_; }
    int32_t is_registered() const { return registered_; }
    // The height of the bar over the image area (the compare window's).
    int32_t caption_bar_height() const { return caption_bar_height_; }

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL PreTranslateMessage(port::win::MSG* message) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    void PostNcDestroy() override;
    // 1159, 1162, 1222: the window's image read again and the markers set.
    virtual int OnNavigationEnd(int32_t screen);
    // The record of the layout: one study, series_columns series, one image.
    screen_layout_ref make_format_record(int32_t series_columns) const;
    void canvas_message(port::win::UINT message, const shell_word* words, int count);
    void send_last(uint32_t message, int32_t delta);
    // The context toolbar of the window's screen at the pointer (a right click).
    void show_context_toolbar();

    screen_layout_ref format_record_;
    norva_ref_ptr<patient_view_controller_class> patient_view_;
    int32_t screen_identifier_ = 0;
    int32_t registered_ = 0;
    int32_t caption_bar_height_ = 0;
    int32_t last_x_ = 0, last_y_ = 0, last_cell_ = 0;

private:
    port::win::HACCEL accelerators_ = nullptr;
};

class projection_mode_dialog_class_nt : public projection_mode_base_dialog_class_nt {
public:
    projection_mode_dialog_class_nt();
    int start_mode(int32_t mode) override;
    // The projection, recorded as a "projection" step while a wizard is.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int register_wizard_actions() override;
    void set_caption_text(const study_tree_ref& study) override;
};

class projection_compare_dialog_class_nt : public projection_mode_base_dialog_class_nt {
public:
    projection_compare_dialog_class_nt();
    ~projection_compare_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int register_wizard_actions() override;
    void set_caption_text(const study_tree_ref& study) override;
    int setup_projection(const series_tree_ref& series, int32_t position) override;
    int cleanup_projection() override;
    int do_wizard_triggered_projection(const widget_image_ref& cell, int32_t width, int32_t height,
                                       int32_t register_flag) override;
    int place_controls(int32_t side_by_side);
    // 12012 the next series, 12013 the previous; others logged. 1.
    int OnMultibuttonClick(int32_t id);

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

    const std::vector<series_tree_ref>& clones() const { return clones_; }
    std::string label_text(int which) const;

protected:
    int OnNavigationEnd(int32_t uid) override;

private:
    void drop_clones();

    std::vector<series_tree_ref> clones_;
    port::win::HWND labels_[3] = {};
    CMultibutton* previous_ = nullptr;
    CMultibutton* next_ = nullptr;
};

// A dropped "study ref,series view" text (read within its first 254
// characters): 0 with both whole numbers, else -1 with the refusal's line.
int parse_projection_drop(const char* text, int32_t& study_ref, int32_t& series_view, const char*& refusal);
// A series position held to a view of count series (-1 when it has none).
int32_t projection_clamp_index(int32_t index, int32_t count);

// The caption of a projection window: text, then the study's date, time,
// accession number, modality and description.
std::string projection_caption(const char* name, const std::string& text, study_tree_class& study);

// Both windows made at start-up under parent, their keys entered in the
// program's controller-mode map. 0 or -1.
int make_projection_mode(port::afx::CWnd* parent);
int make_projection_compare_mode(port::afx::CWnd* parent);
