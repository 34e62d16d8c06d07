// The output tools the main window makes at start-up: the rows of the
// clipboard copy tool, the JPEG export, the AVI export and the print tool in
// the main window's dialog table, the station's print component and the
// screen-format buttons' faces.
#pragma once

void install_output_tools();
