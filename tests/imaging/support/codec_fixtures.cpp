/*
 * Builds synthetic images and streams for the codec tests and reads results back for comparison.
 * On one path ljpeg_encode assembles a lossless JPEG stream from raw samples, and ljpeg_decode
 * runs such a stream through ljpgcor1_decompress into a codec_buffer. On the other, make_pixels
 * fills a dicom_image through grey or rgb, write_native_dicom turns it into a file with dump2dcm,
 * and dicom_pixel_items and dicom_value inspect files with dcmdump. The remaining helpers compare,
 * unwrap or reorder sample bytes. The DICOM helpers need those command-line tools on the search
 * path.
 */
#include "tests/imaging/support/codec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "imaging/codecs/decompress_entry.h"

namespace {

// The code sits in the low length bits, which is the form bit_writer::put expects.
struct huffman_code {
    uint32_t code = 0;
    int32_t length = 0;
};

// BITS[1..16] for the 17 categories 0..16, in symbol order.
std::vector<int32_t> table_bits(bool long_codes) {
    // Both tables sum to 17 codes. Here categories 14, 15 and 16 get lengths 10, 12 and 16; in the
    // table below all three get length 9.
    if (long_codes) return {0, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1, 0, 0, 0, 1};
    return {0, 2, 2, 2, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0};
}

// Assigns codes in the JPEG canonical order: count up within a length, then shift left for the
// next. With two codes of length 2 they are 00 and 01, and length 3 starts at 100. Since the
// symbols are 0..16 in order, the index in the result is the category itself.
std::vector<huffman_code> canonical_codes(const std::vector<int32_t>& bits) {
    std::vector<huffman_code> codes;
    uint32_t code = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        for (int32_t i = 0; i < bits[l - 1]; ++i) codes.push_back({code++, l});
        code <<= 1;
    }
    return codes;
}

class bit_writer {
public:
    // Writes the low count bits, highest first. Bits gather in byte_ across calls, so a code may
    // straddle bytes.
    void put(uint32_t bits, int32_t count) {
        for (int32_t i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> i) & 1));
            if (++used_ == 8) emit();
        }
    }
    // Pads the last byte with ones, as an interval ends.
    void flush() {
        while (used_ != 0) put(1, 1);
    }
    // Holds complete bytes only, so call flush() before reading it or appending a marker.
    std::string& out() { return out_; }

private:
    void emit() {
        out_.push_back(static_cast<char>(byte_));
        // In entropy-coded data a 0xFF must be followed by a zero byte, or a decoder would take it
        // for the start of a marker. Padding from flush() passes through here too.
        if (byte_ == 0xFF) out_.push_back('\0');
        byte_ = 0;
        used_ = 0;
    }
    std::string out_;
    uint8_t byte_ = 0;
    int32_t used_ = 0;
};

// Big-endian, as JPEG marker segments require.
void put16(std::string& s, int32_t v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

}  // namespace

