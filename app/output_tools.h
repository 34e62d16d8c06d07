// The output tools the main window makes at start-up: the rows of the
// clipboard copy tool, the JPEG export and the AVI export in the main window's
// dialog table, and the screen-format buttons' faces.
#pragma once

void install_output_tools();
