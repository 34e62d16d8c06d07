/*
 * Works out a character size from the canvas size and makes a new GDI font when that size differs
 * from the last one. The constructor brings its limits into range, and the font itself is first
 * made by getFontBySize. A new face name changes just the stored description, so it shows once a
 * later size change makes another font. The chooser owns the font: a handle it gave out is deleted
 * at the next size change or with the chooser, so callers must not keep it.
 */
#include "display/canvas/canvas_font_chooser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/norva_log.h"

using namespace port::win;

LOGFONT base_font_chooser_class::default_font_description() {
    LOGFONT f{};
    f.lfHeight = 20;
    f.lfWidth = 8;
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfPitchAndFamily = VARIABLE_PITCH;
    std::strcpy(f.lfFaceName, "Arial");
    return f;
}

base_font_chooser_class::base_font_chooser_class(int32_t maximum_height, int32_t width_divisor,
                                                 int32_t height_divisor, const LOGFONT* description, float aspect,
                                                 int32_t minimum_height)
    : maximum_height_(std::clamp(maximum_height, 7, 1000)),
      minimum_height_(std::max(minimum_height, 5)),
      // Written so that a NaN aspect falls to the lower bound too.
      aspect_(aspect >= 0.1f ? std::min(aspect, 10.0f) : 0.1f),
      width_divisor_(std::clamp(width_divisor, 10, 1000)),
      height_divisor_(std::clamp(height_divisor, 3, 500)),
      description_(description ? *description : default_font_description()),
      font_(nullptr) {
    // A caller's description may fill the whole name array without a terminator.
    description_.lfFaceName[LF_FACESIZE - 1] = '\0';
}

base_font_chooser_class::~base_font_chooser_class() {
    if (font_) DeleteObject(font_);
}

HFONT base_font_chooser_class::getFontBySize(int32_t canvas_width, int32_t canvas_height, int32_t* font_width,
                                             int32_t* font_height) {
    static const char name[] = "base_font_chooser_class::getFontBySize";
    // An unchanged canvas size returns the font at hand, even a null one, so a failed creation is
    // not repeated at that size.
    if (canvas_width != last_canvas_width_ || canvas_height != last_canvas_height_) {
        int32_t height = std::min(canvas_height / height_divisor_, maximum_height_);
        int32_t width = canvas_width / width_divisor_;
        int32_t kept = static_cast<int32_t>(std::lround(static_cast<float>(height) * aspect_));
        // With a 1000 x 800 canvas, divisors 50 and 20, maximum 100 and aspect 0.8, height is 40
        // and width 20. Keeping the aspect would need 32, so height drops to 25.
        if (kept > width)
            height = static_cast<int32_t>(std::lround(static_cast<float>(width) / aspect_));
        else
            width = kept;
        // The minimum wins over the width limit, so on a small canvas the width may exceed its
        // share.
        if (height < minimum_height_) {
            height = minimum_height_;
            width = static_cast<int32_t>(std::lround(static_cast<float>(minimum_height_) * aspect_));
        }
        last_canvas_width_ = canvas_width;
        last_canvas_height_ = canvas_height;
        if (height != current_height_ || width != current_width_) {
            description_.lfHeight = height;
            description_.lfWidth = width;
            current_height_ = height;
            current_width_ = width;
            if (font_) DeleteObject(font_);
            font_ = CreateFontIndirect(&description_);
            if (!font_)
                norva_log_error() << name << ": failed to create font of size " << height << "x" << width
                                  << norva_log_eol;
        }
    }
    if (font_width) *font_width = current_width_;
    if (font_height) *font_height = current_height_;
    return font_;
}

void base_font_chooser_class::set_face_name(const char* face_name) {
    if (!face_name) return;
    std::strncpy(description_.lfFaceName, face_name, LF_FACESIZE - 1);
    // strncpy adds no terminator when the name fills the space.
    description_.lfFaceName[LF_FACESIZE - 1] = '\0';
}
