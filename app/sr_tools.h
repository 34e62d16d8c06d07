// The structured-report viewer dialog's row in the main window's dialog
// table (not in the Vantrel edition), and start-up's report controller.
#pragma once

void install_sr_tools();