// Emits the header segments, then one interleaved scan. The samples are pixel-interleaved and must
// number at least width * height * components.
std::string ljpeg_encode(const ljpeg_spec& spec, const std::vector<uint16_t>& samples) {
    const int32_t ns = spec.components;
    const std::vector<int32_t> bits = table_bits(spec.long_codes);
    const std::vector<huffman_code> codes = canonical_codes(bits);

    std::string s = "\xFF\xD8";
    if (!spec.comment.empty()) {
        s += "\xFF\xFE";
        // A segment length counts its own two bytes but not the marker.
        put16(s, static_cast<int32_t>(spec.comment.size()) + 2);
        s += spec.comment;
    }
    s += "\xFF\xC4";
    // Two length bytes, then one table byte with 16 counts, then 17 symbols. Zero bytes go in with
    // push_back because appending a C string stops at the first zero.
    put16(s, 2 + 17 + 17);
    s.push_back('\0');
    for (int32_t b : bits) s.push_back(static_cast<char>(b));
    for (int32_t sym = 0; sym <= 16; ++sym) s.push_back(static_cast<char>(sym));
    if (spec.restart_interval) {
        s += "\xFF\xDD";
        put16(s, 4);
        put16(s, spec.restart_interval);
    }
    s += "\xFF\xC3";
    put16(s, 8 + 3 * ns);
    s.push_back(static_cast<char>(spec.precision));
    put16(s, spec.height);
    put16(s, spec.width);
    s.push_back(static_cast<char>(ns));
    for (int32_t c = 0; c < ns; ++c) {
        s.push_back(static_cast<char>(c + 1));
        s.push_back('\x11');
        s.push_back('\0');
    }
    s += "\xFF\xDA";
    put16(s, 6 + 2 * ns);
    s.push_back(static_cast<char>(ns));
    for (int32_t c = 0; c < ns; ++c) {
        s.push_back(static_cast<char>(c + 1));
        // The high nibble selects the Huffman table. The segment above defines table 0 alone, so
        // any other scan_table refers to a table the stream does not carry.
        s.push_back(static_cast<char>(spec.scan_table << 4));
    }
    // In a lossless scan the predictor takes the place of the spectral start, and the point
    // transform goes in the last byte.
    s.push_back(static_cast<char>(spec.psv));
    s.push_back('\0');
    s.push_back(static_cast<char>(spec.pt));

    bit_writer w;
    const int32_t width = spec.width;
    // Prediction works on samples already shifted down by pt, so the low pt bits are lost to the
    // decoder.
    auto value = [&](int32_t x, int32_t y, int32_t c) {
        return static_cast<int32_t>(samples[(static_cast<size_t>(y) * width + x) * ns + c] >> spec.pt);
    };
    int32_t restarts = 0, cornell_turn = 1;
    bool first_row = true;
    for (int32_t y = 0; y < spec.height; ++y) {
        // Markers are placed only at row starts, so restart_interval, counted in pixels, needs to
        // be a multiple of width. With width 4 and interval 8, markers precede rows 2, 4, 6 and so
        // on.
        if (y > 0 && spec.restart_interval && (y * width) % spec.restart_interval == 0) {
            // The interval must end on a whole byte. The marker is then appended directly to
            // out(), bypassing put(), so its 0xFF gets no stuffed zero. Marker numbers cycle
            // through 0xD0..0xD7.
            w.flush();
            w.out() += "\xFF";
            w.out().push_back(static_cast<char>(0xD0 + (restarts++ & 7)));
            first_row = true;
        }
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < ns; ++c) {
                // The first sample of the scan or of a restart interval is predicted as half the
                // range: precision 12 with pt 0 gives 2048. The rest of that row uses the left
                // neighbour, and later rows start from the sample above. The chosen psv applies
                // only where all three neighbours exist.
                int32_t pred;
                if (x == 0)
                    pred = first_row ? (spec.precision - spec.pt - 1 >= 0 ? 1 << (spec.precision - spec.pt - 1) : 0)
                                     : value(0, y - 1, c);
                else if (first_row)
                    pred = value(x - 1, y, c);
                else {
                    const int32_t ra = value(x - 1, y, c), rb = value(x, y - 1, c), rc = value(x - 1, y - 1, c);
                    switch (spec.psv) {
                        case 1: pred = ra; break;
                        case 2: pred = rb; break;
                        case 3: pred = rc; break;
                        case 4: pred = ra + rb - rc; break;
                        case 5: pred = ra + ((rb - rc) >> 1); break;
                        case 6: pred = rb + ((ra - rc) >> 1); break;
                        case 7: pred = (ra + rb) >> 1; break;
                        default: pred = 0; break;
                    }
                }
                // Differences are taken modulo 65536 and folded into -32768..32767. A value of
                // 65535 against a prediction of 0 becomes -1, which costs one extra bit instead of
                // sixteen.
                int32_t d = (value(x, y, c) - pred) & 0xFFFF;
                if (d >= 32768) d -= 65536;
                int32_t cat = 0;
                if (d == -32768) {
                    cat = 16;
                } else {
                    // The category is the bit length of the magnitude, so 5 and -5 both give 3,
                    // and 0 gives 0.
                    for (int32_t a = d < 0 ? -d : d; a; a >>= 1) ++cat;
                }
                w.put(codes[cat].code, codes[cat].length);
                if (cat == 16) {
                    // The lossless JPEG standard sends no extra bits after category 16. Setting 1
                    // adds sixteen each time, setting 3 adds them on every other occurrence
                    // starting with the first, and other settings add none. The turn carries on
                    // across rows and restarts.
                    bool cornell = spec.category16 == 1 || (spec.category16 == 3 && cornell_turn);
                    if (spec.category16 == 3) cornell_turn ^= 1;
                    // 0x7FFF is what the negative formula below gives for this case: -32768 +
                    // 65536 - 1 = 32767.
                    if (cornell) w.put(0x7FFF, 16);
                } else if (cat > 0) {
                    // Negative values are offset so that their top bit is 0. In category 3, 5 is
                    // sent as 101 and -5 as -5 + 8 - 1 = 2, or 010.
                    w.put(static_cast<uint32_t>(d >= 0 ? d : d + (1 << cat) - 1), cat);
                }
            }
        }
        first_row = false;
    }
    w.flush();
    s += w.out();
    s += "\xFF\xD9";
    return s;
}

// At least one byte is allocated so that data() points at real storage even for a zero capacity,
// while destination still receives the capacity as requested. It is given a pointer into bytes, so
// bytes must not be resized afterwards.
codec_buffer::codec_buffer(int32_t capacity)
    : bytes(static_cast<size_t>(capacity > 0 ? capacity : 1)),
      destination(new compress_io_destination_class(bytes.data(), capacity, 0, 1000, 0)) {}

