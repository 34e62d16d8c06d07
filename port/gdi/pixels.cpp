// Pixel formats: reading and writing stored values, colours to values and
// back, and the converter every blit and GetDIBits go through.
#include <cstring>

#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {
namespace {

// Scales a channel of the given width to 0-255, rounding to nearest so that full scale lands on
// 255. With 5 bits, 16 becomes (4080 + 15) / 31 = 132, and reduce turns 132 back into (4092 + 127)
// / 255 = 16. The width must be at least 1, since max is the divisor.
uint32_t expand(uint32_t c, int bits) {
    uint32_t max = (1u << bits) - 1;
    return (c * 255 + max / 2) / max;
}

uint32_t reduce(uint32_t c8, int bits) {
    uint32_t max = (1u << bits) - 1;
    return (c8 * max + 127) / 255;
}

bool is_static_index(int i) { return i < 10 || i >= 246; }

// Squared distance ranks colours the same as true distance and needs no root. Its largest value, 3
// * 255 * 255 = 195075, fits an int easily.
uint32_t distance(uint32_t a, uint32_t b) {
    int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace

// Adding 1 to a solid run of ones carries past its top, so run & (run + 1) is zero. Mask 0x07E0
// gives shift 5, run 0x3F and 6 bits; mask 0x0500 gives run 5, and 5 & 6 = 4 rejects it. On
// failure out is left untouched.
bool channel_of(uint32_t mask, channel* out) {
    if (mask == 0) return false;
    int shift = __builtin_ctz(mask);
    uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;  // not one run of bits
    int bits = __builtin_popcount(mask);
    out->mask = mask;
    out->shift = shift;
    out->bits = bits;
    return true;
}

int nearest_index(const uint32_t* table, int size, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    int best = 0;
    // Above any possible distance, so the first entry examined becomes the first candidate.
    uint32_t best_d = 0xFFFFFFFFu;
    bool statics = size == 256;
    // Two passes in a 256-entry table: static entries first, so they win ties.
    for (int pass = statics ? 0 : 1; pass < 2; ++pass) {
        for (int i = 0; i < size; ++i) {
            // Tables of other sizes run one unfiltered pass, where the strict comparison lets the
            // lowest index win a tie. An empty table yields index 0.
            if (statics && (pass == 0) != is_static_index(i)) continue;
            uint32_t d = distance(table[i], rgb);
            if (d < best_d) {
                best_d = d;
                best = i;
                if (d == 0) return best;
            }
        }
    }
    return best;
}

uint32_t pixel_format::decode(uint32_t v) const {
    switch (bpp) {
    case 1:
    case 8:
        // An index past the end of a short table decodes to black: index 20 in a table of 16, for
        // example.
        return static_cast<int>(v) < table_size ? table[v] : 0;
    case 16:
        return (expand((v & ch[0].mask) >> ch[0].shift, ch[0].bits) << 16) |
               (expand((v & ch[1].mask) >> ch[1].shift, ch[1].bits) << 8) |
               expand((v & ch[2].mask) >> ch[2].shift, ch[2].bits);
    default:
        return v & 0xFFFFFF;
    }
}

// Loses precision in 16-bit formats and picks the closest entry in table formats, so decoding the
// result need not give back the same colour.
uint32_t pixel_format::encode(uint32_t rgb) const {
    switch (bpp) {
    case 1:
    case 8:
        return static_cast<uint32_t>(nearest_index(table, table_size, rgb));
    case 16:
        return (reduce((rgb >> 16) & 0xFF, ch[0].bits) << ch[0].shift) |
               (reduce((rgb >> 8) & 0xFF, ch[1].bits) << ch[1].shift) | (reduce(rgb & 0xFF, ch[2].bits) << ch[2].shift);
    default:
        return rgb & 0xFFFFFF;
    }
}

bool pixel_format::same_as(const pixel_format& o) const {
    if (bpp != o.bpp) return false;
    if (bpp == 16) {
        for (int i = 0; i < 3; ++i)
            if (ch[i].mask != o.ch[i].mask) return false;
    }
    // Tables match by content as well as by address, so two bitmaps with equal colour tables can
    // exchange raw indices.
    if (bpp <= 8) {
        return table_size == o.table_size &&
               (table == o.table || std::memcmp(table, o.table, sizeof(uint32_t) * table_size) == 0);
    }
    return true;
}

// Picks the cheapest route that gives correct values. Explicit source_colours replace the source's
// own table, so they rule out the identity route even when both formats match.
converter::converter(const pixel_format& from, const pixel_format& to, const uint32_t* source_colours)
    : from_(from), to_(to) {
    // Decoded colours use only the low 24 bits, so this key matches none of them and an unused
    // slot cannot produce a hit.
    for (uint32_t& k : cache_key_) k = 0xFFFFFFFFu;
    if (!source_colours && from.same_as(to)) {
        kind_ = identity_kind;
    } else if (from.bpp <= 8) {
        kind_ = table_kind;
        int n = 1 << from.bpp;
        for (int i = 0; i < n; ++i) {
            uint32_t rgb = source_colours ? source_colours[i] : from.decode(static_cast<uint32_t>(i));
            // The search for a palette target is paid once per source index here, not once per
            // pixel. A 1-bit source fills just map_[0] and map_[1].
            map_[i] = to.encode(rgb);
        }
    } else if (to.bpp > 8) {
        kind_ = direct_kind;
    } else {
        kind_ = nearest_kind;
    }
}

uint32_t converter::one(uint32_t v) {
    switch (kind_) {
    case identity_kind:
        return v;
    case table_kind:
        return map_[v & 0xFF];
    case direct_kind:
        return to_.encode(from_.decode(v));
    case nearest_kind:
        break;
    }
    uint32_t rgb = from_.decode(v);
    // The top 10 bits of the 32-bit product choose one of 1024 slots. The full colour is compared
    // next, so two colours sharing a slot cost a repeated search, not a wrong value; the newer one
    // replaces the older.
    uint32_t slot = ((rgb * 2654435761u) >> 22) & 1023;
    if (cache_key_[slot] == rgb) return cache_value_[slot];
    uint32_t out = to_.encode(rgb);
    cache_key_[slot] = rgb;
    cache_value_[slot] = out;
    return out;
}

void converter::run(const uint32_t* in, uint32_t* out, int32_t n) {
    if (kind_ == identity_kind) {
        // memmove permits overlapping buffers. The loops below also work when in and out are the
        // same buffer, because each element is read before it is overwritten.
        if (in != out) std::memmove(out, in, sizeof(uint32_t) * static_cast<size_t>(n));
        return;
    }
    if (kind_ == table_kind) {
        for (int32_t i = 0; i < n; ++i) out[i] = map_[in[i] & 0xFF];
        return;
    }
    for (int32_t i = 0; i < n; ++i) out[i] = one(in[i]);
}

void raw_read(const uint8_t* row, int bpp, int32_t x, int32_t n, uint32_t* out) {
    switch (bpp) {
    case 1:
        for (int32_t i = 0; i < n; ++i) {
            int64_t p = static_cast<int64_t>(x) + i;
            // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1, shifted
            // down by 7 - 2 = 5.
            out[i] = (row[p >> 3] >> (7 - (p & 7))) & 1;
        }
        break;
    case 8:
        for (int32_t i = 0; i < n; ++i) out[i] = row[static_cast<int64_t>(x) + i];
        break;
    case 16: {
        const uint8_t* p = row + static_cast<int64_t>(x) * 2;
        // Assembling the value from single bytes, low byte first, needs no alignment of the row.
        for (int32_t i = 0; i < n; ++i, p += 2) out[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
        break;
    }
    case 24: {
        const uint8_t* p = row + static_cast<int64_t>(x) * 3;
        for (int32_t i = 0; i < n; ++i, p += 3)
            out[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
        break;
    }
    default:
        std::memcpy(out, row + static_cast<int64_t>(x) * 4, sizeof(uint32_t) * static_cast<size_t>(n));
        break;
    }
}

void raw_write(uint8_t* row, int bpp, int32_t x, int32_t n, const uint32_t* in) {
    switch (bpp) {
    case 1:
        for (int32_t i = 0; i < n; ++i) {
            int64_t p = static_cast<int64_t>(x) + i;
            uint8_t bit = static_cast<uint8_t>(0x80u >> (p & 7));
            // Only the addressed bit changes, so neighbouring pixels in the same byte survive a
            // write that starts or ends inside it.
            if (in[i] & 1)
                row[p >> 3] |= bit;
            else
                row[p >> 3] &= static_cast<uint8_t>(~bit);
        }
        break;
    case 8:
        for (int32_t i = 0; i < n; ++i) row[static_cast<int64_t>(x) + i] = static_cast<uint8_t>(in[i]);
        break;
    case 16: {
        uint8_t* p = row + static_cast<int64_t>(x) * 2;
        for (int32_t i = 0; i < n; ++i, p += 2) {
            p[0] = static_cast<uint8_t>(in[i]);
            p[1] = static_cast<uint8_t>(in[i] >> 8);
        }
        break;
    }
    case 24: {
        uint8_t* p = row + static_cast<int64_t>(x) * 3;
        for (int32_t i = 0; i < n; ++i, p += 3) {
            p[0] = static_cast<uint8_t>(in[i]);
            p[1] = static_cast<uint8_t>(in[i] >> 8);
            p[2] = static_cast<uint8_t>(in[i] >> 16);
        }
        break;
    }
    default:
        std::memcpy(row + static_cast<int64_t>(x) * 4, in, sizeof(uint32_t) * static_cast<size_t>(n));
        break;
    }
}

// The returned format borrows its table pointer. It must not outlive the bitmap or a reallocation
// of the bitmap's table; with the system palette, later palette changes show through it.
pixel_format bitmap_obj::format() const {
    pixel_format f;
    f.bpp = bpp;
    for (int i = 0; i < 3; ++i) f.ch[i] = ch[i];
    if (bpp <= 8) {
        if (system_palette) {
            f.table = gdi::system_palette();
            f.table_size = 256;
        } else {
            f.table = table.data();
            f.table_size = static_cast<int>(table.size());
        }
    }
    return f;
}

}  // namespace gdi
}  // namespace port
