/*
 * Builds wavelet streams from sample planes and runs streams back through the codec.
 * wavelet_encode copies each plane into a work array, splits it level by level with one of the
 * three forward kernels, then has wavelet_image code the subbands from the coarsest level up. The
 * stream header is made last and, for byte order 2, rearranged by to_little_endian_header. The
 * kernels replace a vector with its low-pass values followed by its high-pass values, which is the
 * layout the next level and the subband cuts depend on. One file-level variable carries the last
 * level-0 method from wavelet_encode to its getter.
 */
#include "tests/imaging/support/wavelet_fixtures.h"

#include <algorithm>
#include <utility>

#include "imaging/codecs/wavelet_codec.h"
#include "imaging/codecs/wavelet_transform.h"

namespace {

// Overwritten near the end of each wavelet_encode call and 0 before the first, so read it right
// after the call in question.
int32_t g_last_level0_method = 0;

void join(std::vector<int32_t>* x, const std::vector<int32_t>& low, const std::vector<int32_t>& high) {
    x->assign(low.begin(), low.end());
    x->insert(x->end(), high.begin(), high.end());
}

// Low-pass values extended as the kernels do: L[-1] = L[0], L[-2] = L[1] and,
// for even n, L[nH] = L[nH-1], L[nH+1] = L[nH-2]; for odd n L[nH+1] = L[nH].
int32_t low_at(const std::vector<int32_t>& l, int32_t k, bool even) {
    const int32_t size = static_cast<int32_t>(l.size());
    if (k == -1) return l[0];
    // Needs two low-pass values. wavelet_forward_two_ten asks for k = -2, so it can't take a
    // signal of exactly two samples.
    if (k == -2) return l[1];
    if (k < size) return l[static_cast<size_t>(k)];
    // With size 4, k = 4 gives l[3] and k = 5 gives l[2].
    if (even) return l[static_cast<size_t>(2 * size - 1 - k)];
    return l[static_cast<size_t>(size - 1)];
}

// Rows, then columns, of the top-left rows x columns.
template <class kernel>
void forward_level(std::vector<std::vector<int32_t>>* w, int32_t rows, int32_t columns, kernel k) {
    // Integer rounding makes the two passes order-dependent: an exact inverse has to undo the
    // columns before the rows. Cells outside rows x columns are left alone, which keeps the detail
    // values of finer levels.
    std::vector<int32_t> v;
    for (int32_t r = 0; r < rows; ++r) {
        v.assign((*w)[r].begin(), (*w)[r].begin() + columns);
        k(&v);
        std::copy(v.begin(), v.end(), (*w)[r].begin());
    }
    for (int32_t c = 0; c < columns; ++c) {
        v.resize(static_cast<size_t>(rows));
        for (int32_t r = 0; r < rows; ++r) v[r] = (*w)[r][c];
        k(&v);
        for (int32_t r = 0; r < rows; ++r) (*w)[r][c] = v[r];
    }
}

void to_little_endian_header(std::string* s, int32_t version_code) {
    auto swap2 = [&](size_t at) { std::swap((*s)[at], (*s)[at + 1]); };
    auto swap4 = [&](size_t at) {
        std::swap((*s)[at], (*s)[at + 3]);
        std::swap((*s)[at + 1], (*s)[at + 2]);
    };
    (*s)[14] = 2;
    swap2(15);
    if (version_code == 5) {
        size_t at = 17;
        for (;;) {
            // The tag is read before its bytes are swapped, because the end test below compares it
            // in big-endian form.
            const uint32_t tag = (uint8_t((*s)[at]) << 8) | uint8_t((*s)[at + 1]);
            const int32_t type = (*s)[at + 2], length = uint8_t((*s)[at + 3]);
            swap2(at);
            // Values of types 3, 4 and 6 are swapped as one 2-byte or 4-byte number; other types
            // keep their bytes. The step to the next entry is 4 bytes plus the length, and tag
            // 0xAA80 is the sole way out, so the header must contain it.
            if (type == 3) swap2(at + 4);
            if (type == 4 || type == 6) swap4(at + 4);
            at += 4 + static_cast<size_t>(length);
            if (tag == 0xAA80) break;
        }
        return;
    }
    for (size_t at : {20, 22, 30, 32}) swap2(at);
    if (version_code >= 3) {
        swap2(39);
        // The byte at 43 is a length that shifts what follows: with n = 12 the 4-byte swap is at
        // 56, and version 4 swaps pairs at 61, 63, 65 and 67.
        const size_t n = uint8_t((*s)[43]);
        swap4(44 + n);
        if (version_code == 4)
            for (size_t at : {49 + n, 51 + n, 53 + n, 55 + n}) swap2(at);
    }
}

}  // namespace

