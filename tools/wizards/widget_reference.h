// The widget tokens of the wizard scripts: the kind a token text tells by
// its first two characters, and the position record a widget token (WI,
// WE, WT, and the X forms inside an extended screen widget) is parsed into.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/widgets/widget_screen.h"

// MI 0, ME 1, MT 2, MP 3; WI 5, WE 6, WT 7; XI 8, XE 9, XT 10; 4 for any
// other text, a text shorter than two characters and none.
enum wizard_token_kind : int32_t {
    TOKEN_MODEL_IMAGE = 0,
    TOKEN_MODEL_SERIES = 1,
    TOKEN_MODEL_STUDY = 2,
    TOKEN_MODEL_PATIENT = 3,
    TOKEN_NONE = 4,
    TOKEN_WIDGET_IMAGE = 5,
    TOKEN_WIDGET_SERIES = 6,
    TOKEN_WIDGET_STUDY = 7,
    TOKEN_EXTENDED_IMAGE = 8,
    TOKEN_EXTENDED_SERIES = 9,
    TOKEN_EXTENDED_STUDY = 10,
};

int32_t get_token_kind(const char* text);

class widget_reference : public norva_refable_class {
public:
    widget_reference(int32_t kind, int32_t screen, int32_t study, int32_t series, int32_t image);
    // Pieces missing from the text leave their numbers 0; pieces past the
    // image number are ignored.
    explicit widget_reference(norva_string_class text);

    // 0 having appended the text form; -1 and nothing for a kind outside 5
    // to 10 (model tokens have their own form).
    int to_text(norva_string_class& out) const;
    // The extended screen widget of an X form; otherwise the screen widget
    // of the screen number, clamped to the station's screens.
    int get_screen_widget(widget_screen_ref& out) const;

    int32_t kind = TOKEN_NONE;
    int32_t screen_number = 0;
    int32_t study_number = 0;
    int32_t series_number = 0;
    int32_t image_number = 0;
    int32_t screen_widget_identity = 0;
};
typedef norva_ref_ptr<widget_reference> widget_reference_ref;
