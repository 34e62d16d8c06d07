// The screens of their own that the image pasting and projection modes
// show studies in, outside the station's formats: a screen widget over an
// extended layout made from a template, and one study with its series
// placed in a study position of it, the patient's views attached.
#pragma once
#include <cstdint>

#include "display/widgets/widget_screen.h"

class extended_navigate_tree_construction_class {
public:
    // The extended layout of the format (from the template, the area's width
    // and height) into layout_out, a screen widget for it into screen_out,
    // its tree built over (left, top, width, height) of parent. 0 or -1.
    static int create_widget_screen(int32_t screen, int32_t extended_format, const screen_layout_ref& template_layout,
                                    int32_t left, int32_t top, int32_t width, int32_t height,
                                    widget_screen_ref& screen_out, screen_layout_ref& layout_out,
                                    port::afx::CWnd* parent);
    // The study in the study position of the screen widget and its series
    // from first_series_position on, starting with the series given, each
    // from the image position; the patient view holds their views. The
    // cells to set up are appended to cells. 0 or -1; without a study or a
    // series nothing is placed (0).
    static int create_views_in_study_series_widget_position(norva_ref_ptr<patient_view_controller_class>& patient_view,
                                                            int32_t study_position, int32_t first_series_position,
                                                            study_tree_ref study, series_tree_ref series,
                                                            int32_t image_position, const widget_screen_ref& screen,
                                                            widget_list& cells);
};
