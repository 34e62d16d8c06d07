// Image files that dcmtk's dump2dcm writes from a text dump, read back with
// our data objects, and dcm2pnm's rendering of them as the outside reference.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"

namespace rq_dcmtk_image {

inline std::string us_values(const std::vector<uint16_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "\\" : "") + std::to_string(v[i]);
    return s;
}

inline std::string hex_values(const std::vector<uint16_t>& v, int digits) {
    std::string s;
    char word[8];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(word, sizeof word, digits == 2 ? "%s%02x" : "%s%04x", i ? "\\" : "", v[i]);
        s += word;
    }
    return s;
}

// The image header lines of a dump: size, samples and photometric form.
inline std::string image_header(int width, int height, int samples, int bits, int stored, int is_signed,
                                const std::string& photometric, int planar_configuration = 0) {
    std::ostringstream d;
    d << "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3.4.28\n";
    d << "(0028,0002) US " << samples << "\n(0028,0004) CS [" << photometric << "]\n";
    if (samples > 1) d << "(0028,0006) US " << planar_configuration << "\n";
    d << "(0028,0010) US " << height << "\n(0028,0011) US " << width << "\n";
    d << "(0028,0100) US " << bits << "\n(0028,0101) US " << stored << "\n(0028,0102) US " << stored - 1 << "\n";
    d << "(0028,0103) US " << is_signed << "\n";
    return d.str();
}

// Pixel data as bytes (OB) or as little-endian words (OW).
inline std::string pixel_data(const std::vector<uint16_t>& values, int bits) {
    return std::string("(7fe0,0010) ") + (bits == 8 ? "OB " : "OW ") + hex_values(values, bits == 8 ? 2 : 4) + "\n";
}

// Writes dump as name.dcm in dir (explicit VR little endian, without the meta header); 0 or dump2dcm's status.
inline int write(const rq_temp_dir& dir, const std::string& name, const std::string& dump, std::string& path) {
    const std::string in = dir.file(name + ".dump");
    path = dir.file(name + ".dcm");
    if (!rq_write_file(in, dump)) return -1;
    return rq_run("dump2dcm -q -F +l 1000000 +te " + dcmtk::quote(in) + " " + dcmtk::quote(path));
}

// Reads the header of a file written by write().
inline int read(const std::string& path, dicom_data_class& data) {
    norva_file_class f;
    if (f.open(path.c_str(), 0, 0) != 0) return -1;
    return data.read_dicom_header(f, 1 << 20);
}

// dcm2pnm's raw PPM of the file, its pixels only (interleaved R G B); empty on failure.
inline std::vector<uint8_t> rendered_rgb(const rq_temp_dir& dir, const std::string& path) {
    const std::string out = dir.file("rendered.ppm");
    if (rq_run("dcm2pnm -q +op " + dcmtk::quote(path) + " " + dcmtk::quote(out)) != 0) return {};
    const std::string ppm = rq_read_file(out);
    // "P6\n<w> <h>\n255\n" then the samples.
    size_t pos = 0;
    for (int fields = 0; fields < 4 && pos < ppm.size(); ++fields) {
        while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
        while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    }
    if (ppm.compare(0, 2, "P6") != 0 || pos >= ppm.size()) return {};
    return std::vector<uint8_t>(ppm.begin() + static_cast<long>(pos) + 1, ppm.end());
}

}  // namespace rq_dcmtk_image
