// The series trays' start-up pieces: the tray manager's row of the main
// window's table, and the thumbnails' pixel work (the output renderers'
// thumbnail of an image and framing) for the trays' thumbnail list.
#pragma once

// Adds the row and the hooks once. Start-up, before the main window is made.
void install_tray_tools();
