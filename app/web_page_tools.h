// The rows of the main window's table that make the page windows: the
// report and waveform pages and the hospital report controller, in every
// edition but the Vantrel one.
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_web_page_tools();
