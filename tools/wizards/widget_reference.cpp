/*
 * Turns short comma-separated texts such as "WE,1,2,3" into references to a place on the display
 * and back, and finds the screen widget a reference means. Two leading letters give the kind, and
 * the kind decides which numbers follow and how the widget is looked up.
 */
#include "tools/wizards/widget_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/wizards/wizard_display.h"

// Looks at two characters only, so a whole reference text can be passed in: "WE,1,2,3" gives 5 + 1
// = 6.
int32_t get_token_kind(const char* text) {
    if (!text || !text[0] || !text[1]) return TOKEN_NONE;
    int32_t base;
    switch (text[0]) {
        case 'M': base = 0; break;
        case 'W': base = 5; break;
        case 'X': base = 8; break;
        default: return TOKEN_NONE;
    }
    switch (text[1]) {
        case 'I': return base;
        case 'E': return base + 1;
        case 'T': return base + 2;
        case 'P': return base == 0 ? TOKEN_MODEL_PATIENT : TOKEN_NONE;
        default: return TOKEN_NONE;
    }
}

namespace {

bool is_extended(int32_t kind) { return kind >= TOKEN_EXTENDED_IMAGE && kind <= TOKEN_EXTENDED_STUDY; }

}  // namespace

widget_reference::widget_reference(int32_t k, int32_t screen, int32_t study, int32_t series, int32_t image)
    : kind(k), screen_number(screen), study_number(study), series_number(series), image_number(image) {}

widget_reference::widget_reference(norva_string_class text) {
    const char* p = text.text();
    kind = get_token_kind(p);
    int32_t* fields[] = {&screen_widget_identity, &screen_number, &study_number, &series_number, &image_number};
    // Only the X kinds carry a widget identity, so the others start at the screen number.
    // "WE,1,2,3" sets screen 1, study 2 and series 3 and leaves the image number at its default;
    // surplus pieces are ignored.
    size_t next = is_extended(kind) ? 0 : 1;
    // The prefix piece is skipped; each later piece starts after a comma.
    for (p = std::strchr(p, ','); p && next < sizeof fields / sizeof fields[0]; p = std::strchr(p + 1, ','))
        *fields[next++] = static_cast<int32_t>(std::atol(p + 1));
}

int widget_reference::to_text(norva_string_class& out) const {
    // Only W and X kinds have a text form; for the rest out stays unchanged.
    if (kind < TOKEN_WIDGET_IMAGE || kind > TOKEN_EXTENDED_STUDY) return -1;
    const int32_t level = (kind - TOKEN_WIDGET_IMAGE) % 3;  // 0 image, 1 series, 2 study
    // Two letters and five numbers of at most 12 characters each, comma and sign included, need 63
    // bytes with the terminator, so n stays inside the buffer.
    char text[80];
    int n = std::snprintf(text, sizeof text, "%c%c", is_extended(kind) ? 'X' : 'W', "IET"[level]);
    if (is_extended(kind)) n += std::snprintf(text + n, sizeof text - n, ",%d", screen_widget_identity);
    n += std::snprintf(text + n, sizeof text - n, ",%d,%d", screen_number, study_number);
    if (level < 2) n += std::snprintf(text + n, sizeof text - n, ",%d", series_number);
    if (level < 1) std::snprintf(text + n, sizeof text - n, ",%d", image_number);
    out += text;
    return 0;
}

int widget_reference::get_screen_widget(widget_screen_ref& out) const {
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    if (is_extended(kind)) return hooks.get_extended_screen_widget(screen_widget_identity, out);
    int32_t screen = screen_number;
    const int32_t count = hooks.get_number_of_monitors();
    // The upper limit comes first, so that a monitor count of 0 gives -1 and is then raised to 0.
    // With two monitors, screen 5 becomes 1.
    if (screen >= count) screen = count - 1;
    if (screen < 0) screen = 0;
    return hooks.get_screen_widget(screen, out);
}
