// The series tray: a small window of one study slot (study cell) showing
// each series of its study as the thumbnail of its middle image, labelled
// "n : description", with marks for displayed and viewed series, four
// paging buttons (100-103), a report/icon toggle (104, state 2287 of its
// screen) and a size slider (60/120/180, remembered in the window data).
// A thumbnail dragged onto an image cell of the same study, or clicked,
// shows that series there: its element swaps with the target box's in the
// study view and the study is laid out again in every slot showing it,
// bracketed by 1193 and 1222.
//
// The tray floats, or sits embedded at the image area's top or left (its
// embedded_dialog_class_nt base). It closes itself (the strip given back,
// the window destroyed, the object deleted) on patient, format, study mode
// and summary series changes, at a logout and at exit; the tray manager makes the new
// ones. Only the first screen of a study's span fills its tray. GUI thread.
#pragma once
#include <cstdint>
#include <functional>

#include "display/widgets/widget_study.h"
#include "port/afx/bars.h"
#include "tools/modes/embedded_dialog.h"
#include "tools/navigation/image_tray.h"

class CMultibutton;

enum {
    SERIES_TRAY_TEMPLATE = 153,
    SERIES_TRAY_DOCKED_TEMPLATE = 411,
    SERIES_TRAY_LIST = 1073,
    SERIES_TRAY_SLIDER = 1076,
    SERIES_TRAY_LABEL = 1713,
    SERIES_TRAY_FEATURE = 2097,      // per screen: the tray is shown
    SERIES_TRAY_REPORT_STATE = 2287, // per screen: report view
    SERIES_TRAY_SORT_STATE = 2268,
};

// trunc(((position + 1) x base + 1) x 0.25): the slider's sizes.
int32_t tray_thumbnail_size(int32_t slider_position, int32_t base_size);

class series_tray_dialog_class : public embedded_dialog_class_nt {
public:
    series_tray_dialog_class(const widget_study_ref& study_widget, int32_t unused, int32_t base_size);
    ~series_tray_dialog_class() override;

    // Fills the list from the study view; count the series it holds. 0 or -1.
    int intialize_series_tray(int32_t& count);
    int intialize_if_required(int32_t flag);
    int add_series_to_tray(const series_tree_ref& series, int32_t position);
    int select_series_in_tray_that_are_displayed();
    int clear_and_hide_the_series_tray();
    int display_study(const widget_study_ref& study_widget);
    int stop_mode() override;
    void embed_window_now() override;
    void hide_and_unembed() override;

    // The drop itself (also a click's): 0 or -1.
    int OnImageDrop(const widget_image_ref& cell, const char* text);
    int OnImageTrayBeginDrag();
    int OnImageTrayEndDrag();
    int OnImageTrayItemClick(const char* text);
    int OnImageDragOver(int32_t cell_uid);
    int drop_on_cell(int32_t cell_uid, const char* text);

    // The slider's position p: the size, the list rebuilt, p stored.
    void set_slider_position(int32_t p);
    int32_t get_slider_position() const;
    // One line per entry: its position in the study and its picture's
    // rectangle on the screen, for the station's log readers.
    void log_entries();
    // Gives the area back (unless docked) and destroys the window.
    void close_tray();

    image_tray_class& get_image_tray() { return image_tray; }
    const widget_study_ref& get_study_widget() const { return study_widget; }
    const study_tree_ref& get_study() const { return study; }
    int32_t get_number_of_series() const { return number_of_series; }
    const widget_series_ref& get_drag_over_box() const { return drag_over_box; }
    int32_t is_drag_running() const { return drag_running; }
    // The tray of the Vantrel edition: docked, never embedded.
    int32_t docked = 0;
    // Told when the window goes, so that its maker forgets it.
    std::function<void(series_tray_dialog_class*)> on_gone;

    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void PostNcDestroy() override;

    // The screens the study slot spans: first and last.
    void slot_screens(int32_t& first, int32_t& last) const;

private:
    void add_handlers();
    void layout(int cx, int cy);
    void sort_by_id();
    int32_t tray_screen() const;
    void multibutton_click(int32_t id, int32_t state);
    bool cell_of(const char* name, int32_t uid, widget_image_ref& cell, widget_series_ref& box);

    image_tray_class image_tray;
    widget_study_ref study_widget;
    study_tree_ref study;
    study_view_ref study_view;
    int32_t screen_format = 0;
    int32_t number_of_series = 0;
    widget_series_ref drag_over_box;
    int32_t base_size;
    int32_t drag_running = 0;
    int32_t shown_once = 0;
    port::win::HFONT title_font;
    port::afx::CSliderCtrl slider;
    CMultibutton* buttons[5] = {};
    int32_t button_size = 20;
    int32_t button_step = 28;
};
