// What the screen layout and the user settings use of the application shell:
// the station's type and the Vantrel edition flag (the shell's station
// object and flag), texts of the language library (the shell's string table
// unless a loader is set) and the error message box (none shown until
// start-up sets one, error_message_box_class on the station).
#pragma once
#include <cstdint>

#include "base/norva_string.h"

// "PW8147" or "RQ7410".
const norva_string_class& display_station_type();
void set_display_station_type(const char* type);

int display_vantrel_edition();
void set_display_vantrel_edition(int flag);

// A language text by number: 0, else non-zero with the text unchanged.
using display_string_loader = int (*)(uint32_t id, norva_string_class& text);
// Null puts the qm58_english library back.
void set_display_string_loader(display_string_loader loader);
int display_load_string(uint32_t id, norva_string_class& text);
// The text, or the fallback after the line name + ": unable to load Language
// resource string".
void display_load_string_or(const char* name, uint32_t id, const char* fallback, norva_string_class& text);

// The station's modal error box: title, the one button's text, the message.
using display_error_box = void (*)(const char* title, const char* button, const char* message);
// Null: no box is shown.
void set_display_error_box(display_error_box box);
void display_show_error_box(const char* title, const char* button, const char* message);
