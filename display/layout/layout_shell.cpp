/*
 * Forwards the station type and the edition flag to the shell, and sends language texts and error
 * boxes through two replaceable function pointers, g_loader and g_error_box. The loader starts as
 * shell_string and never becomes null, so display_load_string calls it unchecked; the box starts
 * as null, so display_show_error_box tests it first.
 */
#include "display/layout/layout_shell.h"

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"

namespace {

display_error_box g_error_box = nullptr;

int shell_string(uint32_t id, norva_string_class& text) { return get_string_table().load_string(id, text); }

display_string_loader g_loader = shell_string;

}  // namespace

const norva_string_class& display_station_type() { return get_display_station().station_type(); }

void set_display_station_type(const char* type) { get_display_station().set_station_type(type); }

int display_vantrel_edition() { return vantrel_edition; }

void set_display_vantrel_edition(int flag) { vantrel_edition = flag; }

void set_display_string_loader(display_string_loader loader) { g_loader = loader ? loader : shell_string; }

int display_load_string(uint32_t id, norva_string_class& text) { return g_loader(id, text); }

void display_load_string_or(const char* name, uint32_t id, const char* fallback, norva_string_class& text) {
    if (display_load_string(id, text) == 0) return;
    norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
    text = fallback;
}

void set_display_error_box(display_error_box box) { g_error_box = box; }

void display_show_error_box(const char* title, const char* button, const char* message) {
    static const char name[] = "display_show_error_box";
    // Without a box only the message reaches the log; title and button are dropped.
    if (!g_error_box) {
        norva_log_info() << name << ": no message box to show \"" << message << "\"" << norva_log_eol;
        return;
    }
    g_error_box(title, button, message);
}
