// What the page windows ask of the display: the image controller's screens,
// patients and studies, and the station's screen count. The defaults answer
// from the_image_controller(); a test answers from a model of its own.
#pragma once
#include <cstdint>
#include <functional>

#include "study/patient_tree.h"
#include "study/study_tree.h"

struct web_page_display {
    std::function<int(int32_t screen, int32_t& base, int32_t& offset)> get_base_screen_for_screen;
    // Screens in a study group, or -1.
    std::function<int()> get_number_of_overflow_screens;
    std::function<int(int32_t screen, study_tree_ref& out)> get_selected_study_tree_for_screen;
    std::function<int(patient_tree_ref& out)> get_current_patient;
    std::function<int(long study_ref, study_tree_ref& out)> get_study_by_ref;
    std::function<int32_t()> get_study_mode;
    std::function<int32_t()> screen_count;
};

// The program's; reset() puts the defaults back.
web_page_display& the_web_page_display();
void reset_web_page_display();
