// What showing a study tells the controller and its recorders: the
// engine's display of a slot timed, the first showing and the end of a
// study recorded, the tab stops and the patient's completeness asked of
// the controller. Start-up installs them once the controller is made.
#pragma once
#include <string>

class image_controller_class;

void use_study_display_hooks(image_controller_class& controller, const std::string& program_folder);