void wavelet_forward_two_ten(std::vector<int32_t>* x) {
    const int32_t n = static_cast<int32_t>(x->size()), nh = n / 2;
    std::vector<int32_t> low, high, d;
    for (int32_t k = 0; k < nh; ++k) {
        d.push_back((*x)[2 * k] - (*x)[2 * k + 1]);
        // This is the mean of the pair rounded down: 10, 5 gives d = 5 and 10 - 3 = 7. The
        // difference keeps the lost half, so the pair can be rebuilt exactly.
        low.push_back((*x)[2 * k] - ((d.back() + 1) >> 1));
    }
    if (n & 1) low.push_back((*x)[n - 1]);
    const bool even = (n & 1) == 0;
    for (int32_t k = 0; k < nh; ++k) {
        // The correction uses low-pass values alone, so a decoder can compute the same p and
        // subtract it. On the ramp 0, 1, 2, 3... the inner low values step by 2 and d is -1; p is
        // (-24 + 88 + 32) >> 6 = 1, and the high value becomes 0.
        const int32_t p = (3 * (low_at(low, k - 2, even) - low_at(low, k + 2, even)) +
                           22 * (low_at(low, k + 1, even) - low_at(low, k - 1, even)) + 32) >>
                          6;
        high.push_back(d[k] + p);
    }
    join(x, low, high);
}

void wavelet_forward_two_six(std::vector<int32_t>* x) {
    const int32_t n = static_cast<int32_t>(x->size()), nh = n / 2;
    std::vector<int32_t> low, high, d;
    for (int32_t k = 0; k < nh; ++k) {
        d.push_back((*x)[2 * k] - (*x)[2 * k + 1]);
        // Gives the same rounded-down mean as the two-ten kernel by another route: 10, 5 gives 5 +
        // (5 >> 1) = 7.
        low.push_back((*x)[2 * k + 1] + (d.back() >> 1));
    }
    if (n & 1) low.push_back((*x)[n - 1]);
    const bool even = (n & 1) == 0;
    for (int32_t k = 0; k < nh; ++k) {
        // Unlike the two-ten correction, this one is cut to 16 bits. On the ramp 0, 1, 2, 3... it
        // is (4 + 2) >> 2 = 1, which again cancels d = -1.
        const int32_t p = static_cast<int16_t>((low_at(low, k + 1, even) - low_at(low, k - 1, even) + 2) >> 2);
        high.push_back(d[k] + p);
    }
    join(x, low, high);
}

void wavelet_forward_nine_seven(std::vector<int32_t>* x) {
    const int32_t n = static_cast<int32_t>(x->size()), nh = n / 2;
    // The left mirror skips the edge sample and the right one repeats it: with nh = 4, even(-1) is
    // y[2], even(4) is y[6] and even(5) is y[4]. The same holds for odd n, although x[2 * nh]
    // exists then. A signal with high-pass values needs at least four samples, or even(k + 2)
    // leaves the range.
    auto even = [&](int32_t k) {  // y[2k], mirrored at both ends
        if (k < 0) k = -k;
        if (k >= nh) k = 2 * nh - 1 - k;
        return (*x)[2 * k];
    };
    std::vector<int32_t> low, high;
    for (int32_t k = 0; k < nh; ++k)
        high.push_back((*x)[2 * k + 1] -
                       ((9 * (even(k) + even(k + 1)) - even(k - 1) - even(k + 2) + 8) >> 4));
    low.push_back((*x)[0]);
    // The high-pass values must be complete first, since they adjust the low ones. The first
    // sample, and the last one of an odd length, pass through unchanged.
    for (int32_t k = 1; k < nh; ++k) low.push_back((*x)[2 * k] + ((high[k - 1] + high[k] + 2) >> 2));
    if (n & 1) low.push_back((*x)[n - 1]);
    join(x, low, high);
}