std::string codec_buffer::written() const {
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(destination->bytes_written()));
}

int32_t ljpeg_decode(const std::string& stream, int32_t capacity, std::string* out, uint16_t bits_allocated,
                     uint16_t planar_configuration, int32_t byte_order, uint16_t samples_per_pixel) {
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
    codec_buffer buffer(capacity);
    // bits_allocated is passed twice and then less one, so 16 yields 16, 16 and 15.
    int32_t result = ljpgcor1_decompress(source, buffer.destination, "LOSSLESS_JPEG", samples_per_pixel, "MONOCHROME2",
                                         0, 0, "1\\1", bits_allocated, bits_allocated, bits_allocated - 1, 0,
                                         planar_configuration, byte_order, 32768);
    // The output is copied whatever the result, so a caller can also examine what a failed decode
    // wrote. Pass null to skip it.
    if (out) *out = buffer.written();
    return result;
}

// Generates a repeatable gradient plus noise: equal arguments give equal bytes. Samples are
// interleaved, and 16-bit ones are little-endian. Values wrap at bits_stored, so the ramp also
// produces sharp jumps.
std::string make_pixels(int32_t rows, int32_t columns, int32_t frames, int32_t samples, int32_t bits_allocated,
                        int32_t bits_stored, uint32_t seed) {
    std::string out;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Twelve stored bits give
    // 0xFFF.
    const uint32_t mask = bits_stored >= 32 ? 0xFFFFFFFFu : (1u << bits_stored) - 1;
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x)
                for (int32_t s = 0; s < samples; ++s) {
                    state = state * 1103515245u + 12345u;
                    // Noise comes from the upper half of the state, since the low bits of such a
                    // generator repeat after short periods.
                    const uint32_t noise = (state >> 16) & (bits_stored > 8 ? 0x3FF : 0x1F);
                    const uint32_t scale = bits_stored > 8 ? 97 : 3;
                    const uint32_t v = ((x + 2 * y) * scale + f * 31 + s * 57 + noise) & mask;
                    out.push_back(static_cast<char>(v & 0xFF));
                    if (bits_allocated == 16) out.push_back(static_cast<char>(v >> 8));
                }
    return out;
}

int32_t largest_difference(const std::string& a, const std::string& b, int32_t bytes_per_sample) {
    // Larger than any 16-bit difference (at most 65535), so a size mismatch exceeds every
    // realistic tolerance.
    if (a.size() != b.size()) return 1 << 20;
    int32_t worst = 0;
    for (size_t i = 0; i + bytes_per_sample <= a.size(); i += bytes_per_sample) {
        int32_t va = static_cast<uint8_t>(a[i]), vb = static_cast<uint8_t>(b[i]);
        // Two-byte samples are read as unsigned little-endian, matching make_pixels.
        if (bytes_per_sample == 2) {
            va |= static_cast<uint8_t>(a[i + 1]) << 8;
            vb |= static_cast<uint8_t>(b[i + 1]) << 8;
        }
        worst = std::max(worst, std::abs(va - vb));
    }
    return worst;
}

dicom_image grey(int32_t rows, int32_t columns, int32_t bits_stored, int32_t frames) {
    dicom_image image;
    image.rows = rows;
    image.columns = columns;
    image.frames = frames;
    image.bits_allocated = bits_stored > 8 ? 16 : 8;
    image.bits_stored = bits_stored;
    // The seed depends on rows and bits_stored, so 64 rows at 12 bits always use 460.
    image.pixels = make_pixels(rows, columns, frames, 1, image.bits_allocated, bits_stored, rows * 7 + bits_stored);
    return image;
}

dicom_image rgb(int32_t rows, int32_t columns, int32_t planar, int32_t frames) {
    dicom_image image;
    image.rows = rows;
    image.columns = columns;
    image.frames = frames;
    image.samples = 3;
    image.planar = planar;
    image.photometric = "RGB";
    // Pixels are 8 bits here, and the image keeps the bit depths dicom_image starts with, so those
    // must agree.
    image.pixels = make_pixels(rows, columns, frames, 3, 8, 8, 5);
    if (planar) {
        // make_pixels interleaves; the file wants three planes per frame.
        std::string planes(image.pixels.size(), '\0');
        const size_t n = static_cast<size_t>(rows) * columns;
        // With n = 4, the blue sample of pixel 1 in frame 0 moves from byte 5 to byte 9.
        for (int32_t f = 0; f < frames; ++f)
            for (size_t k = 0; k < n; ++k)
                for (size_t s = 0; s < 3; ++s) planes[f * 3 * n + s * n + k] = image.pixels[f * 3 * n + 3 * k + s];
        image.pixels = planes;
    }
    return image;
}

