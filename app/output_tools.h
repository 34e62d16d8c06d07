// The output tools the main window makes at start-up: the clipboard copy
// tool's row of the main window's dialog table.
#pragma once

void install_output_tools();
