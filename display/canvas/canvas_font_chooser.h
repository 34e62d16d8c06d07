// A GDI font whose size follows the canvas it is drawn on, so that caption
// texts grow and shrink with the image cell. One font is kept at a time and
// made again only when the size worked out changes.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "port/gdi/gdi.h"

class base_font_chooser_class : public norva_refable_class {
public:
    // Arial at weight 400, 20 x 8, variable pitch: what a chooser made
    // without a description uses.
    static port::win::LOGFONT default_font_description();

    // Held within: maximum height 7..1000, width divisor 10..1000, height
    // divisor 3..500, aspect (width per unit of height) 0.1..10, minimum
    // height at least 5. A null description takes the default one.
    base_font_chooser_class(int32_t maximum_height, int32_t width_divisor, int32_t height_divisor,
                            const port::win::LOGFONT* description, float aspect, int32_t minimum_height);
    virtual ~base_font_chooser_class();
    base_font_chooser_class(const base_font_chooser_class&) = delete;
    base_font_chooser_class& operator=(const base_font_chooser_class&) = delete;

    // The font for a canvas of that size, with its width and height (either
    // out may be null). The height is the canvas height over the height
    // divisor, at most the maximum, lowered when the width (canvas width over
    // the width divisor) cannot keep the aspect, and at least the minimum.
    // The font stays the chooser's; it is null when it could not be made
    // (logged).
    port::win::HFONT getFontBySize(int32_t canvas_width, int32_t canvas_height, int32_t* font_width,
                                   int32_t* font_height);

    // The face of the next font made.
    void set_face_name(const char* face_name);

    const port::win::LOGFONT& font_description() const { return description_; }

private:
    int32_t maximum_height_;
    int32_t minimum_height_;
    float aspect_;
    int32_t width_divisor_;
    int32_t height_divisor_;
    port::win::LOGFONT description_;
    port::win::HFONT font_;
    int32_t current_height_ = -1;
    int32_t current_width_ = -1;
    int32_t last_canvas_width_ = -1;
    int32_t last_canvas_height_ = -1;
};