int32_t wavelet_last_level0_method() { return g_last_level0_method; }

std::string wavelet_encode(const wavelet_spec& spec, const std::vector<std::vector<int32_t>>& planes) {
    wavelet_image image;
    image.version_code = spec.version_code;
    image.byte_order = spec.byte_order;
    image.layout_revision = spec.layout_revision;
    image.coding_mode = spec.coding_mode;
    image.rows = spec.rows;
    image.columns = spec.columns;
    image.planes = spec.planes;
    image.bits_allocated = spec.bits_allocated;
    image.bits_stored = spec.bits_stored;
    image.filter_kind = spec.filter_kind;
    image.huffman_version = spec.huffman_version;
    image.level0_method = spec.level0_method;
    image.tile_rows = spec.tile_rows;
    image.tile_columns = spec.tile_columns;
    image.chroma_halved = spec.chroma_halved;
    image.ycbcr = spec.ycbcr;
    image.photometric = spec.photometric;
    image.frames = spec.frames;
    image.max_value = spec.max_value;
    image.tiled = spec.tile_rows > 0 && spec.tile_columns > 0 ? 1 : 0;
    for (auto& level : image.q_table)
        for (auto& entry : level) entry.q = spec.q;
    // Comes after the fields are filled in; the level count and level sizes are read from the
    // image only from here on.
    image.init_parms();
    image.levels = image.level_count;

    std::string body;
    for (int32_t k = 0; k < spec.planes; ++k) {
        int32_t first = 0, top = image.levels - 1;
        image.adjust_chroma_levels(k, &first, &top);
        // When adjust_chroma_levels lowers the top level, the plane is loaded at half size from
        // every second sample: in 64 columns, r = 1 and c = 3 read index 2 * 64 + 6 = 134.
        const int32_t step = top < image.levels - 1 ? 2 : 1;
        // The 64 spare rows and columns of zeros give the rounded-up subband cuts room past an odd
        // edge.
        std::vector<std::vector<int32_t>> w(static_cast<size_t>(spec.rows + 64),
                                            std::vector<int32_t>(static_cast<size_t>(spec.columns + 64), 0));
        for (int32_t r = 0; r < image.level_rows[top]; ++r)
            for (int32_t c = 0; c < image.level_columns[top]; ++c)
                w[r][c] = planes[k][static_cast<size_t>(r * step) * spec.columns + c * step];
        // Each pass leaves its low-pass quarter at the top left, where the next lower level splits
        // it again. What remains at the end is level 0.
        for (int32_t level = top; level >= 1; --level) {
            const int32_t rl = image.level_rows[level], cl = image.level_columns[level];
            switch (spec.filter_kind) {
                case 2: forward_level(&w, rl, cl, wavelet_forward_two_six); break;
                case 3: forward_level(&w, rl, cl, wavelet_forward_nine_seven); break;
                default: forward_level(&w, rl, cl, wavelet_forward_two_ten); break;
            }
        }
        std::string plane;
        for (int32_t level = 0; level <= top; ++level) {
            const int32_t rl = image.level_rows[level], cl = image.level_columns[level];
            // Rounded up, so an odd size reads one line past the level: rl = 33 gives hr = 17, and
            // the lower bands cover rows 17 to 33.
            const int32_t hr = (rl + 1) / 2, hc = (cl + 1) / 2;
            std::vector<uint8_t> blocks;
            auto cut = [&](int32_t row0, int32_t col0, int32_t n_rows, int32_t n_columns) {
                std::vector<int16_t> b;
                for (int32_t r = 0; r < n_rows; ++r)
                    for (int32_t c = 0; c < n_columns; ++c) b.push_back(static_cast<int16_t>(w[row0 + r][col0 + c]));
                return b;
            };
            if (level == 0) {
                image.encode_block(cut(0, 0, rl, cl).data(), 0, 0, &blocks);
            } else {
                // Set again from the spec, so the detail bands don't depend on what the field
                // holds after the level-0 block was coded.
                image.tiled = spec.tile_rows > 0 && spec.tile_columns > 0 ? 1 : 0;
                // The order is fixed by the band numbers: 0 is high-pass along the rows, 1 down
                // the columns, 2 in both directions.
                image.encode_block(cut(0, hc, hr, hc).data(), 0, level, &blocks);
                image.encode_block(cut(hr, 0, hr, hc).data(), 1, level, &blocks);
                image.encode_block(cut(hr, hc, hr, hc).data(), 2, level, &blocks);
            }
            std::vector<uint8_t> header;
            // The header holds the size of the coded blocks, so it is built after them but placed
            // in front.
            image.write_subband_header(&header, level == 0 ? 1 : image.q_table[level][0].q,
                                       static_cast<uint32_t>(blocks.size()), 0);
            plane.append(header.begin(), header.end());
            plane.append(blocks.begin(), blocks.end());
        }
        body += plane;
    }
    g_last_level0_method = image.level0_method;
    // Written after the planes are coded, so it sees the image fields as the coding left them.
    std::vector<uint8_t> header;
    image.write_header(&header);
    std::string head(header.begin(), header.end());
    if (spec.byte_order == 2) to_little_endian_header(&head, spec.version_code);
    if (spec.frames > 1) {
        // Entries are 4 bytes with the frame number in the last, so three frames give 12 bytes
        // ending in 00, 01 and 02. Whatever the count, just two frames follow.
        std::string entries;
        for (int32_t f = 0; f < spec.frames; ++f) entries += std::string(3, '\0') + static_cast<char>(f);
        // A second frame of other bytes: only the first may be decoded.
        std::string other = head + std::string(body.size(), '\x5A');
        return head + entries + head + body + other;
    }
    return head + body;
}

