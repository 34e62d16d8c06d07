#include "display/layout/layout_shell.h"

#include "base/norva_log.h"
#include "port/res/res.h"
#include "port/sys/modules.h"

namespace {

norva_string_class& station_type() {
    static norva_string_class* type = new norva_string_class("RQ7410");
    return *type;
}

int g_vantrel_edition = 0;
display_error_box g_error_box = nullptr;

// The English library beside the program, loaded on first use and kept.
int english_library_string(uint32_t id, norva_string_class& text) {
    static const port::win::HMODULE module = port::win::LoadLibrary("qm58_english");
    if (!module) return -1;
    auto found = port::res::string(module, id);
    if (!found) return -1;
    text = *found;
    return 0;
}

display_string_loader g_loader = english_library_string;

}  // namespace

const norva_string_class& display_station_type() { return station_type(); }

void set_display_station_type(const char* type) { station_type() = type; }

int display_vantrel_edition() { return g_vantrel_edition; }

void set_display_vantrel_edition(int flag) { g_vantrel_edition = flag; }

void set_display_string_loader(display_string_loader loader) { g_loader = loader ? loader : english_library_string; }

int display_load_string(uint32_t id, norva_string_class& text) { return g_loader(id, text); }

void display_load_string_or(const char* name, uint32_t id, const char* fallback, norva_string_class& text) {
    if (display_load_string(id, text) == 0) return;
    norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
    text = fallback;
}

void set_display_error_box(display_error_box box) { g_error_box = box; }

void display_show_error_box(const char* title, const char* button, const char* message) {
    static const char name[] = "display_show_error_box";
    if (!g_error_box) {
        norva_log_info() << name << ": no message box to show \"" << message << "\"" << norva_log_eol;
        return;
    }
    g_error_box(title, button, message);
}