bool run_tool(const std::string& command) {
    std::string output;
    int status = rq_run(command + " 2>&1", &output);
    // A non-fatal expectation: the test is marked failed but carries on, so callers that ignore
    // the result still report the error.
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return status == 0;
}

// The raw file must exist before dump2dcm runs, because the pixel data line refers to it by path.
// The path is returned even if the conversion failed. Names are placed in single quotes for the
// shell and must not contain one.
std::string write_native_dicom(const rq_temp_dir& dir, const std::string& name, const dicom_image& image) {
    const std::string raw = dir.file(name + ".raw");
    const std::string dump = dir.file(name + ".dump");
    const std::string path = dir.file(name + ".dcm");
    rq_write_file(raw, image.pixels);
    std::ostringstream d;
    d << "(0002,0010) UI =LittleEndianExplicit\n"
      << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
      << "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.77." << image.rows << "." << image.columns << "\n"
      << "(0008,0060) CS [OT]\n"
      << "(0028,0002) US " << image.samples << "\n"
      << "(0028,0004) CS [" << image.photometric << "]\n";
    // Planar configuration is meaningful only with several samples per pixel, so it is left out
    // for grey images.
    if (image.samples > 1) d << "(0028,0006) US " << image.planar << "\n";
    if (image.frames > 1) d << "(0028,0008) IS [" << image.frames << "]\n";
    d << "(0028,0010) US " << image.rows << "\n"
      << "(0028,0011) US " << image.columns << "\n"
      << "(0028,0100) US " << image.bits_allocated << "\n"
      << "(0028,0101) US " << image.bits_stored << "\n"
      << "(0028,0102) US " << (image.bits_stored - 1) << "\n"
      << "(0028,0103) US 0\n"
      << "(7fe0,0010) " << (image.bits_allocated == 8 ? "OB" : "OW") << " =" << raw << "\n";
    rq_write_file(dump, d.str());
    run_tool("dump2dcm '" + dump + "' '" + path + "'");
    return path;
}

std::vector<std::string> dicom_pixel_items(const rq_temp_dir& dir, const std::string& path) {
    // Gives each call a fresh folder, so files from an earlier dump cannot be counted as items of
    // this one.
    static int counter = 0;
    const std::string folder = dir.file("items" + std::to_string(counter++));
    run_tool("mkdir -p '" + folder + "' && dcmdump -q +W '" + folder + "' '" + path + "' >/dev/null");
    const std::string base = path.substr(path.find_last_of('/') + 1);
    std::vector<std::string> items;
    // dcmdump numbers its files from 0, so the first missing index ends the list. If the dump
    // fails, the list is empty.
    for (int32_t i = 0;; ++i) {
        const std::string item = folder + "/" + base + "." + std::to_string(i) + ".raw";
        if (rq_run("test -f '" + item + "'") != 0) break;
        items.push_back(rq_read_file(item));
    }
    return items;
}

std::string dicom_value(const std::string& path, const std::string& tag) {
    std::string out;
    // Strips the parentheses: "(0028,0010)" becomes "0028,0010".
    rq_run("dcmdump -q -Un +P '" + tag.substr(1, 9) + "' '" + path + "'", &out);
    std::istringstream in(out);
    std::string t, vr, v;
    in >> t >> vr >> v;
    // Turns "[OT]" into "OT". The value is read up to the first space, so only the first word of a
    // longer text is returned. An absent tag gives an empty string.
    if (!v.empty() && v.front() == '[') v = v.substr(1, v.find(']') - 1);
    return v;
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // When one string is a prefix of the other, the shorter side is reported as "end".
    auto at = [](const std::string& s, size_t k) {
        return k < s.size() ? std::to_string(static_cast<uint8_t>(s[k])) : std::string("end");
    };
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << i << ": " << at(actual, i) << " vs "
                                         << at(expected, i);
}

// Skips the magic number, width, height and maximum value, then exactly one whitespace byte, since
// later bytes that look like whitespace are samples. Header comments are not recognised and would
// be counted as fields.
std::string pnm_samples(const std::string& pnm) {
    size_t pos = 0;
    for (int fields = 0; fields < 4 && pos < pnm.size(); ++fields) {
        while (pos < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
        while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    }
    return pos < pnm.size() ? pnm.substr(pos + 1) : std::string();
}

// Treats the whole string as one frame of one-byte samples: with c = 3, RGBRGB becomes RRGGBB. c
// must not be zero.
std::string planes_of(const std::string& pixels, int32_t c) {
    const size_t n = pixels.size() / static_cast<size_t>(c);
    std::string out(pixels.size(), '\0');
    for (size_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < c; ++k) out[k * n + i] = pixels[c * i + k];
    return out;
}
