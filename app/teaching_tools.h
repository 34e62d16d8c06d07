// The rows of the main window's table for the teaching-file tools: the
// teaching-file tool and web page windows, the rounds schedule and the
// teaching-file listener (the last two not in the Vantrel edition).
#pragma once

// Adds the rows once. Start-up, before the main window is made.
void install_teaching_tools();
// Closes the teaching-file listener (close-down).
void close_teaching_listener();
