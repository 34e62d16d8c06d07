#include "display/controller/navigate_controller.h"

navigate_controller_ref& the_navigate_controller() {
    static navigate_controller_ref* controller = new navigate_controller_ref;
    return *controller;
}