int32_t wavelet_decode(const std::string& stream, std::string* out, uint16_t planar_configuration,
                       int32_t byte_order, int32_t capacity) {
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(buffer.data(), capacity, 0, 1000, 0));
    norva_ref_ptr<wavelet_compress> codec(new wavelet_compress);
    const int32_t result = codec->wavelet_to_raw(source, destination, planar_configuration, byte_order);
    // Copied whatever the result code is, so a failed decode still shows the bytes it produced.
    out->assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(destination->bytes_written()));
    return result;
}

std::vector<int32_t> wavelet_picture(int32_t rows, int32_t columns, int32_t bits, uint32_t seed, int32_t noise) {
    std::vector<int32_t> p;
    const int32_t top = (1 << bits) - 1;
    // Unsigned wrap-around makes the sequence repeatable for a seed. The jitter skips the low 8
    // bits, which repeat after short cycles in such a generator.
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            state = state * 1103515245u + 12345u;
            const int32_t jitter = static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(2 * noise + 1)) - noise;
            // For 64 x 64 at 8 bits the last sample is 315 * 255 / 320 = 251 before jitter. Noise
            // 4 adds -4 to 4, and the clamp keeps the sum within 0 to top. The 64-bit product
            // avoids overflow for deep samples.
            const int32_t v = static_cast<int32_t>((int64_t(r) * 3 + c * 2) * top / (3 * rows + 2 * columns)) + jitter;
            p.push_back(std::max(0, std::min(top, v)));
        }
    return p;
}

std::string wavelet_native(const std::vector<int32_t>& samples, int32_t bits_allocated) {
    std::string s;
    for (int32_t v : samples) {
        s += static_cast<char>(v & 0xFF);
        if (bits_allocated > 8) s += static_cast<char>((v >> 8) & 0xFF);
    }
    return s;
}
