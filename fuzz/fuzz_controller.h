// The image controller that the display fuzz targets and benchmarks put in
// place: it draws no cells, and lets them set the state their scenes start
// from.
#pragma once
#include <cstdint>

#include "display/controller/interface_controller.h"

class rq_fuzz_controller : public interface_controller_class {
public:
    using image_controller_class::m_base_mode;
    using image_controller_class::m_current_mode;
    using image_controller_class::m_current_patient_position;
    using image_controller_class::m_current_screen_format;
    using image_controller_class::m_state_map;
    using image_controller_class::m_study_mode;
    int display_image_widgets(int32_t*, float, widget_list&, int32_t, int32_t, int32_t, int32_t) override { return 0; }
};
