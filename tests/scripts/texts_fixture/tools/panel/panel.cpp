// A panel that shows texts by every road the station's code takes.
#include "display/text_lookup.h"
#include "tools/panel/step_details.h"

namespace {

const uint32_t k_title_text = 2;

// Any non-zero answer from the lookup drops the looked-up text and returns the fallback, so
// callers must pass a fallback that can be turned into a string.
norva_string_class text_of(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (display_load_string(id, text) != 0) return norva_string_class(fallback);
    return text;
}

norva_string_class page_text(const panel_text& t) { return text_of("page_text", t.id, t.fallback); }

struct attribute {
    int32_t message_index;
};
attribute attribute_of(int32_t message) {
    attribute a{};
    a.message_index = message;
    return a;
}

struct context_row {
    int32_t parameter_ids[2];
};
const context_row k_rows[] = {{{21, 0}}};
// The row must be a valid index of k_rows, which holds one row: parameter_id(0) gives 21, the
// first of the pair.
int32_t parameter_id(int32_t row) { return k_rows[row].parameter_ids[0]; }

struct face_row {
    char letter;
    uint32_t text;
};
const face_row k_faces[] = {{'a', 14}};
// Writes text_id only on a match, so the caller must set it beforehand; 'a' gives 14, another
// letter leaves it as it was.
void face_of(char letter, uint32_t& text_id) {
    for (const face_row& f : k_faces)
        if (f.letter == letter) text_id = f.text;
}

// Answers 0 within the limit and a message's text id above it: 9 gives 0, 10 gives 13.
int32_t check_limit(int32_t v) {
    if (v > 9) return 13;
    return 0;
}

}  // namespace

void show_panel(bool wide) {
    norva_string_class t;
    display_load_string(1, t);
    text_of("show_panel", k_title_text, "Title");
    const int32_t question = wide ? 3 : 30;
    text_of("show_panel", question, "");
    const struct {
        int control;
        uint32_t text;
        uint32_t message;
    } labels[] = {{PANEL_FRAME, 4, 22}, {PANEL_FRAME, 30, 23}};
    for (const auto& l : labels) text_of("show_panel", l.text, "");
    const struct {
        int control;
        panel_text text;
    } frames[] = {{PANEL_FRAME, {5, "Frame"}}};
    for (const auto& f : frames) page_text(f.text);
    const int32_t names[3] = {PANEL_WIDTH_TEXT, 8, 0};
    new wizard_script_details_class("panel", 9, 1);
    const attribute sorted = attribute_of(10);
    display_load_string(sorted.message_index, t);
    const int32_t id = parameter_id(0);
    display_load_string(id, t);
    display_load_string(31, t);
    // Wide checks 10 and so looks up text 13; otherwise 1 passes, message is 0 and the lookup is
    // skipped.
    if (const int32_t message = check_limit(wide ? 10 : 1)) text_of("show_panel", message, "");
    uint32_t face = 0;
    face_of('a', face);
    text_of("show_panel", face, "");
}
