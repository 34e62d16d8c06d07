// Planes for the geometry tests, made through the text initialisation.
#pragma once
#include <cstdio>
#include <string>

#include "base/norva_refable.h"
#include "markup/geometry/image_plane.h"
#include "tests/markup/support/plane_reference.h"

// Builds plane objects from plain reference planes by printing their numbers as
// backslash-separated text and passing that to initialize. The text carries 17 significant digits,
// enough for a double to read back unchanged, so no precision is lost on the way in. The functions
// further down give ready reference planes; a test can pass one to make_plane and keep the
// reference to compare with.
inline std::string plane_texts_of(double a, double b, double c) {
    // A number takes at most 24 characters here, so three with two separators and the terminator
    // need 75.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.17g\\%.17g\\%.17g", a, b, c);
    return buffer;
}

// A plane from the reference description, in frame of reference "1.2.3".
inline norva_ref_ptr<image_plane_class> make_plane(const plane_ref::plane& p, const char* uid = "1.2.3",
                                                  const char* number = "7") {
    norva_ref_ptr<image_plane_class> plane(new image_plane_class);
    const std::string orientation = plane_texts_of(p.row.v[0], p.row.v[1], p.row.v[2]) + "\\" +
                                    plane_texts_of(p.col.v[0], p.col.v[1], p.col.v[2]);
    char spacing[80];
    // Row spacing goes first, the reverse of the struct's order of xs and ys.
    std::snprintf(spacing, sizeof spacing, "%.17g\\%.17g", p.ys, p.xs);
    char thickness[40];
    std::snprintf(thickness, sizeof thickness, "%.17g", p.thickness);
    plane->initialize(thickness, "", number, plane_texts_of(p.origin.v[0], p.origin.v[1], p.origin.v[2]).c_str(),
                      orientation.c_str(), uid, std::to_string(p.rows).c_str(), std::to_string(p.columns).c_str(),
                      spacing);
    return plane;
}

inline plane_ref::plane axial_plane(double z, int columns = 512, int rows = 512, double spacing = 0.5) {
    return plane_ref::plane{plane_ref::make(-128, -128, z), plane_ref::make(1, 0, 0), plane_ref::make(0, 1, 0),
                            spacing, spacing, 5.0, columns, rows};
}

// Rows run along +y and columns down -z, so the normal, row x column, points to -x.
inline plane_ref::plane sagittal_plane(double x, int columns = 256, int rows = 256, double spacing = 1.0) {
    return plane_ref::plane{plane_ref::make(x, -128, 128), plane_ref::make(0, 1, 0), plane_ref::make(0, 0, -1),
                            spacing, spacing, 3.0, columns, rows};
}

inline plane_ref::plane coronal_plane(double y, int columns = 256, int rows = 256, double spacing = 1.0) {
    return plane_ref::plane{plane_ref::make(-128, y, 128), plane_ref::make(1, 0, 0), plane_ref::make(0, 0, -1),
                            spacing, spacing, 2.0, columns, rows};
}

// A coronal scout of 400 x 400 at 1 mm from x = -200 and z = 200 down to -200.
inline plane_ref::plane scout_ref() {
    // Pixel (0, 0) is centred at z = 200, so an axial slice at z crosses at row 200 - z: row 150
    // for z = 50.
    return plane_ref::plane{plane_ref::make(-200, 0, 200), plane_ref::make(1, 0, 0), plane_ref::make(0, 0, -1), 1, 1,
                            1, 400, 400};
}

// An axial slice of 200 x 200 at 1 mm from x = -100, y = -100.
inline plane_ref::plane slice_ref(double z) {
    return plane_ref::plane{plane_ref::make(-100, -100, z), plane_ref::make(1, 0, 0), plane_ref::make(0, 1, 0), 1, 1,
                            5, 200, 200};
}
