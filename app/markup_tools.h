// The row of the main window's table that makes the annotation tools'
// modes (caliper, angle, ellipse, region of interest, arrow, freeform,
// eraser, rectangle, line arrow, profile, handle edit, ortho angle), each
// under the main window with its keys in the map.
#pragma once

// Adds the row once. Start-up, before the main window is made.
void install_markup_tools();
