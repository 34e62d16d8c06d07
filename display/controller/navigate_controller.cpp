/*
 * Keeps the shared navigation tool reference, which is never destroyed, and the one-shot drag
 * note.
 */
#include "display/controller/navigate_controller.h"

navigate_controller_ref& the_navigate_controller() {
    static navigate_controller_ref* controller = new navigate_controller_ref;
    return *controller;
}

namespace {
int32_t drag_paged = 0;
}

void note_drag_paged() { drag_paged = 1; }

// After one or more notes, two takes give 1, then 0.
int32_t take_drag_paged() {
    const int32_t was = drag_paged;
    drag_paged = 0;
    return was;
}
