// Faces, metrics and glyphs over FreeType, for the GDI stand-in's fonts.
//
// A face name maps to a file in the font folder (setting "font.folder",
// default /usr/share/fonts/truetype, searched with its sub-folders): the
// platform's sans, mono and serif names to the Liberation faces, any other
// name to the file of that family, else DejaVu Sans, which also supplies the
// characters a face lacks. A weight of 600 or more takes the bold file.
// Each file is opened once per process and each size is a size of that
// face; the face table and FreeType calls are under one lock, but a sized
// face's glyph cache belongs to the GUI thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace port {
namespace text {

// The file for a face name and weight; "" when no usable file exists.
std::string face_file(const std::string& face, int weight);
// The faces a font chooser offers, sorted: the platform's names the map
// knows and the family of every regular face of the font folder.
std::vector<std::string> face_names();

struct metrics {
    int32_t ascent = 0, descent = 0, height = 0;
    int32_t internal_leading = 0, external_leading = 0;
    int32_t ave_width = 0, max_width = 0;
};

// One glyph as drawn: coverage 0-255 per pixel, rows top to bottom, placed
// at (pen + left, baseline - top) in the rotated frame of the font.
struct glyph {
    int32_t advance_x = 0, advance_y = 0;  // rotated, in pixels
    int32_t left = 0, top = 0;
    int32_t width = 0, height = 0;
    int32_t lbearing = 0, rbearing = 0, ascent = 0, descent = 0;  // unrotated ink box
    bool present = false;  // false: no glyph in the face nor in the fallback
    std::vector<uint8_t> coverage;
};

// A face at one size: em height in pixels (lf_height < 0) or cell height
// (> 0), horizontal scaling so the average width is `width` (> 0), rotation
// in quarter turns counter-clockwise, monochrome or grey rendering.
class sized_face;

struct size_request {
    std::string file;
    int32_t lf_height = 0;
    int32_t lf_width = 0;
    int quarter_turns = 0;
    bool mono = false;
};

// A shared sized face from the bounded cache; null (logged) when the file
// cannot be opened or read as a face.
std::shared_ptr<sized_face> open_sized(const size_request& rq);

const metrics& face_metrics(const sized_face& f);
// The hinted glyph of a code point; the fallback face's when this face lacks
// it; glyphs are cached per sized face (bounded).
const glyph& face_glyph(sized_face& f, uint32_t code);

// How many more glyphs the face's cache takes before a new one drops them
// all; until then every glyph face_glyph returned stays where it is.
size_t face_glyph_room(const sized_face& f);

// Drops every cached face and forgets which files were usable (tests).
void cache_clear();

// How many times a face file was opened in this process: each file once
// until cache_clear().
size_t face_files_opened();

}  // namespace text
}  // namespace port
