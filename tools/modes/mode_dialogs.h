// The tool dialogs of this library as the main window makes them at
// start-up: the window-level tool (started as the base mode and registered
// for the program's life), the invert tool, the mode cursors' tracker, and
// the map with their keys and the keys that only name a mode.
#pragma once
#include <memory>

#include "port/afx/afx.h"

#include "tools/modes/controller_mode_map.h"
#include "tools/modes/cursor_dialog.h"
#include "tools/modes/geometry_dialog.h"
#include "tools/modes/image_edit_tools.h"
#include "tools/modes/invert_dialog.h"
#include "tools/modes/mouse_tracker.h"
#include "tools/modes/ordering_dialog.h"
#include "tools/modes/series_tools.h"
#include "tools/modes/undo_redo_dialog.h"
#include "tools/modes/window_level_dialog.h"

enum { MODE_DIALOG_TEMPLATE = 141 };

// The released toolbar buttons that return the station to its base mode:
// the feature and the mode of its pressed entry.
struct released_button_row {
    int32_t feature, mode;
};
const released_button_row* released_button_rows(size_t& count);

// The editions a tool's dialog is made in.
enum tool_edition { TOOL_EDITION_ANY = 0, TOOL_EDITION_VANTREL = 1, TOOL_EDITION_NOT_VANTREL = 2 };

// A key a tool's dialog serves, the dialog named by its class. The main
// window enters the rows of the tools it makes, in this order; a later row
// for a key replaces an earlier one.
struct tool_dialog_key_row {
    const char* dialog;
    int32_t mode, feature, variant, edition;
};
const tool_dialog_key_row* tool_dialog_key_rows(size_t& count);

// The keys of one dialog in the station's edition, entered into the map.
void enter_tool_dialog_keys(controller_mode_map_class& map, controller_mode_skeleton_class& dialog,
                            const char* dialog_name);

// How a tool dialog made at start-up hears the router: only while its mode
// is current (its start registers it), or all the time.
enum tool_dialog_routing { TOOL_DIALOG_WHILE_CURRENT, TOOL_DIALOG_ALWAYS };

// A tool dialog of the station (new, from here on the window's): named, made
// at once from its template under parent, hidden, so that it goes with the
// main window; heard by the router as routing says; its keys entered in the
// program's controller-mode map. 0, or -1 after a line under name (what,
// when the window cannot be made; the dialog then deleted).
int make_tool_dialog(const char* name, const char* what, controller_mode_skeleton_class* dialog,
                     const char* dialog_name, uint32_t template_id, port::afx::CWnd* parent,
                     tool_dialog_routing routing = TOOL_DIALOG_WHILE_CURRENT);

class station_mode_dialogs {
public:
    // A new map replaces the program's, then the dialogs are made under
    // parent: 0, or the number that failed (each logged).
    int create(port::afx::CWnd* parent);

    window_level_dialog_class window_level;
    invert_dialog_class invert;
    // The series and image click tools.
    image_selection_dialog_class selection;
    pinnable_study_dialog_class pin;
    tab_dialog_class tab;
    link_by_attribute_dialog_class link;
    multiphasic_splitting_dialog_class splitting;
    ordering_dialog_class ordering;
    hide_image_dialog_class hide;
    delete_image_dialog_class deletion;
    image_rearrange_dialog_class rearrange;
    std::unique_ptr<mouse_tracker_class_nt> tracker;
    // The geometry tool's five modes and the cross-reference cursor (made
    // once the controller exists, which its cursor object needs).
    geometry_dialog_class geometry;
    std::unique_ptr<cursor_dialog_class> cursor;
    // The undo, redo and reset tool, registered for the run.
    undo_redo_dialog_class undo_redo;
    // Hidden: warns once per shown study of unverified demographics; not
    // made in the other edition.
    demographics_notice_dialog_class notice;
};
